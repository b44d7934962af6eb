/*
 * Checks the tv_extension memory primitives (copy, compare, 32-bit and 8-bit fill, overlapping
 * move) against expected bytes. Each test lays data out in a Scratch buffer and shifts the start
 * pointers by small offsets, so that every alignment of source and destination is tried. It then
 * checks the bytes inside the count and the untouched bytes around it. The null-pointer cases run
 * under ScopedAssertCapture, which records each reported assertion expression in order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/tv_extension.h"

namespace {

// A 4-byte aligned scratch area so that tests can pick any alignment by offset.
struct alignas(16) Scratch {
  // 64 bytes leave room for an offset of up to 3, the longest count of 31 and the byte after it,
  // and for 20-byte moves shifted by up to 8.
  uint8_t bytes[64];
};

// With a count of zero even null pointers raise no report: the copy, fills and move return the
// destination as given, here null, and the compare returns 0.
TEST(MemoryPrimitives, ZeroCountWithNullPointersReturnsAtOnce) {
  EXPECT_EQ(TV_memcpy32(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(TV_memcmp32(nullptr, nullptr, 0), 0);
  EXPECT_EQ(TV_memset32(nullptr, 7, 0), nullptr);
  EXPECT_EQ(TV_memset8(nullptr, 7, 0), nullptr);
  EXPECT_EQ(TV_memmove32(nullptr, nullptr, 0), nullptr);
}

// The reports arrive in call order, so index 0, 1 and 2 match the three calls below; buf[0] still
// being 1 shows the copy with a null source wrote nothing, although it returned buf.
TEST(MemoryPrimitives, NullPointerWithCountIsReportedAndDoesNothing) {
  tvtest::ScopedAssertCapture capture;
  uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(TV_memcpy32(buf, nullptr, 4), buf);
  EXPECT_EQ(TV_memcmp32(nullptr, buf, 4), 0);
  EXPECT_EQ(TV_memset32(nullptr, 0, 4), nullptr);
  ASSERT_EQ(capture.count(), 3u);
  EXPECT_EQ(capture.reports()[0].expression, "dst != NULL && src != NULL");
  EXPECT_EQ(capture.reports()[1].expression, "buf1 != NULL && buf2 != NULL");
  EXPECT_EQ(capture.reports()[2].expression, "dst != NULL");
  EXPECT_EQ(capture.reports()[0].file, "tv_extension");
  EXPECT_EQ(buf[0], 1);
}

TEST(MemoryPrimitives, CopyGivesTheSameBytesAtEveryAlignment) {
  Scratch src, dst;
  // i * 7 + 1 gives neighbouring bytes different values (1, 8, 15, ...), so a copy from a wrong
  // offset does not match, and none of the first 64 bytes is 0.
  for (int i = 0; i < 64; ++i) src.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int so = 0; so < 4; ++so)
    for (int d = 0; d < 4; ++d)
      for (uint32_t n : {1u, 3u, 4u, 5u, 31u}) {
        // Clearing dst before each case lets the zero at d + n show whether the copy ran past n,
        // since no source byte it could copy is 0.
        std::memset(dst.bytes, 0, sizeof dst.bytes);
        EXPECT_EQ(TV_memcpy32(dst.bytes + d, src.bytes + so, n), dst.bytes + d);
        EXPECT_EQ(std::memcmp(dst.bytes + d, src.bytes + so, n), 0);
        EXPECT_EQ(dst.bytes[d + n], 0) << "wrote past the count";
      }
}

// The signs follow from reading bytes as int8_t: 0x80 is -128 and 0xFF is -1, so 0x80 < 0x01 and
// 0x7F > 0x80; the 7- and 9-byte rows use counts that are not multiples of 4.
TEST(MemoryPrimitives, CompareReadsBytesAsSigned) {
  struct Case {
    std::vector<uint8_t> a, b;
    int sign;
  } cases[] = {
      {{0x80}, {0x01}, -1},                                  // 0x80 is -128
      {{0x01}, {0x80}, 1},
      {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, 0},      // 7 equal bytes
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, -1},
      {{0xFF, 0}, {0x00, 0}, -1},                            // -1 < 0
      {{0x7F}, {0x80}, 1},
  };
  for (const Case& c : cases) {
    Scratch a, b;
    std::memcpy(a.bytes, c.a.data(), c.a.size());
    std::memcpy(b.bytes, c.b.data(), c.b.size());
    int32_t r = TV_memcmp32(a.bytes, b.bytes, static_cast<uint32_t>(c.a.size()));
    // (r > 0) - (r < 0) folds any magnitude to -1, 0 or 1, so only the sign is checked here.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Unaligned gives the same answer.
    Scratch ua, ub;
    // Offsets 1 and 2 misalign the two buffers differently, and the result must equal r exactly,
    // not only in sign.
    std::memcpy(ua.bytes + 1, c.a.data(), c.a.size());
    std::memcpy(ub.bytes + 2, c.b.data(), c.b.size());
    EXPECT_EQ(TV_memcmp32(ua.bytes + 1, ub.bytes + 2, static_cast<uint32_t>(c.a.size())), r);
  }
  uint8_t x = 0x80, y = 0x01;
  // The result is the difference of the first differing signed bytes: -128 - 1 = -129.
  EXPECT_EQ(TV_memcmp32(&x, &y, 1), -129);
}

// In every row the bytes at Scratch offsets 4 to 7 hold 44 33 22 11 and each other filled byte is
// the low byte 0x44, including the whole word at 0 to 3 when the fill starts at 0.
TEST(MemoryPrimitives, Set32FillsHeadAndTailWithTheLowByte) {
  struct Case {
    int offset;
    uint32_t count;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, 8, {0x44, 0x44, 0x44, 0x44, 0x44, 0x33, 0x22, 0x11}},
      {1, 8, {0x44, 0x44, 0x44, 0x44, 0x33, 0x22, 0x11, 0x44}},
      {3, 6, {0x44, 0x44, 0x33, 0x22, 0x11, 0x44}},
      {0, 3, {0x44, 0x44, 0x44}},
      {2, 2, {0x44, 0x44}},
      {0, 10, {0x44, 0x44, 0x44, 0x44, 0x44, 0x33, 0x22, 0x11, 0x44, 0x44}},
  };
  for (const Case& c : cases) {
    Scratch s;
    // 0xEE differs from every byte of the value, so a write before or after the range shows.
    std::memset(s.bytes, 0xEE, sizeof s.bytes);
    TV_memset32(s.bytes + c.offset, 0x11223344, c.count);
    EXPECT_EQ(std::vector<uint8_t>(s.bytes + c.offset, s.bytes + c.offset + c.count), c.expected)
        << "offset " << c.offset << " count " << c.count;
    EXPECT_EQ(s.bytes[c.offset + c.count], 0xEE);
    // At offset 0 there is no byte before the fill inside the buffer to check.
    if (c.offset) {
      EXPECT_EQ(s.bytes[c.offset - 1], 0xEE);
    }
  }
}

TEST(MemoryPrimitives, Set8FillsEveryByteAtAnyAlignment) {
  for (int offset = 0; offset < 4; ++offset) {
    Scratch s;
    std::memset(s.bytes, 0, sizeof s.bytes);
    TV_memset8(s.bytes + offset, 0xAB, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.bytes[offset + i], 0xAB);
    EXPECT_EQ(s.bytes[offset + 5], 0);
  }
}

// Shifts below, at and above 4 give overlaps smaller than, equal to and larger than a 32-bit word;
// only a copy that handles the overlap ends with the original 0 to 19 at the new place.
TEST(MemoryPrimitives, MoveHandlesOverlapsBothWays) {
  for (int shift : {1, 2, 3, 4, 5, 8}) {
    // Destination above the source.
    Scratch s;
    for (int i = 0; i < 64; ++i) s.bytes[i] = static_cast<uint8_t>(i);
    TV_memmove32(s.bytes + shift, s.bytes, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s.bytes[shift + i], i) << "shift " << shift;
    // Source above the destination.
    for (int i = 0; i < 64; ++i) s.bytes[i] = static_cast<uint8_t>(i);
    TV_memmove32(s.bytes, s.bytes + shift, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s.bytes[i], shift + i) << "shift " << shift;
  }
}

}  // namespace
