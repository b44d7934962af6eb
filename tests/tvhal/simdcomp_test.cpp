// The SIMD layer's entry points: the factory and its kind table, the per-row functions' order of operations and
// their stops, and the processor check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvisa/tv_isa.h"

namespace {

// A compositor that records the operations called on it and can be told which ones fail.
class TestContext : public CTVHAL_SIMDContext_Base {
 public:
  static std::vector<std::string>* log;
  static int destroyed;
  static bool init_result;
  static std::string failing;  // the operation that returns 0

  ~TestContext() override { ++destroyed; }

  int32_t Init(int32_t blend, int32_t w, int32_t src_channels, int32_t dest_channels, void*) override {
    blendType = blend;
    width = w;
    srcChannelNum = src_channels;
    dstChannelNum = dest_channels;
    // A scratch block is taken before the outcome is known, as a compositor's Init does.
    scratchBlock = static_cast<uint8_t*>(TV_Alloc(64, 1, 0));
    return Record("Init") && init_result ? 1 : 0;
  }
  int32_t Release() override {
    Record("Release");
    return CTVHAL_SIMDContext_Base::Release();
  }
  int32_t SetArgbLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, const uint8_t* src_extra) override {
    return Record(src_extra ? "SetArgbLine+srcalpha" : "SetArgbLine");
  }
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t*) override {
    // The destination-first form hands the source alpha row as the source.
    dest[0] = src[0];
    return Record("SetLine");
  }
  int32_t SetMaskLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, int32_t gray, int32_t alpha,
                      int32_t offset, int32_t c0, int32_t c1, int32_t c2) override {
    return Record("SetMaskLine " + std::to_string(gray) + " " + std::to_string(alpha) + " " + std::to_string(offset) +
                  " " + std::to_string(c0) + " " + std::to_string(c1) + " " + std::to_string(c2));
  }
  int32_t Composite() override { return Record("Composite"); }
  int32_t GetResult(uint8_t*) override { return Record("GetResult"); }
  int32_t GetResultWithAlpha(uint8_t*, uint8_t*) override { return Record("GetResultWithAlpha"); }

 private:
  int32_t Record(const std::string& op) {
    if (log) log->push_back(op);
    return op.compare(0, failing.size(), failing) == 0 && !failing.empty() ? 0 : 1;
  }
};

std::vector<std::string>* TestContext::log = nullptr;
int TestContext::destroyed = 0;
bool TestContext::init_result = true;
std::string TestContext::failing;

int g_created_blend = -1;

CTVHAL_SIMDContext* CreateTestContext(int32_t blend) {
  g_created_blend = blend;
  return new TestContext;
}

class SIMDComp : public testing::Test {
 protected:
  void SetUp() override {
    // On the plain path (TV_SIMD_LEVEL=plain) the factory makes no compositor at all.
    if (TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "TV_SIMD_LEVEL=plain";
    TestContext::log = &log_;
    TestContext::destroyed = 0;
    TestContext::init_result = true;
    TestContext::failing.clear();
    previous_ = TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_ARGB2ARGB, CreateTestContext);
    installed_ = true;
  }
  void TearDown() override {
    if (!installed_) return;
    TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_ARGB2ARGB, previous_);
    TestContext::log = nullptr;
  }

  std::vector<std::string> log_;
  TVHAL_SIMDComp_Creator previous_ = nullptr;
  bool installed_ = false;
};

TEST_F(SIMDComp, KindsWithoutACompositorGiveNull) {
  const int kinds[] = {-1, TVHAL_SIMDCOMP_NONE, TVHAL_SIMDCOMP_EMPTY, TVHAL_SIMDCOMP_KIND_COUNT, 1000};
  for (const int kind : kinds) {
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(kind, TVDIB_BLEND_NORMAL, 640, 4, 4, nullptr), nullptr) << kind;
  }
  // The seam leaves the empty kinds empty.
  EXPECT_EQ(TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_NONE, CreateTestContext), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_EMPTY, CreateTestContext), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_NONE, TVDIB_BLEND_NORMAL, 640, 4, 4, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_EMPTY, TVDIB_BLEND_NORMAL, 640, 4, 4, nullptr), nullptr);
}

TEST(SIMDCompPlain, ThePlainPathMakesNoCompositor) {
  const TV_Isa saved = TV_SetIsaForTesting(TV_Isa::Plain);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 640, 4, 4, nullptr), nullptr);
  TV_SetIsaForTesting(saved);
}

TEST_F(SIMDComp, FactoryInitialisesTheCompositor) {
  CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_HUE, 641, 3, 4, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(g_created_blend, TVDIB_BLEND_HUE);
  const TestContext* test = static_cast<TestContext*>(ctx);
  EXPECT_EQ(test->blendType, TVDIB_BLEND_HUE);
  EXPECT_EQ(test->width, 641);
  EXPECT_EQ(test->srcChannelNum, 3);
  EXPECT_EQ(test->dstChannelNum, 4);
  EXPECT_EQ(ctx->Release(), 1);
  delete ctx;
  EXPECT_EQ(TestContext::destroyed, 1);
}

TEST_F(SIMDComp, FailedInitLeavesNothingBehind) {
  TestContext::init_result = false;
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 640, 4, 4, nullptr), nullptr);
  // Released (its scratch block freed) and deleted.
  EXPECT_EQ(log_, (std::vector<std::string>{"Init", "Release"}));
  EXPECT_EQ(TestContext::destroyed, 1);
}

