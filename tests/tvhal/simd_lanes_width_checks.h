// Checks of the lane operations that the row and stretch kernels share at every vector width, written once over the
// vector type V and run at 16 bytes by simd_lanes_test.cpp, at 32 bytes by simd_lanes_avx2_test.cpp and at 64 bytes
// by simd_lanes_avx512_test.cpp. Each
// operation is compared, over seeded random lanes and edge values, with what it promises lane by lane; operations
// that move data within a vector do so within each 16-byte block.
#ifndef TESTS_TVHAL_SIMD_LANES_WIDTH_CHECKS_H
#define TESTS_TVHAL_SIMD_LANES_WIDTH_CHECKS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tvhal/tvhal_simd_lanes.h"

namespace simd_lanes_checks {

using namespace tvhal_lanes;

// A vector's bytes seen as lanes of type T.
template <class T, class V>
std::vector<T> LanesOf(V v) {
  std::vector<T> out(sizeof(V) / sizeof(T));
  std::memcpy(out.data(), &v, sizeof(V));
  return out;
}
template <class V, class T>
V VectorOf(const std::vector<T>& lanes) {
  V v;
  std::memcpy(&v, lanes.data(), sizeof(V));
  return v;
}

// Random lanes, with the edges of the type mixed in.
template <class T, class V>
std::vector<T> RandomLanes(std::mt19937& rng) {
  std::vector<T> out(sizeof(V) / sizeof(T));
  for (T& lane : out) {
    const uint32_t pick = rng() % 8;
    uint32_t bits = rng();
    if (pick == 0) bits = 0;
    if (pick == 1) bits = ~0u;
    if (pick == 2) bits = 1u << (8 * sizeof(T) - 1);
    if (pick == 3) bits = (1u << (8 * sizeof(T) - 1)) - 1;
    std::memcpy(&lane, &bits, sizeof(T));
  }
  return out;
}

inline int16_t Saturate16(int32_t x) { return static_cast<int16_t>(std::min(std::max(x, -32768), 32767)); }

// Signed 16- and 32-bit arithmetic and shifts.
template <class V>
void CheckSignedArithmetic() {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<int16_t> a16 = RandomLanes<int16_t, V>(rng), b16 = RandomLanes<int16_t, V>(rng);
    const std::vector<int32_t> a32 = RandomLanes<int32_t, V>(rng), b32 = RandomLanes<int32_t, V>(rng);
    const V a = VectorOf<V>(a16), b = VectorOf<V>(b16), c = VectorOf<V>(a32), d = VectorOf<V>(b32);
    const std::vector<int16_t> hi = LanesOf<int16_t>(MulHi16(a, b)), sra16 = LanesOf<int16_t>(Sra16<3>(a));
    for (size_t i = 0; i < a16.size(); ++i) {
      ASSERT_EQ(hi[i], static_cast<int16_t>((int32_t{a16[i]} * b16[i]) >> 16)) << a16[i] << " " << b16[i];
      ASSERT_EQ(sra16[i], static_cast<int16_t>(a16[i] >> 3)) << a16[i];
    }
    const std::vector<int32_t> madd = LanesOf<int32_t>(MulAdd16(a, b));
    const std::vector<int32_t> mn = LanesOf<int32_t>(Min32(c, d)), mx = LanesOf<int32_t>(Max32(c, d));
    const std::vector<int32_t> sra32 = LanesOf<int32_t>(Sra32<5>(c));
    const int n = static_cast<int>(rng() % 32);
    const std::vector<uint32_t> srl = LanesOf<uint32_t>(Srl32(c, n));
    for (size_t i = 0; i < a32.size(); ++i) {
      // The sum of two products of -32768 wraps, as the instruction's does.
      const int64_t sum = int64_t{a16[2 * i]} * b16[2 * i] + int64_t{a16[2 * i + 1]} * b16[2 * i + 1];
      ASSERT_EQ(madd[i], static_cast<int32_t>(static_cast<uint32_t>(sum)));
      ASSERT_EQ(mn[i], std::min(a32[i], b32[i]));
      ASSERT_EQ(mx[i], std::max(a32[i], b32[i]));
      ASSERT_EQ(sra32[i], a32[i] >> 5);
      ASSERT_EQ(srl[i], static_cast<uint32_t>(a32[i]) >> n) << n;
    }
  }
}

