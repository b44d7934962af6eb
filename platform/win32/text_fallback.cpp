// Font fallback through fontconfig: the fonts ranked for a request (FcFontSort), each with its character set, and
// the first one that covers a character.
#include "text_fallback.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "text_utf.h"

namespace tvtext {

namespace {

// Bumped only by a successful AddFontFolder and read through FontSetGeneration; it starts at 0, so
// a ranking stamped before any folder is added stays current until the first one is.
unsigned g_generation = 0;

}  // namespace

bool IsGenericFace(const std::u16string& face) {
  static const char16_t* const kGeneric[] = {u"",       u"MS Shell Dlg", u"MS Shell Dlg 2", u"MS Sans Serif",
                                             u"System", u"Default",      u"sans-serif"};
  // The comparison is exact and case-sensitive, so "ms shell dlg" is not generic. The empty face
  // is in the list, so an unnamed request maps to sans-serif.
  for (const char16_t* g : kGeneric)
    if (face == g) return true;
  return false;
}

std::string FamilyOf(const FontRequest& request) {
  return IsGenericFace(request.face) ? std::string("sans-serif") : standin_internal::Utf16ToUtf8(request.face);
}

bool AddFontFolder(const std::string& folder) {
  // A null config means fontconfig's current configuration. A failed add leaves the generation
  // unchanged, so existing rankings are kept.
  if (FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.c_str())) != FcTrue) return false;
  ++g_generation;
  return true;
}

unsigned FontSetGeneration() { return g_generation; }

FallbackFonts::FallbackFonts(const FontRequest& request) {
  FcPattern* pattern = FcPatternCreate();
  // On failure fonts_ stays null, and Find then reports every code point as uncovered.
  if (pattern == nullptr) return;
  const std::string family = FamilyOf(request);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // sans-serif is a second family after the requested one, so the sort ranks the default face
  // after the asked-for face.
  if (family != "sans-serif") FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  // Weights of 0 or less become 400, and anything above 1000 is clamped: 0 gives 400, 1200 gives
  // 1000.
  const int weight = request.weight <= 0 ? 400 : std::min(request.weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration and default substitutions must fill the pattern before sorting; the pattern is
  // not needed once the sort is done.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // Fonts that add nothing to those ranked before them are left out.
  fonts_ = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
}

FallbackFonts::~FallbackFonts() {
  if (fonts_ != nullptr) FcFontSetDestroy(fonts_);
}

bool FallbackFonts::Find(uint32_t codePoint, FontFile* out) const {
  if (fonts_ == nullptr) return false;
  // Fonts are tried in rank order. A font is skipped when it lacks a charset or a file path, or
  // does not cover the code point. It is also skipped when it is explicitly non-scalable; a font
  // without a scalable entry is accepted.
  for (int i = 0; i < fonts_->nfont; ++i) {
    FcPattern* font = fonts_->fonts[i];
    FcCharSet* charset = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || charset == nullptr) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable != FcTrue) continue;
    if (!FcCharSetHasChar(charset, codePoint)) continue;
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || path == nullptr) continue;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    // Index, weight and slant keep their defaults when the pattern lacks them. Any slant other
    // than roman, oblique included, counts as italic.
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    out->path = reinterpret_cast<const char*>(path);
    out->index = index;
    out->weight = FcWeightToOpenType(weight);
    out->italic = slant != FC_SLANT_ROMAN;
    FcChar8* name = nullptr;
    // The family is cleared first so that a reused FontFile never keeps a previous font's name.
    out->family.clear();
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
      const std::string utf8(reinterpret_cast<const char*>(name));
      out->family = standin_internal::Utf8ToUtf16(utf8);
    }
    return true;
  }
  return false;
}

}  // namespace tvtext
