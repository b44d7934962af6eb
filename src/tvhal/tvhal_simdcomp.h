// The SIMD compositing layer as the engine sees it: the root of every row compositor, the common base that
// holds the compositors' state, the factory that makes one compositor per composite kind, and the per-row
// functions that drive a compositor through one row (set-line operation, Composite, result operation).
#ifndef TVHAL_TVHAL_SIMDCOMP_H
#define TVHAL_TVHAL_SIMDCOMP_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"
#include "tvhal/tvhal_composite_numbers.h"

// The abstract row compositor. Every operation returns nonzero for success; every one but Composite does
// nothing and returns 0 here, so a per-row function that reaches an operation the class does not implement
// gets 0 and composites nothing.
class CTVHAL_SIMDContext : public CTV_Object {
 public:
  virtual ~CTVHAL_SIMDContext();

  virtual int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
                       void* param);
  virtual int32_t Release();
  virtual int32_t SetRectLine(const uint8_t* color, uint8_t* dest, uint8_t* destExtraAlpha,
                              const void* destAlphaSwitch, const void* unused, int32_t alpha);
  virtual int32_t Reserved4(void* a, void* b, void* c, void* d);
  virtual int32_t SetMaskLine(const uint8_t* mask, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                              int32_t gray, int32_t maskAlpha, int32_t srcBitOffset, int32_t c0, int32_t c1,
                              int32_t c2);
  virtual int32_t SetPalRgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                                const uint8_t* srcExtraAlpha, const uint32_t* palette, int32_t srcBitOffset);
  virtual int32_t SetPalGrayLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                                 const uint8_t* srcExtraAlpha, const uint8_t* palette, int32_t srcBitOffset);
  virtual int32_t SetPalRgbLineRgbByteOrder(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                            const uint32_t* palette, int32_t srcBitOffset);
  virtual int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                              const uint8_t* srcExtraAlpha);
  virtual int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                  const uint8_t* srcExtraAlpha);
  virtual int32_t SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha);
  virtual int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip);
  virtual int32_t Reserved13(void* a, void* b, void* c);
  virtual int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest);
  virtual int32_t SetRgb2MaskLine(uint8_t* dest, const uint8_t* clip);
  virtual int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha);
  virtual int32_t GetResult(uint8_t* dest);
  virtual int32_t Composite() = 0;

 protected:
  CTVHAL_SIMDContext() = default;

 private:
  CTVHAL_SIMDContext(const CTVHAL_SIMDContext&) = delete;
  CTVHAL_SIMDContext& operator=(const CTVHAL_SIMDContext&) = delete;
};

// The state of every compositor: the row geometry, the per-row scalars of the mask compositors, and the planes
// cut from one scratch block that Init allocates and Release frees.
class CTVHAL_SIMDContext_Base : public CTVHAL_SIMDContext {
 public:
  // Starts with every field zero and no scratch block, so that Release before Init frees nothing.
  CTVHAL_SIMDContext_Base();
  // Frees the scratch block when Release was not called first, so that no compositor leaks it.
  ~CTVHAL_SIMDContext_Base() override;

  // Frees the scratch block and clears every plane pointer and the ICC fields; the geometry, the blend type,
  // the per-row scalars and the in-place flag stay. Returns 1.
  int32_t Release() override;

  int32_t width;          // pixels in a row
  int32_t alignedWidth;   // width rounded up to a multiple of 16
  int32_t dstChannelNum;  // bytes per destination pixel
  int32_t srcChannelNum;  // bytes per source pixel
  int32_t blendType;
  int32_t maskAlpha;  // per-row scalars of the mask compositors
  int32_t gray;
  int32_t color0;
  int32_t color1;
  int32_t color2;
  uint8_t* scratchBlock;  // owned; every scratch plane is cut from it
  uint8_t* destAlphaPlane;
  uint8_t* srcAlphaPlane;
  uint8_t* destColorPlane;
  uint8_t* srcColorPlane;
  uint8_t* clipPlane;
  uint8_t* srcPlaneR;
  uint8_t* srcPlaneG;
  uint8_t* srcPlaneB;
  uint8_t* destPlaneR;
  uint8_t* destPlaneG;
  uint8_t* destPlaneB;
  uint8_t* iccBuffer;    // one row translated by the ICC transform
  void* iccTransform;    // not owned
  int32_t inPlace;       // 1 when width is a multiple of 16
};

