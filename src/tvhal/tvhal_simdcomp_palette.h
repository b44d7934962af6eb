// The compositors of palette sources: a row of palette indices (one bit or one byte per pixel) is looked up in a
// table of gray levels or of colours and laid over a gray or RGB row under an optional clip row and, for 8-bpp
// sources, an optional source alpha row. Kinds 49 and 56 (gray with an alpha row) and 50 and 57 (gray) blend by
// the context's blend type; kinds 51 and 58 (4-byte pixels with alpha), 52 and 59 (the same stored red first),
// 53 and 60 (3-byte pixels with an alpha row), 54 and 61 (3- or 4-byte pixels) and 55 and 62 (the same red
// first) never blend. A fully covered row (no clip row, no source alpha row) is written at once by the set-line
// operation, except onto plain gray.
#ifndef TVHAL_TVHAL_SIMDCOMP_PALETTE_H
#define TVHAL_TVHAL_SIMDCOMP_PALETTE_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

class CTVHAL_SIMDComp_Palette : public CTVHAL_SIMDContext_Base {
 public:
  enum Index { kIndexBits, kIndexBytes };
  enum Dest { kDestGraya, kDestGray, kDestArgb, kDestRgba, kDestRgb };

  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  // The gray classes answer SetPalGrayLine, the RGB classes SetPalRgbLine or, stored red first,
  // SetPalRgbLineRgbByteOrder; the other set-line operations answer 0 as the root's do.
  int32_t SetPalGrayLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                         const uint8_t* srcExtraAlpha, const uint8_t* palette, int32_t srcBitOffset) override;
  int32_t SetPalRgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                        const uint8_t* srcExtraAlpha, const uint32_t* palette, int32_t srcBitOffset) override;
  int32_t SetPalRgbLineRgbByteOrder(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                    const uint32_t* palette, int32_t srcBitOffset) override;
  int32_t Composite() override;
  // 4-byte destinations and gray answer GetResult; those with an alpha row GetResultWithAlpha.
  int32_t GetResult(uint8_t* dest) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;

 protected:
  CTVHAL_SIMDComp_Palette(Index index, Dest dest, bool rgbByteOrder)
      : index_(index), dest_(dest), rgbByteOrder_(rgbByteOrder) {}

 private:
  bool IsGray() const { return dest_ == kDestGraya || dest_ == kDestGray; }
  bool HasAlphaRow() const { return dest_ == kDestGraya || dest_ == kDestRgba; }
  int32_t SetGrayRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                     const uint8_t* srcExtraAlpha, const uint8_t* palette, int32_t srcBitOffset);
  int32_t SetColorRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha, const uint32_t* palette, int32_t srcBitOffset);
  void LoadCoverage(const uint8_t* clip, const uint8_t* srcExtraAlpha);
  void WriteBack(uint8_t* dest, uint8_t* destExtraAlpha);

  const Index index_;
  const Dest dest_;
  const bool rgbByteOrder_;
  bool ready_ = false;
  bool rowSet_ = false;   // a row is prepared for Composite and the result operation
  bool rowDone_ = false;  // the set-line operation wrote the row itself
  bool sourceAlpha_ = false;  // the row's coverage includes a source alpha row
  uint8_t* bitsScratch_ = nullptr;
  uint8_t* coverageScratch_ = nullptr;
  uint32_t* pixelTable_ = nullptr;  // the colour palette as plane pixels
  uint8_t* destScratch_ = nullptr;
  uint8_t* alphaScratch_ = nullptr;
};

class CTVHAL_SIMDComp_1bppPal2Graya : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_1bppPal2Graya() : CTVHAL_SIMDComp_Palette(kIndexBits, kDestGraya, false) {}
};

class CTVHAL_SIMDComp_1bppPal2Gray : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_1bppPal2Gray() : CTVHAL_SIMDComp_Palette(kIndexBits, kDestGray, false) {}
};

// 4-byte pixels with alpha, and 3-byte pixels with an alpha row (kinds 51 to 53).
class CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base : public CTVHAL_SIMDComp_Palette {
 protected:
  CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base(Dest dest, bool rgbByteOrder) : CTVHAL_SIMDComp_Palette(kIndexBits, dest, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend : public CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend() : CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base(kDestArgb, false) {}
};

class CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_RgbByteOrder : public CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_RgbByteOrder() : CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base(kDestArgb, true) {}
};

class CTVHAL_SIMDComp_1bppRgb2Rgba_NoBlend : public CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_1bppRgb2Rgba_NoBlend() : CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base(kDestRgba, false) {}
};

// 3- or 4-byte pixels without alpha (kinds 54 and 55).
class CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base : public CTVHAL_SIMDComp_Palette {
 protected:
  explicit CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base(bool rgbByteOrder) : CTVHAL_SIMDComp_Palette(kIndexBits, kDestRgb, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend : public CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend() : CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base(false) {}
};

class CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_RgbByteOrder : public CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_RgbByteOrder() : CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base(true) {}
};

class CTVHAL_SIMDComp_8bppPal2Graya : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_8bppPal2Graya() : CTVHAL_SIMDComp_Palette(kIndexBytes, kDestGraya, false) {}
};

class CTVHAL_SIMDComp_8bppPal2Gray : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_8bppPal2Gray() : CTVHAL_SIMDComp_Palette(kIndexBytes, kDestGray, false) {}
};

// 4-byte pixels with alpha and 3-byte pixels with an alpha row (kinds 58 and 60).
class CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base : public CTVHAL_SIMDComp_Palette {
 protected:
  explicit CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base(Dest dest) : CTVHAL_SIMDComp_Palette(kIndexBytes, dest, false) {}
};

class CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend : public CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend() : CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base(kDestArgb) {}
};

class CTVHAL_SIMDComp_8bppRgb2Rgba_NoBlend : public CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base {
 public:
  CTVHAL_SIMDComp_8bppRgb2Rgba_NoBlend() : CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base(kDestRgba) {}
};

class CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_RgbByteOrder : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_RgbByteOrder() : CTVHAL_SIMDComp_Palette(kIndexBytes, kDestArgb, true) {}
};

class CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend() : CTVHAL_SIMDComp_Palette(kIndexBytes, kDestRgb, false) {}
};

class CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend_RgbByteOrder : public CTVHAL_SIMDComp_Palette {
 public:
  CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend_RgbByteOrder() : CTVHAL_SIMDComp_Palette(kIndexBytes, kDestRgb, true) {}
};

// The creators of kinds 49 to 62.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppPal2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppPal2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgba_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppPal2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppPal2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgba_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_PALETTE_H
