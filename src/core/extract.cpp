#include "extract.h"

#include <memory>
#include <optional>

#include "bytefile.h"
#include "decoders.h"
#include "guard.h"
#include "locate.h"
#include "naming.h"
#include "paths.h"
#include "source.h"
#include "write.h"

namespace {

// The steps of the work, for what their failures mean.
enum class Step { Open, Search, Describe, Protect, Create, Copy, Commit };

// The one place where a failure becomes a reason: the step that failed, and whose file
// (the input or the output) it was.
Reason ReasonFor(Step step, const IoError& error) {
  const bool system = error.Fault == IoFault::System;
  if (system && error.SystemCode == NotRegularFileCode) return Reason::NotRegular;
  switch (step) {
  case Step::Open:
    return Reason::CannotRead;
  case Step::Search:
    return Reason::SearchUnreadable;
  case Step::Protect:
    return Reason::OutputProtected;
  case Step::Create:
    return system && Files().IsFolderReadOnly(error.SystemCode) ? Reason::FolderReadOnly
                                                                 : Reason::CannotWrite;
  case Step::Describe:
  case Step::Copy:
  case Step::Commit:
    break;
  }
  return error.Side == IoSide::Input ? Reason::CannotRead : Reason::CannotWrite;
}

// Inside a catch block: the failure being handled, at `step`, becomes the result's.
template <typename Result> void Failed(Result& result, Step step) {
  result.What = Outcome::Failed;
  try {
    throw;
  } catch (const EInOutError& e) {
    result.Why = ReasonFor(step, e.Error());
    result.Error = e.Error();
  } catch (...) {
    result.Why = ReasonFor(step, IoError{});
  }
}

bool Compressed(MovieKind kind) {
  return kind == MovieKind::Cws || kind == MovieKind::Zws;
}

// Why a decompressing copy could not write a movie whole.
Reason StreamReason(const MovieCheck& check, std::uint64_t expected) {
  switch (check.Why) {
  case Damage::CutShort:
    return Reason::StreamShort;
  case Damage::Length:
    return check.Decoded < expected ? Reason::StreamShort : Reason::StreamLong;
  default:
    return Reason::StreamCorrupt;
  }
}

// L - 8 of the movie at `at`.
std::uint64_t BodyLengthAt(ByteSource& file, std::int64_t at) {
  const unsigned char* header = nullptr;
  if (file.View(at, 8, header) < 8) return 0;
  const std::uint32_t length = Le32(header + 4);
  return length < 8 ? 0 : length - 8;
}

class FileWork {
public:
  FileWork(const ExtractOptions& options, const FileTarget& target, ExtractEvents& events)
      : options_(options), output_(target.Output), fallback_(target.Fallback), job_(target.Job),
        events_(events) {}

  FileResult Run(const std::string& inputName);

private:
  // The first bytes: what the file is, and whether it begins with "MZ" where it must.
  bool ReadHead();
  void Land(const FoundMovie& found);
  void Write(MovieResult& movie, Step& step);
  void WriteTo(MovieResult& movie, Step& step, bool makeFolders);
  bool Refused(MovieResult& movie, Step& step);
  std::unique_ptr<TemporaryOutput> MakeOutput(const std::string& output, bool makeFolders,
                                              Step& step);
  bool Decompress(MovieResult& movie, std::unique_ptr<TemporaryOutput>& output, Step& step,
                  std::optional<Sha256>& hash);
  BodyDecoder& DecoderFor(MovieKind kind);

