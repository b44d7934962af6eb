// The font mapper: turns a font request (a name as documents spell it, a TrueType flag, font flags, weight, italic
// angle and code page) into a FreeType face and a description of the substitute. It looks at the standard fonts,
// at faces of font files an optional source hands it, at the fonts installed in the system (through the system
// font info), and at last at the built-in standard and multiple-master fonts. Also the small SFNT readers the
// mapper uses and the tables of names it consults.
#ifndef TVGE_GE_TV_GE_FONTMAP_H
#define TVGE_GE_TV_GE_FONTMAP_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"
#include "tvcrt/tvcrt_windows.h"

class CTV_FontMgr;
class CTV_FontSubstitute;
class ITV_FontEnumObserver;
class ITV_SystemFontInfo;

// Request flags of FindSubstFont.
enum : uint32_t {
  TVFONT_FIXED_PITCH = 0x1,
  TVFONT_SERIF = 0x2,
  TVFONT_SYMBOLIC = 0x4,
  TVFONT_SCRIPT = 0x8,
  TVFONT_ITALIC = 0x40,
  TVFONT_USE_WEIGHT = 0x80000,  // take the given weight and italic angle (else 400 and 0)
};

// Style bits built while mapping.
enum : int {
  TVFONT_STYLE_BOLD = 0x1,
  TVFONT_STYLE_ITALIC = 0x2,
  TVFONT_STYLE_EXTRABOLD = 0x4,
  TVFONT_STYLE_BLACK = 0x8,
};

// Pitch-family bits handed to the system font info.
enum : int {
  TVFONT_PITCH_FIXED = 0x1,
  TVFONT_FAMILY_ROMAN = 0x10,
  TVFONT_FAMILY_SCRIPT = 0x40,
};

// One face of a font file, as the font-file scan found it.
class CTV_FontFileFace : public CTV_Object {
 public:
  CTV_FontFileFace();
  ~CTV_FontFileFace();
  CTV_FontFileFace(const CTV_FontFileFace&) = delete;
  CTV_FontFileFace& operator=(const CTV_FontFileFace&) = delete;

  ITV_FileRead* m_pFile;
  FT_Face m_Face;
  CTV_ByteString m_FaceName;
  uint32_t m_Charsets;
  uint32_t m_FileSize;
  uint32_t m_FontOffset;
  int m_Weight;
  int m_bItalic;
  int m_PitchFamily;
  CTV_ByteString m_FontTables;
  int m_FaceIndex;  // the face's index in its file
};

// A source of font files for the mapper; the mapper does not own it, nor the files, which stay open while it
// lives.
class ITV_FontFileSource {
 public:
  virtual int CountFiles() = 0;
  virtual ITV_FileRead* GetFile(int index) = 0;

 protected:
  ~ITV_FontFileSource() = default;
};

class ITV_FontMapper : public CTV_LockObject, public CTV_Object {
 public:
  virtual ~ITV_FontMapper() = default;
  // A face for the request, owned by the mapper or the font manager's cache, or null; the substitute tells what
  // was found.
  virtual FT_Face FindSubstFont(const CTV_ByteString& name, bool ttFont, uint32_t flags, int weight,
                                int italicAngle, int windowsCodePage, CTV_FontSubstitute* substitute) = 0;
};

class CTV_FontMapper final : public ITV_FontMapper {
 public:
  explicit CTV_FontMapper(CTV_FontMgr* mgr);
  // Closes the faces it made, releases the system font info and destroys the font-file records, under the
  // engine lock.
  ~CTV_FontMapper() override;
  CTV_FontMapper(const CTV_FontMapper&) = delete;
  CTV_FontMapper& operator=(const CTV_FontMapper&) = delete;

  FT_Face FindSubstFont(const CTV_ByteString& name, bool ttFont, uint32_t flags, int weight, int italicAngle,
                        int windowsCodePage, CTV_FontSubstitute* substitute) override;

  // Keeps info (releasing the one held before); null changes nothing.
  void SetSystemFontInfo(ITV_SystemFontInfo* info);
  ITV_SystemFontInfo* GetSystemFontInfo() const { return m_pFontInfo; }

  // Called back for each installed face while the system font info enumerates.
  void AddInstalledFont(const CTV_ByteString& name, int charset);

  // Fills the installed-font list once, when there is a system font info.
  void LoadInstalledFonts();
  // The installed face whose normalised name equals `normalized` (the last reported wins); a PostScript name
  // gives the face it belongs to. Empty when none.
  CTV_ByteString MatchInstalledFonts(const CTV_ByteString& normalized);
  // The PostScript name (name ID 6) of a system font's name table; empty when it has none.
  CTV_ByteString GetPostScriptName(void* font);
  // The built-in face for a request nothing else satisfied: the standard face of a standard index, else a
  // multiple-master face whose instance the substitute describes.
  FT_Face UseBuiltinSubstitute(CTV_FontSubstitute* substitute, int index, int italicAngle, int weight,
                               int pitchFamily);

  // Font files: the source (not owned), the scan, and the best face for a request.
  void SetFontFileSource(ITV_FontFileSource* source) { m_pFontFileSource = source; }
  bool UpdateFontFiles();
  void ScanFontFiles();
  void ReportFontFile(ITV_FileRead* file);
  void ReportFace(ITV_FileRead* file, uint32_t fileSize, uint32_t faceOffset, int faceIndex);
  CTV_FontFileFace* MatchFontFile(int weight, bool italic, int charset, int pitchFamily, const char* family);
  const CTV_MapByteStringToPtr& GetFileFaces() const { return m_FileFaces; }

