"""Executables of any name: each is found, processed and its movie written under its true
name, in a folder of any name, by a program of any name. The log shows a name as the
system's listing always did: on Windows in the ANSI code page (code page 1252 here, with
its best fit for some letters and "?" for a character it cannot hold); on Linux the
name's bytes as they are."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import movies
from harness import WINDOWS, console, lines, movie_exe, populate, snapshot

AT = 0x5C000
MOVIE = movies.square(frames=2)
# A whole movie at the fixed location behind the marker: every search finds it.
EXE = movie_exe(size=AT + len(MOVIE), at=AT)[:AT] + MOVIE

# The executables' stems: Japanese, Cyrillic, Greek, an emoji, a name code page 1252
# holds, ASCII; on Linux also one with the byte 0xFF, which is no UTF-8.
STEMS = ["日本のゲーム", "Игра", "Παιχνίδι", "game🎮", "café", "plain"]
if not WINDOWS:
    STEMS.append("bad\udcff")

# What the ANSI listing of Windows shows of a stem under code page 1252: its own letters,
# the best fit for two Greek ones, "?" for the rest (an emoji is two UTF-16 units: two).
ANSI_1252 = {
    "日本のゲーム": b"??????",
    "Игра": b"????",
    "Παιχνίδι": b"?a????d?",
    "game🎮": b"game??",
    "café": b"caf\xe9",
    "plain": b"plain",
    "ゲーム遊び": b"?????",
}

# The runs of the Windows program use code page 1252, whatever the caller's locale.
ENV = dict(os.environ, LC_ALL="C.UTF-8") if WINDOWS else None

# Each way to run and the lines it logs for an executable after its name.
SCAN = [">> Looking for SWF data...", ">> SWF data found at %d" % AT]
MODES = {
    "default scan": ([], SCAN),
    "/l:": (["/l:5c000"], []),
    "/flash5": (["/flash5"], []),
    "/any": (["/any"], SCAN + [">> Movie: FWS, version 8"]),
}


def shown(name):
    """A name as the log shows it."""
    stem, extension = name[:-4], name[-4:].encode()
    if WINDOWS:
        return ANSI_1252[stem] + extension
    return os.fsencode(name)


def listing_order(names):
    """Windows lists a folder in the order of the upper-case names' UTF-16 units; the
    Linux program takes the names in byte order."""
    if WINDOWS:
        return sorted(names, key=lambda n: n.upper().encode("utf-16-be"))
    return sorted(names, key=os.fsencode)


def expected_console(names, found):
    body = []
    for name in listing_order(names):
        body += [b"-- File to process: " + shown(name), *found, ">> Extracting SWF data...",
                 b"-- " + shown(name[:-4] + ".swf") + b" created (%d bytes)" % len(MOVIE), ""]
    return console(*body)


class Names(unittest.TestCase):
    def run_in(self, folder, program, args):
        """Runs `program` (a path) in `folder`; returns the console, the report and the
        folder's entries but the report."""
        proc = subprocess.run(harness.PROGRAM[:-1] + [program, *args], cwd=folder, input=b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              env=ENV)
        self.assertEqual(proc.returncode, 0)
        entries = snapshot(folder)
        report = entries.pop("Report.txt", None)
        out = harness.TICKS.sub(b"-- Done (T ticks)", proc.stdout)
        if isinstance(report, bytes):
            report = harness.TICKS.sub(b"-- Done (T ticks)", report)
        return out, report, entries

    def check(self, folder_name=None, program_name=None, others=None):
        """Every mode in a fresh folder (named `folder_name` when given) holding an
        executable of each name, and the program itself as `program_name` when given
        (with `others`, further files of names its own may be confused with)."""
        names = [stem + ".exe" for stem in STEMS] + list(others or {})
        for mode, (args, found) in MODES.items():
            with self.subTest(mode=mode), tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
                folder = os.path.join(d, folder_name) if folder_name else d
                os.makedirs(folder, exist_ok=True)
                files = {name: EXE for name in names}
                populate(folder, files)
                program = os.path.abspath(harness.PROGRAM[-1])
                if program_name:
                    program = shutil.copy(program, os.path.join(folder, program_name))
                with open(program, "rb") as f:
                    program_bytes = f.read()
                out, report, entries = self.run_in(folder, program, args)

                expected = expected_console(names, [s.encode() for s in found])
                self.assertEqual(out, expected)
                self.assertEqual(report, expected)
                left = dict(files)
                left.update({name[:-4] + ".swf": MOVIE for name in names})
                if program_name:
                    left[program_name] = program_bytes
                self.assertEqual(entries, left)

    def test_executables_of_any_name(self):
        self.check()

    def test_in_a_folder_of_such_a_name(self):
        self.check(folder_name="ゲーム Игра")

    def test_the_program_renamed_passes_over_itself_alone(self):
        """The program, renamed, passes over its own file and no other: not one whose
        name the code page shows alike ("?????.exe")."""
        self.check(program_name="抽出ツール.exe", others={"ゲーム遊び.exe": EXE})


