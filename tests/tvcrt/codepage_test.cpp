/*
 * Tests CTV_CharMap, the table of conversion functions between multi-byte text and UTF-16 units,
 * together with the ConvertFrom, FromUnicode and FromLocal members of the string classes.
 * GetDefaultMapper gives one mapper for each supported code page and one for the system code page.
 * The tests check conversion both ways, substitution of unmappable input, empty input and
 * allocation failure. ScopedAnsiCodePage changes the code page that GetACP reports and restores
 * the saved value at the end of its scope, so system conversions can be checked under a chosen
 * code page.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "standin/codepage.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_codepage.h"

namespace {

// Built from the length rather than from a terminator, so every converted byte or unit is
// compared.
std::string Bytes(const CTV_ByteString& str) { return std::string(str.GetCStr(), static_cast<size_t>(str.GetLength())); }
std::u16string Units(const CTV_WideString& str) {
  return std::u16string(str.GetPtr(), static_cast<size_t>(str.GetLength()));
}
CTV_ByteString ByteString(const std::string& bytes) {
  return CTV_ByteString(bytes.data(), static_cast<int32_t>(bytes.size()));
}
CTV_WideString WideString(const std::u16string& units) {
  return CTV_WideString(units.data(), static_cast<int32_t>(units.size()));
}

// The constructor saves the current GetACP value before setting the new one, and the destructor
// sets the saved value back, restoring it even when a test ends early.
struct ScopedAnsiCodePage {
  explicit ScopedAnsiCodePage(UINT codePage) : saved(GetACP()) { EXPECT_TRUE(TVStandin_SetACP(codePage)); }
  ~ScopedAnsiCodePage() { TVStandin_SetACP(saved); }
  UINT saved;
};

TEST(CharMap, DefaultMappers) {
  // Each of these code pages has a mapper that reports its own number and uses the two shared
  // conversion functions.
  for (int32_t codepage : {932, 936, 949, 950}) {
    const CTV_CharMap* map = CTV_CharMap::GetDefaultMapper(codepage);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->m_GetCodePage, nullptr);
    EXPECT_EQ(map->m_GetCodePage(), codepage);
    EXPECT_EQ(map->m_GetByteString, &TV_CharMap_GetByteString);
    EXPECT_EQ(map->m_GetWideString, &TV_CharMap_GetWideString);
  }
  // Code page 0 gives the system mapper, which has no m_GetCodePage and is also what
  // GetDefaultMapper returns without an argument.
  const CTV_CharMap* system = CTV_CharMap::GetDefaultMapper(0);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->m_GetCodePage, nullptr);
  EXPECT_EQ(CTV_CharMap::GetDefaultMapper(), system);
  // Any other number, valid code page or not, gives no mapper.
  for (int32_t other : {1252, 65001, 437, -1, 1}) EXPECT_EQ(CTV_CharMap::GetDefaultMapper(other), nullptr) << other;
}

struct RoundTrip {
  int32_t codepage;
  std::string bytes;
  std::u16string units;
};

// Each entry pairs a byte sequence with the units it must convert to under one code page.
const RoundTrip kRoundTrips[] = {
    {936, "\xD6\xD0\xCE\xC4 GBK \x80", u"\u4E2D\u6587 GBK \u20AC"},
    {932, "\x93\xFA\x96\x7B\x8C\xEA abc \xB1", u"\u65E5\u672C\u8A9E abc \uFF71"},
    {949, "\xC7\xD1\xB1\xB9\xBE\xEE", u"\uD55C\uAD6D\uC5B4"},
    {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
};

TEST(CharMap, RoundTripsThroughTheStrings) {
  for (const RoundTrip& c : kRoundTrips) {
    const CTV_CharMap* map = CTV_CharMap::GetDefaultMapper(c.codepage);
    CTV_WideString wide;
    // The member ConvertFrom and the free TV_CharMap functions must give the same results both
    // ways.
    wide.ConvertFrom(ByteString(c.bytes), map);
    EXPECT_EQ(Units(wide), c.units) << c.codepage;
    CTV_ByteString bytes("old");
    bytes.ConvertFrom(wide, map);
    EXPECT_EQ(Bytes(bytes), c.bytes) << c.codepage;
    EXPECT_EQ(Units(TV_CharMap_GetWideString(map, ByteString(c.bytes))), c.units);
    EXPECT_EQ(Bytes(TV_CharMap_GetByteString(map, WideString(c.units))), c.bytes);
  }
}

TEST(CharMap, SubstitutesTheDefaultCharacter) {
  const CTV_CharMap* map932 = CTV_CharMap::GetDefaultMapper(932);
  const CTV_CharMap* map936 = CTV_CharMap::GetDefaultMapper(936);
  // What the code page has no character for becomes "?"; the rest converts.
  EXPECT_EQ(Bytes(TV_CharMap_GetByteString(map932, CTV_WideString(u"caf\u00E9 \u65E5"))), "caf? \x93\xFA");
  EXPECT_EQ(Bytes(TV_CharMap_GetByteString(map936, CTV_WideString(u"\U0001F600\u4E2D"))), "?\xD6\xD0");
  // Bytes that are no character become U+30FB.
  EXPECT_EQ(Units(TV_CharMap_GetWideString(map932, CTV_ByteString("a\x80" "b\x82"))), u"a\u30FBb\u30FB");
  EXPECT_EQ(Units(TV_CharMap_GetWideString(map936, CTV_ByteString("\xFF\xD6\xD0"))), u"\u30FB\u4E2D");
}

// Empty input gives empty output for every mapper, and ConvertFrom with empty input replaces the
// old contents.
TEST(CharMap, EmptyInEmptyOut) {
  for (int32_t codepage : {0, 932, 936, 949, 950}) {
    const CTV_CharMap* map = CTV_CharMap::GetDefaultMapper(codepage);
    EXPECT_TRUE(TV_CharMap_GetByteString(map, CTV_WideString()).IsEmpty());
    EXPECT_TRUE(TV_CharMap_GetWideString(map, CTV_ByteString()).IsEmpty());
    CTV_ByteString bytes("old");
    bytes.ConvertFrom(CTV_WideString(), map);
    EXPECT_TRUE(bytes.IsEmpty());
  }
}

TEST(CharMap, SystemCodePageFollowsTheSetting) {
  // The stand-in's start-up setting is UTF-8.
  EXPECT_EQ(Bytes(CTV_ByteString::FromUnicode(u"\u00E9\u4E2D")), "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(Units(CTV_WideString::FromLocal("\xC3\xA9")), u"\u00E9");
  ScopedAnsiCodePage chinese(936);
  // A length of -1 converts up to the terminator, while a length of 1 converts only the first
  // unit.
  EXPECT_EQ(Bytes(CTV_ByteString::FromUnicode(u"\u4E2D\u6587", -1)), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(Bytes(CTV_ByteString::FromUnicode(u"\u4E2D\u6587", 1)), "\xD6\xD0");
  EXPECT_EQ(Bytes(CTV_ByteString::FromUnicode(CTV_WideString(u"\u6587"))), "\xCE\xC4");
  // A byte count of 2 gives only the first unit of the expected pair.
  EXPECT_EQ(Units(CTV_WideString::FromLocal("\xD6\xD0\xCE\xC4", 2)), u"\u4E2D");
  EXPECT_EQ(Units(CTV_WideString::FromLocal("\xD6\xD0\xCE\xC4")), u"\u4E2D\u6587");
  CTV_WideString wide;
  // Without a mapper, ConvertFrom uses the system code page, set to 936 by the scope above.
  wide.ConvertFrom(CTV_ByteString("\xCE\xC4"));
  EXPECT_EQ(Units(wide), u"\u6587");
}

TEST(CharMap, LongTextRoundTrip) {
  std::u16string units;
  // One unit in three is an ASCII letter and the rest come from a 500-character block starting at
  // U+4E00.
  for (int i = 0; i < 20000; ++i) units += (i % 3) ? u'\u4E00' + static_cast<char16_t>(i % 500) : u'a' + i % 26;
  const CTV_CharMap* map = CTV_CharMap::GetDefaultMapper(936);
  CTV_ByteString bytes = TV_CharMap_GetByteString(map, WideString(units));
  // The 6667 letters take a byte each and the 13333 other units take two bytes each, 33333 bytes
  // in all, so more than 30000 shows that the multi-byte units were converted.
  EXPECT_GT(bytes.GetLength(), 30000);
  EXPECT_EQ(Units(TV_CharMap_GetWideString(map, bytes)), units);
}

TEST(CharMap, AllocationFailureGivesAnEmptyString) {
  const CTV_CharMap* map = CTV_CharMap::GetDefaultMapper(936);
  CTV_WideString source(u"\u4E2D\u6587");
  CTV_ByteString bytes("\xD6\xD0");
  // Once the heap fails, both conversion directions give an empty string rather than partial text.
  tvtest::ScopedFailingHeap heap;
  EXPECT_TRUE(TV_CharMap_GetByteString(map, source).IsEmpty());
  EXPECT_TRUE(TV_CharMap_GetWideString(map, bytes).IsEmpty());
}

}  // namespace
