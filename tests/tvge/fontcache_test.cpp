// Glyph paths and the font and face caches: the outline callbacks' worked values, synthetic slant, emboldening and
// multiple-master width fitting seen in the paths' boxes, the path cache's keys, the counts of the font cache, and
// face caches that go with their faces.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tvcrt/tv_stream.h"
#include "tvge/font_fixtures.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_glyph_path.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ps_test_util.h"

namespace {

using fonttest::Urw;

TEST(GlyphPathTables, SizesAndEnds) {
  EXPECT_EQ(sizeof(g_TVAngleSkew), 30u);
  EXPECT_EQ(g_TVAngleSkew[0], 0);
  EXPECT_EQ(g_TVAngleSkew[1], 2);
  EXPECT_EQ(g_TVAngleSkew[12], 21);
  EXPECT_EQ(g_TVAngleSkew[28], 53);
  EXPECT_EQ(g_TVAngleSkew[29], 55);
  // 100 tan of the angle, rounded.
  for (int a = 0; a < 30; ++a)
    EXPECT_NEAR(g_TVAngleSkew[a], 100 * std::tan(a * M_PI / 180), 1.0) << a;
  EXPECT_EQ(sizeof(g_TVWeightPow), 100u);
  EXPECT_EQ(g_TVWeightPow[0], 0);
  EXPECT_EQ(g_TVWeightPow[1], 3);
  EXPECT_EQ(g_TVWeightPow[30], 35);
  EXPECT_EQ(g_TVWeightPow[98], 53);
  EXPECT_EQ(g_TVWeightPow[99], 53);
  EXPECT_EQ(sizeof(g_TVWeightPow_SHIFTJIS), 100u);
  EXPECT_EQ(g_TVWeightPow_SHIFTJIS[0], 0);
  EXPECT_EQ(g_TVWeightPow_SHIFTJIS[2], 1);
  EXPECT_EQ(g_TVWeightPow_SHIFTJIS[30], 48);
  EXPECT_EQ(g_TVWeightPow_SHIFTJIS[99], 60);
  for (int i = 1; i < 100; ++i) {
    EXPECT_GE(g_TVWeightPow[i], g_TVWeightPow[i - 1]);
    EXPECT_GE(g_TVWeightPow_SHIFTJIS[i], g_TVWeightPow_SHIFTJIS[i - 1]);
  }
  EXPECT_STREQ(g_TVFontWeightNames[0].m_pName, "Thin");
  EXPECT_EQ(g_TVFontWeightNames[0].m_Weight, 100);
  EXPECT_STREQ(g_TVFontWeightNames[10].m_pName, "Bold");
  EXPECT_EQ(g_TVFontWeightNames[10].m_Weight, 700);
  EXPECT_STREQ(g_TVFontWeightNames[17].m_pName, "ExtraBlack");
  EXPECT_EQ(g_TVFontWeightNames[17].m_Weight, 1000);
}

TEST(GlyphOutline, ConicBecomesCubicInWholeUnits) {
  TV_PATHPOINT points[8];
  CTV_OutlineParams p = {0, 0, points, 0, 0, 1.0f};
  const FT_Vector start = {0, 0}, control = {64, 128}, to = {128, 0};
  TV_OutlineMoveTo(&start, &p);
  TV_OutlineConicTo(&control, &to, &p);
  ASSERT_EQ(p.m_PointCount, 4);
  EXPECT_EQ(points[1].m_PointX, 42);
  EXPECT_EQ(points[1].m_PointY, 85);
  EXPECT_EQ(points[2].m_PointX, 85);
  EXPECT_EQ(points[2].m_PointY, 86);
  EXPECT_EQ(points[3].m_PointX, 128);
  EXPECT_EQ(points[3].m_PointY, 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(points[i].m_Flag, TVPATH_BEZIER);
  // Counting mode only counts: 1 for a move or line, 3 for a curve.
  CTV_OutlineParams count = {1, 0, nullptr, 0, 0, 1.0f};
  TV_OutlineMoveTo(&start, &count);
  TV_OutlineLineTo(&to, &count);
  TV_OutlineConicTo(&control, &to, &count);
  TV_OutlineCubicTo(&control, &control, &to, &count);
  EXPECT_EQ(count.m_PointCount, 8);
}

TEST(GlyphOutline, EmptyContoursAreDroppedAndContoursClosed) {
  TV_PATHPOINT points[16];
  CTV_OutlineParams p = {0, 0, points, 0, 0, 64.0f};
  const FT_Vector a = {640, 640}, b = {1280, 1280}, c = {1280, 640};
  // A move and a line to the same point: dropped when the next contour starts.
  TV_OutlineMoveTo(&a, &p);
  TV_OutlineLineTo(&a, &p);
  TV_OutlineMoveTo(&b, &p);
  TV_OutlineLineTo(&c, &p);
  ASSERT_EQ(p.m_PointCount, 2);
  EXPECT_EQ(points[0].m_Flag, TVPATH_MOVE);
  EXPECT_EQ(points[0].m_PointX, 20.0f);
  EXPECT_EQ(points[1].m_Flag, TVPATH_LINE);
  // The next contour closes this one.
  TV_OutlineMoveTo(&a, &p);
  EXPECT_EQ(points[1].m_Flag, TVPATH_LINE | TVPATH_CLOSE);
  // A move and a curve that stays on its point: dropped at the end.
  TV_OutlineCubicTo(&a, &a, &a, &p);
  ASSERT_EQ(p.m_PointCount, 6);
  TV_OutlineDropEmptyContour(&p);
  EXPECT_EQ(p.m_PointCount, 2);
}

class GlyphPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
  }
  void TearDown() override {
    fonts_.clear();
    for (ITV_FileRead* f : files_) f->Release();
    CTV_GEModule::Destroy();
  }
  // A font over a file, with a substitute when asked.
  CTV_Font* Open(const std::string& path, CTV_FontSubstitute* substitute = nullptr) {
    ITV_FileRead* file = TV_CreateFileRead(path.c_str());
    EXPECT_NE(file, nullptr) << path;
    files_.push_back(file);
    fonts_.emplace_back(new CTV_Font);
    CTV_Font* font = fonts_.back().get();
    EXPECT_TRUE(font->LoadFile(file));
    font->substitute = substitute;
    return font;
  }
  // A font sharing another's face.
  CTV_Font* Share(CTV_Font* owner, CTV_FontSubstitute* substitute) {
    fonts_.emplace_back(new CTV_Font);
    CTV_Font* font = fonts_.back().get();
    font->face = owner->face;
    font->sharedFace = 1;
    font->substitute = substitute;
    return font;
  }
  static CTV_FloatRect Box(const CTV_PathData* path) { return path->GetBoundingBox(); }
  static uint32_t Glyph(CTV_Font* font, char c) { return FT_Get_Char_Index(font->face, static_cast<FT_ULong>(c)); }

