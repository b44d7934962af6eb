/*
 * Maps the font names that documents give to FreeType faces. Name helpers normalise names, resolve
 * alternative spellings of the standard fonts by binary search over sorted tables, and split off
 * style words, and CTV_FontMapper::FindSubstFont chains them. A request is tried against font-file
 * faces first, then against fonts installed in the system through the system font info, and
 * otherwise falls back to the built-in standard or multiple-master faces. System font data is read
 * into blocks handed to the font manager, whose reference-counted cache shares faces between
 * requests. Built-in faces are opened once and kept by the mapper until its destructor closes them
 * under the engine lock, and the list of installed fonts is enumerated once, lazily, under the
 * mapper's mutex.
 */
#include "tvge/ge/tv_ge_fontmap.h"

#include <cstring>

#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_systemfontinfo.h"

// Indexed by standard font number. The first twelve come in families of four, ordered regular,
// bold, bold italic, italic, so index % 4 gives the style; FindSubstFont relies on that order.
const char* const g_TVStandardFontNames[14] = {
    "Courier",     "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman",     "Times-Bold",
    "Times-BoldItalic", "Times-Italic",     "Symbol",              "ZapfDingbats",
};

// Must stay sorted in case-insensitive byte order for the binary search in TV_GetStandardFontName,
// or lookups near a misplaced entry fail. Each entry maps an alternative spelling to an index of
// g_TVStandardFontNames.
const TV_AltFontName g_TVAltFontNames[] = {
    {"Arial", 4},
    {"Arial,Bold", 5},
    {"Arial,BoldItalic", 6},
    {"Arial,Italic", 7},
    {"Arial-Bold", 5},
    {"Arial-BoldItalic", 6},
    {"Arial-BoldItalicMT", 6},
    {"Arial-BoldMT", 5},
    {"Arial-Italic", 7},
    {"Arial-ItalicMT", 7},
    {"ArialBold", 5},
    {"ArialBoldItalic", 6},
    {"ArialItalic", 7},
    {"ArialMT", 4},
    {"ArialMT,Bold", 5},
    {"ArialMT,BoldItalic", 6},
    {"ArialMT,Italic", 7},
    {"ArialRoundedMTBold", 5},
    {"Courier", 0},
    {"Courier,Bold", 1},
    {"Courier,BoldItalic", 2},
    {"Courier,Italic", 3},
    {"Courier-Bold", 1},
    {"Courier-BoldOblique", 2},
    {"Courier-Oblique", 3},
    {"CourierBold", 1},
    {"CourierBoldItalic", 2},
    {"CourierItalic", 3},
    {"CourierNew", 0},
    {"CourierNew,Bold", 1},
    {"CourierNew,BoldItalic", 2},
    {"CourierNew,Italic", 3},
    {"CourierNew-Bold", 1},
    {"CourierNew-BoldItalic", 2},
    {"CourierNew-Italic", 3},
    {"CourierNewBold", 1},
    {"CourierNewBoldItalic", 2},
    {"CourierNewItalic", 3},
    {"CourierNewPS-BoldItalicMT", 2},
    {"CourierNewPS-BoldMT", 1},
    {"CourierNewPS-ItalicMT", 3},
    {"CourierNewPSMT", 0},
    {"CourierStd", 0},
    {"CourierStd-Bold", 1},
    {"CourierStd-BoldOblique", 2},
    {"CourierStd-Oblique", 3},
    {"Helvetica", 4},
    {"Helvetica,Bold", 5},
    {"Helvetica,BoldItalic", 6},
    {"Helvetica,Italic", 7},
    {"Helvetica-Bold", 5},
    {"Helvetica-BoldItalic", 6},
    {"Helvetica-BoldOblique", 6},
    {"Helvetica-Italic", 7},
    {"Helvetica-Oblique", 7},
    {"HelveticaBold", 5},
    {"HelveticaBoldItalic", 6},
    {"HelveticaItalic", 7},
    {"Symbol", 12},
    {"SymbolMT", 12},
    {"Times-Bold", 9},
    {"Times-BoldItalic", 10},
    {"Times-Italic", 11},
    {"Times-Roman", 8},
    {"TimesBold", 9},
    {"TimesBoldItalic", 10},
    {"TimesItalic", 11},
    {"TimesNewRoman", 8},
    {"TimesNewRoman,Bold", 9},
    {"TimesNewRoman,BoldItalic", 10},
    {"TimesNewRoman,Italic", 11},
    {"TimesNewRoman-Bold", 9},
    {"TimesNewRoman-BoldItalic", 10},
    {"TimesNewRoman-Italic", 11},
    {"TimesNewRomanBold", 9},
    {"TimesNewRomanBoldItalic", 10},
    {"TimesNewRomanItalic", 11},
    {"TimesNewRomanPS", 8},
    {"TimesNewRomanPS-Bold", 9},
    {"TimesNewRomanPS-BoldItalic", 10},
    {"TimesNewRomanPS-BoldItalicMT", 10},
    {"TimesNewRomanPS-BoldMT", 9},
    {"TimesNewRomanPS-Italic", 11},
    {"TimesNewRomanPS-ItalicMT", 11},
    {"TimesNewRomanPSMT", 8},
    {"TimesNewRomanPSMT,Bold", 9},
    {"TimesNewRomanPSMT,BoldItalic", 10},
    {"TimesNewRomanPSMT,Italic", 11},
    {"ZapfDingbats", 13},
};
const size_t g_TVAltFontNameCount = sizeof(g_TVAltFontNames) / sizeof(g_TVAltFontNames[0]);

