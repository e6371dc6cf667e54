#include "decoders.h"

#include "lzma.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace {

class ZlibDecoder final : public BodyDecoder {
public:
  explicit ZlibDecoder(ZlibForm form) : bits_(form == ZlibForm::Raw ? -15 : 15) {}
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&z_);
  }

  bool Start(const unsigned char* properties, std::uint64_t expected) override {
    (void)properties, (void)expected; // the stream's own end and checksum say when it is whole
    started_ = ready_ ? inflateReset(&z_) == Z_OK : (ready_ = inflateInit2(&z_, bits_) == Z_OK);
    return started_;
  }

  Status Decode(const unsigned char* in, std::size_t inSize, std::size_t& consumed,
                unsigned char* out, std::size_t outSize, std::size_t& produced) override {
    consumed = produced = 0;
    if (!started_) return Status::Failed;
    // zlib counts in 32 bits: a larger piece is taken in part.
    const auto inTurn = static_cast<uInt>(std::min<std::size_t>(inSize, UINT_MAX));
    const auto outTurn = static_cast<uInt>(std::min<std::size_t>(outSize, UINT_MAX));
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = inTurn;
    z_.next_out = out;
    z_.avail_out = outTurn;
    const int result = inflate(&z_, Z_NO_FLUSH);
    consumed = inTurn - z_.avail_in;
    produced = outTurn - z_.avail_out;
    switch (result) {
    case Z_STREAM_END:
      return Status::Ended;
    case Z_OK:
    case Z_BUF_ERROR: // no progress was possible: more input or more room is needed
      return Status::Going;
    case Z_DATA_ERROR:
      // zlib tells a checksum that does not hold only by its message.
      if (z_.msg != nullptr && std::strcmp(z_.msg, "incorrect data check") == 0)
        return Status::BadChecksum;
      return Status::Failed;
    default: // a preset dictionary, no memory
      return Status::Failed;
    }
  }

private:
  int bits_;
  z_stream z_{};
  bool ready_ = false;   // inflateInit has succeeded: inflateEnd is owed
  bool started_ = false; // the last Start succeeded
};

} // namespace

std::unique_ptr<BodyDecoder> MakeZlibDecoder(ZlibForm form) {
  return std::make_unique<ZlibDecoder>(form);
}

std::unique_ptr<BodyDecoder> MakeDecoder(MovieKind kind) {
  return kind == MovieKind::Zws ? MakeLzmaDecoder() : MakeZlibDecoder();
}
