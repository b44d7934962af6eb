#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "png_test_util.h"
#include "tvcodec/recording_heap.h"
#include "tvge/ge/tv_dib.h"

namespace {

using pngtest::Bytes;
using pngtest::Image;

// libpng's own verdict on a file, through the simplified API: "" when it reads the whole image.
std::string ReferenceError(const Bytes& file) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  }
  const std::string message = PNG_IMAGE_FAILED(image) ? image.message : "";
  png_image_free(&image);
  return message;
}

// Runs the file through the pull decoder (rows and whole image) and push decoding, each with a fresh module so
// that a failure shows its own message; each failure must leave one. Returns the number of ways that succeeded.
int DecodeEveryWay(const Bytes& file) {
  int successes = 0;
  Image image;
  for (pngtest::PullMode mode : {pngtest::PullMode::kRows, pngtest::PullMode::kWholeImage}) {
    CCodec_PngModule module;
    if (pngtest::PullLikePictureControl(&module, file, mode, &image))
      ++successes;
    else
      EXPECT_STRNE(module.GetLastError(), "");
  }
  for (size_t piece : {size_t(1), size_t(4096)}) {
    CCodec_PngModule module;
    if (pngtest::PushDecode(&module, file, piece, 6, &image)) ++successes;
  }
  return successes;
}

TEST(PngFailure, InvalidFilesFailWithLibpngsMessage) {
  TV_REQUIRE_TESTDATA();
  const std::vector<std::string> files = pngtest::InvalidPngs();
  ASSERT_GE(files.size(), 5u);
  CCodec_PngModule module;
  int rejected = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(pngtest::BaseName(path));
    const Bytes file = pngtest::Load(path);
    const std::string expected = ReferenceError(file);
    Image image;
    const bool rows = pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kRows, &image);
    const std::string rows_message = module.GetLastError();
    const bool whole = pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kWholeImage, &image);
    const std::string whole_message = module.GetLastError();
    const bool push = pngtest::PushDecode(&module, file, 4096, 2, &image);
    const std::string push_message = module.GetLastError();
    if (expected.empty()) continue;
    ++rejected;
    EXPECT_FALSE(rows);
    EXPECT_FALSE(whole);
    EXPECT_FALSE(push);
    EXPECT_EQ(rows_message, expected);
    EXPECT_EQ(whole_message, expected);
    EXPECT_EQ(push_message, expected);
  }
  EXPECT_GE(rejected, 2);
}

TEST(PngFailure, TruncatedFiles) {
  TV_REQUIRE_TESTDATA();
  // Every length of a few files of different kinds; every 37th length of the others.
  const std::vector<std::string> every = {"basn3p04-31i.png", "basn6a16.png", "ftbbn0g04.png", "basn0g01.png"};
  for (const std::string& path : pngtest::TestdataPngs()) {
    const std::string name = pngtest::BaseName(path);
    SCOPED_TRACE(name);
    const Bytes file = pngtest::Load(path);
    const size_t step = std::find(every.begin(), every.end(), name) != every.end() ? 1 : 37;
    for (size_t length = 0; length < file.size(); length += step) {
      const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      Image image;
      CCodec_PngModule module;
      // Without its end no file reads whole.
      EXPECT_FALSE(pngtest::PullLikePictureControl(&module, prefix, pngtest::PullMode::kWholeImage, &image)) << length;
      EXPECT_STREQ(module.GetLastError(), length < 8 ? "Read Error" : "Read Error, Not Enough Buffer") << length;
      DecodeEveryWay(prefix);
    }
  }
}

TEST(PngFailure, CorruptedFiles) {
  TV_REQUIRE_TESTDATA();
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const std::string& path : pngtest::TestdataPngs()) {
    SCOPED_TRACE(pngtest::BaseName(path));
    const Bytes file = pngtest::Load(path);
    for (int round = 0; round < 40; ++round) {
      Bytes damaged = file;
      const int flips = 1 + static_cast<int>(next() % 3);
      for (int i = 0; i < flips; ++i)
        damaged[8 + next() % (damaged.size() - 8)] ^= static_cast<uint8_t>(1 + next() % 255);
      DecodeEveryWay(damaged);
    }
  }
}

TEST(PngFailure, ChunkLengthsBeyondTheFile) {
  // A chunk that claims more bytes than the stream holds: the read callback refuses, nothing is read beyond.
  Bytes file = pngtest::MakePng(pngtest::PngFixture());
  ASSERT_GT(file.size(), 40u);
  file[33] = 0x7F;  // the length of the chunk after IHDR
  CCodec_PngModule module;
  Image image;
  EXPECT_FALSE(pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kRows, &image));
  EXPECT_STRNE(module.GetLastError(), "");
}

TEST(PngFailure, AHugeChunkLengthReservesNoHugeBlock) {
  // A text chunk after the header that claims two gigabytes, in a file of a few dozen bytes.
  Bytes file = pngtest::MakePng(pngtest::PngFixture());
  file.resize(33);
  const uint8_t chunk[] = {0x7E, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'a', 'b', 'c'};
  file.insert(file.end(), chunk, chunk + sizeof(chunk));
  CCodec_PngModule module;
  tvtest::RecordingHeap heap;
  Image image;
  EXPECT_FALSE(pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kRows, &image));
  EXPECT_STREQ(module.GetLastError(), "Read Error, Not Enough Buffer");
  EXPECT_FALSE(pngtest::PushDecode(&module, file, 5, 2, &image));
  EXPECT_LT(heap.largest(), 1u << 20);
}

TEST(PngFailure, EveryAllocationMayFail) {
  // libpng's memory comes from the core memory manager: each of its requests, and each of the module's, can be
  // made to fail, and the operation then fails without leaking.
  const Bytes file = pngtest::MakePng(pngtest::PngFixture());
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  ASSERT_TRUE(bitmap && bitmap->Create(6, 5, TVDIB_Argb));
  int failed_runs = 0;
  bool completed = false;
  for (int successes = 0; !completed && successes < 400; ++successes) {
    CCodec_PngModule module;
    Image image;
    bool done = true;
    int failures = 0;
    {
      tvtest::RecordingHeap heap;
      heap.FailAfter(successes);
      done = pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kWholeImage, &image) && done;
      done = pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kRows, &image) && done;
      done = pngtest::PushDecode(&module, file, 7, 6, &image) && done;
      uint8_t* buffer = nullptr;
      uint32_t size = 0;
      done = module.Encode(bitmap, buffer, size, 1, nullptr) && done;
      if (buffer) TV_Free(buffer, 0);
      failures = heap.failures();
      EXPECT_EQ(heap.live(), 0) << successes;
    }
    completed = failures == 0;
    EXPECT_EQ(done, completed) << successes;
    failed_runs += !completed;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failed_runs, 10);
  delete bitmap;
}

}  // namespace
