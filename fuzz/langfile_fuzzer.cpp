// The language files' parse path: the first byte chooses a plain file (bit 0 set) or an enciphered one, the rest
// is the file's content. The text is checked as UTF-8 or converted from the encoding its declaration names, the
// file is judged by where the XML reader left it (stopped short, cut short, going on after its root, or whole) and
// searched for the program's section; a usable document is then asked what the application asks of it, and a
// refused one must come with its reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_langdialog.h"
#include "app/app_langfile.h"
#include "tvcrt/tv_xml.h"

namespace {

void Ask(const CXML_Element* pDocument, const char* category, const char16_t* id, const char16_t* subId,
         const char* request) {
  CTV_WideString wsJoined =
      LookupLangText(pDocument, APP_LANG_SECTION, category, CTV_WideString(id), CTV_WideString(subId), request);
  CTV_WideString wsText;
  int32_t left = -1, top = -1, width = -1, height = -1;
  SplitLangAttributes(wsJoined, wsText, left, top, width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > APP_LANG_FILE_MAX_SIZE) return 0;
  const bool plain = (data[0] & 1) != 0;
  std::vector<uint8_t> content(data + 1, data + size);
  LangFileProblem problem = kLangFileUsable;
  CXML_Element* pDocument = ParseLanguageData(content.data(), static_cast<uint32_t>(content.size()), plain, &problem);
  if ((pDocument == nullptr) != (problem != kLangFileUsable) || !DescribeLangFileProblem(problem, plain)) abort();
  if (!pDocument) return 0;
  Ask(pDocument, "Strings", u"1201", u"", "text");
  Ask(pDocument, "Strings", u"abc", u"0", "All Attrib");
  Ask(pDocument, "Dialogs", u"100", u"0", "All Attrib");
  Ask(pDocument, "Dialogs", u"7", u"9", "All Attrib");
  Ask(pDocument, "Dialogs", u"100", u"1001", "text");
  delete pDocument;
  return 0;
}
