// Composites made once on the plain path and once on every vector path the processor has, compared byte for
// byte: the harness of the tests that show compositing gives the same bytes on every instruction-set path.
#ifndef TESTS_TVHAL_ISA_COMPARE_H
#define TESTS_TVHAL_ISA_COMPARE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "composite_compare.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvisa/tv_isa.h"

namespace tvhal_test {

// Under the sanitizers, whose builds run many times slower, the sweeps take a seeded sample of their cases.
constexpr bool kSanitized = tvtest::kSanitized;

// Whether case number n of a sweep runs: all of them normally, one in `every` under the sanitizers.
inline bool Sampled(uint32_t n, uint32_t every) { return !kSanitized || n % every == 0; }

// The paths above plain that this processor has.
inline std::vector<TV_Isa> VectorPaths() {
  std::vector<TV_Isa> paths;
  for (const TV_Isa isa : {TV_Isa::Sse41, TV_Isa::Avx2})
    if (static_cast<int>(isa) <= static_cast<int>(TV_MachineIsa())) paths.push_back(isa);
  return paths;
}

// Restores the instruction set in use when a test ends.
class IsaScope {
 public:
  IsaScope() : saved_(TV_IsaCap()) {}
  ~IsaScope() { TV_SetIsaForTesting(saved_); }
  IsaScope(const IsaScope&) = delete;
  IsaScope& operator=(const IsaScope&) = delete;

 private:
  TV_Isa saved_;
};

// Bytes that are often 0 or 255, with runs of 0 or 255 over the alpha bytes (byte 3 of 4-byte pixels with alpha,
// the alpha mask, every byte of a mask), so that whole groups of opaque and clear pixels occur.
inline void FillWithRuns(CTV_DIBitmap& bitmap, uint32_t seed) {
  tvhal_test::FillEdgy(bitmap, seed);
  std::mt19937 rng(seed ^ 0x5A5A5A5Au);
  const bool pixel_alpha = bitmap.GetFormat() == TVDIB_Argb;
  const bool all_alpha = bitmap.IsAlphaMask() && bitmap.GetBPP() == 8;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    CTV_DIBitmap* mask = bitmap.GetAlphaMask();
    for (int x = 0; x < bitmap.GetWidth();) {
      const int run = 1 + static_cast<int>(rng() % 40);
      const uint32_t mode = rng() % 3;
      for (int i = x; i < x + run && i < bitmap.GetWidth(); ++i) {
        if (mode == 2) continue;
        const uint8_t v = mode == 0 ? 0 : 255;
        if (pixel_alpha) row[i * 4 + 3] = v;
        if (all_alpha) row[i] = v;
        if (mask) mask->GetScanline(y)[i] = v;
      }
      x += run;
    }
  }
}

struct Case {
  TVDIB_Format src, dest;
  int width, blend;
  bool clipped, rgb_order, mask;
  uint32_t color, seed;
  int clip_max;
  bool opaque_dest;  // destination alphas of 0 raised to 1
  void* transform;   // the ICC transform handed to the call, or null
  int rows = 1;      // rows composited
};

inline std::string Describe(const Case& c) {
  char text[200];
  std::snprintf(text, sizeof(text), "%s 0x%x onto 0x%x width %d rows %d blend %d%s%s%s seed %u",
                c.mask ? "mask" : "source", c.src, c.dest, c.width, c.rows, c.blend, c.clipped ? " clipped" : "",
                c.rgb_order ? " rgb-order" : "", c.transform ? " transform" : "", c.seed);
  return text;
}

// One composite call on a fresh copy of the same destination; returns the call's result and the bytes.
struct Outcome {
  bool ok;
  std::vector<uint8_t> bytes;
};

inline Outcome Composite(const Case& c, TV_Isa isa) {
  TV_SetIsaForTesting(isa);
  const int rows = c.rows, dest_left = 3, src_left = static_cast<int>(c.seed % 11);
  Bitmap src, dest;
  EXPECT_TRUE(src.p->Create(c.width + src_left + 5, rows + 1, c.src));
  EXPECT_TRUE(dest.p->Create(c.width + dest_left + 4, rows + 2, c.dest));
  FillWithRuns(*src.p, c.seed);
  FillWithRuns(*dest.p, c.seed + 1);
  if (c.opaque_dest) {
    for (int y = 0; y < dest.p->GetHeight(); ++y) {
      uint8_t* alpha = dest.p->GetAlphaMask() ? dest.p->GetAlphaMask()->GetScanline(y) : dest.p->GetScanline(y) + 3;
      const int stride = dest.p->GetAlphaMask() ? 1 : 4;
      for (int x = 0; x < dest.p->GetWidth(); ++x)
        if (alpha[x * stride] == 0) alpha[x * stride] = 1;
    }
  }
  if (!src.p->IsAlphaMask() && src.p->GetBPP() <= 8) {
    std::mt19937 rng(c.seed + 3);
    for (int i = 0; i < (src.p->GetBPP() == 1 ? 2 : 256); ++i) src.p->SetPaletteEntry(i, static_cast<uint32_t>(rng()));
  }
  CTV_DIBitmapRef coverage;
  const TV_RECT box = {dest_left - 1, 0, dest_left + c.width + 2, rows + 2};
  if (c.clipped) {
    CTV_DIBitmap* clip = coverage.New();
    EXPECT_TRUE(clip->Create(box.right - box.left, box.bottom - box.top, TVDIB_8bppMask));
    FillWithRuns(*clip, c.seed + 2);
    for (int y = 0; y < clip->GetHeight(); ++y)
      for (int x = 0; x < clip->GetWidth(); ++x)
        if (clip->GetScanline(y)[x] > c.clip_max) clip->GetScanline(y)[x] = static_cast<uint8_t>(c.clip_max);
  }
  CTV_ClipRgn rgn(box, coverage);
  Outcome out;
  if (c.mask) {
    out.ok = dest.p->CompositeMask(dest_left, 1, c.width, rows, src.p, c.color, src_left, 1, c.blend,
                                   c.clipped ? &rgn : nullptr, c.rgb_order, 0,
                                   static_cast<CCodec_IccTransform*>(c.transform));
  } else {
    out.ok = dest.p->CompositeBitmap(dest_left, 1, c.width, rows, src.p, src_left, 1, c.blend,
                                     c.clipped ? &rgn : nullptr, c.rgb_order,
                                     static_cast<CCodec_IccTransform*>(c.transform));
  }
  out.bytes = Bytes(*dest.p);
  return out;
}

// Composites the case on the plain path and on every vector path; returns the number of differences found.
inline int CompareAcrossPaths(const Case& c) {
  const Outcome plain = Composite(c, TV_Isa::Plain);
  int failures = 0;
  for (const TV_Isa isa : VectorPaths()) {
    const Outcome vector = Composite(c, isa);
    size_t first = 0;
    while (first < plain.bytes.size() && first < vector.bytes.size() && plain.bytes[first] == vector.bytes[first])
      ++first;
    const bool same = vector.ok == plain.ok && vector.bytes.size() == plain.bytes.size() && first == plain.bytes.size();
    EXPECT_TRUE(same) << Describe(c) << " on " << TV_IsaName(isa) << ": first difference at byte " << first;
    failures += same ? 0 : 1;
  }
  return failures;
}

}  // namespace tvhal_test

#endif  // TESTS_TVHAL_ISA_COMPARE_H
