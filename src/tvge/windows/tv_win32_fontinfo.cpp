/*
 * Gives the GE module a GDI font source. Enumeration passes each accepted installed face, once per
 * character set, to the font mapper. MapFont turns a requested name, weight, style, character set
 * and pitch into a GDI font: it first asks for the request as given and checks the face GDI
 * actually picked, then tries a substitute name. Every font is selected only into one memory
 * device context, made at construction and deleted in Release, and each use puts the previous
 * object back. Fonts handed out are HFONTs that the caller frees through DeleteFont.
 */
#include "tvge/windows/tv_win32_fontinfo.h"

#include <cstring>

#include "tvge/ge/tv_ge_fontmap.h"

namespace {

// The standard PostScript names GDI has no fonts of, and the installed faces that stand for them.
struct StandardFontEntry {
  const char* name;
  const char* face;
  bool bold;
  bool italic;
};
// MapFont matches these names exactly, so case counts, and takes the face, with bold meaning
// FW_BOLD and otherwise FW_NORMAL.
const StandardFontEntry kStandardFonts[] = {
    {"Courier", "Courier New", false, false},
    {"Courier-Bold", "Courier New", true, false},
    {"Courier-BoldOblique", "Courier New", true, true},
    {"Courier-Oblique", "Courier New", false, true},
    {"Helvetica", "Arial", false, false},
    {"Helvetica-Bold", "Arial", true, false},
    {"Helvetica-BoldOblique", "Arial", true, true},
    {"Helvetica-Oblique", "Arial", false, true},
    {"Times-Roman", "Times New Roman", false, false},
    {"Times-Bold", "Times New Roman", true, false},
    {"Times-BoldItalic", "Times New Roman", true, true},
    {"Times-Italic", "Times New Roman", false, true},
};

// Japanese PostScript names, sorted for a search that ignores ASCII case.
struct CJKFontEntry {
  const char* name;
  const char* face;
};
// TV_LookupCJKFontName searches this table by halves, so a new entry must keep the order
// CompareNoCase gives; "Heiseimin-W3" comes before "Jun101-Light" because h sorts before j.
const CJKFontEntry kJapaneseFonts[] = {
    {"Heiseimin-W3", "MS Mincho"},
    {"Jun101-Light", "MS Gothic"},
};

// Name parts in Japanese (code page 932) and Simplified Chinese (code page 936).
const char kGothicKatakana[] = "\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kPGothicFullWidth[] = "\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMinchoKanji[] = "\x96\xBE\x92\xA9";
const char kPMinchoFullWidth[] = "\x82\x6F\x96\xBE\x92\xA9";
const char kKaiHanzi[] = "\xBF\xAC";
const char kFangSongHanzi[] = "\xB7\xC2\xCB\xCE";
const char kSongHanzi[] = "\xCB\xCE";
const char kHeiHanzi[] = "\xBA\xDA";

// The Chinese name of DFKai-SB: U+6A19 U+6977 U+9AD4.
const char16_t kDFKaiSBChineseName[] = {0x6A19, 0x6977, 0x9AD4};

// Orders a against the bytes of b, folding only A to Z to lower case; when one is a prefix of the
// other the shorter sorts first, so "Abc" against "abcd" gives -1 and "ABC" against "abc" gives 0.
int CompareNoCase(const char* a, const CTV_ByteStringC& b) {
  const int32_t lengthA = static_cast<int32_t>(std::strlen(a));
  const int32_t n = lengthA < b.GetLength() ? lengthA : b.GetLength();
  for (int32_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = b.GetPtr()[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (lengthA == b.GetLength()) return 0;
  return lengthA < b.GetLength() ? -1 : 1;
}

// The search is by bytes and case-sensitive, so the multibyte parts match only in their own code
// page's encoding.
bool Contains(const CTV_ByteString& name, const char* part) { return name.Find(CTV_ByteStringC(part)) >= 0; }

// Whether the face GDI chose is the DFKai-SB font under its Chinese name.
bool IsDFKaiSBChineseName(const CTV_ByteString& got) {
  if (got.IsEmpty()) return false;
  // A conversion that needs more than eight wide characters fails and returns 0; only exactly
  // three characters equal to the name are accepted.
  char16_t wide[8];
  const int n = MultiByteToWideChar(CP_ACP, 0, got.GetCStr(), got.GetLength(), wide, 8);
  return n == 3 && std::memcmp(wide, kDFKaiSBChineseName, sizeof(kDFKaiSBChineseName)) == 0;
}

// EnumFontFamiliesExA calls this once per face and character set; param is the CWin32FontInfo that
// started the enumeration, and returning 1 keeps the enumeration going to the end.
int CALLBACK TV_EnumFontFamExProc(const LOGFONTA* lf, const TEXTMETRICA* metrics, DWORD fontType, LPARAM param) {
  (void)metrics;
  CWin32FontInfo* info = reinterpret_cast<CWin32FontInfo*>(param);
  ITV_FontEnumObserver* observer = info->GetMapper() ? info->GetMapper()->GetEnumObserver() : nullptr;
  if (observer) observer->OnFontFound(lf->lfFaceName, lf->lfCharSet);
  info->AddInstalledFont(lf, fontType);
  return 1;
}

}  // namespace

// The caller owns the result and frees it with Release, which also deletes the device context.
ITV_SystemFontInfo* TV_CreateDefaultFontInfo() { return new CWin32FontInfo; }

// A memory context compatible with the screen; fonts are selected into it only to read their face
// name, metrics and tables.
CWin32FontInfo::CWin32FontInfo() : m_hDC(CreateCompatibleDC(nullptr)), m_pMapper(nullptr) {}

// Leaves the device context alone; Release deletes it before deleting the object.
CWin32FontInfo::~CWin32FontInfo() { m_pMapper = nullptr; }

void CWin32FontInfo::Release() {
  if (m_hDC) DeleteDC(m_hDC);
  m_hDC = nullptr;
  delete this;
}

// DEFAULT_CHARSET with an empty face name enumerates every face in every character set. The mapper
// is stored first because AddInstalledFont ignores faces when there is none. Always returns true.
bool CWin32FontInfo::EnumFontList(CTV_FontMapper* mapper) {
  m_pMapper = mapper;
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof(lf));
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExA(m_hDC, &lf, TV_EnumFontFamExProc, reinterpret_cast<LPARAM>(this), 0);
  ITV_FontEnumObserver* observer = mapper ? mapper->GetEnumObserver() : nullptr;
  if (observer) observer->OnEnumDone();
  return true;
}

void CWin32FontInfo::AddInstalledFont(const LOGFONTA* lf, DWORD fontType) {
  if (!m_pMapper) return;
  CTV_ByteString face(lf->lfFaceName, static_cast<int32_t>(strnlen(lf->lfFaceName, LF_FACESIZE)));
  // Vertical faces ('@' names) are the same fonts turned on their side.
  if (face.GetLength() > 0 && face.GetAt(0) == '@') return;
  // Only a repeat of the face accepted last skips the type checks; a rejected face never becomes
  // lastFace, so its other character sets are checked, and rejected, again.
  if (face == lastFace) {
    // The same face again, for another character set.
    m_pMapper->AddInstalledFont(face, lf->lfCharSet);
    return;
  }
  // Fonts that are neither TrueType nor device fonts, such as raster fonts, are not offered to the
  // mapper.
  if (!(fontType & (TRUETYPE_FONTTYPE | DEVICE_FONTTYPE))) return;
  // A device font is kept only when its file begins with a signature IsSupportedFontFormat
  // accepts.
  if (!(fontType & TRUETYPE_FONTTYPE) && !IsSupportedFontFormat(lf)) return;
  m_pMapper->AddInstalledFont(face, lf->lfCharSet);
  lastFace = face;
}

bool CWin32FontInfo::IsSupportedFontFormat(const LOGFONTA* lf) {
  HFONT font = CreateFontIndirectA(lf);
  if (!font) return false;
  bool supported = false;
  uint8_t head[4];
  // Table 0 passes the tag swap unchanged and GDI reads it as the whole font file, so the four
  // bytes are the file's start; the first call checks that the file holds at least four bytes.
  if (GetFontData(font, 0, nullptr, 0) >= 4 && GetFontData(font, 0, head, 4) == 4) {
    // The first four bytes are read big-endian and compared with the fixed values below, and for
    // the last two only their top 16 bits are compared.
    const uint32_t tag = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    supported = tag == 0x4F54544F || tag == 0x00010000 || tag == 0x74746366 || tag == 0x74727565 ||
                tag == 0x00020000 || (tag >> 16) == 0x8001 || (tag >> 16) == 0x2521;
  }
  DeleteFont(font);
  return supported;
}

// When GDI returns a different face, a DEFAULT_CHARSET request gets null unless the code page is
// 932 and a Gothic or Mincho rule renames it. Any other character set gets a second request,
// renamed for Shift-JIS, Hangul, GB2312 and Big5, and its face is not checked. Example: "Foo
// Gothic" in ANSI_CHARSET on code page 932, with no such face installed, becomes DEFAULT_CHARSET,
// misses, and is created as "MS Gothic".
void* CWin32FontInfo::MapFont(int weight, int italic, int charset, int pitchFamily, const char* face, int* exact) {
  CTV_ByteString name(face ? face : "");
  for (const StandardFontEntry& entry : kStandardFonts) {
    if (name == entry.name) {
      name = entry.face;
      weight = entry.bold ? FW_BOLD : FW_NORMAL;
      italic = entry.italic;
      // exact is written only for a standard name; otherwise the caller's value stays.
      if (exact) *exact = 1;
      break;
    }
  }
  // ANSI and symbol requests are widened so GDI may pick the face in any of its character sets.
  if (charset == ANSI_CHARSET || charset == SYMBOL_CHARSET) charset = DEFAULT_CHARSET;
  int pf = pitchFamily;
  // pf only shapes the GDI requests, while the substitutions below read the caller's pitchFamily:
  // Shift-JIS asks for a roman family, and the Hangul and Chinese sets ask for no family or pitch.
  if (charset == SHIFTJIS_CHARSET)
    pf = FF_ROMAN;
  else if (charset == HANGUL_CHARSET || charset == GB2312_CHARSET || charset == CHINESEBIG5_CHARSET)
    pf = 0;
  HFONT font = CreateFontA(-10, 0, 0, 0, weight, italic, 0, 0, charset, OUT_TT_ONLY_PRECIS, 0, 0, pf,
                           name.GetCStr());
  if (font) {
    char gotFace[100];
    HGDIOBJ old = SelectObject(m_hDC, font);
    const int length = GetTextFaceA(m_hDC, 100, gotFace);
    SelectObject(m_hDC, old);
    const CTV_ByteString got(gotFace, length > 0 ? length : 0);
    // The Symbol face must match the request's case exactly; any other face matches ignoring case.
    if (got == "Symbol") {
      if (name == got) return font;
    } else if (name.EqualNoCase(got)) {
      return font;
    }
    // A DFKai-SB request is also met when GDI reports that font under its Chinese face name.
    if (name == "DFKai-SB" && IsDFKaiSBChineseName(got)) return font;
    DeleteObject(font);
  }
  if (charset == DEFAULT_CHARSET) {
    if (GetACP() != 932 || !TV_SubstJapaneseFontName(name)) return nullptr;
  }
  switch (charset) {
    case SHIFTJIS_CHARSET:
      SubstJapaneseFont(name, weight, pitchFamily);
      break;
    case HANGUL_CHARSET:
      name = "Gulim";
      break;
    case GB2312_CHARSET:
      SubstGB2312Font(name, weight, pitchFamily);
      break;
    case CHINESEBIG5_CHARSET:
      name = (pitchFamily & FIXED_PITCH) ? "MingLiU" : "PMingLiU";
      break;
    default:
      break;
  }
  return CreateFontA(-10, 0, 0, 0, weight, italic, 0, 0, charset, OUT_TT_ONLY_PRECIS, 0, 0, pf, name.GetCStr());
}

// Contains is case-sensitive and the tests run in order, so "PGothic" is checked before "UI
// Gothic". For example, "HGMaruGothicMPRO" contains "Gothic" but neither "PGothic" nor "UI
// Gothic", and becomes "MS PGothic".
bool TV_SubstJapaneseFontName(CTV_ByteString& name) {
  if (Contains(name, "Gothic") || Contains(name, kGothicKatakana)) {
    if (Contains(name, "PGothic") || Contains(name, kPGothicFullWidth))
      name = "MS PGothic";
    else if (Contains(name, "UI Gothic"))
      name = "MS UI Gothic";
    else if (Contains(name, "HGSGothicM") || Contains(name, "HGMaruGothicMPRO"))
      name = "MS PGothic";
    else
      name = "MS Gothic";
    return true;
  }
  if (Contains(name, "Mincho") || Contains(name, kMinchoKanji)) {
    name = (Contains(name, "PMincho") || Contains(name, kPMinchoFullWidth)) ? "MS PMincho" : "MS Mincho";
    return true;
  }
  return false;
}

// A binary search over kJapaneseFonts with CompareNoCase; it is correct only while the table stays
// in that order.
const char* TV_LookupCJKFontName(const CTV_ByteStringC& name) {
  int low = 0, high = static_cast<int>(sizeof(kJapaneseFonts) / sizeof(kJapaneseFonts[0])) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = CompareNoCase(kJapaneseFonts[mid].name, name);
    if (c == 0) return kJapaneseFonts[mid].face;
    if (c < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

// The rules run in order: Gothic or Mincho names, then the PostScript table, then weight and the
// FF_ROMAN bit alone. A weight of 700 with pitchFamily 0 and the name "Foo" gives "MS PGothic". A
// KozMinPro name without "VI" at weight 400 or less gives "MS Mincho", and anything else gives "MS
// PMincho".
void CWin32FontInfo::SubstJapaneseFont(CTV_ByteString& name, int weight, int pitchFamily) {
  if (TV_SubstJapaneseFontName(name)) return;
  if (const char* face = TV_LookupCJKFontName(name)) {
    name = face;
  } else if (!(pitchFamily & FF_ROMAN) && weight > 400) {
    name = "MS PGothic";
  } else if (Contains(name, "KozMinPro") && !Contains(name, "VI") && weight <= 400) {
    name = "MS Mincho";
  } else {
    name = "MS PMincho";
  }
}

// KaiTi and FangSong are looked up among the installed faces once per object and cached in
// kaiTiFace and fangSongFace, falling back to "SimSun" when nothing is found; the bold cut-off
// here is a weight over 550.
void CWin32FontInfo::SubstGB2312Font(CTV_ByteString& name, int weight, int pitchFamily) {
  if (Contains(name, "KaiTi") || Contains(name, kKaiHanzi)) {
    if (kaiTiFace.IsEmpty()) {
      kaiTiFace = FindInstalledFace("KaiTi");
      if (kaiTiFace.IsEmpty()) kaiTiFace = "SimSun";
    }
    name = kaiTiFace;
  } else if (Contains(name, "FangSong") || Contains(name, kFangSongHanzi)) {
    if (fangSongFace.IsEmpty()) {
      fangSongFace = FindInstalledFace("FangSong");
      if (fangSongFace.IsEmpty()) fangSongFace = "SimSun";
    }
    name = fangSongFace;
  } else if (Contains(name, "SimSun") || Contains(name, kSongHanzi)) {
    name = "SimSun";
  } else if (Contains(name, "SimHei") || Contains(name, kHeiHanzi)) {
    name = "SimHei";
  } else if (!(pitchFamily & FF_ROMAN) && weight > 550) {
    name = "SimHei";
  } else {
    name = "SimSun";
  }
}

// Entries that begin with a space are PostScript names, and the entry after one is returned as its
// face; matching is a case-sensitive prefix test. Example: key "KaiTi" meets " KaiTiX" and returns
// the next entry, or empty when " KaiTiX" is last.
CTV_ByteString CWin32FontInfo::FindInstalledFace(const CTV_ByteStringC& key) {
  if (!m_pMapper) return CTV_ByteString(key);
  const CTV_ObjectArray<CTV_ByteString>& fonts = m_pMapper->GetInstalledFonts();
  for (int i = 0; i < fonts.GetSize(); ++i) {
    const CTV_ByteString& entry = *fonts.GetAt(i);
    if (entry.GetLength() > 0 && entry.GetAt(0) == ' ') {
      const CTV_ByteString psName = entry.Mid(1);
      if (psName.Left(key.GetLength()) == CTV_ByteString(key)) {
        if (i + 1 < fonts.GetSize()) return *fonts.GetAt(i + 1);
        return CTV_ByteString();
      }
    } else if (entry.Left(key.GetLength()) == CTV_ByteString(key)) {
      return entry;
    }
  }
  return CTV_ByteString();
}

void* CWin32FontInfo::GetFont(const char* face) {
  // A font of exactly the named family: the face GDI gives the request must carry the name.
  if (!face || !face[0]) return nullptr;
  HFONT font = CreateFontA(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, 0, 0, 0, face);
  if (!font) return nullptr;
  CTV_ByteString got;
  if (GetFaceName(font, got) && got.EqualNoCase(face)) return font;
  DeleteObject(font);
  return nullptr;
}

uint32_t CWin32FontInfo::GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) {
  HGDIOBJ old = SelectObject(m_hDC, static_cast<HFONT>(font));
  // GDI takes the tag's characters in memory order.
  const DWORD tag = ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) | (table >> 24);
  // Example: table 0x12345678 reaches GDI as 0x78563412; offset 0 reads from the table's start,
  // and a null buffer with size 0 asks only for the length.
  const DWORD result = ::GetFontData(m_hDC, tag, 0, buffer, size);
  SelectObject(m_hDC, old);
  // GDI_ERROR becomes 0, so a missing table looks the same as an empty one.
  return result == GDI_ERROR ? 0 : result;
}

bool CWin32FontInfo::GetFaceName(void* font, CTV_ByteString& name) {
  char face[100];
  HGDIOBJ old = SelectObject(m_hDC, static_cast<HFONT>(font));
  const int length = GetTextFaceA(m_hDC, 100, face);
  SelectObject(m_hDC, old);
  if (length <= 0) return false;
  name = CTV_ByteString(face, length);
  return true;
}

bool CWin32FontInfo::GetFontCharset(void* font, int& charset) {
  TEXTMETRICA metrics;
  // The metrics start zeroed, so a failed GetTextMetricsA reports character set 0 (ANSI_CHARSET)
  // while the method still returns true.
  std::memset(&metrics, 0, sizeof(metrics));
  HGDIOBJ old = SelectObject(m_hDC, static_cast<HFONT>(font));
  GetTextMetricsA(m_hDC, &metrics);
  SelectObject(m_hDC, old);
  charset = metrics.tmCharSet;
  return true;
}

int CWin32FontInfo::GetFaceIndex(void* font) {
  (void)font;
  // Every GDI font is reported as face 0.
  return 0;
}

void CWin32FontInfo::DeleteFont(void* font) { DeleteObject(static_cast<HFONT>(font)); }

void* CWin32FontInfo::RetainFont(void* font) {
  (void)font;
  // Nothing is retained, and the result is always null.
  return nullptr;
}
