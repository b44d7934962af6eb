// Text through the PostScript renderer: Type 3 fonts made of the engine's glyph outlines, each glyph defined once,
// and the show, xshow and xyshow runs that place them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ps_test_util.h"

namespace {

using pstest::Count;
using pstest::ExpectCleanJob;
using pstest::RendererOnPrinter;
using pstest::StandardFont;

const char* const kTemplateLines[] = {
    "8 dict begin/FontType 3 def/FontMatrix[1 0 0 1 0 0]def",
    "/FontBBox[0 0 0 0]def/Encoding 256 array def 0 1 255{Encoding exch/.notdef put}for",
    "/CharProcs 1 dict def CharProcs begin/.notdef {} def end",
    ("/BuildGlyph{1 0 -10 -10 10 10 setcachedevice exch/CharProcs get exch 2 copy known not{pop/.notdef}if get "
     "exec}bind def"),
    "/BuildChar{1 index/Encoding get exch get 1 index/BuildGlyph get exec}bind def",
    "currentdict end",
};

// Characters at the positions, with the glyphs of the text.
std::vector<CTV_TextCharPos> Chars(const StandardFont& font, const std::string& text, float x, float step,
                                   float y = 0) {
  std::vector<CTV_TextCharPos> chars(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chars[i].m_GlyphIndex = font.Glyph(text[i]);
    chars[i].m_OriginX = x + step * static_cast<float>(i);
    chars[i].m_OriginY = y;
  }
  return chars;
}

// Characters of the given glyph indices, 10 units apart.
std::vector<CTV_TextCharPos> Glyphs(uint32_t first, uint32_t count) {
  std::vector<CTV_TextCharPos> chars(count);
  for (uint32_t i = 0; i < count; ++i) {
    chars[i].m_GlyphIndex = first + i;
    chars[i].m_OriginX = 10.0f * static_cast<float>(i);
  }
  return chars;
}

const CTV_Matrix kBaseline(1, 0, 0, -1, 0, 40);  // text space y up, the baseline at page y 40

bool Draw(RendererOnPrinter& r, const StandardFont& font, const std::vector<CTV_TextCharPos>& chars, float size = 20,
          uint32_t color = 0xFF000000) {
  return r.renderer.DrawText(static_cast<int>(chars.size()), chars.data(), font.font(), nullptr, &kBaseline, size,
                             color, 0, nullptr);
}

TEST(PSText, OneCharacterDefinesItsGlyphAndShowsIt) {
  pstest::ScopedCodecEngine engine;
  std::string lines;
  for (const char* line : kTemplateLines) lines += std::string(line) + "\n";
  EXPECT_EQ(lines.size(), 408u);
  EXPECT_EQ(std::string(kTVPSType3FontTemplate), lines);

  StandardFont helvetica(4);
  RendererOnPrinter r(120, 60);
  r.renderer.StartRendering();
  r.Take();
  ASSERT_TRUE(Draw(r, helvetica, Chars(helvetica, "H", 10, 0)));
  const std::string job = r.Take();
  // The font, the glyph's procedure (a move, lines and a fill in em units) and its code in the encoding.
  const std::string head = "0 0 0 rg\n" + lines + "/X0 exch definefont pop\n/X0 Ff/CharProcs get begin/0{n ";
  ASSERT_EQ(job.compare(0, head.size(), head), 0) << job;
  EXPECT_NE(job.find(" m\n", head.size()), std::string::npos);
  EXPECT_NE(job.find(" l\n", head.size()), std::string::npos);
  const std::string tail =
      "f}bind def end\n/X0 Ff/Encoding get 0/0 put\nq[1 0 0 -1 0 40]cm\n/X0 20 Sf 10 0 m<00>Tj\nQ\n";
  EXPECT_EQ(job.substr(job.size() - tail.size()), tail);
  // The same glyph again is shown, not defined again.
  ASSERT_TRUE(Draw(r, helvetica, Chars(helvetica, "H", 50, 0)));
  EXPECT_EQ(r.Take(), "q[1 0 0 -1 0 40]cm\n/X0 20 Sf 50 0 m<00>Tj\nQ\n");
  ExpectCleanJob(r.Job(), 120, 60);
}

TEST(PSText, RunsOnOneBaselineUseXshowAndRaisedOnesXyshow) {
  pstest::ScopedCodecEngine engine;
  StandardFont helvetica(4);
  RendererOnPrinter r(200, 60);
  r.renderer.StartRendering();
  ASSERT_TRUE(Draw(r, helvetica, Chars(helvetica, "HOLA", 10, 12.5f)));
  std::string job = r.Take();
  EXPECT_EQ(Count(job, "definefont"), 1);
  EXPECT_EQ(Count(job, "Ff/CharProcs get begin/"), 4);
  EXPECT_NE(job.find("q[1 0 0 -1 0 40]cm\n/X0 20 Sf 10 0 m <00010203>\n[12.5 12.5 12.5 0] TjX\nQ\n"), std::string::npos)
      << job;
  std::vector<CTV_TextCharPos> raised = Chars(helvetica, "HOLA", 10, 12.5f);
  raised[2].m_OriginY = 6;
  ASSERT_TRUE(Draw(r, helvetica, raised));
  job = r.Take();
  EXPECT_EQ(job, "q[1 0 0 -1 0 40]cm\n/X0 20 Sf 10 0 m <00010203>\n[12.5 0 12.5 6 12.5 -6 0 0] TjXY\nQ\n");
  // Nothing to show: the frame alone.
  ASSERT_TRUE(r.renderer.DrawText(0, nullptr, helvetica.font(), nullptr, &kBaseline, 20, 0xFF000000, 0, nullptr));
  EXPECT_EQ(r.Take(), "q[1 0 0 -1 0 40]cm\nQ\n");
  ExpectCleanJob(r.Job(), 200, 60);
}

TEST(PSText, HexTextBreaksOnceAfterTenGlyphs) {
  pstest::ScopedCodecEngine engine;
  StandardFont helvetica(4);
  RendererOnPrinter r(300, 60);
  ASSERT_TRUE(Draw(r, helvetica, Glyphs(1, 11), 10));
  const std::string job = r.Job();
  EXPECT_NE(job.find("<00010203040506070809\n0A>\n[10 10 10 10 10 10 10 10 10 10 0] TjX\n"), std::string::npos)
      << job.substr(job.size() - 200);
  // A long run breaks its hex text only once.
  ASSERT_TRUE(Draw(r, helvetica, Glyphs(1, 30), 10));
  EXPECT_NE(r.Job().find("<00010203040506070809\n0A0B0C0D0E0F101112131415161718191A1B1C1D>\n["), std::string::npos);
  ExpectCleanJob(r.Job(), 300, 60);
}

TEST(PSText, TheTwoHundredAndFiftySeventhGlyphOpensASecondFont) {
  pstest::ScopedCodecEngine engine;
  StandardFont helvetica(4);
  // A page wide enough for every glyph: glyphs that cannot touch the page are left out, and define nothing.
  RendererOnPrinter r(2600, 60);
  ASSERT_TRUE(Draw(r, helvetica, Glyphs(1, 256), 1));
  EXPECT_EQ(Count(r.Job(), "definefont"), 1);
  r.Take();
  // 25 glyphs of X0 and one new glyph, which goes to X1 with code 00: the first run breaks its offsets before the
  // 11th and the 21st; the last run of a call writes blanks only.
  std::vector<CTV_TextCharPos> chars = Glyphs(1, 25);
  chars.push_back(Glyphs(257, 1)[0]);
  chars.back().m_OriginX = 250;
  ASSERT_TRUE(Draw(r, helvetica, chars, 1));
  const std::string job = r.Take();
  EXPECT_EQ(job.compare(0, std::string(kTVPSType3FontTemplate).size(), kTVPSType3FontTemplate), 0);
  EXPECT_NE(job.find("/X1 exch definefont pop\n/X1 Ff/CharProcs get begin/0{"), std::string::npos);
  EXPECT_NE(job.find("[10 10 10 10 10 10 10 10 10 10\n10 10 10 10 10 10 10 10 10 10\n10 10 10 10 0] TjX\n/X1 1 Sf "
                     "250 0 m <00>\n[0] TjX\nQ\n"),
            std::string::npos)
      << job.substr(job.size() - 300);
  // 25 glyphs of one font alone: one line of offsets.
  ASSERT_TRUE(Draw(r, helvetica, Glyphs(1, 25), 1));
  EXPECT_NE(r.Take().find("[10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 0] TjX\n"),
            std::string::npos);
  ExpectCleanJob(r.Job(), 2600, 60);
}

TEST(PSText, LongRunsBreakTheirLinesForASpoolerAndShowTheSame) {
  pstest::ScopedCodecEngine engine;
  StandardFont helvetica(4);
  // 300 glyphs in six rows of 50, 12 units apart, in two Type 3 fonts: the runs' hex text and offsets would make
  // lines of hundreds of characters.
  std::vector<CTV_TextCharPos> chars = Glyphs(1, 300);
  for (size_t i = 0; i < chars.size(); ++i) {
    chars[i].m_OriginX = static_cast<float>(10 + 12 * (i % 50));
    chars[i].m_OriginY = -static_cast<float>(20 * (i / 50));
  }
  RendererOnPrinter whole(620, 160);
  ASSERT_TRUE(Draw(whole, helvetica, chars, 10));
  const std::string job = whole.Job();
  EXPECT_LE(pstest::LongestLine(job), 255u);
  // The break after a run's tenth glyph stays where it was.
  EXPECT_NE(job.find("/X0 10 Sf 10 0 m <00010203040506070809\n0A0B0C"), std::string::npos);
  EXPECT_NE(job.find("] TjXY\n/X1 10 Sf "), std::string::npos);
  // The same glyphs drawn ten at a time, in runs whose lines need no more breaks, show the same pixels.
  RendererOnPrinter pieces(620, 160);
  for (size_t i = 0; i < chars.size(); i += 10) {
    const std::vector<CTV_TextCharPos> ten(chars.begin() + static_cast<std::ptrdiff_t>(i),
                                           chars.begin() + static_cast<std::ptrdiff_t>(i + 10));
    ASSERT_TRUE(Draw(pieces, helvetica, ten, 10));
  }
  if (!pstest::HaveGhostscript()) return ExpectCleanJob(job, 620, 160);
  pstest::Image one_run, ten_at_a_time;
  std::string messages;
  ASSERT_TRUE(pstest::RunGhostscript(job, 620, 160, &one_run, &messages)) << messages;
  ASSERT_TRUE(pstest::RunGhostscript(pieces.Job(), 620, 160, &ten_at_a_time, &messages)) << messages;
  int dark = 0;
  for (uint32_t p : one_run.pixels) dark += (p & 0xFF) < 0x80;
  EXPECT_GT(dark, 1000);
  EXPECT_TRUE(one_run.pixels == ten_at_a_time.pixels);
}

TEST(PSText, GlyphsAreKnownByTheirFaceNotByTheFontObject) {
  pstest::ScopedCodecEngine engine;
  StandardFont font(4);
  RendererOnPrinter r(200, 60);
  ASSERT_TRUE(Draw(r, font, Chars(font, "H", 10, 0)));
  r.Take();
  // A second font object on the same face shares the glyph.
  CTV_Font shared;
  shared.face = font.font()->face;
  shared.sharedFace = 1;
  std::vector<CTV_TextCharPos> h = Chars(font, "H", 40, 0);
  ASSERT_TRUE(r.renderer.DrawText(1, h.data(), &shared, nullptr, &kBaseline, 20, 0xFF000000, 0, nullptr));
  EXPECT_EQ(r.Take(), "q[1 0 0 -1 0 40]cm\n/X0 20 Sf 40 0 m<00>Tj\nQ\n");
  // With a synthetic bold substitute the outline differs: a glyph of its own.
  CTV_FontSubstitute bold;
  bold.m_Weight = 700;
  shared.substitute = &bold;
  ASSERT_TRUE(r.renderer.DrawText(1, h.data(), &shared, nullptr, &kBaseline, 20, 0xFF000000, 0, nullptr));
  EXPECT_NE(r.Take().find("/X0 Ff/Encoding get 1/1 put\n"), std::string::npos);
  shared.substitute = nullptr;
  shared.face = nullptr;
  // The same font object with another face in it (as when a font is freed and another made at its address):
  // the glyph of the same index is the other face's, defined anew.
  font.Load(8);
  const uint32_t glyph = h[0].m_GlyphIndex;
  h = Chars(font, "H", 70, 0);
  h[0].m_GlyphIndex = glyph;
  ASSERT_TRUE(Draw(r, font, h));
  EXPECT_NE(r.Take().find("/X0 Ff/Encoding get 2/2 put\n"), std::string::npos);
  ExpectCleanJob(r.Job(), 200, 60);
}

TEST(PSText, AFaceAtTheAddressOfAnotherIsToldApart) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(200, 60);
  // One face record whose contents change in place, as when a face is freed and the next one opened at its
  // address. Without a face cache no outline is read: each new glyph is defined, empty.
  FT_FaceRec record = {};
  record.num_glyphs = 300;
  record.units_per_EM = 1000;
  char sans[] = "Sans", serif[] = "Serif", regular[] = "Regular";
  record.family_name = sans;
  record.style_name = regular;
  CTV_Font font;
  font.face = &record;
  CTV_TextCharPos glyph;
  glyph.m_GlyphIndex = 36;
  auto code_of = [&] {
    int index = -1, code = -1;
    EXPECT_TRUE(r.renderer.FindPSFontGlyph(nullptr, &font, glyph, &index, &code));
    return index * 256 + code;
  };
  EXPECT_EQ(code_of(), 0);
  EXPECT_EQ(code_of(), 0);
  record.family_name = serif;  // another face
  EXPECT_EQ(code_of(), 1);
  record.num_glyphs = 3000;  // another again
  EXPECT_EQ(code_of(), 2);
  record.family_name = sans;  // the first face's identity once more
  record.num_glyphs = 300;
  EXPECT_EQ(code_of(), 0);
  font.face = nullptr;
  // The codes stay .notdef (nothing was written for them but the font).
  EXPECT_EQ(Count(r.Job(), "definefont"), 1);
  EXPECT_EQ(Count(r.Job(), "Ff/Encoding get"), 0);
  ExpectCleanJob(r.Job(), 200, 60);
}

