// Fonts through fontconfig and FreeType, bidirectional order through FriBidi, shaping through HarfBuzz, and
// glyph coverage blended onto 32-bit pixels.
#include "text_engine.h"
#include "text_fallback.h"
#include "text_utf.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "standin/text.h"

// fontconfig keeps blocks of its start-up where the leak checker cannot see them; they are not the program's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_TEXT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TV_TEXT_ASAN)
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace tvtext {

namespace {

// The character height of a font asked for without a size: about 9 points on a 96 DPI screen.
constexpr int kDefaultEm = 12;

// One rendered glyph: width*height coverage bytes packed row after row with no padding. left and
// top are the offset from the pen to the image's top-left corner, with top counted upward from the
// baseline. A glyph that failed to load or render keeps zero size and empty coverage.
struct GlyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

// Decodes leniently: the lead byte sets how many continuation bytes to take, and decoding stops
// early at a byte that is not one, keeping the bits gathered so far. Lone continuation bytes pass
// through as their own value. Code points from 0x10000 become a pair: U+1F600 minus 0x10000 is
// 0xF600, giving 0xD83D and 0xDE00.
std::u16string FromUtf8(const char* s) {
  std::u16string out;
  if (s == nullptr) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the lead byte's payload bits: mask 0x1F for a two-byte sequence, 0x0F for three, 0x07
    // for four.
    if (extra > 0) c &= (0x3Fu >> extra);
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

// One opened font at one size and style: the FreeType face with its HarfBuzz wrapper, metrics
// scaled to that size, and synthetic bold and slant flags that Rasterise applies. Its glyph and
// fallback caches are changed only by Rasterise and FallbackFor, and both are reached only under
// the engine's lock.
class Font {
 public:
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  FontMetrics metrics;
  bool syntheticBold = false;
  bool syntheticItalic = false;
  bool underline = false;
  bool strikeout = false;
  std::unordered_map<uint32_t, GlyphImage> glyphs;

  // Fallback: what was asked for, the installed fonts ranked for it (made again when the installed fonts
  // change), the font chosen for each character this one lacks (null: none has it), and the fallback fonts made.
  FontRequest request;
  // The font-set generation current when the fallback state below was built; when
  // FontSetGeneration differs, FallbackFor discards that state.
  unsigned fallbackGeneration = 0;
  std::unique_ptr<FallbackFonts> fallbacks;
  std::unordered_map<uint32_t, Font*> fallbackFor;
  // Keyed by file path and face index, so characters that resolve to the same file share one built
  // font. FallbackFor never clears this map, so glyphs that already point at these fonts stay
  // drawable.
  std::map<std::pair<std::string, int>, std::unique_ptr<Font>> fallbackFaces;
};

namespace {

// The one process-wide text state. OpenFont, Shape, Draw and InstallFontFolder all take the lock
// before they touch the font map, the font caches or the font set.
struct Engine {
  std::mutex lock;
  FT_Library library = nullptr;
  bool ready = false;
  // Keyed by every request field used in building, so a repeated request returns the same pointer;
  // nothing in this file removes entries.
  std::map<std::tuple<std::u16string, int32_t, int32_t, int32_t, bool, bool, bool>, std::unique_ptr<Font>> fonts;
};

// The ready flag is read and set outside the lock. If FreeType fails to start, library stays null,
// Build then refuses every request, and OpenFont returns null.
Engine& E() {
  // Built on first use and never destroyed.
  static Engine* engine = new Engine();
  if (!engine->ready) {
    engine->ready = true;
    if (FT_Init_FreeType(&engine->library) != 0) engine->library = nullptr;
    FcInit();
  }
  return *engine;
}

// Asks fontconfig for the best scalable file for the request, adding sans-serif as a second family
// so an unknown name still resolves. Weight goes in on the OpenType scale: zero or less means 400,
// and anything above 1000 is cut to 1000. Returns false when nothing matches or the match names no
// file. On success, out holds the path, the face index, the matched weight and slant, and the
// family when the match gives one.
bool MatchFile(const FontRequest& r, FontFile* out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  std::string name = FamilyOf(r);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (name != "sans-serif") FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  int wanted = r.weight <= 0 ? 400 : std::min(r.weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(wanted));
  FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration substitution and then defaults fill in aliases and unset properties, which
  // FcFontMatch expects before matching.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
  if (ok) {
    out->path = reinterpret_cast<const char*>(path);
    int i = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &i);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    out->index = i;
    // Converted back to the OpenType scale, so BuildFace can compare it with 600.
    out->weight = FcWeightToOpenType(w);
    out->italic = slant != FC_SLANT_ROMAN;
    FcChar8* fam = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) out->family = FromUtf8(reinterpret_cast<const char*>(fam));
  }
  FcPatternDestroy(match);
  return ok;
}

// Rounds a 26.6 fixed-point value to whole pixels: 96 (1.5 px) gives (96+32)>>6 = 2, and -96 gives
// -1.
int Round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// A font of the request's size and style over a font file.
std::unique_ptr<Font> BuildFace(Engine& e, const FontRequest& r, const FontFile& file) {
  const int matchedWeight = file.weight;
  const bool matchedItalic = file.italic;
  const std::u16string& family = file.family;
  auto font = std::make_unique<Font>();
  font->request = r;
  font->fallbackGeneration = FontSetGeneration();
  // If the face cannot be opened, only the Font is freed, since it holds no face yet.
  if (FT_New_Face(e.library, file.path.c_str(), file.index, &font->face) != 0) return nullptr;
  FT_Face face = font->face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double units = face->units_per_EM;
  // Uses the OS/2 table's Windows ascent and descent when its ascent is nonzero; otherwise uses
  // FreeType's ascender and the negated descender. A total of zero or less puts the whole em above
  // the baseline.
  double winAscent = os2 != nullptr && os2->usWinAscent != 0 ? os2->usWinAscent : face->ascender;
  double winDescent = os2 != nullptr && os2->usWinAscent != 0 ? os2->usWinDescent : -face->descender;
  if (winAscent + winDescent <= 0) {
    winAscent = units;
    winDescent = 0;
  }
  // A positive height is the cell (ascent + descent); a negative one the character height.
  int32_t height = std::max<int32_t>(-16384, std::min<int32_t>(16384, r.height));
  // For example, height 20 with ascent 1900 and descent 500 on a 2048-unit em gives em =
  // 20*2048/2400 ≈ 17.07 px; height -20 gives em 20, and height 0 gives kDefaultEm.
  double em = height < 0 ? -height : height > 0 ? height * units / (winAscent + winDescent) : kDefaultEm;
  if (em < 1) em = 1;
  double emX = em;
  // A requested width scales the horizontal em so that xAvgCharWidth maps to it, which narrows or
  // stretches the glyphs; without one, both axes share the em.
  if (r.width > 0 && os2 != nullptr && os2->xAvgCharWidth > 0)
    emX = std::min(16384.0, r.width * units / os2->xAvgCharWidth);
  // At 72 DPI one point is one pixel, so the em values here are pixel sizes; multiplying by 64
  // turns them into 26.6.
  FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emX * 64)), static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
  // Made after the size is set, because the HarfBuzz font takes its scale from the face when it is
  // created.
  font->hb = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(font->hb, FT_LOAD_DEFAULT);

  double scale = em / units;
  FontMetrics& m = font->metrics;
  // Subtracting 0.01 stops a value just above a whole number from rounding up: 12.004 gives 12,
  // while 12.02 gives 13.
  m.ascent = static_cast<int>(std::ceil(winAscent * scale - 0.01));
  m.descent = static_cast<int>(std::ceil(winDescent * scale - 0.01));
  // The amount by which the cell exceeds the em, never negative: ascent 15 plus descent 4 at em 17
  // gives 2.
  m.internalLeading = std::max(0, m.ascent + m.descent - static_cast<int>(std::lround(em)));
  double lineGap = os2 != nullptr ? os2->sTypoLineGap : face->height - face->ascender + face->descender;
  m.externalLeading = std::max(0, static_cast<int>(std::lround(lineGap * scale)));
  double xScale = emX / units;
  m.aveCharWidth = os2 != nullptr && os2->xAvgCharWidth > 0 ? static_cast<int>(std::lround(os2->xAvgCharWidth * xScale))
                                                             : static_cast<int>(std::lround(em / 2));
  m.maxCharWidth = static_cast<int>(std::lround((face->bbox.xMax - face->bbox.xMin) * xScale));
  m.weight = r.weight <= 0 ? 400 : r.weight;
  // FreeType gives the underline position as negative below the baseline, so its negation is a
  // downward distance; the position and the thickness are each kept at one pixel or more.
  m.underlinePosition = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
  m.lineThickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
  // The strikeout distance is measured upward from the baseline; without an OS/2 value it is a
  // third of the ascent.
  m.strikeoutPosition = os2 != nullptr && os2->yStrikeoutPosition > 0
                            ? static_cast<int>(std::lround(os2->yStrikeoutPosition * scale))
                            : std::max(1, m.ascent / 3);
  // A generic request reports the family actually matched; a named request keeps the name asked
  // for, even when fontconfig chose another family.
  m.faceName = IsGenericFace(r.face) ? family : r.face;
  // Bold is synthesised only when weight 600 or more was asked for and the matched file is
  // lighter; slant only when italic was asked for and the match is upright.
  font->syntheticBold = m.weight >= 600 && matchedWeight < 600;
  font->syntheticItalic = r.italic && !matchedItalic;
  font->underline = r.underline;
  font->strikeout = r.strikeout;
  return font;
}

