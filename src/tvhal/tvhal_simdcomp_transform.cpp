/*
 * Puts the source rows of kinds 15, 16 and 17 through an ICC transform before the plain
 * compositors see them. Each compositor owns one TVHAL_SIMDComp_TranslatedRow, a single block
 * holding the packed, translated colours followed by the source alphas. Every Init first checks
 * the channel counts and allocates that block through TakesRows, then initialises its base class
 * for a 3-byte source. Every SetArgbLine translates the row into the block and passes the colours
 * and alphas on in place of the caller's source. Release frees the block before the base class
 * releases its own state.
 */
#include "tvhal/tvhal_simdcomp_transform.h"

#include <cstring>

#include "tvcodec/codec/codec_icc.h"
#include "tvcrt/tv_assert.h"
#include "tvge/ge/tv_ge_module.h"

// The packing is done before the module and transform are checked. So when pack is out, a failed
// call still leaves the packed, untranslated colours in out, and Translate relies on that.
bool TVHAL_SIMDComp_TranslateRow(void* transform, uint8_t* out, uint8_t* pack, const uint8_t* src, bool packFirst,
                                 int32_t width) {
  // A width of zero or less fails with nothing packed.
  if (width <= 0) return false;
  if (packFirst) {
    // Byte 3 of each pixel is dropped: 4 pixels of 16 bytes become 12 bytes.
    for (int32_t i = 0; i < width; ++i) std::memcpy(pack + 3 * i, src + 4 * i, 3);
    src = pack;
  }
  ICodec_IccModule* icc = TV_GetEngineIccModule();
  if (!icc || !transform) return false;
  icc->TranslateScanline(static_cast<CCodec_IccTransform*>(transform), out, src, width);
  return true;
}

bool TVHAL_SIMDComp_TranslatedRow::Allocate(int32_t width) {
  // Any earlier block is freed first, so Allocate can be called again with another width.
  Free();
  // The upper bound keeps width * 4 + 4 within int32_t. For example, 536870907 pixels need
  // 2147483632 bytes.
  if (width < 1 || width > 0x7FFFFFFF / 4 - 4) return false;
  // 3 bytes a pixel and 4 spare for the colours, 1 a pixel for the alphas.
  const uint32_t bytes = static_cast<uint32_t>(width) * 4 + 4;
  block_ = static_cast<uint8_t*>(TV_Alloc(bytes, 1, 0));
  if (!block_) return false;
  // The block is zeroed so the 4 spare bytes always read 0.
  std::memset(block_, 0, bytes);
  // For example, width 100 gives a 404-byte block: colours at 0..299, spare bytes at 300..303 and
  // alphas at 304..403.
  alphas_ = block_ + static_cast<uint32_t>(width) * 3 + 4;
  return true;
}

void TVHAL_SIMDComp_TranslatedRow::Free() {
  if (block_) TV_Free(block_, 0);
  // Reset to null so Free can run twice, once from Release and again from the destructor.
  block_ = nullptr;
  alphas_ = nullptr;
}

const uint8_t* TVHAL_SIMDComp_TranslatedRow::Translate(void* transform, const uint8_t* src, int32_t width) {
  // width must not exceed the width given to Allocate. The alphas come straight from byte 3 of src
  // and are never transformed.
  for (int32_t i = 0; i < width; ++i) alphas_[i] = src[4 * i + 3];
  // The colours are packed where they are translated; without a module they stay packed as they came.
  TVHAL_SIMDComp_TranslateRow(transform, block_, block_, src, true, width);
  return block_;
}

namespace {

// What every transform compositor does first in Init: the channel counts it takes (reported and refused
// otherwise: other rows would be read past their ends), then its row of translated colours.
bool TakesRows(int32_t srcChannels, int32_t dstChannels, bool threeByteDest, TVHAL_SIMDComp_TranslatedRow* row,
               int32_t width) {
  // Kind 15 needs a 4-byte source and a 3-byte destination. Kinds 16 and 17 need only the 4-byte
  // source, because they pass the destination's size on to the base class.
  if (threeByteDest) {
    if (!TV_ASSERT(srcChannels == 4 && dstChannels == 3, kTVHAL_SIMDCompFile)) return false;
  } else if (!TV_ASSERT(srcChannels == 4, kTVHAL_SIMDCompFile)) {
    return false;
  }
  return row->Allocate(width);
}

}  // namespace

