// The plain reference that the movie fuzzers hold the checker to: the rule for a whole
// movie (rule.h) written straight over the bytes in memory, with no views, no budget and
// no decoding as it goes. zlib inflates a CWS body all at once and the LZMA SDK's one-call
// decoder a ZWS body; the tags are walked over the bytes once they are all there.
//
// Where the rule leaves a choice (a stream that breaks two ways at once, or a movie cut
// short that is also corrupt) the reference allows each reason it could be; whole or not,
// and sound or not, it always tells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "lzma_sdk.h"
#include "movie.h"
#include "rule.h"

namespace reference {

inline std::uint32_t U16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t U32(const unsigned char* p) {
  return U16(p) | U16(p + 2) << 16;
}

// The walk of a movie's tags as far as its bytes go.
struct Walk {
  enum class End {
    Open,  // the bytes ran out before the chain told
    Tail,  // an End tag before L, after a ShowFrame; the bytes after it ran out
    Whole, // the chain reaches L, last End or ShowFrame; or End, then L without a long zero run
    ZeroFilled, // End, then more than 64 zero bytes in a row
    Broken,
  } How = End::Open;
  bool ShowFrame = false;
  bool Known = true;          // every code stepped over is one the format defines (<= 93)
  std::uint64_t ChainEnd = 0; // after the last tag stepped over
  bool Sound() const { return How != End::Broken && ShowFrame && Known; }
};

// The tags of a movie of L = `length` bytes, of which the first `have` (at most L) are at
// `m`, its 8-byte header first. A tag is judged once its first byte is there, and stepped
// over once its header is: its body need not be there.
inline Walk WalkTags(const unsigned char* m, std::uint64_t have, std::uint64_t length) {
  Walk w;
  if (have <= 8) return w;
  std::uint64_t p = 8 + (5 + 4 * (m[8] >> 3) + 7) / 8 + 4;
  w.ChainEnd = p;
  const auto broken = [&w] {
    w.How = Walk::End::Broken;
    return w;
  };
  if (p >= length) return broken();
  for (;;) {
    if (p >= have) return w;
    if (p + 2 > length) return broken();
    if (p + 2 > have) return w;
    const std::uint32_t head = U16(m + p);
    const std::uint32_t code = head >> 6;
    std::uint64_t body = head & 0x3F;
    std::uint64_t after = p + 2;
    if (body == 0x3F) {
      if (p + 6 > length) return broken();
      if (p + 6 > have) return w;
      body = U32(m + p + 2);
      after = p + 6;
    }
    if (body > length - after) return broken();
    p = after + body;
    w.ChainEnd = p;
    if (code == 0) {
      if (p == length) {
        w.How = Walk::End::Whole;
        return w;
      }
      if (!w.ShowFrame) return broken();
      std::uint64_t zeros = 0;
      for (std::uint64_t q = p; q < std::min(have, length); ++q) {
        zeros = m[q] == 0 ? zeros + 1 : 0;
        if (zeros > 64) {
          w.How = Walk::End::ZeroFilled;
          return w;
        }
      }
      w.How = have >= length ? Walk::End::Whole : Walk::End::Tail;
      return w;
    }
    if (code == 1) w.ShowFrame = true;
    if (code > 93) w.Known = false;
    if (p == length) {
      w.How = code == 1 ? Walk::End::Whole : Walk::End::Broken;
      return w;
    }
  }
}

// What the rule makes of one header. `Length`, `Available`, `Decoded` and `SoundEnd` are
// compared where they are set (not -1).
struct Verdict {
  bool Known = true; // false: the body is larger than the reference decodes
  CheckState State = CheckState::None;
  std::vector<Damage> Why; // damaged: the reasons it may be given
  bool Sound = false;
  std::int64_t Length = -1;
  std::int64_t Available = -1;
  std::int64_t Decoded = -1;
  std::int64_t SoundEnd = -1;

