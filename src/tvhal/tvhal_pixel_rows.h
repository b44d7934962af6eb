// Row kernels that composite straight on interleaved pixels (blue, green, red, alpha), with no planes and no
// copies, for any width: a source row with alpha, or one colour through a byte mask, over a destination row with
// alpha in byte 3; and a source row with alpha over an opaque destination row of 3- or 4-byte pixels. They
// compute exactly the engine's compositing of such rows: result alpha sa + ba - ba*sa/255, the source's share
// sa*255/ra (255 over a transparent backdrop, which takes the source colour and the source alpha), the separable
// blend mixed with the source by the backdrop alpha, every division truncating. Whole groups of opaque or
// uncovered pixels are stored or skipped without arithmetic.
//
// The plain statement of this arithmetic is the engine's row compositors; these kernels are their vector forms,
// one per instruction set (*_sse41.cpp, *_avx2.cpp), chosen with the active instruction set (tvisa/tv_isa.h). On
// the plain path the table is empty and callers run their own rows.
#ifndef TVHAL_TVHAL_PIXEL_ROWS_H
#define TVHAL_TVHAL_PIXEL_ROWS_H

#include <cstdint>

#include "tvhal/tvhal_composite_numbers.h"

// The rows of an area: `height` rows of `width` pixels, row y of the destination at dest + y * destPitch, of the
// source (pixels or a byte mask) at src + y * srcPitch, and of the clip (one coverage byte a pixel; null for
// none) at clip + y * clipPitch. A whole area goes to a kernel in one call, so that nothing is set up again for
// every row.
struct TVHAL_PixelArea {
  uint8_t* dest;
  intptr_t destPitch;
  const uint8_t* src;
  intptr_t srcPitch;
  const uint8_t* clip;
  intptr_t clipPitch;
  int32_t width;
  int32_t height;
};

// One row of width pixels as an area.
inline TVHAL_PixelArea TVHAL_PixelRow(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip) {
  return TVHAL_PixelArea{dest, 0, src, 0, clip, 0, width, 1};
}

// src over dest; blendType 0 to 24 (the numbers 12 to 20 composite as Normal).
typedef void (*TVHAL_ArgbOverArgbFn)(const TVHAL_PixelArea& area, int32_t blendType);

// The colour color[0..2] (bytes 0..2 of a destination pixel, in its order) over dest at the coverage
// mask * maskAlpha / 255, or clip * mask * maskAlpha / 255 / 255 with a clip row, the mask being the area's
// source; blend types 0 to 20 (the engine mixes whole-pixel blends of a colour otherwise).
typedef void (*TVHAL_MaskOverArgbFn)(const TVHAL_PixelArea& area, int32_t maskAlpha, const uint8_t* color,
                                     int32_t blendType);

// src (4-byte pixels, alpha in byte 3) over an opaque dest of destBytes (3 or 4) bytes a pixel, width pixels:
// each colour becomes (d (255 - a) + B a) / 255, a the source alpha (times clip / 255 with a clip row), B the
// blend of the source over d (the source under Normal); the fourth byte of 4-byte pixels keeps its value.
// blendType 0 to 24.
typedef void (*TVHAL_ArgbOverRgbFn)(uint8_t* dest, const uint8_t* src, int32_t width, int32_t destBytes,
                                    const uint8_t* clip, int32_t blendType);

// The same under Normal without clip over opaque 4-byte pixels, with the fourth byte of every pixel of the row
// then cleared (as a transfer of 3-byte pixels leaves it): one pass for what is otherwise a clearing pass and
// argbOverRgb.
typedef void (*TVHAL_ArgbOverRgbClearingFn)(uint8_t* dest, const uint8_t* src, int32_t width);

struct TVHAL_PixelRowKernels {
  TVHAL_ArgbOverArgbFn argbOverArgb;
  TVHAL_MaskOverArgbFn maskOverArgb;
  TVHAL_ArgbOverRgbFn argbOverRgb;
  TVHAL_ArgbOverRgbClearingFn argbOverRgbClearing;
};

// The kernels of the active instruction set; all null on the plain path.
const TVHAL_PixelRowKernels& TVHAL_PixelRows();

// The tables of each instruction set (their own sources).
const TVHAL_PixelRowKernels& TVHAL_PixelRowsSse41();
const TVHAL_PixelRowKernels& TVHAL_PixelRowsAvx2();

// True for the blend types these kernels take: 0 to 24.
inline bool TVHAL_PixelRowsTakeBlend(int32_t blendType) {
  return blendType >= TVDIB_BLEND_NORMAL && blendType <= TVDIB_BLEND_LUMINOSITY;
}

#endif  // TVHAL_TVHAL_PIXEL_ROWS_H
