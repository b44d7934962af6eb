/*
 * Tests the ITV_FileRead, ITV_FileWrite and ITV_FileStream objects made by TV_CreateFileRead,
 * TV_CreateFileWrite and TV_CreateFileStream over real files in a TempFolder. The tests check
 * several things: failures leave no blocks behind, going by CountingAllocator's live set; SetRange
 * narrows positions and sizes to a window of the file; and positioned reads reach, cross or pass
 * the end, also of a file cut short while open. They also cover appends and offset writes, Retain
 * and Release through either side of a stream, and appends from several threads through one shared
 * stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "temp_folder.h"
#include "tvcrt/tv_stream.h"

namespace {

using tvtest::CountingAllocator;
using tvtest::TempFolder;

// Byte i is i * 7 + 3 kept to 8 bits, so the pattern repeats only every 256 bytes and a read from
// a nearby wrong offset fails the comparison.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST(FileStream, MissingFileGivesNullAndLeavesNothing) {
  TempFolder dir;
  CountingAllocator allocator;
  // Each refused create returns null and frees what it allocated, so live ends empty while allocs
  // shows requests were made.
  EXPECT_EQ(TV_CreateFileRead(dir.File("missing").c_str(), allocator.get()), nullptr);
  EXPECT_EQ(TV_CreateFileRead(u"/nonexistent-folder/x", allocator.get()), nullptr);
  // The subfolder "none" does not exist, so the write side cannot create x in it.
  EXPECT_EQ(TV_CreateFileWrite(dir.File("none/x").c_str(), allocator.get()), nullptr);
  EXPECT_EQ(allocator.live.size(), 0u);
  EXPECT_GT(allocator.allocs, 0);  // the file-access objects were made and given back
  // Without memory nothing is opened or left open.
  TempFolder::Put(dir.File("there"), "x");
  // failAfter 0 refuses every request and 1 lets only the first succeed, so failure is tried at
  // both of the first two requests.
  for (int fail = 0; fail < 2; ++fail) {
    allocator.failAfter = fail;
    EXPECT_EQ(TV_CreateFileRead(dir.File("there").c_str(), allocator.get()), nullptr);
    EXPECT_EQ(allocator.live.size(), 0u);
  }
}

TEST(FileStream, RangeNarrowsTheFile) {
  TempFolder dir;
  const std::string data = Bytes(1000);
  TempFolder::Put(dir.File("r"), data);
  ITV_FileRead* stream = TV_CreateFileRead(dir.File("r").c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), 1000);
  // The range covers file bytes 100 to 149; size, position and IsEOF are then counted from its
  // start.
  ASSERT_TRUE(stream->SetRange(100, 50));
  EXPECT_EQ(stream->GetSize(), 50);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_FALSE(stream->IsEOF());
  char buf[64];
  // 40 + 20 runs past the range's 50 bytes, so the whole positioned read fails, as does a negative
  // offset.
  EXPECT_FALSE(stream->ReadBlock(buf, 40, 20));
  EXPECT_FALSE(stream->ReadBlock(buf, -1, 2));
  ASSERT_TRUE(stream->ReadBlock(buf, 0, 50));
  EXPECT_EQ(std::string(buf, 50), data.substr(100, 50));
  EXPECT_EQ(stream->GetPosition(), 50);
  EXPECT_TRUE(stream->IsEOF());
  // A sequential read stops at the range's end.
  ASSERT_TRUE(stream->ReadBlock(buf, 45, 1));
  EXPECT_EQ(stream->ReadBlock(buf, 64), 4u);
  EXPECT_EQ(std::string(buf, 4), data.substr(146, 4));
  EXPECT_EQ(stream->ReadBlock(buf, 64), 0u);

  // Refused: a negative start or size, 990 + 11 past the 1000-byte file, a start past the end, and
  // a sum that overflows int64.
  const int64_t bad[][2] = {{-1, 10}, {0, -1}, {990, 11}, {1001, 0}, {INT64_MAX, INT64_MAX}};
  for (const auto& r : bad) EXPECT_FALSE(stream->SetRange(r[0], r[1])) << r[0] << ", " << r[1];
  // The file position stays where the range left it.
  stream->ClearRange();
  EXPECT_EQ(stream->GetSize(), 1000);
  // 150 is the file offset, 100 + 50, where the range's last read stopped.
  EXPECT_EQ(stream->GetPosition(), 150);
  stream->Release();
}

TEST(FileStream, PositionedReadsNearTheEnd) {
  TempFolder dir;
  TempFolder::Put(dir.File("e"), "0123456789");
  ITV_FileRead* stream = TV_CreateFileRead(dir.File("e").c_str());
  ASSERT_NE(stream, nullptr);
  char buf[16] = {};
  // A positioned read that runs into the end fails, though it leaves the position after the bytes it got;
  // one that ends at the end reads them all.
  EXPECT_FALSE(stream->ReadBlock(buf, 7, 10));
  EXPECT_EQ(stream->GetPosition(), 10);
  EXPECT_TRUE(stream->IsEOF());
  EXPECT_TRUE(stream->ReadBlock(buf, 7, 3));
  EXPECT_EQ(std::string(buf, 3), "789");
  // Offsets at or past the end fail even for one byte.
  EXPECT_FALSE(stream->ReadBlock(buf, 10, 1));
  EXPECT_FALSE(stream->ReadBlock(buf, 11, 1));
  // A sequential read gives what there is.
  EXPECT_EQ(stream->ReadBlock(buf, 16), 0u);
  EXPECT_TRUE(stream->ReadBlock(buf, 0, 2));
  EXPECT_EQ(stream->ReadBlock(buf, 16), 8u);
  // A positioned read of zero bytes is refused.
  EXPECT_FALSE(stream->ReadBlock(buf, 0, 0));
  stream->Release();
}

TEST(FileStream, AFileCutShortWhileOpenFailsTheReadsPastItsNewEnd) {
  TempFolder dir;
  const std::string data = Bytes(10000);
  TempFolder::Put(dir.File("cut"), data);
  ITV_FileRead* stream = TV_CreateFileRead(dir.File("cut").c_str());
  ASSERT_NE(stream, nullptr);
  std::vector<char> buf(4096);
  ASSERT_TRUE(stream->ReadBlock(buf.data(), 6000, 4000));
  // The file shrinks to 3333 bytes while the stream is open; the reads below are judged against
  // the new size.
  std::filesystem::resize_file(dir.File("cut"), 3333);
  // Reads across the new end or past it fail; those before it still give the file's bytes, with a range too.
  EXPECT_FALSE(stream->ReadBlock(buf.data(), 2000, 4000));
  EXPECT_FALSE(stream->ReadBlock(buf.data(), 3000, 334));
  EXPECT_FALSE(stream->ReadBlock(buf.data(), 6000, 100));
  // 3000 + 333 ends exactly at the new end, so this read succeeds.
  ASSERT_TRUE(stream->ReadBlock(buf.data(), 3000, 333));
  EXPECT_EQ(std::string(buf.data(), 333), data.substr(3000, 333));
  ASSERT_TRUE(stream->SetRange(1000, 2000));
  // The range covers file bytes 1000 to 2999, and the new end at 2500 leaves only 1500 of them:
  // 1000 at range offset 1000 crosses it, while 0 to 1499 fits.
  std::filesystem::resize_file(dir.File("cut"), 2500);
  EXPECT_FALSE(stream->ReadBlock(buf.data(), 1000, 1000));
  ASSERT_TRUE(stream->ReadBlock(buf.data(), 0, 1500));
  EXPECT_EQ(std::string(buf.data(), 1500), data.substr(1000, 1500));
  stream->Release();
}

TEST(FileStream, WriteSideAppendsAndWritesAtOffsets) {
  TempFolder dir;
  TempFolder::Put(dir.File("w"), "old content");
  ITV_FileWrite* writer = TV_CreateFileWrite(dir.File("w").c_str());
  ASSERT_NE(writer, nullptr);
  // The write side empties an existing file on open.
  EXPECT_EQ(writer->GetSize(), 0);  // truncated
  EXPECT_TRUE(writer->WriteBlock("abc", 3));
  EXPECT_TRUE(writer->WriteBlock("def", 3));
  // The positioned write at 1 gives "aXYdef"; the sequential write after it still goes to the end,
  // 6, not after the XY.
  EXPECT_TRUE(writer->WriteBlock("XY", 1, 2));
  EXPECT_TRUE(writer->WriteBlock("!", 1));  // still appends at the end
  // A zero-length positioned write is refused.
  EXPECT_FALSE(writer->WriteBlock("x", 0, 0));
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(writer->GetSize(), 7);
  writer->Release();
  EXPECT_EQ(TempFolder::Get(dir.File("w")), std::string("aXYdef!", 7));

  // A read-only stream refuses writes and flushing.
  ITV_FileStream* ro = TV_CreateFileStream(dir.File("w").c_str(), 1);
  ASSERT_NE(ro, nullptr);
  EXPECT_FALSE(ro->WriteBlock("z", 0, 1));
  EXPECT_FALSE(ro->Flush());
  ro->Release();
  EXPECT_EQ(TempFolder::Get(dir.File("w")), "aXYdef!");
}

TEST(FileStream, ModeZeroKeepsTheFileAndWritesWithARange) {
  TempFolder dir;
  TempFolder::Put(dir.File("z"), "0123456789");
  ITV_FileStream* stream = TV_CreateFileStream(dir.File("z").c_str(), 0);
  ASSERT_NE(stream, nullptr);
  // Both bases have a GetSize, and the cast picks the read side's.
  EXPECT_EQ(static_cast<ITV_FileRead*>(stream)->GetSize(), 10);
  ASSERT_TRUE(stream->SetRange(2, 4));
  // The range starts at file offset 2, so range offset 1 writes "ab" at 3 and 4, and the append
  // goes to the range's end, 2 + 4 = 6, giving "012ab5Z789".
  EXPECT_TRUE(stream->WriteBlock("ab", 1, 2));  // file offset 3
  EXPECT_TRUE(stream->WriteBlock("Z", 1));      // appends at the range's end: file offset 6
  stream->Release();
  EXPECT_EQ(TempFolder::Get(dir.File("z")), "012ab5Z789");

  std::u16string wide;
  // Widening each byte keeps an ASCII folder path; the added name is written with two non-ASCII
  // characters.
  for (char c : dir.File("")) wide.push_back(static_cast<char16_t>(c));
  wide += u"\u00e9t\u00e9";
  ITV_FileStream* created = TV_CreateFileStream(wide.c_str(), 0);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->WriteBlock("new", 3));
  created->Release();
  // Mode 0 creates a missing file, stored under the UTF-8 encoding of its wide name.
  EXPECT_EQ(TempFolder::Get(dir.File("\xc3\xa9t\xc3\xa9")), "new");
}

TEST(FileStream, RetainAndReleaseDestroyOnceThroughTheAllocator) {
  TempFolder dir;
  CountingAllocator allocator;
  ITV_FileWrite* writer = TV_CreateFileWrite(dir.File("c").c_str(), allocator.get());
  ASSERT_NE(writer, nullptr);
  // One stream made with the allocator holds two blocks: the stream and its file access.
  EXPECT_EQ(allocator.live.size(), 2u);  // the stream and its file access
  ITV_FileStream* stream = static_cast<ITV_FileStream*>(writer);
  // Retain returns the same pointer with one more reference, so the first Release leaves both
  // blocks and the stream still writes.
  EXPECT_EQ(stream->Retain(), stream);
  writer->Release();
  EXPECT_EQ(allocator.live.size(), 2u);
  EXPECT_TRUE(writer->WriteBlock("still open", 10));
  // The last Release, through the read side, frees both blocks, so both sides share one count.
  static_cast<ITV_FileRead*>(stream)->Release();
  EXPECT_EQ(allocator.live.size(), 0u);
  EXPECT_EQ(TempFolder::Get(dir.File("c")), "still open");
}

TEST(FileStream, SharedBetweenThreads) {
  TempFolder dir;
  // Mode 2 creates or empties the file and opens it for writing.
  ITV_FileStream* stream = TV_CreateFileStream(dir.File("t").c_str(), 2);
  ASSERT_NE(stream, nullptr);
  const int kThreads = 4, kRecords = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([stream, t] {
      // Each thread holds its own reference for as long as it writes and releases it when done.
      ITV_FileStream* mine = stream->Retain();
      for (int i = 0; i < kRecords; ++i) {
        uint32_t record[2] = {static_cast<uint32_t>(t), static_cast<uint32_t>(i)};
        ITV_FileWrite* writer = mine;
        // Each 8-byte record, thread and index, goes out in one append; the check below needs
        // every record whole and each thread's indexes in order.
        ASSERT_TRUE(writer->WriteBlock(record, sizeof(record)));
      }
      static_cast<ITV_FileRead*>(mine)->Release();
    });
  }
  for (std::thread& t : threads) t.join();
  stream->ClearRange();
  // The file is read while the stream is still open, so the appends must already be in it.
  std::string all = TempFolder::Get(dir.File("t"));
  ASSERT_EQ(all.size(), size_t{kThreads} * kRecords * 8);
  std::vector<uint32_t> next(kThreads, 0);
  for (size_t at = 0; at < all.size(); at += 8) {
    uint32_t record[2];
    memcpy(record, &all[at], 8);
    ASSERT_LT(record[0], static_cast<uint32_t>(kThreads));
    // next holds, for each thread, the index its next record must carry.
    EXPECT_EQ(record[1], next[record[0]]++);
  }
  static_cast<ITV_FileRead*>(stream)->Release();
}

}  // namespace
