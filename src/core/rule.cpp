#include "rule.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders.h"
#include "lzma.h"

namespace {

constexpr int EndCode = 0;
constexpr int ShowFrameCode = 1;
// The highest tag code a version of the format defines (EnableTelemetry).
constexpr int LastDefinedCode = 93;
// More zero bytes in a row than this after an End tag mark a movie cut short and padded.
constexpr std::uint64_t LongestZeroRun = 64;
constexpr std::size_t ShortHeader = 2, LongHeader = 6;
// Eight ShowFrame tags, as they lie in memory.
const std::uint64_t FourShowFrames = [] {
  const unsigned char tags[8] = {0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0};
  std::uint64_t word = 0;
  std::memcpy(&word, tags, sizeof word);
  return word;
}();

// The zero bytes at the start and at the end of eight bytes as they lie in memory.
unsigned LeadingZeroBytes(std::uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<unsigned>(__builtin_clzll(word)) / 8;
#else
  return static_cast<unsigned>(__builtin_ctzll(word)) / 8;
#endif
}
unsigned TrailingZeroBytes(std::uint64_t word) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<unsigned>(__builtin_ctzll(word)) / 8;
#else
  return static_cast<unsigned>(__builtin_clzll(word)) / 8;
#endif
}

} // namespace

const char* DamageName(Damage damage) {
  switch (damage) {
  case Damage::CutShort:
    return "cut-short";
  case Damage::ZeroFilled:
    return "zero-filled";
  case Damage::Corrupt:
    return "corrupt";
  case Damage::Checksum:
    return "checksum";
  case Damage::Length:
    return "length";
  case Damage::Tags:
    return "tags";
  case Damage::None:
    break;
  }
  return "";
}

TagWalk::TagWalk(std::uint64_t length, ValidationBudget* budget, bool strict)
    : length_(length), budget_(budget), strict_(strict) {}

void TagWalk::Charge(std::uint64_t units) {
  if (budget_ != nullptr) budget_->Take(units);
}

// One tag whose header stands at `at`, `held` bytes of it at `header` (two, or six for a
// long one, at least). A tag whose header or body runs past L breaks the chain and costs
// nothing; one the budget cannot pay for is not stepped over.
// Inlined: the walk of a long chain of tiny tags is a call per tag otherwise.
__attribute__((always_inline)) inline void TagWalk::Step(const unsigned char* header,
                                                         std::uint64_t at, std::size_t held) {
  const std::uint32_t value = Le16(header);
  const int code = static_cast<int>(value >> 6);
  std::uint64_t body = value & 0x3F;
  std::uint64_t after = at + ShortHeader;
  if (body == 0x3F) { // a 32-bit length follows
    if (at + LongHeader > length_ || held < LongHeader) {
      state_ = State::Broken;
      return;
    }
    body = Le32(header + 2);
    after = at + LongHeader;
  }
  if (body > length_ - after) {
    state_ = State::Broken;
    return;
  }
  if (budget_ != nullptr && owed_ / 4 == affordable_) {
    state_ = State::OutOfBudget;
    return;
  }
  owed_ += 4;
  next_ = after + body;
  chainEnd_ = next_;
  if (code == EndCode) {
    if (next_ == length_) {
      state_ = State::Whole;
    } else if (!showFrame_) {
      state_ = State::Broken; // a header followed by zero bytes reads as an End tag
    } else {
      state_ = State::Tail;
      zeros_ = 0;
    }
    return;
  }
  if (code == ShowFrameCode) showFrame_ = true;
  if (code > LastDefinedCode) {
    known_ = false;
    if (strict_) {
      state_ = State::Broken;
      return;
    }
  }
  lastCode_ = code;
  if (next_ == length_) state_ = lastCode_ == ShowFrameCode ? State::Whole : State::Broken;
}

