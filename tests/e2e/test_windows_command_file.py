"""The Windows zip's second thing to double-click, "Extract every movie here.cmd": the
folder run with /any in the folder that holds it and swfpull.exe, whatever that folder is
called and whatever folder it is started from. It runs under Windows' own cmd (Wine's),
so only when the Windows program is under test. It is run as the zip holds it, with CR LF
line ends."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import movies
from harness import console
from test_folder_run_any import found, not_found

NAME = "Extract every movie here.cmd"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "windows",
                      NAME)
MOVIE = movies.cws(movies.square(frames=3), version=9)
PROJECTOR = movies.player() + MOVIE + movies.trailer(len(MOVIE))
AT = len(movies.player())


def windows_path(path):
    """The path as Windows programs under Wine name it: the file system's root is Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@unittest.skipUnless(harness.WINDOWS, "the command file runs in Windows' cmd")
class CommandFile(unittest.TestCase):
    def start(self, files, program=True):
        """Copies the command file (and the program) into a folder whose path holds a space
        and a Japanese name, with `files`, and starts it from another folder as Explorer
        would, through cmd /c. Returns the run, the folder's entries after it, and those of
        the folder it was started from."""
        top = tempfile.mkdtemp(prefix="swfpull-e2e-cmd-")
        self.addCleanup(shutil.rmtree, top, True)
        folder = os.path.join(top, "My Games", "日本のゲーム 2")
        elsewhere = os.path.join(top, "elsewhere")
        os.makedirs(folder)
        os.makedirs(elsewhere)
        with open(SOURCE, "rb") as f:
            text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        with open(os.path.join(folder, NAME), "wb") as f:
            f.write(text)
        if program:
            shutil.copy(harness.PROGRAM[-1], os.path.join(folder, "swfpull.exe"))
        harness.populate(folder, files)
        command = harness.PROGRAM[:-1] + ["cmd", "/c", windows_path(os.path.join(folder, NAME))]
        for attempt in range(3):
            proc = subprocess.run(command, cwd=elsewhere, input=b"", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            # Wine now and then shows nothing of a program (see harness.run); every run of
            # the command file prints something.
            if proc.stdout != b"":
                break
        entries = harness.snapshot(folder)
        for name in (NAME, "swfpull.exe"):
            entries.pop(name, None)
        return proc, entries, os.listdir(elsewhere)

    def test_every_projectors_movie_in_its_own_folder(self):
        proc, entries, elsewhere = self.start({"a.exe": PROJECTOR, "b.exe": movies.player()})
        expected = console(*found("a.exe", AT, MOVIE), *not_found("b.exe"))
        # Nothing but the program's own lines: the command file echoes nothing and asks
        # for nothing; the program's wait for Enter keeps the window open.
        self.assertEqual(harness.TICKS.sub(b"-- Done (T ticks)", proc.stdout), expected)
        self.assertEqual(proc.returncode, 0)
        report = entries.pop("Report.txt")
        self.assertEqual(harness.TICKS.sub(b"-- Done (T ticks)", report), expected)
        self.assertEqual(entries, {"a.exe": PROJECTOR, "a.swf": MOVIE, "b.exe": movies.player()})
        self.assertEqual(elsewhere, [])

    def test_without_the_program_it_says_so_and_waits(self):
        proc, entries, elsewhere = self.start({"a.exe": PROJECTOR}, program=False)
        self.assertIn(b"swfpull.exe is not in the folder of this file", proc.stdout)
        self.assertIn(b"Press any key", proc.stdout)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(entries, {"a.exe": PROJECTOR})
        self.assertEqual(elsewhere, [])


if __name__ == "__main__":
    unittest.main()
