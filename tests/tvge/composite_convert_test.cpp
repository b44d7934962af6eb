// Sources whose colours are converted before compositing: RGB and ARGB through an ICC transform of the ICC module
// held by the engine's codec module manager, CMYK and CMYKA through the CMYK table or a transform. Each call must
// composite exactly what compositing the converted source without a transform gives.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dib_test_util.h"
#include "icc_stand_in.h"
#include "simd_recording.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::MakeBitmap;
using tvgetest::RandomBitmap;
using tvgetest::RecordingFactory;

// Only the addresses of these two bytes matter: TranslateScanline compares the transform pointer
// with each to tell 4-byte CMYK input from 3-byte RGB input.
char g_rgb_handle, g_cmyk_handle;
CCodec_IccTransform* const kRgbTransform = reinterpret_cast<CCodec_IccTransform*>(&g_rgb_handle);
CCodec_IccTransform* const kCmykTransform = reinterpret_cast<CCodec_IccTransform*>(&g_cmyk_handle);

// An ICC module whose two transforms are simple per-channel maps: B, G, R to B, G, R, and C, M, Y, K to B, G, R.
class FakeIccModule : public tvgetest::ScanlineIccModule {
 public:
  // Each output channel is a different map of one input channel: blue inverted, green XORed with a
  // constant, red halved plus 60. Swapped channels or a skipped conversion therefore change the
  // result.
  static void Rgb(const uint8_t* in, uint8_t* out) {
    const uint8_t b = in[0], g = in[1], r = in[2];
    out[0] = static_cast<uint8_t>(255 - b);
    out[1] = static_cast<uint8_t>(g ^ 0x5A);
    out[2] = static_cast<uint8_t>(r / 2 + 60);
  }
  // Inks to blue, green and red: yellow, magenta and cyan are complemented and scaled by the
  // complement of black, so K = 255 gives black whatever the other inks are.
  static void Cmyk(const uint8_t* in, uint8_t* out) {
    const uint8_t c = in[0], m = in[1], y = in[2], k = in[3];
    out[0] = static_cast<uint8_t>((255 - y) * (255 - k) / 255);
    out[1] = static_cast<uint8_t>((255 - m) * (255 - k) / 255);
    out[2] = static_cast<uint8_t>((255 - c) * (255 - k) / 255);
  }

  // Counts each call and writes 3 bytes per pixel. The input is 4 bytes per pixel for the CMYK
  // handle and 3 for any other pointer.
  void TranslateScanline(CCodec_IccTransform* transform, uint8_t* dest, const uint8_t* src,
                         int32_t pixels) override {
    ++calls;
    const int in_bytes = transform == kCmykTransform ? 4 : 3;
    // Forward, pixel by pixel, so that in-place translation works as with the real module.
    for (int32_t i = 0; i < pixels; ++i) {
      uint8_t in[4];
      // The pixel is copied out before writing because, in place, its 3 output bytes overlap its
      // own input. Input runs at least 3 bytes per pixel, so going forward never overwrites a
      // later pixel before it is read.
      for (int c = 0; c < in_bytes; ++c) in[c] = src[i * in_bytes + c];
      if (transform == kCmykTransform) Cmyk(in, dest + i * 3);
      else Rgb(in, dest + i * 3);
    }
  }

  // Tests read this to tell whether the transform path reached the module (above 0) or not (0).
  int calls = 0;
};

// Listed as a base before EngineWithIccModule, so fake_ is constructed before the engine base is
// handed its address, and destroyed after it.
struct FakeIccHolder {
  FakeIccModule fake_;
};

// The engine module with the fake ICC module, for as long as it lives.
class EngineWithFakeIcc : protected FakeIccHolder, protected tvgetest::EngineWithIccModule {
 public:
  EngineWithFakeIcc() : EngineWithIccModule(&fake_) {}
};

class ConvertedSources : public testing::Test, protected EngineWithFakeIcc {
 protected:
  // Each test stops at once if ok() is false.
  void SetUp() override { ASSERT_TRUE(ok()); }
};