// Bytes after an End tag, up to L: a unit each, read for a long run of zero bytes.
void TagWalk::TakeTail(const unsigned char* data, std::size_t size) {
  if (budget_ != nullptr && !budget_->Take(size)) {
    state_ = State::OutOfBudget;
    return;
  }
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (word == 0) {
      zeros_ += 8;
    } else {
      zeros_ += LeadingZeroBytes(word);
      if (zeros_ > LongestZeroRun) break;
      zeros_ = TrailingZeroBytes(word);
    }
    if (zeros_ > LongestZeroRun) break;
  }
  for (; i < size && zeros_ <= LongestZeroRun; ++i)
    zeros_ = data[i] == 0 ? zeros_ + 1 : 0;
  if (zeros_ > LongestZeroRun) {
    state_ = State::ZeroFilled;
    return;
  }
  next_ += size;
  if (next_ == length_) state_ = State::Whole;
}

void TagWalk::Feed(const unsigned char* data, std::uint64_t from, std::size_t size) {
  if (Done() || size == 0) return;
  const std::uint64_t end = from + size;
  owed_ = 0;
  affordable_ = budget_ != nullptr ? budget_->Left() / 4 : ~std::uint64_t{0};
  if (carried_ > 0 && from != next_) {
    // The rest of a tag header that the last feed ended inside.
    std::size_t need = ShortHeader;
    std::uint64_t at = from;
    while (at < end && carried_ < LongHeader) {
      if (carried_ >= ShortHeader && (Le16(carry_) & 0x3F) == 0x3F) need = LongHeader;
      if (carried_ >= need) break;
      carry_[carried_++] = data[at++ - from];
    }
    if (carried_ >= ShortHeader && (Le16(carry_) & 0x3F) == 0x3F) need = LongHeader;
    if (carried_ < need) return;
    const std::size_t held = carried_;
    carried_ = 0;
    Step(carry_, next_, held);
  }
  carried_ = 0;
  while (!Done()) {
    if (state_ == State::Tail) {
      if (next_ >= end) break;
      Charge(owed_);
      owed_ = 0;
      TakeTail(data + (next_ - from), static_cast<std::size_t>(std::min(end, length_) - next_));
      continue;
    }
    if (next_ >= end) break;
    const unsigned char* p = data + (next_ - from);
    if (!frameKnown_) {
      frameKnown_ = true;
      next_ = FrameHeaderEnd(p[0]);
      chainEnd_ = next_;
      if (next_ >= length_) state_ = State::Broken; // no room for a tag
      continue;
    }
    if (next_ + ShortHeader > length_) {
      state_ = State::Broken;
      break;
    }
    const std::size_t held = static_cast<std::size_t>(end - next_);
    // Runs of ShowFrame tags (one for every frame that changes nothing) are stepped over
    // eight at a time, as many eights in a row as the bytes held, L and the budget allow.
    if (p[0] == 0x40 && p[1] == 0) {
      const std::uint64_t most = std::min({static_cast<std::uint64_t>(held), length_ - next_}) / 16;
      const std::uint64_t runs = std::min(most, (affordable_ - owed_ / 4) / 8);
      std::uint64_t n = 0;
      for (; n < runs; ++n) {
        std::uint64_t words[2];
        std::memcpy(words, p + 16 * n, sizeof words);
        if (words[0] != FourShowFrames || words[1] != FourShowFrames) break;
      }
      if (n > 0) {
        owed_ += 32 * n;
        next_ += 16 * n;
        chainEnd_ = next_;
        showFrame_ = true;
        lastCode_ = ShowFrameCode;
        if (next_ == length_) state_ = State::Whole;
        continue;
      }
    }
    if (held >= ShortHeader && (Le16(p) & 0x3F) == 0x3F && next_ + LongHeader > length_) {
      state_ = State::Broken; // a long header that L cuts
      break;
    }
    if (held < ShortHeader || (held < LongHeader && (Le16(p) & 0x3F) == 0x3F)) {
      // A header the feed ends inside: the next feed gives the rest, or the same bytes
      // again from Next().
      std::memcpy(carry_, p, held);
      carried_ = held;
      break;
    }
    Step(p, next_, held);
  }
  Charge(owed_);
  owed_ = 0;
  if (state_ == State::OutOfBudget) Charge(budget_ != nullptr ? budget_->Left() : 0);
}

