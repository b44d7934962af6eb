// The row kernels with AVX2: thirty-two mask bytes and eight pixels at a time.
#include <immintrin.h>

#include "gdi_mask_rows.h"

namespace gdi {

namespace {

// Calls run(start, end) for each run of nonzero bytes among the first `count` bytes of the mask row, left to right,
// and clears the row up to the end of its last block.
template <class Run>
inline void WalkRow(uint8_t* mask, int count, Run run) {
  const __m256i zero = _mm256_setzero_si256();
  // The start of the run that the blocks read so far end in, or -1.
  int open = -1;
  // Takes the covered pixels of the block at `block`, bit i standing for pixel block + i: runs begin and end where
  // the bits change.
  auto step = [&](int block, uint32_t covered) {
    if (covered == 0) {
      if (open >= 0) run(open, block);
      open = -1;
      return;
    }
    if (covered == ~0u) {
      if (open < 0) open = block;
      return;
    }
    const uint32_t uncovered = ~covered;
    for (int p = 0;;) {
      const uint32_t rest = (open < 0 ? covered : uncovered) >> p;
      if (rest == 0) break;
      p += __builtin_ctz(rest);
      if (open < 0) {
        open = block + p;
      } else {
        run(open, block + p);
        open = -1;
      }
    }
  };
  auto marks = [&](int block) {
    __m256i* at = reinterpret_cast<__m256i*>(mask + block);
    const uint32_t marked =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), zero)));
    if (marked != 0) _mm256_storeu_si256(at, zero);
    return marked;
  };
  int block = 0;
  for (; block + 32 <= count; block += 32) step(block, marks(block));
  // The last block's bytes past the row's pixels are cleared but not painted.
  if (block < count) step(block, marks(block) & ((1u << (count - block)) - 1));
  if (open >= 0) run(open, count);
}

// Writes the pixel into [0, n) of the row, n > 0: four pixels from each end of a short run, else groups of eight
// and the last eight pixels again for what is left.
inline void Fill(uint32_t* out, int n, uint32_t pixel, __m256i eight) {
  if (n < 4) {
    for (int x = 0; x < n; ++x) out[x] = pixel;
    return;
  }
  if (n <= 8) {
    const __m128i four = _mm256_castsi256_si128(eight);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 4), four);
    return;
  }
  int x = 0;
  for (; x + 8 <= n; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), eight);
  if (x < n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 8), eight);
}

}  // namespace

int MaskRunsAvx2(uint8_t* mask, int count, int32_t* bounds) {
  int runs = 0;
  WalkRow(mask, count, [&](int start, int end) {
    bounds[2 * runs] = start;
    bounds[2 * runs + 1] = end;
    ++runs;
  });
  return runs;
}

void PaintMask32Avx2(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                     uint32_t pixel) {
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(pixel));
  for (int r = 0; r < rows; ++r, mask += maskStride, out += outStride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out);
    WalkRow(mask, count, [&](int start, int end) { Fill(row + start, end - start, pixel, eight); });
  }
}

}  // namespace gdi
