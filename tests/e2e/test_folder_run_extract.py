"""One executable after another: what each kind of input gives, and what stays on disk."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import NOBODY, Dir, File, Link, console, lines, movie_exe, populate, run

EXE = movie_exe()  # 900 bytes, "FWS" at 300
MOVIE = EXE[300:]
OLD = b"the user's only copy of an older movie"
FOUND_300 = [">> Looking for SWF data...", ">> SWF data found at 300",
             ">> Extracting SWF data..."]


def processed(name, *body):
    return ["-- File to process: " + name, *body]


class Outcomes(unittest.TestCase):
    """Each row: the folder, the lines after the banner, and the folder afterwards."""

    def check(self, files, body, left, args=()):
        r = run(files, args=args)
        self.assertEqual(r.console, console(*body))
        self.assertEqual(r.report, r.console)
        self.assertEqual(r.files, left)
        self.assertEqual(r.status, 0)

    def test_the_movie_written(self):
        # The movie runs from its marker to the executable's end, whatever follows it, and
        # is written beside the executable under its name with ".swf" for the last
        # extension.
        tail = movie_exe(size=1000, at=100, tail=b"appended after the movie")
        cases = [
            # (executable's name, its bytes, the marker's offset, the movie's name)
            ("movie.exe", EXE, 300, "movie.swf"),
            ("my.game.exe", EXE, 300, "my.game.swf"),
            ("GAME.EXE", EXE, 300, "GAME.swf"),
            ("a.b.c.Exe", EXE, 300, "a.b.c.swf"),
            ("x.exe", tail, 100, "x.swf"),
        ]
        for name, exe, at, output in cases:
            with self.subTest(name=name):
                size = len(exe) - at
                self.check({name: exe},
                           processed(name, ">> Looking for SWF data...",
                                     f">> SWF data found at {at}", ">> Extracting SWF data...",
                                     f"-- {output} created ({size} bytes)", ""),
                           {name: exe, output: exe[at:]})

    def test_existing_output(self):
        cases = [
            # (input, lines after "-- File to process: movie.exe", movie.swf afterwards)
            (EXE, [*FOUND_300, "-- movie.swf created (600 bytes)", ""], MOVIE),
            (movie_exe(at=None), [">> Looking for SWF data...",
                                  "-- Error: SWF data not found!", ""], OLD),
            (b"plain text", ["-- Error: non EXE format!", ""], OLD),
            (b"M", [], OLD),
            (b"", [], OLD),
        ]
        for data, body, after in cases:
            with self.subTest(data=data[:12]):
                self.check({"movie.exe": data, "movie.swf": OLD},
                           processed("movie.exe", *body),
                           {"movie.exe": data, "movie.swf": after})

    def test_what_the_scan_finds(self):
        cases = [
            ("the first of two markers", movie_exe(size=2000, at=1500)[:200]
             + bytes(7) + b"FWS" + movie_exe(size=2000, at=1500)[210:], 207),
            ("more than seven zeros", movie_exe(at=300, zeros=40), 300),
            ("six zeros are not enough", movie_exe(at=300, zeros=6), None),
            ("a compressed movie is no marker",
             movie_exe(at=None)[:293] + bytes(7) + b"CWS" + movie_exe(at=None)[303:], None),
            ("a marker in the last three bytes is out of reach", movie_exe(size=500, at=497),
             None),
            ("the marker just before them is found", movie_exe(size=500, at=496), 496),
        ]
        for what, exe, at in cases:
            with self.subTest(what):
                if at is None:
                    body = [">> Looking for SWF data...", "-- Error: SWF data not found!", ""]
                    left = {"m.exe": exe}
                else:
                    size = len(exe) - at
                    body = [">> Looking for SWF data...", f">> SWF data found at {at}",
                            ">> Extracting SWF data...", f"-- m.swf created ({size} bytes)", ""]
                    left = {"m.exe": exe, "m.swf": exe[at:]}
                self.check({"m.exe": exe}, processed("m.exe", *body), left)

    def test_given_location(self):
        at_end = movie_exe(size=500, at=497)
        fixed = movie_exe(size=0x5C000 + 20, at=0x5C000)
        cases = [
            (["/l:1F1"], at_end, [">> Extracting SWF data...", "-- m.swf created (3 bytes)", ""],
             b"FWS"),  # out of the scan's reach, but there
            (["/l:1f0"], at_end, ["-- Error: there is no SWF data at 496[dec]!", ""], None),
            (["/flash5"], fixed, [">> Extracting SWF data...", "-- m.swf created (20 bytes)", ""],
             fixed[0x5C000:]),
            (["/flash5"], EXE, [], None),  # the window lies past the end: no message
            (["/l:5"], EXE, [], None),  # the window would start before the file
            (["/l:12c"], EXE, [">> Extracting SWF data...", "-- m.swf created (600 bytes)", ""],
             MOVIE),
            (["/l:12d"], EXE, ["-- Error: there is no SWF data at 301[dec]!", ""], None),
            (["/l:ffffffff"], EXE, [], None),
        ]
        for args, exe, body, movie in cases:
            with self.subTest(args=args, size=len(exe)):
                left = {"m.exe": exe, "m.swf": OLD if movie is None else movie}
                self.check({"m.exe": exe, "m.swf": OLD}, processed("m.exe", *body), left, args)

    def test_links_and_directories(self):
        # A dangling link cannot be opened: no line after its name. Wine does not list
        # a link that leads nowhere.
        self.check({"gone.exe": Link("nowhere.exe")},
                   [] if harness.WINDOWS else processed("gone.exe"),
                   {"gone.exe": Link("nowhere.exe")})
        # A directory where the movie should go: nothing is written, the directory stays.
        self.check({"movie.exe": EXE, "movie.swf": Dir()}, processed("movie.exe"),
                   {"movie.exe": EXE, "movie.swf": Dir})
        # A link at the output is replaced by the movie; what it pointed to is untouched.
        self.check({"movie.exe": EXE, "target.bin": OLD, "movie.swf": Link("target.bin")},
                   processed("movie.exe", *FOUND_300, "-- movie.swf created (600 bytes)", ""),
                   {"movie.exe": EXE, "movie.swf": MOVIE, "target.bin": OLD})

    @unittest.skipUnless(harness.WINDOWS, "on Linux root writes and replaces read-only files")
    def test_read_only_movie_and_report(self):
        """Windows neither replaces a read-only movie nor rewrites a read-only report
        (Wine shows a file without write permission as read-only)."""
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
        try:
            populate(folder, {"movie.exe": EXE, "movie.swf": OLD, "Report.txt": b"old report"})
            for name in ("movie.swf", "Report.txt"):
                os.chmod(os.path.join(folder, name), 0o444)
            r = run(folder=folder)
            self.assertEqual(r.console, console(*processed("movie.exe"), report_ok=False))
            self.assertEqual(r.report, b"old report")
            self.assertEqual(r.files, {"movie.exe": EXE, "movie.swf": OLD})
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_text_file_named_dot_exe(self):
        # A name starting with "." is hidden (Wine shows such names as hidden too), and
        # hidden entries are skipped.
        self.check({".exe": b"plain text"}, [], {".exe": b"plain text"})


def attributes(folder, name):
    """The attribute letters (A, H, R, S ...) that Windows' attrib shows for `name`."""
    out = subprocess.run(harness.PROGRAM[:-1] + ["cmd", "/c", "attrib", name], cwd=folder,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=120, check=True).stdout
    return set(out[:out.index(b":\\") - 1].decode()) - {" "}


