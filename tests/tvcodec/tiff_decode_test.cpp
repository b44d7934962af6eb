#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/test_support.h"
#include "tiff_test_util.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_tiff_context.h"
#include "tvcrt/tv_stream.h"

namespace {

using tifftest::Bytes;

std::string TiffDir() { return tvtest::TestdataDir() + "/tiff/"; }

Bytes Load(const std::string& path) {
  Bytes bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

// The largest difference of two equally long pixel runs, over their blue, green and red bytes (and alpha when
// `alpha` is set); -1 when their lengths differ.
int MaxDifference(const Bytes& a, const Bytes& b, bool alpha = true) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!alpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  }
  return worst;
}

// The gray level of an sRGB colour with the weights the outside material's gray files were made with.
uint8_t GrayOf(uint8_t b, uint8_t g, uint8_t r) {
  const int64_t y = (19595 * int64_t{r} * 257 + 38470 * int64_t{g} * 257 + 7471 * int64_t{b} * 257 + (1 << 15)) >> 24;
  return static_cast<uint8_t>(y);
}

// What each outside file is checked against, and the scanline bitmap its layout decodes into (0: none does).
enum class Reference { kPng, kPngGray, kPalette, kOwnSamples };
struct TestdataCase {
  const char* file;
  const char* png;
  Reference reference;
  TVDIB_Format scanlineFormat;
};

const TestdataCase kTestdata[] = {
    {"blue-purple-pink.lzwcompressed.tiff", "blue-purple-pink.png", Reference::kPng, TVDIB_Rgb},
    {"bw-deflate.tiff", "bw-gopher.png", Reference::kPng, TVDIB_1bppRgb},
    {"bw-gopher_ccittGroup3.tiff", "bw-gopher.png", Reference::kPng, TVDIB_1bppRgb},
    {"bw-gopher_ccittGroup4.tiff", "bw-gopher.png", Reference::kPng, TVDIB_1bppRgb},
    {"bw-packbits.tiff", "bw-gopher.png", Reference::kPng, TVDIB_1bppRgb},
    {"bw-uncompressed.tiff", "bw-gopher.png", Reference::kPng, TVDIB_1bppRgb},
    {"no_compress.tiff", nullptr, Reference::kOwnSamples, 0},
    {"no_rps.tiff", nullptr, Reference::kOwnSamples, 0},
    {"video-001-16bit.tiff", "video-001.png", Reference::kPng, 0},
    {"video-001-gray-16bit.tiff", "video-001.png", Reference::kPngGray, 0},
    {"video-001-gray.tiff", "video-001.png", Reference::kPngGray, 0},
    {"video-001-paletted.tiff", "video-001.png", Reference::kPalette, TVDIB_8bppRgb},
    {"video-001-strip-64.tiff", "video-001.png", Reference::kPng, TVDIB_Rgb},
    {"video-001-tile-64x64.tiff", "video-001.png", Reference::kPng, 0},
    {"video-001-uncompressed.tiff", "video-001.png", Reference::kPng, TVDIB_Rgb},
    {"video-001.tiff", "video-001.png", Reference::kPng, TVDIB_Rgb},
};

// The pixels of an uncompressed 8-bit RGBA file as stored, as blue, green, red, alpha.
Bytes OwnSamples(const Bytes& file) {
  tifftest::MemoryTiff memory(file);
  TIFF* tiff = memory.Open("r");
  Bytes out;
  if (!tiff) return out;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  Bytes line(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) break;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &line[4 * x];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  TIFFClose(tiff);
  return out;
}

