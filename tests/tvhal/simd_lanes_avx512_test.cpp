// The lane operations shared by the kernels at every width, at 64 bytes, as far as the stretch kernels use them.
// This file is built for AVX-512 F, BW and VL; its tests skip on processors without them, saying so (and saying
// under CI=true which level ran), and CTest runs them as an entry of their own that it reports as not run there.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "simd_lanes_width_checks.h"
#include "tvisa/tv_isa.h"

namespace {

#define REQUIRE_AVX512BW()                                                               \
  do {                                                                                   \
    if (!TV_MachineHas(TV_CpuFeature::Avx512Bw)) {                                       \
      tvtest::SayVectorLevels({}, {"avx512 (this processor has no AVX-512 BW)"});        \
      GTEST_SKIP() << "the 512-bit lanes are not run: this processor has no AVX-512 BW"; \
    }                                                                                    \
    tvtest::SayVectorLevels({"avx512"}, {});                                             \
  } while (0)

TEST(SimdLanesAvx512, SignedArithmeticAndShiftsPerLane) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckSignedArithmetic<__m512i>();
}

TEST(SimdLanesAvx512, InterleavesAndPacksWithinBlocks) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckBlockMoves<__m512i>();
}

TEST(SimdLanesAvx512, SinglePrecisionLanes) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckFloats<__m512i>();
}

TEST(SimdLanesAvx512, AllBytesLooksAtEveryByte) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckAllBytes<__m512i>();
}

TEST(SimdLanesAvx512, ComparesBlendsAndSelections) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckMasks<__m512i>();
}

TEST(SimdLanesAvx512, PermutesGathersAndBlockLoads) {
  REQUIRE_AVX512BW();
  simd_lanes_checks::CheckWholeVectorMoves<__m512i>();
}

}  // namespace
