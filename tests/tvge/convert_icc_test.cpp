// Conversions through ICC transforms of real profiles, held by the engine's codec module manager.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dib_test_util.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;

// Reads testdata/icc/<name>. A missing file is only a non-fatal expectation, so the result may be
// empty and the transform check at the end of SetUp then stops the test.
std::vector<uint8_t> LoadProfile(const char* name) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(tvtest::ReadFile(tvtest::TestdataDir() + "/icc/" + name, &bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The module's profile functions take 32-bit sizes, so the vector size is narrowed here.
uint32_t Size(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }

// Forwards to the real ICC module and records the pixel count of every row translation.
class RecordingIccModule : public ICodec_IccModule {
 public:
  // Does not take ownership of inner; every call goes straight to it, so transforms made through
  // the recorder stay valid for the real module.
  explicit RecordingIccModule(ICodec_IccModule* inner) : m_pInner(inner) {}
  uint32_t GetProfileColorSpace(ITV_FileRead* file) override { return m_pInner->GetProfileColorSpace(file); }
  uint32_t GetProfileColorSpace(const uint8_t* data, uint32_t size) override {
    return m_pInner->GetProfileColorSpace(data, size);
  }
  CCodec_IccTransform* CreateTransform(const CCodec_IccProfileDesc* src, const CCodec_IccProfileDesc* dst,
                                       const CCodec_IccProfileDesc* proof, uint32_t intent, uint32_t flags,
                                       uint32_t proof_intent, uint32_t proof_flags) override {
    return m_pInner->CreateTransform(src, dst, proof, intent, flags, proof_intent, proof_flags);
  }
  CCodec_IccTransform* CreateTransform_sRGB(const uint8_t* data, uint32_t size, int32_t components, int32_t intent,
                                            uint32_t format) override {
    return m_pInner->CreateTransform_sRGB(data, size, components, intent, format);
  }
  CCodec_IccTransform* CreateTransform_CMYK(const uint8_t* src, uint32_t src_size, int32_t components,
                                            const uint8_t* dst, uint32_t dst_size, int32_t intent, uint32_t src_format,
                                            uint32_t dst_format) override {
    return m_pInner->CreateTransform_CMYK(src, src_size, components, dst, dst_size, intent, src_format, dst_format);
  }
  void DestroyTransform(CCodec_IccTransform* transform) override { m_pInner->DestroyTransform(transform); }
  void Translate(CCodec_IccTransform* transform, const float* src, float* dst) override {
    m_pInner->Translate(transform, src, dst);
  }
  // Rows reach the module only through this call, so the recorded counts show how the converter
  // splits its work. The count is pushed before forwarding, which keeps the order of calls.
  void TranslateScanline(CCodec_IccTransform* transform, uint8_t* dest, const uint8_t* src, int32_t pixels) override {
    calls.push_back(pixels);
    m_pInner->TranslateScanline(transform, dest, src, pixels);
  }

  // Public so each test case can clear it and compare it with the expected sequence of pixel
  // counts.
  std::vector<int32_t> calls;

 private:
  ICodec_IccModule* m_pInner;
};

class ConvertIccTest : public testing::Test {
 public:
  // Profiles are loaded before any transform is made, because the transforms read the vectors'
  // bytes. The codec manager is attached to the engine module, which is where the converter looks
  // for the ICC module.
  void SetUp() override {
    TV_REQUIRE_TESTDATA();
    m_Cmyk = LoadProfile("default_cmyk.icc");
    m_OtherCmyk = LoadProfile("ps_cmyk.icc");
    m_Srgb = LoadProfile("sRGB.icc");
    m_Adobe = LoadProfile("compatibleWithAdobeRGB1998.icc");
    m_pCodecs = CCodec_ModuleManager::Create();
    ASSERT_NE(m_pCodecs, nullptr);
    ASSERT_NE(m_pCodecs->m_pIccModule, nullptr);
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    CTV_GEModule::Get()->SetCodecModule(m_pCodecs);
    // Kept apart from m_pIccModule so tests that swap or null the manager's module can put the
    // real one back, and so TearDown can destroy transforms.
    m_pIcc = m_pCodecs->m_pIccModule;
    // The engine's pixel layouts: RGB as blue, green, red (the swapped order), CMYK as cyan, magenta, yellow,
    // black.
    m_CmykToRgb = m_pIcc->CreateTransform_sRGB(m_Cmyk.data(), Size(m_Cmyk), 4, 0, 0);
    // The Adobe-compatible profile into sRGB. The swap flag makes the transform read and write
    // pixels in the engine's blue, green, red byte order.
    m_RgbToRgb = m_pIcc->CreateTransform_sRGB(m_Adobe.data(), Size(m_Adobe), 3, 0, CODEC_ICC_FORMAT_SWAP);
    // sRGB source bytes in swapped order, output in the default CMYK profile with unswapped cyan,
    // magenta, yellow, black bytes.
    m_RgbToCmyk = m_pIcc->CreateTransform_CMYK(m_Srgb.data(), Size(m_Srgb), 3, m_Cmyk.data(), Size(m_Cmyk), 0,
                                               CODEC_ICC_FORMAT_SWAP, 0);
    m_CmykToCmyk =
        m_pIcc->CreateTransform_CMYK(m_Cmyk.data(), Size(m_Cmyk), 4, m_OtherCmyk.data(), Size(m_OtherCmyk), 0, 0, 0);
    // Profiles given by data carry pointers into the loaded vectors. The gray side uses the
    // module's built-in profile with no data, so both gray transforms share one descriptor.
    CCodec_IccProfileDesc rgb = {0, CODEC_ICC_CS_RGB, CODEC_ICC_PROFILE_DATA, 0, m_Srgb.data(), Size(m_Srgb), 0};
    CCodec_IccProfileDesc cmyk = {0, CODEC_ICC_CS_CMYK, CODEC_ICC_PROFILE_DATA, 0, m_Cmyk.data(), Size(m_Cmyk), 0};
    CCodec_IccProfileDesc gray = {0, CODEC_ICC_CS_GRAY, CODEC_ICC_PROFILE_BUILTIN, 0, nullptr, 0, 2.2};
    m_RgbToGray = m_pIcc->CreateTransform(&rgb, &gray, nullptr, 0, 0, 0, 0);
    m_CmykToGray = m_pIcc->CreateTransform(&cmyk, &gray, nullptr, 0, 0, 0, 0);
    // One check for all six, so a failed profile or transform stops every test before any
    // conversion runs.
    ASSERT_TRUE(m_CmykToRgb && m_RgbToRgb && m_RgbToCmyk && m_CmykToCmyk && m_RgbToGray && m_CmykToGray);
  }

  void TearDown() override {
    // m_pIcc is still null when SetUp stopped before reaching it. Transforms are destroyed while
    // their module lives, then the engine module, which points at the manager, before the manager
    // itself.
    if (m_pIcc) {
      for (CCodec_IccTransform* t : {m_CmykToRgb, m_RgbToRgb, m_RgbToCmyk, m_CmykToCmyk}) m_pIcc->DestroyTransform(t);
    }
    CTV_GEModule::Destroy();
    CCodec_ModuleManager::Destroy(m_pCodecs);
  }

  // The bytes the engine hands to a transform for a source pixel: blue, green, red of RGB pixels and entries,
  // cyan, magenta, yellow, black of CMYK pixels and (byte-swapped) CMYK entries.
  std::vector<uint8_t> InputOf(const CTV_DIBSource& src, int x, int y) const {
    // A palette source holds indices, so the entry is what the transform sees. RGB bytes come out
    // low byte first, giving blue, green, red.
    uint32_t p = GetPixel(src, x, y);
    const bool palette = src.GetBPP() <= 8 && src.GetPalette();
    if (palette) p = src.GetPalette()[p];
    if (src.IsCmykImage()) {
      // CMYK palette entries keep cyan in the top byte, unlike CMYK pixels. The swap turns entry
      // 0x11223344 into 0x44332211, whose low byte 0x11 is then cyan.
      if (palette) p = __builtin_bswap32(p);
      return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
              static_cast<uint8_t>(p >> 24)};
    }
    return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)};
  }

  // One pixel translated alone.
  std::vector<uint8_t> Translate(CCodec_IccTransform* transform, const std::vector<uint8_t>& in, int out_bytes) const {
    // Zeroed and larger than any one-pixel output, so only out_bytes of it are compared.
    uint8_t out[16] = {};
    m_pIcc->TranslateScanline(transform, out, in.data(), 1);
    return std::vector<uint8_t>(out, out + out_bytes);
  }

  CCodec_ModuleManager* m_pCodecs = nullptr;
  ICodec_IccModule* m_pIcc = nullptr;
  std::vector<uint8_t> m_Cmyk, m_OtherCmyk, m_Srgb, m_Adobe;
  CCodec_IccTransform* m_CmykToRgb = nullptr;
  CCodec_IccTransform* m_RgbToRgb = nullptr;
  CCodec_IccTransform* m_RgbToCmyk = nullptr;
  CCodec_IccTransform* m_CmykToCmyk = nullptr;
  CCodec_IccTransform* m_RgbToGray = nullptr;
  CCodec_IccTransform* m_CmykToGray = nullptr;
};