std::unique_ptr<Font> Build(Engine& e, const FontRequest& r) {
  FontFile file;
  if (e.library == nullptr || !MatchFile(r, &file)) return nullptr;
  return BuildFace(e, r, file);
}

// Glyph index 0 is the missing-glyph slot, so any other index means the face maps the character.
bool Covers(const Font* font, uint32_t codePoint) { return FT_Get_Char_Index(font->face, codePoint) != 0; }

// The font that draws a character the font lacks: the best-ranked installed font that has it, made at the font's
// size and style; null when no installed font has it. The caller holds the engine's lock.
Font* FallbackFor(Engine& e, Font* font, uint32_t codePoint) {
  // A change in the installed fonts drops the ranking and the per-character choices, but
  // fallbackFaces stays, because shaped lines still hold pointers into it.
  if (font->fallbackGeneration != FontSetGeneration()) {
    font->fallbackGeneration = FontSetGeneration();
    font->fallbacks.reset();
    font->fallbackFor.clear();
  }
  auto known = font->fallbackFor.find(codePoint);
  // Misses are cached too: a null entry answers later lookups for that character without searching
  // again.
  if (known != font->fallbackFor.end()) return known->second;
  if (!font->fallbacks) font->fallbacks.reset(new FallbackFonts(font->request));
  Font* chosen = nullptr;
  FontFile file;
  if (font->fallbacks->Find(codePoint, &file)) {
    // The first use of a file creates an empty slot. If the build fails, the slot stays null and
    // the build is tried again the next time that file is ranked first.
    std::unique_ptr<Font>& slot = font->fallbackFaces[std::make_pair(file.path, file.index)];
    if (!slot) {
      slot = BuildFace(e, font->request, file);
      // The fallback font keeps the line's own face name in its description.
      if (slot) slot->metrics.faceName = font->metrics.faceName;
    }
    // Coverage is checked on the built face, and a face that does not map the character leaves the
    // choice null.
    if (slot && Covers(slot.get(), codePoint)) chosen = slot.get();
  }
  font->fallbackFor[codePoint] = chosen;
  return chosen;
}

