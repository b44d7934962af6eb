/*
 * Tests copies made from bitmap sources: whole and clipped Clone for every format, bit-shifted
 * 1-bpp clips, CloneAlphaMask, FlipImage mirroring, CTV_DIBSourceHolder views and copies, and
 * CTV_BitmapStorer collecting rows through the scanline composer interface. A clip is intersected
 * with the source, and the result is compared against the source at the clip's clamped left and
 * top, which become the copy's origin. Caller buffers with an exact or a wide pitch check that
 * rows are read with the source's own pitch and never past the last row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dib_test_util.h"
#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_holder.h"

namespace {

using tvgetest::AllFormats;
using tvgetest::BitmapPtr;
using tvgetest::ExpectSamePixels;
using tvgetest::FillRandom;
using tvgetest::FormatInfo;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::SetPixel;

TEST(DIBSourceClone, WholeAndClippedPerFormat) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    BitmapPtr src = MakeBitmap(21, 7, f.format);
    FillRandom(*src, 11);
    // A known entry shows that the clone's palette is a separate copy with the same contents.
    if (f.palette_size) src->SetPaletteEntry(1, 0x11223344);

    BitmapPtr whole(src->Clone());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetFormat(), f.format);
    EXPECT_EQ(whole->GetWidth(), 21);
    EXPECT_EQ(whole->GetHeight(), 7);
    ExpectSamePixels(*whole, *src, 0, 0);
    if (f.palette_size) {
      ASSERT_NE(whole->GetPalette(), nullptr);
      EXPECT_NE(whole->GetPalette(), src->GetPalette());
      EXPECT_EQ(whole->GetPaletteEntry(1), 0x11223344u);
    }

    // The clips lie inside, run past the right and bottom edges, and start at negative
    // coordinates; {8, 0, 30, 9} gives 13 x 7, {-4, -4, 5, 3} gives 5 x 3 from the origin.
    for (const TV_RECT& clip : {TV_RECT{3, 2, 17, 6}, TV_RECT{8, 0, 30, 9}, TV_RECT{-4, -4, 5, 3}}) {
      BitmapPtr part(src->Clone(&clip));
      ASSERT_TRUE(part);
      const int left = clip.left > 0 ? clip.left : 0;
      const int top = clip.top > 0 ? clip.top : 0;
      EXPECT_EQ(part->GetWidth(), (clip.right < 21 ? clip.right : 21) - left);
      EXPECT_EQ(part->GetHeight(), (clip.bottom < 7 ? clip.bottom : 7) - top);
      ExpectSamePixels(*part, *src, left, top);
    }
    const TV_RECT outside = {30, 0, 40, 5};
    // A clip with no overlap gives null.
    EXPECT_EQ(src->Clone(&outside), nullptr);
  }
}

TEST(DIBSourceClone, OneBitShiftStaysInsideTheRows) {
  // A caller's buffer without slack: each row is exactly its pitch, and the shifted copy must not read past the
  // last row's end.
  const int width = 40, height = 3, pitch = 5;
  // 40 pixels at 1 bit fill exactly 5 bytes, so the rows have no slack.
  std::vector<uint8_t> pixels(pitch * height);
  // A varied byte pattern makes any misplaced bit show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
  BitmapPtr src = MakeBitmap(width, height, TVDIB_1bppRgb, pixels.data(), pitch);
  ASSERT_TRUE(src);
  // The lefts shift within a byte and across byte boundaries; 33 leaves only 7 pixels per row.
  for (int left : {1, 3, 7, 9, 33}) {
    SCOPED_TRACE(left);
    const TV_RECT clip = {left, 0, width, height};
    BitmapPtr copy(src->Clone(&clip));
    ASSERT_TRUE(copy);
    ExpectSamePixels(*copy, *src, left, 0);
  }
  // Source pixel 3 becomes the first bit of the copy.
  const TV_RECT clip = {3, 0, width, height};
  BitmapPtr copy(src->Clone(&clip));
  // Bits run from the most significant: pixel 3 is bit 4 of byte 0 and becomes bit 7 of the copy.
  EXPECT_EQ(copy->GetScanline(0)[0] >> 7, (pixels[0] >> 4) & 1);
}

TEST(DIBSourceClone, AlphaMaskOfArgb) {
  BitmapPtr src = MakeBitmap(6, 4, TVDIB_Argb);
  FillRandom(*src, 5);
  const TV_RECT clip = {1, 1, 5, 3};
  // Clip {1, 1, 5, 3} gives a 4 x 2 mask whose bytes are the top bytes of the Argb pixels.
  BitmapPtr mask(src->CloneAlphaMask(&clip));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->GetFormat(), TVDIB_8bppMask);
  ASSERT_EQ(mask->GetWidth(), 4);
  ASSERT_EQ(mask->GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(*mask, x, y), GetPixel(*src, x + 1, y + 1) >> 24);
  const TV_RECT outside = {10, 10, 20, 20};
  EXPECT_EQ(src->CloneAlphaMask(&outside), nullptr);
  // A format without alpha has no mask to clone.
  EXPECT_EQ(MakeBitmap(6, 4, TVDIB_Rgb)->CloneAlphaMask(), nullptr);
}

TEST(DIBSourceFlip, MirrorsPerFormat) {
  for (const FormatInfo& f : AllFormats()) {
    for (int flags = 0; flags < 4; ++flags) {
      // Flags 0 to 3 cover no flip, x only, y only and both.
      const bool flip_x = flags & 1, flip_y = flags & 2;
      SCOPED_TRACE(testing::Message() << f.format << " flip x " << flip_x << " flip y " << flip_y);
      const int width = 13, height = 5;
      BitmapPtr src = MakeBitmap(width, height, f.format);
      FillRandom(*src, 21);
      BitmapPtr flipped(src->FlipImage(flip_x, flip_y));
      ASSERT_TRUE(flipped);
      ASSERT_EQ(flipped->GetFormat(), f.format);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const int sx = flip_x ? width - 1 - x : x, sy = flip_y ? height - 1 - y : y;
          ASSERT_EQ(GetPixel(*flipped, x, y), GetPixel(*src, sx, sy)) << x << "," << y;
          if (src->GetAlphaMask()) {
            ASSERT_EQ(GetPixel(*flipped->GetAlphaMask(), x, y), GetPixel(*src->GetAlphaMask(), sx, sy));
          }
        }
      // A mirrored 1-bpp row leaves the bits past the width clear.
      if (f.bpp == 1 && flip_x) {
        // 13 pixels take 13 bits, so byte 1 holds pixels 8-12 in its top five bits and its low
        // three bits (0x07) must stay clear.
        EXPECT_EQ(flipped->GetScanline(0)[1] & 0x07, 0);
      }
    }
  }
  // Three 24-bit pixels [A, B, C] become [C, B, A], each keeping its byte order.
  BitmapPtr row = MakeBitmap(3, 1, TVDIB_Rgb);
  // Each 3-byte pixel is moved as a whole; the bytes inside a pixel are not reversed.
  const uint8_t abc[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(row->GetBuffer(), abc, 9);
  BitmapPtr mirrored(row->FlipImage(true, false));
  const uint8_t cba[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
  EXPECT_EQ(std::memcmp(mirrored->GetBuffer(), cba, 9), 0);
}

TEST(DIBSourceHolder, ViewsTheSourcePixelsWithItsOwnPitch) {
  // Rows of 20 bytes where 12 would do: a view with the default pitch would scramble them.
  std::vector<uint8_t> pixels(20 * 4);
  BitmapPtr src = MakeBitmap(3, 4, TVDIB_Rgba, pixels.data(), 20);
  ASSERT_TRUE(src);
  FillRandom(*src, 9);
  src->SetPaletteEntry(0, 1);
  CTV_DIBSourceHolder holder(src.get());
  ASSERT_NE(holder.m_pBitmap, nullptr);
  EXPECT_EQ(holder.m_pBitmap->GetBuffer(), pixels.data());
  EXPECT_EQ(holder.m_pBitmap->GetPitch(), 20);
  ExpectSamePixels(*holder.m_pBitmap, *src, 0, 0);
  // The pixels are shared; the mask is the view's own copy.
  SetPixel(*holder.m_pBitmap, 2, 3, 0xABCDEF);
  EXPECT_EQ(GetPixel(*src, 2, 3), 0xABCDEFu);
  EXPECT_NE(holder.m_pBitmap->GetAlphaMask(), src->GetAlphaMask());
}

// A source without a buffer of its own: it hands out the rows of a bitmap it keeps.
class RowSource : public CTV_DIBSource {
 public:
  // Only the geometry and format fields are copied; the buffer is left unset, so GetBuffer returns
  // null.
  explicit RowSource(const CTV_DIBitmap* bitmap) : bitmap_(bitmap) {
    m_Width = bitmap->GetWidth();
    m_Height = bitmap->GetHeight();
    m_bpp = bitmap->GetBPP();
    m_FormatFlags = bitmap->GetFormatFlags();
    m_Pitch = bitmap->GetPitch();
  }
  // Rows are served from the kept bitmap.
  uint8_t* GetScanline(int32_t line) const override { return bitmap_->GetScanline(line); }
  // Down-sampling writes nothing.
  void DownSampleScanline(int32_t, uint8_t*, int32_t, int32_t, bool, int32_t, int32_t) const override {}

 private:
  const CTV_DIBitmap* bitmap_;
};

TEST(DIBSourceHolder, CopiesASourceWithoutBuffer) {
  BitmapPtr bitmap = MakeBitmap(5, 3, TVDIB_Rgb32);
  FillRandom(*bitmap, 4);
  RowSource source(bitmap.get());
  EXPECT_EQ(source.GetBuffer(), nullptr);
  // With no buffer to view, the holder must build its own copy from the rows, so its buffer
  // differs from the bitmap's.
  CTV_DIBSourceHolder holder(&source);
  ASSERT_NE(holder.m_pBitmap, nullptr);
  EXPECT_NE(holder.m_pBitmap->GetBuffer(), bitmap->GetBuffer());
  ExpectSamePixels(*holder.m_pBitmap, *bitmap, 0, 0);
}

TEST(BitmapStorer, CollectsRows) {
  CTV_BitmapStorer storer;
  ITV_ScanlineComposer* composer = &storer;
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u + static_cast<uint32_t>(i);
  // Entry i is 0xFF000000 + i, so entry 200 reads 0xFF0000C8.
  ASSERT_TRUE(composer->SetInfo(3, 2, TVDIB_8bppRgba, palette));
  const uint8_t rows[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  const uint8_t alpha[2][4] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  // The rows are given out of order; each must land at its own index.
  composer->ComposeScanline(1, rows[1], alpha[1]);
  composer->ComposeScanline(0, rows[0], alpha[0]);
  BitmapPtr bitmap(storer.Detach());
  ASSERT_TRUE(bitmap);
  // The bitmap is handed out only once; a second Detach gives null.
  EXPECT_EQ(storer.Detach(), nullptr);
  EXPECT_EQ(bitmap->GetFormat(), TVDIB_8bppRgba);
  EXPECT_EQ(bitmap->GetPaletteEntry(200), 0xFF0000C8u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(GetPixel(*bitmap, x, y), rows[y][x]);
      EXPECT_EQ(GetPixel(*bitmap->GetAlphaMask(), x, y), alpha[y][x]);
    }

  CTV_BitmapStorer refused;
  // A zero width is refused; a row sent afterwards is ignored and nothing can be detached.
  EXPECT_FALSE(refused.SetInfo(0, 2, TVDIB_Rgb, nullptr));
  refused.ComposeScanline(0, rows[0], nullptr);
  EXPECT_EQ(refused.Detach(), nullptr);

  // A bitmap never detached goes with the storer.
  CTV_BitmapStorer kept;
  EXPECT_TRUE(kept.SetInfo(4, 4, TVDIB_Argb, nullptr));
}

}  // namespace
