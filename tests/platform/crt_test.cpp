/*
 * Tests the platform's C runtime functions on UTF-16 (char16_t) and narrow strings: length,
 * search, ASCII-only case mapping, _itoa, and the bounded _snprintf/_snwprintf family. Most tests
 * run a table of cases through one call and compare each result. The formatting tests pin down the
 * truncation contract, the refusal of %n, and the Microsoft-style conversions. They also compare
 * every integer flag, width and precision combination against the C library's snprintf.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(CrtWide, LengthAndSearch) {
  EXPECT_EQ(wcslen(u""), 0u);
  EXPECT_EQ(wcslen(u"abc\u20ac"), 4u);

  const char16_t text[] = u"abcabc";
  EXPECT_EQ(wcschr(text, u'b'), text + 1);
  EXPECT_EQ(wcschr(text, u'z'), nullptr);
  // Searching for the terminator finds it rather than failing, returning text + 6.
  EXPECT_EQ(wcschr(text, u'\0'), text + 6);
  char16_t writable[] = u"xy";
  *wcschr(writable, u'y') = u'z';
  EXPECT_EQ(std::u16string(writable), u"xz");

  struct Case {
    const char16_t* find;
    int at;
  } cases[] = {{u"", 0}, {u"bc", 1}, {u"cab", 2}, {u"abc", 0}, {u"bcd", -1}, {u"abcabcx", -1}, {u"c", 2}};
  for (const Case& c : cases) {
    const char16_t* found = wcsstr(text, c.find);
    // Turns the pointer into an offset, or -1 for null, so one column covers both outcomes.
    EXPECT_EQ(found ? static_cast<int>(found - text) : -1, c.at);
  }
}

TEST(CrtWide, CaseMappingIsAsciiOnly) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;
  } cases[] = {{u"abc", u"ABC", 0},   {u"abc", u"ABD", -1}, {u"abc", u"AB", 1},
               {u"[", u"a", -1},       // '[' is compared as itself, below 'a'
               {u"\u00e9", u"\u00c9", 1}, {u"", u"", 0}};
  for (const Case& c : cases) {
    const int r = _wcsicmp(c.a, c.b);
    // Folds any positive or negative magnitude into -1, 0 or 1, since only the sign is specified.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // A null operand yields _NLSCMPERROR instead of a comparison result.
  EXPECT_EQ(_wcsicmp(nullptr, u"a"), _NLSCMPERROR);

  char16_t upper[] = u"abz\u00e9AZ09";
  EXPECT_EQ(_wcsupr(upper), upper);
  // Only ASCII letters change; U+00E9 stays as it is.
  EXPECT_EQ(std::u16string(upper), u"ABZ\u00e9AZ09");
  char lower[] = "ABZ\xC9" "az09";
  EXPECT_EQ(_strlwr(lower), lower);
  // Byte 0xC9 is left alone by _strlwr, just as U+00E9 is by _wcsupr.
  EXPECT_STREQ(lower, "abz\xC9" "az09");
  EXPECT_EQ(_wcsupr(nullptr), nullptr);
  EXPECT_EQ(_strlwr(nullptr), nullptr);
}

TEST(CrtItoa, Radixes) {
  struct Case {
    int value;
    int radix;
    const char* text;
  } cases[] = {{0, 10, "0"},          {-42, 10, "-42"},        {INT_MIN, 10, "-2147483648"},
               {255, 16, "ff"},       {-1, 16, "ffffffff"},    {5, 2, "101"},
               {35, 36, "z"},         {-1, 8, "37777777777"},  {7, 1, ""},
               {7, 37, ""}};
  // Negative values in a non-decimal radix print as unsigned 32-bit (-1 in base 8 is 37777777777).
  // A radix outside 2..36 (1, 37) gives an empty string.
  for (const Case& c : cases) {
    char buf[40];
    EXPECT_EQ(_itoa(c.value, buf, c.radix), buf);
    EXPECT_STREQ(buf, c.text) << c.value << " radix " << c.radix;
  }
}

TEST(CrtFormat, BoundedContract) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(_snprintf(buf, 8, "%d", 1234), 4);
  EXPECT_STREQ(buf, "1234");

  std::memset(buf, '#', sizeof buf);
  // Output exactly filling the count returns its length unterminated, so byte 4 is still '#'.
  EXPECT_EQ(_snprintf(buf, 4, "%d", 1234), 4);  // exactly full: no terminator
  EXPECT_EQ(std::string(buf, 5), "1234#");

  std::memset(buf, '#', sizeof buf);
  // Three bytes are written and -1 is returned; the fourth byte is untouched.
  EXPECT_EQ(_snprintf(buf, 3, "%s", "abcdef"), -1);  // too long: what fits, no terminator
  EXPECT_EQ(std::string(buf, 4), "abc#");

  // A null buffer with count 0 returns the length needed: "ab-00007" is 8.
  EXPECT_EQ(_snprintf(nullptr, 0, "%s-%05d", "ab", 7), 8);  // measuring
  EXPECT_EQ(_snprintf(nullptr, 4, "x"), -1);
  EXPECT_EQ(_snprintf(buf, 8, nullptr), -1);

  // A huge width never writes past the count and does not build the whole text.
  std::memset(buf, '#', sizeof buf);
  // Only the first 6 padding spaces land, and byte 6 keeps its '#'.
  EXPECT_EQ(_snprintf(buf, 6, "%2000000000d|%s", 5, "x"), -1);
  EXPECT_EQ(std::string(buf, 7), "      #");
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(_snprintf(buf, 6, "%.2000000000f", 1.0), -1);
  EXPECT_EQ(std::string(buf, 7), "1.0000#");
}

TEST(CrtFormat, RefusesN) {
  char buf[16];
  int target = 99;
  // %n fails the whole call: the buffer is left empty and the target keeps 99.
  EXPECT_EQ(_snprintf(buf, sizeof buf, "ab%ncd", &target), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(target, 99);
  char16_t wbuf[16];
  EXPECT_EQ(_snwprintf(wbuf, 16, u"ab%n", &target), -1);
  EXPECT_EQ(wbuf[0], 0);
  EXPECT_EQ(target, 99);
}

TEST(CrtFormat, NarrowConversions) {
  struct Case {
    std::string got;
    std::string want;
  };
  // Builds the string from the returned length, so an unterminated buffer is fine. A negative
  // return shows up as "<failed>".
  auto f = [](const char* format, auto... args) {
    char buf[128];
    const int n = _snprintf(buf, sizeof buf, format, args...);
    return n < 0 ? std::string("<failed>") : std::string(buf, static_cast<size_t>(n));
  };
  // Points of note: %hd truncates 65537 to 1, and a negative * width left-justifies. %wZ and %k
  // print their letters, and a trailing lone % is dropped. Characters above 0xFF become '?' in
  // narrow output.
  const Case cases[] = {
      {f("%d|%i|%u|%x|%X|%o", -1, 2, 3u, 26, 26, 9), "-1|2|3|1a|1A|11"},
      {f("%I64d|%I64x|%lld", -9000000000LL, 0x123456789ALL, 7LL), "-9000000000|123456789a|7"},
      {f("%ld|%lu|%hd|%hu", -2, 4000000000u, 65537, 65535), "-2|4000000000|1|65535"},
      {f("%5d|%-5d|%05d|%+d|% d|%.3d", 1, 2, 3, 4, 5, 6), "    1|2    |00003|+4| 5|006"},
      {f("%*d|%-*d|%*d", 4, 1, 3, 2, -3, 3), "   1|2  |3  "},
      {f("%.*d", 4, 7), "0007"},
      {f("%s|%hs|%S|%ls|%wZ", "a", "b", u"c", u"d"), "a|b|c|d|wZ"},
      {f("%c|%hc|%C|%lc|%hC", 'a', 'b', u'c', u'\u0101', 'e'), "a|b|c|?|e"},
      {f("%.2s|%6.3s|%-6s|", "abcdef", "abcdef", "ab"), "ab|   abc|ab    |"},
      {f("%S", u"\u00ff\u0100"), "\xFF?"},
      {f("%f|%.2f|%e|%g|%G|%a", 1.5, 2.346, 1000.0, 0.0001, 1e20, 1.0), "1.500000|2.35|1.000000e+03|0.0001|1E+20|0x1p+0"},
      {f("%Lf|%lf|%Fd|%Nd", 1.0, 2.0, 3, 4), "1.000000|2.000000|3|4"},
      {f("%p|%8p", reinterpret_cast<void*>(0x10), nullptr), "0000000000000010|0000000000000000"},
      {f("%%|%k|%", 0), "%|k|"},
      {f("%#x|%#o", 255, 8), "0xff|010"},
      {f("%s", static_cast<const char*>(nullptr)), "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Integer conversions follow the C rules for flags, width and precision: compare every combination with the C
// library (whose "l" is 64-bit, so 32-bit values go without a size there).
TEST(CrtFormat, IntegersMatchTheCLibrary) {
  const char* flag_sets[] = {"", "-", "+", " ", "0", "#", "-0", "+0", "#0", "-#", "+ ", "0#+"};
  const char* widths[] = {"", "1", "6", "12"};
  const char* precisions[] = {"", ".0", ".1", ".5"};
  const char convs[] = {'d', 'i', 'o', 'u', 'x', 'X'};
  const int values[] = {0, 1, -1, 42, -42, 0x7fffffff, INT_MIN, 65535};
  const long long wide_values[] = {0, -1, 1LL << 40, -(1LL << 40), LLONG_MIN, LLONG_MAX};
  int checked = 0;
  for (const char* flags : flag_sets)
    for (const char* width : widths)
      for (const char* precision : precisions)
        for (char conv : convs) {
          const std::string prefix = std::string("%") + flags + width + precision;
          for (int v : values) {
            const std::string fmt = prefix + conv;
            char ours[64], theirs[64];
            // ASSERT stops the sweep at the first length mismatch, before the text comparison
            // would flood the log.
            ASSERT_EQ(_snprintf(ours, sizeof ours, fmt.c_str(), v), std::snprintf(theirs, sizeof theirs, fmt.c_str(), v));
            EXPECT_STREQ(ours, theirs) << fmt << " of " << v;
            ++checked;
          }
          for (long long v : wide_values) {
            char ours[64], theirs[64];
            _snprintf(ours, sizeof ours, (prefix + "I64" + conv).c_str(), v);
            // Spelled I64 here and ll for the C library, since both name a 64-bit integer.
            std::snprintf(theirs, sizeof theirs, (prefix + "ll" + conv).c_str(), v);
            EXPECT_STREQ(ours, theirs) << prefix << "I64" << conv << " of " << v;
          }
        }
  // 12 flag sets x 4 widths x 4 precisions x 6 conversions x 8 values = 9216; the 64-bit loop is
  // not counted.
  EXPECT_EQ(checked, 12 * 4 * 4 * 6 * 8);
}

TEST(CrtFormat, WideConversions) {
  auto f = [](const char16_t* format, auto... args) {
    char16_t buf[128];
    const int n = _snwprintf(buf, 128, format, args...);
    return n < 0 ? std::u16string(u"<failed>") : std::u16string(buf, static_cast<size_t>(n));
  };
  // In the wide functions %s takes a wide string and %S a narrow one, the reverse of the narrow
  // functions. Byte 0xE9 widens to U+00E9.
  EXPECT_EQ(f(u"%s|%S|%hs|%ls", u"\u20ac", "\xE9", "b", u"c"), u"\u20ac|\u00e9|b|c");
  EXPECT_EQ(f(u"%c|%C|%hc|%lC", u'\u20ac', 'x', 'y', u'z'), u"\u20ac|x|y|z");
  EXPECT_EQ(f(u"%5d|%-3x|%.1f|%I64u", 42, 10, 0.26, 10000000000ULL), u"   42|a  |0.3|10000000000");
  EXPECT_EQ(f(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
  // Precision 2 keeps "ab" of the narrow argument, then width 6 pads it on the left.
  EXPECT_EQ(f(u"%6.2S|", "abc"), u"    ab|");

  char16_t small[4];
  // Four units are written with no terminator, and -1 reports the truncation.
  EXPECT_EQ(_snwprintf(small, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(small, 4), u"abcd");
  // Measuring "ab123" returns 5.
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s%d", u"ab", 123), 5);
}

}  // namespace