TEST(PSText, AdjustedGlyphsMatchWithinAHundredth) {
  pstest::ScopedCodecEngine engine;
  StandardFont font(4);
  RendererOnPrinter r(200, 60);
  std::vector<CTV_TextCharPos> chars = Chars(font, "HHH", 10, 20);
  for (CTV_TextCharPos& c : chars) {
    c.m_bGlyphAdjust = 1;
    c.m_AdjustMatrix[0] = 1;
    c.m_AdjustMatrix[2] = 0.2f;  // slanted
    c.m_AdjustMatrix[3] = 1;
  }
  chars[1].m_AdjustMatrix[2] = 0.205f;  // the same within a hundredth
  chars[2].m_AdjustMatrix[2] = 0.3f;    // another slant
  ASSERT_TRUE(Draw(r, font, chars));
  const std::string job = r.Job();
  EXPECT_EQ(Count(job, "Ff/Encoding get"), 2);
  EXPECT_NE(job.find("<000001>\n[20 20 0] TjX"), std::string::npos);
  ExpectCleanJob(job, 200, 60);
}

TEST(PSText, PartlyTransparentTextIsRefused) {
  pstest::ScopedCodecEngine engine;
  StandardFont font(4);
  RendererOnPrinter r(200, 60);
  r.renderer.StartRendering();
  r.Take();
  const std::vector<CTV_TextCharPos> chars = Chars(font, "H", 10, 0);
  EXPECT_FALSE(Draw(r, font, chars, 20, 0x80000000));
  EXPECT_FALSE(r.renderer.DrawText(1, chars.data(), font.font(), nullptr, &kBaseline, 20, 0, 0x1FE, nullptr));
  EXPECT_EQ(r.Take(), "");
  // A flat matrix shows nothing and succeeds.
  const CTV_Matrix flat(1, 0, 0, 0, 0, 0);
  EXPECT_TRUE(r.renderer.DrawText(1, chars.data(), font.font(), nullptr, &flat, 20, 0xFF000000, 0, nullptr));
  EXPECT_EQ(r.Take(), "");
}

TEST(PSText, FontsDefinedInARenderingAreDefinedAgainInTheNext) {
  pstest::ScopedCodecEngine engine;
  StandardFont font(4);
  RendererOnPrinter r(200, 60);
  ASSERT_TRUE(Draw(r, font, Chars(font, "HI", 10, 20)));
  r.renderer.EndRendering();
  // The restore at the end took the fonts with it: the next rendering defines what it shows.
  ASSERT_TRUE(Draw(r, font, Chars(font, "IH", 10, 20)));
  r.renderer.EndRendering();
  const std::string job = r.Job();
  EXPECT_EQ(Count(job, "definefont"), 2);
  EXPECT_EQ(Count(job, "Ff/Encoding get"), 4);
  ExpectCleanJob(job, 200, 60);
}

}  // namespace
