// Cutting the first argument out of a Windows command line.
#pragma once

#include <cstddef>
#include <string>

// Length in bytes of the character that starts at `p` (at least 1, never past the
// terminating zero). The Windows program passes a walk built on CharNextA.
using CharLength = std::size_t (*)(const char* p);

std::size_t SingleByteChar(const char* p);

// Returns the first argument of `line` (the piece after the program's name):
// bytes 1 to 32 separate; runs of separators and empty "" pairs are skipped before
// each piece; a double quote opens a part that runs to the next double quote (or the
// end), whose bytes belong to the piece and whose quotes are dropped; there is no
// escape character. "" when there is no such piece.
std::string FirstCommandLineArgument(const char* line, CharLength next = SingleByteChar);
