// AVX2 versions of the red and blue exchange: thirty-two bytes shuffled at a time for 32-bit pixels, and for
// 24-bit pixels two windows of five pixels (each lane holds one).
#include <immintrin.h>

#include "tvcodec/codec/codec_tiff_swap.h"

void Codec_SwapRedBlue32_Avx2(uint8_t* pixels, size_t count) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                         10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 8 <= count; i += 8, pixels += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_shuffle_epi8(v, order));
  }
  Codec_SwapRedBlue32_Plain(pixels, count - i);
}

// The low lane takes bytes 0 to 15 and the high lane bytes 15 to 30, five pixels each: ten pixels a step. Each
// lane's last byte is written back unchanged; the high lane is stored second, so byte 15 ends up exchanged.
void Codec_SwapRedBlue24_Avx2(uint8_t* pixels, size_t count) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15, 2, 1, 0, 5, 4, 3, 8, 7,
                                         6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 11 <= count; i += 10, pixels += 30) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 15));
    const __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 15), _mm256_extracti128_si256(v, 1));
  }
  Codec_SwapRedBlue24_Plain(pixels, count - i);
}