namespace {

// The header bytes before a compressed movie's data: CWS has the 8 of every movie, then
// its zlib header; ZWS adds C and the five LZMA properties.
constexpr std::size_t CwsData = 10;
constexpr std::size_t ZwsData = 17;
constexpr std::size_t ZwsProperties = 12;

// A damaged movie, as far as the file holds it.
MovieCheck Damaged(MovieCheck check, Damage why, std::int64_t available, std::uint64_t decoded) {
  check.State = CheckState::Damaged;
  check.Why = why;
  check.Available = available;
  check.Decoded = decoded;
  return check;
}

} // namespace

// The window of a decompressing copy.
constexpr std::size_t SinkWindow = 256 * 1024;

// The decoders of one checker, made as their first stream needs them, and the window their
// output goes through (it is not kept, but for a sink).
struct MovieChecker::Streams {
  std::unique_ptr<BodyDecoder> raw, checked, lzma;
  std::vector<unsigned char> scratch = std::vector<unsigned char>(64 * 1024);

  BodyDecoder& Raw() {
    if (!raw) raw = MakeZlibDecoder(ZlibForm::Raw);
    return *raw;
  }
  BodyDecoder& Checked() {
    if (!checked) checked = MakeZlibDecoder(ZlibForm::Checked);
    return *checked;
  }
  BodyDecoder& Lzma() {
    if (!lzma) lzma = MakeLzmaDecoder();
    return *lzma;
  }

  MovieCheck Cws(ByteSource& file, std::int64_t at, MovieCheck check, std::uint64_t room,
                 const CheckSettings& settings, ValidationBudget& budget);
  MovieCheck Zws(ByteSource& file, std::int64_t at, MovieCheck check, const unsigned char* header,
                 std::uint64_t room, const CheckSettings& settings, ValidationBudget& budget);
};