  bool Allows(Damage why) const { return std::find(Why.begin(), Why.end(), why) != Why.end(); }
};

inline Verdict Damaged(std::initializer_list<Damage> why, bool sound = false) {
  Verdict v;
  v.State = CheckState::Damaged;
  v.Why = why;
  v.Sound = sound;
  return v;
}

// The most a ZWS body is decoded to: a movie whose data gives that many bytes and that
// says it holds more is not told.
constexpr std::uint64_t LzmaBound = 1u << 20;

// A ZWS body decoded by the SDK at once: from the `size` bytes of data at `data`, at most
// `want` bytes. On an error, the SDK may keep back bytes of its last symbols that a
// decoder fed in other pieces gives.
struct LzmaResult {
  SRes Result = SZ_OK;
  ELzmaStatus Status = LZMA_STATUS_NOT_SPECIFIED;
  std::string Out;
  std::uint64_t Fed = 0; // the data bytes it took
};
inline LzmaResult LzmaAtOnce(const unsigned char* properties, const unsigned char* data,
                             std::size_t size, std::uint64_t want) {
  LzmaResult r;
  static std::vector<unsigned char> out(LzmaBound);
  SizeT outSize = static_cast<SizeT>(std::min(want, LzmaBound)), inSize = size;
  ISzAlloc alloc = {[](void*, std::size_t bytes) { return std::malloc(bytes); },
                    [](void*, void* address) { std::free(address); }};
  r.Result = LzmaDecode(out.data(), &outSize, data, &inSize, properties, LZMA_PROPS_SIZE,
                        LZMA_FINISH_ANY, &r.Status, &alloc);
  r.Out.assign(reinterpret_cast<const char*>(out.data()), outSize);
  r.Fed = inSize;
  return r;
}

inline Verdict Fws(const unsigned char* m, std::uint64_t room, std::uint64_t length) {
  const std::uint64_t end = std::min(length, room);
  const Walk w = WalkTags(m, end, length);
  Verdict v;
  if (w.How == Walk::End::ZeroFilled) {
    v = Damaged({Damage::ZeroFilled}, w.Sound());
    // A walk of a movie cut short may stop at a code the format does not define.
    if (length > room && !w.Known) v.Why.push_back(Damage::CutShort);
    v.SoundEnd = static_cast<std::int64_t>(w.ChainEnd);
  } else if (length <= room) {
    if (w.How == Walk::End::Whole) {
      v.State = CheckState::Whole;
      v.Length = static_cast<std::int64_t>(length);
      return v;
    }
    v = Damaged({Damage::Tags});
  } else {
    // Whatever its tags, a movie that runs past the end is cut short.
    v = Damaged({Damage::CutShort}, w.Sound());
    v.SoundEnd = static_cast<std::int64_t>(end);
  }
  v.Length = static_cast<std::int64_t>(length);
  v.Available = static_cast<std::int64_t>(end);
  v.Decoded = static_cast<std::int64_t>(end - 8);
  return v;
}

inline Verdict Cws(const unsigned char* m, std::uint64_t room, std::uint64_t length) {
  const std::uint64_t expected = length - 8;
  const unsigned cmf = m[8], flg = m[9];
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
    return Damaged({Damage::Corrupt});
  // The deflate data after the zlib header, as far as the end; the Adler-32 after it.
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(m + 10);
  z.avail_in = static_cast<uInt>(room - 10);
  std::string out = std::string(m, m + 8);
  std::vector<unsigned char> chunk(64 * 1024);
  int result = Z_OK;
  while (result == Z_OK && out.size() - 8 <= expected) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in > 0) std::abort(); // no progress with input left
  }
  const std::uint64_t given = out.size() - 8;
  const std::uint64_t streamEnd = 10 + z.total_in + 4;
  inflateEnd(&z);
  Verdict v;
  if (given > expected) {
    // More than L - 8 bytes; zlib may meet a fault in the data right after the last of them.
    v = Damaged({Damage::Length, Damage::Corrupt});
  } else if (result == Z_STREAM_END) {
    if (streamEnd > room) {
      v = Damaged({Damage::CutShort}, true); // the file ends inside the Adler-32
      v.Available = static_cast<std::int64_t>(room);
      v.Decoded = static_cast<std::int64_t>(given);
      v.SoundEnd = static_cast<std::int64_t>(room);
    } else if (given != expected) {
      v = Damaged({Damage::Length});
      v.Available = static_cast<std::int64_t>(streamEnd);
    } else if (adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data() + 8),
                       static_cast<uInt>(given)) !=
               (std::uint32_t{m[streamEnd - 4]} << 24 | std::uint32_t{m[streamEnd - 3]} << 16 |
                std::uint32_t{m[streamEnd - 2]} << 8 | m[streamEnd - 1])) {
      v = Damaged({Damage::Checksum});
      v.Available = static_cast<std::int64_t>(streamEnd);
    } else {
      v.State = CheckState::Whole;
      v.Length = static_cast<std::int64_t>(streamEnd);
      return v;
    }
  } else if (result == Z_BUF_ERROR) {
    // The data ran out before the stream's end.
    const Walk w = WalkTags(reinterpret_cast<const unsigned char*>(out.data()), out.size(), length);
    v = Damaged({Damage::CutShort}, w.Sound());
    v.Available = static_cast<std::int64_t>(room);
    v.Decoded = static_cast<std::int64_t>(given);
    v.SoundEnd = static_cast<std::int64_t>(room);
  } else {
    v = Damaged({Damage::Corrupt});
  }
  v.Length = static_cast<std::int64_t>(length);
  return v;
}

