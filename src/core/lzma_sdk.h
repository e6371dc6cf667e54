// The LZMA SDK's decoder, as the core and its tests include it. Its types include
// <windows.h> on Windows, for one type none of them uses: the smallest part of it, and
// without its min and max macros.
#pragma once

#if defined(_WIN32) && !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX
#endif
#include "LzmaDec.h"
