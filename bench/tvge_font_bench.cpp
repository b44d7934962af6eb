// Fonts: glyph paths per second, made afresh (CTV_Font::LoadGlyphPath, from a face over memory as the standard and
// system fonts are, and from a face read through a file stream) beside FreeType loading and decomposing the same
// outlines itself, and from the face cache beside FreeType's own glyph cache (FTC); font requests per
// second through the font mapper (FindSubstFont over the installed fonts) beside fontconfig matching the same
// names. Ratios can be read from one run.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_OUTLINE_H

#include <string>
#include <vector>

#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"

namespace {

const char kFontFile[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The engine module and two fonts over the benchmark's face, made once: one over the standard font's bytes in
// memory (the face the mapper hands out), one read through a file stream.
struct Engine {
  ITV_FileRead* file = nullptr;
  CTV_Font* font = nullptr;
  CTV_Font* streamed = nullptr;
  std::vector<uint32_t> glyphs;
  Engine() {
    CTV_GEModule::Create();
    CTV_FontMgr* mgr = CTV_GEModule::Get() ? CTV_GEModule::Get()->GetFontMgr() : nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!mgr || !mgr->GetStandardFont(data, size, 4)) return;
    font = new CTV_Font;
    font->face = mgr->OpenMemoryFace(data, size, 0);
    font->sharedFace = 1;
    file = TV_CreateFileRead(kFontFile);
    streamed = new CTV_Font;
    if (!font->face || !file || !streamed || !streamed->LoadFile(file)) return;
    for (FT_ULong c = 0x21; c < 0x7F; ++c) glyphs.push_back(FT_Get_Char_Index(font->face, c));
  }
};
Engine& E() {
  static Engine* engine = new Engine();
  return *engine;
}

void SetGlyphRate(benchmark::State& state, size_t glyphs) {
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GlyphPathCold(benchmark::State& state) {
  Engine& e = E();
  if (e.glyphs.empty()) return state.SkipWithError("no font");
  CTV_FontSubstitute* substitute = nullptr;
  if (state.range(0)) {
    substitute = new CTV_FontSubstitute;
    substitute->m_ItalicAngle = -12;
    substitute->m_Weight = 700;
  }
  CTV_Font* font = state.range(1) ? e.streamed : e.font;
  font->substitute = substitute;
  for (auto _ : state) {
    for (uint32_t g : e.glyphs) {
      CTV_PathData* path = font->LoadGlyphPath(g, 0);
      benchmark::DoNotOptimize(path);
      delete path;
    }
  }
  font->substitute = nullptr;
  delete substitute;
  SetGlyphRate(state, e.glyphs.size());
}
BENCHMARK(BM_GlyphPathCold)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"slant_bold", "file_stream"});

// The peer: FreeType loading each glyph at the same size and decomposing it into points.
struct Points {
  std::vector<float> xy;
};
int PeerMove(const FT_Vector* to, void* u) {
  static_cast<Points*>(u)->xy.insert(static_cast<Points*>(u)->xy.end(), {to->x / 4096.f, to->y / 4096.f});
  return 0;
}
int PeerConic(const FT_Vector* c, const FT_Vector* to, void* u) {
  PeerMove(c, u);
  return PeerMove(to, u);
}
int PeerCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  PeerMove(c1, u);
  PeerMove(c2, u);
  return PeerMove(to, u);
}

void BM_GlyphPathColdFreeTypePeer(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, kFontFile, 0, &face)) return state.SkipWithError("no font");
  FT_Set_Pixel_Sizes(face, 0, 64);
  std::vector<uint32_t> glyphs;
  for (FT_ULong c = 0x21; c < 0x7F; ++c) glyphs.push_back(FT_Get_Char_Index(face, c));
  const FT_Outline_Funcs funcs = {PeerMove, PeerMove, PeerConic, PeerCubic, 0, 0};
  Points points;
  for (auto _ : state) {
    for (uint32_t g : glyphs) {
      points.xy.clear();
      if (FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP) == 0) FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
      benchmark::DoNotOptimize(points.xy.data());
    }
  }
  SetGlyphRate(state, glyphs.size());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphPathColdFreeTypePeer);

void BM_GlyphPathCached(benchmark::State& state) {
  Engine& e = E();
  if (e.glyphs.empty()) return state.SkipWithError("no font");
  CTV_FontCache* cache = CTV_GEModule::Get()->GetFontCache();
  CTV_FaceCache* faces = cache->GetCachedFace(e.font);
  for (uint32_t g : e.glyphs) faces->LoadGlyphPath(e.font, g, 0);
  for (auto _ : state) {
    for (uint32_t g : e.glyphs) benchmark::DoNotOptimize(faces->LoadGlyphPath(e.font, g, 0));
  }
  cache->ReleaseCachedFace(e.font);
  SetGlyphRate(state, e.glyphs.size());
}
BENCHMARK(BM_GlyphPathCached);

FT_Error RequestFace(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
  return FT_New_Face(library, kFontFile, 0, face);
}

void BM_GlyphPathCachedFreeTypePeer(benchmark::State& state) {
  FT_Library library;
  FTC_Manager manager;
  FTC_ImageCache images;
  if (FT_Init_FreeType(&library) || FTC_Manager_New(library, 1, 1, 0, RequestFace, nullptr, &manager) ||
      FTC_ImageCache_New(manager, &images))
    return state.SkipWithError("no cache");
  FT_Face face;
  FTC_Manager_LookupFace(manager, reinterpret_cast<FTC_FaceID>(1), &face);
  std::vector<uint32_t> glyphs;
  for (FT_ULong c = 0x21; c < 0x7F; ++c) glyphs.push_back(FT_Get_Char_Index(face, c));
  FTC_ImageTypeRec type = {reinterpret_cast<FTC_FaceID>(1), 64, 64, FT_LOAD_NO_BITMAP};
  for (auto _ : state) {
    for (uint32_t g : glyphs) {
      FT_Glyph glyph = nullptr;
      FTC_ImageCache_Lookup(images, &type, g, &glyph, nullptr);
      benchmark::DoNotOptimize(glyph);
    }
  }
  SetGlyphRate(state, glyphs.size());
  FTC_Manager_Done(manager);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphPathCachedFreeTypePeer);

// A few hundred font names as documents give them: standard names and their aliases, styles by comma, hyphen
// and suffix, families the system may have, and names it has not.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (size_t i = 0; i < g_TVAltFontNameCount; ++i) names.push_back(g_TVAltFontNames[i].m_pName);
  const char* families[] = {"DejaVuSans", "DejaVu Serif", "NimbusRoman", "C059", "P052", "URWGothic", "Verdana",
                            "Calibri", "Cambria", "Garamond", "Tahoma", "MyriadPro", "MinionPro", "Futura",
                            "Georgia", "Palatino", "Bookman", "Optima", "Frutiger", "Univers"};
  const char* styles[] = {"", ",Bold", "-Italic", "Bold", ",BoldItalic", "-Regular", "+Sub", ",Narrow"};
  for (const char* f : families)
    for (const char* s : styles) names.push_back(std::string(f) + s);
  for (int i = 0; i < 60; ++i) names.push_back("ABCDEF+Unknown" + std::to_string(i));
  return names;
}

void BM_FindSubstFont(benchmark::State& state) {
  Engine& e = E();
  CTV_FontMapper* mapper = CTV_GEModule::Get()->GetFontMgr()->GetMapper();
  const std::vector<std::string> names = Names();
  std::vector<CTV_ByteString> requests;
  for (const std::string& n : names) requests.emplace_back(n.c_str());
  // The installed-font list and the faces found are made once, in the first round.
  for (const CTV_ByteString& n : requests) {
    CTV_FontSubstitute s;
    mapper->FindSubstFont(n, false, 0, 0, 0, 0, &s);
  }
  (void)e;
  for (auto _ : state) {
    for (const CTV_ByteString& n : requests) {
      CTV_FontSubstitute s;
      benchmark::DoNotOptimize(mapper->FindSubstFont(n, false, 0, 0, 0, 0, &s));
    }
  }
  state.counters["names/s"] =
      benchmark::Counter(static_cast<double>(requests.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindSubstFont)->Unit(benchmark::kMillisecond);

void BM_FindSubstFontFontconfigPeer(benchmark::State& state) {
  FcInit();
  const std::vector<std::string> names = Names();
  for (auto _ : state) {
    for (const std::string& n : names) {
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(n.c_str()));
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result;
      FcPattern* match = FcFontMatch(nullptr, pattern, &result);
      benchmark::DoNotOptimize(match);
      if (match) FcPatternDestroy(match);
      FcPatternDestroy(pattern);
    }
  }
  state.counters["names/s"] =
      benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindSubstFontFontconfigPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
