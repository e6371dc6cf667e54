// The process and its console: the clock, the program's own path and arguments, the
// standard streams, and the text of a system error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The standard streams the command line writes its text to.
enum class TextStream { Output, Error };

class ProcessServices {
public:
  virtual ~ProcessServices() = default;

  virtual std::uint32_t TickCount() = 0; // milliseconds, wrapping at 2^32
  virtual std::string OwnPath() = 0;     // full path of the running program
  // Every argument after the program's name, as the command line reads them: argv on
  // POSIX; on Windows the Unicode command line split by the usual rules of Windows
  // programs (backslashes escape only double quotes).
  virtual std::vector<std::string> Arguments() = 0;

  // The command line's text, UTF-8: written as Unicode to a Windows console, as bytes
  // anywhere else. The system's code when the write failed, else 0.
  virtual int TextWrite(TextStream stream, const char* data, std::size_t size) = 0;
  // True for the code of a write to a pipe whose reader has gone.
  virtual bool IsBrokenPipe(int code) = 0;
  virtual bool TextIsTerminal(TextStream stream) = 0;
  // True when the standard input is a terminal (a console).
  virtual bool StdinIsTerminal() = 0;
  // One byte of the standard input, or -1 at its end or on failure.
  virtual int StdinReadByte() = 0;
  // True when the program was started on a console of its own, which holds this process
  // alone (Windows: a drop on the program, a double-click); never on POSIX.
  virtual bool ConsoleOfItsOwn() = 0;
  // The text of a system error code, or of one of our own (files.h), without a final
  // period or line end.
  virtual std::string ErrorText(int code) = 0;
  // The user's Documents folder (Windows), as a full path; "" where the system has none
  // (POSIX) or cannot say.
  virtual std::string DocumentsFolder() = 0;
};

// The process services in use: the system's own unless a test installed others.
ProcessServices& Process();

// Reads and discards one line of the standard input: up to a line feed, a carriage
// return and a line feed, a carriage return at the input's end, a Ctrl-Z, or the end.
void WaitForEnter();