namespace {

// How one pass over a zlib stream ended.
struct ZlibPass {
  enum class End { Whole, Corrupt, Checksum, Length, CutShort, OutOfBudget } How = End::Corrupt;
  std::uint64_t StreamEnd = 0; // Whole, Checksum, Length: where the stream ends (movie offset)
  std::uint64_t Given = 0;     // the bytes it gave (no more than L - 8 + 1)
  bool Sound = false;          // CutShort: its tags chain so far, with a ShowFrame
};

// One pass over the zlib stream of the CWS movie at `at`, which should give `expected`
// bytes, its data no further than `room` bytes from `at`. A raw pass starts after the zlib
// header, which the quick checks read, and ends with the deflate data; the Adler-32 after
// it is counted in the movie. A checked pass lets zlib read the header and check the
// Adler-32. A byte in costs one unit and sixteen out one, and a turn never takes more
// than the budget pays for; one byte more than L - 8 shows a stream that gives too much.
ZlibPass InflatePass(ByteSource& file, std::int64_t at, std::uint64_t expected,
                     std::uint64_t room, BodyDecoder& decoder, bool raw, ValidationBudget& budget,
                     std::vector<unsigned char>& scratch, BodySink* sink,
                     std::uint64_t sinkLimit) {
  ZlibPass pass;
  if (!decoder.Start(nullptr, expected)) return pass;
  // The walk only tells whether a stream that the file's end cuts short is sound so far;
  // a tag code the format does not define already makes it unsound, so a strict walk
  // stops there instead of stepping over what is no movie.
  TagWalk walk(expected + 8, nullptr, true);
  std::uint64_t position = raw ? CwsData : 8;
  std::uint64_t uncharged = 0; // inflated bytes not charged yet (fewer than sixteen)
  // The last turn filled its window: zlib may hold more output of the input it took, which
  // it gives before the data's end is told.
  bool full = false;
  static const unsigned char none = 0;
  for (;;) {
    const unsigned char* data = &none;
    std::size_t left = 0;
    if (position < room) {
      left = file.View(at + static_cast<std::int64_t>(position), 1, data);
      left = static_cast<std::size_t>(std::min<std::uint64_t>(left, room - position));
    }
    if (left == 0 && !full) {
      pass.How = ZlibPass::End::CutShort;
      pass.Sound = walk.Sound();
      return pass;
    }
    while (left > 0 || full) {
      if (budget.Spent()) {
        pass.How = ZlibPass::End::OutOfBudget;
        return pass;
      }
      const std::uint64_t inLimit =
          std::min<std::uint64_t>({left, std::uint64_t{1} << 20, budget.Left()});
      const std::uint64_t paidOut =
          budget.Left() > (~std::uint64_t{0} >> 4) ? ~std::uint64_t{0} : budget.Left() * 16;
      const std::uint64_t outLimit =
          std::min<std::uint64_t>({scratch.size(), expected - pass.Given + 1, paidOut});
      std::size_t consumed = 0, produced = 0;
      const BodyDecoder::Status status =
          decoder.Decode(data, static_cast<std::size_t>(inLimit), consumed, scratch.data(),
                         static_cast<std::size_t>(outLimit), produced);
      if (produced > 0 && !walk.Done()) walk.Feed(scratch.data(), 8 + pass.Given, produced);
      if (sink != nullptr && pass.Given < sinkLimit)
        sink->Take(scratch.data(),
                   static_cast<std::size_t>(std::min<std::uint64_t>(produced, sinkLimit - pass.Given)));
      data += consumed;
      left -= consumed;
      position += consumed;
      pass.Given += produced;
      uncharged += produced;
      if (sink != nullptr) sink->Reading(at + static_cast<std::int64_t>(position));
      if (!budget.Take(consumed + uncharged / 16)) {
        pass.How = ZlibPass::End::OutOfBudget;
        return pass;
      }
      uncharged %= 16;
      if (status == BodyDecoder::Status::BadChecksum) {
        pass.How = ZlibPass::End::Checksum;
        pass.StreamEnd = position;
        return pass;
      }
      if (status == BodyDecoder::Status::Failed) {
        pass.How = ZlibPass::End::Corrupt;
        return pass;
      }
      if (pass.Given > expected) {
        pass.How = ZlibPass::End::Length;
        return pass;
      }
      if (status == BodyDecoder::Status::Ended) {
        pass.StreamEnd = raw ? position + 4 : position;
        if (pass.StreamEnd > room) {
          pass.How = ZlibPass::End::CutShort; // the file ends inside the checksum
          pass.Sound = true;
        } else {
          pass.How = pass.Given == expected ? ZlibPass::End::Whole : ZlibPass::End::Length;
        }
        return pass;
      }
      if (consumed == 0 && produced == 0) {
        if (left == 0) break; // nothing held back after all
        pass.How = budget.Spent() ? ZlibPass::End::OutOfBudget : ZlibPass::End::Corrupt;
        return pass;
      }
      full = produced == outLimit;
    }
    full = false;
  }
}

} // namespace

