"""The Windows zip's second thing to double-click, "Extract every movie here.cmd": the
command line over the folder that holds it and swfpull.exe, subfolders included, whatever
that folder is called and whatever folder it is started from, with every name shown as it
is and a wait for a key at the end. It runs under Windows' own cmd (Wine's), so only when
the Windows program is under test. It is run as the zip holds it, with CR LF line ends."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import movies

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

    def test_every_projectors_movie_in_its_folder_and_below(self):
        other = movies.cws(movies.square(frames=1), version=10)
        saver = movies.player() + other + movies.trailer(len(other))
        files = {"a.exe": PROJECTOR, "b.exe": movies.player(), "ゲーム.scr": saver,
                 "levels": harness.Dir(), "levels/Игра.exe": PROJECTOR}
        proc, entries, elsewhere = self.start(files)
        described = movies.described_text(MOVIE)
        lines = [b"a.exe: CWS movie, version 9, %s, %d bytes at %d -> a.swf"
                 % (described.encode(), len(MOVIE), AT),
                 b"b.exe: no movie found",
                 "ゲーム.scr: CWS movie, version 10, %s, %d bytes at %d -> ゲーム.swf"
                 % (movies.described_text(other), len(other), AT),
                 "levels\\Игра.exe: CWS movie, version 9, %s, %d bytes at %d -> levels\\Игра.swf"
                 % (described, len(MOVIE), AT),
                 b"3 movies written, 1 without a movie, 0 failed"]
        out = proc.stdout.split(b"\r\n")
        self.assertEqual(out[:5], [l if isinstance(l, bytes) else l.encode() for l in lines])
        # The window waits for a key before it closes.
        self.assertIn(b"Press any key", out[5])
        self.assertEqual(proc.returncode, 1)  # a file without a movie
        self.assertEqual(entries, {"a.exe": PROJECTOR, "a.swf": MOVIE, "b.exe": movies.player(),
                                   "ゲーム.scr": saver, "ゲーム.swf": other, "levels": harness.Dir})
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