// The order of these entries carries meaning: 0 is bold, 1 italic, 2 bold italic, and 3 and 4
// regular. TV_GetStyleType scans from index 4 down, so longer words win over their prefixes or
// suffixes; for example, a name ending in BoldItalic is read as 2 rather than 1.
const TV_StyleWord g_TVStyleWords[5] = {
    {"Bold", 4}, {"Italic", 6}, {"BoldItalic", 10}, {"Reg", 3}, {"Regular", 7},
};

// Kept in ascending order of code page for the binary search in TV_CharsetFromCodePage; a new pair
// must be inserted in that order.
const TV_CodePageCharset g_TVCodePageCharsets[] = {
    {1, 0},       {2, 42},      {254, 437},   {255, 850},   {222, 874},   {128, 932},   {134, 936},
    {129, 949},   {136, 950},   {238, 1250},  {204, 1251},  {0, 1252},    {161, 1253},  {162, 1254},
    {177, 1255},  {178, 1256},  {186, 1257},  {163, 1258},  {130, 1361},  {77, 10000},  {78, 10001},
    {81, 10002},  {79, 10003},  {84, 10004},  {83, 10005},  {85, 10006},  {89, 10007},  {80, 10008},
    {87, 10021},  {88, 10029},  {86, 10081},
};
const size_t g_TVCodePageCharsetCount = sizeof(g_TVCodePageCharsets) / sizeof(g_TVCodePageCharsets[0]);

