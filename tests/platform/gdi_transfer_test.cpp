// Pixel transfers: a table of StretchDIBits / SetDIBitsToDevice / StretchBlt cases over the DIB depths and row
// orders, checked pixel by pixel against the upright source image, and GetDIBits round trips.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gdi_fixture.h"

namespace {

using gditest::Dib;
using gditest::MakeHeader;
using gditest::MemoryDC;

// A width of 13 leaves rows of the 1, 8 and 24 bpp formats short of a four-byte boundary, so row
// padding is exercised at every indexed and packed depth.
const int kW = 13, kH = 7;
// Every destination context is filled with this colour first; an expectation returns it wherever a
// transfer must leave the pixel untouched.
const uint32_t kSentinel = 0x123456;

// A source image in one DIB format: its bytes, its header, and each upright pixel's colour.
struct SourceImage {
  // Bits per pixel of the source: 1, 8 and 24 have their own cases in Put and At, and any other
  // value takes the four-byte layout.
  int bpp;
  bool topDown;
  Dib dib;
  std::vector<uint8_t> bits;
  std::vector<uint32_t> palette;
  size_t stride;

  // Builds the colour table for the indexed depths, a header whose height is negative for a
  // top-down image, and zeroed bits that Put then fills pixel by pixel.
  SourceImage(int b, bool td) : bpp(b), topDown(td) {
    if (bpp == 1) palette = {0x0000FF, 0xFFA000};
    // Green equals the index, so all 256 entries differ and a wrong index always shows as a wrong
    // colour.
    if (bpp == 8)
      for (uint32_t i = 0; i < 256; ++i) palette.push_back((i * 37 % 256) << 16 | i << 8 | (255 - i));
    dib = MakeHeader(kW, topDown ? -kH : kH, bpp, palette);
    stride = gditest::Stride(kW, bpp);
    // The bits start at zero because the 1 bpp case of Put only ORs in set bits, and the padding
    // bytes past each row's pixels stay zero.
    bits.assign(stride * kH, 0);
    // The seed mixes x and y so neighbouring pixels differ; for example (2, 1) gives 38 + 31 + 2 =
    // 71.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) Put(x, y, static_cast<uint32_t>(x * 19 + y * 31 + x * y));
  }
  // Maps an upright row to its storage row: a bottom-up image stores the top row last, so with kH
  // = 7, upright row 0 is storage row 6.
  uint8_t* RowOf(int y) { return &bits[(topDown ? y : kH - 1 - y) * stride]; }
  void Put(int x, int y, uint32_t seed) {
    uint8_t* row = RowOf(y);
    switch (bpp) {
      case 1:
        // The most significant bit is the leftmost pixel; a seed divisible by 3 sets the bit and
        // selects palette entry 1, so (0, 0) with seed 0 reads 0xFFA000.
        if (seed % 3 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        break;
      case 8:
        row[x] = static_cast<uint8_t>(seed * 7);
        break;
      case 24:
        // Bytes are stored blue, green, red, so the three multipliers give each channel a
        // different value.
        row[x * 3] = static_cast<uint8_t>(seed);
        row[x * 3 + 1] = static_cast<uint8_t>(seed * 3);
        row[x * 3 + 2] = static_cast<uint8_t>(seed * 5);
        break;
      default:
        row[x * 4] = static_cast<uint8_t>(seed);
        row[x * 4 + 1] = static_cast<uint8_t>(seed * 3);
        row[x * 4 + 2] = static_cast<uint8_t>(seed * 5);
        // The fourth byte is left zero and At ignores it when building the colour.
        row[x * 4 + 3] = 0;
        break;
    }
  }
  // The colour (0x00RRGGBB) of upright pixel (x, y), y from the top.
  uint32_t At(int x, int y) {
    const uint8_t* row = RowOf(y);
    switch (bpp) {
      case 1:
        // Reads the same bit that Put sets, counting from the high bit, and looks it up in the
        // two-entry table.
        return palette[(row[x / 8] >> (7 - x % 8)) & 1];
      case 8:
        return palette[row[x]];
      case 24:
        // Reassembles the blue, green, red bytes into 0x00RRGGBB, the form every expectation
        // compares against.
        return row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
      default:
        return row[x * 4] | row[x * 4 + 1] << 8 | row[x * 4 + 2] << 16;
    }
  }
};

// One transfer: what it does to a 40x30 context, and the colour each destination pixel must then have (or
// kSentinel where nothing is drawn).
struct Transfer {
  const char* name;
  // Performs the transfer on a fresh 40x30 context filled with kSentinel, with the source already
  // built for one depth and row order.
  std::function<void(HDC dc, SourceImage& src)> run;
  // Must give the colour of every destination pixel, including those outside the drawn area.
  std::function<uint32_t(SourceImage& src, int x, int y)> expect;
};

// The rectangle is half-open: column l + w and row t + h are outside it.
bool InRect(int x, int y, int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; }

// Each entry pairs an operation with the exact image it must leave, so any depth or row order that
// misplaces, mirrors or drops a pixel fails.
std::vector<Transfer> Transfers() {
  return {
      {"StretchDIBits unit scale",
       [](HDC dc, SourceImage& s) {
         StretchDIBits(dc, 5, 4, kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 5, 4, kW, kH) ? s.At(x - 5, y - 4) : kSentinel; }},
      {"StretchDIBits unit scale in HALFTONE mode",
       [](HDC dc, SourceImage& s) {
         // At unit scale HALFTONE must copy pixels unchanged, the same as the plain case above.
         SetStretchBltMode(dc, HALFTONE);
         StretchDIBits(dc, 5, 4, kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 5, 4, kW, kH) ? s.At(x - 5, y - 4) : kSentinel; }},
      {"SetDIBitsToDevice whole image",
       [](HDC dc, SourceImage& s) {
         SetDIBitsToDevice(dc, 5, 4, kW, kH, 0, 0, 0, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 5, 4, kW, kH) ? s.At(x - 5, y - 4) : kSentinel; }},
      {"SetDIBitsToDevice of a source rectangle, y from the lower edge",
       [](HDC dc, SourceImage& s) {
         // Pixels (2..6, 3..5) from the top: the lower edge of the rectangle is 7 - 6 = 1 row above the image's.
         SetDIBitsToDevice(dc, 0, 0, 4, 3, 2, kH - 6, 0, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 0, 0, 4, 3) ? s.At(x + 2, y + 3) : kSentinel; }},
      {"SetDIBitsToDevice of a band of scan lines",
       [](HDC dc, SourceImage& s) {
         // The bits pointer is advanced by two storage rows to match a start scan of 2, so only
         // storage rows 2 to 4 are passed; with kH = 7, both row orders put them at upright rows 2
         // to 4.
         SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 2, 3, s.bits.data() + 2 * s.stride, s.dib.info(),
                           DIB_RGB_COLORS);
       },
       [](SourceImage& s, int x, int y) {
         // Scan lines 2..4: counted from the bottom of a bottom-up image and from the top of a top-down one.
         const int first = s.topDown ? 2 : kH - 5;
         // The band keeps its place in the image, so each drawn pixel matches the source at the
         // same coordinates.
         return InRect(x, y, 0, first, kW, 3) ? s.At(x, y) : kSentinel;
       }},
      {"StretchDIBits mirrored left to right",
       [](HDC dc, SourceImage& s) {
         // A negative destination width with the origin at the right edge draws the image reversed
         // into columns 5 to 17; column 5 shows source column 12.
         StretchDIBits(dc, 5 + kW, 4, -kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) {
         return InRect(x, y, 5, 4, kW, kH) ? s.At(kW - 1 - (x - 5), y - 4) : kSentinel;
       }},
      {"StretchDIBits mirrored top to bottom",
       [](HDC dc, SourceImage& s) {
         // A negative height from the lower edge reverses rows, so destination row 4 shows source
         // row kH - 1.
         StretchDIBits(dc, 5, 4 + kH, kW, -kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) {
         return InRect(x, y, 5, 4, kW, kH) ? s.At(x - 5, kH - 1 - (y - 4)) : kSentinel;
       }},
      {"StretchDIBits doubled in COLORONCOLOR mode",
       [](HDC dc, SourceImage& s) {
         // Doubling makes each source pixel a 2x2 block; destination (3, 2) maps to source (0, 0).
         SetStretchBltMode(dc, COLORONCOLOR);
         StretchDIBits(dc, 2, 1, 2 * kW, 2 * kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS,
                       SRCCOPY);
       },
       [](SourceImage& s, int x, int y) {
         return InRect(x, y, 2, 1, 2 * kW, 2 * kH) ? s.At((x - 2) / 2, (y - 1) / 2) : kSentinel;
       }},
      {"StretchDIBits doubled in HALFTONE mode",
       [](HDC dc, SourceImage& s) {
         // The expectation is the same as COLORONCOLOR: at an exact doubling HALFTONE must give
         // the replicated pixels, not blends.
         SetStretchBltMode(dc, HALFTONE);
         StretchDIBits(dc, 2, 1, 2 * kW, 2 * kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS,
                       SRCCOPY);
       },
       [](SourceImage& s, int x, int y) {
         return InRect(x, y, 2, 1, 2 * kW, 2 * kH) ? s.At((x - 2) / 2, (y - 1) / 2) : kSentinel;
       }},
      {"StretchDIBits under a clip rectangle",
       [](HDC dc, SourceImage& s) {
         // Only the 4x3 clip window at (8, 6) receives pixels, and they keep the offsets of the
         // unclipped transfer.
         IntersectClipRect(dc, 8, 6, 12, 9);
         StretchDIBits(dc, 5, 4, kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 8, 6, 4, 3) ? s.At(x - 5, y - 4) : kSentinel; }},
      {"StretchDIBits of a source rectangle reaching outside the image",
       [](HDC dc, SourceImage& s) {
         // The expectation puts image column 0 at destination column 2 and image row 0 at
         // destination row 0: the source y counts from the image's lower edge, so the three rows
         // outside lie below the image, and those pixels stay untouched.
         StretchDIBits(dc, 0, 0, kW + 4, kH + 3, -2, -3, kW + 4, kH + 3, s.bits.data(), s.dib.info(),
                       DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 2, 0, kW, kH) ? s.At(x - 2, y) : kSentinel; }},
      {"StretchDIBits at the surface's edges",
       [](HDC dc, SourceImage& s) {
         // Starting at (-3, 27), only columns 0 to 9 and rows 27 to 29 of the 40x30 surface are
         // drawn; the rest of the image falls off the edges.
         StretchDIBits(dc, -3, 27, kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, -3, 27, kW, kH) ? s.At(x + 3, y - 27) : kSentinel; }},
      {"StretchBlt from a memory context, source partly outside its bitmap",
       [](HDC dc, SourceImage& s) {
         // The image is first copied into a memory context so that StretchBlt reads a device
         // bitmap instead of DIB bits.
         MemoryDC from(kW, kH, 0);
         SetDIBitsToDevice(from.dc, 0, 0, kW, kH, 0, 0, 0, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS);
         // Of the 8x5 source rectangle, only its top-left 4x2 lies inside the 13x7 bitmap, and
         // only that part may reach the destination.
         StretchBlt(dc, 10, 10, 8, 5, from.dc, kW - 4, kH - 2, 8, 5, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) {
         return InRect(x, y, 10, 10, 4, 2) ? s.At(kW - 4 + x - 10, kH - 2 + y - 10) : kSentinel;
       }},
      {"BitBlt between two memory contexts",
       [](HDC dc, SourceImage& s) {
         MemoryDC from(kW, kH, 0);
         // StretchDIBits fills the intermediate context, so this case also checks that the first
         // transfer stored the pixels BitBlt then copies.
         StretchDIBits(from.dc, 0, 0, kW, kH, 0, 0, kW, kH, s.bits.data(), s.dib.info(), DIB_RGB_COLORS, SRCCOPY);
         BitBlt(dc, 1, 2, kW, kH, from.dc, 0, 0, SRCCOPY);
       },
       [](SourceImage& s, int x, int y) { return InRect(x, y, 1, 2, kW, kH) ? s.At(x - 1, y - 2) : kSentinel; }},
  };
}

// Fourteen transfers, four depths and two row orders give 112 runs, each with a new source and
// destination so stretch modes and clip regions never carry over.
TEST(GdiTransfer, TableOfTransfersOverDepthsAndRowOrders) {
  for (const Transfer& t : Transfers()) {
    for (int bpp : {1, 8, 24, 32}) {
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(bpp) + " bpp, " +
                     (topDown ? "top-down" : "bottom-up"));
        SourceImage src(bpp, topDown);
        MemoryDC m(40, 30, kSentinel);
        t.run(m.dc, src);
        // At most five mismatches are reported per run, and the loops stop there to keep a broken
        // transfer's output short.
        int mismatches = 0;
        for (int y = 0; y < 30 && mismatches < 5; ++y)
          for (int x = 0; x < 40 && mismatches < 5; ++x)
            if (m.At(x, y) != t.expect(src, x, y)) {
              ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << m.At(x, y) << " expected "
                            << t.expect(src, x, y);
              ++mismatches;
            }
      }
    }
  }
}

TEST(GdiTransfer, GetDIBitsRoundTripsEveryFormatByteForByte) {
  for (int bpp : {1, 8, 24, 32}) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::to_string(bpp) + (topDown ? " top-down" : " bottom-up"));
      SourceImage src(bpp, topDown);
      HDC dc = CreateCompatibleDC(nullptr);
      void* bits = nullptr;
      // The section uses the same header as the source, so its memory has the source's exact
      // layout.
      HBITMAP section = CreateDIBSection(dc, src.dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(section, nullptr);
      HGDIOBJ old = SelectObject(dc, section);
      // StretchDIBits returns the number of scan lines copied, here all kH.
      ASSERT_EQ(StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), src.dib.info(), DIB_RGB_COLORS,
                              SRCCOPY),
                kH);
      // The section is deselected before GetDIBits reads it.
      SelectObject(dc, old);
      // Writing through the same format must reproduce the source bytes exactly, padding included.
      EXPECT_EQ(std::memcmp(bits, src.bits.data(), src.bits.size()), 0);
      // Read back in the same format, then in the other row order.
      Dib out = MakeHeader(kW, topDown ? -kH : kH, bpp);
      std::vector<uint8_t> back(src.bits.size(), 0);
      ASSERT_EQ(GetDIBits(dc, section, 0, kH, back.data(), out.info(), DIB_RGB_COLORS), kH);
      EXPECT_EQ(back, src.bits);
      // For 24 and 32 bpp the palette is empty and this check is skipped.
      for (size_t i = 0; i < src.palette.size(); ++i) {
        const RGBQUAD& q = out.colors[i];
        EXPECT_EQ(static_cast<uint32_t>(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue), src.palette[i]);
      }
      // With the opposite sign of height, row y of the buffer must equal source storage row kH - 1
      // - y.
      Dib flipped = MakeHeader(kW, topDown ? kH : -kH, bpp);
      ASSERT_EQ(GetDIBits(dc, section, 0, kH, back.data(), flipped.info(), DIB_RGB_COLORS), kH);
      for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(&back[y * src.stride], &src.bits[(kH - 1 - y) * src.stride], src.stride), 0) << y;
      DeleteObject(section);
      DeleteDC(dc);
    }
  }
}

