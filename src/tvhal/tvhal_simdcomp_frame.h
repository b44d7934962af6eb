// What every SIMD compositor does the same way: the row geometry and the scratch planes with their two modes (in
// place when the width is a multiple of 16, copied otherwise), the byte moves between rows and planes, and the
// wrapper compositors that hold a separable or a non-separable implementation chosen by blend type.
#ifndef TVHAL_TVHAL_SIMDCOMP_FRAME_H
#define TVHAL_TVHAL_SIMDCOMP_FRAME_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

// The source file name that the compositors' assertions report.
extern const char kTVHAL_SIMDCompFile[];

// The blend type that the compositors which do not blend keep. Any negative type reads as none, and the
// blending compositors refuse negative types.
enum : int32_t { TVHAL_SIMDCOMP_NO_BLEND = -1 };

// One scratch plane of a compositor's layout: where its pointer lives and its bytes per pixel.
struct TVHAL_SIMDComp_Plane {
  uint8_t** plane;
  int32_t bytesPerPixel;
};

// Sets width, alignedWidth and inPlace for rows of width pixels, allocates one scratch block for the planes (each
// alignedWidth entries long, in the order given) plus extraBytes, and points each plane at its run; *extra (when
// given) receives the start of the extra bytes. Returns 0 for a width below 1, a block above the allocator's
// limit, or a failed allocation; nothing is then allocated. The block starts cleared, so the pixels past width in
// copied mode hold zeros.
int32_t TVHAL_SIMDComp_AllocPlanes(CTVHAL_SIMDContext_Base* ctx, int32_t width, const TVHAL_SIMDComp_Plane* planes,
                                   int32_t count, uint32_t extraBytes, uint8_t** extra);

// Byte moves between caller rows and planes, over count pixels. They use SSSE3 and SSE4.1 shuffles and run
// only inside compositors, which exist only after the processor check.
void TVHAL_SIMDComp_CopyBytes(uint8_t* dest, const uint8_t* src, int32_t count);
// Byte `offset` of each pixel of stride bytes into a plane of one byte per pixel, and back.
void TVHAL_SIMDComp_ExtractChannel(uint8_t* plane, const uint8_t* row, int32_t stride, int32_t offset,
                                   int32_t count);
void TVHAL_SIMDComp_InsertChannel(uint8_t* row, const uint8_t* plane, int32_t stride, int32_t offset,
                                  int32_t count);
// Bytes 0..2 of 3-byte pixels into bytes 0..2 of 4-byte plane pixels (byte 3, which carries nothing, cleared), and back; with
// swap, bytes 0 and 2 are exchanged on the way.
void TVHAL_SIMDComp_Widen3To4(uint8_t* plane, const uint8_t* row, int32_t rowStride, int32_t count, bool swap);
void TVHAL_SIMDComp_Narrow4To3(uint8_t* row, const uint8_t* plane, int32_t rowStride, int32_t count);

// Bytes 0, 1, 2 of each pixel (stride bytes) into the blue, green and red planes, and back; with rgbOrder the
// pixel holds red first.
void TVHAL_SIMDComp_SplitChannels(uint8_t* blue, uint8_t* green, uint8_t* red, const uint8_t* row, int32_t stride,
                                  bool rgbOrder, int32_t count);
void TVHAL_SIMDComp_JoinChannels(uint8_t* row, const uint8_t* blue, const uint8_t* green, const uint8_t* red,
                                 int32_t stride, bool rgbOrder, int32_t count);

// 3 and 4 are the pixel sizes of the colour rows.
inline bool TVHAL_SIMDComp_IsPixelSize(int32_t bytes) { return bytes == 3 || bytes == 4; }

// Stores the blend type and the pixel sizes of a compositor of colour rows. False, with nothing stored, for pixel
// sizes other than 3 and 4 and for a blend type without a function; with noBlend a negative blend type (the
// classes that do not blend) is taken as well.
bool TVHAL_SIMDComp_TakeColorFormat(CTVHAL_SIMDContext_Base* ctx, int32_t blendType, int32_t srcChannels,
                                    int32_t dstChannels, bool noBlend = false);

// A caller's read-only row used as a plane; the kernels never write the planes that point at source rows.
inline uint8_t* TVHAL_SIMDComp_RowPlane(const uint8_t* row) { return const_cast<uint8_t*>(row); }

// Points the clip plane at this row's clip: the caller's row in place, the scratch copy (scratch) otherwise, null
// without a clip.
void TVHAL_SIMDComp_LoadClip(CTVHAL_SIMDContext_Base* ctx, uint8_t* scratch, const uint8_t* clip);

// The alpha of a row as the alpha plane *plane: its alpha row (extraAlpha) itself in place or a copy of it in the
// scratch plane otherwise; without an alpha row byte 3 of its 4-byte pixels, taken into the scratch plane.
void TVHAL_SIMDComp_LoadAlphaPlane(const CTVHAL_SIMDContext_Base* ctx, uint8_t** plane, uint8_t* scratch,
                                   const uint8_t* extraAlpha, const uint8_t* pixels);

// A row of 4-byte pixels as the colour plane *plane: the row itself in place (read only where it is a source
// row), copied into the scratch plane otherwise.
void TVHAL_SIMDComp_LoadColorRow(const CTVHAL_SIMDContext_Base* ctx, uint8_t** plane, const uint8_t* row);

// A destination with alpha into destColorPlane and destAlphaPlane: 4-byte pixels as the colour plane with their
// alpha bytes taken into the alpha plane; 3-byte pixels widened, with their alpha row as the alpha plane (the row
// itself in place, a copy otherwise). destExtraAlpha must be given for 3-byte pixels.
void TVHAL_SIMDComp_LoadAlphaDest(CTVHAL_SIMDContext_Base* ctx, uint8_t* dest, uint8_t* destExtraAlpha);
// Writes such a destination back, the kernel having put each pixel's alpha into byte 3 of its colour-plane
// entry and into the alpha plane. Returns 0 (nothing written) for 3-byte pixels copied without their alpha row.
int32_t TVHAL_SIMDComp_StoreAlphaDest(const CTVHAL_SIMDContext_Base* ctx, uint8_t* dest, uint8_t* destExtraAlpha);

// A wrapper compositor: a base whose only state of its own is the blend type and the implementation it owns,
// the separable one for blend types up to Exclusion and the non-separable one otherwise. Every slot goes to the
// implementation and comes back as 1 or 0; a slot that the implementation does not override answers 0 there.
class CTVHAL_SIMDComp_Context_Wrapper : public CTVHAL_SIMDContext_Base {
 public:
  ~CTVHAL_SIMDComp_Context_Wrapper() override;

  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                          const uint8_t* srcExtraAlpha) override;
  int32_t SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
  int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
  int32_t GetResult(uint8_t* dest) override;
  int32_t Composite() override;

  CTVHAL_SIMDContext_Base* implementation;

 protected:
  // Takes ownership of the implementation (null when its allocation failed; Init then answers 0).
  explicit CTVHAL_SIMDComp_Context_Wrapper(CTVHAL_SIMDContext_Base* impl) : implementation(impl) {}
};

// The implementation a wrapper made with blendType holds: Separate up to Exclusion (signed), NoneSeparate otherwise;
// null when the allocation fails.
template <class Separate, class NoneSeparate>
CTVHAL_SIMDContext_Base* TVHAL_SIMDComp_MakeImplementation(int32_t blendType) {
  if (blendType <= TVDIB_BLEND_EXCLUSION) return new Separate;
  return new NoneSeparate;
}

#endif  // TVHAL_TVHAL_SIMDCOMP_FRAME_H