namespace {

// Names of the built-in substitutes.
const char kSymbolFamily[] = "Tavrin Symbol";
const char kDingbatsFamily[] = "Tavrin Dingbats";
const char kSerifFamily[] = "Tavrin Serif";
const char kSansFamily[] = "Tavrin Sans";

// Font tables store 16-bit fields big-endian.
uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Case-insensitive byte comparison (ASCII letters folded to lower case).
int CompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  // When one string is a prefix of the other, the shorter sorts first; for example, "ab" sorts
  // before "abc". The alias tables are ordered this way.
  const int n = lengthA < lengthB ? lengthA : lengthB;
  for (int i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

// Sorted by name for the binary search in TV_GetFontFamilyAlias; each entry maps a name to the
// family name that is searched for instead.
struct FamilyAlias {
  const char* name;
  const char* family;
};
const FamilyAlias kFamilyAliases[] = {
    {"AGaramondPro", "Adobe Garamond Pro"},
    {"BankGothicBT-Medium", "BankGothic Md BT"},
    {"ForteMT", "Forte"},
};

// These are the charsets the mapper treats as CJK. A CJK request with no installed match records
// the wanted weight and italic on the substitute instead of reverting them.
bool IsCJKCharset(int charset) { return charset == 128 || charset == 134 || charset == 129 || charset == 136; }

// With no style bits the given weight stands; extra bold or black gives 900, bold gives 700,
// anything else 400. For example, BOLD|ITALIC with weight 300 gives 700.
int WeightFromStyle(int styleBits, int weight) {
  if (!styleBits) return weight;
  if (styleBits & (TVFONT_STYLE_EXTRABOLD | TVFONT_STYLE_BLACK)) return 900;
  return (styleBits & TVFONT_STYLE_BOLD) ? 700 : 400;
}

// The slant imitating an italic the face lacks: the document's angle, -12 degrees when it gave none, and none
// for angles too small to see.
int SyntheticAngle(int italicAngle) {
  if (italicAngle == 0) return -12;
  // Only angles from -4 to 4 are dropped; 5 and -5 pass through unchanged.
  if (italicAngle > -5 && italicAngle < 5) return 0;
  return italicAngle;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Name functions

CTV_ByteString TV_NormalizeFontName(const CTV_ByteStringC& name) {
  // Builds the key that installed names are compared by. Spaces, hyphens and commas go, only the
  // text before a '+' found past the first character is kept, and case is lowered. For example,
  // "Foo-Bar, Bold" becomes "foobarbold".
  CTV_ByteString norm(name);
  norm.Remove(' ');
  norm.Remove('-');
  norm.Remove(',');
  const int32_t plus = norm.Find('+');
  if (plus > 0) norm = norm.Left(plus);
  norm.MakeLower();
  return norm;
}

int TV_GetStandardFontName(CTV_ByteString& name) {
  // Binary search of g_TVAltFontNames ignoring case. On a hit, name is rewritten to the canonical
  // standard name and its index is returned; otherwise name is left as it was and -1 comes back.
  int low = 0, high = static_cast<int>(g_TVAltFontNameCount) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const char* alias = g_TVAltFontNames[mid].m_pName;
    const int c = CompareNoCase(name.GetCStr(), name.GetLength(), alias, static_cast<int>(std::strlen(alias)));
    if (c < 0) {
      high = mid - 1;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      const int index = g_TVAltFontNames[mid].m_Index;
      // Symbol only as spelt: a "symbol" in another case is not the symbol font.
      if (index == 12 && name != alias) return -1;
      name = g_TVStandardFontNames[index];
      return index;
    }
  }
  return -1;
}

// Returns the g_TVStyleWords index of a style word at the start of text, or at its end with
// fromEnd, compared case-sensitively; -1 for empty text or no word. For example, "FooBold" read
// from the end gives 0.
int TV_GetStyleType(const CTV_ByteString& text, bool fromEnd) {
  const int length = text.GetLength();
  if (length == 0) return -1;
  for (int i = 4; i >= 0; --i) {
    const TV_StyleWord& word = g_TVStyleWords[i];
    if (word.m_Length > length) continue;
    const char* at = text.GetCStr() + (fromEnd ? length - word.m_Length : 0);
    if (std::memcmp(at, word.m_pName, static_cast<size_t>(word.m_Length)) == 0) return i;
  }
  return -1;
}

CTV_ByteString TV_ParseStyleItem(const char* text, int length, int start) {
  // Gives the comma-delimited item beginning at start, without its comma. It is empty on bad
  // arguments or when start sits on a comma; callers step past an item by its length plus one.
  if (!text || length <= 0 || start < 0 || start >= length) return CTV_ByteString();
  int end = start;
  while (end < length && text[end] != ',') ++end;
  return CTV_ByteString(text + start, end - start);
}

// Style flags implied by a few fixed spellings of a name alone: the black forms give only the
// black bit, and their italic forms only the italic bit.
int TV_GetSpecialStyleFlags(const CTV_ByteString& name) {
  if (name == "ArialBlack" || name == "Arial Black" || name == "Arial-Black") return TVFONT_STYLE_BLACK;
  if (name == "ArialBlack,Italic" || name == "ArialBlack-Italic" || name == "Arial Black,Italic" ||
      name == "Arial Black-Italic")
    return TVFONT_STYLE_ITALIC;
  return 0;
}

CTV_ByteString TV_GetFontFamilyAlias(const CTV_ByteString& name, int styleBits) {
  // Names containing "Script" bypass the table. A bold request, or one of a few words in the name,
  // picks a fixed family; otherwise the name is returned as given.
  if (name.Find("Script") >= 0) {
    if (styleBits & TVFONT_STYLE_BOLD) return CTV_ByteString("ScriptMTBold");
    if (name.Find("Palace") >= 0) return CTV_ByteString("PalaceScriptMT");
    if (name.Find("French") >= 0) return CTV_ByteString("FrenchScriptMT");
    if (name.Find("FreeStyle") >= 0) return CTV_ByteString("FreeStyleScript");
    return name;
  }
  int low = 0, high = static_cast<int>(sizeof(kFamilyAliases) / sizeof(kFamilyAliases[0])) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const char* entry = kFamilyAliases[mid].name;
    int c = 0;
    // A name containing the entry anywhere counts as a match, since c stays 0; otherwise the
    // case-insensitive order steers the search. Names with no match come back unchanged.
    if (name.Find(entry) < 0)
      c = CompareNoCase(name.GetCStr(), name.GetLength(), entry, static_cast<int>(std::strlen(entry)));
    if (c == 0) return CTV_ByteString(kFamilyAliases[mid].family);
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return name;
}

bool TV_AdjustPitchForName(const CTV_ByteString& name, int& pitchFamily) {
  // Only one fixed name clears the roman bit and returns true. FindSubstFont then keeps the
  // style-derived weight and italic instead of reverting them to the request's own.
  if (name != "MyriadPro") return false;
  pitchFamily &= ~TVFONT_FAMILY_ROMAN;
  return true;
}

int TV_CharsetFromCodePage(int codePage) {
  // Binary search comparing the low 16 bits of codePage. An unknown code page gives charset 1,
  // which FindSubstFont later replaces with the installed font's own charset.
  const uint16_t wanted = static_cast<uint16_t>(codePage);
  int low = 0, high = static_cast<int>(g_TVCodePageCharsetCount) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const uint16_t page = g_TVCodePageCharsets[mid].m_CodePage;
    if (page == wanted) return g_TVCodePageCharsets[mid].m_Charset;
    if (page < wanted)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return 1;
}

uint32_t TV_CodePageBitsFromCharset(int charset) {
  // Returns the code-page bit for a charset; every charset not listed, 0 included, gets the same
  // default bit.
  switch (charset) {
    case 238:
      return 0x2;
    case 161:
      return 0x8;
    case 162:
      return 0x10;
    case 177:
      return 0x20;
    case 178:
      return 0x40;
    case 186:
      return 0x80;
    case 222:
      return 0x10000;
    case 128:
      return 0x20000;
    case 134:
      return 0x40000;
    case 136:
      return 0x100000;
    case 129:
      return 0x80000;
    case 2:
      return 0x80000000u;
    default:
      return 0x200000;
  }
}

CTV_ByteString TV_GetNameFromNameTable(const uint8_t* table, uint32_t size, uint32_t nameID) {
  // Reads a string from a font's name table. The count sits at offset 2 and the string offset at
  // 4, followed by 12-byte records from offset 6, so record 2 lies at 30. Only a record with
  // platform 1, encoding 0 and the given nameID is taken, and the first such record wins. If that
  // string would run past the table's end, the result is empty rather than the search going on.
  if (!table || size < 6) return CTV_ByteString();
  const uint32_t count = GetBE16(table + 2);
  const uint32_t stringOffset = GetBE16(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    // The arithmetic is 64-bit so that a large count or offset cannot wrap past the bounds checks.
    const uint64_t at = 6 + 12ull * i;
    if (at + 12 > size) break;
    const uint8_t* record = table + at;
    if (GetBE16(record) != 1 || GetBE16(record + 2) != 0 || GetBE16(record + 6) != nameID) continue;
    const uint32_t length = GetBE16(record + 8);
    const uint64_t start = uint64_t(stringOffset) + GetBE16(record + 10);
    if (start + length > size) return CTV_ByteString();
    return CTV_ByteString(table + start, static_cast<int32_t>(length));
  }
  return CTV_ByteString();
}

// ---------------------------------------------------------------------------------------------------------------
// The mapper

CTV_FontMapper::CTV_FontMapper(CTV_FontMgr* mgr)
    : m_pFontMgr(mgr),
      m_bListLoaded(0),
      m_MMFaces{nullptr, nullptr},
      m_pFontFileSource(nullptr),
      m_FileFaces(10),
      m_nFilesScanned(0),
      m_pFontInfo(nullptr),
      m_StandardFaces{},
      m_pEnumObserver(nullptr) {}

CTV_FontMapper::~CTV_FontMapper() {
  // Built-in faces are closed under the engine lock, and the records held as m_FileFaces values
  // are owned and deleted here. m_pFontFileSource is only cleared.
  CTV_AutoLock engine(TV_GetEngineLock());
  for (FT_Face& face : m_StandardFaces) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  for (FT_Face& face : m_MMFaces) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  // The system font info is owned from SetSystemFontInfo onward and released here.
  if (m_pFontInfo) m_pFontInfo->Release();
  m_pFontInfo = nullptr;
  TV_POSITION pos = m_FileFaces.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_FileFaces.GetNextAssoc(pos, key, value);
    delete static_cast<CTV_FontFileFace*>(value);
  }
  m_FileFaces.RemoveAll();
  m_pFontFileSource = nullptr;
}

void CTV_FontMapper::SetSystemFontInfo(ITV_SystemFontInfo* info) {
  // A null info is ignored and the current one is kept; otherwise the old one is released and the
  // new one owned.
  if (!info) return;
  if (m_pFontInfo) m_pFontInfo->Release();
  m_pFontInfo = info;
}

FT_Face CTV_FontMapper::GetStandardFace(int index) {
  FT_Face* slot = nullptr;
  // Indexes 0 to 13 have their own slots; the serif multiple-master font uses m_MMFaces[1] and the
  // sans one m_MMFaces[0]. Any other index gives null.
  if (index >= 0 && index < 14)
    slot = &m_StandardFaces[index];
  else if (index == TVFONT_STANDARD_SERIF_MM)
    slot = &m_MMFaces[1];
  else if (index == TVFONT_STANDARD_SANS_MM)
    slot = &m_MMFaces[0];
  if (!slot) return nullptr;
  // The face is opened on first use and kept in its slot. A failed open leaves the slot null, so
  // the next call tries again.
  if (!*slot) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!m_pFontMgr || !m_pFontMgr->GetStandardFont(data, size, static_cast<uint32_t>(index))) return nullptr;
    *slot = m_pFontMgr->OpenMemoryFace(data, size, 0);
  }
  return *slot;
}