TEST(TiffDecode, EveryOutsideFileMatchesItsReference) {
  TV_REQUIRE_TESTDATA();
  std::set<std::string> listed;
  for (const TestdataCase& c : kTestdata) listed.insert(c.file);
  for (const auto& entry : std::filesystem::directory_iterator(TiffDir())) {
    if (entry.path().extension() == ".tiff") {
      EXPECT_EQ(1u, listed.count(entry.path().filename().string())) << entry.path() << " has no case";
    }
  }

  CCodec_TiffModule module;
  for (const TestdataCase& c : kTestdata) {
    SCOPED_TRACE(c.file);
    const Bytes file = Load(TiffDir() + c.file);
    ASSERT_FALSE(file.empty());
    tifftest::Frame argb = tifftest::DecodeFrame(&module, file, 0, TVDIB_Argb);
    ASSERT_TRUE(argb.decoded) << argb.error;
    EXPECT_EQ(1, argb.frames);
    const Bytes decoded = tifftest::ToBgra(argb.bitmap.get());

    Bytes reference;
    uint32_t width = 0, height = 0;
    if (c.png) {
      ASSERT_TRUE(tifftest::PngBgra(TiffDir() + c.png, &reference, &width, &height));
      EXPECT_EQ(static_cast<uint32_t>(argb.width), width);
      EXPECT_EQ(static_cast<uint32_t>(argb.height), height);
    }
    switch (c.reference) {
      case Reference::kPng:
        EXPECT_EQ(0, MaxDifference(decoded, reference));
        break;
      case Reference::kPngGray: {
        // Gray files hold the reference's gray levels, within one level of rounding.
        ASSERT_EQ(reference.size(), decoded.size());
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); i += 4) {
          EXPECT_TRUE(decoded[i] == decoded[i + 1] && decoded[i] == decoded[i + 2]);
          worst = std::max(worst, std::abs(decoded[i] - GrayOf(reference[i], reference[i + 1], reference[i + 2])));
        }
        EXPECT_LE(worst, 1);
        break;
      }
      case Reference::kPalette: {
        // A palette of the reference's colours: every pixel close to the reference, on average within a few
        // levels.
        ASSERT_EQ(reference.size(), decoded.size());
        int64_t sum = 0;
        for (size_t i = 0; i < decoded.size(); ++i) sum += std::abs(decoded[i] - reference[i]);
        EXPECT_LT(static_cast<double>(sum) / static_cast<double>(decoded.size()), 4.0);
        EXPECT_LE(MaxDifference(decoded, reference), 64);
        break;
      }
      case Reference::kOwnSamples:
        // Unassociated alpha: colours and alpha exactly as stored.
        EXPECT_EQ(OwnSamples(file), decoded);
        break;
    }

    // The layouts that have a scanline path decode there to the same pixels.
    for (TVDIB_Format format : {TVDIB_1bppRgb, TVDIB_8bppRgb, TVDIB_Rgb}) {
      tifftest::Frame scan = tifftest::DecodeFrame(&module, file, 0, format);
      if (format != c.scanlineFormat) {
        EXPECT_FALSE(scan.decoded) << "format " << format;
        EXPECT_FALSE(scan.error.empty());
        continue;
      }
      ASSERT_TRUE(scan.decoded) << scan.error;
      EXPECT_EQ(0, MaxDifference(tifftest::ToBgra(scan.bitmap.get()), decoded));
    }
  }
}