// Kind 15: the translated row as a 3-byte source with its alpha row onto 3-byte pixels with an alpha row.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Transform::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                   int32_t dstChannels, void* param) {
  // The block is allocated before the base Init. If that Init fails, the block stays until Release
  // or the destructor frees it.
  if (!TakesRows(srcChannels, dstChannels, true, &row_, w)) return 0;
  // Initialised as 3 and 3 bytes because the base composites the packed colours, not the caller's
  // 4-byte pixels.
  if (!CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Init(blend, w, 3, 3, nullptr)) return 0;
  // param is the transform that every row is translated through, and iccBuffer exposes the block
  // that holds the translated colours.
  iccTransform = param;
  iccBuffer = const_cast<uint8_t*>(row_.colors());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Transform::Release() {
  row_.Free();
  return CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Release();
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Transform::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                          const uint8_t* clip,
                                                                          uint8_t* destExtraAlpha, const uint8_t*) {
  // Null colours mean Init did not succeed, so no row is translated.
  if (!row_.colors() || !src) return 0;
  const uint8_t* colors = row_.Translate(iccTransform, src, width);
  // The translated colours and the row's alphas replace src and the caller's srcExtraAlpha, which
  // is not read.
  return CTVHAL_SIMDComp_Context_Separate_Argb2Argb::SetArgbLine(colors, dest, clip, destExtraAlpha, row_.alphas());
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform::Init(int32_t blend, int32_t w,
                                                                       int32_t srcChannels, int32_t dstChannels,
                                                                       void* param) {
  if (!TakesRows(srcChannels, dstChannels, true, &row_, w)) return 0;
  // The same order as the separable Init: the block first, then the base as a 3-byte source onto
  // 3-byte pixels.
  if (!CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Init(blend, w, 3, 3, nullptr)) return 0;
  iccTransform = param;
  iccBuffer = const_cast<uint8_t*>(row_.colors());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform::Release() {
  row_.Free();
  return CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Release();
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                              const uint8_t* clip,
                                                                              uint8_t* destExtraAlpha,
                                                                              const uint8_t*) {
  if (!row_.colors() || !src) return 0;
  // The translation runs before the base splits the row into its planes.
  const uint8_t* colors = row_.Translate(iccTransform, src, width);
  return CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::SetArgbLine(colors, dest, clip, destExtraAlpha,
                                                                    row_.alphas());
}

// Kinds 16 and 17: the translated row as a 3-byte source with its alpha row onto pixels without alpha; the
// destination's alpha rows and a source alpha row given beside the 4-byte source are not read.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                        int32_t dstChannels, void* param) {
  if (!TakesRows(srcChannels, dstChannels, false, &row_, w)) return 0;
  // dstChannels passes through unchanged, so the base composites onto 3- or 4-byte pixels.
  if (!CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend::Init(blend, w, 3, dstChannels, nullptr)) return 0;
  iccTransform = param;
  iccBuffer = const_cast<uint8_t*>(row_.colors());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform::Release() {
  row_.Free();
  return CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend::Release();
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                               const uint8_t* clip, uint8_t*,
                                                                               const uint8_t*) {
  if (!row_.colors() || !src) return 0;
  const uint8_t* colors = row_.Translate(iccTransform, src, width);
  // The destination's alpha row and the caller's source alpha row are unnamed and not read. Only
  // the translated row's own alphas reach SetArgb2RgbLine.
  return SetArgb2RgbLine(colors, dest, clip, row_.alphas());
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform::Init(int32_t blend, int32_t w,
                                                                            int32_t srcChannels, int32_t dstChannels,
                                                                            void* param) {
  if (!TakesRows(srcChannels, dstChannels, false, &row_, w)) return 0;
  // The same order as kind 16's separable Init, but with the non-separable base.
  if (!CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend::Init(blend, w, 3, dstChannels, nullptr)) return 0;
  iccTransform = param;
  iccBuffer = const_cast<uint8_t*>(row_.colors());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform::Release() {
  row_.Free();
  return CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend::Release();
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                                   const uint8_t* clip, uint8_t*,
                                                                                   const uint8_t*) {
  if (!row_.colors() || !src) return 0;
  const uint8_t* colors = row_.Translate(iccTransform, src, width);
  return SetArgb2RgbLine(colors, dest, clip, row_.alphas());
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                 int32_t dstChannels, void* param) {
  if (!TakesRows(srcChannels, dstChannels, false, &row_, w)) return 0;
  // Kind 17 initialises the no-blend base, which receives blend as the caller gave it.
  if (!CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend::Init(blend, w, 3, dstChannels, nullptr)) return 0;
  iccTransform = param;
  iccBuffer = const_cast<uint8_t*>(row_.colors());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform::Release() {
  row_.Free();
  return CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend::Release();
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                        const uint8_t* clip, uint8_t*,
                                                                        const uint8_t*) {
  if (!row_.colors() || !src) return 0;
  // As in kind 16, the translated colours and their alphas go to SetArgb2RgbLine in place of the
  // caller's rows.
  const uint8_t* colors = row_.Translate(iccTransform, src, width);
  return SetArgb2RgbLine(colors, dest, clip, row_.alphas());
}

// The wrapper holds the compositor that TVHAL_SIMDComp_MakeImplementation builds for blend from
// the two kind-15 classes.
CTVHAL_SIMDComp_Context_Argb2Argb_Transform::CTVHAL_SIMDComp_Context_Argb2Argb_Transform(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Transform,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform>(blend)) {}

CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform::CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform>(blend)) {}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb_Transform(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Argb_Transform(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend_Transform(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform(blendType);
}

// Kind 17's creator ignores the blend type.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_Transform(int32_t) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform;
}
