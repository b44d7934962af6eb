// Bitmaps through the PostScript renderer: each encoding of the image data (plain, CCITT fax, RunLength, Flate,
// JPEG, always inside ASCII85), masks, the conversions, and what Ghostscript draws from them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tvcodec/codec/codec_basic.h"
#include "tvge/dib_test_util.h"
#include "tvge/ps_test_util.h"

namespace {

using pstest::Count;
using pstest::ExpectCleanJob;
using pstest::Image;
using pstest::RendererOnPrinter;
using tvgetest::BitmapPtr;

// A bitmap whose left half is one colour and right half another (0x00RRGGBB; for CMYK formats the 32-bit
// 0xCCMMYYKK value), in any format the engine can fill.
BitmapPtr Halves(int width, int height, TVDIB_Format format, uint32_t left, uint32_t right) {
  BitmapPtr bitmap = tvgetest::MakeBitmap(width, height, format);
  if (!bitmap) return bitmap;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = x < width / 2 ? left : right;
      if (format == TVDIB_Rgb)
        tvgetest::SetPixel(*bitmap, x, y, c);
      else if (format == TVDIB_Rgb32)
        tvgetest::SetPixel(*bitmap, x, y, c | 0xFF000000u);
      else if (format == TVDIB_Cmyk)  // memory cyan, magenta, yellow, black
        tvgetest::SetPixel(*bitmap, x, y, (c >> 24) | ((c >> 8) & 0xFF00u) | ((c << 8) & 0xFF0000u) | (c << 24));
      else
        tvgetest::SetPixel(*bitmap, x, y, c);
    }
  return bitmap;
}

// Renders the job and gives the page; empty when Ghostscript is missing (the test then checks only the text).
bool Render(const std::string& job, int width, int height, Image* page) {
  if (!pstest::HaveGhostscript()) {
    ExpectCleanJob(job, width, height);  // notes or fails as the environment asks
    return false;
  }
  std::string messages;
  EXPECT_TRUE(pstest::RunGhostscript(job, width, height, page, &messages)) << messages << "\n" << job.substr(0, 3000);
  return !page->pixels.empty();
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The header line of the image the job carries (from the matrix to the operator).
std::string ImageLine(const std::string& job) {
  const size_t start = job.find("cm ");
  if (start == std::string::npos) return std::string();
  const size_t open = job.rfind('[', start);
  const size_t end = job.find('\n', start);
  return job.substr(open, end - open);
}

// The ASCII85 text of an image: from the line after the header to the end marker.
std::string Ascii85Of(const std::string& job) {
  const size_t header =
      job.find("colorimage\n") != std::string::npos ? job.find("colorimage\n") + 11 : job.find("iM\n") + 3;
  const size_t end = job.find("~>", header);
  return job.substr(header, end + 2 - header);
}

TEST(PSImage, SmallColourImagesAreWrittenAsTheyAre) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(80, 60);
  // 20 x 17 pixels of three bytes are 1020 bytes: never compressed.
  BitmapPtr bitmap = Halves(20, 17, TVDIB_Rgb, 0xFF0000, 0x0000FF);
  ASSERT_TRUE(bitmap);
  ASSERT_TRUE(r.renderer.StretchDIBits(bitmap.get(), 0, 10, 5, 40, 34, 0, 0, nullptr));
  const std::string job = r.Take();
  EXPECT_EQ(ImageLine(job),
            "[40 0 0 -34 10 39]cm 20 17 8[20 0 0 -17 0 17]currentfile/ASCII85Decode filter false 3 colorimage");
  EXPECT_EQ(job.substr(job.size() - 5), "~>\nQ\n");
  EXPECT_NE(job.find("q\n[40 0 0 -34 10 39]cm"), std::string::npos);
  Image page;
  if (!Render(r.Job(), 80, 60, &page)) return;
  EXPECT_EQ(page.At(15, 20), 0xFF0000u);  // red on the left
  EXPECT_EQ(page.At(45, 20), 0x0000FFu);  // blue on the right, red and blue in their order
  EXPECT_EQ(page.At(5, 20), 0xFFFFFFu);   // nothing outside
  EXPECT_EQ(page.At(15, 45), 0xFFFFFFu);
}