  struct FontDeleter {
    void operator()(CTV_Font* f) const { delete f; }
  };
  std::vector<std::unique_ptr<CTV_Font, FontDeleter>> fonts_;
  std::vector<ITV_FileRead*> files_;
};

TEST_F(GlyphPathTest, PathsAreInEmUnitsAndClosed) {
  CTV_Font* font = Open(Urw("NimbusSans-Regular.otf"));
  std::unique_ptr<CTV_PathData> h(font->LoadGlyphPath(Glyph(font, 'H'), 0));
  ASSERT_NE(h, nullptr);
  const CTV_FloatRect box = Box(h.get());
  // The outline of H: 83 to 644 across, 0 to 729 up, of 1000 units.
  EXPECT_NEAR(box.left, 0.083, 0.01);
  EXPECT_NEAR(box.right, 0.644, 0.01);
  EXPECT_NEAR(box.bottom, 0.0, 0.01);
  EXPECT_NEAR(box.top, 0.729, 0.01);
  EXPECT_EQ(h->GetFlag(0), TVPATH_MOVE);
  EXPECT_NE(h->GetFlag(h->GetPointCount() - 1) & TVPATH_CLOSE, 0);
  // A glyph without an outline gives nothing; so does a glyph the face lacks.
  EXPECT_EQ(font->LoadGlyphPath(Glyph(font, ' '), 0), nullptr);
  EXPECT_EQ(font->LoadGlyphPath(60000, 0), nullptr);
  // The substitute's scale multiplies the unit.
  CTV_FontSubstitute scaled;
  scaled.m_Scale = 2.0f;
  CTV_Font* half = Share(font, &scaled);
  std::unique_ptr<CTV_PathData> small(half->LoadGlyphPath(Glyph(font, 'H'), 0));
  ASSERT_NE(small, nullptr);
  EXPECT_NEAR(Box(small.get()).top, box.top / 2, 0.002);
  half->substitute = nullptr;
  // TrueType outlines: lines stay lines (the closing line included), quadratic arcs become cubic segments.
  CTV_Font* tt = Open(fonttest::Fixture("arial.ttf"));
  std::unique_ptr<CTV_PathData> square(tt->LoadGlyphPath(Glyph(tt, 'A'), 0));
  ASSERT_NE(square, nullptr);
  ASSERT_EQ(square->GetPointCount(), 5);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(square->GetFlag(i) & ~TVPATH_CLOSE, TVPATH_LINE);
  EXPECT_NEAR(Box(square.get()).top, 0.7, 0.01);  // 64 pixels an em, rounded to whole pixels
  std::unique_ptr<CTV_PathData> round(tt->LoadGlyphPath(Glyph(tt, 'O'), 0));
  ASSERT_NE(round, nullptr);
  ASSERT_EQ(round->GetPointCount(), 13);
  for (int i = 1; i < 13; ++i) EXPECT_EQ(round->GetFlag(i) & ~TVPATH_CLOSE, TVPATH_BEZIER);
  // The first arc from (300, 0) around (600, 0) to (600, 350): controls two thirds of the way to the corner.
  EXPECT_NEAR(round->GetPointX(1), 0.5, 0.01);
  EXPECT_NEAR(round->GetPointY(1), 0.0, 0.01);
  EXPECT_NEAR(round->GetPointX(2), 0.6, 0.01);
  EXPECT_NEAR(round->GetPointY(2), 0.117, 0.01);
}