// Characters that belong to the one before them (marks, joiners, variation selectors) stay in its font when it
// has them.
bool FollowsItsBase(uint32_t codePoint) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), codePoint)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      // The variation selector blocks U+FE00–FE0F and U+E0100–E01EF.
      return (codePoint >= 0xFE00 && codePoint <= 0xFE0F) || (codePoint >= 0xE0100 && codePoint <= 0xE01EF);
  }
}

// Each glyph index is rendered once and cached in the font. The cache entry is made before
// loading, so a glyph that fails is kept as an empty image and is not tried again. Embedded
// bitmaps are skipped, so every glyph comes from an outline that can take synthetic bold and
// slant.
const GlyphImage& Rasterise(Font* font, uint32_t index) {
  auto it = font->glyphs.find(index);
  if (it != font->glyphs.end()) return it->second;
  GlyphImage& img = font->glyphs[index];
  FT_Face face = font->face;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return img;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Emboldens with a strength of 64 units in 26.6, which is one pixel; Shape adds one pixel to
    // each nonzero advance to match.
    if (font->syntheticBold) FT_Outline_Embolden(&slot->outline, 64);
    if (font->syntheticItalic) {
      // y is unchanged and x gains a fixed multiple of y, so points higher above the baseline move
      // further right, which slants the glyph.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return img;
  const FT_Bitmap& bm = slot->bitmap;
  // Only 8-bit gray output is copied; any other pixel mode leaves the cached image empty.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.buffer == nullptr) return img;
  img.left = slot->bitmap_left;
  img.top = slot->bitmap_top;
  img.width = static_cast<int>(bm.width);
  img.height = static_cast<int>(bm.rows);
  img.coverage.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    // Each row starts at its own pitch offset, because pitch may be wider than the glyph and may
    // be negative; the rows land in a tightly packed array.
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::copy(src, src + img.width, img.coverage.begin() + static_cast<ptrdiff_t>(y) * img.width);
  }
  return img;
}