// FillRandom sets the indices, and every one of the 2^bpp slots gets an entry: 2 for 1-bpp, 256
// for 8-bpp. RGB entries are forced opaque; CMYK entries keep all four random bytes, since all are
// ink.
BitmapPtr MakePaletteSource(TVDIB_Format format, int width, int height, uint32_t seed) {
  BitmapPtr src = MakeBitmap(width, height, format);
  FillRandom(*src, seed);
  std::mt19937 rng(seed);
  for (int i = 0; i < (1 << src->GetBPP()); ++i)
    src->SetPaletteEntry(i, src->IsCmykImage() ? rng() : rng() | 0xFF000000u);
  return src;
}

// Every pixel of the converted area is the source pixel translated alone, whatever the converter's row
// handling; the fourth byte of 32-bit RGB destinations keeps its value.
TEST_F(ConvertIccTest, PixelsAreTranslated) {
  // The transform is picked through a member pointer because the fixture's transforms exist only
  // after SetUp.
  const struct {
    TVDIB_Format src;
    bool palette;
    TVDIB_Format dest;
    CCodec_IccTransform* ConvertIccTest::*transform;
  } cases[] = {
      {TVDIB_Cmyk, false, TVDIB_Rgb, &ConvertIccTest::m_CmykToRgb},
      {TVDIB_Cmyka, false, TVDIB_Argb, &ConvertIccTest::m_CmykToRgb},
      {TVDIB_Rgb, false, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_Rgb32, false, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_Argb, false, TVDIB_Rgb32, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_Rgb, false, TVDIB_Argb, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_Rgb, false, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk},
      {TVDIB_Argb, false, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk},
      {TVDIB_Cmyk, false, TVDIB_Cmyka, &ConvertIccTest::m_CmykToCmyk},
      {TVDIB_Rgb, false, TVDIB_8bppMask, &ConvertIccTest::m_RgbToGray},
      {TVDIB_Rgb32, false, TVDIB_8bppMask, &ConvertIccTest::m_RgbToGray},
      {TVDIB_Cmyk, false, TVDIB_8bppMask, &ConvertIccTest::m_CmykToGray},
      {TVDIB_8bppRgb, true, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_1bppRgb, true, TVDIB_Rgb32, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_8bppCmyk, true, TVDIB_Argb, &ConvertIccTest::m_CmykToRgb},
      {TVDIB_1bppCmyk, true, TVDIB_Rgb, &ConvertIccTest::m_CmykToRgb},
      {TVDIB_8bppRgb, true, TVDIB_8bppMask, &ConvertIccTest::m_RgbToGray},
      {TVDIB_1bppCmyk, true, TVDIB_8bppMask, &ConvertIccTest::m_CmykToGray},
      {TVDIB_8bppRgba, true, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk},
      {TVDIB_1bppRgb, true, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk},
      {TVDIB_8bppCmyk, true, TVDIB_Cmyk, &ConvertIccTest::m_CmykToCmyk},
      {TVDIB_1bppCmyk, true, TVDIB_Cmyka, &ConvertIccTest::m_CmykToCmyk},
  };
  // The 300 by 3 area starts at (2,1) of a 305 by 5 source, so it ends inside the source (2+300 <
  // 305) and a wrong offset would show.
  const int kLeft = 2, kTop = 1, kWidth = 300, kHeight = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.src << " into 0x" << c.dest);
    BitmapPtr src = c.palette ? MakePaletteSource(c.src, 305, 5, 21) : MakeBitmap(305, 5, c.src);
    if (!c.palette) FillRandom(*src, 22);
    // The low byte of a format is its bit count: TVDIB_Rgb gives 24/8 = 3 bytes, TVDIB_Argb 4,
    // TVDIB_8bppMask 1.
    const int dest_bytes_pp = (c.dest & 0xFF) / 8;
    // Gray writes one byte and CMYK formats, marked by 0x400, four. RGB writes three colour bytes
    // even into 4-byte pixels.
    const int out_bytes = c.dest == TVDIB_8bppMask ? 1 : ((c.dest & 0x400) ? 4 : 3);
    const int pitch = kWidth * dest_bytes_pp;
    // Prefilled with 0x5A so a fourth byte the converter does not write can be told apart. The
    // pitch has no padding.
    std::vector<uint8_t> buf(static_cast<size_t>(pitch) * kHeight, 0x5A);
    ASSERT_TRUE(TV_ConvertBuffer(c.dest, buf.data(), pitch, kWidth, kHeight, src.get(), kLeft, kTop, nullptr,
                                 this->*c.transform));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* d = buf.data() + y * pitch + x * dest_bytes_pp;
        // Comparing with a lone-pixel translation means any row or block batching in the converter
        // must give the same bytes per pixel.
        ASSERT_EQ(std::vector<uint8_t>(d, d + out_bytes),
                  Translate(this->*c.transform, InputOf(*src, kLeft + x, kTop + y), out_bytes))
            << x << "," << y;
        // Only 32-bit RGB destinations have a byte outside the colour, and it must keep 0x5A even
        // for ARGB.
        if (dest_bytes_pp == 4 && out_bytes == 3) {
          ASSERT_EQ(d[3], 0x5A);
        }
      }
    }
  }
}

