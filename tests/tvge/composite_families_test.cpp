// Compositing onto CMYK, gray and mask destinations and from palette and mask sources, through
// CTV_DIBitmap::CompositeBitmap and CTV_DIBitmap::CompositeMask: every result is checked against a per-pixel
// reference written from the formulas of each row family, over random pixels, for tables of formats, blend types
// and clip regions; a few fixed cases pin the values a user relies on; a recording SIMD factory shows what these
// calls ask of the SIMD layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dib_test_util.h"
#include "simd_recording.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::MakeBitmap;
using tvgetest::RandomBitmap;
using tvgetest::RecordingFactory;

// The composited area: (kLeft, kTop) of the destination, kW x kH pixels from (kSrcLeft, kSrcTop) of the source.
constexpr int kDestW = 141, kDestH = 6, kLeft = 2, kTop = 1, kW = 135, kH = 4, kSrcLeft = 3, kSrcTop = 1;
// The clip region's box and the size of its coverage mask.
constexpr TV_RECT kClipBox = {1, 0, 140, 6};

// Format values are read as flags: bit 0x400 marks CMYK, bit 0x200 marks alpha, and the low byte
// is bits per pixel.
bool IsCmyk(TVDIB_Format f) { return (f & 0x400) != 0; }
bool HasAlpha(TVDIB_Format f) { return (f & 0x200) != 0; }
int Bpp(TVDIB_Format f) { return f & 0xff; }

// Weights per hundred, truncated: white gives 25500 / 100 = 255, and red 100 alone gives 30.
int Gray(int r, int g, int b) { return (r * 30 + g * 59 + b * 11) / 100; }

// rgb[] is filled red, green, blue.
void CmykToRgb(const uint8_t* cmyk, int* rgb) {
  uint8_t r, g, b;
  Codec_CmykToRgbTable(cmyk[0], cmyk[1], cmyk[2], cmyk[3], &r, &g, &b);
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

// Type 0 gives the source gray. From 21 on, type 24 gives the source gray and every other type
// keeps the backdrop. All remaining types go through TV_BlendChannel.
int BlendGray(int t, int d, int g) {
  if (t == 0) return g;
  if (t >= 21) return t == 24 ? g : d;
  return TV_BlendChannel(t, d, g);
}

// The blended inks of a CMYK source pixel over a backdrop pixel.
void BlendCmyk(int t, const uint8_t* s, const uint8_t* b, int* out) {
  if (t >= 21) {
    out[3] = s[3];
    TV_BlendNonSeparableCmyk(t, s, b, out);
    return;
  }
  for (int c = 0; c < 4; ++c) out[c] = 255 - TV_BlendChannel(t, 255 - b[c], 255 - s[c]);
}

// A bitmap's pixel bytes and its alpha byte (byte 3 of 0x220 pixels, the mask's byte otherwise, or null).
struct PixelRef {
  // The pixel's first byte.
  uint8_t* p;
  // Null when the bitmap has neither an Argb alpha byte nor an alpha mask.
  uint8_t* alpha;
};

PixelRef At(CTV_DIBitmap& bitmap, int x, int y) {
  PixelRef ref;
  // x times the bits per pixel, divided by 8, is the byte offset.
  ref.p = bitmap.GetScanline(y) + x * Bpp(bitmap.GetFormat()) / 8;
  ref.alpha = bitmap.GetFormat() == TVDIB_Argb ? ref.p + 3
              : bitmap.GetAlphaMask()            ? bitmap.GetAlphaMask()->GetScanline(y) + x
                                                 : nullptr;
  return ref;
}

// A clip region over kClipBox with random coverage; some bytes 0 and 255 so that the short paths are taken.
struct Clip {
  // A reference to the coverage, held beside the one the region takes.
  CTV_DIBitmapRef mask;
  CTV_ClipRgn* rgn = nullptr;
  Clip() {
    CTV_DIBitmap* coverage = mask.New();
    coverage->Create(kClipBox.right - kClipBox.left, kClipBox.bottom - kClipBox.top, TVDIB_8bppMask);
    FillRandom(*coverage, 77);
    for (int y = 0; y < coverage->GetHeight(); ++y) {
      // Each row y gets 0 at column y + 2 and 255 at column y + 5, in mask coordinates.
      coverage->GetScanline(y)[y + 2] = 0;
      coverage->GetScanline(y)[y + 5] = 255;
    }
    rgn = new CTV_ClipRgn(kClipBox, mask);
  }
  ~Clip() { delete rgn; }
  // Takes image coordinates and subtracts the box origin. The composited area, x 2 to 136 and y 1
  // to 4, lies within the 139 by 6 mask, so the index stays inside.
  int At(int x, int y) const {
    return mask.GetObject()->GetScanline(y - kClipBox.top)[x - kClipBox.left];
  }
};

// Applies the reference to every composited pixel of a copy of dest: fn(dest pixel, x and y of the source, clip
// value or -1).
template <typename Fn>
BitmapPtr Expected(const CTV_DIBitmap& dest, const Clip* clip, Fn fn) {
  // The clone is taken when Expected runs, so Expected must run before the engine writes into
  // dest.
  BitmapPtr expected(dest.Clone());
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // -1 stands for no clip region.
      const int c = clip ? clip->At(kLeft + x, kTop + y) : -1;
      fn(At(*expected, kLeft + x, kTop + y), kSrcLeft + x, kSrcTop + y, c);
    }
  }
  return expected;
}

