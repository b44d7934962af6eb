// Logical fonts: creation, stock fonts, what GetObjectW and GetCurrentObject report, metrics and extents.
#include "gdi_font.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "winapi/error.h"

namespace gdi {

namespace {

// Turns a logical font into the text engine's request. The face name is read up to its first zero,
// or all LF_FACESIZE characters when nothing ends it. A negative width counts by its size, and
// FW_DONTCARE asks for FW_NORMAL.
tvtext::FontRequest RequestOf(const LOGFONTW& lf) {
  tvtext::FontRequest r;
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n] != 0) ++n;
  r.face.assign(lf.lfFaceName, n);
  r.height = lf.lfHeight;
  r.width = lf.lfWidth < 0 ? -lf.lfWidth : lf.lfWidth;
  r.weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
  r.italic = lf.lfItalic != 0;
  r.underline = lf.lfUnderline != 0;
  r.strikeout = lf.lfStrikeOut != 0;
  // The low two bits of lfPitchAndFamily hold the pitch, so a fixed-pitch request with no face
  // name asks for the generic monospace face instead of leaving the choice open.
  if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH && r.face.empty()) r.face = u"monospace";
  return r;
}

// Returns null only when the allocation fails. A font whose face could not be opened is still
// returned, holding whatever OpenFont gave, and the text calls check face before they use it.
Font* NewFont(const LOGFONTW& lf) {
  Font* font = new (std::nothrow) Font(lf);
  if (font) font->face = tvtext::OpenFont(RequestOf(lf));
  return font;
}

// Builds the zeroed description of a stock font. The face copy stops one short of LF_FACESIZE, so
// a zero from the memset always ends the name.
LOGFONTW Logical(LONG height, LONG weight, const char16_t* face, BYTE pitch) {
  LOGFONTW lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitch;
  for (size_t i = 0; face[i] != 0 && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

}  // namespace

int Font::Describe(int size, void* buffer, bool wide) const {
  if (!wide) return 0;  // the stand-in describes fonts in UTF-16 only
  // A null buffer asks for the size GetObjectW needs, which is the whole LOGFONTW.
  if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (size <= 0) return 0;
  // A shorter buffer receives the leading part of the description, as GetObjectW does for fonts.
  const int n = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
  std::memcpy(buffer, &logical, static_cast<size_t>(n));
  return n;
}

// Each call allocates a new Font, and several indexes share one description, so DEFAULT_GUI_FONT
// and ANSI_VAR_FONT get equal but separate objects. In LOGFONT terms a positive 16 is a cell
// height and a negative 12 a character height.
Object* MakeStockFont(int index) {
  switch (index) {
    case SYSTEM_FONT:
      return NewFont(Logical(16, FW_BOLD, u"System", VARIABLE_PITCH | FF_SWISS));
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
    case DEVICE_DEFAULT_FONT:
      return NewFont(Logical(-12, FW_NORMAL, u"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS));
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return NewFont(Logical(-12, FW_NORMAL, u"monospace", FIXED_PITCH | FF_MODERN));
    default:
      return nullptr;
  }
}

// An empty font slot, or one holding an object of another type, falls back to the stock system
// font as Stock returns it.
const Font* CurrentFont(const DC& dc) {
  const Object* o = dc.state.selected[kSlotFont];
  if (o != nullptr && o->type() == OBJ_FONT) return static_cast<const Font*>(o);
  return static_cast<const Font*>(Stock(SYSTEM_FONT));
}

}  // namespace gdi

// The null check comes before the lock. After it the only failure is allocation, since a font
// whose face cannot be opened is still registered.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  gdi::Guard hold(gdi::Lock());
  gdi::Font* f = gdi::NewFont(*font);
  if (!f) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HFONT>(gdi::Register(f));
}

// Copies the arguments into a LOGFONTW. The three style flags become 0 or 1 and the other numbers
// are cut to a byte. The face name keeps at most LF_FACESIZE - 1 characters, and a null name
// leaves it empty.
HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  for (size_t i = 0; faceName != nullptr && faceName[i] != 0 && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = faceName[i];
  return CreateFontIndirectW(&lf);
}

// Returns the object stored in the slot, or null with no error set when nothing is selected there.
// An unknown object type sets ERROR_INVALID_PARAMETER.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return nullptr;
  const int slot = gdi::SlotOfType(type);
  if (slot < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HGDIOBJ>(dc->state.selected[slot]);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc || !tm) return FALSE;
  const gdi::Font* font = gdi::CurrentFont(*dc);
  if (!font || !font->face) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The heights come from the engine's ascent and descent, with their sum as the cell height, and
  // the digitized aspect is the device's dpi.
  const tvtext::FontMetrics& m = tvtext::Metrics(font->face);
  std::memset(tm, 0, sizeof(*tm));
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmHeight = m.ascent + m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = dc->device.dpiX;
  tm->tmDigitizedAspectY = dc->device.dpiY;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = font->logical.lfItalic;
  tm->tmUnderlined = font->logical.lfUnderline;
  tm->tmStruckOut = font->logical.lfStrikeOut;
  // The pitch bit set means a variable pitch, as GDI reports it.
  tm->tmPitchAndFamily = static_cast<BYTE>(
      TMPF_VECTOR | TMPF_TRUETYPE | ((font->logical.lfPitchAndFamily & 0x03) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH) |
      (font->logical.lfPitchAndFamily & 0xF0));
  tm->tmCharSet = font->logical.lfCharSet;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc || !size || count < 0 || (count > 0 && !text)) {
    // The error is set only when the context exists, because FindDC has already set
    // ERROR_INVALID_HANDLE otherwise.
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const gdi::Font* font = gdi::CurrentFont(*dc);
  if (!font || !font->face) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  tvtext::Line line;
  // Text may be null only when count is 0. The width is that of the shaped line read left to
  // right, and the height is the font's full cell whatever the text.
  tvtext::Shape(font->face, text, static_cast<size_t>(count), false, &line);
  const tvtext::FontMetrics& m = tvtext::Metrics(font->face);
  size->cx = line.width;
  size->cy = m.ascent + m.descent;
  return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int count, LPWSTR name) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return 0;
  const gdi::Font* font = gdi::CurrentFont(*dc);
  if (!font || !font->face) return 0;
  // Reports the name of the face the engine opened, which may differ from the requested
  // lfFaceName.
  const std::u16string& face = tvtext::Metrics(font->face).faceName;
  // A null buffer asks for the length plus its terminator. Otherwise at most count - 1 characters
  // are copied and that count is returned: for a five-character name and count 4, three characters
  // and a zero are written and 3 is returned.
  if (name == nullptr) return static_cast<int>(face.size()) + 1;
  if (count <= 0) return 0;
  const int n = std::min(count - 1, static_cast<int>(face.size()));
  std::memcpy(name, face.data(), static_cast<size_t>(n) * sizeof(char16_t));
  name[n] = 0;
  return n;
}
