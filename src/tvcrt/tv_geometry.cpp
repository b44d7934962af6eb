/*
 * Converts floats to saturated integers and works with rectangles and 2-D affine matrices. Integer
 * rectangles are normalised and intersected. Float rectangles, with y growing upward, map to
 * integer rectangles by rounding outward or inward. The matrix can be inverted, concatenated,
 * translated and scaled. It transforms points, and transforms rectangles into the bounding box of
 * their four corners. It also gives the length of its x and y unit vectors and the area of the
 * unit square it maps to.
 */
#include "tvcrt/tv_geometry.h"

#include <cmath>
#include <limits>
#include <utility>

// The bounds are compared in double, where both int32 limits are exact. Values in range truncate
// toward zero: 3.7 gives 3 and -3.7 gives -3.
int32_t TVSYS_SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// 2.5 becomes 3.0 and truncates to 3. -2.5 becomes -3.0 and gives -3. Zero takes the second
// branch, and -0.5 truncates back to 0. NaN also takes the second branch and saturates to 0.
int32_t TVSYS_round(float v) {
  // In float, 0.49999997f + 0.5f rounds up to 1; in double the sum stays below 1.
  if (v > 0) return TVSYS_SaturateToInt(static_cast<double>(v) + 0.5);
  return TVSYS_SaturateToInt(static_cast<double>(v) - 0.5);
}

float TVSYS_ceil(float v) { return static_cast<float>(std::ceil(v)); }

void TV_RECT::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

// The copy keeps other unchanged. For example, (0,0,10,10) with (5,5,20,20) gives (5,5,10,10).
// With (20,20,30,30), left 20 exceeds right 10, so the result is zeroed.
void TV_RECT::Intersect(const TV_RECT& other) {
  TV_RECT o = other;
  o.Normalize();
  Normalize();
  left = left > o.left ? left : o.left;
  top = top > o.top ? top : o.top;
  right = right < o.right ? right : o.right;
  bottom = bottom < o.bottom ? bottom : o.bottom;
  if (left > right || top > bottom) left = top = right = bottom = 0;
}

// Here top is the larger y, so the test is the reverse of TV_RECT::Normalize.
void CTV_FloatRect::Normalize() {
  if (right < left) std::swap(left, right);
  if (top < bottom) std::swap(bottom, top);
}

// left 0.2, bottom 1.5, right 3.7, top 4.1 gives the integer rectangle (0,1,4,5). Normalize also
// puts a reversed float rectangle in order.
TV_RECT CTV_FloatRect::GetOuterRect() const {
  TV_RECT r;
  r.left = TVSYS_SaturateToInt(std::floor(left));
  r.right = TVSYS_SaturateToInt(std::ceil(right));
  r.top = TVSYS_SaturateToInt(std::floor(bottom));
  r.bottom = TVSYS_SaturateToInt(std::ceil(top));
  r.Normalize();
  return r;
}

// With the same 0.2..3.7 in x, ceil and floor give 1..3. For 0.2..0.8 they give 1 and 0, which
// Normalize turns into 0..1.
TV_RECT CTV_FloatRect::GetInnerRect() const {
  TV_RECT r;
  r.left = TVSYS_SaturateToInt(std::ceil(left));
  r.right = TVSYS_SaturateToInt(std::floor(right));
  r.top = TVSYS_SaturateToInt(std::ceil(bottom));
  r.bottom = TVSYS_SaturateToInt(std::floor(top));
  r.Normalize();
  return r;
}

// This assumes a normalised rectangle. One started from the default constructor always keeps the
// origin inside it.
void CTV_FloatRect::UpdateRect(float x, float y) {
  if (x < left) left = x;
  if (x > right) right = x;
  if (y < bottom) bottom = y;
  if (y > top) top = y;
}

void CTV_Matrix::Set(float a1, float b1, float c1, float d1, float e1, float f1) {
  a = a1;
  b = b1;
  c = c1;
  d = d1;
  e = e1;
  f = f1;
}

// For example, m = (2,0,0,2,10,20) has det 4 and gives (0.5,0,0,0.5,-5,-10), which sends (10,20)
// back to (0,0). r is built in full before the assignment because m may be *this.
void CTV_Matrix::SetReverse(const CTV_Matrix& m) {
  float det = m.a * m.d - m.c * m.b;
  if (det == 0) return;
  CTV_Matrix r((m.d / det), (-m.b / det), (-m.c / det), (m.a / det), (m.c * m.f - m.d * m.e) / det,
               (m.b * m.e - m.a * m.f) / det);
  *this = r;
}

