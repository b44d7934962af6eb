// Geometry of the libraries: the integer device rectangle (y down), the float user-space rectangle (y up) and the
// 2-D affine matrix, with the rounding used across the engine.
#ifndef TVCRT_TV_GEOMETRY_H
#define TVCRT_TV_GEOMETRY_H

#include <cstdint>

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3); the sum is formed in double. Values beyond the int32 range
// saturate and NaN gives 0.
int32_t TVSYS_round(float v);

// The C library's ceil of v, as a float.
float TVSYS_ceil(float v);

// Converts to int32 with saturation; NaN gives 0.
int32_t TVSYS_SaturateToInt(double v);

struct TV_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  // Swaps left/right and top/bottom where they are reversed.
  void Normalize();

  // Intersects with other (both normalised first); an empty result is all zeros, a touching one stays empty but
  // non-zero.
  void Intersect(const TV_RECT& other);
};

class CTV_FloatRect {
 public:
  CTV_FloatRect() : left(0), right(0), bottom(0), top(0) {}
  CTV_FloatRect(float l, float b, float r, float t) : left(l), right(r), bottom(b), top(t) {}

  void Normalize();

  // The smallest integer rectangle holding this one; the float bottom (smaller y) becomes the integer top.
  TV_RECT GetOuterRect() const;

  // The largest integer rectangle inside this one (swapped and one pixel wide when narrower than a pixel).
  TV_RECT GetInnerRect() const;

  // Grows the rectangle to hold the point.
  void UpdateRect(float x, float y);

  float left;
  float right;
  float bottom;
  float top;
};

// Maps (x, y) to (a x + c y + e, b x + d y + f).
class CTV_Matrix {
 public:
  CTV_Matrix() : a(1), b(0), c(0), d(1), e(0), f(0) {}
  CTV_Matrix(float a1, float b1, float c1, float d1, float e1, float f1)
      : a(a1), b(b1), c(c1), d(d1), e(e1), f(f1) {}

  void Set(float a1, float b1, float c1, float d1, float e1, float f1);

  // This becomes the inverse of m; a singular m leaves this unchanged.
  void SetReverse(const CTV_Matrix& m);

  // With prepend, m applies first (this = this after m); without, m applies last (this = m after this).
  void Concat(const CTV_Matrix& m, bool prepend = false);
  void Concat(float a1, float b1, float c1, float d1, float e1, float f1, bool prepend = false);
  void Translate(float x, float y, bool prepend = false);
  void Scale(float sx, float sy, bool prepend = false);

  void TransformPoint(float& x, float& y) const;
  float TransformDistance(float distance) const;

  // Transforms the four corners; left/right become the x extremes, bottom/top the smallest/largest y.
  void TransformRect(float& left, float& right, float& top, float& bottom) const;
  void TransformRect(CTV_FloatRect& rect) const;

  // The transform of the unit square (0, 0)-(1, 1).
  CTV_FloatRect GetUnitRect() const;

  float GetXUnit() const;
  float GetYUnit() const;

  // The area of the transformed unit square.
  float GetUnitArea() const;

  float a;
  float b;
  float c;
  float d;
  float e;
  float f;
};

// result = m1 after m2: result(p) = m1(m2(p)). result may be either operand.
void TV_ConcatMatrix(CTV_Matrix& result, const CTV_Matrix& m1, const CTV_Matrix& m2);

#endif  // TVCRT_TV_GEOMETRY_H
