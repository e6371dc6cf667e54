"""Movies, projectors and executables of our own, built byte by byte for the tests and the
benchmark: uncompressed (FWS), zlib-compressed (CWS) and LZMA-compressed (ZWS) movies,
movies of a given stage, the projector's trailer, a minimal PE executable with a section
table, Linux projectors made from a real ELF binary of this machine, and a Mach-O header
with a movie; and what a movie is, worked out from its header with Python's zlib and
lzma, for the tests to compare with.
"""

import lzma
import random
import struct
import zlib

END = b"\x00\x00"
SHOW_FRAME = b"\x40\x00"


def tag(code, body=b"", long_form=False):
    """A tag: a 16-bit code and length, with a 32-bit length for bodies of 63 bytes or more."""
    if len(body) < 0x3F and not long_form:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def fws(tags=SHOW_FRAME + END, version=8, length=None):
    """An FWS movie: a 1-byte RECT, 12 frames a second, one frame, then `tags`."""
    body = b"\x00" + b"\x00\x0c\x01\x00" + tags
    if length is None:
        length = 8 + len(body)
    return b"FWS" + bytes([version]) + struct.pack("<I", length) + body


def square(frames=1, version=8):
    """A movie that shows something: a 1-byte RECT, a background colour, `frames` frames."""
    tags = tag(9, b"\x20\x40\xc0") + SHOW_FRAME * frames + END  # SetBackgroundColor
    return fws(tags, version)


def cws(movie, version=10, level=9):
    """The CWS form of an FWS movie: the same L, the body as a zlib stream."""
    return b"CWS" + bytes([version]) + movie[4:8] + zlib.compress(movie[8:], level)


def zws(movie, version=13, length=None, dict_size=None, preset=6):
    """The ZWS form of an FWS movie: L, C, five bytes of LZMA properties, the LZMA data
    (with an end marker: Python's lzma module writes one). L is the movie's unless
    `length` gives another; `dict_size` and `preset` set the encoder's dictionary (its
    size stands in the properties) and effort."""
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": preset}
    if dict_size is not None:
        lzma1["dict_size"] = dict_size
    alone = lzma.compress(movie[8:], format=lzma.FORMAT_ALONE, filters=[lzma1])
    props, data = alone[:5], alone[13:]
    l = movie[4:8] if length is None else struct.pack("<I", length)
    return b"ZWS" + bytes([version]) + l + struct.pack("<I", len(data)) + props + data


def zws_alone(movie):
    """The LZMA data of a ZWS movie as a .lzma file (its properties, the length it
    decodes to, then the data), which xz decodes: the peer of a ZWS check."""
    return movie[12:17] + struct.pack("<Q", int.from_bytes(movie[4:8], "little") - 8) + movie[17:]


def sample_movie(i):
    """The i-th movie of a collection like the ones projectors hold: a background colour,
    a tag of 4 to 40 KiB of bytes that do not compress (as images and sounds are), a tag
    of script text that does, 1 to 50 frames and End; in turn uncompressed (FWS), zlib
    (CWS) and LZMA (ZWS). The same i gives the same movie."""
    rnd = random.Random(i)
    image = rnd.randbytes(rnd.randrange(4096, 40960))
    script = (b"_root.gotoAndPlay(%d); trace('frame');\n" % i) * rnd.randrange(50, 600)
    tags = (tag(9, b"\x20\x40\xc0") + tag(21, image) + tag(12, script)
            + SHOW_FRAME * rnd.randrange(1, 50) + END)
    movie = fws(tags, version=10)
    if i % 3 == 1:
        return cws(movie, version=10, level=6)
    if i % 3 == 2:
        return zws(movie, version=13)
    return movie


