"""Hostile folders: special entries, outputs in the way, inputs that change under the
scan, a full disk, a broken console, two runs at once, signals and inputs past 2 GiB.
Whatever happens, no file the user had is lost, no temporary file is left, nothing
hangs, and a failure is never reported as a success.

SWFPULL_SKIP_SLOW=1 skips the cases that move gigabytes (for runs under valgrind).
"""

import fcntl
import os
import pty
import re
import resource
import select
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import (WINDOWS, Dir, Fifo, Link, console, lines, movie_exe, populate,
                     program_command, run, serial, settle)

SLOW = os.environ.get("SWFPULL_SKIP_SLOW") != "1"
slow = unittest.skipUnless(SLOW, "moves gigabytes (SWFPULL_SKIP_SLOW=1)")
MiB = 1 << 20
GiB = 1 << 30
SCANNED = 32 * GiB  # a sparse file whose scan an interruption must catch in its course
OLD = b"the movie the user had before"


def extracted(name, at, size):
    """The lines of a scan that finds the movie at `at` in `size` bytes and extracts it."""
    return ["-- File to process: " + name, ">> Looking for SWF data...",
            ">> SWF data found at %d" % at, ">> Extracting SWF data...",
            "-- %s created (%d bytes)" % (name[:-4] + ".swf", size - at), ""]


