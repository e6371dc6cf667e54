// Pieces of the Windows platform that its tests look at directly.
#pragma once

#include <cstddef>

// Length of the character at `p` in the system's code page, as CharNextA walks it:
// a double-byte character counts 2, never running past the terminating zero.
std::size_t SystemCharLength(const char* p);
