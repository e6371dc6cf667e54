// The JSON record of a movie or file, one line each.
#include <nlohmann/json.hpp>

#include "names.h"
#include "printers.h"

namespace {

const char* Signature(MovieKind kind) {
  // None is answered here as "FWS" and does not reach MovieSignature.
  return kind == MovieKind::None ? "FWS" : MovieSignature(kind);
}

// A number as JSON shows it: a whole one without a fraction (550, not 550.0).
nlohmann::ordered_json Number(std::optional<double> value) {
  // An absent value becomes null. 12.5 is cut to 12, which differs from it, so it stays a
  // fraction; 550.0 equals its whole part and goes out as 550.
  if (!value) return nullptr;
  const auto whole = static_cast<std::int64_t>(*value);
  if (static_cast<double>(whole) == *value) return whole;
  return *value;
}

} // namespace

// Builds the object field by field, in the order readers see, since ordered_json keeps the order
// of insertion. Most fields are present in every record and null when unknown; damage,
// available_bytes, sha256 and the two exact-bytes fields appear only when they apply.
std::string JsonRecord(const Record& record) {
  using nlohmann::ordered_json;
  ordered_json object;
  // A name as valid Unicode, and its exact bytes besides where that lost any.
  const auto name = [&object](const char* field, const char* bytesField, const std::string& text) {
    bool lossy = false;
    object[field] = UnicodeName(text, WideNames, lossy);
    if (lossy) object[bytesField] = NameBytes(text, WideNames);
  };
  // Null for a record without a movie; the pointers and flags below are derived from it, so each
  // is tested before use.
  const MovieResult* result = record.Movie;
  const FoundMovie* movie = result != nullptr ? &result->Movie : nullptr;
  const bool damaged = movie != nullptr && movie->Why != Damage::None;
  name("path", "path_bytes", record.Path);
  object["outcome"] = record.Outcome;
  if (damaged) object["damage"] = DamageName(movie->Why);
  object["container"] =
      record.Holds ? ordered_json(ContainerName(*record.Holds)) : ordered_json(nullptr);
  const MovieDescription* described =
      result != nullptr && result->Description ? &*result->Description : nullptr;
  if (movie != nullptr) {
    object["offset"] = movie->Offset;
    object["signature"] = Signature(movie->Kind);
    // A negative version means that none is known.
    object["version"] = movie->Version < 0 ? ordered_json(nullptr) : ordered_json(movie->Version);
    object["bytes"] = movie->Length;
    if (damaged) object["available_bytes"] = movie->Available;
  } else {
    // The same keys as in the branch above, so that a reader finds them whether or not there is a
    // movie.
    for (const char* field : {"offset", "signature", "version", "bytes"})
      object[field] = nullptr;
  }
  object["width"] = described ? Number(described->Width()) : ordered_json(nullptr);
  object["height"] = described ? Number(described->Height()) : ordered_json(nullptr);
  object["frame_rate"] = described ? Number(described->FrameRate()) : ordered_json(nullptr);
  object["frame_count"] = described && described->FrameCount ? ordered_json(*described->FrameCount)
                                                             : ordered_json(nullptr);
  object["actionscript3"] = described && described->ActionScript3
                                ? ordered_json(*described->ActionScript3)
                                : ordered_json(nullptr);
  object["uncompressed_bytes"] =
      described ? ordered_json(described->UncompressedBytes) : ordered_json(nullptr);
  if (record.Output.empty()) {
    object["output"] = nullptr;
  } else {
    name("output", "output_bytes", record.Output);
  }
  // What was written (or, in a dry run, would be): nothing for a movie kept, failed or
  // not written.
  const bool written = result != nullptr && result->What == Outcome::Written;
  object["written_as"] =
      written ? ordered_json(Signature(result->WrittenAs)) : ordered_json(nullptr);
  object["written_bytes"] = written ? ordered_json(result->WrittenBytes) : ordered_json(nullptr);
  if (written && !result->Sha256.empty()) object["sha256"] = result->Sha256;
  // Set by the call below but not used: an error text gets no field for its exact bytes.
  bool lossy = false;
  object["error"] = record.Error.empty()
                        ? ordered_json(nullptr)
                        : ordered_json(UnicodeName(record.Error, WideNames, lossy));
  // Without an indent, dump gives a single line. It throws on text that is not UTF-8, which is why
  // names and errors go through UnicodeName first.
  return object.dump();
}
