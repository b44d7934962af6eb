// Throughput of the SIMD row compositors beside the engine's scalar row for the same row: one 1920-pixel ARGB row
// over an ARGB row, per blend type. Items are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"

namespace {

// Rows are 1920 pixels wide, and every benchmark reports iterations times kWidth as items; for
// example, 1,000 iterations count as 1,920,000 pixels.
constexpr int kWidth = 1920;

// Holds one source row and one destination row at 4 bytes a pixel, plus a saved copy of the
// starting destination.
struct Rows {
  std::vector<uint8_t> src, dest, original;
  Rows() : src(kWidth * 4), dest(kWidth * 4) {
    // A fixed seed gives the scalar and SIMD variants the same bytes in every run, so their
    // timings compare like for like.
    std::mt19937 rng(7);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    for (auto& v : dest) v = static_cast<uint8_t>(rng());
    // original is taken after dest is filled, so every iteration can restore the same starting
    // row.
    original = dest;
  }
};

void BM_Argb2Argb_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  Rows rows;
  for (auto _ : state) {
    // Restoring inside the timed loop makes each iteration composite onto the same input instead
    // of the previous result; both variants pay for the same 7,680-byte copy.
    rows.dest = rows.original;
    CompositeRow_Argb2Argb(rows.dest.data(), rows.src.data(), kWidth, blend, nullptr, nullptr, nullptr);
    // Marking the destination as used keeps the compiler from dropping a composite whose result is
    // never read.
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_Argb2Argb_Simd(benchmark::State& state) {
  // The CPU check comes before any context is made; a failed check reports the run as skipped
  // instead of timing it.
  if (!TVHAL_CheckCpuFeatureLevel(0x40)) {
    state.SkipWithError("no SSE4.2");
    return;
  }
  const int blend = static_cast<int>(state.range(0));
  Rows rows;
  // The context is made once, outside the timed loop, so setup is not measured; both pixel sizes
  // are 4 bytes, as in the Rows buffers.
  CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, blend, kWidth, 4, 4, nullptr);
  // On a null context the function returns before the loop, so nothing is released.
  if (!ctx) {
    state.SkipWithError("no compositor");
    return;
  }
  for (auto _ : state) {
    rows.dest = rows.original;
    TVHAL_SIMDComp_ArgbLine(ctx, rows.src.data(), rows.dest.data(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  // Release comes before delete here, and FreeSimd uses the same order.
  ctx->Release();
  delete ctx;
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// Normal (0) and Multiply (1), the two the comparison is read from; Hue (21) for the non-separable path.
BENCHMARK(BM_Argb2Argb_Scalar)->Arg(0)->Arg(1)->Arg(21);
// The SIMD runs take the same three blend arguments as the scalar runs, so each pair reads side by
// side.
BENCHMARK(BM_Argb2Argb_Simd)->Arg(0)->Arg(1)->Arg(21);

// A source with alpha onto a 24-bit destination (kind 11), and a 24-bit source onto a destination with alpha
// without and with a clip row (kinds 6 and 7): the SIMD row beside the engine's scalar row, Normal (0) and
// Multiply (1).
struct MixedRows {
  // argb and dest4 use 4 bytes a pixel, rgb and dest3 use 3, and clip uses one byte a pixel.
  std::vector<uint8_t> argb, rgb, dest3, dest4, clip, original3, original4;
  MixedRows() : argb(kWidth * 4), rgb(kWidth * 3), dest3(kWidth * 3), dest4(kWidth * 4), clip(kWidth) {
    std::mt19937 rng(11);
    // The rows are filled from one generator in the order listed, so each row's bytes depend on
    // its place in this list.
    for (auto* row : {&argb, &rgb, &dest3, &dest4, &clip})
      for (auto& v : *row) v = static_cast<uint8_t>(rng());
    original3 = dest3;
    original4 = dest4;
  }
};

// Which row a benchmark composites: 0 Argb2Rgb, 1 Rgb2Argb without clip, 2 Rgb2Argb with clip.
void CompositeScalar(MixedRows& rows, int which, int blend) {
  // Only which 0 writes dest3; which 1 and 2 write dest4. Any other value composites nothing.
  if (which == 0) CompositeRow_Argb2Rgb_Blend(rows.dest3.data(), rows.argb.data(), kWidth, blend, 3, nullptr, nullptr);
  if (which == 1) CompositeRow_Rgb2Argb_Blend_NoClip(rows.dest4.data(), rows.rgb.data(), kWidth, blend, 3, nullptr);
  if (which == 2)
    CompositeRow_Rgb2Argb_Blend_Clip(rows.dest4.data(), rows.rgb.data(), kWidth, blend, 3, rows.clip.data(), nullptr);
}

void CompositeSimd(CTVHAL_SIMDContext* ctx, MixedRows& rows, int which) {
  // Uses the same which mapping as CompositeScalar, so a given which means the same row pair on
  // both paths.
  if (which == 0) TVHAL_SIMDComp_Argb2RgbLine(ctx, rows.argb.data(), rows.dest3.data(), nullptr, nullptr);
  if (which == 1) TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(ctx, rows.rgb.data(), rows.dest4.data(), nullptr);
  if (which == 2)
    TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(ctx, rows.rgb.data(), rows.dest4.data(), rows.clip.data(), nullptr);
}

void BM_RgbAlpha_Scalar(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0)), blend = static_cast<int>(state.range(1));
  MixedRows rows;
  for (auto _ : state) {
    // Both destinations are restored every iteration, though only one is written, so every case
    // pays the same copy cost on both paths.
    rows.dest3 = rows.original3;
    rows.dest4 = rows.original4;
    CompositeScalar(rows, which, blend);
    benchmark::DoNotOptimize(rows.dest3.data());
    benchmark::DoNotOptimize(rows.dest4.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_RgbAlpha_Simd(benchmark::State& state) {
  if (!TVHAL_CheckCpuFeatureLevel(0x40)) {
    state.SkipWithError("no SSE4.2");
    return;
  }
  const int which = static_cast<int>(state.range(0)), blend = static_cast<int>(state.range(1));
  // The table is indexed by which, so its order must match the branches of CompositeSimd.
  const int kinds[3] = {TVHAL_SIMDCOMP_ARGB2RGB_BLEND, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP,
                        TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP};
  MixedRows rows;
  CTVHAL_SIMDContext* ctx =
      TVHAL_SIMDComp_CreateContext(kinds[which], blend, kWidth, which == 0 ? 4 : 3, which == 0 ? 3 : 4, nullptr);
  if (!ctx) {
    state.SkipWithError("no compositor");
    return;
  }
  for (auto _ : state) {
    rows.dest3 = rows.original3;
    rows.dest4 = rows.original4;
    CompositeSimd(ctx, rows, which);
    benchmark::DoNotOptimize(rows.dest3.data());
    benchmark::DoNotOptimize(rows.dest4.data());
  }
  ctx->Release();
  delete ctx;
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// ArgsProduct gives six runs; range(0) is which and range(1) is blend.
BENCHMARK(BM_RgbAlpha_Scalar)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_RgbAlpha_Simd)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Runs row() over fresh copies of the destination and its alpha row; items are pixels.
template <class RowFn>
void RunRows(benchmark::State& state, RowFn row) {
  Rows rows;
  // Every alpha byte starts at 100. The clip bytes wrap in uint8_t; for example, i = 7 gives 259,
  // which is stored as 3.
  std::vector<uint8_t> alpha(kWidth, 100), clip(kWidth);
  for (int i = 0; i < kWidth; ++i) clip[i] = static_cast<uint8_t>(i * 37);
  for (auto _ : state) {
    rows.dest = rows.original;
    // The row may write through the alpha pointer, so alpha is refilled before each call to give
    // every iteration the same input.
    std::fill(alpha.begin(), alpha.end(), 100);
    // Each lambda takes all four rows and ignores the ones its composite does not use.
    row(rows.src.data(), rows.dest.data(), alpha.data(), clip.data());
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// The SIMD compositor of a kind, or null (the benchmark then reports why).
CTVHAL_SIMDContext* MakeSimd(benchmark::State& state, int kind, int src_bytes, int dest_bytes) {
  // ctx stays null when the CPU check fails, so an unsupported CPU and a failed creation give the
  // same skip message.
  CTVHAL_SIMDContext* ctx = nullptr;
  if (TVHAL_CheckCpuFeatureLevel(0x40))
    ctx = TVHAL_SIMDComp_CreateContext(kind, static_cast<int>(state.range(0)), kWidth, src_bytes, dest_bytes, nullptr);
  // Callers must return on null without calling FreeSimd, because FreeSimd dereferences ctx.
  if (!ctx) state.SkipWithError("no SSE4.2 compositor");
  return ctx;
}

void FreeSimd(CTVHAL_SIMDContext* ctx) {
  ctx->Release();
  delete ctx;
}

// 3-byte RGB rows over 3-byte RGB rows without clip.
void BM_Rgb2Rgb_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    CompositeRow_Rgb2Rgb_Blend_NoClip(dest, src, kWidth, blend, 3, 3);
  });
}

void BM_Rgb2Rgb_Simd(benchmark::State& state) {
  CTVHAL_SIMDContext* ctx = MakeSimd(state, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, 3, 3);
  if (!ctx) return;
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    // The context already holds the width and both 3-byte pixel sizes, so the line call passes
    // only the two rows.
    TVHAL_SIMDComp_LineNoClip(ctx, src, dest);
  });
  // Freed only after RunRows has finished every iteration that uses ctx through the lambda.
  FreeSimd(ctx);
}

BENCHMARK(BM_Rgb2Rgb_Scalar)->Arg(1)->Arg(21);
BENCHMARK(BM_Rgb2Rgb_Simd)->Arg(1)->Arg(21);

// ARGB rows onto gray with alpha under a clip row.
void BM_Argb2Graya_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t* alpha, const uint8_t* clip) {
    CompositeRow_Argb2Graya(dest, src, kWidth, blend, clip, nullptr, alpha, nullptr);
  });
}