// The path of every glyph of a TrueType, a CFF and a Type 1 font is the one the outline callbacks give when they
// first count the points of the glyph's outline and then write them into a path of that size.
TEST_F(GlyphPathTest, OutlinesAreThoseTheCallbacksCountThenWrite) {
  const FT_Outline_Funcs funcs = {TV_OutlineMoveTo, TV_OutlineLineTo, TV_OutlineConicTo, TV_OutlineCubicTo, 0, 0};
  for (const std::string& path : {std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                  Urw("NimbusSans-Regular.otf"),
                                  std::string("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1")}) {
    CTV_Font* font = Open(path);
    ASSERT_NE(font->face, nullptr) << path;
    int outlines = 0;
    for (FT_Long glyph = 0; glyph < font->face->num_glyphs; ++glyph) {
      std::unique_ptr<CTV_PathData> made(font->LoadGlyphPath(static_cast<uint32_t>(glyph), 0));
      // The glyph slot still holds the outline the path was made of.
      FT_Outline* outline = &font->face->glyph->outline;
      CTV_OutlineParams params = {1, 0, nullptr, 0, 0, 4096.0f};
      if (made || font->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Decompose(outline, &funcs, &params);
      if (params.m_PointCount == 0) {
        EXPECT_EQ(made, nullptr) << path << ", glyph " << glyph;
        continue;
      }
      ASSERT_NE(made, nullptr) << path << ", glyph " << glyph;
      std::vector<TV_PATHPOINT> points(static_cast<size_t>(params.m_PointCount));
      params = {0, 0, points.data(), 0, 0, 4096.0f};
      FT_Outline_Decompose(outline, &funcs, &params);
      TV_OutlineDropEmptyContour(&params);
      if (params.m_PointCount) points[params.m_PointCount - 1].m_Flag |= TVPATH_CLOSE;
      ASSERT_EQ(made->GetPointCount(), params.m_PointCount) << path << ", glyph " << glyph;
      for (int i = 0; i < params.m_PointCount; ++i) {
        ASSERT_EQ(made->GetPointX(i), points[i].m_PointX) << path << ", glyph " << glyph << ", point " << i;
        ASSERT_EQ(made->GetPointY(i), points[i].m_PointY) << path << ", glyph " << glyph << ", point " << i;
        ASSERT_EQ(made->GetFlag(i), points[i].m_Flag) << path << ", glyph " << glyph << ", point " << i;
      }
      ++outlines;
    }
    EXPECT_GT(outlines, 500) << path;
  }
}

// The TrueType programs of a face, counted as FreeType's interpreter would run them (they are not run).
int g_TrueTypePrograms = 0;
FT_Error CountTrueTypeProgram(void*) {
  ++g_TrueTypePrograms;
  return FT_Err_Ok;
}

// Outlines are made at one size. Setting it makes a TrueType face run its size program again, so it is set once,
// not before every glyph; a size that another user of the face set in between is replaced, and the outlines stay
// those of the one size.
TEST_F(GlyphPathTest, TrueTypeSizeProgramRunsOnceForManyGlyphs) {
  CTV_FontMgr* mgr = CTV_GEModule::Get()->GetFontMgr();
  {
    CTV_AutoLock hold(TV_GetEngineLock());
    ASSERT_TRUE(mgr->InitFTLibrary());
  }
  // The hook is taken by the faces opened while it is set.
  FT_Set_Debug_Hook(mgr->GetFTLibrary(), FT_DEBUG_HOOK_TRUETYPE, CountTrueTypeProgram);
  CTV_Font* font = Open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  FT_Set_Debug_Hook(mgr->GetFTLibrary(), FT_DEBUG_HOOK_TRUETYPE, nullptr);
  ASSERT_NE(font->face, nullptr);
  g_TrueTypePrograms = 0;
  int glyphs = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::unique_ptr<CTV_PathData> path(font->LoadGlyphPath(Glyph(font, c), 0));
    ASSERT_NE(path, nullptr) << c;
    ++glyphs;
  }
  // Each glyph's own program, and with the first glyph the programs that make the face ready for its size (the
  // font program and the size program, which FreeType runs twice then): not the size program again for each.
  EXPECT_GE(g_TrueTypePrograms, glyphs);
  EXPECT_LE(g_TrueTypePrograms, glyphs + 3);

  std::unique_ptr<CTV_PathData> before(font->LoadGlyphPath(Glyph(font, 'R'), 0));
  FT_Set_Pixel_Sizes(font->face, 0, 12);
  std::unique_ptr<CTV_PathData> after(font->LoadGlyphPath(Glyph(font, 'R'), 0));
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(before->GetPointCount(), after->GetPointCount());
  for (int i = 0; i < before->GetPointCount(); ++i) {
    EXPECT_EQ(before->GetPointX(i), after->GetPointX(i)) << i;
    EXPECT_EQ(before->GetPointY(i), after->GetPointY(i)) << i;
  }
}

