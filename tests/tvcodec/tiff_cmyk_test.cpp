// CMYK frames through the RGBA reader and the CMYK table's TIFF hook: the fixtures that libtiff's tools made at
// build time, and files with an embedded CMYK profile written here.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "tiff_test_util.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_tiff_context.h"

namespace {

using tifftest::Bytes;

constexpr uint32_t kFixtureWidth = 19;
constexpr uint32_t kFixtureHeight = 11;

Bytes Load(const std::string& path) {
  Bytes bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

// The colours of CMYK pixels through the table, as blue, green, red, alpha.
Bytes TableColours(const Bytes& inks) {
  Bytes out;
  for (size_t i = 0; i + 3 < inks.size(); i += 4) {
    uint8_t r = 0, g = 0, b = 0;
    Codec_CmykToRgbTable(inks[i], inks[i + 1], inks[i + 2], inks[i + 3], &r, &g, &b);
    out.insert(out.end(), {b, g, r, 255});
  }
  return out;
}

TEST(TiffCmyk, FixturesConvertThroughTheTable) {
  TV_REQUIRE_TIFF_FIXTURES();
  const std::string dir = tifftest::FixturesDir() + "/";
  const Bytes inks = Load(dir + "cmyk.raw");
  ASSERT_EQ(kFixtureWidth * kFixtureHeight * 4, inks.size());
  const Bytes expected = TableColours(inks);

  CCodec_TiffModule module;
  for (const char* name : {"cmyk-contig.tif", "cmyk-separate.tif", "cmyk-tiled.tif"}) {
    SCOPED_TRACE(name);
    const Bytes file = Load(dir + name);
    for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb32}) {
      tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, format);
      ASSERT_TRUE(frame.decoded) << frame.error;
      EXPECT_EQ(4, frame.components);
      EXPECT_EQ(8, frame.bpc);
      EXPECT_EQ(expected, tifftest::ToBgra(frame.bitmap.get()));
    }
    // libtiff's own formula gives other colours: the pixels went through the hook.
    Bytes plain;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(tifftest::LibtiffBgra(file, 0, &plain, &width, &height));
    EXPECT_NE(expected, plain);
  }

  // The three-page file: three frames, each the same picture.
  const Bytes pages = Load(dir + "three-pages.tif");
  tifftest::Decoder decoder(&module, pages);
  ASSERT_TRUE(decoder.ok());
  int32_t frames = 0;
  module.GetFrames(decoder.context(), frames);
  EXPECT_EQ(3, frames);
  for (int32_t frame = 0; frame < 3; ++frame) {
    tifftest::Frame decoded = tifftest::DecodeFrame(&module, pages, frame, TVDIB_Argb);
    ASSERT_TRUE(decoded.decoded) << frame << ": " << decoded.error;
    EXPECT_EQ(expected, tifftest::ToBgra(decoded.bitmap.get())) << frame;
  }
  int32_t width = 0, height = 0, components = 0, bpc = 0;
  EXPECT_FALSE(module.GetFrameInfo(decoder.context(), 3, width, height, components, bpc, nullptr));
  EXPECT_FALSE(module.GetFrameInfo(decoder.context(), -1, width, height, components, bpc, nullptr));
  EXPECT_STRNE("", module.GetLastError());
}

// A CMYK file of the inks written by libtiff, with the profile embedded when one is given; `tile` > 0 stores it
// in tiles of that side.
Bytes CmykFile(const Bytes& inks, uint32_t width, uint32_t height, const Bytes& profile, uint32_t tile = 0) {
  return tifftest::WriteTiff([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    if (tile == 0) {
      for (uint32_t y = 0; y < height; ++y) {
        Bytes row(inks.begin() + y * width * 4, inks.begin() + (y + 1) * width * 4);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return false;
      }
      return true;
    }
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
    Bytes block(static_cast<size_t>(tile) * tile * 4);
    for (uint32_t ty = 0; ty < height; ty += tile) {
      for (uint32_t tx = 0; tx < width; tx += tile) {
        std::fill(block.begin(), block.end(), 0);
        for (uint32_t y = ty; y < std::min(height, ty + tile); ++y)
          for (uint32_t x = tx; x < std::min(width, tx + tile); ++x)
            std::copy_n(&inks[(static_cast<size_t>(y) * width + x) * 4], 4, &block[((y - ty) * tile + x - tx) * 4]);
        if (TIFFWriteTile(tiff, block.data(), tx, ty, 0, 0) < 0) return false;
      }
    }
    return true;
  });
}

// Inks that vary over the whole range along a wide row.
Bytes WideInks(uint32_t width, uint32_t height) {
  Bytes inks;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      inks.insert(inks.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x >> 3),
                               static_cast<uint8_t>((x * 3 + y * 50) & 255)});
  return inks;
}

