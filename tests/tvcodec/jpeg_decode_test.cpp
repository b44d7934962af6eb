// The JPEG module's line decoder and information reader over real files and files of known shape, with the JPEG
// library's own decoding and the outside material's PNG references as the expected pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "common/test_support.h"
#include "jpeg_test_util.h"
#include "png_test_util.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_jpeg_decoder.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_scanline.h"

#include <jpeglib.h>

namespace {

using jpegtest::Bytes;
using jpegtest::Image;

// Paths containing "truncated" are left out of the exact comparison with the library and are
// instead cut and damaged further in the truncated-file test.
bool IsTruncated(const std::string& path) { return path.find("truncated") != std::string::npos; }

// Reads a whole file into a byte vector; the result of ReadFile is not checked here, so a failed
// read reaches the callers as whatever bytes it left.
Bytes Load(const std::string& path) {
  Bytes bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

// The manager made by Create must own a JPEG module, and is given back through Destroy rather than
// deleted directly.
TEST(JpegDecode, ManagerHoldsTheModule) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->m_pJpegModule, nullptr);
  CCodec_ModuleManager::Destroy(manager);
}

// Every file of the material, as the library itself decodes it: gray, YCbCr at every subsampling, RGB, Adobe
// CMYK, baseline and progressive.
TEST(JpegDecode, TestdataFilesMatchTheLibrary) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpegModule module;
  int checked = 0;
  for (const std::string& path : jpegtest::TestdataJpegs()) {
    if (IsTruncated(path)) continue;
    SCOPED_TRACE(path);
    const Bytes file = Load(path);
    Image expected, actual;
    // The reference takes -1 where an output colour space goes (JCS_YCbCr in the transform test)
    // and a scale of 1; the module gets colour transform 1 and a requested size of 0 x 0, which
    // chooses no downscaling.
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &expected));
    ASSERT_TRUE(jpegtest::ModuleDecode(&module, file, 1, 0, 0, &actual));
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.components, expected.components);
    // Whole-buffer equality: every sample must match the library's own output exactly, not within
    // a tolerance.
    EXPECT_TRUE(actual.pixels == expected.pixels);
    ++checked;
  }
  // Guards against a listing that finds few or no files, which would let the loop pass without
  // checking anything.
  EXPECT_GT(checked, 20);
}

// The references made by an independent decoder: RGB within a few levels; CMYK stored inverted (Adobe) becomes
// RGB as (255 - ink) x (255 - black) / 255, the inverted bytes being 255 - ink.
TEST(JpegDecode, TestdataFilesMatchIndependentReferences) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpegModule module;
  struct Case {
    const char* jpeg;
    const char* png;
    double tolerance;
  } cases[] = {
      {"video-001.jpeg", "video-001.png", 2.5},
      {"video-001.221212.jpeg", "video-001.221212.png", 2.5},
      {"video-001.rgb.jpeg", "video-001.rgb.png", 5.0},
      {"video-001.cmyk.jpeg", "video-001.cmyk.png", 2.5},
      {"video-005.gray.jpeg", "video-005.gray.png", 2.5},
      {"video-001.progressive.jpeg", "video-001.png", 2.5},
      {"video-001.progressive.truncated.jpeg", "video-001.progressive.truncated.png", 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jpeg);
    const std::string dir = tvtest::TestdataDir() + "/jpeg/";
    Image decoded;
    ASSERT_TRUE(jpegtest::ModuleDecode(&module, Load(dir + c.jpeg), 1, 0, 0, &decoded));
    // A one-component decode is compared against the PNG read as gray, and anything else against
    // the PNG read as RGB.
    const bool gray = decoded.components == 1;
    pngtest::Image png;
    ASSERT_TRUE(pngtest::ReferenceDecode(Load(dir + c.png), gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB, nullptr, &png));
    Image reference;
    reference.width = png.width;
    reference.height = png.height;
    reference.components = gray ? 1 : 3;
    reference.pixels = png.pixels;
    Image rgb = decoded;
    // Four-component output holds inverted ink, so each RGB sample is inverted colour times
    // inverted black over 255; for example inverted cyan 200 and inverted black 128 give 200 * 128
    // / 255 = 100 in integer arithmetic.
    if (decoded.components == 4) {
      rgb.components = 3;
      rgb.pixels.clear();
      for (size_t i = 0; i < decoded.pixels.size(); i += 4)
        for (int k = 0; k < 3; ++k) rgb.pixels.push_back(static_cast<uint8_t>(decoded.pixels[i + k] * decoded.pixels[i + 3] / 255));
    }
    EXPECT_EQ(rgb.width, reference.width);
    EXPECT_EQ(rgb.height, reference.height);
    // Only the mean difference is bounded, because the PNGs come from another decoder; the
    // RGB-stored file is allowed 5.0 levels against 2.5 for the rest.
    EXPECT_LT(jpegtest::MeanDifference(rgb, reference), c.tolerance);
  }
}

