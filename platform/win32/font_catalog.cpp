// The installed fonts through fontconfig, with what GDI tells about each face, and GDI's choice of a face for a
// logical font.
#include "font_catalog.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "text_utf.h"
#include "winapi/codepage.h"

namespace fontcat {

namespace {

// The state shared by Faces, UseFolder and FileBytes: `built` tells whether `faces` holds the list
// for `folder`, and an empty folder stands for fontconfig's list of the system's fonts.
struct Catalog {
  bool built = false;
  std::string folder;  // empty: the system's fonts
  std::vector<Face> faces;
  // The one file kept in memory for GetFontData.
  std::string cachedFile;
  std::vector<uint8_t> cachedBytes;
};

Catalog& C() {
  // Built on first use and never destroyed.
  static Catalog* catalog = new Catalog();
  return *catalog;
}

// Windows character sets and the fontconfig languages that stand for them, in the order they are reported.
struct CharsetLangs {
  int charset;
  const char* langs[4];
};
// A face gets a character set when fontconfig reports any one of its languages as fully covered
// (FcLangEqual). The nullptr ends each list, so an entry holds at most three languages. CharsetsOf
// keeps the order of this table, which is the order reported and decides charsets[0] in
// ReportedCharset.
const CharsetLangs kCharsets[] = {
    {ANSI_CHARSET, {"en", nullptr}},
    {EASTEUROPE_CHARSET, {"pl", "cs", "hu", nullptr}},
    {RUSSIAN_CHARSET, {"ru", nullptr}},
    {GREEK_CHARSET, {"el", nullptr}},
    {TURKISH_CHARSET, {"tr", nullptr}},
    {HEBREW_CHARSET, {"he", nullptr}},
    {ARABIC_CHARSET, {"ar", nullptr}},
    {BALTIC_CHARSET, {"lt", "lv", nullptr}},
    {VIETNAMESE_CHARSET, {"vi", nullptr}},
    {THAI_CHARSET, {"th", nullptr}},
    {SHIFTJIS_CHARSET, {"ja", nullptr}},
    {HANGUL_CHARSET, {"ko", nullptr}},
    {GB2312_CHARSET, {"zh-cn", "zh-sg", nullptr}},
    {CHINESEBIG5_CHARSET, {"zh-tw", "zh-hk", "zh-mo", nullptr}},
};

// The OS/2 code-page bits of the East Asian character sets.
uint32_t CodePageBitOf(int charset) {
  // Hangul answers to two bits, 19 and 21, so a face that names either one counts as Korean.
  switch (charset) {
    case SHIFTJIS_CHARSET:
      return 1u << 17;
    case GB2312_CHARSET:
      return 1u << 18;
    case HANGUL_CHARSET:
      return (1u << 19) | (1u << 21);
    case CHINESEBIG5_CHARSET:
      return 1u << 20;
    default:
      return 0;
  }
}
bool IsCjk(int charset) { return CodePageBitOf(charset) != 0; }

// SFNT files store their numbers big-endian, most significant byte first.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// False on a failed seek or a short read, so a truncated file stops the parse instead of feeding
// it stale buffer bytes.
bool ReadAt(FILE* f, long offset, uint8_t* buffer, size_t size) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buffer, 1, size, f) == size;
}

// For an SFNT face: whether the file is a collection, where the face's table directory lies, and its OS/2
// code-page range 1 (0 when it has none).
void ReadSfntFacts(Face* face) {
  // The file is closed on every early return. A failure leaves the facts not yet read at their
  // defaults (offset 0, code pages 0).
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(face->file.c_str(), "rb"), &std::fclose);
  if (!f) return;
  uint8_t header[12];
  if (!ReadAt(f.get(), 0, header, sizeof(header))) return;
  uint32_t offset = 0;
  // A collection header carries a face count at offset 8 and, from offset 12, one 4-byte entry per
  // face, so the face index must be below the count. For example, index 2 reads its entry at 12 +
  // 8 = 20. The header is then read again at that face's own table directory.
  if (Be32(header) == 0x74746366) {
    face->collection = true;
    uint8_t entry[4];
    if (face->index < 0 || static_cast<uint32_t>(face->index) >= Be32(header + 8) ||
        !ReadAt(f.get(), 12 + 4L * face->index, entry, 4))
      return;
    offset = Be32(entry);
    if (!ReadAt(f.get(), offset, header, sizeof(header))) return;
  }
  face->faceOffset = offset;
  // The table count sits at +4 of the directory, and the 16-byte records follow its 12-byte
  // header. Record 3, for example, lies at offset + 12 + 48.
  const uint16_t tables = Be16(header + 4);
  for (uint16_t i = 0; i < tables; ++i) {
    uint8_t record[16];
    if (!ReadAt(f.get(), static_cast<long>(offset) + 12 + 16L * i, record, sizeof(record))) return;
    if (Be32(record) != 0x4F532F32) continue;  // 'OS/2'
    uint8_t range[4];
    // Record bytes 8 and 12 give the table's offset and length. The range at table byte 78 is read
    // only when the table holds at least 82 bytes. The loop stops at the first OS/2 record whether
    // or not the range could be read.
    if (Be32(record + 12) >= 82 && ReadAt(f.get(), static_cast<long>(Be32(record + 8)) + 78, range, 4))
      face->codePages = Be32(range);
    return;
  }
}

