/*
 * Gives the shared compositor frame with the row-to-plane byte moves done by SSSE3 and SSE4.1
 * shuffles, 16 pixels a step, and a scalar loop for the tail; allocation and wrapper forwarding
 * behave as in the plain build. The Load helpers set up a row's planes before a kernel runs and
 * the Store helper writes the destination back afterwards. In place they point planes at the
 * caller's rows; in copied mode they copy into the scratch planes that TVHAL_SIMDComp_AllocPlanes
 * laid out. AllocPlanes, and TVHAL_SIMDComp_TakeColorFormat for the channel counts, must therefore
 * run before any load or store.
 */
#include "tvhal/tvhal_simdcomp_frame.h"

#include <smmintrin.h>

#include <cstring>

#include "tvcrt/tv_extension.h"
#include "tvhal/tvhal_simd_blend.h"

const char kTVHAL_SIMDCompFile[] = "../../src/tvhal/tvhal_simdcomp";

int32_t TVHAL_SIMDComp_AllocPlanes(CTVHAL_SIMDContext_Base* ctx, int32_t width, const TVHAL_SIMDComp_Plane* planes,
                                   int32_t count, uint32_t extraBytes, uint8_t** extra) {
  if (width < 1) return 0;
  // Computed in 64 bits: a width near the int32 limit must fail, not wrap.
  const uint64_t aligned = (static_cast<uint64_t>(width) + 15u) & ~static_cast<uint64_t>(15u);
  uint64_t total = extraBytes;
  // For width 33, aligned is 48; three 1-byte planes and one 4-byte plane with no extra bytes
  // total 48*7 = 336.
  for (int32_t i = 0; i < count; ++i) total += aligned * static_cast<uint64_t>(planes[i].bytesPerPixel);
  if (total == 0 || total > 0x7FFFFFFFu) return 0;
  uint8_t* block = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(total), 1, 0));
  if (!block) return 0;
  std::memset(block, 0, static_cast<size_t>(total));
  ctx->width = width;
  ctx->alignedWidth = static_cast<int32_t>(aligned);
  // The Load helpers point planes at caller rows only when inPlace is 1; otherwise they copy into
  // these planes.
  ctx->inPlace = width % 16 == 0 ? 1 : 0;
  ctx->scratchBlock = block;
  uint8_t* at = block;
  for (int32_t i = 0; i < count; ++i) {
    *planes[i].plane = at;
    at += aligned * static_cast<uint64_t>(planes[i].bytesPerPixel);
  }
  if (extra) *extra = at;
  return 1;
}

void TVHAL_SIMDComp_CopyBytes(uint8_t* dest, const uint8_t* src, int32_t count) {
  if (count > 0) TV_memcpy32(dest, src, static_cast<uint32_t>(count));
}

namespace {

// Unaligned loads and stores, so neither caller rows nor plane offsets need 16-byte alignment.
inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// In _mm_shuffle_epi8 a mask entry with its top bit set (-128 here) yields a zero byte.
inline __m128i Bytes(const int8_t (&b)[16]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); }

// The moves below go 16 pixels a step: a step reads or writes exactly 16 pixels of the caller's row, never
// beyond, and the last width % 16 pixels go byte by byte.

// Plane byte j of a step is row byte kStride * j + offset of the step's kStride vectors.
template <int kStride>
void Extract(uint8_t* plane, const uint8_t* row, int32_t offset, int32_t count) {
  // One shuffle mask per input vector, since a step's 16 pixels span kStride vectors.
  __m128i gather[kStride];
  for (int v = 0; v < kStride; ++v) {
    int8_t m[16];
    for (int j = 0; j < 16; ++j) {
      // at is the wanted byte's position within vector v; positions outside 0..15 belong to
      // another vector and give zero, so the ORed shuffles fill each output byte exactly once. For
      // kStride 4 and offset 3, vector 0 gives bytes 3, 7, 11, 15 to plane bytes 0..3, and vector
      // 1 gives the same positions to plane bytes 4..7.
      const int at = kStride * j + offset - 16 * v;
      m[j] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
    }
    gather[v] = Bytes(m);
  }
  int32_t i = 0;
  // Each step loads exactly 16 * kStride row bytes, ending no later than pixel count.
  for (; i + 16 <= count; i += 16) {
    const uint8_t* at = row + i * kStride;
    __m128i out = _mm_shuffle_epi8(LoadU(at), gather[0]);
    for (int v = 1; v < kStride; ++v) out = _mm_or_si128(out, _mm_shuffle_epi8(LoadU(at + 16 * v), gather[v]));
    StoreU(plane + i, out);
  }
  // Tail: the last count % 16 pixels, one at a time.
  for (; i < count; ++i) plane[i] = row[i * kStride + offset];
}

