// The system font info over GDI on the fixture font folder: the installed-font list it reports to the mapper, the
// fonts MapFont makes (standard names, charset and pitch rules, the face check with its exceptions, the Japanese,
// Chinese and Korean substitutes), and the font data, names and charsets it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "standin/codepage.h"
#include "standin/fonts.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/windows/tv_win32_fontinfo.h"

namespace {

std::vector<std::string> Strings(const CTV_ObjectArray<CTV_ByteString>& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) out.push_back(list.GetAt(i)->GetCStr());
  return out;
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

class FontInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin::UseFontFolder(TV_FIXTURE_FONTS_DIR));
    mgr_ = new CTV_FontMgr;
    info_ = static_cast<CWin32FontInfo*>(TV_CreateDefaultFontInfo());
    ASSERT_NE(info_, nullptr);
    ASSERT_NE(info_->m_hDC, nullptr);
    mgr_->SetSystemFontInfo(info_);
  }
  void TearDown() override {
    delete mgr_;  // the mapper releases the font info
    TVStandin_SetACP(65001);
    standin::UseFontFolder(nullptr);
  }
  CTV_FontMapper* Mapper() { return mgr_->GetMapper(); }

  // The face a MapFont result was given (empty for none), and the font deleted.
  std::string Map(const char* name, int charset, int weight = 400, int italic = 0, int pitchFamily = 0,
                  int* exact = nullptr) {
    int unused = 0;
    void* font = info_->MapFont(weight, italic, charset, pitchFamily, name, exact ? exact : &unused);
    if (!font) return std::string();
    CTV_ByteString face;
    EXPECT_TRUE(info_->GetFaceName(font, face));
    lastCharset_ = -1;
    info_->GetFontCharset(font, lastCharset_);
    HGDIOBJ old = SelectObject(info_->m_hDC, static_cast<HFONT>(font));
    TEXTMETRICA tm;
    std::memset(&tm, 0, sizeof(tm));
    GetTextMetricsA(info_->m_hDC, &tm);
    lastWeight_ = tm.tmWeight;
    lastItalic_ = tm.tmItalic;
    SelectObject(info_->m_hDC, old);
    info_->DeleteFont(font);
    return face.GetCStr();
  }

  CTV_FontMgr* mgr_ = nullptr;
  CWin32FontInfo* info_ = nullptr;
  int lastCharset_ = -1;
  int lastWeight_ = 0;
  int lastItalic_ = 0;
};

TEST_F(FontInfoTest, EnumerationFillsTheInstalledListAndCharsets) {
  Mapper()->LoadInstalledFonts();
  const std::vector<std::string> fonts = Strings(Mapper()->GetInstalledFonts());
  for (const char* name : {"Arial", "Courier New", "Times New Roman", "Symbol", "MS Mincho", "MS Gothic",
                           "MS PGothic", "MS UI Gothic", "SimSun", "KaiTi", "PMingLiU", "Gulim", "C059"})
    EXPECT_TRUE(Has(fonts, name)) << name;
  // Vertical faces and raster fonts are left out; every face is listed once, whatever its charsets.
  EXPECT_FALSE(Has(fonts, "@Fixture Vertical"));
  EXPECT_FALSE(Has(fonts, "Fixture Raster"));
  int mincho = 0;
  for (const std::string& s : fonts) mincho += s == "MS Mincho";
  EXPECT_EQ(mincho, 1);
  // The first face reported for each charset.
  const CTV_ArrayTemplate<uint32_t>& charsets = Mapper()->GetCharsets();
  const std::vector<std::string> faces = Strings(Mapper()->GetCharsetFaces());
  ASSERT_EQ(charsets.GetSize(), static_cast<int>(faces.size()));
  auto faceOf = [&](uint32_t charset) {
    const int i = charsets.Find(charset);
    return i < 0 ? std::string() : faces[i];
  };
  EXPECT_EQ(faceOf(SHIFTJIS_CHARSET), "MS Gothic");
  EXPECT_EQ(faceOf(GB2312_CHARSET), "KaiTi");
  EXPECT_EQ(faceOf(CHINESEBIG5_CHARSET), "DFKai-SB");
  EXPECT_EQ(faceOf(HANGUL_CHARSET), "Gulim");
  EXPECT_EQ(faceOf(SYMBOL_CHARSET), "Symbol");
  EXPECT_EQ(faceOf(ANSI_CHARSET), "Arial");
  // The list is filled once.
  const int count = Mapper()->GetInstalledFonts().GetSize();
  Mapper()->LoadInstalledFonts();
  EXPECT_EQ(Mapper()->GetInstalledFonts().GetSize(), count);
  EXPECT_EQ(Mapper()->MatchInstalledFonts("msmincho"), "MS Mincho");
  EXPECT_EQ(Mapper()->MatchInstalledFonts("nosuchfont"), "");
}

