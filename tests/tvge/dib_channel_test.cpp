/*
 * Tests both forms of CTV_DIBitmap::LoadChannel: filling one channel with a constant value, and
 * copying a channel of another bitmap into a channel of this one. When the destination lacks the
 * channel, its format is promoted: RGB gains alpha, a palette bitmap becomes 32-bit, a 1-bpp mask
 * becomes 8-bpp, and CMYK gains an alpha mask. The copying form also stretches a source of another
 * size and expands a palette source first. The refusals are checked, and the last check confirms
 * the destination's format is kept after them.
 */
#include <gtest/gtest.h>

#include "dib_test_util.h"
#include "tvge/ge/tv_dib.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::SetPixel;

TEST(LoadChannelValue, ConvertsWhenTheChannelIsMissing) {
  BitmapPtr rgb = MakeBitmap(5, 3, TVDIB_Rgb);
  FillRandom(*rgb, 1);
  BitmapPtr original(rgb->Clone());
  // Alpha 128 is 0x80, so every pixel keeps its colour bytes and gains 0x80 in its top byte as the
  // Rgb bitmap becomes Argb.
  ASSERT_TRUE(rgb->LoadChannel(TVDIB_ChannelAlpha, 128));
  EXPECT_EQ(rgb->GetFormat(), TVDIB_Argb);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(GetPixel(*rgb, x, y), GetPixel(*original, x, y) | 0x80000000u);

  BitmapPtr gray = MakeBitmap(5, 3, TVDIB_8bppRgb);
  FillRandom(*gray, 2);
  // A palette bitmap has no red channel of its own, so it is expanded to Rgb32 before red is set;
  // 7 lands in bits 16-23 as 0x070000.
  ASSERT_TRUE(gray->LoadChannel(TVDIB_ChannelRed, 7));
  EXPECT_EQ(gray->GetFormat(), TVDIB_Rgb32);
  EXPECT_EQ(GetPixel(*gray, 1, 1) & 0xFF0000, 0x070000u);

  BitmapPtr masked = MakeBitmap(5, 3, TVDIB_8bppCmyka);
  // CMYK keeps its alpha in a separate 8-bpp mask, so the value is read back from GetAlphaMask.
  ASSERT_TRUE(masked->LoadChannel(TVDIB_ChannelAlpha, 9));
  EXPECT_EQ(masked->GetFormat(), TVDIB_Cmyka);
  EXPECT_EQ(GetPixel(*masked->GetAlphaMask(), 4, 2), 9u);

  BitmapPtr mask = MakeBitmap(5, 3, TVDIB_1bppMask);
  // Every byte of every row, up to the pitch, must hold 200 once the 1-bpp mask becomes 8-bpp.
  ASSERT_TRUE(mask->LoadChannel(TVDIB_ChannelAlpha, 200));
  EXPECT_EQ(mask->GetFormat(), TVDIB_8bppMask);
  EXPECT_TRUE(tvgetest::AllBytes(mask->GetBuffer(), static_cast<size_t>(mask->GetPitch()) * 3, 200));
  // A mask holds only alpha, so a colour channel is refused.
  EXPECT_FALSE(mask->LoadChannel(TVDIB_ChannelGreen, 1));
}

