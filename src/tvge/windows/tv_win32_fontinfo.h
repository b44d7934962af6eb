// The system font info over GDI: the installed faces enumerated for the font mapper, GDI fonts made for a
// requested name, style, character set and pitch (with substitutes for the standard PostScript names and for
// Japanese, Chinese and Korean requests), and a font's tables, face name and character set, all through a private
// memory device context. Fonts are GDI font handles.
#ifndef TVGE_WINDOWS_TV_WIN32_FONTINFO_H
#define TVGE_WINDOWS_TV_WIN32_FONTINFO_H

#include <windows.h>

#include "tvcrt/tv_basic_bstring.h"
#include "tvge/ge/tv_systemfontinfo.h"

class CWin32FontInfo final : public ITV_SystemFontInfo {
 public:
  CWin32FontInfo();
  ~CWin32FontInfo();

  void Release() override;
  bool EnumFontList(CTV_FontMapper* mapper) override;
  void* MapFont(int weight, int italic, int charset, int pitchFamily, const char* face, int* exact) override;
  // The font of exactly the named family (in any of its names), or null.
  void* GetFont(const char* face) override;
  uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override;
  bool GetFaceName(void* font, CTV_ByteString& name) override;
  bool GetFontCharset(void* font, int& charset) override;
  int GetFaceIndex(void* font) override;
  void DeleteFont(void* font) override;
  void* RetainFont(void* font) override;

  // One face reported by the enumeration.
  void AddInstalledFont(const LOGFONTA* lf, DWORD fontType);
  // Whether a device font's data is a font the engine can read (TrueType, OpenType, a collection, Type 1).
  bool IsSupportedFontFormat(const LOGFONTA* lf);
  // The Japanese substitute of a name for a Shift-JIS request.
  void SubstJapaneseFont(CTV_ByteString& name, int weight, int pitchFamily);
  // The Simplified Chinese substitute of a name for a GB2312 request.
  void SubstGB2312Font(CTV_ByteString& name, int weight, int pitchFamily);
  // The first installed face (or the face of the first PostScript name) that starts with key; without a mapper,
  // key itself; empty when none.
  CTV_ByteString FindInstalledFace(const CTV_ByteStringC& key);

  CTV_FontMapper* GetMapper() const { return m_pMapper; }

  HDC m_hDC;
  CTV_FontMapper* m_pMapper;
  CTV_ByteString lastFace;
  CTV_ByteString kaiTiFace;
  CTV_ByteString fangSongFace;
};

// The Gothic and Mincho rules of the Japanese substitution: false, with the name unchanged, when neither applies.
bool TV_SubstJapaneseFontName(CTV_ByteString& name);

// The face of a Japanese PostScript font name (the whole name, ignoring ASCII case), or null.
const char* TV_LookupCJKFontName(const CTV_ByteStringC& name);

#endif  // TVGE_WINDOWS_TV_WIN32_FONTINFO_H