TEST_F(FontInfoTest, LocalizedNamesComeWithTheirPostScriptNames) {
  // On a Simplified Chinese system SimSun is reported by its Chinese name; its PostScript name goes before it.
  ASSERT_TRUE(TVStandin_SetACP(936));
  Mapper()->LoadInstalledFonts();
  const std::vector<std::string> fonts = Strings(Mapper()->GetInstalledFonts());
  const std::string chinese = "\xcb\xce\xcc\xe5";
  size_t at = 0;
  while (at < fonts.size() && fonts[at] != chinese) ++at;
  ASSERT_LT(at, fonts.size());
  ASSERT_GT(at, 0u);
  EXPECT_EQ(fonts[at - 1], " SimSun-Regular");
  // The PostScript name finds the face under its Chinese name.
  EXPECT_EQ(Mapper()->MatchInstalledFonts(TV_NormalizeFontName("SimSun-Regular")), chinese.c_str());
  EXPECT_EQ(info_->FindInstalledFace("SimSun"), chinese.c_str());
}

TEST_F(FontInfoTest, StandardNamesMapToTheirFacesAndStyles) {
  int exact = 0;
  EXPECT_EQ(Map("Helvetica-BoldOblique", ANSI_CHARSET, 400, 0, 0, &exact), "Arial");
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(lastWeight_, 700);
  EXPECT_EQ(lastItalic_, 1);
  exact = 7;
  EXPECT_EQ(Map("Times-Roman", ANSI_CHARSET, 700, 1, 0, &exact), "Times New Roman");
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(lastWeight_, 400);
  EXPECT_EQ(lastItalic_, 0);
  EXPECT_EQ(Map("Courier-Oblique", ANSI_CHARSET), "Courier New");
  // Not in the table (the comparison is exact), and no such face: nothing on a non-Japanese system.
  exact = 7;
  EXPECT_EQ(Map("helvetica", ANSI_CHARSET, 400, 0, 0, &exact), "");
  EXPECT_EQ(exact, 7);
  // An installed face is accepted whatever the case of the request.
  EXPECT_EQ(Map("arial", ANSI_CHARSET), "Arial");
  // Symbol must be asked for exactly.
  EXPECT_EQ(Map("Symbol", SYMBOL_CHARSET), "Symbol");
  EXPECT_EQ(lastCharset_, SYMBOL_CHARSET);
  EXPECT_EQ(Map("symbol", SYMBOL_CHARSET), "");
}

