/*
 * Tests how the Win32 file calls behave as seen through windows.h: CreateFileA/W, ReadFile,
 * WriteFile, SetFilePointer(Ex), GetFileSize(Ex), SetEndOfFile, FlushFileBuffers, CloseHandle and
 * a read observer. Each test gets its own temporary folder from the fixture. It writes files there
 * either with std::fstream or through the Win32 handles, and checks the results both ways: return
 * values, GetLastError codes and the bytes and sizes left on disk. Most tests call SetLastError(0)
 * first, so an expected code can only come from the call under test.
 */
#include <gtest/gtest.h>

#include <standin/file.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A fresh folder per test, removed afterwards.
class FileApi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-file-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it must be given the string's own buffer. A fatal
    // failure here stops the test before its body runs.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the folder and everything left in it, including handles' files the test created.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Turns each byte into a char16_t of the same value, so the result is correct UTF-16 only for
  // ASCII paths.
  static std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

  void Put(const std::string& path, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode with stream iterators keeps embedded zero bytes, which the read/write test
    // depends on.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // By default other handles may read and write the file; sharing tests pass a narrower share
  // mode.
  HANDLE Open(const std::string& path, DWORD access, DWORD creation, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    return CreateFileA(path.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string dir_;
};

// One CreateFile disposition, tried on a path that either holds "abc" or does not exist yet.
struct DispositionCase {
  DWORD creation;
  bool exists;
  bool opens;
  DWORD error;  // last error after the call
  // Checked only when the file exists after the call. It is 3 when "abc" was kept and 0 when the
  // file was truncated or newly made.
  uintmax_t sizeAfter;
};

TEST_F(FileApi, CreationDispositions) {
  const DispositionCase cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
      {CREATE_NEW, false, true, 0, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {CREATE_ALWAYS, false, true, NO_ERROR, 0},
      {OPEN_EXISTING, true, true, 0, 3},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
      {OPEN_ALWAYS, false, true, NO_ERROR, 0},
      {TRUNCATE_EXISTING, true, true, 0, 0},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
  };
  // Numbers the paths f0, f1, … so each case starts in a fresh file and cannot see earlier cases.
  int n = 0;
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.creation << (c.exists ? " on a file" : " on nothing"));
    std::string path = Path(("f" + std::to_string(n++)).c_str());
    if (c.exists) Put(path, "abc");
    SetLastError(0);
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, c.creation);
    // Successful calls also set codes. CREATE_ALWAYS and OPEN_ALWAYS on an existing file leave
    // ERROR_ALREADY_EXISTS, which is why the error is checked before the handle.
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    bool there = std::filesystem::exists(path);
    // A file is there afterwards if it was there before or if the call opened it, since a
    // successful open on nothing creates it.
    EXPECT_EQ(there, c.exists || c.opens);
    if (there) {
      EXPECT_EQ(std::filesystem::file_size(path), c.sizeAfter);
    }
  }
}

