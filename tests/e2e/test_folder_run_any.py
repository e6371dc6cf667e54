"""The "/any" argument: the movie of any projector, compressed or not, found by the
projector's trailer or by its header, and written exactly as stored."""

import math
import os
import struct
import unittest
import zlib

import harness
import movies
from harness import console, run

SLOW = os.environ.get("SWFPULL_SKIP_SLOW") != "1"
MiB = 1 << 20

MOVIE = movies.square(frames=3)
FWS, CWS, ZWS = MOVIE, movies.cws(MOVIE, version=9), movies.zws(MOVIE, version=13)
PLAYER = movies.player()  # a PE image of 0x3000 bytes, no movie
OLD = b"the movie the user had before"


def found(name, at, movie):
    """The lines of a run that finds `movie` at `at` in `name` and writes it."""
    kind, version = movie[:3].decode(), movie[3]
    return ["-- File to process: " + name, ">> Looking for SWF data...",
            ">> SWF data found at %d" % at, ">> Movie: %s, version %d" % (kind, version),
            ">> Extracting SWF data...",
            "-- %s created (%d bytes)" % (name[:-4] + ".swf", len(movie)), ""]


def not_found(name):
    return ["-- File to process: " + name, ">> Looking for SWF data...",
            "-- Error: SWF data not found!", ""]


def with_text(text, size=4096):
    """A plain executable: "MZ", then text."""
    return (b"MZ" + text * size)[:size]


def noise(size):
    """Bytes that do not compress."""
    return bytes((i * 2654435761 >> 13) & 0xFF for i in range(size))


def cws_cost(movie):
    """What checking a whole CWS movie costs: a unit a byte of its stream but the zlib
    header's two and the Adler-32's four, and one for every sixteen bytes inflated."""
    return len(movie) - 8 - 6 + (int.from_bytes(movie[4:8], "little") - 8) // 16


