/*
 * Implements the application suite's helpers: the fixture that pins the built-in language,
 * comparison of pictures with stored PNG files, and the test language file read plain, enciphered
 * in place, or parsed into a document.
 */
#include "app_test_util.h"

#include <cstdint>
#include <cstdlib>

#include "app/app_langfile.h"
#include "app/app_langkey.h"
#include "app/app_language.h"

namespace tvtest {

void BuiltInLanguageTest::SetUp() {
  afxtest::FrameworkTest::SetUp();
  // Pins the UI language so tests do not depend on the machine's, and sets the globals to the
  // built-in language and left-to-right layout.
  standin::SetUILanguage(0x0409);
  g_nLangId = LANGID_BUILTIN;
  g_bLangRightToLeft = 0;
}

void BuiltInLanguageTest::TearDown() {
  // Puts the same globals back, so a test that chose a language or right-to-left layout leaves no
  // trace in the next test.
  standin::SetUILanguage(0);
  g_nLangId = LANGID_BUILTIN;
  g_bLangRightToLeft = 0;
  afxtest::FrameworkTest::TearDown();
}

void ExpectPicture(const standin::Picture& picture, const std::string& name) {
  const std::string path = FixturesDir() + "/app/" + name;
  // With the variable set, the picture is written as the new expected file and nothing is
  // compared.
  if (std::getenv("TV_UPDATE_PICTURES")) {
    ASSERT_TRUE(standin::WritePng(picture, path));
    return;
  }
  standin::Picture expected;
  ASSERT_TRUE(standin::ReadPng(path, &expected)) << path;
  ASSERT_EQ(expected.width, picture.width) << name;
  ASSERT_EQ(expected.height, picture.height) << name;
  int differences = 0;
  // Both sizes were asserted equal, so indexing expected.pixels by the picture's indices stays in
  // range; each differing pixel counts once.
  for (size_t i = 0; i < picture.pixels.size(); ++i) differences += picture.pixels[i] != expected.pixels[i];
  EXPECT_EQ(0, differences) << name;
}

std::string PlainLanguageFile() { return TempFolder::Get(FixturesDir() + "/app/lang_test.xml"); }

std::string EncipheredLanguageFile() {
  std::string bytes = PlainLanguageFile();
  // CryptLanguageData works on the copy in place, over its full length.
  CryptLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

CXML_Element* ParsedLanguageFile() {
  std::string bytes = PlainLanguageFile();
  // An empty or unreadable file gives null rather than being parsed.
  if (bytes.empty()) return nullptr;
  return ParseLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()), true);
}

}  // namespace tvtest