// Makes the compositor of a kind and initialises it with the remaining arguments (param: the ICC transform or
// null). Null for a kind outside 0..62, a kind without a compositor, a failed allocation or a failed Init; in
// the last case the compositor is released and deleted first.
CTVHAL_SIMDContext* TVHAL_SIMDComp_CreateContext(int32_t kind, int32_t blendType, int32_t width,
                                                 int32_t srcChannelNum, int32_t dstChannelNum, void* param);

// Per-row functions. Each calls the compositor's set-line operation, then Composite, then GetResult (dest) or
// GetResultWithAlpha (dest, destination extra-alpha row), stopping at the first that returns 0; the result is 1
// when the last one succeeded, else 0. A null compositor returns 0 and touches nothing.
int32_t TVHAL_SIMDComp_Line_DestFirst(CTVHAL_SIMDContext* ctx, uint8_t* dest, const uint8_t* clip,
                                      const uint8_t* src);
int32_t TVHAL_SIMDComp_Rgb2MaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest, const uint8_t* clip);
int32_t TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                           uint8_t* destExtraAlpha);
int32_t TVHAL_SIMDComp_Rgb2ArgbLine_AlphaClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                              uint8_t* destExtraAlpha, const uint8_t* clip);
int32_t TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                              const uint8_t* clip, uint8_t* destExtraAlpha);
int32_t TVHAL_SIMDComp_ArgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_LineNoClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest);
int32_t TVHAL_SIMDComp_Line(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest, const uint8_t* clip);
int32_t TVHAL_SIMDComp_ArgbLine_NoDestAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                            const uint8_t* clip, const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_ArgbLine_NoSrcAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                           const uint8_t* clip, uint8_t* destExtraAlpha);
int32_t TVHAL_SIMDComp_Argb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                    const uint8_t* clip, const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_BitMask2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, int32_t gray,
                                         int32_t srcBitOffset, int32_t maskAlpha);
int32_t TVHAL_SIMDComp_BitMask2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t gray, int32_t srcBitOffset, int32_t maskAlpha);
int32_t TVHAL_SIMDComp_BitMask2MaskLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t srcBitOffset, int32_t maskAlpha);
int32_t TVHAL_SIMDComp_BitMask2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                       const uint8_t* clip, int32_t srcBitOffset, int32_t maskAlpha, int32_t c0,
                                       int32_t c1, int32_t c2);
int32_t TVHAL_SIMDComp_ByteMask2MaskLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, int32_t maskAlpha);
int32_t TVHAL_SIMDComp_ByteMask2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                          const uint8_t* clip, uint8_t* destExtraAlpha, int32_t gray,
                                          int32_t maskAlpha);
int32_t TVHAL_SIMDComp_ByteMask2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, int32_t gray, int32_t maskAlpha);
int32_t TVHAL_SIMDComp_ByteMask2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t maskAlpha, int32_t c0, int32_t c1, int32_t c2);
int32_t TVHAL_SIMDComp_ByteMask2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, int32_t maskAlpha,
                                         int32_t c0, int32_t c1, int32_t c2);
int32_t TVHAL_SIMDComp_1bppPal2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, const uint8_t* palette,
                                         int32_t srcBitOffset);
int32_t TVHAL_SIMDComp_1bppPal2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint8_t* palette, int32_t srcBitOffset);
int32_t TVHAL_SIMDComp_1bppRgb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                       const uint8_t* clip, const uint32_t* palette, int32_t srcBitOffset);
int32_t TVHAL_SIMDComp_1bppRgb2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint32_t* palette, uint8_t* destExtraAlpha,
                                        int32_t srcBitOffset);
int32_t TVHAL_SIMDComp_1bppRgb2RgbLineRgbByteOrder(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                                   const uint8_t* clip, const uint32_t* palette,
                                                   int32_t srcBitOffset);
int32_t TVHAL_SIMDComp_8bppPal2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                         const uint8_t* clip, const uint8_t* palette, uint8_t* destExtraAlpha,
                                         const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_8bppPal2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint8_t* palette, const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_8bppRgb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                       const uint8_t* clip, const uint32_t* palette, const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_8bppRgb2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint32_t* palette, uint8_t* destExtraAlpha,
                                        const uint8_t* srcExtraAlpha);
int32_t TVHAL_SIMDComp_8bppRgb2RgbLineRgbByteOrder(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                                   const uint8_t* clip, const uint32_t* palette);

#endif  // TVHAL_TVHAL_SIMDCOMP_H