// Symbol faces report SYMBOL_CHARSET alone, whatever their languages. A null language set yields
// no character sets, and FaceFromPattern then supplies a fallback.
std::vector<int> CharsetsOf(const Face& face, FcLangSet* langs) {
  std::vector<int> charsets;
  if (face.symbol) {
    charsets.push_back(SYMBOL_CHARSET);
    return charsets;
  }
  for (const CharsetLangs& entry : kCharsets) {
    for (int i = 0; entry.langs[i] != nullptr; ++i) {
      if (langs != nullptr &&
          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(entry.langs[i])) == FcLangEqual) {
        charsets.push_back(entry.charset);
        break;
      }
    }
  }
  // Coverage alone cannot tell Chinese from Japanese faces: where the face names its East Asian code pages,
  // only those of its languages are reported.
  uint32_t cjkBits = face.codePages & ((1u << 17) | (1u << 18) | (1u << 19) | (1u << 20) | (1u << 21));
  // Example: a face with only bit 17 set, whose languages cover both ja and zh-cn, keeps
  // SHIFTJIS_CHARSET and drops GB2312_CHARSET. A face that names no East Asian bit keeps
  // everything its coverage gave.
  if (cjkBits != 0) {
    charsets.erase(std::remove_if(charsets.begin(), charsets.end(),
                                  [&](int c) { return IsCjk(c) && (CodePageBitOf(c) & cjkBits) == 0; }),
                   charsets.end());
  }
  return charsets;
}

// Returns the n-th value, or empty when there is none. A missing value therefore looks like an
// empty one, which is what ends the family loop below.
std::string StringOf(FcPattern* pattern, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) return std::string();
  return reinterpret_cast<const char*>(value);
}

// Returns false to skip the pattern when it has no file, is a named instance, has no family name
// or has a format outside the four handled. Because of this, every accepted face has at least one
// family, which IsVerticalName and the sort in List rely on.
bool FaceFromPattern(FcPattern* pattern, Face* face) {
  face->file = StringOf(pattern, FC_FILE);
  if (face->file.empty()) return false;
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  // Named instances of variable fonts repeat their font; the font itself stands for them.
  if ((index >> 16) != 0) return false;
  face->index = index & 0xFFFF;
  // Gathers every family name with its language, in pattern order, up to the first missing one.
  for (int n = 0;; ++n) {
    std::string name = StringOf(pattern, FC_FAMILY, n);
    if (name.empty()) break;
    face->families.push_back(Family{name, StringOf(pattern, FC_FAMILYLANG, n)});
  }
  if (face->families.empty()) return false;
  face->style = StringOf(pattern, FC_STYLE);
  face->fullName = StringOf(pattern, FC_FULLNAME);
  if (face->fullName.empty()) face->fullName = face->families[0].name;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
  FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing);
  // Converted to the OpenType scale (regular becomes 400) and held to the 100–1000 range the
  // header promises.
  face->weight = std::max(100, std::min(1000, FcWeightToOpenType(weight)));
  face->italic = slant != FC_SLANT_ROMAN;
  face->fixedPitch = spacing == FC_MONO || spacing == FC_CHARCELL;
  FcBool symbol = FcFalse;
  FcPatternGetBool(pattern, FC_SYMBOL, 0, &symbol);
  face->symbol = symbol != FcFalse;
  const std::string format = StringOf(pattern, FC_FONTFORMAT);
  if (format == "TrueType")
    face->format = Format::TrueType;
  else if (format == "CFF")
    face->format = Format::Cff;
  else if (format == "Type 1")
    face->format = Format::Type1;
  else if (format == "BDF" || format == "PCF")
    face->format = Format::Raster;
  else
    return false;
  // Only SFNT files have a table directory to read.
  if (face->IsSfnt()) ReadSfntFacts(face);
  FcLangSet* langs = nullptr;
  FcPatternGetLangSet(pattern, FC_LANG, 0, &langs);
  face->charsets = CharsetsOf(*face, langs);
  // Keeps the list from ever being empty: raster faces that cover no listed language fall back to
  // OEM_CHARSET, all others to ANSI_CHARSET.
  if (face->charsets.empty()) face->charsets.push_back(face->format == Format::Raster ? OEM_CHARSET : ANSI_CHARSET);
  return true;
}

