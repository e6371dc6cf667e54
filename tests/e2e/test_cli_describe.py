"""What each movie is, said in its line and its JSON record; a compressed movie written
uncompressed on request (--decompress); an existing output kept (--no-clobber)."""

import struct
import unittest
import zlib

import harness
import movies

WINDOWS = harness.WINDOWS
EOL = b"\r\n" if WINDOWS else b"\n"
FILLER = bytes(range(1, 200)) * 4

# Small movies made here, and the ones the other tests use: each one's described values
# are worked out by the test from its header (movies.described, with Python's zlib and
# lzma), never taken from the program.
AS3 = movies.stage(550, 400, 24.0, frames=120,
                   tags=movies.file_attributes(0x08) + movies.SHOW_FRAME + movies.END)
AS2 = movies.stage(640, 480, 12.0, frames=2,
                   tags=movies.file_attributes(0x00) + movies.SHOW_FRAME * 2 + movies.END)
ODD = movies.stage(550.5, 400.25, 29.97, frames=1)  # no FileAttributes tag
SQUARE = movies.square(frames=3)
# A stage whose RECT is cut short: the smallest movie, its RECT claiming 31 bits a value.
CUT = b"CWS\x09" + struct.pack("<I", 15) + zlib.compress(b"\xf8" + bytes(6))
TABLE = [
    ("an ActionScript 3 movie, CWS", movies.cws(AS3, version=9)),
    ("an ActionScript 3 movie, ZWS", movies.zws(AS3, version=13)),
    ("an ActionScript 1/2 movie, FWS", AS2),
    ("a fractional stage and rate, no FileAttributes", movies.cws(ODD, version=8)),
    ("the square the other tests use", movies.cws(SQUARE, version=9)),
    ("a RECT cut short", CUT),
]


def run(files, args):
    return harness.run(files, args=args, deep=True)


class Described(unittest.TestCase):
    def test_each_movie_as_its_header_says(self):
        for what, movie in TABLE:
            with self.subTest(what=what):
                r = run({"d.bin": FILLER + movie + FILLER}, ["--json", "-n", "d.bin"])
                [record] = harness.json_records(r.console)
                facts = movies.described(movie)
                self.assertEqual({k: record[k] for k in facts}, facts)
                r = run({"d.bin": FILLER + movie + FILLER}, ["-n", "d.bin"])
                text = movies.described_text(movie)
                self.assertEqual(r.console.split(EOL)[0].decode(),
                                 "d.bin: %s movie, version %d, %s%d bytes at %d -> d.swf "
                                 "(dry run, not written)" % (
                                     movie[:3].decode(), movie[3],
                                     text + ", " if text else "", len(movie), len(FILLER)))
        # The values the tests rely on, spelt out once.
        self.assertEqual(movies.described_text(TABLE[0][1]),
                         "550x400, 24 fps, 120 frames, ActionScript 3")
        self.assertEqual(movies.described_text(TABLE[3][1]), "550.5x400.25, 29.97 fps, 1 frame")
        self.assertEqual(movies.described_text(CUT), "")


class Decompressed(unittest.TestCase):
    def test_each_kind_written_as_players_decode_it(self):
        for what, movie in TABLE[:5]:
            with self.subTest(what=what):
                r = run({"d.bin": FILLER + movie + FILLER}, ["--json", "-d", "d.bin"])
                [record] = harness.json_records(r.console)
                uncompressed = movies.uncompressed(movie)
                self.assertEqual(r.files["d.swf"], uncompressed)
                self.assertEqual((record["outcome"], record["written_as"], record["written_bytes"],
                                  record["bytes"]),
                                 ("written", "FWS", len(uncompressed), len(movie)))
                r = run({"d.bin": FILLER + movie + FILLER}, ["-d", "d.bin"])
                first = r.console.split(EOL)[0]
                if movie[:3] == b"FWS":
                    self.assertTrue(first.endswith(b"-> d.swf"), first)
                else:
                    self.assertTrue(first.endswith(b"-> d.swf (written as FWS, %d bytes)"
                                                   % len(uncompressed)), first)

    def test_a_stream_that_does_not_decode_to_its_length_is_a_failure(self):
        # A CWS movie at a trailer's word, whose stream gives less than its L says: the
        # trailer's movie is taken unchecked, so only the decompressing copy finds it out.
        bad = movies.cws(SQUARE)
        bad = bad[:4] + struct.pack("<I", len(SQUARE) + 5) + bad[8:]
        exe = movies.player() + bad + movies.trailer(len(bad))
        r = run({"p.exe": exe, "p.swf": b"old"}, ["-d", "p.exe"])
        self.assertEqual(r.status, 2)
        self.assertEqual(r.error, b"swfpull: p.exe: cannot decompress: the stream gives fewer "
                         b"bytes than its header says" + EOL)
        self.assertEqual(r.files["p.swf"], b"old")
        self.assertEqual(sorted(r.files), ["p.exe", "p.swf"])

    def test_not_with_the_marker(self):
        r = run({"d.bin": AS2}, ["-d", "--marker", "d.bin"])
        self.assertEqual((r.console, r.status), (b"", 2))
        self.assertIn(b"excludes", r.error)


class NoClobber(unittest.TestCase):
    def test_an_existing_output_is_kept(self):
        movie = movies.cws(AS3)
        files = {"a.bin": FILLER + movie, "a.swf": b"the movie the user had", "b.bin": FILLER + movie}
        r = run(files, ["--no-clobber", "a.bin", "b.bin"])
        self.assertEqual(r.status, 0)
        lines = r.console.split(EOL)
        self.assertTrue(lines[0].endswith(b"-> a.swf (kept, not replaced)"), lines[0])
        self.assertTrue(lines[1].endswith(b"-> b.swf"), lines[1])
        self.assertEqual(lines[2], b"1 movie written, 1 kept, 0 without a movie, 0 failed")
        self.assertEqual((r.files["a.swf"], r.files["b.swf"]), (b"the movie the user had", movie))
        r = run(files, ["--no-clobber", "--json", "a.bin"])
        [record] = harness.json_records(r.console)
        self.assertEqual((record["outcome"], record["offset"], record["written_as"],
                          record["written_bytes"]), ("kept", len(FILLER), None, None))
        # Without it, the output is replaced as before.
        r = run(files, ["a.bin"])
        self.assertEqual(r.files["a.swf"], movie)


if __name__ == "__main__":
    unittest.main()