TEST(PSImage, LargerImagesAreCompressedWhenThatHelps) {
  pstest::ScopedCodecEngine engine;
  // 24 x 16 pixels are 1152 bytes: Flate at level 3, RunLength at level 2, each only when smaller.
  BitmapPtr flat = Halves(24, 16, TVDIB_Rgb, 0x404040, 0xC0C0C0);
  BitmapPtr noise = tvgetest::MakeBitmap(24, 16, TVDIB_Rgb);
  ASSERT_TRUE(flat && noise);
  std::mt19937 random(7);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) tvgetest::SetPixel(*noise, x, y, random() & 0xFFFFFF);
  struct Case {
    int level;
    const CTV_DIBitmap* bitmap;
    const char* filter;
  } cases[] = {
      {3, flat.get(), "/FlateDecode filter "},
      {2, flat.get(), "/RunLengthDecode filter "},
      {3, noise.get(), ""},
      {2, noise.get(), ""},
  };
  for (const Case& c : cases) {
    RendererOnPrinter r(48, 32, c.level);
    ASSERT_TRUE(r.renderer.SetDIBits(c.bitmap, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(ImageLine(r.Job()), std::string("[24 0 0 -16 0 16]cm 24 16 8[24 0 0 -16 0 16]currentfile/ASCII85Decode "
                                              "filter ") +
                                      c.filter + "false 3 colorimage")
        << c.level;
    Image page;
    if (!Render(r.Job(), 48, 32, &page)) continue;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(page.At(x, y), tvgetest::GetPixel(*c.bitmap, x, y)) << x << "," << y;
    EXPECT_EQ(page.At(30, 20), 0xFFFFFFu);
  }
}

TEST(PSImage, TheDctFlagSendsJpegData) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 32);
  BitmapPtr bitmap = Halves(32, 16, TVDIB_Rgb, 0x2060C0, 0xC06020);
  BitmapPtr gray = Halves(32, 16, TVDIB_8bppRgb, 0x40, 0xC0);
  ASSERT_TRUE(bitmap && gray);
  ASSERT_TRUE(r.renderer.StretchDIBits(bitmap.get(), 0, 0, 0, 32, 16, TVPS_IMAGE_DCT, 0, nullptr));
  const std::string rgb = r.Take();
  EXPECT_EQ(ImageLine(rgb),
            "[32 0 0 -16 0 16]cm 32 16 8[32 0 0 -16 0 16]currentfile/ASCII85Decode filter /DCTDecode filter false 3 "
            "colorimage");
  ASSERT_TRUE(r.renderer.StretchDIBits(gray.get(), 0, 32, 16, 32, 16, TVPS_IMAGE_DCT, 0, nullptr));
  EXPECT_NE(r.Take().find("/DCTDecode filter false 1 colorimage\n"), std::string::npos);
  Image page;
  if (!Render(r.Job(), 64, 32, &page)) return;
  EXPECT_TRUE(Near(page.At(4, 8), 0x2060C0, 12)) << std::hex << page.At(4, 8);
  EXPECT_TRUE(Near(page.At(28, 8), 0xC06020, 12)) << std::hex << page.At(28, 8);
  EXPECT_TRUE(Near(page.At(36, 24), 0x404040, 12)) << std::hex << page.At(36, 24);
  EXPECT_TRUE(Near(page.At(60, 24), 0xC0C0C0, 12)) << std::hex << page.At(60, 24);
}

// A 1-bit mask of the size whose set bits form a checkerboard of 4-pixel squares.
BitmapPtr Checkers(int width, int height, TVDIB_Format format) {
  BitmapPtr bitmap = tvgetest::MakeBitmap(width, height, format);
  if (!bitmap) return bitmap;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) tvgetest::SetPixel(*bitmap, x, y, ((x / 4 + y / 4) & 1) ? 1 : 0);
  return bitmap;
}

