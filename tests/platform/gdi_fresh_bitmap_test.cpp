// New bitmaps read as zeros whatever is done to them first: read back at once, copied into whole or in part,
// through a clip, by raster operations that read the destination, from themselves, or reached through the memory
// of a DIB section. Compatible bitmaps of 32-bit and 24-bit DIB sections (odd widths, so that rows end in padding)
// and of the screen, and device-dependent bitmaps of 1, 24 and 32 bits.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gdi_fixture.h"

namespace {

using gditest::Dib;
using gditest::MakeHeader;
using gditest::MemoryDC;

const int kW = 13, kH = 5;
const uint32_t kFill = 0x00A0B0C0;

// A new bitmap of one kind, made for a context of that kind.
struct Kind {
  const char* name;
  std::function<HBITMAP()> make;
  bool mono;
};

HBITMAP CompatibleWithSection(int bpp) {
  HDC dc = CreateCompatibleDC(nullptr);
  Dib d = MakeHeader(kW + 2, -(kH + 1), bpp);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, d.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, section);
  HBITMAP made = CreateCompatibleBitmap(dc, kW, kH);
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteDC(dc);
  return made;
}

std::vector<Kind> Kinds() {
  return {
      {"compatible with a 32-bit DIB section", [] { return CompatibleWithSection(32); }, false},
      {"compatible with a 24-bit DIB section", [] { return CompatibleWithSection(24); }, false},
      {"compatible with the screen",
       [] {
         HDC screen = GetDC(nullptr);
         HBITMAP made = CreateCompatibleBitmap(screen, kW, kH);
         ReleaseDC(nullptr, screen);
         return made;
       },
       false},
      {"device-dependent, 24 bits", [] { return CreateBitmap(kW, kH, 1, 24, nullptr); }, false},
      {"device-dependent, 32 bits", [] { return CreateBitmap(kW, kH, 1, 32, nullptr); }, false},
      {"device-dependent, monochrome", [] { return CreateBitmap(kW, kH, 1, 1, nullptr); }, true},
  };
}

// The first thing done to the new bitmap (selected into `dc`), and the colour each pixel must then have.
struct FirstUse {
  const char* name;
  std::function<void(HDC dc, HDC source)> run;
  std::function<uint32_t(int x, int y, bool mono)> expect;
};

// The source's colour; on a monochrome bitmap white, being the source's background colour.
uint32_t Copied(bool mono) { return mono ? 0xFFFFFF : kFill; }

std::vector<FirstUse> FirstUses() {
  return {
      {"nothing", [](HDC, HDC) {}, [](int, int, bool) { return 0u; }},
      {"a copy onto all of it", [](HDC dc, HDC source) { BitBlt(dc, 0, 0, kW, kH, source, 0, 0, SRCCOPY); },
       [](int, int, bool mono) { return Copied(mono); }},
      {"a copy onto part of it", [](HDC dc, HDC source) { BitBlt(dc, 2, 1, 5, 3, source, 0, 0, SRCCOPY); },
       [](int x, int y, bool mono) { return x >= 2 && x < 7 && y >= 1 && y < 4 ? Copied(mono) : 0u; }},
      {"a copy from partly outside the source",
       [](HDC dc, HDC source) { BitBlt(dc, 0, 0, kW, kH, source, 4, 0, SRCCOPY); },
       [](int x, int, bool mono) { return x < kW + 2 - 4 ? Copied(mono) : 0u; }},
      {"a stretched copy onto all of it",
       [](HDC dc, HDC source) { StretchBlt(dc, 0, 0, kW, kH, source, 0, 0, kW + 2, kH + 1, SRCCOPY); },
       [](int, int, bool mono) { return Copied(mono); }},
      {"a mirrored copy onto all of it",
       [](HDC dc, HDC source) { StretchBlt(dc, kW, 0, -kW, kH, source, 0, 0, kW, kH, SRCCOPY); },
       [](int, int, bool mono) { return Copied(mono); }},
      {"a stretched copy from partly outside the source",
       [](HDC dc, HDC source) { StretchBlt(dc, 0, 0, kW, kH, source, 8, 0, 14, kH, SRCCOPY); },
       // Column x samples source column 8 + (2x + 1) * 14 / 26, inside the source's 15 columns for x < 6.
       [](int x, int, bool mono) { return x < 6 ? Copied(mono) : 0u; }},
      {"all of it filled",
       [](HDC dc, HDC) {
         HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
         const RECT r = {0, 0, kW, kH};
         FillRect(dc, &r, brush);
         DeleteObject(brush);
       },
       [](int, int, bool) { return 0xFFFFFFu; }},
      {"a copy onto all of it through a clip",
       [](HDC dc, HDC source) {
         IntersectClipRect(dc, 0, 0, 4, kH);
         BitBlt(dc, 0, 0, kW, kH, source, 0, 0, SRCCOPY);
       },
       [](int x, int, bool mono) { return x < 4 ? Copied(mono) : 0u; }},
      {"an inverting copy onto all of it", [](HDC dc, HDC source) { BitBlt(dc, 0, 0, kW, kH, source, 0, 0, SRCINVERT); },
       [](int, int, bool mono) { return Copied(mono); }},
      {"a copy of itself, moved",
       [](HDC dc, HDC) {
         BitBlt(dc, 0, 0, kW, kH, dc, 1, 1, SRCCOPY);
       },
       [](int, int, bool) { return 0u; }},
      {"a rectangle filled",
       [](HDC dc, HDC) {
         HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
         const RECT r = {1, 1, 3, 2};
         FillRect(dc, &r, brush);
         DeleteObject(brush);
       },
       [](int x, int y, bool) { return x >= 1 && x < 3 && y == 1 ? 0xFFFFFFu : 0u; }},
  };
}

