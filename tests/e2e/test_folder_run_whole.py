"""The run as a whole: banner, report, options, the folder walk, the wait."""

import fcntl
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import CRLF, Dir, Fifo, Link, console, error, lines, movie_exe, run

HELP = lines(
    "Parameters: /L:XXXXXX: Location of SWF data. XXXXXX should be HEX!",
    "         or /F:        Default EXE Flash Player 5 data location (05C000)",
    "",
) + error("none. Help displayed")


class Options(unittest.TestCase):
    """What each first argument makes of a folder holding one good executable."""

    def test_arguments(self):
        exe = movie_exe(size=0x5C000 + 50, at=0x5C000)
        found = lines(">> Extracting SWF data...", "-- movie.swf created (50 bytes)", "")
        scan = lines(">> Looking for SWF data...", ">> SWF data found at 376832") + found
        rejected = {"movie.exe": exe}
        cases = [
            # (arguments, console after the banner's empty line, files left)
            ([], lines("-- File to process: movie.exe") + scan, None),
            (["/?"], HELP, rejected),
            (["/h"], error("invalid parameters!"), rejected),
            (["-?"], error("invalid parameters!"), rejected),
            (["/l:"], error("invalid parameters!"), rejected),
            (["/L:5g000"], error("/L:5g000 is invalid HEX value!"), rejected),
            (["/l:0x5C000"], error("/l:0x5C000 is invalid HEX value!"), rejected),
            (["/l:5C000"], lines("-- File to process: movie.exe") + found, None),
            (["/FLASH5"], lines("-- File to process: movie.exe") + found, None),
            (["/F:"], lines("-- File to process: movie.exe") + found, None),
            (["/flash5", "/?"], lines("-- File to process: movie.exe") + found, None),
            (["", "/flash5"], lines("-- File to process: movie.exe") + found, None),
            (["/l:10", "/flash5"],
             lines("-- File to process: movie.exe") + error("there is no SWF data at 16[dec]!"),
             rejected),
        ]
        for args, body, left in cases:
            with self.subTest(args=args):
                r = run({"movie.exe": exe}, args=args)
                expected = harness.BANNER + CRLF + body + harness.DONE
                self.assertEqual(r.console, expected)
                self.assertEqual(r.report, expected)
                self.assertEqual(r.status, 0)
                if left is None:
                    left = {"movie.exe": exe, "movie.swf": exe[0x5C000:]}
                self.assertEqual(r.files, left)


