/*
 * Exchanges red and blue in place in rows of 32-bit and 24-bit pixels. The plain loops swap bytes
 * 0 and 2 of each pixel and also finish the SIMD kernels' leftover pixels. Each entry-point call
 * asks TV_ActiveIsa anew and runs the AVX2, SSE4.1 or plain pair.
 */
#include "tvcodec/codec/codec_tiff_swap.h"

#include <utility>

#include "tvisa/tv_isa.h"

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

// The versions of the active instruction set.
SwapKernels Kernels() {
  // Any instruction set other than AVX2 or SSE4.1 falls back to the plain loops.
  switch (TV_ActiveIsa()) {
    case TV_Isa::Avx2:
      return {Codec_SwapRedBlue32_Avx2, Codec_SwapRedBlue24_Avx2};
    case TV_Isa::Sse41:
      return {Codec_SwapRedBlue32_Sse41, Codec_SwapRedBlue24_Sse41};
    default:
      return {Codec_SwapRedBlue32_Plain, Codec_SwapRedBlue24_Plain};
  }
}

}  // namespace

void Codec_SwapRedBlue32(uint8_t* pixels, size_t count) { Kernels().swap32(pixels, count); }

void Codec_SwapRedBlue24(uint8_t* pixels, size_t count) { Kernels().swap24(pixels, count); }
