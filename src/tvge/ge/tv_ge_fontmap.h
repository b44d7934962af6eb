// The font mapper: the list of fonts installed in the system (filled once through the system font info), the
// faces of the standard and multiple-master fonts it makes on first use, and the small SFNT readers it uses.
#ifndef TVGE_GE_TV_GE_FONTMAP_H
#define TVGE_GE_TV_GE_FONTMAP_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tvcrt_windows.h"

class CTV_FontMgr;
class ITV_FontEnumObserver;
class ITV_SystemFontInfo;

class CTV_FontMapper : public CTV_Object {
 public:
  explicit CTV_FontMapper(CTV_FontMgr* mgr);
  // Closes the faces it made and releases the system font info, under the engine lock.
  ~CTV_FontMapper();
  CTV_FontMapper(const CTV_FontMapper&) = delete;
  CTV_FontMapper& operator=(const CTV_FontMapper&) = delete;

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
  CTV_LockObject m_Lock;
  CTV_FontMgr* m_pFontMgr;
  CTV_ObjectArray<CTV_ByteString> m_InstalledTTFonts;
  int m_bListLoaded;
  FT_Face m_MMFaces[2];  // sans, serif
  CTV_ByteString m_LastFamily;
  CTV_ArrayTemplate<uint32_t> m_CharsetArray;
  CTV_ObjectArray<CTV_ByteString> m_FaceArray;
  ITV_SystemFontInfo* m_pFontInfo;
  FT_Face m_StandardFaces[14];
  ITV_FontEnumObserver* m_pEnumObserver;
};

// A font name without blanks, hyphens and commas, cut before a '+' that is not its first character, lower-cased.
CTV_ByteString TV_NormalizeFontName(const CTV_ByteStringC& name);

// The string of a name ID in an SFNT name table (the first Macintosh Roman record); empty when there is none.
// Records and strings that run past the table's `size` bytes are not read.
CTV_ByteString TV_GetNameFromNameTable(const uint8_t* table, uint32_t size, uint32_t nameID);

#endif  // TVGE_GE_TV_GE_FONTMAP_H