  const ExtractOptions& options_;
  const std::string& output_;
  const std::string& fallback_;
  std::size_t job_;
  ExtractEvents& events_;
  ByteFile input_;
  std::int64_t size_ = 0;
  std::optional<FileWindow> window_;
  FileResult result_;
  // The folder run's output, made before the search.
  std::unique_ptr<TemporaryOutput> early_;
  std::unique_ptr<BodyDecoder> zlib_, lzma_;
};

BodyDecoder& FileWork::DecoderFor(MovieKind kind) {
  std::unique_ptr<BodyDecoder>& decoder = kind == MovieKind::Zws ? lzma_ : zlib_;
  if (!decoder) decoder = MakeDecoder(kind);
  return *decoder;
}

bool FileWork::ReadHead() {
  unsigned char head[ContainerBytes];
  std::size_t held = 0;
  while (held < sizeof head) {
    const std::size_t got =
        input_.ReadSomeAt(static_cast<std::int64_t>(held), head + held, sizeof head - held);
    if (got == 0) break;
    held += got;
  }
  result_.Holds = ContainerOf(head, held);
  if (!options_.MustBeginWithMz) return true;
  result_.What = Outcome::NotExecutable;
  if (held < 2) {
    result_.Why = Reason::TooShort;
    return false;
  }
  if (head[0] != 'M' || head[1] != 'Z') {
    result_.Why = Reason::NotMz;
    return false;
  }
  return true;
}

FileResult FileWork::Run(const std::string& inputName) {
  Step step = Step::Open;
  try {
    input_.Bind(inputName);
    input_.OpenRead();
    if (!ReadHead()) {
      input_.Close();
      return result_;
    }
    size_ = input_.Size();
    result_.InputBytes = size_;
    if (options_.OutputBeforeSearch && options_.Write) {
      early_ = std::make_unique<TemporaryOutput>(output_);
      step = Step::Protect;
      early_->CheckReplaceable();
      step = Step::Create;
      early_->Create();
    }
    step = Step::Search;
    window_.emplace(input_, size_, 64 * 1024);
    const Located located = LocateMovies(options_, input_, *result_.Holds, events_,
                                         [this](const FoundMovie& found) {
                                           Land(found);
                                           return !events_.Stopped();
                                         });
    result_.What = located.Movies > 0 ? Outcome::Written : Outcome::NoMovie;
    result_.Why = located.Why;
  } catch (...) {
    Failed(result_, step);
  }
  try {
    if (input_.IsOpen()) input_.Close(); // what was read is no matter now
  } catch (...) {
  }
  early_.reset();
  return result_;
}

void FileWork::Land(const FoundMovie& found) {
  MovieResult movie;
  movie.Movie = found;
  if (found.ToEnd) movie.Movie.Length = size_ - found.Offset;
  movie.Holds = result_.Holds;
  movie.Output = options_.How == Search::Every ? OutputAt(output_, found.Offset) : output_;
  Step step = Step::Describe;
  try {
    const MovieKind kind = found.Kind;
    if (options_.Describe) movie.Description = DescribeMovieAt(*window_, found.Offset, kind, DecoderFor(kind));
    const bool damaged = found.Why != Damage::None;
    const bool decompress = options_.Decompress && Compressed(kind);
    movie.WrittenAs = decompress ? MovieKind::Fws : kind;
    if (decompress) {
      movie.WrittenBytes = damaged ? static_cast<std::int64_t>(8 + found.Decoded)
                                   : movie.Description ? movie.Description->UncompressedBytes : 0;
    } else {
      movie.WrittenBytes = found.ToEnd ? size_ - found.Offset : damaged ? found.Available : found.Length;
    }
    if (found.Offset == 0 && !damaged && !found.ToEnd && !found.Named && found.Length == size_ &&
        !decompress) {
      movie.What = Outcome::MovieFile; // the file is this movie: there is nothing to write
    } else if (damaged && !found.Named && !options_.Salvage) {
      movie.What = Outcome::NotWritten;
    } else if (!options_.Write) {
      movie.What = Outcome::Written; // found, in a dry run
    } else {
      Write(movie, step);
    }
  } catch (...) {
    Failed(movie, step);
  }
  ++result_.Movies;
  events_.Landed(movie);
}

// A movie whose output's folder cannot be written goes to the fallback, where there is
// one, and says so.
void FileWork::Write(MovieResult& movie, Step& step) {
  try {
    WriteTo(movie, step, options_.MakeFolders);
  } catch (const EInOutError& e) {
    if (fallback_.empty() || step != Step::Create || ReasonFor(step, e.Error()) != Reason::FolderReadOnly)
      throw;
    movie.Output =
        options_.How == Search::Every ? OutputAt(fallback_, movie.Movie.Offset) : fallback_;
    movie.MovedAside = true;
    WriteTo(movie, step, true);
  }
}

// Why the movie may not be put at its output, by what stands there: an input, the report,
// another job's output (the guard's verdict), or, with --no-clobber, a movie's file that
// stays (Kept) or anything else (a failure). False when it may be written.
bool FileWork::Refused(MovieResult& movie, Step& step) {
  if (options_.Guard != nullptr) {
    const OutputGuard::Verdict verdict =
        options_.Guard->Ask(movie.Output, job_, movie.Movie.Offset);
    movie.RivalJob = verdict.Job;
    movie.Why = verdict.What == OutputGuard::Clash::OwnInput       ? Reason::OutputIsInput
                : verdict.What == OutputGuard::Clash::AnotherInput ? Reason::OutputIsAnInput
                : verdict.What == OutputGuard::Clash::Report       ? Reason::OutputIsReport
                : verdict.What == OutputGuard::Clash::Rival        ? Reason::OutputIsRivals
                                                                   : Reason::None;
    if (movie.Why != Reason::None) {
      movie.What = Outcome::Failed;
      return true;
    }
  }
  if (!options_.NoClobber) return false;
  // Only a movie's file is kept: a regular file, or a link to one.
  PathInfo there;
  step = Step::Protect;
  if (int code = Files().PathQuery(movie.Output, there); code != 0)
    throw EInOutError(code, IoSide::Output);
  if (there.Type == PathInfo::Kind::File) {
    movie.What = Outcome::Kept;
    return true;
  }
  if (there.Type != PathInfo::Kind::Missing || there.Link || there.LinkLoop) {
    movie.What = Outcome::Failed;
    movie.Why = Reason::NotAMovieFile;
    return true;
  }
  return false;
}

// The temporary output for `output`, its folders made first where asked.
std::unique_ptr<TemporaryOutput> FileWork::MakeOutput(const std::string& output, bool makeFolders,
                                                      Step& step) {
  step = Step::Create;
  if (makeFolders) {
    if (int code = MakeFolderPath(ParentFolder(output)); code != 0)
      throw EInOutError(code, IoSide::Output);
  }
  auto made = std::make_unique<TemporaryOutput>(output);
  step = Step::Protect;
  made->CheckReplaceable();
  step = Step::Create;
  made->Create();
  return made;
}

// Writes the compressed movie decompressed into `output`, judging it as it is decoded; a
// movie judged so (one the file names) that turns out damaged is kept when every byte of
// it came out, else written only as far as it goes, with --salvage (into a new output),
// else a failure. Returns false with the failure in `movie`.
bool FileWork::Decompress(MovieResult& movie, std::unique_ptr<TemporaryOutput>& output,
                          Step& step, std::optional<Sha256>& hash) {
  FoundMovie& found = movie.Movie;
  const bool damaged = found.Why != Damage::None;
  WrittenMovie written = DecompressMovie(*window_, size_, found, damaged, output->File(), events_,
                                         hash ? &*hash : nullptr);
  if (!damaged && written.Check.State != CheckState::Whole) {
    const MovieCheck& check = written.Check;
    if (check.State == CheckState::Damaged) {
      found.Why = check.Why;
      found.Decoded = check.Decoded;
      found.Available = found.Length;
      if (check.Why == Damage::CutShort) found.Length = check.Length;
    }
    const bool everyByte = check.State == CheckState::Damaged &&
                           (check.Why == Damage::Tags || check.Why == Damage::ZeroFilled);
    if (!everyByte) {
      if (!options_.Salvage || check.State != CheckState::Damaged) {
        movie.What = Outcome::Failed;
        movie.Why = StreamReason(check, BodyLengthAt(*window_, found.Offset));
        return false;
      }
      output->Discard();
      output = MakeOutput(movie.Output, false, step);
      step = Step::Copy;
      if (hash) hash.emplace(); // afresh, for the bytes written now
      written = DecompressMovie(*window_, size_, found, true, output->File(), events_,
                                hash ? &*hash : nullptr);
    }
  }
  if (found.Why != Damage::None && found.Why != Damage::Tags && found.Why != Damage::ZeroFilled &&
      written.Bytes != static_cast<std::int64_t>(8 + found.Decoded)) {
    movie.What = Outcome::Failed;
    movie.Why = Reason::StreamChanged; // the stream no longer decodes as it was judged
    return false;
  }
  movie.WrittenBytes = written.Bytes;
  return true;
}

void FileWork::WriteTo(MovieResult& movie, Step& step, bool makeFolders) {
  if (Refused(movie, step)) return;
  std::unique_ptr<TemporaryOutput> output = std::move(early_);
  if (!output) output = MakeOutput(movie.Output, makeFolders, step);
  events_.Extracting();
  step = Step::Copy;
  std::optional<Sha256> hash;
  if (options_.Hash) hash.emplace();
  const FoundMovie& found = movie.Movie;
  if (movie.WrittenAs != found.Kind && found.Kind != MovieKind::None) {
    if (!Decompress(movie, output, step, hash)) return;
  } else {
    movie.WrittenBytes =
        CopyMovie(input_, found, output->File(), events_, hash ? &*hash : nullptr).Bytes;
  }
  step = Step::Commit;
  output->Commit();
  if (hash) movie.Sha256 = hash->HexDigest();
  if (options_.Guard != nullptr) options_.Guard->Wrote(job_, found.Offset);
  events_.Written(movie.WrittenBytes);
  movie.What = Outcome::Written;
}

} // namespace

FileResult ExtractOne(const ExtractOptions& options, const FileTarget& target,
                      ExtractEvents& events) {
  FileWork work(options, target, events);
  return work.Run(target.Input);
}
