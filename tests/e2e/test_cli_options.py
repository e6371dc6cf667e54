"""The command line that names what to process: swfpull [OPTIONS] PATH..."""

import base64
import json
import os
import tempfile
import unittest

import harness
import movies
from harness import Dir, Link, movie_exe

WINDOWS = harness.WINDOWS
SEP = "\\" if WINDOWS else "/"
EOL = b"\r\n" if WINDOWS else b"\n"

MOVIE = movies.square(frames=3)
CWS = movies.cws(MOVIE, version=9)
PROJECTOR = movies.player() + CWS + movies.trailer(len(CWS))  # the movie at 0x3000
# An uncompressed movie at 0x5C000 behind seven zero bytes, with 60 bytes after it.
MARKED = bytearray(movie_exe(size=0x5C000 + len(MOVIE) + 60, at=0x5C000))
MARKED[0x5C000:0x5C000 + len(MOVIE)] = MOVIE
MARKED = bytes(MARKED)
TEXT = b"not an executable"
OLD = b"the movie the user had before"


# A JSON record's fields, in their order (path_bytes after path and output_bytes after
# output where a name is not valid Unicode).
FIELDS = ["path", "outcome", "container", "offset", "signature", "version", "bytes", "width",
          "height", "frame_rate", "frame_count", "actionscript3", "uncompressed_bytes",
          "output", "written_as", "written_bytes", "error"]


def run(files=None, args=(), **kwargs):
    """A run whose files are listed with those of the folders below."""
    return harness.run(files, args=args, deep=True, **kwargs)


def out(*lines):
    """Standard output: the given lines in the system's line ends."""
    return b"".join(line.encode("utf-8") + EOL for line in lines)


def path(*parts):
    return SEP.join(parts)


def written(name, output, kind="CWS", version=9, size=len(CWS), at=0x3000, movie=CWS):
    """The line of a movie written: what it is (worked out from `movie`'s header), its
    bytes, where it was, and where it went."""
    return "%s: %s movie, version %d, %s, %d bytes at %d -> %s" % (
        name, kind, version, movies.described_text(movie), size, at, output)


def counts(movies_written, without, failed, verb="written"):
    return "%d movie%s %s, %d without a movie, %d failed" % (
        movies_written, "" if movies_written == 1 else "s", verb, without, failed)


class Paths(unittest.TestCase):
    """Each kind of path, what is printed, what is written, and the exit status."""

    def test_files_folders_and_trees(self):
        tree = {"games": Dir(), "games/b.exe": PROJECTOR, "games/A.EXE": TEXT,
                "games/saver.scr": PROJECTOR, "games/notes.txt": PROJECTOR,
                "games/sub": Dir(), "games/sub/deep.exe": PROJECTOR,
                "renamed.dat": PROJECTOR}
        if not WINDOWS:
            tree["games/.hidden.exe"] = PROJECTOR
        cases = [
            # (arguments, standard output, status, movies written)
            (["renamed.dat"],
             out(written("renamed.dat", "renamed.swf"), counts(1, 0, 0)), 0, ["renamed.swf"]),
            (["games"],
             out(path("games", "A.EXE") + ": no movie found",
                 written(path("games", "b.exe"), path("games", "b.swf")),
                 written(path("games", "saver.scr"), path("games", "saver.swf")),
                 counts(2, 1, 0)), 1, ["games/b.swf", "games/saver.swf"]),
            (["-r", "games/sub", "renamed.dat"],
             out(written(path("games/sub", "deep.exe"), path("games/sub", "deep.swf")),
                 written("renamed.dat", "renamed.swf"), counts(2, 0, 0)), 0,
             ["games/sub/deep.swf", "renamed.swf"]),
            (["--recursive", "games"],
             out(path("games", "A.EXE") + ": no movie found",
                 written(path("games", "b.exe"), path("games", "b.swf")),
                 written(path("games", "saver.scr"), path("games", "saver.swf")),
                 written(path("games", "sub", "deep.exe"), path("games", "sub", "deep.swf")),
                 counts(3, 1, 0)), 1, ["games/b.swf", "games/saver.swf", "games/sub/deep.swf"]),
        ]
        for args, stdout, status, made in cases:
            with self.subTest(args=args):
                r = run(tree, args=args)
                self.assertEqual(r.console, stdout)
                self.assertEqual(r.error, b"")
                self.assertEqual(r.status, status)
                self.assertIsNone(r.report)
                new = sorted(k for k in r.files if k not in tree)
                self.assertEqual(new, sorted(made))
                for name in made:
                    self.assertEqual(r.files[name], CWS)

    def test_missing_path_and_nothing_to_process(self):
        r = run({"a.exe": PROJECTOR}, args=["a.exe", "nothere.exe"])
        self.assertEqual(r.console, out(written("a.exe", "a.swf"), counts(1, 0, 1)))
        self.assertEqual(r.error, b"swfpull: nothere.exe: no such file or folder" + EOL)
        self.assertEqual(r.status, 2)

        # A named folder that holds nothing to work on says so.
        for args, said in [(["empty"], "empty: no executables in this folder"),
                           (["-r", "empty"], "empty: no executables in this folder or below"),
                           (["d.exe"], "d.exe: no executables in this folder")]:
            with self.subTest(args=args):
                r = run({"empty": Dir(), "d.exe": Dir()}, args=args)
                self.assertEqual((r.console, r.error, r.status), (out(said, counts(0, 0, 0)), b"", 1))

    @unittest.skipIf(WINDOWS, "links to folders are a POSIX fixture")
    def test_recursion_follows_no_link_to_a_folder(self):
        tree = {"t": Dir(), "t/a.exe": PROJECTOR, "t/loop": Link(".."), "t/up": Link("."),
                "t/alias.exe": Link("a.exe")}
        r = run(tree, args=["-r", "t"])
        self.assertEqual(r.console, out(written("t/a.exe", "t/a.swf"),
                                        written("t/alias.exe", "t/alias.swf"), counts(2, 0, 0)))
        self.assertEqual(r.status, 0)