TEST_F(FontInfoTest, EastAsianSubstitutes) {
  Mapper()->LoadInstalledFonts();
  struct Case {
    const char* name;
    int charset;
    int weight;
    int pitchFamily;
    const char* face;
  } cases[] = {
      {"HGSGothicM", SHIFTJIS_CHARSET, 400, 0, "MS PGothic"},
      {"Heiseimin-W3", SHIFTJIS_CHARSET, 400, 0, "MS Mincho"},
      {"heiseimin-w3", SHIFTJIS_CHARSET, 400, 0, "MS Mincho"},
      {"Jun101-Light", SHIFTJIS_CHARSET, 400, 0, "MS Gothic"},
      {"KozMinProVI-Regular", SHIFTJIS_CHARSET, 400, FF_ROMAN, "MS PMincho"},
      {"KozMinPro-Regular", SHIFTJIS_CHARSET, 400, FF_ROMAN, "MS Mincho"},
      {"SomeFont", SHIFTJIS_CHARSET, 700, 0, "MS PGothic"},
      {"SomeFont", SHIFTJIS_CHARSET, 700, FF_ROMAN, "MS PMincho"},
      {"Foo UI Gothic", SHIFTJIS_CHARSET, 400, 0, "MS UI Gothic"},
      {"\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", SHIFTJIS_CHARSET, 400, 0, "MS PGothic"},
      {"Ryumin\x96\xbe\x92\xa9", SHIFTJIS_CHARSET, 400, 0, "MS Mincho"},
      {"SomeFont", CHINESEBIG5_CHARSET, 400, FIXED_PITCH, "MingLiU"},
      {"SomeFont", CHINESEBIG5_CHARSET, 400, 0, "PMingLiU"},
      {"SomeFont", HANGUL_CHARSET, 700, FIXED_PITCH, "Gulim"},
      {"KaiTi_GB2312", GB2312_CHARSET, 400, 0, "KaiTi"},
      {"STSong-Light", GB2312_CHARSET, 400, 0, "SimSun"},
      {"SimHei-Bold", GB2312_CHARSET, 400, 0, "SimHei"},
      {"\xba\xda\xcc\xe5", GB2312_CHARSET, 400, 0, "SimHei"},
      {"SomeFont", GB2312_CHARSET, 600, 0, "SimHei"},
      {"SomeFont", GB2312_CHARSET, 600, FF_ROMAN, "SimSun"},
  };
  for (const Case& c : cases) EXPECT_EQ(Map(c.name, c.charset, c.weight, 0, c.pitchFamily), c.face) << c.name;
  // A face of the requested charset that is installed is kept.
  EXPECT_EQ(Map("MS Mincho", SHIFTJIS_CHARSET), "MS Mincho");
  EXPECT_EQ(lastCharset_, SHIFTJIS_CHARSET);
  EXPECT_EQ(Map("Gulim", HANGUL_CHARSET), "Gulim");
}

TEST_F(FontInfoTest, KaiTiFallsBackToSimSunWithoutAKaiTiFace) {
  // The URW folder has no KaiTi face: the choice falls to SimSun (absent too, so GDI picks what it has).
  ASSERT_TRUE(standin::UseFontFolder(TV_URW_FONT_DIR));
  Mapper()->LoadInstalledFonts();
  int exact = 0;
  void* font = info_->MapFont(400, 0, GB2312_CHARSET, 0, "KaiTi_GB2312", &exact);
  ASSERT_NE(font, nullptr);
  info_->DeleteFont(font);
  EXPECT_EQ(info_->kaiTiFace, "SimSun");
  EXPECT_EQ(info_->FindInstalledFace("KaiTi"), "");
  EXPECT_EQ(info_->FindInstalledFace("Nimbus"), "Nimbus Mono PS");
}

TEST_F(FontInfoTest, DefaultCharsetOnJapaneseAndChineseSystems) {
  // Without the face, a default-charset request gets nothing, except Gothic and Mincho names on a Japanese
  // system.
  EXPECT_EQ(Map("Ryumin-Light Mincho", DEFAULT_CHARSET), "");
  ASSERT_TRUE(TVStandin_SetACP(936));
  EXPECT_EQ(Map("Ryumin-Light Mincho", DEFAULT_CHARSET), "");
  ASSERT_TRUE(TVStandin_SetACP(932));
  EXPECT_EQ(Map("Ryumin-Light Mincho", DEFAULT_CHARSET), "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");
  EXPECT_EQ(Map("FutoGoB101-Bold Gothic", ANSI_CHARSET), "MS Gothic");
  EXPECT_EQ(Map("Helvetica-Light", DEFAULT_CHARSET), "");
  // On a Japanese system MS Mincho answers in Japanese, and the English request still accepts it.
  EXPECT_EQ(Map("MS Mincho", DEFAULT_CHARSET), "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");
  EXPECT_EQ(lastCharset_, SHIFTJIS_CHARSET);
}

