/*
 * Exercises the ITVCRT_FileAccess object from TVCRT_FileAccess_Create against real files in a
 * TempFolder. It covers which open modes create, keep or empty a file, how sequential and
 * positioned reads and writes move the position and size, what a never-opened object answers, and
 * that the object's memory comes from the allocator passed to Create. It also checks the mapping
 * from mode to CreateFile flags. Through an observer on the platform's ReadFile, it checks that
 * large reads are split into requests of at most 32 MB. Each object made here is given back with
 * Release.
 */
#include <gtest/gtest.h>

#include <standin/file.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "temp_folder.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tvcrt_windows.h"

namespace {

using tvtest::CountingAllocator;
using tvtest::TempFolder;

// Opens a file with a mode; null when the open is refused.
ITVCRT_FileAccess* OpenAccess(const std::string& path, uint32_t mode) {
  // The fa check covers Create failing; a refused Open releases the object here, so the caller
  // gets either an open object or null.
  ITVCRT_FileAccess* fa = TVCRT_FileAccess_Create(nullptr);
  if (fa && !fa->Open(CTV_ByteStringC(path.c_str()), mode)) {
    fa->Release(nullptr);
    return nullptr;
  }
  return fa;
}

TEST(FileAccess, ModesOnExistingAndMissingFiles) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    uint32_t mode;
    bool exists;
    bool opens;
    bool writable;
    const char* after;  // the file's content afterwards; null: no file
  };
  // Mode 0 opens or creates read-write and keeps the content; TRUNCATE creates or empties;
  // READONLY needs an existing file and refuses writes.
  const Case cases[] = {
      {TVCRT_FILEMODE_READONLY, true, true, false, "old"},
      {TVCRT_FILEMODE_READONLY, false, false, false, nullptr},
      {TVCRT_FILEMODE_TRUNCATE, true, true, true, ""},
      {TVCRT_FILEMODE_TRUNCATE, false, true, true, ""},
      {0, true, true, true, "old"},
      {0, false, true, true, ""},
  };
  // n gives each case its own file, so what one case leaves cannot change the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.exists ? " on a file" : " on nothing"));
    std::string path = dir.File("f" + std::to_string(n++));
    if (c.exists) TempFolder::Put(path, "old");
    ITVCRT_FileAccess* fa = OpenAccess(path, c.mode);
    EXPECT_EQ(fa != nullptr, c.opens);
    if (fa) {
      EXPECT_EQ(fa->GetPosition(), 0);
      // A zero-length write returns 0 in every mode, so it cannot tell them apart; the one-byte
      // WritePos at the end does.
      EXPECT_EQ(fa->Write("", 0), 0u);
      // A writable file takes a byte at its end and gives it back.
      const int64_t before = fa->GetSize();
      EXPECT_EQ(fa->WritePos("x", 1, before) == 1, c.writable);
      // Truncating back to the old size fails on a read-only file and otherwise removes the byte
      // just written, so after is the content as opened.
      EXPECT_EQ(fa->Truncate(before), c.writable);
      fa->Release(nullptr);
    }
    // access with F_OK tells whether the file exists, which shows that a read-only open of a
    // missing file creates nothing.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(TempFolder::Get(path), c.after);
    }
  }
}

TEST(FileAccess, ASecondOpenFailsAndKeepsTheFirst) {
  TempFolder dir;
  TempFolder::Put(dir.File("a"), "first");
  TempFolder::Put(dir.File("b"), "second file");
  ITVCRT_FileAccess* fa = OpenAccess(dir.File("a"), TVCRT_FILEMODE_READONLY);
  ASSERT_NE(fa, nullptr);
  // The refused second open leaves the first file in place: size 5 is "first", while "second file"
  // would be 11.
  EXPECT_FALSE(fa->Open(CTV_ByteStringC(dir.File("b").c_str()), TVCRT_FILEMODE_READONLY));
  EXPECT_EQ(fa->GetSize(), 5);
  fa->Close();
  // Closed, it can open again.
  EXPECT_TRUE(fa->Open(CTV_ByteStringC(dir.File("b").c_str()), TVCRT_FILEMODE_READONLY));
  EXPECT_EQ(fa->GetSize(), 11);
  fa->Release(nullptr);
}

