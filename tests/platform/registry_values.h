// String values of the current user's hive, written and read as a program does, for the registry's tests.
#ifndef TESTS_PLATFORM_REGISTRY_VALUES_H
#define TESTS_PLATFORM_REGISTRY_VALUES_H

#include <windows.h>

#include <string>

namespace tvtest {

// Sets the value of that name under the key (made when missing); the registry's answer.
inline LONG SetRegistryString(const char16_t* key, const char16_t* name, const std::u16string& text) {
  HKEY handle;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return rc;
}

// The value of that name under the key; "<no key>" or "<no value>" when there is none.
inline std::u16string GetRegistryString(const char16_t* key, const char16_t* name) {
  HKEY handle;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[256] = {};
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  LONG rc = RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
}

}  // namespace tvtest

#endif  // TESTS_PLATFORM_REGISTRY_VALUES_H