TEST(GdiTransfer, GetDIBitsConvertsToTheRequestedDepthAndDescribesTheBitmap) {
  // A top-down 32 bpp source: its storage rows are already upright and At reads them directly.
  SourceImage src(32, true);
  MemoryDC m(kW, kH, 0);
  StretchDIBits(m.dc, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), src.dib.info(), DIB_RGB_COLORS, SRCCOPY);
  SelectObject(m.dc, m.previous);  // read as the display driver does: the bitmap not selected
  // A zeroed header and null bits ask GetDIBits only to describe the bitmap: width and bit count
  // are filled in and no pixels are written.
  Dib described = MakeHeader(0, 0, 0);
  ASSERT_NE(GetDIBits(m.dc, m.bitmap, 0, kH, nullptr, described.info(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(described.header.biWidth, kW);
  EXPECT_EQ(described.header.biBitCount, 32);
  // Asking for a top-down 24 bpp image makes GetDIBits convert each 32-bit pixel to three bytes in
  // upright order.
  Dib rgb = MakeHeader(kW, -kH, 24);
  std::vector<uint8_t> out(gditest::Stride(kW, 24) * kH);
  ASSERT_EQ(GetDIBits(m.dc, m.bitmap, 0, kH, out.data(), rgb.info(), DIB_RGB_COLORS), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &out[y * gditest::Stride(kW, 24) + x * 3];
      EXPECT_EQ(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16), src.At(x, y));
    }
  // Fewer scan lines than the bitmap has: only those are written.
  std::vector<uint8_t> partial(out.size(), 0xEE);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, 5, 10, partial.data(), rgb.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(partial[2 * gditest::Stride(kW, 24)], 0xEE);
  SelectObject(m.dc, m.bitmap);
}

// Each destination pixel averages the source area it covers, weighted by how much of each pixel
// falls inside: (0 + 255 + 255 + 0) / 4 = 127.5 becomes 128, and in the 3-to-2 case the first
// output covers one and a half pixels, giving (0 + 0.5 * 255) / 1.5 = 85.
TEST(GdiTransfer, HalftoneShrinkingAveragesTheCoveredPixels) {
  // Rows of gray levels, shrunk to the given size; expected gray per destination pixel.
  struct Case {
    int sw, sh;
    std::vector<int> gray;  // sw * sh source levels
    int dw, dh;
    std::vector<int> expect;
  } cases[] = {
      {2, 2, {0, 255, 255, 0}, 1, 1, {128}},  // 127.5 rounds half up
      {4, 2, {0, 255, 0, 0, 255, 0, 0, 0}, 2, 1, {128, 0}},
      {3, 1, {0, 0, 255}, 1, 1, {85}},
      {3, 1, {0, 255, 255}, 2, 1, {85, 255}},  // the middle pixel is shared half and half
      {4, 4, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, 2, 2, {35, 55, 115, 135}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels;
    // Multiplying a level by 0x010101 sets red, green and blue to it, so the expected grey is
    // scaled the same way.
    for (int g : c.gray) pixels.push_back(static_cast<uint32_t>(g) * 0x010101);
    Dib d = MakeHeader(c.sw, -c.sh, 32);
    MemoryDC m(c.dw, c.dh, kSentinel);
    SetStretchBltMode(m.dc, HALFTONE);
    StretchDIBits(m.dc, 0, 0, c.dw, c.dh, 0, 0, c.sw, c.sh, pixels.data(), d.info(), DIB_RGB_COLORS, SRCCOPY);
    // The context's pixels are read in row-major order, matching the order of the expected levels.
    for (int i = 0; i < c.dw * c.dh; ++i)
      EXPECT_EQ(m.pixels[i], static_cast<uint32_t>(c.expect[i]) * 0x010101) << c.sw << "x" << c.sh << " pixel " << i;
  }
}

// Each destination centre, at x + 0.5, maps to source 2x + 1, the left edge of the pixel that is
// taken, so the results are 2, 4 and 6.
TEST(GdiTransfer, ColorOnColorShrinkingTakesThePixelUnderEachCentre) {
  std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
  Dib d = MakeHeader(6, -1, 32);
  MemoryDC m(3, 1, 0);
  SetStretchBltMode(m.dc, COLORONCOLOR);
  StretchDIBits(m.dc, 0, 0, 3, 1, 0, 0, 6, 1, pixels.data(), d.info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(m.pixels[0], 2u);
  EXPECT_EQ(m.pixels[1], 4u);
  EXPECT_EQ(m.pixels[2], 6u);
}

TEST(GdiTransfer, MaskRopPaintsTheBrushWhereTheMaskIsBlack) {
  // A 1-bpp mask with a white-black table: bit 1 takes the brush colour, bit 0 keeps the destination.
  Dib d = MakeHeader(8, -2, 1, {0xFFFFFF, 0x000000});
  // An 8-pixel 1 bpp row is padded to four bytes, so mask[4] starts row 1: 0xF0 marks pixels 0 to
  // 3 of row 0 and 0x0F pixels 4 to 7 of row 1.
  uint8_t mask[8] = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
  // The destination starts green so that pixels keeping it are distinguishable from those taking
  // the red brush.
  MemoryDC m(8, 2, 0x00AA00);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(m.dc, brush);
  StretchDIBits(m.dc, 0, 0, 8, 2, 0, 0, 8, 2, mask, d.info(), DIB_RGB_COLORS, 0xB8074A);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(m.At(x, 0), x < 4 ? 0xFF0000u : 0x00AA00u) << x;
    EXPECT_EQ(m.At(x, 1), x >= 4 ? 0xFF0000u : 0x00AA00u) << x;
  }
  SelectObject(m.dc, old);
  DeleteObject(brush);
}

TEST(GdiTransfer, MonochromeBitmapsTakeTextAndBackgroundColours) {
  MemoryDC colour(4, 1, 0);
  HDC monoDC = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(monoDC, mono);
  // Colour onto monochrome: the source's background colour (white) becomes 1, all else 0.
  colour.pixels[1] = 0xFFFFFF;
  // A colour only one step from white is not the background colour and becomes 0.
  colour.pixels[2] = 0xFEFEFE;
  BitBlt(monoDC, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(standin::DCPixel(monoDC, 0, 0), 0x000000u);
  EXPECT_EQ(standin::DCPixel(monoDC, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(standin::DCPixel(monoDC, 2, 0), 0x000000u);
  // Monochrome onto colour: 0 bits take the text colour, 1 bits the background colour (black and white here).
  MemoryDC back(4, 1, 0x123456);
  BitBlt(back.dc, 0, 0, 4, 1, monoDC, 0, 0, SRCCOPY);
  EXPECT_EQ(back.At(0, 0), 0x000000u);
  EXPECT_EQ(back.At(1, 0), 0xFFFFFFu);
  SelectObject(monoDC, old);
  DeleteObject(mono);
  DeleteDC(monoDC);
}

// Copying right by one within the same row must read all pixels before writing; a left-to-right
// copy would instead repeat the first pixel across the row.
TEST(GdiTransfer, OverlappingBlitWithinOneSurfaceReadsTheOriginal) {
  MemoryDC m(6, 1, 0);
  for (int i = 0; i < 6; ++i) m.pixels[i] = static_cast<uint32_t>(i + 1);
  BitBlt(m.dc, 1, 0, 5, 1, m.dc, 0, 0, SRCCOPY);
  const uint32_t expect[6] = {1, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.pixels[i], expect[i]) << i;
}

TEST(GdiTransfer, FillRectPaintsInsideTheClipAndExcludesRightAndBottom) {
  MemoryDC m(6, 6, 0);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  // The clip removes column 1, so of the rectangle only columns 2 and 3 of rows 1 and 2 are
  // painted.
  IntersectClipRect(m.dc, 2, 0, 6, 6);
  RECT r = {1, 1, 4, 3};
  EXPECT_NE(FillRect(m.dc, &r, brush), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(m.At(x, y), (x >= 2 && x < 4 && y >= 1 && y < 3) ? 0x0000FFu : 0u) << x << "," << y;
  // An inverted rectangle paints nothing, yet FillRect still reports success.
  RECT inverted = {4, 4, 1, 1};
  EXPECT_NE(FillRect(m.dc, &inverted, brush), 0);
  EXPECT_EQ(m.At(3, 3), 0u);
  // The null brush is accepted with a nonzero result as well.
  EXPECT_NE(FillRect(m.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
  DeleteObject(brush);
}

TEST(GdiTransfer, HostileHeadersAndHugeDestinationsAreHandled) {
  uint32_t pixel = 0xFFFFFF;
  MemoryDC m(8, 8, 0);
  Dib bad = MakeHeader(1, 1, 32);
  // A header size of 12 is refused and nothing is drawn.
  bad.header.biSize = 12;
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 1, 1, 0, 0, 1, 1, &pixel, bad.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  Dib ok = MakeHeader(1, 1, 32);
  // Missing bits are refused in the same way.
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 1, 1, 0, 0, 1, 1, nullptr, ok.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  // A destination of extreme size is clipped to the surface before anything is computed per pixel.
  SetStretchBltMode(m.dc, HALFTONE);
  // One white pixel is stretched over a destination far larger than the surface; after clipping,
  // every visible pixel, such as (3, 3), is white, and the call must still return nonzero.
  EXPECT_NE(StretchDIBits(m.dc, INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX, 0, 0, 1, 1, &pixel, ok.info(),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(m.At(3, 3), 0xFFFFFFu);
  // A source rectangle spanning most of the integer range must not make the call fail.
  EXPECT_NE(StretchDIBits(m.dc, 0, 0, 8, 8, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, &pixel, ok.info(),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  // An 8-bit DIB announcing 2 colours: indices past them read as black and nothing past the table is read.
  Dib small = MakeHeader(2, 1, 8, {0x00FF00, 0x0000FF});
  small.header.biClrUsed = 2;
  // Four bytes cover the two-index row and its padding; index 200 lies far past the two announced
  // colours.
  uint8_t indices[4] = {1, 200, 0, 0};
  StretchDIBits(m.dc, 0, 0, 2, 1, 0, 0, 2, 1, indices, small.info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(m.At(0, 0), 0x0000FFu);
  EXPECT_EQ(m.At(1, 0), 0u);
}

}  // namespace