def sparse(path, size, pieces):
    """A file of `size` bytes, zero but for `pieces` (offset -> bytes), stored sparse."""
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in pieces.items():
            f.seek(offset)
            f.write(data)


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(".swfpull-")]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class Launched:
    """The program started in `folder`, its console read as it comes."""

    def __init__(self, folder, args=(), stdout=subprocess.PIPE, preexec=None):
        self.proc = subprocess.Popen(program_command(args), cwd=folder, stdin=subprocess.PIPE,
                                     stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec)
        self.out = b""

    def wait_for(self, text, timeout=60):
        """Reads the console until `text` shows; False if the program ended first."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while text not in self.out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r within %ds: %r" % (text, timeout, self.out))
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return False
                self.out += chunk
        return True

    def finish(self, stdin=b"\n", timeout=120):
        """Presses Enter and waits for the end; returns the console with ticks masked."""
        out, err = self.proc.communicate(stdin, timeout=timeout)
        self.err = err
        return re.sub(rb"-- Done \(\d+ ticks\)", b"-- Done (T ticks)", self.out + (out or b""))


class SpecialEntries(unittest.TestCase):
    """Entries named like an executable that are no regular file."""

    def test_fifo_and_socket_are_skipped_and_a_dangling_link_fails_silently(self):
        movie = movie_exe()
        after = extracted("y.exe", 300, 900)
        failed = ["-- File to process: x.exe"] + after
        cases = [("fifo", after), ("socket", after), ("dangling link", failed)]
        if WINDOWS:
            # Wine lists a FIFO or a socket as a file that cannot be opened, and does not
            # list a link that leads nowhere.
            cases = [("fifo", failed), ("socket", failed), ("dangling link", after)]
        for kind, expected in cases:
            with self.subTest(kind), tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
                path = os.path.join(d, "x.exe")
                if kind == "fifo":
                    os.mkfifo(path)
                elif kind == "socket":
                    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    s.bind(path)
                    s.close()
                else:
                    os.symlink("gone.exe", path)
                r = run({"y.exe": movie}, folder=d, timeout=30)
                self.assertEqual(r.console, console(*expected))
                self.assertEqual(r.report, r.console)
                self.assertEqual(r.files["y.swf"], movie[300:])
                self.assertNotIn("x.swf", r.files)
                self.assertEqual(temporaries(d), [])


class ReportInTheWay(unittest.TestCase):
    def test_a_report_that_is_no_regular_file_is_left_alone_and_never_blocks(self):
        movie = movie_exe()
        for kind, entry, left in (("directory", Dir(), Dir), ("fifo", Fifo(), "special")):
            with self.subTest(kind):
                r = run({"Report.txt": entry, "name.exe": movie}, timeout=30)
                self.assertEqual(r.console,
                                 console(*extracted("name.exe", 300, 900), report_ok=False))
                self.assertEqual(r.report, left)
                self.assertEqual(r.files["name.swf"], movie[300:])


class OutputInTheWay(unittest.TestCase):
    def test_a_directory_named_like_the_output_is_left_alone(self):
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            os.mkdir(os.path.join(d, "name.swf"))
            with open(os.path.join(d, "name.swf", "inside.txt"), "wb") as f:
                f.write(OLD)
            r = run({"name.exe": movie_exe()}, folder=d)
            self.assertEqual(r.console, console("-- File to process: name.exe"))
            self.assertIs(r.files["name.swf"], Dir)
            self.assertEqual(os.listdir(os.path.join(d, "name.swf")), ["inside.txt"])
            self.assertEqual(read_file(os.path.join(d, "name.swf", "inside.txt")), OLD)
            self.assertEqual(sorted(r.files), ["name.exe", "name.swf"])

    def test_a_link_at_the_output_is_replaced_and_its_target_kept(self):
        movie = movie_exe()
        r = run({"target.bin": OLD, "name.swf": Link("target.bin"), "name.exe": movie})
        self.assertEqual(r.console, console(*extracted("name.exe", 300, 900)))
        self.assertEqual(r.files["name.swf"], movie[300:])
        self.assertEqual(r.files["target.bin"], OLD)


class ChangingInput(unittest.TestCase):
    """The input changes while the program reads it: the outcome is one of the clear
    ones, the created line tells the true size, and nothing stray is left."""

    SIZE = 256 * MiB
    NOT_FOUND = console("-- File to process: big.exe", ">> Looking for SWF data...",
                        "-- Error: SWF data not found!", "")

    def changed_run(self, pieces, wait_for, change):
        """Runs on big.exe, changes it once `wait_for` shows; returns the console and
        the output's bytes (None when there is none)."""
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            path = os.path.join(d, "big.exe")
            sparse(path, self.SIZE, pieces)
            p = Launched(d)
            if p.wait_for(wait_for):
                change(path)
            out = p.finish()
            self.assertEqual(p.proc.returncode, 0)
            self.assertEqual(temporaries(d), [])
            swf = os.path.join(d, "big.swf")
            return out, (read_file(swf) if os.path.exists(swf) else None)

    def test_input_shrinks_during_the_scan(self):
        out, swf = self.changed_run({0: b"MZ"}, b">> Looking for SWF data...",
                                    lambda path: os.truncate(path, 4096))
        self.assertEqual(out, self.NOT_FOUND)
        self.assertIsNone(swf)

    def test_input_grows_during_the_scan(self):
        def grow(path):
            with open(path, "ab") as f:
                f.write(bytes(7) + b"FWS" + b"\x02" * 90)
        out, swf = self.changed_run({0: b"MZ"}, b">> Looking for SWF data...", grow)
        # Found when the scan had not passed the old end yet, else not found.
        if out != self.NOT_FOUND:
            self.assertEqual(out, console(*extracted("big.exe", self.SIZE + 7, self.SIZE + 100)))
            self.assertEqual(swf, b"FWS" + b"\x02" * 90)
        else:
            self.assertIsNone(swf)

    def test_input_shrinks_during_the_copy(self):
        out, swf = self.changed_run({0: b"MZ", 993: bytes(7) + b"FWS" + b"\x03" * 100},
                                    b">> Extracting SWF data...",
                                    lambda path: os.truncate(path, 2000))
        # Either the copy ran to the new end or it failed; a created line tells the size
        # of the file that is really there.
        created = re.search(rb"-- big\.swf created \((\d+) bytes\)", out)
        if created:
            self.assertEqual(len(swf), int(created.group(1)))
            self.assertEqual(swf[:103], b"FWS" + b"\x03" * 100)
        else:
            self.assertIsNone(swf)
            self.assertTrue(out.endswith(lines(">> Extracting SWF data...", "",
                                               "-- Done (T ticks)")), out)


