"""The command line never loses a file the user had, whatever the paths: outputs planned by
what the files are, the report's rules, standard output that fails, names that cannot
disturb a terminal, and messages that say what happened."""

import fcntl
import os
import resource
import subprocess
import tempfile
import unittest

import harness
import movies
from harness import Dir, Fifo, Link

WINDOWS = harness.WINDOWS
SEP = "\\" if WINDOWS else "/"
EOL = b"\r\n" if WINDOWS else b"\n"


def projector(frames):
    """A projector whose movie (CWS, at 0x3000) has `frames` frames: each its own movie."""
    movie = movies.cws(movies.square(frames=frames), version=9)
    return movies.player() + movie + movies.trailer(len(movie)), movie


A, MOVIE_A = projector(1)
B, MOVIE_B = projector(2)
OLD = b"the movie the user had before"


def run(files, args, **kwargs):
    return harness.run(files, args=args, deep=True, **kwargs)


def path(*parts):
    return SEP.join(parts)


def counts(written, without, failed):
    return ("%d movie%s written, %d without a movie, %d failed" %
            (written, "" if written == 1 else "s", without, failed)).encode() + EOL


class NothingYouHadIsLost(unittest.TestCase):
    """Each row: the arguments, the files before, the exit status, the failure on standard
    error (or None for none), and what the files must be afterwards (only those named)."""

    def check(self, files, args, status, error, after, extra=None):
        r = run(files, args, **(extra or {}))
        self.assertEqual(r.status, status, r.error)
        if error is None:
            self.assertEqual(r.error, b"")
        else:
            self.assertIn(error.encode(), r.error)
        for name, data in after.items():
            if data is None:
                self.assertNotIn(name, r.files)
            else:
                self.assertEqual(r.files[name], data, name)
        return r

    def test_the_plan(self):
        tree = {"d1": Dir(), "d1/a.exe": A, "d1/a.scr": B, "g.exe": A, "h.exe": B,
                "movie.swf": A, "a.swf": OLD, "g.dat": A, "t": Dir(), "t/sub": Dir(), "t/sub/x.exe": A}
        absolute = os.path.join("ABS", "d1", "a.scr")  # replaced by the folder's own path
        rows = [
            # A report that is an input, or named like one, would empty it: refused.
            (["-n", "--report", "g.exe", "g.exe"], 2, "g.exe is named as an executable or a movie",
             {"g.exe": A}),
            (["-n", "--report", "g.dat", "g.dat"], 2, "--report: g.dat is one of the inputs",
             {"g.dat": A}),
            (["--report", "g.exe", "h.exe"], 2, "g.exe is named as an executable or a movie",
             {"g.exe": A, "h.exe": B, "h.swf": None}),
            (["--report", "a.swf", "g.exe"], 2, "named as an executable or a movie",
             {"a.swf": OLD, "g.swf": None}),
            # A projector named like its own output.
            (["movie.swf"], 2, "movie.swf: not written: the output would replace its own input",
             {"movie.swf": A}),
            # Two inputs, one output, however spelled: the first keeps it.
            ([path("d1", "a.exe"), "d1" + SEP + SEP + "a.scr"], 2,
             "a.swf is written by " + path("d1", "a.exe"), {"d1/a.swf": MOVIE_A}),
            ([path("d1", "a.exe"), absolute], 2, "a.swf is written by " + path("d1", "a.exe"),
             {"d1/a.swf": MOVIE_A}),
            # The same job reached twice is done once.
            (["-r", "t", path("t", "sub")], 0, None, {"t/sub/x.swf": MOVIE_A}),
            (["g.exe", "g.exe", "." + SEP + "g.exe"], 0, None, {"g.swf": MOVIE_A}),
        ]
        for args, status, error, after in rows:
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
                    args = [a.replace("ABS", folder if not WINDOWS else
                                      "Z:" + folder.replace("/", "\\")).replace("/", SEP)
                            if a.startswith("ABS") else a for a in args]
                    self.check(tree, args, status, error, after, {"folder": folder})

    @unittest.skipIf(WINDOWS, "links and hard links are a POSIX fixture")
    def test_links(self):
        tree = {"d1": Dir(), "d1/a.exe": A, "d1/a.scr": B, "via": Link("d1"), "g.exe": A,
                "loop": Link("loop")}
        self.check(tree, ["d1/a.exe", "via/a.scr"], 2, "via/a.swf is written by d1/a.exe",
                   {"d1/a.swf": MOVIE_A})
        # Hard links to one file under different names are different jobs.
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"g.exe": A})
            os.link(os.path.join(folder, "g.exe"), os.path.join(folder, "h.exe"))
            self.check({}, ["g.exe", "h.exe"], 0, None, {"g.swf": MOVIE_A, "h.swf": MOVIE_A},
                       {"folder": folder})
        # A report that is a link to an input, or to a movie the run replaces.
        self.check(dict(tree, **{"r.txt": Link("g.exe")}), ["--report", "r.txt", "g.exe"], 2,
                   "--report: r.txt is one of the inputs", {"g.exe": A})
        self.check(dict(tree, **{"r.txt": Link("g.swf"), "g.swf": OLD}),
                   ["--report", "r.txt", "g.exe"], 2, "--report: r.txt is where a movie is written",
                   {"g.swf": OLD})