FT_Face CTV_FontMapper::UseBuiltinSubstitute(CTV_FontSubstitute* substitute, int index, int italicAngle, int weight,
                                             int pitchFamily) {
  // Indexes below 12 return their standard face as is. Any other index gets a multiple-master face
  // chosen by the roman bit, and the substitute carries the slant and weight to apply. A weight of
  // 0 keeps the substitute's current weight, and serif weights are scaled by four fifths, so 700
  // becomes 560.
  if (index < 12) return GetStandardFace(index);
  substitute->m_SubstFlags |= TVFONT_SUBST_MM;
  substitute->m_ItalicAngle = italicAngle;
  if (weight) substitute->m_Weight = weight;
  if (pitchFamily & TVFONT_FAMILY_ROMAN) {
    substitute->m_Weight = substitute->m_Weight * 4 / 5;
    substitute->m_Family = kSerifFamily;
    return GetStandardFace(TVFONT_STANDARD_SERIF_MM);
  }
  substitute->m_Family = kSansFamily;
  return GetStandardFace(TVFONT_STANDARD_SANS_MM);
}

void CTV_FontMapper::AddInstalledFont(const CTV_ByteString& name, int charset) {
  // Records one installed font name. The first name seen for each charset is kept in parallel
  // arrays for the charset fallback in FindSubstFont, and a name equal to the previous one is not
  // listed again.
  if (!m_pFontInfo) return;
  if (m_CharsetArray.Find(static_cast<uint32_t>(charset)) == -1) {
    m_CharsetArray.Add(static_cast<uint32_t>(charset));
    m_FaceArray.Add(name);
  }
  if (name == m_LastFamily) return;
  bool localized = false;
  for (int32_t i = 0; i < name.GetLength(); ++i) {
    // A byte above 0x80 marks the name as localized; 0x80 itself does not.
    if (static_cast<uint8_t>(name.GetAt(i)) > 0x80) {
      localized = true;
      break;
    }
  }
  if (localized) {
    // A name in another script: the PostScript name of its font goes before it, so that documents naming the
    // font in Latin letters find it.
    void* font = m_pFontInfo->GetFont(name.GetCStr());
    if (!font) {
      int exact = 0;
      font = m_pFontInfo->MapFont(0, 0, 1, 0, name.GetCStr(), &exact);
      if (!font) return;
    }
    CTV_ByteString psName = GetPostScriptName(font);
    if (!psName.IsEmpty()) {
      // The leading space marks this entry as an alias of the name listed right after it;
      // MatchInstalledFonts resolves it to that name.
      CTV_ByteString entry(" ");
      entry += psName;
      m_InstalledTTFonts.Add(entry);
    }
    // Fonts obtained from GetFont or MapFont are given back with DeleteFont.
    m_pFontInfo->DeleteFont(font);
  }
  m_InstalledTTFonts.Add(name);
  m_LastFamily = name;
}