// Leaves freed memory of non-zero bytes where the next allocations of a bitmap's size are likely to come from.
void DirtyFreedMemory() {
  for (const size_t size : {gditest::Stride(kW, 32) * kH, gditest::Stride(kW, 24) * kH, size_t(26) * kH}) {
    void* blocks[7];
    for (void*& block : blocks) {
      block = std::malloc(size);
      if (block) std::memset(block, 0xA5, size);
    }
    for (void* block : blocks) std::free(block);
  }
}

TEST(GdiFreshBitmap, ReadsAsZerosWhateverIsDoneFirst) {
  MemoryDC source(kW + 2, kH + 1, kFill);
  SetBkColor(source.dc, RGB(0xA0, 0xB0, 0xC0));
  for (const Kind& kind : Kinds()) {
    for (const FirstUse& use : FirstUses()) {
      SCOPED_TRACE(std::string(kind.name) + ", " + use.name);
      DirtyFreedMemory();
      HBITMAP bitmap = kind.make();
      ASSERT_NE(bitmap, nullptr);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bitmap);
      use.run(dc, source.dc);
      SelectObject(dc, old);
      Dib header = MakeHeader(kW, -kH, 32);
      std::vector<uint32_t> pixels(kW * kH, 0xDEADBEEF);
      ASSERT_EQ(GetDIBits(dc, bitmap, 0, kH, pixels.data(), header.info(), DIB_RGB_COLORS), kH);
      int mismatches = 0;
      for (int y = 0; y < kH && mismatches < 3; ++y) {
        for (int x = 0; x < kW && mismatches < 3; ++x) {
          const uint32_t got = pixels[y * kW + x] & 0xFFFFFF;
          if (got != use.expect(x, y, kind.mono)) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
            ++mismatches;
          }
        }
      }
      DeleteDC(dc);
      DeleteObject(bitmap);
    }
  }
}

// The memory of a DIB section that a compatible bitmap turned out to be: its pixels as copied, and every byte
// past a row's pixels zero.
TEST(GdiFreshBitmap, SectionMemoryHoldsZerosPastTheCopiedPixels) {
  MemoryDC source(kW + 2, kH + 1, kFill);
  for (const bool copy_first : {false, true}) {
    DirtyFreedMemory();
    HBITMAP bitmap = CompatibleWithSection(24);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    if (copy_first) BitBlt(dc, 0, 0, kW, kH, source.dc, 0, 0, SRCCOPY);
    DIBSECTION section;
    ASSERT_EQ(GetObjectW(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
    const uint8_t* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    ASSERT_NE(bits, nullptr);
    const size_t stride = gditest::Stride(kW, 24);
    for (int y = 0; y < kH; ++y) {
      const uint8_t* row = bits + y * stride;
      for (int x = 0; x < kW; ++x) {
        const uint32_t v = row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        EXPECT_EQ(v, copy_first ? kFill : 0u) << x << "," << y;
      }
      for (size_t i = 3 * kW; i < stride; ++i) EXPECT_EQ(row[i], 0) << "padding of row " << y;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

}  // namespace
