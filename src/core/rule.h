// The one rule for a whole movie, which every search and every check of a named movie
// asks: a header found in a file begins a whole movie, a damaged one (and why), or none.
// Players are the measure: a movie may end with a ShowFrame tag and no End tag, carry
// bytes after its End tag, or be compressed at a version below the format's floor, and
// LZMA carries no checksum, so a ZWS body is walked like an FWS one.
//
//  - FWS: the tags chain from the end of the frame header to exactly L, and the last is End
//    or ShowFrame; or the chain reaches an End tag before L, after at least one ShowFrame,
//    and the bytes from there up to L belong to the movie, unless they hold a run of more
//    than 64 zero bytes: the mark of a movie cut short and padded (a disk image's
//    unallocated blocks), which is damaged (zero-filled), not whole.
//  - CWS: the bytes after the 8-byte header are a zlib stream that ends inside the file,
//    its checksum holding, and inflates to exactly L - 8 bytes. The movie runs to the
//    stream's end.
//  - ZWS: the LZMA data (the header's five property bytes, then the C bytes from byte 17)
//    gives L - 8 bytes within its C bytes, and the tags of those bytes chain by the FWS
//    rule. What would follow them is not read: players decode exactly L - 8 bytes, and a
//    stream need not carry an end marker. The movie is 17 + C bytes.
//
// A movie that is not whole is damaged: cut short by the end of its file (its content
// sound as far as the file goes, or not), zero-filled, or with a stream that does not
// decode, a checksum that does not hold, a length its stream does not give, or tags that
// do not chain. Functions over bytes, charged to the file's budget (movie.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "movie.h"

enum class CheckState {
  Whole,
  Damaged,
  None,        // no movie's signature and version here
  OutOfBudget, // the budget ran out before the check could tell; it is spent
};

enum class Damage {
  None,
  CutShort,   // the file (or the length its projector names) ends before the movie does
  ZeroFilled, // its bytes after its End tag hold a run of more than 64 zero bytes
  Corrupt,    // its stream does not decode, or its header cannot begin a movie
  Checksum,   // its zlib stream's Adler-32 does not hold
  Length,     // its stream ends before, or gives more than, the length its header says
  Tags,       // its tags do not chain to its length
};

// "cut-short", "zero-filled", "corrupt", "checksum", "length" or "tags" ("" for None).
const char* DamageName(Damage damage);

// What the rule made of one header.
struct MovieCheck {
  CheckState State = CheckState::None;
  MovieKind Kind = MovieKind::None;
  int Version = 0;
  // Whole: the movie's bytes as stored. Damaged: what its header says they are, as far as
  // it can (FWS: L; ZWS: 17 + C; CWS, whose stored length only its stream's end tells: L).
  std::int64_t Length = 0;
  Damage Why = Damage::None;
  // Damaged: the movie's bytes that stand in the file, from its signature on.
  std::int64_t Available = 0;
  // Damaged: the body's bytes (after the 8-byte header) that come out before the damage:
  // decoded for CWS and ZWS, as they stand for FWS.
  std::uint64_t Decoded = 0;
  // Damaged: cut short or zero-filled, and sound as far as it goes (its stream decodes,
  // its tags chain with at least one ShowFrame and codes the format defines): what a
  // search reports, as a damaged movie, where it finds no whole one.
  bool Sound = false;
  // Damaged and sound: where the sound part of the movie ends (a search goes on there).
  std::int64_t SoundEnd = 0;
};

// Takes a movie's body as it is decoded (or read), in order.
class BodySink {
public:
  virtual ~BodySink() = default;
  virtual void Take(const unsigned char* data, std::size_t size) = 0;
  // The input has been read up to `offset` (for the progress of a long movie).
  virtual void Reading(std::int64_t offset) { (void)offset; }
};