// Which reference conversion Converted applies: the fake module's RGB map, its CMYK map, or the
// codec's CMYK table.
enum Conversion { kFakeRgb, kFakeCmyk, kCmykTable };

// The source with its colours converted, in the format the engine composites converted colours from: 3-byte
// pixels, with the source's alpha (in byte 3 of 4-byte pixels, or in the mask) kept.
BitmapPtr Converted(const CTV_DIBitmap& src, Conversion conversion) {
  const bool argb = src.GetFormat() == TVDIB_Argb;
  // ARGB keeps its in-pixel alpha. A source with an alpha mask becomes 3-byte pixels with a mask,
  // and any other source, Rgb32 included, becomes plain 3-byte pixels.
  const TVDIB_Format format = argb ? TVDIB_Argb : (src.GetAlphaMask() ? TVDIB_Rgba : TVDIB_Rgb);
  BitmapPtr out = MakeBitmap(src.GetWidth(), src.GetHeight(), format);
  // A null bitmap from MakeBitmap goes back to the caller as it is.
  if (!out) return out;
  const int src_bytes = src.GetBPP() / 8, out_bytes = out->GetBPP() / 8;
  for (int y = 0; y < src.GetHeight(); ++y) {
    for (int x = 0; x < src.GetWidth(); ++x) {
      const uint8_t* s = src.GetScanline(y) + x * src_bytes;
      uint8_t* d = out->GetScanline(y) + x * out_bytes;
      // The table returns red, green and blue through pointers, written into bytes 2, 1 and 0 to
      // keep blue first.
      if (conversion == kFakeRgb) FakeIccModule::Rgb(s, d);
      else if (conversion == kFakeCmyk) FakeIccModule::Cmyk(s, d);
      else Codec_CmykToRgbTable(s[0], s[1], s[2], s[3], &d[2], &d[1], &d[0]);
      // Byte 3 is copied only for ARGB; in CMYK sources byte 3 is black and has already been used
      // by the conversion.
      if (argb) d[3] = s[3];
    }
  }
  if (src.GetAlphaMask()) {
    // EXPECT rather than ASSERT, so a failed copy is recorded and the bitmap is still returned.
    EXPECT_TRUE(out->CopyAlphaMask(src.GetAlphaMask()));
  }
  return out;
}

struct ConvertCase {
  TVDIB_Format dest, src;
};

