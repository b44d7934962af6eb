/*
 * Tests CTV_Base64Decoder on wide text, byte strings and wide strings. The pointer form is called
 * once with a null output to count the bytes and again to decode them. DecodeWide checks that the
 * two calls agree and that nothing is written past the count. The tests pin down lenient
 * behaviour: trailing padding is skipped, units outside the alphabet decode as 0xFF bit patterns
 * instead of failing, and only the low seven bits of a unit pick the table entry. The string forms
 * replace the output only when something decodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_extension.h"

namespace {

struct Case {
  std::u16string text;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

std::vector<uint8_t> DecodeWide(CTV_Base64Decoder& decoder, const std::u16string& text, int32_t* counted) {
  *counted = decoder.Decode(text.data(), static_cast<int32_t>(text.size()), nullptr);
  // Eight sentinel bytes of 0xEE past the counted size expose any write beyond what Decode
  // reports.
  std::vector<uint8_t> out(static_cast<size_t>(*counted) + 8, 0xEE);
  int32_t written = decoder.Decode(text.data(), static_cast<int32_t>(text.size()), out.data());
  for (size_t i = static_cast<size_t>(written); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past " << written;
  out.resize(static_cast<size_t>(written));
  return out;
}

TEST(Base64Decoder, DecodesTheStandardAlphabet) {
  const Case cases[] = {
      {u"TWFu", Bytes("Man")},
      {u"TWE=", Bytes("Ma")},
      {u"TWE==", Bytes("Ma")},
      {u"TQ==", Bytes("M")},
      {u"TWFuTWE", Bytes("ManMa")},
      {u"Zm9vYmFy", Bytes("foobar")},
      {u"+/+/", {0xFB, 0xFF, 0xBF}},
      {u"AAEC", {0x00, 0x01, 0x02}},
      {u"////", {0xFF, 0xFF, 0xFF}},
      // One unit after the last full group still yields a byte: its six bits, shifted.
      {u"TWFuT", {'M', 'a', 'n', 19 << 2}},
      {u"", {}},
      {u"====", {}},
  };
  // '=' is the pad character in every test here except OtherPadCharacter.
  CTV_Base64Decoder decoder(u'=');
  for (const Case& c : cases) {
    int32_t counted = -1;
    std::vector<uint8_t> bytes = DecodeWide(decoder, c.text, &counted);
    EXPECT_EQ(bytes, c.bytes);
    // The counting call must give exactly the number of bytes the decoding call writes.
    EXPECT_EQ(counted, static_cast<int32_t>(c.bytes.size()));
  }
}

TEST(Base64Decoder, CountsWithoutOutput) {
  CTV_Base64Decoder decoder(u'=');
  const struct {
    const char16_t* text;
    int32_t count;
  } cases[] = {{u"TWE==", 2}, {u"TWFu", 3}, {u"T", 1}, {u"TW", 1}, {u"TWF", 2}, {u"TWFuTWFu=", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(decoder.Decode(c.text, static_cast<int32_t>(std::char_traits<char16_t>::length(c.text)), nullptr),
              c.count);
  // Zero and negative lengths count nothing.
  EXPECT_EQ(decoder.Decode(u"TWFu", 0, nullptr), 0);
  EXPECT_EQ(decoder.Decode(u"TWFu", -5, nullptr), 0);
}

TEST(Base64Decoder, MalformedTextIsNeverRefused) {
  CTV_Base64Decoder decoder(u'=');
  int32_t counted = 0;
  // '*' is outside the alphabet and enters the shifts as 0xFF; each byte keeps its low 8 bits.
  std::vector<uint8_t> bytes = DecodeWide(decoder, u"T*Fu", &counted);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{static_cast<uint8_t>((19 << 2) | (0xFF >> 4)),
                                         static_cast<uint8_t>((0xFF << 4) | (5 >> 2)),
                                         static_cast<uint8_t>((5 << 6) | 46)}));
  // Only the low 7 bits pick the table entry: U+0154 reads as 'T'.
  EXPECT_EQ(DecodeWide(decoder, u"\u0154WFu", &counted), Bytes("Man"));
  // Padding in the middle is an ordinary unit outside the alphabet.
  EXPECT_EQ(DecodeWide(decoder, u"TW=u", &counted).size(), 3u);
}

TEST(Base64Decoder, OtherPadCharacter) {
  CTV_Base64Decoder decoder(u'.');
  int32_t counted = 0;
  // With '.' as the pad, trailing dots are skipped just as '=' is in the other tests.
  EXPECT_EQ(DecodeWide(decoder, u"TWE..", &counted), Bytes("Ma"));
  EXPECT_EQ(counted, 2);
}

TEST(Base64Decoder, NullSourceIsReported) {
  tvtest::ScopedAssertCapture capture;
  CTV_Base64Decoder decoder(u'=');
  // A null source raises an assertion report and decodes to zero bytes.
  EXPECT_EQ(decoder.Decode(nullptr, 4, nullptr), 0);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "pSrc != NULL");
  EXPECT_EQ(capture.reports()[0].file, "tv_extension");
}

std::string Text(const CTV_ByteString& str) {
  // The length is taken from the string so that embedded zero bytes survive, as the AGEA case
  // needs.
  return std::string(str.GetCStr(), static_cast<size_t>(str.GetLength()));
}

TEST(Base64Decoder, DecodesIntoStrings) {
  CTV_Base64Decoder decoder(u'=');
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE==", "Ma"},
      {"Zm9vYmE=", "fooba"},
      {"AGEA", std::string("\0a\0", 3)},
  };
  for (const auto& c : cases) {
    // The string is overwritten, whatever it held before.
    CTV_ByteString out("previous contents");
    EXPECT_EQ(decoder.Decode(CTV_ByteStringC(c.text), out), static_cast<int32_t>(c.bytes.size())) << c.text;
    EXPECT_EQ(Text(out), c.bytes) << c.text;
    CTV_ByteString wide;
    std::u16string units(c.text, c.text + std::strlen(c.text));
    // The wide form is given the same characters and must produce the same bytes.
    EXPECT_EQ(decoder.Decode(CTV_WideStringC(units.c_str()), wide), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(Text(wide), c.bytes);
  }
}

TEST(Base64Decoder, StringFormsWithNothingToDecode) {
  CTV_Base64Decoder decoder(u'=');
  CTV_ByteString out("kept");
  EXPECT_EQ(decoder.Decode(CTV_ByteStringC(), out), 0);
  EXPECT_EQ(decoder.Decode(CTV_WideStringC(), out), 0);
  EXPECT_EQ(decoder.Decode(CTV_WideStringC(CTV_WideString()), out), 0);
  // Padding alone decodes to nothing, so it also leaves the output untouched.
  EXPECT_EQ(decoder.Decode(CTV_ByteStringC("=="), out), 0);
  EXPECT_EQ(Text(out), "kept");
}

TEST(Base64Decoder, EightBitTextIsReadAsUTF8) {
  CTV_Base64Decoder decoder(u'=');
  CTV_ByteString out;
  // "\xC5\x94" is U+0154, whose low 7 bits select 'T'; the invalid byte 0xFF is dropped before decoding.
  EXPECT_EQ(decoder.Decode(CTV_ByteStringC("\xC5\x94WF\xFFu"), out), 3);
  EXPECT_EQ(Text(out), "Man");
}

TEST(Base64Decoder, StringThatCannotGrowIsLeftAsItWas) {
  CTV_Base64Decoder decoder(u'=');
  CTV_ByteString out("ab");
  tvtest::ScopedFailingHeap heap;
  // The heap fails inside this scope, so Decode returns 0 and the earlier contents stay.
  EXPECT_EQ(decoder.Decode(CTV_WideStringC(u"TWFuTWFu"), out), 0);
  EXPECT_EQ(Text(out), "ab");
}

}  // namespace
