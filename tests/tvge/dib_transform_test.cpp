#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "dib_test_util.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_transform.h"

namespace {

using tvgetest::AllFormats;
using tvgetest::BitmapPtr;
using tvgetest::ExpectEqualBitmaps;
using tvgetest::FillRandom;
using tvgetest::FormatInfo;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;

TEST(DIBSourceSwapXY, ExchangesRowsAndColumnsPerFormat) {
  for (const FormatInfo& f : AllFormats()) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool flip_x = flags & 1, flip_y = flags & 2;
      SCOPED_TRACE(testing::Message() << f.format << " flip x " << flip_x << " flip y " << flip_y);
      // Taller than one band of destination rows, so that the banding is crossed.
      const int width = 37, height = 11;
      BitmapPtr src = MakeBitmap(width, height, f.format);
      FillRandom(*src, 31);
      if (f.palette_size) src->SetPaletteEntry(1, 0x01020304);
      BitmapPtr swapped(src->SwapXY(flip_x, flip_y));
      ASSERT_TRUE(swapped);
      ASSERT_EQ(swapped->GetFormat(), f.format);
      ASSERT_EQ(swapped->GetWidth(), height);
      ASSERT_EQ(swapped->GetHeight(), width);
      if (f.palette_size) {
        EXPECT_EQ(swapped->GetPaletteEntry(1), 0x01020304u);
      }
      for (int y = 0; y < width; ++y)
        for (int x = 0; x < height; ++x) {
          const int row = flip_x ? height - 1 - x : x, column = flip_y ? width - 1 - y : y;
          ASSERT_EQ(GetPixel(*swapped, x, y), GetPixel(*src, column, row)) << x << "," << y;
          if (src->GetAlphaMask()) {
            ASSERT_EQ(GetPixel(*swapped->GetAlphaMask(), x, y), GetPixel(*src->GetAlphaMask(), column, row));
          }
        }
    }
  }
}

TEST(DIBSourceSwapXY, RoundTripsGiveTheBitmapBack) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    BitmapPtr src = MakeBitmap(19, 23, f.format);
    FillRandom(*src, 41);
    BitmapPtr turned(src->SwapXY(true, false));
    ASSERT_TRUE(turned);
    BitmapPtr back(turned->SwapXY(false, true));
    ASSERT_TRUE(back);
    ExpectEqualBitmaps(*back, *src);
    BitmapPtr plain(src->SwapXY(false, false));
    BitmapPtr plain_back(plain->SwapXY(false, false));
    ExpectEqualBitmaps(*plain_back, *src);
  }
}

TEST(DIBSourceSwapXY, ClipsTheResult) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    BitmapPtr src = MakeBitmap(9, 6, f.format);
    FillRandom(*src, 51);
    // One result column is one source row laid out vertically.
    const TV_RECT column = {4, 0, 5, 100};
    BitmapPtr one(src->SwapXY(false, false, &column));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->GetWidth(), 1);
    ASSERT_EQ(one->GetHeight(), 9);
    for (int y = 0; y < 9; ++y) ASSERT_EQ(GetPixel(*one, 0, y), GetPixel(*src, y, 4));

    // Any clip gives the same pixels as the unclipped result.
    BitmapPtr full(src->SwapXY(true, true));
    const TV_RECT clip = {1, 2, 5, 7};
    BitmapPtr part(src->SwapXY(true, true, &clip));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->GetWidth(), 4);
    ASSERT_EQ(part->GetHeight(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(GetPixel(*part, x, y), GetPixel(*full, x + 1, y + 2));

    const TV_RECT outside = {6, 0, 10, 10};
    EXPECT_EQ(src->SwapXY(false, false, &outside), nullptr);
  }
}