  // Installed fonts in the order reported; an entry beginning with a blank is the PostScript name of the entry
  // that follows it.
  const CTV_ObjectArray<CTV_ByteString>& GetInstalledFonts() const { return m_InstalledTTFonts; }
  // The charsets in the order first reported, and the first face reported for each.
  const CTV_ArrayTemplate<uint32_t>& GetCharsets() const { return m_CharsetArray; }
  const CTV_ObjectArray<CTV_ByteString>& GetCharsetFaces() const { return m_FaceArray; }

  ITV_FontEnumObserver* GetEnumObserver() const { return m_pEnumObserver; }
  void SetEnumObserver(ITV_FontEnumObserver* observer) { m_pEnumObserver = observer; }

  CTV_FontMgr* GetFontMgr() const { return m_pFontMgr; }

 private:
  // Standard face `index` (0 to 13) or multiple-master face (14, 15), made on first use from the manager's
  // standard font; null when it cannot be made.
  FT_Face GetStandardFace(int index);

  CTV_FontMgr* m_pFontMgr;
  CTV_ObjectArray<CTV_ByteString> m_InstalledTTFonts;
  int m_bListLoaded;
  FT_Face m_MMFaces[2];  // sans, serif
  CTV_ByteString m_LastFamily;
  CTV_ArrayTemplate<uint32_t> m_CharsetArray;
  CTV_ObjectArray<CTV_ByteString> m_FaceArray;
  ITV_FontFileSource* m_pFontFileSource;
  CTV_MapByteStringToPtr m_FileFaces;
  int m_nFilesScanned;
  ITV_SystemFontInfo* m_pFontInfo;
  FT_Face m_StandardFaces[14];
  ITV_FontEnumObserver* m_pEnumObserver;
};

// ---------------------------------------------------------------------------------------------------------------
// Name functions and the tables behind them.

// A font name without blanks, hyphens and commas, cut before a '+' that is not its first character, lower-cased.
CTV_ByteString TV_NormalizeFontName(const CTV_ByteStringC& name);
// The standard index (0 to 13) of an alias of a standard name, the name replaced by the standard name; -1 when it
// is none (Symbol only when spelt exactly).
int TV_GetStandardFontName(CTV_ByteString& name);
// The index of the style word the text ends with (fromEnd) or starts with, or -1.
int TV_GetStyleType(const CTV_ByteString& text, bool fromEnd);
// The characters of `text` from start to the next comma or the end; empty when there are none.
CTV_ByteString TV_ParseStyleItem(const char* text, int length, int start);
// The style bits of the Arial Black names.
int TV_GetSpecialStyleFlags(const CTV_ByteString& name);
// The installed family of a few names that documents spell otherwise.
CTV_ByteString TV_GetFontFamilyAlias(const CTV_ByteString& name, int styleBits);
// MyriadPro is sans-serif whatever the request says: clears the roman bit and answers true.
bool TV_AdjustPitchForName(const CTV_ByteString& name, int& pitchFamily);
// The Windows charset of a code page (1 for one not in the table).
int TV_CharsetFromCodePage(int codePage);
// The OS/2 code-page range bits of a charset.
uint32_t TV_CodePageBitsFromCharset(int charset);

// The standard names, by standard index.
extern const char* const g_TVStandardFontNames[14];
// The aliases of the standard names, sorted by case-insensitive byte comparison.
struct TV_AltFontName {
  const char* m_pName;
  int m_Index;
};
extern const TV_AltFontName g_TVAltFontNames[];
extern const size_t g_TVAltFontNameCount;
// The style words, by index.
struct TV_StyleWord {
  const char* m_pName;
  int m_Length;
};
extern const TV_StyleWord g_TVStyleWords[5];
// The code pages and their charsets, sorted by code page.
struct TV_CodePageCharset {
  uint8_t m_Charset;
  uint16_t m_CodePage;
};
extern const TV_CodePageCharset g_TVCodePageCharsets[];
extern const size_t g_TVCodePageCharsetCount;

// ---------------------------------------------------------------------------------------------------------------
// SFNT readers.

// The string of a name ID in an SFNT name table (the first Macintosh Roman record); empty when there is none.
// Records and strings that run past the table's `size` bytes are not read.
CTV_ByteString TV_GetNameFromNameTable(const uint8_t* table, uint32_t size, uint32_t nameID);
// The table `tag` of a font file, through its table directory of `count` 16-byte entries; empty when absent or
// unreadable.
CTV_ByteString TV_LoadTableFromFontFile(ITV_FileRead* file, const uint8_t* directory, uint32_t count, uint32_t tag);
// `size` bytes at the file's current position (sequential read); empty when the read gives nothing.
CTV_ByteString TV_ReadStringFromFile(ITV_FileRead* file, uint32_t size);
// Adds the charset bits of the face's character maps to the record's charsets.
void TV_CharsetsFromCharmaps(FT_Face face, CTV_FontFileFace* record);
// How well a font-file face fits a request: 90 for the charsets, 45 for the name (normalised, contained), 25 for
// the pitch, 10 for the slant, and up to 6 for the weight (negative when it is far off). Below 45 is no match.
int TV_GetFontFileFaceScore(const CTV_FontFileFace& record, int weight, bool italic, uint32_t charsetBits,
                            int pitchFamily, const CTV_ByteString& normalized);

#endif  // TVGE_GE_TV_GE_FONTMAP_H
