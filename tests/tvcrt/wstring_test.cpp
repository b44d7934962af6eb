/*
 * Checks the UTF-16 string CTV_WideString, its view CTV_WideStringC and the allocator-owned
 * CTV_WideStringL. Copies share one buffer until a write, so many tests keep a second copy and
 * check it is unchanged after an edit, and Shares compares buffer pointers to tell sharing from
 * copying. Cases cover clamped indices, null and empty texts, embedded NULs, which some calls stop
 * at and others do not, and failed allocations under ScopedFailingHeap, after which a string keeps
 * its old text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/test_support.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_basic_wstring.h"

namespace {

// Builds from pointer and length so embedded NULs survive; an empty string's pointer is a NUL
// text, not null, as the first test checks.
std::u16string Text(const CTV_WideString& s) {
  return std::u16string(s.GetPtr(), static_cast<size_t>(s.GetLength()));
}

// An empty string never counts as sharing, whatever its pointer.
bool Shares(const CTV_WideString& a, const CTV_WideString& b) { return !a.IsEmpty() && a.GetPtr() == b.GetPtr(); }

TEST(WideString, EmptyFormsAndTheirView) {
  const CTV_WideString forms[] = {
      CTV_WideString(),
      CTV_WideString(u"abc", 0),
      CTV_WideString(static_cast<const char16_t*>(nullptr)),
      CTV_WideString(u""),
      CTV_WideString(CTV_WideStringC()),
      CTV_WideString(CTV_WideStringC(u""), CTV_WideStringC()),
      CTV_WideString::FromUTF16LE(nullptr, -1),
      CTV_WideString::FromUTF16LE(u"abc", 0),
  };
  // Every way of making an empty string must give the same state: IsEmpty, a view whose pointer is
  // a non-null NUL text of length 0, and an integer value of 0.
  for (const CTV_WideString& s : forms) {
    EXPECT_TRUE(s.IsEmpty());
    const CTV_WideStringC view(s);
    ASSERT_NE(view.GetPtr(), nullptr);  // an empty text, not null
    EXPECT_EQ(view.GetPtr()[0], 0);
    EXPECT_EQ(view.GetLength(), 0);
    EXPECT_EQ(s.GetInteger(), 0);
  }
}

TEST(WideString, ConstructionAndConcatenation) {
  EXPECT_EQ(Text(CTV_WideString(u"abcdef")), u"abcdef");
  EXPECT_EQ(Text(CTV_WideString(u"abcdef", 2)), u"ab");
  // A length of -1 measures up to the NUL, while the -3 of the next line gives an empty view
  // instead.
  EXPECT_EQ(Text(CTV_WideString(CTV_WideStringC(u"abc", -1))), u"abc");
  EXPECT_EQ(CTV_WideStringC(u"abc", -3).GetLength(), 0);
  EXPECT_EQ(Text(CTV_WideString(CTV_WideStringC(u"ab"), CTV_WideStringC(u"cd"))), u"abcd");
  const CTV_WideString ab(u"ab");
  EXPECT_EQ(Text(ab + CTV_WideString(u"cd")), u"abcd");
  EXPECT_EQ(Text(ab + u"cd"), u"abcd");
  EXPECT_EQ(Text(u"cd" + ab), u"cdab");
  EXPECT_EQ(Text(ab + u'c'), u"abc");
  EXPECT_EQ(Text(CTV_WideString() + CTV_WideString()), u"");
  EXPECT_EQ(Text(CTV_WideString::FromUTF16LE(u"xyz", -1)), u"xyz");
  EXPECT_TRUE(CTV_WideStringC(u"ab") == CTV_WideStringC(ab));
  EXPECT_TRUE(CTV_WideStringC(u"ab") != CTV_WideStringC(u"ac"));
}

TEST(WideString, SharingAssignmentAndAppend) {
  CTV_WideString a(u"abc");
  // Copying shares the buffer; the appends below must then copy it, which the unchanged a
  // confirms.
  CTV_WideString b = a;
  EXPECT_TRUE(Shares(a, b));
  b += u'd';
  b += u"ef";
  // Appending a null text changes nothing.
  b += static_cast<const char16_t*>(nullptr);
  b += CTV_WideString(u"g");
  EXPECT_EQ(Text(b), u"abcdefg");
  EXPECT_EQ(Text(a), u"abc");
  b = a;
  EXPECT_TRUE(Shares(a, b));
  b = u"x";
  EXPECT_EQ(Text(b), u"x");
  b = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(b.IsEmpty());
  b = a;
  b = CTV_WideString();
  EXPECT_TRUE(b.IsEmpty());
  b = u"abcdef";
  // The view points into b's own buffer, and the result bcd shows the three units are read before
  // the assignment replaces that buffer.
  b = CTV_WideString(CTV_WideStringC(b.GetPtr() + 1, 3));
  EXPECT_EQ(Text(b), u"bcd");
  // Appending a string to itself doubles it: bcd becomes bcdbcd.
  b += b;
  EXPECT_EQ(Text(b), u"bcdbcd");
}

TEST(WideString, Comparison) {
  const CTV_WideString abc(u"abc");
  struct Case {
    const char16_t* other;
    int compare;
    bool equal;
  } cases[] = {{u"abc", 0, true},  {u"ab", 1, false}, {u"abd", -1, false}, {u"abcd", -1, false},
               {u"", 1, false},    {u"ABC", 1, false}, {u"ab\u00e9", -1, false}};
  // Compare gives -1, 0 or 1 by the first differing unit, with a shorter prefix ranking lower (ab
  // < abc < abcd); uppercase ranks below lowercase, and é above ASCII letters.
  for (const Case& c : cases) {
    EXPECT_EQ(abc.Compare(c.other), c.compare);
    EXPECT_EQ(abc.Compare(CTV_WideString(c.other)), c.compare);
    EXPECT_EQ(abc.Equal(c.other), c.equal);
    EXPECT_EQ(abc == c.other, c.equal);
    EXPECT_EQ(abc != c.other, !c.equal);
    EXPECT_EQ(abc == CTV_WideString(c.other), c.equal);
  }
  EXPECT_EQ(CTV_WideString(u"\xFFFF").Compare(u"a"), 1);  // units compare as unsigned values
  // A null text ranks as empty, so a non-empty string is greater and an empty one equal.
  EXPECT_EQ(abc.Compare(static_cast<const char16_t*>(nullptr)), 1);

  // The C-text compare stops at the first NUL of the string; the string compare uses the lengths.
  const CTV_WideString nul(u"ab\0c", 4);
  EXPECT_EQ(nul.Compare(u"ab"), 0);
  EXPECT_EQ(nul.Compare(CTV_WideString(u"ab")), 1);

  const CTV_WideString empty;
  CTV_WideString emptied(u"x");
  // Delete(0) removes the one unit, so this string is empty after an edit rather than by
  // construction, and must compare equal to a default one.
  emptied.Delete(0);
  EXPECT_EQ(empty.Compare(abc), -1);
  EXPECT_EQ(abc.Compare(empty), 1);
  EXPECT_EQ(empty.Compare(empty), 0);
  EXPECT_EQ(empty.Compare(emptied), 0);
  EXPECT_EQ(emptied.Compare(empty), 0);
  EXPECT_EQ(empty.Compare(u""), 0);
  EXPECT_EQ(empty.Compare(static_cast<const char16_t*>(nullptr)), 0);
  EXPECT_EQ(empty.Compare(u"a"), -1);
  EXPECT_TRUE(empty == u"");
  EXPECT_TRUE(empty == CTV_WideString());

  // The case-folding compare keeps the sign rules of Compare: ABD ranks above abc and AB below it.
  EXPECT_EQ(abc.CompareNoCase(u"ABC"), 0);
  EXPECT_LT(abc.CompareNoCase(u"ABD"), 0);
  EXPECT_GT(abc.CompareNoCase(u"AB"), 0);
  EXPECT_NE(CTV_WideString(u"\u00e9").CompareNoCase(u"\u00c9"), 0);  // ASCII letters only
  EXPECT_EQ(empty.CompareNoCase(u"a"), -1);
  EXPECT_EQ(empty.CompareNoCase(u""), 0);
  EXPECT_EQ(empty.CompareNoCase(nullptr), 0);
}

TEST(WideString, Search) {
  const CTV_WideString s(u"abcab");
  struct Case {
    const char16_t* sub;
    int start;
    int found;
  } cases[] = {{u"ab", 0, 0}, {u"ab", 1, 3}, {u"", 2, 2},  {u"", 5, 5}, {u"b", 5, -1},
               {u"x", 0, -1}, {u"c", 6, -1}, {nullptr, 0, -1}};
  // Find returns the index of the first match at or after start, or -1. An empty text is found at
  // start itself, even when start equals the length 5, but a start of 6 finds nothing, and a null
  // text is never found.
  for (const Case& c : cases) EXPECT_EQ(s.Find(c.sub, c.start), c.found) << c.start;
  // The byte string never finds an empty text.
  EXPECT_EQ(CTV_ByteString("abcab").Find("", 2), -1);

  EXPECT_EQ(s.Find(u'b'), 1);
  EXPECT_EQ(s.Find(u'b', 2), 4);
  EXPECT_EQ(s.Find(u'b', 5), -1);
  EXPECT_EQ(s.Find(u'z'), -1);
  EXPECT_EQ(CTV_WideString().Find(u"a"), -1);
  EXPECT_EQ(CTV_WideString().Find(u'a'), -1);

  const CTV_WideString nul(u"ab\0cd", 5);
  EXPECT_EQ(nul.Find(u"cd"), -1);  // the search stops at an embedded NUL
  // Starting past the NUL, at index 3, the search sees cd and finds it there.
  EXPECT_EQ(nul.Find(u"cd", 3), 3);
  // The single-unit search also stops at the NUL.
  EXPECT_EQ(nul.Find(u'd'), -1);
}

TEST(WideString, Substrings) {
  const CTV_WideString s(u"abcdef");
  // Mid clamps rather than fails: a negative start counts from 0, a count past the end stops at
  // the end, and a start past the length gives an empty string.
  EXPECT_EQ(Text(s.Mid(2, 3)), u"cde");
  EXPECT_EQ(Text(s.Mid(4, INT_MAX)), u"ef");
  EXPECT_EQ(Text(s.Mid(-1, 2)), u"ab");
  EXPECT_EQ(Text(s.Mid(7)), u"");
  EXPECT_EQ(Text(s.Mid(3)), u"def");
  EXPECT_EQ(Text(s.Left(2)), u"ab");
  EXPECT_EQ(Text(s.Right(2)), u"ef");
  // When the clamped range is the whole string, the result shares the buffer instead of copying
  // it.
  EXPECT_TRUE(Shares(s.Mid(0), s));
  EXPECT_TRUE(Shares(s.Left(10), s));
  EXPECT_TRUE(Shares(s.Right(6), s));
  const CTV_WideString empty;
  EXPECT_TRUE(empty.Mid(0).IsEmpty());
  EXPECT_TRUE(empty.Mid(0, 1).IsEmpty());
  EXPECT_TRUE(empty.Left(1).IsEmpty());
  EXPECT_TRUE(empty.Right(1).IsEmpty());
}

TEST(WideString, Edits) {
  CTV_WideString s(u"abc");
  CTV_WideString shared = s;
  // Delete returns the new length: from index 1 the count of 10 clamps to the two units left,
  // leaving a with length 1. The copy in shared is untouched, and the result stays NUL-terminated.
  EXPECT_EQ(s.Delete(1, 10), 1);
  EXPECT_EQ(Text(s), u"a");
  EXPECT_EQ(s.GetPtr()[1], 0);
  EXPECT_EQ(Text(shared), u"abc");

  struct Delete {
    int index, count;
    const char16_t* result;
  } deletes[] = {{0, 1, u"bcdef"}, {1, 2, u"adef"}, {-2, 1, u"bcdef"}, {2, 0, u"abcdef"},
                 {6, 1, u"abcdef"}, {3, INT_MAX, u"abc"}};
  // Indices clamp as in Mid: -2 deletes from index 0, an index at the length or a count of 0
  // deletes nothing, and INT_MAX stops at the end.
  for (const Delete& c : deletes) {
    CTV_WideString d(u"abcdef");
    EXPECT_EQ(d.Delete(c.index, c.count), static_cast<int32_t>(std::u16string(c.result).size()));
    EXPECT_EQ(Text(d), c.result);
  }

  CTV_WideString r(u"a-b-c");
  // Remove deletes every occurrence of the unit and returns how many went.
  EXPECT_EQ(r.Remove(u'-'), 2);
  EXPECT_EQ(Text(r), u"abc");
  r.SetAt(0, u'X');
  r.SetAt(-1, u'Y');  // refused: nothing is written
  // Index 3 equals the length, so it is refused like -1.
  r.SetAt(3, u'Y');
  EXPECT_EQ(Text(r), u"Xbc");
  CTV_WideString empty;
  // An empty string has no unit to change and stays empty.
  empty.SetAt(0, u'a');
  EXPECT_TRUE(empty.IsEmpty());

  CTV_WideString u(u"abc\u00e9xyz");
  CTV_WideString u_shared = u;
  // MakeUpper changes ASCII letters only and copies first, so u_shared keeps the lower case.
  u.MakeUpper();
  EXPECT_EQ(Text(u), u"ABC\u00e9XYZ");
  EXPECT_EQ(Text(u_shared), u"abc\u00e9xyz");

  // GetInteger reads an optional minus and digits up to the first other unit; a plus sign stops it
  // at once, giving 0.
  EXPECT_EQ(CTV_WideString(u"-42ab").GetInteger(), -42);
  EXPECT_EQ(CTV_WideString(u"+5").GetInteger(), 0);
}

TEST(WideString, Replace) {
  struct Case {
    const char16_t* start;
    const char16_t* old_text;
    const char16_t* new_text;
    int count;
    const char16_t* result;
  } cases[] = {
      {u"abab", u"ab", u"x", 2, u"xx"},        {u"aaaa", u"aa", u"b", 2, u"bb"},
      {u"abc", u"x", u"y", 0, u"abc"},         {u"aXbXc", u"X", u"--", 2, u"a--b--c"},
      {u"abc", u"", u"z", 0, u"abc"},          {u"abc", nullptr, u"z", 0, u"abc"},
      {u"abcb", u"b", nullptr, 2, u"ac"},      {u"ab", u"ab", u"", 1, u""},
      {u"aaa", u"aa", u"b", 1, u"ba"},
  };
  // Each case checks the count returned, the text, and that the copy in other still holds the
  // start text. Matches are taken left to right without overlap: aaaa with aa gives two, aaa gives
  // one and leaves ba. An empty or null old text replaces nothing, and a null new text deletes.
  for (const Case& c : cases) {
    CTV_WideString s(c.start);
    CTV_WideString other = s;
    EXPECT_EQ(s.Replace(c.old_text, c.new_text), c.count);
    EXPECT_EQ(Text(s), c.result);
    EXPECT_EQ(Text(other), c.start);
  }
  EXPECT_EQ(CTV_WideString().Replace(u"a", u"b"), 0);

  // Growth beyond the capacity gives exactly the new length.
  CTV_WideString grow(u"a.b.c");
  EXPECT_EQ(grow.Replace(u".", u"<->"), 2);
  EXPECT_EQ(Text(grow), u"a<->b<->c");
  // Asking for exactly the length returns the same buffer, so the grown buffer has no spare room;
  // one unit more needs a new buffer.
  char16_t* same = grow.GetBuffer(grow.GetLength());
  EXPECT_EQ(same, grow.GetPtr());
  EXPECT_NE(grow.GetBuffer(grow.GetLength() + 1), same);
  grow.ReleaseBuffer();

  // Shrinking keeps the record; every occurrence gone leaves an empty string.
  CTV_WideString shrink(u"xaxbx");
  const char16_t* record = shrink.GetPtr();
  EXPECT_EQ(shrink.Replace(u"x", u""), 3);
  EXPECT_EQ(Text(shrink), u"ab");
  EXPECT_EQ(shrink.GetPtr(), record);
  EXPECT_EQ(shrink.Replace(u"ab", u""), 1);
  EXPECT_TRUE(shrink.IsEmpty());

  // Occurrences after an embedded NUL are replaced too.
  CTV_WideString nul(u"ab\0ab", 5);
  // Replace works over the full length, unlike Find, which stops at the NUL.
  EXPECT_EQ(nul.Replace(u"b", u"c"), 2);
  EXPECT_EQ(Text(nul), std::u16string(u"ac\0ac", 5));

  // The texts may lie inside the string itself.
  CTV_WideString self(u"abab");
  // The old text is the string's own tail ab, and the count 2 shows it is read before the buffer
  // is rewritten.
  EXPECT_EQ(self.Replace(self.GetPtr() + 2, u"z"), 2);
  EXPECT_EQ(Text(self), u"zz");
  self = u"abcab";
  // Here the new text is the string's own tail ab, put in place of c to give ababab.
  EXPECT_EQ(self.Replace(u"c", self.GetPtr() + 3), 1);
  EXPECT_EQ(Text(self), u"ababab");
}

TEST(WideString, FailedAllocation) {
  CTV_WideString s(u"abc");
  CTV_WideString kept = s;
  {
    // Allocations fail within this block. Because s shares its buffer with kept, every edit below
    // must allocate, and each leaves s unchanged: Replace returns 0, GetBuffer returns null, and
    // append, MakeUpper and Format keep abc.
    tvtest::ScopedFailingHeap heap;
    EXPECT_EQ(s.Replace(u"b", u"xyz"), 0);
    EXPECT_EQ(Text(s), u"abc");
    s += u"def";
    EXPECT_EQ(Text(s), u"abc");
    EXPECT_EQ(s.GetBuffer(8), nullptr);
    EXPECT_EQ(Text(s), u"abc");
    s.MakeUpper();
    EXPECT_EQ(Text(s), u"abc");
    s.Format(u"%d", 1);
    EXPECT_EQ(Text(s), u"abc");
  }
  EXPECT_EQ(Text(kept), u"abc");
}

TEST(WideString, Buffers) {
  CTV_WideString s;
  // On an empty string a buffer of size 0 gives null rather than a buffer.
  EXPECT_EQ(s.GetBuffer(0), nullptr);
  char16_t* buf = s.GetBuffer(4);
  ASSERT_NE(buf, nullptr);
  buf[0] = u'h';
  buf[1] = u'i';
  buf[2] = 0;
  // -1 measures the text up to the NUL written at index 2, giving length 2.
  s.ReleaseBuffer(-1);
  EXPECT_EQ(Text(s), u"hi");
  {
    tvtest::ScopedAssertCapture capture;
    // 5 is beyond the capacity of 4 asked for, so an assertion is reported and the text stays hi.
    s.ReleaseBuffer(5);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.reports()[0].expression, "nNewLength <= m_pData->m_nAllocLength");
    EXPECT_EQ(capture.reports()[0].file, "tv_basic_wstring");
  }
  EXPECT_EQ(Text(s), u"hi");
  // 4 is within the capacity, so the length becomes 4 whatever the last units hold.
  s.ReleaseBuffer(4);
  EXPECT_EQ(s.GetLength(), 4);
  s.ReleaseBuffer(0);
  EXPECT_TRUE(s.IsEmpty());
}

CTV_WideString F(const char16_t* format, ...) {
  // Starting from previous shows that FormatV replaces the text rather than appending to it.
  CTV_WideString s(u"previous");
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

TEST(WideString, Format) {
  struct Case {
    CTV_WideString got;
    std::u16string want;
  } cases[] = {
      {F(u"%s|%S", u"wide", "narrow"), u"wide|narrow"},
      {F(u"%hs|%ls|%hS|%lS", "a", u"b", "c", u"d"), u"a|b|c|d"},
      {F(u"%c%C%hc%lC", u'\u20ac', 'x', 'y', u'z'), u"\u20acxyz"},
      {F(u"%S", "\xE9"), u"\u00e9"},
      {F(u"%d-%s", 7, u"x"), u"7-x"},
      {F(u"%5.1f|%I64d|%ud", 2.26, -1LL, 3u), u"  2.3|-1|3d"},
      {F(u"%*d", -1, 1), u"Bad width"},
      {F(u"%300000d", 1), u"Bad width"},
      {F(u"%.*s", 200000, u"x"), u"Bad precision"},
      {F(u"%-4s|%.1s|%s", u"ab", u"xyz", nullptr), u"ab  |x|(null)"},
      {F(u"%x%%", 255), u"ff%"},
      {F(u"%20c", u'q'), std::u16string(19, u' ') + u"q"},
      {F(u""), u""},
  };
  // In these wide formats %s and %c take wide arguments and %S and %C narrow ones, with h forcing
  // narrow and l wide; a narrow é byte widens to U+00E9. %ud is %u followed by a plain d. A width
  // or precision out of range (-1 from the star, 300000, 200000) replaces the whole result with
  // Bad width or Bad precision, and a null %s prints (null).
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want);
  int n = 0;
  // A format with %n yields an empty string, not x.
  EXPECT_TRUE(F(u"x%n", &n).IsEmpty());
  CTV_WideString self(u"abc");
  // The argument points into self's own buffer, and the result [abc] shows it is read before the
  // text is replaced.
  self.Format(u"[%s]", self.GetPtr());
  EXPECT_EQ(Text(self), u"[abc]");
}

TEST(WideString, AllocatorOwned) {
  CTV_WideStringL l;
  // Set copies the text, here with a null allocator argument, into the public pointer and length;
  // the two spaces and the tab count, giving 7.
  l.Set(u"path  \t", nullptr);
  ASSERT_NE(l.m_Ptr, nullptr);
  EXPECT_EQ(l.m_Length, 7);
  // TrimRight removes trailing units found in the given set, here spaces and tabs, leaving path
  // with length 4.
  l.TrimRight(u" \t");
  EXPECT_EQ(l.m_Length, 4);
  EXPECT_EQ(std::u16string(l.m_Ptr), u"path");
  // A null, empty or non-matching set leaves the text as it is.
  l.TrimRight(nullptr);
  l.TrimRight(u"");
  l.TrimRight(u"xyz");
  EXPECT_EQ(l.m_Length, 4);
  // Every unit of path is in the set, so all are trimmed; the length is 0 and the text stays
  // NUL-terminated, equal to an empty view.
  l.TrimRight(u"hpat");
  EXPECT_EQ(l.m_Length, 0);
  EXPECT_EQ(l.m_Ptr[0], 0);
  EXPECT_TRUE(CTV_WideStringC(l) == CTV_WideStringC(u""));
  // The view's length of 1 limits the copy to x.
  l.Set(CTV_WideStringC(u"xy", 1), nullptr);
  EXPECT_EQ(std::u16string(l.m_Ptr), u"x");
  {
    tvtest::ScopedFailingHeap heap;
    // Under the failing heap Set cannot allocate and leaves a null pointer and length 0, not the
    // old text.
    l.Set(u"zz", nullptr);
  }
  EXPECT_EQ(l.m_Ptr, nullptr);
  EXPECT_EQ(l.m_Length, 0);
  // Empty with a null allocator argument releases whatever the string holds.
  l.Empty(nullptr);
}

}  // namespace
