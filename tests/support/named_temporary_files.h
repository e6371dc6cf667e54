// Makes temporary files named ones for the life of a scope, as on a file system that makes
// no unnamed file, so that the tests reach that way on every system. Windows names every
// temporary file already.
#pragma once

#if !defined(_WIN32)
#include "posix.h"
#endif

class NamedTemporaryFiles {
public:
  NamedTemporaryFiles() { Allow(false); }
  ~NamedTemporaryFiles() { Allow(true); }
  NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
  NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;

private:
  static void Allow([[maybe_unused]] bool unnamed) {
#if !defined(_WIN32)
    SetUnnamedTemporaryFiles(unnamed);
#endif
  }
};