// A small file written by libtiff: 1 sample of `bits` bits with the photometric interpretation given and the rows
// given (each a whole number of bytes), with a colour map of `map` entries when it is not empty.
Bytes OneSampleFile(uint16_t bits, uint16_t photometric, uint32_t width, const std::vector<Bytes>& rows,
                    const std::vector<uint16_t>& map = {}) {
  return tifftest::WriteTiff([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    if (!map.empty()) {
      const size_t n = map.size() / 3;
      TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    for (size_t y = 0; y < rows.size(); ++y) {
      Bytes row = rows[y];
      if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    }
    return true;
  });
}

TEST(TiffDecode, OneBitPaletteFollowsPhotometric) {
  CCodec_TiffModule module;
  const std::vector<Bytes> rows = {{0xA0}, {0x50}};
  struct Case {
    uint16_t photometric;
    uint32_t entry0;
    uint32_t entry1;
  } cases[] = {{PHOTOMETRIC_MINISWHITE, 0xFFFFFFFF, 0xFF000000}, {PHOTOMETRIC_MINISBLACK, 0xFF000000, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    tifftest::Frame frame = tifftest::DecodeFrame(&module, OneSampleFile(1, c.photometric, 4, rows), 0, TVDIB_1bppRgb);
    ASSERT_TRUE(frame.decoded) << frame.error;
    EXPECT_EQ(c.entry0, frame.bitmap->GetPaletteEntry(0));
    EXPECT_EQ(c.entry1, frame.bitmap->GetPaletteEntry(1));
    EXPECT_EQ(0xA0, frame.bitmap->GetScanline(0)[0] & 0xF0);
    EXPECT_EQ(0x50, frame.bitmap->GetScanline(1)[0] & 0xF0);
  }
  // A two-colour palette image keeps its own colours.
  const std::vector<uint16_t> map = {0x1200, 0xFF00, 0x3400, 0x0000, 0x5600, 0x8000};
  tifftest::Frame frame =
      tifftest::DecodeFrame(&module, OneSampleFile(1, PHOTOMETRIC_PALETTE, 4, rows, map), 0, TVDIB_1bppRgb);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(0xFF123456u, frame.bitmap->GetPaletteEntry(0));
  EXPECT_EQ(0xFFFF0080u, frame.bitmap->GetPaletteEntry(1));
}

std::vector<uint16_t> SixteenColourMap() {
  std::vector<uint16_t> map(48);
  for (int i = 0; i < 16; ++i) {
    map[i] = static_cast<uint16_t>(i * 0x1111);
    map[16 + i] = static_cast<uint16_t>((15 - i) * 0x1000 + 0x0FF);
    map[32 + i] = static_cast<uint16_t>(0x8000 + i * 0x100);
  }
  return map;
}

TEST(TiffDecode, FourBitPaletteExpandsToOneByteAPixel) {
  CCodec_TiffModule module;
  // Five pixels a row: the last byte holds one pixel in its high nibble.
  const Bytes file =
      OneSampleFile(4, PHOTOMETRIC_PALETTE, 5, {{0x01, 0x23, 0x40}, {0xFE, 0xDC, 0xB0}}, SixteenColourMap());
  for (int pass = 0; pass < 2; ++pass) {
    // Decoding the frame again gives the same palette.
    tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, TVDIB_8bppRgb);
    ASSERT_TRUE(frame.decoded) << frame.error;
    EXPECT_EQ(4, frame.bpc);
    const uint8_t* row0 = frame.bitmap->GetScanline(0);
    const uint8_t* row1 = frame.bitmap->GetScanline(1);
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4}), Bytes(row0, row0 + 5));
    EXPECT_EQ((Bytes{15, 14, 13, 12, 11}), Bytes(row1, row1 + 5));
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t expected = 0xFF000000u | (i * 0x11) << 16 | ((15 - i) * 0x10) << 8 | (0x80 + i);
      EXPECT_EQ(expected, frame.bitmap->GetPaletteEntry(static_cast<int32_t>(i))) << i;
    }
  }
}

TEST(TiffDecode, PaletteWithoutColorMapIsRefused) {
  CCodec_TiffModule module;
  for (uint16_t bits : {4, 8}) {
    const Bytes file = OneSampleFile(bits, PHOTOMETRIC_PALETTE, 2, {{0x12, 0x56}, {0x34, 0x78}});
    ASSERT_FALSE(file.empty());
    tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, TVDIB_8bppRgb);
    EXPECT_FALSE(frame.decoded) << bits;
    EXPECT_FALSE(frame.error.empty());
  }
}

TEST(TiffDecode, RowsPerStripAboveTheHeightIsLowered) {
  CCodec_TiffModule module;
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1000u);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    Bytes row = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    return TIFFWriteScanline(tiff, row.data(), 0, 0) >= 0 && TIFFWriteScanline(tiff, row.data(), 1, 0) >= 0;
  });
  tifftest::Decoder decoder(&module, file);
  ASSERT_TRUE(decoder.ok());
  int32_t width = 0, height = 0, components = 0, bpc = 0;
  ASSERT_TRUE(module.GetFrameInfo(decoder.context(), 0, width, height, components, bpc, nullptr));
  EXPECT_EQ(3, components);
  EXPECT_EQ(8, bpc);
  uint32_t rowsPerStrip = 0;
  ASSERT_TRUE(TIFFGetField(decoder.context()->GetHandle(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip));
  EXPECT_EQ(2u, rowsPerStrip);
  tifftest::Bitmap bitmap = tifftest::MakeBitmap(width, height, TVDIB_Rgb);
  ASSERT_TRUE(module.Decode(decoder.context(), bitmap.get())) << module.GetLastError();
  EXPECT_EQ((Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}), Bytes(bitmap->GetScanline(1), bitmap->GetScanline(1) + 9));
}

