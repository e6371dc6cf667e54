// The calls the folder run makes of the system and nothing else does: its console log,
// its first argument cut by its own rules, its report and its folder search.
#pragma once

#include <cstddef>
#include <string>

#include "files.h"

class FolderRunServices {
public:
  virtual ~FolderRunServices() = default;

  // Writes all bytes to the standard output; false when that failed (ignored by callers).
  virtual bool ConsoleWrite(const char* data, std::size_t size) = 0;
  // True when the standard output is a terminal (a console window), not a file or a pipe.
  virtual bool ConsoleIsTerminal() = 0;
  // The first command-line argument, "" if none.
  virtual std::string FirstArgument() = 0;
  // A name as the folder run logs it: on Windows in the ANSI code page, with "?" for a
  // character it cannot hold (what the ANSI calls show); the name itself elsewhere.
  virtual std::string LogName(const std::string& name) = 0;

  // The report `name` in the current folder, created anew for writing only, and refused
  // while another run holds it.
  virtual int ReportCreate(const std::string& name, FileHandle& handle) = 0;

  // The folder search over the current folder's entries that match `pattern` ("*.exe"),
  // skipping directories, hidden and system entries. False when there is no (further)
  // entry or it failed.
  virtual bool FolderFirst(const std::string& pattern, std::string& name) = 0;
  virtual bool FolderNext(std::string& name) = 0;
  virtual void FolderClose() = 0;
};

// The folder run's services in use: the system's own unless a test installed others.
FolderRunServices& FolderRunCalls();
