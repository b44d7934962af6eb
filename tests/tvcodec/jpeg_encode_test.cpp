// The JPEG module's encoder with its ICC, Exif and author-and-time markers read back by the information reader,
// and the pull-style context fed in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpeg_test_util.h"
#include "recording_heap.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvge/ge/tv_dib.h"

#include <jpeglib.h>

namespace {

using jpegtest::Bytes;
using jpegtest::Image;

// A bitmap of the format filled from the pattern's bytes.
void FillBitmap(CTV_DIBitmap* bitmap, int32_t width, int32_t height, TVDIB_Format format) {
  // Bytes per pixel come from the bitmap's depth, and the pattern is made with that many channels
  // so that each row copies straight in.
  ASSERT_TRUE(bitmap->Create(width, height, format));
  const int32_t bytes = bitmap->GetBPP() / 8;
  const Image pattern = jpegtest::Pattern(width, height, bytes);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(bitmap->GetScanline(y), pattern.pixels.data() + static_cast<size_t>(y) * width * bytes,
                static_cast<size_t>(width) * bytes);
}

Bytes EncodeBitmap(CCodec_JpegModule* module, const CTV_DIBSource* source, int32_t quality, const Bytes* icc,
                   CTV_ImageAttribute* attribute) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // Without a profile a null pointer and length 0 are passed.
  if (!module->Encode(source, &buffer, &size, quality, icc ? icc->data() : nullptr,
                      icc ? static_cast<uint32_t>(icc->size()) : 0, attribute))
    return Bytes();
  // The module's buffer is copied out and released with TV_Free, so callers own only the returned
  // vector, which is empty on failure.
  Bytes file(buffer, buffer + size);
  TV_Free(buffer, 0);
  return file;
}

// Counts saved markers whose code equals the one given, using the marker list the test helper
// reads back from the file.
int CountMarkers(const Bytes& file, int code) {
  int n = 0;
  for (const auto& marker : jpegtest::SavedMarkers(file)) n += marker.first == code;
  return n;
}

TEST(JpegEncode, RgbAtQuality75IsPlainJfifOfTheSourceColours) {
  CCodec_JpegModule module;
  for (TVDIB_Format format : {TVDIB_Rgb, TVDIB_Rgb32}) {
    CTV_DIBitmap bitmap;
    FillBitmap(&bitmap, 64, 48, format);
    const Bytes file = EncodeBitmap(&module, &bitmap, 75, nullptr, nullptr);
    ASSERT_FALSE(file.empty());
    // With no profile and no attributes the output carries exactly one APP0 and no APP1, APP2 or
    // APP3.
    EXPECT_EQ(CountMarkers(file, JPEG_APP0), 1);
    EXPECT_EQ(CountMarkers(file, JPEG_APP0 + 1) + CountMarkers(file, JPEG_APP0 + 2) +
                  CountMarkers(file, JPEG_APP0 + 3),
              0);
    Image decoded;
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &decoded));
    // Blue, green, red pixels become red, green, blue samples.
    Image expected = decoded;
    // Bytes per pixel are 3 for TVDIB_Rgb and 4 for TVDIB_Rgb32; in the latter the fourth byte of
    // each pixel is skipped.
    const int32_t bytes = bitmap.GetBPP() / 8;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        for (int c = 0; c < 3; ++c) expected.pixels[(y * 64 + x) * 3 + c] = bitmap.GetScanline(y)[x * bytes + 2 - c];
    EXPECT_LT(jpegtest::MeanDifference(decoded, expected), 6.0);
  }
}

TEST(JpegEncode, GrayAndCmyk) {
  CCodec_JpegModule module;
  CTV_DIBitmap gray;
  // An 8-bit bitmap with no palette entry set is encoded as one-component gray.
  FillBitmap(&gray, 33, 21, TVDIB_8bppRgb);
  Bytes file = EncodeBitmap(&module, &gray, 90, nullptr, nullptr);
  Image decoded;
  ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &decoded));
  EXPECT_EQ(decoded.components, 1);
  EXPECT_LT(jpegtest::MeanDifference(decoded, jpegtest::Pattern(33, 21, 1)), 4.0);

  // CMYK samples are written inverted.
  CTV_DIBitmap cmyk;
  FillBitmap(&cmyk, 33, 21, TVDIB_Cmyk);
  file = EncodeBitmap(&module, &cmyk, 95, nullptr, nullptr);
  ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &decoded));
  ASSERT_EQ(decoded.components, 4);
  Image inverted = jpegtest::Pattern(33, 21, 4);
  // The expectation inverts every pattern sample, since the encoder writes 255 minus each CMYK
  // byte.
  for (uint8_t& b : inverted.pixels) b = static_cast<uint8_t>(255 - b);
  EXPECT_LT(jpegtest::MeanDifference(decoded, inverted), 4.0);
  // The source bitmap is left as it was.
  EXPECT_EQ(std::memcmp(cmyk.GetScanline(0), jpegtest::Pattern(33, 21, 4).pixels.data(), 33 * 4), 0);
}

