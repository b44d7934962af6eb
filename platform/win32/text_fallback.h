// Font fallback of the text engine: for characters a font lacks, the installed fonts that cover them, in the order
// fontconfig ranks them for the font's request (as Windows links fonts for scripts a face does not carry).
#ifndef TV_PLATFORM_WIN32_TEXT_FALLBACK_H
#define TV_PLATFORM_WIN32_TEXT_FALLBACK_H

#include <cstdint>
#include <string>

#include "text_engine.h"

struct _FcFontSet;

namespace tvtext {

// A font file and face as fontconfig describes it.
struct FontFile {
  std::string path;
  int index = 0;
  int weight = 400;  // OpenType weight
  bool italic = false;
  std::u16string family;
};

// The installed fonts ranked for one request, with the characters each covers; made on first need, with the
// caller holding the text engine's lock.
class FallbackFonts {
 public:
  explicit FallbackFonts(const FontRequest& request);
  ~FallbackFonts();
  FallbackFonts(const FallbackFonts&) = delete;
  FallbackFonts& operator=(const FallbackFonts&) = delete;

  // The best-ranked font that covers the code point; false when no installed font does.
  bool Find(uint32_t codePoint, FontFile* out) const;

 private:
  _FcFontSet* fonts_ = nullptr;
};

// Adds a folder's fonts to the installed ones (caller holds the engine's lock); false when it cannot be read.
bool AddFontFolder(const std::string& folder);
// Counts the changes of the set of installed fonts, so that rankings made before a change are made again.
unsigned FontSetGeneration();

// Names of the classic dialog and system faces, which no Linux font carries, stand for the default face.
bool IsGenericFace(const std::u16string& face);
// The fontconfig family name of a request's face: the generic sans-serif for the generic faces.
std::string FamilyOf(const FontRequest& request);

}  // namespace tvtext

#endif  // TV_PLATFORM_WIN32_TEXT_FALLBACK_H