TEST_F(SIMDComp, BaseReleaseBeforeInitFreesNothing) {
  TestContext ctx;
  EXPECT_EQ(ctx.scratchBlock, nullptr);
  EXPECT_EQ(ctx.CTVHAL_SIMDContext_Base::Release(), 1);
}

TEST_F(SIMDComp, PerRowFunctionsCallSetLineCompositeAndResult) {
  CTVHAL_SIMDContext* ctx =
      TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_MULTIPLY, 640, 4, 4, nullptr);
  ASSERT_NE(ctx, nullptr);
  log_.clear();
  uint8_t src[4] = {7, 0, 0, 0}, dest[4] = {}, alpha[1] = {9};
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine(ctx, src, dest, nullptr, dest, nullptr), 1);
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine_NoDestAlpha(ctx, src, dest, nullptr, alpha), 1);
  EXPECT_EQ(TVHAL_SIMDComp_Line_DestFirst(ctx, dest, nullptr, alpha), 1);
  EXPECT_EQ(dest[0], 9);  // the source alpha row went in as the source
  EXPECT_EQ(TVHAL_SIMDComp_ByteMask2RgbLine(ctx, src, dest, nullptr, 200, 10, 20, 30), 1);
  EXPECT_EQ(TVHAL_SIMDComp_BitMask2GrayaLine(ctx, src, dest, nullptr, dest, 77, 5, 128), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "SetArgbLine", "Composite", "GetResultWithAlpha",             //
                      "SetArgbLine+srcalpha", "Composite", "GetResult",             //
                      "SetLine", "Composite", "GetResult",                          //
                      "SetMaskLine -1 200 -1 10 20 30", "Composite", "GetResult",  //
                      "SetMaskLine 77 128 5 -1 -1 -1", "Composite", "GetResultWithAlpha"}));

  // Operations the class does not implement answer 0 and the row is left.
  log_.clear();
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(ctx, src, untouched, nullptr), 0);
  EXPECT_EQ(TVHAL_SIMDComp_1bppRgb2RgbLine(ctx, src, untouched, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(untouched[0], 1);

  // A failing step stops the row there.
  TestContext::failing = "Composite";
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine(ctx, src, dest, nullptr, dest, nullptr), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"SetArgbLine", "Composite"}));
  TestContext::failing = "GetResult";
  EXPECT_EQ(TVHAL_SIMDComp_Line(ctx, src, dest, nullptr), 0);
  ctx->Release();
  delete ctx;
}

TEST(SIMDCompNull, NullContextTouchesNothing) {
  uint8_t dest[4] = {1, 2, 3, 4};
  const uint8_t src[4] = {9, 9, 9, 9};
  EXPECT_EQ(TVHAL_SIMDComp_Line(nullptr, src, dest, nullptr), 0);
  EXPECT_EQ(TVHAL_SIMDComp_BitMask2MaskLine(nullptr, src, dest, nullptr, 0, 255), 0);
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine(nullptr, src, dest, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVHAL_SIMDComp_8bppRgb2RgbLineRgbByteOrder(nullptr, src, dest, nullptr, nullptr), 0);
  EXPECT_EQ(dest[0], 1);
}

TEST(CpuFeatureLevel, LevelsAndFlags) {
  // The processor as it is, whatever the setting.
  const TV_Isa saved = TV_SetIsaForTesting(TV_Isa::Avx512);
  const int32_t level = TVHAL_GetCpuFeatureLevel();
  EXPECT_GE(level, 0);
  EXPECT_LE(level, 9);
  EXPECT_EQ(TVHAL_CheckCpuFeatureLevel(0), 1);
  EXPECT_EQ(TVHAL_CheckCpuFeatureLevel(0x200), 0);  // above the highest level's flag
  EXPECT_EQ(TVHAL_CheckCpuFeatureLevel(0x40), level >= 7 ? 1 : 0);
#if defined(__x86_64__)
  EXPECT_GE(level, 3);  // every x86-64 processor has SSE2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx")) {
    EXPECT_EQ(level, 9);
  }
  if (__builtin_cpu_supports("sse4.2")) {
    EXPECT_EQ(TVHAL_CheckCpuFeatureLevel(0x40), 1);
  }
#endif
  int32_t regs[4] = {};
  TVHAL_Cpuid(0, regs);
  EXPECT_GE(regs[0], 1);  // the highest standard leaf
  TV_SetIsaForTesting(saved);
}

// The check answers for the processor as the instruction-set choice lets vector code see it: the plain level
// stops at SSE2, the SSE4.1 level below AVX.
TEST(CpuFeatureLevel, TheInstructionSetCapLimitsTheLevel) {
  const int32_t level = TVHAL_GetCpuFeatureLevel();
  const struct {
    TV_Isa cap;
    int32_t highest;
  } cases[] = {{TV_Isa::Plain, 3}, {TV_Isa::Sse41, 8}, {TV_Isa::Avx2, 9}, {TV_Isa::Avx512, 9}};
  const TV_Isa saved = TV_IsaCap();
  for (const auto& c : cases) {
    TV_SetIsaForTesting(c.cap);
    const int32_t seen = level < c.highest ? level : c.highest;
    for (int32_t n = 1; n <= 9; ++n) {
      EXPECT_EQ(TVHAL_CheckCpuFeatureLevel(1u << (n - 1)), seen >= n ? 1 : 0) << TV_IsaName(c.cap) << ", level " << n;
    }
  }
  TV_SetIsaForTesting(saved);
}

}  // namespace