TEST_F(FontInfoTest, DFKaiSBAcceptsItsChineseName) {
  ASSERT_TRUE(TVStandin_SetACP(950));
  const std::string face = Map("DFKai-SB", CHINESEBIG5_CHARSET);
  char16_t wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, face.data(), static_cast<int>(face.size()), wide, 8), 3) << face;
  EXPECT_EQ(wide[0], 0x6A19);
  // Another font with a Chinese name is not taken for the request: the Big5 substitute is.
  EXPECT_EQ(Map("PMingLiU", CHINESEBIG5_CHARSET), "PMingLiU");
}

TEST_F(FontInfoTest, FontDataNamesAndCharsets) {
  std::vector<unsigned char> ttc;
  ASSERT_TRUE(tvtest::ReadFile(std::string(TV_FIXTURE_FONTS_DIR) + "/msgothic.ttc", &ttc));
  const uint32_t second = (uint32_t(ttc[16]) << 24) | (uint32_t(ttc[17]) << 16) | (uint32_t(ttc[18]) << 8) | ttc[19];
  int exact = 0;
  void* font = info_->MapFont(400, 0, SHIFTJIS_CHARSET, 0, "MS PGothic", &exact);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(info_->GetFontData(font, 0x74746366, nullptr, 0), ttc.size());
  EXPECT_EQ(info_->GetFontData(font, 0, nullptr, 0), ttc.size() - second);
  std::vector<uint8_t> head(4);
  EXPECT_EQ(info_->GetFontData(font, 0, head.data(), 4), 4u);
  EXPECT_EQ(head[1], 1);
  const uint32_t nameSize = info_->GetFontData(font, 0x6E616D65, nullptr, 0);
  ASSERT_GT(nameSize, 0u);
  EXPECT_EQ(Mapper()->GetPostScriptName(font), "MSPGothic-Regular");
  EXPECT_EQ(info_->GetFontData(font, 0x7A7A7A7A, nullptr, 0), 0u);  // no such table
  int charset = -1;
  EXPECT_TRUE(info_->GetFontCharset(font, charset));
  EXPECT_EQ(charset, SHIFTJIS_CHARSET);
  EXPECT_EQ(info_->GetFaceIndex(font), 0);
  EXPECT_EQ(info_->RetainFont(font), nullptr);
  void* exactFamily = info_->GetFont("MS PGothic");
  ASSERT_NE(exactFamily, nullptr);
  info_->DeleteFont(exactFamily);
  EXPECT_EQ(info_->GetFont("No Such Family"), nullptr);
  info_->DeleteFont(font);
}

TEST_F(FontInfoTest, DeviceFontsAreCheckedForAFormatTheEngineReads) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfCharSet = ANSI_CHARSET;
  std::strcpy(lf.lfFaceName, "C059");
  EXPECT_TRUE(info_->IsSupportedFontFormat(&lf));
  std::strcpy(lf.lfFaceName, "Fixture Raster");
  lf.lfCharSet = OEM_CHARSET;
  EXPECT_FALSE(info_->IsSupportedFontFormat(&lf));
}

TEST(FontInfoEngine, TheEngineModuleInstallsTheSystemFontInfo) {
  CTV_GEModule::Create();
  ASSERT_NE(CTV_GEModule::Get(), nullptr);
  CTV_FontMgr* mgr = CTV_GEModule::Get()->GetFontMgr();
  ASSERT_NE(mgr, nullptr);
  ASSERT_NE(mgr->GetMapper(), nullptr);
  EXPECT_NE(dynamic_cast<CWin32FontInfo*>(mgr->GetMapper()->GetSystemFontInfo()), nullptr);
  // A null info changes nothing; another replaces (and releases) the first.
  ITV_SystemFontInfo* first = mgr->GetMapper()->GetSystemFontInfo();
  mgr->SetSystemFontInfo(nullptr);
  EXPECT_EQ(mgr->GetMapper()->GetSystemFontInfo(), first);
  ITV_SystemFontInfo* second = TV_CreateDefaultFontInfo();
  mgr->SetSystemFontInfo(second);
  EXPECT_EQ(mgr->GetMapper()->GetSystemFontInfo(), second);
  CTV_GEModule::Destroy();
}

}  // namespace
