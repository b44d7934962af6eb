// The registry's functions over the store of its hives (registry_store.h): keys are opened, created, read and
// written through handles that name a hive and a path in it, checked against the rights they were opened with.
#include "winapi/registry.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "registry_store.h"
#include "standin/registry.h"
#include "standin/security.h"
#include "winapi/error.h"

using standin_internal::ChangeHive;
using standin_internal::Hive;
using standin_internal::kClassesRoot;
using standin_internal::kCurrentUser;
using standin_internal::kLocalMachine;
using standin_internal::RefreshHive;
using standin_internal::RegistryDirectory;
using standin_internal::RegKey;
using standin_internal::RegValue;

namespace {

// A mapped access holding any of these rights needs write permission on the hive (MayWrite), even
// if the key is only opened.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// A key opened through an HKEY: the hive's index, the names from the hive root in the case they
// were created with, and the rights left after MapAccess; the HKEY value is this object's address.
struct KeyHandle {
  int hive;
  std::vector<std::u16string> path;
  REGSAM access;
};

// The hives, with the handles given out and the lock that the calls hold.
struct Registry : standin_internal::RegistryStore {
  std::mutex mutex;
  // Every live handle made by NewHandle; ResolveHandle and RegCloseKey check membership here, so a
  // closed or made-up HKEY gives ERROR_INVALID_HANDLE instead of being dereferenced.
  std::set<const KeyHandle*> handles;
};

Registry& State() {
  // Created on first use and never deleted.
  static Registry* registry = new Registry;
  return *registry;
}

// Only effective user 0 counts as administrator.
bool IsAdministrator() { return standin::GetEffectiveUser() == 0; }

int PredefinedHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return kClassesRoot;
  if (key == HKEY_CURRENT_USER) return kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return kLocalMachine;
  // Any other value, including every handle from NewHandle, is -1.
  return -1;
}

