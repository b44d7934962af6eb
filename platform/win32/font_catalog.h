// The installed fonts as the GDI font calls see them: one entry per face, listed through fontconfig (the system's
// fonts, or only the fonts of a folder a test names), with the Windows character sets, pitch, style and format
// of each face, and the choice GDI makes for a logical font.
#ifndef TV_PLATFORM_WIN32_FONT_CATALOG_H
#define TV_PLATFORM_WIN32_FONT_CATALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "winapi/gdi_font.h"

namespace fontcat {

enum class Format { TrueType, Cff, Type1, Raster };

struct Family {
  std::string name;  // UTF-8
  std::string lang;  // the language of the name ("en", "ja", "zh-tw", ...)
};

struct Face {
  std::string file;
  int index = 0;                  // face index within the file
  std::vector<Family> families;   // the English (or first) name first
  std::string style;              // UTF-8
  std::string fullName;           // UTF-8
  int weight = 400;               // 100 to 1000
  bool italic = false;
  bool fixedPitch = false;
  bool symbol = false;            // mapped through a symbol character map
  Format format = Format::TrueType;
  std::vector<int> charsets;      // Windows character sets, in the order they are reported
  bool collection = false;        // the file is a TrueType collection
  uint32_t faceOffset = 0;        // offset of the face's table directory in the file
  uint32_t codePages = 0;         // OS/2 code-page range 1 (SFNT faces that have one)

  bool IsSfnt() const { return format == Format::TrueType || format == Format::Cff; }
  bool Supports(int charset) const;
};

// Every face, in a fixed order (family name, then style); built on first use. Callers hold gdi::Lock().
const std::vector<Face>& Faces();

// Lists only the fonts of `folder` from now on (null: the system's fonts again). False when the folder holds no
// usable font, in which case nothing changes.
bool UseFolder(const char* folder);

// The face GDI gives a logical font: a face of the requested family (any of its names, ignoring ASCII case) that
// has the requested character set, the closest in weight and slant; otherwise the best face for the character
// set (DEFAULT_CHARSET: that of the system code page) and pitch. Only TrueType faces for OUT_TT_ONLY_PRECIS.
// Null when no font fits.
const Face* Match(const LOGFONTW& logical);

// The family name as GetTextFaceA reports it: the name in the language of the system code page where the face
// has one, else its first name; converted to the system code page.
std::string FaceNameForSystem(const Face& face);

// The character set a font of this face reports for a request with `charset`.
int ReportedCharset(const Face& face, int charset);

// The charset of the system code page (128 for 932, 134 for 936, 129 for 949, 136 for 950, else ANSI).
int SystemCharset();

// The whole font file, read once and kept until another file is asked for; null when it cannot be read.
const std::vector<uint8_t>* FileBytes(const Face& face);

}  // namespace fontcat

#endif  // TV_PLATFORM_WIN32_FONT_CATALOG_H
