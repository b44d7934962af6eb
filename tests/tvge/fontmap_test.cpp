// The font mapper: its tables and name functions, and FindSubstFont without a system font info, with one that
// answers from a table of installed fonts, and with the GDI one over the fixture font folder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "standin/codepage.h"
#include "standin/fonts.h"
#include "tvcrt/tv_stream.h"
#include "tvge/font_fixtures.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_win32_fontinfo.h"

namespace {

using fonttest::FakeFontInfo;
using fonttest::FakeLog;
using fonttest::Fixture;
using fonttest::Urw;

// Folds only ASCII A to Z to lower case and returns the difference of the first pair of folded
// bytes that differ, or 0 when both strings end together. A prefix sorts first: "Arial" against
// "Arial,Bold" meets 0 against ',' and gives a negative result.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    // The loop stops on the first difference or on a shared terminator. Bytes are compared as
    // unsigned, so bytes above 127 sort after every ASCII letter.
    if (x != y || x == 0) return x - y;
  }
}

// Pins the sizes, the ends and the order of the mapper's static tables, so any edit to a table
// must keep these counts and this ordering.
TEST(FontMapTables, SizesOrderAndEnds) {
  // ASSERT rather than EXPECT, so the reads of entries 87 and 88 below never run past a shorter
  // table.
  ASSERT_EQ(g_TVAltFontNameCount, 89u);
  EXPECT_STREQ(g_TVAltFontNames[0].m_pName, "Arial");
  EXPECT_EQ(g_TVAltFontNames[0].m_Index, 4);
  EXPECT_STREQ(g_TVAltFontNames[1].m_pName, "Arial,Bold");
  EXPECT_EQ(g_TVAltFontNames[1].m_Index, 5);
  EXPECT_STREQ(g_TVAltFontNames[87].m_pName, "TimesNewRomanPSMT,Italic");
  EXPECT_EQ(g_TVAltFontNames[87].m_Index, 11);
  EXPECT_STREQ(g_TVAltFontNames[88].m_pName, "ZapfDingbats");
  EXPECT_EQ(g_TVAltFontNames[88].m_Index, 13);
  // One slot for each standard font index, 0 to 13, the range that g_TVStandardFontNames covers
  // from "Courier" to "ZapfDingbats".
  int perIndex[14] = {};
  for (size_t i = 0; i < g_TVAltFontNameCount; ++i) {
    ++perIndex[g_TVAltFontNames[i].m_Index];
    if (i > 0) {
      // The order must be strictly ascending without regard to case, so two names that differ only
      // in case cannot both be in the table.
      EXPECT_LT(CompareNoCase(g_TVAltFontNames[i - 1].m_pName, g_TVAltFontNames[i].m_pName), 0) << i;
    }
  }
  // The counts add up to the whole table: 4+8+8+8+3+9+9+9+4+8+8+8+2+1 = 89.
  const int expected[14] = {4, 8, 8, 8, 3, 9, 9, 9, 4, 8, 8, 8, 2, 1};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(perIndex[i], expected[i]) << i;
  EXPECT_STREQ(g_TVStandardFontNames[0], "Courier");
  EXPECT_STREQ(g_TVStandardFontNames[13], "ZapfDingbats");

  // 31 code page rows whose code pages must rise strictly, from 0 up to 10081.
  ASSERT_EQ(g_TVCodePageCharsetCount, 31u);
  EXPECT_EQ(g_TVCodePageCharsets[0].m_CodePage, 0);
  EXPECT_EQ(g_TVCodePageCharsets[0].m_Charset, 1);
  EXPECT_EQ(g_TVCodePageCharsets[1].m_CodePage, 42);
  EXPECT_EQ(g_TVCodePageCharsets[1].m_Charset, 2);
  EXPECT_EQ(g_TVCodePageCharsets[29].m_CodePage, 10029);
  EXPECT_EQ(g_TVCodePageCharsets[29].m_Charset, 88);
  EXPECT_EQ(g_TVCodePageCharsets[30].m_CodePage, 10081);
  EXPECT_EQ(g_TVCodePageCharsets[30].m_Charset, 86);
  for (size_t i = 1; i < g_TVCodePageCharsetCount; ++i)
    EXPECT_LT(g_TVCodePageCharsets[i - 1].m_CodePage, g_TVCodePageCharsets[i].m_CodePage);

  EXPECT_STREQ(g_TVStyleWords[0].m_pName, "Bold");
  EXPECT_STREQ(g_TVStyleWords[4].m_pName, "Regular");
  // Every stored length must equal the real length of its word, so a new word must update both.
  for (const TV_StyleWord& w : g_TVStyleWords) EXPECT_EQ(w.m_Length, static_cast<int>(std::strlen(w.m_pName)));
}