TEST(TiffDecode, AttributeTakesResolutionAndTags) {
  CCodec_TiffModule module;
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 118.6);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 40.2);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "a description");
    TIFFSetField(tiff, TIFFTAG_MAKE, "a make");
    TIFFSetField(tiff, TIFFTAG_MODEL, "a model");
    uint8_t pixel = 7;
    return TIFFWriteScanline(tiff, &pixel, 0, 0) >= 0;
  });
  CTV_ExifInfo exif;
  // What the store held before is dropped.
  uint16_t* stale = static_cast<uint16_t*>(TV_Alloc(2, 1, 0));
  ASSERT_NE(nullptr, stale);
  exif.SetTiffTag(TIFFTAG_ARTIST, stale);
  CTV_ImageAttribute attribute;
  attribute.m_pExifInfo = &exif;
  tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, TVDIB_Argb, &attribute);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(TV_RESUNIT_CENTIMETER, attribute.m_wDPIUnit);
  EXPECT_EQ(119, attribute.m_nXDPI);
  EXPECT_EQ(40, attribute.m_nYDPI);
  void* value = nullptr;
  EXPECT_FALSE(exif.GetInfo(TIFFTAG_ARTIST, value));
  ASSERT_TRUE(exif.GetInfo(TIFFTAG_ORIENTATION, value));
  EXPECT_EQ(ORIENTATION_BOTRIGHT, *static_cast<uint16_t*>(value));
  ASSERT_TRUE(exif.GetInfo(TIFFTAG_XRESOLUTION, value));
  EXPECT_FLOAT_EQ(118.6f, *static_cast<float*>(value));
  ASSERT_TRUE(exif.GetInfo(TIFFTAG_YRESOLUTION, value));
  EXPECT_FLOAT_EQ(40.2f, *static_cast<float*>(value));
  const std::pair<uint16_t, const char*> texts[] = {
      {TIFFTAG_IMAGEDESCRIPTION, "a description"}, {TIFFTAG_MAKE, "a make"}, {TIFFTAG_MODEL, "a model"}};
  for (const auto& text : texts) {
    ASSERT_TRUE(exif.GetInfo(text.first, value)) << text.first;
    EXPECT_STREQ(text.second, static_cast<const char*>(value));
  }

  // Without a ResolutionUnit tag the unit is the inch; without resolutions the store has none.
  const Bytes plain = OneSampleFile(8, PHOTOMETRIC_MINISBLACK, 1, {{1}});
  CTV_ImageAttribute second;
  second.m_wDPIUnit = TV_RESUNIT_METER;
  second.m_pExifInfo = &exif;
  ASSERT_TRUE(tifftest::DecodeFrame(&module, plain, 0, TVDIB_Argb, &second).decoded);
  EXPECT_EQ(TV_RESUNIT_INCH, second.m_wDPIUnit);
  EXPECT_FALSE(exif.GetInfo(TIFFTAG_XRESOLUTION, value));
  EXPECT_FALSE(exif.GetInfo(TIFFTAG_MAKE, value));
}

// Rows come in the order the file stores them, whatever its orientation says; the orientation goes to the caller.
TEST(TiffDecode, RowsInStoredOrder) {
  CCodec_TiffModule module;
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    Bytes top = {10, 20, 30, 40, 50, 60};
    Bytes bottom = {70, 80, 90, 100, 110, 120};
    return TIFFWriteScanline(tiff, top.data(), 0, 0) >= 0 && TIFFWriteScanline(tiff, bottom.data(), 1, 0) >= 0;
  });
  for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb}) {
    tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, format);
    ASSERT_TRUE(frame.decoded) << frame.error;
    const Bytes pixels = tifftest::ToBgra(frame.bitmap.get());
    EXPECT_EQ((Bytes{30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255}), pixels) << format;
  }
}

// Red, green, blue and alpha samples of 8 or 16 bits, unassociated or associated, in one plane or in four.
Bytes RgbaFile(uint16_t extra, uint16_t planar, uint16_t bits, const std::vector<uint16_t>& samples, uint32_t width,
               uint32_t height) {
  return tifftest::WriteTiff([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // Separate planes are written one after the other.
    const uint16_t planes = planar == PLANARCONFIG_CONTIG ? 1 : 4;
    const uint32_t perRow = planes == 1 ? width * 4 : width;
    for (uint16_t s = 0; s < planes; ++s) {
      for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint16_t> row(perRow);
        for (uint32_t i = 0; i < perRow; ++i) {
          row[i] = samples[static_cast<size_t>(y) * width * 4 + (planes == 1 ? i : 4 * i + s)];
        }
        Bytes line(perRow * bits / 8);
        if (bits == 8) {
          std::copy(row.begin(), row.end(), line.begin());
        } else {
          std::memcpy(line.data(), row.data(), line.size());
        }
        if (TIFFWriteScanline(tiff, line.data(), y, s) < 0) return false;
      }
    }
    return true;
  });
}