class ProtectedOutput(unittest.TestCase):
    """A movie.swf that a create could not have opened for writing is left as it was; a
    replaced one keeps its permission bits and, replaced by root, its owner."""

    REPLACED = processed("movie.exe", *FOUND_300, "-- movie.swf created (600 bytes)", "")
    REFUSED = processed("movie.exe")

    @unittest.skipIf(harness.WINDOWS, "permission bits and users are those of POSIX")
    @unittest.skipIf(os.geteuid() != 0, "only root can run the program as another user")
    def test_permission_bits_and_users(self):
        cases = [
            # (what, user (None: root), folder before but movie.exe, lines, folder afterwards);
            # a Report.txt there before is one the run may not rewrite.
            ("read-only movie and report, ordinary user", NOBODY,
             {"movie.swf": File(OLD, 0o444), "Report.txt": File(b"old report", 0o444)},
             self.REFUSED,
             {"movie.swf": File(OLD, 0o444, NOBODY),
              "Report.txt": File(b"old report", 0o444, NOBODY)}),
            ("writable movie, ordinary user", NOBODY, {"movie.swf": File(OLD, 0o640)},
             self.REPLACED, {"movie.swf": File(MOVIE, 0o640, NOBODY)}),
            ("no movie, ordinary user", NOBODY, {}, self.REPLACED,
             {"movie.swf": File(MOVIE, 0o644, NOBODY)}),
            ("a link to a read-only file, ordinary user", NOBODY,
             {"target.bin": File(OLD, 0o444), "movie.swf": Link("target.bin")}, self.REFUSED,
             {"target.bin": File(OLD, 0o444, NOBODY), "movie.swf": Link("target.bin")}),
            # The link goes, the file it led to stays; the new file is a plain new one.
            ("a link to a writable file, ordinary user", NOBODY,
             {"target.bin": File(OLD, 0o600), "movie.swf": Link("target.bin")}, self.REPLACED,
             {"target.bin": File(OLD, 0o600, NOBODY), "movie.swf": File(MOVIE, 0o644, NOBODY)}),
            ("read-only movie, root", None, {"movie.swf": File(OLD, 0o444)}, self.REPLACED,
             {"movie.swf": File(MOVIE, 0o444, 0)}),
            ("another user's movie, root", None, {"movie.swf": File(OLD, 0o640, NOBODY)},
             self.REPLACED, {"movie.swf": File(MOVIE, 0o640, NOBODY)}),
            # A movie is no program: it never gets the set-user-ID bit of the old file.
            ("set-user-ID, set-group-ID and sticky bits, root", None,
             {"movie.swf": File(OLD, 0o7755)}, self.REPLACED, {"movie.swf": File(MOVIE, 0o755, 0)}),
        ]
        for what, user, before, body, after in cases:
            with self.subTest(what):
                r = run({"movie.exe": EXE, **before}, user=user, preexec=lambda: os.umask(0o022))
                report_ok = "Report.txt" not in before
                self.assertEqual(r.console, console(*body, report_ok=report_ok))
                if report_ok:
                    self.assertEqual(r.report, r.console)
                left = {name: r.detailed.get(name, entry) for name, entry in r.files.items()
                        if name != "movie.exe"}
                if not report_ok:
                    left["Report.txt"] = r.detailed["Report.txt"]
                self.assertEqual(left, after)
                self.assertEqual(r.status, 0)

    @unittest.skipUnless(harness.WINDOWS, "hidden and system are attributes of Windows files")
    def test_hidden_and_system_movie_and_report(self):
        """Windows refuses a create over a hidden or system file (Wine does not): such a
        movie is not replaced and such a report is not rewritten."""
        for attribute in ("H", "S"):
            for name in ("movie.swf", "Report.txt"):
                with self.subTest(attribute=attribute, name=name):
                    folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
                    try:
                        populate(folder, {"movie.exe": EXE, name: OLD})
                        subprocess.run(harness.PROGRAM[:-1] + ["cmd", "/c", "attrib",
                                                               "+" + attribute, name],
                                       cwd=folder, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, timeout=120, check=True)
                        if attribute not in attributes(folder, name):
                            self.skipTest("this file system keeps no attributes for Wine")
                        r = run(folder=folder)
                        if name == "movie.swf":
                            self.assertEqual(r.console, console(*self.REFUSED))
                            self.assertEqual(r.report, r.console)
                            self.assertEqual(r.files, {"movie.exe": EXE, "movie.swf": OLD})
                        else:
                            self.assertEqual(r.console, console(*self.REPLACED, report_ok=False))
                            self.assertEqual(r.report, OLD)
                            self.assertEqual(r.files, {"movie.exe": EXE, "movie.swf": MOVIE})
                        self.assertIn(attribute, attributes(folder, name))
                    finally:
                        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