TEST(JpegDecode, ColorTransformZeroDeliversTheFileColourSpace) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpegModule module;
  const std::string dir = tvtest::TestdataDir() + "/jpeg/";
  Image raw, ycc, rgb;
  // Transform 0 must give the file's own YCbCr samples, byte for byte what the library gives when
  // asked for JCS_YCbCr.
  ASSERT_TRUE(jpegtest::ModuleDecode(&module, Load(dir + "video-001.jpeg"), 0, 0, 0, &raw));
  ASSERT_TRUE(jpegtest::ReferenceDecode(Load(dir + "video-001.jpeg"), JCS_YCbCr, 1, &ycc));
  EXPECT_TRUE(raw.pixels == ycc.pixels);
  // With an Adobe marker the library's default output is used whatever the caller asked.
  Image cmyk0, cmyk1;
  ASSERT_TRUE(jpegtest::ModuleDecode(&module, Load(dir + "video-001.cmyk.jpeg"), 0, 0, 0, &cmyk0));
  ASSERT_TRUE(jpegtest::ModuleDecode(&module, Load(dir + "video-001.cmyk.jpeg"), 1, 0, 0, &cmyk1));
  EXPECT_EQ(cmyk0.components, 4);
  EXPECT_TRUE(cmyk0.pixels == cmyk1.pixels);
}

// Each case fits one rule: the largest factor of 1, 2, 4 or 8 at which both scaled dimensions stay
// at least the request, and 1 when a requested dimension is 0; for example 1000 x 800 to 300 x 300
// gives 2 because 1000 / 4 = 250 falls below 300, while 1000 / 2 = 500 and 800 / 2 = 400 do not.
TEST(JpegDecode, ScaleFactorChoice) {
  struct {
    int32_t iw, ih, w, h, factor;
  } cases[] = {{1000, 800, 300, 300, 2}, {1000, 800, 100, 100, 8}, {1000, 800, 1000, 800, 1},
               {1000, 800, 250, 200, 4}, {1000, 800, 0, 100, 1},  {64, 64, 7, 7, 8}};
  for (const auto& c : cases) EXPECT_EQ(Codec_JpegChooseScale(c.iw, c.ih, c.w, c.h), c.factor) << c.w << "x" << c.h;
}

TEST(JpegDecode, DownscaledOutputMatchesTheLibraryScaling) {
  CCodec_JpegModule module;
  const Image pattern = jpegtest::Pattern(1000, 800, 3);
  const Bytes file = jpegtest::ReferenceEncode(pattern, {});
  struct {
    int32_t w, h;
    unsigned factor;
    int32_t out_w, out_h;
  } cases[] = {{300, 300, 2, 500, 400}, {100, 100, 8, 125, 100}, {250, 200, 4, 250, 200}, {-300, -300, 2, 500, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    Image scaled, expected;
    ASSERT_TRUE(jpegtest::ModuleDecode(&module, file, 1, c.w, c.h, &scaled));
    // The library is told the expected factor directly, so the module's pixels must equal the
    // library's own scaled decoding, not merely have its size.
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, c.factor, &expected));
    EXPECT_EQ(scaled.width, c.out_w);
    EXPECT_EQ(scaled.height, c.out_h);
    EXPECT_TRUE(scaled.pixels == expected.pixels);
  }
}

