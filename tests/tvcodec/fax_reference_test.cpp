// The fax decoder against the bitmap decoder it replaced: the same lines, the same ends of data and the same
// source positions, for well-formed Group 3 and Group 4 streams, the outside material's streams, damaged copies of
// them and noise, under every combination of the decoder's flags; and the whole-image Group 4 decode likewise.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "common/test_support.h"
#include "fax_reference.h"
#include "tvcodec/codec/codec_fax.h"

namespace {

using codectest::Bytes;

// Rows of 1-bit pixels (1 white) with blobs, thin strokes and noise, `pitch` bytes apart.
Bytes Drawing(int32_t width, int32_t height, int32_t pitch, std::mt19937* random) {
  // Every byte starts as 0xFF, so pixels are white and padding bits past the width stay 1; only
  // black pixels are cleared below.
  Bytes bits(static_cast<size_t>(pitch) * height, 0xFF);
  // Kind 0 draws diagonal blobs in the left two thirds, kind 1 vertical strokes every 17 columns
  // with dotted rows, and kind 2 leaves the noise alone.
  const uint32_t kind = (*random)() % 3;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      bool black = false;
      if (kind == 0) black = ((x / 7 + y / 5) % 3 == 0) && x < width * 2 / 3;
      if (kind == 1) black = (x % 17 < 2) || (y % 11 == 3 && x % 5);
      // About one pixel in 53 is flipped whatever the kind, so kind 2 rows are white with
      // scattered black pixels.
      if ((*random)() % 53 == 0) black = !black;
      // Pixel x lives in byte x / 8, most significant bit first: x = 10 clears bit 0x20 of byte 1
      // in row y.
      if (black) bits[static_cast<size_t>(y) * pitch + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  return bits;
}

Bytes EncodeG4(const Bytes& bits, int32_t width, int32_t height, int32_t pitch) {
  CCodec_FaxModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(module.Encode(bits.data(), width, height, pitch, out, size));
  Bytes coded(out, out + size);
  // The encoder's buffer is released with TV_Free once its bytes are copied into the vector.
  TV_Free(out, 0);
  return coded;
}

// A copy with bits flipped, a piece cut out or random bytes put in.
Bytes Damage(const Bytes& in, std::mt19937* random) {
  Bytes out = in;
  // Empty input comes back unchanged, since the picks below take a modulo by the size.
  if (out.empty()) return out;
  switch ((*random)() % 3) {
    case 0:
      // At least one bit is flipped, each at a random byte and bit position.
      for (int i = 0; i < 1 + static_cast<int>((*random)() % 4); ++i)
        out[(*random)() % out.size()] ^= static_cast<uint8_t>(1u << ((*random)() % 8));
      break;
    case 1: {
      const size_t at = (*random)() % out.size();
      // Cuts 1 to 6 bytes starting at `at`, clipped by the end: at = size - 2 with 6 drawn removes
      // only 2.
      out.erase(out.begin() + at, out.begin() + std::min(out.size(), at + 1 + (*random)() % 6));
      break;
    }
    default: {
      const size_t at = (*random)() % out.size();
      // At least one random byte is inserted, every insert at the same position.
      for (int i = 0; i < 1 + static_cast<int>((*random)() % 5); ++i)
        out.insert(out.begin() + at, static_cast<uint8_t>((*random)()));
      break;
    }
  }
  return out;
}

// K is passed as the decoder's K; eol, align and black go to EndOfLine, EncodedByteAlign and
// BlackIs1.
struct Flags {
  int32_t K;
  bool eol, align, black;
};

// Every line of the module's decoder against the reference's, then the source offset.
void CompareLines(const Bytes& src, int32_t width, int32_t height, const Flags& f, const std::string& what) {
  CCodec_FaxModule module;
  // Both decoders get Columns and Rows 0 and bpc 1, so only the flags and the geometry vary.
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(src.data(), static_cast<uint32_t>(src.size()), width, height,
                                                         f.K, f.eol, f.align, f.black, 0, 0, 1);
  ASSERT_NE(decoder, nullptr) << what;
  faxtest::ReferenceFaxDecoder reference;
  ASSERT_TRUE(reference.Create(src.data(), static_cast<uint32_t>(src.size()), width, height, f.K, f.eol, f.align,
                               f.black, 0, 0, 1));
  reference.Rewind();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* ours = decoder->GetScanline(y);
    const uint8_t* theirs = reference.DecodeNextLine();
    // Both decoders must run out at the same line; a null line skips the byte compare, and later
    // lines are still asked for.
    ASSERT_EQ(theirs == nullptr, ours == nullptr) << what << " line " << y;
    if (!ours) continue;
    // Only the reference's Pitch bytes are compared, so the module's line must hold at least that
    // many.
    ASSERT_TRUE(std::equal(theirs, theirs + reference.Pitch(), ours)) << what << " line " << y;
  }
  // Checked after all height lines, so the position where decoding stopped must agree too.
  EXPECT_EQ(reference.SrcOffset(), decoder->GetSrcOffset()) << what;
  delete decoder;
}

void CompareAllFlags(const Bytes& src, int32_t width, int32_t height, const std::string& what) {
  // K -1 is Group 4, K 0 is 1-D Group 3, and 1 and 4 are mixed; combo bit 1 is eol, bit 2 align,
  // bit 4 black, giving 32 runs per source.
  for (int32_t K : {-1, 0, 1, 4})
    for (int combo = 0; combo < 8; ++combo)
      CompareLines(src, width, height, {K, (combo & 1) != 0, (combo & 2) != 0, (combo & 4) != 0},
                   what + " K=" + std::to_string(K) + " flags=" + std::to_string(combo));
}

TEST(FaxReference, EncodedDrawingsAndTheirDamageMatch) {
  std::mt19937 random(11);
  for (int32_t width : {1, 7, 8, 9, 64, 153, 1000, 1728}) {
    // Height runs from 6 to 25, and the pitch is one byte wider than the pixels need, so each row
    // carries a spare byte.
    const int32_t height = 6 + static_cast<int32_t>(random() % 20), pitch = (width + 7) / 8 + 1;
    // The Group 4 stream is also fed under K 0, 1 and 4, so the decoders are held together on data
    // that does not suit those modes.
    const Bytes coded = EncodeG4(Drawing(width, height, pitch, &random), width, height, pitch);
    CompareAllFlags(coded, width, height, "drawing " + std::to_string(width));
    for (int i = 0; i < 12; ++i) CompareAllFlags(Damage(coded, &random), width, height, "damaged " + std::to_string(width));
  }
}

TEST(FaxReference, NoiseMatches) {
  std::mt19937 random(12);
  for (int round = 0; round < 60; ++round) {
    Bytes noise(1 + random() % 400);
    // Mostly zero bits make end-of-line codes, long runs and mode codes beyond the table likely.
    const uint32_t density = random() % 4;
    // Density 0 gives uniform bytes; density 1 ANDs two draws, each bit set with chance 1/4;
    // densities 2 and 3 AND in a third draw.
    for (uint8_t& byte : noise) byte = density == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(random() & random() & (density == 1 ? 0xFF : random()));
    CompareAllFlags(noise, 1 + static_cast<int32_t>(random() % 300), 1 + static_cast<int32_t>(random() % 30),
                    "noise " + std::to_string(round));
  }
}

TEST(FaxReference, OutsideStreamsAndTheirDamageMatch) {
  TV_REQUIRE_TESTDATA();
  std::mt19937 random(13);
  for (const char* name : {"bw-gopher.ccitt_group3", "bw-gopher.ccitt_group4", "bw-gopher-aligned.ccitt_group3",
                           "bw-gopher-aligned.ccitt_group4", "bw-gopher-truncated0.ccitt_group4"}) {
    Bytes src;
    ASSERT_TRUE(tvtest::ReadFile(tvtest::TestdataDir() + "/ccitt/" + name, &src));
    // The outside streams are all decoded as 153 by 55 pixels.
    CompareAllFlags(src, 153, 55, name);
    for (int i = 0; i < 6; ++i) CompareAllFlags(Damage(src, &random), 153, 55, std::string("damaged ") + name);
  }
}

TEST(FaxReference, WholeImageGroup4Matches) {
  std::mt19937 random(14);
  for (int round = 0; round < 80; ++round) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 700), height = 1 + static_cast<int32_t>(random() % 25);
    // Every third round passes pitch 0 to both decoders; row_pitch is then the minimal (width + 7)
    // / 8, used for encoding and the buffers.
    const int32_t pitch = round % 3 == 0 ? 0 : (width + 7) / 8 + static_cast<int32_t>(random() % 3);
    const int32_t row_pitch = pitch ? pitch : (width + 7) / 8;
    Bytes src = EncodeG4(Drawing(width, height, row_pitch, &random), width, height, row_pitch);
    if (round % 2) src = Damage(src, &random);
    // Decoding may start inside the source, as an embedded region does.
    Bytes prefixed(random() % 3, 0x5A);
    prefixed.insert(prefixed.end(), src.begin(), src.end());
    const int32_t start = static_cast<int32_t>((prefixed.size() - src.size()) * 8);
    // Both buffers start as the same 0x11 bytes with one spare at the end, so bytes left
    // unwritten, or written past the rows, must also agree.
    Bytes ours(static_cast<size_t>(row_pitch) * height + 1, 0x11), theirs = ours;
    int32_t ours_pos = start, theirs_pos = start;
    Codec_FaxG4Decode(nullptr, prefixed.data(), static_cast<uint32_t>(prefixed.size()), &ours_pos, ours.data(), width,
                      height, pitch);
    faxtest::ReferenceFaxG4Decode(prefixed.data(), static_cast<uint32_t>(prefixed.size()), &theirs_pos, theirs.data(),
                                  width, height, pitch);
    // The bit position each decode leaves behind must match as well as the pixels.
    EXPECT_EQ(theirs_pos, ours_pos) << round;
    EXPECT_EQ(theirs, ours) << round;
  }
}

}  // namespace