TEST(FontMapNames, NormalizeStandardNamesAndStyleWords) {
  // Spaces, hyphens and commas are dropped and the rest is lowercased. A '+' after the first
  // character cuts the name there, as "ABCDEF+Arial-Bold" gives "abcdef", but a leading '+' is
  // kept as "+arial".
  EXPECT_EQ(TV_NormalizeFontName("Times New-Roman,Bold"), "timesnewromanbold");
  EXPECT_EQ(TV_NormalizeFontName("ABCDEF+Arial-Bold"), "abcdef");
  EXPECT_EQ(TV_NormalizeFontName("+Arial"), "+arial");

  struct Case {
    const char* name;
    int index;
    const char* result;
  } cases[] = {
      {"arial,bold", 5, "Helvetica-Bold"}, {"Arial", 4, "Helvetica"},         {"TIMESNEWROMANPSMT", 8, "Times-Roman"},
      {"CourierStd-Oblique", 3, "Courier-Oblique"}, {"ZapfDingbats", 13, "ZapfDingbats"},
      {"Symbol", 12, "Symbol"},          {"SymbolMT", 12, "Symbol"},           {"symbol", -1, "symbol"},
      {"ArialNarrow", -1, "ArialNarrow"}, {"", -1, ""},
  };
  for (const Case& c : cases) {
    // TV_GetStandardFontName rewrites the string in place to the standard name when it finds one
    // and returns that name's index. On -1 the string stays as it was, even the lowercase "symbol"
    // that matches nothing.
    CTV_ByteString name(c.name);
    EXPECT_EQ(TV_GetStandardFontName(name), c.index) << c.name;
    EXPECT_EQ(name, c.result) << c.name;
  }

  // With true the style word is matched at the end of the name, with false at its start. The
  // result indexes g_TVStyleWords, where 0 is "Bold" and 4 is "Regular". The end "Reg" gives 3, a
  // different entry from "Regular".
  EXPECT_EQ(TV_GetStyleType("MyFontBold", true), 0);
  EXPECT_EQ(TV_GetStyleType("MyFontBoldItalic", true), 2);
  EXPECT_EQ(TV_GetStyleType("MyFontRegular", true), 4);
  EXPECT_EQ(TV_GetStyleType("MyFontReg", true), 3);
  EXPECT_EQ(TV_GetStyleType("Regular", false), 4);
  EXPECT_EQ(TV_GetStyleType("Italicized", false), 1);
  // Matching is case sensitive: "bold" is not "Bold". An empty name matches nothing.
  EXPECT_EQ(TV_GetStyleType("bold", false), -1);
  EXPECT_EQ(TV_GetStyleType("", false), -1);
  // Returns the text from the given offset up to the next comma or the end. At offset 11 of an
  // 11-byte string, or on the comma of ",,", the item is empty.
  EXPECT_EQ(TV_ParseStyleItem("Bold,Italic", 11, 0), "Bold");
  EXPECT_EQ(TV_ParseStyleItem("Bold,Italic", 11, 5), "Italic");
  EXPECT_EQ(TV_ParseStyleItem("Bold,Italic", 11, 11), "");
  EXPECT_EQ(TV_ParseStyleItem("Bold,,X", 7, 5), "");

  // Only the joined "ArialBlack" gives the black flag. The hyphenated form gives italic alone, and
  // "ArialBlackItalic" gives no flag.
  EXPECT_EQ(TV_GetSpecialStyleFlags("ArialBlack"), TVFONT_STYLE_BLACK);
  EXPECT_EQ(TV_GetSpecialStyleFlags("Arial Black-Italic"), TVFONT_STYLE_ITALIC);
  EXPECT_EQ(TV_GetSpecialStyleFlags("ArialBlackItalic"), 0);

  // Aliases depend on the style flags too: "BrushScript" asked with the bold flag becomes
  // "ScriptMTBold". A name without an alias comes back unchanged, as "Verdana" does.
  EXPECT_EQ(TV_GetFontFamilyAlias("AGaramondPro-Regular", 0), "Adobe Garamond Pro");
  EXPECT_EQ(TV_GetFontFamilyAlias("forteMT", 0), "Forte");
  EXPECT_EQ(TV_GetFontFamilyAlias("BankGothicBT-Medium", 0), "BankGothic Md BT");
  EXPECT_EQ(TV_GetFontFamilyAlias("BrushScript", TVFONT_STYLE_BOLD), "ScriptMTBold");
  EXPECT_EQ(TV_GetFontFamilyAlias("PalaceScript", 0), "PalaceScriptMT");
  EXPECT_EQ(TV_GetFontFamilyAlias("FreeStyleScript", 0), "FreeStyleScript");
  EXPECT_EQ(TV_GetFontFamilyAlias("Verdana", 0), "Verdana");

  // The pitch is changed in place: for the exact name "MyriadPro", 0x11 becomes 0x1 and the call
  // returns true. A styled variant of the name is not matched.
  int pitch = 0x11;
  EXPECT_TRUE(TV_AdjustPitchForName("MyriadPro", pitch));
  EXPECT_EQ(pitch, 0x1);
  EXPECT_FALSE(TV_AdjustPitchForName("MyriadPro-Bold", pitch));

  struct Page {
    int codePage, charset;
  } pages[] = {{932, 128}, {936, 134}, {949, 129}, {950, 136}, {1252, 0}, {1250, 238},
               {10081, 86}, {0, 1},     {42, 2},    {12345, 1}, {65001, 1}};
  // Code pages missing from the table fall back to charset 1, the same as the row for code page 0:
  // 12345 and 65001 both give 1.
  for (const Page& p : pages) EXPECT_EQ(TV_CharsetFromCodePage(p.codePage), p.charset) << p.codePage;
  // Each charset maps to one bit, and charsets 0 and 1 share 0x200000.
  EXPECT_EQ(TV_CodePageBitsFromCharset(238), 0x2u);
  EXPECT_EQ(TV_CodePageBitsFromCharset(128), 0x20000u);
  EXPECT_EQ(TV_CodePageBitsFromCharset(129), 0x80000u);
  EXPECT_EQ(TV_CodePageBitsFromCharset(2), 0x80000000u);
  EXPECT_EQ(TV_CodePageBitsFromCharset(0), 0x200000u);
  EXPECT_EQ(TV_CodePageBitsFromCharset(1), 0x200000u);
}

