#include "app/app_langfile.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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

// Whether a document's text, up to where the reader left its root element, ends with the end of that element,
// past the spaces, comments and processing instructions that may come last: the reader takes a document that
// stops midway as far as it goes, and only this tells a whole file from one cut short.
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
  // The unqualified tag as the element holds it: judging the file takes no memory.
  const CTV_ByteStringC bsTag(pRoot->m_TagName);
  const size_t n = static_cast<size_t>(bsTag.GetLength());
  if (n == 0 || end < n + 2 || memcmp(p + end - n, bsTag.GetCStr(), n) != 0) return false;
  end -= n;
  // The end tag, with the root's namespace prefix when it has one.
  if (p[end - 1] == ':') {
    while (end > 0 && p[end - 1] != '/' && p[end - 1] != '<') --end;
  }
  return end >= 2 && p[end - 1] == '/' && p[end - 2] == '<';
}

bool IsXmlSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What the text after a document's root element holds, which the reader does not read.
enum class AfterRoot {
  kNothing,  // spaces, comments and processing instructions alone
  kUnended,  // those, the last of them cut short
  kContent,  // anything else: more elements, text
};

AfterRoot WhatFollowsRoot(const uint8_t* pData, size_t size) {
  static const char kComment[] = "<!--";
  static const char kInstruction[] = "<?";
  auto startsWith = [&](size_t at, const char* head, size_t n) {
    return size - at >= n ? memcmp(pData + at, head, n) == 0 : memcmp(pData + at, head, size - at) == 0;
  };
  size_t at = 0;
  while (at < size) {
    if (IsXmlSpace(pData[at])) {
      ++at;
      continue;
    }
    const bool comment = startsWith(at, kComment, 4);
    if (!comment && !startsWith(at, kInstruction, 2)) return AfterRoot::kContent;
    // The opener itself may be what was cut.
    const size_t opener = comment ? 4 : 2;
    if (size - at < opener) return AfterRoot::kUnended;
    const char* closer = comment ? "-->" : "?>";
    const size_t closerLength = comment ? 3 : 2;
    const void* end = memmem(pData + at + opener, size - at - opener, closer, closerLength);
    if (!end) return AfterRoot::kUnended;
    at = static_cast<size_t>(static_cast<const uint8_t*>(end) - pData) + closerLength;
  }
  return AfterRoot::kNothing;
}

// The encoding that the XML declaration at the start of the text names (after a UTF-8 byte-order mark), or ""
// when there is no declaration or it names none: <?xml version="1.0" encoding="ISO-8859-1"?>.
std::string DeclaredEncoding(const uint8_t* pData, uint32_t dwSize) {
  static const uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  size_t at = dwSize >= 3 && memcmp(pData, kByteOrderMark, 3) == 0 ? 3 : 0;
  if (dwSize - at < 6 || memcmp(pData + at, "<?xml", 5) != 0 || !IsXmlSpace(pData[at + 5])) return std::string();
  size_t end = at + 5;
  while (end + 1 < dwSize && !(pData[end] == '?' && pData[end + 1] == '>')) ++end;
  if (end + 1 >= dwSize) return std::string();
  static const char kEncoding[] = "encoding";
  const size_t n = sizeof(kEncoding) - 1;
  for (size_t i = at + 5; i + n <= end; ++i) {
    if (!IsXmlSpace(pData[i - 1]) || memcmp(pData + i, kEncoding, n) != 0) continue;
    size_t j = i + n;
    while (j < end && IsXmlSpace(pData[j])) ++j;
    if (j >= end || pData[j] != '=') return std::string();
    ++j;
    while (j < end && IsXmlSpace(pData[j])) ++j;
    if (j >= end || (pData[j] != '"' && pData[j] != '\'')) return std::string();
    const uint8_t quote = pData[j++];
    std::string name;
    while (j < end && pData[j] != quote) {
      const uint8_t c = pData[j++];
      // An encoding's name: a letter, then letters, digits, '.', '_' and '-'.
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      const bool other = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
      if (!(letter || (!name.empty() && other)) || name.size() >= 64) return std::string();
      name += static_cast<char>(c);
    }
    return j < end ? name : std::string();
  }
  return std::string();
}