// Reference of a destination with one byte per pixel for a source of gray g and alpha sa (-1: opaque).
// palette: the palette functions, which onto gray with alpha mix the blended gray for opaque sources too.
void GrayReference(TVDIB_Format dest_format, int blend, int g, int src_alpha, int clip, PixelRef d,
                   bool palette = false) {
  if (dest_format == TVDIB_8bppMask) {
    // A source alpha of -1 means opaque and counts as 255. Under a clip, an opaque source takes
    // the coverage alone and a translucent one takes coverage times alpha over 255. The result is
    // then united with the stored coverage: 128 over 128 gives 128 - 64 + 128 = 192, and over 0
    // the source value is taken as it is.
    int a = src_alpha < 0 ? 255 : src_alpha;
    if (clip >= 0) a = src_alpha < 0 ? clip : clip * a / 255;
    *d.p = static_cast<uint8_t>(*d.p == 0 ? a : a - *d.p * a / 255 + *d.p);
    return;
  }
  // A CMYK gray stores ink, so its byte is turned into brightness before mixing and back into ink
  // after.
  const bool invert = IsCmyk(dest_format);
  int v = invert ? 255 - *d.p : *d.p;
  if (!d.alpha) {
    // Without destination alpha, a translucent source mixes the blended gray by its clipped alpha
    // and leaves the pixel alone when that alpha is 0. An opaque source replaces the pixel with
    // the blend under full or no coverage, and mixes by the coverage otherwise.
    if (src_alpha >= 0) {
      const int a = clip >= 0 ? clip * src_alpha / 255 : src_alpha;
      if (a != 0) v = ((255 - a) * v + BlendGray(blend, v, g) * a) / 255;
    } else if (clip < 0 || clip == 255) {
      v = BlendGray(blend, v, g);
    } else {
      v = ((255 - clip) * v + BlendGray(blend, v, g) * clip) / 255;
    }
  } else {
    const int ba = *d.alpha;
    int sa;
    bool mix_blended = true;
    if (src_alpha >= 0) {
      sa = clip >= 0 ? clip * src_alpha / 255 : src_alpha;
      // Over a transparent pixel, the source gray and alpha are copied when the alpha is above 0,
      // and the mix below is skipped.
      if (ba == 0) {
        if (sa > 0) {
          v = g;
          *d.alpha = static_cast<uint8_t>(sa);
        }
        sa = 0;
      }
    } else {
      sa = clip >= 0 ? clip : 255;
      // The palette functions replace the pixel with the blended gray and alpha 255 only under
      // full coverage; partial coverage goes on to the mix with the blend.
      if (palette) {
        if (sa >= 255) {
          v = BlendGray(blend, v, g);
          *d.alpha = 255;
          sa = 0;
        }
      } else if (blend == TVDIB_BLEND_NORMAL) {
        // An opaque Normal source mixes the plain source gray; over a transparent pixel, ra = sa
        // and ratio = 255 give the source gray with alpha sa.
        mix_blended = false;
      } else if (ba == 0) {
        // Other opaque blends over a transparent pixel copy the source gray, with the coverage as
        // alpha.
        v = g;
        *d.alpha = static_cast<uint8_t>(sa);
        sa = 0;
      }
    }
    if (sa > 0) {
      // ra is the union of both alphas, and ratio is the source's share of it: sa = ba = 128 gives
      // ra = 192 and ratio = 128 * 255 / 192 = 170. sa is above 0 here, so ra is too and the
      // division is defined.
      const int ra = sa - ba * sa / 255 + ba;
      const int ratio = sa * 255 / ra;
      v = ((255 - ratio) * v + (mix_blended ? BlendGray(blend, v, g) : g) * ratio) / 255;
      *d.alpha = static_cast<uint8_t>(ra);
    }
  }
  *d.p = static_cast<uint8_t>(invert ? 255 - v : v);
}

// Normal, separable and non-separable types, and the raw value 15.
const int kBlends[] = {TVDIB_BLEND_NORMAL,  TVDIB_BLEND_MULTIPLY,   TVDIB_BLEND_SOFTLIGHT, TVDIB_BLEND_EXCLUSION,
                       TVDIB_BLEND_HUE,     TVDIB_BLEND_LUMINOSITY, 15};

std::string Describe(TVDIB_Format dest, TVDIB_Format src, int blend, bool clip) {
  return "dest " + std::to_string(dest) + " src " + std::to_string(src) + " blend " + std::to_string(blend) +
         (clip ? " clipped" : "");
}

TEST(CompositeOntoGray, RgbAndCmykSourcesAgainstTheirFormulas) {
  const TVDIB_Format dests[] = {TVDIB_8bppMask, TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppCmyk, TVDIB_8bppCmyka};
  const TVDIB_Format srcs[] = {TVDIB_Rgb, TVDIB_Rgb32, TVDIB_Argb, TVDIB_Rgba, TVDIB_Cmyk, TVDIB_Cmyka};
  Clip clip;
  for (TVDIB_Format dest_format : dests) {
    for (TVDIB_Format src_format : srcs) {
      for (int blend : kBlends) {
        for (bool clipped : {false, true}) {
          BitmapPtr dest = RandomBitmap(kDestW, kDestH, dest_format, 1);
          BitmapPtr src = RandomBitmap(kDestW, kDestH, src_format, 2);
          ASSERT_TRUE(dest && src);
          if (IsCmyk(dest_format) && !IsCmyk(src_format)) {
            // RGB sources onto CMYK need a transform.
            EXPECT_FALSE(dest->CompositeBitmap(kLeft, kTop, kW, kH, src.get(), kSrcLeft, kSrcTop, blend, nullptr));
            continue;
          }
          // One pixel of the composited area is made transparent, so the transparent-destination
          // branches run.
          if (dest->GetAlphaMask()) dest->GetAlphaMask()->GetScanline(kTop)[kLeft + 4] = 0;
          const CTV_ClipRgn* rgn = clipped ? clip.rgn : nullptr;
          BitmapPtr expected = Expected(*dest, clipped ? &clip : nullptr, [&](PixelRef d, int sx, int sy, int c) {
            PixelRef s = At(*src, sx, sy);
            int rgb[3];
            // RGB sources store blue first, so bytes 2, 1 and 0 give red, green and blue.
            if (IsCmyk(src_format)) CmykToRgb(s.p, rgb);
            else rgb[0] = s.p[2], rgb[1] = s.p[1], rgb[2] = s.p[0];
            // -1 marks a source without alpha.
            GrayReference(dest_format, blend, Gray(rgb[0], rgb[1], rgb[2]), s.alpha ? *s.alpha : -1, c, d);
          });
          ASSERT_TRUE(dest->CompositeBitmap(kLeft, kTop, kW, kH, src.get(), kSrcLeft, kSrcTop, blend, rgn))
              << Describe(dest_format, src_format, blend, clipped);
          SCOPED_TRACE(Describe(dest_format, src_format, blend, clipped));
          tvgetest::ExpectEqualBitmaps(*dest, *expected);
        }
      }
    }
  }
}

