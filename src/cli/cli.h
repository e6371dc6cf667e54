// The command line that names what to process: swfpull [OPTIONS] PATH...
// It sits beside the folder run, which keeps its arguments and every line it has; both
// extract through the same core.
#pragma once

#include <cstdint>
#include <string>

// True when `argument` is one of the command line's options: a defined long option
// ("--json", "--at=5"), or a defined short one, alone or with others or its value after
// it ("-r", "-rn", "-oDIR").
bool IsCommandLineOption(const std::string& argument);

// True when the arguments open the command line rather than the folder run (whose own
// arguments are asked about first): the first argument is one of the command line's
// options or names an existing file or folder.
bool OpensCommandLine();

// Runs the command line; returns the exit status: 0 when every executable gave its movie,
// 1 when some gave none and nothing failed, 2 for a usage error or a failure.
int RunCommandLine();

// An offset as --at takes it: decimal digits, or "0x" and hexadecimal digits; false for
// anything else or a value past 2^63 - 1.
bool ParseOffset(const std::string& text, std::int64_t& value);

// A JSON string for a name. Valid UTF-8 is written as it is (control characters, quotes
// and backslashes escaped); a byte that is not part of a UTF-8 character becomes the
// escape \udcXX (XX the byte), so that every name has its own string and
// Python's os.fsencode gives its bytes back. With `wide`, a three-byte form of a UTF-16
// surrogate (a Windows name's unpaired surrogate) is written as that surrogate's escape.
std::string JsonName(const std::string& name, bool wide);

// Whether the run waits for Enter before it ends: only when it has a console of its own
// (a drop on the program) and reads its standard input from that console.
bool WaitsBeforeClosing(bool consoleOfItsOwn, bool stdinIsConsole);
