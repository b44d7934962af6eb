/*
 * Builds the scratch layout every compositor shares, moves bytes between caller rows and planes
 * with plain loops, and forwards each slot of the wrapper to the implementation it owns.
 * TVHAL_SIMDComp_AllocPlanes must run first: it fixes width, alignedWidth and inPlace and carves
 * one cleared block into the planes that the other moves read and write. Each wrapper slot passes
 * its arguments through unchanged and folds the implementation's answer to 1 or 0, answering 0
 * when there is no implementation.
 */
#include "tvhal/tvhal_simdcomp_frame.h"

#include <cstring>

#include "tvcrt/tv_extension.h"

const char kTVHAL_SIMDCompFile[] = "../../src/tvhal/tvhal_simdcomp";

int32_t TVHAL_SIMDComp_AllocPlanes(CTVHAL_SIMDContext_Base* ctx, int32_t width, const TVHAL_SIMDComp_Plane* planes,
                                   int32_t count, uint32_t extraBytes, uint8_t** extra) {
  // A width of 0 or below is refused before any sizing, so aligned is never computed from a
  // negative value.
  if (width < 1) return 0;
  // Computed in 64 bits: a width near the int32 limit must fail, not wrap.
  const uint64_t aligned = (static_cast<uint64_t>(width) + 15u) & ~static_cast<uint64_t>(15u);
  // Worked example: width 100 gives aligned 112; planes of 4 and 1 bytes per pixel with extraBytes
  // 16 give total 112*4 + 112*1 + 16 = 576.
  uint64_t total = extraBytes;
  for (int32_t i = 0; i < count; ++i) total += aligned * static_cast<uint64_t>(planes[i].bytesPerPixel);
  // A zero total (no planes and no extra bytes) is refused, as is one too large to pass as the
  // allocator's 32-bit size.
  if (total == 0 || total > 0x7FFFFFFFu) return 0;
  uint8_t* block = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(total), 1, 0));
  if (!block) return 0;
  std::memset(block, 0, static_cast<size_t>(total));
  ctx->width = width;
  ctx->alignedWidth = static_cast<int32_t>(aligned);
  // Width 64 runs in place; width 100 does not, so its rows are copied into planes whose last 12
  // entries stay zero from the memset.
  ctx->inPlace = width % 16 == 0 ? 1 : 0;
  ctx->scratchBlock = block;
  // Planes follow each other in the order given, each aligned * bytesPerPixel bytes long, and the
  // extra bytes come last.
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

void TVHAL_SIMDComp_ExtractChannel(uint8_t* plane, const uint8_t* row, int32_t stride, int32_t offset,
                                   int32_t count) {
  // No bounds checks: row must hold count pixels of stride bytes and the plane must hold count
  // entries.
  for (int32_t i = 0; i < count; ++i) plane[i] = row[i * stride + offset];
}

void TVHAL_SIMDComp_InsertChannel(uint8_t* row, const uint8_t* plane, int32_t stride, int32_t offset,
                                  int32_t count) {
  for (int32_t i = 0; i < count; ++i) row[i * stride + offset] = plane[i];
}

void TVHAL_SIMDComp_Widen3To4(uint8_t* plane, const uint8_t* row, int32_t rowStride, int32_t count, bool swap) {
  const int32_t first = swap ? 2 : 0;
  const int32_t third = swap ? 0 : 2;
  for (int32_t i = 0; i < count; ++i) {
    // With swap, row byte 2 lands in plane byte 0 and row byte 0 in plane byte 2; byte 1 stays
    // put.
    plane[i * 4] = row[i * rowStride + first];
    plane[i * 4 + 1] = row[i * rowStride + 1];
    plane[i * 4 + 2] = row[i * rowStride + third];
  }
}

void TVHAL_SIMDComp_Narrow4To3(uint8_t* row, const uint8_t* plane, int32_t rowStride, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    row[i * rowStride] = plane[i * 4];
    row[i * rowStride + 1] = plane[i * 4 + 1];
    row[i * rowStride + 2] = plane[i * 4 + 2];
  }
}

CTVHAL_SIMDComp_Context_Wrapper::~CTVHAL_SIMDComp_Context_Wrapper() {
  // The wrapper owns the implementation; deleting null does nothing, so a failed allocation needs
  // no special case here.
  delete implementation;
  implementation = nullptr;
}

namespace {
// Any nonzero answer counts as success, so callers see exactly 1 or 0.
inline int32_t AsResult(int32_t r) { return r ? 1 : 0; }
}  // namespace

int32_t CTVHAL_SIMDComp_Context_Wrapper::Init(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels,
                                              void* param) {
  // The blend type is stored even when there is no implementation and the answer is 0.
  blendType = blend;
  if (!implementation) return 0;
  return AsResult(implementation->Init(blend, w, srcChannels, dstChannels, param));
}

int32_t CTVHAL_SIMDComp_Context_Wrapper::Release() {
  // Each forwarding slot follows this pattern: no implementation means 0, otherwise the
  // implementation's answer folded by AsResult.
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
