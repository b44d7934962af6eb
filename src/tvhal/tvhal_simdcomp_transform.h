// The compositors whose source colours first go through an ICC transform: kind 15 (a 4-byte source with alpha
// onto 3-byte pixels with an alpha row), kinds 16 and 17 (a 4-byte source with alpha onto 3- or 4-byte pixels
// without alpha, with and without blending). Each translates the source row once: the colour bytes of the 4-byte
// pixels are packed to blue, green, red and handed to the transform in one call, and the pixels' alphas are kept
// beside them; the translated row is then composited as a 3-byte source with its alpha row by the compositor of
// kind 1, 11 or 9, so the results are those of the engine's rows through the same transform.
#ifndef TVHAL_TVHAL_SIMDCOMP_TRANSFORM_H
#define TVHAL_TVHAL_SIMDCOMP_TRANSFORM_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_argb2argb.h"
#include "tvhal/tvhal_simdcomp_argb2rgb.h"
#include "tvhal/tvhal_simdcomp_frame.h"

// One translated source row: the colours (3 bytes a pixel, plus 4 spare bytes) and the alphas of its pixels.
class TVHAL_SIMDComp_TranslatedRow {
 public:
  TVHAL_SIMDComp_TranslatedRow() = default;
  ~TVHAL_SIMDComp_TranslatedRow() { Free(); }
  TVHAL_SIMDComp_TranslatedRow(const TVHAL_SIMDComp_TranslatedRow&) = delete;
  TVHAL_SIMDComp_TranslatedRow& operator=(const TVHAL_SIMDComp_TranslatedRow&) = delete;

  // Room for rows of width pixels; false when it cannot be had.
  bool Allocate(int32_t width);
  void Free();
  // Translates the width 4-byte pixels of src through transform (with the engine's ICC module; without one the
  // colours stay as they are) and takes their alphas. Returns the colours; alphas() then holds the alphas.
  const uint8_t* Translate(void* transform, const uint8_t* src, int32_t width);
  const uint8_t* colors() const { return block_; }
  const uint8_t* alphas() const { return alphas_; }

 private:
  uint8_t* block_ = nullptr;
  uint8_t* alphas_ = nullptr;
};

// Kind 15.
class CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Transform : public CTVHAL_SIMDComp_Context_Separate_Argb2Argb {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;

 private:
  TVHAL_SIMDComp_TranslatedRow row_;
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;

 private:
  TVHAL_SIMDComp_TranslatedRow row_;
};

class CTVHAL_SIMDComp_Context_Argb2Argb_Transform : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Argb_Transform(int32_t blendType);
};

// Kind 16.
class CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform : public CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;

 private:
  TVHAL_SIMDComp_TranslatedRow row_;
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;

 private:
  TVHAL_SIMDComp_TranslatedRow row_;
};

class CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform(int32_t blendType);
};

// Kind 17.
class CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform : public CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;

 private:
  TVHAL_SIMDComp_TranslatedRow row_;
};

// The creators of kinds 15, 16 and 17.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb_Transform(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend_Transform(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_Transform(int32_t blendType);

// A row of width pixels through the engine's ICC module into out, in one call. With packFirst the pixels are
// 4 bytes wide and their first three bytes are packed first, into pack (3 * width bytes; may be out itself),
// and translated from there; otherwise src goes to the transform as it is. Returns false, out unwritten,
// without a module or a transform.
bool TVHAL_SIMDComp_TranslateRow(void* transform, uint8_t* out, uint8_t* pack, const uint8_t* src, bool packFirst,
                                 int32_t width);

#endif  // TVHAL_TVHAL_SIMDCOMP_TRANSFORM_H
