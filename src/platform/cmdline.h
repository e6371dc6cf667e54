// Cutting a Windows command line into arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Every argument after the program's name, by the usual rules of Windows programs (those
// CommandLineToArgvW and the C runtime follow). The program's name runs to the next
// double quote when it starts with one, else to the first space or tab, and knows no
// escape. Then spaces and tabs separate arguments outside double quotes; a double quote
// opens or closes a quoted part and is dropped; 2n backslashes before a double quote
// are n backslashes and the quote does its work, 2n+1 are n backslashes and a literal
// quote; backslashes before anything else are themselves; inside a quoted part, two
// double quotes are one literal quote and the part goes on (as the C runtime reads
// them). `line` is UTF-8 (or any encoding whose bytes below 128 are ASCII).
std::vector<std::string> SplitCommandLine(std::string_view line);