void BM_Argb2Graya_Simd(benchmark::State& state) {
  // Reads 4-byte pixels and writes a 1-byte gray destination; the Rows buffer is 4 bytes a pixel,
  // more than that destination needs.
  CTVHAL_SIMDContext* ctx = MakeSimd(state, TVHAL_SIMDCOMP_ARGB2GRAYA, 4, 1);
  if (!ctx) return;
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t* alpha, const uint8_t* clip) {
    // The clip and alpha rows come from RunRows, so the alpha this call may change is refilled
    // before the next iteration.
    TVHAL_SIMDComp_ArgbLine(ctx, src, dest, clip, alpha, nullptr);
  });
  FreeSimd(ctx);
}

BENCHMARK(BM_Argb2Graya_Scalar)->Arg(0)->Arg(1);
BENCHMARK(BM_Argb2Graya_Simd)->Arg(0)->Arg(1);

// 3-byte RGB rows onto gray without clip.
void BM_Rgb2Gray_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    // Here the source byte count comes before the width, unlike the other scalar rows in this
    // file.
    CompositeRow_Rgb2Gray(dest, src, 3, kWidth, blend, nullptr, nullptr);
  });
}

void BM_Rgb2Gray_Simd(benchmark::State& state) {
  CTVHAL_SIMDContext* ctx = MakeSimd(state, TVHAL_SIMDCOMP_RGB2GRAY, 3, 1);
  if (!ctx) return;
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    TVHAL_SIMDComp_Line(ctx, src, dest, nullptr);
  });
  FreeSimd(ctx);
}