// Files of shapes the material lacks: restart markers, YCCK, progressive written here, gray with restarts.
TEST(JpegDecode, WrittenShapesMatchTheLibrary) {
  CCodec_JpegModule module;
  struct Case {
    const char* name;
    int components;
    jpegtest::WriteOptions options;
  };
  // The cases are default-built first and then adjusted, because WriteOptions fields are set one
  // by one after the aggregate copy.
  std::vector<Case> cases(5);
  cases[0] = {"rgb restarts", 3, {}};
  cases[0].options.restart_rows = 1;
  cases[1] = {"ycck", 4, {}};
  cases[1].options.in_space = JCS_CMYK;
  // CMYK input written with a YCCK colour space, so the decoder has to undo the library's YCC
  // conversion and still report four components.
  cases[1].options.jpeg_space = JCS_YCCK;
  cases[2] = {"cmyk", 4, {}};
  cases[2].options.in_space = JCS_CMYK;
  cases[3] = {"gray restarts progressive", 1, {}};
  cases[3].options.in_space = JCS_GRAYSCALE;
  cases[3].options.restart_rows = 2;
  cases[3].options.progressive = true;
  cases[4] = {"rgb progressive", 3, {}};
  cases[4].options.progressive = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 67 x 45 is not a multiple of any block or MCU size, so partial blocks at the right and
    // bottom edges are exercised.
    const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(67, 45, c.components), c.options);
    Image actual, expected;
    ASSERT_TRUE(jpegtest::ModuleDecode(&module, file, 1, 0, 0, &actual));
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &expected));
    EXPECT_EQ(actual.components, c.components);
    EXPECT_TRUE(actual.pixels == expected.pixels);
  }
}

TEST(JpegDecode, BytesBeforeTheImageAreSkipped) {
  CCodec_JpegModule module;
  const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(40, 30, 3), {});
  // Seventy-seven filler bytes and a lone 0xFF come before the real SOI, so the scan for the start
  // of the image must pass a 0xFF that does not begin it.
  Bytes prefixed(77, 0x42);
  prefixed.push_back(0xFF);
  prefixed.insert(prefixed.end(), file.begin(), file.end());
  Image plain, skipped;
  ASSERT_TRUE(jpegtest::ModuleDecode(&module, file, 1, 0, 0, &plain));
  ASSERT_TRUE(jpegtest::ModuleDecode(&module, prefixed, 1, 0, 0, &skipped));
  EXPECT_TRUE(plain.pixels == skipped.pixels);
  int32_t w = 0, h = 0;
  // Only width and height are asked for; every other output is null, which the information reader
  // must accept.
  EXPECT_TRUE(module.LoadInfo(prefixed.data(), static_cast<uint32_t>(prefixed.size()), &w, &h, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
}

// Data without their EOI marker decode as if they had it, and the caller's bytes are never written.
TEST(JpegDecode, MissingEndMarkerComesFromTheSourceNotTheCallersBuffer) {
  CCodec_JpegModule module;
  const Bytes intact = jpegtest::ReferenceEncode(jpegtest::Pattern(40, 30, 3), {});
  // Decodes every line of a 40 x 30 three-component file through the line decoder and records how
  // many source bytes it reports consumed; lines that come back null are simply left out, so the
  // count shows how many were delivered.
  auto lines = [&](const Bytes& file, int32_t* offset) {
    std::vector<Bytes> out;
    ICodec_ScanlineDecoder* decoder =
        module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 40, 30, 3, 1);
    EXPECT_NE(decoder, nullptr);
    if (!decoder) return out;
    for (int32_t y = 0; y < 30; ++y) {
      const uint8_t* line = decoder->GetScanline(y);
      if (line) out.push_back(Bytes(line, line + 40 * 3));
    }
    *offset = decoder->GetSrcOffset();
    delete decoder;
    return out;
  };
  int32_t offset = 0;
  const std::vector<Bytes> whole = lines(intact, &offset);
  ASSERT_EQ(30u, whole.size());

  // Only the EOI marker missing: the same lines, all the data consumed, the data unchanged.
  const Bytes no_eoi(intact.begin(), intact.end() - 2);
  const Bytes copy = no_eoi;
  EXPECT_EQ(whole, lines(no_eoi, &offset));
  EXPECT_EQ(static_cast<int32_t>(no_eoi.size()), offset);
  // Comparing against the copy shows the decoder supplied the end marker from its own source
  // rather than by writing into the caller's bytes.
  EXPECT_EQ(copy, no_eoi);

  // Cut inside the entropy-coded data, with two bytes that are no marker at the end: every line still comes,
  // and the two bytes stay as they were.
  Bytes cut(intact.begin(), intact.begin() + static_cast<long>(intact.size() * 3 / 4));
  cut.push_back(0x12);
  cut.push_back(0x34);
  const Bytes cut_copy = cut;
  EXPECT_EQ(30u, lines(cut, &offset).size());
  EXPECT_EQ(static_cast<int32_t>(cut.size()), offset);
  EXPECT_EQ(cut_copy, cut);
}