TEST(TiffDecode, UnassociatedAlphaKeepsItsColours) {
  CCodec_TiffModule module;
  const std::vector<uint16_t> pixels = {200, 100, 50, 128, 10, 20, 30, 0, 255, 255, 255, 255, 1, 2, 3, 4};
  const Bytes bgra = {50, 100, 200, 128, 30, 20, 10, 0, 255, 255, 255, 255, 3, 2, 1, 4};
  // The same levels at 16 bits decode to the same bytes.
  std::vector<uint16_t> pixels16;
  for (uint16_t sample : pixels) pixels16.push_back(static_cast<uint16_t>(sample * 257));
  for (uint16_t bits : {8, 16}) {
    for (uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
      tifftest::Frame frame = tifftest::DecodeFrame(
          &module, RgbaFile(EXTRASAMPLE_UNASSALPHA, planar, bits, bits == 8 ? pixels : pixels16, 2, 2), 0,
          TVDIB_Argb);
      ASSERT_TRUE(frame.decoded) << frame.error;
      EXPECT_EQ(bgra, tifftest::ToBgra(frame.bitmap.get())) << bits << " bits, planar " << planar;
    }
  }
  // Associated alpha is stored premultiplied and comes as stored.
  tifftest::Frame frame = tifftest::DecodeFrame(
      &module, RgbaFile(EXTRASAMPLE_ASSOCALPHA, PLANARCONFIG_CONTIG, 8, pixels, 2, 2), 0, TVDIB_Argb);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(bgra, tifftest::ToBgra(frame.bitmap.get()));
}

// 16-bit samples of every value, with unassociated alpha, come out as the RGBA reader gives the same samples stored
// with associated alpha (which it passes on as they are): each sample reduced to 8 bits alike, nothing multiplied.
TEST(TiffDecode, SixteenBitUnassociatedAlphaReducedAsStored) {
  CCodec_TiffModule module;
  const uint32_t width = 256, height = 256;
  std::vector<uint16_t> samples(static_cast<size_t>(width) * height * 4);
  for (uint32_t i = 0; i < width * height; ++i) {
    samples[4 * i] = static_cast<uint16_t>(i);
    samples[4 * i + 1] = static_cast<uint16_t>(65535 - i);
    samples[4 * i + 2] = static_cast<uint16_t>(i * 40503u);
    samples[4 * i + 3] = static_cast<uint16_t>(i * 7919u);
  }
  tifftest::Frame stored = tifftest::DecodeFrame(
      &module, RgbaFile(EXTRASAMPLE_ASSOCALPHA, PLANARCONFIG_CONTIG, 16, samples, width, height), 0, TVDIB_Argb);
  ASSERT_TRUE(stored.decoded) << stored.error;
  const Bytes expected = tifftest::ToBgra(stored.bitmap.get());
  for (uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
    tifftest::Frame frame = tifftest::DecodeFrame(
        &module, RgbaFile(EXTRASAMPLE_UNASSALPHA, planar, 16, samples, width, height), 0, TVDIB_Argb);
    ASSERT_TRUE(frame.decoded) << frame.error;
    EXPECT_TRUE(expected == tifftest::ToBgra(frame.bitmap.get())) << "planar " << planar;
  }
  // Opaque pixels have the colours of the same samples in a frame without alpha.
  const std::vector<uint16_t> colours = {51400, 25700, 12850, 127, 128, 32767, 32896, 51271, 65535};
  const Bytes noAlpha = tifftest::WriteTiff([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    std::vector<uint16_t> row = colours;
    return TIFFWriteScanline(tiff, row.data(), 0, 0) >= 0;
  });
  std::vector<uint16_t> opaque;
  for (size_t i = 0; i < colours.size(); i += 3) {
    opaque.insert(opaque.end(), {colours[i], colours[i + 1], colours[i + 2], 65535});
  }
  const tifftest::Frame plain = tifftest::DecodeFrame(&module, noAlpha, 0, TVDIB_Argb);
  const tifftest::Frame straight = tifftest::DecodeFrame(
      &module, RgbaFile(EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_CONTIG, 16, opaque, 3, 1), 0, TVDIB_Argb);
  ASSERT_TRUE(plain.decoded && straight.decoded) << plain.error << straight.error;
  EXPECT_EQ((Bytes{50, 100, 200, 255, 127, 0, 0, 255, 255, 199, 128, 255}), tifftest::ToBgra(plain.bitmap.get()));
  EXPECT_EQ(tifftest::ToBgra(plain.bitmap.get()), tifftest::ToBgra(straight.bitmap.get()));
}

