// A SIMD factory for the engine's tests: a recording compositor behind every kind, which notes what the engine
// asks for (kind, blend, width, channel counts, ICC transform) and which set-line operations each row uses, and
// composites nothing.
#ifndef TESTS_TVGE_SIMD_RECORDING_H
#define TESTS_TVGE_SIMD_RECORDING_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvisa/tv_isa.h"

namespace tvgetest {

// What the engine asked the SIMD layer for during one call.
struct SimdRequest {
  int kind, blend, width, src_channels, dest_channels;
  void* param;
};

struct SimdRecord {
  std::vector<SimdRequest> requests;
  std::vector<std::string> ops;  // set-line operations, with the rows they were given
  int releases = 0;
  int deletions = 0;
};

inline SimdRecord* g_record = nullptr;

// A compositor that records and composites nothing; every operation succeeds.
class RecordingContext : public CTVHAL_SIMDContext_Base {
 public:
  explicit RecordingContext(int kind) : kind_(kind) {}
  ~RecordingContext() override { ++g_record->deletions; }

  int32_t Init(int32_t blend, int32_t w, int32_t src_channels, int32_t dest_channels, void* param) override {
    g_record->requests.push_back({kind_, blend, w, src_channels, dest_channels, param});
    return 1;
  }
  int32_t Release() override {
    ++g_record->releases;
    return 1;
  }
  int32_t SetArgbLine(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t* da, const uint8_t* sa) override {
    return Op("SetArgbLine", clip, da, sa);
  }
  int32_t SetArgb2RgbLine(const uint8_t*, uint8_t*, const uint8_t* clip, const uint8_t* sa) override {
    return Op("SetArgb2RgbLine", clip, nullptr, sa);
  }
  int32_t SetRgb2ArgbLine(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t* da) override {
    return Op("SetRgb2ArgbLine", clip, da, nullptr);
  }
  int32_t SetLine(const uint8_t*, uint8_t*, const uint8_t* clip) override {
    return Op("SetLine", clip, nullptr, nullptr);
  }
  int32_t SetLineNoClip(const uint8_t*, uint8_t*) override { return Op("SetLineNoClip", nullptr, nullptr, nullptr); }
  int32_t SetRgb2MaskLine(uint8_t*, const uint8_t* clip) override {
    return Op("SetRgb2MaskLine", clip, nullptr, nullptr);
  }
  int32_t SetMaskLine(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t* da, int32_t, int32_t, int32_t offset,
                      int32_t, int32_t, int32_t) override {
    return Op("SetMaskLine", clip, da, nullptr, offset);
  }
  int32_t SetPalRgbLine(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t* da, const uint8_t* sa,
                        const uint32_t*, int32_t offset) override {
    return Op("SetPalRgbLine", clip, da, sa, offset);
  }
  int32_t SetPalGrayLine(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t* da, const uint8_t* sa,
                         const uint8_t*, int32_t offset) override {
    return Op("SetPalGrayLine", clip, da, sa, offset);
  }
  int32_t SetPalRgbLineRgbByteOrder(const uint8_t*, uint8_t*, const uint8_t* clip, const uint32_t*,
                                    int32_t offset) override {
    return Op("SetPalRgbLineRgbByteOrder", clip, nullptr, nullptr, offset);
  }
  int32_t Composite() override { return 1; }
  int32_t GetResult(uint8_t*) override { return 1; }
  int32_t GetResultWithAlpha(uint8_t*, uint8_t*) override { return 1; }

 private:
  // The operation's name and the rows it was given; a bit offset of 0 or more (1-bpp rows) is noted as well.
  int32_t Op(const char* name, const void* clip, const void* dest_alpha, const void* src_alpha, int32_t offset = -1) {
    std::string op = name;
    if (clip) op += " clip";
    if (dest_alpha) op += " destalpha";
    if (src_alpha) op += " srcalpha";
    if (offset >= 0) op += " offset " + std::to_string(offset);
    g_record->ops.push_back(op);
    return 1;
  }
  int kind_;
};

template <int kKind>
inline CTVHAL_SIMDContext* CreateRecording(int32_t) {
  return new RecordingContext(kKind);
}

template <size_t... kKinds>
inline std::vector<TVHAL_SIMDComp_Creator> RecordingCreators(std::index_sequence<kKinds...>) {
  return {&CreateRecording<static_cast<int>(kKinds)>...};
}

// What one composite call should ask of the SIMD layer: nothing (kind 0), or one compositor of the kind with the
// channel counts, and for every row the set-line operation op (null or "" when the rows stay scalar).
struct SimdExpectation {
  int kind;
  int src_channels, dest_channels;
  const char* op;
};

// Puts a recording creator behind every kind for the test's life.
class RecordingFactory : public testing::Test {
 protected:
  void SetUp() override {
    g_record = &record_;
    const std::vector<TVHAL_SIMDComp_Creator> creators =
        RecordingCreators(std::make_index_sequence<TVHAL_SIMDCOMP_KIND_COUNT>());
    previous_.resize(creators.size());
    for (int kind = 1; kind < TVHAL_SIMDCOMP_KIND_COUNT; ++kind)
      previous_[kind] = TVHAL_SIMDComp_Testing_SetCreator(kind, creators[kind]);
    // The processor's own level (7: SSE4.2), and a vector path in use.
    sse42_ = TVHAL_GetCpuFeatureLevel() >= 7 && TV_ActiveIsa() != TV_Isa::Plain;
    if (!sse42_)
      std::printf("No SSE4.2, or TV_SIMD_LEVEL=plain: the engine must ask the SIMD layer for nothing.\n");
  }
  void TearDown() override {
    for (int kind = 1; kind < TVHAL_SIMDCOMP_KIND_COUNT; ++kind)
      TVHAL_SIMDComp_Testing_SetCreator(kind, previous_[kind]);
    g_record = nullptr;
  }

  // Checks what a call of `rows` rows of `width` pixels asked for: below 640 pixels, or on a processor without
  // SSE4.2, nothing; otherwise one compositor, its rows, then Release and deletion.
  void ExpectRequests(int width, int blend, const void* param, int rows, const SimdExpectation& e,
                      const std::string& what) {
    if (width < 640 || !sse42_ || e.kind == TVHAL_SIMDCOMP_NONE) {
      EXPECT_TRUE(record_.requests.empty()) << what;
      return;
    }
    ASSERT_EQ(record_.requests.size(), 1u) << what;
    const SimdRequest& r = record_.requests[0];
    EXPECT_EQ(r.kind, e.kind) << what;
    EXPECT_EQ(r.blend, blend) << what;
    EXPECT_EQ(r.width, width) << what;
    EXPECT_EQ(r.src_channels, e.src_channels) << what;
    EXPECT_EQ(r.dest_channels, e.dest_channels) << what;
    EXPECT_EQ(r.param, param) << what;
    const bool rows_in_simd = e.op && e.op[0];
    EXPECT_EQ(record_.ops, rows_in_simd ? std::vector<std::string>(rows, e.op) : std::vector<std::string>()) << what;
    EXPECT_EQ(record_.releases, 1) << what;
    EXPECT_EQ(record_.deletions, 1) << what;
  }

  SimdRecord record_;
  std::vector<TVHAL_SIMDComp_Creator> previous_;
  bool sse42_ = false;
};

}  // namespace tvgetest

#endif  // TESTS_TVGE_SIMD_RECORDING_H
