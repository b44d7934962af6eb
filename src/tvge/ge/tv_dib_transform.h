// Bitmaps drawn through an arbitrary matrix: the integer fixed-point matrix that samples them, and the mapping
// of a 1-bpp bitmap through a rotation or shear. Quarter turns are CTV_DIBSource::SwapXY.
#ifndef TVGE_GE_TV_DIB_TRANSFORM_H
#define TVGE_GE_TV_DIB_TRANSFORM_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"

class CTV_DIBSource;
class CTV_DIBitmap;

// Maps integer points like CTV_Matrix maps float points, with coefficients scaled by base = 2^bits.
class CTV_FixedMatrix {
 public:
  CTV_FixedMatrix(const CTV_Matrix& src, int32_t bits);

  // (x, y) -> ((a x + c y + base / 2 + e) / base, (b x + d y + base / 2 + f) / base), dividing toward zero.
  void Transform(int32_t x, int32_t y, int32_t& x1, int32_t& y1) const;

  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t e;
  int32_t f;
  int32_t base;
};

// Maps a 1-bpp bitmap (0x001, 0x101 or 0x401) through the matrix, keeping its area; a new bitmap of the same
// format, or null for a singular matrix or on failure.
CTV_DIBitmap* TV_TransformBitmap(const CTV_DIBSource* src, const CTV_Matrix& matrix);

#endif  // TVGE_GE_TV_DIB_TRANSFORM_H
