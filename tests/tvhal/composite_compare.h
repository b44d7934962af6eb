// What the tests of the SIMD compositors share: bitmaps filled with values that are often 0 or 255, and the
// bytes of a bitmap with its alpha mask, for comparing a composite through the SIMD layer with the engine's own.
#ifndef TESTS_TVHAL_COMPOSITE_COMPARE_H
#define TESTS_TVHAL_COMPOSITE_COMPARE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"

// The compositors need what the engine's check asks: SSE4.2, and a vector path in use (not the plain level).
#define REQUIRE_SSE42()                                                                  \
  do {                                                                                   \
    if (!TVHAL_CheckCpuFeatureLevel(0x40)) GTEST_SKIP() << "no SSE4.2, or plain chosen"; \
  } while (0)

namespace tvhal_test {

// A byte that is 0 or 255 one time in four each.
inline uint8_t Edgy(std::mt19937& rng) {
  const uint32_t r = rng() % 4;
  return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

// Every byte of the bitmap and of its alpha mask.
inline void FillEdgy(CTV_DIBitmap& bitmap, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int i = 0; i < bitmap.GetPitch(); ++i) row[i] = Edgy(rng);
    if (CTV_DIBitmap* mask = bitmap.GetAlphaMask())
      for (int x = 0; x < mask->GetPitch(); ++x) mask->GetScanline(y)[x] = Edgy(rng);
  }
}

struct Bitmap {
  CTV_DIBitmap* p = new CTV_DIBitmap;
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() { delete p; }
};

// The rows of the bitmap, each followed by its alpha mask's row.
inline std::vector<uint8_t> Bytes(const CTV_DIBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y) {
    out.insert(out.end(), b.GetScanline(y), b.GetScanline(y) + b.GetPitch());
    if (const CTV_DIBitmap* mask = b.GetAlphaMask())
      out.insert(out.end(), mask->GetScanline(y), mask->GetScanline(y) + mask->GetPitch());
  }
  return out;
}

// Copies the pixels and the alpha mask of a bitmap of the same size and format.
inline void CopyInto(CTV_DIBitmap& to, const CTV_DIBitmap& from) {
  for (int y = 0; y < from.GetHeight(); ++y) {
    std::memcpy(to.GetScanline(y), from.GetScanline(y), from.GetPitch());
    if (from.GetAlphaMask())
      std::memcpy(to.GetAlphaMask()->GetScanline(y), from.GetAlphaMask()->GetScanline(y),
                  from.GetAlphaMask()->GetPitch());
  }
}

}  // namespace tvhal_test

#endif  // TESTS_TVHAL_COMPOSITE_COMPARE_H