// ---------------------------------------------------------------------------------------------------------------
// FindSubstFont

class MapperTest : public ::testing::Test {
 protected:
  // The module is created before the manager and destroyed after it (see TearDown), so the manager
  // never outlives the module it runs under.
  void SetUp() override {
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    mgr_ = new CTV_FontMgr;  // a manager of its own: no system font info unless a test gives one
  }
  // Deletion runs in the reverse order of SetUp. The manager goes first, taking its mapper and any
  // cached faces with it.
  void TearDown() override {
    delete mgr_;
    CTV_GEModule::Destroy();
  }
  // The mapper belongs to mgr_ and lives only as long as it does.
  CTV_FontMapper* Mapper() { return mgr_->GetMapper(); }

  struct Result {
    FT_Face face = nullptr;
    CTV_FontSubstitute subst;
    // Both a null face and a face without a family or style name give "", so a failed lookup fails
    // an EXPECT instead of dereferencing null.
    std::string Family() const { return face && face->family_name ? face->family_name : ""; }
    std::string Style() const { return face && face->style_name ? face->style_name : ""; }
  };
  // The helper puts ttFont last so that most calls can leave it out. FindSubstFont takes it
  // second, right after the name.
  void Find(Result* r, const char* name, uint32_t flags = 0, int weight = 0, int angle = 0, int codePage = 0,
            bool ttFont = false) {
    r->face = Mapper()->FindSubstFont(name, ttFont, flags, weight, angle, codePage, &r->subst);
  }

  CTV_FontMgr* mgr_ = nullptr;
};

// With no system font info, standard names and their aliases resolve to the built-in Nimbus faces.
// Symbol and ZapfDingbats also report a substitute family name. Unknown names, and "Symbol" when
// asked as a TrueType font, get a multiple-master face, and flags 0x2 turns the unknown name to
// the serif one.
TEST_F(MapperTest, WithoutSystemFontInfoTheBuiltinFontsAnswer) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool ttFont;
    const char* family;
    const char* style;
    uint32_t substFlags;
    const char* substFamily;
  } cases[] = {
      {"Arial,Bold", 0, false, "Nimbus Sans", "Bold", 0x180, ""},
      {"Helvetica", 0, false, "Nimbus Sans", "Regular", 0x80, ""},
      {"CourierNew,Italic", 0, false, "Nimbus Mono PS", "Italic", 0x180, ""},
      {"Times-BoldItalic", 0, false, "Nimbus Roman", "Bold Italic", 0x80, ""},
      {"TimesNewRoman", 0x2, false, "Nimbus Roman", "Regular", 0x180, ""},
      {"Symbol", 0, false, "Standard Symbols PS", "Regular", 0x80, "Tavrin Symbol"},
      {"ZapfDingbats", 0, true, "D050000L", "Regular", 0x80, "Tavrin Dingbats"},
      {"Symbol", 0, true, "Tavrin Sans MM", "Regular", 0x81, "Tavrin Sans"},
      {"Unknown Font", 0, false, "Tavrin Sans MM", "Regular", 0x81, "Tavrin Sans"},
      {"Unknown Font", 0x2, false, "Tavrin Serif MM", "Regular", 0x81, "Tavrin Serif"},
  };
  for (const Case& c : cases) {
    Result r;
    Find(&r, c.name, c.flags, 0, 0, 0, c.ttFont);
    // ASSERT stops the loop at the first missing face, because Family and Style would then compare
    // empty strings.
    ASSERT_NE(r.face, nullptr) << c.name;
    EXPECT_EQ(r.Family(), c.family) << c.name;
    EXPECT_EQ(r.Style(), c.style) << c.name;
    EXPECT_EQ(r.subst.m_SubstFlags, c.substFlags) << c.name;
    EXPECT_EQ(r.subst.m_Family, c.substFamily) << c.name;
  }
  // Symbol and ZapfDingbats are symbol fonts.
  Result symbol;
  Find(&symbol, "Symbol");
  // The symbol font reports charset 2.
  EXPECT_EQ(symbol.subst.m_Charset, 2);
  // The same standard face each time.
  Result again;
  Find(&again, "Arial,Bold");
  Result other;
  Find(&other, "Helvetica-Bold");
  // An alias and the standard name it resolves to get the same face pointer, so the built-in face
  // is shared between requests rather than loaded again.
  EXPECT_EQ(again.face, other.face);
}

