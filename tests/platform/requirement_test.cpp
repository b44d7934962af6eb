// A test that cannot run on a machine for want of something it needs (root, a second user, a PID namespace of its
// own, a tool) is skipped there, saying what it needs, and fails under CI, whose machine must give it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform_test_util.h"

namespace {

// Needs what no machine has; run only as the second process of the test below.
TEST(RequirementTest, DISABLED_NeedsWhatNoMachineHas) { TV_REQUIRE(false, "what no machine has"); }

// Runs that test as a second process with CI set to `ci` (unset for null); answers its exit status and what it
// printed in *said.
int RunTheNeedyTest(const char* ci, std::string* said) {
  return tvtest::RunInChild(
      [ci] {
        if (ci != nullptr) {
          setenv("CI", ci, 1);
        } else {
          unsetenv("CI");
        }
        dup2(2, 1);
        char self[] = "/proc/self/exe";
        char disabled[] = "--gtest_also_run_disabled_tests";
        char filter[] = "--gtest_filter=RequirementTest.DISABLED_NeedsWhatNoMachineHas";
        char* argv[] = {self, disabled, filter, nullptr};
        execv(self, argv);
        return 127;
      },
      said);
}

TEST(RequirementTest, ATestThatCannotRunIsSkippedElsewhereAndFailsUnderCI) {
  const struct {
    const char* ci;
    int status;
    const char* said;
  } cases[] = {
      {nullptr, 0, "this test needs what no machine has\n"},
      {"false", 0, "this test needs what no machine has\n"},
      {"true", 1, "this test needs what no machine has, which CI must give it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ci ? c.ci : "CI unset");
    std::string said;
    EXPECT_EQ(c.status, RunTheNeedyTest(c.ci, &said)) << said;
    EXPECT_NE(std::string::npos, said.find(c.said)) << said;
    EXPECT_NE(std::string::npos, said.find(c.status == 0 ? "[  SKIPPED ] 1 test" : "[  FAILED  ] 1 test")) << said;
  }
}

}  // namespace
