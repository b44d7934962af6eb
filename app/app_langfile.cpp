#include "app/app_langfile.h"

#include <cstdint>
#include <cstring>

#include "app/app_langkey.h"
#include "app/app_language.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_xml.h"

CXML_Element* g_pLangDocument = nullptr;

namespace {

const char16_t kSeparator = u'/';
const char16_t kJoinMark[] = u"|||";

// The index of the last path separator, or -1.
int32_t LastSeparator(const CTV_WideString& wsPath) {
  const char16_t* p = wsPath.GetPtr();
  for (int32_t i = wsPath.GetLength() - 1; i >= 0; --i) {
    if (p[i] == kSeparator) return i;
  }
  return -1;
}

bool IsAllAttribRequest(const CTV_ByteStringC& bsRequest) {
  static const char kAllAttrib[] = "All Attrib";
  if (bsRequest.GetLength() != static_cast<int32_t>(sizeof(kAllAttrib) - 1)) return false;
  const char* p = bsRequest.GetCStr();
  for (int32_t i = 0; i < bsRequest.GetLength(); ++i) {
    char a = p[i];
    char b = kAllAttrib[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool HasPlacement(const CXML_Element* pElement) {
  return pElement->HasAttr("left") && pElement->HasAttr("top") && pElement->HasAttr("width") &&
         pElement->HasAttr("height");
}

// The unescaped "text" of the element (empty when it has none).
CTV_WideString ElementText(const CXML_Element* pElement) {
  CTV_WideString wsText;
  pElement->GetAttrValue("text", wsText);
  return UnescapeLangText(wsText);
}

// "text|||left|||top|||width|||height|||".
CTV_WideString JoinLangAttributes(const CXML_Element* pElement) {
  CTV_WideString wsJoined = ElementText(pElement);
  wsJoined += kJoinMark;
  static const char* const kPlacement[] = {"left", "top", "width", "height"};
  for (const char* name : kPlacement) {
    wsJoined += pElement->GetAttrValue(name);
    wsJoined += kJoinMark;
  }
  return wsJoined;
}

// Whether a document's text ends with the end of its root element, past the spaces, comments and processing
// instructions that may follow it: the reader takes a document that stops midway as far as it goes, and only
// this tells a whole file from one cut short.
bool EndsWithRoot(const uint8_t* pData, uint32_t dwSize, const CXML_Element* pRoot) {
  const char* p = reinterpret_cast<const char*>(pData);
  size_t end = dwSize;
  auto endsWith = [&](const char* tail) {
    const size_t n = strlen(tail);
    return end >= n && memcmp(p + end - n, tail, n) == 0;
  };
  auto lastBefore = [&](const char* head) -> size_t {
    const size_t n = strlen(head);
    for (size_t i = end; i >= n; --i) {
      if (memcmp(p + i - n, head, n) == 0) return i - n;
    }
    return SIZE_MAX;
  };
  for (;;) {
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\t' || p[end - 1] == '\r' || p[end - 1] == '\n')) --end;
    const char* opener = endsWith("-->") ? "<!--" : endsWith("?>") ? "<?" : nullptr;
    if (!opener) break;
    const size_t start = lastBefore(opener);
    if (start == SIZE_MAX) return false;
    end = start;
  }
  if (endsWith("/>")) {
    // An empty root element written in one tag.
    for (int i = 0; i < pRoot->CountChildren(); ++i) {
      if (pRoot->GetElement(i)) return false;
    }
    return true;
  }
  if (!endsWith(">")) return false;
  --end;
  while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\t' || p[end - 1] == '\r' || p[end - 1] == '\n')) --end;
  const CTV_ByteString bsTag = pRoot->GetTagName(false);
  const size_t n = static_cast<size_t>(bsTag.GetLength());
  if (end < n + 2 || memcmp(p + end - n, bsTag.GetCStr(), n) != 0) return false;
  end -= n;
  // The end tag, with the root's namespace prefix when it has one.
  if (p[end - 1] == ':') {
    while (end > 0 && p[end - 1] != '/' && p[end - 1] != '<') --end;
  }
  return end >= 2 && p[end - 1] == '/' && p[end - 2] == '<';
}

}  // namespace

LangFilePathResult MakeLanguageFilePath(uint16_t nLangId, CTV_WideString& wsPath) {
  wsPath.Empty();
  CTV_WideString wsFile = GetLanguageFileName(nLangId);
  if (wsFile.IsEmpty()) return kLangFileNoRow;

  // The folder is named by the language's code: the file name without ".xml" and up to its first "lang_".
  CTV_WideString wsCode = wsFile;
  int32_t index = wsCode.Find(u".xml");
  if (index >= 0) wsCode = wsCode.Left(index);
  index = wsCode.Find(u"lang_");
  if (index >= 0) wsCode = wsCode.Mid(index + 5);

  char16_t module[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return kLangFileTooLong;
  CTV_WideString wsModule(module, static_cast<int32_t>(length));

  CTV_WideString wsResult = wsModule.Left(LastSeparator(wsModule) + 1);
  wsResult += u"lang/";
  wsResult += wsCode;
  wsResult += kSeparator;
  wsResult += wsFile;
  // The whole path and its NUL fit MAX_PATH units, or there is no path: it is never cut.
  if (wsResult.GetLength() >= MAX_PATH) return kLangFileTooLong;
  wsPath = wsResult;
  return kLangFilePath;
}

CTV_WideString GetLanguageFilePath(uint16_t nLangId) {
  CTV_WideString wsPath;
  MakeLanguageFilePath(nLangId, wsPath);
  return wsPath;
}

const char* DescribeLangFileProblem(LangFileProblem problem, bool bPlain) {
  switch (problem) {
    case kLangFileUsable:
      return "it can be used";
    case kLangFileMissing:
      return "there is no such file";
    case kLangFileFolder:
      return "it is a folder, not a file";
    case kLangFileUnopened:
      return "it cannot be opened (access denied)";
    case kLangFileEmpty:
      return "it is empty";
    case kLangFileTooLarge:
      return "it is larger than 16 MiB";
    case kLangFileUnreadable:
      return "it cannot be read";
    case kLangFileNotXml:
      return bPlain ? "its text is not XML"
                    : "its text is not XML once deciphered (made with another key, or damaged)";
    case kLangFileCutShort:
      return "it is cut short: its document does not end";
    case kLangFileNoSection:
      return "it holds no texts of this program (no <" APP_LANG_SECTION "> section)";
  }
  return "it cannot be used";
}

CXML_Element* ParseLanguageData(uint8_t* pData, uint32_t dwSize, bool bPlain, LangFileProblem* pProblem) {
  LangFileProblem problem = kLangFileUsable;
  CXML_Element* pDocument = nullptr;
  if (!pData || dwSize == 0) {
    problem = kLangFileEmpty;
  } else {
    if (!bPlain) CryptLanguageData(pData, dwSize);
    pDocument = CXML_Element::Parse(pData, dwSize, false, nullptr, nullptr);
    if (!pDocument) {
      problem = kLangFileNotXml;
    } else if (!EndsWithRoot(pData, dwSize, pDocument)) {
      problem = kLangFileCutShort;
    } else if (!FindChildByTag(pDocument, APP_LANG_SECTION)) {
      problem = kLangFileNoSection;
    }
  }
  if (problem != kLangFileUsable) {
    delete pDocument;
    pDocument = nullptr;
  }
  if (pProblem) *pProblem = problem;
  return pDocument;
}

CXML_Element* LoadLanguageFile(const CTV_WideString& wsPath, LangFileProblem* pProblem) {
  LangFileProblem problem = kLangFileUsable;
  CXML_Element* pDocument = nullptr;
  const DWORD dwAttributes = GetFileAttributesW(wsPath.GetPtr());
  CFile file;
  CFileException error;
  if (dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
    problem = kLangFileMissing;
  } else if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem = kLangFileFolder;
  } else if (!file.Open(wsPath.GetPtr(), CFile::modeRead | CFile::shareDenyNone, &error)) {
    problem = error.m_cause == CFileException::fileNotFound ? kLangFileMissing : kLangFileUnopened;
  } else {
    const ULONGLONG size = file.GetLength();
    uint8_t* pBuffer = nullptr;
    if (size == 0) {
      problem = kLangFileEmpty;
    } else if (size > APP_LANG_FILE_MAX_SIZE) {
      problem = kLangFileTooLarge;
    } else if (!(pBuffer = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size), 1, 0)))) {
      problem = kLangFileUnreadable;
    } else {
      UINT read = file.Read(pBuffer, static_cast<uint32_t>(size));
      if (read == 0) {
        problem = kLangFileUnreadable;
      } else {
        CTV_WideString wsName = wsPath.Mid(LastSeparator(wsPath) + 1);
        pDocument = ParseLanguageData(pBuffer, read, wsName.Find(u"mts_") >= 0, &problem);
      }
      TV_Free(pBuffer, 0);
    }
    file.Close();
  }
  if (pProblem) *pProblem = problem;
  return pDocument;
}

