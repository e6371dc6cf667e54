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

// A failure as results carry it: the cause, and the system's code when the system failed.
struct IoError {
  IoFault Fault = IoFault::None;
  int SystemCode = 0;
};

// A failed file operation.
class EInOutError : public Exception {
public:
  // The system failed with `code`.
  explicit EInOutError(int systemCode)
      : Exception("I/O error"), error_{IoFault::System, systemCode} {}
  // One of our own causes.
  explicit EInOutError(IoFault fault) : Exception("I/O error"), error_{fault, 0} {}

  const IoError& Error() const { return error_; }
  IoFault Fault() const { return error_.Fault; }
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
