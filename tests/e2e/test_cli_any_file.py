"""The command line searches any file: projectors of every platform, data files, every
movie of a file with --all, ZWS movies checked by decoding them, and --at with the offset
a line prints."""

import os
import unittest

import harness
import movies

WINDOWS = harness.WINDOWS
EOL = b"\r\n" if WINDOWS else b"\n"

MOVIE = movies.stage(550, 400, 24.0, frames=3, tags=movies.file_attributes() +
                     movies.SHOW_FRAME * 3 + movies.END)
FWS = MOVIE
CWS = movies.cws(MOVIE, version=9)
ZWS = movies.zws(MOVIE, version=13)
FILLER = bytes(range(1, 200)) * 30  # no movie here: no "WS" in it


def run(files, args):
    return harness.run(files, args=args, deep=True)


def line(name, movie, at, output):
    return ("%s: %s movie, version %d, %s, %d bytes at %d -> %s" % (
        name, movie[:3].decode(), movie[3], movies.described_text(movie), len(movie), at,
        output)).encode() + EOL


def counts(written, without, failed=0):
    return ("%d movie%s written, %d without a movie, %d failed" % (
        written, "" if written == 1 else "s", without, failed)).encode() + EOL


class Containers(unittest.TestCase):
    def test_each_container_gives_its_movie(self):
        """What each file is, and the movie its rules find, written exactly."""
        elf32, elf64 = movies.elf_projector(CWS, 32), movies.elf_projector(ZWS, 64)
        # A Linux projector that carries the Windows-style trailer instead of its header.
        elf_trailer = open("/bin/true", "rb").read() + CWS + movies.trailer(len(CWS))
        rows = [
            ("game.exe", movies.player() + CWS + movies.trailer(len(CWS)), "pe", CWS),
            ("player32", elf32, "elf", CWS),
            ("player64", elf64, "elf", ZWS),
            ("trailer.bin", elf_trailer, "elf", CWS),
            ("mac.app", movies.macho(FWS), "mach-o", FWS),
            ("dump.dat", FILLER + ZWS + FILLER, "data", ZWS),
            ("renamed.swf.bak", b"junk" + CWS, "data", CWS),
        ]
        files = {name: data for name, data, _, _ in rows}
        r = run(files, ["--json"] + list(files))
        records = harness.json_records(r.console)
        self.assertEqual(r.status, 0, r.error)
        for (name, data, container, movie), record in zip(rows, records):
            with self.subTest(name=name):
                at = data.index(movie)
                output = (name[:name.rfind(".")] if "." in name else name) + ".swf"
                self.assertEqual((record["path"], record["container"], record["offset"],
                                  record["signature"], record["bytes"], record["output"]),
                                 (name, container, at, movie[:3].decode(), len(movie), output))
                self.assertEqual(r.files[output], movie)

    def test_a_file_without_a_movie(self):
        r = run({"notes.txt": b"just text" * 100, "empty": b""}, ["notes.txt", "empty"])
        self.assertEqual(r.console, b"notes.txt: no movie found" + EOL + b"empty: no movie found"
                         + EOL + counts(0, 2))
        self.assertEqual(r.status, 1)


class EveryMovie(unittest.TestCase):
    def test_all_gives_every_movie_named_by_its_offset(self):
        # Three movies at odd offsets, a header inside the second that is part of it
        # (an FWS movie as a tag's body), and a movie cut short at the end.
        inner = movies.stage(tags=movies.tag(12, FWS) + movies.END)
        data = FILLER[:7] + FWS + FILLER[:994] + inner + FILLER[:3001] + ZWS + FWS[:20]
        at = [7, 7 + len(FWS) + 994, 7 + len(FWS) + 994 + len(inner) + 3001]
        r = run({"data.bin": data}, ["--all", "data.bin"])
        self.assertEqual(r.console, line("data.bin", FWS, at[0], "data.%d.swf" % at[0])
                         + line("data.bin", inner, at[1], "data.%d.swf" % at[1])
                         + line("data.bin", ZWS, at[2], "data.%d.swf" % at[2]) + counts(3, 0))
        self.assertEqual(r.status, 0)
        self.assertEqual(sorted(n for n in r.files if n != "data.bin"),
                         sorted("data.%d.swf" % a for a in at))
        for a, movie in zip(at, (FWS, inner, ZWS)):
            self.assertEqual(r.files["data.%d.swf" % a], movie)
        # None: the file's "no movie found"; with JSON a record for each movie.
        r = run({"data.bin": data, "none.bin": FILLER}, ["--all", "--json", "data.bin",
                                                         "none.bin"])
        records = harness.json_records(r.console)
        self.assertEqual([(rec["offset"], rec["outcome"]) for rec in records],
                         [(at[0], "written"), (at[1], "written"), (at[2], "written"),
                          (None, "no-movie")])

    def test_all_and_a_search_of_one_place_exclude_each_other(self):
        for other in (["--marker"], ["--at", "7"], ["--flash5"]):
            with self.subTest(other=other):
                r = run({"d.bin": FWS}, ["--all"] + other + ["d.bin"])
                self.assertEqual((r.console, r.status, list(r.files)), (b"", 2, ["d.bin"]))
                self.assertIn(b"excludes", r.error)


class ZwsChecked(unittest.TestCase):
    def test_a_zws_movie_must_decode_to_its_length(self):
        longer = movies.zws(MOVIE, length=len(MOVIE) + 1)  # L one byte more than it gives
        rows = [
            ("whole", ZWS, FILLER, True),
            ("cut short by the file's end", ZWS[:len(ZWS) // 2], b"", False),
            ("a wrong length", longer, FILLER, False),
        ]
        for what, movie, after, found in rows:
            with self.subTest(what=what):
                data = FILLER + movie + after
                r = run({"d.bin": data}, ["d.bin"])
                expected = line("d.bin", movie, len(FILLER), "d.swf") if found else \
                    b"d.bin: no movie found" + EOL
                self.assertEqual(r.console, expected + counts(int(found), int(not found)))
                self.assertEqual(r.files.get("d.swf"), movie if found else None)
                # The folder run's "/any" checks it the same way.
                r = harness.run({"p.exe": movies.player() + movie + after}, args=["/any"])
                self.assertEqual(r.files.get("p.swf"), movie if found else None)


class AtAsPrinted(unittest.TestCase):
    def test_the_offset_a_line_prints_takes_that_movie(self):
        data = FILLER + CWS + FILLER[:11] + ZWS + FILLER[:5] + FWS + FILLER
        for movie in (CWS, ZWS, FWS):
            at = data.index(movie)
            with self.subTest(kind=movie[:3]):
                r = run({"d.bin": data}, ["--at", str(at), "d.bin"])
                self.assertEqual(r.console, line("d.bin", movie, at, "d.swf") + counts(1, 0))
                self.assertEqual(r.files["d.swf"], movie)
                r = run({"d.bin": data}, ["--at", hex(at + 1), "d.bin"])
                self.assertEqual(r.console, b"d.bin: no movie found" + EOL + counts(0, 1))


if __name__ == "__main__":
    unittest.main()
