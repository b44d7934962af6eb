// The system's random-number generator: refusals with their status, and bytes from the system's source.
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(BCryptGenRandom, RefusesWhatTheStandInDoesNotOffer) {
  UCHAR bytes[16] = {};
  int algorithm = 0;
  EXPECT_EQ(STATUS_INVALID_HANDLE, BCryptGenRandom(&algorithm, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  EXPECT_EQ(STATUS_INVALID_HANDLE, BCryptGenRandom(nullptr, bytes, sizeof(bytes), 0));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, BCryptGenRandom(nullptr, nullptr, 16, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  EXPECT_EQ(STATUS_SUCCESS, BCryptGenRandom(nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  EXPECT_FALSE(BCRYPT_SUCCESS(STATUS_INVALID_HANDLE));
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(bytes), [](UCHAR b) { return b == 0; }));
}

TEST(BCryptGenRandom, FillsTheWholeBufferWithFreshBytes) {
  // Two draws of 64 bytes differ; 40 MB, more than the system hands out a call, are filled to the end (a
  // kilobyte left all zero would come once in 2^8192 draws).
  std::vector<UCHAR> first(64), second(64);
  ASSERT_EQ(STATUS_SUCCESS, BCryptGenRandom(nullptr, first.data(), 64, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  ASSERT_EQ(STATUS_SUCCESS, BCryptGenRandom(nullptr, second.data(), 64, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  EXPECT_NE(first, second);
  std::vector<UCHAR> large(40u << 20, 0);
  ASSERT_EQ(STATUS_SUCCESS,
            BCryptGenRandom(nullptr, large.data(), static_cast<ULONG>(large.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  EXPECT_FALSE(std::all_of(large.end() - 1024, large.end(), [](UCHAR b) { return b == 0; }));
}

}  // namespace