TEST(FileAccess, WideNamesAndRefusedNames) {
  TempFolder dir;
  std::string dirName = dir.File("");
  // Each byte of the folder path is widened to one char16_t, which keeps an ASCII path as it was.
  std::u16string wide(dirName.begin(), dirName.end());
  wide += u"\u65e5\u672c.txt";
  ITVCRT_FileAccess* fa = TVCRT_FileAccess_Create(nullptr);
  ASSERT_TRUE(fa->Open(CTV_WideStringC(wide.c_str()), TVCRT_FILEMODE_TRUNCATE));
  EXPECT_EQ(fa->Write("wide", 4), 4u);
  fa->Release(nullptr);
  // The file is found under the UTF-8 encoding of the same two wide characters.
  EXPECT_EQ(TempFolder::Get(dirName + "\xe6\x97\xa5\xe6\x9c\xac.txt"), "wide");

  // A name with a NUL inside would name another file: it is refused.
  TempFolder::Put(dir.File("x"), "x");
  // The two-argument std::string keeps the embedded NUL, and the explicit length passes it on to
  // Open.
  std::string withNul = dir.File("x") + std::string("\0y", 2);
  fa = TVCRT_FileAccess_Create(nullptr);
  EXPECT_FALSE(fa->Open(CTV_ByteStringC(withNul.data(), static_cast<int32_t>(withNul.size())), 0));
  // After a refused open the same object can try again; a missing file in read-only mode is
  // refused too.
  EXPECT_FALSE(fa->Open(CTV_ByteStringC(dir.File("missing").c_str()), TVCRT_FILEMODE_READONLY));
  fa->Release(nullptr);
}

TEST(FileAccess, PositionsReadsAndWrites) {
  TempFolder dir;
  ITVCRT_FileAccess* fa = OpenAccess(dir.File("p"), TVCRT_FILEMODE_TRUNCATE);
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->Write("0123456789", 10), 10u);
  EXPECT_EQ(fa->GetPosition(), 10);
  EXPECT_EQ(fa->GetSize(), 10);
  char buf[16] = {};
  // ReadPos reads at offset 3 and also moves the position, to 3 + 4 = 7, so the following Read of
  // 16 gets only the last 3 bytes.
  EXPECT_EQ(fa->ReadPos(buf, 4, 3), 4u);
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_EQ(fa->GetPosition(), 7);
  EXPECT_EQ(fa->Read(buf, 16), 3u);
  // At or past the end a positioned read reads nothing.
  EXPECT_EQ(fa->ReadPos(buf, 4, 10), 0u);
  EXPECT_EQ(fa->ReadPos(buf, 4, 50), 0u);
  // A negative offset is refused: positioned reads give 0 and SetPosition returns -1.
  EXPECT_EQ(fa->ReadPos(buf, 4, -1), 0u);
  EXPECT_EQ(fa->SetPosition(-1), -1);
  EXPECT_EQ(fa->SetPosition(4), 4);
  // Writing at 12 in a 10-byte file leaves zeros at 10 and 11 and makes the size 14.
  EXPECT_EQ(fa->WritePos("ab", 2, 12), 2u);
  EXPECT_EQ(fa->WritePos("ab", 2, -3), 0u);
  EXPECT_EQ(fa->GetSize(), 14);
  EXPECT_TRUE(fa->Flush());
  fa->Release(nullptr);
  // The length argument keeps the two NUL bytes in the expected string.
  EXPECT_EQ(TempFolder::Get(dir.File("p")), std::string("0123456789\0\0ab", 14));
}

TEST(FileAccess, TruncateSetsTheEnd) {
  TempFolder dir;
  TempFolder::Put(dir.File("t"), "0123456789");
  ITVCRT_FileAccess* fa = OpenAccess(dir.File("t"), 0);
  ASSERT_NE(fa, nullptr);
  EXPECT_TRUE(fa->Truncate(4));
  EXPECT_EQ(fa->GetSize(), 4);
  EXPECT_TRUE(fa->Truncate(0));
  EXPECT_EQ(fa->GetSize(), 0);
  // A negative size is refused and leaves the empty file as it was.
  EXPECT_FALSE(fa->Truncate(-1));
  EXPECT_TRUE(fa->Truncate(6));  // extending fills with zeros
  fa->Release(nullptr);
  EXPECT_EQ(TempFolder::Get(dir.File("t")), std::string(6, '\0'));
}

// GetSize gives 0 on a never-opened object, while GetPosition and SetPosition give -1 and every
// read, write, flush and truncate fails; the 0x3000000-byte read must write nothing into the
// 4-byte buffer.
TEST(FileAccess, ClosedObjectAnswersFailures) {
  ITVCRT_FileAccess* fa = TVCRT_FileAccess_Create(nullptr);
  ASSERT_NE(fa, nullptr);
  char buf[4];
  EXPECT_EQ(fa->GetSize(), 0);
  EXPECT_EQ(fa->GetPosition(), -1);
  EXPECT_EQ(fa->SetPosition(0), -1);
  EXPECT_EQ(fa->Read(buf, 4), 0u);
  EXPECT_EQ(fa->Read(buf, 0x3000000), 0u);
  EXPECT_EQ(fa->Write(buf, 4), 0u);
  EXPECT_EQ(fa->ReadPos(buf, 4, 0), 0u);
  EXPECT_EQ(fa->WritePos(buf, 4, 0), 0u);
  EXPECT_FALSE(fa->Flush());
  EXPECT_FALSE(fa->Truncate(0));
  // Close on an object that was never opened is allowed before Release.
  fa->Close();
  fa->Release(nullptr);
}