class FullDisk(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "the file-size limit is one of the POSIX process")
    def test_a_write_past_the_size_limit_keeps_the_old_output(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
        movie = movie_exe(size=MiB)
        r = run({"name.exe": movie, "name.swf": OLD}, preexec=limit)
        self.assertEqual(r.console, console(*extracted("name.exe", 300, MiB)[:4]))
        self.assertEqual(r.report, r.console)
        self.assertEqual(r.files, {"name.exe": movie, "name.swf": OLD})
        self.assertEqual(r.status, 0)


class BrokenConsole(unittest.TestCase):
    """The console fails; the run goes on and the report is whole."""

    def check(self, d, movies):
        expected = []
        for name, data in movies.items():
            expected += extracted(name, 300, len(data))
        self.assertEqual(re.sub(rb"-- Done \(\d+ ticks\)", b"-- Done (T ticks)",
                                read_file(os.path.join(d, "Report.txt"))), console(*expected))
        for name, data in movies.items():
            self.assertEqual(read_file(os.path.join(d, name[:-4] + ".swf")), data[300:])
        self.assertEqual(temporaries(d), [])

    def test_closed_or_early_closed_console(self):
        movies = {"%c.exe" % c: movie_exe(size=900 + i) for i, c in enumerate("abcdef")}
        for how in ("closed", "pipe closed early"):
            with self.subTest(how), tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
                for name, data in movies.items():
                    with open(os.path.join(d, name), "wb") as f:
                        f.write(data)
                if how == "closed":
                    p = Launched(d, stdout=subprocess.DEVNULL, preexec=lambda: os.close(1))
                else:
                    p = Launched(d)
                    p.proc.stdout.close()
                    p.proc.stdout = None
                p.proc.communicate(b"\n", timeout=60)
                self.assertEqual(p.proc.returncode, 0)
                self.check(d, movies)


class TwoRunsAtOnce(unittest.TestCase):
    def test_the_second_run_has_no_report_and_both_outputs_are_whole(self):
        # The first run is held in the middle of its batch, with its report open: its
        # console is a pipe too small for all it has to say, read only once the second run
        # has ended. (Holding it by a large input instead made the test a race that a fast
        # scan lost.)
        movies = {"movie%02d.exe" % i: movie_exe(size=900 + i) for i in range(60)}
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            populate(d, movies)
            read_end, write_end = os.pipe()
            fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
            try:
                first = subprocess.Popen(program_command(()), cwd=d, stdin=subprocess.PIPE,
                                         stdout=write_end, stderr=subprocess.DEVNULL)
                os.close(write_end)
                write_end = None
                deadline = time.monotonic() + 60
                report = os.path.join(d, "Report.txt")
                while b"Flash extractor" not in (read_file(report) if os.path.exists(report)
                                                 else b""):
                    self.assertLess(time.monotonic(), deadline, "the first run made no report")
                    time.sleep(0.05)
                out2 = Launched(d).finish()
                first.stdin.write(b"\n")
                first.stdin.close()
                out1 = b""
                while True:
                    chunk = os.read(read_end, 65536)
                    if not chunk:
                        break
                    out1 += chunk
                self.assertEqual(first.wait(timeout=60), 0)
            finally:
                os.close(read_end)
                if write_end is not None:
                    os.close(write_end)
            out1 = re.sub(rb"-- Done \(\d+ ticks\)", b"-- Done (T ticks)", out1)
            expected = []
            for name, data in sorted(movies.items()):
                expected += extracted(name, 300, len(data))
            self.assertEqual(out1, console(*expected))
            self.assertEqual(out2, console(*expected, report_ok=False))
            self.assertEqual(re.sub(rb"-- Done \(\d+ ticks\)", b"-- Done (T ticks)",
                                    read_file(os.path.join(d, "Report.txt"))), out1)
            for name, data in movies.items():
                self.assertEqual(read_file(os.path.join(d, name[:-4] + ".swf")), data[300:])
            self.assertEqual(temporaries(d), [])


@serial  # the signal must come while the scan or the copy still runs
class Interrupted(unittest.TestCase):
    """Ctrl-C or SIGTERM in the middle of a scan or a copy of a large file."""

    @slow
    def test_signal_during_scan_or_copy_leaves_no_temporary_and_the_old_output(self):
        # A scan of a sparse file's holes runs at memory speed: it must be long enough
        # that the signal comes while it still runs.
        phases = {
            "scan": (SCANNED, {0: b"MZ", SCANNED - 100: b"FWS"}, b">> Looking for SWF data..."),
            "copy": (GiB, {0: b"MZ", 1000: b"FWS"}, b">> Extracting SWF data..."),
        }
        # Wine turns SIGTERM into the end of the process, as Task Manager ends it on
        # Windows; SIGINT only reaches a Windows program through a console (below).
        for sig in (signal.SIGTERM,) if WINDOWS else (signal.SIGINT, signal.SIGTERM):
            for phase, (size, pieces, line) in phases.items():
                with self.subTest(signal=sig.name, phase=phase), \
                        tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
                    sparse(os.path.join(d, "big.exe"), size, pieces)
                    with open(os.path.join(d, "big.swf"), "wb") as f:
                        f.write(OLD)
                    p = Launched(d)
                    self.assertTrue(p.wait_for(line))
                    p.proc.send_signal(sig)
                    p.finish()
                    settle()
                    self.assertEqual(p.proc.returncode, -sig)
                    self.assertEqual(temporaries(d), [])
                    self.assertEqual(read_file(os.path.join(d, "big.swf")), OLD)

    @slow
    def test_ctrl_c_in_a_console_leaves_no_temporary_and_the_old_output(self):
        size = SCANNED
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            sparse(os.path.join(d, "big.exe"), size, {0: b"MZ", size - 100: b"FWS"})
            with open(os.path.join(d, "big.swf"), "wb") as f:
                f.write(OLD)
            pid, fd = pty.fork()
            if pid == 0:
                try:
                    os.chdir(d)
                    command = program_command([])
                    os.execvp(command[0], command)
                finally:
                    os._exit(127)
            out, deadline, sent = b"", time.monotonic() + 60, False
            try:
                while time.monotonic() < deadline:
                    if select.select([fd], [], [], 0.5)[0]:
                        try:
                            chunk = os.read(fd, 4096)
                        except OSError:
                            break
                        if not chunk:
                            break
                        out += chunk
                    if not sent and b">> Looking for SWF data..." in out:
                        os.write(fd, b"\x03")
                        sent = True
            finally:
                os.close(fd)
                os.waitpid(pid, 0)
            settle()
            self.assertTrue(sent, out)
            self.assertNotIn(b"-- Done", out)
            self.assertEqual(temporaries(d), [])
            self.assertEqual(read_file(os.path.join(d, "big.swf")), OLD)


class PastTwoGiB(unittest.TestCase):
    """Offsets and sizes beyond 32 bits are printed and copied right."""

    @slow
    def test_movie_after_two_gib(self):
        at = (2 << 30) + 100
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            sparse(os.path.join(d, "big.exe"), at + 1003, {0: b"MZ", at: b"FWS" + b"\x01" * 1000})
            out = Launched(d).finish(timeout=300)
            self.assertEqual(out, console(*extracted("big.exe", at, at + 1003)))
            self.assertEqual(read_file(os.path.join(d, "big.swf")), b"FWS" + b"\x01" * 1000)
            self.assertEqual(temporaries(d), [])

    @slow
    def test_movie_before_two_gib_with_data_after_it(self):
        size = (2 << 30) + 10
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as d:
            sparse(os.path.join(d, "big.exe"), size,
                   {0: b"MZ", 1000: b"FWS" + b"\x02" * 100, size - 5: b"END!!"})
            out = Launched(d).finish(timeout=300)
            self.assertEqual(out, console(*extracted("big.exe", 1000, size)))
            swf = os.path.join(d, "big.swf")
            self.assertEqual(os.path.getsize(swf), size - 1000)
            with open(swf, "rb") as f:
                self.assertEqual(f.read(103), b"FWS" + b"\x02" * 100)
                f.seek(-5, os.SEEK_END)
                self.assertEqual(f.read(), b"END!!")
            self.assertEqual(temporaries(d), [])


if __name__ == "__main__":
    unittest.main()
