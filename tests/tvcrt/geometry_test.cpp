/*
 * Checks the geometry helpers with worked numbers. It covers float-to-int rounding and ceiling,
 * TV_RECT intersection, and float rectangles with their integer outer and inner bounds. It also
 * covers the six-number CTV_Matrix: inverse, concatenation, translate and scale on either side,
 * unit lengths and areas, and the bounds of the transformed unit square.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tvcrt/tv_geometry.h"

namespace {

// Halves go away from zero; 0.49999997f, the largest float below 0.5, must give 0, though adding
// 0.5f to it in float gives 1.0f. Values past int32 and infinities saturate, NaN gives 0, and
// 2147483520, the largest float below 2^31, stays exact.
TEST(Rounding, HalvesGoAwayFromZeroAndExtremesSaturate) {
  struct Case {
    float v;
    int32_t expected;
  } cases[] = {
      {0.5f, 1},          {-0.5f, -1},         {0.49999997f, 0},     {0.0f, 0},          {2.5f, 3},
      {-2.5f, -3},        {1.4f, 1},           {-1.4f, -1},          {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
      {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {NAN, 0}, {2147483520.0f, 2147483520},
  };
  for (const Case& c : cases) EXPECT_EQ(TVSYS_round(c.v), c.expected) << c.v;
  // Ceiling goes toward positive infinity, so -1.2 gives -1.
  EXPECT_EQ(TVSYS_ceil(1.2f), 2.0f);
  EXPECT_EQ(TVSYS_ceil(-1.2f), -1.0f);
}

TEST(Rectangles, IntersectNormalisesAndEmptiesDisjointRectangles) {
  struct Case {
    TV_RECT a, b, expected;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},  // touching: empty but kept
      {{10, 10, 0, 0}, {20, 20, 5, 5}, {5, 5, 10, 10}},    // reversed inputs are normalised
  };
  for (const Case& c : cases) {
    TV_RECT r = c.a;
    // Disjoint inputs give all zeros, while touching ones keep left equal to right, an empty
    // rectangle that keeps its place; reversed inputs are normalised first, giving 5, 5, 10, 10.
    r.Intersect(c.b);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST(Rectangles, OuterAndInnerRectangles) {
  // Here bottom 1.2 is below top 3.7, and the float bottom becomes the integer top: outer takes
  // floor of left and bottom and ceiling of right and top, giving 0, 1, 3, 4; inner takes the
  // opposite, giving 1, 2, 2, 3.
  CTV_FloatRect f(0.5f, 1.2f, 2.5f, 3.7f);  // left, bottom, right, top
  TV_RECT outer = f.GetOuterRect();
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 1);
  EXPECT_EQ(outer.right, 3);
  EXPECT_EQ(outer.bottom, 4);
  TV_RECT inner = f.GetInnerRect();
  EXPECT_EQ(inner.left, 1);
  EXPECT_EQ(inner.top, 2);
  EXPECT_EQ(inner.right, 2);
  EXPECT_EQ(inner.bottom, 3);

  // Narrower than a pixel: swapped, one pixel wide.
  TV_RECT thin = CTV_FloatRect(1.2f, 0, 1.7f, 5).GetInnerRect();
  EXPECT_EQ(thin.left, 1);
  EXPECT_EQ(thin.right, 2);

  // Beyond the int32 range: saturated, never undefined.
  TV_RECT huge = CTV_FloatRect(-1e20f, -1e20f, 1e20f, NAN).GetOuterRect();
  EXPECT_EQ(huge.left, INT32_MIN);
  EXPECT_EQ(huge.right, INT32_MAX);
  EXPECT_EQ(huge.top, INT32_MIN);
  EXPECT_EQ(huge.bottom, 0);  // a NaN edge gives 0
}

TEST(Rectangles, UpdateRectAndNormalize) {
  CTV_FloatRect r(0, 0, 0, 0);
  // Each call widens the rectangle to take in the point, giving -1 to 3 across and -2 to 5 up.
  r.UpdateRect(3, -2);
  r.UpdateRect(-1, 5);
  EXPECT_EQ(r.left, -1);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, -2);
  EXPECT_EQ(r.top, 5);
  CTV_FloatRect s(5, 5, 1, 1);
  // Normalize swaps edges so that left <= right and bottom <= top.
  s.Normalize();
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.right, 5);
  EXPECT_EQ(s.bottom, 1);
  EXPECT_EQ(s.top, 5);
}

// EXPECT_FLOAT_EQ allows a few units in the last place, enough for the divisions in the inverse.
void ExpectMatrix(const CTV_Matrix& m, float a, float b, float c, float d, float e, float f) {
  EXPECT_FLOAT_EQ(m.a, a);
  EXPECT_FLOAT_EQ(m.b, b);
  EXPECT_FLOAT_EQ(m.c, c);
  EXPECT_FLOAT_EQ(m.d, d);
  EXPECT_FLOAT_EQ(m.e, e);
  EXPECT_FLOAT_EQ(m.f, f);
}

TEST(Matrix, ReverseAndConcat) {
  CTV_Matrix m(7, 7, 7, 7, 7, 7);
  // The determinant 1 * 4 - 2 * 2 is 0; with 2 and 4 the inverse is 0.5 and 0.25, and e = -10 *
  // 0.5 = -5, f = -20 * 0.25 = -5.
  m.SetReverse(CTV_Matrix(1, 2, 2, 4, 0, 0));  // determinant 0: unchanged
  ExpectMatrix(m, 7, 7, 7, 7, 7, 7);
  m.SetReverse(CTV_Matrix(2, 0, 0, 4, 10, 20));
  ExpectMatrix(m, 0.5f, 0, 0, 0.25f, -5, -5);

  // prepend: the argument applies first.
  CTV_Matrix scale(2, 0, 0, 2, 0, 0);
  CTV_Matrix shift(1, 0, 0, 1, 10, 0);
  CTV_Matrix p = scale;
  p.Concat(shift, true);
  float x = 1, y = 1;
  p.TransformPoint(x, y);
  EXPECT_FLOAT_EQ(x, 22);  // (1 + 10) * 2
  CTV_Matrix q = scale;
  q.Concat(shift, false);
  x = 1, y = 1;
  q.TransformPoint(x, y);
  EXPECT_FLOAT_EQ(x, 12);  // 1 * 2 + 10

  CTV_Matrix r;
  // r applies the third argument first, then the second: a = 7 * 1 + 8 * 3 = 31 and e = 11 * 1 +
  // 12 * 3 + 5 = 52.
  TV_ConcatMatrix(r, CTV_Matrix(1, 2, 3, 4, 5, 6), CTV_Matrix(7, 8, 9, 10, 11, 12));
  ExpectMatrix(r, 31, 46, 39, 58, 52, 76);
}

TEST(Matrix, TranslateAndScale) {
  CTV_Matrix m(2, 0, 0, 2, 0, 0);
  // true puts the translation before the scale, so the 10 is scaled to 20; false puts it after,
  // leaving 10.
  m.Translate(10, 0, true);
  EXPECT_FLOAT_EQ(m.e, 20);
  CTV_Matrix n(2, 0, 0, 2, 0, 0);
  n.Translate(10, 0, false);
  EXPECT_FLOAT_EQ(n.e, 10);

  CTV_Matrix s(1, 2, 3, 4, 5, 6);
  // false scales the results, multiplying a, c, e by 2 and b, d, f by 3; true scales the inputs,
  // multiplying a, b by 2 and c, d by 3 and keeping e, f.
  s.Scale(2, 3, false);
  ExpectMatrix(s, 2, 6, 6, 12, 10, 18);
  CTV_Matrix t(1, 2, 3, 4, 5, 6);
  t.Scale(2, 3, true);
  ExpectMatrix(t, 2, 4, 9, 12, 5, 6);
}

TEST(Matrix, UnitsAreasAndRectangles) {
  // The area is the determinant's size: 4 here, k * k + k * k = 1 for the turn by 45 degrees, 1 *
  // 2 - 1 * 2 = 0 for the degenerate one.
  EXPECT_FLOAT_EQ(CTV_Matrix(2, 0, 0, 2, 0, 0).GetUnitArea(), 4);
  const float k = std::sqrt(0.5f);
  EXPECT_NEAR(CTV_Matrix(k, k, -k, k, 0, 0).GetUnitArea(), 1, 1e-5);
  EXPECT_EQ(CTV_Matrix(1, 1, 2, 2, 0, 0).GetUnitArea(), 0);  // degenerate
  EXPECT_FLOAT_EQ(CTV_Matrix(-3, 0, 0, 1, 0, 0).GetXUnit(), 3);
  EXPECT_FLOAT_EQ(CTV_Matrix(0, -4, 1, 0, 0, 0).GetXUnit(), 4);
  // The x unit is the length of (a, b): sqrt(9 + 16) = 5; the y unit is the length of (c, d):
  // sqrt(36 + 64) = 10.
  EXPECT_FLOAT_EQ(CTV_Matrix(3, 4, 0, 1, 0, 0).GetXUnit(), 5);
  EXPECT_FLOAT_EQ(CTV_Matrix(1, 0, 6, 8, 0, 0).GetYUnit(), 10);
  // 30 is 10 times 3, the mean of the x unit 2 and the y unit 4.
  EXPECT_FLOAT_EQ(CTV_Matrix(2, 0, 0, 4, 0, 0).TransformDistance(10), 30);

  // The corners (0,0), (1,0), (0,1), (1,1) go to (5,5), (5,6), (4,5), (4,6), so the bounds are 4
  // to 5 across and 5 to 6 up.
  CTV_FloatRect u = CTV_Matrix(0, 1, -1, 0, 5, 5).GetUnitRect();  // a quarter turn
  EXPECT_FLOAT_EQ(u.left, 4);
  EXPECT_FLOAT_EQ(u.right, 5);
  EXPECT_FLOAT_EQ(u.bottom, 5);
  EXPECT_FLOAT_EQ(u.top, 6);
}

}  // namespace