// Interleaving and packing, within each 16-byte block.
template <class V>
void CheckBlockMoves() {
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    const std::vector<int32_t> a = RandomLanes<int32_t, V>(rng), b = RandomLanes<int32_t, V>(rng);
    const V va = VectorOf<V>(a), vb = VectorOf<V>(b);
    const std::vector<int32_t> lo32 = LanesOf<int32_t>(UnpLo32(va, vb)), hi32 = LanesOf<int32_t>(UnpHi32(va, vb));
    const std::vector<int64_t> lo64 = LanesOf<int64_t>(UnpLo64(va, vb)), hi64 = LanesOf<int64_t>(UnpHi64(va, vb));
    const std::vector<int64_t> a64 = LanesOf<int64_t>(va), b64 = LanesOf<int64_t>(vb);
    const std::vector<int16_t> packed = LanesOf<int16_t>(PackS32(va, vb));
    for (size_t block = 0; block < sizeof(V) / 16; ++block) {
      const size_t q = 4 * block;
      const int32_t lo_expected[4] = {a[q], b[q], a[q + 1], b[q + 1]};
      const int32_t hi_expected[4] = {a[q + 2], b[q + 2], a[q + 3], b[q + 3]};
      for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(lo32[q + i], lo_expected[i]) << block << " " << i;
        ASSERT_EQ(hi32[q + i], hi_expected[i]) << block << " " << i;
        ASSERT_EQ(packed[2 * q + i], Saturate16(a[q + i])) << block << " " << i;
        ASSERT_EQ(packed[2 * q + 4 + i], Saturate16(b[q + i])) << block << " " << i;
      }
      EXPECT_EQ(lo64[2 * block], a64[2 * block]);
      EXPECT_EQ(lo64[2 * block + 1], b64[2 * block]);
      EXPECT_EQ(hi64[2 * block], a64[2 * block + 1]);
      EXPECT_EQ(hi64[2 * block + 1], b64[2 * block + 1]);
    }
  }
}

// Single-precision lanes: a splat, sums, products and minimums.
template <class V>
void CheckFloats() {
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (int round = 0; round < 500; ++round) {
    std::vector<float> a(sizeof(V) / 4), b(sizeof(V) / 4);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = value(rng);
      b[i] = value(rng);
    }
    const auto fa = VectorOf<decltype(SetF<V>(0.0f))>(a), fb = VectorOf<decltype(SetF<V>(0.0f))>(b);
    const float k = value(rng);
    const std::vector<float> sum = LanesOf<float>(AddF(fa, fb)), product = LanesOf<float>(MulF(fa, fb));
    const std::vector<float> least = LanesOf<float>(MinF(fa, fb)), splat = LanesOf<float>(SetF<V>(k));
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(sum[i], a[i] + b[i]);
      ASSERT_EQ(product[i], a[i] * b[i]);
      ASSERT_EQ(least[i], std::min(a[i], b[i]));
      ASSERT_EQ(splat[i], k);
    }
  }
}

// AllBytes looks at the top bit of every byte.
template <class V>
void CheckAllBytes() {
  std::vector<uint8_t> bytes(sizeof(V), 0x80);
  EXPECT_TRUE(AllBytes(VectorOf<V>(bytes)));
  for (size_t i = 0; i < sizeof(V); ++i) {
    bytes[i] = 0x7F;
    EXPECT_FALSE(AllBytes(VectorOf<V>(bytes))) << i;
    bytes[i] = 0xFF;
  }
  EXPECT_FALSE(AllBytes(Zero<V>()));
}

// Moves across the whole vector: Permute32 by indices taken modulo the lanes (the kernels pick of two vectors
// with indices up to twice the lanes), Gather32 from a table, LdBlocks from each block's own address.
template <class V>
void CheckWholeVectorMoves() {
  constexpr int32_t kLanes = sizeof(V) / 4;
  std::mt19937 rng(17);
  std::vector<int32_t> table(300);
  for (int32_t& word : table) word = static_cast<int32_t>(rng());
  for (int round = 0; round < 500; ++round) {
    const std::vector<int32_t> v = RandomLanes<int32_t, V>(rng);
    std::vector<int32_t> index(kLanes), at(kLanes);
    for (int32_t i = 0; i < kLanes; ++i) {
      index[i] = static_cast<int32_t>(rng() % (2 * kLanes));
      at[i] = static_cast<int32_t>(rng() % table.size());
    }
    const std::vector<int32_t> permuted = LanesOf<int32_t>(Permute32(VectorOf<V>(v), VectorOf<V>(index)));
    const std::vector<int32_t> gathered = LanesOf<int32_t>(Gather32(table.data(), VectorOf<V>(at)));
    for (int32_t i = 0; i < kLanes; ++i) {
      ASSERT_EQ(permuted[i], v[index[i] % kLanes]) << index[i];
      ASSERT_EQ(gathered[i], table[at[i]]) << at[i];
    }
  }
  // Each block from its own address; no block past the vector's is asked for.
  int asked = 0;
  const V blocks = LdBlocks<V>([&](int b) {
    ++asked;
    return reinterpret_cast<const uint8_t*>(table.data() + 40 * (b + 1));
  });
  EXPECT_EQ(asked, static_cast<int>(sizeof(V) / 16));
  const std::vector<int32_t> lanes = LanesOf<int32_t>(blocks);
  for (int32_t i = 0; i < kLanes; ++i) EXPECT_EQ(lanes[i], table[40 * (i / 4 + 1) + i % 4]) << i;
}