// The faces of every font file of a folder, read directly (no configuration, no cache).
FcFontSet* ListFolder(const std::string& folder) {
  // Takes only regular files (stat follows links) and sorts them by path, so the face order does
  // not depend on the order of the directory entries. The -1 index asks for every face of each
  // file.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return nullptr;
  std::vector<std::string> files;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string path = folder + "/" + entry->d_name;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  FcFontSet* set = FcFontSetCreate();
  if (!set) return nullptr;
  for (const std::string& file : files)
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()), -1, nullptr, nullptr, set);
  return set;
}

// For the system's fonts, fontconfig is asked only for the objects FaceFromPattern reads. The
// final sort is by first family name, then weight, upright before italic, then file and index, so
// the order is fully determined.
std::vector<Face> List(const std::string& folder) {
  std::vector<Face> faces;
  FcFontSet* set = nullptr;
  if (folder.empty()) {
    // If FcInit fails, the set stays null and the list is empty.
    FcPattern* all = FcInit() ? FcPatternCreate() : nullptr;
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_FULLNAME, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE,
                         FC_INDEX, FC_FONTFORMAT, FC_LANG, FC_SYMBOL, nullptr);
    if (all && objects) set = FcFontList(nullptr, all, objects);
    if (objects) FcObjectSetDestroy(objects);
    if (all) FcPatternDestroy(all);
  } else {
    set = ListFolder(folder);
  }
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      Face face;
      if (FaceFromPattern(set->fonts[i], &face)) faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
    if (a.families[0].name != b.families[0].name) return a.families[0].name < b.families[0].name;
    if (a.weight != b.weight) return a.weight < b.weight;
    if (a.italic != b.italic) return !a.italic;
    if (a.file != b.file) return a.file < b.file;
    return a.index < b.index;
  });
  return faces;
}

// Only a–z are folded, so names outside ASCII must match exactly.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool EqualAsciiNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Any of the face's names matches, in any language fontconfig reported for it.
bool HasName(const Face& face, const std::u16string& name) {
  for (const Family& family : face.families)
    if (EqualAsciiNoCase(standin_internal::Utf8ToUtf16(family.name), name)) return true;
  return false;
}

bool IsVerticalName(const Face& face) { return !face.families[0].name.empty() && face.families[0].name[0] == '@'; }

// A slant mismatch costs 1000, more than any weight gap within 100–1000. For a request of 400
// upright, a 700 upright face scores 300 and a 400 italic face scores 1000.
int StyleDistance(const Face& face, int weight, bool italic) {
  return std::abs(face.weight - weight) + (face.italic != italic ? 1000 : 0);
}

}  // namespace

bool Face::Supports(int charset) const {
  return std::find(charsets.begin(), charsets.end(), charset) != charsets.end();
}

// Built lazily from whatever folder UseFolder last set.
const std::vector<Face>& Faces() {
  Catalog& c = C();
  if (!c.built) {
    c.faces = List(c.folder);
    c.built = true;
  }
  return c.faces;
}

// A folder is listed right away, so an empty result can be refused with nothing changed. Null
// clears the list and leaves the system list to be rebuilt by the next Faces call. Either change
// replaces the face vector, so Face pointers obtained earlier from Faces or Match no longer point
// into it. The cached file is dropped as well.
bool UseFolder(const char* folder) {
  Catalog& c = C();
  std::string wanted = folder ? folder : "";
  if (c.built && wanted == c.folder) return true;
  if (!wanted.empty()) {
    std::vector<Face> faces = List(wanted);
    if (faces.empty()) return false;
    c.faces = std::move(faces);
    c.built = true;
  } else {
    c.faces.clear();
    c.built = false;
  }
  c.folder = wanted;
  c.cachedFile.clear();
  c.cachedBytes.clear();
  return true;
}

int SystemCharset() {
  switch (GetACP()) {
    case 932:
      return SHIFTJIS_CHARSET;
    case 936:
      return GB2312_CHARSET;
    case 949:
      return HANGUL_CHARSET;
    case 950:
      return CHINESEBIG5_CHARSET;
    default:
      return ANSI_CHARSET;
  }
}