def rect(x_min, x_max, y_min, y_max, bits=None):
    """A RECT in twips: five bits giving n, then the four values in n bits each (by default
    the fewest that hold them all, sign included), most significant bit first, padded to
    whole bytes."""
    values = (x_min, x_max, y_min, y_max)
    if bits is None:
        bits = max((v if v >= 0 else ~v).bit_length() + 1 for v in values)
    field = format(bits, "05b") + "".join(format(v & ((1 << bits) - 1), "0%db" % bits)
                                          for v in values) if bits else format(bits, "05b")
    field += "0" * (-len(field) % 8)
    return int(field, 2).to_bytes(len(field) // 8, "big")


def file_attributes(flags=0x08):
    """A FileAttributes tag: 0x08 says the movie uses ActionScript 3."""
    return tag(69, bytes([flags, 0, 0, 0]))


def stage(width=550, height=400, rate=24.0, frames=1, tags=SHOW_FRAME + END, version=9):
    """An FWS movie of a stage of `width` x `height` pixels (twentieths allowed) at `rate`
    frames a second (a multiple of 1/256), with `frames` frames, then `tags`."""
    body = (rect(0, round(width * 20), 0, round(height * 20)) +
            struct.pack("<HH", round(rate * 256), frames) + tags)
    return b"FWS" + bytes([version]) + struct.pack("<I", 8 + len(body)) + body


def uncompressed(movie):
    """The FWS form of a movie as a player decodes it: an FWS movie as it is; a CWS or ZWS
    movie's header with "FWS", then exactly L - 8 bytes decoded from its stream."""
    signature, length = movie[:3], struct.unpack("<I", movie[4:8])[0]
    if signature == b"FWS":
        return movie
    if signature == b"CWS":
        body = zlib.decompressobj().decompress(movie[8:], length - 8)
    else:
        data_length = struct.unpack("<I", movie[8:12])[0]
        decoder = lzma.LZMADecompressor(lzma.FORMAT_ALONE)
        body = decoder.decompress(movie[12:17] + struct.pack("<Q", length - 8) +
                                  movie[17:17 + data_length], length - 8)
    return b"FWS" + movie[3:8] + body


def described(movie):
    """What a movie's header says, worked out here from its FWS form: the uncompressed
    length, the stage in pixels, the frame rate, the frame count and ActionScript 3 from a
    first FileAttributes tag (None where the bytes cannot give a value)."""
    fws = uncompressed(movie)
    length = struct.unpack("<I", fws[4:8])[0]
    body = fws[8:max(8, length)]
    facts = {"uncompressed_bytes": length, "width": None, "height": None,
             "frame_rate": None, "frame_count": None, "actionscript3": None}
    if not body:
        return facts
    bits = body[0] >> 3
    size = (5 + 4 * bits + 7) // 8
    if size > len(body):
        return facts
    field = format(int.from_bytes(body[:size], "big"), "0%db" % (8 * size))[5:]

    def value(i):
        raw = int(field[i * bits:(i + 1) * bits] or "0", 2)
        return raw - (1 << bits) if bits and raw >> (bits - 1) else raw

    facts["width"] = (value(1) - value(0)) / 20
    facts["height"] = (value(3) - value(2)) / 20
    if len(body) >= size + 2:
        facts["frame_rate"] = struct.unpack("<H", body[size:size + 2])[0] / 256
    if len(body) >= size + 4:
        facts["frame_count"] = struct.unpack("<H", body[size + 2:size + 4])[0]
    at = size + 4
    if len(body) >= at + 2:
        code, short = struct.unpack("<H", body[at:at + 2])[0] >> 6, body[at] & 0x3F
        at += 2
        if short == 0x3F and len(body) >= at + 4:
            short = struct.unpack("<I", body[at:at + 4])[0]
            at += 4
        elif short == 0x3F:
            return facts
        if code == 69 and short >= 1 and len(body) > at:
            facts["actionscript3"] = bool(body[at] & 0x08)
    return facts


def described_text(movie):
    """What a line says a movie is, from `described`: "550x400, 24 fps, 120 frames,
    ActionScript 3", values that are None left out, sizes and rates rounded to hundredths
    (halves up) without trailing zeros."""
    facts = described(movie)

    def number(value):
        hundredths = int(value * 100 + 0.5) if value >= 0 else -int(-value * 100 + 0.5)
        whole, cents = divmod(abs(hundredths), 100)
        text = ("-" if hundredths < 0 else "") + str(whole)
        return text + ("." + ("%02d" % cents).rstrip("0") if cents else "")

    parts = []
    if facts["width"] is not None:
        parts.append("%sx%s" % (number(facts["width"]), number(facts["height"])))
    if facts["frame_rate"] is not None:
        parts.append("%s fps" % number(facts["frame_rate"]))
    if facts["frame_count"] is not None:
        parts.append("%d frame%s" % (facts["frame_count"], "" if facts["frame_count"] == 1 else "s"))
    if facts["actionscript3"] is not None:
        parts.append("ActionScript 3" if facts["actionscript3"] else "ActionScript 1/2")
    return ", ".join(parts)


def trailer(length):
    return b"\x56\x34\x12\xfa" + struct.pack("<I", length)


PROJECTOR_MAGIC = b"\x56\x34\x12\xfa"


def elf_image_end(data):
    """Where an ELF image ends: the later of the section header table's end and the
    largest p_offset + p_filesz of the program headers (formats.md)."""
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    if wide:
        phoff, shoff = struct.unpack_from(order + "QQ", data, 0x20)
        phentsize, phnum, shentsize, shnum = struct.unpack_from(order + "HHHH", data, 0x36)
    else:
        phoff, shoff = struct.unpack_from(order + "II", data, 0x1C)
        phentsize, phnum, shentsize, shnum = struct.unpack_from(order + "HHHH", data, 0x2A)
    end = shoff + shnum * shentsize
    for i in range(phnum):
        entry = phoff + i * phentsize
        if wide:
            offset, filesz = struct.unpack_from(order + "Q", data, entry + 8)[0], \
                struct.unpack_from(order + "Q", data, entry + 0x20)[0]
        else:
            offset, filesz = struct.unpack_from(order + "I", data, entry + 4)[0], \
                struct.unpack_from(order + "I", data, entry + 0x10)[0]
        end = max(end, offset + filesz)
    return min(end, len(data))


def elf_projector(movie, form=32, player="/bin/true"):
    """A Linux projector: a real ELF binary of this machine (`player`), the projector's
    header right at the end of its image (the movie's length in 32 bits then 56 34 12 FA,
    or with `form` 64 the length in 64 bits then 56 34 12 FA FF FF FF FF), then the
    movie. The binary must end where its image does, as a player does."""
    with open(player, "rb") as f:
        image = f.read()
    if image[:4] != b"\x7fELF" or elf_image_end(image) != len(image):
        raise ValueError("%s is no ELF file that ends with its image" % player)
    if form == 32:
        header = struct.pack("<I", len(movie)) + PROJECTOR_MAGIC
    elif form == 64:
        header = struct.pack("<Q", len(movie)) + PROJECTOR_MAGIC + b"\xff" * 4
    else:
        raise ValueError("form is 32 or 64")
    return image + header + movie


def macho(movie, magic=0xFEEDFACF, big_endian=False, with_trailer=False):
    """A Mach-O file holding a movie: a header with `magic` (0xFEEDFACE for 32-bit,
    0xFEEDFACF for 64-bit) in either byte order and no load command, then 4 KiB of code
    that holds no movie, then the movie, then the projector's trailer when asked."""
    order = ">" if big_endian else "<"
    wide = magic == 0xFEEDFACF
    header = struct.pack(order + "IiiIIII", magic, 0x01000007 if wide else 7, 3, 2, 0, 0, 0)
    if wide:
        header += bytes(4)
    data = header + b"mach-o code " * (4096 // 12) + movie
    return data + trailer(len(movie)) if with_trailer else data


def pe(sections, size=None, pe_offset=0x80):
    """A minimal PE executable. `sections` are (PointerToRawData, raw bytes) pairs; the
    file is zero-padded to `size`, or to the end of its last section."""
    head = bytearray(b"MZ" + bytes(0x3A) + struct.pack("<I", pe_offset))
    head += bytes(pe_offset - len(head))
    head += b"PE\x00\x00" + struct.pack("<HH12xHH", 0x8664, len(sections), 0xE0, 0x22)
    head += bytes(0xE0)
    for pointer, raw in sections:
        head += struct.pack("<8s8xII16x", b".data", len(raw), pointer)
    end = max([len(head)] + [p + len(r) for p, r in sections])
    data = bytearray(max(end, size or 0))
    data[:len(head)] = head
    for pointer, raw in sections:
        data[pointer:pointer + len(raw)] = raw
    return bytes(data)


def player(size=0x3000):
    """A small stand-in for a projector's player: a PE image of `size` bytes whose one
    section holds text, no movie."""
    return pe([(0x400, b"player code " * ((size - 0x400) // 12))], size=size)


def crafted_cws(size, unit=0x10000, breaks_every=4 << 20):
    """A hostile file of `size` bytes: "MZ", then back-to-back near-valid CWS headers, one
    every `unit` bytes, each a zlib header followed by stored deflate blocks on the same
    grid, so that every header's stream runs over the ones after it, until a block of the
    type that does not exist breaks them all every `breaks_every` bytes. Checking every
    header in full costs the square of the size."""
    block = struct.pack("<BHH", 0, unit - 5, (unit - 5) ^ 0xFFFF)
    broken = b"\x07" + bytes(4)  # the last block's type 3: no stream gets past it
    head = b"CWS\x0a" + struct.pack("<I", 0xFFFFFFF0) + b"\x78\x01"
    data = bytearray(b"MZ" + bytes(unit - 2))
    while len(data) + unit <= size:
        at = len(data)
        stored = broken if (at // unit) % (breaks_every // unit) == 0 else block
        data += head + stored + b"\x55" * (unit - len(head) - len(stored))
    data += bytes(size - len(data))
    return bytes(data)


def crafted_fws(size, unit=0x10000):
    """A hostile file of `size` bytes (a multiple of `unit`, which is even): "MZ", then an
    FWS header every `unit` bytes, each followed by two-byte tags. Each header's L reaches
    one byte short of the file's end, and the headers after it read as tags too, so every
    header's walk runs over all the tags after it and fails only at the end. Walking every
    header in full costs the square of the size."""
    data = bytearray(b"MZ" + bytes(unit - 2))
    while len(data) < size:
        at = len(data)
        # "FW" reads as a tag of six bytes and the RECT byte 3 with the frame rate's 12 as
        # one of three (not an End tag), so a walk from an earlier header steps over this
        # one and on through its tags.
        head = b"FWS\x08" + struct.pack("<I", size - at - 1) + b"\x03\x0c\x00\x01\x00"
        data += head + SHOW_FRAME * ((unit - len(head) - 3) // 2) + tag(1, b"\x00")
    return bytes(data[:size])


def fws_chain(headers):
    """`headers` FWS headers back to back, 13 bytes apart, with nothing between them. Each
    header's L reaches one byte short of the chain's end. Read as tags, a header is two
    tiny ones ("FW" a tag of six bytes, the RECT byte 3 with the frame rate's 12 one of
    three, not an End tag), so the walk from a header runs over the tags of every header
    after it and fails at the chain's last byte: checking them all walks the square of the
    chain's length in tags."""
    data = bytearray()
    for i in range(headers):
        data += b"FWS\x08" + struct.pack("<I", 13 * (headers - i) - 1) + b"\x03\x0c\x00\x01\x00"
    return bytes(data)


def crafted_fws_chains(size, headers=10000):
    """A hostile file of `size` bytes: "MZ", then chains of `headers` headers (see
    fws_chain) back to back, as many as fit, then zero bytes."""
    chain = fws_chain(headers)
    data = b"MZ" + chain * ((size - 2) // len(chain))
    return data + bytes(size - len(data))


def crafted_zws_dense(size, lc=4, lp=0):
    """A hostile file of `size` bytes: "MZ", then ZWS headers 13 bytes apart, back to back,
    each one's C (5) and properties read from its own 13 bytes and its dictionary size and
    data from the next header's: every header passes the quick checks, and its check
    starts the decoder (whose table of probabilities grows with lc + lp), takes its five
    bytes and runs out of data."""
    unit = b"ZWS\x0d" + struct.pack("<I", 0x00100000 << 8 & 0xFFFFFF00) + struct.pack("<I", 5)
    unit += bytes([(2 * 5 + lp) * 9 + lc])
    data = b"MZ" + unit * ((size - 2) // len(unit))
    return data + bytes(size - len(data))


def crafted_zws_long(size, unit=0x10000, decoded=64 << 20):
    """A hostile file of `size` bytes: "MZ", then a ZWS header every `unit` bytes whose
    data decodes to a frame header and one long tag of zero bytes, `decoded` bytes in all,
    under a header whose L is one byte more: every tag stays sound to the data's end, so
    only the end tells each one is not whole, after `decoded` / 16 units."""
    body = b"\x00" + b"\x00\x0c\x01\x00"
    body += struct.pack("<HI", 12 << 6 | 0x3F, decoded - len(body) - 6)
    compressor = lzma.LZMACompressor(format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 20}])
    stream = compressor.compress(body)
    chunk = bytes(16 << 20)
    left = decoded - len(body)
    while left > 0:
        stream += compressor.compress(chunk[:min(left, len(chunk))])
        left -= min(left, len(chunk))
    stream += compressor.flush()
    props, data = stream[:5], stream[13:]
    head = b"ZWS\x0d" + struct.pack("<II", 8 + decoded + 1, len(data)) + props
    if len(head) + len(data) > unit:
        raise ValueError("the stream of %d bytes does not fit %d bytes" % (decoded, unit))
    block = head + data + bytes(unit - len(head) - len(data))
    out = b"MZ" + bytes(unit - 2) + block * ((size - unit) // unit)
    return out + bytes(size - len(out))


def crafted_zws(size, unit=0x10000, decoded=400 << 20):
    """A hostile file of `size` bytes: "MZ", then a ZWS header every `unit` bytes whose
    data, LZMA of `decoded` zero bytes under properties that claim a 4 GiB dictionary,
    fills most of the unit, and whose L claims 4 GiB: each check decodes `decoded` bytes
    (through a dictionary that grows to its cap) before the stream's end marker shows the
    movie is not whole. Checking every header in full costs `decoded` / 16 units each."""
    compressor = lzma.LZMACompressor(format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 20}])
    chunk = bytes(16 << 20)
    stream = b"".join(compressor.compress(chunk) for _ in range(decoded // len(chunk)))
    stream += compressor.flush()
    props, data = stream[:1] + b"\xff\xff\xff\xff", stream[13:]
    head = b"ZWS\x0d" + struct.pack("<II", 0xFFFFFFFF, len(data)) + props
    if len(head) + len(data) > unit:
        raise ValueError("the stream of %d zero bytes does not fit %d bytes" % (decoded, unit))
    block = head + data + bytes(unit - len(head) - len(data))
    out = b"MZ" + bytes(unit - 2) + block * ((size - unit) // unit)
    return out + bytes(size - len(out))