// Every source with a transform (RGB table 64-79) and every CMYK source (CMYK table 16-31 and 80-95) onto every
// RGB and ARGB destination, each blend class, with and without a clip mask, equals compositing the converted
// source.
void CheckAllRows(bool cmyk, CCodec_IccTransform* transform, Conversion conversion) {
  const TVDIB_Format rgb_sources[] = {TVDIB_Argb, TVDIB_Rgba, TVDIB_Rgb, TVDIB_Rgb32};
  const TVDIB_Format cmyk_sources[] = {TVDIB_Cmyka, TVDIB_Cmyk};
  const TVDIB_Format dests[] = {TVDIB_Argb, TVDIB_Rgba, TVDIB_Rgb, TVDIB_Rgb32};
  // Normal, two separable modes and one non-separable mode, so each blend class of the row
  // functions runs.
  const int blends[] = {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SOFTLIGHT, TVDIB_BLEND_LUMINOSITY};
  // 131 is prime, so any block of 2 to 128 pixels leaves a remainder at the end of the row.
  const int kW = 131, kH = 3;
  CTV_DIBitmapRef mask;
  CTV_DIBitmap* coverage = mask.New();
  ASSERT_TRUE(coverage && coverage->Create(kW, kH, TVDIB_8bppMask));
  FillRandom(*coverage, 77);
  const CTV_ClipRgn clip({0, 0, kW, kH}, mask);
  // Incremented for every bitmap, so no two bitmaps share their random pixels.
  uint32_t seed = 100;
  std::vector<TVDIB_Format> sources;
  if (cmyk) sources.assign(std::begin(cmyk_sources), std::end(cmyk_sources));
  else sources.assign(std::begin(rgb_sources), std::end(rgb_sources));
  for (const TVDIB_Format src_format : sources) {
    for (const TVDIB_Format dest_format : dests) {
      for (const int blend : blends) {
        for (const bool clipped : {false, true}) {
          BitmapPtr src = RandomBitmap(kW, kH, src_format, seed++);
          BitmapPtr dest = RandomBitmap(kW, kH, dest_format, seed++);
          ASSERT_TRUE(src && dest);
          // expected composites the already converted source without a transform, while dest
          // composites the raw source through the transform. Both start from the same pixels and
          // must end equal.
          BitmapPtr expected(dest->Clone());
          BitmapPtr converted = Converted(*src, conversion);
          const std::string what = "src " + std::to_string(src_format) + " dest " + std::to_string(dest_format) +
                                   " blend " + std::to_string(blend) + (clipped ? " clip" : "");
          ASSERT_TRUE(expected->CompositeBitmap(0, 0, kW, kH, converted.get(), 0, 0, blend,
                                                clipped ? &clip : nullptr))
              << what;
          // The argument after the clip is the RGB byte order flag, false here; the transform
          // follows it.
          ASSERT_TRUE(dest->CompositeBitmap(0, 0, kW, kH, src.get(), 0, 0, blend, clipped ? &clip : nullptr, false,
                                            transform))
              << what;
          tvgetest::ExpectEqualBitmaps(*dest, *expected);
          // If the comparison raised a fatal failure, FAIL adds the case description and returns
          // from CheckAllRows, ending the loops.
          if (testing::Test::HasFatalFailure()) FAIL() << what;
        }
      }
    }
  }
}

TEST_F(ConvertedSources, RgbSourcesThroughTheTransform) {
  CheckAllRows(false, kRgbTransform, kFakeRgb);
  EXPECT_GT(fake_.calls, 0);
}

TEST_F(ConvertedSources, CmykSourcesThroughTheTransform) {
  CheckAllRows(true, kCmykTransform, kFakeCmyk);
  EXPECT_GT(fake_.calls, 0);
}

// Without a transform, CMYK is converted through the table, so the module must not be called at
// all.
TEST_F(ConvertedSources, CmykSourcesThroughTheTable) {
  CheckAllRows(true, nullptr, kCmykTable);
  EXPECT_EQ(fake_.calls, 0);
}

TEST_F(ConvertedSources, RowFunctionsTranslateTheWholeRow) {
  // A 24-bpp source row goes to the module in one call; a 32-bpp one too, its fourth byte playing no part.
  const int kW = 5;
  // scratch receives the translated row. The two source rows carry the same colours, src24 at 3
  // bytes per pixel and src32 at 4.
  uint8_t src24[kW * 3], src32[kW * 4], scratch[kW * 4 + 4];
  for (int i = 0; i < kW * 4; ++i) src32[i] = static_cast<uint8_t>(i * 37);
  for (int i = 0; i < kW; ++i)
    for (int c = 0; c < 3; ++c) src24[i * 3 + c] = src32[i * 4 + c];
  uint8_t dest_a[kW * 3] = {}, dest_b[kW * 3] = {};
  // The argument before scratch is the source's bytes per pixel: 3 here, 4 below.
  CompositeRow_Rgb2Rgb_NoBlend_NoClip_Transform(dest_a, src24, kW, 3, 3, scratch, kRgbTransform);
  EXPECT_EQ(fake_.calls, 1);
  // Setting the fourth byte of two pixels to 0 and 255 would change the result if that byte were
  // read as alpha.
  src32[3] = 0;
  src32[7] = 255;
  CompositeRow_Rgb2Rgb_NoBlend_NoClip_Transform(dest_b, src32, kW, 3, 4, scratch, kRgbTransform);
  EXPECT_EQ(fake_.calls, 2);
  // Both rows must give the same bytes, with exactly one module call each.
  EXPECT_EQ(0, memcmp(dest_a, dest_b, sizeof(dest_a)));
  uint8_t expected[3];
  // With no blend and no clip, the first destination pixel is the module's translation of the
  // first source pixel.
  FakeIccModule::Rgb(src24, expected);
  EXPECT_EQ(0, memcmp(dest_a, expected, 3));
}

