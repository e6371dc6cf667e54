"""One rule for a whole movie in every search: the shapes real movies take (a ShowFrame
last and no End tag, bytes after End, compressed below the format's version floor), the
shapes that are no movie (a header followed by zero bytes), and damaged movies (cut short
by the file's end, zero-filled, a flipped byte in a projector's movie, a ZWS stream cut
short and continued by other bytes), each through the default search, --all, --at and
the folder run's /any; --salvage; and a file that is itself a movie."""

import random
import struct
import unittest

import harness
import movies

WINDOWS = harness.WINDOWS
EOL = b"\r\n" if WINDOWS else b"\n"
FILLER = bytes(range(1, 200)) * 10  # no movie here: no "WS" in it
PLAYER = movies.player()
BACKGROUND = movies.tag(9, b"\x20\x40\xc0")
MOVIE = movies.square(frames=3)
# A movie of some size whose first frame comes early, so that a part of it is sound.
LARGE = movies.stage(550, 400, 24.0, frames=2, tags=movies.file_attributes() + movies.SHOW_FRAME
                     + movies.tag(21, random.Random(7).randbytes(20000))
                     + movies.SHOW_FRAME + movies.END)


def run(files, args):
    return harness.run(files, args=args, deep=True)


def flipped(movie, at):
    damaged = bytearray(movie)
    damaged[at] ^= 0x10
    return bytes(damaged)


def spliced():
    """A ZWS movie cut short and continued by other bytes, the way LZMA lets it pass: its
    data decodes to exactly L - 8 bytes (a longer movie's, cut in its middle tag), and its
    C goes on over an FWS movie and other bytes. Only its tags tell it is not whole."""
    longer = movies.zws(LARGE)
    data = longer[17:]
    length = len(LARGE) - 1000
    c = len(data) + len(MOVIE) + 50
    return (b"ZWS" + longer[3:4] + struct.pack("<II", length, c) + longer[12:17] + data + MOVIE
            + FILLER[:50])


# The shapes, each with what the searches make of it in a data file: (offset of the
# movie a search gives, outcome, damage) for the default search and --all, --at the
# shape's own offset, and whether "/any" finds a movie in a projector holding it.
WHOLE, NONE = ("written", None), ("no-movie", None)
SHAPES = [
    # (what, shape, the file ends with it, default, all, at, any)
    ("FWS ending in ShowFrame, no End tag", movies.fws(BACKGROUND + movies.SHOW_FRAME * 3),
     False, WHOLE, [WHOLE], WHOLE, True),
    ("FWS with bytes after its End tag, up to L",
     movies.fws(BACKGROUND + movies.SHOW_FRAME + movies.END + b"the player's own padding"),
     False, WHOLE, [WHOLE], WHOLE, True),
    ("a header followed by zero bytes", movies.fws(bytes(300)), False, NONE, [NONE],
     ("damaged", "tags"), False),
    ("CWS of version 5", movies.cws(MOVIE, version=5), False, WHOLE, [WHOLE], WHOLE, True),
    ("FWS cut short by the file's end", LARGE[:12000], True, ("damaged", "cut-short"),
     [("damaged", "cut-short")], ("damaged", "cut-short"), False),
    ("CWS cut short by the file's end", movies.cws(LARGE)[:12000], True,
     ("damaged", "cut-short"), [("damaged", "cut-short")], ("damaged", "cut-short"), False),
    ("ZWS cut short by the file's end", movies.zws(LARGE)[:12000], True,
     ("damaged", "cut-short"), [("damaged", "cut-short")], ("damaged", "cut-short"), False),
    ("FWS cut short and padded with zero bytes",
     movies.fws(BACKGROUND + movies.SHOW_FRAME + movies.END + bytes(400)), False,
     ("damaged", "zero-filled"), [("damaged", "zero-filled")], ("damaged", "zero-filled"), False),
]


