#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "common/test_support.h"
#include "tvcodec/codec/codec_fax.h"

namespace {

using codectest::Bytes;

// A bilevel picture as rows of bits, 1 white, each row `pitch` bytes.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  Bytes bits;

  Bitmap() = default;
  Bitmap(int32_t w, int32_t h, int32_t p) : width(w), height(h), pitch(p), bits(static_cast<size_t>(p) * h, 0xFF) {}
  bool White(int32_t x, int32_t y) const { return (bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; }
  void SetBlack(int32_t x, int32_t y) {
    bits[static_cast<size_t>(y) * pitch + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  // The rows' pixels only, padding aside.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y) {
      std::string row;
      for (int32_t x = 0; x < width; ++x) row += White(x, y) ? '.' : '#';
      rows.push_back(row);
    }
    return rows;
  }
};

bool LoadReference(const std::string& path, Bitmap* out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_GRAY;
  Bytes gray(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) return false;
  const int32_t width = static_cast<int32_t>(image.width), height = static_cast<int32_t>(image.height);
  *out = Bitmap(width, height, (width + 7) / 8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (gray[static_cast<size_t>(y) * width + x] < 128) out->SetBlack(x, y);
  return true;
}

struct FaxOptions {
  int32_t K = -1;
  bool eol = false;
  bool align = false;
  bool black_is_1 = false;
};

// Every line the decoder gives, as a bitmap of its pitch; rows it cannot give stay white.
Bitmap DecodeAll(const Bytes& src, int32_t width, int32_t height, const FaxOptions& options, int32_t* lines_given) {
  CCodec_FaxModule module;
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(src.data(), static_cast<uint32_t>(src.size()), width, height,
                                                         options.K, options.eol, options.align, options.black_is_1,
                                                         0, 0, 1);
  EXPECT_NE(nullptr, decoder);
  if (!decoder) return Bitmap();
  const int32_t pitch = (width + 31) / 32 * 4;
  Bitmap out(width, height, pitch);
  *lines_given = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* line = decoder->GetScanline(y);
    if (!line) continue;
    ++*lines_given;
    std::copy(line, line + pitch, out.bits.begin() + static_cast<size_t>(y) * pitch);
  }
  delete decoder;
  return out;
}

Bytes Load(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(tvtest::ReadFile(path, &bytes)) << path;
  return bytes;
}

TEST(FaxDecoder, RealStreamsMatchTheReference) {
  TV_REQUIRE_TESTDATA();
  const std::string dir = tvtest::TestdataDir() + "/ccitt/";
  Bitmap reference;
  ASSERT_TRUE(LoadReference(dir + "bw-gopher.png", &reference));
  const struct {
    const char* name;
    int32_t K;
    bool align;
    bool inverted;
  } cases[] = {
      {"bw-gopher.ccitt_group3", 0, false, false},
      {"bw-gopher.ccitt_group4", -1, false, false},
      {"bw-gopher-aligned.ccitt_group3", 0, true, false},
      {"bw-gopher-aligned.ccitt_group4", -1, true, false},
      {"bw-gopher-inverted.ccitt_group3", 0, false, true},
      {"bw-gopher-inverted.ccitt_group4", -1, false, true},
      {"bw-gopher-inverted-aligned.ccitt_group3", 0, true, true},
      {"bw-gopher-inverted-aligned.ccitt_group4", -1, true, true},
  };
  for (const auto& item : cases) {
    FaxOptions options;
    options.K = item.K;
    options.align = item.align;
    options.black_is_1 = item.inverted;
    // The Group 3 streams carry an end-of-line code before every row.
    options.eol = item.K >= 0;
    int32_t lines = 0;
    const Bitmap decoded = DecodeAll(Load(dir + item.name), reference.width, reference.height, options, &lines);
    EXPECT_EQ(reference.height, lines) << item.name;
    EXPECT_EQ(reference.Rows(), decoded.Rows()) << item.name;
  }
}

TEST(FaxDecoder, TruncatedStreamsKeepTheirRowsAndEnd) {
  TV_REQUIRE_TESTDATA();
  const std::string dir = tvtest::TestdataDir() + "/ccitt/";
  Bitmap reference;
  ASSERT_TRUE(LoadReference(dir + "bw-gopher.png", &reference));
  for (const char* name : {"bw-gopher-truncated0.ccitt_group3", "bw-gopher-truncated1.ccitt_group3",
                           "bw-gopher-truncated0.ccitt_group4", "bw-gopher-truncated1.ccitt_group4"}) {
    const Bytes whole = Load(dir + name);
    FaxOptions options;
    options.K = std::string(name).find("group4") != std::string::npos ? -1 : 0;
    options.eol = options.K >= 0;
    int32_t lines = 0;
    // Streams without their closing codes still hold every row.
    EXPECT_EQ(reference.Rows(), DecodeAll(whole, reference.width, reference.height, options, &lines).Rows()) << name;
    // Cut in half: the rows before the cut are whole, then the lines run out.
    const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    const Bitmap decoded = DecodeAll(cut, reference.width, reference.height, options, &lines);
    EXPECT_LT(lines, reference.height) << name;
    const std::vector<std::string> want = reference.Rows(), got = decoded.Rows();
    int32_t same = 0;
    while (same < reference.height && want[same] == got[same]) ++same;
    EXPECT_GE(same, lines - 1) << name;
    EXPECT_GT(same, 5) << name;
  }
}

// The CCITT strips of TIFF files decode to libtiff's pixels.
TEST(FaxDecoder, TiffStripsMatchLibtiff) {
  TV_REQUIRE_TESTDATA();
  for (const char* name : {"bw-gopher_ccittGroup3.tiff", "bw-gopher_ccittGroup4.tiff"}) {
    codectest::TiffFile tiff;
    ASSERT_TRUE(codectest::ReadTiff(tvtest::TestdataDir() + "/tiff/" + name, &tiff)) << name;
    ASSERT_EQ(1u, tiff.fill_order);
    const int32_t width = static_cast<int32_t>(tiff.width);
    const size_t row_bytes = (tiff.width + 7) / 8;
    for (const codectest::TiffStrip& strip : tiff.strips) {
      const int32_t rows = static_cast<int32_t>(strip.decoded.size() / row_bytes);
      FaxOptions options;
      options.K = tiff.compression == 4 ? -1 : ((tiff.t4_options & 1) ? 1 : 0);
      options.align = tiff.compression == 3 && (tiff.t4_options & 4);
      // Photometric 0 keeps white as 0: the codec's 1 bits are then black.
      options.black_is_1 = tiff.photometric == 0;
      int32_t lines = 0;
      const Bitmap decoded = DecodeAll(strip.raw, width, rows, options, &lines);
      EXPECT_EQ(rows, lines) << name;
      for (int32_t y = 0; y < rows; ++y)
        for (size_t i = 0; i < row_bytes; ++i) {
          const uint8_t mask = i + 1 == row_bytes && width % 8 ? static_cast<uint8_t>(0xFF << (8 - width % 8)) : 0xFF;
          ASSERT_EQ(strip.decoded[y * row_bytes + i] & mask, decoded.bits[static_cast<size_t>(y) * decoded.pitch + i] & mask)
              << name << " row " << y;
        }
    }
  }
}

Bytes EncodeG4(const Bitmap& bitmap) {
  CCodec_FaxModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(module.Encode(bitmap.bits.data(), bitmap.width, bitmap.height, bitmap.pitch, out, size));
  Bytes coded(out, out + size);
  TV_Free(out, 0);
  return coded;
}

Bitmap Pattern(int32_t width, int32_t height, uint32_t seed) {
  Bitmap bitmap(width, height, (width + 7) / 8 + 1);
  // Blobs that change slowly from row to row, with some noise and long runs.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool blob = ((x / 7 + y / 5) % 3 == 0) && x < width * 2 / 3;
      const bool noise = (seed >> 16) % 97 == 0;
      if (blob != noise) bitmap.SetBlack(x, y);
    }
  }
  return bitmap;
}

