// The code-page conversion stand-ins as the core's code-page maps call them, and the Windows conventions a
// caller of them relies on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "standin/codepage.h"

namespace {

std::u16string ToWide(UINT codePage, const std::string& bytes) {
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return u"<failed>";
  std::u16string out(static_cast<size_t>(n), u'\0');
  int written = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  if (written != n) return u"<mismatch>";
  return out;
}

// Works like ToWide in reverse, passing the same default character and flag pointer to both calls
// so the second call sets the flag as well; per the error test, a non-null defaultChar with
// CP_UTF8 is refused.
std::string ToBytes(UINT codePage, const std::u16string& units, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
  int n = WideCharToMultiByte(codePage, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, defaultChar,
                              usedDefault);
  if (n <= 0) return "<failed>";
  std::string out(static_cast<size_t>(n), '\0');
  int written = WideCharToMultiByte(codePage, 0, units.data(), static_cast<int>(units.size()), &out[0], n,
                                    defaultChar, usedDefault);
  if (written != n) return "<mismatch>";
  return out;
}

// Restores the start-up ANSI code page when a test has changed it.
struct ScopedAnsiCodePage {
  // Saves the current ANSI code page before switching; a refused switch is reported, but the saved
  // value is still put back on destruction.
  explicit ScopedAnsiCodePage(UINT codePage) : saved(GetACP()) { EXPECT_TRUE(TVStandin_SetACP(codePage)); }
  ~ScopedAnsiCodePage() { TVStandin_SetACP(saved); }
  UINT saved;
};

// The bytes of one code page and the UTF-16 units they stand for, used in both directions of a
// test.
struct DecodeCase {
  UINT codePage;
  std::string bytes;
  std::u16string units;
};

TEST(CodePageStandin, DecodesEachCodePage) {
  const DecodeCase cases[] = {
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {936, "A\x80z", u"A\u20ACz"},
      {932, "\x82\xA0\x93\xFA\x96\x7B", u"\u3042\u65E5\u672C"},
      {932, "\xA4\x40", u"\uFF64@"},
      {949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {CP_UTF8, "\xE2\x82\xAC", u"\u20AC"},
      {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  // The code page in the message tells a failing case apart, since several cases share the same
  // expected text.
  for (const DecodeCase& c : cases) EXPECT_EQ(ToWide(c.codePage, c.bytes), c.units) << "code page " << c.codePage;
}

// The data shows the double-byte code pages substitute U+30FB while UTF-8 substitutes U+FFFD, and
// that a bad trail byte is left to be decoded on its own.
TEST(CodePageStandin, SubstitutesWhatItCannotDecode) {
  const DecodeCase cases[] = {
      // A lead byte before a byte that cannot trail it: only the lead is replaced.
      {932, "\x81 x", u"\u30FB x"},
      // Bytes that are no character of the code page.
      {932, "a\x80" "b\xFF", u"a\u30FBb\u30FB"},
      // A well-formed pair in an unassigned row is one character.
      {932, "\x85\x40" "c", u"\u30FB" "c"},
      // A lead byte at the end of the input.
      {936, "ab\x81", u"ab\u30FB"},
      {949, "\xC7", u"\u30FB"},
      {950, "\xA4 A", u"\u30FB A"},
      // UTF-8: one replacement per maximal invalid subsequence.
      {CP_UTF8, "a\xC3(b", u"a\uFFFD(b"},
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
      {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {CP_UTF8, "x\xE2\x82", u"x\uFFFD"},
      {CP_UTF8, "\xE2\x82y", u"\uFFFDy"},
      {CP_UTF8, "\xFE\xFF", u"\uFFFD\uFFFD"},
  };
  // The raw bytes are streamed into the message so a failure shows which input went wrong.
  for (const DecodeCase& c : cases)
    EXPECT_EQ(ToWide(c.codePage, c.bytes), c.units) << "code page " << c.codePage << " bytes " << c.bytes;
}

TEST(CodePageStandin, EncodesAndSubstitutes) {
  struct Case {
    UINT codePage;
    std::u16string units;
    std::string bytes;
    // The value the call is expected to leave in its used-default flag.
    BOOL usedDefault;
  };
  const Case cases[] = {
      {936, u"\u4F60\u597D", "\xC4\xE3\xBA\xC3", FALSE},
      {936, u"\u00E9\u20AC", "\xA8\xA6\x80", FALSE},
      {932, u"\u3042\u65E5\u672C", "\x82\xA0\x93\xFA\x96\x7B", FALSE},
      {949, u"\uD55C", "\xC7\xD1", FALSE},
      {950, u"\u4E2D", "\xA4\xA4", FALSE},
      // No such character in the code page: one default character each, a surrogate pair counting as one.
      {932, u"a\u00E9\u20ACb", "a??b", TRUE},
      {936, u"\U0001F600!", "?!", TRUE},
      {936, u"\xD800x\xDC00", "?x?", TRUE},
  };
  for (const Case& c : cases) {
    // Starting from 2, which is neither TRUE nor FALSE, proves the call wrote the flag in both
    // outcomes.
    BOOL used = 2;
    EXPECT_EQ(ToBytes(c.codePage, c.units, &used), c.bytes) << "code page " << c.codePage;
    EXPECT_EQ(used, c.usedDefault) << "code page " << c.codePage;
  }
  EXPECT_EQ(ToBytes(CP_UTF8, u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // Lone surrogates are not refused in UTF-8; each becomes the three bytes of U+FFFD.
  EXPECT_EQ(ToBytes(CP_UTF8, u"a\xD83D" "b\xDC00"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(CodePageStandin, CallerDefaultCharacter) {
  // With a one-byte caller default, the unmappable character becomes that byte.
  EXPECT_EQ(ToBytes(932, u"x\u00E9", nullptr, "*"), "x*");
  // A double-byte default character of the code page (the katakana middle dot) is used whole.
  EXPECT_EQ(ToBytes(932, u"x\u00E9", nullptr, "\x81\x45"), "x\x81\x45");
}

// The loop covers 126 leads (0x81..0xFE) times 190 trails (0x40..0xFE without 0x7F), 23,940 pairs.
// A pair decoding to U+30FB counts as unassigned and is skipped, and at least 21,001 of the rest
// must round-trip.
TEST(CodePageStandin, RoundTripsEveryDoubleByteCharacterOf936) {
  // Every pair that decodes to a real character encodes back to the same two bytes.
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string units = ToWide(936, pair);
      // ASSERT stops at the first pair that does not decode to one unit, so the round-trip check
      // cannot index an empty result.
      ASSERT_EQ(units.size(), 1u);
      if (units[0] == u'\u30FB') continue;
      BOOL used = FALSE;
      ASSERT_EQ(ToBytes(936, units, &used), pair) << std::hex << lead << " " << trail;
      ASSERT_FALSE(used);
      ++checked;
    }
  }
  EXPECT_GT(checked, 21000);
}

TEST(CodePageStandin, LengthMinusOneConvertsTheTerminator) {
  // A length of -1 counts the terminator: "ab" gives 3 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  // Filling with 'x' makes the written terminator at index 2 visible.
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  ASSERT_EQ(MultiByteToWideChar(936, 0, "\xC4\xE3z", -1, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"\u4F60z\0", 3));

  // Two bytes for U+4F60, one for 'z' and one for the terminator give 4.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"\u4F60z", -1, nullptr, 0, nullptr, nullptr), 4);
  char bytes[5] = "....";
  ASSERT_EQ(WideCharToMultiByte(936, 0, u"\u4F60z", -1, bytes, 5, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string("\xC4\xE3z\0", 4));
}

// A call's result together with the last-error value it left.
struct Outcome {
  int result;
  DWORD error;
};
// Reads the last error right after the call. The braced initializer list below evaluates its
// elements left to right, so each error belongs to its own call.
Outcome After(int result) { return {result, GetLastError()}; }

// Unsupported code pages (1252, 437), null or negative lengths, and unknown flags are each refused
// with 0 and a specific error.
TEST(CodePageStandin, RefusesWithTheWindowsErrorValues) {
  char16_t wide[8];
  char bytes[8];
  struct Case {
    Outcome outcome;
    DWORD error;
  };
  // Clearing the error first stops a value left by earlier code from satisfying the first case.
  SetLastError(0);
  const Case cases[] = {
      {After(MultiByteToWideChar(936, 0, "abc", 3, wide, 2)), ERROR_INSUFFICIENT_BUFFER},
      {After(MultiByteToWideChar(936, 0, nullptr, 3, wide, 8)), ERROR_INVALID_PARAMETER},
      {After(MultiByteToWideChar(936, 0, "abc", 0, wide, 8)), ERROR_INVALID_PARAMETER},
      {After(MultiByteToWideChar(936, 0, "abc", -2, wide, 8)), ERROR_INVALID_PARAMETER},
      {After(MultiByteToWideChar(936, 0, "abc", 3, nullptr, 8)), ERROR_INVALID_PARAMETER},
      {After(MultiByteToWideChar(1252, 0, "abc", 3, wide, 8)), ERROR_INVALID_PARAMETER},
      {After(MultiByteToWideChar(936, 8, "abc", 3, wide, 8)), ERROR_INVALID_FLAGS},
      {After(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9\u00E9", 2, bytes, 3, nullptr, nullptr)),
       ERROR_INSUFFICIENT_BUFFER},
      {After(WideCharToMultiByte(936, 0, u"abc", 0, bytes, 8, nullptr, nullptr)), ERROR_INVALID_PARAMETER},
      {After(WideCharToMultiByte(949, 0, u"abc", 3, bytes, -1, nullptr, nullptr)), ERROR_INVALID_PARAMETER},
      {After(WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, bytes, 8, "?", nullptr)), ERROR_INVALID_PARAMETER},
      {After(WideCharToMultiByte(437, 0, u"abc", 3, bytes, 8, nullptr, nullptr)), ERROR_INVALID_PARAMETER},
      {After(WideCharToMultiByte(950, 0x400, u"abc", 3, bytes, 8, nullptr, nullptr)), ERROR_INVALID_FLAGS},
  };
  // Each case must return 0 as well as leave its error, and the index names the failing entry.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].outcome.result, 0) << "case " << i;
    EXPECT_EQ(cases[i].outcome.error, cases[i].error) << "case " << i;
  }
  // The exact size is enough.
  EXPECT_EQ(MultiByteToWideChar(936, 0, "abc", 3, wide, 3), 3);
}

TEST(CodePageStandin, AnsiCodePageIsOneSetting) {
  // At start-up CP_UTF8 is the ANSI code page, so CP_ACP decodes UTF-8.
  EXPECT_EQ(GetACP(), UINT{CP_UTF8});
  EXPECT_EQ(ToWide(CP_ACP, "\xE2\x82\xAC"), u"\u20AC");
  {
    ScopedAnsiCodePage japanese(932);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(ToWide(CP_ACP, "\x82\xA0"), u"\u3042");
    EXPECT_EQ(ToBytes(CP_ACP, u"\u3042"), "\x82\xA0");
    // Unsupported code pages and CP_ACP itself are refused, and the setting stays at 932.
    EXPECT_FALSE(TVStandin_SetACP(1252));
    EXPECT_FALSE(TVStandin_SetACP(CP_ACP));
    EXPECT_EQ(GetACP(), 932u);
  }
  // The scope's destructor has put UTF-8 back.
  EXPECT_EQ(GetACP(), UINT{CP_UTF8});
}

}  // namespace