// Blends a 0xRRGGBB colour into bytes ordered B, G, R, leaving the fourth byte untouched, with
// cover from 0 to 255 rounded to nearest: cover 128 of white over black gives (255*128 + 127)/255
// = 128.
void BlendPixel(uint8_t* p, uint32_t rgb, unsigned cover) {
  if (cover == 0) return;
  unsigned sb = rgb & 0xFF, sg = (rgb >> 8) & 0xFF, sr = (rgb >> 16) & 0xFF;
  if (cover >= 255) {
    p[0] = static_cast<uint8_t>(sb);
    p[1] = static_cast<uint8_t>(sg);
    p[2] = static_cast<uint8_t>(sr);
    return;
  }
  p[0] = static_cast<uint8_t>((p[0] * (255 - cover) + sb * cover + 127) / 255);
  p[1] = static_cast<uint8_t>((p[1] * (255 - cover) + sg * cover + 127) / 255);
  p[2] = static_cast<uint8_t>((p[2] * (255 - cover) + sr * cover + 127) / 255);
}

// Fills the half-open rectangle [x0,x1) by [y0,y1) with solid colour, clipped first to clip and
// then to the target; an empty result draws nothing.
void FillSpan(const PixelTarget& t, const RECT& clip, int x0, int x1, int y0, int y1, uint32_t rgb) {
  RECT r{std::max<LONG>(x0, clip.left), std::max<LONG>(y0, clip.top), std::min<LONG>(x1, clip.right),
         std::min<LONG>(y1, clip.bottom)};
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, t.width);
  r.bottom = std::min<LONG>(r.bottom, t.height);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) BlendPixel(t.scan0 + y * t.strideBytes + x * 4, rgb, 255);
}

}  // namespace

// Returns the engine-owned font for the request, building it on first use. A failed build returns
// null and is not cached, so the same request tries again next time.
Font* OpenFont(const FontRequest& request) {
  Engine& e = E();
  std::lock_guard<std::mutex> guard(e.lock);
  auto key = std::make_tuple(request.face, request.height, request.width, request.weight, request.italic,
                             request.underline, request.strikeout);
  auto it = e.fonts.find(key);
  if (it != e.fonts.end()) return it->second.get();
  std::unique_ptr<Font> font = Build(e, request);
  Font* raw = font.get();
  if (raw != nullptr) e.fonts[key] = std::move(font);
  return raw;
}

const FontMetrics& Metrics(const Font* font) { return font->metrics; }

}  // namespace tvtext

// Runs under the engine's lock, so the font set is never changed while a shape, a draw or a
// fallback search is running.
bool standin::InstallFontFolder(const std::string& folder) {
  tvtext::Engine& e = tvtext::E();
  std::lock_guard<std::mutex> guard(e.lock);
  return tvtext::AddFontFolder(folder);
}

namespace tvtext {

// Lays out one line in visual order. The text is split into code points, FriBidi sets embedding
// levels, and runs of one level are reordered. Each character then gets its own font or a
// fallback, and each run's pieces of one font are shaped by HarfBuzz and appended with their pen
// positions. Glyph y is negated because HarfBuzz y grows upward and pixel y grows downward, and
// each cluster is a UTF-16 offset into the text.
void Shape(const Font* font, const char16_t* text, size_t length, bool rtl, Line* out) {
  out->glyphs.clear();
  out->width = 0;
  if (font == nullptr || text == nullptr || length == 0) return;
  // Text beyond 1<<20 UTF-16 units is ignored, which keeps the lengths and offsets within int and
  // the FriBidi index range.
  length = std::min<size_t>(length, 1u << 20);
  Engine& e = E();
  std::lock_guard<std::mutex> guard(e.lock);

  // Code points with the UTF-16 offset where each starts.
  std::vector<FriBidiChar> cps;
  std::vector<uint32_t> offsets;
  cps.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    offsets.push_back(static_cast<uint32_t>(i));
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D<<10) + 0x200 = 0x1F600. An unpaired surrogate stays as a code point of its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
  // The closing entry lets offsets[end] give the end of any range of code points.
  offsets.push_back(static_cast<uint32_t>(length));
  FriBidiStrIndex n = static_cast<FriBidiStrIndex>(cps.size());
  std::vector<FriBidiCharType> types(cps.size());
  std::vector<FriBidiBracketType> brackets(cps.size());
  std::vector<FriBidiLevel> levels(cps.size());
  fribidi_get_bidi_types(cps.data(), n, types.data());
  fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
  FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // If FriBidi fails, every character takes the paragraph's base level, so the whole line reads in
  // one direction.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), static_cast<FriBidiLevel>(rtl ? 1 : 0));