// Checks that the face the mapper hands out and a face loaded fresh from the same standard font
// bytes give the same glyph for each character. A worked case: U+03B1 and symbol byte 0x61 both
// find the glyph named "alpha".
TEST_F(MapperTest, SymbolAndDingbatsFindTheirCharactersByUnicodeAndByByteCode) {
  // A character looked up by Unicode (FreeType's Unicode character map, the one a face starts with) finds the
  // glyph of that character, which has an outline; its byte code in the symbol map finds the same glyph.
  struct Case {
    const char* request;
    uint32_t standard;
    FT_ULong unicode;
    const char* glyphName;
    FT_ULong byteCode;
  } cases[] = {
      {"Symbol", 12, 0x03B1, "alpha", 0x61},       {"Symbol", 12, 0x2200, "universal", 0x22},
      {"Symbol", 12, 0x2192, "arrowright", 0xAE},  {"Symbol", 12, 0x00D7, "multiply", 0xB4},
      {"Symbol", 12, 0x00F7, "divide", 0xB8},      {"Symbol", 12, 0x00AC, "logicalnot", 0xD8},
      {"Symbol", 12, 0x0020, "space", 0x20},       {"ZapfDingbats", 13, 0x2701, "a1", 0x21},
      {"ZapfDingbats", 13, 0x2605, "a35", 0x48},   {"ZapfDingbats", 13, 0x25CF, "a71", 0x6C},
      {"ZapfDingbats", 13, 0x2794, "a160", 0xD4},
  };
  // The standard font bytes come from the module's manager, not from mgr_, which exists only for
  // this test.
  CTV_FontMgr* engineMgr = CTV_GEModule::Get()->GetFontMgr();
  for (const Case& c : cases) {
    // The face the mapper hands out, and a font read from the standard font's bytes.
    Result mapped;
    Find(&mapped, c.request);
    ASSERT_NE(mapped.face, nullptr) << c.request;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // GetStandardFont fills data and size through its reference parameters. The index is the
    // standard font number, 12 for Symbol and 13 for ZapfDingbats.
    ASSERT_TRUE(engineMgr->GetStandardFont(data, size, c.standard));
    // The stream reads the standard font's own bytes. The const_cast exists only because the
    // stream's constructor takes a non-const pointer.
    ITV_MemoryStream* file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
    ASSERT_NE(file, nullptr);
    {
      // The inner scope destroys both fonts before file->Release below, so neither font outlives
      // the stream it was read from.
      CTV_Font read;
      ASSERT_TRUE(read.LoadFile(file));
      CTV_Font shared;
      // shared borrows the mapper's face without loading anything; its face is set back to null
      // before the scope ends, so its destructor is never handed the mapper's face.
      shared.face = mapped.face;
      shared.sharedFace = 1;
      for (CTV_Font* font : {&shared, &read}) {
        FT_Face face = font->face;
        // Glyph 0 means the character is missing, so a non-zero index that equals the index of the
        // glyph name shows the Unicode map points at the right glyph.
        const FT_UInt glyph = FT_Get_Char_Index(face, c.unicode);
        EXPECT_NE(glyph, 0u) << c.glyphName;
        EXPECT_EQ(glyph, FT_Get_Name_Index(face, c.glyphName)) << c.glyphName;
        // The space glyph has no outline, so no path is asked for it.
        if (c.unicode != 0x20) {
          std::unique_ptr<CTV_PathData> path(font->LoadGlyphPath(glyph, 0));
          EXPECT_NE(path, nullptr) << c.glyphName;
        }
        // The current map is saved and restored after the symbol lookup. The mapped face is reused
        // by later cases, which look characters up by Unicode and would otherwise search the
        // symbol map.
        const FT_CharMap unicodeMap = face->charmap;
        // FT_Select_Charmap and FT_Set_Charmap return 0 on success.
        ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL), 0) << c.glyphName;
        EXPECT_EQ(FT_Get_Char_Index(face, c.byteCode), glyph) << c.glyphName;
        ASSERT_EQ(FT_Set_Charmap(face, unicodeMap), 0);
      }
      shared.face = nullptr;
    }
    file->Release();
  }
}