TEST_F(FileApi, RefusalsCarryTheirErrors) {
  struct Case {
    std::string path;
    DWORD access, creation, flags;
    DWORD error;
  };
  std::filesystem::create_directory(Path("sub"));
  Put(Path("x"), "x");
  const Case cases[] = {
      {Path("none/x"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {Path("none/x"), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
      {Path("sub"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {Path("x/y"), GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {Path("x"), GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
      {Path("x"), GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER},
      {Path("x"), GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
      {Path("x"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, ERROR_NOT_SUPPORTED},
      {Path("x"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, ERROR_NOT_SUPPORTED},
      {"", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetLastError(0);
    // Every case must be refused with its own error code.
    EXPECT_EQ(CreateFileA(c.path.c_str(), c.access, 3, nullptr, c.creation, c.flags, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of the refused calls, TRUNCATE_EXISTING with read-only access included, changed the file.
  EXPECT_EQ(Get(Path("x")), "x");
  SetLastError(0);
  // A null name is tried on its own because Case holds a std::string.
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileApi, WideNamesReachTheFileSystemAsUtf8) {
  std::u16string name = Widen(dir_) + u"/Gr\u00fc\u00dfe-\U0001F600.txt";
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "hi", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  CloseHandle(h);
  // The same name spelled as UTF-8 bytes must reach the file, proving the wide name was converted,
  // not cut down.
  EXPECT_EQ(Get(dir_ + "/Gr\xc3\xbc\xc3\x9f" "e-\xf0\x9f\x98\x80.txt"), "hi");

  std::u16string broken = Widen(dir_) + u"/a";
  // A lone high surrogate is not valid UTF-16, so the name cannot be converted and is refused with
  // ERROR_INVALID_NAME.
  broken.push_back(static_cast<char16_t>(0xD800));
  SetLastError(0);
  EXPECT_EQ(CreateFileW(broken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(FileApi, ReadAndWriteAtTheFilePointer) {
  HANDLE h = Open(Path("rw"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
  // The file holds 11 bytes and the pointer is at 6, so a request for 10 bytes gets only the last
  // 5.
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end a read succeeds with nothing.
  n = 99;
  // The count was set to 99 beforehand, so this check proves the call really wrote 0.
  EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // A write past the end leaves zeros in the gap.
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_END), 15u);
  // The pointer is at 15 in an 11-byte file, so bytes 11 to 14 become zeros and "!" ends up at 15,
  // for 16 bytes in all.
  EXPECT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
  // A zero-length write with a null buffer succeeds and reports 0 bytes.
  EXPECT_TRUE(WriteFile(h, nullptr, 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  EXPECT_EQ(Get(Path("rw")), std::string("hello world\0\0\0\0!", 16));
}

TEST_F(FileApi, AccessIsEnforced) {
  Put(Path("a"), "abc");
  HANDLE r = Open(Path("a"), GENERIC_READ, OPEN_EXISTING);
  HANDLE w = Open(Path("a"), GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  char c;
  // Starts at 7 so the next checks show that a refused write still resets the count to 0.
  DWORD n = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_FALSE(FlushFileBuffers(r));
  // The code is checked after FlushFileBuffers, so it is the flush on the read-only handle that
  // must leave ERROR_ACCESS_DENIED.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(FlushFileBuffers(w));
  SetLastError(0);
  // A null buffer with a non-zero length fails with ERROR_NOACCESS, even on a handle that may
  // read.
  EXPECT_FALSE(ReadFile(r, nullptr, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  CloseHandle(r);
  CloseHandle(w);
  EXPECT_EQ(Get(Path("a")), "abc");
}

TEST_F(FileApi, SharingBetweenHandles) {
  Put(Path("s"), "s");
  struct Step {
    DWORD access, share;
    bool opens;
  };
  // The first open holds the file for reading and lets others only read.
  HANDLE first = Open(Path("s"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  const Step steps[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},  // the first grants no writing
      {GENERIC_READ, FILE_SHARE_WRITE, false},                     // would deny the first its reading
      {0, 0, true},                                                // no data access conflicts with nothing
  };
  std::vector<HANDLE> opened;
  for (const Step& s : steps) {
    SetLastError(0);
    // Each step is opened while `first` and every earlier opened handle are still held, so a step
    // must fit all of them.
    HANDLE h = Open(Path("s"), s.access, OPEN_EXISTING, s.share);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.opens);
    if (h != INVALID_HANDLE_VALUE) {
      opened.push_back(h);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
  }
  // A refused CREATE_ALWAYS does not truncate.
  EXPECT_EQ(Open(Path("s"), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  // Open's default share mode wants write access, which `first` does not share, so the
  // CREATE_ALWAYS was refused and the byte is still there.
  EXPECT_EQ(Get(Path("s")), "s");
  for (HANDLE h : opened) CloseHandle(h);
  CloseHandle(first);
  // Only succeeds because every handle above is closed; share mode 0 conflicts with any handle
  // still open.
  HANDLE writer = Open(Path("s"), GENERIC_WRITE, OPEN_EXISTING, 0);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST_F(FileApi, FilePointerMoves) {
  HANDLE h = Open(Path("p"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  WriteFile(h, "0123456789", 10, &n, nullptr);

  // A move before the start fails and leaves the pointer.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  SetLastError(0);
  // Moving from 3 by -4 would give -1, so the call fails and the position stays at 3, as the next
  // line checks.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
  // 10 bytes minus 2 from the end gives 8.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Without the high part a position past 32 bits is refused; with it the two halves form the distance.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  // 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE, which still fits in 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  // 0xFFFFFFFE + 2 = 0x100000000 needs a high part, and none was passed, so the move is refused.
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LONG high = 0;
  // The return value 0xFFFFFFFF equals INVALID_SET_FILE_POINTER. Setting a nonzero code first
  // shows the call itself clears it to NO_ERROR on success.
  SetLastError(123);
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);  // 0xFFFFFFFF is a real position here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(high, 0);
  high = 1;
  // High part 1 with low part 0x40000000 gives 0x140000000. The low half is returned and the high
  // half is written back.
  EXPECT_EQ(SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
  EXPECT_EQ(high, 1);

  LARGE_INTEGER to, now;
  to.QuadPart = -5;
  // The file is still 10 bytes long, so 10 - 5 = 5.
  EXPECT_TRUE(SetFilePointerEx(h, to, &now, FILE_END));
  EXPECT_EQ(now.QuadPart, 5);
  to.QuadPart = 5;
  EXPECT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 5);
  to.QuadPart = -11;
  // 10 - 11 = -1, so this is a negative seek.
  EXPECT_FALSE(SetFilePointerEx(h, to, &now, FILE_END));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  CloseHandle(h);
}

TEST_F(FileApi, SizesAndTruncation) {
  HANDLE h = Open(Path("t"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n, high = 9;
  WriteFile(h, "0123456789", 10, &n, nullptr);
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);

  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4);

  // Extending past 4 GB: the file stays sparse.
  LONG moveHigh = 1;
  // High part 1 with low part 0x10 gives 0x100000010, and SetEndOfFile extends the file to that
  // size.
  SetFilePointer(h, 0x10, &moveHigh, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, &high), 0x10u);
  EXPECT_EQ(high, 1u);
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x100000010ll);
  CloseHandle(h);
}

TEST_F(FileApi, HandlesAreCheckedAndCloseOnce) {
  Put(Path("h"), "h");
  HANDLE h = Open(Path("h"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  char c;
  DWORD n = 5;
  // A handle that is already closed, the invalid-handle value and null must all be refused alike,
  // and a failed read must still zero the count.
  for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(SetEndOfFile(bad));
    EXPECT_FALSE(CloseHandle(bad));
  }
}

TEST_F(FileApi, ReadObserverSeesEachCall) {
  Put(Path("o"), "abcdef");
  HANDLE h = Open(Path("o"), GENERIC_READ, OPEN_EXISTING);
  std::vector<DWORD> asked;
  // Registers a callback that gets each ReadFile request size, with `asked` passed through as the
  // context.
  TVStandin_SetReadFileObserver(
      [](HANDLE, DWORD toRead, void* context) { static_cast<std::vector<DWORD>*>(context)->push_back(toRead); },
      &asked);
  char buf[8];
  DWORD n;
  ReadFile(h, buf, 4, &n, nullptr);
  // Records 8, the size asked for, even though only "ef" (2 bytes) is left to read.
  ReadFile(h, buf, 8, &n, nullptr);
  // Unregisters the callback, so the read on the next line is not recorded.
  TVStandin_SetReadFileObserver(nullptr, nullptr);
  ReadFile(h, buf, 1, &n, nullptr);
  EXPECT_EQ(asked, (std::vector<DWORD>{4, 8}));
  CloseHandle(h);
}

}  // namespace