TEST_F(ConvertedSources, WithoutAnIccModuleTheTransformIsIgnored) {
  // With the ICC module removed the transform argument is ignored, so the result must equal
  // compositing with no transform.
  manager_->m_pIccModule = nullptr;
  BitmapPtr src = RandomBitmap(20, 2, TVDIB_Argb, 1);
  BitmapPtr dest = RandomBitmap(20, 2, TVDIB_Rgb, 2);
  BitmapPtr expected(dest->Clone());
  ASSERT_TRUE(expected->CompositeBitmap(0, 0, 20, 2, src.get(), 0, 0));
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 20, 2, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, kRgbTransform));
  tvgetest::ExpectEqualBitmaps(*dest, *expected);
  // RGB onto CMYK needs the transform.
  BitmapPtr cmyk = MakeBitmap(20, 2, TVDIB_Cmyk);
  // An RGB source onto CMYK needs the transform it can no longer use, so the call fails.
  EXPECT_FALSE(cmyk->CompositeBitmap(0, 0, 20, 2, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, kRgbTransform));
}

TEST_F(ConvertedSources, ByteOrderWithATransformIsRefused) {
  BitmapPtr src = RandomBitmap(8, 2, TVDIB_Argb, 1);
  BitmapPtr dest = RandomBitmap(8, 2, TVDIB_Argb, 2);
  BitmapPtr before(dest->Clone());
  // RGB byte order together with a transform is refused, and dest must keep every pixel.
  EXPECT_FALSE(dest->CompositeBitmap(0, 0, 8, 2, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true, kRgbTransform));
  tvgetest::ExpectEqualBitmaps(*dest, *before);
}

TEST_F(ConvertedSources, RealTransformOfTheModule) {
  TV_REQUIRE_TESTDATA();
  std::vector<unsigned char> profile;
  ASSERT_TRUE(tvtest::ReadFile(tvtest::TestdataDir() + "/icc/default_cmyk.icc", &profile));
  const uint32_t size = static_cast<uint32_t>(profile.size());
  // This transform comes from real_icc_, not from the fake module, and is destroyed at the end of
  // the test.
  CCodec_IccTransform* transform = real_icc_->CreateTransform_sRGB(profile.data(), size, 4, 0, 0);
  ASSERT_NE(transform, nullptr);
  // Installs the real module in the manager, so CompositeBitmap uses it for this transform.
  manager_->m_pIccModule = real_icc_;
  BitmapPtr src = RandomBitmap(90, 4, TVDIB_Cmyka, 3);
  BitmapPtr dest = RandomBitmap(90, 4, TVDIB_Rgb, 4);
  // The expected colours come from the module directly, pixel by pixel.
  BitmapPtr converted = MakeBitmap(90, 4, TVDIB_Rgba);
  ASSERT_TRUE(converted->CopyAlphaMask(src->GetAlphaMask()));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 90; ++x)
      real_icc_->TranslateScanline(transform, converted->GetScanline(y) + x * 3, src->GetScanline(y) + x * 4, 1);
  BitmapPtr expected(dest->Clone());
  ASSERT_TRUE(expected->CompositeBitmap(0, 0, 90, 4, converted.get(), 0, 0, TVDIB_BLEND_MULTIPLY));
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 90, 4, src.get(), 0, 0, TVDIB_BLEND_MULTIPLY, nullptr, false, transform));
  tvgetest::ExpectEqualBitmaps(*dest, *expected);
  real_icc_->DestroyTransform(transform);
}

