// SSE4.1 versions of the red and blue exchange: sixteen bytes shuffled at a time.
#include <smmintrin.h>

#include "tvcodec/codec/codec_tiff_swap.h"

void Codec_SwapRedBlue32_Sse41(uint8_t* pixels, size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 4 <= count; i += 4, pixels += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_shuffle_epi8(v, order));
  }
  Codec_SwapRedBlue32_Plain(pixels, count - i);
}

// Five pixels (fifteen bytes) a step through a sixteen-byte window whose last byte is written back unchanged; the
// window needs a sixth pixel behind the five.
void Codec_SwapRedBlue24_Sse41(uint8_t* pixels, size_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 6 <= count; i += 5, pixels += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_shuffle_epi8(v, order));
  }
  Codec_SwapRedBlue24_Plain(pixels, count - i);
}