def at_the_budgets_edge(movie, cost, spare):
    """An executable (and where `movie` lies in it) whose budget leaves `cost` + `spare`
    units for the check of `movie`, which costs `cost`. Before the movie: a chain of FWS
    headers (n of them cost 4 (n - 1)^2 units), then a CWS stream of k stored bytes that
    inflates to one byte less than its L - 8 (k + 5 + k // 16 units), whose k sets the
    parity; after it, zero bytes, each adding two units to the budget of twice the
    file's size plus 16 MiB."""
    k = 6 if (cost + spare) % 2 == 1 else 7
    decoy = b"CWS\x0a" + struct.pack("<I", 8 + k + 1) + zlib.compress(b"\x01" * k, 0)
    spent = k + 5 + k // 16
    n = max(2, math.isqrt(max(0, 16 * MiB - cost) // 4))
    while True:
        head = b"MZ" + movies.fws_chain(n) + decoy
        size = (cost + spare + 4 * (n - 1) ** 2 + spent - 16 * MiB) // 2
        if size >= len(head) + len(movie):
            return head + movie + bytes(size - len(head) - len(movie)), len(head)
        n += 1


class Any(unittest.TestCase):
    def check(self, exe, at, movie, args=("/any",), old=None):
        """Runs on x.exe; `movie` None means not found, and x.swf stays as it was."""
        files = {"x.exe": exe}
        if old is not None:
            files["x.swf"] = old
        r = run(files, args=args)
        body = not_found("x.exe") if movie is None else found("x.exe", at, movie)
        self.assertEqual(r.console, console(*body))
        self.assertEqual(r.report, r.console)
        left = {"x.exe": exe}
        if movie is not None:
            left["x.swf"] = movie
        elif old is not None:
            left["x.swf"] = old
        self.assertEqual(r.files, left)
        self.assertEqual(r.status, 0)

    def test_the_trailer(self):
        p = len(PLAYER)
        cases = [
            ("a CWS movie", PLAYER + CWS + movies.trailer(len(CWS)), p, CWS),
            ("a ZWS movie", PLAYER + ZWS + movies.trailer(len(ZWS)), p, ZWS),
            ("an FWS movie", PLAYER + FWS + movies.trailer(len(FWS)), p, FWS),
            ("appended data before the movie",
             PLAYER + b"signature" + CWS + movies.trailer(len(CWS)), p + 9, CWS),
            # The trailer names the movie by signature and version alone.
            ("a movie the header checks would refuse",
             PLAYER + CWS[:-1] + movies.trailer(len(CWS) - 1), p, CWS[:-1]),
            ("a movie of 15 bytes", PLAYER + FWS[:15] + movies.trailer(15), p, FWS[:15]),
        ]
        for what, exe, at, movie in cases:
            with self.subTest(what):
                self.check(exe, at, movie)

    def test_a_trailer_that_does_not_lead_to_a_movie(self):
        p = len(PLAYER)
        cases = [
            ("it points at no header", PLAYER + CWS + b"junk" + movies.trailer(len(CWS))),
            ("its length is too large", PLAYER + CWS + movies.trailer(len(PLAYER + CWS) + 1)),
            ("its length is below 15", PLAYER + CWS + movies.trailer(14)),
            ("its magic is wrong", PLAYER + CWS + b"\x56\x34\x12\xfb" + len(CWS).to_bytes(4, "little")),
        ]
        for what, exe in cases:
            with self.subTest(what):
                # The header search finds the movie after the image.
                self.check(exe, p, CWS)

    def test_appended_data_then_the_image(self):
        inside = movies.pe([(0x400, b"code" * 100 + CWS + b"more code" * 10)])
        cases = [
            ("appended, no trailer", PLAYER + ZWS + bytes(100), len(PLAYER), ZWS),
            ("appended after other data", PLAYER + b"debug symbols" * 9 + FWS + b"\x01" * 50,
             len(PLAYER) + 13 * 9, FWS),
            ("inside the image only", inside, 0x400 + 400, CWS),
            ("inside the image and appended: the appended one wins",
             inside + b"\x00" * 8 + FWS, len(inside) + 8, FWS),
            ("no PE header: the whole file", with_text(b"text ") + CWS + b"text", 4096, CWS),
        ]
        for what, exe, at, movie in cases:
            with self.subTest(what):
                self.check(exe, at, movie)

    def test_decoys_before_the_movie(self):
        other_length = bytearray(CWS)
        other_length[4:8] = (len(MOVIE) + 1).to_bytes(4, "little")
        past_the_file = movies.fws(length=1 << 30)
        # Four ShowFrames and L one byte past them: no tag header fits there.
        tags_do_not_fit = movies.fws(movies.SHOW_FRAME * 4, length=len(movies.fws()) + 5)
        decoys = [
            ("a CWS whose stream is not deflate",
             b"CWS\x0a" + (100).to_bytes(4, "little") + b"\x78\x9c" + b"\xff" * 30),
            ("a CWS whose stream inflates to another length", bytes(other_length)),
            ("an FWS whose length runs past the file", past_the_file),
            ("an FWS whose tags do not fit", tags_do_not_fit + b"\x01\x01"),
            ("the bytes ZWS in text", b"the ZWS signature, version 13 and up"),
            ("a truncated CWS movie", CWS[:-6]),
        ]
        for what, decoy in decoys:
            with self.subTest(what):
                self.check(PLAYER + decoy, None, None)
                self.check(PLAYER + decoy + CWS, len(PLAYER) + len(decoy), CWS)

    def test_no_movie_keeps_the_old_output(self):
        for what, exe in [("a plain executable", PLAYER),
                          ("a truncated CWS movie", PLAYER + CWS[:-1]),
                          ("an empty image", with_text(b"\x00"))]:
            with self.subTest(what):
                self.check(exe, None, None, old=OLD)
        self.check(PLAYER + CWS, len(PLAYER), CWS, old=OLD)

    def test_every_other_outcome_is_the_default_runs(self):
        cases = [
            ({"x.exe": b"not an executable"}, ["-- File to process: x.exe",
                                               "-- Error: non EXE format!", ""]),
            ({"x.exe": b"M"}, ["-- File to process: x.exe"]),
            ({"x.exe": PLAYER + CWS, "x.swf": harness.Dir()}, ["-- File to process: x.exe"]),
        ]
        for files, body in cases:
            with self.subTest(files=sorted(files)):
                r = run(files, args=["/any"])
                self.assertEqual(r.console, console(*body))

    def test_the_argument_in_any_letter_case(self):
        exe = PLAYER + CWS + movies.trailer(len(CWS))
        for args in (["/ANY"], ["/Any"], ["/any", "/flash5"]):
            with self.subTest(args=args):
                self.check(exe, len(PLAYER), CWS, args=args)
        for args in (["/anything"], ["any"], ["/an"]):
            with self.subTest(args=args):
                r = run({"x.exe": exe}, args=args)
                self.assertEqual(r.console, console("-- Error: invalid parameters!", ""))
                self.assertEqual(r.files, {"x.exe": exe})

    @unittest.skipUnless(SLOW, "inflates a hundred megabytes")
    def test_a_movie_that_inflates_far_beyond_its_size(self):
        # 2 MiB that do not compress and 100 MiB of zeros: 2 MiB stored, 102 MiB inflated.
        big = movies.fws(movies.tag(12, os.urandom(2 * MiB) + bytes(100 * MiB)) + movies.END)
        movie = movies.cws(big, level=6)
        self.assertLess(len(movie), 3 * MiB)
        self.check(PLAYER + movie + b"\x00" * 100, len(PLAYER), movie)

    def test_the_validation_budget_ends_the_search(self):
        # Overlapping near-valid headers whose streams run on for megabytes: checking them
        # all would inflate gigabytes. The budget (twice the size plus 16 MiB) is spent
        # on them, and a movie after them is not found; one before them is.
        crafted = movies.crafted_cws(12 * MiB)
        self.check(crafted + CWS, None, None)
        self.check(crafted[:2] + CWS + crafted[2:], 2, CWS)
        crafted = movies.crafted_fws(2 * MiB)
        self.check(crafted + CWS, None, None)
        # Chains of FWS headers 13 bytes apart, each walk failing inside one read.
        crafted = movies.crafted_fws_chains(4 * MiB)
        self.check(crafted + FWS, None, None)
        self.check(crafted[:2] + FWS + crafted[2:], 2, FWS)

    def test_the_validation_budget_to_the_unit(self):
        # A movie whose check costs one unit less than the budget leaves for it is found;
        # one unit more, and it is not. Each kind of cost decides once.
        fed = movies.cws(movies.fws(movies.tag(12, noise(300000)) + movies.END), level=0)
        inflated = movies.cws(movies.fws(movies.tag(12, bytes(300001)) + movies.END))
        tags = (movies.tag(9, b"\x01\x02\x03") + movies.SHOW_FRAME * 21) * 3000 + movies.END
        cases = [
            ("bytes fed", fed, cws_cost(fed)),
            ("bytes inflated", inflated, cws_cost(inflated)),
            ("tags walked", movies.fws(tags), 4 * (3000 * 22 + 1)),
        ]
        for what, movie, cost in cases:
            for spare, found_it in ((1, True), (-1, False)):
                with self.subTest(what, spare=spare):
                    exe, at = at_the_budgets_edge(movie, cost, spare)
                    self.check(exe, at if found_it else None, movie if found_it else None)


if __name__ == "__main__":
    unittest.main()
