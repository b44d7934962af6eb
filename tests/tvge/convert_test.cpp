/*
 * Checks every conversion made without a colour transform against a small reference model of what
 * a source pixel means. MeaningOf reads a pixel or palette entry into a gray, RGB or CMYK value.
 * BgrOf and GrayOf turn that value into the bytes expected from TV_ConvertBuffer, with CMYK going
 * through the codec's table. Converts states which source and destination pairs must be accepted.
 * Further tests cover palette building order and nearest-entry mapping, alpha handling in
 * CloneConvert, in-place ConvertFormat with its failure and size rules, TransferBitmap clipping,
 * Windows bitmap headers, and TV_ColorToArgb without a transform.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dib_test_util.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcrt/failing_heap.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_palette_builder.h"
#include "tvge/ge/tv_windows_dib.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::SetPixel;

// Integer weights summing to 100, truncated: white (255,255,255) gives 25500/100 = 255, pure blue
// 11*255/100 = 28.
uint8_t Gray(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100); }

// The CMYK table's blue, green, red for cyan, magenta, yellow, black bytes.
std::vector<uint8_t> TableBgr(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  uint8_t r, g, b;
  // The table returns red, green, blue; they are reordered into the engine's blue-first byte
  // order.
  Codec_CmykToRgbTable(c, m, y, k, &r, &g, &b);
  return {b, g, r};
}

// What a source pixel stands for: a gray level, an RGB colour (blue, green, red), a CMYK colour (cyan, magenta,
// yellow, black), and the palette index it came from.
struct Meaning {
  // Chooses how v is read and how it becomes BGR or gray.
  enum Kind { kGray, kRgb, kCmyk } kind;
  // Gray uses v[0] only; RGB is blue, green, red; CMYK is cyan, magenta, yellow, black.
  uint8_t v[4];
  int index;  // -1 without a palette
};

// Palette sources report the index, since palette destinations must copy it. 1-bpp without a
// palette is black or white, and 8-bpp without a palette is gray.
Meaning MeaningOf(const CTV_DIBSource& src, int x, int y) {
  Meaning m = {Meaning::kGray, {0, 0, 0, 0}, -1};
  const uint32_t p = GetPixel(src, x, y);
  const int bpp = src.GetBPP();
  if ((bpp == 1 || bpp == 8) && src.GetPalette()) {
    m.index = static_cast<int>(p);
    const uint32_t e = src.GetPalette()[p];
    if (src.IsCmykImage()) {
      m.kind = Meaning::kCmyk;
      // In palette entries cyan sits in the top byte, the reverse of CMYK pixels below.
      m.v[0] = e >> 24, m.v[1] = e >> 16, m.v[2] = e >> 8, m.v[3] = e;
    } else {
      m.kind = Meaning::kRgb;
      m.v[0] = e, m.v[1] = e >> 8, m.v[2] = e >> 16;
    }
  } else if (bpp == 1) {
    m.v[0] = p ? 255 : 0;
  } else if (bpp == 8) {
    m.v[0] = static_cast<uint8_t>(p);
  } else if (src.IsCmykImage()) {
    m.kind = Meaning::kCmyk;
    // CMYK pixels keep cyan in the low byte, so v[i] is byte i.
    for (int i = 0; i < 4; ++i) m.v[i] = p >> (8 * i);
  } else {
    m.kind = Meaning::kRgb;
    for (int i = 0; i < 3; ++i) m.v[i] = p >> (8 * i);
  }
  return m;
}

std::vector<uint8_t> BgrOf(const Meaning& m) {
  switch (m.kind) {
    case Meaning::kGray:
      return {m.v[0], m.v[0], m.v[0]};
    case Meaning::kRgb:
      return {m.v[0], m.v[1], m.v[2]};
    default:
      return TableBgr(m.v[0], m.v[1], m.v[2], m.v[3]);
  }
}

// Colour kinds go through BGR first, so CMYK reaches gray by way of the table's RGB, matching
// CmykThroughTheTable.
uint8_t GrayOf(const Meaning& m) {
  if (m.kind == Meaning::kGray) return m.v[0];
  const std::vector<uint8_t> bgr = BgrOf(m);
  return Gray(bgr[2], bgr[1], bgr[0]);
}

// The sources of the conversion table: every format, and the 1- and 8-bpp ones also with a palette. Their
// pixels take one of a few values, so that palette reduction keeps every colour.
struct SourceCase {
  TVDIB_Format format;
  bool palette;
};

const SourceCase kSources[] = {
    {TVDIB_1bppRgb, false},  {TVDIB_1bppRgb, true},    {TVDIB_8bppRgb, false},  {TVDIB_8bppRgb, true},
    {TVDIB_Rgb, false},      {TVDIB_Rgb32, false},     {TVDIB_1bppMask, false}, {TVDIB_8bppMask, false},
    {TVDIB_8bppRgba, false}, {TVDIB_8bppRgba, true},   {TVDIB_Rgba, false},     {TVDIB_Argb, false},
    {TVDIB_1bppCmyk, false}, {TVDIB_1bppCmyk, true},   {TVDIB_8bppCmyk, false}, {TVDIB_8bppCmyk, true},
    {TVDIB_Cmyk, false},     {TVDIB_8bppCmyka, false}, {TVDIB_8bppCmyka, true}, {TVDIB_Cmyka, false},
};

// Every pixel draws from 12 random values, which keeps the distinct colours few. The draws happen
// in a fixed order (values, pixels, palette), so reordering them changes all the data for a seed.
BitmapPtr MakeSource(const SourceCase& c, int width, int height, uint32_t seed) {
  BitmapPtr src = MakeBitmap(width, height, c.format);
  std::mt19937 rng(seed);
  std::vector<uint32_t> values(12);
  for (uint32_t& v : values) v = rng();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(*src, x, y, values[rng() % values.size()]);
  if (c.palette) {
    // RGB entries are forced opaque; CMYK entries keep all four bytes as ink.
    for (int i = 0; i < (1 << src->GetBPP()); ++i)
      src->SetPaletteEntry(i, src->IsCmykImage() ? rng() : rng() | 0xFF000000u);
  }
  // Only formats with a separate alpha mask have one; its content is random and independent of the
  // colour pixels.
  if (src->GetAlphaMask()) FillRandom(*src->GetAlphaMask(), seed + 1);
  return src;
}

// Whether TV_ConvertBuffer without a transform converts the source into the destination format.
bool Converts(const CTV_DIBSource& src, TVDIB_Format dest) {
  const int bpp = src.GetBPP();
  const bool palette = src.GetPalette() != nullptr;
  const bool cmyk = src.IsCmykImage();
  switch (dest) {
    case TVDIB_8bppMask:
    case TVDIB_Rgb:
    case TVDIB_Rgba:
    case TVDIB_Rgb32:
    case TVDIB_Argb:
      return true;
    case TVDIB_8bppRgb:
    case TVDIB_8bppRgba:
      return !(bpp == 1 && !palette);
    case TVDIB_8bppCmyk:
    case TVDIB_8bppCmyka:
      if (bpp == 8 && !palette) return true;
      return bpp <= 8 && palette && cmyk;
    case TVDIB_Cmyk:
    case TVDIB_Cmyka:
      // RGB colours need a transform to become CMYK.
      return palette ? cmyk : (bpp <= 8 || cmyk);
    default:
      return false;
  }
}

// 0x999 is no format; it must be refused like the 1-bpp destinations.
const TVDIB_Format kDestFormats[] = {TVDIB_1bppRgb,  TVDIB_8bppRgb,   TVDIB_Rgb,  TVDIB_Rgb32, TVDIB_1bppMask,
                                     TVDIB_8bppMask, TVDIB_8bppRgba,  TVDIB_Rgba, TVDIB_Argb,  TVDIB_1bppCmyk,
                                     TVDIB_8bppCmyk, TVDIB_8bppCmyka, TVDIB_Cmyk, TVDIB_Cmyka, 0x999};

// Every source against every destination, over an area away from the source's corner, into rows with
// padding: each converts as its kind of pixel says, or is refused.
TEST(ConvertBuffer, EverySourceIntoEveryDestination) {
  // The 11 by 4 area at (3,2) lies inside the 17 by 7 source and away from its corner.
  const int kLeft = 3, kTop = 2, kWidth = 11, kHeight = 4;
  for (size_t si = 0; si < sizeof(kSources) / sizeof(kSources[0]); ++si) {
    const SourceCase& sc = kSources[si];
    BitmapPtr src = MakeSource(sc, 17, 7, static_cast<uint32_t>(si + 1));
    for (TVDIB_Format dest : kDestFormats) {
      SCOPED_TRACE(testing::Message() << std::hex << "source 0x" << sc.format << (sc.palette ? " with palette" : "")
                                      << " into 0x" << dest);
      // Keeps 1-bpp destinations from giving zero bytes per pixel; they are refused anyway.
      const int dest_bytes_pp = (dest & 0xFF) == 1 ? 1 : (dest & 0xFF) / 8;
      // Room for 4-byte pixels plus 5 spare bytes per row, which must keep 0xA5.
      const int pitch = kWidth * 4 + 5;
      std::vector<uint8_t> buf(static_cast<size_t>(pitch) * kHeight, 0xA5);
      uint32_t* palette = nullptr;
      const bool ok =
          TV_ConvertBuffer(dest, buf.data(), pitch, kWidth, kHeight, src.get(), kLeft, kTop, &palette, nullptr);
      ASSERT_EQ(ok, Converts(*src, dest));
      const bool palette_dest =
          (dest == TVDIB_8bppRgb || dest == TVDIB_8bppRgba || dest == TVDIB_8bppCmyk || dest == TVDIB_8bppCmyka);
      // An 8-bpp source without a palette is copied as gray into palette formats, and no palette
      // is handed back.
      const bool gray_copy = src->GetBPP() == 8 && !src->GetPalette();
      if (!ok) {
        // Any palette handed back must be freed even when the conversion is refused.
        if (palette) TV_Free(palette, 0);
        continue;
      }
      EXPECT_EQ(palette != nullptr, palette_dest && !gray_copy);
      // Colour sources hold few enough colours for every one to keep a palette slot.
      std::set<uint32_t> colours;
      for (int y = 0; y < src->GetHeight(); ++y) {
        for (int x = 0; x < src->GetWidth(); ++x) {
          const std::vector<uint8_t> bgr = BgrOf(MeaningOf(*src, x, y));
          colours.insert(0xFF000000u | (bgr[2] & 0xF0u) << 16 | (bgr[1] & 0xF0u) << 8 | (bgr[0] & 0xF0u));
        }
      }
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const Meaning m = MeaningOf(*src, kLeft + x, kTop + y);
          const uint8_t* d = buf.data() + y * pitch + x * dest_bytes_pp;
          if (dest == TVDIB_8bppMask || (palette_dest && gray_copy)) {
            ASSERT_EQ(d[0], GrayOf(m)) << x << "," << y;
          } else if (palette_dest && m.index >= 0) {
            ASSERT_EQ(d[0], m.index);
          } else if (palette_dest) {
            // A reduced palette of this few colours holds each colour cut to four bits per channel.
            const std::vector<uint8_t> bgr = BgrOf(m);
            const uint32_t expected = 0xFF000000u | (bgr[2] & 0xF0u) << 16 | (bgr[1] & 0xF0u) << 8 | (bgr[0] & 0xF0u);
            ASSERT_EQ(palette[d[0]], expected) << x << "," << y;
          } else if (dest & 0x400) {
            std::vector<uint8_t> cmyk = {0, 0, 0, static_cast<uint8_t>(255 - m.v[0])};
            if (m.kind == Meaning::kCmyk) cmyk.assign(m.v, m.v + 4);
            ASSERT_EQ(std::vector<uint8_t>(d, d + 4), cmyk) << x << "," << y;
          } else {
            // RGB destinations get the meaning's blue, green, red; a 4-byte destination's fourth
            // byte stays unwritten.
            ASSERT_EQ(std::vector<uint8_t>(d, d + 3), BgrOf(m)) << x << "," << y;
            if (dest_bytes_pp == 4) {
              ASSERT_EQ(d[3], 0xA5) << "the fourth byte keeps its value";
            }
          }
        }
        // Nothing is written past the area's row.
        for (int i = kWidth * dest_bytes_pp; i < pitch; ++i) ASSERT_EQ(buf[y * pitch + i], 0xA5);
      }
      // A palette handed back for a palette source is its converted table of 256 slots.
      if (palette && src->GetPalette()) {
        // The source palette's entries, converted; the remaining entries stay zero.
        const int n = src->GetPaletteSize();
        for (int i = 0; i < 256; ++i) {
          uint32_t expected = 0;
          if (i < n) {
            const uint32_t e = src->GetPalette()[i];
            // CMYK entries into a CMYK palette, and RGB entries into either, are copied unchanged.
            // Only CMYK entries into an RGB palette go through the table.
            if (dest & 0x400 || !src->IsCmykImage()) {
              expected = e;
            } else {
              const std::vector<uint8_t> bgr = TableBgr(e >> 24, e >> 16, e >> 8, e);
              expected = 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
            }
          }
          ASSERT_EQ(palette[i], expected) << i;
        }
      } else if (palette) {
        // The unused slots of a reduced palette are opaque black.
        for (size_t i = colours.size(); i < 256; ++i) ASSERT_EQ(palette[i], 0xFF000000u) << i;
      }
      // The palette is the caller's to free, and TV_Free releases it.
      if (palette) TV_Free(palette, 0);
    }
  }
}

// The area must lie inside the source: 5+6 and a height of 11 pass the 10-pixel edge, and x = -1
// is outside. 5+5 = 10 ends exactly on the edge and is accepted. A null destination is refused.
TEST(ConvertBuffer, RefusesAreasOutsideTheSource) {
  BitmapPtr src = MakeBitmap(10, 10, TVDIB_Rgb);
  std::vector<uint8_t> buf(1000);
  EXPECT_FALSE(TV_ConvertBuffer(TVDIB_Rgb32, buf.data(), 40, 6, 2, src.get(), 5, 0, nullptr, nullptr));
  EXPECT_FALSE(TV_ConvertBuffer(TVDIB_Rgb32, buf.data(), 40, 5, 2, src.get(), -1, 0, nullptr, nullptr));
  EXPECT_FALSE(TV_ConvertBuffer(TVDIB_Rgb32, buf.data(), 40, 5, 11, src.get(), 0, 0, nullptr, nullptr));
  EXPECT_TRUE(TV_ConvertBuffer(TVDIB_Rgb32, buf.data(), 40, 5, 10, src.get(), 5, 0, nullptr, nullptr));
  EXPECT_FALSE(TV_ConvertBuffer(TVDIB_Rgb32, nullptr, 40, 5, 10, src.get(), 5, 0, nullptr, nullptr));
}

TEST(ConvertBuffer, CmykThroughTheTable) {
  BitmapPtr src = MakeBitmap(2, 1, TVDIB_Cmyk);
  SetPixel(*src, 0, 0, 0xFF000000);  // black ink only
  SetPixel(*src, 1, 0, 0x000000FF);  // cyan only
  uint8_t gray[2];
  ASSERT_TRUE(TV_ConvertBuffer(TVDIB_8bppMask, gray, 4, 2, 1, src.get(), 0, 0, nullptr, nullptr));
  // The gray of black ink is the table's RGB for it weighted by Gray, as in GrayOf. Cyan alone
  // must be lighter than that, yet not white.
  const std::vector<uint8_t> black = TableBgr(0, 0, 0, 255);
  EXPECT_EQ(gray[0], Gray(black[2], black[1], black[0]));
  EXPECT_LT(gray[1], 255);
  EXPECT_LT(gray[0], gray[1]);
}

// A two-colour image reduced to a palette: the more frequent colour takes slot 0, the other slot 1, and the
// rest is opaque black.
TEST(PaletteBuilder, MostFrequentColoursComeFirst) {
  // 56 pixels of 0x123456 against the 8 pixels of row 3, so the first colour is the more frequent.
  BitmapPtr src = MakeBitmap(8, 8, TVDIB_Rgb);
  src->Clear(0xFF123456);
  for (int x = 0; x < 8; ++x) SetPixel(*src, x, 3, 0xFEDCBA);
  BitmapPtr out(src->CloneConvert(TVDIB_8bppRgb));
  ASSERT_TRUE(out);
  ASSERT_NE(out->GetPalette(), nullptr);
  // Entries keep only the top four bits per channel: 0x123456 becomes 0x103050 and 0xFEDCBA
  // becomes 0xF0D0B0.
  EXPECT_EQ(out->GetPaletteEntry(0), 0xFF103050u);
  EXPECT_EQ(out->GetPaletteEntry(1), 0xFFF0D0B0u);
  for (int i = 2; i < 256; ++i) EXPECT_EQ(out->GetPaletteEntry(i), 0xFF000000u) << i;
  EXPECT_EQ(GetPixel(*out, 0, 0), 0u);
  EXPECT_EQ(GetPixel(*out, 5, 3), 1u);
}

TEST(PaletteBuilder, EqualCountsFollowThePartitionOrder) {
  // Colours A < B < C (by 12-bit index) counted 2, 1, 2: the sort leaves B, A, C, so C takes slot 0.
  BitmapPtr src = MakeBitmap(5, 1, TVDIB_Rgb);
  // The low nibbles are zero, so cutting to four bits leaves the colours unchanged and the entries
  // are the exact colours made opaque.
  const uint32_t a = 0x100000, b = 0x200000, c = 0x300000;
  const uint32_t pixels[5] = {a, c, b, c, a};
  for (int x = 0; x < 5; ++x) SetPixel(*src, x, 0, pixels[x]);
  BitmapPtr out(src->CloneConvert(TVDIB_8bppRgb));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetPaletteEntry(0), 0xFF000000u | c);
  EXPECT_EQ(out->GetPaletteEntry(1), 0xFF000000u | a);
  EXPECT_EQ(out->GetPaletteEntry(2), 0xFF000000u | b);
}

TEST(PaletteBuilder, RareColoursTakeTheNearestEntry) {
  // 300 colours: 256 of them in runs of 4 pixels, 44 rare ones once each; each rare colour maps to the
  // palette entry nearest to it.
  BitmapPtr src = MakeBitmap(256 * 4 + 44, 1, TVDIB_Rgb32);
  int x = 0;
  // The frequent colours have red 0, green's top nibble i>>4 and blue's i&0xF; for example i =
  // 0x25 gives 0x002050. All 256 appear 4 times each and fill the palette.
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) SetPixel(*src, x++, 0, (i & 0xF) << 4 | (i >> 4) << 12);
  // Each rare colour has nonzero red, so none of them is among the 256 frequent ones and none gets
  // its own slot.
  for (uint32_t i = 0; i < 44; ++i) SetPixel(*src, x++, 0, 0x100000u * (1 + i % 15) | (i & 3) << 4);
  BitmapPtr out(src->CloneConvert(TVDIB_8bppRgb));
  ASSERT_TRUE(out);
  for (int px = 0; px < src->GetWidth(); ++px) {
    const uint32_t colour = GetPixel(*src, px, 0);
    // Finds the nearest entry by squared distance over the cut channels; the strict comparison
    // keeps the first of equal distances.
    int best = 1000000;
    uint32_t best_entry = 0;
    for (int i = 0; i < 256; ++i) {
      const uint32_t e = out->GetPaletteEntry(i);
      const int dr = static_cast<int>((e >> 16) & 0xF0) - static_cast<int>((colour >> 16) & 0xF0);
      const int dg = static_cast<int>((e >> 8) & 0xF0) - static_cast<int>((colour >> 8) & 0xF0);
      const int db = static_cast<int>(e & 0xF0) - static_cast<int>(colour & 0xF0);
      if (dr * dr + dg * dg + db * db < best) {
        best = dr * dr + dg * dg + db * db;
        best_entry = e;
      }
    }
    ASSERT_EQ(out->GetPaletteEntry(GetPixel(*out, px, 0)), best_entry) << px;
  }
}

TEST(TV_Split12BitColor, SplitsTheChannels) {
  uint8_t r, g, b;
  // Each 4-bit nibble goes into the top of one byte: 0xABC gives 0xA0, 0xB0, 0xC0.
  TV_Split12BitColor(0xABC, &r, &g, &b);
  EXPECT_EQ(r, 0xA0);
  EXPECT_EQ(g, 0xB0);
  EXPECT_EQ(b, 0xC0);
}

TEST(CloneConvert, CarriesAlpha) {
  BitmapPtr masked = MakeBitmap(6, 5, TVDIB_Rgba);
  FillRandom(*masked, 3);
  BitmapPtr argb(masked->CloneConvert(TVDIB_Argb));
  ASSERT_TRUE(argb);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(GetPixel(*argb, x, y), GetPixel(*masked, x, y) | GetPixel(*masked->GetAlphaMask(), x, y) << 24);

  BitmapPtr back(argb->CloneConvert(TVDIB_Rgba));
  ASSERT_TRUE(back);
  // Back to RGB with a mask the alpha returns to the mask exactly.
  tvgetest::ExpectEqualBitmaps(*back, *masked);

  BitmapPtr opaque = MakeBitmap(6, 5, TVDIB_Rgb);
  FillRandom(*opaque, 4);
  BitmapPtr opaque_argb(opaque->CloneConvert(TVDIB_Argb));
  BitmapPtr opaque_cmyka(opaque->CloneConvert(TVDIB_Cmyka));
  ASSERT_TRUE(opaque_argb);
  EXPECT_FALSE(opaque_cmyka) << "RGB into CMYK needs a transform";
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(GetPixel(*opaque_argb, x, y), GetPixel(*opaque, x, y) | 0xFF000000u);

  BitmapPtr gray_alpha(masked->CloneConvert(TVDIB_8bppRgba));
  ASSERT_TRUE(gray_alpha);
  ASSERT_TRUE(gray_alpha->GetAlphaMask());
  // A gray palette format with alpha carries the source mask unchanged.
  tvgetest::ExpectSamePixels(*gray_alpha->GetAlphaMask(), *masked->GetAlphaMask(), 0, 0);
}

TEST(CloneConvert, SameFormatIsACloneAndAClipConvertsThePart) {
  BitmapPtr src = MakeBitmap(9, 7, TVDIB_Argb);
  FillRandom(*src, 8);
  // The clip spans x 2..7 and y 1..4, as the 6 by 4 size below shows.
  const TV_RECT clip = {2, 1, 8, 5};
  BitmapPtr same(src->CloneConvert(TVDIB_Argb, &clip));
  ASSERT_TRUE(same);
  tvgetest::ExpectSamePixels(*same, *src, 2, 1);
  BitmapPtr part(src->CloneConvert(TVDIB_Rgb, &clip));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetWidth(), 6);
  EXPECT_EQ(part->GetHeight(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(GetPixel(*part, x, y), GetPixel(*src, x + 2, y + 1) & 0xFFFFFF);
}

TEST(CloneConvert, AlphaFormatWithoutMaskFails) {
  std::vector<uint8_t> pixels(16 * 4 + 4);
  CTV_DIBitmap maskless;
  {
    // The bitmap is created over the caller's buffer inside the failing-heap scope, yielding an
    // RGBA bitmap that CloneConvert into ARGB must refuse.
    tvtest::ScopedFailingHeap heap(0);
    ASSERT_TRUE(maskless.Create(4, 4, TVDIB_Rgba, pixels.data()));
  }
  EXPECT_EQ(maskless.CloneConvert(TVDIB_Argb), nullptr);
}

TEST(ConvertFormat, Relabels) {
  BitmapPtr gray = MakeBitmap(5, 3, TVDIB_8bppRgb);
  FillRandom(*gray, 1);
  const uint8_t* buffer = gray->GetBuffer();
  // A relabel keeps the same buffer, since both formats hold one byte per pixel.
  ASSERT_TRUE(gray->ConvertFormat(TVDIB_8bppMask));
  EXPECT_EQ(gray->GetFormat(), TVDIB_8bppMask);
  EXPECT_EQ(gray->GetBuffer(), buffer);

  BitmapPtr rgb32 = MakeBitmap(5, 3, TVDIB_Rgb32);
  FillRandom(*rgb32, 2);
  std::vector<uint8_t> before(rgb32->GetBuffer(), rgb32->GetBuffer() + 60);
  ASSERT_TRUE(rgb32->ConvertFormat(TVDIB_Argb));
  EXPECT_EQ(rgb32->GetFormat(), TVDIB_Argb);
  // 60 bytes are 5 by 3 pixels at four bytes. Every fourth byte becomes opaque alpha and the
  // colour bytes stay.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(rgb32->GetBuffer()[i], i % 4 == 3 ? 0xFF : before[i]) << i;
}

TEST(ConvertFormat, ReplacesBufferPaletteAndMask) {
  BitmapPtr src = MakeBitmap(7, 4, TVDIB_8bppRgba);
  FillRandom(*src, 5);
  // Gives each slot a distinct opaque colour so wrong palette lookups would show.
  for (int i = 0; i < 256; ++i) src->SetPaletteEntry(i, 0xFF000000u | (i * 0x10305u));
  BitmapPtr expected(src->CloneConvert(TVDIB_Rgba));
  ASSERT_TRUE(expected);
  ASSERT_TRUE(src->ConvertFormat(TVDIB_Rgba));
  EXPECT_EQ(src->GetPalette(), nullptr);
  // 7 pixels of 3 bytes is 21, padded to 24.
  EXPECT_EQ(src->GetPitch(), 24);
  tvgetest::ExpectEqualBitmaps(*src, *expected);

  // ARGB keeps its alpha when it is converted into itself.
  BitmapPtr argb = MakeBitmap(3, 3, TVDIB_Argb);
  FillRandom(*argb, 6);
  BitmapPtr original(argb->Clone());
  // The alpha goes into the new mask and comes back from it in the second conversion.
  ASSERT_TRUE(argb->ConvertFormat(TVDIB_Rgba));
  ASSERT_TRUE(argb->ConvertFormat(TVDIB_Argb));
  tvgetest::ExpectEqualBitmaps(*argb, *original);
}

TEST(ConvertFormat, FailureLeavesTheBitmap) {
  BitmapPtr src = MakeBitmap(7, 4, TVDIB_Rgb);
  FillRandom(*src, 7);
  BitmapPtr original(src->Clone());
  // Both conversions are refused: RGB into 1-bpp and RGB into CMYK without a transform.
  EXPECT_FALSE(src->ConvertFormat(TVDIB_1bppRgb));
  EXPECT_FALSE(src->ConvertFormat(TVDIB_Cmyk));
  {
    tvtest::ScopedFailingHeap heap(0);
    // The conversion needs new memory, so it fails under the failing heap, and the bitmap must
    // stay as it was without a half-made mask.
    EXPECT_FALSE(src->ConvertFormat(TVDIB_Rgba));
  }
  tvgetest::ExpectEqualBitmaps(*src, *original);
  EXPECT_EQ(src->GetAlphaMask(), nullptr);
}

TEST(ConvertFormat, NewRowsObeyTheSizeLimits) {
  // Bitmaps over a caller's buffer that no conversion may grow past the limits of Create; the buffer is never
  // read because the size is refused first.
  uint8_t tiny[64];
  CTV_DIBitmap wide;
  // The width is one past 0x7FFFFFE0 / 32, so a row at 32 bits per pixel takes 0x80000000 bits,
  // beyond 0x7FFFFFE0, while at 8 bits it stays a quarter of that.
  ASSERT_TRUE(wide.Create(0x7FFFFFE0 / 32 + 1, 1, TVDIB_8bppMask, tiny));
  EXPECT_FALSE(wide.ConvertFormat(TVDIB_Argb));
  CTV_DIBitmap tall;
  // At 8 bits the image is 65536 * 30000 = 1 966 080 000 bytes, below 2^31; at 32 bits it would be
  // four times that.
  ASSERT_TRUE(tall.Create(65536, 30000, TVDIB_8bppMask, tiny));
  EXPECT_FALSE(tall.ConvertFormat(TVDIB_Rgb32));
  EXPECT_EQ(tall.GetFormat(), TVDIB_8bppMask);
  EXPECT_EQ(tall.GetBuffer(), tiny);
}

TEST(TransferBitmap, ConvertsOtherFormats) {
  BitmapPtr cmyk = MakeBitmap(6, 6, TVDIB_Cmyk);
  FillRandom(*cmyk, 9);
  BitmapPtr dest = MakeBitmap(10, 10, TVDIB_Rgb);
  // The 6 by 6 request at (7,1) is cut to what fits both bitmaps: 3 columns to the right edge of
  // the destination, and 4 rows because the source starts at row 2.
  ASSERT_TRUE(dest->TransferBitmap(7, 1, 6, 6, cmyk.get(), 0, 2, nullptr));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      std::vector<uint8_t> expected = {0, 0, 0};
      if (x >= 7 && y >= 1 && y < 5) {
        // Destination row y reads source row y + 1, and column x reads source column x - 7.
        const uint32_t p = GetPixel(*cmyk, x - 7, y + 1);
        // The uint8_t parameters keep one byte of each shift, with cyan in the pixel's low byte.
        expected = TableBgr(p, p >> 8, p >> 16, p >> 24);
      }
      const uint8_t* d = dest->GetScanline(y) + 3 * x;
      ASSERT_EQ(std::vector<uint8_t>(d, d + 3), expected) << x << "," << y;
    }
  }
  // 8-bpp bitmaps take gray; a palette bitmap takes nothing.
  BitmapPtr rgb = MakeBitmap(4, 4, TVDIB_Rgb);
  FillRandom(*rgb, 10);
  BitmapPtr gray = MakeBitmap(4, 4, TVDIB_8bppRgb);
  ASSERT_TRUE(gray->TransferBitmap(0, 0, 4, 4, rgb.get(), 0, 0, nullptr));
  const uint32_t p = GetPixel(*rgb, 2, 3);
  EXPECT_EQ(GetPixel(*gray, 2, 3), Gray(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF));
  gray->SetPaletteEntry(0, 0xFF000000);
  // One palette entry makes the 8-bpp bitmap a palette bitmap, and then it is refused.
  EXPECT_FALSE(gray->TransferBitmap(0, 0, 4, 4, rgb.get(), 0, 0, nullptr));
  BitmapPtr mono = MakeBitmap(4, 4, TVDIB_1bppRgb);
  EXPECT_FALSE(mono->TransferBitmap(0, 0, 4, 4, rgb.get(), 0, 0, nullptr));
}

TEST(GetBitmapInfo, HeaderBytes) {
  auto le32 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
  auto le16 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); };
  const struct {
    TVDIB_Format format;
    bool palette;
    int size;
  } cases[] = {{TVDIB_Rgb, false, 40},      {TVDIB_Argb, false, 40},      {TVDIB_8bppMask, false, 1064},
               {TVDIB_8bppRgb, true, 1064}, {TVDIB_1bppRgb, false, 48},   {TVDIB_1bppRgb, true, 48},
               {TVDIB_Cmyk, false, 40},     {TVDIB_8bppCmyk, false, 1064}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    BitmapPtr bitmap = MakeBitmap(3, 2, c.format);
    if (c.palette) {
      // Distinct entries show whether the header copies the palette or writes a default table.
      for (int i = 0; i < (1 << bitmap->GetBPP()); ++i) bitmap->SetPaletteEntry(i, 0x01020304u * (i + 1));
    }
    const CTV_ByteString info = CTV_WindowsDIB::GetBitmapInfo(bitmap.get());
    ASSERT_EQ(info.GetLength(), c.size);
    const uint8_t* p = info.GetPtr();
    // The 40-byte header holds width 3, height -2 for rows stored top first, 1 plane and the bit
    // count; all later header fields stay zero.
    EXPECT_EQ(le32(p), 40u);
    EXPECT_EQ(le32(p + 4), 3u);
    EXPECT_EQ(static_cast<int32_t>(le32(p + 8)), -2);
    EXPECT_EQ(le16(p + 12), 1u);
    EXPECT_EQ(le16(p + 14), static_cast<uint32_t>(bitmap->GetBPP()));
    for (int off = 16; off < 40; ++off) EXPECT_EQ(p[off], 0) << off;
    // After the header come 256 colour entries for 8-bpp (40 + 1024) and 2 for 1-bpp (48), with
    // none for wider formats. Without a palette these are black and white, or a gray ramp from 0
    // to 0xFFFFFF.
    for (int i = 0; i < (c.size - 40) / 4; ++i) {
      uint32_t expected;
      if (c.palette) {
        expected = 0x01020304u * (i + 1);
      } else if (bitmap->GetBPP() == 1) {
        expected = i ? 0xFFFFFFu : 0;
      } else {
        expected = i * 0x010101u;
      }
      ASSERT_EQ(le32(p + 40 + 4 * i), expected) << i;
    }
  }
}

TEST(ColorToArgb, WithoutTransform) {
  // Without a transform and with a zero second argument the colour is already ARGB and comes back
  // unchanged.
  EXPECT_EQ(TV_ColorToArgb(0x80123456, 0, nullptr), 0x80123456u);
  // A CMYK colour goes through the table; its alpha comes from bits 16..23, or 0..7 when bits 24..31 are set.
  const std::vector<uint8_t> bgr = TableBgr(0x10, 0x20, 0x30, 0x40);
  // Packed with red on top, as in an ARGB value.
  const uint32_t rgb = static_cast<uint32_t>(bgr[2]) << 16 | bgr[1] << 8 | bgr[0];
  EXPECT_EQ(TV_ColorToArgb(0x10203040, 0x00770100, nullptr), 0x77000000u | rgb);
  // Bits 24..31 of 0x01770155 are set, so alpha comes from the low byte, 0x55.
  EXPECT_EQ(TV_ColorToArgb(0x10203040, 0x01770155, nullptr), 0x55000000u | rgb);
  // Without an ICC module in the engine a transform is dropped.
  EXPECT_EQ(TV_ColorToArgb(0x80123456, 0, reinterpret_cast<CCodec_IccTransform*>(0x10)), 0x80123456u);
}

}  // namespace