// Row byte kStride * j + offset of a step becomes plane byte j; the other row bytes stay.
template <int kStride>
void Insert(uint8_t* row, const uint8_t* plane, int32_t offset, int32_t count) {
  // scatter moves plane bytes to their row positions, and select marks which row bytes take them.
  __m128i scatter[kStride], select[kStride];
  for (int v = 0; v < kStride; ++v) {
    int8_t m[16], sel[16];
    for (int p = 0; p < 16; ++p) {
      const int at = 16 * v + p;
      // For kStride 3 and offset 1, vector 0 owns row bytes 1, 4, 7, 10, 13, which take plane
      // bytes 0 to 4.
      const bool mine = at % kStride == offset;
      m[p] = static_cast<int8_t>(mine ? at / kStride : -128);
      sel[p] = static_cast<int8_t>(mine ? -1 : 0);
    }
    scatter[v] = Bytes(m);
    select[v] = Bytes(sel);
  }
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i values = LoadU(plane + i);
    uint8_t* at = row + i * kStride;
    // Each row vector is read, blended and written back, so the row's other channels keep their
    // bytes.
    for (int v = 0; v < kStride; ++v)
      StoreU(at + 16 * v, _mm_blendv_epi8(LoadU(at + 16 * v), _mm_shuffle_epi8(values, scatter[v]), select[v]));
  }
  for (; i < count; ++i) row[i * kStride + offset] = plane[i];
}

}  // namespace

void TVHAL_SIMDComp_ExtractChannel(uint8_t* plane, const uint8_t* row, int32_t stride, int32_t offset,
                                   int32_t count) {
  // Strides other than 3 and 4 take the scalar loop.
  if (stride == 4) return Extract<4>(plane, row, offset, count);
  if (stride == 3) return Extract<3>(plane, row, offset, count);
  for (int32_t i = 0; i < count; ++i) plane[i] = row[i * stride + offset];
}

void TVHAL_SIMDComp_InsertChannel(uint8_t* row, const uint8_t* plane, int32_t stride, int32_t offset,
                                  int32_t count) {
  if (stride == 4) return Insert<4>(row, plane, offset, count);
  if (stride == 3) return Insert<3>(row, plane, offset, count);
  for (int32_t i = 0; i < count; ++i) row[i * stride + offset] = plane[i];
}