// Compares, blends and the whole-vector tests, and the selections and sums built on compares, lane by lane.
template <class V>
void CheckMasks() {
  constexpr int32_t kLanes = sizeof(V) / 4;
  std::mt19937 rng(19);
  for (int round = 0; round < 2000; ++round) {
    std::vector<int32_t> a = RandomLanes<int32_t, V>(rng), b = RandomLanes<int32_t, V>(rng);
    // Equal lanes now and then.
    for (int32_t i = 0; i < kLanes; ++i)
      if (rng() % 4 == 0) b[i] = a[i];
    const std::vector<uint16_t> a16 = LanesOf<uint16_t>(VectorOf<V>(a)), b16 = LanesOf<uint16_t>(VectorOf<V>(b));
    const V va = VectorOf<V>(a), vb = VectorOf<V>(b);
    const std::vector<int32_t> no = RandomLanes<int32_t, V>(rng), yes = RandomLanes<int32_t, V>(rng);
    const V vno = VectorOf<V>(no), vyes = VectorOf<V>(yes);
    const std::vector<int32_t> gt = LanesOf<int32_t>(CmpGt32(va, vb)), eq = LanesOf<int32_t>(CmpEq32(va, vb));
    const std::vector<int16_t> gt16 = LanesOf<int16_t>(CmpGt16(va, vb)), eq16 = LanesOf<int16_t>(CmpEq16(va, vb));
    const std::vector<int32_t> sel_gt = LanesOf<int32_t>(SelectGt32(vno, vyes, va, vb));
    const std::vector<int32_t> sel_eq = LanesOf<int32_t>(SelectEq32(vno, vyes, va, vb));
    const std::vector<int32_t> inc = LanesOf<int32_t>(IncrementGt32(vno, va, vb));
    const std::vector<uint16_t> below = LanesOf<uint16_t>(AddOneBelowU16(VectorOf<V>(no), va, vb, Set16<V>(1)));
    const std::vector<uint16_t> no16 = LanesOf<uint16_t>(VectorOf<V>(no));
    const std::vector<uint8_t> blended = LanesOf<uint8_t>(Blend(vno, vyes, va));
    const std::vector<uint8_t> no8 = LanesOf<uint8_t>(vno), yes8 = LanesOf<uint8_t>(vyes), a8 = LanesOf<uint8_t>(va);
    bool all_eq = true;
    for (int32_t i = 0; i < kLanes; ++i) {
      ASSERT_EQ(gt[i], a[i] > b[i] ? -1 : 0);
      ASSERT_EQ(eq[i], a[i] == b[i] ? -1 : 0);
      ASSERT_EQ(sel_gt[i], a[i] > b[i] ? yes[i] : no[i]);
      ASSERT_EQ(sel_eq[i], a[i] == b[i] ? yes[i] : no[i]);
      ASSERT_EQ(inc[i], static_cast<int32_t>(static_cast<uint32_t>(no[i]) + (a[i] > b[i] ? 1 : 0)));
      all_eq = all_eq && a[i] == b[i];
    }
    for (size_t i = 0; i < a16.size(); ++i) {
      const int16_t sa = static_cast<int16_t>(a16[i]), sb = static_cast<int16_t>(b16[i]);
      ASSERT_EQ(gt16[i], sa > sb ? -1 : 0);
      ASSERT_EQ(eq16[i], sa == sb ? -1 : 0);
      ASSERT_EQ(below[i], static_cast<uint16_t>(no16[i] + (a16[i] < b16[i] ? 1 : 0)));
    }
    for (size_t i = 0; i < sizeof(V); ++i) ASSERT_EQ(blended[i], (a8[i] & 0x80) ? yes8[i] : no8[i]);
    EXPECT_EQ(AllEq32(va, vb), all_eq);
    EXPECT_TRUE(AllEq32(va, va));
    bool all_set = true, none_set = true;
    for (size_t i = 0; i < sizeof(V); ++i) {
      all_set = all_set && (a8[i] & yes8[i]) == yes8[i];
      none_set = none_set && (a8[i] & yes8[i]) == 0;
    }
    ASSERT_EQ(AllSet(va, vyes), all_set);
    ASSERT_EQ(NoneSet(va, vyes), none_set);
    ASSERT_TRUE(AllSet(Or(va, vyes), vyes));
    ASSERT_TRUE(NoneSet(AndNot(vyes, va), vyes));
    // One byte of the bits missing, or present.
    std::vector<uint8_t> one(sizeof(V), 0);
    one[rng() % sizeof(V)] = 0x80;
    ASSERT_FALSE(AllSet(AndNot(VectorOf<V>(one), Set32<V>(-1)), Set32<V>(-1)));
    ASSERT_FALSE(NoneSet(VectorOf<V>(one), Set32<V>(-1)));
    // Of two vectors, indices 0 .. 2N - 1.
    std::vector<int32_t> index(kLanes);
    for (int32_t& i : index) i = static_cast<int32_t>(rng() % (2 * kLanes));
    const std::vector<int32_t> picked =
        LanesOf<int32_t>(PermuteOfTwo32(va, vb, VectorOf<V>(index), Set32<V>(kLanes - 1)));
    for (int32_t i = 0; i < kLanes; ++i)
      ASSERT_EQ(picked[i], index[i] < kLanes ? a[index[i]] : b[index[i] - kLanes]) << index[i];
  }
}

}  // namespace simd_lanes_checks

#endif  // TESTS_TVHAL_SIMD_LANES_WIDTH_CHECKS_H