TEST(TiffCmyk, EmbeddedProfileConvertsThroughTheIccModule) {
  TV_REQUIRE_TESTDATA();
  const Bytes profile = Load(tvtest::TestdataDir() + "/icc/default_cmyk.icc");
  ASSERT_FALSE(profile.empty());
  CCodec_IccModule icc;
  CCodec_TiffModule module(&icc);
  CCodec_IccTransform* transform =
      icc.CreateTransform_sRGB(profile.data(), static_cast<uint32_t>(profile.size()), 4, 0, 0);
  ASSERT_NE(nullptr, transform);

  // Rows wider than the reader converts at once, in strips and in tiles.
  const uint32_t width = 1500, height = 3;
  const Bytes inks = WideInks(width, height);
  Bytes expected;
  for (size_t i = 0; i < inks.size(); i += 4) {
    uint8_t bgr[3];
    icc.TranslateScanline(transform, bgr, &inks[i], 1);
    expected.insert(expected.end(), {bgr[0], bgr[1], bgr[2], 255});
  }
  icc.DestroyTransform(transform);
  ASSERT_NE(TableColours(inks), expected);

  for (uint32_t tile : {0u, 64u}) {
    SCOPED_TRACE(tile);
    const Bytes file = CmykFile(inks, width, height, profile, tile);
    tifftest::Decoder decoder(&module, file);
    ASSERT_TRUE(decoder.ok());
    int32_t w = 0, h = 0, components = 0, bpc = 0;
    ASSERT_TRUE(module.GetFrameInfo(decoder.context(), 0, w, h, components, bpc, nullptr));
    ASSERT_NE(nullptr, decoder.context()->GetIccTransform());
    tifftest::Bitmap bitmap = tifftest::MakeBitmap(w, h, TVDIB_Argb);
    ASSERT_TRUE(module.Decode(decoder.context(), bitmap.get())) << module.GetLastError();
    EXPECT_EQ(expected, tifftest::ToBgra(bitmap.get()));

    // The hook itself gives the same colours for the frame's context, pixel by pixel.
    Bytes hooked;
    for (size_t i = 0; i < inks.size(); i += 4) {
      uint8_t r = 0, g = 0, b = 0;
      ASSERT_EQ(1, Codec_TiffCmykToRgb(decoder.context(), inks[i], inks[i + 1], inks[i + 2], inks[i + 3], &r, &g, &b));
      hooked.insert(hooked.end(), {b, g, r, 255});
    }
    EXPECT_EQ(expected, hooked);
  }

  // Without the ICC module, and without the profile, the frame converts through the table.
  CCodec_TiffModule without;
  const Bytes table = TableColours(inks);
  tifftest::Frame frame = tifftest::DecodeFrame(&without, CmykFile(inks, width, height, profile), 0, TVDIB_Argb);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(table, tifftest::ToBgra(frame.bitmap.get()));
  frame = tifftest::DecodeFrame(&module, CmykFile(inks, width, height, Bytes()), 0, TVDIB_Argb);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(table, tifftest::ToBgra(frame.bitmap.get()));
}

// A profile of another colour space is no CMYK profile: the inks convert through the table.
TEST(TiffCmyk, ProfileOfAnotherColourSpaceIsNotUsed) {
  TV_REQUIRE_TESTDATA();
  CCodec_IccModule icc;
  CCodec_TiffModule module(&icc);
  const Bytes inks = WideInks(40, 2);
  for (const char* name : {"sRGB.icc", "lab.icc", "Gray.icc"}) {
    const Bytes profile = Load(tvtest::TestdataDir() + "/icc/" + name);
    ASSERT_FALSE(profile.empty()) << name;
    const Bytes file = CmykFile(inks, 40, 2, profile);
    tifftest::Decoder decoder(&module, file);
    ASSERT_TRUE(decoder.ok());
    int32_t w = 0, h = 0, components = 0, bpc = 0;
    ASSERT_TRUE(module.GetFrameInfo(decoder.context(), 0, w, h, components, bpc, nullptr));
    EXPECT_EQ(nullptr, decoder.context()->GetIccTransform()) << name;
    tifftest::Bitmap bitmap = tifftest::MakeBitmap(w, h, TVDIB_Argb);
    ASSERT_TRUE(module.Decode(decoder.context(), bitmap.get())) << module.GetLastError();
    EXPECT_EQ(TableColours(inks), tifftest::ToBgra(bitmap.get())) << name;
  }
}

TEST(TiffCmyk, HookWithoutContextWritesNothing) {
  uint8_t r = 1, g = 2, b = 3;
  EXPECT_EQ(0, Codec_TiffCmykToRgb(nullptr, 10, 20, 30, 40, &r, &g, &b));
  EXPECT_EQ(1, r);
  EXPECT_EQ(2, g);
  EXPECT_EQ(3, b);
}

}  // namespace