TEST(CompositeOntoGray, FixedValues) {
  // White over any gray gives 255; an opaque source onto transparent gray with alpha raises the alpha, CMYK
  // sources included.
  const uint8_t no_ink[4] = {0, 0, 0, 0};
  const uint8_t black_ink[4] = {0, 0, 0, 255};
  int rgb[3];
  CmykToRgb(no_ink, rgb);
  // The grays of the table's no-ink and full-black colours, as the reference computes them.
  const int paper = Gray(rgb[0], rgb[1], rgb[2]);
  CmykToRgb(black_ink, rgb);
  const int black = Gray(rgb[0], rgb[1], rgb[2]);
  for (TVDIB_Format src_format : {TVDIB_Rgb, TVDIB_Cmyk}) {
    BitmapPtr dest = MakeBitmap(4, 1, TVDIB_8bppRgba);
    BitmapPtr src = MakeBitmap(4, 1, src_format);
    // A transparent destination alpha row.
    std::memset(dest->GetAlphaMask()->GetScanline(0), 0, 4);
    // White for the RGB source, no ink for the CMYK source.
    std::memset(src->GetScanline(0), src_format == TVDIB_Cmyk ? 0 : 255, src->GetPitch());
    ASSERT_TRUE(dest->CompositeBitmap(0, 0, 4, 1, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
    EXPECT_EQ(dest->GetScanline(0)[0], src_format == TVDIB_Cmyk ? paper : 255) << src_format;
    // An opaque source over alpha 0 sets alpha 255 for both source kinds.
    EXPECT_EQ(dest->GetAlphaMask()->GetScanline(0)[0], 255) << src_format;
  }
  // A CMYK gray destination stores ink: a stored 0 is composited as white.
  BitmapPtr ink = MakeBitmap(2, 1, TVDIB_8bppCmyk);
  BitmapPtr cmyka = MakeBitmap(2, 1, TVDIB_Cmyka);
  std::memset(ink->GetScanline(0), 0, 2);
  std::memcpy(cmyka->GetScanline(0), black_ink, 4);
  // Black ink at alpha 128 on the first pixel.
  cmyka->GetAlphaMask()->GetScanline(0)[0] = 128;
  ASSERT_TRUE(ink->CompositeBitmap(0, 0, 1, 1, cmyka.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
  // The stored 0 is brightness 255. It is mixed with black's gray at 128, and the result is stored
  // back as ink.
  EXPECT_EQ(ink->GetScanline(0)[0], 255 - (127 * 255 + black * 128) / 255);
  // Rgb2Mask: 255 without clip.
  BitmapPtr mask = MakeBitmap(3, 1, TVDIB_8bppMask);
  BitmapPtr rgb_src = MakeBitmap(3, 1, TVDIB_Rgb);
  // Zero coverage, so the union with an opaque source's 255 is 255.
  mask->Clear(0);
  ASSERT_TRUE(mask->CompositeBitmap(0, 0, 3, 1, rgb_src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
  EXPECT_TRUE(tvgetest::AllBytes(mask->GetScanline(0), 3, 255));
}

// The palette copy of a source for the destination, without ICC transform.
std::vector<uint32_t> PaletteCopy(const CTV_DIBitmap& src, TVDIB_Format dest_format) {
  // 1-bpp sources have 2 entries, 8-bpp ones 256.
  const int n = Bpp(src.GetFormat()) == 1 ? 2 : 256;
  const bool src_cmyk = IsCmyk(src.GetFormat());
  std::vector<uint32_t> entries(n);
  for (int i = 0; i < n; ++i) {
    uint32_t e;
    // Default entries: 1-bpp RGB is opaque black, then white; 1-bpp CMYK is K = 255, then no ink.
    // 8-bpp RGB is a gray ramp, and 8-bpp CMYK has K = 255 - i. CMYK inks are packed C, M, Y, K
    // from the top byte.
    if (src.GetPalette()) e = src.GetPalette()[i];
    else if (n == 2) e = src_cmyk ? (i == 0 ? 0xFFu : 0u) : (i == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    else e = src_cmyk ? static_cast<uint32_t>(255 - i) : static_cast<uint32_t>(i) * 0x010101u;
    const bool gray_dest = Bpp(dest_format) == 8;
    // Without a palette, a gray destination takes the index itself, or 0 and 255 for the two 1-bpp
    // entries, with no conversion.
    if (gray_dest) {
      if (!src.GetPalette()) {
        entries[i] = n == 2 ? static_cast<uint32_t>(i * 255) : static_cast<uint32_t>(i);
        continue;
      }
      // RGB entries pack red, green and blue below the top byte; a CMYK entry is converted through
      // the table instead.
      int rgb[3] = {static_cast<int>((e >> 16) & 0xff), static_cast<int>((e >> 8) & 0xff), static_cast<int>(e & 0xff)};
      if (src_cmyk) {
        const uint8_t cmyk[4] = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
        CmykToRgb(cmyk, rgb);
      }
      entries[i] = static_cast<uint32_t>(Gray(rgb[0], rgb[1], rgb[2]));
    } else if (src_cmyk != IsCmyk(dest_format)) {
      // A CMYK palette onto an RGB destination is converted through the table and made opaque.
      const uint8_t cmyk[4] = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
      int rgb[3];
      CmykToRgb(cmyk, rgb);
      entries[i] = 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 |
                   static_cast<uint32_t>(rgb[2]);
    } else {
      // Same colour family, so the entry is used as it is.
      entries[i] = e;
    }
  }
  return entries;
}

int PaletteIndex(const CTV_DIBitmap& src, int x, int y) {
  const uint8_t* row = src.GetScanline(y);
  // Bits are read most significant first: x = 3 in byte 0x10 shifts by 4 and gives 1.
  return Bpp(src.GetFormat()) == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
}

TEST(CompositePalette, SourcesOntoEveryDestinationAgainstTheirFormulas) {
  const TVDIB_Format srcs[] = {TVDIB_1bppRgb, TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_1bppCmyk, TVDIB_8bppCmyk};
  const TVDIB_Format dests[] = {TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppCmyk, TVDIB_Rgb,  TVDIB_Rgb32,
                                TVDIB_Rgba,    TVDIB_Argb,     TVDIB_Cmyk,     TVDIB_Cmyka, TVDIB_8bppMask};
  Clip clip;
  for (TVDIB_Format src_format : srcs) {
    for (bool with_palette : {false, true}) {
      for (TVDIB_Format dest_format : dests) {
        // RGB palettes onto CMYK are refused; the fixed cases below check that.
        if (IsCmyk(dest_format) && !IsCmyk(src_format)) continue;
        for (int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_LUMINOSITY}) {
          for (bool clipped : {false, true}) {
            BitmapPtr dest = RandomBitmap(kDestW, kDestH, dest_format, 3);
            BitmapPtr src = RandomBitmap(kDestW, kDestH, src_format, 4);
            ASSERT_TRUE(dest && src);
            if (with_palette) {
              // The same seed for every case, so each palette source gets the same entries.
              std::mt19937 rng(5);
              for (int i = 0; i < src->GetPaletteSize(); ++i) src->SetPaletteEntry(i, rng());
            }
            if (dest->GetAlphaMask()) dest->GetAlphaMask()->GetScanline(kTop)[kLeft + 4] = 0;
            // A transparent Argb pixel, whose alpha is byte 3 of the pixel.
            if (dest_format == TVDIB_Argb) dest->GetScanline(kTop)[(kLeft + 5) * 4 + 3] = 0;
            const std::vector<uint32_t> pal = PaletteCopy(*src, dest_format);
            BitmapPtr expected = Expected(*dest, clipped ? &clip : nullptr, [&](PixelRef d, int sx, int sy, int c) {
              const uint32_t e = pal[PaletteIndex(*src, sx, sy)];
              const uint8_t* sa_row = src->GetAlphaMask() ? src->GetAlphaMask()->GetScanline(sy) : nullptr;
              const int src_alpha = sa_row ? sa_row[sx] : -1;
              // A mask destination takes only coverage: CMYK palette sources use their alpha mask,
              // while RGB ones count as opaque.
              if (dest_format == TVDIB_8bppMask) {
                if (IsCmyk(src_format)) GrayReference(dest_format, blend, 0, src_alpha, c, d);
                else GrayReference(dest_format, blend, 0, -1, c, d);
                return;
              }
              if (Bpp(dest_format) == 8) {
                // The gray functions work on the stored bytes as they are.
                GrayReference(dest_format & ~0x400, blend, static_cast<int>(e), src_alpha, c, d, true);
                return;
              }
              // Opaque sources take the coverage, or 255 without a clip. For these destinations
              // the blend type plays no part, and the palette colour is mixed as it is.
              int a = src_alpha >= 0 ? (c >= 0 ? c * src_alpha / 255 : src_alpha) : (c >= 0 ? c : 255);
              const bool cmyk = IsCmyk(dest_format);
              const int channels = cmyk ? 4 : 3;
              int col[4];
              // CMYK destinations take the entry's bytes from the top, C first. RGB ones take them
              // from the bottom, so 0xFF204060 gives blue 0x60, green 0x40 and red 0x20, as
              // stored.
              for (int k = 0; k < 4; ++k) col[k] = cmyk ? (e >> (24 - 8 * k)) & 0xff : (e >> (8 * k)) & 0xff;
              if (!d.alpha) {
                for (int k = 0; k < channels; ++k) d.p[k] = static_cast<uint8_t>(((255 - a) * d.p[k] + a * col[k]) / 255);
                return;
              }
              const int ba = *d.alpha;
              // Only a source with alpha copies its colour and alpha onto a transparent pixel. An
              // opaque source reaches the mix, where ra = a and ratio = 255 give the same colour.
              if (src_alpha >= 0 && ba == 0) {
                for (int k = 0; k < channels; ++k) d.p[k] = static_cast<uint8_t>(col[k]);
                *d.alpha = static_cast<uint8_t>(a);
                return;
              }
              if (a == 0) return;
              const int ra = a - ba * a / 255 + ba;
              const int ratio = a * 255 / ra;
              for (int k = 0; k < channels; ++k)
                d.p[k] = static_cast<uint8_t>((d.p[k] * (255 - ratio) + ratio * col[k]) / 255);
              *d.alpha = static_cast<uint8_t>(ra);
            });
            const std::string what = Describe(dest_format, src_format, blend, clipped) +
                                     (with_palette ? " palette" : " no palette");
            ASSERT_TRUE(dest->CompositeBitmap(kLeft, kTop, kW, kH, src.get(), kSrcLeft, kSrcTop, blend,
                                              clipped ? clip.rgn : nullptr))
                << what;
            SCOPED_TRACE(what);
            tvgetest::ExpectEqualBitmaps(*dest, *expected);
          }
        }
      }
    }
  }
}

TEST(CompositePalette, FixedValuesAndRefusals) {
  // A CMYK-style 1-bpp source without palette onto RGB: set bits take C, M, Y, K = 0 (no ink), clear bits
  // K = 255, both through the CMYK table.
  BitmapPtr src = MakeBitmap(8, 1, TVDIB_1bppCmyk);
  BitmapPtr dest = MakeBitmap(8, 1, TVDIB_Rgb);
  // Bit 0x10 of the first byte is pixel 3, the only set bit.
  src->GetScanline(0)[0] = 0x10;
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 8, 1, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
  uint8_t r, g, b;
  Codec_CmykToRgbTable(0, 0, 0, 0, &r, &g, &b);
  // The set bit takes the table's colour of no ink; GetPixel packs blue low and red high.
  EXPECT_EQ(tvgetest::GetPixel(*dest, 3, 0), static_cast<uint32_t>(b | g << 8 | r << 16));
  Codec_CmykToRgbTable(0, 0, 0, 255, &r, &g, &b);
  EXPECT_EQ(tvgetest::GetPixel(*dest, 0, 0), static_cast<uint32_t>(b | g << 8 | r << 16));
  // A 1-bpp source read from source left 3 takes its first pixel from bit value 0x10.
  BitmapPtr gray = MakeBitmap(1, 1, TVDIB_8bppRgb);
  // Source left 3 reads the set bit, which a gray destination without palette takes as 255.
  ASSERT_TRUE(gray->CompositeBitmap(0, 0, 1, 1, src.get(), 3, 0, TVDIB_BLEND_NORMAL, nullptr));
  EXPECT_EQ(gray->GetScanline(0)[0], 255);
  // Onto ARGB with Multiply the palette colour is copied, not multiplied.
  BitmapPtr pal = MakeBitmap(1, 1, TVDIB_8bppRgb);
  pal->SetPaletteEntry(0, 0xFF204060);
  BitmapPtr argb = MakeBitmap(1, 1, TVDIB_Argb);
  argb->Clear(0xFF808080);
  ASSERT_TRUE(argb->CompositeBitmap(0, 0, 1, 1, pal.get(), 0, 0, TVDIB_BLEND_MULTIPLY, nullptr));
  // The Multiply with the 0x808080 backdrop is not applied.
  EXPECT_EQ(tvgetest::GetPixel(*argb, 0, 0), 0xFF204060u);
  // Palette sources in RGB byte order onto 8-bpp destinations are refused, masks included.
  for (TVDIB_Format f : {TVDIB_8bppRgb, TVDIB_8bppMask, TVDIB_8bppRgba}) {
    BitmapPtr d = MakeBitmap(2, 1, f);
    d->GetScanline(0)[0] = 0x44;
    // The argument after the clip asks for RGB byte order; the call fails and leaves the byte.
    EXPECT_FALSE(d->CompositeBitmap(0, 0, 2, 1, pal.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true)) << f;
    EXPECT_EQ(d->GetScanline(0)[0], 0x44) << f;
  }
  // In RGB byte order onto ARGB the entry's red comes first.
  BitmapPtr rgba_order = MakeBitmap(1, 1, TVDIB_Argb);
  ASSERT_TRUE(rgba_order->CompositeBitmap(0, 0, 1, 1, pal.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  // The entry's red, 0x20, becomes the low byte.
  EXPECT_EQ(tvgetest::GetPixel(*rgba_order, 0, 0), 0xFF604020u);
  // An RGB palette source onto CMYK without a transform is refused.
  BitmapPtr cmyk = MakeBitmap(1, 1, TVDIB_Cmyk);
  EXPECT_FALSE(cmyk->CompositeBitmap(0, 0, 1, 1, pal.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
}

// The CMYK-destination reference of one pixel.
void CmykReference(TVDIB_Format src_format, int blend, const uint8_t* s, int src_alpha, int clip, PixelRef d) {
  // bl holds the blended inks; out starts as the backdrop and stays so when no branch writes it.
  int bl[4];
  BlendCmyk(blend, s, d.p, bl);
  int out[4];
  for (int c = 0; c < 4; ++c) out[c] = d.p[c];
  const bool src_has_alpha = HasAlpha(src_format);
  // Sources without alpha take the coverage, or 255 without a clip.
  int a = src_has_alpha ? (clip >= 0 ? clip * src_alpha / 255 : src_alpha) : (clip >= 0 ? clip : 255);
  if (d.alpha) {
    const int ba = *d.alpha;
    if (src_has_alpha || blend != TVDIB_BLEND_NORMAL) {
      // Over a transparent pixel, the source inks are copied unblended, with alpha a.
      if (ba == 0) {
        for (int c = 0; c < 4; ++c) out[c] = s[c];
        *d.alpha = static_cast<uint8_t>(a);
      } else if (!src_has_alpha && clip < 0) {
        // An opaque, unclipped source over a partly opaque pixel mixes source and blend by the
        // backdrop's alpha, and makes the pixel opaque.
        for (int c = 0; c < 4; ++c) out[c] = ((255 - ba) * s[c] + ba * bl[c]) / 255;
        *d.alpha = 255;
      } else if (a != 0) {
        // Otherwise the source is first mixed with the blend by the backdrop's alpha (Normal keeps
        // the source), then mixed with the backdrop by ratio.
        const int ra = a - ba * a / 255 + ba;
        const int ratio = a * 255 / ra;
        for (int c = 0; c < 4; ++c) {
          const int sp = blend != TVDIB_BLEND_NORMAL ? ((255 - ba) * s[c] + ba * bl[c]) / 255 : s[c];
          out[c] = (sp * ratio + d.p[c] * (255 - ratio)) / 255;
        }
        *d.alpha = static_cast<uint8_t>(ra);
      }
    } else if (a != 0) {
      // An opaque Normal source on a destination with alpha mixes the source inks by ratio.
      const int ra = (a - ba * a / 255 + ba) & 0xff;
      const int ratio = a * 255 / ra;
      for (int c = 0; c < 4; ++c) out[c] = (s[c] * ratio + d.p[c] * (255 - ratio)) / 255;
      *d.alpha = static_cast<uint8_t>(ra);
    }
  } else if (a != 0) {
    // Without destination alpha, the blend (or the source, for Normal) is mixed by a.
    for (int c = 0; c < 4; ++c) {
      const int x = blend != TVDIB_BLEND_NORMAL ? bl[c] : s[c];
      out[c] = ((255 - a) * d.p[c] + a * x) / 255;
    }
  }
  for (int c = 0; c < 4; ++c) d.p[c] = static_cast<uint8_t>(out[c]);
}

TEST(CompositeOntoCmyk, CmykSourcesAgainstTheirFormulas) {
  Clip clip;
  for (TVDIB_Format dest_format : {TVDIB_Cmyk, TVDIB_Cmyka}) {
    for (TVDIB_Format src_format : {TVDIB_Cmyk, TVDIB_Cmyka}) {
      for (int blend : kBlends) {
        for (bool clipped : {false, true}) {
          BitmapPtr dest = RandomBitmap(kDestW, kDestH, dest_format, 6);
          BitmapPtr src = RandomBitmap(kDestW, kDestH, src_format, 7);
          if (dest->GetAlphaMask()) dest->GetAlphaMask()->GetScanline(kTop)[kLeft + 4] = 0;
          BitmapPtr expected = Expected(*dest, clipped ? &clip : nullptr, [&](PixelRef d, int sx, int sy, int c) {
            PixelRef s = At(*src, sx, sy);
            // Sources without alpha count as 255 before the coverage is applied.
            CmykReference(src_format, blend, s.p, s.alpha ? *s.alpha : 255, c, d);
          });
          ASSERT_TRUE(dest->CompositeBitmap(kLeft, kTop, kW, kH, src.get(), kSrcLeft, kSrcTop, blend,
                                            clipped ? clip.rgn : nullptr));
          SCOPED_TRACE(Describe(dest_format, src_format, blend, clipped));
          tvgetest::ExpectEqualBitmaps(*dest, *expected);
        }
      }
    }
  }
}

TEST(CompositeOntoCmyk, FixedValues) {
  BitmapPtr dest = RandomBitmap(16, 2, TVDIB_Cmyk, 8);
  BitmapPtr backdrop(dest->Clone());
  BitmapPtr src = MakeBitmap(16, 2, TVDIB_Cmyk);
  // Multiply of no ink leaves the backdrop.
  src->Clear(0);
  // No ink complements to 255, and Multiply by 255 leaves each complemented backdrop ink
  // unchanged.
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 16, 2, src.get(), 0, 0, TVDIB_BLEND_MULTIPLY, nullptr));
  tvgetest::ExpectEqualBitmaps(*dest, *backdrop);
  // Luminosity keeps the source's black, Hue, Saturation and Color the backdrop's.
  src->Clear(0x10203077);
  for (int blend : {TVDIB_BLEND_HUE, TVDIB_BLEND_SATURATION, TVDIB_BLEND_COLOR, TVDIB_BLEND_LUMINOSITY}) {
    BitmapPtr d(backdrop->Clone());
    ASSERT_TRUE(d->CompositeBitmap(0, 0, 16, 2, src.get(), 0, 0, blend, nullptr));
    for (int x = 0; x < 16; ++x) {
      // Byte 3 is black; the test expects Clear to have put 0x77 there.
      EXPECT_EQ(d->GetScanline(1)[x * 4 + 3], blend == TVDIB_BLEND_LUMINOSITY ? 0x77 : backdrop->GetScanline(1)[x * 4 + 3])
          << blend;
    }
  }
  // Normal, no clip, no transform copies the row.
  BitmapPtr copy(backdrop->Clone());
  BitmapPtr other = RandomBitmap(16, 2, TVDIB_Cmyk, 9);
  ASSERT_TRUE(copy->CompositeBitmap(0, 0, 16, 2, other.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
  // The other bitmap's bytes are copied exactly.
  tvgetest::ExpectEqualBitmaps(*copy, *other);
  // RGB sources onto CMYK need a transform.
  BitmapPtr rgb = MakeBitmap(16, 2, TVDIB_Argb);
  // copy is CMYK and no transform is passed.
  EXPECT_FALSE(copy->CompositeBitmap(0, 0, 16, 2, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr));
}

// The mask colour in destination terms, as the destination stores it: byte order of the colour bytes, alpha.
struct MaskColor {
  // The colour's alpha before coverage.
  int a0;
  int col[4];  // in the destination's byte order
  // The colour's gray, stored as ink for CMYK destinations.
  int gray;
};

MaskColor ColorFor(TVDIB_Format dest_format, uint32_t color, int alpha_flag, bool rgb_byte_order) {
  MaskColor mc = {};
  int rgb[3];
  // A nonzero second byte of alpha_flag marks a CMYK colour, packed C, M, Y, K from the top byte,
  // with its alpha in the flag's low byte; 0x1FF gives a CMYK colour at alpha 255. Otherwise the
  // colour is RGB and carries its alpha in the top byte.
  if ((alpha_flag >> 8) & 0xff) {
    mc.a0 = alpha_flag & 0xff;
    const uint8_t cmyk[4] = {uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    for (int c = 0; c < 4; ++c) mc.col[c] = cmyk[c];
    CmykToRgb(cmyk, rgb);
    // 32-bit CMYK destinations take the inks as they are; gray and RGB destinations get the
    // table's colour.
    if (IsCmyk(dest_format) && Bpp(dest_format) == 32) return mc;
  } else {
    mc.a0 = color >> 24;
    rgb[0] = (color >> 16) & 0xff;
    rgb[1] = (color >> 8) & 0xff;
    rgb[2] = color & 0xff;
  }
  mc.gray = Gray(rgb[0], rgb[1], rgb[2]);
  if (IsCmyk(dest_format)) mc.gray = 255 - mc.gray;
  // RGB byte order puts red first, otherwise blue comes first.
  mc.col[0] = rgb_byte_order ? rgb[0] : rgb[2];
  mc.col[1] = rgb[1];
  mc.col[2] = rgb_byte_order ? rgb[2] : rgb[0];
  return mc;
}

// An uncovered bit leaves the pixel alone. Masks take the union, one-byte pixels mix the colour's
// gray and ignore the blend, and the remaining formats blend the colour in the destination's
// channels.
void MaskReference(TVDIB_Format f, int blend, const MaskColor& mc, int sa, bool covered, bool byte_order,
                   PixelRef d) {
  if (!covered) return;
  // The same union as in GrayReference.
  if (f == TVDIB_8bppMask) {
    *d.p = static_cast<uint8_t>(*d.p == 0 ? sa : (sa > 0 ? *d.p + sa - *d.p * sa / 255 : *d.p));
    return;
  }
  if (Bpp(f) == 8) {
    if (!d.alpha) {
      if (sa > 0) *d.p = static_cast<uint8_t>(((255 - sa) * *d.p + sa * mc.gray) / 255);
    } else if (*d.alpha == 0) {
      *d.p = static_cast<uint8_t>(mc.gray);
      *d.alpha = static_cast<uint8_t>(sa);
    } else if (sa > 0) {
      const int ra = sa - *d.alpha * sa / 255 + *d.alpha;
      const int ratio = sa * 255 / ra;
      *d.p = static_cast<uint8_t>(((255 - ratio) * *d.p + ratio * mc.gray) / 255);
      *d.alpha = static_cast<uint8_t>(ra);
    }
    return;
  }
  // In RGB byte order a destination is treated as three colour bytes; the test skips byte order on
  // 32-bit CMYK.
  const bool cmyk = IsCmyk(f) && !byte_order;
  const int channels = cmyk ? 4 : 3;
  const int blue = byte_order ? 2 : 0, red = byte_order ? 0 : 2;
  int bl[4];
  // Non-separable types reorder colour and backdrop blue first for TV_BlendNonSeparable, then
  // write the result back in the destination's order.
  if (blend >= TVDIB_BLEND_HUE) {
    if (cmyk) {
      const uint8_t s[4] = {uint8_t(mc.col[0]), uint8_t(mc.col[1]), uint8_t(mc.col[2]), uint8_t(mc.col[3])};
      BlendCmyk(blend, s, d.p, bl);
    } else {
      const uint8_t s[3] = {uint8_t(mc.col[blue]), uint8_t(mc.col[1]), uint8_t(mc.col[red])};
      const uint8_t b[3] = {d.p[blue], d.p[1], d.p[red]};
      int out[3];
      TV_BlendNonSeparable(blend, s, b, out);
      bl[blue] = out[0], bl[1] = out[1], bl[red] = out[2];
    }
  } else {
    for (int c = 0; c < channels; ++c) {
      // CMYK destinations blend in complement space, as in BlendCmyk.
      bl[c] = cmyk ? 255 - TV_BlendChannel(blend, 255 - d.p[c], 255 - mc.col[c]) : TV_BlendChannel(blend, d.p[c], mc.col[c]);
    }
  }
  // In RGB byte order, only Argb carries alpha here; an Rgba destination's mask is neither read
  // nor changed.
  if (byte_order ? f == TVDIB_Argb : d.alpha != nullptr) {
    const int ba = *d.alpha;
    // Over a transparent pixel, the unblended colour is written with alpha sa, even when sa is 0.
    if (ba == 0) {
      for (int c = 0; c < channels; ++c) d.p[c] = static_cast<uint8_t>(mc.col[c]);
      *d.alpha = static_cast<uint8_t>(sa);
      return;
    }
    if (sa == 0) return;
    const int ra = sa - ba * sa / 255 + ba;
    const int ratio = sa * 255 / ra;
    // Normal mixes the colour by ratio. Separable types first mix the blend with the colour by the
    // backdrop's alpha, truncating before ratio is applied. Non-separable types mix the blend by
    // ratio alone.
    for (int c = 0; c < channels; ++c) {
      int v;
      if (blend == TVDIB_BLEND_NORMAL)
        v = (d.p[c] * (255 - ratio) + ratio * mc.col[c]) / 255;
      else if (blend < TVDIB_BLEND_HUE)
        v = ((bl[c] * ba + (255 - ba) * mc.col[c]) / 255 * ratio + (255 - ratio) * d.p[c]) / 255;
      else v = (d.p[c] * (255 - ratio) + bl[c] * ratio) / 255;
      d.p[c] = static_cast<uint8_t>(v);
    }
    *d.alpha = static_cast<uint8_t>(ra);
    return;
  }
  if (sa == 0) return;
  for (int c = 0; c < channels; ++c) {
    // Without destination alpha, Normal mixes the colour and other types mix the blend, by sa.
    const int x = blend == TVDIB_BLEND_NORMAL ? mc.col[c] : bl[c];
    d.p[c] = static_cast<uint8_t>((d.p[c] * (255 - sa) + sa * x) / 255);
  }
}

TEST(CompositeMask, ByteAndBitMasksOntoEveryDestinationAgainstTheirFormulas) {
  const TVDIB_Format dests[] = {TVDIB_8bppMask, TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppCmyk, TVDIB_8bppCmyka,
                                TVDIB_Rgb,      TVDIB_Rgb32,   TVDIB_Rgba,     TVDIB_Argb,     TVDIB_Cmyk,
                                TVDIB_Cmyka};
  Clip clip;
  for (TVDIB_Format dest_format : dests) {
    for (TVDIB_Format mask_format : {TVDIB_8bppMask, TVDIB_1bppMask}) {
      for (int blend : kBlends) {
        for (bool clipped : {false, true}) {
          for (bool byte_order : {false, true}) {
            // Byte order is not tried on 32-bit CMYK destinations.
            if (byte_order && Bpp(dest_format) == 32 && IsCmyk(dest_format)) continue;
            for (int alpha : {255, 200}) {
              const bool cmyk_color = IsCmyk(dest_format) && Bpp(dest_format) == 32;
              // 32-bit CMYK destinations get a CMYK colour with its alpha in alpha_flag; all
              // others get an RGB colour with alpha 255 or 200 in the top byte.
              const uint32_t color = cmyk_color ? 0x1080C040u : (static_cast<uint32_t>(alpha) << 24 | 0x3080C0u);
              const int alpha_flag = cmyk_color ? 0x100 | alpha : 0;
              BitmapPtr dest = RandomBitmap(kDestW, kDestH, dest_format, 10);
              BitmapPtr mask = RandomBitmap(kDestW, kDestH, mask_format, 11);
              if (dest->GetAlphaMask()) dest->GetAlphaMask()->GetScanline(kTop)[kLeft + 4] = 0;
              // A transparent Argb pixel, alpha in byte 3.
              if (dest_format == TVDIB_Argb) dest->GetScanline(kTop)[(kLeft + 5) * 4 + 3] = 0;
              const MaskColor mc = ColorFor(dest_format, color, alpha_flag, byte_order);
              const bool bits = mask_format == TVDIB_1bppMask;
              BitmapPtr expected = Expected(*dest, clipped ? &clip : nullptr, [&](PixelRef d, int sx, int sy, int c) {
                const uint8_t* row = mask->GetScanline(sy);
                int sa;
                bool covered = true;
                if (bits) {
                  // A bit mask gives coverage 0 or 1; the alpha is the colour's, scaled by the
                  // clip.
                  covered = (row[sx / 8] >> (7 - sx % 8)) & 1;
                  sa = c >= 0 ? c * mc.a0 / 255 : mc.a0;
                } else {
                  // A byte mask scales the colour's alpha: 128 at alpha 200 gives 128 * 200 / 255
                  // = 100. A clip of 255 divides twice and also gives 100.
                  sa = c >= 0 ? c * row[sx] * mc.a0 / 255 / 255 : row[sx] * mc.a0 / 255;
                }
                // Byte order matters only above 8 bits per pixel.
                MaskReference(dest_format, blend, mc, sa, covered, byte_order && Bpp(dest_format) > 8, d);
              });
              const std::string what = Describe(dest_format, mask_format, blend, clipped) +
                                       (byte_order ? " byte order" : "") + " alpha " + std::to_string(alpha);
              ASSERT_TRUE(dest->CompositeMask(kLeft, kTop, kW, kH, mask.get(), color, kSrcLeft, kSrcTop, blend,
                                              clipped ? clip.rgn : nullptr, byte_order, alpha_flag, nullptr))
                  << what;
              SCOPED_TRACE(what);
              tvgetest::ExpectEqualBitmaps(*dest, *expected);
            }
          }
        }
      }
    }
  }
}

TEST(CompositeMask, FixedValuesAndRefusals) {
  BitmapPtr mask = MakeBitmap(2, 1, TVDIB_8bppMask);
  mask->GetScanline(0)[0] = 255;
  mask->GetScanline(0)[1] = 128;
  // Full coverage over a transparent ARGB pixel writes the colour with alpha 255.
  BitmapPtr argb = MakeBitmap(2, 1, TVDIB_Argb);
  std::memset(argb->GetScanline(0), 0, 8);
  // Pixel 0 has full coverage over alpha 0 and takes the colour exactly.
  ASSERT_TRUE(argb->CompositeMask(0, 0, 2, 1, mask.get(), 0xFF102030, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0,
                                  nullptr));
  EXPECT_EQ(tvgetest::GetPixel(*argb, 0, 0), 0xFF102030u);
  // 128 over a transparent mask pixel gives 128, over 128 gives 192.
  BitmapPtr coverage = MakeBitmap(2, 1, TVDIB_8bppMask);
  coverage->GetScanline(0)[0] = 0;
  coverage->GetScanline(0)[1] = 128;
  ASSERT_TRUE(coverage->CompositeMask(0, 0, 2, 1, mask.get(), 0xFF000000, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                      0, nullptr));
  // Pixel 1: 128 over 128 gives 192.
  EXPECT_EQ(coverage->GetScanline(0)[1], 192);
  coverage->GetScanline(0)[0] = 0;
  // Source left 1 puts mask value 128 over the cleared pixel.
  ASSERT_TRUE(coverage->CompositeMask(0, 0, 1, 1, mask.get(), 0xFF000000, 1, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                      0, nullptr));
  EXPECT_EQ(coverage->GetScanline(0)[0], 128);
  // An RGB colour onto CMYK without a transform is refused; a CMYK colour is taken.
  BitmapPtr cmyk = MakeBitmap(2, 1, TVDIB_Cmyk);
  std::memset(cmyk->GetScanline(0), 0, 8);
  EXPECT_FALSE(cmyk->CompositeMask(0, 0, 2, 1, mask.get(), 0xFF102030, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0,
                                   nullptr));
  // The refused call left the pixel as it was.
  EXPECT_EQ(tvgetest::GetPixel(*cmyk, 0, 0), 0u);
  ASSERT_TRUE(cmyk->CompositeMask(0, 0, 2, 1, mask.get(), 0x10203040, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                  0x1FF, nullptr));
  // 0x1FF marks the colour as CMYK at alpha 255. C is stored first, so reading the bytes low first
  // gives 0x40302010.
  EXPECT_EQ(tvgetest::GetPixel(*cmyk, 0, 0), 0x40302010u);
  // A 1-bpp mask onto a 24-bpp destination with an alpha row: set bits over transparent pixels take the colour.
  BitmapPtr bits = MakeBitmap(8, 1, TVDIB_1bppMask);
  // 0xA0 sets pixels 0 and 2.
  bits->GetScanline(0)[0] = 0xA0;
  BitmapPtr rgba = MakeBitmap(3, 1, TVDIB_Rgba);
  std::memset(rgba->GetScanline(0), 0, 9);
  std::memset(rgba->GetAlphaMask()->GetScanline(0), 0, 3);
  ASSERT_TRUE(rgba->CompositeMask(0, 0, 3, 1, bits.get(), 0xC0102030, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0,
                                  nullptr));
  // The colour bytes without alpha; the alpha, 0xC0, goes to the mask row.
  EXPECT_EQ(tvgetest::GetPixel(*rgba, 0, 0), 0x102030u);
  EXPECT_EQ(rgba->GetAlphaMask()->GetScanline(0)[0], 0xC0);
  // Pixel 1's bit is clear, so its alpha stays 0.
  EXPECT_EQ(rgba->GetAlphaMask()->GetScanline(0)[1], 0);
  EXPECT_EQ(rgba->GetAlphaMask()->GetScanline(0)[2], 0xC0);
}

// What mask, palette and gray compositing asks of the SIMD layer: the kind, the channel counts and each row's
// set-line operation; 1-bpp rows start at source left 11, so the layer gets their second byte and bit offset 3.
struct FamilyKindCase {
  TVDIB_Format dest, src;
  int blend;
  bool clip;
  bool rgb_byte_order;
  tvgetest::SimdExpectation expected;
};

// A null op, like the empty op of the converting cases, means the rows stay scalar.
const FamilyKindCase kFamilyKindCases[] = {
    // Byte masks.
    {TVDIB_8bppMask,
     TVDIB_8bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BYTEMASK2MASK, 1, 1, "SetMaskLine"}},
    {TVDIB_8bppRgba,
     TVDIB_8bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BYTEMASK2GRAYA, 1, 1, "SetMaskLine destalpha"}},
    {TVDIB_8bppRgb,
     TVDIB_8bppMask,
     TVDIB_BLEND_NORMAL,
     true,
     false,
     {TVHAL_SIMDCOMP_BYTEMASK2GRAY, 1, 1, "SetMaskLine clip"}},
    {TVDIB_Argb,
     TVDIB_8bppMask,
     TVDIB_BLEND_MULTIPLY,
     false,
     false,
     {TVHAL_SIMDCOMP_BYTEMASK2ARGB, 1, 4, "SetMaskLine"}},
    {TVDIB_Argb, TVDIB_8bppMask, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_NONE, 0, 0, nullptr}},
    {TVDIB_Rgba,
     TVDIB_8bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BYTEMASK2RGBA, 1, 3, "SetMaskLine destalpha"}},
    {TVDIB_Rgb32, TVDIB_8bppMask, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_BYTEMASK2RGB, 1, 4, "SetMaskLine"}},
    {TVDIB_Rgb,
     TVDIB_8bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     true,
     {TVHAL_SIMDCOMP_BYTEMASK2RGB_RGBBYTEORDER, 1, 3, "SetMaskLine"}},
    {TVDIB_Cmyka, TVDIB_8bppMask, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_NONE, 0, 0, nullptr}},
    // Bit masks.
    {TVDIB_8bppMask,
     TVDIB_1bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BITMASK2MASK, 1, 1, "SetMaskLine offset 3"}},
    {TVDIB_8bppRgba,
     TVDIB_1bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BITMASK2GRAYA, 1, 1, "SetMaskLine destalpha offset 3"}},
    {TVDIB_8bppRgb, TVDIB_1bppMask, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_NONE, 0, 0, nullptr}},
    {TVDIB_8bppRgb,
     TVDIB_1bppMask,
     TVDIB_BLEND_NORMAL,
     true,
     false,
     {TVHAL_SIMDCOMP_BITMASK2GRAY, 1, 1, "SetMaskLine clip offset 3"}},
    {TVDIB_Argb,
     TVDIB_1bppMask,
     TVDIB_BLEND_SCREEN,
     false,
     false,
     {TVHAL_SIMDCOMP_BITMASK2ARGB, 1, 4, "SetMaskLine offset 3"}},
    {TVDIB_Argb,
     TVDIB_1bppMask,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_BITMASK2ARGB, 1, 4, nullptr}},  // Normal rows stay scalar
    {TVDIB_Rgb,
     TVDIB_1bppMask,
     TVDIB_BLEND_SCREEN,
     false,
     false,
     {TVHAL_SIMDCOMP_BITMASK2RGB, 1, 3, "SetMaskLine offset 3"}},
    {TVDIB_Rgba, TVDIB_1bppMask, TVDIB_BLEND_SCREEN, false, false, {TVHAL_SIMDCOMP_NONE, 0, 0, nullptr}},
    // Palette sources.
    {TVDIB_Rgb,
     TVDIB_8bppRgb,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND, 1, 3, "SetPalRgbLine"}},
    {TVDIB_Argb,
     TVDIB_1bppRgb,
     TVDIB_BLEND_NORMAL,
     true,
     false,
     {TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND, 0, 4, "SetPalRgbLine clip offset 3"}},
    {TVDIB_Rgba,
     TVDIB_8bppRgba,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_8BPPRGB2RGBA_NOBLEND, 1, 3, "SetPalRgbLine destalpha srcalpha"}},
    {TVDIB_8bppRgba,
     TVDIB_8bppRgb,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_8BPPPAL2GRAYA, 1, 1, "SetPalGrayLine destalpha"}},
    {TVDIB_8bppRgb,
     TVDIB_1bppRgb,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_1BPPPAL2GRAY, 0, 1, "SetPalGrayLine offset 3"}},
    {TVDIB_Argb,
     TVDIB_1bppRgb,
     TVDIB_BLEND_NORMAL,
     false,
     true,
     {TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND_RGBBYTEORDER, 0, 4, "SetPalRgbLineRgbByteOrder offset 3"}},
    {TVDIB_8bppMask,
     TVDIB_8bppRgb,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_RGB2MASK, 1, 1, nullptr}},  // coverage rows stay scalar
    {TVDIB_Cmyk, TVDIB_8bppCmyk, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_NONE, 0, 0, nullptr}},
    // RGB and CMYK sources onto gray and masks.
    {TVDIB_8bppMask, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_RGB2MASK, 3, 1, "SetRgb2MaskLine"}},
    {TVDIB_8bppRgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_ARGB2GRAY, 4, 1, "SetArgbLine"}},
    {TVDIB_8bppRgba,
     TVDIB_Rgb,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_RGB2GRAYA, 3, 1, "SetArgbLine destalpha"}},
    {TVDIB_8bppRgb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, false, false, {TVHAL_SIMDCOMP_CMYKA2GRAY, 4, 1, "SetArgb2RgbLine"}},
    {TVDIB_8bppRgba,
     TVDIB_Cmyk,
     TVDIB_BLEND_NORMAL,
     false,
     false,
     {TVHAL_SIMDCOMP_CMYKA2GRAY, 4, 1, "SetArgbLine destalpha"}},  // raises the alpha row
};