// Palette sources converted into palette formats keep their indices, and only the palette goes
// through the transform.
TEST_F(ConvertIccTest, PalettesAreTranslated) {
  const struct {
    TVDIB_Format src;
    TVDIB_Format dest;
    CCodec_IccTransform* ConvertIccTest::*transform;
  } cases[] = {
      {TVDIB_8bppRgb, TVDIB_8bppRgb, &ConvertIccTest::m_RgbToRgb},
      {TVDIB_1bppCmyk, TVDIB_8bppRgba, &ConvertIccTest::m_CmykToRgb},
      {TVDIB_8bppRgb, TVDIB_8bppCmyk, &ConvertIccTest::m_RgbToCmyk},
      {TVDIB_8bppCmyk, TVDIB_8bppCmyka, &ConvertIccTest::m_CmykToCmyk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.src << " into 0x" << c.dest);
    BitmapPtr src = MakePaletteSource(c.src, 20, 4, 31);
    BitmapPtr out(src->CloneConvert(c.dest, nullptr, this->*c.transform));
    ASSERT_TRUE(out);
    // The 0x400 bit marks CMYK formats, whose entries take four output bytes.
    const bool cmyk_dest = (c.dest & 0x400) != 0;
    for (int i = 0; i < src->GetPaletteSize(); ++i) {
      std::vector<uint8_t> in;
      const uint32_t e = src->GetPalette()[i];
      if (src->IsCmykImage()) {
        const uint32_t s = __builtin_bswap32(e);
        in = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
              static_cast<uint8_t>(s >> 24)};
      } else {
        in = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16)};
      }
      const std::vector<uint8_t> t = Translate(this->*c.transform, in, cmyk_dest ? 4 : 3);
      // A CMYK entry puts the first output byte, cyan, on top; an RGB entry is opaque with blue
      // low. For example t = {1,2,3} gives 0xFF030201.
      const uint32_t expected = cmyk_dest ? static_cast<uint32_t>(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3]
                                          : 0xFF000000u | t[2] << 16 | t[1] << 8 | t[0];
      ASSERT_EQ(out->GetPaletteEntry(i), expected) << i;
    }
    // Pixels are indices, so they must equal the source's unchanged.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(GetPixel(*out, x, y), GetPixel(*src, x, y));
  }
}