TEST(FaxEncoder, G4RoundTrip) {
  for (int32_t width : {1, 7, 8, 9, 153, 1000, 6000}) {
    const Bitmap bitmap = Pattern(width, 23, static_cast<uint32_t>(width));
    const Bytes coded = EncodeG4(bitmap);
    FaxOptions options;
    int32_t lines = 0;
    EXPECT_EQ(bitmap.Rows(), DecodeAll(coded, width, bitmap.height, options, &lines).Rows()) << width;
    // The whole-image decode reads the same codes.
    Bitmap whole(width, bitmap.height, bitmap.pitch);
    int32_t bitpos = 0;
    Codec_FaxG4Decode(nullptr, coded.data(), static_cast<uint32_t>(coded.size()), &bitpos, whole.bits.data(), width,
                      bitmap.height, bitmap.pitch);
    EXPECT_EQ(bitmap.Rows(), whole.Rows()) << width;
    EXPECT_LE(static_cast<size_t>(bitpos), coded.size() * 8);
    EXPECT_GT(static_cast<size_t>(bitpos) + 8, coded.size() * 8);
  }
}

TEST(FaxEncoder, KnownCodes) {
  // An all-white row against the white reference is V0 alone.
  EXPECT_EQ((Bytes{0x80}), EncodeG4(Bitmap(100, 1, 13)));
  // Only column 0 black: horizontal 001, white run 0 (00110101), black run 1 (010), then V0 (1).
  Bitmap one(10, 1, 2);
  one.SetBlack(0, 0);
  EXPECT_EQ((Bytes{0x26, 0xAA}), EncodeG4(one));
  // A white run of 5200 then black to the end: two 2560 codes, the white make-up 64, the white terminating 16.
  Bitmap wide(5210, 1, 652);
  for (int32_t x = 5200; x < 5210; ++x) wide.SetBlack(x, 0);
  const Bytes coded = EncodeG4(wide);
  // 001 000000011111 000000011111 11011 101010, then the black run of 10 (0000100), which ends the row.
  EXPECT_EQ((Bytes{0x20, 0x3E, 0x03, 0xFB, 0xA8, 0x20}), coded);
  FaxOptions options;
  int32_t lines = 0;
  EXPECT_EQ(wide.Rows(), DecodeAll(coded, 5210, 1, options, &lines).Rows());
  // Unusable arguments are refused.
  CCodec_FaxModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(module.Encode(one.bits.data(), 10, 1, 1, out, size));
  EXPECT_FALSE(module.Encode(one.bits.data(), 0, 1, 2, out, size));
}

