#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "temp_folder.h"
#include "tvcrt/tv_stream.h"
#include "tvcrt/tvcrt_windows.h"

namespace {

using tvtest::CountingAllocator;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

std::vector<uint8_t> ReadAll(ITV_FileRead* stream) {
  std::vector<uint8_t> out(static_cast<size_t>(stream->GetSize()));
  if (!out.empty()) {
    EXPECT_TRUE(stream->ReadBlock(out.data(), 0, out.size()));
  }
  return out;
}

TEST(MemoryStream, RangeOverACallersBuffer) {
  std::vector<uint8_t> data = Pattern(1000);
  ITV_MemoryStream* stream = TV_CreateMemoryStream(data.data(), data.size());
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->IsConsecutive());
  EXPECT_EQ(stream->GetBuffer(), data.data());

  ASSERT_TRUE(stream->SetRange(100, 50));
  EXPECT_EQ(stream->GetSize(), 50);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_FALSE(stream->IsEOF());
  uint8_t buf[64];
  EXPECT_EQ(stream->ReadBlock(buf, 10), 10u);
  EXPECT_EQ(0, memcmp(buf, &data[100], 10));
  EXPECT_EQ(stream->GetPosition(), 10);
  // A sequential read stops at the range's end, and a positioned one reaching past it fails.
  EXPECT_EQ(stream->ReadBlock(buf, 64), 40u);
  EXPECT_EQ(0, memcmp(buf, &data[110], 40));
  EXPECT_TRUE(stream->IsEOF());
  EXPECT_EQ(stream->ReadBlock(buf, 1), 0u);
  EXPECT_FALSE(stream->ReadBlock(buf, 40, 20));
  EXPECT_TRUE(stream->ReadBlock(buf, 0, 50));
  EXPECT_EQ(0, memcmp(buf, &data[100], 50));

  const int64_t bad[][2] = {{-1, 1}, {0, -1}, {990, 11}, {1001, 0}, {INT64_MAX, INT64_MAX}, {1, INT64_MAX}};
  for (const auto& r : bad) EXPECT_FALSE(stream->SetRange(r[0], r[1])) << r[0] << ", " << r[1];

  stream->ClearRange();
  EXPECT_EQ(stream->GetSize(), 1000);
  EXPECT_EQ(stream->GetPosition(), 150);
  stream->Release();
}

TEST(MemoryStream, BlockListGrowsByZeroedBlocks) {
  CountingAllocator allocator;
  ITV_MemoryStream* stream = TV_CreateMemoryStream(false, allocator.get());
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->IsConsecutive());
  EXPECT_EQ(stream->GetBuffer(), nullptr);
  const char ten[] = "0123456789";
  ASSERT_TRUE(stream->WriteBlock(ten, 70000, 10));
  EXPECT_EQ(stream->GetSize(), 70010);
  EXPECT_EQ(stream->GetPosition(), 70010);
  size_t blocks = 0;
  for (uint32_t size : allocator.sizes) blocks += size == 0x10000;
  EXPECT_EQ(blocks, 2u);

  std::vector<uint8_t> all = ReadAll(stream);
  ASSERT_EQ(all.size(), 70010u);
  EXPECT_EQ(std::vector<uint8_t>(70000, 0), std::vector<uint8_t>(all.begin(), all.begin() + 70000));
  EXPECT_EQ(0, memcmp(&all[70000], ten, 10));

  // A write across the boundary of two blocks.
  std::vector<uint8_t> data = Pattern(300);
  ASSERT_TRUE(stream->WriteBlock(data.data(), 65536 - 100, data.size()));
  EXPECT_EQ(stream->GetSize(), 70010);
  std::vector<uint8_t> back(300);
  ASSERT_TRUE(stream->ReadBlock(back.data(), 65536 - 100, back.size()));
  EXPECT_EQ(back, data);
  stream->Release();
  EXPECT_EQ(allocator.live.size(), 0u);
}