TEST_F(GlyphPathTest, SyntheticSlantFollowsTheTable) {
  CTV_Font* font = Open(Urw("NimbusSans-Regular.otf"));
  std::unique_ptr<CTV_PathData> plain(font->LoadGlyphPath(Glyph(font, 'l'), 0));
  ASSERT_NE(plain, nullptr);
  struct Case {
    int angle;
    double skew;  // xy of the transform, in 16.16
  } cases[] = {{-12, 13762}, {-45, 38010}, {-29, 36044}, {12, -13762}, {45, -38010}};
  for (const Case& c : cases) {
    CTV_FontSubstitute s;
    s.m_ItalicAngle = c.angle;
    CTV_Font* slanted = Share(font, &s);
    std::unique_ptr<CTV_PathData> path(slanted->LoadGlyphPath(Glyph(font, 'l'), 0));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->GetPointCount(), plain->GetPointCount());
    // Every point moves across by its height times the skew.
    for (int i = 0; i < path->GetPointCount(); ++i) {
      const double expected = plain->GetPointX(i) + plain->GetPointY(i) * c.skew / 65536.0;
      EXPECT_NEAR(path->GetPointX(i), expected, 0.003) << c.angle << " point " << i;
      EXPECT_NEAR(path->GetPointY(i), plain->GetPointY(i), 0.003);
    }
    slanted->substitute = nullptr;
  }
  // A vertical font slants down instead.
  CTV_FontSubstitute s;
  s.m_ItalicAngle = -12;
  CTV_Font* vertical = Share(font, &s);
  vertical->vertical = 1;
  std::unique_ptr<CTV_PathData> down(vertical->LoadGlyphPath(Glyph(font, 'l'), 0));
  ASSERT_NE(down, nullptr);
  for (int i = 0; i < down->GetPointCount(); ++i) {
    EXPECT_NEAR(down->GetPointX(i), plain->GetPointX(i), 0.003);
    EXPECT_NEAR(down->GetPointY(i), plain->GetPointY(i) - plain->GetPointX(i) * 13762 / 65536.0, 0.003);
  }
  vertical->substitute = nullptr;
  // The transform is the face's own again afterwards.
  std::unique_ptr<CTV_PathData> again(font->LoadGlyphPath(Glyph(font, 'l'), 0));
  EXPECT_EQ(Box(again.get()).right, Box(plain.get()).right);
}

TEST_F(GlyphPathTest, SyntheticBoldWidensLightFacesOnly) {
  CTV_Font* regular = Open(Urw("NimbusSans-Regular.otf"));
  EXPECT_EQ(TV_GetFaceWeight(regular->face), 400);
  std::unique_ptr<CTV_PathData> plain(regular->LoadGlyphPath(Glyph(regular, 'I'), 0));
  ASSERT_NE(plain, nullptr);
  const CTV_FloatRect base = Box(plain.get());
  struct Case {
    int weight;
    int charset;
    double strength;  // 26.6 units at 64 pixels an em
  } cases[] = {{700, 0, 70}, {500, 0, 32}, {1400, 0, 106}, {5000, 0, 106}, {700, 128, 171}, {400, 0, 0}};
  for (const Case& c : cases) {
    CTV_FontSubstitute s;
    s.m_Weight = c.weight;
    s.m_Charset = c.charset;
    CTV_Font* bold = Share(regular, &s);
    std::unique_ptr<CTV_PathData> path(bold->LoadGlyphPath(Glyph(regular, 'I'), 0));
    ASSERT_NE(path, nullptr);
    const CTV_FloatRect box = Box(path.get());
    // The outline grows by the strength across and up, half on each side.
    EXPECT_NEAR((box.right - box.left) - (base.right - base.left), c.strength / 4096, 0.0008) << c.weight;
    EXPECT_NEAR((box.top - box.bottom) - (base.top - base.bottom), c.strength / 4096, 0.0008) << c.weight;
    bold->substitute = nullptr;
  }
  // A face that is bold already is not emboldened.
  CTV_Font* boldFace = Open(Urw("NimbusSans-Bold.otf"));
  EXPECT_EQ(TV_GetFaceWeight(boldFace->face), 700);
  std::unique_ptr<CTV_PathData> own(boldFace->LoadGlyphPath(Glyph(boldFace, 'I'), 0));
  CTV_FontSubstitute s;
  s.m_Weight = 900;
  CTV_Font* heavier = Share(boldFace, &s);
  std::unique_ptr<CTV_PathData> same(heavier->LoadGlyphPath(Glyph(boldFace, 'I'), 0));
  EXPECT_EQ(Box(same.get()).right, Box(own.get()).right);
  heavier->substitute = nullptr;
}

