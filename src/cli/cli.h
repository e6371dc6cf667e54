// The command line that names what to process: swfpull [OPTIONS] PATH...
// It sits beside the folder run, which keeps its arguments and every line it has; both
// extract through the same core.
#pragma once

#include <string>
#include <vector>

// True when `arguments` open the command line rather than the folder run (whose own
// arguments are asked about first): the first that is not empty begins with "--", is one
// of the command line's short options, or names anything that exists.
bool OpensCommandLine(const std::vector<std::string>& arguments);

// Runs the command line; returns the exit status: 0 when every file gave its movie, 1 when
// some gave none and nothing failed, 2 for a usage error or a failure.
int RunCommandLine();

// Whether the run waits for Enter before it ends: only when it has a console of its own
// (a drop on the program) and reads its standard input from that console.
bool WaitsBeforeClosing(bool consoleOfItsOwn, bool stdinIsConsole);
