// The compositors of colour rows onto 8-bit gray rows: kinds 27 to 32, from B, G, R sources with alpha (ARGB),
// without alpha (RGB) and from C, M, Y, K sources with an optional alpha row, each onto gray with a separate alpha
// row (Graya) or without one. The source becomes one gray per pixel by the weights 30, 59 and 11 (CMYK sources
// through the CMYK table first), which is blended over the destination gray and weighted by the pixel's coverage.
// Rows that need an ICC transform are left to the engine: a compositor given a transform refuses to start.
#ifndef TVHAL_TVHAL_SIMDCOMP_GRAY_H
#define TVHAL_TVHAL_SIMDCOMP_GRAY_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

// What the six share: the planes (source channels, destination gray and alpha, source alpha, coverage), the
// kernels and the write-back. Each class below overrides the set-line and result slots it is driven through.
class CTVHAL_SIMDComp_Context_Gray : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum, void* param) override;
  int32_t Composite() override;

 protected:
  enum Source { kArgb, kRgb, kCmyk };
  // destAlpha: the rows come with a destination alpha row (refused without one); kCmyk destinations may have one.
  CTVHAL_SIMDComp_Context_Gray(Source source, bool destAlpha) : source_(source), destAlpha_(destAlpha) {}

  // Loads one row; destExtraAlpha and srcExtraAlpha may be null where the class allows it. Returns 0 for a
  // missing row that the class needs.
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                  const uint8_t* srcExtraAlpha);
  int32_t StoreRow(uint8_t* dest, uint8_t* destExtraAlpha);

 private:
  const Source source_;
  const bool destAlpha_;
  bool rowSrcAlpha_ = false;
  bool rowDestAlpha_ = false;
  bool rowTranslated_ = false;  // the source grays of this row came from the ICC transform
  uint8_t* destScratch_ = nullptr;
  uint8_t* destAlphaScratch_ = nullptr;
  uint8_t* srcAlphaScratch_ = nullptr;
  uint8_t* clipScratch_ = nullptr;
};

class CTVHAL_SIMDComp_Context_Argb2Graya : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Context_Argb2Graya() : CTVHAL_SIMDComp_Context_Gray(kArgb, true) {}
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
};

class CTVHAL_SIMDComp_Context_Argb2Gray : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Context_Argb2Gray() : CTVHAL_SIMDComp_Context_Gray(kArgb, false) {}
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResult(uint8_t* dest) override;
};

class CTVHAL_SIMDComp_Context_Rgb2Graya : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Context_Rgb2Graya() : CTVHAL_SIMDComp_Context_Gray(kRgb, true) {}
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
};

class CTVHAL_SIMDComp_Context_Rgb2Gray : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Context_Rgb2Gray() : CTVHAL_SIMDComp_Context_Gray(kRgb, false) {}
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
  int32_t GetResult(uint8_t* dest) override;
};

class CTVHAL_SIMDComp_Cmyka2Graya : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Cmyka2Graya() : CTVHAL_SIMDComp_Context_Gray(kCmyk, true) {}
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
};

// Onto gray without alpha through SetArgb2RgbLine and GetResult; an opaque source onto gray with an alpha row
// comes through SetArgbLine and GetResultWithAlpha and raises that alpha as the RGB sources do.
class CTVHAL_SIMDComp_Cmyka2Gray : public CTVHAL_SIMDComp_Context_Gray {
 public:
  CTVHAL_SIMDComp_Cmyka2Gray() : CTVHAL_SIMDComp_Context_Gray(kCmyk, false) {}
  int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                          const uint8_t* srcExtraAlpha) override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResult(uint8_t* dest) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
};

// The creators of kinds 27 to 32.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Gray(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_GRAY_H