TEST(JpegEncode, RefusesLowDepthAndPalettes) {
  CCodec_JpegModule module;
  // The output pointer and size start as marker values, checked at the end to show a refused
  // encode leaves both untouched.
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 5;
  CTV_DIBitmap mono;
  ASSERT_TRUE(mono.Create(8, 8, TVDIB_1bppRgb));
  EXPECT_FALSE(module.Encode(&mono, &buffer, &size, 75, nullptr, 0, nullptr));
  CTV_DIBitmap palette;
  ASSERT_TRUE(palette.Create(8, 8, TVDIB_8bppRgb));
  // Setting one palette entry makes this 8-bit bitmap a paletted one, which is refused, unlike the
  // plain gray bitmap above.
  palette.SetPaletteEntry(0, 0xFF102030);
  EXPECT_FALSE(module.Encode(&palette, &buffer, &size, 75, nullptr, 0, nullptr));
  EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(1));
  EXPECT_EQ(size, 5u);
}

// Noise at the highest quality codes larger than its estimate; the output grows as the library fills it.
TEST(JpegEncode, OutputGrowsBeyondItsEstimate) {
  CCodec_JpegModule module;
  CTV_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(300, 300, TVDIB_8bppRgb));
  uint32_t seed = 1;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      // A linear congruential generator; shifting right by 16 keeps its higher bits, which vary
      // more than the low ones, giving noise that compresses badly.
      seed = seed * 1103515245u + 12345u;
      bitmap.GetScanline(y)[x] = static_cast<uint8_t>(seed >> 16);
    }
  // A 70000-byte profile is larger than one APP2 chunk, so it also adds several marker headers to
  // the output.
  const Bytes icc(70000, 0x11);
  const Bytes file = EncodeBitmap(&module, &bitmap, 100, &icc, nullptr);
  // The file must be larger than the pixel count plus 1024 plus the profile plus 4590 bytes, which
  // it can only be if the output buffer grew while the library filled it.
  ASSERT_GT(file.size(), 300u * 300u + 1024u + icc.size() + 4590u);
  Image decoded;
  ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &decoded));
  EXPECT_EQ(decoded.width, 300);
}

TEST(JpegEncode, IccProfileRoundTripInChunks) {
  CCodec_JpegModule module;
  CTV_DIBitmap bitmap;
  FillBitmap(&bitmap, 16, 16, TVDIB_Rgb);
  struct {
    uint32_t length;
    int chunks;
  } cases[] = {{1000, 1}, {65519, 2}, {65520, 2}, {200000, 4}, {255u * 65519u, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes icc(c.length);
    // The i / 251 term keeps the pattern from repeating with a short period, so chunks joined in
    // the wrong order show up in the comparison.
    for (uint32_t i = 0; i < c.length; ++i) icc[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const Bytes file = EncodeBitmap(&module, &bitmap, 75, &icc, nullptr);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(CountMarkers(file, JPEG_APP0 + 2), c.chunks);
    uint8_t* profile = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr, nullptr,
                                nullptr, &profile, &length, nullptr));
    if (c.chunks == 0) {
      EXPECT_EQ(profile, nullptr);
      continue;
    }
    ASSERT_EQ(length, c.length);
    EXPECT_EQ(std::memcmp(profile, icc.data(), length), 0);
    TV_Free(profile, 0);
  }
}