inline Verdict Zws(const unsigned char* m, std::uint64_t room, std::uint64_t length) {
  const std::uint64_t expected = length - 8;
  const std::uint64_t c = U32(m + 8);
  const bool cut = 17 + c > room;
  const std::uint64_t dataEnd = std::min(17 + c, room);
  const auto available = static_cast<std::int64_t>(dataEnd);
  Verdict v;
  if (c < 5 || m[12] >= 225 || m[17] != 0 || m[12] % 9 + m[12] / 9 % 5 > 4) {
    v = Damaged({Damage::Corrupt});
  } else {
    const LzmaResult r = LzmaAtOnce(m + 12, m + 17, dataEnd - 17, expected);
    const std::string body = std::string(m, m + 8) + r.Out;
    const Walk w =
        WalkTags(reinterpret_cast<const unsigned char*>(body.data()), body.size(), length);
    // A movie cut short may be told so, whatever else is wrong with it; one whose tags
    // break may be told so before its stream's own fault shows.
    const auto orCut = [cut](std::initializer_list<Damage> why) {
      Verdict d = Damaged(why);
      if (cut) d.Why.push_back(Damage::CutShort);
      return d;
    };
    if (r.Result == SZ_OK && r.Out.size() == std::min(expected, LzmaBound)) {
      if (expected > LzmaBound) {
        v.Known = false;
        return v;
      }
      if (cut && !w.Sound()) {
        v = orCut({Damage::Tags});
      } else if (w.How == Walk::End::ZeroFilled) {
        v = Damaged({Damage::ZeroFilled}, w.Sound());
        v.SoundEnd = available;
      } else if (cut) {
        v = Damaged({Damage::CutShort}, true);
        v.Decoded = static_cast<std::int64_t>(expected);
        v.SoundEnd = available;
      } else if (w.How == Walk::End::Whole) {
        v.State = CheckState::Whole;
        v.Length = static_cast<std::int64_t>(17 + c);
        return v;
      } else {
        v = Damaged({Damage::Tags});
      }
    } else if (w.How == Walk::End::Broken || (cut && !w.Known)) {
      v = orCut({Damage::Tags});
      if (r.Result == SZ_ERROR_DATA) v.Why.push_back(Damage::Corrupt);
    } else if (r.Result == SZ_ERROR_DATA) {
      v = orCut({Damage::Corrupt, Damage::Tags});
    } else if (r.Result == SZ_OK) {
      v = orCut({Damage::Length}); // an end marker before L - 8 bytes
    } else if (r.Result != SZ_ERROR_INPUT_EOF) {
      std::abort(); // the properties were checked before
    } else if (!cut) {
      v = Damaged({Damage::Length}); // the C bytes give fewer than L - 8
    } else {
      v = Damaged({Damage::CutShort}, w.Sound());
      v.Decoded = static_cast<std::int64_t>(r.Out.size());
      v.SoundEnd = available;
    }
  }
  v.Length = static_cast<std::int64_t>(17 + c);
  v.Available = available;
  return v;
}

