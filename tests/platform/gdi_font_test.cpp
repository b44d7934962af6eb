// The ANSI font calls of the GDI stand-in on the fixture font folder: what the enumeration reports, which face a
// logical font gets, its name in the system code page, its metrics and its raw data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "standin/codepage.h"
#include "standin/fonts.h"
#include "windows.h"

namespace {

class GdiFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin::UseFontFolder(TV_FIXTURE_FONTS_DIR)) << TV_FIXTURE_FONTS_DIR;
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    if (dc_) DeleteDC(dc_);
    TVStandin_SetACP(65001);
    standin::UseFontFolder(nullptr);
  }

  // The face name and charset GDI gives a request, read through a selected font.
  std::string FaceOf(const char* name, int charset = DEFAULT_CHARSET, int weight = 400, int pitch = 0) {
    HFONT font = CreateFontA(-10, 0, 0, 0, weight, 0, 0, 0, charset, OUT_TT_ONLY_PRECIS, 0, 0, pitch, name);
    EXPECT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc_, font);
    char face[100] = {};
    const int n = GetTextFaceA(dc_, 100, face);
    TEXTMETRICA tm;
    std::memset(&tm, 0, sizeof(tm));
    EXPECT_TRUE(GetTextMetricsA(dc_, &tm));
    lastCharset_ = tm.tmCharSet;
    lastWeight_ = tm.tmWeight;
    SelectObject(dc_, old);
    DeleteObject(font);
    return std::string(face, n > 0 ? static_cast<size_t>(n) : 0);
  }

  // GetFontData of the selected font for a request.
  DWORD DataOf(const char* name, const char* tag, std::vector<uint8_t>* out, DWORD offset = 0) {
    HFONT font = CreateFontA(-10, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, name);
    HGDIOBJ old = SelectObject(dc_, font);
    DWORD table = 0;
    if (tag) std::memcpy(&table, tag, 4);
    const DWORD size = GetFontData(dc_, table, offset, nullptr, 0);
    if (size != GDI_ERROR && out) {
      out->assign(size, 0);
      EXPECT_EQ(GetFontData(dc_, table, offset, out->data(), size), size);
    }
    SelectObject(dc_, old);
    DeleteObject(font);
    return size;
  }

  HDC dc_ = nullptr;
  int lastCharset_ = -1;
  int lastWeight_ = 0;
};

struct Reported {
  std::set<int> charsets;
  DWORD type = 0;
  int count = 0;
};