TEST(JpegDecode, RefusesWhatIsNotTheExpectedImage) {
  CCodec_JpegModule module;
  Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(40, 30, 1), [] {
    jpegtest::WriteOptions o;
    o.in_space = JCS_GRAYSCALE;
    return o;
  }());
  // Refusals in turn: no data, zero length, three components asked of a gray file, a width of 41
  // for a 40-wide image, and bytes with no JPEG in them.
  EXPECT_EQ(module.CreateDecoder(nullptr, 10, 40, 30, 1, 1), nullptr);
  EXPECT_EQ(module.CreateDecoder(file.data(), 0, 40, 30, 1, 1), nullptr);
  EXPECT_EQ(module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 40, 30, 3, 1), nullptr);
  EXPECT_EQ(module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 41, 30, 1, 1), nullptr);
  Bytes junk(500, 0x55);
  EXPECT_EQ(module.CreateDecoder(junk.data(), static_cast<uint32_t>(junk.size()), 1, 1, 1, 1), nullptr);
  EXPECT_FALSE(module.LoadInfo(junk.data(), static_cast<uint32_t>(junk.size()), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
}

TEST(JpegDecode, LinesInAnyOrderAndPausedSkipping) {
  CCodec_JpegModule module;
  Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(48, 40, 3), {});
  Image expected;
  ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &expected));
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 48, 40, 3, 1);
  ASSERT_NE(decoder, nullptr);
  // Lines are requested out of order, including going back from 39 to 0, and each must still equal
  // the library's line at that row.
  for (int32_t y : {5, 2, 39, 0, 17}) {
    const uint8_t* line = decoder->GetScanline(y);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::memcmp(line, expected.pixels.data() + y * 48 * 3, 48 * 3), 0) << y;
  }
  // With no pause object the skip returns false, yet the line asked for afterwards must still be
  // the right one.
  EXPECT_FALSE(decoder->SkipToScanline(30, nullptr));
  EXPECT_EQ(std::memcmp(decoder->GetScanline(30), expected.pixels.data() + 30 * 48 * 3, 48 * 3), 0);
  delete decoder;
}

// Cut and damaged files decode as far as they go or are refused; nothing reads outside the data.
TEST(JpegDecode, TruncatedAndCorruptFilesFailCleanly) {
  CCodec_JpegModule module;
  std::vector<Bytes> sources;
  jpegtest::WriteOptions progressive;
  progressive.progressive = true;
  sources.push_back(jpegtest::ReferenceEncode(jpegtest::Pattern(64, 48, 3), {}));
  sources.push_back(jpegtest::ReferenceEncode(jpegtest::Pattern(64, 48, 3), progressive));
  for (const std::string& path : jpegtest::TestdataJpegs())
    if (IsTruncated(path)) sources.push_back(Load(path));
  for (const Bytes& source : sources) {
    // The step is a thirty-seventh of the source with a minimum of 1, so every source is cut at
    // about 37 lengths from 0 up; the results are ignored because only running without fault is
    // under test.
    for (size_t cut = 0; cut < source.size(); cut += std::max<size_t>(1, source.size() / 37)) {
      Bytes part(source.begin(), source.begin() + cut);
      Image out;
      jpegtest::ModuleDecode(&module, part, 1, 0, 0, &out);
      // The same cuts with an 8 x 8 request also pass through the scaled-decoding path.
      jpegtest::ModuleDecode(&module, part, 1, 8, 8, &out);
    }
    // Damage starts at offset 20, so with both changed bytes at i and i / 2 the first ten bytes
    // always stay whole; each copy gets one byte flipped with 0xA5 and one forced to 0xFF, where a
    // marker could seem to begin.
    for (size_t i = 20; i < source.size(); i += std::max<size_t>(1, source.size() / 53)) {
      Bytes damaged = source;
      damaged[i] ^= 0xA5;
      damaged[i / 2] = 0xFF;
      Image out;
      jpegtest::ModuleDecode(&module, damaged, 1, 0, 0, &out);
    }
  }
}