MovieCheck MovieChecker::Streams::Cws(ByteSource& file, std::int64_t at, MovieCheck check,
                                      std::uint64_t room, const CheckSettings& settings,
                                      ValidationBudget& budget) {
  const std::uint64_t expected = static_cast<std::uint64_t>(check.Length) - 8;
  const bool onePass = settings.OnePass || settings.Sink != nullptr;
  ZlibPass pass = InflatePass(file, at, expected, room, onePass ? Checked() : Raw(), !onePass,
                              budget, scratch, settings.Sink, settings.SinkLimit);
  if (!onePass && pass.How == ZlibPass::End::Whole) {
    // The checksum's pass is bounded by the first one and charged to nothing.
    ValidationBudget unlimited(~std::uint64_t{0});
    const ZlibPass checked =
        InflatePass(file, at, expected, room, Checked(), false, unlimited, scratch, nullptr, 0);
    if (checked.How != ZlibPass::End::Whole || checked.StreamEnd != pass.StreamEnd) {
      pass.How = checked.How == ZlibPass::End::Whole ? ZlibPass::End::Corrupt : checked.How;
      pass.Given = checked.Given;
    }
  }
  const auto available = static_cast<std::int64_t>(room);
  const std::uint64_t given = std::min(pass.Given, expected);
  switch (pass.How) {
  case ZlibPass::End::Whole:
    check.State = CheckState::Whole;
    check.Length = static_cast<std::int64_t>(pass.StreamEnd);
    return check;
  case ZlibPass::End::OutOfBudget:
    check.State = CheckState::OutOfBudget;
    return check;
  case ZlibPass::End::CutShort:
    check = Damaged(check, Damage::CutShort, available, given);
    check.Sound = pass.Sound;
    check.SoundEnd = at + available;
    return check;
  case ZlibPass::End::Checksum:
    return Damaged(check, Damage::Checksum, static_cast<std::int64_t>(pass.StreamEnd), given);
  case ZlibPass::End::Length:
    return Damaged(check, Damage::Length,
                   pass.StreamEnd > 0 ? static_cast<std::int64_t>(pass.StreamEnd) : available,
                   given);
  case ZlibPass::End::Corrupt:
    break;
  }
  return Damaged(check, Damage::Corrupt, available, given);
}

