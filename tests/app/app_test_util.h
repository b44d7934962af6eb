// Helpers of the application suite: a temporary registry for the duration of a test.
#ifndef TESTS_APP_APP_TEST_UTIL_H
#define TESTS_APP_APP_TEST_UTIL_H

#include <windows.h>

#include <string>
#include <vector>

#include "standin/registry.h"
#include "tvcrt/temp_folder.h"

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

}  // namespace tvtest

#endif  // TESTS_APP_APP_TEST_UTIL_H