void TVHAL_SIMDComp_Widen3To4(uint8_t* plane, const uint8_t* row, int32_t rowStride, int32_t count, bool swap) {
  const int first = swap ? 2 : 0;
  const int third = swap ? 0 : 2;
  int32_t i = 0;
  // Other row strides take only the scalar loop below.
  if (rowStride == 3 || rowStride == 4) {
    // Four pixels of the row to one plane vector; byte 3 of each plane pixel carries nothing and is cleared.
    int8_t m[16];
    for (int j = 0; j < 4; ++j) {
      // Each mask entry picks a row byte by pixel index j within the vector; swap exchanges which
      // source byte fills plane bytes 0 and 2.
      m[4 * j] = static_cast<int8_t>(rowStride * j + first);
      m[4 * j + 1] = static_cast<int8_t>(rowStride * j + 1);
      m[4 * j + 2] = static_cast<int8_t>(rowStride * j + third);
      m[4 * j + 3] = -128;
    }
    const __m128i spread = Bytes(m);
    if (rowStride == 4) {
      // In 4-byte rows each 16-byte vector is four pixels, so it maps straight onto one plane
      // vector.
      for (; i + 16 <= count; i += 16)
        for (int k = 0; k < 4; ++k)
          StoreU(plane + 4 * i + 16 * k, _mm_shuffle_epi8(LoadU(row + 4 * i + 16 * k), spread));
    } else {
      for (; i + 16 <= count; i += 16) {
        const uint8_t* at = row + 3 * i;
        // 48 row bytes hold 16 pixels. _mm_alignr_epi8 realigns so each shuffled vector starts on
        // a pixel: byte 12 starts pixel 4, byte 24 (8 into b) pixel 8, and byte 36 (4 into c)
        // pixel 12.
        const __m128i a = LoadU(at), b = LoadU(at + 16), c = LoadU(at + 32);
        uint8_t* out = plane + 4 * i;
        StoreU(out, _mm_shuffle_epi8(a, spread));
        StoreU(out + 16, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        StoreU(out + 32, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        StoreU(out + 48, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
      }
    }
  }
  // Tail pixels get bytes 0..2 only; byte 3 of these plane pixels is left as it was.
  for (; i < count; ++i) {
    plane[i * 4] = row[i * rowStride + first];
    plane[i * 4 + 1] = row[i * rowStride + 1];
    plane[i * 4 + 2] = row[i * rowStride + third];
  }
}

void TVHAL_SIMDComp_Narrow4To3(uint8_t* row, const uint8_t* plane, int32_t rowStride, int32_t count) {
  int32_t i = 0;
  // Only 3-byte rows take the vector path; other strides go through the scalar loop, which leaves
  // the bytes past 2 of each row pixel untouched.
  if (rowStride == 3) {
    // Each plane vector packed to 12 row bytes, the four joined into 48.
    const int8_t m[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128};
    const __m128i pack = Bytes(m);
    for (; i + 16 <= count; i += 16) {
      const uint8_t* in = plane + 4 * i;
      const __m128i p0 = _mm_shuffle_epi8(LoadU(in), pack);
      const __m128i p1 = _mm_shuffle_epi8(LoadU(in + 16), pack);
      const __m128i p2 = _mm_shuffle_epi8(LoadU(in + 32), pack);
      const __m128i p3 = _mm_shuffle_epi8(LoadU(in + 48), pack);
      uint8_t* out = row + 3 * i;
      // p0 supplies 12 bytes and p1 its first 4. The next store takes p1's other 8 and p2's first
      // 8, and the last store takes p2's remaining 4 and all 12 of p3.
      StoreU(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
      StoreU(out + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
      StoreU(out + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
  }
  for (; i < count; ++i) {
    row[i * rowStride] = plane[i * 4];
    row[i * rowStride + 1] = plane[i * 4 + 1];
    row[i * rowStride + 2] = plane[i * 4 + 2];
  }
}

void TVHAL_SIMDComp_SplitChannels(uint8_t* blue, uint8_t* green, uint8_t* red, const uint8_t* row, int32_t stride,
                                  bool rgbOrder, int32_t count) {
  // The order flag picks only which plane takes row byte 0 and which takes row byte 2; green is
  // byte 1 either way.
  TVHAL_SIMDComp_ExtractChannel(rgbOrder ? red : blue, row, stride, 0, count);
  TVHAL_SIMDComp_ExtractChannel(green, row, stride, 1, count);
  TVHAL_SIMDComp_ExtractChannel(rgbOrder ? blue : red, row, stride, 2, count);
}

void TVHAL_SIMDComp_JoinChannels(uint8_t* row, const uint8_t* blue, const uint8_t* green, const uint8_t* red,
                                 int32_t stride, bool rgbOrder, int32_t count) {
  TVHAL_SIMDComp_InsertChannel(row, rgbOrder ? red : blue, stride, 0, count);
  TVHAL_SIMDComp_InsertChannel(row, green, stride, 1, count);
  TVHAL_SIMDComp_InsertChannel(row, rgbOrder ? blue : red, stride, 2, count);
}

bool TVHAL_SIMDComp_TakeColorFormat(CTVHAL_SIMDContext_Base* ctx, int32_t blendType, int32_t srcChannels,
                                    int32_t dstChannels, bool noBlend) {
  if (!TVHAL_SIMDComp_IsPixelSize(srcChannels) || !TVHAL_SIMDComp_IsPixelSize(dstChannels)) return false;
  // A negative blend type passes only with noBlend, and any other type must be known to
  // TVHAL_SIMD_IsKnownBlend. Both checks come before the stores, so a refusal leaves ctx
  // unchanged.
  if (!(noBlend && blendType < 0) && !TVHAL_SIMD_IsKnownBlend(blendType)) return false;
  ctx->blendType = blendType;
  ctx->srcChannelNum = srcChannels;
  ctx->dstChannelNum = dstChannels;
  return true;
}

void TVHAL_SIMDComp_LoadClip(CTVHAL_SIMDContext_Base* ctx, uint8_t* scratch, const uint8_t* clip) {
  if (!clip) {
    // A null clip plane tells the kernel this row has no clip.
    ctx->clipPlane = nullptr;
  } else if (ctx->inPlace) {
    ctx->clipPlane = TVHAL_SIMDComp_RowPlane(clip);
  } else {
    ctx->clipPlane = scratch;
    // Only width bytes are copied; scratch entries past width keep their earlier contents.
    TVHAL_SIMDComp_CopyBytes(scratch, clip, ctx->width);
  }
}

void TVHAL_SIMDComp_LoadAlphaPlane(const CTVHAL_SIMDContext_Base* ctx, uint8_t** plane, uint8_t* scratch,
                                   const uint8_t* extraAlpha, const uint8_t* pixels) {
  // An alpha row is used as is only in place. Without an alpha row the alpha always comes from
  // byte 3 of 4-byte pixels into scratch, even in place.
  if (extraAlpha && ctx->inPlace) {
    *plane = TVHAL_SIMDComp_RowPlane(extraAlpha);
    return;
  }
  *plane = scratch;
  if (extraAlpha) TVHAL_SIMDComp_CopyBytes(scratch, extraAlpha, ctx->width);
  else TVHAL_SIMDComp_ExtractChannel(scratch, pixels, 4, 3, ctx->width);
}

void TVHAL_SIMDComp_LoadColorRow(const CTVHAL_SIMDContext_Base* ctx, uint8_t** plane, const uint8_t* row) {
  // In copied mode *plane must already point at the scratch plane set by AllocPlanes; in place the
  // pointer is replaced by the row.
  if (ctx->inPlace) *plane = TVHAL_SIMDComp_RowPlane(row);
  else TVHAL_SIMDComp_CopyBytes(*plane, row, 4 * ctx->width);
}

void TVHAL_SIMDComp_LoadAlphaDest(CTVHAL_SIMDContext_Base* ctx, uint8_t* dest, uint8_t* destExtraAlpha) {
  // For 4-byte destinations in place, the colour plane is the row, so the kernel writes the row
  // directly; the alpha is extracted into destAlphaPlane in both modes.
  if (ctx->dstChannelNum == 4) {
    TVHAL_SIMDComp_LoadColorRow(ctx, &ctx->destColorPlane, dest);
    TVHAL_SIMDComp_ExtractChannel(ctx->destAlphaPlane, dest, 4, 3, ctx->width);
    return;
  }
  // Three-byte destinations are widened into destColorPlane even in place, since the row does not
  // hold 4 bytes per pixel.
  TVHAL_SIMDComp_Widen3To4(ctx->destColorPlane, dest, 3, ctx->width, false);
  if (ctx->inPlace) ctx->destAlphaPlane = destExtraAlpha;
  else TVHAL_SIMDComp_CopyBytes(ctx->destAlphaPlane, destExtraAlpha, ctx->width);
}

int32_t TVHAL_SIMDComp_StoreAlphaDest(const CTVHAL_SIMDContext_Base* ctx, uint8_t* dest, uint8_t* destExtraAlpha) {
  if (ctx->dstChannelNum == 3) {
    // Copied mode needs an alpha row to write back to; in place destAlphaPlane already is that
    // row.
    if (!ctx->inPlace && !destExtraAlpha) return 0;
    // Byte 3 of each colour-plane pixel is dropped; the alpha goes back only through the alpha
    // row.
    TVHAL_SIMDComp_Narrow4To3(dest, ctx->destColorPlane, 3, ctx->width);
    // In place the alpha plane is the alpha row itself.
    if (!ctx->inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, ctx->destAlphaPlane, ctx->width);
    return 1;
  }
  // In place the colour plane is the row itself, its alpha bytes already written.
  if (!ctx->inPlace) TVHAL_SIMDComp_CopyBytes(dest, ctx->destColorPlane, 4 * ctx->width);
  // In 4-byte rows the alpha travels in byte 3 of the colour plane, so no separate alpha store is
  // needed.
  return 1;
}

CTVHAL_SIMDComp_Context_Wrapper::~CTVHAL_SIMDComp_Context_Wrapper() {
  delete implementation;
  implementation = nullptr;
}

namespace {
inline int32_t AsResult(int32_t r) { return r ? 1 : 0; }
}  // namespace

int32_t CTVHAL_SIMDComp_Context_Wrapper::Init(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels,
                                              void* param) {
  // blendType is kept even when Init answers 0 for a missing implementation.
  blendType = blend;
  if (!implementation) return 0;
  return AsResult(implementation->Init(blend, w, srcChannels, dstChannels, param));
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::Release() {
  // Each slot below answers 0 without an implementation and otherwise folds the implementation's
  // answer to 1 or 0.
  return implementation ? AsResult(implementation->Release()) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                     uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  return implementation ? AsResult(implementation->SetArgbLine(src, dest, clip, destExtraAlpha, srcExtraAlpha)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                         const uint8_t* srcExtraAlpha) {
  return implementation ? AsResult(implementation->SetArgb2RgbLine(src, dest, clip, srcExtraAlpha)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                         uint8_t* destExtraAlpha) {
  return implementation ? AsResult(implementation->SetRgb2ArgbLine(src, dest, clip, destExtraAlpha)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  return implementation ? AsResult(implementation->SetLine(src, dest, clip)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::SetLineNoClip(const uint8_t* src, uint8_t* dest) {
  return implementation ? AsResult(implementation->SetLineNoClip(src, dest)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return implementation ? AsResult(implementation->GetResultWithAlpha(dest, destExtraAlpha)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::GetResult(uint8_t* dest) {
  return implementation ? AsResult(implementation->GetResult(dest)) : 0;
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::Composite() {
  return implementation ? AsResult(implementation->Composite()) : 0;
}
