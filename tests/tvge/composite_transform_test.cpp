// Compositing through an ICC transform: the engine reaches the ICC module of its codec module manager, which
// here is a stand-in whose transforms are simple byte maps, so that the results can be stated exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dib_test_util.h"
#include "icc_stand_in.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_dib.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::MakeBitmap;

// The stand-in transforms, told apart by their handle.
enum : uintptr_t { kRgbToCmyk = 1, kCmykInvert = 2, kRgbToGray = 3 };

CCodec_IccTransform* Transform(uintptr_t kind) { return reinterpret_cast<CCodec_IccTransform*>(kind); }

class ByteMapIccModule : public tvgetest::ScanlineIccModule {
 public:
  // B, G, R -> C, M, Y, K = 255 - R, 255 - G, 255 - B, 0; C, M, Y, K -> each byte inverted; B, G, R -> gray B.
  void TranslateScanline(CCodec_IccTransform* transform, uint8_t* dest, const uint8_t* src, int32_t pixels) override {
    const uintptr_t kind = reinterpret_cast<uintptr_t>(transform);
    for (int32_t i = 0; i < pixels; ++i) {
      if (kind == kRgbToCmyk) {
        const uint8_t b = src[i * 3], g = src[i * 3 + 1], r = src[i * 3 + 2];
        dest[i * 4] = static_cast<uint8_t>(255 - r);
        dest[i * 4 + 1] = static_cast<uint8_t>(255 - g);
        dest[i * 4 + 2] = static_cast<uint8_t>(255 - b);
        dest[i * 4 + 3] = 0;
      } else if (kind == kCmykInvert) {
        for (int c = 0; c < 4; ++c) dest[i * 4 + c] = static_cast<uint8_t>(255 - src[i * 4 + c]);
      } else if (kind == kRgbToGray) {
        dest[i] = src[i * 3];
      }
    }
  }
};

struct ByteMapHolder {
  ByteMapIccModule stand_in_;
};

// The engine module with the stand-in ICC module, for the test's life.
class WithIccModule : public testing::Test, protected ByteMapHolder, protected tvgetest::EngineWithIccModule {
 protected:
  WithIccModule() : EngineWithIccModule(&stand_in_) {}
  void SetUp() override { ASSERT_TRUE(ok()); }
};

uint8_t Mix(int d, int s, int a) { return static_cast<uint8_t>((d * (255 - a) + s * a) / 255); }

TEST_F(WithIccModule, RgbSourcesOntoCmyk) {
  const int w = 70;
  BitmapPtr argb = MakeBitmap(w, 1, TVDIB_Argb);
  BitmapPtr rgb = MakeBitmap(w, 1, TVDIB_Rgb);
  tvgetest::FillRandom(*argb, 1);
  tvgetest::FillRandom(*rgb, 2);
  // ARGB onto opaque CMYK, Normal: each pixel's inks mixed in at its alpha.
  BitmapPtr cmyk = MakeBitmap(w, 1, TVDIB_Cmyk);
  tvgetest::FillRandom(*cmyk, 3);
  BitmapPtr before(cmyk->Clone());
  ASSERT_TRUE(cmyk->CompositeBitmap(0, 0, w, 1, argb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                    Transform(kRgbToCmyk)));
  for (int x = 0; x < w; ++x) {
    const uint8_t* s = argb->GetScanline(0) + x * 4;
    const uint8_t inks[4] = {uint8_t(255 - s[2]), uint8_t(255 - s[1]), uint8_t(255 - s[0]), 0};
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(cmyk->GetScanline(0)[x * 4 + c], Mix(before->GetScanline(0)[x * 4 + c], inks[c], s[3])) << x;
  }
  // RGB onto CMYKA, Normal, no clip: the translated row with alpha 255.
  BitmapPtr cmyka = MakeBitmap(w, 1, TVDIB_Cmyka);
  ASSERT_TRUE(cmyka->CompositeBitmap(0, 0, w, 1, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                     Transform(kRgbToCmyk)));
  for (int x = 0; x < w; ++x) {
    const uint8_t* s = rgb->GetScanline(0) + x * 3;
    EXPECT_EQ(tvgetest::GetPixel(*cmyka, x, 0),
              static_cast<uint32_t>((255 - s[2]) | (255 - s[1]) << 8 | (255 - s[0]) << 16));
    EXPECT_EQ(cmyka->GetAlphaMask()->GetScanline(0)[x], 255);
  }
}

TEST_F(WithIccModule, CmykOntoCmykAndRgbOntoGray) {
  const int w = 9;
  BitmapPtr src = MakeBitmap(w, 1, TVDIB_Cmyk);
  tvgetest::FillRandom(*src, 4);
  BitmapPtr dest = MakeBitmap(w, 1, TVDIB_Cmyk);
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, w, 1, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                    Transform(kCmykInvert)));
  for (int i = 0; i < w * 4; ++i) EXPECT_EQ(dest->GetScanline(0)[i], 255 - src->GetScanline(0)[i]);

  BitmapPtr rgb = MakeBitmap(w, 1, TVDIB_Rgb32);
  tvgetest::FillRandom(*rgb, 5);
  BitmapPtr gray = MakeBitmap(w, 1, TVDIB_8bppRgb);
  ASSERT_TRUE(gray->CompositeBitmap(0, 0, w, 1, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                    Transform(kRgbToGray)));
  for (int x = 0; x < w; ++x) EXPECT_EQ(gray->GetScanline(0)[x], rgb->GetScanline(0)[x * 4]);
}

TEST_F(WithIccModule, MaskColourAndPaletteOntoCmyk) {
  // An RGB colour onto CMYK is taken through the transform.
  BitmapPtr mask = MakeBitmap(2, 1, TVDIB_8bppMask);
  std::memset(mask->GetScanline(0), 255, 2);
  BitmapPtr cmyk = MakeBitmap(2, 1, TVDIB_Cmyk);
  ASSERT_TRUE(cmyk->CompositeMask(0, 0, 2, 1, mask.get(), 0xFF102030, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0,
                                  Transform(kRgbToCmyk)));
  EXPECT_EQ(tvgetest::GetPixel(*cmyk, 1, 0), static_cast<uint32_t>((255 - 0x10) | (255 - 0x20) << 8 | (255 - 0x30) << 16));
  // A palette entry is translated once; the CMYK row takes its inks.
  BitmapPtr pal = MakeBitmap(2, 1, TVDIB_8bppRgb);
  pal->SetPaletteEntry(7, 0xFF405060);
  pal->GetScanline(0)[0] = 7;
  pal->GetScanline(0)[1] = 7;
  ASSERT_TRUE(cmyk->CompositeBitmap(0, 0, 2, 1, pal.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                    Transform(kRgbToCmyk)));
  EXPECT_EQ(tvgetest::GetPixel(*cmyk, 0, 0), static_cast<uint32_t>((255 - 0x40) | (255 - 0x50) << 8 | (255 - 0x60) << 16));
}

TEST(CompositeWithoutIccModule, TransformIsIgnored) {
  // Without an engine module (or without its ICC module) a transform argument means no colour management, so
  // an RGB source onto CMYK is refused as without one.
  BitmapPtr rgb = MakeBitmap(2, 1, TVDIB_Rgb);
  BitmapPtr cmyk = MakeBitmap(2, 1, TVDIB_Cmyk);
  EXPECT_FALSE(cmyk->CompositeBitmap(0, 0, 2, 1, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, false,
                                     Transform(kRgbToCmyk)));
}

}  // namespace