TEST_F(GlyphPathTest, MultipleMasterInstancesFitTheDestinationWidth) {
  CTV_FontMgr* mgr = CTV_GEModule::Get()->GetFontMgr();
  CTV_FontSubstitute s;
  FT_Face sans = mgr->GetMapper()->FindSubstFont("Unknown Font", false, 0, 0, 0, 0, &s);
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(s.m_SubstFlags & TVFONT_SUBST_MM, 0u);
  CTV_Font font;
  font.face = sans;
  font.sharedFace = 1;
  CTV_FontSubstitute* substitute = new CTV_FontSubstitute(s);
  font.substitute = substitute;
  const uint32_t h = FT_Get_Char_Index(sans, 'H');
  ASSERT_NE(h, 0u);
  auto advance = [&]() {
    EXPECT_EQ(FT_Load_Glyph(sans, h, FT_LOAD_NO_SCALE), 0);
    return sans->glyph->metrics.horiAdvance;
  };
  // Without a width: the default instance (the regular face's H, 722 wide).
  std::unique_ptr<CTV_PathData> normal(font.LoadGlyphPath(h, 0));
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(advance(), 722);
  const CTV_FloatRect normalBox = Box(normal.get());
  EXPECT_NEAR(normalBox.right - normalBox.left, 0.561, 0.004);
  // Wider and narrower instances take the destination advance, and their outlines scale with it.
  for (int width : {1000, 500, 722}) {
    std::unique_ptr<CTV_PathData> fitted(font.LoadGlyphPath(h, width));
    ASSERT_NE(fitted, nullptr);
    EXPECT_NEAR(advance(), width, 3) << width;
    const CTV_FloatRect box = Box(fitted.get());
    EXPECT_NEAR((box.right - box.left) / (normalBox.right - normalBox.left), width / 722.0, 0.01) << width;
    EXPECT_NEAR(box.top, normalBox.top, 0.002);
  }
  // A heavier instance grows the outline around the same height band.
  substitute->m_Weight = 700;
  std::unique_ptr<CTV_PathData> heavy(font.LoadGlyphPath(h, 0));
  ASSERT_NE(heavy, nullptr);
  EXPECT_GT(Box(heavy.get()).top, normalBox.top + 0.01);
  EXPECT_GT(advance(), 722);
}

TEST_F(GlyphPathTest, FaceWeights) {
  EXPECT_EQ(TV_GetFaceWeight(nullptr), 0);
  CTV_Font* type1 = Open("/usr/share/fonts/type1/urw-base35/C059-Bold.t1");
  EXPECT_EQ(TV_GetFaceWeight(type1->face), 700);  // its PostScript weight name
  CTV_FontSubstitute s;
  FT_Face mm = CTV_GEModule::Get()->GetFontMgr()->GetMapper()->FindSubstFont("X", false, 0, 0, 0, 0, &s);
  EXPECT_EQ(TV_GetFaceWeight(mm), 0);  // "All" is no weight
}

// ---------------------------------------------------------------------------------------------------------------
// The caches

TEST_F(GlyphPathTest, PathCacheKeysTellRequestsApart) {
  CTV_FontCache* cache = CTV_GEModule::Get()->GetFontCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(CTV_GEModule::Get()->GetFontCache(), cache);
  CTV_Font* font = Open(Urw("NimbusSans-Regular.otf"));
  CTV_FaceCache* faces = cache->GetCachedFace(font);
  ASSERT_NE(faces, nullptr);
  const uint32_t h = Glyph(font, 'H');
  const CTV_PathData* first = faces->LoadGlyphPath(font, h, 500);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(faces->LoadGlyphPath(font, h, 500), first);
  EXPECT_EQ(faces->LoadGlyphPath(font, 0xFFFFFFFFu, 0), nullptr);

  // The keys the bit fields used to mix up: glyph + 0x8000 with weight 0 against the glyph with weight 16, and
  // glyph + 0x200000 with angle 0 against the glyph with angle 2.
  CTV_FontSubstitute light, weight16, angle2;
  weight16.m_Weight = 16;
  angle2.m_ItalicAngle = 2;
  CTV_Font* a = Share(font, &light);
  CTV_Font* b = Share(font, &weight16);
  CTV_Font* c = Share(font, &angle2);
  const CTV_PathData* withWeight = faces->LoadGlyphPath(b, h, 0);
  ASSERT_NE(withWeight, nullptr);
  EXPECT_EQ(faces->LoadGlyphPath(a, h + 0x8000, 0), nullptr);
  const CTV_PathData* withAngle = faces->LoadGlyphPath(c, h, 0);
  ASSERT_NE(withAngle, nullptr);
  EXPECT_NE(withAngle, withWeight);
  EXPECT_EQ(faces->LoadGlyphPath(a, h + 0x200000, 0), nullptr);
  // Negative weights and angles make keys too.
  CTV_FontSubstitute negative;
  negative.m_Weight = -32;
  negative.m_ItalicAngle = -40;
  CTV_Font* d = Share(font, &negative);
  const CTV_PathData* slanted = faces->LoadGlyphPath(d, h, 0);
  ASSERT_NE(slanted, nullptr);
  EXPECT_EQ(faces->LoadGlyphPath(d, h, 0), slanted);
  // A null path is remembered.
  EXPECT_EQ(faces->LoadGlyphPath(a, 60000, 0), nullptr);
  EXPECT_EQ(faces->LoadGlyphPath(a, 60000, 0), nullptr);
  // 12 bytes a point.
  uint32_t points = 0;
  for (const CTV_PathData* p : {first, withWeight, withAngle, slanted}) points += p->GetPointCount();
  EXPECT_EQ(faces->GetCachedSize(), 12 * points);
  for (CTV_Font* f : {a, b, c, d}) f->substitute = nullptr;
  cache->ReleaseCachedFace(font);
}