void FreeLanguageDocument() {
  delete g_pLangDocument;
  g_pLangDocument = nullptr;
}

CXML_Element* FindChildByTag(const CXML_Element* pElement, const CTV_ByteStringC& bsTag) {
  if (!pElement) return nullptr;
  int count = pElement->CountChildren();
  for (int i = 0; i < count; ++i) {
    CXML_Element* pChild = pElement->GetElement(i);
    if (pChild && pChild->GetTagName(false).Equal(bsTag)) return pChild;
  }
  return nullptr;
}

CXML_Element* FindChildById(const CXML_Element* pElement, const CTV_WideString& wsId) {
  if (!pElement) return nullptr;
  int count = pElement->CountChildren();
  for (int i = 0; i < count; ++i) {
    CXML_Element* pChild = pElement->GetElement(i);
    if (!pChild) continue;
    CTV_WideString wsValue;
    pChild->GetAttrValue("id", wsValue);
    if (wsValue.CompareNoCase(wsId.GetPtr()) == 0) return pChild;
  }
  return nullptr;
}

CTV_WideString UnescapeLangText(const CTV_WideString& wsText) {
  // One pass from the start: each \t or \n becomes its character until a backslash followed by anything else
  // (or by nothing), or a NUL unit, where the rest stays as it is.
  const char16_t* p = wsText.GetPtr();
  const int32_t length = wsText.GetLength();
  int32_t i = 0;
  while (i < length && p[i] != u'\\' && p[i] != 0) ++i;
  if (i >= length || p[i] == 0) return wsText;

  CTV_WideString wsResult;
  char16_t* out = wsResult.GetBuffer(length);
  if (!out) return wsText;
  int32_t o = 0;
  for (int32_t k = 0; k < i; ++k) out[o++] = p[k];
  while (i < length && p[i] != 0) {
    if (p[i] == u'\\') {
      if (i + 1 >= length || (p[i + 1] != u't' && p[i + 1] != u'n')) break;
      out[o++] = p[i + 1] == u't' ? u'\t' : u'\n';
      i += 2;
      continue;
    }
    out[o++] = p[i++];
  }
  while (i < length) out[o++] = p[i++];
  wsResult.ReleaseBuffer(o);
  return wsResult;
}