TEST(FileAccess, LivesInTheGivenAllocator) {
  TempFolder dir;
  CountingAllocator allocator;
  ITVCRT_FileAccess* fa = TVCRT_FileAccess_Create(allocator.get());
  ASSERT_NE(fa, nullptr);
  // The object itself is a live block, keyed by the pointer Create returned.
  EXPECT_EQ(allocator.live.count(fa), 1u);
  EXPECT_TRUE(fa->Open(CTV_ByteStringC(dir.File("m").c_str()), TVCRT_FILEMODE_TRUNCATE));
  // Release with the same allocator frees the object and anything Open allocated, leaving live
  // empty.
  fa->Release(allocator.get());
  EXPECT_EQ(allocator.live.size(), 0u);
  // With failAfter 0 the first request fails, and Create returns null instead of an object.
  allocator.failAfter = 0;
  EXPECT_EQ(TVCRT_FileAccess_Create(allocator.get()), nullptr);
}

// TVCRT_GetFileMode fills CreateFile's access, share and creation values; share is 3, read and
// write sharing, for every mode.
TEST(FileAccess, FileModesForCreateFile) {
  struct Case {
    uint32_t mode, access, creation;
  };
  const Case cases[] = {
      {0, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
      {1, GENERIC_READ, OPEN_EXISTING},
      {2, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},
      {3, GENERIC_READ, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    uint32_t access = 0, share = 0, creation = 0;
    TVCRT_GetFileMode(c.mode, access, share, creation);
    EXPECT_EQ(access, c.access) << c.mode;
    EXPECT_EQ(share, 3u) << c.mode;
    EXPECT_EQ(creation, c.creation) << c.mode;
  }
}

// A read of 80 MB from a file of 70 MB asks the system for 32, 32 and 16 MB, and the last comes back short.
TEST(FileAccess, LargeReadsGoInPiecesOf32MB) {
  TempFolder dir;
  const size_t kMB = 1 << 20;
  ITVCRT_FileAccess* fa = OpenAccess(dir.File("big"), TVCRT_FILEMODE_TRUNCATE);
  ASSERT_NE(fa, nullptr);
  // A sparse file with marks at the piece boundaries and at its end.
  ASSERT_TRUE(fa->Truncate(70 * kMB));
  ASSERT_EQ(fa->WritePos("A", 1, 0), 1u);
  ASSERT_EQ(fa->WritePos("B", 1, 32 * kMB), 1u);
  ASSERT_EQ(fa->WritePos("C", 1, 64 * kMB), 1u);
  ASSERT_EQ(fa->WritePos("D", 1, 70 * kMB - 1), 1u);
  ASSERT_EQ(fa->SetPosition(0), 0);

  std::vector<DWORD> asked;
  // The observer appends the byte count of each ReadFile call to the vector passed as context; it
  // is removed before the checks.
  TVStandin_SetReadFileObserver(
      [](HANDLE, DWORD toRead, void* context) { static_cast<std::vector<DWORD>*>(context)->push_back(toRead); },
      &asked);
  std::vector<uint8_t> buffer(80 * kMB, 0xEE);
  // 80 MB from position 0 asks for 32, 32 and the remaining 16 MB; the file ends at 70 MB, so the
  // third piece returns 6 MB and the total is 70 MB.
  size_t got = fa->Read(buffer.data(), buffer.size());
  TVStandin_SetReadFileObserver(nullptr, nullptr);

  EXPECT_EQ(got, 70 * kMB);
  EXPECT_EQ(asked, (std::vector<DWORD>{32 * kMB, 32 * kMB, 16 * kMB}));
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(buffer[32 * kMB], 'B');
  EXPECT_EQ(buffer[64 * kMB], 'C');
  EXPECT_EQ(buffer[70 * kMB - 1], 'D');
  // 0xEE just after the data shows nothing past the bytes read was written.
  EXPECT_EQ(buffer[70 * kMB], 0xEE);
  EXPECT_EQ(fa->GetPosition(), static_cast<int64_t>(70 * kMB));

  // From the end nothing is asked at all; from 6 MB before it, one full piece is asked.
  asked.clear();
  TVStandin_SetReadFileObserver(
      [](HANDLE, DWORD toRead, void* context) { static_cast<std::vector<DWORD>*>(context)->push_back(toRead); },
      &asked);
  // The position is 70 MB after the read, so a sequential read there asks nothing; at 64 MB the
  // first piece of 32 MB returns only 6 MB, and no second request follows.
  EXPECT_EQ(fa->Read(buffer.data(), 40 * kMB), 0u);
  EXPECT_EQ(fa->ReadPos(buffer.data(), 40 * kMB, 64 * kMB), 6 * kMB);
  TVStandin_SetReadFileObserver(nullptr, nullptr);
  EXPECT_EQ(asked, (std::vector<DWORD>{32 * kMB}));
  fa->Release(nullptr);
}

}  // namespace
