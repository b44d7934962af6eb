// Code-page maps: conversions between byte strings in a Windows code page and UTF-16 strings, through the
// platform's MultiByteToWideChar and WideCharToMultiByte. There are five maps, for the system code page (code
// page 0) and the code pages 932, 936, 949 and 950; they are constant data. Text that a code page cannot
// represent is replaced by its default character; a conversion the platform refuses gives an empty string.
#ifndef TVCRT_TV_CODEPAGE_H
#define TVCRT_TV_CODEPAGE_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"

class CTV_CharMap {
 public:
  // The map for code page 0, 932, 936, 949 or 950; null for any other.
  static const CTV_CharMap* GetDefaultMapper(int32_t codepage = 0);

  CTV_WideString (*m_GetWideString)(const CTV_CharMap* pMap, const CTV_ByteString& bstr);
  CTV_ByteString (*m_GetByteString)(const CTV_CharMap* pMap, const CTV_WideString& wstr);
  // The map's code page; null means code page 0.
  int32_t (*m_GetCodePage)();
};

// The conversions every map uses, in the map's code page (a null map: code page 0).
CTV_ByteString TV_CharMap_GetByteString(const CTV_CharMap* pMap, const CTV_WideString& wstr);
CTV_WideString TV_CharMap_GetWideString(const CTV_CharMap* pMap, const CTV_ByteString& bstr);

#endif  // TVCRT_TV_CODEPAGE_H