class TheReport(unittest.TestCase):
    def test_what_the_report_may_be(self):
        rows = [
            # (files, report, status, error, the report afterwards)
            ({}, "", 2, b"swfpull: --report: the file's name is empty", None),
            ({"r.txt": OLD}, "r.txt", 0, b"", "lines"),
            ({"r": Dir()}, "r", 2, b"swfpull: r: cannot write the report: ", Dir),
        ]
        if not WINDOWS:
            rows += [
                ({"f": Fifo()}, "f", 2, b"swfpull: f: cannot write the report: not a regular file",
                 "special"),
                ({}, "/dev/full", 2,
                 b"swfpull: /dev/full: cannot write the report: not a regular file", None),
                ({}, "/dev/null", 0, b"", None),
            ]
        for files, report, status, error, after in rows:
            with self.subTest(report=report):
                r = run(dict(files, **{"g.exe": A}), ["--report", report, "g.exe"], timeout=20)
                self.assertEqual(r.status, status)
                self.assertTrue(r.error.startswith(error), r.error)
                self.assertEqual(r.files.get("g.swf"), MOVIE_A if status == 0 else None)
                if after == "lines":
                    self.assertEqual(r.files[report], r.console)
                elif after is not None:
                    self.assertEqual(r.files[report], after)

    @unittest.skipIf(WINDOWS, "RLIMIT_FSIZE and setpriv are POSIX")
    @unittest.skipIf(harness.VALGRIND, "a 60-byte file-size limit would stop valgrind itself")
    def test_a_report_that_cannot_be_written(self):
        # A full disk (a file-size limit below the report's first line): said with its
        # reason, status 2; the movies are written all the same.
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (60, 60))
        r = run({"g.exe": A}, ["--report", "r.txt", "g.exe"], preexec=limit)
        self.assertEqual(r.status, 2)
        self.assertEqual(r.error, b"swfpull: r.txt: cannot write the report: File too large\n")
        self.assertEqual(r.files["g.swf"], MOVIE_A)
        # A folder the user may not write: nothing is done.
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"g.exe": A, "ro": Dir()}, owner=harness.NOBODY)
            os.chown(folder, harness.NOBODY, harness.NOBODY)
            os.chmod(os.path.join(folder, "ro"), 0o555)
            r = run({}, ["--report", "ro/r.txt", "g.exe"], user=harness.NOBODY, folder=folder)
            self.assertEqual(r.status, 2)
            self.assertEqual(r.error,
                             b"swfpull: ro/r.txt: cannot write the report: Permission denied\n")
            self.assertNotIn("g.swf", r.files)


