// What the compositor tests share: random bitmaps, and one composite call made twice through the engine, with the
// SIMD layer and with the factory's entries emptied (the engine's scalar rows), compared byte for byte.
#ifndef TESTS_TVHAL_SIMDCOMP_ENGINE_COMPARE_H
#define TESTS_TVHAL_SIMDCOMP_ENGINE_COMPARE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "blend_list.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_testing.h"

// The compositors need what the engine's check asks: SSE4.2, and a vector path in use (not the plain level).
#define REQUIRE_SSE42()                                                                  \
  do {                                                                                   \
    if (!TVHAL_CheckCpuFeatureLevel(0x40)) GTEST_SKIP() << "no SSE4.2, or plain chosen"; \
  } while (0)

namespace tvhaltest {

using tvhal_test::kBlends;

// Alpha values with many 0 and 255.
inline uint8_t RandomAlpha(std::mt19937& rng) {
  const uint32_t r = rng() % 4;
  return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

// Pixels random, alpha bytes (in the pixel or in the mask) mostly 0 or 255, and one run of 32 transparent pixels so
// that the shortcuts for clear backdrops are taken.
inline void Fill(CTV_DIBitmap& bitmap, uint32_t seed) {
  std::mt19937 rng(seed);
  const int bytes = bitmap.GetBPP() / 8;
  const bool pixel_alpha = bitmap.GetFormat() == TVDIB_Argb;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int i = 0; i < bitmap.GetWidth() * bytes; ++i) row[i] = static_cast<uint8_t>(rng());
    if (pixel_alpha)
      for (int x = 0; x < bitmap.GetWidth(); ++x) row[x * 4 + 3] = RandomAlpha(rng);
    if (CTV_DIBitmap* mask = bitmap.GetAlphaMask()) {
      uint8_t* alpha = mask->GetScanline(y);
      for (int x = 0; x < bitmap.GetWidth(); ++x) alpha[x] = RandomAlpha(rng);
    }
    for (int x = 32; x < 64 && x < bitmap.GetWidth(); ++x) {
      if (pixel_alpha) row[x * 4 + 3] = 0;
      if (CTV_DIBitmap* mask = bitmap.GetAlphaMask()) mask->GetScanline(y)[x] = 0;
    }
  }
}

struct Bitmap {
  CTV_DIBitmap* p = new CTV_DIBitmap;
  ~Bitmap() { delete p; }
};

inline std::vector<uint8_t> Bytes(const CTV_DIBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + b.GetPitch());
    if (const CTV_DIBitmap* mask = b.GetAlphaMask()) {
      const uint8_t* alpha = mask->GetScanline(y);
      out.insert(out.end(), alpha, alpha + mask->GetPitch());
    }
  }
  return out;
}

inline void CopyInto(CTV_DIBitmap& to, const CTV_DIBitmap& from) {
  for (int y = 0; y < from.GetHeight(); ++y) {
    std::memcpy(to.GetScanline(y), from.GetScanline(y), from.GetPitch());
    if (from.GetAlphaMask())
      std::memcpy(to.GetAlphaMask()->GetScanline(y), from.GetAlphaMask()->GetScanline(y),
                  from.GetAlphaMask()->GetPitch());
  }
}

// The factory's own creators, and creators that count the compositors made before calling them.
inline TVHAL_SIMDComp_Creator g_Originals[TVHAL_SIMDCOMP_KIND_COUNT];
inline int g_Made = 0;

template <int kKind>
CTVHAL_SIMDContext* CountingCreator(int32_t blend) {
  ++g_Made;
  return g_Originals[kKind](blend);
}

template <size_t... kKinds>
constexpr std::array<TVHAL_SIMDComp_Creator, sizeof...(kKinds)> CountingCreators(std::index_sequence<kKinds...>) {
  return {CountingCreator<static_cast<int>(kKinds)>...};
}

// Composites the same call twice, through the SIMD compositors of the given kinds and with those kinds emptied
// (scalar rows), and compares every byte of the destination and its alpha mask. Returns whether a compositor of
// the kinds was made.
inline bool CompareWithScalar(TVDIB_Format src_format, TVDIB_Format dest_format, int width, int blend, bool clipped,
                              bool rgb_order, uint32_t seed, const std::string& what,
                              std::initializer_list<int> kinds) {
  static const auto kCounting = CountingCreators(std::make_index_sequence<TVHAL_SIMDCOMP_KIND_COUNT>());
  const int rows = 3, dest_left = 5, src_left = 3;
  Bitmap src, simd, scalar;
  EXPECT_TRUE(src.p->Create(width + src_left + 2, rows + 1, src_format)) << what;
  EXPECT_TRUE(simd.p->Create(width + dest_left + 4, rows + 2, dest_format)) << what;
  EXPECT_TRUE(scalar.p->Create(width + dest_left + 4, rows + 2, dest_format)) << what;
  Fill(*src.p, seed);
  Fill(*simd.p, seed + 1);
  CopyInto(*scalar.p, *simd.p);

  CTV_DIBitmapRef coverage;
  const TV_RECT box = {dest_left - 1, 0, dest_left + width + 2, rows + 2};
  if (clipped) {
    CTV_DIBitmap* mask = coverage.New();
    EXPECT_TRUE(mask->Create(box.right - box.left, box.bottom - box.top, TVDIB_8bppMask));
    std::mt19937 rng(seed + 2);
    for (int y = 0; y < mask->GetHeight(); ++y)
      for (int x = 0; x < mask->GetWidth(); ++x) mask->GetScanline(y)[x] = RandomAlpha(rng);
  }
  CTV_ClipRgn rgn(box, coverage);

  g_Made = 0;
  for (const int kind : kinds) g_Originals[kind] = TVHAL_SIMDComp_Testing_SetCreator(kind, kCounting[kind]);
  EXPECT_TRUE(simd.p->CompositeBitmap(dest_left, 1, width, rows, src.p, src_left, 1, blend, clipped ? &rgn : nullptr,
                                      rgb_order))
      << what;
  const bool used = g_Made > 0;
  for (const int kind : kinds) TVHAL_SIMDComp_Testing_SetCreator(kind, nullptr);
  EXPECT_TRUE(scalar.p->CompositeBitmap(dest_left, 1, width, rows, src.p, src_left, 1, blend, clipped ? &rgn : nullptr,
                                        rgb_order))
      << what;
  for (const int kind : kinds) TVHAL_SIMDComp_Testing_SetCreator(kind, g_Originals[kind]);

  const std::vector<uint8_t> a = Bytes(*simd.p), b = Bytes(*scalar.p);
  EXPECT_EQ(a.size(), b.size());
  size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  EXPECT_EQ(first, a.size()) << what << ": first difference at byte " << first;
  return used;
}

// A compositor made by the factory, released and deleted at the end of the scope.
class Context {
 public:
  Context(int kind, int blend, int width, int src_channels = 4, int dest_channels = 4)
      : ctx(TVHAL_SIMDComp_CreateContext(kind, blend, width, src_channels, dest_channels, nullptr)) {}
  ~Context() {
    if (ctx) {
      ctx->Release();
      delete ctx;
    }
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  CTVHAL_SIMDContext* ctx;
};

}  // namespace tvhaltest

#endif  // TESTS_TVHAL_SIMDCOMP_ENGINE_COMPARE_H
