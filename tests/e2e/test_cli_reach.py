"""Where users meet the command line: a folder gives every projector (ELF and Mach-O files
by their first bytes, whatever their names); a read-only folder says how to get the
movies; --hash gives each movie's SHA-256 as it is written; -q --json gives the records
alone; and, on Windows, a drop (the program on a console of its own) takes whole folders,
and writes under Documents what a read-only disc cannot take."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
import movies

WINDOWS = harness.WINDOWS
EOL = b"\r\n" if WINDOWS else b"\n"
SEP = "\\" if WINDOWS else "/"
MOVIE = movies.cws(movies.square(frames=2), version=9)
FWS = movies.square(frames=3)
PROJECTOR = movies.player() + MOVIE + movies.trailer(len(MOVIE))
AT = len(movies.player())


def run(files, args, **kwargs):
    return harness.run(files, args=args, deep=True, **kwargs)


def outputs(r):
    return sorted(name for name, data in r.files.items() if name.endswith(".swf"))


class AFolderGivesEveryProjector(unittest.TestCase):
    def test_by_name_or_by_first_bytes(self):
        linux = movies.elf_projector(MOVIE, 64)
        mac = movies.macho(FWS)
        files = {"a.exe": PROJECTOR, "saver.SCR": PROJECTOR, "player": linux, "lib.so": linux,
                 "mac": mac, "notes.txt": b"just text", "movie.dat": b"junk" + FWS,
                 "java.class": b"\xca\xfe\xba\xbe\x00\x00\x00\x34" + FWS, "empty": b""}
        r = run({"g": harness.Dir(), **{"g/" + k: v for k, v in files.items()}}, ["-n", "g"])
        said = [line.split(b":")[0] for line in r.console.split(EOL)[:-2]]
        self.assertEqual(said, [("g" + SEP + name).encode()
                                for name in ["a.exe", "lib.so", "mac", "player", "saver.SCR"]])
        self.assertEqual(r.status, 0, r.error)
        # A folder with none of them says so, as it always has.
        r = run({"g": harness.Dir(), "g/notes.txt": b"text"}, ["g"])
        self.assertEqual(r.console.split(EOL)[0], b"g: no executables in this folder")
        self.assertEqual(r.status, 1)


@unittest.skipIf(WINDOWS, "an ordinary user's folder that cannot be written")
class ReadOnlyMedia(unittest.TestCase):
    def test_the_failure_says_the_way_out(self):
        folder = tempfile.mkdtemp(prefix="swfpull-e2e-")
        try:
            os.chmod(folder, 0o755)
            os.makedirs(os.path.join(folder, "disc"))
            harness.populate(folder, {"disc/game.exe": PROJECTOR}, owner=harness.NOBODY)
            os.chown(os.path.join(folder, "disc"), harness.NOBODY, harness.NOBODY)
            os.chmod(os.path.join(folder, "disc"), 0o555)
            r = run({}, ["disc/game.exe"], folder=folder, user=harness.NOBODY)
            self.assertEqual(r.status, 2)
            self.assertEqual(r.error, b"swfpull: disc/game.swf: cannot write beside it: the folder "
                             b"is read-only (use -o FOLDER)" + EOL)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "disc"))), ["game.exe"])
            r = run({}, ["-o", "out", "disc/game.exe"], folder=folder, user=harness.NOBODY)
            self.assertEqual((r.status, r.files.get("out/game.swf")), (0, MOVIE))
        finally:
            os.chmod(os.path.join(folder, "disc"), 0o755)
            shutil.rmtree(folder, ignore_errors=True)


class Hash(unittest.TestCase):
    def test_the_hash_of_each_movie_as_written(self):
        data = b"junk" + FWS + b"more junk" + MOVIE + b"the end"
        rows = [(["--hash"], {"d.swf": FWS}), (["--hash", "-d"], {"d.swf": FWS}),
                (["--hash", "--all"], {"d.4.swf": FWS, "d.%d.swf" % (4 + len(FWS) + 9): MOVIE}),
                (["--hash", "-d", "--all"],
                 {"d.4.swf": FWS, "d.%d.swf" % (4 + len(FWS) + 9): movies.uncompressed(MOVIE)})]
        for args, written in rows:
            with self.subTest(args=args):
                r = run({"d.dat": data}, ["--json"] + args + ["d.dat"])
                records = harness.json_records(r.console)
                self.assertEqual({rec["output"]: rec["sha256"] for rec in records},
                                 {name: hashlib.sha256(movie).hexdigest()
                                  for name, movie in written.items()})
                for name, movie in written.items():
                    self.assertEqual(r.files[name], movie)
        r = run({"p.exe": PROJECTOR}, ["--hash", "p.exe"])
        self.assertTrue(r.console.split(EOL)[0].endswith(
            b"-> p.swf sha256 " + hashlib.sha256(MOVIE).hexdigest().encode()), r.console)
        # Nothing written, nothing hashed.
        r = run({"p.exe": PROJECTOR}, ["--json", "--hash", "-n", "p.exe"])
        self.assertNotIn("sha256", harness.json_records(r.console)[0])


class QuietJson(unittest.TestCase):
    def test_the_records_alone(self):
        # A failure is told in its record alone.
        r = run({"p.exe": PROJECTOR, "x.exe": b"MZ"},
                ["-q", "--json", "p.exe", "x.exe", "gone.exe"])
        records = harness.json_records(r.console)
        self.assertEqual([(rec["outcome"], rec["error"]) for rec in records],
                         [("written", None), ("no-movie", None),
                          ("failed", "no such file or folder")])
        self.assertEqual((r.error, r.status), (b"", 2))
        # --json alone tells it on the standard error too.
        r = run({}, ["--json", "gone.exe"])
        self.assertEqual(r.error, b"swfpull: gone.exe: no such file or folder" + EOL)


def own_console(folder, command):
    """Runs `command` (the Windows program and its arguments, as a shell reads them) as
    Windows starts a program on a console of its own (a drop): under Wine, a program
    started from a terminal gets a console of its own. Presses Enter once it waits for it.
    Returns its screen, without the terminal's control sequences, and its exit status."""
    proc = subprocess.Popen(["script", "-qec", command, "/dev/null"], cwd=folder,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    screen = b""
    while b"Press Enter to close" not in screen:
        piece = proc.stdout.read1(4096)
        if not piece:
            break
        screen += piece
    # Enter, until the program has taken it (a key pressed before its wait began may be
    # lost on the way).
    deadline = time.monotonic() + 60
    try:
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.5)
            proc.stdin.write(b"\r")
            proc.stdin.flush()
        proc.stdin.close()
    except BrokenPipeError:
        pass  # it has taken it and ended
    finally:
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
    screen += proc.stdout.read()
    proc.stdout.close()
    status = proc.wait(timeout=60)
    screen = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen).replace(b"\r", b"")
    return screen.replace(b"\n", b""), status


