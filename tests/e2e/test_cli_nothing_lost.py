"""Nothing the user had is lost, whatever stands where the report or a movie goes: a report
that is a link (dangling or not) or another name of a movie is never emptied and never
becomes a movie; --no-clobber keeps only a movie's file; every movie of a file is told as
it lands (a reader that goes stops the writes); and each message names the right thing."""

import os
import subprocess
import unittest

import harness
import movies
from harness import Dir, Fifo, Link

WINDOWS = harness.WINDOWS
EOL = b"\r\n" if WINDOWS else b"\n"
MOVIE = movies.cws(movies.square(frames=2), version=9)
GAME = movies.player() + MOVIE + movies.trailer(len(MOVIE))
AT = len(movies.player())
OLD_MOVIE = movies.square(frames=7)  # the user's own movie, where a new one would go
ALL_OUT = "game.%d.swf" % AT


def run(files, args, **kwargs):
    return harness.run(files, args=args, deep=True, **kwargs)


class TheReport(unittest.TestCase):
    def test_the_report_is_never_a_movies_file(self):
        rows = [
            # (what, files, arguments, message, what must be left)
            ("a link to an output of --all, kept by --no-clobber",
             {ALL_OUT: OLD_MOVIE, "r.txt": Link(ALL_OUT)},
             ["--all", "--no-clobber", "--report", "r.txt", "game.exe"],
             b"--report: r.txt leads to " + ALL_OUT.encode(), {ALL_OUT: OLD_MOVIE}),
            ("a dangling link to the output of a plain run", {"r.txt": Link("game.swf")},
             ["--report", "r.txt", "game.exe"], b"--report: r.txt leads to game.swf",
             {"game.swf": None}),
            ("a dangling link to an output of --all", {"r.txt": Link(ALL_OUT)},
             ["--all", "--report", "r.txt", "game.exe"], b"--report: r.txt leads to", {ALL_OUT: None}),
        ]
        if not WINDOWS:  # Wine makes no hard links
            rows.append(("another name of a movie", {ALL_OUT: OLD_MOVIE, "HARD r.txt": ALL_OUT},
                         ["--all", "--no-clobber", "--report", "r.txt", "game.exe"],
                         b"--report: r.txt is a movie, not a report", {ALL_OUT: OLD_MOVIE}))
        for what, files, args, message, left in rows:
            if WINDOWS and any(isinstance(v, Link) for v in files.values()):
                continue  # Wine has no symbolic links of its own
            with self.subTest(what):
                files = dict(files, **{"game.exe": GAME})
                hard = {k[5:]: v for k, v in files.items() if k.startswith("HARD ")}
                files = {k: v for k, v in files.items() if not k.startswith("HARD ")}
                with harness.tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
                    harness.populate(folder, files)
                    for name, target in hard.items():
                        os.link(os.path.join(folder, target), os.path.join(folder, name))
                    r = run({}, args, folder=folder)
                self.assertEqual(r.status, 2)
                self.assertIn(message, r.error)
                self.assertEqual(r.console, b"")
                for name, data in left.items():
                    self.assertEqual(r.files.get(name), data, name)

    def test_no_movie_is_written_over_the_report(self):
        # The report is known by what it is once it is open: an output of --all that is
        # another name of it is refused when its movie comes, and the report keeps its lines.
        if WINDOWS:
            self.skipTest("Wine makes no hard links")
        with harness.tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"game.exe": GAME, "r.txt": b"an old report"})
            os.link(os.path.join(folder, "r.txt"), os.path.join(folder, ALL_OUT))
            r = run({}, ["--all", "--report", "r.txt", "game.exe"], folder=folder)
        self.assertEqual(r.status, 2)
        self.assertEqual(r.error, b"swfpull: game.exe: not written: r.txt is the report" + EOL)
        self.assertEqual(r.files["r.txt"], r.files[ALL_OUT])
        self.assertEqual(r.files["r.txt"], r.error + b"0 movies written, 0 without a movie, 1 failed"
                         + EOL)


class NoClobber(unittest.TestCase):
    def test_only_a_movies_file_is_kept(self):
        rows = [("a file", OLD_MOVIE, 0), ("a folder", Dir(), 2)]
        if not WINDOWS:
            rows += [("a link to a file", Link("mine.swf"), 0), ("a dangling link", Link("nowhere"), 2),
                     ("a FIFO", Fifo(), 2), ("a link to the null device", Link("/dev/null"), 2)]
        for what, entry, status in rows:
            with self.subTest(what):
                r = run({"game.exe": GAME, "game.swf": entry, "mine.swf": OLD_MOVIE},
                        ["--no-clobber", "game.exe"])
                self.assertEqual(r.status, status, r.error)
                if status == 0:
                    self.assertTrue(r.console.split(EOL)[0].endswith(b"(kept, not replaced)"))
                    self.assertEqual(r.console.split(EOL)[1],
                                     b"0 movies written, 1 kept, 0 without a movie, 0 failed")
                else:
                    self.assertEqual(r.error,
                                     b"swfpull: game.swf: protected, not replaced: not a regular file"
                                     + EOL)
                self.assertEqual(r.files["mine.swf"], OLD_MOVIE)
                if isinstance(entry, bytes):
                    self.assertEqual(r.files["game.swf"], entry)
                elif isinstance(entry, Link):
                    self.assertEqual(r.files["game.swf"], Link(entry.target))


class EveryMovieAsItLands(unittest.TestCase):
    # The lines of its 3,000 movies are more than a pipe holds: the run waits on it until
    # it closes.
    def test_a_reader_that_goes_stops_the_writes(self):
        many = b"".join(movies.square(frames=1 + i % 9) for i in range(3000))
        with harness.tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"many.dat": many})
            program = subprocess.Popen(harness.program_command(["--all", "-o", "out", "many.dat"]),
                                       cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            first = program.stdout.readline()
            program.stdout.close()
            program.wait(timeout=120)
            program.stderr.close()
            written = len(os.listdir(os.path.join(folder, "out")))
        self.assertTrue(first.startswith(b"many.dat: FWS movie"), first)
        self.assertEqual(program.returncode, 2)
        self.assertLess(written, 3000)

    def test_the_clash_names_the_movies_output(self):
        r = run({"a.exe": GAME, "a.scr": GAME}, ["--all", "a.exe", "a.scr"])
        self.assertEqual(r.status, 2)
        self.assertEqual(r.error, b"swfpull: a.scr: not written: a.%d.swf is written by a.exe in "
                         b"this run" % AT + EOL)
        self.assertEqual(r.files["a.%d.swf" % AT], MOVIE)


if __name__ == "__main__":
    unittest.main()