// The header at `at` of the `size` bytes at `d`, its movie's bytes cut short at `end`.
inline Verdict Check(const unsigned char* d, std::size_t size, std::size_t at, std::int64_t end) {
  Verdict v;
  if (size - at < 4 || d[at + 1] != 'W' || d[at + 2] != 'S' || d[at + 3] < 1 ||
      (d[at] != 'F' && d[at] != 'C' && d[at] != 'Z'))
    return v;
  const unsigned char* m = d + at;
  const std::uint64_t room =
      end > static_cast<std::int64_t>(at) ? static_cast<std::uint64_t>(end) - at : 0;
  const std::uint64_t header = m[0] == 'Z' ? 18 : 10;
  const std::uint64_t held = std::min<std::uint64_t>(size - at, 18);
  if (room < header || held < header) {
    v = Damaged({Damage::CutShort});
    v.Available = static_cast<std::int64_t>(std::min(room, held));
    return v;
  }
  const std::uint64_t length = U32(m + 4);
  if (length < 15) return Damaged({Damage::Length});
  Verdict got;
  if (m[0] == 'F') {
    // A frame header longer than L: no movie can begin here, cut short or not.
    if (8 + (5 + 4 * (m[8] >> 3) + 7) / 8 + 4 > length) {
      got = Damaged({Damage::Tags});
      got.Length = static_cast<std::int64_t>(length);
      got.Available = static_cast<std::int64_t>(std::min(room, length));
    } else {
      got = Fws(m, room, length);
    }
  } else if (m[0] == 'C') {
    got = Cws(m, room, length);
  } else {
    got = Zws(m, room, length);
  }
  // Offsets in the file.
  if (got.SoundEnd >= 0) got.SoundEnd += static_cast<std::int64_t>(at);
  return got;
}

// What differs between the checker's verdict `got` on the header at `m` and the
// reference's `want`, or null when nothing does.
inline const char* Differs(const Verdict& want, const MovieCheck& got, const unsigned char* m) {
  if (got.State != want.State) return "state";
  if (want.State == CheckState::None) return nullptr;
  if (got.Kind != SignatureKind(m) || got.Version != m[3]) return "kind";
  if (want.State == CheckState::Whole) return got.Length != want.Length ? "length" : nullptr;
  if (!want.Allows(got.Why)) return "why";
  if (got.Sound != want.Sound) return "sound";
  if (want.Length >= 0 && got.Length != want.Length) return "stated length";
  if (want.Available >= 0 && got.Available != want.Available) return "available";
  if (want.Decoded >= 0 && got.Decoded != static_cast<std::uint64_t>(want.Decoded))
    return "decoded";
  if (want.Sound && want.SoundEnd >= 0 && got.SoundEnd != want.SoundEnd) return "sound end";
  return nullptr;
}

// Both verdicts, a line each.
inline std::string Both(const Verdict& want, const MovieCheck& got) {
  std::string why;
  for (const Damage reason : want.Why)
    why += std::string(" ") + DamageName(reason);
  char text[512];
  std::snprintf(text, sizeof text,
                "checker:   state %d, %s, sound %d, length %lld, available %lld, decoded %llu, "
                "sound end %lld\nreference: state %d,%s, sound %d, length %lld, available %lld, "
                "decoded %lld, sound end %lld\n",
                static_cast<int>(got.State), DamageName(got.Why), got.Sound,
                static_cast<long long>(got.Length), static_cast<long long>(got.Available),
                static_cast<unsigned long long>(got.Decoded), static_cast<long long>(got.SoundEnd),
                static_cast<int>(want.State), why.c_str(), want.Sound,
                static_cast<long long>(want.Length), static_cast<long long>(want.Available),
                static_cast<long long>(want.Decoded), static_cast<long long>(want.SoundEnd));
  return text;
}

} // namespace reference
