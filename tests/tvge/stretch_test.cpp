/*
 * Checks the bitmap stretching code, from the weight tables up to whole images. The
 * CTV_WeightTable tests call Calc with destination and source lengths and ranges. They compare
 * each destination pixel's item: its first and last source pixel and their weights, where 65536
 * stands for a weight of 1.0. The StretchTo tests build bitmaps with the shared helpers, stretch
 * them, and check sizes, formats and pixels against values worked out by hand, against other
 * stretches or against flipped results. The CTV_ImageStretcher tests drive Start and Continue into
 * a CTV_BitmapStorer and expect the same bitmap as a single StretchTo call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dib_test_util.h"
#include "tvcrt/failing_heap.h"
#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_image_stretcher.h"
#include "tvge/ge/tv_stretch_engine.h"

namespace {

using tvgetest::AllFormats;
using tvgetest::BitmapPtr;
using tvgetest::ExpectEqualBitmaps;
using tvgetest::ExpectSamePixels;
using tvgetest::FillRandom;
using tvgetest::FormatInfo;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::SetPixel;

// The item of one destination pixel: first and last source pixel, then the weights.
std::vector<int32_t> Item(const CTV_WeightTable& table, int32_t pixel) {
  const TV_WeightItem* item = table.GetPixelWeight(pixel);
  std::vector<int32_t> out = {item->first, item->last};
  // WeightOf is asked for each source pixel from first to last inclusive, so an item covering one
  // pixel yields three entries.
  for (int32_t j = item->first; j <= item->last; ++j) out.push_back(item->WeightOf(j));
  return out;
}

TEST(CubicWeights, TellingEntries) {
  const struct {
    int index;
    int32_t value;
  } cases[] = {{0, 256},   {64, 228},  {128, 160}, {192, 76},  {255, 1},   {256, 0},   {257, 0},
               {258, -1},  {264, -7},  {288, -24}, {296, -27}, {320, -35}, {332, -37}, {342, -37},
               {352, -37}, {384, -31}, {416, -22}, {448, -11}, {480, -3},  {492, 0},   {512, 0}};
  for (const auto& c : cases) EXPECT_EQ(TV_CubicWeights[c.index], c.value) << c.index;
  int32_t minimum = 0;
  // Scans all 513 entries, 0 to 512 inclusive, and finds that the deepest point of the negative
  // lobe is -37, reached around entries 332 to 352.
  for (int i = 0; i <= 512; ++i) minimum = TV_CubicWeights[i] < minimum ? TV_CubicWeights[i] : minimum;
  EXPECT_EQ(minimum, -37);
  // Every entry from 492 on is zero, so a lookup in that tail contributes nothing.
  for (int i = 492; i <= 512; ++i) EXPECT_EQ(TV_CubicWeights[i], 0) << i;
}

TEST(WeightTable, ItemsPerMethod) {
  // These are table entries 448, 192, 64 and 320 scaled by 256, which turns the table's 256 into
  // the item scale of 65536.
  const int32_t A192 = -11 * 256, B192 = 76 * 256, C192 = 228 * 256, D192 = -35 * 256;
  const struct {
    const char* what;
    int32_t dest_len, dest_min, dest_max, src_len, src_min, src_max;
    uint32_t flags;
    int32_t pixel;
    std::vector<int32_t> item;
  } cases[] = {
      // Halving averages pairs: the third candidate pixel has no share and shortens the item.
      {"halving", 50, 0, 50, 100, 0, 100, 0, 0, {0, 1, 32768, 32768}},
      {"halving", 50, 0, 50, 100, 0, 100, 0, 31, {62, 63, 32768, 32768}},
      {"halving mirrored", -50, 0, 50, 100, 0, 100, 0, 0, {98, 99, 32768, 32768}},
      {"halving mirrored", -50, 0, 50, 100, 0, 100, 0, 49, {0, 1, 32768, 32768}},
      {"thirds", 10, 0, 10, 30, 0, 30, 0, 3, {9, 11, 21845, 21845, 21845}},
      {"bilinear edge", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BILINEAR, 0, {0, 0, 65536}},
      {"bilinear", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BILINEAR, 1, {0, 1, 49152, 16384}},
      {"bilinear", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BILINEAR, 2, {0, 1, 16384, 49152}},
      {"bilinear edge", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BILINEAR, 19, {9, 9, 65536}},
      {"bilinear mirrored", -20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BILINEAR, 1, {8, 9, 16384, 49152}},
      {"bicubic", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BICUBIC, 5, {1, 4, D192, C192, B192, A192}},
      {"bicubic left edge", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BICUBIC, 0, {0, 1, A192 + B192 + C192, D192}},
      {"bicubic near left", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BICUBIC, 2, {0, 2, A192 + B192, C192, D192}},
      {"bicubic right edge", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BICUBIC, 19, {8, 9, D192, C192 + B192 + A192}},
      {"bicubic near right", 20, 0, 20, 10, 0, 10, TVDIB_STRETCH_BICUBIC, 17, {7, 9, D192, C192, B192 + A192}},
      {"bicubic one pixel", 20, 0, 20, 1, 0, 1, TVDIB_STRETCH_BICUBIC, 7, {0, 0, (-3 + 36 + 249 - 24) * 256}},
      {"nearest", 100, 0, 100, 10, 0, 10, TVDIB_STRETCH_NOSMOOTH, 37, {3, 3, 65536}},
      {"nearest shrinking", 10, 0, 10, 100, 0, 100, TVDIB_STRETCH_NOSMOOTH, 3, {35, 35, 65536}},
      {"clipped source", 20, 5, 15, 10, 3, 8, TVDIB_STRETCH_BILINEAR, 5, {3, 3, 65536}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTV_WeightTable table;
    // Doubling 10 to 20 puts destination pixel 1 at source position (1 + 0.5) / 2 - 0.5 = 0.25, so
    // source 0 gets 0.75 (49152) and source 1 gets 0.25 (16384). Pixel 0 lands at -0.25 and is
    // held to source 0 alone. Bicubic pixel 5 lands at 2.25, with sources 1 to 4 at 1.25, 0.25,
    // 0.75 and 1.75, which are entries 320, 64, 192 and 448. At the edges, neighbours outside the
    // source fold their weight onto the nearest pixel inside it.
    table.Calc(c.dest_len, c.dest_min, c.dest_max, c.src_len, c.src_min, c.src_max, c.flags);
    // ASSERT ends the case before Item reads a table that Calc left empty.
    ASSERT_FALSE(table.IsEmpty());
    EXPECT_EQ(Item(table, c.pixel), c.item) << c.pixel;
  }
}

TEST(WeightTable, RefusesEmptyRanges) {
  CTV_WeightTable table;
  // A zero destination length, an empty destination range (5 to 5) and an empty source range (4 to
  // 4) each leave the table empty.
  table.Calc(0, 0, 10, 10, 0, 10, 0);
  EXPECT_TRUE(table.IsEmpty());
  table.Calc(10, 5, 5, 10, 0, 10, 0);
  EXPECT_TRUE(table.IsEmpty());
  table.Calc(10, 0, 10, 10, 4, 4, 0);
  EXPECT_TRUE(table.IsEmpty());
}

TEST(StretchTo, OwnSizeIsACloneOfTheClip) {
  BitmapPtr src = MakeBitmap(13, 9, TVDIB_Argb);
  FillRandom(*src, 1);
  const TV_RECT clip = {2, 1, 11, 7};
  // At the source's own size the clip alone decides the result. {2, 1, 11, 7} gives 9 by 6 pixels
  // equal to the source from (2, 1), under each flag set tried.
  for (uint32_t flags : {0u, 0x04u, 0x80u}) {
    BitmapPtr out(src->StretchTo(13, 9, flags, &clip));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetWidth(), 9);
    EXPECT_EQ(out->GetHeight(), 6);
    ExpectSamePixels(*out, *src, 2, 1);
  }
}

TEST(StretchTo, EmptyClipGivesNull) {
  BitmapPtr src = MakeBitmap(10, 10, TVDIB_Rgb);
  const TV_RECT outside = {30, 30, 40, 40};
  // A clip wholly outside the 20 by 20 destination, or a zero width or height, gives null rather
  // than an empty bitmap.
  EXPECT_EQ(src->StretchTo(20, 20, 0, &outside), nullptr);
  EXPECT_EQ(src->StretchTo(0, 20), nullptr);
  EXPECT_EQ(src->StretchTo(20, 0, TVDIB_STRETCH_QUICK), nullptr);
}

// Halving averages 2 x 2 blocks with weights of one half on both axes.
TEST(StretchTo, HalvingAveragesBlocks) {
  for (TVDIB_Format format : {TVDIB_Rgb, TVDIB_Rgb32, TVDIB_Argb, TVDIB_Cmyk, TVDIB_8bppMask}) {
    SCOPED_TRACE(format);
    BitmapPtr src = MakeBitmap(100, 100, format);
    FillRandom(*src, 7);
    const int bytes = src->GetBPP() / 8;
    // Full alpha keeps every source pixel's colour at full weight, so the plain block average
    // below is the expected value.
    if (format == TVDIB_Argb) {
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) src->GetScanline(y)[x * 4 + 3] = 255;
    }
    BitmapPtr out(src->StretchTo(50, 50));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetFormat(), format);
    // For 32-bit RGB and ARGB only the first three bytes are averaged; the fourth is checked on
    // its own below.
    const int channels = format == TVDIB_Rgb32 || format == TVDIB_Argb ? 3 : bytes;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 50; ++x) {
        for (int k = 0; k < channels; ++k) {
          auto at = [&](int sx, int sy) { return src->GetScanline(sy)[sx * bytes + k]; };
          // The expected value averages each row pair first, then the two rows, truncating at each
          // step. For example, 10 and 11 over 20 and 21 give 10 and 20, and then 15.
          const int top = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y)) / 2;
          const int bottom = (at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 2;
          ASSERT_EQ(out->GetScanline(y)[x * bytes + k], (top + bottom) / 2) << x << "," << y << " byte " << k;
        }
        // The alpha of opaque pixels and the filler byte of 32-bit RGB stay full.
        if (format == TVDIB_Argb || format == TVDIB_Rgb32) {
          ASSERT_EQ(out->GetScanline(y)[x * 4 + 3], 255);
        }
      }
    }
  }
}

TEST(StretchTo, TransparentPixelsLendNoColour) {
  // Three opaque red pixels and one transparent green one become red at three quarters of full alpha.
  BitmapPtr src = MakeBitmap(2, 2, TVDIB_Argb);
  src->Clear(0xFFFF0000);
  SetPixel(*src, 1, 0, 0x0000FF00);
  BitmapPtr out(src->StretchTo(1, 1));
  ASSERT_TRUE(out);
  // Alpha averages to 255 * 3 / 4 = 191 (0xBF), while colour is weighted by alpha. The green
  // pixel, of alpha 0, therefore adds nothing and red stays at 0xFF.
  EXPECT_EQ(GetPixel(*out, 0, 0), 0xBFFF0000u);

  // The same with the alpha in a separate mask.
  BitmapPtr masked = MakeBitmap(2, 2, TVDIB_Rgba);
  masked->Clear(0xFFFF0000);
  SetPixel(*masked, 1, 0, 0x00FF00);
  // Only the mask byte makes the green pixel transparent; its colour bytes keep the green.
  masked->GetAlphaMask()->GetScanline(0)[1] = 0;
  BitmapPtr out2(masked->StretchTo(1, 1));
  ASSERT_TRUE(out2);
  // With a separate mask the colour has no alpha byte, and the reduced alpha shows only in the
  // mask.
  EXPECT_EQ(GetPixel(*out2, 0, 0), 0xFF0000u);
  EXPECT_EQ(GetPixel(*out2->GetAlphaMask(), 0, 0), 0xBFu);
}

TEST(StretchTo, EnlargingPicksLinearOrNearestBySize) {
  BitmapPtr src = MakeBitmap(10, 10, TVDIB_Rgb);
  FillRandom(*src, 3);
  // 20 < 10 x 10 x 8 / 20: linear interpolation.
  BitmapPtr plain20(src->StretchTo(20, 20));
  BitmapPtr linear20(src->StretchTo(20, 20, TVDIB_STRETCH_BILINEAR));
  BitmapPtr nearest20(src->StretchTo(20, 20, TVDIB_STRETCH_NOSMOOTH));
  ASSERT_TRUE(plain20 && linear20 && nearest20);
  ExpectEqualBitmaps(*plain20, *linear20);
  // 20 * 60 covers 20 rows of 20 pixels of three bytes each.
  EXPECT_NE(std::memcmp(plain20->GetBuffer(), nearest20->GetBuffer(), 20 * 60), 0);
  // 100 < 10 x 10 x 8 / 100 fails: nearest source pixel.
  BitmapPtr plain100(src->StretchTo(100, 100));
  ASSERT_TRUE(plain100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(GetPixel(*plain100, x, y), GetPixel(*src, x / 10, y / 10));
}

// Both bitmaps hold the same pixels, except that the colour of fully transparent pixels is not compared: the
// stretch leaves it as the row before had it.
void ExpectSameVisiblePixels(const CTV_DIBSource& a, const CTV_DIBSource& b) {
  ASSERT_EQ(a.GetFormat(), b.GetFormat());
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  // ARGB carries alpha in the top byte of the pixel. Other formats use the mask when present and
  // count as opaque without one.
  const bool in_pixel = a.GetFormat() == TVDIB_Argb;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      uint32_t alpha = 255;
      if (in_pixel) {
        alpha = GetPixel(a, x, y) >> 24;
        // Alpha must match even where the colour comparison is skipped.
        ASSERT_EQ(alpha, GetPixel(b, x, y) >> 24) << x << "," << y;
      } else if (a.GetAlphaMask()) {
        alpha = GetPixel(*a.GetAlphaMask(), x, y);
        ASSERT_EQ(alpha, GetPixel(*b.GetAlphaMask(), x, y)) << x << "," << y;
      }
      if (alpha != 0) {
        ASSERT_EQ(GetPixel(a, x, y), GetPixel(b, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(StretchTo, NegativeSizesMirror) {
  // For each format, a negative width or height must equal the plain result flipped on that axis.
  // This must hold for shrinking, enlarging and each flag set listed.
  for (TVDIB_Format format : {TVDIB_Rgb, TVDIB_Argb, TVDIB_8bppRgb, TVDIB_Rgba}) {
    BitmapPtr src = MakeBitmap(40, 30, format);
    FillRandom(*src, 5);
    struct Case {
      int w, h;
      uint32_t flags;
    } cases[] = {{20, 15, 0},
                 {80, 60, 0},
                 {80, 60, TVDIB_STRETCH_QUICK},
                 {80, 60, TVDIB_STRETCH_NOSMOOTH},
                 {80, 60, TVDIB_STRETCH_BICUBIC}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << format << " " << c.w << "x" << c.h << " flags " << c.flags);
      BitmapPtr plain(src->StretchTo(c.w, c.h, c.flags));
      BitmapPtr mirror_x(src->StretchTo(-c.w, c.h, c.flags));
      BitmapPtr mirror_y(src->StretchTo(c.w, -c.h, c.flags));
      ASSERT_TRUE(plain && mirror_x && mirror_y);
      BitmapPtr flipped_x(plain->FlipImage(true, false));
      BitmapPtr flipped_y(plain->FlipImage(false, true));
      ExpectSameVisiblePixels(*mirror_x, *flipped_x);
      ExpectSameVisiblePixels(*mirror_y, *flipped_y);
    }
  }
}

TEST(StretchTo, ClipTakesThePartOfTheWhole) {
  BitmapPtr src = MakeBitmap(64, 48, TVDIB_Argb);
  FillRandom(*src, 9);
  // The clip is in destination coordinates. {5, 3, 27, 20} in the 32 by 24 result is 22 by 17
  // pixels, which must match the whole result from (5, 3).
  const TV_RECT clip = {5, 3, 27, 20};
  for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_QUICK)}) {
    BitmapPtr whole(src->StretchTo(32, 24, flags));
    BitmapPtr part(src->StretchTo(32, 24, flags, &clip));
    ASSERT_TRUE(whole && part);
    EXPECT_EQ(part->GetWidth(), 22);
    EXPECT_EQ(part->GetHeight(), 17);
    ExpectSamePixels(*part, *whole, 5, 3);
  }
}

TEST(StretchTo, QuickPathSamplesNearestPixels) {
  BitmapPtr src = MakeBitmap(30, 20, TVDIB_Rgba);
  FillRandom(*src, 2);
  BitmapPtr out(src->StretchTo(12, 50, TVDIB_STRETCH_QUICK));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetFormat(), TVDIB_Rgba);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 12; ++x) {
      // The quick path reads source x * 30 / 12, truncated, with no half-pixel centring, so
      // destination 1 reads source 2. By contrast, the nearest-neighbour weight table maps
      // shrinking pixel 3 of 10-from-100 to source 35. The mask is sampled at the same positions.
      ASSERT_EQ(GetPixel(*out, x, y), GetPixel(*src, x * 30 / 12, y * 20 / 50));
      ASSERT_EQ(GetPixel(*out->GetAlphaMask(), x, y), GetPixel(*src->GetAlphaMask(), x * 30 / 12, y * 20 / 50));
    }
  }
}

TEST(StretchTo, StretchedFormats) {
  const struct {
    TVDIB_Format source;
    bool palette;
    TVDIB_Format stretched;
  } cases[] = {
      {TVDIB_1bppMask, false, TVDIB_8bppMask},   {TVDIB_1bppCmyk, false, TVDIB_8bppCmyk},
      {TVDIB_1bppRgb, true, TVDIB_8bppRgb},      {TVDIB_8bppRgb, true, TVDIB_Rgb},
      {TVDIB_8bppRgba, true, TVDIB_Rgba},        {TVDIB_8bppCmyk, true, TVDIB_Cmyk},
      {TVDIB_8bppCmyka, true, TVDIB_Cmyka},      {TVDIB_8bppRgb, false, TVDIB_8bppRgb},
      {TVDIB_8bppCmyka, false, TVDIB_8bppCmyka}, {TVDIB_Rgba, false, TVDIB_Rgba},
      {TVDIB_Cmyk, false, TVDIB_Cmyk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    BitmapPtr src = MakeBitmap(8, 8, c.source);
    FillRandom(*src, 4);
    // Cases marked palette get an entry set, and their expected formats differ from the same
    // source formats without it. CMYK entries are given no alpha byte.
    if (c.palette) src->SetPaletteEntry(1, src->IsCmykImage() ? 0x10203040 : 0xFF102030);
    // The format GetStretchedFormat reports must also be the one StretchTo produces under each
    // flag set.
    EXPECT_EQ(CTV_ImageStretcher::GetStretchedFormat(src.get()), c.stretched);
    for (uint32_t flags : {0u, 0x04u, 0x80u}) {
      BitmapPtr out(src->StretchTo(5, 11, flags));
      ASSERT_TRUE(out) << flags;
      EXPECT_EQ(out->GetFormat(), c.stretched);
    }
  }
}

TEST(StretchTo, PaletteSourcesExpandTheirEntries) {
  BitmapPtr src = MakeBitmap(4, 4, TVDIB_8bppRgb);
  // Each entry is opaque and distinct for i from 0 to 255, so a wrong index shows up as a wrong
  // colour.
  for (int i = 0; i < 256; ++i) src->SetPaletteEntry(i, 0xFF000000u | (i * 0x000103u));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(*src, x, y, 60 + x + 4 * y);
  BitmapPtr out(src->StretchTo(8, 8, TVDIB_STRETCH_NOSMOOTH));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetFormat(), TVDIB_Rgb);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(GetPixel(*out, x, y), src->GetPaletteEntry(60 + x / 2 + 4 * (y / 2)) & 0xFFFFFF);

  BitmapPtr cmyk = MakeBitmap(2, 1, TVDIB_8bppCmyk);
  cmyk->SetPaletteEntry(7, 0x11223344);
  SetPixel(*cmyk, 0, 0, 7);
  SetPixel(*cmyk, 1, 0, 7);
  // Both pixels use entry 7, so their average is that entry unchanged.
  BitmapPtr out_cmyk(cmyk->StretchTo(1, 1));
  ASSERT_TRUE(out_cmyk);
  ASSERT_EQ(out_cmyk->GetFormat(), TVDIB_Cmyk);
  EXPECT_EQ(GetPixel(*out_cmyk, 0, 0), 0x44332211u);  // bytes cyan, magenta, yellow, black
}

TEST(StretchTo, OneBitPaletteRampsBetweenItsEntries) {
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  BitmapPtr src = MakeBitmap(8, 8, TVDIB_1bppRgb);
  src->SetPaletteEntry(0, red);
  src->SetPaletteEntry(1, blue);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(*src, x, y, x >= 4);
  // Halving keeps output columns 0 and 3 inside single-colour 2 by 2 blocks, so they take indices
  // 0 and 255.
  BitmapPtr out(src->StretchTo(4, 4));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetFormat(), TVDIB_8bppRgb);
  EXPECT_EQ(out->GetPaletteEntry(0), red);
  EXPECT_EQ(out->GetPaletteEntry(255), blue);
  // Entry i mixes red by (255 - i) / 255 and blue by i / 255. Entry 128 thus has red 127 (0x7F)
  // and blue 128 (0x80), and entry 1 has 254 and 1.
  EXPECT_EQ(out->GetPaletteEntry(128), 0xFF7F0080u);
  EXPECT_EQ(out->GetPaletteEntry(1), 0xFFFE0001u);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(GetPixel(*out, 0, y), 0u);
    EXPECT_EQ(GetPixel(*out, 3, y), 255u);
  }

  // Without a palette the bits become a gray ramp from black to white.
  BitmapPtr plain = MakeBitmap(8, 8, TVDIB_1bppRgb);
  SetPixel(*plain, 0, 0, 1);
  // Without a palette the result has no palette either, and its index is the brightness: one set
  // bit in a 2 by 2 block gives 255 / 4 = 63.
  BitmapPtr gray(plain->StretchTo(4, 4));
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->GetPalette(), nullptr);
  EXPECT_EQ(GetPixel(*gray, 0, 0), 63u);  // one set bit of four
}

TEST(StretchTo, BicubicStaysWithinByteRange) {
  // A hard edge overshoots on both sides; the clamped sums keep the values at 0 and 255 instead of wrapping.
  for (TVDIB_Format format : {TVDIB_Rgb, TVDIB_Argb}) {
    SCOPED_TRACE(format);
    BitmapPtr src = MakeBitmap(8, 8, format);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) SetPixel(*src, x, y, x < 4 ? 0xFF000000 : 0xFFFFFFFF);
    BitmapPtr out(src->StretchTo(32, 32, TVDIB_STRETCH_BICUBIC));
    ASSERT_TRUE(out);
    const int bytes = out->GetBPP() / 8;
    for (int y = 0; y < 32; ++y) {
      int previous = 0;
      for (int x = 0; x < 32; ++x) {
        const int blue = out->GetScanline(y)[x * bytes];
        if (x < 16) {
          ASSERT_LT(blue, 128) << x << "," << y;
        } else {
          ASSERT_GE(blue, 128) << x << "," << y;
        }
        if (format == TVDIB_Rgb) {
          // Rising order is checked only for 24-bit RGB.
          ASSERT_GE(blue, previous) << x << "," << y;
        }
        previous = blue;
      }
      // The outermost columns lie beyond the overshoot and must reach exactly 0 and 255.
      EXPECT_EQ(out->GetScanline(y)[0], 0);
      EXPECT_EQ(out->GetScanline(y)[31 * bytes], 255);
    }
  }
}

TEST(StretchTo, VeryWideAreasSaturate) {
  // A thousand source pixels per destination pixel weigh 66 / 65536 each after rounding, together more than
  // 1.0: white stays white instead of wrapping to black.
  BitmapPtr src = MakeBitmap(100000, 1, TVDIB_8bppMask);
  src->Clear(0xFF000000);
  BitmapPtr out(src->StretchTo(100, 1));
  ASSERT_TRUE(out);
  // 65536 / 1000 = 65.5 rounds to 66, and 1000 times 66 is 66000, above 65536. The sum must
  // therefore be clamped to 255.
  for (int x = 0; x < 100; ++x) ASSERT_EQ(GetPixel(*out, x, 0), 255u) << x;
}

TEST(StretchTo, AlphaFormatWithoutMaskIsOpaque) {
  // A caller's buffer keeps its bitmap even when the mask cannot be made.
  std::vector<uint8_t> pixels(static_cast<size_t>(24) * 10 + 4);
  CTV_DIBitmap maskless;
  {
    // With no allocation allowed the mask cannot be made, yet Create still succeeds because the
    // pixel data is the caller's buffer.
    tvtest::ScopedFailingHeap heap(0);
    ASSERT_TRUE(maskless.Create(8, 10, TVDIB_Rgba, pixels.data()));
  }
  ASSERT_EQ(maskless.GetAlphaMask(), nullptr);
  FillRandom(maskless, 8);
  BitmapPtr opaque = MakeBitmap(8, 10, TVDIB_Rgb);
  // The RGB copy has the same colour bytes, so its stretch is what the maskless one must give.
  for (int y = 0; y < 10; ++y) std::memcpy(opaque->GetScanline(y), maskless.GetScanline(y), 24);
  // Where the weights of a pixel add up to exactly 1.0 the result is that of the colour alone.
  const struct {
    int w, h;
    uint32_t flags;
  } cases[] = {{4, 5, 0}, {13, 17, TVDIB_STRETCH_NOSMOOTH}, {-4, 5, TVDIB_STRETCH_QUICK}};
  for (const auto& c : cases) {
    BitmapPtr a(maskless.StretchTo(c.w, c.h, c.flags));
    BitmapPtr b(opaque->StretchTo(c.w, c.h, c.flags));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetFormat(), TVDIB_Rgba);
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) {
        ASSERT_EQ(GetPixel(*a, x, y), GetPixel(*b, x, y));
        // The result carries a mask anyway, and all of it is 255.
        ASSERT_EQ(GetPixel(*a->GetAlphaMask(), x, y), 255u);
      }
  }
  // Bicubic is checked for its mask only.
  BitmapPtr cubic(maskless.StretchTo(19, 23, TVDIB_STRETCH_BICUBIC));
  ASSERT_TRUE(cubic);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 19; ++x) ASSERT_EQ(GetPixel(*cubic->GetAlphaMask(), x, y), 255u);
}

// Every stretch either fails as a whole or gives the full result, whichever allocation fails.
TEST(StretchTo, FailedSetUpGivesNull) {
  BitmapPtr src = MakeBitmap(30, 20, TVDIB_Rgba);
  FillRandom(*src, 6);
  for (uint32_t flags : {0u, 0x04u, 0x80u}) {
    BitmapPtr expected(src->StretchTo(17, 45, flags));
    ASSERT_TRUE(expected);
    // ScopedFailingHeap lets the given number of allocations succeed and fails those after. The
    // loop raises that number until nothing fails, so each allocation in the stretch is made to
    // fail once.
    for (int successes = 0;; ++successes) {
      SCOPED_TRACE(successes);
      CTV_DIBitmap* out;
      int failures;
      {
        tvtest::ScopedFailingHeap heap(successes);
        out = src->StretchTo(17, 45, flags);
        // Failures are read while the heap is still in scope.
        failures = heap.failures();
      }
      BitmapPtr result(out);
      if (failures == 0) {
        ASSERT_TRUE(result);
        ExpectEqualBitmaps(*result, *expected);
        break;
      }
      // Any run that met a failure must return null, never a partial bitmap.
      EXPECT_FALSE(result);
    }
  }
}

// Counts its calls and asks for a pause on every second one.
class CountingPause : public ITV_Pause {
 public:
  // Pauses on calls 2, 4, 6 and so on.
  bool NeedToPause() override { return ++calls % 2 == 0; }
  int calls = 0;
};

TEST(ImageStretcher, LargeSourcesReturnToTheCaller) {
  BitmapPtr src = MakeBitmap(2000, 1000, TVDIB_8bppMask);
  FillRandom(*src, 12);
  for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_QUICK)}) {
    BitmapPtr expected(src->StretchTo(300, 170, flags));
    ASSERT_TRUE(expected);
    CTV_BitmapStorer storer;
    CTV_ImageStretcher stretcher;
    const TV_RECT clip = {0, 0, 300, 170};
    // Start returns true for the 2000 by 1000 source, leaving the work to Continue. With a null
    // pause, Continue runs to the end and returns false.
    ASSERT_TRUE(stretcher.Start(&storer, src.get(), 300, 170, clip, flags));
    EXPECT_FALSE(stretcher.Continue(nullptr));
    BitmapPtr out(storer.Detach());
    ASSERT_TRUE(out);
    ExpectEqualBitmaps(*out, *expected);
  }
  // A smaller source is stretched inside Start.
  BitmapPtr small = MakeBitmap(999, 1000, TVDIB_8bppMask);
  CTV_BitmapStorer storer;
  CTV_ImageStretcher stretcher;
  // For 999 by 1000, Start does the whole stretch itself, returns false and leaves the stretcher
  // complete.
  EXPECT_FALSE(stretcher.Start(&storer, small.get(), 10, 10, TV_RECT{0, 0, 10, 10}, 0));
  EXPECT_TRUE(stretcher.IsComplete());
}

TEST(ImageStretcher, WeightedPathResumesUnderAPause) {
  BitmapPtr src = MakeBitmap(1000, 1000, TVDIB_Argb);
  FillRandom(*src, 13);
  for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_BICUBIC)}) {
    // Each run mirrors one axis: 1000 by 1000 goes to -333 by 250 without flags and to 1010 by
    // -1003 with bicubic.
    const int w = flags ? 1010 : -333, h = flags ? -1003 : 250;
    BitmapPtr expected(src->StretchTo(w, h, flags));
    ASSERT_TRUE(expected);
    CTV_BitmapStorer storer;
    CTV_ImageStretcher stretcher;
    // The clip is the destination size made positive.
    const TV_RECT clip = {0, 0, w < 0 ? -w : w, h < 0 ? -h : h};
    ASSERT_TRUE(stretcher.Start(&storer, src.get(), w, h, clip, flags));
    CountingPause pause;
    int suspensions = 0;
    while (stretcher.Continue(&pause)) ++suspensions;
    // Asked once every ten source rows (never at the row a call resumes with), suspended on every second
    // question.
    EXPECT_EQ(pause.calls, 99);
    EXPECT_EQ(suspensions, pause.calls / 2);
    EXPECT_TRUE(stretcher.IsComplete());
    BitmapPtr out(storer.Detach());
    ASSERT_TRUE(out);
    ExpectEqualBitmaps(*out, *expected);
  }
}

}  // namespace
