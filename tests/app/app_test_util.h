// Helpers of the application suite: a temporary registry for the duration of a test.
#ifndef TESTS_APP_APP_TEST_UTIL_H
#define TESTS_APP_APP_TEST_UTIL_H

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "afx/afx_test_util.h"
#include "standin/environment.h"
#include "standin/registry.h"
#include "standin/user.h"
#include "common/test_support.h"
#include "tvcrt/temp_folder.h"
#include "tvcrt/tv_basic_wstring.h"

class CXML_Element;

namespace tvtest {

// Keeps the registry's hives in a fresh folder while alive.
class ScopedRegistry {
 public:
  ScopedRegistry() { standin::SetRegistryDirectory(folder_.File("registry").c_str()); }
  ~ScopedRegistry() { standin::SetRegistryDirectory(nullptr); }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

 private:
  TempFolder folder_;
};

// A value's type and bytes, read whole; false when it cannot be read.
inline bool ReadRegistryValue(HKEY root, const char16_t* path, const char16_t* name, DWORD* type,
                              std::vector<BYTE>* data) {
  HKEY key;
  if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
  if (ok) {
    data->assign(size, 0);
    ok = RegQueryValueExW(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

// Writes a value of any type with exactly these bytes.
inline bool WriteRegistryValue(HKEY root, const char16_t* path, const char16_t* name, DWORD type,
                               const void* data, DWORD size) {
  HKEY key;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// The text of a string as UTF-16 (for comparisons with readable failure messages).
inline std::u16string U16(const CTV_WideString& s) { return std::u16string(s.GetPtr(), s.GetLength()); }

// ASCII or UTF-8 text as UTF-16.
inline std::u16string U16(const std::string& s) { return U16(CTV_WideString::FromUTF8(s.c_str())); }

// A string's text as UTF-8, for the file system.
inline std::string U8(const CTV_WideString& s) {
  CTV_ByteString bytes = s.UTF8Encode();
  return std::string(bytes.GetCStr(), bytes.GetLength());
}

// The program's file seems to lie in a fresh folder ("<temp>/A/app") while alive, so that language files are
// looked for in "<temp>/A/lang".
class ScopedProgramFolder {
 public:
  ScopedProgramFolder() {
    std::filesystem::create_directories(folder_.File("A"));
    program_ = U16(folder_.File("A/app"));
    standin::SetModuleFileName(program_.c_str());
  }
  ~ScopedProgramFolder() { standin::SetModuleFileName(nullptr); }
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

  // The folder that holds the program, without a trailing separator.
  std::string folder() const { return folder_.File("A"); }

  // Writes a file, making its folders.
  static void Put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TempFolder::Put(path, bytes);
  }

 private:
  TempFolder folder_;
  std::u16string program_;
};

// Framework tests that start in the built-in language: English as the system's language, no language chosen,
// left-to-right layout; the same is put back afterwards.
class BuiltInLanguageTest : public afxtest::FrameworkTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Compares a picture with the expected one, tests/data/app/<name> (written there instead when TV_UPDATE_PICTURES
// is set, for a person to look at and keep).
void ExpectPicture(const standin::Picture& picture, const std::string& name);

// The test language file (tests/data/app/lang_test.xml) as it is, and enciphered with the language-file key.
std::string PlainLanguageFile();
std::string EncipheredLanguageFile();
// The test language file parsed: a new document owned by the caller, or null.
CXML_Element* ParsedLanguageFile();

}  // namespace tvtest

#endif  // TESTS_APP_APP_TEST_UTIL_H