BENCHMARK(BM_Rgb2Gray_Scalar)->Arg(0)->Arg(1);
BENCHMARK(BM_Rgb2Gray_Simd)->Arg(0)->Arg(1);

// Opaque CMYK rows onto gray through the CMYK table.
void BM_Cmyk2Gray_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    CompositeRow_Cmyka2Gray(dest, src, kWidth, blend, nullptr, nullptr, nullptr, nullptr);
  });
}

void BM_Cmyk2Gray_Simd(benchmark::State& state) {
  CTVHAL_SIMDContext* ctx = MakeSimd(state, TVHAL_SIMDCOMP_CMYKA2GRAY, 4, 1);
  if (!ctx) return;
  RunRows(state, [&](const uint8_t* src, uint8_t* dest, uint8_t*, const uint8_t*) {
    // The CMYK kind is driven through the Argb2Rgb line entry; which pixel path runs depends on
    // the kind given to the context.
    TVHAL_SIMDComp_Argb2RgbLine(ctx, src, dest, nullptr, nullptr);
  });
  FreeSimd(ctx);
}

// Only blend 1 is measured for this pair.
BENCHMARK(BM_Cmyk2Gray_Scalar)->Arg(1);
BENCHMARK(BM_Cmyk2Gray_Simd)->Arg(1);