TEST(FixedMatrix, MapsIntegerPoints) {
  const CTV_FixedMatrix identity(CTV_Matrix(), 8);
  EXPECT_EQ(identity.a, 256);
  EXPECT_EQ(identity.d, 256);
  EXPECT_EQ(identity.b, 0);
  EXPECT_EQ(identity.base, 256);
  int x, y;
  identity.Transform(3, 4, x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);

  struct Case {
    CTV_Matrix m;
    int x, y, out_x, out_y;
  } cases[] = {
      {CTV_Matrix(0.5f, 0, 0, 0.5f, 0, 0), 3, -3, 2, -1},           // (1.5 + 0.5) and (-1.5 + 0.5) toward zero
      {CTV_Matrix(0, 1, -1, 0, 10, 20), 2, 5, 5, 22},
      {CTV_Matrix(1000, 0, 0, 1000, 0, 0), 10000, -20000, 10000000, -19999999},  // products past 32 bits
      {CTV_Matrix(0.3f, 0, 0, 0.3f, 0.4f, 0), 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const CTV_FixedMatrix fixed(c.m, 8);
    fixed.Transform(c.x, c.y, x, y);
    EXPECT_EQ(x, c.out_x) << c.m.a << " " << c.x;
    EXPECT_EQ(y, c.out_y) << c.m.a << " " << c.y;
  }
  // The coefficients round half away from zero.
  const CTV_FixedMatrix rounded(CTV_Matrix(1.5f / 256, -1.5f / 256, 0, 0, 0, 0), 8);
  EXPECT_EQ(rounded.a, 2);
  EXPECT_EQ(rounded.b, -2);
}

TEST(TransformBitmap, QuarterTurnOfAMask) {
  // The matrix maps the unit square, that is the whole bitmap, so the result keeps the area in a square.
  const int size = 8;
  BitmapPtr src = MakeBitmap(size, size, TVDIB_1bppMask);
  FillRandom(*src, 61);
  // (x, y) -> (-y, x): a quarter turn counter-clockwise in y-up space. Source rows run downwards in that space
  // and result rows upwards, so in memory the turn exchanges rows and columns.
  BitmapPtr turned(TV_TransformBitmap(src.get(), CTV_Matrix(0, 1, -1, 0, 0, 0)));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->GetFormat(), TVDIB_1bppMask);
  BitmapPtr expected(src->SwapXY(false, false));
  ExpectEqualBitmaps(*turned, *expected);

  // The same turn of a bitmap of another shape fills a square of about the same area.
  BitmapPtr wide = MakeBitmap(12, 8, TVDIB_1bppMask);
  BitmapPtr square(TV_TransformBitmap(wide.get(), CTV_Matrix(0, 1, -1, 0, 0, 0)));
  ASSERT_TRUE(square);
  EXPECT_EQ(square->GetWidth(), 10);
  EXPECT_EQ(square->GetHeight(), 10);
}

TEST(TransformBitmap, UncoveredPixels) {
  const int size = 16;
  for (TVDIB_Format format : {TVDIB_1bppMask, TVDIB_1bppRgb, TVDIB_1bppCmyk}) {
    SCOPED_TRACE(format);
    BitmapPtr src = MakeBitmap(size, size, format);
    const uint32_t covered = format == TVDIB_1bppMask ? 1 : 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) tvgetest::SetPixel(*src, x, y, covered);
    // An eighth turn: the corners of the result lie outside the turned square.
    const float c = std::sqrt(0.5f);
    BitmapPtr turned(TV_TransformBitmap(src.get(), CTV_Matrix(c, c, -c, c, 0, 0)));
    ASSERT_TRUE(turned);
    EXPECT_GT(turned->GetWidth(), size);
    EXPECT_EQ(GetPixel(*turned, 0, 0), 1 - covered);
    EXPECT_EQ(GetPixel(*turned, turned->GetWidth() - 1, turned->GetHeight() - 1), 1 - covered);
    EXPECT_EQ(GetPixel(*turned, turned->GetWidth() / 2, turned->GetHeight() / 2), covered);
  }
}

TEST(TransformBitmap, SingularMatricesGiveNothing) {
  BitmapPtr src = MakeBitmap(8, 8, TVDIB_1bppMask);
  EXPECT_EQ(TV_TransformBitmap(src.get(), CTV_Matrix(0, 0, 0, 0, 0, 0)), nullptr);
  EXPECT_EQ(TV_TransformBitmap(src.get(), CTV_Matrix(1, 2, 2, 4, 5, 5)), nullptr);
  EXPECT_EQ(TV_TransformBitmap(src.get(), CTV_Matrix(NAN, 0, 0, 1, 0, 0)), nullptr);
  CTV_DIBitmap empty;
  EXPECT_EQ(TV_TransformBitmap(&empty, CTV_Matrix()), nullptr);
}

}  // namespace
