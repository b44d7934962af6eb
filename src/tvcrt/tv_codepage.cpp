/*
 * The five constant code-page maps and the two conversions they share. Each conversion asks the
 * platform for the output length, sizes the string's buffer to it, converts into it and releases
 * the buffer at the count the second call reports. Maps differ only in their code-page function.
 * The system map has none and so converts in code page 0, which is also the map ConvertFrom uses
 * when given none.
 */
#include "tvcrt/tv_codepage.h"

#include <windows.h>

namespace {

int32_t CodePage932() { return 932; }
int32_t CodePage936() { return 936; }
int32_t CodePage949() { return 949; }
int32_t CodePage950() { return 950; }

const CTV_CharMap kSystemMap = {&TV_CharMap_GetWideString, &TV_CharMap_GetByteString, nullptr};
const CTV_CharMap kMap932 = {&TV_CharMap_GetWideString, &TV_CharMap_GetByteString, &CodePage932};
const CTV_CharMap kMap936 = {&TV_CharMap_GetWideString, &TV_CharMap_GetByteString, &CodePage936};
const CTV_CharMap kMap949 = {&TV_CharMap_GetWideString, &TV_CharMap_GetByteString, &CodePage949};
const CTV_CharMap kMap950 = {&TV_CharMap_GetWideString, &TV_CharMap_GetByteString, &CodePage950};

UINT CodePageOf(const CTV_CharMap* pMap) {
  // A null map, or one without a code-page function, gives 0, the platform's default ANSI code
  // page.
  return pMap && pMap->m_GetCodePage ? static_cast<UINT>(pMap->m_GetCodePage()) : 0;
}

}  // namespace

const CTV_CharMap* CTV_CharMap::GetDefaultMapper(int32_t codepage) {
  switch (codepage) {
    case 0:
      return &kSystemMap;
    case 932:
      return &kMap932;
    case 936:
      return &kMap936;
    case 949:
      return &kMap949;
    case 950:
      return &kMap950;
  }
  return nullptr;
}

CTV_ByteString TV_CharMap_GetByteString(const CTV_CharMap* pMap, const CTV_WideString& wstr) {
  const UINT codepage = CodePageOf(pMap);
  const char16_t* units = wstr.GetPtr();
  const int32_t length = wstr.GetLength();
  const int size = WideCharToMultiByte(codepage, 0, units, length, nullptr, 0, nullptr, nullptr);
  // The measuring call gives 0 when the platform refuses the input, and also for an empty input,
  // so either way the result is empty.
  if (size <= 0) return CTV_ByteString();
  CTV_ByteString bstr;
  char* dest = bstr.GetBuffer(size);
  if (!dest) return CTV_ByteString();
  // The second call's count sets the length, so no unwritten bytes end up in the string.
  bstr.ReleaseBuffer(WideCharToMultiByte(codepage, 0, units, length, dest, size, nullptr, nullptr));
  return bstr;
}

CTV_WideString TV_CharMap_GetWideString(const CTV_CharMap* pMap, const CTV_ByteString& bstr) {
  const UINT codepage = CodePageOf(pMap);
  const char* bytes = bstr.GetCStr();
  const int32_t length = bstr.GetLength();
  const int size = MultiByteToWideChar(codepage, 0, bytes, length, nullptr, 0);
  if (size <= 0) return CTV_WideString();
  CTV_WideString wstr;
  char16_t* dest = wstr.GetBuffer(size);
  if (!dest) return CTV_WideString();
  wstr.ReleaseBuffer(MultiByteToWideChar(codepage, 0, bytes, length, dest, size));
  return wstr;
}

void CTV_ByteString::ConvertFrom(const CTV_WideString& str, const CTV_CharMap* pCharMap) {
  // GetDefaultMapper(0) always returns the system map, so the fallback is never null.
  if (!pCharMap) pCharMap = CTV_CharMap::GetDefaultMapper(0);
  *this = pCharMap->m_GetByteString(pCharMap, str);
}

CTV_ByteString CTV_ByteString::FromUnicode(const char16_t* str, int32_t len) {
  return FromUnicode(CTV_WideString(str, len));
}

CTV_ByteString CTV_ByteString::FromUnicode(const CTV_WideString& str) {
  CTV_ByteString result;
  result.ConvertFrom(str);
  return result;
}

void CTV_WideString::ConvertFrom(const CTV_ByteString& str, const CTV_CharMap* pCharMap) {
  if (!pCharMap) pCharMap = CTV_CharMap::GetDefaultMapper(0);
  *this = pCharMap->m_GetWideString(pCharMap, str);
}

CTV_WideString CTV_WideString::FromLocal(const char* str, int32_t len) {
  CTV_WideString result;
  result.ConvertFrom(CTV_ByteString(str, len));
  return result;
}