class Shapes(unittest.TestCase):
    def records(self, data, args):
        r = run({"d.dat": data}, ["--json"] + args + ["d.dat"])
        return r, harness.json_records(r.console)

    def test_each_shape_through_each_search(self):
        for what, shape, last, default, every, at, _ in SHAPES:
            data = FILLER + shape + (b"" if last else FILLER)
            offset = len(FILLER)
            for args, want in [([], [default]), (["--all"], every), (["--at", str(offset)], [at])]:
                with self.subTest(what=what, args=args):
                    r, records = self.records(data, args)
                    got = [(rec["outcome"], rec.get("damage")) for rec in records]
                    self.assertEqual(got, want)
                    movie = records[0]
                    if want[0][0] != "no-movie":
                        self.assertEqual(movie["offset"], offset)
                    damaged = want[0][0] == "damaged"
                    self.assertEqual(r.status, 1 if damaged or want[0][0] == "no-movie" else 0)
                    if damaged:
                        # Found and told, never written without --salvage.
                        self.assertEqual(movie["written_bytes"], None)
                        self.assertEqual(sorted(r.files), ["d.dat"])
                        if want[0][1] == "cut-short":
                            self.assertEqual(movie["available_bytes"], len(shape))
                    elif want[0][0] == "written":
                        written = [name for name in r.files if name != "d.dat"]
                        self.assertEqual(len(written), 1)
                        self.assertEqual(r.files[written[0]], shape)

    def test_the_folder_run_finds_what_the_rule_finds(self):
        for what, shape, last, _, _, _, found in SHAPES:
            with self.subTest(what=what):
                exe = PLAYER + shape + (b"" if last else FILLER)
                r = harness.run({"p.exe": exe}, args=["/any"], stdin=b"\n")
                if found:
                    self.assertIn(b">> SWF data found at %d" % len(PLAYER), r.console)
                    self.assertEqual(r.files["p.swf"], shape)
                else:
                    self.assertIn(b"-- Error: SWF data not found!", r.console)
                    self.assertNotIn("p.swf", r.files)

    def test_a_damaged_movie_line(self):
        cut = movies.cws(LARGE, version=9)[:1024]
        r = run({"game.exe": PLAYER + cut}, ["game.exe"])
        self.assertEqual(r.console.split(EOL)[0],
                         b"game.exe: CWS movie, version 9, %s, damaged (cut short: 1024 of %d "
                         b"bytes) at %d" % (movies.described_text(LARGE).encode(), len(LARGE),
                                            len(PLAYER)))
        self.assertEqual(r.console.split(EOL)[1],
                         b"0 movies written, 1 damaged, 0 without a movie, 0 failed")
        self.assertEqual(r.status, 1)


class Spliced(unittest.TestCase):
    def test_a_zws_cut_short_and_continued_hides_no_movie(self):
        data = FILLER + spliced() + FILLER
        zws_at, fws_at = len(FILLER), data.index(MOVIE)
        for args, offsets in [([], [fws_at]), (["--all"], [fws_at])]:
            with self.subTest(args=args):
                r = run({"d.dat": data}, ["--json"] + args + ["d.dat"])
                records = harness.json_records(r.console)
                self.assertEqual([(rec["offset"], rec["outcome"]) for rec in records],
                                 [(at, "written") for at in offsets])
                self.assertEqual(r.status, 0)
        r = run({"d.dat": data}, ["--json", "--at", str(zws_at), "d.dat"])
        [record] = harness.json_records(r.console)
        self.assertEqual((record["outcome"], record["signature"], record["damage"]),
                         ("damaged", "ZWS", "tags"))


