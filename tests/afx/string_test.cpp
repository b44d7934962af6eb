// CString and the C runtime's UTF-16 helpers of the framework.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "afx_test_util.h"

namespace {

// Builds the string from the pointer and GetLength, so gtest can compare and print it.
std::u16string S(const CString& s) { return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())); }

TEST(CStringTest, ConstructAssignAppendAndCompare) {
  CString empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetString()[0], 0);
  CString a(u"Tavrin");
  // The length limit takes the first 6 units, "Tavrin".
  CString b(u"Tavrin Reader", 6);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(S(CString(u'x', 3)), u"xxx");
  CString c = a + u" " + CString(u"Reader") + u'!';
  EXPECT_EQ(S(c), u"Tavrin Reader!");
  c += u'?';
  c += CString(u"..");
  // "Tavrin Reader!" is 14 units, "?" makes 15 and ".." makes 17.
  EXPECT_EQ(c.GetLength(), 17);
  CString copy = c;
  copy.SetAt(0, u't');
  EXPECT_EQ(c[0], u'T') << "copies are independent";
  EXPECT_EQ(copy.GetAt(99), 0) << "an index outside the text answers 0";
  EXPECT_LT(CString(u"abc").Compare(u"abd"), 0);
  EXPECT_EQ(CString(u"ABC").CompareNoCase(u"abc"), 0);
  // 0xE9 is greater than 'z' (0x7A) when compared as unsigned.
  EXPECT_GT(CString(u"\u00e9").Compare(u"z"), 0) << "units compare as unsigned numbers";
  EXPECT_TRUE(CString(u"a") < CString(u"b"));
  EXPECT_TRUE(u"a" != CString(u"b"));
}

TEST(CStringTest, SelfAssignmentFromItsOwnText) {
  CString s(u"Tavrin Reader");
  // The source points into the string's own buffer: 7 units on from "Tavrin Reader" is "Reader".
  s = s.GetString() + 7;
  EXPECT_EQ(S(s), u"Reader");
}

TEST(CStringTest, SearchesAndPieces) {
  CString s(u"lang_de_de.xml");
  struct Case {
    int got;
    int expected;
  } cases[] = {
      {s.Find(u'_'), 4},          {s.Find(u'_', 5), 7},       {s.Find(u".xml"), 10},    {s.Find(u"mts"), -1},
      {s.Find(u'l', 99), -1},     {s.Find(u'l', -1), -1},     {s.ReverseFind(u'_'), 7}, {s.FindOneOf(u".x"), 10},
      {s.Find(u"", 3), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(S(s.Left(4)), u"lang");
  EXPECT_EQ(S(s.Mid(5)), u"de_de.xml");
  EXPECT_EQ(S(s.Mid(5, 5)), u"de_de");
  EXPECT_EQ(S(s.Right(3)), u"xml");
  // The counts are clipped: a negative count is empty, a start past the end is empty, and Mid(12,
  // 40) keeps the last two units.
  EXPECT_EQ(S(s.Left(-2)), u"");
  EXPECT_EQ(S(s.Mid(40)), u"");
  EXPECT_EQ(S(s.Mid(12, 40)), u"ml");
  EXPECT_EQ(S(s.Right(99)), u"lang_de_de.xml");
}

TEST(CStringTest, Edits) {
  CString s(u"  a\\tb\\tc  ");
  // The source holds literal backslash-t pairs; Replace returns how many it replaced.
  EXPECT_EQ(s.Replace(u"\\t", u"\t"), 2);
  EXPECT_EQ(S(s), u"  a\tb\tc  ");
  EXPECT_EQ(S(s.Trim()), u"a\tb\tc");
  EXPECT_EQ(s.Remove(u'\t'), 2);
  // Insert returns the new length: "abc" plus "-" is 4, and an index past the end appends, giving
  // 5.
  EXPECT_EQ(s.Insert(1, u"-"), 4);
  EXPECT_EQ(s.Insert(99, u'!'), 5);
  EXPECT_EQ(S(s), u"a-bc!");
  // Removes "-b" from "a-bc!", leaving 3 units.
  EXPECT_EQ(s.Delete(1, 2), 3);
  EXPECT_EQ(S(s), u"ac!");
  EXPECT_EQ(s.Replace(u'!', u'?'), 1);
  EXPECT_EQ(S(s.MakeUpper()), u"AC?");
  EXPECT_EQ(S(s.MakeLower()), u"ac?");
  // An empty search text replaces nothing and returns 0.
  EXPECT_EQ(s.Replace(u"", u"x"), 0);
}

TEST(CStringTest, BuffersFormatAndResources) {
  CString s(u"abc");
  // The buffer has room for 10 units; ReleaseBuffer without a length measures up to the first 0.
  char16_t* buffer = s.GetBuffer(10);
  buffer[3] = u'd';
  buffer[4] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(S(s), u"abcd");
  s.GetBufferSetLength(2);
  // An explicit length of 1 overrides the 2 set before.
  s.ReleaseBuffer(1);
  EXPECT_EQ(S(s), u"a");

  // "%04X" with 255 gives "00FF".
  s.Format(u"%s=%d (%04X)", u"id", 49016, 255u);
  EXPECT_EQ(S(s), u"id=49016 (00FF)");
  s.AppendFormat(u"%u%c", 7u, u'd');
  EXPECT_EQ(S(s), u"id=49016 (00FF)7d");
  s.Format(u"%n", nullptr);
  EXPECT_TRUE(s.IsEmpty()) << "a refused conversion leaves the string empty";

  EXPECT_TRUE(s.LoadString(GetModuleHandleW(nullptr), 7));
  EXPECT_EQ(S(s), u"seven");
  EXPECT_TRUE(s.LoadString(GetModuleHandleW(nullptr), 40000));
  EXPECT_EQ(S(s), u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac");
  // Resource 8 is absent: LoadString returns FALSE and empties the string.
  EXPECT_FALSE(s.LoadString(GetModuleHandleW(nullptr), 8));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(WideCrtTest, Wtoi) {
  struct Case {
    const char16_t* text;
    int expected;
  } cases[] = {
      {u"49016", 49016},      {u"49001d", 49001},     {u"  -12x", -12},         {u"+7", 7},
      {u"abc", 0},            {u"", 0},               {nullptr, 0},             {u"2147483647", INT_MAX},
      {u"2147483648", INT_MAX}, {u"-2147483648", INT_MIN}, {u"-99999999999999999999", INT_MIN}, {u"\t\n5", 5},
  };
  // Leading white space and a sign are skipped and reading stops at the first non-digit; values
  // outside int clamp to INT_MAX or INT_MIN, and null gives 0.
  for (const Case& c : cases) EXPECT_EQ(_wtoi(c.text), c.expected);
}

TEST(WideCrtTest, WcsdupCopiesWithMallocAndWaccessReportsFiles) {
  // Allocated with malloc, so free releases it.
  char16_t* copy = _wcsdup(u"Tavrin");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"Tavrin");
  free(copy);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);

  std::string dir = testing::TempDir();
  std::u16string existing(dir.begin(), dir.end());
  // Mode 0 only checks that the path exists; a missing path gives -1 with errno ENOENT.
  EXPECT_EQ(_waccess(existing.c_str(), 0), 0);
  std::u16string missing = existing + u"/no such file";
  errno = 0;
  EXPECT_EQ(_waccess(missing.c_str(), 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_waccess(existing.c_str(), 1), -1) << "mode 1 is not a valid mode";
}

}  // namespace