// Masks painted in one colour and palette sources: one 1920-pixel row of mask or source (8 bits a pixel, or 1 for
// bit masks and 1-bpp sources) onto one destination row, by the engine's scalar row and through the SIMD
// compositor of the same kind.
struct MaskCase {
  // kind selects the case in both switches and the SIMD context; blend goes to the context and to
  // the scalar rows that take one; dest_bytes sizes the destination and the context.
  int kind, blend, dest_bytes;
  bool clipped;
};
// A benchmark argument indexes this table directly, so entry i is run i in both families.
const MaskCase kMaskCases[] = {
    {TVHAL_SIMDCOMP_BYTEMASK2GRAY, TVDIB_BLEND_NORMAL, 1, false},        // 0: byte mask onto gray
    {TVHAL_SIMDCOMP_BYTEMASK2ARGB, TVDIB_BLEND_MULTIPLY, 4, false},      // 1: byte mask onto ARGB, Multiply
    {TVHAL_SIMDCOMP_BYTEMASK2ARGB, TVDIB_BLEND_HUE, 4, true},            // 2: byte mask onto ARGB, Hue, clipped
    {TVHAL_SIMDCOMP_BYTEMASK2RGB, TVDIB_BLEND_NORMAL, 3, false},         // 3: byte mask onto 3-byte RGB
    {TVHAL_SIMDCOMP_BYTEMASK2MASK, TVDIB_BLEND_NORMAL, 1, true},         // 4: byte mask onto a mask, clipped
    {TVHAL_SIMDCOMP_BITMASK2ARGB, TVDIB_BLEND_MULTIPLY, 4, false},       // 5: bit mask onto ARGB, Multiply
    {TVHAL_SIMDCOMP_BITMASK2RGB, TVDIB_BLEND_SCREEN, 3, true},           // 6: bit mask onto 3-byte RGB, Screen, clipped
    {TVHAL_SIMDCOMP_BITMASK2GRAY, TVDIB_BLEND_NORMAL, 1, true},          // 7: bit mask onto gray, clipped
    {TVHAL_SIMDCOMP_1BPPPAL2GRAY, TVDIB_BLEND_MULTIPLY, 1, true},        // 8: 1-bpp palette onto gray, Multiply, clip
    {TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND, TVDIB_BLEND_NORMAL, 4, true},  // 9: 1-bpp palette onto ARGB, clipped
    {TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, 3, false},  // 10: 1-bpp palette onto 3-byte RGB
    {TVHAL_SIMDCOMP_8BPPPAL2GRAY, TVDIB_BLEND_MULTIPLY, 1, true},        // 11: 8-bpp palette onto gray, Multiply, clip
    {TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND, TVDIB_BLEND_NORMAL, 4, true},  // 12: 8-bpp palette onto ARGB, clipped
    {TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, 3, true},   // 13: 8-bpp palette onto 3-byte RGB, clipped
};

