// What every part of the core shares: its exceptions, the error a failed file operation
// carries, and the movie marker.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The general failure, with a message.
class Exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return message_; }

private:
  std::string message_;
};

// Why a file operation failed: the system said so (with its own code), or one of our
// own causes, which have no system code.
enum class IoFault {
  None,
  System,     // the system's code says why
  ShortRead,  // a read got fewer bytes than asked: the file ended early
  ShortWrite, // a write put fewer bytes than asked
  NotOpen,    // an operation on a file that is not open
};

// Whose a failed file operation was: the file read (an input) or the file written.
enum class IoSide { Input, Output };

// A failure as results carry it: the cause, the system's code when the system failed, and
// whose file it was.
struct IoError {
  IoFault Fault = IoFault::None;
  int SystemCode = 0;
  IoSide Side = IoSide::Input;
};

// A failed file operation.
class EInOutError : public Exception {
public:
  // The system failed with `code`, on the `side` file.
  explicit EInOutError(int systemCode, IoSide side = IoSide::Input)
      : Exception("I/O error"), error_{IoFault::System, systemCode, side} {}
  // One of our own causes.
  explicit EInOutError(IoFault fault, IoSide side = IoSide::Input)
      : Exception("I/O error"), error_{fault, 0, side} {}

  const IoError& Error() const { return error_; }
  IoFault Fault() const { return error_.Fault; }
  IoSide Side() const { return error_.Side; }
  // The error code of the file operation's contract: the system's own, or 100 for a
  // short read, 101 for a short write, 103 for a file that is not open. Only tests look
  // at it; a message goes by Error(), which keeps our causes apart from the system's.
  int Code() const;

private:
  IoError error_;
};

constexpr std::size_t WindowSize = 10;

// True when the ten bytes at `window` are seven zero bytes and "FWS".
bool IsMovieMarker(const unsigned char* window);
