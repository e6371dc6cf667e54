// What kind of file holds the movies: a Windows executable (PE), a Linux one (ELF), a
// macOS one (Mach-O) or anything else (data), told from its first bytes; where an ELF
// image ends; and the header behind which a Linux projector keeps its movie. Functions
// over bytes, like movie.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie.h"

enum class Container { Pe, Elf, MachO, Data };

// The bytes ContainerOf looks at.
constexpr std::size_t ContainerBytes = 8;

// The container whose magic stands in the first `available` bytes of a file (at most
// ContainerBytes are looked at):
//  - Pe: "MZ";
//  - Elf: "\x7F" "ELF";
//  - MachO: FE ED FA CE or FE ED FA CF (32- or 64-bit), in either byte order; or the
//    universal CA FE BA BE followed by a big-endian count of architectures from 1 to 20
//    (Java's class files share the magic, and follow it with their version, 45 or more);
//  - Data: anything else, a file too short for a magic included.
Container ContainerOf(const unsigned char* first, std::size_t available);

// "pe", "elf", "mach-o" or "data".
const char* ContainerName(Container container);

// Where an ELF image ends: the later of the section header table's end (e_shoff +
// e_shnum x e_shentsize) and the largest p_offset + p_filesz of the program headers, no
// further than the file's end; both classes (32- and 64-bit), both byte orders. 0 ("no
// image") when the file is no ELF file, its header is cut short or names another class
// or byte order, its program header table or section header table does not lie wholly
// inside the file, or its program header entries are too short to hold p_offset and
// p_filesz. Sums that would pass 2^64 count as past the file.
std::int64_t ElfImageEnd(ByteSource& file, std::int64_t fileSize);

// A Linux projector's header, right after the ELF image: the movie's length M as a
// little-endian 32-bit number then 56 34 12 FA (8 bytes, 32-bit players), or M as a
// 64-bit number then 56 34 12 FA FF FF FF FF (16 bytes, 64-bit players). The movie
// follows the header.
struct ProjectorHeader {
  std::int64_t MovieAt = -1; // where the movie begins; -1 when there is no header
  std::int64_t Length = 0;   // M
};

// The header at `imageEnd` of a file of `fileSize` bytes, when one stands there whose M
// is at least 15 and fits between the header's end and the file's end.
ProjectorHeader ElfProjectorHeader(ByteSource& file, std::int64_t imageEnd, std::int64_t fileSize);
