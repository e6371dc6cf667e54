#include "lzma.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lzma_sdk.h"

namespace {

// How large the dictionary is when a stream first needs one.
constexpr std::size_t FirstDictionary = 64 * 1024;

// The most bits of literal context and position together that a stream may use.
constexpr unsigned LargestContext = 4;

void* AllocateProbabilities(void*, std::size_t size) {
  return std::malloc(size);
}
void FreeProbabilities(void*, void* address) {
  std::free(address);
}

// Stands for the input when there is none, so the SDK never copies from a null pointer.
const unsigned char NoInput = 0;

} // namespace

struct LzmaDecoder::State {
  enum class Phase { Idle, Going, Ended, Failed };

  CLzmaDec Decoder;
  ISzAlloc Allocator{AllocateProbabilities, FreeProbabilities};
  unsigned char* Dictionary = nullptr;
  std::size_t Capacity = 0; // bytes allocated for the dictionary
  std::size_t Size = 0;     // the bytes of it this stream uses so far
  std::size_t Full = 0;     // the most this stream's dictionary grows to
  std::uint64_t Expected = 0;
  std::uint64_t Given = 0;
  Phase Now = Phase::Idle;

  State() { LzmaDec_Construct(&Decoder); }
  ~State() {
    LzmaDec_FreeProbs(&Decoder, &Allocator);
    std::free(Dictionary);
  }

  // The output has reached the dictionary's end: it grows while it is below Full, and
  // wraps round when it is not. Growing keeps what it holds, at the same places: until
  // the first wrap the stream's bytes lie from 0 on, so every distance the decoder allows
  // (less than the bytes given) still reaches its byte. Every stream grows by the same
  // steps, whatever an earlier one left allocated: the decoder's calls end where the
  // dictionary does, and the bytes of a call that meets an error are not given, so what
  // a failing stream gives must not hang on the streams before it.
  void MakeRoom() {
    if (Size >= Full) {
      Decoder.dicPos = 0;
      return;
    }
    const std::size_t next = std::min(Full, std::max(FirstDictionary, Size * 2));
    if (next > Capacity) {
      void* grown = std::realloc(Dictionary, next);
      if (grown == nullptr) throw std::bad_alloc();
      Dictionary = static_cast<unsigned char*>(grown);
      Capacity = next;
    }
    Size = next;
    Decoder.dic = Dictionary;
    Decoder.dicBufSize = Size;
  }
};

LzmaDecoder::LzmaDecoder() : state_(std::make_unique<State>()) {}
LzmaDecoder::~LzmaDecoder() = default;

bool LzmaDecoder::Start(const unsigned char* properties, std::uint64_t expected) {
  State& s = *state_;
  s.Now = State::Phase::Failed;
  CLzmaProps claimed;
  if (LzmaProps_Decode(&claimed, properties, LZMA_PROPS_SIZE) != SZ_OK) return false;
  if (claimed.lc + claimed.lp > LargestContext) return false;
  if (LzmaDec_AllocateProbs(&s.Decoder, properties, LZMA_PROPS_SIZE, &s.Allocator) != SZ_OK)
    return false;
  // The decoder refuses any distance beyond its dictionary size, so the cap is the
  // furthest a match may reach back.
  s.Decoder.prop.dicSize =
      static_cast<UInt32>(std::min<std::uint64_t>(s.Decoder.prop.dicSize, LzmaDictionaryCap));
  s.Full = static_cast<std::size_t>(std::min<std::uint64_t>(s.Decoder.prop.dicSize, expected));
  s.Expected = expected;
  s.Given = 0;
  // The dictionary kept from an earlier stream serves this one, which starts with none
  // of it and grows into it (MakeRoom).
  s.Size = 0;
  s.Decoder.dic = s.Dictionary;
  s.Decoder.dicBufSize = 0;
  LzmaDec_Init(&s.Decoder);
  s.Now = State::Phase::Going;
  return true;
}

BodyDecoder::Status LzmaDecoder::Decode(const unsigned char* in, std::size_t inSize,
                                        std::size_t& consumed, unsigned char* out,
                                        std::size_t outSize, std::size_t& produced) {
  consumed = 0;
  produced = 0;
  State& s = *state_;
  if (s.Now != State::Phase::Going)
    return s.Now == State::Phase::Ended ? Status::Ended : Status::Failed;
  if (inSize == 0) in = &NoInput;
  const auto room =
      static_cast<std::size_t>(std::min<std::uint64_t>(outSize, s.Expected - s.Given));
  CLzmaDec& d = s.Decoder;
  for (;;) {
    if (s.Given == s.Expected) {
      s.Now = State::Phase::Ended;
      return Status::Ended;
    }
    if (produced == room) return Status::Going;
    if (d.dicPos == d.dicBufSize) s.MakeRoom();
    const SizeT start = d.dicPos;
    const SizeT limit = start + std::min<SizeT>(room - produced, d.dicBufSize - start);
    SizeT taken = inSize - consumed;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToDic(&d, limit, in + consumed, &taken, LZMA_FINISH_ANY, &status);
    const std::size_t got = d.dicPos - start;
    if (got != 0) std::memcpy(out + produced, s.Dictionary + start, got);
    consumed += taken;
    produced += got;
    s.Given += got;
    if (result != SZ_OK) {
      s.Now = State::Phase::Failed;
      return Status::Failed;
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      s.Now = State::Phase::Ended;
      return Status::Ended;
    }
    // All the input is taken (or none can be): more output needs more of it.
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT || (got == 0 && taken == 0)) break;
  }
  if (s.Given == s.Expected) {
    s.Now = State::Phase::Ended;
    return Status::Ended;
  }
  return Status::Going;
}

std::size_t LzmaDecoder::DictionaryBytes() const {
  return state_->Capacity;
}

std::unique_ptr<BodyDecoder> MakeLzmaDecoder() {
  return std::make_unique<LzmaDecoder>();
}

std::uint64_t LzmaTableEntries(const unsigned char* properties) {
  CLzmaProps claimed;
  if (LzmaProps_Decode(&claimed, properties, LZMA_PROPS_SIZE) != SZ_OK) return 0;
  if (claimed.lc + claimed.lp > LargestContext) return 0;
  return 1846 + (std::uint64_t{768} << (claimed.lc + claimed.lp));
}