TEST(JpegDecode, LoadInfoDescribesTheImage) {
  TV_REQUIRE_TESTDATA();
  CCodec_JpegModule module;
  const std::string dir = tvtest::TestdataDir() + "/jpeg/";
  struct {
    const char* file;
    int32_t components, transform;
  } cases[] = {{"video-001.jpeg", 3, 1}, {"video-001.cmyk.jpeg", 4, 0}, {"video-005.gray.jpeg", 1, 0},
               {"video-001.rgb.jpeg", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = Load(dir + c.file);
    Image reference;
    ASSERT_TRUE(jpegtest::ReferenceDecode(file, -1, 1, &reference));
    int32_t w = 0, h = 0, comps = 0, bpc = 0, transform = -1;
    // The profile pointer and length start as nonsense values so that the checks below show
    // LoadInfo clears them when the file has no profile.
    uint8_t* icc = reinterpret_cast<uint8_t*>(1);
    uint32_t icc_length = 7;
    ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), &w, &h, &comps, &bpc, &transform,
                                &icc, &icc_length, nullptr));
    EXPECT_EQ(w, reference.width);
    EXPECT_EQ(h, reference.height);
    EXPECT_EQ(comps, c.components);
    EXPECT_EQ(bpc, 8);
    EXPECT_EQ(transform, c.transform);
    EXPECT_EQ(icc, nullptr);
    EXPECT_EQ(icc_length, 0u);
  }
}

// Builds one APP2 payload: the twelve bytes "ICC_PROFILE" with its terminating zero, a one-byte
// sequence number, a one-byte chunk count, then the chunk's data.
Bytes IccChunk(int sequence, int count, const Bytes& data) {
  Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  chunk.push_back(static_cast<uint8_t>(sequence));
  chunk.push_back(static_cast<uint8_t>(count));
  chunk.insert(chunk.end(), data.begin(), data.end());
  return chunk;
}

TEST(JpegDecode, IccChunksJoinInSequenceOrderOrGiveNoProfile) {
  CCodec_JpegModule module;
  const Bytes a(100, 'a'), b(200, 'b'), c(50, 'c');
  struct Case {
    const char* name;
    // Sequence numbers other than 1 and 2, here 0, 3 and 4, all carry the c data.
    std::vector<std::pair<int, int>> chunks;  // sequence, count; data a, b, c by sequence
    bool profile;
  } cases[] = {
      {"in order", {{1, 3}, {2, 3}, {3, 3}}, true},
      {"1 3 2", {{1, 3}, {3, 3}, {2, 3}}, true},
      {"number 0", {{1, 3}, {0, 3}, {3, 3}}, false},
      {"number 4", {{1, 3}, {2, 3}, {4, 3}}, false},
      {"repeated", {{1, 3}, {2, 3}, {2, 3}}, false},
      {"missing", {{1, 3}, {3, 3}}, false},
      {"counts differ", {{1, 3}, {2, 2}, {3, 3}}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    jpegtest::WriteOptions options;
    for (const auto& chunk : test.chunks) {
      const Bytes& data = chunk.first == 1 ? a : chunk.first == 2 ? b : c;
      options.markers.emplace_back(JPEG_APP0 + 2, IccChunk(chunk.first, chunk.second, data));
    }
    const Bytes file = jpegtest::ReferenceEncode(jpegtest::Pattern(16, 16, 3), options);
    uint8_t* icc = nullptr;
    uint32_t length = 0;
    int32_t w = 0;
    // LoadInfo still succeeds for every case, so a bad set of chunks only takes away the profile,
    // not the image information.
    ASSERT_TRUE(module.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), &w, nullptr, nullptr, nullptr,
                                nullptr, &icc, &length, nullptr));
    EXPECT_EQ(w, 16);
    if (test.profile) {
      // A good set always joins to a, then b, then c, 350 bytes in all, whatever order the markers
      // appear in the file.
      Bytes expected = a;
      expected.insert(expected.end(), b.begin(), b.end());
      expected.insert(expected.end(), c.begin(), c.end());
      ASSERT_EQ(length, expected.size());
      EXPECT_EQ(std::memcmp(icc, expected.data(), length), 0);
      // The joined profile belongs to the caller and is released with TV_Free.
      TV_Free(icc, 0);
    } else {
      EXPECT_EQ(icc, nullptr);
      EXPECT_EQ(length, 0u);
    }
  }
}

}  // namespace
