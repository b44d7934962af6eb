// The vector row kernels of gdi_mask_rows.h written once over a width W: MaskLanes16 (sixteen mask bytes and four
// pixels at a time) compiled in gdi_mask_rows_sse41.cpp, MaskLanes32 (thirty-two bytes and eight pixels) in
// gdi_mask_rows_avx2.cpp. Included only by those two sources; everything here has internal linkage, so that no code
// built for one instruction set is shared with the other.
#ifndef TV_PLATFORM_WIN32_GDI_MASK_ROWS_SIMD_H
#define TV_PLATFORM_WIN32_GDI_MASK_ROWS_SIMD_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "gdi_mask_rows.h"

namespace gdi {

namespace {

// A width: its vector V of kBytes bytes, kAll with a bit for each of its bytes, and the few operations the kernels
// take from it.
struct MaskLanes16 {
  using V = __m128i;
  static constexpr int kBytes = 16;
  static constexpr uint32_t kAll = 0xFFFFu;
  static V Zero() { return _mm_setzero_si128(); }
  static V Splat(uint32_t pixel) { return _mm_set1_epi32(static_cast<int>(pixel)); }
  static V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
  static void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
  // A bit for each byte of v that is zero.
  static uint32_t ZeroBytes(V v, V zero) { return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))); }
};

#ifdef __AVX2__
struct MaskLanes32 {
  using V = __m256i;
  static constexpr int kBytes = 32;
  static constexpr uint32_t kAll = ~0u;
  static V Zero() { return _mm256_setzero_si256(); }
  static V Splat(uint32_t pixel) { return _mm256_set1_epi32(static_cast<int>(pixel)); }
  static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
  static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
  static uint32_t ZeroBytes(V v, V zero) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)));
  }
  // The first four pixels of a splat.
  static __m128i Low(V v) { return _mm256_castsi256_si128(v); }
};
#endif

// Calls run(start, end) for each run of nonzero bytes among the first `count` bytes of the mask row, left to right,
// and clears the row up to the end of its last block.
template <class W, class Run>
inline void WalkRow(uint8_t* mask, int count, Run run) {
  using V = typename W::V;
  const V zero = W::Zero();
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
    if (covered == W::kAll) {
      if (open < 0) open = block;
      return;
    }
    const uint32_t uncovered = ~covered & W::kAll;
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
    uint8_t* at = mask + block;
    const uint32_t marked = ~W::ZeroBytes(W::Load(at), zero) & W::kAll;
    if (marked != 0) W::Store(at, zero);
    return marked;
  };
  int block = 0;
  for (; block + W::kBytes <= count; block += W::kBytes) step(block, marks(block));
  // The last block's bytes past the row's pixels are cleared but not painted, and so are the rest of the row's
  // kMaskBlock bytes (one more block where the vector is half as long).
  if (block < count) {
    step(block, marks(block) & ((1u << (count - block)) - 1));
    block += W::kBytes;
  }
  static_assert(kMaskBlock == W::kBytes || kMaskBlock == 2 * W::kBytes, "a mask block is one or two vectors");
  if constexpr (W::kBytes < kMaskBlock) {
    if (block < static_cast<int>(MaskStride(count))) marks(block);
  }
  if (open >= 0) run(open, count);
}

// Writes the pixel into [0, n) of the row, n > 0: whole vectors, then the last vector's pixels again for what is
// left; four pixels from each end of a run shorter than a 32-byte vector.
template <class W>
inline void Fill(uint32_t* out, int n, uint32_t pixel, typename W::V splat) {
  constexpr int kPixels = W::kBytes / 4;
  if (n < 4) {
    for (int x = 0; x < n; ++x) out[x] = pixel;
    return;
  }
  if constexpr (kPixels > 4) {
    if (n <= kPixels) {
      const __m128i four = W::Low(splat);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), four);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 4), four);
      return;
    }
  }
  int x = 0;
  for (; x + kPixels <= n; x += kPixels) W::Store(out + x, splat);
  if (x < n) W::Store(out + n - kPixels, splat);
}

// The kernels of gdi_mask_rows.h at width W.
template <class W>
int MaskRunsOf(uint8_t* mask, int count, int32_t* bounds) {
  int runs = 0;
  WalkRow<W>(mask, count, [&](int start, int end) {
    bounds[2 * runs] = start;
    bounds[2 * runs + 1] = end;
    ++runs;
  });
  return runs;
}

template <class W>
void PaintMask32Of(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                   uint32_t pixel) {
  const typename W::V splat = W::Splat(pixel);
  for (int r = 0; r < rows; ++r, mask += maskStride, out += outStride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out);
    WalkRow<W>(mask, count, [&](int start, int end) { Fill<W>(row + start, end - start, pixel, splat); });
  }
}

}  // namespace

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_MASK_ROWS_SIMD_H