// An encoding's name in capitals without its '-' and '_', as names of one encoding are written in several ways
// ("utf-8", "UTF8", "UTF_16LE").
std::string EncodingKey(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (c != '-' && c != '_') key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

bool IsUtf8Name(const std::string& name) { return EncodingKey(name) == "UTF8"; }

// A text in UTF-16 or UTF-32, as the XML rules for finding an encoding tell it: by its byte-order mark, or
// without one by how its first character '<' is written.
struct WideForm {
  const char* pszName;    // the form as iconv names it: "UTF-16LE", "UTF-32BE", ...
  uint32_t nUnit;         // bytes a unit
  bool bBigEndian;
  uint32_t nMarkBytes;    // the byte-order mark's length, 0 without one
};

// The form of a text in UTF-16 or UTF-32; false for any other text.
bool FindWideForm(const uint8_t* pData, uint32_t dwSize, WideForm* pForm) {
  static const struct {
    uint8_t start[4];
    uint32_t nMatch;
    WideForm form;
  } kForms[] = {
      // UTF-32's marks first: FF FE 00 00 is never UTF-16 (a NUL cannot stand in XML).
      {{0xFF, 0xFE, 0x00, 0x00}, 4, {"UTF-32LE", 4, false, 4}},
      {{0x00, 0x00, 0xFE, 0xFF}, 4, {"UTF-32BE", 4, true, 4}},
      {{0xFF, 0xFE}, 2, {"UTF-16LE", 2, false, 2}},
      {{0xFE, 0xFF}, 2, {"UTF-16BE", 2, true, 2}},
      {{'<', 0x00, 0x00, 0x00}, 4, {"UTF-32LE", 4, false, 0}},
      {{0x00, 0x00, 0x00, '<'}, 4, {"UTF-32BE", 4, true, 0}},
      {{'<', 0x00, '?', 0x00}, 4, {"UTF-16LE", 2, false, 0}},
      {{0x00, '<', 0x00, '?'}, 4, {"UTF-16BE", 2, true, 0}},
  };
  for (const auto& candidate : kForms) {
    if (dwSize >= candidate.nMatch && memcmp(pData, candidate.start, candidate.nMatch) == 0) {
      *pForm = candidate.form;
      return true;
    }
  }
  return false;
}

// Whether a declared name fits a text of the form: its family ("UTF-16", "UTF-32") or the form itself.
bool IsNameOfForm(const std::string& name, const WideForm& form) {
  const std::string key = EncodingKey(name);
  const std::string formKey = EncodingKey(form.pszName);
  return key == formKey || key == formKey.substr(0, 5);
}

// The start of a UTF-16 or UTF-32 text after its byte-order mark, as bytes, while its units are ASCII and up to
// the end of an XML declaration: what DeclaredEncoding reads.
std::string AsciiStart(const uint8_t* pData, uint32_t dwSize, const WideForm& form) {
  std::string start;
  for (uint32_t i = form.nMarkBytes; dwSize - i >= form.nUnit; i += form.nUnit) {
    uint32_t unit = 0;
    for (uint32_t b = 0; b < form.nUnit; ++b) {
      const uint32_t byte = pData[i + (form.bBigEndian ? b : form.nUnit - 1 - b)];
      unit = (unit << 8) | byte;
    }
    if (unit == 0 || unit >= 0x80) break;
    start += static_cast<char>(unit);
    if (start.size() >= 2 && start.compare(start.size() - 2, 2, "?>") == 0) break;
  }
  return start;
}

// Whether every byte of the text belongs to a whole UTF-8 sequence of a code point up to U+10FFFF: the XML
// reader drops whatever does not.
bool IsWholeUtf8(const uint8_t* pData, uint32_t dwSize) {
  uint32_t i = 0;
  while (i < dwSize) {
    const uint8_t lead = pData[i++];
    if (lead < 0x80) continue;
    uint32_t follow = 0;
    uint32_t codePoint = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
      follow = 1;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      follow = 3;
      codePoint = lead & 0x07u;
    } else {
      return false;
    }
    for (; follow > 0; --follow, ++i) {
      if (i >= dwSize || (pData[i] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (pData[i] & 0x3Fu);
    }
    if (codePoint > 0x10FFFF) return false;
  }
  return true;
}

// The largest text a conversion makes: the largest block that TV_Alloc gives.
constexpr uint64_t kMaxConvertedText = 0x7FFFFFFFu;

// Converts the text from the named encoding to UTF-8 into a new buffer from TV_Alloc (its size in *pdwOut), or
// null with the reason.
uint8_t* ConvertToUtf8(const uint8_t* pData, uint32_t dwSize, const std::string& encoding, uint32_t* pdwOut,
                       LangFileProblem* pProblem) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *pProblem = kLangFileUnknownEncoding;
    return nullptr;
  }
  // The buffer grows as the text needs, up to the largest block the core allocates: one byte can stand for
  // several letters (in TSCII up to four Tamil letters, 12 UTF-8 bytes).
  uint64_t dwCapacity = std::min<uint64_t>(static_cast<uint64_t>(dwSize) + dwSize / 2 + 16, kMaxConvertedText);
  uint8_t* pOut = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(dwCapacity), 1, 0));
  size_t done = 0;
  LangFileProblem problem = pOut ? kLangFileUsable : kLangFileUnreadable;
  while (pOut) {
    // The whole text in one pass from the encoding's initial state, and a last call that puts a stateful
    // encoding back to it. A text that does not fit is converted again from its start into a larger buffer: a
    // converter that ran out of room within the letters of one byte (TSCII's) does not always go on correctly.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(pData));
    size_t inLeft = dwSize;
    char* out = reinterpret_cast<char*>(pOut);
    size_t outLeft = static_cast<size_t>(dwCapacity);
    size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    if (result != static_cast<size_t>(-1)) result = iconv(cd, nullptr, nullptr, &out, &outLeft);
    done = static_cast<size_t>(dwCapacity) - outLeft;
    if (result != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) {
      problem = kLangFileNotInEncoding;
      break;
    }
    if (dwCapacity >= kMaxConvertedText) {
      problem = kLangFileTextTooLarge;
      break;
    }
    dwCapacity = std::min<uint64_t>(dwCapacity * 2, kMaxConvertedText);
    TV_Free(pOut, 0);
    pOut = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(dwCapacity), 1, 0));
    if (!pOut) problem = kLangFileUnreadable;
  }
  iconv_close(cd);
  if (problem != kLangFileUsable) {
    if (pOut) TV_Free(pOut, 0);
    *pProblem = problem;
    return nullptr;
  }
  *pdwOut = static_cast<uint32_t>(done);
  return pOut;
}