// Checks the weight and italic angle that multiple-master substitutes carry: 400 and 0 by default,
// and the request's own values only under TVFONT_USE_WEIGHT.
TEST_F(MapperTest, MultipleMasterSubstitutesCarryTheRequestedInstance) {
  Result sans;
  Find(&sans, "Unknown Font");
  EXPECT_EQ(sans.subst.m_Weight, 400);
  EXPECT_EQ(sans.subst.m_ItalicAngle, 0);
  // Without the weight flag the request's weight and angle are not used.
  Result ignored;
  Find(&ignored, "Unknown Font", 0, 900, -20);
  EXPECT_EQ(ignored.subst.m_Weight, 400);
  EXPECT_EQ(ignored.subst.m_ItalicAngle, 0);
  Result used;
  Find(&used, "Unknown Font", TVFONT_USE_WEIGHT, 900, -20);
  EXPECT_EQ(used.subst.m_Weight, 900);
  EXPECT_EQ(used.subst.m_ItalicAngle, -20);
  // The serif font takes four fifths of the weight.
  struct Case {
    int weight, expected;
  } cases[] = {{625, 500}, {700, 560}, {400, 320}, {0, 320}};
  for (const Case& c : cases) {
    Result serif;
    Find(&serif, "Unknown Font", TVFONT_SERIF | TVFONT_USE_WEIGHT, c.weight);
    EXPECT_EQ(serif.subst.m_Family, "Tavrin Serif");
    EXPECT_EQ(serif.subst.m_Weight, c.expected) << c.weight;
  }
  // Fixed pitch has no multiple-master font of its own: sans.
  Result fixed;
  // Fixed pitch falls back to the sans substitute.
  Find(&fixed, "Unknown Font", TVFONT_FIXED_PITCH);
  EXPECT_EQ(fixed.subst.m_Family, "Tavrin Sans");
}

// Adds a FakeFontInfo that answers from a small table of installed faces and logs every call, so
// tests can read back the names, weights and charsets the mapper asked for.
class MapperWithInfoTest : public MapperTest {
 protected:
  void SetUp() override {
    MapperTest::SetUp();
    // info_ is never deleted here. The manager takes it at SetSystemFontInfo, and TearDown checks
    // that the manager released it.
    info_ = new FakeFontInfo(&log_);
    // The last argument lists the charsets the enumeration reports for the face.
    info_->Add("Arial", Fixture("arial.ttf"), {0});
    info_->Add("MyFont", Urw("NimbusSans-Regular.otf"), {0});
    // MS Mincho is reported for charset 128, the charset that code page 932 gives. The charset-128
    // fallback in EastAsianCodePages finds it through this.
    info_->Add("MS Mincho", Fixture("msmincho.ttf"), {0, 128});
    info_->Add("SimSun", Fixture("simsun.ttf"), {0, 134});
    info_->Add("Symbol", Fixture("symbol.ttf"), {2});
    info_->Add("Arial Black", Urw("NimbusSans-Bold.otf"), {0});
    // Hidden is left out of the enumeration but still answered by name, which lets the tests reach
    // the path for fonts the system gives without having listed them.
    info_->AddHidden("Hidden", Urw("NimbusRoman-Regular.otf"), 0);
    mgr_->SetSystemFontInfo(info_);
  }
  void TearDown() override {
    // The base TearDown deletes the manager first. Only after that can the release and the count
    // of live fonts be checked.
    MapperTest::TearDown();
    EXPECT_TRUE(log_.released);
    EXPECT_EQ(log_.liveFonts, 0);
  }
  // back() needs at least one recorded MapFont call; tests that cannot be sure of that check
  // mapCalls first.
  const FakeLog::MapCall& LastMap() { return log_.mapCalls.back(); }

  FakeLog log_;
  FakeFontInfo* info_ = nullptr;
};

