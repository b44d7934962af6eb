// Fonts: glyph paths per second, made afresh (CTV_Font::LoadGlyphPath) from a TrueType, a CFF and a Type 1 font,
// each read through a file stream and through a memory stream, in glyph order, in a scattered order and in a random
// pick, beside FreeType loading the same glyphs with the same flags from the same file or bytes and decomposing
// their outlines itself; from the face cache beside FreeType's own
// glyph cache (FTC); font requests per second through the font mapper (FindSubstFont over the installed fonts)
// beside fontconfig matching the same names. Ratios can be read from one run.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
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

// The three kinds of outline the engine reads: TrueType (hinted), CFF in an OpenType file (hinted) and Type 1
// (unhinted).
const char* const kOutlineFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
};
constexpr int kOutlineFontCount = 3;

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One font of the engine over a file: read through a file stream, or through a memory stream over its bytes.
struct EngineFont {
  std::vector<uint8_t> bytes;
  ITV_FileRead* file = nullptr;
  CTV_Font* font = nullptr;
  EngineFont(const char* path, bool memory) {
    if (memory) {
      bytes = ReadFile(path);
      if (bytes.empty()) return;
      file = TV_CreateMemoryStream(bytes.data(), bytes.size());
    } else {
      file = TV_CreateFileRead(path);
    }
    font = new CTV_Font;
    if (!file || !font || !font->LoadFile(file)) {
      delete font;
      font = nullptr;
    }
  }
};

// The engine module, its fonts over each outline font and stream, and the standard font the mapper hands out
// (its face opened over its bytes in memory), made once.
struct Engine {
  EngineFont* fonts[kOutlineFontCount][2] = {};
  CTV_Font* font = nullptr;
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
    if (!font->face) return;
    for (FT_ULong c = 0x21; c < 0x7F; ++c) glyphs.push_back(FT_Get_Char_Index(font->face, c));
  }
  CTV_Font* Outline(int kind, bool memory) {
    EngineFont*& f = fonts[kind][memory ? 1 : 0];
    if (!f) f = new EngineFont(kOutlineFonts[kind], memory);
    return f->font;
  }
};
Engine& E() {
  static Engine* engine = new Engine();
  return *engine;
}

// The glyphs of a font of `count` glyphs in the order a benchmark asks for: 0 every glyph in glyph order, 1 every
// glyph in a scattered order (1 + 97k mod count, as a document's text reaches into a font), 2 up to 3,000
// distinct glyphs picked at random (the same ones in every run).
std::vector<uint32_t> GlyphOrder(uint32_t count, int64_t order) {
  std::vector<uint32_t> glyphs(count);
  if (order == 1) {
    for (uint32_t k = 0; k < count; ++k) glyphs[k] = static_cast<uint32_t>((1 + 97ull * k) % count);
    return glyphs;
  }
  std::iota(glyphs.begin(), glyphs.end(), 0u);
  if (order == 2) {
    std::mt19937 random(49);
    std::shuffle(glyphs.begin(), glyphs.end(), random);
    if (glyphs.size() > 3000) glyphs.resize(3000);
  }
  return glyphs;
}

void SetGlyphRate(benchmark::State& state, size_t glyphs) {
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsIterationInvariantRate);
}

// The glyphs of the font in the order asked for, each outline made and freed.
void BM_GlyphPathCold(benchmark::State& state) {
  CTV_Font* font = E().Outline(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!font) return state.SkipWithError("no font");
  const std::vector<uint32_t> glyphs = GlyphOrder(static_cast<uint32_t>(font->face->num_glyphs), state.range(2));
  for (auto _ : state) {
    for (uint32_t g : glyphs) {
      CTV_PathData* path = font->LoadGlyphPath(g, 0);
      benchmark::DoNotOptimize(path);
      delete path;
    }
  }
  SetGlyphRate(state, glyphs.size());
}
BENCHMARK(BM_GlyphPathCold)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"truetype_cff_type1", "memory_stream", "glyph_scattered_random"})
    ->Unit(benchmark::kMicrosecond);

// The peer: FreeType loading each glyph at the same size and with the same flags (TrueType and CFF hinted, Type 1
// not) from the file or from its bytes, and decomposing it into points.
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
  const char* path = kOutlineFonts[state.range(0)];
  const bool memory = state.range(1) != 0;
  const std::vector<uint8_t> bytes = memory ? ReadFile(path) : std::vector<uint8_t>();
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) return state.SkipWithError("no FreeType");
  const FT_Error error = memory ? FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)
                                : FT_New_Face(library, path, 0, &face);
  if (error) {
    FT_Done_FreeType(library);
    return state.SkipWithError("no font");
  }
  FT_Set_Pixel_Sizes(face, 0, 64);
  const FT_Int32 flags = FT_LOAD_NO_BITMAP | (FT_IS_SFNT(face) ? 0 : FT_LOAD_NO_HINTING);
  const std::vector<uint32_t> glyphs = GlyphOrder(static_cast<uint32_t>(face->num_glyphs), state.range(2));
  const FT_Outline_Funcs funcs = {PeerMove, PeerMove, PeerConic, PeerCubic, 0, 0};
  Points points;
  for (auto _ : state) {
    for (uint32_t g : glyphs) {
      points.xy.clear();
      if (FT_Load_Glyph(face, g, flags) == 0) FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
      benchmark::DoNotOptimize(points.xy.data());
    }
  }
  SetGlyphRate(state, glyphs.size());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphPathColdFreeTypePeer)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"truetype_cff_type1", "memory_stream", "glyph_scattered_random"})
    ->Unit(benchmark::kMicrosecond);

// The standard font's face as the mapper hands it out, with a synthetic slant and bold.
void BM_GlyphPathColdSlantBold(benchmark::State& state) {
  Engine& e = E();
  if (e.glyphs.empty()) return state.SkipWithError("no font");
  CTV_FontSubstitute* substitute = new CTV_FontSubstitute;
  substitute->m_ItalicAngle = -12;
  substitute->m_Weight = 700;
  e.font->substitute = substitute;
  for (auto _ : state) {
    for (uint32_t g : e.glyphs) {
      CTV_PathData* path = e.font->LoadGlyphPath(g, 0);
      benchmark::DoNotOptimize(path);
      delete path;
    }
  }
  e.font->substitute = nullptr;
  delete substitute;
  SetGlyphRate(state, e.glyphs.size());
}
BENCHMARK(BM_GlyphPathColdSlantBold);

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