// Parses the text (UTF-8 by now) and judges the document by where the reader left it: read to its end, whole,
// nothing after its root, and with the application's section.
CXML_Element* ParseText(const uint8_t* pData, uint32_t dwSize, LangFileProblem* pProblem) {
  int64_t reached = 0;
  CXML_Element::ParseEnd end = CXML_Element::ReadToEnd;
  CXML_Element* pDocument = CXML_Element::Parse(pData, dwSize, false, &reached, nullptr, &end);
  const uint32_t dwRead = reached > 0 && reached <= dwSize ? static_cast<uint32_t>(reached) : 0;
  const AfterRoot after = pDocument ? WhatFollowsRoot(pData + dwRead, dwSize - dwRead) : AfterRoot::kNothing;
  if (end == CXML_Element::StoppedTooDeep) {
    *pProblem = kLangFileTooDeep;
  } else if (end == CXML_Element::StoppedNoMemory || end == CXML_Element::LeftOutNoMemory) {
    *pProblem = kLangFileNoMemory;
  } else if (!pDocument) {
    *pProblem = kLangFileNotXml;
  } else if (after == AfterRoot::kContent) {
    *pProblem = kLangFileAfterRoot;
  } else if (after == AfterRoot::kUnended || !EndsWithRoot(pData, dwRead, pDocument)) {
    *pProblem = kLangFileCutShort;
  } else if (!FindChildByTag(pDocument, APP_LANG_SECTION)) {
    *pProblem = kLangFileNoSection;
  }
  return pDocument;
}

// Converts the text from the named encoding to UTF-8 and parses it.
CXML_Element* ParseConverted(const uint8_t* pData, uint32_t dwSize, const std::string& encoding,
                             LangFileProblem* pProblem) {
  uint32_t dwText = 0;
  uint8_t* pText = ConvertToUtf8(pData, dwSize, encoding, &dwText, pProblem);
  if (!pText) return nullptr;
  CXML_Element* pDocument = ParseText(pText, dwText, pProblem);
  TV_Free(pText, 0);
  return pDocument;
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
    case kLangFileNotUtf8:
      return "its text is not UTF-8, and it declares no other encoding (as <?xml version=\"1.0\" "
             "encoding=\"ISO-8859-1\"?> at its start)";
    case kLangFileUnknownEncoding:
      return "the encoding it declares is not known here";
    case kLangFileNotInEncoding:
      return "its text is not in the encoding it declares";
    case kLangFileNoSection:
      return "it holds no texts of this program (no <" APP_LANG_SECTION "> section)";
    case kLangFileTextTooLarge:
      return "its text would be larger than 2 GiB in UTF-8";
    case kLangFileTooDeep:
      static_assert(TVXML_MAX_DEPTH == 1024, "the words name the reader's bound");
      return "its elements nest more than 1024 deep, deeper than they are read";
    case kLangFileNoMemory:
      return "memory ran out while its document was read, and not all of it could be kept";
    case kLangFileAfterRoot:
      return "its document goes on after its root element ends";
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
    WideForm form;
    if (FindWideForm(pData, dwSize, &form)) {
      // A UTF-16 text (as an editor saves "Unicode") or a UTF-32 one: its first bytes say so, and a declaration
      // in it may only name its form.
      const std::string start = AsciiStart(pData, dwSize, form);
      const std::string encoding =
          DeclaredEncoding(reinterpret_cast<const uint8_t*>(start.data()), static_cast<uint32_t>(start.size()));
      if (encoding.empty() || IsNameOfForm(encoding, form)) {
        pDocument = ParseConverted(pData + form.nMarkBytes, dwSize - form.nMarkBytes, form.pszName, &problem);
      } else {
        problem = kLangFileNotInEncoding;
      }
    } else {
      const std::string encoding = DeclaredEncoding(pData, dwSize);
      if (encoding.empty() || IsUtf8Name(encoding)) {
        pDocument = ParseText(pData, dwSize, &problem);
        // Bytes that are not UTF-8 would be dropped from the texts without a word.
        if (problem == kLangFileUsable && !IsWholeUtf8(pData, dwSize)) problem = kLangFileNotUtf8;
      } else {
        pDocument = ParseConverted(pData, dwSize, encoding, &problem);
      }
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
    // The unqualified tag as the element holds it, compared without a copy.
    if (pChild && CTV_ByteStringC(pChild->m_TagName) == bsTag) return pChild;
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