TEST(PSImage, OneBitImagesGoAsFaxCodesAboveOneHundredAndTwentyEightPixels) {
  pstest::ScopedCodecEngine engine;
  struct Case {
    TVDIB_Format format;
    int height;
    bool fax;
  } cases[] = {
      {TVDIB_1bppMask, 8, false}, {TVDIB_1bppMask, 9, true}, {TVDIB_1bppRgb, 8, false}, {TVDIB_1bppRgb, 40, true}};
  for (const Case& c : cases) {
    RendererOnPrinter r(40, 100);
    BitmapPtr bitmap = Checkers(16, c.height, c.format);
    ASSERT_TRUE(bitmap);
    const bool mask = c.format == TVDIB_1bppMask;
    ASSERT_TRUE(r.renderer.StretchDIBits(bitmap.get(), 0xFFFF0000, 4, 2, 32, c.height * 2, 0, 0, nullptr));
    const std::string job = r.Job();
    std::string expected = "[32 0 0 -" + std::to_string(c.height * 2) + " 4 " + std::to_string(2 + c.height * 2) +
                           "]cm 16 " + std::to_string(c.height) + (mask ? " true[" : " 1[") + "16 0 0 -" +
                           std::to_string(c.height) + " 0 " + std::to_string(c.height) +
                           "]currentfile/ASCII85Decode filter ";
    if (c.fax)
      expected += "<</K -1/EndOfBlock false/Columns 16/Rows " + std::to_string(c.height) + ">>/CCITTFaxDecode filter ";
    expected += mask ? "iM" : "false 1 colorimage";
    EXPECT_EQ(ImageLine(job), expected);
    // A mask is painted in its colour, which is set inside the image's q.
    if (mask) {
      EXPECT_NE(job.find("q\n1 0 0 rg\n[32 0 0"), std::string::npos);
    }
    Image page;
    if (!Render(job, 40, 100, &page)) continue;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool set = tvgetest::GetPixel(*bitmap, x, y) != 0;
        const uint32_t expected_pixel = mask ? (set ? 0xFF0000u : 0xFFFFFFu) : (set ? 0xFFFFFFu : 0x000000u);
        ASSERT_EQ(page.At(4 + x * 2 + 1, 2 + y * 2 + 1), expected_pixel) << c.format << " " << x << "," << y;
      }
    }
  }
}

TEST(PSImage, AMaskForgetsItsColourAfterwards) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(32, 32);
  BitmapPtr mask = Checkers(8, 8, TVDIB_1bppMask);
  ASSERT_TRUE(mask);
  r.renderer.SetColor(0xFFFF0000, 0, nullptr);
  ASSERT_TRUE(r.renderer.SetDIBits(mask.get(), 0xFFFF0000, 0, 0, 0, nullptr));
  r.Take();
  // The colour set inside the mask's q is gone after its Q, so it is written again.
  r.renderer.SetColor(0xFFFF0000, 0, nullptr);
  EXPECT_EQ(r.Take(), "1 0 0 rg\n");
  ExpectCleanJob(r.Job(), 32, 32);
}