// The handle's key; a predefined key is its hive's root with every right.
LSTATUS ResolveHandle(const Registry& r, HKEY key, KeyHandle* out) {
  int hive = PredefinedHive(key);
  if (hive >= 0) {
    *out = KeyHandle{hive, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  const KeyHandle* handle = reinterpret_cast<const KeyHandle*>(key);
  if (!r.handles.count(handle)) return ERROR_INVALID_HANDLE;
  *out = *handle;
  return ERROR_SUCCESS;
}

// Splits a subkey path at '\'. A path may end in one '\'; it may not start with one or hold an empty name.
LSTATUS SplitPath(LPCWSTR subKey, std::vector<std::u16string>* parts) {
  // A null or empty subkey yields no names, so the call works on hKey's own key.
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  if (*subKey == u'\\') return ERROR_BAD_PATHNAME;
  std::u16string name;
  for (const char16_t* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      // An empty name at a '\' means two in a row; at the terminator it means a single trailing
      // '\', which is allowed: "A\B\" gives {A, B}, "A\\B" gives ERROR_BAD_PATHNAME.
      if (name.empty()) {
        if (*p == 0) break;
        return ERROR_BAD_PATHNAME;
      }
      if (name.size() > standin_internal::kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
      parts->push_back(name);
      name.clear();
      if (*p == 0) break;
    } else {
      name.push_back(*p);
    }
  }
  return ERROR_SUCCESS;
}

// Follows the names as far as they exist and reports in found how many matched; only a full match
// returns the key. For {A, B, C} with just A present, found is 1 and the result null.
RegKey* Walk(RegKey* root, const std::vector<std::u16string>& path, size_t* found = nullptr) {
  RegKey* key = root;
  size_t i = 0;
  for (; i < path.size(); ++i) {
    RegKey* next = key->FindSubkey(path[i]);
    if (!next) break;
    key = next;
  }
  if (found) *found = i;
  return i == path.size() ? key : nullptr;
}

// The hive and the full path of hKey\lpSubKey, with the hive brought up to date with its file.
LSTATUS Locate(Registry& r, HKEY hKey, LPCWSTR lpSubKey, KeyHandle* base, std::vector<std::u16string>* path) {
  LSTATUS status = ResolveHandle(r, hKey, base);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::u16string> parts;
  status = SplitPath(lpSubKey, &parts);
  if (status != ERROR_SUCCESS) return status;
  // The hive is refreshed before the handle's own path is checked, so a key removed from the file
  // since the handle was opened gives ERROR_KEY_DELETED.
  RefreshHive(r, base->hive);
  if (!Walk(r.hives[base->hive].root.get(), base->path)) return ERROR_KEY_DELETED;
  *path = base->path;
  path->insert(path->end(), parts.begin(), parts.end());
  return ERROR_SUCCESS;
}

REGSAM MapAccess(REGSAM sam, int hive) {
  // The WOW64 view flags are dropped and each generic bit is replaced by its key rights, so
  // GENERIC_READ becomes KEY_READ; MAXIMUM_ALLOWED grants only KEY_READ on the local machine hive
  // to a non-administrator.
  REGSAM access = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  if (access & GENERIC_ALL) access |= KEY_ALL_ACCESS;
  if (access & MAXIMUM_ALLOWED) {
    access |= (hive == kLocalMachine && !IsAdministrator()) ? KEY_READ : KEY_ALL_ACCESS;
  }
  return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

bool MayWrite(int hive) { return hive != kLocalMachine || IsAdministrator(); }

// The caller owns the returned handle until RegCloseKey removes it from the set and deletes it.
HKEY NewHandle(Registry& r, int hive, std::vector<std::u16string> path, REGSAM access) {
  KeyHandle* handle = new KeyHandle{hive, std::move(path), access};
  r.handles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// The names along a key's path, with the case they were created with.
std::vector<std::u16string> StoredPath(RegKey* root, const std::vector<std::u16string>& path) {
  // Every name must exist, since FindSubkey's result is used unchecked; callers run this only
  // after Walk found the whole path. Lookups fold case, so the stored spelling can differ from the
  // caller's.
  std::vector<std::u16string> stored;
  RegKey* key = root;
  for (const std::u16string& name : path) {
    key = key->FindSubkey(name);
    stored.push_back(key->name);
  }
  return stored;
}
}  // namespace

void standin::SetRegistryDirectory(const char* directory) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.hasOverride = directory != nullptr;
  r.directoryOverride = directory ? directory : "";
  // Every hive is marked not loaded, so the next refresh reads it from the new directory; a null
  // directory removes the override.
  for (Hive& h : r.hives) h.loaded = false;
}

std::string standin::GetRegistryDirectory() {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  return RegistryDirectory(r);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  (void)ulOptions;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  KeyHandle base;
  std::vector<std::u16string> path;
  // The base handle's own rights are not checked when opening; only the rights requested for the
  // new handle matter.
  LSTATUS status = Locate(r, hKey, lpSubKey, &base, &path);
  if (status != ERROR_SUCCESS) return status;
  RegKey* root = r.hives[base.hive].root.get();
  if (!Walk(root, path)) return ERROR_FILE_NOT_FOUND;
  REGSAM access = MapAccess(samDesired, base.hive);
  if ((access & kWriteRights) && !MayWrite(base.hive)) return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(r, base.hive, StoredPath(root, path), access);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
  (void)lpClass;
  (void)lpSecurityAttributes;
  // lpSubKey must not be null, though an empty one opens hKey's key itself.
  if (!phkResult || !lpSubKey || Reserved != 0) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Volatile keys, symbolic links and backup access are not offered.
  if (dwOptions & 0x7u) return ERROR_NOT_SUPPORTED;
  Registry& r = State();
  std::unique_lock<std::mutex> lock(r.mutex);
  KeyHandle base;
  std::vector<std::u16string> path;
  LSTATUS status = Locate(r, hKey, lpSubKey, &base, &path);
  if (status != ERROR_SUCCESS) return status;
  // No key lies deeper than the hive file may name.
  if (path.size() > standin_internal::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  REGSAM access = MapAccess(samDesired, base.hive);
  if ((access & kWriteRights) && !MayWrite(base.hive)) return ERROR_ACCESS_DENIED;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!Walk(r.hives[base.hive].root.get(), path)) {
    // Creating needs KEY_CREATE_SUB_KEY on the base handle besides write permission; opening an
    // existing key needs neither.
    if (!MayWrite(base.hive) || !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // The change works only from the root it is handed, checking the base key again before adding
    // each missing name: for {A, B, C} with only A present, B and then C are added.
    status = ChangeHive(r, lock, base.hive, [&](RegKey* root, bool* changed) -> LSTATUS {
      size_t found = 0;
      if (!Walk(root, base.path)) return ERROR_KEY_DELETED;
      Walk(root, path, &found);
      RegKey* key = Walk(root, std::vector<std::u16string>(path.begin(), path.begin() + found));
      for (size_t i = found; i < path.size(); ++i) key = key->AddSubkey(path[i]);
      *changed = found < path.size();
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    disposition = REG_CREATED_NEW_KEY;
  }
  *phkResult = NewHandle(r, base.hive, StoredPath(r.hives[base.hive].root.get(), path), access);
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
  // lpReserved must be null, and data without a size to check it against is rejected.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  KeyHandle handle;
  LSTATUS status = ResolveHandle(r, hKey, &handle);
  if (status != ERROR_SUCCESS) return status;
  if (!(handle.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  RefreshHive(r, handle.hive);
  RegKey* key = Walk(r.hives[handle.hive].root.get(), handle.path);
  if (!key) return ERROR_KEY_DELETED;
  // A null name reads the unnamed value, stored under the empty name.
  std::u16string name(lpValueName ? lpValueName : u"");
  const RegValue* value = key->FindValue(name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = value->type;
  DWORD size = static_cast<DWORD>(value->data.size());
  // With no buffer the call only reports the size.
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // A value of 6 bytes with *lpcbData 4 returns ERROR_MORE_DATA with *lpcbData set to 6 and the
  // buffer untouched.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, value->data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  if (Reserved != 0) return ERROR_INVALID_PARAMETER;
  // Null data is allowed only with a size of 0, which stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::u16string name(lpValueName ? lpValueName : u"");
  if (name.size() > standin_internal::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Registry& r = State();
  std::unique_lock<std::mutex> lock(r.mutex);
  KeyHandle handle;
  LSTATUS status = ResolveHandle(r, hKey, &handle);
  if (status != ERROR_SUCCESS) return status;
  // The handle must hold KEY_SET_VALUE and the hive must be writable by this user.
  if (!(handle.access & KEY_SET_VALUE) || !MayWrite(handle.hive)) return ERROR_ACCESS_DENIED;
  // A value written again as it stands touches no file, not even the lock.
  RefreshHive(r, handle.hive);
  if (RegKey* key = Walk(r.hives[handle.hive].root.get(), handle.path)) {
    const RegValue* value = key->FindValue(name);
    if (value && value->Holds(dwType, lpData, cbData)) return ERROR_SUCCESS;
  }
  // SetValue reports no change when the key already holds these contents, so nothing is written.
  return ChangeHive(r, lock, handle.hive, [&](RegKey* root, bool* changed) -> LSTATUS {
    RegKey* key = Walk(root, handle.path);
    if (!key) return ERROR_KEY_DELETED;
    *changed = key->SetValue(name, dwType, lpData, cbData);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Closing a predefined key does nothing and succeeds.
  if (PredefinedHive(hKey) >= 0) return ERROR_SUCCESS;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  const KeyHandle* handle = reinterpret_cast<const KeyHandle*>(hKey);
  // The handle leaves the set before it is freed, so closing it again gives ERROR_INVALID_HANDLE.
  if (!r.handles.erase(handle)) return ERROR_INVALID_HANDLE;
  delete handle;
  return ERROR_SUCCESS;
}