TEST(LoadChannel, CopiesOneChannelIntoAnother) {
  BitmapPtr src = MakeBitmap(6, 4, TVDIB_Argb);
  FillRandom(*src, 3);
  BitmapPtr dest = MakeBitmap(6, 4, TVDIB_Rgb);
  FillRandom(*dest, 4);
  BitmapPtr before(dest->Clone());
  // The source's green (bits 8-15) goes into the destination's blue (bits 0-7); 0xFFFF00 keeps the
  // destination's red and green.
  ASSERT_TRUE(dest->LoadChannel(TVDIB_ChannelBlue, src.get(), TVDIB_ChannelGreen));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(GetPixel(*dest, x, y), (GetPixel(*before, x, y) & 0xFFFF00) | ((GetPixel(*src, x, y) >> 8) & 0xFF));

  // The alpha of an ARGB source into the mask of a CMYK bitmap with alpha.
  BitmapPtr cmyka = MakeBitmap(6, 4, TVDIB_Cmyka);
  ASSERT_TRUE(cmyka->LoadChannel(TVDIB_ChannelAlpha, src.get(), TVDIB_ChannelAlpha));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(GetPixel(*cmyka->GetAlphaMask(), x, y), GetPixel(*src, x, y) >> 24);

  // A palette source is expanded first; an 8-bpp destination becomes 24-bit RGB.
  BitmapPtr palette_src = MakeBitmap(6, 4, TVDIB_8bppRgb);
  FillRandom(*palette_src, 5);
  // Entry i has red 255 - i, so after expansion a pixel of index 10 reads red 245.
  for (int i = 0; i < 256; ++i) palette_src->SetPaletteEntry(i, 0xFF000000u | (255 - i) << 16);
  BitmapPtr gray = MakeBitmap(6, 4, TVDIB_8bppRgb);
  // With the palette above, index 10 gives green 245 in the promoted 24-bit result.
  ASSERT_TRUE(gray->LoadChannel(TVDIB_ChannelGreen, palette_src.get(), TVDIB_ChannelRed));
  EXPECT_EQ(gray->GetFormat(), TVDIB_Rgb);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ((GetPixel(*gray, x, y) >> 8) & 0xFF, 255 - GetPixel(*palette_src, x, y));
}

TEST(LoadChannel, StretchesASourceOfAnotherSize) {
  BitmapPtr src = MakeBitmap(8, 8, TVDIB_Rgba);
  FillRandom(*src, 6);
  // The expected values come from stretching the source's alpha mask alone to 4 x 2, so
  // LoadChannel must stretch the same way.
  BitmapPtr expected(src->GetAlphaMask()->StretchTo(4, 2));
  ASSERT_TRUE(expected);
  BitmapPtr dest = MakeBitmap(4, 2, TVDIB_Argb);
  ASSERT_TRUE(dest->LoadChannel(TVDIB_ChannelAlpha, src.get(), TVDIB_ChannelAlpha));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(GetPixel(*dest, x, y) >> 24, GetPixel(*expected, x, y));

  BitmapPtr colour_expected(src->StretchTo(4, 2));
  BitmapPtr cmyk = MakeBitmap(4, 2, TVDIB_Cmyk);
  // The black channel sits in the top byte of a CMYK pixel and receives the red (bits 16-23) of
  // the stretched source.
  ASSERT_TRUE(cmyk->LoadChannel(TVDIB_ChannelBlack, src.get(), TVDIB_ChannelRed));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(GetPixel(*cmyk, x, y) >> 24, (GetPixel(*colour_expected, x, y) >> 16) & 0xFF);
}

TEST(LoadChannel, Refusals) {
  BitmapPtr rgb = MakeBitmap(4, 4, TVDIB_Rgb);
  BitmapPtr mask = MakeBitmap(4, 4, TVDIB_8bppMask);
  BitmapPtr dest = MakeBitmap(4, 4, TVDIB_Rgb32);
  EXPECT_FALSE(dest->LoadChannel(TVDIB_ChannelAlpha, rgb.get(), TVDIB_ChannelAlpha)) << "no alpha in the source";
  EXPECT_FALSE(dest->LoadChannel(TVDIB_ChannelRed, mask.get(), TVDIB_ChannelRed)) << "no colour in a mask";
  EXPECT_FALSE(mask->LoadChannel(TVDIB_ChannelRed, rgb.get(), TVDIB_ChannelRed)) << "no colour in a mask";
  // Copying a mask's alpha onto itself is allowed.
  EXPECT_TRUE(mask->LoadChannel(TVDIB_ChannelAlpha, mask.get(), TVDIB_ChannelAlpha));
  // A bitmap never created has no buffer, so both forms refuse it.
  CTV_DIBitmap empty;
  EXPECT_FALSE(empty.LoadChannel(TVDIB_ChannelRed, rgb.get(), TVDIB_ChannelRed));
  EXPECT_FALSE(empty.LoadChannel(TVDIB_ChannelRed, 3));
  EXPECT_EQ(dest->GetFormat(), TVDIB_Rgb32);
}

}  // namespace