TEST(PSImage, BitmapsAreConvertedToGrayRgbOrCmyk) {
  pstest::ScopedCodecEngine engine;
  BitmapPtr palette8 = Halves(8, 4, TVDIB_8bppRgb, 1, 2);
  BitmapPtr palette1 = Halves(8, 4, TVDIB_1bppRgb, 0, 1);
  BitmapPtr rgb32 = Halves(8, 4, TVDIB_Rgb32, 0x00FF00, 0xFF0000);
  BitmapPtr gray = Halves(8, 4, TVDIB_8bppRgb, 0x00, 0xFF);
  BitmapPtr cmyk = Halves(8, 4, TVDIB_Cmyk, 0x000000FF, 0x00000000);
  // CMYK bits and bytes without a palette mean ink: bit 0 full black, byte i black 255 - i.
  BitmapPtr cmyk1 = Halves(8, 4, TVDIB_1bppCmyk, 0, 1);
  BitmapPtr cmyk8 = Halves(8, 4, TVDIB_8bppCmyk, 0x00, 0xFF);
  BitmapPtr cmyk8_palette = Halves(8, 4, TVDIB_8bppCmyk, 3, 4);
  ASSERT_TRUE(palette8 && palette1 && rgb32 && gray && cmyk && cmyk1 && cmyk8 && cmyk8_palette);
  palette8->SetPaletteEntry(1, 0xFF0000FF);
  palette8->SetPaletteEntry(2, 0xFFFFFF00);
  palette1->SetPaletteEntry(0, 0xFF00FF00);
  palette1->SetPaletteEntry(1, 0xFFFF0000);
  cmyk8_palette->SetPaletteEntry(3, 0x000000FF);  // black
  cmyk8_palette->SetPaletteEntry(4, 0x00000000);  // paper
  struct Case {
    const char* name;
    const CTV_DIBitmap* bitmap;
    int components;
    uint32_t left, right;
    int tolerance;
  } cases[] = {
      {"8-bit palette", palette8.get(), 3, 0x0000FF, 0xFFFF00, 0},
      {"1-bit palette", palette1.get(), 3, 0x00FF00, 0xFF0000, 0},
      {"32-bit RGB", rgb32.get(), 3, 0x00FF00, 0xFF0000, 0},
      {"8-bit gray", gray.get(), 1, 0x000000, 0xFFFFFF, 0},
      // Ghostscript's CMYK conversion is its own: black ink may come out a little off black.
      {"32-bit CMYK", cmyk.get(), 4, 0x000000, 0xFFFFFF, 40},
      {"1-bit CMYK", cmyk1.get(), 4, 0x000000, 0xFFFFFF, 40},
      {"8-bit CMYK", cmyk8.get(), 4, 0x000000, 0xFFFFFF, 40},
      {"8-bit CMYK palette", cmyk8_palette.get(), 4, 0x000000, 0xFFFFFF, 40},
  };
  for (const Case& c : cases) {
    RendererOnPrinter r(32, 16);
    ASSERT_TRUE(r.renderer.StretchDIBits(c.bitmap, 0, 0, 0, 32, 16, 0, 0, nullptr)) << c.name;
    const std::string job = r.Job();
    EXPECT_NE(job.find("8[8 0 0 -4 0 4]currentfile/ASCII85Decode filter false " + std::to_string(c.components) +
                       " colorimage\n"),
              std::string::npos)
        << c.name << ": " << ImageLine(job);
    Image page;
    if (!Render(job, 32, 16, &page)) continue;
    EXPECT_TRUE(Near(page.At(4, 8), c.left, c.tolerance)) << c.name << std::hex << " " << page.At(4, 8);
    EXPECT_TRUE(Near(page.At(28, 8), c.right, c.tolerance)) << c.name << std::hex << " " << page.At(28, 8);
  }
}