int CALLBACK Collect(const LOGFONTA* lf, const TEXTMETRICA* tm, DWORD type, LPARAM param) {
  auto* seen = reinterpret_cast<std::map<std::string, Reported>*>(param);
  Reported& r = (*seen)[lf->lfFaceName];
  EXPECT_EQ(tm->tmCharSet, lf->lfCharSet);
  r.charsets.insert(lf->lfCharSet);
  r.type = type;
  ++r.count;
  return 1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

TEST_F(GdiFontTest, EnumerationReportsEachFamilyPerCharsetWithItsType) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfCharSet = DEFAULT_CHARSET;
  std::map<std::string, Reported> seen;
  EXPECT_EQ(EnumFontFamiliesExA(dc_, &lf, Collect, reinterpret_cast<LPARAM>(&seen), 0), 1);

  struct Case {
    const char* face;
    std::set<int> charsets;
    DWORD type;
  } cases[] = {
      {"Arial", {ANSI_CHARSET}, TRUETYPE_FONTTYPE},
      {"Courier New", {ANSI_CHARSET}, TRUETYPE_FONTTYPE},
      {"Symbol", {SYMBOL_CHARSET}, TRUETYPE_FONTTYPE},
      {"MS Mincho", {ANSI_CHARSET, SHIFTJIS_CHARSET}, TRUETYPE_FONTTYPE},
      {"MS Gothic", {ANSI_CHARSET, SHIFTJIS_CHARSET}, TRUETYPE_FONTTYPE},
      {"MS UI Gothic", {ANSI_CHARSET, SHIFTJIS_CHARSET}, TRUETYPE_FONTTYPE},
      {"SimSun", {ANSI_CHARSET, GB2312_CHARSET}, TRUETYPE_FONTTYPE},
      {"PMingLiU", {ANSI_CHARSET, CHINESEBIG5_CHARSET}, TRUETYPE_FONTTYPE},
      {"Gulim", {ANSI_CHARSET, HANGUL_CHARSET}, TRUETYPE_FONTTYPE},
      {"C059", {ANSI_CHARSET, GREEK_CHARSET, TURKISH_CHARSET, BALTIC_CHARSET, RUSSIAN_CHARSET, EASTEUROPE_CHARSET},
       DEVICE_FONTTYPE},
      {"Fixture Raster", {OEM_CHARSET}, RASTER_FONTTYPE},
      {"@Fixture Vertical", {ANSI_CHARSET}, TRUETYPE_FONTTYPE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(seen.count(c.face), 1u) << c.face;
    EXPECT_EQ(seen[c.face].charsets, c.charsets) << c.face;
    EXPECT_EQ(seen[c.face].type, c.type) << c.face;
    // A family of several styles is reported once per charset.
    EXPECT_EQ(seen[c.face].count, static_cast<int>(c.charsets.size())) << c.face;
  }

  // Narrowed to one family and one charset; a zero result stops the enumeration.
  std::strcpy(lf.lfFaceName, "MS Mincho");
  lf.lfCharSet = SHIFTJIS_CHARSET;
  seen.clear();
  EnumFontFamiliesExA(dc_, &lf, Collect, reinterpret_cast<LPARAM>(&seen), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen["MS Mincho"].charsets, std::set<int>{SHIFTJIS_CHARSET});
  lf.lfFaceName[0] = 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  int calls = 0;
  EXPECT_EQ(EnumFontFamiliesExA(
                dc_, &lf,
                [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM p) -> int {
                  ++*reinterpret_cast<int*>(p);
                  return 0;
                },
                reinterpret_cast<LPARAM>(&calls), 0),
            0);
  EXPECT_EQ(calls, 1);
}

TEST_F(GdiFontTest, NamesInTheSystemCodePage) {
  // A Japanese system names MS Mincho in Japanese, in code page 932.
  ASSERT_TRUE(TVStandin_SetACP(932));
  EXPECT_EQ(FaceOf("MS Mincho"), "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");
  // The Japanese name finds the font too.
  EXPECT_EQ(FaceOf("\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9"), "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");
  EXPECT_EQ(FaceOf("SimSun"), "SimSun");
  // A Traditional Chinese system names DFKai-SB in Chinese.
  ASSERT_TRUE(TVStandin_SetACP(950));
  const std::string name = FaceOf("DFKai-SB");
  char16_t wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide, 8), 3);
  EXPECT_EQ(wide[0], 0x6A19);
  EXPECT_EQ(wide[1], 0x6977);
  EXPECT_EQ(wide[2], 0x9AD4);
  // Elsewhere the English name.
  ASSERT_TRUE(TVStandin_SetACP(65001));
  EXPECT_EQ(FaceOf("DFKai-SB"), "DFKai-SB");
  EXPECT_EQ(FaceOf("ms mincho"), "MS Mincho");
}