TEST_F(GlyphPathTest, MultipleMasterWidthsAreCachedApart) {
  CTV_FontSubstitute s;
  FT_Face sans = CTV_GEModule::Get()->GetFontMgr()->GetMapper()->FindSubstFont("X", false, 0, 0, 0, 0, &s);
  ASSERT_NE(sans, nullptr);
  CTV_Font font;
  font.face = sans;
  font.sharedFace = 1;
  font.substitute = new CTV_FontSubstitute(s);
  CTV_FontCache* cache = CTV_GEModule::Get()->GetFontCache();
  CTV_FaceCacheHolder hold(cache, &font);
  CTV_FaceCache* faces = cache->GetCachedFace(&font);
  const uint32_t h = FT_Get_Char_Index(sans, 'H');
  const CTV_PathData* w600 = faces->LoadGlyphPath(&font, h, 600);
  const CTV_PathData* w616 = faces->LoadGlyphPath(&font, h, 616);
  ASSERT_NE(w600, nullptr);
  ASSERT_NE(w616, nullptr);
  EXPECT_NE(w600, w616);
  EXPECT_EQ(faces->LoadGlyphPath(&font, h, 600), w600);
  EXPECT_LT(w600->GetBoundingBox().right, w616->GetBoundingBox().right);
}

TEST_F(GlyphPathTest, FontCacheCountsUsersAndFreesIdleFaceCaches) {
  CTV_FontCache cache;
  CTV_Font* mono = Open(Urw("NimbusMonoPS-Regular.otf"));
  CTV_Font* sans = Open(Urw("NimbusSans-Regular.otf"));
  // A font that never had a face cache: nothing to release.
  cache.ReleaseCachedFace(mono);
  CTV_FaceCache* first = cache.GetCachedFace(mono);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetFace(), mono->face);
  EXPECT_EQ(cache.GetCachedFace(mono), first);
  void* value = nullptr;
  ASSERT_TRUE(cache.m_FTFaceMap.Lookup(mono->face, value));
  CTV_CountedFaceCache* counted = static_cast<CTV_CountedFaceCache*>(value);
  EXPECT_EQ(counted->m_nCount, 3u);
  cache.ReleaseCachedFace(mono);
  cache.ReleaseCachedFace(mono);
  cache.ReleaseCachedFace(mono);
  EXPECT_EQ(counted->m_nCount, 1u);
  EXPECT_EQ(cache.lastFaceCache, first);
  // A second face cache adds the first one's size to the total.
  first->LoadGlyphPath(mono, Glyph(mono, 'M'), 0);
  const uint32_t size = first->GetCachedSize();
  EXPECT_GT(size, 0u);
  CTV_FaceCache* second = cache.GetCachedFace(sans);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cache.memoryTotal, size);
  EXPECT_EQ(cache.lastFaceCache, second);
  // Freeing keeps face caches in use.
  cache.FreeCache(false);
  EXPECT_FALSE(cache.m_FTFaceMap.Lookup(mono->face, value));
  EXPECT_TRUE(cache.m_FTFaceMap.Lookup(sans->face, value));
  EXPECT_EQ(cache.lastFaceCache, nullptr);
  // While another holder has the lock, nothing is freed.
  ASSERT_NE(TV_Mutex_TryLock(&cache.m_Lock), 0);
  std::thread other([&] { cache.FreeCache(true); });
  other.join();
  TV_Mutex_Unlock(&cache.m_Lock);
  EXPECT_TRUE(cache.m_FTFaceMap.Lookup(sans->face, value));
  cache.FreeCache(true);
  EXPECT_FALSE(cache.m_FTFaceMap.Lookup(sans->face, value));
  // A face cache without a face gives no paths; a font without a face uses the extension map.
  CTV_Font faceless;
  CTV_FontSubstitute handle;
  handle.m_hFont = 0x1234;
  faceless.substitute = &handle;
  CTV_FaceCache* ext = cache.GetCachedFace(&faceless);
  ASSERT_NE(ext, nullptr);
  EXPECT_TRUE(cache.m_ExtFaceMap.Lookup(reinterpret_cast<void*>(0x1234), value));
  EXPECT_EQ(ext->LoadGlyphPath(&faceless, 5, 0), nullptr);
  faceless.substitute = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Faces that close

