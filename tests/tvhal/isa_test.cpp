/*
 * Checks the test override of the active instruction set: it returns the previous level, changes
 * the generation counter, and never rises above what the machine reports. The names of the three
 * levels are checked as well.
 */
#include "tvhal/tvhal_isa.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(IsaTest, OverrideIsCappedAtTheMachineAndBumpsTheGeneration) {
  const TVHAL_Isa machine = TVHAL_MachineIsa();
  const TVHAL_Isa before = TVHAL_ActiveIsa();
  const uint32_t generation = TVHAL_IsaGeneration();

  EXPECT_EQ(TVHAL_SetIsaForTesting(TVHAL_Isa::Plain), before);
  EXPECT_EQ(TVHAL_ActiveIsa(), TVHAL_Isa::Plain);
  EXPECT_NE(TVHAL_IsaGeneration(), generation);

  TVHAL_SetIsaForTesting(TVHAL_Isa::Avx2);
  EXPECT_EQ(TVHAL_ActiveIsa(), machine);

  // Restoring the saved level keeps the override from reaching later tests in the same process.
  TVHAL_SetIsaForTesting(before);
  EXPECT_EQ(TVHAL_ActiveIsa(), before);
}

TEST(IsaTest, Names) {
  EXPECT_STREQ(TVHAL_IsaName(TVHAL_Isa::Plain), "plain");
  EXPECT_STREQ(TVHAL_IsaName(TVHAL_Isa::Sse41), "sse41");
  EXPECT_STREQ(TVHAL_IsaName(TVHAL_Isa::Avx2), "avx2");
}

}  // namespace
