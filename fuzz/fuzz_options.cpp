// ParseOptions with any first argument: it shows the help, rejects the argument with
// one of its two errors, or sets the location (or the search for any projector's movie)
// a plain reading of the argument gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "folder_run.h"
#include "support/delegating_platform.h"

namespace {

class ArgumentPlatform : public DelegatingPlatform {
public:
  std::string Argument;
  std::string Console;
  std::string FirstArgument() override { return Argument; }
  bool ConsoleWrite(const char* data, std::size_t size) override {
    Console.append(data, size);
    return true;
  }
};

// What the argument should give, worked out digit by digit from the value's definition.
struct Expected {
  std::string Console; // empty when the argument is accepted
  bool AutoSearch = false;
  bool AnyMovie = false;
  std::int32_t Location = 0;
};

Expected Reference(const std::string& typed) {
  Expected e;
  if (typed == "/?") {
    e.Console = "Parameters: /L:XXXXXX: Location of SWF data. XXXXXX should be HEX!\r\n"
                "         or /F:        Default EXE Flash Player 5 data location (05C000)\r\n"
                "\r\n"
                "-- Error: none. Help displayed\r\n\r\n";
    return e;
  }
  std::string lower = typed;
  for (char& c : lower)
    if ('A' <= c && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower.empty()) {
    e.AutoSearch = true;
    return e;
  }
  if (lower.size() > 3 && lower.rfind("/l:", 0) == 0) {
    // The number's value modulo 2^32: the digit k places from the right weighs 16^k,
    // and from the ninth digit on that weight is a multiple of 2^32.
    std::uint64_t value = 0;
    const std::size_t count = lower.size() - 3;
    for (std::size_t k = 0; k < count; ++k) {
      const char c = lower[lower.size() - 1 - k];
      int digit;
      if ('0' <= c && c <= '9') {
        digit = c - '0';
      } else if ('a' <= c && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        e.Console = "-- Error: " + typed + " is invalid HEX value!\r\n\r\n";
        return e;
      }
      if (k < 8) value += static_cast<std::uint64_t>(digit) << (4 * k);
    }
    e.Location = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return e;
  }
  // "/f:", the form the help shows, is taken for "/flash5" as well.
  if (lower == "/flash5" || lower == "/f:") {
    e.Location = 0x5C000;
    return e;
  }
  if (lower == "/any") {
    e.AnyMovie = true;
    return e;
  }
  e.Console = "-- Error: invalid parameters!\r\n\r\n";
  return e;
}

[[noreturn]] void Mismatch(const std::string& typed, const char* what) {
  std::fprintf(stderr, "mismatch (%s) for argument of %zu bytes\n", what, typed.size());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ArgumentPlatform platform{};
  static ScopedPlatform scope(platform);
  platform.Argument.assign(reinterpret_cast<const char*>(data), size);
  platform.Console.clear();
  static RunState state;
  state.AutoSearch = !state.AutoSearch;
  state.AnyMovie = !state.AnyMovie;
  state.Location = 12345;

  bool raised = false;
  try {
    ParseOptions(state);
  } catch (const Exception&) {
    raised = true;
  }
  FlushLog(state);
  const Expected e = Reference(platform.Argument);
  if (platform.Console != e.Console) Mismatch(platform.Argument, "console");
  if (raised != !e.Console.empty()) Mismatch(platform.Argument, "raised");
  if (!raised && (state.AutoSearch != e.AutoSearch || state.AnyMovie != e.AnyMovie ||
                  state.Location != e.Location))
    Mismatch(platform.Argument, "location");
  return 0;
}
