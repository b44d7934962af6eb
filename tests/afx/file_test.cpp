// CFile: opening by the framework's flags, reading, writing, positions and sizes, and the errors it reports.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each run starts without the file, because any left from an earlier run is removed first; every
// byte of the narrow path becomes one UTF-16 unit.
std::u16string TempPath(const char* name) {
  std::string path = testing::TempDir() + "/afx_file_" + name;
  std::remove(path.c_str());
  return std::u16string(path.begin(), path.end());
}

TEST(CFileTest, WritesReadsSeeksAndSizes) {
  std::u16string path = TempPath("data");
  {
    // The inner scope closes the writer before the file is opened again for reading.
    CFile out;
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(out.Write("tavrin reader", 13));
    EXPECT_EQ(out.GetLength(), 13u);
    EXPECT_EQ(out.GetPosition(), 13u);
  }
  CFile in;
  ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
  EXPECT_EQ(in.GetLength(), 13u);
  char buffer[32] = {};
  EXPECT_EQ(in.Read(buffer, 6), 6u);
  EXPECT_EQ(std::string(buffer), "tavrin");
  // After reading 6 of the 13 bytes the position is 6; skipping one byte (the space) gives 7,
  // which leaves the 6 bytes of "reader".
  EXPECT_EQ(in.Seek(1, CFile::current), 7u);
  EXPECT_EQ(in.Read(buffer, 32), 6u) << "a read at the end answers what was left";
  EXPECT_EQ(std::string(buffer, 6), "reader");
  EXPECT_EQ(in.Read(buffer, 32), 0u);
  // From the end, 13 - 3 = 10; the next seek would land at -30, so it fails and leaves the
  // position at 10.
  EXPECT_EQ(in.Seek(-3, CFile::end), 10u);
  EXPECT_EQ(in.Seek(-30, CFile::begin), 10u) << "a seek before the start fails and keeps the position";
  EXPECT_FALSE(in.Write("x", 1)) << "a file opened for reading is not written";
  // GetFileName gives only the text after the path's last '/'.
  EXPECT_TRUE(in.GetFileName() == CString(path.c_str()).Mid(CString(path.c_str()).ReverseFind(u'/') + 1));
  in.Close();
  EXPECT_EQ(in.m_hFile, CFile::hFileNull);
  EXPECT_EQ(in.Read(buffer, 4), 0u);
}

TEST(CFileTest, CreateWithoutTruncationKeepsTheContent) {
  std::u16string path = TempPath("keep");
  {
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    f.Write("1234", 4);
  }
  CFile f;
  // With modeNoTruncate the existing 4 bytes stay: writing "56" at the end makes 6 bytes, and
  // SetLength(3) cuts them to "123".
  ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
  EXPECT_EQ(f.GetLength(), 4u);
  EXPECT_EQ(f.SeekToEnd(), 4u);
  f.Write("56", 2);
  EXPECT_TRUE(f.SetLength(3));
  EXPECT_EQ(f.GetLength(), 3u);
  f.Close();
  CFile again;
  ASSERT_TRUE(again.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(again.GetLength(), 0u) << "modeCreate alone empties the file";
}

TEST(CFileTest, OpenFailuresFillTheException) {
  CFileException error;
  CFile f;
  std::u16string missing = TempPath("missing");
  EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(f.m_hFile, CFile::hFileNull);
  // The parent folder's name was just removed by TempPath, so nothing can be created inside it;
  // only that some cause is set is checked.
  std::u16string nested = TempPath("no_folder") + u"/inner";
  EXPECT_FALSE(f.Open(nested.c_str(), CFile::modeCreate | CFile::modeWrite, &error));
  EXPECT_NE(error.m_cause, CFileException::none);
  // A null name reports genericException rather than a missing file.
  EXPECT_FALSE(f.Open(nullptr, CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::genericException);
}

}  // namespace
