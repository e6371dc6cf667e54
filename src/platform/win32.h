// Pieces of the Windows platform that its tests look at directly.
#pragma once

#include <cstddef>
#include <string>

// Length of the character at `p` in the system's code page, as CharNextA walks it:
// a double-byte character counts 2, never running past the terminating zero.
std::size_t SystemCharLength(const char* p);

// A name (UTF-8) as the ANSI calls give it in `codePage`: the code page's best fit for
// a character it lacks, its default character ("?") where it has none. LogName uses
// the code page of the file functions.
std::string LogNameIn(unsigned codePage, const std::string& name);