// Each channel is a multiple of 16 and the 16 by 16 grid yields 256 distinct colours; for example
// x=3, y=5 gives 0x405030. Reduction therefore keeps them all, and the managed palette must be the
// plain one translated entry by entry.
TEST_F(ConvertIccTest, ReducedPalettesAreTranslated) {
  BitmapPtr rgb = MakeBitmap(16, 16, TVDIB_Rgb);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) tvgetest::SetPixel(*rgb, x, y, (x * 0x10u) | (y * 0x1000u) | 0x400000u);
  // Built without a transform, this fixes the slot order that the managed conversions are expected
  // to share.
  BitmapPtr plain(rgb->CloneConvert(TVDIB_8bppRgb));
  BitmapPtr managed(rgb->CloneConvert(TVDIB_8bppRgb, nullptr, m_RgbToRgb));
  BitmapPtr cmyk_palette(rgb->CloneConvert(TVDIB_8bppCmyk, nullptr, m_RgbToCmyk));
  ASSERT_TRUE(plain && managed && cmyk_palette);
  for (int i = 0; i < 256; ++i) {
    const uint32_t e = plain->GetPaletteEntry(i);
    const std::vector<uint8_t> in = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8),
                                     static_cast<uint8_t>(e >> 16)};
    const std::vector<uint8_t> t = Translate(m_RgbToRgb, in, 3);
    ASSERT_EQ(managed->GetPaletteEntry(i), 0xFF000000u | t[2] << 16 | t[1] << 8 | t[0]) << i;
    const std::vector<uint8_t> k = Translate(m_RgbToCmyk, in, 4);
    ASSERT_EQ(cmyk_palette->GetPaletteEntry(i), static_cast<uint32_t>(k[0]) << 24 | k[1] << 16 | k[2] << 8 | k[3]);
  }
  // Translation touches only the palette, so indices match the plain reduction.
  tvgetest::ExpectSamePixels(*managed, *plain, 0, 0);

  // CMYK into a palette goes through a translated RGB copy of the area.
  BitmapPtr cmyk = MakeBitmap(12, 9, TVDIB_Cmyk);
  // Cyan takes 0, 0x40, 0x80 or 0xC0 from x and yellow takes 0, 0x40 or 0x80 from y, giving 12
  // colours, so the reduction loses nothing.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) tvgetest::SetPixel(*cmyk, x, y, 0x40u * (x % 4) | 0x400000u * (y % 3));
  BitmapPtr rgb_copy(cmyk->CloneConvert(TVDIB_Rgb, nullptr, m_CmykToRgb));
  BitmapPtr expected(rgb_copy->CloneConvert(TVDIB_8bppRgb));
  // Must equal translating to RGB first and then reducing, both in pixels and palette.
  BitmapPtr direct(cmyk->CloneConvert(TVDIB_8bppRgb, nullptr, m_CmykToRgb));
  ASSERT_TRUE(expected && direct);
  tvgetest::ExpectEqualBitmaps(*direct, *expected);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(direct->GetPaletteEntry(i), expected->GetPaletteEntry(i));
}

