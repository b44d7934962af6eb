#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dib_test_util.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_stretch_engine.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::RandomBitmap;

struct Job {
  int width, height;
  uint32_t flags;
};

// The stretches each thread runs over and over, in its own order: sizes met again reuse the plan the thread kept
// from the last stretch of that kind, others replace it.
const Job kJobs[] = {
    {150, 90, 0}, {150, 90, TVDIB_STRETCH_BILINEAR}, {37, 21, 0}, {-150, 90, TVDIB_STRETCH_NOSMOOTH},
    {150, 90, 0}, {200, 13, TVDIB_STRETCH_BICUBIC},  {37, 21, 0}, {150, -90, TVDIB_STRETCH_QUICK},
};

std::vector<uint8_t> Bytes(const CTV_DIBitmap& bitmap) {
  std::vector<uint8_t> bytes;
  const int row = bitmap.GetWidth() * bitmap.GetBPP() / 8;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* line = bitmap.GetScanline(y);
    bytes.insert(bytes.end(), line, line + row);
  }
  return bytes;
}

// Threads stretching at once keep their plans apart: each gets the pixels that one thread alone gets, whatever the
// others stretch meanwhile, and a thread that ends gives back the plan it kept.
TEST(StretchThreads, ThreadsStretchingAtOnceEachGetTheirOwnPixels) {
  BitmapPtr src = RandomBitmap(100, 60, TVDIB_Argb, 11);
  ASSERT_TRUE(src);
  std::vector<std::vector<uint8_t>> expected;
  for (const Job& job : kJobs) {
    BitmapPtr out(src->StretchTo(job.width, job.height, job.flags));
    ASSERT_TRUE(out);
    expected.push_back(Bytes(*out));
  }

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  constexpr int kJobCount = sizeof(kJobs) / sizeof(kJobs[0]);
  int mismatches[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kJobCount; ++i) {
          const int j = (i * (t + 1) + round) % kJobCount;
          BitmapPtr out(src->StretchTo(kJobs[j].width, kJobs[j].height, kJobs[j].flags));
          if (!out || Bytes(*out) != expected[j]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
