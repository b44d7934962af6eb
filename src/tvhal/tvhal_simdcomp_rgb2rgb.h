// The compositors of an opaque source onto an opaque destination: kinds 12 (blend, no clip), 13 (blend, clip) and
// 14 (no blend, clip) in default byte order, and 21, 24 and 26, the same with the destination stored red first.
// Source and destination pixels are 3 or 4 bytes; the fourth byte of a 4-byte destination pixel comes back as it
// was. The blend kinds are wrappers holding a separable implementation for blend types below 12 and a
// non-separable one otherwise.
#ifndef TVHAL_TVHAL_SIMDCOMP_RGB2RGB_H
#define TVHAL_TVHAL_SIMDCOMP_RGB2RGB_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_frame.h"

// The separable and no-blend implementations: 4-byte colour planes blended byte by byte.
class CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum, void* param) override;
  int32_t Composite() override;
  int32_t GetResult(uint8_t* dest) override;

 protected:
  CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(bool rgbByteOrder, bool blend)
      : rgbByteOrder_(rgbByteOrder), blend_(blend) {}
  // Points the planes at this row: the caller's 4-byte rows in place, scratch copies otherwise; a 3-byte row, and
  // every source in RGB byte order, is spread into its scratch plane.
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip);

 private:
  const bool rgbByteOrder_;
  const bool blend_;
  uint8_t* srcScratch_ = nullptr;
  uint8_t* destScratch_ = nullptr;
  uint8_t* clipScratch_ = nullptr;
};

// The non-separable implementations: one plane per colour channel, blended pixel by pixel.
class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum, void* param) override;
  int32_t Composite() override;
  int32_t GetResult(uint8_t* dest) override;

 protected:
  explicit CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base(bool rgbByteOrder) : rgbByteOrder_(rgbByteOrder) {}
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip);

 private:
  const bool rgbByteOrder_;
  uint8_t* clipScratch_ = nullptr;
};

class CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip()
      : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(false, true) {}
  int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest) override { return LoadRow(src, dest, nullptr); }
};

class CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip() : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(false, true) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip() : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(false, false) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip_RgbByteOrder()
      : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(true, true) {}
  int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest) override { return LoadRow(src, dest, nullptr); }
};

class CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip_RgbByteOrder()
      : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(true, true) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip_RgbByteOrder : public CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip_RgbByteOrder()
      : CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base(true, false) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip()
      : CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base(false) {}
  int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest) override { return LoadRow(src, dest, nullptr); }
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip()
      : CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base(false) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip_RgbByteOrder()
      : CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base(true) {}
  int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest) override { return LoadRow(src, dest, nullptr); }
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base {
 public:
  CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip_RgbByteOrder()
      : CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base(true) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override { return LoadRow(src, dest, clip); }
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder(int32_t blendType);
};

// The creators of kinds 12, 13, 14, 21, 24 and 26.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_RGB2RGB_H
