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

std::vector<uint8_t> LoadCmykProfile() {
  std::vector<uint8_t> bytes;
  const std::string path = std::string(TV_TESTDATA_DIR) + "/icc/default_cmyk.icc";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return bytes;
}

void BM_Codec_CmykToRgbTable_Varied(benchmark::State& state) {
  const std::vector<uint8_t> row = VariedCmykRow();
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    const uint8_t* s = row.data();
    uint8_t* d = out.data();
    for (int i = 0; i < kRowPixels; ++i, s += 4, d += 3) Codec_CmykToRgbTable(s[0], s[1], s[2], s[3], d + 2, d + 1, d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels);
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
  const std::vector<uint8_t> profile = LoadCmykProfile();
  if (profile.empty()) {
    state.SkipWithError("default_cmyk.icc not found (TV_TESTDATA_DIR)");
    return;
  }
  CCodec_IccModule module;
  CCodec_IccTransform* transform =
      module.CreateTransform_sRGB(profile.data(), static_cast<uint32_t>(profile.size()), 4, 0, 0);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  const std::vector<uint8_t> row = VariedCmykRow();
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    module.TranslateScanline(transform, out.data(), row.data(), kRowPixels);
    benchmark::ClobberMemory();
  }
  module.DestroyTransform(transform);
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}
BENCHMARK(BM_IccModule_TranslateScanline_CmykToBgr);

// The peer: Little CMS with its own allocator, the same profile and formats.
void BM_LittleCms_DoTransform_CmykToBgr(benchmark::State& state) {
  const std::vector<uint8_t> profile = LoadCmykProfile();
  if (profile.empty()) {
    state.SkipWithError("default_cmyk.icc not found (TV_TESTDATA_DIR)");
    return;
  }
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, 0, 0);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  const std::vector<uint8_t> row = VariedCmykRow();
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    cmsDoTransform(transform, row.data(), out.data(), kRowPixels);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}
BENCHMARK(BM_LittleCms_DoTransform_CmykToBgr);

}  // namespace

BENCHMARK_MAIN();