// The LZMA data goes to the decoder in pieces of LzmaPiece bytes, counted from its first
// byte, and the output in turns of the scratch window, whatever the views of the file or
// the budget left: a piece in which the decoder meets an error counts whole, since the
// decoder cannot tell how far into it the error lay, and with fixed pieces that count is
// the same however the file is read. So every check has one cost, and a check that costs
// no more than the budget runs to its outcome; one that costs more goes past the budget by
// at most a piece and a window before it stops, out of budget.
MovieCheck MovieChecker::Streams::Zws(ByteSource& file, std::int64_t at, MovieCheck check,
                                      const unsigned char* header, std::uint64_t room,
                                      const CheckSettings& settings, ValidationBudget& budget) {
  constexpr std::uint64_t LzmaPiece = 4096;
  const std::uint64_t expected = Le32(header + 4) - 8;
  const std::uint64_t dataEnd = std::min<std::uint64_t>(ZwsData + Le32(header + 8), room);
  const bool cut = ZwsData + std::uint64_t{Le32(header + 8)} > room;
  const auto available = static_cast<std::int64_t>(dataEnd);
  const std::uint64_t entries = LzmaTableEntries(header + ZwsProperties);
  BodyDecoder& decoder = Lzma();
  if (entries == 0 || !budget.Take(entries)) {
    if (entries != 0) {
      check.State = CheckState::OutOfBudget;
      return check;
    }
    return Damaged(check, Damage::Corrupt, available, 0);
  }
  if (!decoder.Start(header + ZwsProperties, expected))
    return Damaged(check, Damage::Corrupt, available, 0);
  // Without a sink, the decoding stops at the first tag that breaks the rule.
  TagWalk walk(expected + 8, nullptr, cut);
  BodySink* sink = settings.Sink;
  std::uint64_t position = ZwsData;
  std::uint64_t given = 0;
  std::uint64_t uncharged = 0; // decoded bytes not charged yet (fewer than sixteen)
  // A turn that costs more than is left ends the check, out of budget; one that costs
  // nothing more (the data's end) is taken with nothing left.
  std::size_t turn = 256;      // the output of the next call, doubled up to the window
  bool full = false;           // the last call filled its output: the decoder may hold more
  for (;;) {
    const std::uint64_t pieceEnd =
        std::min(dataEnd, ZwsData + ((position - ZwsData) / LzmaPiece + 1) * LzmaPiece);
    const auto wanted = static_cast<std::size_t>(pieceEnd - position);
    const unsigned char* data = nullptr;
    const bool dataEnded =
        wanted == 0 || file.View(at + static_cast<std::int64_t>(position), wanted, data) < wanted;
    if (dataEnded && !full) {
      // The data ends before L - 8 bytes, and the decoder has given all it holds.
      if (!cut) return Damaged(check, Damage::Length, available, given);
      check = Damaged(check, Damage::CutShort, available, given);
      check.Sound = walk.Sound();
      check.SoundEnd = at + available;
      return check;
    }
    // Once the data has ended, the calls take what the decoder still holds.
    const std::size_t offered = dataEnded ? 0 : wanted;
    std::size_t consumed = 0, produced = 0;
    const BodyDecoder::Status status =
        decoder.Decode(data, offered, consumed, scratch.data(), turn, produced);
    full = produced == turn;
    // The first turns are short, so that a body that breaks the rule in its first bytes
    // is told before much is decoded.
    turn = std::min(turn * 2, scratch.size());
    if (produced > 0) walk.Feed(scratch.data(), 8 + given, produced);
    if (sink != nullptr && given < settings.SinkLimit)
      sink->Take(scratch.data(), static_cast<std::size_t>(
                                     std::min<std::uint64_t>(produced, settings.SinkLimit - given)));
    position += consumed;
    given += produced;
    uncharged += produced;
    if (sink != nullptr) sink->Reading(at + static_cast<std::int64_t>(position));
    const std::uint64_t fed = status == BodyDecoder::Status::Failed ? offered : consumed;
    if (!budget.Take(fed + uncharged / 16)) {
      check.State = CheckState::OutOfBudget;
      return check;
    }
    uncharged %= 16;
    if (given == expected) {
      switch (walk.Now()) {
      case TagWalk::State::Whole:
        if (!cut) {
          check.State = CheckState::Whole;
          return check;
        }
        // Its body is all there, and its C bytes run past the end all the same.
        check = Damaged(check, Damage::CutShort, available, given);
        check.Sound = walk.Sound();
        check.SoundEnd = at + available;
        return check;
      case TagWalk::State::ZeroFilled:
        check = Damaged(check, Damage::ZeroFilled, available, given);
        check.Sound = walk.Sound();
        check.SoundEnd = at + available;
        return check;
      default:
        return Damaged(check, Damage::Tags, available, given);
      }
    }
    if (sink == nullptr && walk.Now() == TagWalk::State::Broken) {
      if (!cut) return Damaged(check, Damage::Tags, available, given);
      check = Damaged(check, Damage::CutShort, available, given);
      check.SoundEnd = at + available;
      return check;
    }
    if (status == BodyDecoder::Status::Failed) return Damaged(check, Damage::Corrupt, available, given);
    // An end marker before L - 8 bytes.
    if (status != BodyDecoder::Status::Going) return Damaged(check, Damage::Length, available, given);
    if (!dataEnded && consumed == 0 && produced == 0)
      return Damaged(check, Damage::Corrupt, available, given);
  }
}

namespace {

// An FWS movie whose header passed: its tags walked as the file holds them, to L or to the
// end of its `room`.
MovieCheck CheckFws(ByteSource& file, std::int64_t at, MovieCheck check, std::uint64_t room,
                    ValidationBudget& budget) {
  const auto length = static_cast<std::uint64_t>(check.Length);
  const bool cut = length > room;
  const std::uint64_t end = std::min(length, room);
  TagWalk walk(length, &budget, cut);
  while (!walk.Done() && walk.Next() < end) {
    const std::uint64_t next = walk.Next();
    const unsigned char* data = nullptr;
    const std::size_t held = std::min<std::uint64_t>(
        file.View(at + static_cast<std::int64_t>(next), LongHeader, data), end - next);
    if (held == 0) break;
    walk.Feed(data, next, held);
    if (!walk.Done() && walk.Next() == next && walk.Now() == TagWalk::State::Walking) break;
  }
  const auto inFile = static_cast<std::int64_t>(end);
  switch (walk.Now()) {
  case TagWalk::State::Whole:
    // The last tag's body may reach L past the end, which the walk does not read.
    if (cut) break;
    check.State = CheckState::Whole;
    return check;
  case TagWalk::State::OutOfBudget:
    check.State = CheckState::OutOfBudget;
    return check;
  case TagWalk::State::ZeroFilled:
    check = Damaged(check, Damage::ZeroFilled, inFile, end - 8);
    check.Sound = walk.Sound();
    check.SoundEnd = at + static_cast<std::int64_t>(walk.ChainEnd());
    return check;
  case TagWalk::State::Broken:
    // A movie the file's end cuts short is told so, sound or not.
    if (!cut) return Damaged(check, Damage::Tags, inFile, end - 8);
    break;
  case TagWalk::State::Walking:
  case TagWalk::State::Tail:
    break;
  }
  // The file ends before L.
  check = Damaged(check, Damage::CutShort, inFile, end - 8);
  check.Sound = walk.Sound();
  check.SoundEnd = at + inFile;
  return check;
}

} // namespace