TEST(TiffDecode, BitmapMustFitTheFrame) {
  CCodec_TiffModule module;
  const Bytes file = OneSampleFile(8, PHOTOMETRIC_PALETTE, 2, {{1, 2}}, std::vector<uint16_t>(768, 0));
  tifftest::Decoder decoder(&module, file);
  ASSERT_TRUE(decoder.ok());
  int32_t width = 0, height = 0, components = 0, bpc = 0;
  ASSERT_TRUE(module.GetFrameInfo(decoder.context(), 0, width, height, components, bpc, nullptr));
  const struct {
    int32_t width;
    int32_t height;
    TVDIB_Format format;
  } refused[] = {{3, 1, TVDIB_8bppRgb},  {2, 2, TVDIB_Argb}, {2, 1, TVDIB_8bppMask}, {2, 1, TVDIB_Cmyk},
                 {2, 1, TVDIB_8bppCmyk}, {2, 1, TVDIB_Rgb},  {2, 1, TVDIB_1bppRgb}};
  for (const auto& r : refused) {
    tifftest::Bitmap bitmap = tifftest::MakeBitmap(r.width, r.height, r.format);
    ASSERT_TRUE(bitmap);
    EXPECT_FALSE(module.Decode(decoder.context(), bitmap.get())) << r.format;
    EXPECT_STRNE("", module.GetLastError());
  }
  EXPECT_FALSE(module.Decode(decoder.context(), nullptr));
  tifftest::Bitmap fits = tifftest::MakeBitmap(2, 1, TVDIB_8bppRgba);
  EXPECT_TRUE(module.Decode(decoder.context(), fits.get())) << module.GetLastError();
}

// Bitmaps over a caller's buffer whose rows lie further apart than their pixels need decode the same pixels, and
// the padding behind each row stays untouched.
TEST(TiffDecode, WiderPitch) {
  TV_REQUIRE_TESTDATA();
  CCodec_TiffModule module;
  const Bytes file = Load(TiffDir() + "video-001.tiff");
  for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb}) {
    tifftest::Frame plain = tifftest::DecodeFrame(&module, file, 0, format);
    ASSERT_TRUE(plain.decoded) << plain.error;
    const int32_t pitch = plain.bitmap->GetPitch() + 12;
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * plain.height, 0xCD);
    tifftest::Bitmap wide(new CTV_DIBitmap);
    ASSERT_TRUE(wide->Create(plain.width, plain.height, format, buffer.data(), pitch));
    tifftest::Decoder decoder(&module, file);
    int32_t width = 0, height = 0, components = 0, bpc = 0;
    ASSERT_TRUE(module.GetFrameInfo(decoder.context(), 0, width, height, components, bpc, nullptr));
    ASSERT_TRUE(module.Decode(decoder.context(), wide.get())) << module.GetLastError();
    EXPECT_EQ(tifftest::ToBgra(plain.bitmap.get()), tifftest::ToBgra(wide.get())) << format;
    for (int32_t y = 0; y < height; ++y)
      EXPECT_EQ(Bytes(12, 0xCD), Bytes(&buffer[static_cast<size_t>(y) * pitch + pitch - 12],
                                       &buffer[static_cast<size_t>(y + 1) * pitch]));
  }
}