// How a requested name is split before MapFont: style words become a weight and an italic flag,
// and spaces are removed. A name is split only when the family is installed: "MyFont,Bold,Bold"
// becomes MyFont at weight 900, while "Foo,Bold,Bold" keeps weight 400, "Foo,Narrow" stays whole
// and "Foo-Bold,Italic" is cut to "Foo-". "ArialBlack" maps to the installed "Arial Black" at
// weight 900.
TEST_F(MapperWithInfoTest, NamesSplitIntoFamilyAndStyle) {
  struct Case {
    const char* name;
    int weight, italic;
    const char* mapped;
  } cases[] = {
      {"MyFont-BoldItalic", 700, 1, "MyFont"},
      {"MyFont,BoldItalic", 700, 1, "MyFont"},
      {"MyFontBold", 700, 0, "MyFont"},
      {"MyFontRegular", 400, 0, "MyFont"},
      {"MyFont,Bold,Italic", 400, 0, "MyFont,Bold,Italic"},
      {"My Font,Italic", 400, 1, "MyFont"},
      {"Foo,Narrow", 400, 0, "Foo,Narrow"},
      {"MyFont,Bold,Bold", 900, 0, "MyFont"},
      {"Foo,Bold,Bold", 400, 0, "Foo"},
      {"Foo-Bold,Italic", 400, 0, "Foo-"},
      {"ArialBlack", 900, 0, "Arial Black"},
  };
  for (const Case& c : cases) {
    Result r;
    Find(&r, c.name);
    ASSERT_FALSE(log_.mapCalls.empty()) << c.name;
    EXPECT_EQ(LastMap().weight, c.weight) << c.name;
    EXPECT_EQ(LastMap().italic, c.italic) << c.name;
    EXPECT_EQ(LastMap().name, c.mapped) << c.name;
  }
}

// The installed MyFont is found, and the face's cached pointer, the substitute flags and the
// synthetic weight and angle for bold italic are checked.
TEST_F(MapperWithInfoTest, InstalledFontsAreFoundAndImitated) {
  // A match: the face, cached by the manager, with a synthetic slant and weight for what the face lacks.
  Result r;
  Find(&r, "MyFont-BoldItalic");
  ASSERT_NE(r.face, nullptr);
  EXPECT_EQ(r.Family(), "Nimbus Sans");
  EXPECT_EQ(r.subst.m_Family, "MyFont");
  // A match from the system font info gives substitute flags 0x40.
  EXPECT_EQ(r.subst.m_SubstFlags, 0x40u);
  EXPECT_EQ(r.subst.m_Weight, 700);
  // The matched face is regular, so the bold italic request is imitated with weight 700 and angle
  // -12.
  EXPECT_EQ(r.subst.m_ItalicAngle, -12);
  EXPECT_EQ(r.subst.m_Charset, 0);
  // The face comes from the manager's cache the second time.
  Result again;
  Find(&again, "MyFont,BoldItalic");
  EXPECT_EQ(again.face, r.face);
  // A regular request needs no imitation.
  Result plain;
  Find(&plain, "MyFont");
  // A weight and angle of 0 mean no imitation is applied.
  EXPECT_EQ(plain.subst.m_Weight, 0);
  EXPECT_EQ(plain.subst.m_ItalicAngle, 0);

  // A font the enumeration did not report but the system gives for the name: the request's own angle, or none
  // for a slant too small to see.
  struct Angle {
    int request, expected;
  } angles[] = {{3, 0}, {-4, 0}, {-20, -20}, {15, 15}};
  for (const Angle& a : angles) {
    Result hidden;
    Find(&hidden, "Hidden", TVFONT_USE_WEIGHT, 400, a.request);
    ASSERT_NE(hidden.face, nullptr);
    EXPECT_EQ(hidden.Family(), "Nimbus Roman");
    // Any non-zero angle asks MapFont for italic, even an angle of 3 whose imitation is then
    // dropped.
    EXPECT_EQ(LastMap().italic, 1);
    EXPECT_EQ(hidden.subst.m_ItalicAngle, a.expected) << a.request;
  }
}

// Standard names with a system font info: MapFont receives the standard name, and when the system
// has no such font the built-in face answers.
TEST_F(MapperWithInfoTest, StandardNamesAndSystemFonts) {
  // With a system font info, a standard base index marks the request exact (unless it was an alias).
  Result helvetica;
  Find(&helvetica, "Helvetica");
  // Under the mask 0x1C0, a standard name asked directly gives 0xC0, and an alias such as
  // "Arial,Bold" gives 0x180.
  EXPECT_EQ(helvetica.subst.m_SubstFlags & 0x1C0u, 0xC0u);
  EXPECT_EQ(LastMap().name, "Helvetica");
  Result alias;
  Find(&alias, "Arial,Bold");
  EXPECT_EQ(alias.subst.m_SubstFlags & 0x1C0u, 0x180u);
  // The alias reaches MapFont as the standard bold name, with its weight 700.
  EXPECT_EQ(LastMap().name, "Helvetica-Bold");
  EXPECT_EQ(LastMap().weight, 700);
  // The system has no font of that name: the built-in standard face.
  ASSERT_NE(alias.face, nullptr);
  EXPECT_EQ(alias.Family(), "Nimbus Sans");
  EXPECT_EQ(alias.Style(), "Bold");
  // A name of the base standard family with style words takes the standard style.
  Result styled;
  Find(&styled, "Times-Roman,BoldItalic");
  // The base family "Times-Roman" with the style words "BoldItalic" reaches MapFont as the
  // standard "Times-BoldItalic".
  EXPECT_EQ(LastMap().name, "Times-BoldItalic");
  EXPECT_EQ(styled.Style(), "Bold Italic");
}

