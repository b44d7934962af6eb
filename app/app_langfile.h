// Language files and localised strings. Each language's file lies in lang/<code>/ beside the executable; it is
// an XML document, enciphered with the language-file key unless its name holds "mts_", and once parsed it is the
// process-wide language document. Lookups walk root → section → category ("Strings" or "Dialogs") → item (by
// its "id", without regard to case) → control (by "id", at any depth below a dialog item). GetLangString is the
// one way the application obtains a localised string: the document's text, else the string table's.
#ifndef APP_APP_LANGFILE_H
#define APP_APP_LANGFILE_H

#include <afxwin.h>

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"

class CXML_Element;

// The tag of the application's own section of the language files (its strings and dialogs).
#define APP_LANG_SECTION "Reader"

// Language files larger than this are not read.
#define APP_LANG_FILE_MAX_SIZE (16u * 1024u * 1024u)

// The document of the current language, or null; only the user-interface thread reads or replaces it.
extern CXML_Element* g_pLangDocument;

// Where a language file lies, and why there is no path.
enum LangFilePathResult {
  kLangFilePath,      // the path was made
  kLangFileNoRow,     // the id has no row in the language table
  kLangFileTooLong,   // the executable's folder and the file's place do not fit MAX_PATH units
};
LangFilePathResult MakeLanguageFilePath(uint16_t nLangId, CTV_WideString& wsPath);

// The full path of the id's language file; empty when the id has no row or the path does not fit.
CTV_WideString GetLanguageFilePath(uint16_t nLangId);

// Why a language file cannot be used.
enum LangFileProblem {
  kLangFileUsable,
  kLangFileMissing,     // no file lies at its place
  kLangFileFolder,      // a folder lies at its place
  kLangFileUnopened,    // it cannot be opened
  kLangFileEmpty,       // it holds nothing
  kLangFileTooLarge,    // it is larger than APP_LANG_FILE_MAX_SIZE
  kLangFileUnreadable,  // reading it fails
  kLangFileNotXml,      // its text (deciphered, unless plain) is not XML: another key, or not a language file
  kLangFileNotUtf8,     // its text is not UTF-8, and it declares no other encoding
  kLangFileUnknownEncoding,  // it declares an encoding that cannot be converted here
  kLangFileNotInEncoding,    // its text is not in the encoding it declares
  kLangFileCutShort,    // its document does not end: the file was cut short
  kLangFileNoSection,   // it holds no section of the application
  kLangFileTextTooLarge,  // its text converted to UTF-8 would be larger than the core allocates
  kLangFileTooDeep,     // its elements nest deeper than the XML reader reads (TVXML_MAX_DEPTH)
  kLangFileNoMemory,    // memory ran out while the XML reader read it: not all of it was kept
  kLangFileAfterRoot,   // more than spaces, comments and processing instructions follows its root element
};
// The problem in plain words, for the message that tells the user.
const char* DescribeLangFileProblem(LangFileProblem problem, bool bPlain);

// Reads, deciphers (unless the file name holds "mts_") and parses a language file: a new document owned by the
// caller, or null with the reason in *pProblem (when given). A file whose document the reader does not read to
// its end, that is cut short, goes on after its root element or holds no section of the application is not used
// either. The text is UTF-8 unless the XML declaration at its start names
// another encoding (encoding="ISO-8859-1", say), or it starts with a UTF-16 byte-order mark, and then it is
// converted; a text that is not in its encoding is not used, so that no letter is silently lost.
CXML_Element* LoadLanguageFile(const CTV_WideString& wsPath, LangFileProblem* pProblem = nullptr);

// The parse step of LoadLanguageFile over bytes in memory; the bytes are deciphered in place unless bPlain.
CXML_Element* ParseLanguageData(uint8_t* pData, uint32_t dwSize, bool bPlain, LangFileProblem* pProblem = nullptr);

// Deletes the language document and clears the pointer.
void FreeLanguageDocument();

// The first child element with that tag (unqualified, compared exactly), or null; null for a null element.
CXML_Element* FindChildByTag(const CXML_Element* pElement, const CTV_ByteStringC& bsTag);
// The first child element whose "id" equals the id without regard to case, or null.
CXML_Element* FindChildById(const CXML_Element* pElement, const CTV_WideString& wsId);

// The text with its leading \t and \n escapes made TAB and line feed, up to the first other backslash.
CTV_WideString UnescapeLangText(const CTV_WideString& wsText);

// The text of an item (sub-id empty or "0") or of a control below it; for the request "All Attrib" the joined
// form "text|||left|||top|||width|||height|||" where the element has its position and size. Empty when any step
// finds nothing.
CTV_WideString LookupLangText(const CXML_Element* pDocument, const CTV_ByteStringC& bsSection,
                              const CTV_ByteStringC& bsCategory, const CTV_WideString& wsId,
                              const CTV_WideString& wsSubId, const CTV_ByteStringC& bsRequest);
// The control with that id among the element's children, else in each child's subtree in document order.
CTV_WideString FindLangElement(const CXML_Element* pElement, const CTV_WideString& wsId,
                               const CTV_ByteStringC& bsRequest);

// The localised string: the document's text of the section's string, else the string resource; empty when
// neither exists.
CTV_WideString GetLangString(const CTV_ByteString& bsSection, uint32_t nId);

// Message boxes that read right to left when the language does.
int LangMessageBox(HWND hOwner, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
int LangMessageBoxIndirect(const CString& strText, const CString& strCaption, DWORD dwStyle, UINT nIconId);

#endif  // APP_APP_LANGFILE_H