void CTV_FontMapper::LoadInstalledFonts() {
  // The flag is checked both before and after taking the mutex, so concurrent callers enumerate
  // the list only once.
  if (!m_pFontInfo || m_bListLoaded) return;
  CTV_AutoLock hold(&m_Mutex);
  if (m_bListLoaded) return;
  m_pFontInfo->EnumFontList(this);
  m_bListLoaded = 1;
}

CTV_ByteString CTV_FontMapper::MatchInstalledFonts(const CTV_ByteString& normalized) {
  LoadInstalledFonts();
  // Scans from the newest entry, so the last-listed name wins. A hit on a space-prefixed alias
  // returns the name listed after it, or empty if the alias is the last entry.
  for (int i = m_InstalledTTFonts.GetSize() - 1; i >= 0; --i) {
    const CTV_ByteString& entry = *m_InstalledTTFonts.GetAt(i);
    if (TV_NormalizeFontName(entry) != normalized) continue;
    if (entry.GetLength() > 0 && entry.GetAt(0) == ' ') {
      if (i + 1 < m_InstalledTTFonts.GetSize()) return *m_InstalledTTFonts.GetAt(i + 1);
      return CTV_ByteString();
    }
    return entry;
  }
  return CTV_ByteString();
}

CTV_ByteString CTV_FontMapper::GetPostScriptName(void* font) {
  const uint32_t nameTag = 0x6E616D65;  // 'name'
  // The first call with a null buffer asks for the size, and a second call reads into a block of
  // that size; a short read limits the parse. Name ID 6 is the PostScript name.
  const uint32_t size = m_pFontInfo ? m_pFontInfo->GetFontData(font, nameTag, nullptr, 0) : 0;
  if (size == 0) return CTV_ByteString();
  uint8_t* table = static_cast<uint8_t*>(TV_Alloc(size, 1, TV_ALLOC_MAYFAIL));
  if (!table) return CTV_ByteString();
  const uint32_t read = m_pFontInfo->GetFontData(font, nameTag, table, size);
  CTV_ByteString name = TV_GetNameFromNameTable(table, read < size ? read : size, 6);
  TV_Free(table, 0);
  return name;
}

