// The lane operations shared by the kernels at every width, at 32 bytes (the 16-byte checks are in
// simd_lanes_test.cpp). This file is built for AVX2; its tests skip on processors without it.
#include <gtest/gtest.h>

#include "simd_lanes_width_checks.h"
#include "tvisa/tv_isa.h"

namespace {

#define REQUIRE_AVX2()                                                                \
  do {                                                                                \
    if (TV_MachineIsa() < TV_Isa::Avx2) GTEST_SKIP() << "this processor has no AVX2"; \
  } while (0)

TEST(SimdLanesAvx2, SignedArithmeticAndShiftsPerLane) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckSignedArithmetic<__m256i>();
}

TEST(SimdLanesAvx2, InterleavesAndPacksWithinBlocks) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckBlockMoves<__m256i>();
}

TEST(SimdLanesAvx2, SinglePrecisionLanes) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckFloats<__m256i>();
}

TEST(SimdLanesAvx2, AllBytesLooksAtEveryByte) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckAllBytes<__m256i>();
}

TEST(SimdLanesAvx2, ComparesBlendsAndSelections) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckMasks<__m256i>();
}

TEST(SimdLanesAvx2, PermutesGathersAndBlockLoads) {
  REQUIRE_AVX2();
  simd_lanes_checks::CheckWholeVectorMoves<__m256i>();
}

}  // namespace