TEST_F(RecordingFactory, KindsOfMasksPalettesAndGrays) {
  // For an 8-bpp source, left 11 is byte 11 of the row.
  const int kRows = 2, kSrcLeftBits = 11;
  for (const FamilyKindCase& c : kFamilyKindCases) {
    for (const int width : {639, 640}) {
      record_ = tvgetest::SimdRecord();
      BitmapPtr dest = RandomBitmap(width, kRows, c.dest, 1);
      // 16 extra pixels keep source left 11 plus the width inside the source.
      BitmapPtr src = RandomBitmap(width + 16, kRows, c.src, 2);
      ASSERT_TRUE(dest && src);
      CTV_DIBitmapRef coverage;
      // The coverage is created but not filled; only whether a clip is passed affects the kind.
      ASSERT_TRUE(coverage.New() && coverage.GetObject()->Create(width, kRows, TVDIB_8bppMask));
      const CTV_ClipRgn clip({0, 0, width, kRows}, coverage);
      const CTV_ClipRgn* rgn = c.clip ? &clip : nullptr;
      const std::string what = Describe(c.dest, c.src, c.blend, c.clip) + (c.rgb_byte_order ? " byte order" : "") +
                               " width " + std::to_string(width);
      // Mask sources go through CompositeMask with a colour; 32-bit CMYK destinations get a CMYK
      // colour, marked by 0x1FF.
      if (src->IsAlphaMask()) {
        const uint32_t color = IsCmyk(c.dest) && Bpp(c.dest) == 32 ? 0x10203040u : 0xFF3080C0u;
        const int alpha_flag = IsCmyk(c.dest) && Bpp(c.dest) == 32 ? 0x1FF : 0;
        ASSERT_TRUE(dest->CompositeMask(0, 0, width, kRows, src.get(), color, kSrcLeftBits, 0, c.blend, rgn,
                                        c.rgb_byte_order, alpha_flag, nullptr))
            << what;
      } else {
        ASSERT_TRUE(dest->CompositeBitmap(0, 0, width, kRows, src.get(), kSrcLeftBits, 0, c.blend, rgn,
                                          c.rgb_byte_order))
            << what;
      }
      // No transform is passed in these calls.
      ExpectRequests(width, c.blend, nullptr, kRows, c.expected, what);
    }
  }
}

}  // namespace
