/*
 * Tests the PNG codec module's two ways of decoding against reference decodes and generated
 * fixture files. Pull decoding opens a decoder over a whole file and reads single scanlines or the
 * full image. Requests such as strip-16, filler, BGR or background take effect when ReadHeader
 * runs, and the decoder starts a read over when asked for an earlier or repeated row. Push
 * decoding feeds bytes through StartProgressive, InputProgressive and FinishProgressive, and the
 * module calls back for the header, for each row's buffer and after each row completes. The
 * pngtest helpers build fixtures, decode with libpng's simplified API and measure pixel
 * differences. Failures are checked through the module's last-error text, which stays set after
 * later successes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "png_test_util.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcrt/tv_stream.h"

namespace {

using pngtest::Bytes;
using pngtest::FileInfo;
using pngtest::Image;
using pngtest::PngFixture;

struct DecoderDeleter {
  // CreateDecoder hands the decoder to the caller, and the test deletes it through the interface
  // pointer, even when an assertion leaves the test early.
  void operator()(ICodec_PngDecoder* decoder) const { delete decoder; }
};
typedef std::unique_ptr<ICodec_PngDecoder, DecoderDeleter> DecoderPtr;

DecoderPtr Open(CCodec_PngModule& module, const Bytes& file, CTV_ImageAttribute* attribute = nullptr) {
  // The file size is narrowed to 32 bits, which fixture and testdata files stay well below.
  return DecoderPtr(module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), attribute));
}

// Paths are built under the test data directory's png folder.
std::string TestdataPng(const char* name) { return tvtest::TestdataDir() + "/png/" + name; }

// The simplified API's format for the colour type the module delivered.
png_uint_32 FormatOfDelivered(int32_t color_type) {
  // Colour type 0 maps to gray and 2 to BGR; any other delivered type, such as 6, maps to BGRA.
  return color_type == 0 ? PNG_FORMAT_GRAY : color_type == 2 ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
}

// 16-bit files may differ by 1: the module cuts them to 8 bits, the simplified API scales them.
int Tolerance(const FileInfo& info) { return info.bit_depth == 16 ? 1 : 0; }

TEST(PngPull, TestdataEqualsReferenceWholeAndRowByRow) {
  TV_REQUIRE_TESTDATA();
  const std::vector<std::string> files = pngtest::TestdataPngs();
  // Requiring at least 30 files makes a missing or partly copied testdata directory fail instead
  // of passing on a handful of images.
  ASSERT_GE(files.size(), 30u);
  CCodec_PngModule module;
  for (const std::string& path : files) {
    SCOPED_TRACE(pngtest::BaseName(path));
    const Bytes file = pngtest::Load(path);
    FileInfo info;
    ASSERT_TRUE(pngtest::ReadFileInfo(file, &info));
    Image rows;
    Image whole;
    ASSERT_TRUE(pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kRows, &rows));
    ASSERT_TRUE(pngtest::PullLikePictureControl(&module, file, pngtest::PullMode::kWholeImage, &whole));
    // Row-by-row and whole-image pulls must give identical pixels.
    EXPECT_EQ(pngtest::MaxDifference(rows, whole), 0);
    // A file with a background chunk arrives composited on it, as the reference composited on the same colour.
    Image reference;
    // The reference is decoded in the form the module delivered, with the file's background passed
    // in when it has one, so both sides composite against the same colour.
    ASSERT_TRUE(pngtest::ReferenceDecode(file, FormatOfDelivered(rows.color_type),
                                         info.has_background ? &info.background : nullptr, &reference));
    const int difference = pngtest::MaxDifference(rows, reference);
    // A negative difference fails here, before the tolerance check.
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, Tolerance(info));
  }
}

TEST(PngPull, PictureControlFormats) {
  TV_REQUIRE_TESTDATA();
  // The delivered colour type: gray stays gray; RGB and palette give RGB; alpha, and a palette's transparency,
  // give RGB and alpha, except that a file with a background chunk arrives composited without alpha.
  const struct {
    const char* name;
    int32_t delivered;
  } cases[] = {
      {"basn0g01.png", 0},  {"basn0g16.png", 0},  {"basn2c08.png", 2},      {"basn2c16.png", 2},
      {"basn3p04.png", 2},  {"basn3p08.png", 2},  {"basn4a08.png", 6},      {"basn4a16.png", 6},
      {"basn6a08.png", 6},  {"basn6a16.png", 6},  {"basn3p08-trns.png", 6}, {"ftbbn3p08.png", 2},
      {"ftbrn2c08.png", 2}, {"ftbbn0g04.png", 0}, {"basn3p04-31i.png", 2},
  };
  CCodec_PngModule module;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_TRUE(
        pngtest::PullLikePictureControl(&module, pngtest::Load(TestdataPng(c.name)), pngtest::PullMode::kRows, &image));
    // Only the delivered colour type is checked; pixel values are covered by the test above.
    EXPECT_EQ(image.color_type, c.delivered);
  }
}

TEST(PngPush, TestdataEqualsReferenceInSmallAndLargePieces) {
  TV_REQUIRE_TESTDATA();
  CCodec_PngModule module;
  for (const std::string& path : pngtest::TestdataPngs()) {
    SCOPED_TRACE(pngtest::BaseName(path));
    const Bytes file = pngtest::Load(path);
    FileInfo info;
    ASSERT_TRUE(pngtest::ReadFileInfo(file, &info));
    // The file's own colour type, a palette with transparency asking for alpha; the reference keeps a
    // transparency chunk as alpha, which push decoding leaves out of gray and RGB images.
    int32_t wanted = info.color_type;
    // A palette with transparency is asked for as RGB and alpha (6), so the transparency comes
    // through as an alpha channel.
    if (wanted == 3 && info.has_trns) wanted = 6;
    // The reference format and the number of leading channels compared per pixel. For example, a
    // gray image with transparency gets a GA reference but only 1 channel compared, because push
    // decoding leaves that alpha out.
    png_uint_32 format = PNG_FORMAT_BGRA;
    int32_t channels = 4;
    switch (wanted) {
      case 0:
        format = info.has_trns ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
        channels = 1;
        break;
      case 4:
        format = PNG_FORMAT_GA;
        channels = 2;
        break;
      case 2:
      case 3:
        format = info.has_trns ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        channels = 3;
        break;
      default:
        break;
    }
    Image reference;
    ASSERT_TRUE(pngtest::ReferenceDecode(file, format, nullptr, &reference));
    Image bytewise;
    Image pieces;
    // A piece size of 1 feeds the file a byte at a time and 4096 in large pieces. The two must
    // match exactly, so the output does not depend on where the input is split.
    ASSERT_TRUE(pngtest::PushDecode(&module, file, 1, wanted, &bytewise));
    ASSERT_TRUE(pngtest::PushDecode(&module, file, 4096, wanted, &pieces));
    EXPECT_EQ(pngtest::MaxDifference(bytewise, pieces), 0);
    // Only the first `channels` bytes of each pixel are compared; the bytewise result stands for
    // both runs since it equals the other.
    const int difference = pngtest::MaxDifferenceOfChannels(bytewise, reference, channels);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, Tolerance(info));
  }
}

TEST(PngPull, GettersReportTheFileThenTheDeliveredForm) {
  TV_REQUIRE_TESTDATA();
  CCodec_PngModule module;
  const Bytes file = pngtest::Load(TestdataPng("basn2c16.png"));
  DecoderPtr decoder = Open(module, file);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->GetWidth(), 32);
  EXPECT_EQ(decoder->GetHeight(), 32);
  EXPECT_EQ(decoder->GetColorType(), 2);
  EXPECT_EQ(decoder->GetBitDepth(), 16);
  EXPECT_EQ(decoder->GetChannels(), 3);
  // Before ReadHeader the getters describe the file: 32 pixels of 3 channels at 2 bytes each, 192
  // bytes a row.
  EXPECT_EQ(decoder->GetRowBytes(), 32 * 6);
  EXPECT_EQ(decoder->GetNumberOfPasses(), 1);
  decoder->SetStrip16();
  decoder->SetFiller(1, 0xFF);
  EXPECT_EQ(decoder->GetBitDepth(), 16);  // a request changes nothing until ReadHeader
  ASSERT_TRUE(decoder->ReadHeader());
  // After ReadHeader the requests apply: 16 bits become 8 and a filler channel is added, giving 4
  // bytes a pixel and 128 a row.
  EXPECT_EQ(decoder->GetBitDepth(), 8);
  EXPECT_EQ(decoder->GetChannels(), 4);
  EXPECT_EQ(decoder->GetRowBytes(), 32 * 4);
  std::vector<uint8_t> row(32 * 4);
  ASSERT_TRUE(decoder->ReadScanline(0, 0, row.data()));
  // The fourth byte of each pixel is the filler value 0xFF.
  for (int x = 0; x < 32; ++x) EXPECT_EQ(row[x * 4 + 3], 0xFF);

  const Bytes interlaced = pngtest::Load(TestdataPng("basn3p04-31i.png"));
  DecoderPtr other = Open(module, interlaced);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->GetColorType(), 3);
  EXPECT_EQ(other->GetBitDepth(), 4);
  // An interlaced file reports 7 passes, along with its palette colour type and 4-bit depth.
  EXPECT_EQ(other->GetNumberOfPasses(), 7);
}

TEST(PngPull, RequestsTakeEffect) {
  // Each request against the plain 8-bit RGB and alpha rows of the same file.
  PngFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  // 3 pixels of 8-bit RGB and alpha give 12 bytes a row in the plain read.
  fixture.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  auto first_row = [&](void (*request)(ICodec_PngDecoder*), int32_t* row_bytes) {
    DecoderPtr decoder = Open(module, file);
    std::vector<uint8_t> row;
    if (!decoder) return row;
    // Every read uses the same screen gamma, so rows differ only by the request under test.
    decoder->SetScreenGamma(1 / 0.45455);
    if (request) request(decoder.get());
    if (!decoder->ReadHeader()) return row;
    *row_bytes = decoder->GetRowBytes();
    row.resize(static_cast<size_t>(*row_bytes));
    // A failed open, header or read returns an empty row, which the size checks below catch.
    if (!decoder->ReadScanline(0, 0, row.data())) row.clear();
    return row;
  };
  int32_t bytes = 0;
  const std::vector<uint8_t> plain = first_row(nullptr, &bytes);
  ASSERT_EQ(bytes, 12);
  const std::vector<uint8_t> bgr = first_row([](ICodec_PngDecoder* d) { d->SetBgr(); }, &bytes);
  ASSERT_EQ(bgr.size(), 12u);
  // SetBgr swaps bytes 0 and 2 of each pixel and leaves alpha at byte 3.
  EXPECT_EQ(bgr[0], plain[2]);
  EXPECT_EQ(bgr[2], plain[0]);
  EXPECT_EQ(bgr[3], plain[3]);
  const std::vector<uint8_t> swapped = first_row([](ICodec_PngDecoder* d) { d->SetSwapAlpha(); }, &bytes);
  ASSERT_EQ(swapped.size(), 12u);
  // SetSwapAlpha moves alpha to the front: byte 0 is the old alpha and byte 1 the old first colour
  // byte.
  EXPECT_EQ(swapped[0], plain[3]);
  EXPECT_EQ(swapped[1], plain[0]);
  const std::vector<uint8_t> no_alpha = first_row([](ICodec_PngDecoder* d) { d->SetStripAlpha(); }, &bytes);
  ASSERT_EQ(bytes, 9);
  // With 3 bytes a pixel, byte 3 is the second pixel's first byte, which is plain[4] in the 4-byte
  // layout.
  EXPECT_EQ(no_alpha[3], plain[4]);
  // A background of the caller's (here red 0, green 255, blue 0) takes the place of the alpha.
  const std::vector<uint8_t> composited =
      first_row([](ICodec_PngDecoder* d) { d->SetBackground(0x00FF00FFu); }, &bytes);
  // Compositing removes alpha, so the row is 3 pixels of 3 bytes.
  ASSERT_EQ(bytes, 9);
  // libpng mixes in linear light: each result lies between the pixel's colour and the background's.
  const int background[3] = {0, 255, 0};
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int pixel = plain[x * 4 + c];
      EXPECT_GE(composited[x * 3 + c], std::min(pixel, background[c])) << x << " " << c;
      EXPECT_LE(composited[x * 3 + c], std::max(pixel, background[c])) << x << " " << c;
    }
    // Each pixel's green byte must differ from the plain value, so the background must actually
    // change every pixel of this row.
    EXPECT_NE(composited[x * 3 + 1], plain[x * 4 + 1]);
  }
}

TEST(PngPull, FileBackgroundIsAppliedWithoutRequests) {
  // An RGB and alpha image with a background chunk comes back as RGB, even though nothing was requested.
  TV_REQUIRE_TESTDATA();
  CCodec_PngModule module;
  const Bytes file = pngtest::Load(TestdataPng("ftbbn3p08.png"));
  DecoderPtr decoder = Open(module, file);
  ASSERT_TRUE(decoder);
  // Only palette expansion is requested, yet ReadHeader reports RGB with three channels and no
  // alpha.
  decoder->SetPaletteToRgb();
  ASSERT_TRUE(decoder->ReadHeader());
  EXPECT_EQ(decoder->GetColorType(), 2);
  EXPECT_EQ(decoder->GetChannels(), 3);
}

// Reads every row of every pass of an interlaced image into one buffer.
std::vector<uint8_t> ReadAllPasses(ICodec_PngDecoder* decoder) {
  // Each pass reads every line into the same row of the buffer, so the last pass leaves complete
  // rows; a non-interlaced file has a single pass.
  const int32_t row_bytes = decoder->GetRowBytes();
  std::vector<uint8_t> image(static_cast<size_t>(row_bytes) * decoder->GetHeight());
  for (int32_t pass = 0; pass < decoder->GetNumberOfPasses(); ++pass)
    for (int32_t line = 0; line < decoder->GetHeight(); ++line)
      if (!decoder->ReadScanline(pass, line, image.data() + static_cast<size_t>(line) * row_bytes)) return {};
  return image;
}

TEST(PngPull, LastPassFirstGathersEveryPass) {
  PngFixture fixture;
  fixture.width = 17;
  fixture.height = 11;
  fixture.interlace = true;
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  DecoderPtr full = Open(module, file);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->GetNumberOfPasses(), 7);
  const std::vector<uint8_t> image = ReadAllPasses(full.get());
  ASSERT_FALSE(image.empty());

  // Row 10 has no pixel in the last pass: all of them come from the earlier passes.
  for (int32_t line : {0, 5, 10}) {
    DecoderPtr decoder = Open(module, file);
    ASSERT_TRUE(decoder);
    std::vector<uint8_t> row(17 * 3, 0);
    // Pass 6 is read first on a fresh decoder, and the row must already hold the pixels of the
    // earlier passes. The row offset is line × 17 pixels × 3 bytes.
    ASSERT_TRUE(decoder->ReadScanline(6, line, row.data()));
    EXPECT_EQ(0, std::memcmp(row.data(), image.data() + line * 17 * 3, row.size())) << line;
  }
}

TEST(PngPull, InterlacedEqualsNonInterlaced) {
  CCodec_PngModule module;
  for (int color_type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE}) {
    SCOPED_TRACE(color_type);
    PngFixture fixture;
    fixture.width = 23;
    fixture.height = 9;
    fixture.color_type = color_type;
    const Bytes plain_file = pngtest::MakePng(fixture);
    fixture.interlace = true;
    const Bytes interlaced_file = pngtest::MakePng(fixture);
    Image plain;
    Image interlaced;
    ASSERT_TRUE(pngtest::PullLikePictureControl(&module, plain_file, pngtest::PullMode::kRows, &plain));
    ASSERT_TRUE(pngtest::PullLikePictureControl(&module, interlaced_file, pngtest::PullMode::kRows, &interlaced));
    // Plain and interlaced encodings of the same fixture must decode to identical rows for gray,
    // RGB and palette.
    EXPECT_EQ(pngtest::MaxDifference(plain, interlaced), 0);
  }
}

TEST(PngPull, RowOrderAndRestarts) {
  PngFixture fixture;
  fixture.width = 6;
  fixture.height = 5;
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  DecoderPtr reference = Open(module, file);
  ASSERT_TRUE(reference);
  const std::vector<uint8_t> image = ReadAllPasses(reference.get());
  // 6 pixels × 3 bytes × 5 rows gives 90 bytes, 18 a row.
  ASSERT_EQ(image.size(), 6u * 3 * 5);
  auto row_of = [&](int line) {
    return std::vector<uint8_t>(image.begin() + line * 18, image.begin() + line * 18 + 18);
  };

  DecoderPtr decoder = Open(module, file);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> row(18);
  // Row 3 may be read first; the rows before it are passed over.
  ASSERT_TRUE(decoder->ReadScanline(0, 3, row.data()));
  EXPECT_EQ(row, row_of(3));
  // The row handed out last is refused.
  EXPECT_FALSE(decoder->ReadScanline(0, 3, row.data()));
  EXPECT_STREQ(module.GetLastError(), "The Same Scanline You Read Last Time");
  // After a failure the read starts over, and so does a request for an earlier row.
  ASSERT_TRUE(decoder->ReadScanline(0, 3, row.data()));
  EXPECT_EQ(row, row_of(3));
  // Row 1 lies before the last row read, so the decoder starts over instead of going backwards.
  ASSERT_TRUE(decoder->ReadScanline(0, 1, row.data()));
  EXPECT_EQ(row, row_of(1));
  ASSERT_TRUE(decoder->ReadScanline(0, 4, row.data()));
  EXPECT_EQ(row, row_of(4));
  // The whole image after row reads, and rows after it.
  const uint8_t* whole = decoder->ReadImage();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(0, std::memcmp(whole, image.data(), image.size()));
  EXPECT_EQ(decoder->ReadImage(), whole);
  // Row reads keep working after ReadImage.
  ASSERT_TRUE(decoder->ReadScanline(0, 0, row.data()));
  EXPECT_EQ(row, row_of(0));
}

TEST(PngPull, BadRowRequestsFailWithTheirMessage) {
  PngFixture fixture;
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  DecoderPtr decoder = Open(module, file);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> row(static_cast<size_t>(decoder->GetRowBytes()));
  // The default fixture has one pass and 4 rows, so pass -1 or 1 and line -1 or 4 are out of
  // range, and a null buffer is refused.
  const struct {
    int32_t pass;
    int32_t line;
    bool null_buffer;
    const char* message;
  } cases[] = {
      {0, 0, true, "Input Buffer Should Not Null"}, {-1, 0, false, "Error Input Pass Number"},
      {1, 0, false, "Error Input Pass Number"},     {0, -1, false, "Error Input Line Number"},
      {0, 4, false, "Error Input Line Number"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decoder->ReadScanline(c.pass, c.line, c.null_buffer ? nullptr : row.data()));
    EXPECT_STREQ(module.GetLastError(), c.message);
  }
  // The decoder stays usable, and the message stays after later successes.
  EXPECT_TRUE(decoder->ReadScanline(0, 3, row.data()));
  EXPECT_STREQ(module.GetLastError(), "Error Input Line Number");
}

TEST(PngPull, RestartKeepsTheFormTheCallerWasGiven) {
  // A 1-bit gray image with a background chunk: read raw, its rows stay 1-bit when the read starts over; read
  // through ReadHeader, they stay 8-bit.
  PngFixture fixture;
  fixture.width = 20;
  fixture.height = 3;
  fixture.bit_depth = 1;
  fixture.color_type = PNG_COLOR_TYPE_GRAY;
  Bytes file = pngtest::MakePng(fixture);
  ASSERT_FALSE(file.empty());
  CCodec_PngModule module;
  for (bool header : {false, true}) {
    SCOPED_TRACE(header);
    DecoderPtr decoder = Open(module, file);
    ASSERT_TRUE(decoder);
    if (header) {
      decoder->SetExpandGray();
      ASSERT_TRUE(decoder->ReadHeader());
    }
    const int32_t row_bytes = decoder->GetRowBytes();
    // Raw, 20 one-bit pixels fill 3 bytes (20 / 8 rounded up). With gray expanded through
    // ReadHeader, each pixel takes one byte, 20 in all.
    EXPECT_EQ(row_bytes, header ? 20 : 3);
    // 16 spare bytes of 0xA5 would reveal a restart that writes a wider row than the caller was
    // told about.
    std::vector<uint8_t> first(static_cast<size_t>(row_bytes) + 16, 0xA5);
    std::vector<uint8_t> again(first);
    ASSERT_TRUE(decoder->ReadScanline(0, 0, first.data()));
    ASSERT_TRUE(decoder->ReadScanline(0, 2, again.data()));
    // Going back to row 0 after row 2 forces a restart, which must reapply the same requests, or
    // none, so the row keeps the same form.
    ASSERT_TRUE(decoder->ReadScanline(0, 0, again.data()));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[row_bytes], 0xA5);
  }
}

TEST(PngPull, AFailedReadHeaderIsNotReadOn) {
  // libpng refuses a screen gamma of 0; its state is then undefined, so rows come only from a read that starts
  // over, which applies the same requests and fails the same way.
  const Bytes file = pngtest::MakePng(PngFixture());
  CCodec_PngModule module;
  DecoderPtr decoder = Open(module, file);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> row(static_cast<size_t>(decoder->GetRowBytes()));
  decoder->SetScreenGamma(0);
  EXPECT_FALSE(decoder->ReadHeader());
  // libpng's own message becomes the module's last error.
  EXPECT_STREQ(module.GetLastError(), "invalid screen gamma in png_set_gamma");
  // Neither row reads nor ReadImage proceed; the restart fails in the same way, leaving the
  // message unchanged.
  EXPECT_FALSE(decoder->ReadScanline(0, 1, row.data()));
  EXPECT_EQ(decoder->ReadImage(), nullptr);
  EXPECT_STREQ(module.GetLastError(), "invalid screen gamma in png_set_gamma");

  // ReadHeader once rows were read is refused by libpng; the next row read starts over with the requests.
  DecoderPtr late = Open(module, file);
  ASSERT_TRUE(late);
  // A row is read before any request is made, so ReadHeader afterwards is rejected by libpng.
  ASSERT_TRUE(late->ReadScanline(0, 0, row.data()));
  late->SetScreenGamma(1 / 0.45455);
  late->SetBgr();
  EXPECT_FALSE(late->ReadHeader());
  EXPECT_STREQ(module.GetLastError(), "invalid after png_start_read_image or png_read_update_info");
  std::vector<uint8_t> bgr(row.size());
  // The restarted read applies SetBgr despite the failed ReadHeader, so the first and third bytes
  // of the pixel swap relative to the earlier row.
  ASSERT_TRUE(late->ReadScanline(0, 0, bgr.data()));
  EXPECT_EQ(bgr[0], row[2]);
  EXPECT_EQ(bgr[2], row[0]);
}

TEST(PngPull, GrayBelowEightBitsWithTransparencyIsCompositedOnItsBackground) {
  TV_REQUIRE_TESTDATA();
  // White is transparent in this 4-bit image and the background black: no white pixel remains.
  CCodec_PngModule module;
  Image image;
  ASSERT_TRUE(pngtest::PullLikePictureControl(&module, pngtest::Load(TestdataPng("ftbbn0g04.png")),
                                              pngtest::PullMode::kRows, &image));
  ASSERT_EQ(image.color_type, 0);
  int black = 0;
  for (uint8_t v : image.pixels) {
    // A pixel value of 255 would be white that was not composited onto the black background.
    EXPECT_NE(v, 255);
    black += v == 0;
  }
  EXPECT_GT(black, 400);
}

TEST(PngOpen, AllFormsAndTheirFailures) {
  TV_REQUIRE_TESTDATA();
  CCodec_PngModule module;
  const std::string path = TestdataPng("basn0g08.png");
  DecoderPtr narrow(module.CreateDecoder(path.c_str(), nullptr));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->GetWidth(), 32);
  // Each char is copied into a char16_t, which gives the same path only when it is ASCII.
  const std::u16string wide_path(path.begin(), path.end());
  DecoderPtr wide(module.CreateDecoder(wide_path.c_str(), nullptr));
  ASSERT_TRUE(wide);

  // Both path forms report the same error when the file cannot be opened.
  EXPECT_EQ(module.CreateDecoder("/nonexistent/x.png", nullptr), nullptr);
  EXPECT_STREQ(module.GetLastError(), "File Open Failed!");
  EXPECT_EQ(module.CreateDecoder(u"/nonexistent/x.png", nullptr), nullptr);
  EXPECT_STREQ(module.GetLastError(), "File Open Failed!");

  // Four bytes are shorter than the 8-byte PNG signature, so this fails as a read error, not as a
  // non-PNG file.
  const Bytes short_file = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(Open(module, short_file));
  EXPECT_STREQ(module.GetLastError(), "Read Error");
  Bytes not_png = pngtest::Load(path);
  // Changing one signature byte of a real file gives "Not A PNG File".
  not_png[1] = 'J';
  EXPECT_FALSE(Open(module, not_png));
  EXPECT_STREQ(module.GetLastError(), "Not A PNG File");
  // A null stream is refused; no error text is checked for it.
  EXPECT_EQ(module.CreateDecoder(static_cast<ITV_FileRead*>(nullptr), 1, nullptr), nullptr);
}

TEST(PngOpen, StreamFormReleasesOnlyATakenStream) {
  CCodec_PngModule module;
  Bytes file = pngtest::MakePng(PngFixture());
  for (int32_t take_over : {0, 1}) {
    SCOPED_TRACE(take_over);
    // The fixture vector stays alive across both rounds, so the stream's bytes remain valid either
    // way.
    ITV_MemoryStream* stream = TV_CreateMemoryStream(file.data(), file.size(), false);
    ASSERT_NE(stream, nullptr);
    stream->Retain();  // the test's own reference
    ICodec_PngDecoder* decoder = module.CreateDecoder(stream, take_over, nullptr);
    ASSERT_NE(decoder, nullptr);
    delete decoder;
    // With take-over the decoder dropped its reference: one Release ends the stream. Without, two are needed.
    if (!take_over) stream->Release();
    stream->Release();
  }
}

TEST(PngAttribute, ResolutionTimeAndAuthor) {
  PngFixture fixture;
  fixture.has_phys = true;
  fixture.res_x = 3780;
  fixture.res_y = 2835;
  fixture.res_unit = PNG_RESOLUTION_METER;
  fixture.texts = {{"Author", "Ann Example"}, {"Time", "2001:02:03 04:05:06"}, {"Comment", "x"}};
  CCodec_PngModule module;
  CTV_ImageAttribute attribute;
  DecoderPtr decoder = Open(module, pngtest::MakePng(fixture), &attribute);
  ASSERT_TRUE(decoder);
  // Resolution is passed through as pixels per metre, not converted, and the unit code is 3; the
  // "Comment" text has no effect on these fields.
  EXPECT_EQ(attribute.m_nXDPI, 3780);
  EXPECT_EQ(attribute.m_nYDPI, 2835);
  EXPECT_EQ(attribute.m_wDPIUnit, 3);
  EXPECT_STREQ(attribute.m_strTime, "2001:02:03 04:05:06");
  EXPECT_STREQ(attribute.m_strAuthor.GetCStr(), "Ann Example");

  // A resolution without the metre unit gives no resolution.
  fixture.res_unit = PNG_RESOLUTION_UNKNOWN;
  // Texts are cleared so the second file tests only the resolution.
  fixture.texts.clear();
  CTV_ImageAttribute unitless;
  ASSERT_TRUE(Open(module, pngtest::MakePng(fixture), &unitless));
  EXPECT_EQ(unitless.m_nXDPI, 0);
  EXPECT_EQ(unitless.m_wDPIUnit, 0);
}

TEST(PngAttribute, TimeChunkAndTimeTexts) {
  CCodec_PngModule module;
  const struct {
    bool has_time;
    png_uint_16 year;
    std::vector<std::pair<std::string, std::string>> texts;
    const char* time;
    const char* author;
  } cases[] = {
      // The time chunk wins over a "Time" text.
      {true, 2020, {{"Time", "1999:01:01 00:00:00"}}, "2020: 7: 4 13: 5: 9", ""},
      // A short prefix of "Time" counts as "Time"; a keyword that begins with "Author" counts as "Author".
      {false, 0, {{"Tim", "abc"}, {"Authorship", "Bo"}}, "abc", "Bo"},
      // A longer text is cut to the field's 19 characters.
      {false, 0, {{"Time", "0123456789abcdefghijklmnop"}}, "0123456789abcdefghi", ""},
      // So is a year above 9999.
      {true, 65535, {}, "65535: 7: 4 13: 5: ", ""},
      // Other keywords are ignored; the last matching text wins.
      {false, 0, {{"Title", "t"}, {"Author", "A"}, {"Author", "B"}}, "", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    PngFixture fixture;
    fixture.has_time = c.has_time;
    fixture.time = {c.year, 7, 4, 13, 5, 9};
    fixture.texts = c.texts;
    CTV_ImageAttribute attribute;
    // m_strTime is prefilled with 'x' and terminated at 19, so any character the module fails to
    // overwrite would show up.
    std::memset(attribute.m_strTime, 'x', sizeof(attribute.m_strTime));
    attribute.m_strTime[19] = 0;
    // When there is neither a time chunk nor a leading time text, the expected empty string can
    // only come from clearing the prefill here.
    if (!c.has_time && c.texts.size() > 0 && c.texts[0].first != "Tim" && c.texts[0].first != "Time")
      attribute.m_strTime[0] = 0;
    ASSERT_TRUE(Open(module, pngtest::MakePng(fixture), &attribute));
    EXPECT_STREQ(attribute.m_strTime, c.time);
    // Byte 19 must stay the terminator even when 19 or more characters are written.
    EXPECT_EQ(attribute.m_strTime[19], 0);
    EXPECT_STREQ(attribute.m_strAuthor.GetCStr(), c.author);
  }
}

// Push decoding with callbacks that record what they were given.
struct Recorder {
  // The colour type the header callback asks for; 2 is RGB.
  int32_t wanted = 2;
  bool refuse_header = false;
  bool refuse_buffer = false;
  bool want_rows = true;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpc = 0;
  int32_t passes = 0;
  // Stays -1 until the header callback runs.
  int32_t file_type = -1;
  std::vector<uint8_t> pixels;
  std::vector<std::pair<int32_t, int32_t>> completed;  // pass, line
};

// Records what the module reports, then, unless refusing, writes back the wanted colour type and a
// gamma of 2.2 and sizes the pixel store at 4 bytes a pixel, enough for any wanted type. A refusal
// returns before *type is changed.
bool RecordHeader(void* user, int32_t width, int32_t height, int32_t bpc, int32_t passes, int32_t* type,
                  double* gamma) {
  Recorder* r = static_cast<Recorder*>(user);
  r->width = width;
  r->height = height;
  r->bpc = bpc;
  r->passes = passes;
  r->file_type = *type;
  if (r->refuse_header) return false;
  *type = r->wanted;
  *gamma = 2.2;
  r->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return true;
}

bool RecordBuffer(void* user, int32_t line, uint8_t** buffer) {
  Recorder* r = static_cast<Recorder*>(user);
  if (r->refuse_buffer) return false;
  *buffer = r->want_rows ? r->pixels.data() + static_cast<size_t>(line) * r->width * 4 : nullptr;
  return true;
}

void RecordCompleted(void* user, int32_t pass, int32_t line) {
  // Completions are stored in call order.
  static_cast<Recorder*>(user)->completed.push_back({pass, line});
}

// The whole file goes in one InputProgressive call. FinishProgressive runs even after a failure so
// the context is released, and a null context counts as failure.
bool RunPush(CCodec_PngModule& module, Recorder* recorder, const Bytes& file, CTV_ImageAttribute* attribute = nullptr) {
  CPngProgressiveContext* context = module.StartProgressive(recorder);
  if (!context) return false;
  const bool ok = module.InputProgressive(context, file.data(), static_cast<uint32_t>(file.size()), attribute);
  module.FinishProgressive(context);
  return ok;
}

// All three callbacks are installed; tests that leave some out set them by hand.
void SetRecorder(CCodec_PngModule& module) {
  module.ReadHeaderCallback = RecordHeader;
  module.AskScanlineBufCallback = RecordBuffer;
  module.FillScanlineBufCompletedCallback = RecordCompleted;
}

TEST(PngPush, HeaderCallbackSeesTheFileAndEveryRowOfEveryPassCompletes) {
  PngFixture fixture;
  fixture.width = 9;
  fixture.height = 6;
  fixture.bit_depth = 16;
  fixture.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  fixture.interlace = true;
  CCodec_PngModule module;
  SetRecorder(module);
  Recorder recorder;
  recorder.wanted = 6;
  ASSERT_TRUE(RunPush(module, &recorder, pngtest::MakePng(fixture)));
  EXPECT_EQ(recorder.width, 9);
  EXPECT_EQ(recorder.height, 6);
  // For a 16-bit gray-and-alpha file the header callback sees 8 bits per component and file type
  // 4.
  EXPECT_EQ(recorder.bpc, 8);
  EXPECT_EQ(recorder.passes, 7);
  EXPECT_EQ(recorder.file_type, 4);
  // 7 passes × 6 rows gives 42 completions, so each pass reports all 6 rows, not only the rows
  // holding its pixels.
  ASSERT_EQ(recorder.completed.size(), 7u * 6);
  EXPECT_EQ(recorder.completed.front(), std::make_pair(0, 0));
  // Completions run from pass 0 row 0 to pass 6 row 5.
  EXPECT_EQ(recorder.completed.back(), std::make_pair(6, 5));
}

TEST(PngPush, GrayToRgbAndRowsNotWanted) {
  PngFixture fixture;
  fixture.color_type = PNG_COLOR_TYPE_GRAY;
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  SetRecorder(module);
  Recorder gray;
  gray.wanted = 0;
  ASSERT_TRUE(RunPush(module, &gray, file));
  Recorder rgb;
  rgb.wanted = 2;
  ASSERT_TRUE(RunPush(module, &rgb, file));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      // The stride is 20 bytes, 5 pixels × 4. Gray sits at x and RGB at 3x, and every RGB byte
      // must equal the gray value.
      const uint8_t g = gray.pixels[static_cast<size_t>(y) * 20 + x];
      const uint8_t* p = &rgb.pixels[static_cast<size_t>(y) * 20 + x * 3];
      EXPECT_EQ(p[0], g);
      EXPECT_EQ(p[1], g);
      EXPECT_EQ(p[2], g);
    }
  Recorder skipped;
  skipped.want_rows = false;
  ASSERT_TRUE(RunPush(module, &skipped, file));
  // With null buffers all 4 rows still complete, and the pixel store stays all zero.
  EXPECT_EQ(skipped.completed.size(), 4u);
  for (uint8_t v : skipped.pixels) EXPECT_EQ(v, 0);
}

TEST(PngPush, PaletteOutputOnlyForPaletteImages) {
  CCodec_PngModule module;
  SetRecorder(module);
  PngFixture fixture;
  fixture.color_type = PNG_COLOR_TYPE_PALETTE;
  Recorder palette;
  palette.wanted = 3;
  ASSERT_TRUE(RunPush(module, &palette, pngtest::MakePng(fixture)));
  // Delivered as blue, green, red: pixel 0 of row 0 has index 5, the palette entry {5, 250, 35}.
  EXPECT_EQ(palette.pixels[0], 35);
  EXPECT_EQ(palette.pixels[1], 250);
  EXPECT_EQ(palette.pixels[2], 5);

  fixture.color_type = PNG_COLOR_TYPE_RGB;
  Recorder rgb;
  rgb.wanted = 3;
  // Palette output is refused for a file that has no palette.
  EXPECT_FALSE(RunPush(module, &rgb, pngtest::MakePng(fixture)));
  EXPECT_STREQ(module.GetLastError(), "Not Support Output Palette Now");
}

TEST(PngPush, RefusalsFailWithTheirMessage) {
  PngFixture fixture;
  fixture.has_phys = true;
  fixture.res_x = fixture.res_y = 100;
  fixture.res_unit = PNG_RESOLUTION_METER;
  fixture.texts = {{"Author", "Cy"}};
  const Bytes file = pngtest::MakePng(fixture);
  CCodec_PngModule module;
  SetRecorder(module);

  Recorder header;
  header.refuse_header = true;
  CTV_ImageAttribute attribute;
  EXPECT_FALSE(RunPush(module, &header, file, &attribute));
  EXPECT_STREQ(module.GetLastError(), "Read Header Callback Error");
  // A refused header still fills the attribute's resolution, unit and author.
  EXPECT_EQ(attribute.m_nXDPI, 100);
  EXPECT_EQ(attribute.m_wDPIUnit, 3);
  EXPECT_STREQ(attribute.m_strAuthor.GetCStr(), "Cy");

  Recorder buffer;
  buffer.refuse_buffer = true;
  CTV_ImageAttribute untouched;
  EXPECT_FALSE(RunPush(module, &buffer, file, &untouched));
  EXPECT_STREQ(module.GetLastError(), "Ask Scanline buffer Callback Error");
  // A refused buffer request leaves the resolution at 0, unlike the refused header above.
  EXPECT_EQ(untouched.m_nXDPI, 0);
}

TEST(PngPush, MissingCallbacksFailCleanly) {
  const Bytes file = pngtest::MakePng(PngFixture());
  // One recorder serves all three modules; only the last run gets as far as rows.
  Recorder recorder;
  {
    CCodec_PngModule module;  // no callbacks at all
    EXPECT_FALSE(RunPush(module, &recorder, file));
    // A missing header callback gives the same message as a refused header.
    EXPECT_STREQ(module.GetLastError(), "Read Header Callback Error");
  }
  {
    CCodec_PngModule module;
    module.ReadHeaderCallback = RecordHeader;
    EXPECT_FALSE(RunPush(module, &recorder, file));
    EXPECT_STREQ(module.GetLastError(), "Ask Scanline buffer Callback Error");
  }
  {
    CCodec_PngModule module;  // the completion callback may be left out
    module.ReadHeaderCallback = RecordHeader;
    module.AskScanlineBufCallback = RecordBuffer;
    EXPECT_TRUE(RunPush(module, &recorder, file));
  }
}

TEST(PngPush, AFailedDecodeCanOnlyBeFinished) {
  Bytes file = pngtest::MakePng(PngFixture());
  file[20] ^= 0xFF;  // the header's checksum no longer matches
  CCodec_PngModule module;
  SetRecorder(module);
  Recorder recorder;
  CPngProgressiveContext* context = module.StartProgressive(&recorder);
  ASSERT_NE(context, nullptr);
  // The corrupted header fails the whole input with some error text.
  EXPECT_FALSE(module.InputProgressive(context, file.data(), static_cast<uint32_t>(file.size()), nullptr));
  EXPECT_STRNE(module.GetLastError(), "");
  // After a failure, even the first 8 bytes are refused.
  EXPECT_FALSE(module.InputProgressive(context, file.data(), 8, nullptr));
  // FinishProgressive still releases the failed context, and it accepts null. InputProgressive
  // with a null context returns false.
  module.FinishProgressive(context);
  module.FinishProgressive(nullptr);
  EXPECT_FALSE(module.InputProgressive(nullptr, file.data(), 8, nullptr));
}

}  // namespace