MovieChecker::MovieChecker() : streams_(std::make_unique<Streams>()) {}
MovieChecker::~MovieChecker() = default;

MovieCheck MovieChecker::Check(ByteSource& file, std::int64_t at, const CheckSettings& settings,
                               ValidationBudget& budget) {
  MovieCheck check;
  const unsigned char* view = nullptr;
  const std::size_t available = std::min(file.View(at, HeaderBytes, view), HeaderBytes);
  if (available < 4) return check;
  // A copy: the checks' own views move the source's.
  unsigned char header[HeaderBytes] = {};
  std::copy(view, view + available, header);
  check.Kind = SignatureKind(header);
  if (check.Kind == MovieKind::None) return check;
  check.Version = header[3];
  const std::uint64_t room = settings.End > at ? static_cast<std::uint64_t>(settings.End - at) : 0;
  const auto roomBytes = static_cast<std::int64_t>(room);
  // The header itself cut short by the end.
  const std::size_t headerSize = check.Kind == MovieKind::Zws ? HeaderBytes : CwsData;
  if (available < headerSize || room < headerSize) {
    check.Length = available >= 8 ? Le32(header + 4) : 0;
    return Damaged(check, Damage::CutShort, std::min<std::int64_t>(roomBytes, available), 0);
  }
  const std::uint64_t length = Le32(header + 4);
  check.Length = static_cast<std::int64_t>(length);
  if (length < SmallestMovie) return Damaged(check, Damage::Length, roomBytes, 0);
  // What the header alone can show: an FWS movie too short for its frame header; a CWS
  // movie without a zlib header (deflate, a window of at most 32 KiB, no preset
  // dictionary); a ZWS movie whose C, properties or first data byte no LZMA stream has.
  switch (check.Kind) {
  case MovieKind::Fws:
    if (FrameHeaderEnd(header[8]) > length)
      return Damaged(check, Damage::Tags, std::min<std::int64_t>(roomBytes, check.Length), 0);
    break;
  case MovieKind::Cws: {
    const unsigned cmf = header[8], flg = header[9];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
      return Damaged(check, Damage::Corrupt, roomBytes, 0);
    break;
  }
  case MovieKind::Zws:
    check.Length = ZwsData + std::int64_t{Le32(header + 8)};
    if (Le32(header + 8) < 5 || header[ZwsProperties] >= 225 || header[ZwsData] != 0)
      return Damaged(check, Damage::Corrupt, std::min<std::int64_t>(roomBytes, check.Length), 0);
    break;
  case MovieKind::None:
    break;
  }
  if (check.Kind == MovieKind::Fws) return CheckFws(file, at, check, room, budget);
  // A decompressing copy writes the decoded bytes in turns of the window: larger ones
  // than a check needs, so that a long movie takes fewer writes.
  if (settings.Sink != nullptr && streams_->scratch.size() < SinkWindow)
    streams_->scratch.resize(SinkWindow);
  if (check.Kind == MovieKind::Cws) return streams_->Cws(file, at, check, room, settings, budget);
  return streams_->Zws(file, at, check, header, room, settings, budget);
}
