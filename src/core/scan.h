// The vector searches of both scans: the movie marker (seven zero bytes and "FWS") and
// the movie headers ("FWS", "CWS", "ZWS") that pass the quick checks.
#pragma once

#include <cstddef>
#include <cstdint>

// The first window start w >= from (and w + 10 <= size) at which IsMovieMarker holds,
// or NoMarker. Tests the windows in increasing order, several at a time.
constexpr std::size_t NoMarker = static_cast<std::size_t>(-1);
std::size_t FindMarker(const unsigned char* data, std::size_t size, std::size_t from);

// The first header offset w, from <= w <= last, at which QuickHeaderCheck passes, or
// NoHeader. `data` holds `size` bytes from file offset `offset` of a file of `fileSize`
// bytes, and reaches HeaderBytes past `last` or the file's end. Offsets are tested in
// increasing order; the fields that need no more than the header (signature, version,
// the zlib header's first byte, whether L or C can fit the file) are tested many offsets
// at a time.
constexpr std::size_t NoHeader = static_cast<std::size_t>(-1);
std::size_t FindMovieHeader(const unsigned char* data, std::size_t size, std::size_t from,
                            std::size_t last, std::int64_t offset, std::int64_t fileSize);