// East Asian code pages turn into charsets for MapFont. When no face is found, the first face
// reported for that charset is fetched through GetFont, and if none is reported, the built-in
// substitute is used.
TEST_F(MapperWithInfoTest, EastAsianCodePages) {
  // Code page 932 and an installed face.
  Result mincho;
  Find(&mincho, "MS Mincho", 0, 0, 0, 932);
  ASSERT_NE(mincho.face, nullptr);
  // Code page 932 reaches MapFont as charset 128.
  EXPECT_EQ(LastMap().charset, 128);
  EXPECT_EQ(mincho.subst.m_Family, "MS Mincho");
  EXPECT_EQ(mincho.subst.m_Charset, 128);
  // Code page 932, no such face and nothing from MapFont: the first face reported for charset 128.
  Result unknown;
  Find(&unknown, "Ryumin-Light", 0, 0, 0, 932);
  ASSERT_NE(unknown.face, nullptr);
  // The last GetFont call shows that the charset-128 face was fetched by name.
  EXPECT_EQ(log_.getCalls.back(), "MS Mincho");
  EXPECT_EQ(unknown.subst.m_Family, "MS Mincho");
  EXPECT_EQ(unknown.subst.m_bSubstOfCJK, 1);
  // The CJK weight defaults to 400 and follows the ",Bold" style to 700.
  EXPECT_EQ(unknown.subst.m_WeightCJK, 400);
  Result bold;
  Find(&bold, "Ryumin,Bold", 0, 0, 0, 932);
  EXPECT_EQ(bold.subst.m_WeightCJK, 700);
  // Code page 936.
  Result song;
  Find(&song, "SimSun", 0, 0, 0, 936);
  ASSERT_NE(song.face, nullptr);
  EXPECT_EQ(LastMap().charset, 134);
  EXPECT_EQ(song.Family(), "SimSun");
  EXPECT_EQ(song.subst.m_Charset, 134);
  // A charset no installed face reported: the built-in substitute.
  Result hangul;
  Find(&hangul, "Batang", 0, 0, 0, 949);
  // Code page 949 has no face reported for its charset, so the multiple-master sans substitute
  // answers.
  EXPECT_EQ(hangul.subst.m_Family, "Tavrin Sans");
  EXPECT_NE(hangul.subst.m_SubstFlags & TVFONT_SUBST_MM, 0u);
}

// A symbolic request that finds nothing is retried once as a text font: the first MapFont call
// uses charset 2, the second charset 0, and the built-in sans substitute answers.
TEST_F(MapperWithInfoTest, SymbolRequestsRetryAsTextFontsOnce) {
  Result r;
  Find(&r, "Wingdings", TVFONT_SYMBOLIC);
  ASSERT_EQ(log_.mapCalls.size(), 2u);
  EXPECT_EQ(log_.mapCalls[0].charset, 2);
  EXPECT_EQ(log_.mapCalls[1].charset, 0);
  EXPECT_EQ(r.subst.m_SubstFlags & 0xA1u, 0xA1u);
  EXPECT_EQ(r.subst.m_Family, "Tavrin Sans");
  // The installed symbol font is found for a symbolic request.
  Result symbol;
  // A symbolic TrueType request finds the installed Symbol face, which is reported for charset 2.
  Find(&symbol, "Symbol", TVFONT_SYMBOLIC, 0, 0, 0, true);
  ASSERT_NE(symbol.face, nullptr);
  EXPECT_EQ(symbol.subst.m_Family, "Symbol");
  EXPECT_EQ(symbol.subst.m_Charset, 2);
}

// When MapFont finds nothing for a font the enumeration matched, the face is fetched through
// GetFont by the matched family name. When GetFont refuses too, the built-in substitute is used.
TEST_F(MapperWithInfoTest, MapFontFailingForAMatchFallsBackThroughGetFont) {
  info_->mapFindsNothing = true;
  Result r;
  Find(&r, "MyFont");
  ASSERT_NE(r.face, nullptr);
  EXPECT_EQ(log_.getCalls.back(), "MyFont");
  EXPECT_EQ(r.subst.m_Family, "MyFont");
  // A match GetFont cannot give either: the built-in substitute.
  info_->getRefuses.insert("Arial Black");
  Result gone;
  // "Arial-Black" matches the installed "Arial Black", which is the name GetFont is then asked
  // for.
  Find(&gone, "Arial-Black");
  EXPECT_EQ(log_.getCalls.back(), "Arial Black");
  EXPECT_EQ(gone.subst.m_Family, "Tavrin Sans");
}