const Face* Match(const LOGFONTW& lf) {
  const std::vector<Face>& faces = Faces();
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n] != 0) ++n;
  const std::u16string name(lf.lfFaceName, n);
  // A weight of 0 or below asks for FW_NORMAL (400).
  const int weight = lf.lfWeight <= 0 ? FW_NORMAL : static_cast<int>(lf.lfWeight);
  const bool italic = lf.lfItalic != 0;
  const bool ttOnly = lf.lfOutPrecision == OUT_TT_ONLY_PRECIS;
  const int charset = lf.lfCharSet;

  // Vertical '@' faces are allowed only when the request names an '@' family. OUT_TT_ONLY_PRECIS
  // excludes Type 1 and raster faces.
  auto usable = [&](const Face& face) {
    if (IsVerticalName(face) && (name.empty() || name[0] != u'@')) return false;
    if (ttOnly && !face.IsSfnt()) return false;
    return true;
  };

  // A face of the named family that has the character set.
  const Face* best = nullptr;
  if (!name.empty()) {
    for (const Face& face : faces) {
      if (!usable(face) || !HasName(face, name)) continue;
      if (charset != DEFAULT_CHARSET && !face.Supports(charset)) continue;
      // The comparison is strict, so on a tie the face that comes first in the sorted list wins.
      if (!best || StyleDistance(face, weight, italic) < StyleDistance(*best, weight, italic)) best = &face;
    }
    if (best) return best;
  }

  // Otherwise the best face for the character set and pitch; raster faces only when nothing else is left.
  const int wantedCharset = charset == DEFAULT_CHARSET ? SystemCharset() : charset;
  // The pitch is the low two bits and the family the high nibble; FF_MODERN counts as asking for
  // fixed pitch.
  const int pitch = lf.lfPitchAndFamily & 0x03;
  const int family = lf.lfPitchAndFamily & 0xF0;
  const bool wantFixed = pitch == FIXED_PITCH || family == FF_MODERN;
  int bestScore = -1;
  for (const Face& face : faces) {
    // This pass skips vertical faces even when the requested name starts with '@'.
    if (!usable(face) || IsVerticalName(face)) continue;
    // The style term never exceeds 999, so each tier outweighs everything below it. A raster face
    // that has the wanted set and an exact style scores 8000 + 999 = 8999. That beats an outline
    // face of matching pitch that has only ANSI: 4000 + 2000 + 1000 + 999 = 7999.
    int score = 0;
    if (face.Supports(wantedCharset))
      score += 8000;
    else if (face.Supports(ANSI_CHARSET))
      score += 4000;
    if (face.format != Format::Raster) score += 2000;
    if (face.fixedPitch == wantFixed) score += 1000;
    score += 999 - std::min(999, StyleDistance(face, weight, italic));
    if (score > bestScore) {
      bestScore = score;
      best = &face;
    }
  }
  return best;
}

// With code page 932, a face whose families are an English name and a "ja" name reports the "ja"
// one. Languages are compared exactly, so "zh-tw" does not match a "zh-hk" name.
std::string FaceNameForSystem(const Face& face) {
  const char* lang = nullptr;
  switch (GetACP()) {
    case 932:
      lang = "ja";
      break;
    case 936:
      lang = "zh-cn";
      break;
    case 949:
      lang = "ko";
      break;
    case 950:
      lang = "zh-tw";
      break;
    default:
      break;
  }
  const Family* chosen = &face.families[0];
  if (lang != nullptr) {
    for (const Family& family : face.families) {
      if (family.lang == lang) {
        chosen = &family;
        break;
      }
    }
  }
  const std::u16string wide = standin_internal::Utf8ToUtf16(chosen->name);
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  // The first call only measures. An empty name, or a failed measure, gives an empty string.
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &out[0], needed, nullptr, nullptr);
  return out;
}

// The order is: symbol first, then the requested set if the face has it, then the system code
// page's set, then ANSI, then the face's first set.
int ReportedCharset(const Face& face, int charset) {
  if (face.symbol) return SYMBOL_CHARSET;
  if (charset != DEFAULT_CHARSET && face.Supports(charset)) return charset;
  if (face.Supports(SystemCharset())) return SystemCharset();
  if (face.Supports(ANSI_CHARSET)) return ANSI_CHARSET;
  return face.charsets.empty() ? ANSI_CHARSET : face.charsets[0];
}

// A one-file cache keyed by path. On a miss the old bytes are dropped before reading, so a failed
// read leaves nothing cached. The returned pointer stays valid until a different file is asked for
// or UseFolder changes the list.
const std::vector<uint8_t>* FileBytes(const Face& face) {
  Catalog& c = C();
  if (c.cachedFile == face.file) return &c.cachedBytes;
  c.cachedFile.clear();
  c.cachedBytes.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(face.file.c_str(), "rb"), &std::fclose);
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
  const long size = std::ftell(f.get());
  // GDI hands out font data with 32-bit sizes.
  if (size < 0 || size > 0x7FFFFFFFL || std::fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return nullptr;
  c.cachedBytes = std::move(bytes);
  c.cachedFile = face.file;
  return &c.cachedBytes;
}

}  // namespace fontcat
