// The codec layer's per-pixel colour paths that the engine runs over whole rows: the table-driven CMYK
// conversion and the ICC module's row translation, beside Little CMS called directly on the same rows.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"

namespace {

constexpr int kRowPixels = 4096;

// A row of CMYK pixels that all differ, so the one-entry cache never answers.
std::vector<uint8_t> VariedCmykRow() {
  std::vector<uint8_t> row(kRowPixels * 4);
  uint32_t x = 12345;
  for (uint8_t& v : row) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return row;
}

// The CMYK profile of the outside material; false (and the benchmark skipped) when it is missing.
bool LoadCmykProfile(benchmark::State& state, std::vector<uint8_t>* bytes) {
  const std::string path = std::string(TV_TESTDATA_DIR) + "/icc/default_cmyk.icc";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    state.SkipWithError("default_cmyk.icc not found (TV_TESTDATA_DIR)");
    return false;
  }
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes->push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return true;
}

// Times one row conversion, CMYK in and B, G, R out, over the varied row.
template <class Convert>
void TimeCmykRows(benchmark::State& state, Convert convert) {
  const std::vector<uint8_t> row = VariedCmykRow();
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    convert(out.data(), row.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}

void BM_Codec_CmykToRgbTable_Varied(benchmark::State& state) {
  TimeCmykRows(state, [](uint8_t* out, const uint8_t* row) {
    for (int i = 0; i < kRowPixels; ++i, row += 4, out += 3)
      Codec_CmykToRgbTable(row[0], row[1], row[2], row[3], out + 2, out + 1, out);
  });
}
BENCHMARK(BM_Codec_CmykToRgbTable_Varied);

void BM_Codec_CmykToRgbTable_EqualRun(benchmark::State& state) {
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    uint8_t* d = out.data();
    for (int i = 0; i < kRowPixels; ++i, d += 3) Codec_CmykToRgbTable(10, 200, 30, 40, d + 2, d + 1, d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}
BENCHMARK(BM_Codec_CmykToRgbTable_EqualRun);

void BM_IccModule_TranslateScanline_CmykToBgr(benchmark::State& state) {
  std::vector<uint8_t> profile;
  if (!LoadCmykProfile(state, &profile)) return;
  CCodec_IccModule module;
  CCodec_IccTransform* transform =
      module.CreateTransform_sRGB(profile.data(), static_cast<uint32_t>(profile.size()), 4, 0, 0);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  TimeCmykRows(state, [&](uint8_t* out, const uint8_t* row) {
    module.TranslateScanline(transform, out, row, kRowPixels);
  });
  module.DestroyTransform(transform);
}
BENCHMARK(BM_IccModule_TranslateScanline_CmykToBgr);

// The peer: Little CMS with its own allocator, the same profile and formats.
void BM_LittleCms_DoTransform_CmykToBgr(benchmark::State& state) {
  std::vector<uint8_t> profile;
  if (!LoadCmykProfile(state, &profile)) return;
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, 0, 0);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  TimeCmykRows(state, [&](uint8_t* out, const uint8_t* row) { cmsDoTransform(transform, row, out, kRowPixels); });
  cmsDeleteTransform(transform);
}
BENCHMARK(BM_LittleCms_DoTransform_CmykToBgr);

}  // namespace

BENCHMARK_MAIN();