def projector(frames):
    """A projector whose movie shows `frames` frames, told apart from its neighbours."""
    return movies.player() + movies.cws(movies.square(frames=frames), version=9)


class NamesWindowsWouldRead(unittest.TestCase):
    """Names that Windows, left to read a path its own way, takes for others: a trailing
    dot or space, which it drops ("x.exe." would be "x.exe"), and a device's name before
    an extension ("con.exe" would be the console). Each file is reached as itself, in the
    folder run and on the command line, on Linux as on Windows."""

    # Each file holds a movie of its own, at the same offset.
    FRAMES = {"x.exe": 2, "x.exe.": 3, "x.exe ": 4, "con.exe": 5, "aux.exe": 6}

    def exe(self, name):
        movie = movies.square(frames=self.FRAMES[name])
        return movie_exe(size=300 + len(movie), at=300)[:300] + movie

    def test_the_folder_run(self):
        files = {name: self.exe(name) for name in ["x.exe", "x.exe.", "con.exe", "aux.exe"]}
        r = harness.run(files)
        # Linux takes the names that end in ".exe"; Windows' search takes "x.exe." too,
        # by its short name (X~~~~L4W.EXE under Wine).
        walked = ["aux.exe", "con.exe", "x.exe"] + (["x.exe."] if WINDOWS else [])
        body = []
        for name in walked:
            body += ["-- File to process: " + name, ">> Looking for SWF data...",
                     ">> SWF data found at 300", ">> Extracting SWF data...",
                     "-- %s created (%d bytes)" % (name[:name.rindex(".")] + ".swf",
                                                   len(files[name]) - 300), ""]
        self.assertEqual(r.console, console(*body))
        self.assertEqual(r.report, r.console)
        left = dict(files)
        left.update({name[:name.rindex(".")] + ".swf": files[name][300:] for name in walked})
        self.assertEqual(r.files, left)
        self.assertEqual(r.status, 0)

    def test_the_command_line(self):
        files = {name: projector(frames) for name, frames in self.FRAMES.items()}
        cases = [
            # (arguments, each executable read and the movie it writes)
            (["x.exe.", "x.exe"], [("x.exe.", "x.exe.swf"), ("x.exe", "x.swf")]),
            (["x.exe "], [("x.exe ", "x.swf")]),
            (["con.exe", "aux.exe"], [("con.exe", "con.swf"), ("aux.exe", "aux.swf")]),
            # A folder's executables are those named *.exe and *.scr: not "x.exe.".
            (["."], [("aux.exe", "aux.swf"), ("con.exe", "con.swf"), ("x.exe", "x.swf")]),
        ]
        eol = b"\r\n" if WINDOWS else b"\n"
        for args, done in cases:
            with self.subTest(args=args):
                r = harness.run(files, args=args)
                expected = b""
                left = dict(files)
                for path, output in done:
                    movie = files[path][0x3000:]
                    expected += ("%s: CWS movie, version 9, %s, %d bytes at %d -> %s" % (
                        path, movies.described_text(movie), len(movie), 0x3000,
                        output)).encode() + eol
                    left[output] = movie
                expected += b"%d movie%s written, 0 without a movie, 0 failed" % (
                    len(done), b"" if len(done) == 1 else b"s") + eol
                self.assertEqual((r.console, r.error, r.status), (expected, b"", 0))
                self.assertEqual(r.files, left)


if __name__ == "__main__":
    unittest.main()