// All six values go into r before result is written, which is why result may alias an operand.
// Example: m1 = translate (1,0,0,1,5,0) and m2 = scale (2,0,0,2,0,0) give (2,0,0,2,5,0), so p maps
// to 2p + (5,0).
void TV_ConcatMatrix(CTV_Matrix& result, const CTV_Matrix& m1, const CTV_Matrix& m2) {
  CTV_Matrix r(m1.a * m2.a + m1.c * m2.b, m1.b * m2.a + m1.d * m2.b, m1.a * m2.c + m1.c * m2.d,
               m1.b * m2.c + m1.d * m2.d, m1.a * m2.e + m1.c * m2.f + m1.e, m1.b * m2.e + m1.d * m2.f + m1.f);
  result = r;
}

void CTV_Matrix::Concat(const CTV_Matrix& m, bool prepend) {
  if (prepend)
    TV_ConcatMatrix(*this, *this, m);
  else
    TV_ConcatMatrix(*this, m, *this);
}

void CTV_Matrix::Concat(float a1, float b1, float c1, float d1, float e1, float f1, bool prepend) {
  Concat(CTV_Matrix(a1, b1, c1, d1, e1, f1), prepend);
}

// With prepend the offset is applied before the linear part, so it passes through it. If a is 2,
// prepending a translation of x = 3 adds 6 to e.
void CTV_Matrix::Translate(float x, float y, bool prepend) {
  if (prepend) {
    e += a * x + c * y;
    f += b * x + d * y;
  } else {
    e += x;
    f += y;
  }
}

// Prepend scales the columns, (a,b) by sx and (c,d) by sy, and leaves e and f alone. Append scales
// the rows, (a,c,e) by sx and (b,d,f) by sy.
void CTV_Matrix::Scale(float sx, float sy, bool prepend) {
  a *= sx;
  d *= sy;
  if (prepend) {
    b *= sx;
    c *= sy;
  } else {
    b *= sy;
    c *= sx;
    e *= sx;
    f *= sy;
  }
}

void CTV_Matrix::TransformPoint(float& x, float& y) const {
  float nx = a * x + c * y + e;
  float ny = b * x + d * y + f;
  x = nx;
  y = ny;
}

// All four corners are needed because a rotation or skew can put any corner at an extreme.
// Example: the 90° rotation (0,1,-1,0,0,0) turns the unit square into left -1, right 0, bottom 0,
// top 1.
void CTV_Matrix::TransformRect(float& left, float& right, float& top, float& bottom) const {
  float xs[4] = {left, left, right, right};
  float ys[4] = {top, bottom, top, bottom};
  for (int i = 0; i < 4; ++i) TransformPoint(xs[i], ys[i]);
  right = left = xs[0];
  top = bottom = ys[0];
  for (int i = 1; i < 4; ++i) {
    if (xs[i] < left) left = xs[i];
    if (xs[i] > right) right = xs[i];
    if (ys[i] > top) top = ys[i];
    if (ys[i] < bottom) bottom = ys[i];
  }
}

void CTV_Matrix::TransformRect(CTV_FloatRect& rect) const {
  TransformRect(rect.left, rect.right, rect.top, rect.bottom);
}

CTV_FloatRect CTV_Matrix::GetUnitRect() const {
  // The constructor's order is left, bottom, right, top.
  CTV_FloatRect rect(0, 0, 1, 1);
  TransformRect(rect);
  return rect;
}

// This is the length of the image of the x unit vector, (a,b). When one part is zero, the shortcut
// returns the exact absolute value and skips sqrt.
float CTV_Matrix::GetXUnit() const {
  if (b == 0) return std::fabs(a);
  if (a == 0) return std::fabs(b);
  return std::sqrt(a * a + b * b);
}

float CTV_Matrix::GetYUnit() const {
  if (c == 0) return std::fabs(d);
  if (d == 0) return std::fabs(c);
  return std::sqrt(c * c + d * d);
}

// Heron's formula gives the area of the triangle whose sides are (a,b), (c,d) and their sum. That
// triangle is half the parallelogram, so the result is doubled. For the identity: s ≈ 1.707,
// product ≈ 0.25, and the area is 2·0.5 = 1.
float CTV_Matrix::GetUnitArea() const {
  float A = std::sqrt(a * a + b * b);
  float B = std::sqrt(c * c + d * d);
  float C = std::sqrt((a + c) * (a + c) + (b + d) * (b + d));
  float s = (A + B + C) / 2;
  // A degenerate square can leave the product a rounding error below zero: its area is 0.
  float product = s * (s - A) * (s - B) * (s - C);
  return product > 0 ? 2 * std::sqrt(product) : 0;
}

// The result is the mean of the two unit lengths times distance. With (2,0,0,4,0,0), a distance of
// 1 gives 3.
float CTV_Matrix::TransformDistance(float distance) const { return (GetXUnit() + GetYUnit()) * distance / 2; }