CTV_WideString LookupLangText(const CXML_Element* pDocument, const CTV_ByteStringC& bsSection,
                              const CTV_ByteStringC& bsCategory, const CTV_WideString& wsId,
                              const CTV_WideString& wsSubId, const CTV_ByteStringC& bsRequest) {
  if (bsSection.IsEmpty() || bsCategory.IsEmpty() || wsId.IsEmpty()) return CTV_WideString();
  CXML_Element* pSection = FindChildByTag(pDocument, bsSection);
  CXML_Element* pCategory = FindChildByTag(pSection, bsCategory);
  CXML_Element* pItem = FindChildById(pCategory, wsId);
  if (!pItem) return CTV_WideString();
  if (!wsSubId.IsEmpty() && wsSubId != u"0") return FindLangElement(pItem, wsSubId, bsRequest);
  if (IsAllAttribRequest(bsRequest) && HasPlacement(pItem)) return JoinLangAttributes(pItem);
  return ElementText(pItem);
}

CTV_WideString FindLangElement(const CXML_Element* pElement, const CTV_WideString& wsId,
                               const CTV_ByteStringC& bsRequest) {
  if (!pElement) return CTV_WideString();
  CXML_Element* pFound = FindChildById(pElement, wsId);
  if (pFound) {
    if (IsAllAttribRequest(bsRequest) && pFound->HasAttr("text") && HasPlacement(pFound)) {
      return JoinLangAttributes(pFound);
    }
    return ElementText(pFound);
  }
  int count = pElement->CountChildren();
  for (int i = 0; i < count; ++i) {
    CTV_WideString wsText = FindLangElement(pElement->GetElement(i), wsId, bsRequest);
    if (!wsText.IsEmpty()) return wsText;
  }
  return CTV_WideString();
}

CTV_WideString GetLangString(const CTV_ByteString& bsSection, uint32_t nId) {
  CString strText;
  if (g_pLangDocument) {
    CTV_WideString wsId;
    wsId.Format(u"%u", nId);
    CTV_WideString wsText = LookupLangText(g_pLangDocument, bsSection, "Strings", wsId, CTV_WideString(), "text");
    strText.SetString(wsText.GetPtr(), wsText.GetLength());
  }
  if (strText.IsEmpty()) strText.LoadString(AfxGetResourceHandle(), nId);
  return CTV_WideString(strText.GetString(), strText.GetLength());
}

int LangMessageBox(HWND hOwner, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  if (g_bLangRightToLeft) uType |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(hOwner, lpText, lpCaption, uType);
}

int LangMessageBoxIndirect(const CString& strText, const CString& strCaption, DWORD dwStyle, UINT nIconId) {
  MSGBOXPARAMSW params = {};
  params.cbSize = sizeof(params);
  params.hwndOwner = nullptr;
  CWinApp* pApp = AfxGetApp();
  params.hInstance = pApp ? pApp->m_hInstance : nullptr;
  params.lpszText = strText.GetString();
  params.lpszCaption = strCaption.GetString();
  params.dwStyle = dwStyle | MB_USERICON;
  if (g_bLangRightToLeft) params.dwStyle |= MB_RTLREADING | MB_RIGHT;
  params.lpszIcon = MAKEINTRESOURCEW(LOWORD(nIconId));
  params.dwContextHelpId = 0;
  params.lpfnMsgBoxCallback = nullptr;
  params.dwLanguageId = 0;
  return MessageBoxIndirectW(&params);
}