// One of the built-in standard fonts (4 is Helvetica, 8 Times-Roman) read from its bytes in memory, as a
// document's embedded font is.
class MemoryFont {
 public:
  explicit MemoryFont(uint32_t index) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, index)) return;
    file_ = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
    font_ = new CTV_Font;
    if (!file_ || !font_ || !font_->LoadFile(file_)) Close();
  }
  ~MemoryFont() { Close(); }
  MemoryFont(const MemoryFont&) = delete;
  MemoryFont& operator=(const MemoryFont&) = delete;

  CTV_Font* font() const { return font_; }
  uint32_t Glyph(char c) const { return FT_Get_Char_Index(font_->face, static_cast<FT_ULong>(c)); }
  void Close() {
    delete font_;
    font_ = nullptr;
    if (file_) file_->Release();
    file_ = nullptr;
  }

 private:
  ITV_MemoryStream* file_ = nullptr;
  CTV_Font* font_ = nullptr;
};

void ExpectSamePath(const CTV_PathData* actual, const CTV_PathData* expected) {
  ASSERT_NE(actual, nullptr);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(actual->GetPointCount(), expected->GetPointCount());
  for (int i = 0; i < expected->GetPointCount(); ++i) {
    EXPECT_EQ(actual->GetPointX(i), expected->GetPointX(i)) << i;
    EXPECT_EQ(actual->GetPointY(i), expected->GetPointY(i)) << i;
    EXPECT_EQ(actual->GetFlag(i), expected->GetFlag(i)) << i;
  }
}

TEST_F(GlyphPathTest, AClosedFaceTakesItsCachedGlyphsWithIt) {
  // The engine's font cache and one of the caller's own: a face that closes leaves an entry in neither, so that a
  // face FreeType opens later at the same address starts with no glyphs but its own.
  CTV_FontCache* engineCache = CTV_GEModule::Get()->GetFontCache();
  CTV_FontCache ownCache;
  for (int round = 0; round < 8; ++round) {
    FT_Face closed = nullptr;
    {
      MemoryFont helvetica(4);
      ASSERT_NE(helvetica.font(), nullptr);
      closed = helvetica.font()->face;
      for (CTV_FontCache* cache : {engineCache, &ownCache}) {
        CTV_FaceCache* faces = cache->GetCachedFace(helvetica.font());
        ASSERT_NE(faces, nullptr);
        ASSERT_NE(faces->LoadGlyphPath(helvetica.font(), helvetica.Glyph('a'), 0), nullptr);
        cache->ReleaseCachedFace(helvetica.font());
      }
    }
    void* value = nullptr;
    EXPECT_FALSE(engineCache->m_FTFaceMap.Lookup(closed, value)) << round;
    EXPECT_FALSE(ownCache.m_FTFaceMap.Lookup(closed, value)) << round;
    EXPECT_EQ(engineCache->lastFaceCache, nullptr);

    MemoryFont times(8);
    ASSERT_NE(times.font(), nullptr);
    std::unique_ptr<CTV_PathData> fresh(times.font()->LoadGlyphPath(times.Glyph('a'), 0));
    for (CTV_FontCache* cache : {engineCache, &ownCache}) {
      CTV_FaceCacheHolder hold(cache, times.font());
      CTV_FaceCache* faces = cache->GetCachedFace(times.font());
      ASSERT_NE(faces, nullptr);
      ExpectSamePath(faces->LoadGlyphPath(times.font(), times.Glyph('a'), 0), fresh.get());
    }
  }
}

TEST_F(GlyphPathTest, EveryWayAFaceClosesDropsItsFaceCache) {
  CTV_FontMgr* mgr = CTV_GEModule::Get()->GetFontMgr();
  const uint8_t* sans = nullptr;
  uint32_t sansSize = 0;
  ASSERT_TRUE(mgr->GetStandardFont(sans, sansSize, 4));
  struct Route {
    const char* name;
    // A font over a new face, and what closes the face.
    std::function<CTV_Font*()> open;
    std::function<void(CTV_Font*)> close;
  } routes[] = {
      {"a font's own face, read from a stream, closed with the font",
       [&] { return Open(Urw("NimbusSans-Regular.otf")); },
       [&](CTV_Font* font) { fonts_.clear(); (void)font; }},
      {"a face over memory that its opener closes",
       [&] {
         CTV_Font* font = new CTV_Font;
         font->face = mgr->OpenMemoryFace(sans, sansSize, 0);
         font->sharedFace = 1;
         return font;
       },
       [&](CTV_Font* font) {
         {
           CTV_AutoLock hold(TV_GetEngineLock());
           FT_Done_Face(font->face);
         }
         delete font;
       }},
      {"a face of the font manager's cache, released by the last font that used it",
       [&] {
         uint8_t* copy = static_cast<uint8_t*>(TV_Alloc(sansSize, 1, 0));
         std::memcpy(copy, sans, sansSize);
         CTV_Font* font = new CTV_Font;
         font->face = mgr->CacheFace("Nimbus Sans", 400, false, copy, sansSize, 0);
         font->cachedFace = 1;
         return font;
       },
       [&](CTV_Font* font) { delete font; }},
  };
  CTV_FontCache* cache = CTV_GEModule::Get()->GetFontCache();
  for (const Route& route : routes) {
    CTV_Font* font = route.open();
    ASSERT_NE(font->face, nullptr) << route.name;
    const FT_Face face = font->face;
    ASSERT_NE(cache->GetCachedFace(font), nullptr);
    // Twice, so that users are still counted when the face goes.
    ASSERT_NE(cache->GetCachedFace(font), nullptr);
    EXPECT_NE(cache->GetCachedFace(font)->LoadGlyphPath(font, 36, 0), nullptr) << route.name;
    void* value = nullptr;
    ASSERT_TRUE(cache->m_FTFaceMap.Lookup(face, value)) << route.name;
    route.close(font);
    EXPECT_FALSE(cache->m_FTFaceMap.Lookup(face, value)) << route.name;
  }
  // A face still open when the engine goes is closed with the FreeType library, and leaves no entry either.
  CTV_FontCache own;
  CTV_Font* font = Open(Urw("NimbusSans-Regular.otf"));
  ASSERT_NE(own.GetCachedFace(font), nullptr);
  const FT_Face face = font->face;
  FT_StreamRec* stream = font->stream;
  font->stream = nullptr;
  font->sharedFace = 1;  // the font lets go of its face
  fonts_.clear();
  CTV_GEModule::Destroy();
  TV_Free(stream, 0);
  void* value = nullptr;
  EXPECT_FALSE(own.m_FTFaceMap.Lookup(face, value));
  CTV_GEModule::Create();
}