TEST(PSImage, WithoutTheCodecLayerTheDataAreStillAscii85) {
  // The same bitmaps with and without the codec module manager: the built-in encoder writes the same text as the
  // codec layer's, and nothing is compressed.
  // 20 x 17 pixels of three bytes: 1020 bytes, below the size that is compressed.
  BitmapPtr bitmap = tvgetest::MakeBitmap(20, 17, TVDIB_Rgb);
  ASSERT_TRUE(bitmap);
  std::mt19937 random(11);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 20; ++x) tvgetest::SetPixel(*bitmap, x, y, (x + y) % 5 == 0 ? 0 : (random() & 0xFFFFFF));
  // A row of zeros, so that the "z" of four zero bytes appears as well.
  for (int x = 0; x < 20; ++x) tvgetest::SetPixel(*bitmap, x, 3, 0);
  BitmapPtr mask = Checkers(40, 40, TVDIB_1bppMask);
  ASSERT_TRUE(mask);
  std::string with_codecs, without;
  for (bool codecs : {true, false}) {
    pstest::ScopedCodecEngine engine(codecs);
    RendererOnPrinter r(64, 64);
    ASSERT_TRUE(r.renderer.SetDIBits(bitmap.get(), 0, 0, 0, 0, nullptr));
    ASSERT_TRUE(r.renderer.SetDIBits(mask.get(), 0xFF000000, 0, 20, 0, nullptr));
    (codecs ? with_codecs : without) = r.Job();
  }
  EXPECT_EQ(Count(without, "Decode filter "), 2);  // ASCII85 alone, twice: no fax, no Flate
  EXPECT_EQ(Count(with_codecs, "/CCITTFaxDecode filter "), 1);
  CCodec_BasicModule basic;
  std::string raw;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint32_t p = tvgetest::GetPixel(*bitmap, x, y);
      raw += static_cast<char>(p >> 16);
      raw += static_cast<char>(p >> 8);
      raw += static_cast<char>(p);
    }
  uint8_t* text = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(
      basic.A85Encode(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<uint32_t>(raw.size()), text, size));
  const std::string expected(reinterpret_cast<const char*>(text), size);
  TV_Free(text, 0);
  EXPECT_NE(expected.find('z'), std::string::npos);
  EXPECT_EQ(Ascii85Of(without), expected);
  EXPECT_EQ(Ascii85Of(with_codecs), expected);
  for (unsigned char ch : without) EXPECT_TRUE(ch == '\n' || ch == '\r' || (ch >= 32 && ch < 127)) << int(ch);
  Image a, b;
  if (!Render(with_codecs, 64, 64, &a) || !Render(without, 64, 64, &b)) return;
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(PSImage, WhatCannotBeDrawnIsRefusedBeforeAnythingIsWritten) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(32, 32);
  r.renderer.StartRendering();
  r.Take();
  BitmapPtr argb = tvgetest::MakeBitmap(4, 4, TVDIB_Argb);
  BitmapPtr rgba = tvgetest::MakeBitmap(4, 4, TVDIB_Rgba);
  BitmapPtr mask8 = tvgetest::MakeBitmap(4, 4, TVDIB_8bppMask);
  BitmapPtr mask1 = tvgetest::MakeBitmap(4, 4, TVDIB_1bppMask);
  ASSERT_TRUE(argb && rgba && mask8 && mask1);
  EXPECT_FALSE(r.renderer.SetDIBits(argb.get(), 0, 0, 0, 0, nullptr));
  EXPECT_FALSE(r.renderer.SetDIBits(rgba.get(), 0, 0, 0, 0, nullptr));
  EXPECT_FALSE(r.renderer.SetDIBits(mask8.get(), 0xFF000000, 0, 0, 0, nullptr));
  EXPECT_FALSE(r.renderer.SetDIBits(mask1.get(), 0x80000000, 0, 0, 0, nullptr));
  EXPECT_FALSE(r.renderer.SetDIBits(mask1.get(), 0xFF000000, 0, 0, 0x1FE, nullptr));  // CMYK paint alpha 254
  EXPECT_FALSE(r.renderer.SetDIBits(nullptr, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "");
  // A matrix that flattens the image draws nothing and succeeds.
  const CTV_Matrix flat(0, 0, 1, 1, 0, 0);
  EXPECT_TRUE(r.renderer.DrawDIBits(mask1.get(), 0xFF000000, &flat, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "");
}

// A bitmap that claims a size whose data could never be held, with one row for every line.
class HugeSource : public CTV_DIBSource {
 public:
  HugeSource(int32_t width, int32_t height, int32_t bpp) : row_(static_cast<size_t>(width) * bpp / 8 + 4, 0) {
    m_Width = width;
    m_Height = height;
    m_bpp = bpp;
    m_FormatFlags = 0;
    m_Pitch = static_cast<int32_t>(row_.size());
  }
  uint8_t* GetScanline(int32_t) const override { return const_cast<uint8_t*>(row_.data()); }
  void DownSampleScanline(int32_t, uint8_t*, int32_t, int32_t, bool, int32_t, int32_t) const override {}

 private:
  std::vector<uint8_t> row_;
};

TEST(PSImage, ImagesTooLargeToHoldAreRefusedAndTheirStateClosed) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(32, 32);
  r.renderer.StartRendering();
  r.Take();
  const HugeSource one_bit(1 << 20, 1 << 15, 1);  // 4 GB of packed rows
  const HugeSource colour(1 << 15, 1 << 15, 24);  // 3 GB
  EXPECT_FALSE(r.renderer.StretchDIBits(&one_bit, 0, 0, 0, 32, 32, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "q\n\nQ\n");
  EXPECT_FALSE(r.renderer.StretchDIBits(&colour, 0, 0, 0, 32, 32, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "q\n\nQ\n");
  ExpectCleanJob(r.Job(), 32, 32);
}

}  // namespace
