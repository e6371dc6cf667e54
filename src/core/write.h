// Writing one movie: through a temporary file in its output's folder that takes the
// output's place only once it is whole, as its bytes stand (copied, in the kernel where it
// can) or decompressed (decoded through a small window as the rule checks it, never held
// whole). Reads and writes raise EInOutError as ByteFile does, saying whose they were.
#pragma once

#include <cstdint>
#include <string>

#include "bytefile.h"
#include "events.h"
#include "hash.h"
#include "outcome.h"
#include "rule.h"
#include "source.h"

// A movie's output while it is written: a new temporary file in the output's folder (on
// Linux an unnamed one, which nothing can leave behind, where the file system makes
// them), which takes the output's place only once it is whole and closed (Commit), and is
// closed and removed otherwise (Discard, which going out of scope does too). An existing output
// is never emptied or deleted, and one that a create could not have opened is left alone.
class TemporaryOutput {
public:
  explicit TemporaryOutput(std::string output) : output_(std::move(output)) {}
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& Output() const { return output_; }
  // Refuses an output that a create could not have opened (raises).
  void CheckReplaceable();
  // Makes the temporary file, named for removal on interruption (raises).
  void Create();
  bool Created() const { return created_; }
  ByteFile& File() { return file_; }
  // Gives the file what it keeps of the output it replaces, then puts it in the output's
  // place, which closes it (raises).
  void Commit();
  void Discard();

private:
  std::string output_;
  ByteFile file_;
  ReplacedFile replaced_;
  bool created_ = false;
};

// What a write put in the output.
struct WrittenMovie {
  std::int64_t Bytes = 0;
  // Decompressed: what the rule made of the movie as it was decoded (a stream that no
  // longer decodes as it was checked leaves the output one the caller must not keep).
  MovieCheck Check;
};

// Copies the movie's bytes as they stand into `output`: its Length (a damaged one's
// Available), or to the input's end for a movie that runs there; the input ending sooner
// is a short read. Tells `events` how far the input has been read. With `hash`, every
// byte written is added to it as it goes (the copy then moves through a buffer of ours,
// not in the kernel).
WrittenMovie CopyMovie(ByteFile& input, const FoundMovie& movie, ByteFile& output,
                       ExtractEvents& events, Sha256* hash = nullptr);

// Writes the CWS or ZWS movie uncompressed into `output`: "FWS", the same version, L, then
// exactly L - 8 bytes decoded from its stream, judged by the rule as they are decoded. A
// `salvaged` movie (a damaged one that is written all the same) is decoded only as far as
// its data goes, and its header's L says so: 8 plus the bytes decoded.
// The input is read through `input`, a window over it.
WrittenMovie DecompressMovie(ByteSource& input, std::int64_t inputSize, const FoundMovie& movie,
                             bool salvaged, ByteFile& output, ExtractEvents& events,
                             Sha256* hash = nullptr);