// Writes that land inside blocks the stream already has still count as data: appends follow one another.
TEST(MemoryStream, WritesInsideExistingBlocksRaiseTheSize) {
  for (bool consecutive : {false, true}) {
    SCOPED_TRACE(consecutive ? "consecutive" : "block list");
    ITV_MemoryStream* stream = TV_CreateMemoryStream(consecutive);
    ASSERT_NE(stream, nullptr);
    ITV_FileWrite* writer = stream;
    ASSERT_TRUE(writer->WriteBlock("abc", 3));
    ASSERT_TRUE(writer->WriteBlock("defg", 4));
    ASSERT_TRUE(writer->WriteBlock("h", 1));
    EXPECT_EQ(stream->GetSize(), 8);
    std::vector<uint8_t> all = ReadAll(stream);
    EXPECT_EQ(std::string(all.begin(), all.end()), "abcdefgh");
    // Writing inside the data changes bytes and keeps the size.
    ASSERT_TRUE(stream->WriteBlock("XY", 2, 2));
    EXPECT_EQ(stream->GetSize(), 8);
    all = ReadAll(stream);
    EXPECT_EQ(std::string(all.begin(), all.end()), "abXYefgh");
    stream->Release();
  }
}

TEST(MemoryStream, ConsecutiveGrowthFollowsTheBlockSize) {
  struct Case {
    bool estimate;
    std::vector<uint32_t> buffers;  // sizes asked for the buffer, in order
    int reallocs;
  };
  const Case cases[] = {
      {false, {0x10000}, 0},     // the end of the write rounded up to 64 KB
      {true, {4096, 8192}, 1},  // EstimateSize (0, 0): a first buffer of 4096, then steps of 4096
  };
  std::vector<uint8_t> data = Pattern(5000);
  for (const Case& c : cases) {
    CountingAllocator allocator;
    ITV_MemoryStream* stream = TV_CreateMemoryStream(true, allocator.get());
    ASSERT_NE(stream, nullptr);
    if (c.estimate) stream->EstimateSize(0, 0);
    ASSERT_TRUE(stream->WriteBlock(data.data(), 0, data.size()));
    std::vector<uint32_t> buffers;  // leaving out the stream object and its block list
    for (uint32_t size : allocator.sizes)
      if (size >= 4096) buffers.push_back(size);
    EXPECT_EQ(buffers, c.buffers);
    EXPECT_EQ(allocator.reallocs, c.reallocs);
    EXPECT_EQ(stream->GetSize(), 5000);
    EXPECT_EQ(0, memcmp(stream->GetBuffer(), data.data(), data.size()));
    // Bytes past the data in a grown buffer are zero, so a later write past the end leaves a zero gap.
    ASSERT_TRUE(stream->WriteBlock("z", 6000, 1));
    std::vector<uint8_t> all = ReadAll(stream);
    EXPECT_EQ(std::vector<uint8_t>(1000, 0), std::vector<uint8_t>(all.begin() + 5000, all.begin() + 6000));
    stream->Release();
    EXPECT_EQ(allocator.live.size(), 0u);
  }
}

TEST(MemoryStream, EstimateSizeSetsBlockSizeOnlyBeforeTheFirstBlock) {
  CountingAllocator allocator;
  ITV_MemoryStream* stream = TV_CreateMemoryStream(false, allocator.get());
  stream->EstimateSize(0, 10000);
  ASSERT_TRUE(stream->WriteBlock("a", 0, 1));
  stream->EstimateSize(0, 50000);  // too late: the blocks are 10000 bytes
  ASSERT_TRUE(stream->WriteBlock("b", 15000, 1));
  std::vector<uint32_t> blocks;
  for (uint32_t size : allocator.sizes)
    if (size >= 4096) blocks.push_back(size);
  EXPECT_EQ(blocks, (std::vector<uint32_t>{10000, 10000}));
  stream->Release();
}

