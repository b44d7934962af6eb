/*
 * Tests the ICC module: it finds a profile's colour space from bytes or a stream, builds direct
 * transforms to sRGB or to a CMYK profile, and translates 8-bit scanlines and float pixels. The
 * direct tests check which component counts are accepted and how the swap flag reorders bytes.
 * Descriptor-based transforms are shared through a profile cache whose size GetCachedProfileCount
 * reports. The fixture loads five profiles from the test data and creates one module per test,
 * deleted in TearDown. The IccMemory tests run under a RecordingHeap to count allocations, make
 * them fail on purpose and check that every block is given back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/recording_heap.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

namespace {

// A failed read is reported as a non-fatal failure naming the file, and the test goes on with
// whatever bytes were returned.
std::vector<uint8_t> LoadProfile(const char* name) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(tvtest::ReadFile(tvtest::TestdataDir() + "/icc/" + name, &bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The module takes sizes as 32-bit counts.
uint32_t Size(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }

// Every test here reads real profiles from the outside material.
class IccTest : public testing::Test {
 protected:
  void SetUp() override {
    TV_REQUIRE_TESTDATA();
    m_Cmyk = LoadProfile("default_cmyk.icc");
    m_OtherCmyk = LoadProfile("ps_cmyk.icc");
    m_Srgb = LoadProfile("sRGB.icc");
    m_Gray = LoadProfile("Gray.icc");
    m_Lab = LoadProfile("lab.icc");
    m_Module = new CCodec_IccModule;
    ASSERT_NE(nullptr, m_Module);
  }
  void TearDown() override { delete m_Module; }

  CCodec_IccModule* m_Module = nullptr;
  std::vector<uint8_t> m_Cmyk, m_OtherCmyk, m_Srgb, m_Gray, m_Lab;
};

TEST_F(IccTest, ColorSpaceOfProfileBytes) {
  struct Case {
    const char* file;
    uint32_t space;
  };
  const Case cases[] = {
      {"default_cmyk.icc", CODEC_ICC_CS_CMYK}, {"ps_cmyk.icc", CODEC_ICC_CS_CMYK},
      {"sRGB.icc", CODEC_ICC_CS_RGB},          {"compatibleWithAdobeRGB1998.icc", CODEC_ICC_CS_RGB},
      {"Gray.icc", CODEC_ICC_CS_GRAY},         {"default_gray.icc", CODEC_ICC_CS_GRAY},
      {"lab.icc", CODEC_ICC_CS_LAB},           {"ITULab.icc", CODEC_ICC_CS_LAB},
  };
  // Two profiles per colour space, each expected to give its own colour space constant.
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = LoadProfile(c.file);
    EXPECT_EQ(c.space, m_Module->GetProfileColorSpace(bytes.data(), Size(bytes))) << c.file;
  }

  const uint8_t text[] = "this is not a colour profile, only some words that are long enough";
  // Text, a profile cut to 100 bytes (less than the 128-byte ICC header) and a null buffer all
  // give 0.
  EXPECT_EQ(0u, m_Module->GetProfileColorSpace(text, sizeof(text)));
  EXPECT_EQ(0u, m_Module->GetProfileColorSpace(m_Cmyk.data(), 100));  // cut short inside the header
  EXPECT_EQ(0u, m_Module->GetProfileColorSpace(nullptr, 0));
}

TEST_F(IccTest, ColorSpaceOfProfileStream) {
  ITV_FileRead* stream = TV_CreateMemoryStream(m_Cmyk.data(), m_Cmyk.size());
  ASSERT_NE(nullptr, stream);
  // The stream overload is called through the ICodec_IccModule interface pointer.
  ICodec_IccModule* module = m_Module;
  EXPECT_EQ(static_cast<uint32_t>(CODEC_ICC_CS_CMYK), module->GetProfileColorSpace(stream));
  stream->Release();

  // 300 bytes of one repeated value: longer than a header, yet no profile.
  uint8_t garbage[300];
  std::memset(garbage, 0x5A, sizeof(garbage));
  stream = TV_CreateMemoryStream(garbage, sizeof(garbage));
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(0u, module->GetProfileColorSpace(stream));
  stream->Release();

  ITV_MemoryStream* empty = TV_CreateMemoryStream(true);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, module->GetProfileColorSpace(empty));
  empty->Release();
  // The cast selects the stream overload for a null argument, which must also give 0.
  EXPECT_EQ(0u, module->GetProfileColorSpace(static_cast<ITV_FileRead*>(nullptr)));
}

// A CMYK source through the sRGB transform comes out as 3 bytes a pixel, blue first.
TEST_F(IccTest, CmykToSrgbWritesBlueGreenRed) {
  CCodec_IccTransform* transform = m_Module->CreateTransform_sRGB(m_Cmyk.data(), Size(m_Cmyk), 4, 0, 0);
  ASSERT_NE(nullptr, transform);
  // Four CMYK pixels of 4 bytes each: no ink, full cyan, full yellow, full black.
  const uint8_t cmyk[] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
  // 12 bytes of output plus 4 guard bytes set to 0xEE that must stay untouched.
  uint8_t bgr[4 * 3 + 4];
  std::memset(bgr, 0xEE, sizeof(bgr));
  m_Module->TranslateScanline(transform, bgr, cmyk, 4);
  // No ink: white.
  EXPECT_GE(bgr[0], 250);
  EXPECT_GE(bgr[1], 250);
  EXPECT_GE(bgr[2], 250);
  // Cyan: much blue, no red.
  EXPECT_GT(bgr[3], 200);
  // bgr[5] is the red byte of the second pixel.
  EXPECT_LT(bgr[5], 40);
  // Yellow: much red and green, little blue.
  EXPECT_LT(bgr[6], 60);
  EXPECT_GT(bgr[7], 200);
  EXPECT_GT(bgr[8], 200);
  // Black ink: dark gray.
  EXPECT_LT(bgr[9], 80);
  EXPECT_LT(bgr[10], 80);
  EXPECT_LT(bgr[11], 80);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(0xEE, bgr[i]) << "written past the pixels at " << i;

  // In place, as the engine converts palettes.
  uint8_t inPlace[8] = {255, 0, 0, 0, 0, 0, 0, 0};
  m_Module->TranslateScanline(transform, inPlace, inPlace, 2);
  // The cyan pixel must match the earlier out-of-place result exactly.
  EXPECT_EQ(0, std::memcmp(inPlace, bgr + 3, 3));
  EXPECT_GE(inPlace[3], 250);
  m_Module->DestroyTransform(transform);
}

TEST_F(IccTest, RgbSourceOrderFollowsTheSwapFlag) {
  CCodec_IccTransform* rgb = m_Module->CreateTransform_sRGB(m_Srgb.data(), Size(m_Srgb), 3, 0, 0);
  // With the 0x400 swap flag the source is read as B, G, R; the output is B, G, R for both
  // transforms.
  CCodec_IccTransform* bgr = m_Module->CreateTransform_sRGB(m_Srgb.data(), Size(m_Srgb), 3, 0, 0x400);
  ASSERT_NE(nullptr, rgb);
  ASSERT_NE(nullptr, bgr);
  const uint8_t red[3] = {255, 0, 0};
  uint8_t out[3];
  m_Module->TranslateScanline(rgb, out, red, 1);  // read as R, G, B: red
  EXPECT_LE(out[0], 2);
  EXPECT_GE(out[2], 253);
  m_Module->TranslateScanline(bgr, out, red, 1);  // read as B, G, R: blue
  EXPECT_GE(out[0], 253);
  EXPECT_LE(out[2], 2);
  m_Module->DestroyTransform(rgb);
  m_Module->DestroyTransform(bgr);
  // DestroyTransform also accepts null.
  m_Module->DestroyTransform(nullptr);
}

TEST_F(IccTest, DirectTransformsCheckColorSpaceAgainstComponents) {
  struct Case {
    const char* what;
    const std::vector<uint8_t>* src;
    int32_t components;
    const std::vector<uint8_t>* dst;  // null: to sRGB
    bool accepted;
  };
  // Gray takes 1 or 2 components but not 3, Lab needs 3, RGB rejects 0 and 16, and
  // CreateTransform_CMYK needs a CMYK destination profile whatever the source.
  const Case cases[] = {
      {"gray, 1 component", &m_Gray, 1, nullptr, true},
      {"gray, 2 components", &m_Gray, 2, nullptr, true},
      {"gray, 3 components", &m_Gray, 3, nullptr, false},
      {"CMYK, 4 components", &m_Cmyk, 4, nullptr, true},
      {"RGB, 3 components", &m_Srgb, 3, nullptr, true},
      {"Lab, 3 components", &m_Lab, 3, nullptr, true},
      {"Lab, 2 components", &m_Lab, 2, nullptr, false},
      {"RGB, 0 components", &m_Srgb, 0, nullptr, false},
      {"RGB, 16 components", &m_Srgb, 16, nullptr, false},
      {"CMYK to CMYK", &m_Cmyk, 4, &m_OtherCmyk, true},
      {"CMYK to RGB as a CMYK destination", &m_Cmyk, 4, &m_Srgb, false},
      {"CMYK to gray as a CMYK destination", &m_Cmyk, 4, &m_Gray, false},
      {"RGB to Lab as a CMYK destination", &m_Srgb, 3, &m_Lab, false},
  };
  for (const Case& c : cases) {
    CCodec_IccTransform* transform =
        c.dst ? m_Module->CreateTransform_CMYK(c.src->data(), Size(*c.src), c.components, c.dst->data(),
                                               Size(*c.dst), 0, 0, 0)
              : m_Module->CreateTransform_sRGB(c.src->data(), Size(*c.src), c.components, 0, 0);
    EXPECT_EQ(c.accepted, transform != nullptr) << c.what;
    // Rejected cases pass null here.
    m_Module->DestroyTransform(transform);
  }
  const uint8_t text[] = "not a profile";
  EXPECT_EQ(nullptr, m_Module->CreateTransform_sRGB(text, sizeof(text), 3, 0, 0));
  EXPECT_EQ(nullptr, m_Module->CreateTransform_sRGB(nullptr, 0, 3, 0, 0));
  // A CMYK destination needs its profile bytes.
  EXPECT_EQ(nullptr, m_Module->CreateTransform_CMYK(m_Cmyk.data(), Size(m_Cmyk), 4, nullptr, 0, 0, 0, 0));
}

TEST_F(IccTest, CmykDestinationOrderFollowsTheSwapFlag) {
  CCodec_IccTransform* cmyk =
      m_Module->CreateTransform_CMYK(m_Srgb.data(), Size(m_Srgb), 3, m_Cmyk.data(), Size(m_Cmyk), 0, 0, 0);
  CCodec_IccTransform* kymc =
      m_Module->CreateTransform_CMYK(m_Srgb.data(), Size(m_Srgb), 3, m_Cmyk.data(), Size(m_Cmyk), 0, 0, 0x400);
  ASSERT_NE(nullptr, cmyk);
  ASSERT_NE(nullptr, kymc);
  // With the flag the four output bytes come out reversed, so a[i] equals b[3 - i] for each i.
  const uint8_t cyanish[3] = {0, 160, 230};  // R, G, B
  uint8_t a[4], b[4];
  m_Module->TranslateScanline(cmyk, a, cyanish, 1);
  m_Module->TranslateScanline(kymc, b, cyanish, 1);
  EXPECT_GT(a[0], 150);  // much cyan
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[3 - i]) << i;
  m_Module->DestroyTransform(cmyk);
  m_Module->DestroyTransform(kymc);
}

TEST_F(IccTest, TranslateClampsSourceValues) {
  CCodec_IccTransform* transform = m_Module->CreateTransform_sRGB(m_Srgb.data(), Size(m_Srgb), 3, 0, 0);
  ASSERT_NE(nullptr, transform);
  struct Case {
    float in[3];
    float out[3];
  };
  // Inputs are clamped to 0..1 and NaN counts as 0, so {1.5, -0.2, 0} gives {1, 0, 0}; float
  // results keep R, G, B order. The tolerance is about 0.01.
  const Case cases[] = {
      {{1.5f, -0.2f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}},
      {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    float out[3] = {-1, -1, -1};
    m_Module->Translate(transform, c.in, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.out[i], out[i], 2.5f / 255) << "component " << i;
  }
  m_Module->DestroyTransform(transform);
}

TEST_F(IccTest, TranslateFromLabAndIntoCmyk) {
  CCodec_IccTransform* lab = m_Module->CreateTransform_sRGB(m_Lab.data(), Size(m_Lab), 3, 0, 0);
  ASSERT_NE(nullptr, lab);
  // Lab input is in its own units: L 100 is white and L 0 black, each mapping to three equal sRGB
  // values.
  const float white[3] = {100.0f, 0.0f, 0.0f};
  const float black[3] = {0.0f, 0.0f, 0.0f};
  float out[3];
  m_Module->Translate(lab, white, out);
  for (float v : out) EXPECT_NEAR(1.0f, v, 0.02f);
  m_Module->Translate(lab, black, out);
  for (float v : out) EXPECT_NEAR(0.0f, v, 0.02f);
  m_Module->DestroyTransform(lab);

  CCodec_IccTransform* cmyk =
      m_Module->CreateTransform_CMYK(m_Cmyk.data(), Size(m_Cmyk), 4, m_Cmyk.data(), Size(m_Cmyk), 1, 0, 0);
  ASSERT_NE(nullptr, cmyk);
  const float magenta[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  float ink[4] = {-1, -1, -1, -1};
  m_Module->Translate(cmyk, magenta, ink);
  EXPECT_NEAR(0.0f, ink[0], 0.05f);
  EXPECT_NEAR(1.0f, ink[1], 0.05f);
  EXPECT_NEAR(0.0f, ink[2], 0.05f);
  EXPECT_NEAR(0.0f, ink[3], 0.05f);
  m_Module->DestroyTransform(cmyk);
}

TEST_F(IccTest, NullTransformDoesNothing) {
  uint8_t dest[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t src[6] = {9, 9, 9, 9, 9, 9};
  m_Module->TranslateScanline(nullptr, dest, src, 2);
  const uint8_t unchanged[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(dest, unchanged, sizeof(dest)));
  float out[3] = {7, 7, 7};
  const float in[3] = {0.5f, 0.5f, 0.5f};
  m_Module->Translate(nullptr, in, out);
  EXPECT_EQ(7.0f, out[0]);
}

// Descriptor pointing at bytes the caller owns, so the vector must outlive every CreateTransform
// call using it; format 0x400 swaps byte order as in the direct transforms.
CCodec_IccProfileDesc DataDesc(uint32_t space, const std::vector<uint8_t>& bytes, uint32_t format = 0) {
  CCodec_IccProfileDesc desc = {};
  desc.m_nColorSpace = space;
  desc.m_nKind = CODEC_ICC_PROFILE_DATA;
  desc.m_dwFormat = format;
  desc.m_pProfileData = bytes.data();
  desc.m_dwProfileSize = Size(bytes);
  return desc;
}

// Descriptor for a profile the module builds itself; gamma defaults to 0.
CCodec_IccProfileDesc BuiltinDesc(uint32_t space, double gamma = 0.0) {
  CCodec_IccProfileDesc desc = {};
  desc.m_nColorSpace = space;
  desc.m_nKind = CODEC_ICC_PROFILE_BUILTIN;
  desc.m_Gamma = gamma;
  return desc;
}

TEST_F(IccTest, CachedTransformsAreSharedByEqualRequests) {
  const CCodec_IccProfileDesc src = DataDesc(CODEC_ICC_CS_CMYK, m_Cmyk);
  const CCodec_IccProfileDesc dst = BuiltinDesc(CODEC_ICC_CS_RGB);
  CCodec_IccTransform* first = m_Module->CreateTransform(&src, &dst, nullptr, 0, 0, 0, 0);
  ASSERT_NE(nullptr, first);
  // Two cached profiles: the CMYK bytes and the built-in RGB.
  EXPECT_EQ(2, m_Module->GetCachedProfileCount());

  // The same bytes in another buffer are the same profile.
  const std::vector<uint8_t> copy = m_Cmyk;
  const CCodec_IccProfileDesc sameSrc = DataDesc(CODEC_ICC_CS_CMYK, copy);
  // Lookup goes by content: a copy at another address yields the same transform pointer and adds
  // no profile.
  EXPECT_EQ(first, m_Module->CreateTransform(&sameSrc, &dst, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(2, m_Module->GetCachedProfileCount());

  // A proofing descriptor without a profile means no proofing: the same transform.
  CCodec_IccProfileDesc none = {};
  EXPECT_EQ(first, m_Module->CreateTransform(&sameSrc, &dst, &none, 0, 0, 0, 0));

  // Another intent is another transform over the same profiles.
  CCodec_IccTransform* perceptual = m_Module->CreateTransform(&src, &dst, nullptr, 1, 0, 0, 0);
  ASSERT_NE(nullptr, perceptual);
  EXPECT_NE(first, perceptual);
  EXPECT_EQ(2, m_Module->GetCachedProfileCount());

  // The cached transform writes B, G, R for a CMYK pixel.
  const uint8_t noInk[4] = {0, 0, 0, 0};
  uint8_t bgr[3] = {0, 0, 0};
  m_Module->TranslateScanline(first, bgr, noInk, 1);
  // bgr[0] is blue; no ink gives white.
  EXPECT_GE(bgr[0], 250);
}

TEST_F(IccTest, OneProfileAsSourceAndDestinationIsCachedTwice) {
  const CCodec_IccProfileDesc desc = DataDesc(CODEC_ICC_CS_RGB, m_Srgb);
  CCodec_IccTransform* transform = m_Module->CreateTransform(&desc, &desc, nullptr, 0, 0, 0, 0);
  ASSERT_NE(nullptr, transform);
  // The descriptor is cached once as source and once as destination, so two entries.
  EXPECT_EQ(2, m_Module->GetCachedProfileCount());
  EXPECT_EQ(transform, m_Module->CreateTransform(&desc, &desc, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(2, m_Module->GetCachedProfileCount());

  // Swapped B, G, R in and R, G, B out.
  const CCodec_IccProfileDesc swapped = DataDesc(CODEC_ICC_CS_RGB, m_Srgb, 0x400);
  CCodec_IccTransform* toRgb = m_Module->CreateTransform(&desc, &swapped, nullptr, 0, 0, 0, 0);
  ASSERT_NE(nullptr, toRgb);
  EXPECT_NE(transform, toRgb);
  const uint8_t blueFirst[3] = {200, 100, 10};
  uint8_t out[3];
  m_Module->TranslateScanline(toRgb, out, blueFirst, 1);
  // Blue 200, green 100, red 10 read as B, G, R come out as 10, 100, 200 in R, G, B order, each
  // within 2 since both sides use one profile.
  EXPECT_NEAR(10, out[0], 2);
  EXPECT_NEAR(100, out[1], 2);
  EXPECT_NEAR(200, out[2], 2);
}

TEST_F(IccTest, BuiltinGrayProfilesAreKeyedByGamma) {
  const CCodec_IccProfileDesc src = DataDesc(CODEC_ICC_CS_RGB, m_Srgb);
  const CCodec_IccProfileDesc gray22 = BuiltinDesc(CODEC_ICC_CS_GRAY, 2.2);
  const CCodec_IccProfileDesc gray10 = BuiltinDesc(CODEC_ICC_CS_GRAY, 1.0);
  CCodec_IccTransform* a = m_Module->CreateTransform(&src, &gray22, nullptr, 0, 0, 0, 0);
  CCodec_IccTransform* b = m_Module->CreateTransform(&src, &gray10, nullptr, 0, 0, 0, 0);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  // sRGB plus one built-in gray per gamma makes three profiles.
  EXPECT_EQ(3, m_Module->GetCachedProfileCount());
  EXPECT_EQ(a, m_Module->CreateTransform(&src, &gray22, nullptr, 0, 0, 0, 0));

  // One gray component out: white stays white, mid-gray differs with the gamma.
  const float white[3] = {1, 1, 1};
  const float mid[3] = {0.5f, 0.5f, 0.5f};
  float outA = -1, outB = -1;
  m_Module->Translate(a, white, &outA);
  EXPECT_NEAR(1.0f, outA, 0.01f);
  m_Module->Translate(a, mid, &outA);
  m_Module->Translate(b, mid, &outB);
  // Mid-gray must differ by more than 0.05 between gamma 2.2 and 1.0.
  EXPECT_GT(std::fabs(outA - outB), 0.05f);
}

TEST_F(IccTest, CachedTransformFailures) {
  const CCodec_IccProfileDesc rgb = DataDesc(CODEC_ICC_CS_RGB, m_Srgb);
  CCodec_IccProfileDesc none = {};
  // A zero descriptor on either side, or a null source, gives no transform.
  EXPECT_EQ(nullptr, m_Module->CreateTransform(&none, &rgb, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(nullptr, m_Module->CreateTransform(&rgb, &none, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(nullptr, m_Module->CreateTransform(nullptr, &rgb, nullptr, 0, 0, 0, 0));

  // Bytes that are no profile are remembered as such, and asked again give null again.
  const std::vector<uint8_t> text(200, 'x');
  const CCodec_IccProfileDesc bad = DataDesc(CODEC_ICC_CS_RGB, text);
  EXPECT_EQ(nullptr, m_Module->CreateTransform(&bad, &rgb, nullptr, 0, 0, 0, 0));
  // The count after the first failure is the baseline: asking again adds nothing.
  const int cached = m_Module->GetCachedProfileCount();
  EXPECT_EQ(nullptr, m_Module->CreateTransform(&bad, &rgb, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(cached, m_Module->GetCachedProfileCount());
}

// A Lab destination gives three 64-bit floats a pixel; Translate reads them whole (three components come out in
// reverse order, as for B, G, R).
TEST_F(IccTest, TranslateIntoWideDestination) {
  const CCodec_IccProfileDesc src = DataDesc(CODEC_ICC_CS_RGB, m_Srgb);
  const CCodec_IccProfileDesc dst = DataDesc(CODEC_ICC_CS_LAB, m_Lab);
  CCodec_IccTransform* transform = m_Module->CreateTransform(&src, &dst, nullptr, 1, 0, 0, 0);
  ASSERT_NE(nullptr, transform);
  const float white[3] = {1, 1, 1};
  float out[3] = {-1, -1, -1};
  // White must land at L near 100 with a and b near 0, read from the wide Lab values.
  m_Module->Translate(transform, white, out);
  EXPECT_NEAR(0.0f, out[0], 1.0f);    // b
  EXPECT_NEAR(0.0f, out[1], 1.0f);    // a
  EXPECT_NEAR(100.0f, out[2], 1.0f);  // L
}

// Little CMS takes every block from the core memory manager and gives each one back.
TEST(IccMemory, LittleCmsAllocatesThroughTheCoreManager) {
  TV_REQUIRE_TESTDATA();
  const std::vector<uint8_t> cmyk = LoadProfile("default_cmyk.icc");
  tvtest::RecordingHeap heap;
  CCodec_IccModule* module = new CCodec_IccModule;
  ASSERT_NE(nullptr, module);
  CCodec_IccTransform* transform = module->CreateTransform_sRGB(cmyk.data(), Size(cmyk), 4, 0, 0);
  ASSERT_NE(nullptr, transform);
  // Building one CMYK to sRGB transform takes more than 20 allocations through the recording heap.
  EXPECT_GT(heap.allocations().size(), 20u);
  module->DestroyTransform(transform);
  delete module;
  // Every block, including the module's own, is back once transform and module are gone.
  EXPECT_EQ(0, heap.live());
}

// Whichever allocation fails, creation gives null or a working transform, and nothing leaks. (The profile pairs
// are ones whose failed transform builds Little CMS itself cleans up after; it does not for every pair.)
TEST(IccMemory, EveryAllocationFailureIsSurvived) {
  TV_REQUIRE_TESTDATA();
  const std::vector<uint8_t> gray = LoadProfile("Gray.icc");
  const std::vector<uint8_t> otherGray = LoadProfile("default_gray.icc");
  const std::vector<uint8_t> cmyk = LoadProfile("ps_cmyk.icc");
  const std::vector<uint8_t> otherCmyk = LoadProfile("default_cmyk.icc");
  bool succeeded = false;
  // Each pass lets `successes` allocations through and fails the next, for up to 5000 passes. It
  // stops at the first pass where both transforms were built with no allocation failing, that is,
  // once the fail point lies past every allocation.
  for (int successes = 0; successes < 5000 && !succeeded; ++successes) {
    tvtest::RecordingHeap heap;
    heap.FailAfter(successes);
    CCodec_IccModule* module = new CCodec_IccModule;
    if (!module) continue;
    CCodec_IccProfileDesc src = {};
    src.m_nColorSpace = CODEC_ICC_CS_GRAY;
    src.m_nKind = CODEC_ICC_PROFILE_DATA;
    src.m_pProfileData = gray.data();
    src.m_dwProfileSize = Size(gray);
    // Same gray source, with another gray profile as destination.
    CCodec_IccProfileDesc dst = src;
    dst.m_pProfileData = otherGray.data();
    dst.m_dwProfileSize = Size(otherGray);
    CCodec_IccTransform* cached = module->CreateTransform(&src, &dst, nullptr, 0, 0, 0, 0);
    CCodec_IccTransform* direct =
        module->CreateTransform_CMYK(cmyk.data(), Size(cmyk), 4, otherCmyk.data(), Size(otherCmyk), 0, 0, 0);
    if (cached) {
      const uint8_t white = 255;
      uint8_t out = 0;
      module->TranslateScanline(cached, &out, &white, 1);
      // A cached transform that did get built must still map gray 255 to at least 250.
      EXPECT_GE(out, 250);
    }
    if (direct) {
      const uint8_t noInk[4] = {0, 0, 0, 0};
      uint8_t out[4] = {9, 9, 9, 9};
      module->TranslateScanline(direct, out, noInk, 1);
      // No ink in, no ink out: the four ink bytes sum to at most 8.
      EXPECT_LE(out[0] + out[1] + out[2] + out[3], 8);
    }
    succeeded = cached && direct && heap.failures() == 0;
    // Only the direct transform is destroyed; the cached one is left to the module, and the check
    // below expects deleting the module to free it.
    module->DestroyTransform(direct);
    delete module;
    // Every pass, whether allocations failed or not, must end with no live blocks.
    EXPECT_EQ(0, heap.live()) << "after " << successes << " successful allocations";
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