TEST(JpegEncode, AttributeRoundTrip) {
  CCodec_JpegModule module;
  CTV_DIBitmap bitmap;
  FillBitmap(&bitmap, 16, 16, TVDIB_Rgb);
  CTV_ExifInfo exif;
  CTV_ImageAttribute attribute;
  attribute.m_nXDPI = 300;
  attribute.m_nYDPI = 150;
  attribute.m_wDPIUnit = TV_RESUNIT_INCH;
  // A 300-character author is longer than the 255 bytes the APP3 block keeps.
  attribute.m_strAuthor = CTV_ByteString(std::string(300, 'w').c_str());
  std::strcpy(attribute.m_strTime, "2013:07:08 09:10:11");
  attribute.m_pExifInfo = &exif;
  exif.m_dwExifDataLen = 100000;
  exif.m_pExifData = static_cast<uint8_t*>(TV_Alloc(100000, 1, 0));
  for (uint32_t i = 0; i < 100000; ++i) exif.m_pExifData[i] = static_cast<uint8_t>(i % 253);
  const Bytes file = EncodeBitmap(&module, &bitmap, 80, nullptr, &attribute);
  ASSERT_FALSE(file.empty());

  std::vector<size_t> exif_sizes;
  Bytes app3;
  for (const auto& marker : jpegtest::SavedMarkers(file)) {
    if (marker.first == JPEG_APP0 + 1) exif_sizes.push_back(marker.second.size());
    if (marker.first == JPEG_APP0 + 3) app3 = marker.second;
  }
  // The 100000 Exif bytes are split as 65527 plus 34473, each APP1 carrying six bytes more than
  // its share of data.
  EXPECT_EQ(exif_sizes, (std::vector<size_t>{65527 + 6, 34473 + 6}));
  // APP3 is one length byte, 255 author bytes, one length byte of 20, and 20 bytes of time text
  // with its terminator: 1 + 255 + 1 + 20 = 277.
  ASSERT_EQ(app3.size(), 255u + 22u);
  EXPECT_EQ(app3[0], 255);
  EXPECT_EQ(app3[256], 20);
  EXPECT_EQ(std::memcmp(&app3[257], "2013:07:08 09:10:11", 20), 0);

  CTV_ExifInfo read_exif;
  CTV_ImageAttribute read;
  read.m_pExifInfo = &read_exif;
  ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, &read));
  EXPECT_EQ(read.m_nXDPI, 300);
  EXPECT_EQ(read.m_nYDPI, 150);
  EXPECT_EQ(read.m_wDPIUnit, TV_RESUNIT_INCH);
  EXPECT_EQ(read.m_strAuthor, CTV_ByteString(std::string(255, 'w').c_str()));
  EXPECT_STREQ(read.m_strTime, "2013:07:08 09:10:11");
  ASSERT_EQ(read_exif.m_dwExifDataLen, 100000u);
  ASSERT_NE(read_exif.m_pExifData, nullptr);
  EXPECT_EQ(std::memcmp(read_exif.m_pExifData, exif.m_pExifData, 100000), 0);
}

// Exif data of any length come back with their size, and a size never stands without its data: not for a few
// bytes, and not when the copy cannot be allocated.
TEST(JpegEncode, ExifSizeComesWithItsData) {
  CCodec_JpegModule module;
  jpegtest::WriteOptions options;
  // A nine-byte APP1 whose six-byte header precedes three bytes of data, so the read must report a
  // length of 3.
  options.markers.emplace_back(JPEG_APP0 + 1, Bytes{'E', 'x', 'i', 'f', 0, 0, 7, 8, 9});
  const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(8, 8, 3), options);
  CTV_ExifInfo exif;
  CTV_ImageAttribute attribute;
  attribute.m_pExifInfo = &exif;
  ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, &attribute));
  ASSERT_EQ(3u, exif.m_dwExifDataLen);
  ASSERT_NE(nullptr, exif.m_pExifData);
  EXPECT_EQ(0, std::memcmp(exif.m_pExifData, "\x07\x08\x09", 3));
  // Each pass gives FailAfter a larger count, so the read meets a failing allocation at a
  // different point each time until the limit is past every allocation it makes.
  for (int successes = 0; successes < 40; ++successes) {
    CTV_ExifInfo store;
    store.m_dwExifDataLen = 55;  // a stale size that the read replaces
    CTV_ImageAttribute read;
    read.m_pExifInfo = &store;
    {
      // The heap is scoped so that its limit is gone before the checks below run.
      tvtest::RecordingHeap heap;
      heap.FailAfter(successes);
      module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &read);
    }
    // Whenever a length is left, whether the stale 55 or a new one, a data pointer must come with
    // it.
    if (store.m_dwExifDataLen) {
      EXPECT_NE(nullptr, store.m_pExifData) << successes;
    }
  }
}

// An APP3 block whose time text fills all 20 bytes still reads as a terminated text.
TEST(JpegEncode, App3TimeTextStaysTerminated) {
  CCodec_JpegModule module;
  jpegtest::WriteOptions options;
  // Author length 2 and text "ab", then a time length of 20 followed by twenty '9' characters with
  // no terminator among them.
  Bytes block = {2, 'a', 'b', 20};
  for (int i = 0; i < 20; ++i) block.push_back('9');
  options.markers.emplace_back(JPEG_APP0 + 3, block);
  const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(8, 8, 3), options);
  CTV_ImageAttribute read;
  ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, &read));
  EXPECT_EQ(read.m_strAuthor, CTV_ByteString("ab"));
  // The twentieth character gives way to a terminator, so the time reads back as 19 characters.
  EXPECT_EQ(std::strlen(read.m_strTime), 19u);
}