// Writes bit strings into bytes, zero-filled at the end.
Bytes BitsOf(const std::string& text) {
  Bytes out((text.size() + 7) / 8, 0);
  size_t i = 0;
  for (char ch : text) {
    if (ch == ' ') continue;
    if (ch == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    ++i;
  }
  out.resize((i + 7) / 8);
  return out;
}

// 1-D rows of 8 pixels: "white 3 black 2 white 3" and "white 8".
const char kRowA[] = "1000 11 1000";  // white 3, black 2, white 3
const char kRowB[] = "10011";        // white 8
const char kRowC[] = "00110101 000101";  // white 0, black 8

TEST(FaxDecoder, EndOfLineCodes) {
  FaxOptions options;
  options.K = 0;
  int32_t lines = 0;
  // An EOL (eleven 0 bits and a 1) before each row is skipped with or without the end-of-line flag.
  for (bool eol : {false, true}) {
    options.eol = eol;
    const Bitmap decoded = DecodeAll(BitsOf(std::string("000000000001") + kRowA + "000000000001" + kRowB), 8, 2,
                                     options, &lines);
    EXPECT_EQ((std::vector<std::string>{"...##...", "........"}), decoded.Rows()) << eol;
  }
  // Ten 0 bits and a 1 are not an EOL: they stay and read as no code.
  options.eol = false;
  const Bitmap ten = DecodeAll(BitsOf(std::string("00000000001") + kRowA), 8, 1, options, &lines);
  EXPECT_EQ((std::vector<std::string>{"........"}), ten.Rows());
}

TEST(FaxDecoder, ByteAlignmentTurnsOffAtNonzeroFill) {
  FaxOptions options;
  options.K = 0;
  options.align = true;
  int32_t lines = 0;
  const std::vector<std::string> rows = {"...##...", "........", "########"};
  // Zero fill bits up to each byte boundary are skipped.
  EXPECT_EQ(rows, DecodeAll(BitsOf(std::string(kRowA) + "000000" + kRowB + "000" + kRowC), 8, 3, options, &lines).Rows());
  // Rows that follow each other directly: the 1 bits after the first row turn alignment off for good, so the
  // zero bit that starts the third row, just before a boundary, is not taken for fill.
  EXPECT_EQ(rows, DecodeAll(BitsOf(std::string(kRowA) + kRowB + kRowC), 8, 3, options, &lines).Rows());
}

TEST(FaxDecoder, MixedRowsAndBlackIs1) {
  // K = 1: tag 1 then a 1-D row; tag 0 then a 2-D row against it (V0 V0 V0: the same changes, then the end).
  FaxOptions options;
  options.K = 1;
  int32_t lines = 0;
  const std::string bits = std::string("1") + kRowA + "0" + "111";
  const Bitmap decoded = DecodeAll(BitsOf(bits), 8, 2, options, &lines);
  EXPECT_EQ((std::vector<std::string>{"...##...", "...##..."}), decoded.Rows());
  // Black-is-1 inverts the whole line, padding too.
  options.black_is_1 = true;
  CCodec_FaxModule module;
  const Bytes src = BitsOf(bits);
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(src.data(), static_cast<uint32_t>(src.size()), 8, 2, 1,
                                                         false, false, true, 0, 0, 1);
  ASSERT_NE(nullptr, decoder);
  const uint8_t* line = decoder->GetScanline(0);
  ASSERT_NE(nullptr, line);
  EXPECT_EQ((Bytes{0x18, 0, 0, 0}), Bytes(line, line + 4));
  delete decoder;
}

TEST(FaxDecoder, VerticalCodePastTheEndEndsTheRow) {
  // Row 1 black from column 6 of 8 (horizontal: white 6, black 2); row 2: VR3 puts a1 at 6 + 3 >= 8.
  FaxOptions options;
  int32_t lines = 0;
  const std::string bits = std::string("001") + "1110" + "11" + "0000011" + "0000011";
  const Bitmap decoded = DecodeAll(BitsOf(bits), 8, 2, options, &lines);
  EXPECT_EQ("......##", decoded.Rows()[0]);
  EXPECT_EQ("........", decoded.Rows()[1]);
}

TEST(FaxDecoder, GarbageIsBounded) {
  CCodec_FaxModule module;
  const Bytes noise = codectest::Noise(5000, 3);
  for (int32_t K : {-1, 0, 2}) {
    ICodec_ScanlineDecoder* decoder =
        module.CreateDecoder(noise.data(), static_cast<uint32_t>(noise.size()), 1728, 400, K, true, true, false, 0, 0, 1);
    ASSERT_NE(nullptr, decoder);
    for (int32_t y = 0; y < 400; ++y) decoder->GetScanline(y);
    EXPECT_LE(decoder->GetSrcOffset(), 5000);
    delete decoder;
  }
  EXPECT_EQ(nullptr, module.CreateDecoder(noise.data(), 10, 0, 10, -1, false, false, false, 0, 0, 1));
  EXPECT_EQ(nullptr, module.CreateDecoder(noise.data(), 10, 0x7FFFFFFF, 10, -1, false, false, false, 0, 0, 2));
}

}  // namespace