// Whole rows go to the module in one call where the source layout allows; palettes once; 32-bit RGB pixels,
// whose fourth byte is no colour, in blocks.
TEST_F(ConvertIccTest, RowWiseTranslation) {
  // The converter finds the module through the manager at each conversion, so swapping the pointer
  // routes every row through the recorder.
  RecordingIccModule recorder(m_pIcc);
  m_pCodecs->m_pIccModule = &recorder;
  const int kWidth = 300, kHeight = 4;
  // Four bytes a pixel at a pitch of kWidth*4 holds every destination in the table.
  std::vector<uint8_t> buf(static_cast<size_t>(kWidth) * 4 * kHeight);
  const struct {
    TVDIB_Format src;
    TVDIB_Format dest;
    CCodec_IccTransform* ConvertIccTest::*transform;
    std::vector<int32_t> calls;
  } cases[] = {
      {TVDIB_Rgb, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb, {300, 300, 300, 300}},
      {TVDIB_Cmyk, TVDIB_Rgb, &ConvertIccTest::m_CmykToRgb, {300, 300, 300, 300}},
      {TVDIB_Rgb32, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb, {300, 300, 300, 300}},
      {TVDIB_Rgb, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk, {300, 300, 300, 300}},
      {TVDIB_Cmyk, TVDIB_Cmyk, &ConvertIccTest::m_CmykToCmyk, {300, 300, 300, 300}},
      {TVDIB_Cmyk, TVDIB_8bppMask, &ConvertIccTest::m_CmykToGray, {300, 300, 300, 300}},
      {TVDIB_8bppRgb, TVDIB_Rgb, &ConvertIccTest::m_RgbToRgb, {256}},
      {TVDIB_8bppCmyk, TVDIB_Cmyk, &ConvertIccTest::m_CmykToCmyk, {256}},
      {TVDIB_Rgb32, TVDIB_Cmyk, &ConvertIccTest::m_RgbToCmyk, {128, 128, 44, 128, 128, 44, 128, 128, 44, 128, 128, 44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.src << " into 0x" << c.dest);
    // 8-bpp sources get a palette, which is then translated once as 256 entries. The other sources
    // stay unfilled, since only call counts matter.
    BitmapPtr src =
        (c.src & 0xFF) == 8 ? MakePaletteSource(c.src, kWidth, kHeight, 3) : MakeBitmap(kWidth, kHeight, c.src);
    recorder.calls.clear();
    ASSERT_TRUE(TV_ConvertBuffer(c.dest, buf.data(), kWidth * 4, kWidth, kHeight, src.get(), 0, 0, nullptr,
                                 this->*c.transform));
    // 32-bit RGB into CMYK is split into blocks of at most 128 pixels: 300 = 128 + 128 + 44 for
    // each of the 4 rows.
    EXPECT_EQ(recorder.calls, c.calls);
  }
  // Puts the real module back before recorder, a local, is destroyed.
  m_pCodecs->m_pIccModule = m_pIcc;
}

// First shows that the transform does change the output, so equality with the table later proves
// the transform was ignored.
TEST_F(ConvertIccTest, WithoutAnIccModuleTransformsAreDropped) {
  BitmapPtr src = MakeBitmap(9, 3, TVDIB_Cmyk);
  FillRandom(*src, 41);
  BitmapPtr managed(src->CloneConvert(TVDIB_Rgb, nullptr, m_CmykToRgb));
  BitmapPtr table(src->CloneConvert(TVDIB_Rgb));
  ASSERT_TRUE(managed && table);
  // 27 * 3 bytes covers the 27 pixels at three bytes each.
  EXPECT_NE(std::memcmp(managed->GetBuffer(), table->GetBuffer(), 27 * 3), 0);

  // With no module the transform pointer is still passed, and it must be ignored rather than used.
  m_pCodecs->m_pIccModule = nullptr;
  BitmapPtr no_module(src->CloneConvert(TVDIB_Rgb, nullptr, m_CmykToRgb));
  // A colour is returned unchanged when the manager has no ICC module.
  EXPECT_EQ(TV_ColorToArgb(0x11223344, 0, m_RgbToRgb), 0x11223344u);
  m_pCodecs->m_pIccModule = m_pIcc;
  // Second route to no module: the manager is detached from the engine while the module is still
  // set.
  CTV_GEModule::Get()->SetCodecModule(nullptr);
  BitmapPtr no_manager(src->CloneConvert(TVDIB_Rgb, nullptr, m_CmykToRgb));
  CTV_GEModule::Get()->SetCodecModule(m_pCodecs);
  ASSERT_TRUE(no_module && no_manager);
  tvgetest::ExpectEqualBitmaps(*no_module, *table);
  tvgetest::ExpectEqualBitmaps(*no_manager, *table);
}

TEST_F(ConvertIccTest, ColorToArgbTranslatesOneColour) {
  // 0x80123456 is read as blue 0x56, green 0x34, red 0x12. The result keeps alpha 0x80 and holds
  // the translated colour with blue low.
  const std::vector<uint8_t> rgb = Translate(m_RgbToRgb, {0x56, 0x34, 0x12}, 3);
  EXPECT_EQ(TV_ColorToArgb(0x80123456, 0, m_RgbToRgb), 0x80000000u | rgb[2] << 16 | rgb[1] << 8 | rgb[0]);
  // The CMYK colour gives its bytes with cyan on top, so 0x10203040 reaches the transform as 0x10,
  // 0x20, 0x30, 0x40. Bits 16..23 of the second argument supply alpha 0xC8.
  const std::vector<uint8_t> cmyk = Translate(m_CmykToRgb, {0x10, 0x20, 0x30, 0x40}, 3);
  EXPECT_EQ(TV_ColorToArgb(0x10203040, 0x00C80100, m_CmykToRgb), 0xC8000000u | cmyk[2] << 16 | cmyk[1] << 8 | cmyk[0]);
}

TEST_F(ConvertIccTest, RealProfilesGiveSensibleColours) {
  // White paper stays near white, full black ink near black.
  BitmapPtr src = MakeBitmap(2, 1, TVDIB_Cmyk);
  // No ink in any channel; the second pixel has 0xFF in the black byte only.
  tvgetest::SetPixel(*src, 0, 0, 0);
  tvgetest::SetPixel(*src, 1, 0, 0xFF000000);
  BitmapPtr out(src->CloneConvert(TVDIB_Rgb, nullptr, m_CmykToRgb));
  ASSERT_TRUE(out);
  // Bytes 0..2 are the first 3-byte output pixel and bytes 3..5 the second.
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(out->GetScanline(0)[k], 230);
    EXPECT_LT(out->GetScanline(0)[3 + k], 80);
  }
}

}  // namespace
