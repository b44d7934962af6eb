// What the compositors that paint a mask in one colour share: a mask of one bit or one byte per pixel gives each
// pixel its coverage (scaled by the mask alpha and an optional clip row), and the colour or gray level is laid
// over a mask, gray, gray-with-alpha or RGB destination with that coverage. The bit-mask kinds (33 to 39) and the
// byte-mask kinds (40 to 47) are thin classes over this one; they differ in how the mask row is read and in the
// destination they are made for.
#ifndef TVHAL_TVHAL_SIMDCOMP_MASKFILL_H
#define TVHAL_TVHAL_SIMDCOMP_MASKFILL_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

class CTVHAL_SIMDComp_MaskFill : public CTVHAL_SIMDContext_Base {
 public:
  enum Source { kBitMask, kByteMask };
  // kArgb: 4-byte pixels with alpha in byte 3; kRgba: 3-byte pixels with an alpha row; kRgb: 3- or 4-byte pixels
  // without alpha (a fourth byte is never changed).
  enum Dest { kDestMask, kDestGray, kDestGraya, kDestArgb, kDestRgba, kDestRgb };

  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetMaskLine(const uint8_t* mask, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      int32_t gray, int32_t maskAlpha, int32_t srcBitOffset, int32_t c0, int32_t c1,
                      int32_t c2) override;
  int32_t Composite() override;
  // Only the destinations without an alpha row answer GetResult, only those with one GetResultWithAlpha; the
  // other answers 0 as the root's does.
  int32_t GetResult(uint8_t* dest) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;

  Source source() const { return source_; }
  Dest destination() const { return dest_; }

 protected:
  CTVHAL_SIMDComp_MaskFill(Source source, Dest dest, bool rgbByteOrder)
      : source_(source), dest_(dest), rgbByteOrder_(rgbByteOrder) {}

 private:
  bool IsColor() const { return dest_ >= kDestArgb; }
  bool HasAlphaRow() const { return dest_ == kDestGraya || dest_ == kDestRgba; }
  bool Separable() const { return blendType <= TVDIB_BLEND_EXCLUSION; }
  // The byte of a pixel that holds blue, and the one that holds red, in the destination's order.
  int32_t BlueAt() const { return rgbByteOrder_ ? 2 : 0; }
  int32_t RedAt() const { return rgbByteOrder_ ? 0 : 2; }
  void WriteBack(uint8_t* dest, uint8_t* destExtraAlpha);

  const Source source_;
  const Dest dest_;
  const bool rgbByteOrder_;
  bool ready_ = false;  // between a successful Init and Release
  // The scratch planes, kept apart from the plane pointers, which may point at the caller's rows.
  uint8_t* maskScratch_ = nullptr;
  uint8_t* clipScratch_ = nullptr;
  uint8_t* destScratch_ = nullptr;
  uint8_t* alphaScratch_ = nullptr;
};

#endif  // TVHAL_TVHAL_SIMDCOMP_MASKFILL_H