// Palettes of two or 256 entries (the 1-bpp sources read the first two).
struct Palettes {
  uint8_t grays[256];
  uint32_t colors[256];
  Palettes() {
    for (uint32_t i = 0; i < 256; ++i) {
      // The products wrap in uint8_t; for example, i = 40 gives 280, which is stored as 24.
      grays[i] = static_cast<uint8_t>(i * 7);
      // Shifting right by 8 leaves the product in the low 24 bits, so the top byte is always 0xFF.
      colors[i] = 0xFF000000u | (i * 0x9E3779B9u >> 8);
    }
  }
};
// Built once during static initialisation; the scalar and SIMD rows read the same tables through
// these pointers.
const Palettes kPalettes;
const uint8_t* const kGrays = kPalettes.grays;
const uint32_t* const kColors = kPalettes.colors;

struct MaskRows {
  std::vector<uint8_t> mask, dest, original, clip;
  // The mask row holds one byte a pixel, so a 1-bit-a-pixel source needs only its first 240 bytes
  // for 1920 pixels.
  explicit MaskRows(int dest_bytes) : mask(kWidth), dest(kWidth * dest_bytes), clip(kWidth) {
    std::mt19937 rng(11);
    for (auto& v : mask) v = static_cast<uint8_t>(rng());
    for (auto& v : dest) v = static_cast<uint8_t>(rng());
    for (auto& v : clip) v = static_cast<uint8_t>(rng());
    original = dest;
  }
};

void ScalarMaskRow(const MaskCase& c, MaskRows& rows) {
  // clip is null for unclipped cases, and the same null reaches the SIMD call for that case.
  const uint8_t* clip = c.clipped ? rows.clip.data() : nullptr;
  uint8_t* dest = rows.dest.data();
  const uint8_t* mask = rows.mask.data();
  switch (c.kind) {
    case TVHAL_SIMDCOMP_BYTEMASK2MASK:
      // The colour values 200, 10, 90 and 170 must match those in SimdMaskRow, where some calls
      // take them in a different order; for example, ByteMask2Gray takes 200 then 90 here but 90
      // then 200 there.
      CompositeRow_ByteMask2Mask(dest, mask, 200, kWidth, clip);
      break;
    case TVHAL_SIMDCOMP_BYTEMASK2GRAY:
      CompositeRow_ByteMask2Gray(dest, mask, 200, 90, kWidth, clip);
      break;
    case TVHAL_SIMDCOMP_BYTEMASK2ARGB:
      CompositeRow_ByteMask2Argb(dest, mask, 200, 10, 90, 170, kWidth, c.blend, clip);
      break;
    case TVHAL_SIMDCOMP_BYTEMASK2RGB:
      CompositeRow_ByteMask2Rgb(dest, mask, 200, 10, 90, 170, kWidth, c.blend, c.dest_bytes, clip);
      break;
    case TVHAL_SIMDCOMP_BITMASK2GRAY:
      CompositeRow_BitMask2Gray(dest, mask, 200, 90, 0, kWidth, clip);
      break;
    case TVHAL_SIMDCOMP_BITMASK2ARGB:
      CompositeRow_BitMask2Argb(dest, mask, 200, 10, 90, 170, 0, kWidth, c.blend, clip);
      break;
    case TVHAL_SIMDCOMP_BITMASK2RGB:
      CompositeRow_BitMask2Rgb(dest, mask, 200, 10, 90, 170, 0, kWidth, c.blend, c.dest_bytes, clip);
      break;
    case TVHAL_SIMDCOMP_1BPPPAL2GRAY:
      CompositeRow_1bppPal2Gray(dest, mask, 0, kGrays, kWidth, c.blend, clip);
      break;
    case TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND:
      CompositeRow_1bppRgb2Argb_NoBlend(dest, mask, 0, kWidth, kColors, clip);
      break;
    case TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND:
      CompositeRow_1bppRgb2Rgb_NoBlend(dest, mask, 0, kColors, kWidth, c.dest_bytes, clip);
      break;
    case TVHAL_SIMDCOMP_8BPPPAL2GRAY:
      CompositeRow_8bppPal2Gray(dest, mask, kGrays, kWidth, c.blend, clip, nullptr);
      break;
    case TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND:
      CompositeRow_8bppRgb2Argb_NoBlend(dest, mask, kWidth, kColors, clip, nullptr);
      break;
    case TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND:
      CompositeRow_8bppRgb2Rgb_NoBlend(dest, mask, kColors, kWidth, c.dest_bytes, clip, nullptr);
      break;
  }
}