class ConvertedKinds : public RecordingFactory, protected EngineWithFakeIcc {
 protected:
  void SetUp() override {
    // The recording factory is set up before the engine check runs.
    RecordingFactory::SetUp();
    ASSERT_TRUE(ok());
  }
};

// One case per converting row. Formats, blend, clip and transform choose the row; kind, channel
// counts and op are what the SIMD layer must be asked for.
struct KindCase {
  TVDIB_Format dest, src;
  int blend;
  bool clip;
  bool transform;
  // Used only in the failure message.
  int row_index;
  int kind;
  // The source and destination channel counts the request must carry; both are 0 with
  // TVHAL_SIMDCOMP_NONE.
  int src_channels, dest_channels;
  const char* op;  // the set-line operation of each row; "" when the rows stay scalar
};

const KindCase kKindCases[] = {
    // RGB sources through a transform, row indices 64-79.
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, true, 64, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine"},
    {TVDIB_Rgba, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, true, 64, TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, 4, 3,
     "SetArgbLine destalpha"},
    {TVDIB_Argb, TVDIB_Rgba, TVDIB_BLEND_MULTIPLY, false, true, 64, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine"},
    {TVDIB_Rgba, TVDIB_Rgba, TVDIB_BLEND_MULTIPLY, false, true, 64, TVHAL_SIMDCOMP_ARGB2ARGB, 3, 3,
     "SetArgbLine destalpha srcalpha"},
    {TVDIB_Argb, TVDIB_Rgb32, TVDIB_BLEND_MULTIPLY, false, true, 65, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, 3, 4,
     "SetRgb2ArgbLine"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, true, 66, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_TRANSFORM, 4, 3,
     "SetArgbLine"},
    {TVDIB_Rgb, TVDIB_Rgba, TVDIB_BLEND_MULTIPLY, false, true, 66, TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 3, 3,
     "SetArgb2RgbLine srcalpha"},
    {TVDIB_Rgb, TVDIB_Rgb32, TVDIB_BLEND_MULTIPLY, false, true, 67, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, 3, 3,
     "SetLineNoClip"},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, true, 68, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, true, 69, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, true, 70, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Rgb, TVDIB_Rgba, TVDIB_BLEND_NORMAL, false, true, 70, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, true, 71, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, true, 76, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine clip"},
    {TVDIB_Rgba, TVDIB_Rgb, TVDIB_BLEND_SCREEN, true, true, 73, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, 3, 3,
     "SetRgb2ArgbLine clip destalpha"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_SCREEN, true, true, 75, TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP, 3, 3, "SetLine clip"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, true, true, 77, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, 3, 4,
     "SetRgb2ArgbLine clip"},
    {TVDIB_Rgb, TVDIB_Rgba, TVDIB_BLEND_NORMAL, true, true, 78, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, 3, 3,
     "SetArgb2RgbLine clip srcalpha"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, true, 78, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Rgb32, TVDIB_Rgb32, TVDIB_BLEND_NORMAL, true, true, 79, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP, 3, 4,
     "SetLine clip"},
    // CMYK sources through the table (16-31) and through a transform (80-95).
    {TVDIB_Argb, TVDIB_Cmyka, TVDIB_BLEND_MULTIPLY, false, false, 16, TVHAL_SIMDCOMP_ARGB2ARGB, 3, 4,
     "SetArgbLine srcalpha"},
    {TVDIB_Argb, TVDIB_Cmyk, TVDIB_BLEND_MULTIPLY, false, false, 17, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, 3, 4,
     "SetRgb2ArgbLine"},
    {TVDIB_Rgb, TVDIB_Cmyka, TVDIB_BLEND_MULTIPLY, false, false, 18, TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 3, 3,
     "SetArgb2RgbLine srcalpha"},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_MULTIPLY, false, false, 19, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, 3, 3,
     "SetLineNoClip"},
    {TVDIB_Rgba, TVDIB_Cmyka, TVDIB_BLEND_NORMAL, false, false, 20, TVHAL_SIMDCOMP_ARGB2ARGB, 3, 3,
     "SetArgbLine destalpha srcalpha"},
    {TVDIB_Argb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, false, false, 21, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    // Kind 9 is made, but its rows need a clip: they run the scalar function.
    {TVDIB_Rgb, TVDIB_Cmyka, TVDIB_BLEND_NORMAL, false, false, 22, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, 3, 3, ""},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, false, false, 23, TVHAL_SIMDCOMP_NONE, 0, 0, ""},
    {TVDIB_Argb, TVDIB_Cmyka, TVDIB_BLEND_MULTIPLY, true, false, 24, TVHAL_SIMDCOMP_ARGB2ARGB, 3, 4,
     "SetArgbLine clip srcalpha"},
    {TVDIB_Argb, TVDIB_Cmyk, TVDIB_BLEND_MULTIPLY, true, false, 25, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, 3, 4,
     "SetRgb2ArgbLine clip"},
    {TVDIB_Rgb32, TVDIB_Cmyka, TVDIB_BLEND_MULTIPLY, true, false, 26, TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 3, 4,
     "SetArgb2RgbLine clip srcalpha"},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_MULTIPLY, true, false, 27, TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP, 3, 3,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, true, false, 29, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, 3, 4,
     "SetRgb2ArgbLine clip"},
    {TVDIB_Rgb, TVDIB_Cmyka, TVDIB_BLEND_NORMAL, true, false, 30, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, 3, 3,
     "SetArgb2RgbLine clip srcalpha"},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, true, false, 31, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP, 3, 3,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Cmyka, TVDIB_BLEND_MULTIPLY, false, true, 80, TVHAL_SIMDCOMP_ARGB2ARGB, 3, 4,
     "SetArgbLine srcalpha"},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_MULTIPLY, false, true, 83, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, 3, 3,
     "SetLineNoClip"},
    {TVDIB_Argb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, true, true, 93, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, 3, 4,
     "SetRgb2ArgbLine clip"},
    {TVDIB_Rgb, TVDIB_Cmyk, TVDIB_BLEND_NORMAL, true, true, 95, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP, 3, 3,
     "SetLine clip"},
};