TEST(MemoryStream, NeverReallocatesABufferItDoesNotOwn) {
  CountingAllocator allocator;
  // The caller's buffer lives on the stack: any realloc or free of it would be caught.
  uint8_t mine[16];
  memcpy(mine, "0123456789abcdef", 16);
  ITV_MemoryStream* stream = TV_CreateMemoryStream(mine, sizeof(mine), false, allocator.get());
  ASSERT_NE(stream, nullptr);
  // Within the buffer the stream writes in place.
  ASSERT_TRUE(stream->WriteBlock("AB", 0, 2));
  EXPECT_EQ(0, memcmp(mine, "AB23456789abcdef", 16));
  EXPECT_EQ(stream->GetBuffer(), mine);
  // Beyond it the data moves into a buffer of the stream's own.
  ASSERT_TRUE(stream->WriteBlock("XYZ", 16, 3));
  EXPECT_NE(stream->GetBuffer(), mine);
  EXPECT_EQ(allocator.reallocs, 0);
  EXPECT_EQ(0, memcmp(mine, "AB23456789abcdef", 16));
  std::vector<uint8_t> all = ReadAll(stream);
  EXPECT_EQ(std::string(all.begin(), all.end()), "AB23456789abcdefXYZ");
  stream->Release();
  EXPECT_EQ(allocator.live.size(), 0u);
}

TEST(MemoryStream, TakesOverAndFreesBuffers) {
  CountingAllocator allocator;
  uint8_t* given = static_cast<uint8_t*>(allocator.get()->m_Alloc(allocator.get(), 8));
  memcpy(given, "abcdefgh", 8);
  ITV_MemoryStream* stream = TV_CreateMemoryStream(given, 8, true, allocator.get());
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->WriteBlock("ij", 8, 2));  // its own buffer now: reallocated in place or moved
  EXPECT_EQ(allocator.reallocs, 1);

  // Attaching a new buffer frees the one the stream owned.
  uint8_t* grown = stream->GetBuffer();
  uint8_t* next = static_cast<uint8_t*>(allocator.get()->m_Alloc(allocator.get(), 4));
  memcpy(next, "wxyz", 4);
  stream->AttachBuffer(next, 4, true);
  EXPECT_EQ(allocator.live.count(grown), 0u);
  EXPECT_EQ(stream->GetSize(), 4);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->GetBuffer(), next);

  // Attaching the buffer it already holds keeps it.
  stream->AttachBuffer(next, 4, true);
  EXPECT_EQ(allocator.live.count(next), 1u);

  // Detaching hands the buffer to the caller and leaves an empty block-list stream.
  stream->DetachBuffer();
  EXPECT_FALSE(stream->IsConsecutive());
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->GetBuffer(), nullptr);
  EXPECT_EQ(allocator.live.count(next), 1u);
  allocator.get()->m_Free(allocator.get(), next);
  // Detaching and attaching do nothing on a block-list stream.
  stream->AttachBuffer(nullptr, 0, false);
  EXPECT_FALSE(stream->IsConsecutive());
  ASSERT_TRUE(stream->WriteBlock("q", 0, 1));
  stream->DetachBuffer();
  EXPECT_EQ(stream->GetSize(), 1);
  stream->Release();
  EXPECT_EQ(allocator.live.size(), 0u);
}