  // Runs of one level, in logical order, then put in visual order (reversing from the highest level down).
  struct Run {
    size_t start, end;
    FriBidiLevel level;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < cps.size();) {
    size_t j = i + 1;
    while (j < cps.size() && levels[j] == levels[i]) ++j;
    runs.push_back(Run{i, j, levels[i]});
    i = j;
  }
  int highest = 0, lowestOdd = 127;
  for (const Run& r : runs) {
    highest = std::max(highest, static_cast<int>(r.level));
    if (r.level & 1) lowestOdd = std::min(lowestOdd, static_cast<int>(r.level));
  }
  // From the highest level down to the lowest odd one, each maximal sequence of runs at that level
  // or above is reversed. For runs A, B, C, D at levels 0, 1, 2, 1: level 2 reverses only C, and
  // level 1 turns B C D into D C B, giving A D C B. With no odd level, nothing is reversed.
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<ptrdiff_t>(i), runs.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }

  // Each character's font, in logical order: the line's own font where it has the character, else a fallback.
  Font* own = const_cast<Font*>(font);
  std::vector<Font*> fonts(cps.size(), own);
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t c = cps[i];
    // A mark or joiner after a fallback character stays in that fallback font when the font has
    // it, so the two shape together. Control characters below 0x20 never look for a fallback.
    if (i > 0 && fonts[i - 1] != own && FollowsItsBase(c) && Covers(fonts[i - 1], c)) {
      fonts[i] = fonts[i - 1];
    } else if (!Covers(own, c) && c >= 0x20) {
      Font* fallback = FallbackFor(e, own, c);
      if (fallback != nullptr) fonts[i] = fallback;
    }
  }

  hb_buffer_t* buffer = hb_buffer_create();
  int pen = 0;
  for (const Run& r : runs) {
    // The run's pieces of one font, placed in the run's direction.
    std::vector<Run> pieces;
    for (size_t i = r.start; i < r.end;) {
      size_t j = i + 1;
      while (j < r.end && fonts[j] == fonts[i]) ++j;
      pieces.push_back(Run{i, j, r.level});
      i = j;
    }
    // In a right-to-left run the font pieces are placed last first; HarfBuzz already returns each
    // piece's glyphs in visual order.
    if (r.level & 1) std::reverse(pieces.begin(), pieces.end());
    for (const Run& piece : pieces) {
      Font* pieceFont = fonts[piece.start];
      hb_buffer_clear_contents(buffer);
      // The piece's UTF-16 range. HarfBuzz clusters are offsets into the whole text, so they match
      // the offsets CaretStops expects.
      uint32_t from = offsets[piece.start], to = offsets[piece.end];
      // The whole text goes in as context, so that letters join across the ends of a piece.
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), static_cast<int>(length), from,
                          static_cast<int>(to - from));
      hb_buffer_set_direction(buffer, (r.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(pieceFont->hb, buffer, nullptr, 0);
      unsigned count = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned g = 0; g < count; ++g) {
        int advance = Round26(pos[g].x_advance);
        // Synthetic bold widens each nonzero advance by one pixel to match the emboldened outline;
        // zero-advance marks keep their place.
        if (pieceFont->syntheticBold && advance != 0) advance += 1;
        out->glyphs.push_back(Glyph{info[g].codepoint, pen + Round26(pos[g].x_offset), -Round26(pos[g].y_offset),
                                    info[g].cluster, pieceFont, advance, (r.level & 1) != 0});
        pen += advance;
      }
    }
  }
  hb_buffer_destroy(buffer);
  out->width = pen;
}

