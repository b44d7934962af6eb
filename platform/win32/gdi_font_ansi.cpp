// The ANSI font calls: enumeration of the installed families, logical fonts named in the system code page, the
// face a font was given, its metrics and its raw data.
#include <algorithm>
#include <cstring>
#include <string>

#include "font_catalog.h"
#include "gdi_dc.h"
#include "gdi_font.h"
#include "standin/fonts.h"
#include "text_utf.h"
#include "winapi/codepage.h"
#include "winapi/error.h"

namespace {

// The script names GDI gives each character set in an enumeration.
const char* ScriptName(int charset) {
  // Character sets not listed get an empty script name.
  switch (charset) {
    case ANSI_CHARSET:
      return "Western";
    case SYMBOL_CHARSET:
      return "Symbol";
    case SHIFTJIS_CHARSET:
      return "Japanese";
    case HANGUL_CHARSET:
      return "Hangul";
    case GB2312_CHARSET:
      return "CHINESE_GB2312";
    case CHINESEBIG5_CHARSET:
      return "CHINESE_BIG5";
    case GREEK_CHARSET:
      return "Greek";
    case TURKISH_CHARSET:
      return "Turkish";
    case VIETNAMESE_CHARSET:
      return "Vietnamese";
    case HEBREW_CHARSET:
      return "Hebrew";
    case ARABIC_CHARSET:
      return "Arabic";
    case BALTIC_CHARSET:
      return "Baltic";
    case RUSSIAN_CHARSET:
      return "Cyrillic";
    case THAI_CHARSET:
      return "Thai";
    case EASTEUROPE_CHARSET:
      return "Central European";
    case OEM_CHARSET:
      return "OEM/DOS";
    default:
      return "";
  }
}

// Copies text into a buffer of size bytes, cut to size - 1 bytes so the terminating zero always
// fits; a longer name loses its tail.
void CopyName(const std::string& text, char* out, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The system code page's text as UTF-16 (an empty text for none).
std::u16string FromSystem(const char* text, size_t length) {
  if (length == 0) return std::u16string();
  // The first call measures and the second converts into a buffer of exactly that length. The text
  // needs no terminating zero, since its length is passed, and a failed measure gives an empty
  // text.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &out[0], n);
  return out;
}

// Combines the face's pitch with its technology bits: any non-raster format is a vector font,
// sfnt-based faces are TrueType, and Type 1 faces also carry TMPF_DEVICE. For example, a
// fixed-pitch TrueType face gets TMPF_VECTOR | TMPF_TRUETYPE without the pitch bit.
BYTE PitchAndFamilyBits(const fontcat::Face& face) {
  // As GDI reports it: the pitch bit set means a variable pitch.
  BYTE bits = face.fixedPitch ? 0 : TMPF_FIXED_PITCH;
  if (face.format != fontcat::Format::Raster) bits |= TMPF_VECTOR;
  if (face.IsSfnt()) bits |= TMPF_TRUETYPE;
  if (face.format == fontcat::Format::Type1) bits |= TMPF_DEVICE;
  return bits;
}

// TrueType and CFF outlines are both reported as TrueType fonts, and a format outside the switch
// yields 0.
DWORD FontTypeOf(const fontcat::Face& face) {
  switch (face.format) {
    case fontcat::Format::TrueType:
    case fontcat::Format::Cff:
      return TRUETYPE_FONTTYPE;
    case fontcat::Format::Type1:
      // GDI reaches Type 1 fonts only through a device: they are reported as device fonts.
      return DEVICE_FONTTYPE;
    case fontcat::Format::Raster:
      return RASTER_FONTTYPE;
  }
  return 0;
}

// The face the font selected into a context was given; null for an unknown context or when no font fits.
const fontcat::Face* SelectedFace(HDC hdc, const gdi::Font** fontOut = nullptr) {
  // Callers hold the GDI lock. fontOut is filled as soon as the selected font is known, so
  // whenever a face is returned the font is set too.
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return nullptr;
  const gdi::Font* font = gdi::CurrentFont(*dc);
  if (!font) return nullptr;
  if (fontOut) *fontOut = font;
  // The face is the catalog's match for the logical description, not the text engine's face, so
  // the ANSI calls report what the catalog chose.
  return fontcat::Match(font->logical);
}

}  // namespace

namespace standin {

// Points the font catalog at another folder under the GDI lock and returns what UseFolder reports.
bool UseFontFolder(const char* folder) {
  gdi::Guard hold(gdi::Lock());
  return fontcat::UseFolder(folder);
}

}  // namespace standin

// flags is not read. When nothing is reported the result is 1; otherwise it is the procedure's
// last return value, and a zero ends the enumeration.
int WINAPI EnumFontFamiliesExA(HDC hdc, LPLOGFONTA logical, FONTENUMPROCA proc, LPARAM param, DWORD flags) {
  (void)flags;
  if (!logical || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The families to report are chosen under the lock; the procedure runs without it, as it may call GDI.
  struct Report {
    ENUMLOGFONTEXA logical;
    NEWTEXTMETRICEXA metrics;
    DWORD type;
  };
  // Each report holds its own copies of every name and number, so nothing given to the procedure
  // points into the catalog once the lock is dropped.
  std::vector<Report> reports;
  {
    gdi::Guard hold(gdi::Lock());
    if (!gdi::FindDC(hdc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    const size_t nameLength = strnlen(logical->lfFaceName, LF_FACESIZE);
    // The requested face name is read from the ANSI buffer in the system code page, and an empty
    // name asks for every family.
    const std::u16string wanted = FromSystem(logical->lfFaceName, nameLength);
    const std::vector<fontcat::Face>& faces = fontcat::Faces();
    // A run of consecutive faces sharing their first family name counts as one family, so a family
    // whose faces are not adjacent in Faces() is reported once per run. i jumps to the end of each
    // run inside the loop.
    for (size_t i = 0; i < faces.size();) {
      // One report per family and character set, from the family's face closest to a regular style.
      size_t end = i + 1;
      while (end < faces.size() && faces[end].families[0].name == faces[i].families[0].name) ++end;
      const fontcat::Face* face = &faces[i];
      // The score is the distance from weight 400 plus 1000 for italic, and the lowest score wins,
      // the first face on ties. For example, an upright 700 face scores 300 and beats an italic
      // 400 face at 1000.
      for (size_t k = i; k < end; ++k)
        if (std::abs(faces[k].weight - 400) + faces[k].italic * 1000 < std::abs(face->weight - 400) + face->italic * 1000)
          face = &faces[k];
      i = end;
      const std::string name = fontcat::FaceNameForSystem(*face);
      // The wanted name is compared, ignoring case, against every family name of the chosen face,
      // not only the name that is reported.
      if (!wanted.empty()) {
        bool named = false;
        for (const fontcat::Family& family : face->families)
          if (standin_internal::EqualNoCase(standin_internal::Utf8ToUtf16(family.name), wanted)) named = true;
        if (!named) continue;
      }
      // Makes one report for each character set the face supports, or only for the requested set
      // unless lfCharSet is DEFAULT_CHARSET.
      for (int charset : face->charsets) {
        if (logical->lfCharSet != DEFAULT_CHARSET && logical->lfCharSet != charset) continue;
        Report r;
        std::memset(&r, 0, sizeof(r));
        LOGFONTA& lf = r.logical.elfLogFont;
        // The description and metrics are fixed for a 16-pixel cell. Only the weight, italic flag,
        // pitch, names, character set and code pages come from the face.
        lf.lfHeight = 16;
        lf.lfWeight = face->weight;
        lf.lfItalic = face->italic;
        lf.lfCharSet = static_cast<BYTE>(charset);
        lf.lfOutPrecision = face->IsSfnt() ? OUT_STROKE_PRECIS : OUT_STRING_PRECIS;
        lf.lfClipPrecision = 2;  // CLIP_STROKE_PRECIS
        lf.lfQuality = 1;        // DRAFT_QUALITY
        lf.lfPitchAndFamily = static_cast<BYTE>(face->fixedPitch ? FIXED_PITCH : VARIABLE_PITCH);
        // The family name goes out in the system code page, cut to fit lfFaceName, and the full
        // name, style and script names are cut to their own buffer sizes.
        CopyName(name, lf.lfFaceName, LF_FACESIZE);
        CopyName(face->fullName, reinterpret_cast<char*>(r.logical.elfFullName), LF_FULLFACESIZE);
        CopyName(face->style, reinterpret_cast<char*>(r.logical.elfStyle), LF_FACESIZE);
        CopyName(ScriptName(charset), reinterpret_cast<char*>(r.logical.elfScript), LF_FACESIZE);
        NEWTEXTMETRICA& tm = r.metrics.ntmTm;
        tm.tmHeight = 16;
        tm.tmAscent = 13;
        tm.tmDescent = 3;
        tm.tmAveCharWidth = 7;
        tm.tmMaxCharWidth = 16;
        tm.tmWeight = face->weight;
        tm.tmDigitizedAspectX = 96;
        tm.tmDigitizedAspectY = 96;
        tm.tmFirstChar = 0x20;
        tm.tmLastChar = 0xFF;
        tm.tmDefaultChar = 0x1F;
        tm.tmBreakChar = 0x20;
        tm.tmItalic = face->italic;
        tm.tmPitchAndFamily = PitchAndFamilyBits(*face);
        tm.tmCharSet = static_cast<BYTE>(charset);
        tm.ntmSizeEM = 2048;
        tm.ntmCellHeight = 16;
        tm.ntmAvgWidth = 7;
        r.metrics.ntmFontSig.fsCsb[0] = face->codePages;
        r.type = FontTypeOf(*face);
        reports.push_back(r);
      }
    }
  }
  int result = 1;
  for (const Report& r : reports) {
    // The procedure runs outside the lock, so it may call GDI. The NEWTEXTMETRICEXA is passed
    // where a TEXTMETRICA is expected, with ntmTm as its first member.
    result = proc(&r.logical.elfLogFont, reinterpret_cast<const TEXTMETRICA*>(&r.metrics), r.type, param);
    if (result == 0) break;
  }
  return result;
}

// LOGFONTA and LOGFONTW share their layout up to the face name, so one copy takes every numeric
// field and only the name is converted.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* logical) {
  if (logical == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW wide;
  std::memcpy(&wide, logical, offsetof(LOGFONTA, lfFaceName));
  std::memset(wide.lfFaceName, 0, sizeof(wide.lfFaceName));
  const std::u16string name = FromSystem(logical->lfFaceName, strnlen(logical->lfFaceName, LF_FACESIZE));
  // At most LF_FACESIZE - 1 converted characters are kept, so the zeroed array still ends the
  // name.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), wide.lfFaceName);
  return CreateFontIndirectW(&wide);
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  // Reads at most LF_FACESIZE - 1 bytes of the name, and a null name becomes an empty one. name
  // outlives the CreateFontW call that reads it.
  const std::u16string name = faceName ? FromSystem(faceName, strnlen(faceName, LF_FACESIZE - 1)) : std::u16string();
  return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                     outPrecision, clipPrecision, quality, pitchAndFamily, name.c_str());
}

// Gives the catalog face's name in the system code page under GetTextFaceW's buffer rules: a null
// buffer asks for the length plus one, and otherwise at most count - 1 bytes and a zero are
// written and their count is returned.
int WINAPI GetTextFaceA(HDC hdc, int count, LPSTR name) {
  gdi::Guard hold(gdi::Lock());
  const fontcat::Face* face = SelectedFace(hdc);
  if (!face) return 0;
  const std::string text = fontcat::FaceNameForSystem(*face);
  if (name == nullptr) return static_cast<int>(text.size()) + 1;
  if (count <= 0) return 0;
  const int n = std::min(count - 1, static_cast<int>(text.size()));
  std::memcpy(name, text.data(), static_cast<size_t>(n));
  name[n] = 0;
  return n;
}

// The sizes come from GetTextMetricsW on the same context, with the values below used when that
// call fails. The weight, style, pitch bits, last character and character set come from the
// logical font and the catalog face, so they can differ from the wide call's answers.
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics) {
  if (!metrics) return FALSE;
  gdi::Guard hold(gdi::Lock());
  const gdi::Font* font = nullptr;
  const fontcat::Face* face = SelectedFace(hdc, &font);
  if (!face) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TEXTMETRICW wide;
  std::memset(&wide, 0, sizeof(wide));
  if (!GetTextMetricsW(hdc, &wide)) {
    // Sizes of a 16-pixel cell when no outline could be measured.
    wide.tmHeight = 16;
    wide.tmAscent = 13;
    wide.tmDescent = 3;
    wide.tmAveCharWidth = 7;
    wide.tmMaxCharWidth = 16;
  }
  std::memset(metrics, 0, sizeof(*metrics));
  metrics->tmHeight = wide.tmHeight;
  metrics->tmAscent = wide.tmAscent;
  metrics->tmDescent = wide.tmDescent;
  metrics->tmInternalLeading = wide.tmInternalLeading;
  metrics->tmExternalLeading = wide.tmExternalLeading;
  metrics->tmAveCharWidth = wide.tmAveCharWidth;
  metrics->tmMaxCharWidth = wide.tmMaxCharWidth;
  // A positive lfWeight is reported as asked, while 0 (FW_DONTCARE) takes the face's own weight.
  metrics->tmWeight = font->logical.lfWeight > 0 ? font->logical.lfWeight : face->weight;
  metrics->tmDigitizedAspectX = wide.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = wide.tmDigitizedAspectY;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmItalic = font->logical.lfItalic;
  metrics->tmUnderlined = font->logical.lfUnderline;
  metrics->tmStruckOut = font->logical.lfStrikeOut;
  metrics->tmPitchAndFamily = static_cast<BYTE>(PitchAndFamilyBits(*face) | (font->logical.lfPitchAndFamily & 0xF0));
  // The catalog picks the reported character set from the face and the requested set.
  metrics->tmCharSet = static_cast<BYTE>(fontcat::ReportedCharset(*face, font->logical.lfCharSet));
  return TRUE;
}

// Returns the number of bytes copied, or with a null buffer the number available from offset.
// GDI_ERROR covers an unknown context, a raster face, an unreadable file, a missing or overlong
// table, and an offset past the end.
DWORD WINAPI GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buffer, DWORD size) {
  gdi::Guard hold(gdi::Lock());
  const fontcat::Face* face = SelectedFace(hdc);
  if (!face || face->format == fontcat::Format::Raster) return GDI_ERROR;
  const std::vector<uint8_t>* file = fontcat::FileBytes(*face);
  if (!file) return GDI_ERROR;
  // The four characters of a tag arrive in memory order.
  const uint32_t tag = ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) | (table >> 24);
  uint64_t start = 0, length = 0;
  // Table 0 means the whole face, from its offset in the file to the end of the file.
  if (tag == 0) {
    start = face->faceOffset;
    length = file->size() - std::min<uint64_t>(start, file->size());
  } else if (tag == 0x74746366) {  // 'ttcf'
    // The collection tag returns the whole file, and only for faces that come from a collection.
    if (!face->collection) return GDI_ERROR;
    length = file->size();
  } else {
    if (!face->IsSfnt()) return GDI_ERROR;
    const uint8_t* data = file->data();
    const uint64_t dir = face->faceOffset;
    // The sfnt offset table is 12 bytes, with the table count as a big-endian 16-bit value in
    // bytes 4 and 5. Each 16-byte record after it holds a tag, a checksum, an offset and a length.
    if (dir + 12 > file->size()) return GDI_ERROR;
    const uint32_t tables = (uint32_t(data[dir + 4]) << 8) | data[dir + 5];
    bool found = false;
    // The loop stops at the first record that would run past the file, so only records wholly
    // inside it are read.
    for (uint32_t i = 0; i < tables && dir + 12 + 16ull * (i + 1) <= file->size(); ++i) {
      const uint8_t* r = data + dir + 12 + 16 * i;
      const uint32_t t = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
      if (t != tag) continue;
      start = (uint32_t(r[8]) << 24) | (uint32_t(r[9]) << 16) | (uint32_t(r[10]) << 8) | r[11];
      length = (uint32_t(r[12]) << 24) | (uint32_t(r[13]) << 16) | (uint32_t(r[14]) << 8) | r[15];
      found = true;
      break;
    }
    if (!found || start + length > file->size()) return GDI_ERROR;
  }
  // An offset equal to the length is allowed and yields 0 bytes.
  if (offset > length) return GDI_ERROR;
  const uint64_t available = length - offset;
  if (buffer == nullptr) return static_cast<DWORD>(available);
  // A buffer smaller than what remains receives only its first size bytes, and a size of 0 copies
  // nothing and returns 0.
  const uint64_t n = std::min<uint64_t>(available, size);
  if (n > 0) std::memcpy(buffer, file->data() + start + offset, static_cast<size_t>(n));
  return static_cast<DWORD>(n);
}