void SimdMaskRow(const MaskCase& c, CTVHAL_SIMDContext* ctx, MaskRows& rows) {
  const uint8_t* clip = c.clipped ? rows.clip.data() : nullptr;
  uint8_t* dest = rows.dest.data();
  const uint8_t* mask = rows.mask.data();
  // The ARGB and 3-byte RGB kinds share one SIMD entry each, because the destination byte count
  // reaches the SIMD path only through the context.
  switch (c.kind) {
    case TVHAL_SIMDCOMP_BYTEMASK2MASK:
      TVHAL_SIMDComp_ByteMask2MaskLine(ctx, mask, dest, clip, 200);
      break;
    case TVHAL_SIMDCOMP_BYTEMASK2GRAY:
      TVHAL_SIMDComp_ByteMask2GrayLine(ctx, mask, dest, clip, 90, 200);
      break;
    case TVHAL_SIMDCOMP_BYTEMASK2ARGB:
    case TVHAL_SIMDCOMP_BYTEMASK2RGB:
      TVHAL_SIMDComp_ByteMask2RgbLine(ctx, mask, dest, clip, 200, 10, 90, 170);
      break;
    case TVHAL_SIMDCOMP_BITMASK2GRAY:
      TVHAL_SIMDComp_BitMask2GrayLine(ctx, mask, dest, clip, 90, 0, 200);
      break;
    case TVHAL_SIMDCOMP_BITMASK2ARGB:
    case TVHAL_SIMDCOMP_BITMASK2RGB:
      TVHAL_SIMDComp_BitMask2RgbLine(ctx, mask, dest, clip, 0, 200, 10, 90, 170);
      break;
    case TVHAL_SIMDCOMP_1BPPPAL2GRAY:
      TVHAL_SIMDComp_1bppPal2GrayLine(ctx, mask, dest, clip, kGrays, 0);
      break;
    case TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND:
    case TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND:
      TVHAL_SIMDComp_1bppRgb2RgbLine(ctx, mask, dest, clip, kColors, 0);
      break;
    case TVHAL_SIMDCOMP_8BPPPAL2GRAY:
      TVHAL_SIMDComp_8bppPal2GrayLine(ctx, mask, dest, clip, kGrays, nullptr);
      break;
    case TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND:
    case TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND:
      TVHAL_SIMDComp_8bppRgb2RgbLine(ctx, mask, dest, clip, kColors, nullptr);
      break;
  }
}

void BM_MaskOrPalette_Scalar(benchmark::State& state) {
  // range(0) must lie within kMaskCases; the DenseRange at registration keeps it there.
  const MaskCase& c = kMaskCases[state.range(0)];
  MaskRows rows(c.dest_bytes);
  for (auto _ : state) {
    rows.dest = rows.original;
    ScalarMaskRow(c, rows);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_MaskOrPalette_Simd(benchmark::State& state) {
  if (!TVHAL_CheckCpuFeatureLevel(0x40)) {
    state.SkipWithError("no SSE4.2");
    return;
  }
  const MaskCase& c = kMaskCases[state.range(0)];
  MaskRows rows(c.dest_bytes);
  // Every mask and palette case is created with a source size of 1 and the destination size from
  // its table entry.
  CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(c.kind, c.blend, kWidth, 1, c.dest_bytes, nullptr);
  if (!ctx) {
    state.SkipWithError("no compositor");
    return;
  }
  for (auto _ : state) {
    rows.dest = rows.original;
    SimdMaskRow(c, ctx, rows);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  ctx->Release();
  delete ctx;
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// The range comes from the table's size, so adding a case adds one run to each of the two
// families.
BENCHMARK(BM_MaskOrPalette_Scalar)->DenseRange(0, static_cast<int>(std::size(kMaskCases)) - 1);
BENCHMARK(BM_MaskOrPalette_Simd)->DenseRange(0, static_cast<int>(std::size(kMaskCases)) - 1);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
