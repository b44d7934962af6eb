// The row kernels of path fills: every instruction-set version finds the same covered runs and paints the same
// pixels as the plain one, clears the rows it read, and touches no other pixel.
#include "gdi_mask_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tvisa/tv_isa.h"

namespace {

using gdi::MaskRowKernels;

// The levels this processor has, plain first.
std::vector<std::pair<TV_Isa, const MaskRowKernels*>> Levels() {
  std::vector<std::pair<TV_Isa, const MaskRowKernels*>> levels;
  for (TV_Isa level : {TV_Isa::Plain, TV_Isa::Sse41, TV_Isa::Avx2})
    if (const MaskRowKernels* kernels = gdi::MaskRowsAt(level)) levels.push_back({level, kernels});
  return levels;
}

// A mask of `rows` rows of `width` pixels laid out for the kernels, in runs whose lengths come from the seed: short
// and long ones, whole blocks, runs that touch the row's ends, and coverage values other than 255. Some rows have
// marks past their pixels, which the kernels must clear without painting them.
std::vector<uint8_t> MakeMask(std::mt19937& random, int width, int rows) {
  const size_t stride = gdi::MaskStride(width);
  std::vector<uint8_t> mask(stride * static_cast<size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = mask.data() + stride * static_cast<size_t>(r);
    const int style = static_cast<int>(random() % 4);
    bool covered = random() % 2 != 0;
    for (int x = 0; x < width;) {
      int length = 1 + static_cast<int>(random() % (style == 0 ? 3 : style == 1 ? 40 : 90));
      if (style == 3) length = 32;
      for (int i = 0; i < length && x < width; ++i, ++x)
        row[x] = covered ? static_cast<uint8_t>(1 + random() % 255) : 0;
      covered = !covered;
    }
    if (random() % 4 == 0)
      for (size_t x = static_cast<size_t>(width); x < stride; ++x)
        row[x] = static_cast<uint8_t>(random() % 2 ? 0xFF : 0);
  }
  return mask;
}

// The runs of a row as the plain arithmetic sees them.
std::vector<int32_t> RunsOf(const uint8_t* row, int width) {
  std::vector<int32_t> bounds;
  for (int x = 0; x < width;) {
    if (row[x] == 0) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < width && row[x] != 0) ++x;
    bounds.push_back(start);
    bounds.push_back(x);
  }
  return bounds;
}

TEST(GdiMaskRows, EveryLevelFindsTheRunsOfEveryRow) {
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    const int width = trial < 100 ? 1 + trial : 1 + static_cast<int>(random() % 700);
    const std::vector<uint8_t> source = MakeMask(random, width, 1);
    const std::vector<int32_t> expected = RunsOf(source.data(), width);
    for (const auto& level : Levels()) {
      std::vector<uint8_t> mask = source;
      // Room for width + 1 bounds, and one more that must stay as it was.
      std::vector<int32_t> bounds(static_cast<size_t>(width) + 2, -7);
      const int runs = level.second->runs(mask.data(), width, bounds.data());
      ASSERT_EQ(runs * 2, static_cast<int>(expected.size())) << TV_IsaName(level.first) << " width " << width;
      EXPECT_EQ(std::vector<int32_t>(bounds.begin(), bounds.begin() + runs * 2), expected)
          << TV_IsaName(level.first) << " width " << width;
      EXPECT_EQ(bounds.back(), -7) << TV_IsaName(level.first) << " width " << width;
      EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0)) << TV_IsaName(level.first) << " width " << width;
    }
  }
}

TEST(GdiMaskRows, AlternatingPixelsFillTheRoomForBoundsExactly) {
  for (int width : {1, 2, 31, 32, 33, 63, 64, 65, 255}) {
    const size_t stride = gdi::MaskStride(width);
    for (const auto& level : Levels()) {
      std::vector<uint8_t> mask(stride, 0);
      for (int x = 0; x < width; x += 2) mask[x] = 0xFF;
      std::vector<int32_t> bounds(static_cast<size_t>(width) + 1, -1);
      const int runs = level.second->runs(mask.data(), width, bounds.data());
      ASSERT_EQ(runs, (width + 1) / 2) << TV_IsaName(level.first) << " width " << width;
      for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(bounds[2 * i], 2 * i) << TV_IsaName(level.first) << " width " << width;
        EXPECT_EQ(bounds[2 * i + 1], 2 * i + 1) << TV_IsaName(level.first) << " width " << width;
      }
    }
  }
}

TEST(GdiMaskRows, EveryLevelPaintsTheCoveredPixelsAndNoOthers) {
  std::mt19937 random(77);
  const uint32_t pixel = 0x00C08040;
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 1 + static_cast<int>(random() % 300);
    const int rows = 1 + static_cast<int>(random() % 6);
    const std::vector<uint8_t> source = MakeMask(random, width, rows);
    const size_t stride = gdi::MaskStride(width);
    // Pixel rows wider than the mask, with two guard pixels on the left and three on the right; every other trial
    // the mask's rows go to the pixel rows from the last one up, as on a surface whose rows run upwards.
    const int pitch = width + 5;
    const bool upwards = trial % 2 != 0;
    auto rowOf = [&](int r) { return upwards ? rows - 1 - r : r; };
    std::vector<uint32_t> background(static_cast<size_t>(pitch) * rows);
    for (uint32_t& p : background) p = static_cast<uint32_t>(random());
    std::vector<uint32_t> expected = background;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < width; ++x)
        if (source[stride * r + x]) expected[static_cast<size_t>(rowOf(r)) * pitch + 2 + x] = pixel;
    for (const auto& level : Levels()) {
      std::vector<uint8_t> mask = source;
      std::vector<uint32_t> pixels = background;
      uint8_t* first = reinterpret_cast<uint8_t*>(pixels.data() + static_cast<size_t>(rowOf(0)) * pitch + 2);
      const ptrdiff_t step = (upwards ? -4 : 4) * static_cast<ptrdiff_t>(pitch);
      level.second->paint32(mask.data(), stride, width, rows, first, step, pixel);
      EXPECT_EQ(pixels, expected) << TV_IsaName(level.first) << " width " << width << " rows " << rows;
      EXPECT_EQ(mask, std::vector<uint8_t>(mask.size(), 0)) << TV_IsaName(level.first) << " width " << width;
    }
  }
}

TEST(GdiMaskRows, TheInstructionSetChoiceSelectsTheKernelsInUse) {
  // The fastest level the processor has, unless the cap (TV_SIMD_LEVEL, or a test) names a lower one.
  const TV_Isa saved = TV_IsaCap();
  for (TV_Isa cap : {TV_Isa::Plain, TV_Isa::Sse41, TV_Isa::Avx2, TV_Isa::Avx512, saved}) {
    TV_SetIsaForTesting(cap);
    TV_Isa expected = TV_Isa::Plain;
    for (const auto& level : Levels())
      if (level.first <= cap) expected = level.first;
    EXPECT_EQ(&gdi::MaskRows(), gdi::MaskRowsAt(expected)) << TV_IsaName(cap);
  }
}

}  // namespace