class Report(unittest.TestCase):
    def assertRefused(self, r, held):
        """The run of notes.exe was refused the report, which kept the bytes `held`."""
        self.assertEqual(r.console, console("-- File to process: notes.exe",
                                            "-- Error: non EXE format!", "", report_ok=False))
        self.assertEqual(r.report, held)

    def test_no_executable(self):
        r = run()
        self.assertEqual(r.console, CRLF + b"Flash extractor by Dravin" + CRLF + CRLF + CRLF
                         + b"-- Done (T ticks)" + CRLF)
        self.assertEqual(r.report, r.console)
        self.assertEqual(r.status, 0)
        self.assertEqual(r.files, {})

    def test_old_report_is_replaced(self):
        r = run({"Report.txt": b"an old report, longer than the new one\r\n" * 20})
        self.assertEqual(r.report, console())

    def test_report_that_cannot_be_created(self):
        r = run({"Report.txt": Dir(), "notes.exe": b"text"})
        self.assertEqual(r.console, console("-- File to process: notes.exe",
                                            "-- Error: non EXE format!", "", report_ok=False))
        self.assertIs(r.report, Dir)

    @unittest.skipIf(harness.WINDOWS, "Wine shows a Linux link as the file it leads to")
    def test_report_that_is_a_link(self):
        """A link named Report.txt is never written through: neither the file it leads to
        nor a new one where it leads nowhere."""
        for target in ["notes.txt", "made.txt"]:
            with self.subTest(target=target):
                r = run({"notes.txt": b"someone's notes", "Report.txt": Link(target),
                         "notes.exe": b"text"})
                self.assertEqual(r.console, console("-- File to process: notes.exe",
                                                    "-- Error: non EXE format!", "",
                                                    report_ok=False))
                self.assertEqual(r.report, Link(target))
                self.assertEqual(r.files, {"notes.txt": b"someone's notes", "notes.exe": b"text"})

    @unittest.skipIf(harness.WINDOWS, "Windows refuses the report by its sharing mode")
    def test_report_held_by_another_run(self):
        """While a run holds the report (its lock), another run neither empties nor
        writes it, and says so on the console."""
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
        try:
            path = os.path.join(folder, "Report.txt")
            with open(path, "wb") as held:
                held.write(b"the running report")
                held.flush()
                fcntl.flock(held, fcntl.LOCK_EX)
                r = run({"notes.exe": b"text"}, folder=folder)
            self.assertRefused(r, b"the running report")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    @unittest.skipUnless(harness.WINDOWS, "Windows holds a file by its sharing mode")
    def test_report_held_by_another_program(self):
        """While another program has the report open for writing, a run neither empties
        nor writes it, and says so on the console."""
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
        path = os.path.join(folder, "Report.txt")
        with open(path, "wb") as f:
            f.write(b"the running report")
        # cmd keeps the report open while it waits for a line; its prompt shows when.
        hold = harness.PROGRAM[:-1] + ["cmd", "/c", "set /p x=held>>Report.txt"]
        holder = subprocess.Popen(hold, cwd=folder, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while not open(path, "rb").read().endswith(b"held"):
                self.assertLess(time.monotonic(), deadline, "the report was never held")
                time.sleep(0.05)
            r = run({"notes.exe": b"text"}, folder=folder)
            self.assertRefused(r, b"the running reportheld")
        finally:
            holder.communicate(b"\n", timeout=60)
            shutil.rmtree(folder, ignore_errors=True)


class Walk(unittest.TestCase):
    def test_entries_in_name_order_and_only_exe_files(self):
        files = {
            "b.exe": b"xx", "a.EXE": b"xx", "C.Exe": b"xx", "_.exe": b"xx",
            "movie.exe.txt": b"xx", "exe": b"xx", "dir.exe": Dir(),
        }
        # Wine shows a name starting with "." as hidden, as Linux does.
        files[".hidden.exe"] = b"xx"
        if not harness.WINDOWS:
            files["pipe.exe"] = Fifo()
        r = run(files)
        names = ["C.Exe", "_.exe", "a.EXE", "b.exe"]
        if harness.WINDOWS:
            # Windows gives the entries in the order of their upper-case names.
            names = ["a.EXE", "b.exe", "C.Exe", "_.exe"]
        body = []
        for name in names:
            body += ["-- File to process: " + name, "-- Error: non EXE format!", ""]
        self.assertEqual(r.console, console(*body))

    def test_own_file_is_skipped_by_exact_name(self):
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
        try:
            own = os.path.join(folder, "swfpull.exe")
            shutil.copy(harness.PROGRAM[-1], own)
            with open(os.path.join(folder, "SWFPULL.exe"), "wb") as f:
                f.write(b"not the program")
            proc = subprocess.run(harness.PROGRAM[:-1] + [own], cwd=folder, input=b"",
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            out = harness.TICKS.sub(b"-- Done (T ticks)", proc.stdout)
            self.assertEqual(out, console("-- File to process: SWFPULL.exe",
                                          "-- Error: non EXE format!", ""))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_failed_files_do_not_stop_the_batch(self):
        r = run({"a.exe": b"", "b.exe": b"MZ", "c.exe": movie_exe()})
        self.assertEqual(r.console, console(
            "-- File to process: a.exe",
            "-- File to process: b.exe",
            ">> Looking for SWF data...",
            "-- Error: SWF data not found!", "",
            "-- File to process: c.exe",
            ">> Looking for SWF data...",
            ">> SWF data found at 300",
            ">> Extracting SWF data...",
            "-- c.swf created (600 bytes)", ""))
        self.assertEqual(r.status, 0)


class Wait(unittest.TestCase):
    """The wait for Enter reads exactly one line and leaves the rest."""

    def test_one_line_is_consumed(self):
        cases = [
            (b"", b""),
            (b"\n", b""),
            (b"first\nsecond\n", b"second\n"),
            (b"\r\nsecond", b"second"),
            (b"a\rb\nsecond", b"second"),
            (b"\r\r\nsecond", b"second"),
            (b"ab\x1asecond", b"second"),
            (b"no line end", b""),
        ]
        command = "{ %s; cat; }" % shlex.join(harness.program_command([]))
        for stdin, rest in cases:
            with self.subTest(stdin=stdin):
                folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
                try:
                    proc = subprocess.run(["sh", "-c", command], cwd=folder, input=stdin,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          timeout=120)
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
                out = harness.TICKS.sub(b"-- Done (T ticks)", proc.stdout)
                self.assertEqual(out, console() + rest)


if __name__ == "__main__":
    unittest.main()
