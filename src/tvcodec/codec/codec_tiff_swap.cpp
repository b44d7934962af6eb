#include "tvcodec/codec/codec_tiff_swap.h"

#include <atomic>
#include <utility>

#include "tvhal/tvhal_isa.h"

void Codec_SwapRedBlue32_Plain(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 4) std::swap(pixels[0], pixels[2]);
}

void Codec_SwapRedBlue24_Plain(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 3) std::swap(pixels[0], pixels[2]);
}

namespace {

struct SwapKernels {
  void (*swap32)(uint8_t*, size_t);
  void (*swap24)(uint8_t*, size_t);
};

SwapKernels KernelsFor(TVHAL_Isa isa) {
  switch (isa) {
    case TVHAL_Isa::Avx2:
      return {Codec_SwapRedBlue32_Avx2, Codec_SwapRedBlue24_Avx2};
    case TVHAL_Isa::Sse41:
      return {Codec_SwapRedBlue32_Sse41, Codec_SwapRedBlue24_Sse41};
    default:
      return {Codec_SwapRedBlue32_Plain, Codec_SwapRedBlue24_Plain};
  }
}

// The table of the active instruction set, rebuilt when the choice changes.
const SwapKernels& Kernels() {
  static thread_local SwapKernels kernels = KernelsFor(TVHAL_ActiveIsa());
  static thread_local uint32_t generation = TVHAL_IsaGeneration();
  const uint32_t now = TVHAL_IsaGeneration();
  if (now != generation) {
    kernels = KernelsFor(TVHAL_ActiveIsa());
    generation = now;
  }
  return kernels;
}

}  // namespace

void Codec_SwapRedBlue32(uint8_t* pixels, size_t count) { Kernels().swap32(pixels, count); }

void Codec_SwapRedBlue24(uint8_t* pixels, size_t count) { Kernels().swap24(pixels, count); }