TEST(MemoryStream, RefusesSizesAndOffsetsPast32Bits) {
  uint8_t byte = 0;
  EXPECT_EQ(TV_CreateMemoryStream(&byte, size_t{0x100000000}), nullptr);
  EXPECT_EQ(TV_CreateMemoryStream(nullptr, 1), nullptr);
  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  ASSERT_TRUE(stream->WriteBlock("abcd", 0, 4));
  uint8_t buf[4];
  struct Case {
    int64_t offset;
    size_t size;
  };
  const Case cases[] = {{0xFFFFFFFFll, 1}, {0x100000000ll, 1}, {INT64_MAX, 1}, {-1, 1}, {0, size_t{0x100000000}},
                        {INT64_MAX - 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_FALSE(stream->WriteBlock("x", c.offset, c.size));
    EXPECT_FALSE(stream->ReadBlock(buf, c.offset, c.size));
  }
  EXPECT_FALSE(stream->WriteBlock(nullptr, 0, 1));
  EXPECT_FALSE(stream->WriteBlock("x", 0, 0));
  EXPECT_FALSE(stream->ReadBlock(nullptr, 0, 1));
  EXPECT_FALSE(stream->ReadBlock(buf, 0, 0));
  EXPECT_EQ(stream->GetSize(), 4);
  stream->Release();
}

TEST(MemoryStream, FailedGrowthKeepsTheData) {
  for (bool consecutive : {false, true}) {
    SCOPED_TRACE(consecutive ? "consecutive" : "block list");
    CountingAllocator allocator;
    ITV_MemoryStream* stream = TV_CreateMemoryStream(consecutive, allocator.get());
    ASSERT_TRUE(stream->WriteBlock("abc", 0, 3));
    // A block list gets one more block and then no more; the consecutive buffer cannot grow at all.
    allocator.failAfter = consecutive ? 0 : 1;
    std::vector<uint8_t> big = Pattern(3 * 0x10000);
    EXPECT_FALSE(stream->WriteBlock(big.data(), 3, big.size()));
    allocator.failAfter = -1;
    EXPECT_EQ(stream->GetSize(), 3);
    std::vector<uint8_t> all = ReadAll(stream);
    EXPECT_TRUE(all.size() == 3 && memcmp(all.data(), "abc", 3) == 0);
    // The stream goes on working once memory is back.
    ASSERT_TRUE(stream->WriteBlock(big.data(), 3, big.size()));
    EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(3 + big.size()));
    stream->Release();
    EXPECT_EQ(allocator.live.size(), 0u);
  }
}

TEST(MemoryStream, AppendWithARangeGoesToTheRangeEnd) {
  std::vector<uint8_t> data(20, '.');
  ITV_MemoryStream* stream = TV_CreateMemoryStream(data.data(), data.size());
  ASSERT_TRUE(stream->SetRange(4, 6));
  ITV_FileWrite* writer = stream;
  ASSERT_TRUE(writer->WriteBlock("AB", 2));
  EXPECT_EQ(std::string(data.begin(), data.end()), "..........AB........");
  stream->Release();
}

TEST(MemoryStream, RetainAndReleaseDestroyOnce) {
  CountingAllocator allocator;
  ITV_MemoryStream* stream = TV_CreateMemoryStream(false, allocator.get());
  ASSERT_TRUE(stream->WriteBlock("a", 0, 1));
  EXPECT_EQ(stream->Retain(), static_cast<ITV_FileStream*>(stream));
  stream->Release();
  EXPECT_GT(allocator.live.size(), 0u);
  EXPECT_EQ(stream->GetSize(), 1);
  ITV_FileWrite* writer = stream;
  writer->Release();  // the write side's Release is the same count
  EXPECT_EQ(allocator.live.size(), 0u);
}

TEST(MemoryStream, SharedBetweenThreads) {
  ITV_MemoryStream* stream = TV_CreateMemoryStream(false);
  const int kThreads = 4, kRecords = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([stream, t] {
      ITV_FileStream* mine = stream->Retain();
      for (int i = 0; i < kRecords; ++i) {
        uint32_t record[2] = {static_cast<uint32_t>(t), static_cast<uint32_t>(i)};
        ITV_FileWrite* writer = mine;
        ASSERT_TRUE(writer->WriteBlock(record, sizeof(record)));
      }
      mine->Release();
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(stream->GetSize(), int64_t{kThreads} * kRecords * 8);
  // Every record arrived whole, and each thread's records in order.
  std::vector<uint8_t> all = ReadAll(stream);
  std::vector<int> next(kThreads, 0);
  for (size_t at = 0; at < all.size(); at += 8) {
    uint32_t record[2];
    memcpy(record, &all[at], 8);
    ASSERT_LT(record[0], static_cast<uint32_t>(kThreads));
    EXPECT_EQ(record[1], static_cast<uint32_t>(next[record[0]]++));
  }
  stream->Release();
}

}  // namespace