class NamedByTheProjector(unittest.TestCase):
    def test_a_flipped_byte_in_a_trailers_movie_is_told(self):
        cws = movies.cws(LARGE, version=9)
        bad = flipped(cws, len(cws) // 2)
        exe = PLAYER + bad + movies.trailer(len(bad))
        r = run({"p.exe": exe}, ["--json", "p.exe"])
        [record] = harness.json_records(r.console)
        # Written as the trailer names it: the projector says it is its movie.
        self.assertEqual((record["outcome"], record["offset"], record["written_bytes"]),
                         ("damaged", len(PLAYER), len(bad)))
        self.assertIn(record["damage"], ["corrupt", "checksum"])
        self.assertEqual(r.files["p.swf"], bad)
        self.assertEqual(r.status, 1)
        # --all takes the movie the file names too.
        r = run({"p.exe": exe}, ["--json", "--all", "p.exe"])
        [record] = harness.json_records(r.console)
        self.assertEqual((record["outcome"], record["offset"]), ("damaged", len(PLAYER)))
        self.assertEqual(r.files["p.%d.swf" % len(PLAYER)], bad)
        # The folder run writes it as it always did, with its usual lines.
        r = harness.run({"p.exe": exe}, args=["/any"], stdin=b"\n")
        self.assertIn(b">> Movie: CWS, version 9", r.console)
        self.assertEqual(r.files["p.swf"], bad)

    def test_all_takes_at_least_the_default_searchs_movie(self):
        # The trailer names an FWS movie that ends in ShowFrame: the default search and
        # --all both give it.
        movie = movies.fws(BACKGROUND + movies.SHOW_FRAME * 2)
        exe = PLAYER + movie + movies.trailer(len(movie))
        for args, output in [([], "p.swf"), (["--all"], "p.%d.swf" % len(PLAYER))]:
            with self.subTest(args=args):
                r = run({"p.exe": exe}, args + ["p.exe"])
                self.assertEqual((r.status, r.files.get(output)), (0, movie))


class Salvage(unittest.TestCase):
    def test_a_damaged_movie_is_written_as_far_as_it_goes(self):
        for kind, movie in [("FWS", LARGE), ("CWS", movies.cws(LARGE)), ("ZWS", movies.zws(LARGE))]:
            cut = movie[:12000]
            with self.subTest(kind=kind):
                r = run({"d.dat": FILLER + cut}, ["--json", "--salvage", "d.dat"])
                [record] = harness.json_records(r.console)
                self.assertEqual((record["outcome"], record["damage"], record["written_bytes"]),
                                 ("damaged", "cut-short", len(cut)))
                self.assertEqual(r.files["d.swf"], cut)
                self.assertEqual(r.status, 1)
                if kind == "FWS":
                    continue  # nothing to decompress
                # Decompressed, as far as the data goes, its length saying so.
                r = run({"d.dat": FILLER + cut}, ["--json", "--salvage", "-d", "d.dat"])
                [record] = harness.json_records(r.console)
                written = r.files["d.swf"]
                self.assertEqual(record["written_bytes"], len(written))
                self.assertEqual(written[:4], b"FWS" + movie[3:4])
                self.assertEqual(struct.unpack("<I", written[4:8])[0], len(written))
                self.assertEqual(written[8:], LARGE[8:len(written)])
                self.assertGreater(len(written), 1000)


class MovieFiles(unittest.TestCase):
    def test_a_file_that_is_a_movie_is_described(self):
        movie = movies.cws(MOVIE, version=9)
        line = b"movie.swf: CWS movie, version 9, %s, %d bytes at 0 (the file is this movie)" % (
            movies.described_text(movie).encode(), len(movie))
        for args in [[], ["-n"]]:
            with self.subTest(args=args):
                r = run({"movie.swf": movie}, args + ["movie.swf"])
                self.assertEqual(r.console.split(EOL)[0], line)
                self.assertEqual((r.status, r.files), (0, {"movie.swf": movie}))
                r = run({"movie.swf": movie}, ["--json"] + args + ["movie.swf"])
                [record] = harness.json_records(r.console)
                self.assertEqual((record["outcome"], record["output"]), ("movie-file", None))
        # Decompressed beside itself it would replace itself: refused, with the way out.
        r = run({"movie.swf": movie}, ["-d", "movie.swf"])
        self.assertEqual(r.error, b"swfpull: movie.swf: not written: the output would replace "
                         b"its own input (use -o FOLDER)" + EOL)
        self.assertEqual((r.status, r.files), (2, {"movie.swf": movie}))
        r = run({"movie.swf": movie}, ["-d", "-o", "out", "movie.swf"])
        self.assertEqual(r.status, 0)
        self.assertEqual(r.files["out/movie.swf"], movies.uncompressed(movie))


if __name__ == "__main__":
    unittest.main()
