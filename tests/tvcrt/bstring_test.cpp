/*
 * Tests the reference-counted byte string CTV_ByteString, its view CTV_ByteStringC, the
 * allocator-owned CTV_ByteStringL and the free helpers TV_strstr, TV_itoa and TV_ftoa. Sharing is
 * checked by comparing character addresses, and each edit of a copy is checked to leave the other
 * holders unchanged. ScopedFailingHeap makes allocations fail inside a scope, so the tests can
 * show which operations keep the old text and which empty the string. ScopedAssertCapture collects
 * the assertion reports of out-of-range calls. Formatting goes through the variadic helper F,
 * whose string starts non-empty, so every format case also shows that FormatV replaces the text
 * rather than appending to it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/test_support.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_basic_bstring.h"

namespace {

// Builds the std::string from the reported length rather than from the terminator, so embedded NUL
// bytes take part in the comparisons.
std::string Text(const CTV_ByteString& s) { return std::string(s.GetCStr(), static_cast<size_t>(s.GetLength())); }

// Two strings share a record when their characters are at the same address.
bool Shares(const CTV_ByteString& a, const CTV_ByteString& b) { return !a.IsEmpty() && a.GetCStr() == b.GetCStr(); }

// Every way of making an empty string must end with no record: the view of it has a null pointer,
// while GetCStr still gives a readable "" and GetAt(0) gives 0.
TEST(ByteString, EmptyFormsHaveNoRecord) {
  // A zero or negative length, a null pointer and an empty view all count as empty, and so does
  // the concatenation of two empty views.
  const CTV_ByteString forms[] = {
      CTV_ByteString(),
      CTV_ByteString("abc", 0),
      CTV_ByteString(static_cast<const char*>(nullptr), -1),
      CTV_ByteString(""),
      CTV_ByteString(reinterpret_cast<const uint8_t*>("abc"), 0),
      CTV_ByteString(reinterpret_cast<const uint8_t*>("abc"), -4),
      CTV_ByteString(CTV_ByteStringC()),
      CTV_ByteString(CTV_ByteStringC(""), CTV_ByteStringC()),
  };
  for (const CTV_ByteString& s : forms) {
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsEmpty());
    // The null pointer from the view is what tells a string with no record apart from one that
    // merely has no characters.
    EXPECT_EQ(CTV_ByteStringC(s).GetCStr(), nullptr);
    EXPECT_STREQ(s.GetCStr(), "");
    EXPECT_EQ(s.GetAt(0), 0);
  }
}

// Each source keeps exactly the length it is given, for pointers, byte pointers, views and
// two-view concatenation.
TEST(ByteString, Construction) {
  EXPECT_EQ(Text(CTV_ByteString("abcdef")), "abcdef");
  EXPECT_EQ(Text(CTV_ByteString("abcdef", 3)), "abc");
  // An explicit length copies past an embedded NUL.
  EXPECT_EQ(Text(CTV_ByteString("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Text(CTV_ByteString(reinterpret_cast<const uint8_t*>("xyz"), 2)), "xy");
  EXPECT_EQ(Text(CTV_ByteString(CTV_ByteStringC("hello", 4))), "hell");
  EXPECT_EQ(Text(CTV_ByteString(CTV_ByteStringC("ab"), CTV_ByteStringC("cd"))), "abcd");
  EXPECT_EQ(Text(CTV_ByteString(CTV_ByteStringC(), CTV_ByteStringC("cd"))), "cd");
  EXPECT_EQ(Text(CTV_ByteString("ab") + CTV_ByteString("cd")), "abcd");
  // A terminator always follows the copied text.
  EXPECT_EQ(CTV_ByteString("x").GetCStr()[1], 0);
}

// For views, a length of -1 means the length is measured up to the terminator, and other negative
// lengths give 0. Equality looks only at the bytes within each view's length.
TEST(ByteString, ViewLengths) {
  EXPECT_EQ(CTV_ByteStringC("abc").GetLength(), 3);
  EXPECT_EQ(CTV_ByteStringC(static_cast<const char*>(nullptr)).GetLength(), 0);
  EXPECT_EQ(CTV_ByteStringC("abc", -1).GetLength(), 3);
  EXPECT_EQ(CTV_ByteStringC("abc", 2).GetLength(), 2);
  EXPECT_EQ(CTV_ByteStringC("abc", -2).GetLength(), 0);
  EXPECT_TRUE(CTV_ByteStringC("abc", 2) == CTV_ByteStringC("abd", 2));
  EXPECT_TRUE(CTV_ByteStringC("abc") != CTV_ByteStringC("abd"));
  EXPECT_TRUE(CTV_ByteStringC() == CTV_ByteStringC(""));
  CTV_ByteString s("hello");
  // A view of a string points at the string's own characters and copies nothing.
  EXPECT_EQ(CTV_ByteStringC(s).GetCStr(), s.GetCStr());
  EXPECT_EQ(CTV_ByteStringC(s).GetLength(), 5);
}

// Copy-on-write: copying shares the record, and any edit of one holder first gives that holder a
// private record.
TEST(ByteString, CopiesShareAndEditsUnshare) {
  CTV_ByteString a("abcdef");
  CTV_ByteString b = a;
  EXPECT_TRUE(Shares(a, b));
  b += "gh";
  EXPECT_EQ(Text(a), "abcdef");
  EXPECT_EQ(Text(b), "abcdefgh");

  CTV_ByteString c = a;
  // Delete returns the new length: deleting from index 2 with a count of 100 keeps "ab", so the
  // result is 2.
  EXPECT_EQ(c.Delete(2, 100), 2);
  EXPECT_EQ(Text(c), "ab");
  EXPECT_EQ(c.GetCStr()[2], 0);
  EXPECT_EQ(Text(a), "abcdef");

  CTV_ByteString d;
  d = a;
  EXPECT_TRUE(Shares(a, d));
  // SetAt followed by MakeLower on the private copy gives "xbcdef", while a keeps its original
  // text.
  d.SetAt(0, 'X');
  d.MakeLower();
  EXPECT_EQ(Text(d), "xbcdef");
  EXPECT_EQ(Text(a), "abcdef");
  EXPECT_EQ(a.Remove('c'), 1);
  EXPECT_EQ(Text(a), "abdef");
  EXPECT_EQ(Text(CTV_ByteString(a).Mid(1)), "bdef");

  d = CTV_ByteString();
  EXPECT_TRUE(d.IsEmpty());
  d = a;
  // Emptying one holder only drops its reference; d keeps the text.
  a.Empty();
  EXPECT_EQ(Text(d), "abdef");
}

TEST(ByteString, Assignment) {
  CTV_ByteString s("start");
  s = "other";
  EXPECT_EQ(Text(s), "other");
  // Assigning a null pointer empties the string instead of failing.
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  s = "xyz";
  s = "";
  EXPECT_TRUE(s.IsEmpty());
  s = CTV_ByteStringC("view", 2);
  EXPECT_EQ(Text(s), "vi");
  s = CTV_ByteStringC();
  EXPECT_TRUE(s.IsEmpty());

  // Text that lies inside the string itself, private and shared.
  s = "abcdef";
  // The source view points into the string's own record, so the assignment must read the bytes
  // before it overwrites or releases them.
  s = CTV_ByteStringC(s.GetCStr() + 2, 3);
  EXPECT_EQ(Text(s), "cde");
  CTV_ByteString keep = s;
  // Here the record is shared with keep, so the new text goes into a fresh record and keep still
  // sees "cde".
  s = CTV_ByteStringC(s.GetCStr() + 1, 2);
  EXPECT_EQ(Text(s), "de");
  EXPECT_EQ(Text(keep), "cde");
  // Load accepts a pointer into the string's own data, and a null pointer with a length of 0
  // empties it.
  keep.Load(keep.GetPtr() + 1, 1);
  EXPECT_EQ(Text(keep), "d");
  keep.Load(nullptr, 0);
  EXPECT_TRUE(keep.IsEmpty());
}

// Appending null, empty and zero-length sources adds nothing, and each append grows the record to
// exactly the new length.
TEST(ByteString, AppendingGrowsExactly) {
  CTV_ByteString s;
  s += 'a';
  s += "bc";
  s += static_cast<const char*>(nullptr);
  s += "";
  s += CTV_ByteString("de");
  s += CTV_ByteString();
  s += CTV_ByteStringC("fgh", 1);
  EXPECT_EQ(Text(s), "abcdef");
  // The capacity is the length: a buffer of the length is the record itself, one more is a new record.
  char* same = s.GetBuffer(s.GetLength());
  // The appended string has capacity 6 for its 6 characters, so asking for 6 gives back the same
  // characters and asking for 7 must move them.
  EXPECT_EQ(same, s.GetCStr());
  char* grown = s.GetBuffer(s.GetLength() + 1);
  EXPECT_NE(grown, same);
  s.ReleaseBuffer();
  // Appending a string to itself reads the source before growth can release it, giving
  // "abcdefabcdef".
  s += s;
  EXPECT_EQ(Text(s), "abcdefabcdef");
}

// While the heap fails, each operation that needs memory leaves the text untouched, with two
// exceptions: constructing from text gives an empty string, and so does assigning.
TEST(ByteString, FailedAllocation) {
  CTV_ByteString s("abc");
  CTV_ByteString shared = s;
  {
    tvtest::ScopedFailingHeap heap;
    s += "def";
    EXPECT_EQ(Text(s), "abc");
    // Insert reports 0 when it cannot allocate, instead of the new length.
    EXPECT_EQ(s.Insert(1, 'x'), 0);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.GetBuffer(10), nullptr);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.Replace("b", "yy"), 0);
    EXPECT_EQ(Text(s), "abc");
    s.SetAt(0, 'z');  // needs a private copy of the shared record
    EXPECT_EQ(Text(s), "abc");
    // Delete needs a private copy of the shared record; when that copy fails the text stays and
    // the old length, 3, comes back.
    EXPECT_EQ(s.Delete(0, 1), 3);
    s.Format("%d", 12345);
    EXPECT_EQ(Text(s), "abc");
    // A constructor that cannot allocate leaves the new string with no record at all.
    CTV_ByteString fresh("new");
    EXPECT_TRUE(fresh.IsEmpty());
    s = "assigned";  // an assignment that cannot allocate leaves the string empty
    EXPECT_TRUE(s.IsEmpty());
    // Shows that the failing heap actually refused at least one request, so the checks above did
    // not pass just because nothing allocated.
    EXPECT_GT(heap.failures(), 0);
  }
  // The other holder of the original record is never disturbed by the failed edits.
  EXPECT_EQ(Text(shared), "abc");
}

// Compare returns only -1, 0 or 1, and ==, != and Equal must agree with each other for pointers as
// well as for strings.
TEST(ByteString, Comparison) {
  const CTV_ByteString abc("abc");
  // Each row gives the expected results of comparing "abc" with other: Compare's sign, exact
  // equality and equality ignoring case.
  struct Case {
    const char* other;
    int compare;
    bool equal;
    bool equal_no_case;
  } cases[] = {
      {"abc", 0, true, true},   {"ab", 1, false, false},    {"abd", -1, false, false},
      {"ABC", 1, false, true},  {"abcd", -1, false, false}, {"", 1, false, false},
      {"ab\xE9", -1, false, false}, {"aB", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    // "ab\xE9" compares above "abc" because the third byte is taken as an unsigned value higher
    // than 'c', and "aB" compares below because 'B' is lower than 'b'.
    EXPECT_EQ(abc.Compare(c.other), c.compare);
    EXPECT_EQ(abc.Equal(c.other), c.equal);
    EXPECT_EQ(abc == c.other, c.equal);
    EXPECT_EQ(abc != c.other, !c.equal);
    EXPECT_EQ(abc == CTV_ByteString(c.other), c.equal);
    EXPECT_EQ(abc.EqualNoCase(c.other), c.equal_no_case);
  }
  EXPECT_EQ(CTV_ByteString("ab").Compare("abc"), -1);
  EXPECT_EQ(CTV_ByteString("abd").Compare("abc"), 1);
  EXPECT_EQ(CTV_ByteString("\x80").Compare("z"), 1);  // bytes compare as unsigned values

  const CTV_ByteString empty;
  EXPECT_EQ(empty.Compare(""), 0);
  EXPECT_EQ(empty.Compare("a"), -1);
  EXPECT_TRUE(empty.Equal(""));
  // An empty string equals a null pointer, "" and an empty view alike.
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty.EqualNoCase(CTV_ByteStringC()));
  EXPECT_FALSE(empty.EqualNoCase("a"));
  EXPECT_TRUE(empty == CTV_ByteString());
  CTV_ByteString emptied("abc");
  emptied.Delete(0, 3);  // a record of 0 characters counts as empty
  EXPECT_TRUE(emptied == empty);
  EXPECT_TRUE(empty == emptied);
  EXPECT_FALSE(abc == empty);
  EXPECT_TRUE(CTV_ByteString("\xC9t\xC9").EqualNoCase("\xC9T\xC9"));
  EXPECT_FALSE(CTV_ByteString("\xC9").EqualNoCase("\xE9"));
}

// Both Find forms return the index of the first match at or after the start index, or -1. A start
// at or beyond the length finds nothing, and so does an empty search text.
TEST(ByteString, Search) {
  const CTV_ByteString s("abcabc");
  struct Case {
    char ch;
    int start;
    int found;
  } chars[] = {{'a', 0, 0}, {'a', 1, 3}, {'c', 5, 5}, {'x', 0, -1}, {'a', 6, -1}, {'a', 7, -1}};
  // The start index is inclusive: 'c' found from 5 is the last character at 5.
  for (const Case& c : chars) EXPECT_EQ(s.Find(c.ch, c.start), c.found) << c.ch << " from " << c.start;

  struct SubCase {
    const char* sub;
    int start;
    int found;
  } subs[] = {{"bc", 0, 1}, {"bc", 2, 4}, {"abcabc", 0, 0}, {"abcabcd", 0, -1}, {"ca", 0, 2},
              {"", 0, -1},  {"", 2, -1},  {"c", 6, -1},      {"c", 7, -1},       {"x", 0, -1}};
  // Matches may straddle the repeated halves: "ca" is found at 2.
  for (const SubCase& c : subs) EXPECT_EQ(s.Find(c.sub, c.start), c.found) << c.sub << " from " << c.start;

  EXPECT_EQ(s.ReverseFind('a'), 3);
  EXPECT_EQ(s.ReverseFind('x'), -1);
  EXPECT_EQ(CTV_ByteString().Find('a'), -1);
  EXPECT_EQ(CTV_ByteString().Find("a"), -1);
  EXPECT_EQ(CTV_ByteString().ReverseFind('a'), -1);

  // A character search stops at an embedded NUL; a text search does not.
  const CTV_ByteString nul("ab\0cd", 5);
  EXPECT_EQ(nul.Find('c'), -1);
  EXPECT_EQ(nul.Find("cd"), 3);
  EXPECT_EQ(nul.Find('\0'), 2);
  EXPECT_EQ(nul.ReverseFind('a'), 0);
}

TEST(ByteString, StrStr) {
  const char hay[] = "aaab";
  // TV_strstr takes explicit lengths for both texts and returns a pointer into the haystack or
  // null.
  EXPECT_EQ(TV_strstr(hay, 4, "ab", 2), hay + 2);
  EXPECT_EQ(TV_strstr(hay, 4, "aaab", 4), hay);
  // With only 3 bytes of haystack the final 'b' is out of reach, so "ab" is not found.
  EXPECT_EQ(TV_strstr(hay, 3, "ab", 2), nullptr);
  EXPECT_EQ(TV_strstr(hay, 4, "aaaab", 5), nullptr);
  // An empty needle finds nothing rather than matching at the start.
  EXPECT_EQ(TV_strstr(hay, 4, "", 0), nullptr);
  EXPECT_EQ(TV_strstr(hay, 4, "b", 1), hay + 3);
}

// Mid, Left and Right clamp their arguments instead of asserting, and a result that covers the
// whole string shares its record.
TEST(ByteString, Substrings) {
  const CTV_ByteString s("abcdef");
  struct Case {
    int first, count;
    const char* mid;
  } mids[] = {{2, 3, "cde"}, {0, 6, "abcdef"}, {-5, 2, "ab"},  {4, 100, "ef"},
              {6, 1, ""},    {7, 1, ""},       {2, -1, ""},    {1, INT_MAX, "bcdef"},
              {INT_MAX, INT_MAX, ""}, {INT_MIN, 1, "a"}};
  // A negative first index is moved to 0 without shortening the count, so (-5, 2) gives "ab".
  // INT_MAX and INT_MIN values must clamp without overflowing the end computation.
  for (const Case& c : mids) EXPECT_EQ(Text(s.Mid(c.first, c.count)), c.mid) << c.first << "," << c.count;
  // Taking the whole string gives back the same record instead of a copy.
  EXPECT_TRUE(Shares(s.Mid(0, 6), s));
  EXPECT_TRUE(Shares(s.Mid(0), s));
  EXPECT_EQ(Text(s.Mid(3)), "def");
  EXPECT_EQ(Text(s.Mid(-3)), "abcdef");
  EXPECT_EQ(Text(s.Mid(9)), "");

  // Each row gives the expected Left and Right result for one count: a negative count gives "",
  // and a count past the length gives the whole string.
  struct Side {
    int count;
    const char* left;
    const char* right;
  } sides[] = {{0, "", ""}, {2, "ab", "ef"}, {6, "abcdef", "abcdef"}, {9, "abcdef", "abcdef"}, {-1, "", ""}};
  for (const Side& c : sides) {
    EXPECT_EQ(Text(s.Left(c.count)), c.left) << c.count;
    EXPECT_EQ(Text(s.Right(c.count)), c.right) << c.count;
  }
  EXPECT_TRUE(Shares(s.Left(6), s));
  EXPECT_TRUE(Shares(s.Right(6), s));

  // Every substring of an empty string is empty, whatever the arguments.
  const CTV_ByteString empty;
  EXPECT_TRUE(empty.Mid(0, 3).IsEmpty());
  EXPECT_TRUE(empty.Mid(1).IsEmpty());
  EXPECT_TRUE(empty.Left(2).IsEmpty());
  EXPECT_TRUE(empty.Right(2).IsEmpty());
}

// Insert and Delete return the new length and keep the terminator in place; Remove returns how
// many characters it took out.
TEST(ByteString, InsertDeleteRemove) {
  struct Insert {
    const char* start;
    int index;
    const char* result;
  } inserts[] = {{"abc", 0, "Xabc"}, {"abc", 1, "aXbc"}, {"abc", 3, "abcX"}, {"abc", 99, "abcX"},
                 {"abc", -4, "Xabc"}, {"", 0, "X"},       {"", 5, "X"}};
  for (const Insert& c : inserts) {
    CTV_ByteString s(c.start);
    CTV_ByteString other = s;
    // The index is clamped to the range 0 to length, so 99 appends at the end and -4 inserts at
    // the front.
    EXPECT_EQ(s.Insert(c.index, 'X'), static_cast<int32_t>(std::string(c.result).size()));
    EXPECT_EQ(Text(s), c.result);
    EXPECT_EQ(s.GetCStr()[s.GetLength()], 0);
    EXPECT_EQ(Text(other), c.start);
  }

  // Each row gives the index and count of a Delete applied to "abcdef", and the text expected
  // afterwards.
  struct Delete {
    int index, count;
    const char* result;
  } deletes[] = {{2, 100, "ab"},  {0, 1, "bcdef"}, {1, 2, "adef"},    {-3, 2, "cdef"},
                 {2, 0, "abcdef"}, {2, -1, "abcdef"}, {6, 1, "abcdef"}, {5, INT_MAX, "abcde"},
                 {0, 6, ""}};
  // A negative index is moved to 0 (-3, 2 removes "ab"); a count of 0 or less, or an index at the
  // end, changes nothing; INT_MAX counts stop at the end.
  for (const Delete& c : deletes) {
    CTV_ByteString s("abcdef");
    EXPECT_EQ(s.Delete(c.index, c.count), static_cast<int32_t>(std::string(c.result).size()));
    EXPECT_EQ(Text(s), c.result) << c.index << "," << c.count;
    EXPECT_EQ(s.GetCStr()[s.GetLength()], 0);
  }
  CTV_ByteString empty;
  EXPECT_EQ(empty.Delete(0, 1), 0);

  CTV_ByteString r("banana");
  // All three 'a' in "banana" go, leaving "bnn".
  EXPECT_EQ(r.Remove('a'), 3);
  EXPECT_EQ(Text(r), "bnn");
  EXPECT_EQ(r.Remove('x'), 0);
  // Removing the last characters leaves the string empty, with length 0.
  EXPECT_EQ(r.Remove('b') + r.Remove('n'), 3);
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(CTV_ByteString().Remove('a'), 0);
}

// Replace scans left to right and does not rescan replaced text, so "aaa" with "aa" to "b" matches
// once and gives "ba". An empty old text matches nothing.
TEST(ByteString, Replace) {
  struct Case {
    const char* start;
    const char* old_text;
    const char* new_text;
    int count;
    const char* result;
  } cases[] = {
      {"aaaa", "aa", "b", 2, "bb"},       {"aaa", "a", "", 3, ""},         {"abc", "x", "y", 0, "abc"},
      {"abab", "ab", "xyz", 2, "xyzxyz"}, {"aaa", "aa", "b", 1, "ba"},     {"abc", "", "x", 0, "abc"},
      {"abc", "abc", "", 1, ""},          {"a.b.c", ".", "--", 2, "a--b--c"},
  };
  for (const Case& c : cases) {
    CTV_ByteString s(c.start);
    CTV_ByteString other = s;
    // The count returned is the number of matches replaced, and the copy made before the call
    // keeps the original.
    EXPECT_EQ(s.Replace(c.old_text, c.new_text), c.count) << c.start << ": " << c.old_text;
    EXPECT_EQ(Text(s), c.result);
    EXPECT_EQ(Text(other), c.start);
  }
  EXPECT_EQ(CTV_ByteString().Replace("a", "b"), 0);

  // The old and new texts may be the string itself.
  CTV_ByteString self("abab");
  // Both the old text view and the new text point into the string's own record, so the replacement
  // must work from a copy: "ab" becomes "abab" twice, giving "abababab".
  EXPECT_EQ(self.Replace(CTV_ByteStringC(self.GetCStr(), 2), self), 2);
  EXPECT_EQ(Text(self), "ababab" "ab");
}

// Out-of-range SetAt calls write nothing and raise an assertion report, captured here with its
// expression and its file.
TEST(ByteString, SetAtRefusesOutOfRange) {
  tvtest::ScopedAssertCapture capture;
  CTV_ByteString s("abc");
  s.SetAt(1, 'X');
  EXPECT_EQ(Text(s), "aXc");
  EXPECT_EQ(capture.count(), 0u);
  // -1 fails the lower-bound check and 3, equal to the length, fails the upper one; each raises
  // its own report.
  s.SetAt(-1, 'Y');
  s.SetAt(3, 'Y');
  EXPECT_EQ(Text(s), "aXc");
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.reports()[0].expression, "nIndex >= 0");
  EXPECT_EQ(capture.reports()[1].expression, "nIndex < m_pData->m_nDataLength");
  EXPECT_EQ(capture.reports()[1].file, "tv_basic_bstring");
  CTV_ByteString empty;
  empty.SetAt(0, 'a');  // nothing on an empty string, and nothing reported
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(capture.count(), 2u);
}

// GetAt returns the byte as a signed char, so a high byte comes back negative.
TEST(ByteString, GetAtIsSigned) {
  CTV_ByteString s("a\xFF");
  EXPECT_EQ(s.GetAt(0), 'a');
  EXPECT_EQ(s.GetAt(1), -1);
}

// GetBuffer hands out writable storage for a minimum capacity, and ReleaseBuffer sets the length,
// measuring to the terminator when the length is -1 or not given.
TEST(ByteString, Buffers) {
  CTV_ByteString s;
  // On an empty string, asking for 0 characters allocates nothing and returns null.
  EXPECT_EQ(s.GetBuffer(0), nullptr);
  // The new buffer starts with a terminator, and the length stays 0 until ReleaseBuffer.
  char* buf = s.GetBuffer(10);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(buf[0], 0);
  std::strcpy(buf, "hello");
  // Without an argument the length is measured to the terminator: 5 for "hello".
  s.ReleaseBuffer();
  EXPECT_EQ(Text(s), "hello");
  // Still the same record, with its capacity of 10.
  EXPECT_EQ(s.GetBuffer(10), buf);
  // The same pointer comes back because the record's capacity of 10 is enough; ReleaseBuffer(3)
  // then truncates to "hel".
  s.ReleaseBuffer(3);
  EXPECT_EQ(Text(s), "hel");

  CTV_ByteString shared = s;
  // Even a request for 0 gives the caller a private record when the current one is shared, so
  // writes through it do not reach shared.
  char* own = s.GetBuffer(0);
  EXPECT_NE(own, shared.GetCStr());
  own[0] = 'H';
  s.ReleaseBuffer(-1);
  EXPECT_EQ(Text(s), "Hel");
  EXPECT_EQ(Text(shared), "hel");

  {
    tvtest::ScopedAssertCapture capture;
    // A length past the capacity is refused with a report, and the text stays "Hel".
    s.ReleaseBuffer(11);
    EXPECT_EQ(Text(s), "Hel");
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.reports()[0].expression, "nNewLength <= m_pData->m_nAllocLength");
    EXPECT_EQ(capture.reports()[0].file, "tv_basic_bstring");
    s.ReleaseBuffer(-5);
    EXPECT_EQ(Text(s), "Hel");
  }
  // A length of 0 releases the record, after which ReleaseBuffer has nothing to act on.
  s.ReleaseBuffer(0);
  EXPECT_TRUE(s.IsEmpty());
  s.ReleaseBuffer(4);  // nothing on an empty string
  EXPECT_TRUE(s.IsEmpty());
}

// Format with the printf-style rules of the platform.
CTV_ByteString F(const char* format, ...) {
  // The string starts non-empty so each result also shows that FormatV drops the old contents.
  CTV_ByteString s("previous contents");
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

// Widths and precisions that are negative or too large give the fixed texts "Bad width" and "Bad
// precision" instead of formatted output. A null format, or output with no characters, gives an
// empty string.
TEST(ByteString, Format) {
  EXPECT_EQ(Text(F("%d-%s", 7, "x")), "7-x");
  EXPECT_EQ(Text(F("%*d", -1, 5)), "Bad width");
  EXPECT_EQ(Text(F("%*d", 200000, 5)), "Bad width");
  EXPECT_EQ(Text(F("%200000d", 5)), "Bad width");
  EXPECT_EQ(Text(F("%.*f", 200000, 1.0)), "Bad precision");
  EXPECT_EQ(Text(F("%.*f", -1, 1.0)), "Bad precision");
  EXPECT_EQ(Text(F("%.200001f", 1.0)), "Bad precision");
  EXPECT_EQ(Text(F("")), "");
  EXPECT_TRUE(F(nullptr).IsEmpty());
  EXPECT_TRUE(F("%s", "").IsEmpty());

  // Each row pairs a formatted result with the text expected from the platform rules, including
  // size prefixes such as I64, h and l.
  struct Case {
    CTV_ByteString got;
    std::string want;
  } cases[] = {
      {F("%5.2f|%-6.1f|%g", 3.14159, 2.0, 0.5), " 3.14|2.0   |0.5"},
      {F("%lf", 1.5), "1.500000"},
      {F("%I64d %I64u", -5000000000LL, 18446744073709551615ULL), "-5000000000 18446744073709551615"},
      {F("%lld", 1LL << 40), "1099511627776"},
      {F("%ld %hd", 70000, 70000), "70000 4464"},
      {F("%x %X %o %#x %05d %+d % d", 255, 255, 8, 255, 42, 3, 3), "ff FF 10 0xff 00042 +3  3"},
      {F("%ud", 5u), "5d"},
      {F("%S|%ls|%hs", u"wide", u"text", "narrow"), "wide|text|narrow"},
      {F("%c%C%hC%lc", 'a', u'b', 'c', u'd'), "abcd"},
      {F("%S", u"\u00e9\u20ac"), "\xE9?"},
      {F("%s|%S", nullptr, nullptr), "(null)|(null)"},
      {F("%-5s|%5s|%.2s|%05s", "ab", "ab", "abc", "ab"), "ab   |   ab|ab|000ab"},
      {F("100%%"), "100%"},
      {F("%k%d", 4), "k4"},
      {F("tail %"), "tail "},
      {F("%p", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF"},
      {F("%10c|", 'z'), "         z|"},
      {F("%e", 12345.678), "1.234568e+04"},
  };
  // Expected details: %hd truncates 70000 to 70000 - 65536 = 4464; "%ud" is %u followed by a
  // literal 'd'; an unknown specifier drops the '%' and keeps the letter; a trailing '%' is
  // dropped; %p gives 16 upper-case hex digits.
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want);
  char big[400];
  // 1e300 printed with %f runs to over 300 characters, so the estimate must grow past its
  // measuring buffer and still match the C library's text.
  std::snprintf(big, sizeof big, "%f", 1e300);  // longer than the estimate's measuring buffer
  EXPECT_EQ(Text(F("%f", 1e300)), big);
  // The estimate counts a plain character by the rest of the format, never less than the text.
  EXPECT_EQ(Text(F("%s and %s", std::string(5000, 'a').c_str(), "b")), std::string(5000, 'a') + " and b");
}

TEST(ByteString, FormatLongerThanTheEstimate) {
  // A sign beyond a wide precision is not in the estimate; the text still comes out whole.
  EXPECT_EQ(Text(F("%+.40d", 1)), "+" + std::string(39, '0') + "1");
  EXPECT_EQ(Text(F("%40c", 'x')), std::string(39, ' ') + "x");
}

// A format containing %n yields an empty string and never writes through the argument.
TEST(ByteString, FormatRefusesN) {
  int written = 12345;
  const CTV_ByteString s = F("ab%ncd", &written);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(written, 12345);
}

// The argument points into the string's own record, so the output must go into a separate record
// before the old text is released.
TEST(ByteString, FormatArgumentFromItself) {
  // A record with room to spare, which formatting in place would overwrite while reading the argument.
  CTV_ByteString s;
  std::strcpy(s.GetBuffer(64), "abc");
  s.ReleaseBuffer();
  s.Format("(%s)", s.GetCStr());
  EXPECT_EQ(Text(s), "(abc)");
  s.Format("%s%s", s.GetCStr(), s.GetCStr());
  EXPECT_EQ(Text(s), "(abc)(abc)");
}

// The flag bits, as the cases show: 1 formats as signed, 2 selects hex and 4 makes hex digits
// upper case. Without 1, negative values print as their unsigned 32-bit value, and with 4 alone
// the output stays decimal.
TEST(ByteString, Integers) {
  struct Case {
    int32_t value;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, 7, "0"},          {-255, 7, "-FF"},       {-1, 0, "4294967295"}, {-255, 3, "-ff"},
      {255, 2, "ff"},       {255, 4, "255"},        {-1, 2, "ffffffff"},   {123, 1, "123"},
      {-123, 1, "-123"},    {INT_MIN, 1, "-2147483648"}, {INT_MIN, 0, "2147483648"},
      {INT_MAX, 1, "2147483647"}, {INT_MIN, 3, "-80000000"},
  };
  for (const Case& c : cases) {
    char buf[16];
    // Filling with '#' shows where TV_itoa stops writing.
    std::memset(buf, '#', sizeof buf);
    const int32_t len = TV_itoa(c.value, buf, c.flags);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.text) << c.value << " flags " << c.flags;
    EXPECT_EQ(buf[len], '#');  // no terminator
    // FormatInteger must produce the same text as TV_itoa for every case.
    EXPECT_EQ(Text(CTV_ByteString::FormatInteger(c.value, c.flags)), c.text);
  }
}

// TV_ftoa writes at most six significant digits and rounds (1234.5678 gives "1234.57"). Values
// beyond the int32 range, and infinities, give plus or minus 2147483647, while NaN and -0.0 give
// "0".
TEST(ByteString, Floats) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},          {0.1f, "0.1"},         {100000.0f, "100000"},  {0.0000004f, "0"},
      {0.5f, "0.5"},        {1234.5678f, "1234.57"}, {0.000001f, "0.000001"}, {-2.0f, "-2"},
      {3.14159265f, "3.14159"}, {-0.25f, "-0.25"},  {99999.99f, "100000"},   {1e9f, "1000000000"},
      {3e9f, "2147483647"}, {-3e9f, "-2147483647"}, {inf, "2147483647"},    {-inf, "-2147483647"},
      {std::nanf(""), "0"}, {-std::nanf(""), "0"},  {-0.0f, "0"},            {1e-9f, "0"},
  };
  for (const Case& c : cases) {
    char buf[16];
    const int32_t len = TV_ftoa(c.value, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.text) << c.value;
    // The longest result, "-2147483647", is 11 characters, so 11 bounds every output.
    EXPECT_LE(len, 11);
  }
}

// An allocator that counts what it is asked for.
struct CountingAllocator {
  // The table must stay the first member, because Counter casts the table pointer handed to each
  // callback back to the whole struct.
  ITV_Allocator table;
  int allocs = 0;
  int frees = 0;
  // When set, every allocation request returns null, though it is still counted.
  bool fail = false;
};

CountingAllocator* Counter(ITV_Allocator* self) { return reinterpret_cast<CountingAllocator*>(self); }

ITV_Allocator CountingTable() {
  ITV_Allocator t;
  // The debug entry forwards to m_Alloc so debug-path allocations are counted too.
  t.m_AllocDebug = [](ITV_Allocator* self, uint32_t size, const char*, int32_t) { return self->m_Alloc(self, size); };
  t.m_Alloc = [](ITV_Allocator* self, uint32_t size) -> void* {
    Counter(self)->allocs++;
    return Counter(self)->fail ? nullptr : TV_Alloc(size, 1, 0);
  };
  t.m_ReallocDebug = [](ITV_Allocator*, void*, uint32_t, const char*, int32_t) -> void* { return nullptr; };
  t.m_Realloc = [](ITV_Allocator*, void*, uint32_t) -> void* { return nullptr; };
  t.m_Free = [](ITV_Allocator* self, void* p) {
    Counter(self)->frees++;
    TV_Free(p, 0);
  };
  return t;
}

// CTV_ByteStringL owns a terminated copy made through the allocator passed to each call, and that
// allocator is also used to free the copy.
TEST(ByteString, AllocatorOwned) {
  CountingAllocator counting{CountingTable()};
  CTV_ByteStringL l;
  // One allocation holds the 5 characters and the terminator.
  l.Set("hello", &counting.table);
  ASSERT_NE(l.m_Ptr, nullptr);
  EXPECT_EQ(l.m_Length, 5);
  EXPECT_STREQ(l.m_Ptr, "hello");
  EXPECT_EQ(counting.allocs, 1);
  l.Set(CTV_ByteStringC(), &counting.table);  // empties first, then copies nothing
  EXPECT_EQ(l.m_Ptr, nullptr);
  EXPECT_EQ(l.m_Length, 0);
  EXPECT_EQ(counting.frees, 1);
  // When allocation is refused, Set leaves a null pointer and a length of 0 rather than the old
  // text.
  counting.fail = true;
  l.Set("x", &counting.table);
  EXPECT_EQ(l.m_Ptr, nullptr);
  EXPECT_EQ(l.m_Length, 0);

  // With a null allocator the copy is still made, holds exactly the view's 3 characters and is
  // terminated.
  l.Set(CTV_ByteStringC("abcdef", 3), nullptr);
  EXPECT_TRUE(CTV_ByteStringC(l) == CTV_ByteStringC("abc"));
  EXPECT_EQ(l.m_Ptr[3], 0);
  l.Empty(nullptr);
  EXPECT_EQ(l.m_Ptr, nullptr);
  l.Empty(nullptr);
}

}  // namespace