FT_Face CTV_FontMapper::FindSubstFont(const CTV_ByteString& name, bool ttFont, uint32_t flags, int weight,
                                      int italicAngle, int windowsCodePage, CTV_FontSubstitute* substitute) {
  // Fills substitute with the family chosen and the weight, slant and flags needed to imitate what
  // the face lacks. The order is: built-in Symbol and dingbats, font-file faces, then installed
  // fonts (first by name, then by weight, italic, charset and pitch), then built-in faces. Faces
  // from the manager's cache come with a reference, while built-in and font-file faces stay the
  // mapper's.
  if (!substitute) return nullptr;
  // Without the weight flag, the caller's weight and slant give way to 400 and upright.
  if (!(flags & TVFONT_USE_WEIGHT)) {
    weight = 400;
    italicAngle = 0;
  }
  CTV_ByteString substName(name);
  substName.Remove(' ');
  if (ttFont && name.GetLength() > 0 && name.GetAt(0) == '@') substName = name.Mid(1);
  const CTV_ByteString requested(substName);
  const int standard = TV_GetStandardFontName(substName);
  // The alias flag marks a name that was rewritten to a different standard spelling; an exact
  // standard name does not set it.
  if (standard >= 0 && standard <= 13 && substName != requested) substitute->m_SubstFlags |= TVFONT_SUBST_ALIAS;

  // A non-TrueType Symbol request, and every dingbats request, goes to the built-in face with
  // charset 2, the charset this file uses for symbol fonts.
  if (substName == "Symbol" && !ttFont) {
    substitute->m_Family = kSymbolFamily;
    substitute->m_SubstFlags |= TVFONT_SUBST_STANDARD;
    substitute->m_Charset = 2;
    return GetStandardFace(12);
  }
  if (substName == "ZapfDingbats") {
    substitute->m_Family = kDingbatsFamily;
    substitute->m_SubstFlags |= TVFONT_SUBST_STANDARD;
    substitute->m_Charset = 2;
    return GetStandardFace(13);
  }

  // Family and style: "Family,Style", "Family-Style" or "FamilyStyle".
  CTV_ByteString family, style;
  bool hasComma = false;
  // Only the family part before a comma goes through the standard alias lookup; the part after it
  // is the style.
  const int comma = substName.Find(',');
  if (comma >= 0) {
    family = substName.Left(comma);
    TV_GetStandardFontName(family);
    style = substName.Mid(comma + 1);
    hasComma = true;
  } else {
    family = substName;
  }
  // A baseIndex of 12 means no standard Latin family; it changes only on an exact canonical match
  // among the first twelve names.
  int baseIndex = 12;
  for (int i = 0; i < 12; ++i) {
    if (family == g_TVStandardFontNames[i]) {
      baseIndex = i;
      break;
    }
  }
  int styleBits = 0;
  int pitchFamily = 0;
  bool hasHyphen = false;
  bool styleSeen = false;
  if (baseIndex < 12) {
    family = g_TVStandardFontNames[baseIndex];
    // The remainder by four is the style in the standard table: 1 is bold, 2 bold italic, 3
    // italic. The first four fonts are fixed pitch, and those from index 8 on are roman.
    const int kind = baseIndex % 4;
    if (kind == 1 || kind == 2) styleBits |= TVFONT_STYLE_BOLD;
    if (kind == 2 || kind == 3) styleBits |= TVFONT_STYLE_ITALIC;
    if (baseIndex < 4) pitchFamily |= TVFONT_PITCH_FIXED;
    if (baseIndex >= 8) pitchFamily |= TVFONT_FAMILY_ROMAN;
  } else {
    if (!hasComma) {
      // Without a comma, the last hyphen splits off the style; for example, "Foo-BoldItalic" gives
      // family "Foo" and style "BoldItalic".
      const int hyphen = family.ReverseFind('-');
      if (hyphen >= 0) {
        style = family.Mid(hyphen + 1);
        family = family.Left(hyphen);
        hasHyphen = true;
      }
    }
    if (!hasHyphen) {
      // With no hyphen, a style word glued to the end is stripped; for example, "FooBold" leaves
      // "Foo" and sets bold.
      const int word = TV_GetStyleType(family, true);
      if (word >= 0) {
        family = family.Left(family.GetLength() - g_TVStyleWords[word].m_Length);
        if (word == 0) styleBits |= TVFONT_STYLE_BOLD;
        if (word == 1) styleBits |= TVFONT_STYLE_ITALIC;
        if (word == 2) styleBits |= TVFONT_STYLE_BOLD | TVFONT_STYLE_ITALIC;
      }
    }
    if (flags & TVFONT_SERIF) pitchFamily = TVFONT_FAMILY_ROMAN;
    if (flags & TVFONT_SCRIPT) pitchFamily |= TVFONT_FAMILY_SCRIPT;
    if (flags & TVFONT_FIXED_PITCH) pitchFamily |= TVFONT_PITCH_FIXED;
    styleBits |= TV_GetSpecialStyleFlags(family);
  }

  // Style items are read comma by comma. A first item that is no style word, or any later item
  // before a style word has been seen, means the split was wrong, and the whole name becomes the
  // family again. A second bold becomes extra bold. An italic item ends the parse, and an italic
  // after a bold item also undoes the split.
  if (!style.IsEmpty()) {
    const char* text = style.GetCStr();
    const int length = style.GetLength();
    bool firstItem = true;
    int i = 0;
    while (i < length) {
      const CTV_ByteString item = TV_ParseStyleItem(text, length, i);
      const int word = TV_GetStyleType(item, false);
      if ((i > 0 && !styleSeen) || (i == 0 && word == -1)) {
        family = substName;
        baseIndex = 12;
        break;
      }
      if (word >= 0) styleSeen = true;
      if (word == 0) {
        styleBits |= (styleBits & TVFONT_STYLE_BOLD) ? TVFONT_STYLE_EXTRABOLD : TVFONT_STYLE_BOLD;
        firstItem = false;
      } else if (word == 1) {
        if (firstItem) {
          styleBits |= TVFONT_STYLE_ITALIC;
        } else {
          family = substName;
          baseIndex = 12;
        }
        break;
      } else if (word == 2) {
        styleBits |= TVFONT_STYLE_ITALIC;
        styleBits |= (styleBits & TVFONT_STYLE_BOLD) ? TVFONT_STYLE_EXTRABOLD : TVFONT_STYLE_BOLD;
        firstItem = false;
      }
      i += item.GetLength() + 1;
    }
  }

  if (weight == 0) weight = 400;
  // oldWeight keeps the request's own weight for the fallbacks that revert the style-derived one.
  // For example, "FooBold" with weight 0 gives oldWeight 400 and weight 700.
  const int oldWeight = weight;
  weight = WeightFromStyle(styleBits, weight);
  bool italic = (styleBits & TVFONT_STYLE_ITALIC) != 0;

  int charset = 0;
  // A code page decides the charset. Without one, a symbolic request with no standard family asks
  // for charset 2; otherwise the charset is 0.
  if (windowsCodePage != 0)
    charset = TV_CharsetFromCodePage(windowsCodePage);
  else if (baseIndex == 12 && (flags & TVFONT_SYMBOLIC))
    charset = 2;
  const bool cjk = IsCJKCharset(charset);

  // Faces of font files.
  CTV_FontFileFace* record = MatchFontFile(weight, italic, charset, pitchFamily, family.GetCStr());
  // A font-file face found for the request is used ahead of installed fonts. Its substitute gets
  // the non-symbol flag unless the charset is 2, and a face without the italic style gets a
  // synthetic slant.
  if (record && record->m_Face) {
    substitute->m_Family = record->m_FaceName;
    substitute->m_Charset = charset;
    if (charset != 2) substitute->m_SubstFlags |= TVFONT_SUBST_NONSYMBOL;
    if (italic && !(record->m_Face->style_flags & FT_STYLE_FLAG_ITALIC))
      substitute->m_ItalicAngle = SyntheticAngle(italicAngle);
    substitute->m_Weight = weight;
    return record->m_Face;
  }

  // Without system font info only the built-in faces remain, and they get oldWeight rather than
  // the style-derived weight.
  if (!m_pFontInfo) {
    substitute->m_SubstFlags |= TVFONT_SUBST_STANDARD;
    return UseBuiltinSubstitute(substitute, baseIndex, italicAngle, oldWeight, pitchFamily);
  }

  // Fonts installed in the system.
  family = TV_GetFontFamilyAlias(family, styleBits);
  CTV_ByteString match = MatchInstalledFonts(TV_NormalizeFontName(family));
  if (match == "Symbol" && family != "Symbol") match.Empty();
  if (match.IsEmpty() && family != substName && !hasComma && (!hasHyphen || !styleSeen))
    match = MatchInstalledFonts(TV_NormalizeFontName(substName));
  // When nothing matched and there is no standard family, a non-CJK request reverts to its own
  // weight and to italic only if the angle is nonzero, unless the name adjustment applies. A CJK
  // request records the style-derived weight and italic on the substitute instead.
  if (match.IsEmpty() && baseIndex == 12) {
    if (!cjk) {
      if (!TV_AdjustPitchForName(family, pitchFamily)) {
        italic = italicAngle != 0;
        weight = oldWeight;
      }
    } else {
      substitute->m_bSubstOfCJK = 1;
      substitute->m_WeightCJK = styleBits ? weight : 400;
      substitute->m_bItalicCJK = (styleBits & TVFONT_STYLE_ITALIC) ? 1 : 0;
    }
  } else {
    italicAngle = 0;
    weight = WeightFromStyle(styleBits, weight);
  }

  // For a standard family, a regular base (index % 4 == 0) moves to its styled variant; for
  // example, 4 with bold and italic becomes 6. If the manager has that font's data and its face
  // opens, that face is returned; otherwise the system mapping goes on, with the canonical name
  // when there is no data.
  if (!match.IsEmpty() || baseIndex < 12) {
    if (!(substitute->m_SubstFlags & TVFONT_SUBST_ALIAS)) substitute->m_SubstFlags |= TVFONT_SUBST_EXACT;
    if (!match.IsEmpty()) family = match;
    if (baseIndex < 12) {
      if (styleBits && baseIndex % 4 == 0) {
        const bool bold = (styleBits & TVFONT_STYLE_BOLD) != 0;
        const bool slanted = (styleBits & TVFONT_STYLE_ITALIC) != 0;
        if (bold && slanted)
          baseIndex += 2;
        else if (bold)
          baseIndex += 1;
        else if (slanted)
          baseIndex += 3;
      }
      if (m_pFontMgr && m_pFontMgr->standardFonts[baseIndex].data) {
        if (FT_Face face = GetStandardFace(baseIndex)) return face;
      } else {
        family = g_TVStandardFontNames[baseIndex];
      }
      substitute->m_SubstFlags |= TVFONT_SUBST_STANDARD;
    }
  } else if (flags & TVFONT_ITALIC) {
    italic = true;
  }

  // exact goes in as whether an installed name matched and is set by MapFont; a true result adds
  // the exact flag.
  int exact = match.IsEmpty() ? 0 : 1;
  void* font = m_pFontInfo->MapFont(weight, italic, charset, pitchFamily, family.GetCStr(), &exact);
  if (exact) substitute->m_SubstFlags |= TVFONT_SUBST_EXACT;
  // When mapping fails, a CJK request first reverts its weight and italic. A matched name is then
  // fetched by name, charset 0 falls back to the built-in faces, and other charsets use the first
  // installed font seen for that charset, or the built-ins when there was none.
  if (!font) {
    if (cjk) {
      italic = italicAngle != 0;
      weight = oldWeight;
    }
    if (!match.IsEmpty()) {
      font = m_pFontInfo->GetFont(match.GetCStr());
      if (!font) return UseBuiltinSubstitute(substitute, baseIndex, italicAngle, oldWeight, pitchFamily);
    } else if (charset == 2) {
      // A symbol font the system lacks: the same request as a text font. The retry has no code page and no
      // symbolic flag, so it cannot come back here.
      substitute->m_SubstFlags |= TVFONT_SUBST_NONSYMBOL;
      return FindSubstFont(family, ttFont, flags & ~TVFONT_SYMBOLIC, weight, italicAngle, 0, substitute);
    } else if (charset == 0) {
      substitute->m_SubstFlags |= TVFONT_SUBST_STANDARD;
      return UseBuiltinSubstitute(substitute, baseIndex, italicAngle, oldWeight, pitchFamily);
    } else {
      const int index = m_CharsetArray.Find(static_cast<uint32_t>(charset));
      if (index < 0) return UseBuiltinSubstitute(substitute, baseIndex, italicAngle, oldWeight, pitchFamily);
      font = m_pFontInfo->GetFont(m_FaceArray.GetAt(index)->GetCStr());
    }
  }
  substitute->m_hFont = reinterpret_cast<uintptr_t>(m_pFontInfo->RetainFont(font));
  if (!font) return nullptr;

  // The installed face name becomes both the cache key and the substitute's family, and a charset
  // of 1 is replaced with the font's own.
  m_pFontInfo->GetFaceName(font, substName);
  if (charset == 1) m_pFontInfo->GetFontCharset(font, charset);
  const uint32_t ttcTag = 0x74746366;  // 'ttcf'
  // A nonzero size under the collection tag marks a font inside a collection; tag 0 gives the size
  // of the font's own data.
  const uint32_t collectionSize = m_pFontInfo->GetFontData(font, ttcTag, nullptr, 0);
  const uint32_t fontSize = m_pFontInfo->GetFontData(font, 0, nullptr, 0);
  if (collectionSize == 0 && fontSize == 0) {
    m_pFontInfo->DeleteFont(font);
    return nullptr;
  }
  FT_Face face = nullptr;
  uint8_t* data = nullptr;
  if (collectionSize) {
    // A collection is keyed by its size and a checksum. The checksum sums the first 1024 bytes,
    // zero-padded when shorter, as 256 little-endian 32-bit words with wrap-around.
    uint8_t head[1024];
    std::memset(head, 0, sizeof(head));
    m_pFontInfo->GetFontData(font, ttcTag, head, sizeof(head));
    uint32_t checksum = 0;
    for (int i = 0; i < 256; ++i) {
      checksum += uint32_t(head[4 * i]) | (uint32_t(head[4 * i + 1]) << 8) | (uint32_t(head[4 * i + 2]) << 16) |
                  (uint32_t(head[4 * i + 3]) << 24);
    }
    // The face's directory offset is passed as collectionSize minus fontSize; for example, 5000
    // and 1200 give 3800.
    face = m_pFontMgr->LookupCollectionFace(collectionSize, checksum, collectionSize - fontSize, data);
    if (!face) {
      // On a miss the whole collection is read into a new block, and a short read is zero-filled.
      // The block belongs to the manager from here on, whatever the result.
      data = static_cast<uint8_t*>(TV_Alloc(collectionSize, 1, TV_ALLOC_MAYFAIL));
      if (!data) {
        m_pFontInfo->DeleteFont(font);
        return nullptr;
      }
      const uint32_t read = m_pFontInfo->GetFontData(font, ttcTag, data, collectionSize);
      if (read < collectionSize) std::memset(data + read, 0, collectionSize - read);
      face = m_pFontMgr->CacheCollectionFace(collectionSize, checksum, data, collectionSize,
                                             collectionSize - fontSize);
    }
  } else {
    // Single fonts are cached by face name, weight and italic, and opened at the face index the
    // system reports.
    face = m_pFontMgr->LookupFace(substName, weight, italic, data);
    if (!face) {
      data = static_cast<uint8_t*>(TV_Alloc(fontSize, 1, TV_ALLOC_MAYFAIL));
      if (!data) {
        m_pFontInfo->DeleteFont(font);
        return nullptr;
      }
      const uint32_t read = m_pFontInfo->GetFontData(font, 0, data, fontSize);
      if (read < fontSize) std::memset(data + read, 0, fontSize - read);
      face = m_pFontMgr->CacheFace(substName, weight, italic, data, fontSize, m_pFontInfo->GetFaceIndex(font));
    }
  }
  // Every failure path after a font is obtained gives it back with DeleteFont.
  if (!face) {
    m_pFontInfo->DeleteFont(font);
    return nullptr;
  }
  substitute->m_Family = substName;
  substitute->m_Charset = charset;
  const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  // The weight is recorded only when it differs from the face's own: 700 for a bold face, 400
  // otherwise. An italic the face lacks gets a synthetic slant.
  if ((faceBold && weight != 700) || (!faceBold && weight != 400)) substitute->m_Weight = weight;
  if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) substitute->m_ItalicAngle = SyntheticAngle(italicAngle);
  m_pFontInfo->DeleteFont(font);
  return face;
}
