#include "app_test_util.h"

#include <cstdint>

#include "app/app_langfile.h"
#include "app/app_langkey.h"

namespace tvtest {

std::string PlainLanguageFile() { return TempFolder::Get(FixturesDir() + "/app/lang_test.xml"); }

std::string EncipheredLanguageFile() {
  std::string bytes = PlainLanguageFile();
  CryptLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

CXML_Element* ParsedLanguageFile() {
  std::string bytes = PlainLanguageFile();
  if (bytes.empty()) return nullptr;
  return ParseLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()), true);
}

}  // namespace tvtest