// The pull-style context fed in pieces gives the lines of the library's own decoding.
TEST(JpegProgressive, PiecewiseInputGivesTheImage) {
  CCodec_JpegModule module;
  jpegtest::WriteOptions options;
  // A 5000-byte APP5 is longer than a 700-byte piece, so skipping it has to carry on across
  // several inputs.
  options.markers.emplace_back(JPEG_APP0 + 5, Bytes(5000, 0x33));  // skipped beyond one piece of input
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    options.progressive = progressive;
    const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(50, 40, 3), options);
    Image expected;
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &expected));
    CJpegProgressiveContext* context = module.StartProgressive();
    ASSERT_NE(context, nullptr);
    size_t given = 0;
    Bytes pending;
    const size_t piece = 700;
    // Builds the next input from whatever the context left unread plus up to 700 new bytes; the
    // unread tail is copied before pending is replaced, since it may point into pending, and
    // pending is kept because the context reads from it after the call.
    auto feed = [&]() -> bool {
      uint8_t* left = nullptr;
      const uint32_t unread = module.GetAvailInput(context, &left);
      Bytes next(left, left + unread);
      // Returns false once the whole file has been given, which the callers turn into a failure if
      // the decoder still asks for data.
      if (given >= file.size()) return false;
      const size_t n = std::min(piece, file.size() - given);
      next.insert(next.end(), file.begin() + given, file.begin() + given + n);
      given += n;
      pending = next;
      module.InputProgressive(context, pending.data(), static_cast<uint32_t>(pending.size()));
      return true;
    };
    ASSERT_TRUE(feed());
    int32_t w = 0, h = 0, comps = 0;
    int32_t status;
    while ((status = module.ReadHeader(context, &w, &h, &comps, nullptr)) == CODEC_JPEG_HEADER_NEED_DATA)
      ASSERT_TRUE(feed());
    ASSERT_EQ(status, CODEC_JPEG_HEADER_READ);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(comps, 3);
    while (!module.StartScanline(context, 1)) ASSERT_TRUE(feed());
    Bytes row(50 * 3);
    for (int32_t y = 0; y < 40; ++y) {
      while (!module.ReadScanline(context, row.data())) ASSERT_TRUE(feed());
      // Each row is 50 * 3 = 150 bytes and must equal row y of the library's decoding.
      EXPECT_EQ(std::memcmp(row.data(), expected.pixels.data() + y * 150, 150), 0) << y;
    }
    module.FinishProgressive(context);
  }
}

TEST(JpegProgressive, HalfAHeaderAsksForMore) {
  CCodec_JpegModule module;
  const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(20, 20, 3), {});
  CJpegProgressiveContext* context = module.StartProgressive();
  ASSERT_NE(context, nullptr);
  // Only the first 100 bytes are given, which is not enough for the header of this file.
  module.InputProgressive(context, file.data(), 100);
  EXPECT_EQ(module.ReadHeader(context, nullptr, nullptr, nullptr, nullptr), CODEC_JPEG_HEADER_NEED_DATA);
  uint8_t* left = nullptr;
  const uint32_t unread = module.GetAvailInput(context, &left);
  // The bytes already taken are 100 minus what the context reports unread, so the second input
  // resumes from there.
  const size_t consumed = 100 - unread;
  module.InputProgressive(context, file.data() + consumed, static_cast<uint32_t>(file.size() - consumed));
  EXPECT_EQ(module.ReadHeader(context, nullptr, nullptr, nullptr, nullptr), CODEC_JPEG_HEADER_READ);
  module.FinishProgressive(context);

  context = module.StartProgressive();
  const Bytes junk(64, 0x77);
  module.InputProgressive(context, junk.data(), static_cast<uint32_t>(junk.size()));
  // Sixty-four bytes of 0x77 contain no JPEG start, so reading the header fails rather than asking
  // for more.
  EXPECT_EQ(module.ReadHeader(context, nullptr, nullptr, nullptr, nullptr), CODEC_JPEG_HEADER_FAILED);
  // After a library error the context stays failed, whatever input follows.
  module.InputProgressive(context, file.data(), static_cast<uint32_t>(file.size()));
  EXPECT_EQ(module.ReadHeader(context, nullptr, nullptr, nullptr, nullptr), CODEC_JPEG_HEADER_FAILED);
  EXPECT_FALSE(module.StartScanline(context, 1));
  module.FinishProgressive(context);
  // Finishing a null context is accepted.
  module.FinishProgressive(nullptr);
}

}  // namespace