// A file in memory that counts the reads made of it.
class CountingFile final : public ITV_FileRead {
 public:
  explicit CountingFile(const Bytes& bytes) : bytes_(bytes) {}
  void Release() override {}
  bool IsEOF() override { return position_ >= bytes_.size(); }
  int64_t GetPosition() override { return static_cast<int64_t>(position_); }
  size_t ReadBlock(void* buffer, size_t size) override {
    const size_t count = std::min(size, bytes_.size() - std::min(position_, bytes_.size()));
    if (!ReadBlock(buffer, static_cast<int64_t>(position_), count)) return 0;
    position_ += count;
    return count;
  }
  int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }
  bool SetRange(int64_t, int64_t) override { return false; }
  void ClearRange() override {}
  bool ReadBlock(void* buffer, int64_t offset, size_t size) override {
    ++reads;
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size) memcpy(buffer, &bytes_[static_cast<size_t>(offset)], size);
    return true;
  }

  int reads = 0;

 private:
  const Bytes& bytes_;
  size_t position_ = 0;
};

// The gray level of a frame of one pixel, decoded as a caller does it; -1 when it is not.
int FramePixel(CCodec_TiffModule* module, CTiffContext* context, int32_t frame) {
  int32_t width = 0, height = 0, components = 0, bpc = 0;
  if (!module->GetFrameInfo(context, frame, width, height, components, bpc, nullptr) || width != 1 || height != 1)
    return -1;
  tifftest::Bitmap bitmap = tifftest::MakeBitmap(1, 1, TVDIB_Argb);
  if (!bitmap || !module->Decode(context, bitmap.get())) return -1;
  return bitmap->GetScanline(0)[0];
}

TEST(TiffDecode, FramesAskedInOrderReadEachDirectoryOnce) {
  // 3,000 frames of one pixel, each described and decoded in turn as a viewer of pages does, and then again with
  // its tags read: each frame is read on from the one before, so the reads grow with the frames and not with their
  // square (finding each from the first directory took about nine million reads). Frames asked again, backwards, out of order or past the end
  // are the frames asked, and the order goes on from wherever it stands.
  constexpr int kFrames = 3000;
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    for (int i = 0; i < kFrames; ++i) {
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      uint8_t pixel = static_cast<uint8_t>(i % 251);
      if (TIFFWriteScanline(tiff, &pixel, 0, 0) < 0 || !TIFFWriteDirectory(tiff)) return false;
    }
    return true;
  });
  ASSERT_FALSE(file.empty());
  CCodec_TiffModule module;
  CountingFile counting(file);
  CTiffContext* context = module.CreateDecoder(&counting);
  ASSERT_NE(nullptr, context);
  int32_t frames = 0;
  module.GetFrames(context, frames);
  ASSERT_EQ(kFrames, frames);
  const int before = counting.reads;
  for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(i % 251, FramePixel(&module, context, i)) << i;
  EXPECT_LT(counting.reads - before, 20 * kFrames);
  // Each frame loaded and then its tags read, as a viewer that shows a page's details does: the tags are those of
  // the frame just decoded, read without finding it again from the first directory.
  const int beforeTags = counting.reads;
  for (int32_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(i % 251, FramePixel(&module, context, i)) << i;
    uint32_t width = 0;
    uint16_t photometric = 0;
    ASSERT_EQ(1, module.GetTag(context, i, TIFFTAG_IMAGEWIDTH, &width)) << i;
    ASSERT_EQ(1, module.GetTag(context, i, TIFFTAG_PHOTOMETRIC, &photometric)) << i;
    EXPECT_EQ(1u, width);
    EXPECT_EQ(PHOTOMETRIC_MINISBLACK, photometric);
  }
  EXPECT_LT(counting.reads - beforeTags, 40 * kFrames);
  // Asked again, backwards, out of order, past the end and on from there.
  const int32_t asked[] = {kFrames - 1, kFrames - 1, 5, 6, 7, 3, kFrames, 8, 2000, 2001, 0, 1, kFrames + 5, 2};
  for (int32_t frame : asked)
    EXPECT_EQ(frame < kFrames ? frame % 251 : -1, FramePixel(&module, context, frame)) << frame;
  module.DestroyDecoder(context);
}

TEST(TiffDecode, ModuleManagerHoldsTheModule) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, manager);
  ASSERT_NE(nullptr, manager->m_pTiffModule);
  const Bytes file = OneSampleFile(8, PHOTOMETRIC_MINISBLACK, 2, {{0, 255}});
  tifftest::Frame frame = tifftest::DecodeFrame(manager->m_pTiffModule, file, 0, TVDIB_Argb);
  EXPECT_TRUE(frame.decoded) << frame.error;
  CCodec_ModuleManager::Destroy(manager);
}

}  // namespace