// The walk of a movie's tags by the rule, over its bytes as they come: from the file for
// FWS, as a decoder gives them for CWS and ZWS. Offsets count from the movie's signature.
class TagWalk {
public:
  enum class State {
    Walking,    // tags so far chain
    Tail,       // an End tag came before L, after a ShowFrame: the bytes after it are read
    Whole,      // the rule holds
    ZeroFilled, // the bytes after the End tag hold a run of more than 64 zero bytes
    Broken,     // the tags do not chain by the rule
    OutOfBudget,
  };

  // A walk of a movie of L = `length` bytes. Each tag stepped over costs four units of
  // `budget` and each byte after an End tag one, or nothing without a budget. A `strict`
  // walk (of a movie that can only be cut short) also ends at the first tag whose code the
  // format does not define, since only a sound movie is told.
  TagWalk(std::uint64_t length, ValidationBudget* budget, bool strict);

  // Takes the movie's bytes from offset `from` on (`from` <= Next()); the bytes before
  // Next() are passed over.
  void Feed(const unsigned char* data, std::uint64_t from, std::size_t size);

  // The first offset whose byte the walk has not taken and needs: the body of a tag is
  // passed over, so a reader of the file may go straight there.
  std::uint64_t Next() const { return next_; }
  State Now() const { return state_; }
  bool Done() const { return state_ != State::Walking && state_ != State::Tail; }
  // Sound so far: the tags chain, a ShowFrame among them, and every tag code one the
  // format defines.
  bool Sound() const { return state_ != State::Broken && showFrame_ && known_; }
  // Where the chain ended: after the End tag (Tail, ZeroFilled), else the last tag stepped.
  std::uint64_t ChainEnd() const { return chainEnd_; }

private:
  void Step(const unsigned char* header, std::uint64_t at, std::size_t held);
  void TakeTail(const unsigned char* data, std::size_t size);
  void Charge(std::uint64_t units);

  std::uint64_t length_;
  ValidationBudget* budget_;
  bool strict_;
  State state_ = State::Walking;
  std::uint64_t next_ = 8; // the RECT's first byte, which gives the frame header's end
  bool frameKnown_ = false;
  int lastCode_ = -1;
  bool showFrame_ = false;
  bool known_ = true;
  std::uint64_t chainEnd_ = 0;
  std::uint64_t zeros_ = 0; // zero bytes in a row at the end of what the tail has taken
  unsigned char carry_[6] = {};
  std::size_t carried_ = 0; // bytes of a tag header that a feed ended inside
  std::uint64_t owed_ = 0;  // units taken by steps and not charged yet
  std::uint64_t affordable_ = 0;
};

// How a header is checked.
struct CheckSettings {
  // The bytes the movie's data may reach are cut short at `end` (the file's end, or the
  // end of the length its projector names): a movie that would run past it is judged as
  // far as it goes, cut short.
  std::int64_t End = 0;
  // One pass over a CWS stream, its checksum checked as it goes (for a movie that is
  // checked alone, or written as it is checked); otherwise a first pass without it, which
  // crafted candidates cannot make costly, and a second for the streams that pass.
  bool OnePass = false;
  // Where a CWS or ZWS movie's decoded body goes as it is checked (in one pass), at most
  // `SinkLimit` bytes of it; none when null.
  BodySink* Sink = nullptr;
  std::uint64_t SinkLimit = 0;
};

// Judges headers by the rule, reading what it needs through a ByteSource. One checker
// serves every candidate of a file, so that the decoders are made once. CWS and ZWS
// bodies are decoded through a small window, never held whole, with the LZMA decoder's
// limits (lzma.h: its context limit and its cap on the dictionary).
class MovieChecker {
public:
  MovieChecker();
  ~MovieChecker();
  MovieChecker(const MovieChecker&) = delete;
  MovieChecker& operator=(const MovieChecker&) = delete;

  // The header at `at` of `file`: None without a signature and version there; else whole,
  // damaged, or out of budget.
  MovieCheck Check(ByteSource& file, std::int64_t at, const CheckSettings& settings,
                   ValidationBudget& budget);

private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};