class Searches(unittest.TestCase):
    def test_each_search(self):
        """The default search, --marker (to the end of the file), --at with the offset a
        line prints, in each spelling, and --flash5 (--at 0x5C000)."""
        files = {"m.exe": MARKED, "p.exe": PROJECTOR}
        exact = written("m.exe", "m.swf", "FWS", MOVIE[3], len(MOVIE), 0x5C000, MOVIE)
        to_end = written("m.exe", "m.swf", "FWS", MOVIE[3], len(MOVIE) + 60, 0x5C000, MOVIE)
        cases = [
            (["m.exe", "p.exe"], [("m.exe", exact, MOVIE), ("p.exe", written("p.exe", "p.swf"), CWS)]),
            (["--marker", "m.exe", "p.exe"], [("m.exe", to_end, MARKED[0x5C000:]), ("p.exe", None, None)]),
            (["--at", "376832", "m.exe"], [("m.exe", exact, MOVIE)]),
            (["--at", "0x5c000", "m.exe"], [("m.exe", exact, MOVIE)]),
            (["--at=0X5C000", "m.exe"], [("m.exe", exact, MOVIE)]),
            (["--at", "12288", "p.exe"], [("p.exe", written("p.exe", "p.swf"), CWS)]),
            (["--flash5", "m.exe", "p.exe"], [("m.exe", exact, MOVIE), ("p.exe", None, None)]),
            (["--at", "5", "m.exe"], [("m.exe", None, None)]),
            (["--at", str(0x5C000 + 1), "m.exe"], [("m.exe", None, None)]),
            (["--at", str(1 << 40), "m.exe"], [("m.exe", None, None)]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(files, args=args)
                lines = [line if line else name + ": no movie found" for name, line, _ in expected]
                done = sum(1 for _, line, _ in expected if line)
                self.assertEqual(r.console, out(*lines, counts(done, len(expected) - done, 0)))
                for name, line, data in expected:
                    self.assertEqual(r.files.get(name[:-4] + ".swf"), data)

    def test_bad_values_and_options(self):
        for args, named in [(["--at", "5c000", "p.exe"], b"5c000"),
                            (["--at", "-1", "p.exe"], b"-1"),
                            (["--marker", "--flash5", "p.exe"], b"--flash5"),
                            (["-r", "--bogus", "p.exe"], b"--bogus"),
                            (["-r"], b"PATH")]:
            with self.subTest(args=args):
                r = run({"p.exe": PROJECTOR}, args=args)
                self.assertEqual((r.console, r.status), (b"", 2))
                self.assertIn(named, r.error)
                self.assertEqual(r.files, {"p.exe": PROJECTOR})


class Outputs(unittest.TestCase):
    def test_output_folder_keeps_the_folders_below_each_given_folder(self):
        tree = {"x": Dir(), "x/a.exe": PROJECTOR, "x/s": Dir(), "x/s/b.exe": PROJECTOR,
                "y": Dir(), "y/a.exe": PROJECTOR}
        r = run(tree, args=["-r", "-o", "movies", "x", "y"])
        self.assertEqual(r.console, out(written(path("x", "a.exe"), path("movies", "a.swf")),
                                        written(path("x", "s", "b.exe"),
                                                path("movies", "s", "b.swf")),
                                        counts(2, 0, 1)))
        self.assertEqual(r.error, ("swfpull: %s: not written: %s is written by %s in this run"
                                   % (path("y", "a.exe"), path("movies", "a.swf"),
                                      path("x", "a.exe"))).encode() + EOL)
        self.assertEqual(r.status, 2)
        self.assertEqual(r.files["movies/a.swf"], CWS)
        self.assertEqual(r.files["movies/s/b.swf"], CWS)
        self.assertNotIn("x/a.swf", r.files)

    def test_dry_run_writes_nothing(self):
        r = run({"p.exe": PROJECTOR, "p.swf": OLD}, args=["-n", "--report", "r.txt", "p.exe"])
        self.assertEqual(r.console, out(written("p.exe", "p.swf") + " (dry run, not written)",
                                        counts(1, 0, 0, "found")))
        self.assertEqual(r.status, 0)
        self.assertEqual(set(r.files), {"p.exe", "p.swf", "r.txt"})
        self.assertEqual(r.files["p.swf"], OLD)
        self.assertEqual(r.files["r.txt"], r.console)

    def test_protected_output_is_a_failure(self):
        r = run({"p.exe": PROJECTOR, "p.swf": Dir()}, args=["p.exe"])
        self.assertEqual(r.console, out(counts(0, 0, 1)))
        self.assertTrue(r.error.startswith(b"swfpull: p.swf: protected, not replaced: "), r.error)
        self.assertEqual(r.status, 2)
        self.assertIs(r.files["p.swf"], Dir)

    def test_output_whose_name_is_too_long_is_a_failed_write(self):
        """An output that no file can be named is no protected file: its write fails with
        the system's reason, and nothing is left."""
        name = "a" * 251
        r = run({name + ".exe": PROJECTOR}, args=["--all", name + ".exe"])
        self.assertEqual(r.console, out(counts(0, 0, 1)))
        failure = b"swfpull: " + name.encode() + b".12288.swf: cannot write: "
        self.assertTrue(r.error.startswith(failure), r.error)
        if not WINDOWS:
            self.assertEqual(r.error, failure + b"File name too long\n")
        self.assertEqual(r.status, 2)
        self.assertEqual(set(r.files), {name + ".exe"})

    def test_quiet_keeps_only_the_failures(self):
        r = run({"p.exe": PROJECTOR, "q.exe": TEXT}, args=["-q", "p.exe", "q.exe", "no.exe"])
        self.assertEqual(r.console, b"")
        self.assertEqual(r.error, b"swfpull: no.exe: no such file or folder" + EOL)
        self.assertEqual(r.status, 2)
        self.assertEqual(r.files["p.swf"], CWS)


class Json(unittest.TestCase):
    def test_one_object_per_executable(self):
        files = {"p.exe": PROJECTOR, "t.exe": TEXT, "n.exe": movie_exe(at=None)}
        r = run(files, args=["--json", "p.exe", "t.exe", "n.exe", "gone.exe"])
        records = harness.json_records(r.console)
        self.assertEqual([list(rec) for rec in records], [FIELDS] * 4)
        facts = movies.described(CWS)
        self.assertEqual(records[0], {"path": "p.exe", "outcome": "written", "container": "pe",
                                      "offset": 0x3000, "signature": "CWS", "version": 9,
                                      "bytes": len(CWS), **facts, "output": "p.swf",
                                      "written_as": "CWS", "written_bytes": len(CWS),
                                      "error": None})
        self.assertEqual([(rec["path"], rec["outcome"], rec["container"], rec["error"])
                          for rec in records[1:]],
                         [("t.exe", "no-movie", "data", None), ("n.exe", "no-movie", "pe", None),
                          ("gone.exe", "failed", None, "no such file or folder")])
        self.assertEqual(r.status, 2)

    @unittest.skipIf(WINDOWS, "names are bytes on POSIX only")
    def test_names_that_are_not_utf8(self):
        """Every record is valid Unicode for a strict parser; a name that is not UTF-8
        shows U+FFFD and keeps its exact bytes in path_bytes and output_bytes."""
        names = [b"caf\xe9.exe", b"caf\xe8.exe", "café.exe".encode()]
        folder = "names"
        tree = {folder: Dir()}
        r_files = {os.fsdecode(os.path.join(folder.encode(), n)): PROJECTOR for n in names}
        tree.update(r_files)
        r = run(tree, args=["--json", folder])
        records = harness.json_records(r.console)
        exact = lambda rec, field: (base64.b64decode(rec[field + "_bytes"])
                                    if field + "_bytes" in rec else rec[field].encode())
        self.assertEqual(sorted(exact(rec, "path") for rec in records),
                         sorted(b"names/" + n for n in names))
        self.assertEqual(sorted(exact(rec, "output") for rec in records),
                         sorted(b"names/" + n[:-4] + b".swf" for n in names))
        self.assertEqual(sorted(rec["path"] for rec in records),
                         sorted(["names/caf\ufffd.exe", "names/caf\ufffd.exe", "names/café.exe"]))
        self.assertEqual([list(rec) for rec in records if "path_bytes" in rec],
                         [FIELDS[:1] + ["path_bytes"] + FIELDS[1:-3] + ["output_bytes"]
                          + FIELDS[-3:]] * 2)
        self.assertTrue(all(rec["outcome"] == "written" for rec in records))


class Drop(unittest.TestCase):
    """Files dropped on the program: full paths with spaces and characters of any script,
    as Windows passes them."""

    def test_full_paths_with_spaces_and_unicode(self):
        names = ["my game.exe", "日本のゲーム.exe", "Русская игра.scr"]
        with tempfile.TemporaryDirectory(prefix="swfpull-e2e-") as top:
            folder = os.path.join(top, "Flash Games (old)")
            os.mkdir(folder)
            full = [os.path.join(folder, n) for n in names]
            shown = ["Z:" + f.replace("/", "\\") for f in full] if WINDOWS else full
            r = harness.run({n: PROJECTOR for n in names}, args=shown, folder=folder)
            self.assertEqual(r.console, out(*[written(p, p[:-4] + ".swf") for p in shown],
                                            counts(3, 0, 0)))
            self.assertEqual(r.status, 0)
            for n in names:
                self.assertEqual(r.files[n[:-4] + ".swf"], CWS)

    def test_json_with_a_japanese_name(self):
        r = run({"日本のゲーム.exe": PROJECTOR}, args=["--json", "日本のゲーム.exe"])
        [record] = harness.json_records(r.console)
        self.assertEqual((record["path"], record["output"]), ("日本のゲーム.exe", "日本のゲーム.swf"))
        self.assertEqual(r.files["日本のゲーム.swf"], CWS)


class HelpAndDoor(unittest.TestCase):
    def test_help_and_version(self):
        for args in (["-h"], ["--help"]):
            r = run(args=args)
            self.assertEqual(r.status, 0)
            for text in (b"--recursive", b"--json", b"/any", b"/l:", b"/flash5", b"Exit status"):
                self.assertIn(text, r.console)
            self.assertNotIn(b"Flash extractor", r.console)
        r = run(args=["--version"])
        self.assertRegex(r.console, rb"^swfpull \d+\.\d+\.\d+" + EOL + b"$")
        self.assertEqual(r.status, 0)

    def test_what_the_first_argument_opens(self):
        """A first argument that begins with "--", is one of the command line's options or
        names anything that exists opens the command line (an unknown option is then its
        usage error); every other keeps the folder run's "invalid parameters!"."""
        invalid = harness.console("-- Error: invalid parameters!", "")
        files = {"p.exe": PROJECTOR, "-y": TEXT}
        cases = [(["-x", "p.exe"], "folder run"), (["-?"], "folder run"), (["/h"], "folder run"),
                 (["flash5"], "folder run"), (["nothere"], "folder run"),
                 (["--bogus"], "usage error"), (["--recursiv", "p.exe"], "usage error"),
                 (["-n", "-x", "p.exe"], "usage error"), (["-y"], "usage error"),
                 (["--", "-y"], "-y: "),
                 (["--", "p.exe"], "written"), (["p.exe", "-x"], "usage error"),
                 (["-n", "p.exe"], "p.exe: CWS movie")]
        for args, opens in cases:
            with self.subTest(args=args):
                r = run(files, args=args)
                new = sorted(k for k in r.files if k not in files)
                if opens == "folder run":
                    self.assertEqual((r.console, r.status), (invalid, 0))
                    self.assertEqual(r.report, invalid)
                    continue
                self.assertNotIn(b"Flash extractor", r.console)
                self.assertIsNone(r.report)
                if opens == "usage error":
                    self.assertEqual((r.console, r.status, new), (b"", 2, []))
                    self.assertTrue(r.error.startswith(b"swfpull: unknown option "), r.error)
                elif opens == "written":
                    self.assertEqual((r.console, r.status, new),
                                     (out(written("p.exe", "p.swf"), counts(1, 0, 0)), 0,
                                      ["p.swf"]))
                else:
                    self.assertTrue(r.console.startswith(opens.encode()), r.console)


if __name__ == "__main__":
    unittest.main()
