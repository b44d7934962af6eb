// Helpers shared by the bitmap tests: the format table, pixel access by format and bitmap construction.
#ifndef TESTS_TVGE_DIB_TEST_UTIL_H
#define TESTS_TVGE_DIB_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tvge/ge/tv_dib.h"

namespace tvgetest {

struct FormatInfo {
  TVDIB_Format format;
  int bpp;
  bool separate_mask;  // carries alpha in a separate 8-bpp mask
  int palette_size;
};

// The fourteen formats.
inline const std::vector<FormatInfo>& AllFormats() {
  static const std::vector<FormatInfo> formats = {
      {TVDIB_1bppRgb, 1, false, 2},    {TVDIB_8bppRgb, 8, false, 256},  {TVDIB_Rgb, 24, false, 0},
      {TVDIB_Rgb32, 32, false, 0},     {TVDIB_1bppMask, 1, false, 0},   {TVDIB_8bppMask, 8, false, 0},
      {TVDIB_8bppRgba, 8, true, 256},  {TVDIB_Rgba, 24, true, 0},       {TVDIB_Argb, 32, false, 0},
      {TVDIB_1bppCmyk, 1, false, 2},   {TVDIB_8bppCmyk, 8, false, 256}, {TVDIB_Cmyk, 32, false, 0},
      {TVDIB_8bppCmyka, 8, true, 256}, {TVDIB_Cmyka, 32, true, 0},
  };
  return formats;
}

// A deleter for bitmaps handed out by the engine.
struct BitmapDeleter {
  void operator()(CTV_DIBitmap* bitmap) const { delete bitmap; }
};
typedef std::unique_ptr<CTV_DIBitmap, BitmapDeleter> BitmapPtr;

inline BitmapPtr MakeBitmap(int width, int height, TVDIB_Format format, uint8_t* buffer = nullptr, int pitch = 0) {
  BitmapPtr bitmap(new CTV_DIBitmap);
  if (!bitmap || !bitmap->Create(width, height, format, buffer, pitch)) return BitmapPtr();
  return bitmap;
}

// Pixel (x, y) as a number: the bit for 1 bpp, else the pixel's bytes, first byte lowest.
inline uint32_t GetPixel(const CTV_DIBSource& bitmap, int x, int y) {
  const uint8_t* row = bitmap.GetScanline(y);
  if (bitmap.GetBPP() == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
  const int n = bitmap.GetBPP() / 8;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(row[x * n + i]) << (8 * i);
  return v;
}

inline void SetPixel(CTV_DIBSource& bitmap, int x, int y, uint32_t v) {
  uint8_t* row = bitmap.GetScanline(y);
  if (bitmap.GetBPP() == 1) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    row[x / 8] = static_cast<uint8_t>(v & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
    return;
  }
  const int n = bitmap.GetBPP() / 8;
  for (int i = 0; i < n; ++i) row[x * n + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills every pixel (and the alpha mask, when there is one) with pseudo-random values.
inline void FillRandom(CTV_DIBSource& bitmap, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    for (int x = 0; x < bitmap.GetWidth(); ++x) SetPixel(bitmap, x, y, rng());
  if (CTV_DIBitmap* mask = bitmap.GetAlphaMask()) FillRandom(*mask, seed + 1);
}

// A new bitmap of the format filled by FillRandom; null when it cannot be made.
inline BitmapPtr RandomBitmap(int width, int height, TVDIB_Format format, uint32_t seed) {
  BitmapPtr bitmap = MakeBitmap(width, height, format);
  if (bitmap) FillRandom(*bitmap, seed);
  return bitmap;
}

// Pixel (x, y) of `part` equals pixel (x + dx, y + dy) of `whole`, alpha masks included.
inline void ExpectSamePixels(const CTV_DIBSource& part, const CTV_DIBSource& whole, int dx, int dy) {
  ASSERT_EQ(part.GetFormat(), whole.GetFormat());
  for (int y = 0; y < part.GetHeight(); ++y)
    for (int x = 0; x < part.GetWidth(); ++x)
      ASSERT_EQ(GetPixel(part, x, y), GetPixel(whole, x + dx, y + dy)) << x << "," << y;
  ASSERT_EQ(part.GetAlphaMask() != nullptr, whole.GetAlphaMask() != nullptr);
  if (whole.GetAlphaMask()) ExpectSamePixels(*part.GetAlphaMask(), *whole.GetAlphaMask(), dx, dy);
}

// Both bitmaps have the same format, size and pixels.
inline void ExpectEqualBitmaps(const CTV_DIBSource& a, const CTV_DIBSource& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  ExpectSamePixels(a, b, 0, 0);
}

inline bool AllBytes(const uint8_t* p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

}  // namespace tvgetest

#endif  // TESTS_TVGE_DIB_TEST_UTIL_H
