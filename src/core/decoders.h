// The decoders of compressed movies' bodies, behind the BodyDecoder interface.
#pragma once

#include <memory>

#include "decoder.h"
#include "movie.h"

// A CWS movie's body: one zlib stream, whose 2-byte header zlib reads and whose Adler-32
// it checks before it says the stream has Ended (Checked); or, Raw, the deflate data alone,
// after that header, with no checksum summed or read: the cheap first look of a search.
// zlib's state is made by the first Start, so a decoder that is never started costs
// nothing.
enum class ZlibForm { Checked, Raw };
std::unique_ptr<BodyDecoder> MakeZlibDecoder(ZlibForm form = ZlibForm::Checked);

// The decoder for a movie of `kind`: zlib's for CWS, LZMA's (lzma.h) for ZWS, and for
// FWS one that is never started (an FWS movie is copied as it is).
std::unique_ptr<BodyDecoder> MakeDecoder(MovieKind kind);
