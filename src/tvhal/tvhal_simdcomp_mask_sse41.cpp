/*
 * Joins a source's coverage into an 8-bit mask row, 16 pixels a step. Each class's set-line call
 * hands LoadRows an alpha row (given, taken from byte 3 of 4-byte pixels, or none) with the mask
 * and clip rows. Composite then unions them on those planes, and GetResult copies the mask back
 * unless the rows were used in place. LoadRows must run before Composite for each row, since it
 * sets the planes Composite reads.
 */
#include "tvhal/tvhal_simdcomp_mask.h"

#include "tvcrt/tv_extension.h"
#include "tvhal/tvhal_simd_lanes.h"
#include "tvhal/tvhal_simdcomp_frame.h"

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The caller's source rows are read only; planes that point at them are never written.
inline uint8_t* RowPlane(const uint8_t* row) { return const_cast<uint8_t*>(row); }

// mask = mask + s - mask s / 255 over count pixels, s being the coverage plane, times the clip plane / 255 when
// kClip.
template <bool kClip>
void UnionKernel(uint8_t* mask, const uint8_t* coverage, const uint8_t* clip, int32_t count) {
  // Each step splits 16 bytes into two halves of eight 16-bit lanes, so products up to 255 times
  // 255 fit before the divide by 255.
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i m = Load(mask + i);
    const __m128i s = Load(coverage + i);
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
      __m128i a = h ? TVHAL_SIMD_WidenHigh(s) : TVHAL_SIMD_WidenLow(s);
      if (kClip) {
        const __m128i c = h ? TVHAL_SIMD_WidenHigh(Load(clip + i)) : TVHAL_SIMD_WidenLow(Load(clip + i));
        const __m128i covered = _mm_mullo_epi16(c, a);
        // Example: clip 128 and alpha 255 give 128 times 255 over 255, a coverage of 128; onto a
        // mask of 0 the union gives 128, onto 255 it stays 255.
        a = TVHAL_SIMD_DivideBy255(&covered);
      }
      const __m128i d = h ? TVHAL_SIMD_WidenHigh(m) : TVHAL_SIMD_WidenLow(m);
      halves[h] = TVHAL_SIMD_AlphaUnion(&d, &a);
    }
    Store(mask + i, _mm_packus_epi16(halves[0], halves[1]));
  }
}

}  // namespace

int32_t CTVHAL_SIMDComp_Context_Mask::Init(int32_t, int32_t w, int32_t, int32_t, void*) {
  if (w % 16 == 0) {
    const TVHAL_SIMDComp_Plane planes[1] = {{&srcAlphaPlane, 1}};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 1, 0, nullptr)) return 0;
  } else {
    const TVHAL_SIMDComp_Plane planes[3] = {{&destAlphaPlane, 1}, {&clipPlane, 1}, {&srcAlphaPlane, 1}};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 3, 0, nullptr)) return 0;
  }
  // The scratch pointers keep the allocated rows, because LoadRows repoints the planes at the
  // caller's rows when in place.
  srcAlphaScratch = srcAlphaPlane;
  destAlphaScratch = destAlphaPlane;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Mask::LoadRows(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip) {
  if (!scratchBlock || !dest) return 0;
  if (inPlace) {
    // In place, the kernel writes the caller's mask row directly and reads clip and alpha from
    // their own rows; a null row leaves its plane null.
    destAlphaPlane = dest;
    clipPlane = RowPlane(clip);
    srcAlphaPlane = RowPlane(srcAlpha);
    return 1;
  }
  destAlphaPlane = destAlphaScratch;
  TVHAL_SIMDComp_CopyBytes(destAlphaPlane, dest, width);
  clipPlane = clip ? clipScratch : nullptr;
  if (clip) TVHAL_SIMDComp_CopyBytes(clipPlane, clip, width);
  srcAlphaPlane = srcAlpha ? srcAlphaScratch : nullptr;
  // Argb2Mask has already filled this scratch row before passing it here, so the copy onto itself
  // is skipped.
  if (srcAlpha && srcAlpha != srcAlphaScratch) TVHAL_SIMDComp_CopyBytes(srcAlphaPlane, srcAlpha, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Mask::Composite() {
  if (!destAlphaPlane) return 1;
  // Without a source alpha row, the clip row alone is the coverage of an opaque source; with
  // neither, the mask is filled with 255.
  if (srcAlphaPlane && clipPlane) UnionKernel<true>(destAlphaPlane, srcAlphaPlane, clipPlane, alignedWidth);
  else if (srcAlphaPlane) UnionKernel<false>(destAlphaPlane, srcAlphaPlane, nullptr, alignedWidth);
  else if (clipPlane) UnionKernel<false>(destAlphaPlane, clipPlane, nullptr, alignedWidth);
  // Full coverage everywhere: every byte of the word pattern is 255, so the head and tail bytes that the fill
  // writes singly get 255 as well.
  else TV_memset32(destAlphaPlane, 0xFFFFFFFFu, static_cast<uint32_t>(width));
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Mask::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  // In place, the kernel already wrote the caller's row, so there is nothing to copy.
  if (!inPlace) TVHAL_SIMDComp_CopyBytes(dest, destAlphaPlane, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Comtext_Cmyka2Mask::SetLine(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip) {
  return LoadRows(srcAlpha, dest, clip);
}

int32_t CTVHAL_SIMDComp_Context_Argb2Mask::SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  if (!scratchBlock || !src || !dest) return 0;
  // Byte 3 of each 4-byte pixel is the alpha, taken into the scratch row that LoadRows then uses
  // as the coverage.
  TVHAL_SIMDComp_ExtractChannel(srcAlphaScratch, src, 4, 3, width);
  return LoadRows(srcAlphaScratch, dest, clip);
}

// The alpha row must be given: without it the row is refused and the mask stays as it is, as the engine's own
// row leaves it.
int32_t CTVHAL_SIMDComp_Context_Rgba2Mask::SetLine(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip) {
  if (!srcAlpha) return 0;
  return LoadRows(srcAlpha, dest, clip);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Mask::SetRgb2MaskLine(uint8_t* dest, const uint8_t* clip) {
  // There is no alpha row for an opaque source, so Composite uses the clip row, or full coverage
  // when no clip row is given.
  return LoadRows(nullptr, dest, clip);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Mask(int32_t) { return new CTVHAL_SIMDComp_Comtext_Cmyka2Mask; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Mask(int32_t) { return new CTVHAL_SIMDComp_Context_Argb2Mask; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgba2Mask(int32_t) { return new CTVHAL_SIMDComp_Context_Rgba2Mask; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Mask(int32_t) { return new CTVHAL_SIMDComp_Context_Rgb2Mask; }
