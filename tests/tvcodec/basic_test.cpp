/*
 * Tests CCodec_BasicModule's run-length and ASCII85 encoders and its run-length scanline decoder.
 * The helpers encode a buffer, copy the output and release it with TV_Free. The encoding tables
 * show the run format: a count byte n below 128 introduces n + 1 literal bytes, a count above 128
 * repeats the next byte 257 - n times, and 128 ends the data. The decoder is built from a buffer
 * or a stream, read line by line, and must give back the encoded image, with runs spanning line
 * ends and padding left zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "tvcodec/codec/codec_basic.h"
#include "tvcrt/tv_stream.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes RunLength(const Bytes& src) {
  CCodec_BasicModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // The encoder allocates the output buffer; the copy is taken before TV_Free releases it.
  EXPECT_TRUE(module.RunLengthEncode(src.data(), static_cast<uint32_t>(src.size()), out, size));
  Bytes result(out, out + size);
  TV_Free(out, 0);
  return result;
}

std::string A85(const Bytes& src) {
  CCodec_BasicModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(module.A85Encode(src.data(), static_cast<uint32_t>(src.size()), out, size));
  std::string result(out, out + size);
  TV_Free(out, 0);
  return result;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

// count bytes with no two equal neighbours.
Bytes Distinct(size_t count) {
  Bytes bytes(count);
  // The values cycle through 1..200. Neighbours always differ, even at the wrap from 200 back to
  // 1, so the encoder never finds a repeat.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i % 200 + 1);
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunLengthEncode, KnownEncodings) {
  const uint8_t a = 'a', b = 'b', c = 'c', x = 'x';
  const Bytes distinct128(Distinct(128));
  const struct {
    Bytes src;
    Bytes expected;
  } cases[] = {
      {{x}, {0, x, 128}},
      {{a, b, c}, {2, a, b, c, 128}},
      {{a, a, b}, {255, a, 0, b, 128}},
      {{a, b, b}, {0, a, 255, b, 128}},
      {Repeat(a, 128), {129, a, 128}},
      {Repeat(a, 129), {129, a, 0, a, 128}},
      {Distinct(129), Concat(Concat({127}, distinct128), {0, Distinct(129)[128], 128})},
      {{}, {128}},
  };
  for (const auto& item : cases) EXPECT_EQ(item.expected, RunLength(item.src));
}

TEST(A85Encode, KnownEncodings) {
  // Three bytes give four characters and four bytes give five, followed by the "~>" terminator.
  EXPECT_EQ("@:E^~>", A85({97, 98, 99}));
  EXPECT_EQ("@:E_W~>", A85({97, 98, 99, 100}));
  // A group of four zero bytes becomes the single character 'z'.
  EXPECT_EQ("z@/~>", A85({0, 0, 0, 0, 97}));
  EXPECT_EQ("~>", A85({}));
}

TEST(A85Encode, LineBreaksAfterSeventyFiveCharacters) {
  // 64 bytes form 16 groups of five characters: 75 characters, "\r\n", the last 5, then "~>", 84
  // in all.
  const Bytes groups16(64, 0x41);
  const std::string text16 = A85(groups16);
  ASSERT_EQ(75u + 2 + 5 + 2, text16.size());
  EXPECT_EQ("\r\n", text16.substr(75, 2));
  EXPECT_EQ("~>", text16.substr(82));
  // 60 bytes give exactly 75 characters, and the line break still comes before the terminator.
  const std::string text15 = A85(Bytes(60, 0x41));
  EXPECT_EQ(std::string("\r\n~>"), text15.substr(75));
  for (char ch : text16) EXPECT_TRUE((ch >= '!' && ch <= 'u') || ch == 'z' || ch == '\r' || ch == '\n' || ch == '~' || ch == '>');
}

// Image bytes with runs and literals of every length, some longer than a line.
Bytes MixedImage(size_t size) {
  // A fixed-seed linear congruential generator makes the image the same on every run. Bit 8 picks
  // a repeat or a literal run of 1 to 300 bytes.
  Bytes image;
  uint32_t x = 7;
  while (image.size() < size) {
    x = x * 1103515245u + 12345u;
    const size_t run = (x >> 16) % 300 + 1;
    if ((x >> 8) & 1) {
      image.insert(image.end(), run, static_cast<uint8_t>(x >> 24));
    } else {
      // Literal bytes step by 7 mod 256, so neighbours within one literal run never repeat.
      for (size_t i = 0; i < run; ++i) image.push_back(static_cast<uint8_t>(i * 7 + (x >> 20)));
    }
  }
  image.resize(size);
  return image;
}

TEST(RunLengthDecoder, BufferFormRoundTripAndRewind) {
  CCodec_BasicModule module;
  const int32_t width = 37, height = 90;  // 37 bytes a line at 8 bits: padded to a pitch of 40
  const Bytes image = MixedImage(static_cast<size_t>(width) * height);
  const Bytes coded = RunLength(image);
  ICodec_ScanlineDecoder* decoder =
      module.CreateRunLengthDecoder(coded.data(), static_cast<uint32_t>(coded.size()), width, height, 1, 8);
  ASSERT_NE(nullptr, decoder);
  const std::vector<Bytes> first = codectest::ReadLines(decoder, 40);
  ASSERT_EQ(static_cast<size_t>(height), first.size());
  for (int32_t i = 0; i < height; ++i) {
    EXPECT_EQ(Bytes(image.begin() + i * width, image.begin() + (i + 1) * width), Bytes(first[i].begin(), first[i].begin() + width));
    EXPECT_EQ(Bytes(3, 0), Bytes(first[i].begin() + width, first[i].end())) << "padding stays zero";
  }
  // Going back rewinds and decodes the same lines again.
  EXPECT_EQ(first, codectest::ReadLines(decoder, 40));
  delete decoder;
}

TEST(RunLengthDecoder, RunsContinueAcrossLines) {
  CCodec_BasicModule module;
  // A repeat run of 6 and a literal run of 6 over lines of 4 bytes.
  const Bytes coded = {251, 9, 5, 1, 2, 3, 4, 5, 6, 128};
  ICodec_ScanlineDecoder* decoder = module.CreateRunLengthDecoder(coded.data(), 10, 4, 3, 1, 8);
  ASSERT_NE(nullptr, decoder);
  const std::vector<Bytes> lines = codectest::ReadLines(decoder, 4);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ((Bytes{9, 9, 9, 9}), lines[0]);
  EXPECT_EQ((Bytes{9, 9, 1, 2}), lines[1]);
  EXPECT_EQ((Bytes{3, 4, 5, 6}), lines[2]);
  delete decoder;
  // A repeat run with a single byte left over for the next line stays a repeat run.
  const Bytes one_left = {253, 9, 1, 7, 8, 128};
  decoder = module.CreateRunLengthDecoder(one_left.data(), 6, 3, 2, 1, 8);
  ASSERT_NE(nullptr, decoder);
  const std::vector<Bytes> two = codectest::ReadLines(decoder, 3);
  ASSERT_EQ(2u, two.size());
  EXPECT_EQ((Bytes{9, 9, 9}), two[0]);
  EXPECT_EQ((Bytes{9, 7, 8}), two[1]);
  delete decoder;
}

TEST(RunLengthDecoder, ShortDataRefusedOrEndEarly) {
  CCodec_BasicModule module;
  // The runs decode to 6 bytes against 8 needed for a 4-by-2 image, so creation is refused.
  const Bytes too_short = {251, 9, 128};  // 6 bytes for an image of 8
  EXPECT_EQ(nullptr, module.CreateRunLengthDecoder(too_short.data(), 3, 4, 2, 1, 8));
  // The runs promise 16 bytes, but the literal run is cut after 2 of its 10: the line the data end in is
  // zeros, and no line follows.
  const Bytes cut = {251, 9, 9, 1, 2};
  ICodec_ScanlineDecoder* decoder = module.CreateRunLengthDecoder(cut.data(), 5, 4, 4, 1, 8);
  ASSERT_NE(nullptr, decoder);
  const uint8_t* line = decoder->GetScanline(1);
  ASSERT_NE(nullptr, line);
  EXPECT_EQ((Bytes{9, 9, 1, 2}), Bytes(line, line + 4));
  line = decoder->GetScanline(2);
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(Bytes(4, 0), Bytes(line, line + 4));
  EXPECT_EQ(nullptr, decoder->GetScanline(3));
  delete decoder;
  // Unusable geometries are refused.
  EXPECT_EQ(nullptr, module.CreateRunLengthDecoder(cut.data(), 5, 0, 3, 1, 8));
  // A width of 0x7FFFFFFF with 4 components at 8 bits gives a row far beyond 32 bits.
  EXPECT_EQ(nullptr, module.CreateRunLengthDecoder(cut.data(), 5, 0x7FFFFFFF, 1, 4, 8));
}

TEST(RunLengthDecoder, StreamFormEqualsBufferFormAcrossChunks) {
  CCodec_BasicModule module;
  // Coded data of several chunks whose size is not a multiple of the chunk: the tail must not be lost.
  const int32_t width = 301, height = 400;
  const Bytes image = MixedImage(static_cast<size_t>(width) * height);
  Bytes coded = RunLength(image);
  ASSERT_GT(coded.size(), 2u * CCodec_RLScanlineDecoder::kChunkSize);
  ASSERT_NE(0u, coded.size() % CCodec_RLScanlineDecoder::kChunkSize);
  ITV_MemoryStream* stream = TV_CreateMemoryStream(coded.data(), coded.size());
  ASSERT_NE(nullptr, stream);
  ICodec_ScanlineDecoder* decoder = module.CreateRunLengthDecoder(static_cast<ITV_FileRead*>(stream), width, height, 1, 8);
  ASSERT_NE(nullptr, decoder);
  // Rounds the width up to a multiple of 4: 301 gives a pitch of 304.
  const size_t pitch = static_cast<size_t>(decoder->GetWidth() + 3) / 4 * 4;
  std::vector<Bytes> lines = codectest::ReadLines(decoder, pitch);
  ASSERT_EQ(static_cast<size_t>(height), lines.size());
  // Trims each line to the image width, dropping the padding before comparing.
  for (Bytes& line : lines) line.resize(width);
  for (int32_t i = 0; i < height; ++i)
    ASSERT_EQ(Bytes(image.begin() + i * width, image.begin() + (i + 1) * width), lines[i]) << "line " << i;
  std::vector<Bytes> again = codectest::ReadLines(decoder, pitch);
  for (Bytes& line : again) line.resize(width);
  EXPECT_EQ(lines, again);
  delete decoder;
  // The stream is released only after the decoder that reads from it is deleted.
  stream->Release();
  EXPECT_EQ(nullptr, module.CreateRunLengthDecoder(static_cast<ITV_FileRead*>(nullptr), 4, 4, 1, 8));
}

}  // namespace