TEST_F(GdiFontTest, FontChoiceFollowsNameStyleCharsetAndPitch) {
  EXPECT_EQ(FaceOf("Arial", DEFAULT_CHARSET, 700), "Arial");
  EXPECT_EQ(lastWeight_, 700);
  EXPECT_EQ(lastCharset_, ANSI_CHARSET);
  // A family without the charset gives way to one that has it.
  EXPECT_EQ(FaceOf("Arial", SHIFTJIS_CHARSET).substr(0, 3), "MS ");
  EXPECT_EQ(lastCharset_, SHIFTJIS_CHARSET);
  EXPECT_EQ(FaceOf("Gulim", HANGUL_CHARSET), "Gulim");
  EXPECT_EQ(lastCharset_, HANGUL_CHARSET);
  // An unknown name: a TrueType face of the system's charset, fixed pitch when asked for.
  const std::string other = FaceOf("No Such Font");
  EXPECT_NE(other, "No Such Font");
  EXPECT_NE(other, "Fixture Raster");
  EXPECT_NE(other, "C059");
  EXPECT_EQ(lastCharset_, ANSI_CHARSET);
  const std::string fixed = FaceOf("No Such Font", DEFAULT_CHARSET, 400, FIXED_PITCH);
  EXPECT_TRUE(fixed == "Courier New" || fixed == "MS Gothic" || fixed == "MingLiU" || fixed == "MS Mincho") << fixed;
  // The symbol font reports the symbol charset.
  EXPECT_EQ(FaceOf("Symbol"), "Symbol");
  EXPECT_EQ(lastCharset_, SYMBOL_CHARSET);
  // A Japanese system's default charset is Shift-JIS.
  ASSERT_TRUE(TVStandin_SetACP(932));
  FaceOf("No Such Font");
  EXPECT_EQ(lastCharset_, SHIFTJIS_CHARSET);
}

TEST_F(GdiFontTest, FontDataOfCollectionsSingleFontsAndOtherFormats) {
  const std::vector<uint8_t> ttc = ReadFile(std::string(TV_FIXTURE_FONTS_DIR) + "/msgothic.ttc");
  ASSERT_GT(ttc.size(), 24u);
  ASSERT_EQ(BE32(ttc.data()), 0x74746366u);
  const uint32_t secondFace = BE32(ttc.data() + 16);

  // 'ttcf': the whole collection; 0: from the face's table directory to the end.
  std::vector<uint8_t> data;
  EXPECT_EQ(DataOf("MS PGothic", "ttcf", &data), ttc.size());
  EXPECT_EQ(data, ttc);
  EXPECT_EQ(DataOf("MS PGothic", nullptr, &data), ttc.size() - secondFace);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ttc.begin() + secondFace));
  EXPECT_EQ(BE32(data.data()), 0x00010000u);
  // A table of the face; an offset into it.
  std::vector<uint8_t> name, tail;
  ASSERT_NE(DataOf("MS PGothic", "name", &name), GDI_ERROR);
  EXPECT_EQ(name[0], 0);
  ASSERT_EQ(DataOf("MS PGothic", "name", &tail, 6), name.size() - 6);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), name.begin() + 6));
  EXPECT_EQ(DataOf("MS PGothic", "name", nullptr, static_cast<DWORD>(name.size() + 1)), GDI_ERROR);
  EXPECT_EQ(DataOf("MS PGothic", "zzzz", nullptr), GDI_ERROR);

  // A single font: no collection, the whole file for 0.
  const std::vector<uint8_t> arial = ReadFile(std::string(TV_FIXTURE_FONTS_DIR) + "/arial.ttf");
  EXPECT_EQ(DataOf("Arial", "ttcf", nullptr), GDI_ERROR);
  EXPECT_EQ(DataOf("Arial", nullptr, &data), arial.size());
  EXPECT_EQ(data, arial);

  // A Type 1 font gives its file; a bitmap font gives nothing.
  ASSERT_NE(DataOf("C059", nullptr, &data), GDI_ERROR);
  EXPECT_EQ(data[0], '%');
  EXPECT_EQ(data[1], '!');
  EXPECT_EQ(DataOf("C059", "name", nullptr), GDI_ERROR);
  EXPECT_EQ(DataOf("Fixture Raster", nullptr, nullptr), GDI_ERROR);

  // A short buffer takes what fits.
  HFONT font = CreateFontA(-10, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc_, font);
  uint8_t head[4] = {};
  EXPECT_EQ(GetFontData(dc_, 0, 0, head, 4), 4u);
  EXPECT_EQ(BE32(head), 0x00010000u);
  SelectObject(dc_, old);
  DeleteObject(font);
}

TEST_F(GdiFontTest, FolderWithoutFontsIsRefused) {
  EXPECT_FALSE(standin::UseFontFolder("/nonexistent-folder-of-fonts"));
  EXPECT_EQ(FaceOf("Arial"), "Arial");  // still the fixture folder
}

}  // namespace