// For each UTF-16 position from 0 to length, the caret x before that unit: the right edge of a
// right-to-left character and the left edge of a left-to-right one. If starts is given, it marks
// which positions begin a glyph cluster; position 0 and position length are always marked. For a
// left-to-right "ab" with advances 7 and 8, the stops are 0, 7, 15.
void CaretStops(const Line& line, size_t length, std::vector<int>* stops, std::vector<char>* starts) {
  stops->assign(length + 1, 0);
  if (starts != nullptr) starts->assign(length + 1, 1);
  if (length == 0) return;
  // Each character's extent on the line and the direction of its run; glyphs come in visual order, each pen
  // position after the advances before it.
  std::vector<int> from(length, INT32_MAX), to(length, INT32_MIN);
  std::vector<char> rtl(length, 0), placed(length, 0);
  int pen = 0;
  for (const Glyph& g : line.glyphs) {
    // Clusters at or beyond length are skipped, so a length shorter than the shaped text still
    // works.
    if (g.cluster < length) {
      from[g.cluster] = std::min(from[g.cluster], pen);
      to[g.cluster] = std::max(to[g.cluster], pen + g.advance);
      rtl[g.cluster] = g.rtl ? 1 : 0;
      placed[g.cluster] = 1;
    }
    pen += g.advance;
  }
  // A position without glyphs of its own (the second unit of a pair, a mark joined to its base) lies inside the
  // cluster before it.
  for (size_t i = 0; i < length; ++i) {
    if (placed[i]) continue;
    if (i > 0) {
      from[i] = from[i - 1];
      to[i] = to[i - 1];
      rtl[i] = rtl[i - 1];
    } else {
      from[i] = to[i] = 0;
    }
  }
  for (size_t i = 0; i < length; ++i) (*stops)[i] = rtl[i] ? to[i] : from[i];
  // A position with no glyphs repeats the previous stop, so the caret never lands inside a
  // surrogate pair or between a base and its mark.
  for (size_t i = 1; i < length; ++i)
    if (!placed[i]) (*stops)[i] = (*stops)[i - 1];
  (*stops)[length] = rtl[length - 1] ? from[length - 1] : to[length - 1];
  if (starts != nullptr)
    for (size_t i = 1; i < length; ++i) (*starts)[i] = placed[i];
}

// Paints the line with its origin at x and its baseline at y. Each glyph's coverage is blended in
// the solid colour, and underline and strikeout bars then span line.width. Everything is clipped
// to clip and to the target. Glyphs are rasterised in their own font, which may be a fallback, but
// the bars follow the line's own font.
void Draw(const Font* constFont, const Line& line, const PixelTarget& target, int x, int y, uint32_t rgb,
          const RECT& clip) {
  if (constFont == nullptr || target.scan0 == nullptr) return;
  Font* font = const_cast<Font*>(constFont);
  Engine& e = E();
  std::lock_guard<std::mutex> guard(e.lock);
  RECT c{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, target.width),
         std::min<LONG>(clip.bottom, target.height)};
  if (c.right <= c.left || c.bottom <= c.top) return;
  for (const Glyph& g : line.glyphs) {
    const GlyphImage& img = Rasterise(g.font != nullptr ? const_cast<Font*>(g.font) : font, g.index);
    int gx = x + g.x + img.left;
    // img.top counts upward from the baseline, so it is subtracted to reach the pixel row of the
    // image's top.
    int gy = y + g.y - img.top;
    int x0 = std::max<int>(gx, c.left), x1 = std::min<int>(gx + img.width, c.right);
    int y0 = std::max<int>(gy, c.top), y1 = std::min<int>(gy + img.height, c.bottom);
    for (int py = y0; py < y1; ++py) {
      // Starts at the first visible coverage byte: the clipped rows into the image plus the
      // columns clipped off on the left.
      const uint8_t* cov = img.coverage.data() + static_cast<ptrdiff_t>(py - gy) * img.width + (x0 - gx);
      uint8_t* dst = target.scan0 + py * target.strideBytes + x0 * 4;
      for (int px = x0; px < x1; ++px, ++cov, dst += 4) BlendPixel(dst, rgb, *cov);
    }
  }
  const FontMetrics& m = font->metrics;
  if (font->underline) {
    // The underline lies underlinePosition pixels below the baseline, while the strikeout lies
    // above it, so its position is subtracted.
    int top = y + m.underlinePosition;
    FillSpan(target, c, x, x + line.width, top, top + m.lineThickness, rgb);
  }
  if (font->strikeout) {
    int top = y - m.strikeoutPosition;
    FillSpan(target, c, x, x + line.width, top, top + m.lineThickness, rgb);
  }
}

}  // namespace tvtext