@unittest.skipUnless(WINDOWS and shutil.which("script"), "a drop is Windows' own")
class ADrop(unittest.TestCase):
    def test_a_dropped_folder_is_taken_whole(self):
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"Games": harness.Dir(), "Games/intro.exe": PROJECTOR,
                                      "Games/levels": harness.Dir(),
                                      "Games/levels/one.scr": PROJECTOR})
            screen, status = own_console(folder, " ".join(harness.PROGRAM + ["Games"]))
            self.assertIn(b"Games\\levels\\one.scr: CWS movie", screen)
            self.assertIn(b"2 movies written, 0 without a movie, 0 failed", screen)
            self.assertIn(b"Press Enter to close", screen)
            self.assertEqual(status, 0)
            for name in ["Games/intro.swf", "Games/levels/one.swf"]:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), MOVIE)

    @unittest.skipUnless(shutil.which("chattr"), "a folder made immutable stands for a disc")
    def test_a_read_only_disc_writes_under_documents(self):
        # Wine's server, which makes the files, runs as root: a folder root cannot write
        # is an immutable one.
        documents = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users",
                                 os.environ.get("USER", "root"), "Documents")
        target = os.path.join(documents, "swfpull", "levels", "one.swf")
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as folder:
            harness.populate(folder, {"Disc": harness.Dir(), "Disc/levels": harness.Dir(),
                                      "Disc/levels/one.exe": PROJECTOR})
            levels = os.path.join(folder, "Disc", "levels")
            if subprocess.run(["chattr", "+i", levels], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("the file system keeps no immutable folders")
            try:
                screen, status = own_console(folder, " ".join(harness.PROGRAM + ["Disc"]))
                self.assertIn(b"(its folder is read-only)", screen)
                self.assertIn(b"Documents\\swfpull\\levels\\one.swf", screen)
                self.assertEqual(status, 0)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), MOVIE)
                self.assertEqual(sorted(os.listdir(levels)), ["one.exe"])
            finally:
                subprocess.run(["chattr", "-i", levels])
                shutil.rmtree(os.path.join(documents, "swfpull"), ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
