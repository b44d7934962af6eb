#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "tvcodec/codec/codec_cmyk.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb Convert(int c, int m, int y, int k) {
  uint8_t r = 1, g = 2, b = 3;
  Codec_CmykToRgbTable(static_cast<uint8_t>(c), static_cast<uint8_t>(m), static_cast<uint8_t>(y),
                       static_cast<uint8_t>(k), &r, &g, &b);
  return {r, g, b};
}

#define EXPECT_RGB(expected, actual)        \
  do {                                      \
    const Rgb e_ = (expected);              \
    const Rgb a_ = (actual);                \
    EXPECT_EQ(e_.r, a_.r) << "red";         \
    EXPECT_EQ(e_.g, a_.g) << "green";       \
    EXPECT_EQ(e_.b, a_.b) << "blue";        \
  } while (0)

TEST(CmykTable, GridHoldsTheFixedRows) {
  struct Row {
    int c, m, y, k;
    Rgb rgb;
  };
  const Row rows[] = {
      {0, 0, 0, 0, {255, 255, 255}}, {0, 0, 0, 3, {173, 174, 178}}, {0, 0, 0, 4, {147, 149, 152}},
      {0, 0, 0, 7, {69, 70, 71}},    {0, 0, 0, 8, {34, 30, 31}},    {1, 0, 0, 0, {219, 242, 252}},
      {7, 0, 0, 0, {0, 181, 240}},   {8, 0, 0, 0, {0, 174, 239}},   {0, 8, 0, 0, {237, 0, 140}},
      {0, 0, 8, 0, {255, 241, 0}},   {8, 8, 8, 0, {54, 53, 57}},    {4, 4, 4, 4, {82, 74, 71}},
      {8, 8, 8, 8, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    const int entry = ((row.c * 9 + row.m) * 9 + row.y) * 9 + row.k;
    SCOPED_TRACE(testing::Message() << row.c << "," << row.m << "," << row.y << "," << row.k);
    EXPECT_RGB(row.rgb, (Rgb{g_Codec_CmykGrid[3 * entry], g_Codec_CmykGrid[3 * entry + 1],
                             g_Codec_CmykGrid[3 * entry + 2]}));
  }
}

TEST(CmykTable, FirstCallOfAThreadAnswersNoInkAsWhite) {
  Rgb result{};
  std::thread([&] { result = Convert(0, 0, 0, 0); }).join();
  EXPECT_RGB((Rgb{255, 255, 255}), result);
}

TEST(CmykTable, EdgeValues) {
  struct Case {
    int c, m, y, k;
    Rgb rgb;
  };
  const Case cases[] = {
      {0, 0, 0, 255, {35, 31, 32}},        // nearest k index 8, interpolated toward 7
      {255, 0, 0, 0, {0, 174, 239}},       //
      {255, 255, 255, 255, {0, 0, 0}},     //
      {15, 0, 0, 0, {238, 248, 253}},      // nearest c index 0, neighbour 1
      {16, 0, 0, 0, {237, 248, 253}},      // nearest c index 1, neighbour 0
      {128, 128, 128, 128, {82, 74, 71}},  // exactly on index 4 of every ink
      {0, 0, 0, 0, {255, 255, 255}},       //
      {0, 0, 0, 96, {173, 174, 178}},      // exactly on k index 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << "," << c.m << "," << c.y << "," << c.k);
    EXPECT_RGB(c.rgb, Convert(c.c, c.m, c.y, c.k));
  }
}

TEST(CmykTable, RepeatedInputAnswersTheSameAndANewInputReplacesIt) {
  const Rgb first = Convert(10, 20, 30, 40);
  EXPECT_RGB(first, Convert(10, 20, 30, 40));
  const Rgb other = Convert(200, 100, 50, 25);
  EXPECT_RGB(other, Convert(200, 100, 50, 25));
  EXPECT_RGB(first, Convert(10, 20, 30, 40));
  EXPECT_FALSE(first.r == other.r && first.g == other.g && first.b == other.b);
}

// The interpolated sum is clamped on both sides. The interpolation is not continuous where the nearest grid index
// changes, but one more unit of any ink moves a channel by far less than a sum wrapping past 0 or 255 would (the
// sweep meets sums below zero in dark colours).
TEST(CmykTable, OneInkStepNeverJumps) {
  int worst = 0;
  for (int c = 0; c < 256; c += 15)
    for (int m = 0; m < 256; m += 15)
      for (int y = 0; y < 256; y += 15)
        for (int k = 0; k < 255; k += 3) {
          const Rgb here = Convert(c, m, y, k);
          const Rgb steps[] = {Convert(c + (c < 255), m, y, k), Convert(c, m + (m < 255), y, k),
                               Convert(c, m, y + (y < 255), k), Convert(c, m, y, k + 1)};
          for (const Rgb& s : steps) {
            worst = std::max(worst, std::abs(s.r - here.r));
            worst = std::max(worst, std::abs(s.g - here.g));
            worst = std::max(worst, std::abs(s.b - here.b));
          }
        }
  EXPECT_LE(worst, 32);
}

// Each thread keeps its own last conversion, so threads converting different colours never see each other's.
TEST(CmykTable, ThreadsKeepTheirOwnLastConversion) {
  const Rgb a = Convert(0, 0, 0, 255);
  const Rgb b = Convert(255, 0, 0, 0);
  bool mismatch[2] = {false, false};
  auto run = [&](int index) {
    for (int i = 0; i < 20000; ++i) {
      const bool useA = ((i + index) & 1) != 0;
      const Rgb r = useA ? Convert(0, 0, 0, 255) : Convert(255, 0, 0, 0);
      const Rgb& want = useA ? a : b;
      if (r.r != want.r || r.g != want.g || r.b != want.b) mismatch[index] = true;
    }
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  EXPECT_FALSE(mismatch[0]);
  EXPECT_FALSE(mismatch[1]);
}

}  // namespace