// ---------------------------------------------------------------------------------------------------------------
// The GDI system font info over the fixture font folder

class MapperOnFixtureFolder : public ::testing::Test {
 protected:
  // The font folder is set before the module is created, so the module's system font info
  // enumerates the fixture fonts. TearDown destroys the module before clearing the folder.
  void SetUp() override {
    ASSERT_TRUE(standin::UseFontFolder(TV_FIXTURE_FONTS_DIR));
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    // Unlike MapperTest, this fixture uses the module's own manager and its default system font
    // info.
    mapper_ = CTV_GEModule::Get()->GetFontMgr()->GetMapper();
  }
  void TearDown() override {
    CTV_GEModule::Destroy();
    standin::UseFontFolder(nullptr);
  }
  // Weight and angle are always 0 here, and the parameter order differs from FindSubstFont's.
  FT_Face Find(CTV_FontSubstitute* s, const char* name, uint32_t flags = 0, int codePage = 0, bool tt = false) {
    return mapper_->FindSubstFont(name, tt, flags, 0, 0, codePage, s);
  }
  CTV_FontMapper* mapper_ = nullptr;
};

// Real fixture faces through the default font info: aliases to installed families, code page names
// such as "STSong-Light" under 936 resolving to SimSun, the symbolic Symbol face, and
// multiple-master fallbacks for unknown families and for Wingdings.
TEST_F(MapperOnFixtureFolder, SystemFontsCollectionsAndFallbacks) {
  struct Case {
    const char* name;
    uint32_t flags;
    int codePage;
    bool tt;
    const char* family;  // of the face
    const char* substFamily;
    int charset;
  } cases[] = {
      {"Arial,Bold", 0, 0, false, "Arial", "Arial", 0},
      {"Arial", 0, 0, false, "Arial", "Arial", 0},
      {"TimesNewRomanPSMT", 0, 0, false, "Times New Roman", "Times New Roman", 0},
      {"MS Mincho", 0, 932, false, "MS Mincho", "MS Mincho", 128},
      {"MS PGothic", 0, 932, false, "MS PGothic", "MS PGothic", 128},
      {"MS UI Gothic", 0, 0, false, "MS UI Gothic", "MS UI Gothic", 0},
      {"STSong-Light", 0, 936, false, "SimSun", "SimSun", 134},
      {"KaiTi_GB2312", 0, 936, false, "KaiTi", "KaiTi", 134},
      {"Symbol", TVFONT_SYMBOLIC, 0, true, "Symbol", "Symbol", 2},
      {"NoSuchFamily", 0, 0, false, "Tavrin Sans MM", "Tavrin Sans", 0},
      {"NoSuchFamily", TVFONT_SERIF, 0, false, "Tavrin Serif MM", "Tavrin Serif", 0},
      {"Wingdings", TVFONT_SYMBOLIC, 0, false, "Tavrin Sans MM", "Tavrin Sans", 0},
  };
  for (const Case& c : cases) {
    CTV_FontSubstitute s;
    FT_Face face = Find(&s, c.name, c.flags, c.codePage, c.tt);
    ASSERT_NE(face, nullptr) << c.name;
    EXPECT_STREQ(face->family_name, c.family) << c.name;
    EXPECT_EQ(s.m_Family, c.substFamily) << c.name;
    EXPECT_EQ(s.m_Charset, c.charset) << c.name;
  }
  // Arial,Bold: an alias, the exact GDI face, and the bold face of the family (no synthetic weight).
  CTV_FontSubstitute bold;
  FT_Face face = Find(&bold, "Arial,Bold");
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->style_name, "Bold");
  // All three bits under 0x1C0: an alias that also matched the exact face.
  EXPECT_EQ(bold.m_SubstFlags & 0x1C0u, 0x1C0u);
  // The family has a real bold face, so no synthetic weight is added.
  EXPECT_EQ(bold.m_Weight, 0);
  // Arial,Italic: the italic face; a bold italic request gets the synthetic weight on it.
  CTV_FontSubstitute boldItalic;
  face = Find(&boldItalic, "Arial,BoldItalic");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(boldItalic.m_Family, "Arial");
  // A Japanese system maps a Gothic name of the default charset.
  ASSERT_TRUE(TVStandin_SetACP(932));
  CTV_FontSubstitute gothic;
  face = Find(&gothic, "HeiseiKakuGo-W5 Gothic", 0, 0);
  TVStandin_SetACP(65001);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "MS Gothic");
}

}  // namespace