@unittest.skipIf(WINDOWS, "a closed pipe and /dev/full are POSIX fixtures")
class StandardOutput(unittest.TestCase):
    def test_a_closed_pipe_ends_the_run_at_once(self):
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"big": Dir(), **{"big/g%03d.exe" % i: A for i in range(200)}})
            # A pipe of one page holds the lines of fewer than 60 movies: the run waits on it
            # until it closes, however fast the run is.
            read, write = os.pipe()
            fcntl.fcntl(write, fcntl.F_SETPIPE_SZ, 4096)
            proc = subprocess.Popen(harness.program_command(["-r", "big"]), cwd=folder,
                                    stdout=write, stderr=subprocess.PIPE)
            os.close(write)
            proc.stdout = os.fdopen(read, "rb")
            first = proc.stdout.readline()
            proc.stdout.close()  # as `| head -1` does
            error = proc.stderr.read()
            proc.stderr.close()
            status = proc.wait(timeout=60)
            written = [n for n in os.listdir(os.path.join(folder, "big")) if n.endswith(".swf")]
        self.assertTrue(first.startswith(b"big/g000.exe: CWS movie"))
        self.assertEqual((status, error), (2, b""))
        self.assertLess(len(written), 100)

    def test_a_full_disk_is_told(self):
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"g.exe": A, "h.exe": B})
            with open("/dev/full", "wb") as full:
                proc = subprocess.run(harness.program_command(["g.exe", "h.exe"]), cwd=folder,
                                      stdout=full, stderr=subprocess.PIPE, timeout=60)
            written = sorted(n for n in os.listdir(folder) if n.endswith(".swf"))
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stderr,
                         b"swfpull: standard output: cannot write: No space left on device\n")
        self.assertEqual(written, ["g.swf"])


@unittest.skipIf(WINDOWS, "Windows names hold no control characters")
class NamesOnATerminal(unittest.TestCase):
    def test_control_characters_are_shown_escaped(self):
        esc, two = "bad\x1b[2J.exe", "two\nlines.exe"
        r = run({esc: A, two: B}, ["--report", "r.txt", esc, two, "gone\x07.exe"])
        line = "'%s': CWS movie, version 9, %s, %d bytes at 12288 -> '%s'\n"
        self.assertEqual(r.console, (line % ("bad\\x1b[2J.exe", movies.described_text(MOVIE_A),
                                             len(MOVIE_A), "bad\\x1b[2J.swf")
                                     + line % ("two\\nlines.exe", movies.described_text(MOVIE_B),
                                               len(MOVIE_B), "two\\nlines.swf")).encode()
                         + counts(2, 0, 1))
        self.assertEqual(r.error, b"swfpull: 'gone\\x07.exe': no such file or folder\n")
        self.assertEqual(r.files["r.txt"], r.console[:-len(counts(2, 0, 1))] + r.error
                         + counts(2, 0, 1))
        self.assertEqual(r.files["bad\x1b[2J.swf"], MOVIE_A)
        # JSON stays exact.
        r = run({two: B}, ["--json", two])
        self.assertEqual(harness.json_records(r.console)[0]["path"], two)


class Messages(unittest.TestCase):
    def test_what_each_path_is(self):
        files = {"g.exe": A, "plain": OLD}
        rows = [(["-o", "plain", "g.exe"], 2, b"swfpull: plain: not a folder" + EOL, {})]
        if not WINDOWS:
            files.update({"fifo.exe": Fifo(), "loop": Link("loop")})
            rows += [
                (["fifo.exe"], 2, b"swfpull: fifo.exe: not a regular file\n", {}),
                (["/dev/null"], 2, b"swfpull: /dev/null: not a regular file\n", {}),
                (["loop"], 2, b"swfpull: loop: too many levels of symbolic links\n", {}),
            ]
        rows.append((["-o", path("x", "y", "z"), "g.exe"], 0, b"", {"x/y/z/g.swf": MOVIE_A}))
        for args, status, error, after in rows:
            with self.subTest(args=args):
                r = run(files, args, timeout=20)
                self.assertEqual((r.status, r.error), (status, error))
                for name, data in after.items():
                    self.assertEqual(r.files[name], data)


if __name__ == "__main__":
    unittest.main()
