// The one choice of instruction sets: the setting's values, the cap, and what each level allows of the machine.
#include "tvisa/tv_isa.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(IsaTest, TheSettingsValuesGiveTheirCaps) {
  const struct {
    const char* value;
    TV_Isa cap;
  } cases[] = {
      {nullptr, TV_Isa::Avx512}, {"", TV_Isa::Avx512},     {"plain", TV_Isa::Plain},   {"Plain", TV_Isa::Plain},
      {"sse41", TV_Isa::Sse41},  {"SSE41", TV_Isa::Sse41}, {"sse4.1", TV_Isa::Sse41},  {"SSE4.1", TV_Isa::Sse41},
      {"avx2", TV_Isa::Avx2},    {"AVX2", TV_Isa::Avx2},   {"avx512", TV_Isa::Avx512}, {"AVX512", TV_Isa::Avx512},
      {"none", TV_Isa::Avx512},  {"sse4", TV_Isa::Avx512}, {"avx-2", TV_Isa::Avx512},  {" sse41", TV_Isa::Avx512},
  };
  for (const auto& c : cases) EXPECT_EQ(TV_IsaCapOfSetting(c.value), c.cap) << (c.value ? c.value : "(unset)");
}

// The cap in force is the setting's, read once from the environment (the CTest entries tvisa_tests_<level> give
// it a value).
TEST(IsaTest, TheCapIsTheSettingOfTheEnvironment) {
  EXPECT_EQ(TV_IsaCap(), TV_IsaCapOfSetting(std::getenv("TV_SIMD_LEVEL")));
}

// What this test program says on standard error when its cap is first used with TV_SIMD_LEVEL set to the value.
std::string SaidWithTheSetting(const std::string& value) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return "cannot find this program";
  self[length] = 0;
  // The tests that read the cap again and again; standard output is not wanted, standard error is.
  const std::string command = "TV_SIMD_LEVEL='" + value + "' '" + self +
                              "' --gtest_filter=IsaTest.TheCapIsTheSettingOfTheEnvironment:IsaCap.* 2>&1 >/dev/null";
  std::string said;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run this program";
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) said.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) said += "(the tests failed)";
  return said;
}

// A value that is not a level is said once, with the values accepted, and caps nothing; the levels are said never.
TEST(IsaTest, AValueThatIsNotALevelIsSaidOnce) {
  for (const char* value : {"none", "SSE4", "avx-2", "1"}) {
    EXPECT_EQ(std::string("TV_SIMD_LEVEL: \"") + value +
                  "\" is none of plain, sse41 (or sse4.1), avx2 and avx512, in any letter case; the instruction sets "
                  "are not capped\n",
              SaidWithTheSetting(value));
  }
  for (const char* value : {"", "Plain", "SSE41", "sse4.1", "AVX2", "avx512"}) EXPECT_EQ("", SaidWithTheSetting(value));
}

// Restores the cap when a test ends.
class IsaCap : public testing::Test {
 protected:
  void SetUp() override { saved_ = TV_IsaCap(); }
  void TearDown() override { TV_SetIsaForTesting(saved_); }
  TV_Isa saved_ = TV_Isa::Plain;
};

TEST_F(IsaCap, EachCapAllowsWhatTheMachineHasUpToItsLevel) {
  const TV_CpuFeature features[] = {TV_CpuFeature::Sse41, TV_CpuFeature::Avx2, TV_CpuFeature::Bmi2Adx,
                                    TV_CpuFeature::Avx512Ifma, TV_CpuFeature::Avx512Bw};
  // For each cap, the features it allows where the machine has them, in the order above.
  const struct {
    TV_Isa cap;
    bool allows[5];
  } cases[] = {
      {TV_Isa::Plain, {false, false, false, false, false}},
      {TV_Isa::Sse41, {true, false, true, false, false}},
      {TV_Isa::Avx2, {true, true, true, false, false}},
      {TV_Isa::Avx512, {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    TV_SetIsaForTesting(c.cap);
    EXPECT_EQ(TV_IsaCap(), c.cap);
    for (size_t i = 0; i < 5; ++i)
      EXPECT_EQ(TV_IsaAllows(features[i]), c.allows[i] && TV_MachineHas(features[i]))
          << TV_IsaName(c.cap) << ", feature " << i;
    // The kernel families take the highest level the machine has, up to the cap, and never beyond AVX2.
    TV_Isa active = TV_Isa::Plain;
    if (TV_IsaAllows(TV_CpuFeature::Sse41)) active = TV_Isa::Sse41;
    if (TV_IsaAllows(TV_CpuFeature::Avx2)) active = TV_Isa::Avx2;
    EXPECT_EQ(TV_ActiveIsa(), active) << TV_IsaName(c.cap);
    EXPECT_LE(TV_ActiveIsa(), TV_MachineIsa());
  }
}

TEST_F(IsaCap, TheOverrideReturnsTheCapItReplaces) {
  const TV_Isa before = TV_IsaCap();
  EXPECT_EQ(TV_SetIsaForTesting(TV_Isa::Plain), before);
  EXPECT_EQ(TV_ActiveIsa(), TV_Isa::Plain);
  EXPECT_EQ(TV_SetIsaForTesting(TV_Isa::Avx512), TV_Isa::Plain);
  EXPECT_EQ(TV_ActiveIsa(), TV_MachineIsa());
}

TEST(IsaTest, MachineLevels) {
  // A machine with AVX2 has SSE4.1; the level names the highest the machine has.
  EXPECT_TRUE(!TV_MachineHas(TV_CpuFeature::Avx2) || TV_MachineHas(TV_CpuFeature::Sse41));
  const TV_Isa expected = TV_MachineHas(TV_CpuFeature::Avx2)    ? TV_Isa::Avx2
                          : TV_MachineHas(TV_CpuFeature::Sse41) ? TV_Isa::Sse41
                                                                : TV_Isa::Plain;
  EXPECT_EQ(TV_MachineIsa(), expected);
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(TV_MachineHas(TV_CpuFeature::Avx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(TV_MachineHas(TV_CpuFeature::Sse41), __builtin_cpu_supports("sse4.1") != 0);
#endif
}

TEST(IsaTest, Names) {
  const struct {
    TV_Isa isa;
    const char* name;
  } cases[] = {{TV_Isa::Plain, "plain"}, {TV_Isa::Sse41, "sse41"}, {TV_Isa::Avx2, "avx2"}, {TV_Isa::Avx512, "avx512"}};
  for (const auto& c : cases) EXPECT_STREQ(TV_IsaName(c.isa), c.name);
}

}  // namespace