void SomeoneElsesFinalizer(void*) {}

TEST_F(GlyphPathTest, AFaceWhoseCloseCannotBeSeenGetsNoFaceCache) {
  // The caches hear of a close through the face's generic finalizer: a face whose finalizer is another's is not
  // cached, rather than cached past its close.
  CTV_FontCache cache;
  CTV_Font* font = Open(Urw("NimbusSans-Regular.otf"));
  font->face->generic.finalizer = SomeoneElsesFinalizer;
  EXPECT_EQ(cache.GetCachedFace(font), nullptr);
  void* value = nullptr;
  EXPECT_FALSE(cache.m_FTFaceMap.Lookup(font->face, value));
  font->face->generic.finalizer = nullptr;
  EXPECT_NE(cache.GetCachedFace(font), nullptr);
}

// The body of a glyph procedure the PostScript renderer wrote: "/X<font> Ff/CharProcs get begin/<code>{"
// to "}bind def end"; empty when there is none.
std::string GlyphProcedure(const std::string& job, int font, int code) {
  const std::string head = "/X" + std::to_string(font) + " Ff/CharProcs get begin/" + std::to_string(code) + "{";
  const size_t start = job.find(head);
  if (start == std::string::npos) return std::string();
  const size_t end = job.find("}bind def end", start);
  return end == std::string::npos ? std::string() : job.substr(start + head.size(), end - start - head.size());
}

// The points a glyph procedure draws: one for each move and line, three for each curve.
int ProcedurePoints(const std::string& procedure) {
  return pstest::Count(procedure, " m\n") + pstest::Count(procedure, " l\n") + 3 * pstest::Count(procedure, " c\n");
}

TEST(FaceCacheLifetime, PostScriptTextAfterAClosedFontHasItsOwnShapes) {
  // A Helvetica line, the font closed, then a Times line on a PostScript printer: Times's 'a' is drawn with its own
  // outline, whether or not its face was opened where Helvetica's was.
  pstest::ScopedCodecEngine engine;
  const CTV_Matrix baseline(1, 0, 0, -1, 0, 40);
  for (int round = 0; round < 4; ++round) {
    pstest::TestPrinter printer(200, 60);
    CPSPrinterDriver driver;
    ASSERT_TRUE(driver.Init(printer.dc(), 3, 0));
    ASSERT_TRUE(driver.StartRendering());
    int timesPoints = 0;
    for (uint32_t index : {4u, 8u}) {
      MemoryFont font(index);
      ASSERT_NE(font.font(), nullptr);
      CTV_TextCharPos a;
      a.m_GlyphIndex = font.Glyph('a');
      a.m_OriginX = index == 4 ? 10.0f : 100.0f;
      ASSERT_TRUE(driver.DrawDeviceText(1, &a, font.font(), nullptr, &baseline, 30, 0xFF000000, 0, nullptr));
      std::unique_ptr<CTV_PathData> fresh(font.font()->LoadGlyphPath(a.m_GlyphIndex, 0));
      ASSERT_NE(fresh, nullptr);
      if (index == 8) timesPoints = fresh->GetPointCount();
    }
    driver.EndRendering();
    const std::string job = printer.Job();
    const std::string helvetica = GlyphProcedure(job, 0, 0), times = GlyphProcedure(job, 0, 1);
    ASSERT_FALSE(helvetica.empty()) << job;
    ASSERT_FALSE(times.empty()) << job;
    EXPECT_NE(times, helvetica) << round;
    EXPECT_EQ(ProcedurePoints(times), timesPoints) << round;
    pstest::ExpectCleanJob(job, 200, 60);
  }
}

}  // namespace
