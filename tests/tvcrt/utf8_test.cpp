/*
 * Checks the UTF-8 decoder and encoder, which build their result one byte or one UTF-16 unit at a
 * time, and the string conversions that use them. Decode and Encode feed a whole sequence through
 * a fresh coder and read its result once, so each case starts with no open sequence. The tables
 * fix which input is kept, assembled or dropped, including overlong, five- and six-byte and
 * interrupted forms.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/tv_basic_utf.h"

namespace {

// An empty view gives an empty string without its pointer being read; otherwise the length, not a
// NUL, bounds the copy, so embedded NULs survive.
std::u16string Text(const CTV_WideStringC& view) {
  return view.GetLength() ? std::u16string(view.GetPtr(), static_cast<size_t>(view.GetLength())) : u"";
}
std::u16string Text(const CTV_WideString& str) { return Text(CTV_WideStringC(str)); }
std::vector<uint8_t> Bytes(const CTV_ByteStringC& view) {
  return std::vector<uint8_t>(view.GetPtr(), view.GetPtr() + view.GetLength());
}

std::u16string Decode(const std::vector<uint8_t>& bytes) {
  CTV_UTF8Decoder decoder;
  // The decoder keeps an open sequence between Input calls, so the result holds only what was
  // complete by the last byte.
  for (uint8_t b : bytes) decoder.Input(b);
  return Text(decoder.GetResult());
}

std::vector<uint8_t> Encode(const std::u16string& units) {
  CTV_UTF8Encoder encoder;
  for (char16_t u : units) encoder.Input(u);
  return Bytes(encoder.GetResult());
}

TEST(UTF8Decoder, DecodesEveryLeadLength) {
  const struct {
    std::vector<uint8_t> bytes;
    std::u16string units;
  } cases[] = {
      {{0x41}, u"A"},
      {{0x00, 0x7F}, std::u16string(u"\0\x7F", 2)},
      {{0xC3, 0xA9}, u"\u00E9"},
      {{0xE2, 0x82, 0xAC}, u"\u20AC"},
      {{0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
      {{0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF"},
      // Five- and six-byte forms assemble their code point; those within U+10FFFF are kept.
      {{0xF8, 0x80, 0x80, 0x80, 0x80}, std::u16string(1, u'\0')},
      {{0xF8, 0x84, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF"},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, u""},
      {{0xFC, 0x80, 0x80, 0x82, 0x82, 0xAC}, u"\u20AC"},
      {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, u""},
      // Overlong forms and encoded surrogates are accepted.
      {{0xC0, 0xAF}, u"/"},
      {{0xE0, 0x80, 0xAF}, u"/"},
      {{0xED, 0xA0, 0x80}, u"\xD800"},
      // Interrupted and stray input is dropped.
      {{0xC3, 0x41}, u"A"},
      {{0x80}, u""},
      {{0x41, 0xBF, 0x42}, u"AB"},
      {{0xE2, 0x82, 0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
      {{0xE2, 0x82}, u""},
      {{0xFE, 0x41, 0xFF}, u"A"},
      {{0xE2, 0xFE, 0x82, 0xAC}, u"\u20AC"},
      {{0xC3, 0xA9, 0xA9}, u"\u00E9"},
  };
  for (const auto& c : cases) {
    std::u16string got = Decode(c.bytes);
    EXPECT_EQ(got, c.units) << "first byte " << std::hex << int(c.bytes[0]) << ", length " << c.bytes.size();
  }
}

// AppendChar takes a code point: 0x10000 becomes the pair D800 DC00, and 0x110000, past the
// Unicode range, adds nothing.
TEST(UTF8Decoder, AppendCharAndClear) {
  CTV_UTF8Decoder decoder;
  decoder.AppendChar(0x41);
  decoder.AppendChar(0xFFFF);
  decoder.AppendChar(0x10000);
  decoder.AppendChar(0x110000);
  EXPECT_EQ(Text(decoder.GetResult()), u"A\uFFFF\xD800\xDC00");
  // Clear drops an open sequence and the text, and the decoder goes on from scratch.
  decoder.Input(0xE2);
  decoder.Input(0x82);
  decoder.Clear();
  EXPECT_EQ(decoder.GetResult().GetLength(), 0);
  // 0xAC would have closed the sequence begun before Clear; with no lead left it is a stray byte
  // and is dropped.
  decoder.Input(0xAC);
  decoder.Input(0x5A);
  EXPECT_EQ(Text(decoder.GetResult()), u"Z");
}

// Each unit is fed in turn, so a high surrogate is held until the next unit decides whether a pair
// is written.
TEST(UTF8Encoder, EncodesUnitsAndPairs) {
  const struct {
    std::u16string units;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {u"A", {0x41}},
      {std::u16string(1, u'\0'), {0x00}},
      {u"\u007F\u0080", {0x7F, 0xC2, 0x80}},
      {u"\u00E9", {0xC3, 0xA9}},
      {u"\u07FF\u0800", {0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
      {u"\u20AC\uFFFF", {0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF}},
      {u"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},
      {u"\xDBFF\xDFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
      // A high surrogate without its low half is dropped with the unit after it.
      {u"\xD83D" u"A", {}},
      // The second high surrogate is the unit dropped with the first; the low one then stands alone.
      {u"\xD83D\xD83D\xDE00", {0xED, 0xB8, 0x80}},
      {u"\xD83D" u"AB", {0x42}},
      // A lone low surrogate is written as three bytes; a high one at the end writes nothing.
      {u"\xDC00", {0xED, 0xB0, 0x80}},
      {u"x\xD800", {0x78}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Encode(c.units), c.bytes) << "first unit " << std::hex << int(c.units[0]);
}

TEST(UTF8, RoundTripOfEveryScalarValue) {
  std::u16string all;
  // Every BMP value is taken, but above 0x10000 only every 37th, which keeps the text short while
  // still spanning the supplementary range.
  for (uint32_t c = 0; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 37)) {
    // Surrogate values are skipped: consecutive ones would pair up, and the encoder drops a high
    // one that no low one follows.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      // For c = 0x1F600, c - 0x10000 = 0xF600, so the high unit is 0xD800 | 0x3D = 0xD83D and the
      // low one 0xDC00 | 0x200 = 0xDE00, the pair used in the cases above.
      all.push_back(static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(UTF8, StringConversions) {
  const char16_t kText[] = u"a\u00E9\u20AC\xD83D\xDE00";
  const std::vector<uint8_t> kBytes = {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(Bytes(TV_UTF8Encode(kText)), kBytes);
  // Length 3 counts UTF-16 units: a, é and € take 1 + 2 + 3 = 6 bytes, and the surrogate pair is
  // left out.
  EXPECT_EQ(Bytes(TV_UTF8Encode(kText, 3)), std::vector<uint8_t>(kBytes.begin(), kBytes.begin() + 6));
  EXPECT_EQ(Bytes(TV_UTF8Encode(CTV_WideString(kText))), kBytes);
  EXPECT_EQ(Bytes(CTV_WideString(kText).UTF8Encode()), kBytes);
  EXPECT_TRUE(TV_UTF8Encode(CTV_WideString()).IsEmpty());

  const char* bytes = reinterpret_cast<const char*>(kBytes.data());
  EXPECT_EQ(Text(CTV_WideString::FromUTF8(bytes, static_cast<int32_t>(kBytes.size()))), kText);
  EXPECT_EQ(Text(CTV_ByteString(kBytes.data(), static_cast<int32_t>(kBytes.size())).UTF8Decode()), kText);
  EXPECT_EQ(Text(CTV_WideString::FromUTF8("caf\xC3\xA9")), u"caf\u00E9");
  // A length of 4 ends inside the two-byte é; the unfinished sequence is dropped, leaving caf.
  EXPECT_EQ(Text(CTV_WideString::FromUTF8("caf\xC3\xA9", 4)), u"caf");
  EXPECT_TRUE(CTV_WideString::FromUTF8(nullptr).IsEmpty());
  // Both bytes are stray, a continuation byte with no lead and then 0xFF, so nothing is decoded.
  EXPECT_TRUE(CTV_WideString::FromUTF8("\x80\xFF").IsEmpty());
  EXPECT_TRUE(CTV_ByteString().UTF8Decode().IsEmpty());
  // An embedded NUL is a character like any other when the length is given.
  EXPECT_EQ(Text(CTV_WideString::FromUTF8("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(UTF8, NullTextIsReported) {
  // The capture collects assertion reports raised in its scope, so the null text can be checked
  // for exactly one report naming the failed expression and source file, while the call still
  // returns an empty result.
  tvtest::ScopedAssertCapture capture;
  EXPECT_TRUE(TV_UTF8Encode(nullptr, 4).IsEmpty());
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "pwsStr != NULL");
  EXPECT_EQ(capture.reports()[0].file, "tv_basic_utf");
}

}  // namespace