TEST_F(ConvertedKinds, KindForEveryConvertingRowAtWidths639And640) {
  const int kHeight = 2;
  for (const KindCase& c : kKindCases) {
    for (const int width : {639, 640}) {
      // A fresh record for each run, so only this call's requests are checked.
      record_ = tvgetest::SimdRecord();
      BitmapPtr dest = RandomBitmap(width, kHeight, c.dest, 1);
      BitmapPtr src = RandomBitmap(width, kHeight, c.src, 2);
      ASSERT_TRUE(dest && src);
      CTV_DIBitmapRef mask;
      CTV_DIBitmap* coverage = mask.New();
      // The coverage is created but never filled; only whether a clip is passed affects the row.
      ASSERT_TRUE(coverage && coverage->Create(width, kHeight, TVDIB_8bppMask));
      const CTV_ClipRgn clip({0, 0, width, kHeight}, mask);
      // Formats with bit 0x400 set get the CMYK handle, the others the RGB handle; cases without a
      // transform pass null.
      CCodec_IccTransform* transform = c.transform ? (c.src & 0x400 ? kCmykTransform : kRgbTransform) : nullptr;
      const std::string what = "row index " + std::to_string(c.row_index) + " dest " + std::to_string(c.dest) +
                               " src " + std::to_string(c.src) + " width " + std::to_string(width);
      ASSERT_TRUE(dest->CompositeBitmap(0, 0, width, kHeight, src.get(), 0, 0, c.blend, c.clip ? &clip : nullptr,
                                        false, transform))
          << what;
      // The recorded requests are checked against this width, blend, transform and row count, and
      // against the case's kind, channel counts and op.
      ExpectRequests(width, c.blend, transform, kHeight, {c.kind, c.src_channels, c.dest_channels, c.op}, what);
    }
  }
}

}  // namespace
