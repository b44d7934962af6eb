// The registry over one text file per hive. Every call looks at the hive file first and reads it again when
// another process has replaced it; every change rewrites the hive file under an exclusive lock of the registry
// folder, through a temporary file that is renamed over the old one.
#include "winapi/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "registry_hive.h"
#include "standin/registry.h"
#include "standin/security.h"
#include "text_utf.h"
#include "user_folders.h"
#include "winapi/error.h"

using standin_internal::RegKey;
using standin_internal::RegValue;

namespace {

enum HiveId { kClassesRoot, kCurrentUser, kLocalMachine, kHiveCount };
const char* const kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// A hive file larger than this is not read (and is kept aside before it is replaced).
constexpr off_t kMaxHiveFileSize = 64 * 1024 * 1024;

constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0;
  long mtimeNsec = 0;
  long ctimeSec = 0;
  long ctimeNsec = 0;

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
  }
};

struct Hive {
  std::unique_ptr<RegKey> root{new RegKey};
  bool loaded = false;
  std::string directory;
  FileStamp stamp;
  // The file held something that could not be read: a copy is kept before the file is next replaced.
  bool damaged = false;
};

struct KeyHandle {
  int hive;
  std::vector<std::u16string> path;
  REGSAM access;
};

struct Registry {
  std::mutex mutex;
  bool hasOverride = false;
  std::string directoryOverride;
  Hive hives[kHiveCount];
  std::set<const KeyHandle*> handles;
};

Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

std::string RegistryDirectory(const Registry& r) {
  if (r.hasOverride) return r.directoryOverride;
  const char* env = std::getenv("TV_REGISTRY_DIR");
  if (env && *env) return env;
  std::string config = standin_internal::UserConfigDirectory();
  return config.empty() ? config : config + "/registry";
}

std::string HivePath(const std::string& directory, int hive) {
  return directory + "/" + kHiveNames[hive] + ".txt";
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeSec = static_cast<long>(st.st_mtim.tv_sec);
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = static_cast<long>(st.st_ctim.tv_sec);
  s.ctimeNsec = st.st_ctim.tv_nsec;
  return s;
}

// Reads the whole file; false when it cannot be read or is too large.
bool ReadWholeFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxHiveFileSize;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      ssize_t n = read(fd, &(*out)[done], out->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
  }
  close(fd);
  return ok;
}

// Brings the hive up to date with its file: read again when the folder changed or the file was replaced.
void Refresh(Registry& r, int id) {
  Hive& h = r.hives[id];
  std::string directory = RegistryDirectory(r);
  std::string path = directory.empty() ? std::string() : HivePath(directory, id);
  FileStamp stamp = directory.empty() ? FileStamp() : StampOf(path);
  if (h.loaded && h.directory == directory && h.stamp == stamp) return;
  h.root.reset(new RegKey);
  h.loaded = true;
  h.directory = directory;
  h.stamp = stamp;
  h.damaged = false;
  if (!stamp.exists) return;
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    h.damaged = true;
    std::fprintf(stderr, "registry: %s cannot be read; it is kept as %s.bak when the hive is next written\n",
                 path.c_str(), path.c_str());
    return;
  }
  std::vector<size_t> bad;
  standin_internal::ParseHive(text.data(), text.size(), h.root.get(), &bad);
  if (!bad.empty()) {
    h.damaged = true;
    std::fprintf(stderr,
                 "registry: %s: %zu line(s) cannot be read, the first is line %zu; they are skipped, and the "
                 "file is kept as %s.bak when the hive is next written\n",
                 path.c_str(), bad.size(), bad[0], path.c_str());
  }
}

bool MakeDirectories(const std::string& directory) {
  std::string partial;
  size_t i = 0;
  while (i <= directory.size()) {
    size_t slash = directory.find('/', i);
    if (slash == std::string::npos) slash = directory.size();
    partial = directory.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = slash + 1;
  }
  struct stat st;
  return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the hive file with the hive's text; the old file stays whole until the rename.
bool SaveHive(Hive& h, int id) {
  std::string path = HivePath(h.directory, id);
  std::string text = standin_internal::SerializeHive(*h.root, kHiveNames[id]);
  if (text.size() > static_cast<size_t>(kMaxHiveFileSize)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && h.damaged && h.stamp.exists) {
    std::string backup = path + ".bak";
    unlink(backup.c_str());
    ok = link(path.c_str(), backup.c_str()) == 0;
  }
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  h.stamp = StampOf(path);
  h.damaged = false;
  return true;
}

// Runs a change of the hive under the folder's lock, on the hive as it stands on disk, and writes it. The change
// answers ERROR_SUCCESS after changing the hive, or an error before changing anything.
LSTATUS ChangeHive(Registry& r, int id, const std::function<LSTATUS(RegKey*)>& change) {
  std::string directory = RegistryDirectory(r);
  if (directory.empty() || !MakeDirectories(directory)) return ERROR_CANTWRITE;
  std::string lockPath = directory + "/.lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return ERROR_CANTWRITE;
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lockFd);
      return ERROR_CANTWRITE;
    }
  }
  Refresh(r, id);
  Hive& h = r.hives[id];
  LSTATUS status = change(h.root.get());
  if (status == ERROR_SUCCESS && !SaveHive(h, id)) {
    // Back to what the file holds.
    h.loaded = false;
    Refresh(r, id);
    status = ERROR_CANTWRITE;
  }
  close(lockFd);
  return status;
}

bool IsAdministrator() { return standin::GetEffectiveUser() == 0; }

int PredefinedHive(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return kClassesRoot;
  if (key == HKEY_CURRENT_USER) return kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return kLocalMachine;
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
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  if (*subKey == u'\\') return ERROR_BAD_PATHNAME;
  std::u16string name;
  for (const char16_t* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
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
  Refresh(r, base->hive);
  if (!Walk(r.hives[base->hive].root.get(), base->path)) return ERROR_KEY_DELETED;
  *path = base->path;
  path->insert(path->end(), parts.begin(), parts.end());
  return ERROR_SUCCESS;
}

REGSAM MapAccess(REGSAM sam, int hive) {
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

HKEY NewHandle(Registry& r, int hive, std::vector<std::u16string> path, REGSAM access) {
  KeyHandle* handle = new KeyHandle{hive, std::move(path), access};
  r.handles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// The names along a key's path, with the case they were created with.
std::vector<std::u16string> StoredPath(RegKey* root, const std::vector<std::u16string>& path) {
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
  if (!phkResult || !lpSubKey || Reserved != 0) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Volatile keys, symbolic links and backup access are not offered.
  if (dwOptions & 0x7u) return ERROR_NOT_SUPPORTED;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  KeyHandle base;
  std::vector<std::u16string> path;
  LSTATUS status = Locate(r, hKey, lpSubKey, &base, &path);
  if (status != ERROR_SUCCESS) return status;
  REGSAM access = MapAccess(samDesired, base.hive);
  if ((access & kWriteRights) && !MayWrite(base.hive)) return ERROR_ACCESS_DENIED;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!Walk(r.hives[base.hive].root.get(), path)) {
    if (!MayWrite(base.hive) || !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = ChangeHive(r, base.hive, [&](RegKey* root) -> LSTATUS {
      size_t found = 0;
      if (!Walk(root, base.path)) return ERROR_KEY_DELETED;
      Walk(root, path, &found);
      RegKey* key = Walk(root, std::vector<std::u16string>(path.begin(), path.begin() + found));
      for (size_t i = found; i < path.size(); ++i) key = key->AddSubkey(path[i]);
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
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  KeyHandle handle;
  LSTATUS status = ResolveHandle(r, hKey, &handle);
  if (status != ERROR_SUCCESS) return status;
  if (!(handle.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Refresh(r, handle.hive);
  RegKey* key = Walk(r.hives[handle.hive].root.get(), handle.path);
  if (!key) return ERROR_KEY_DELETED;
  std::u16string name(lpValueName ? lpValueName : u"");
  const RegValue* value = key->FindValue(name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = value->type;
  DWORD size = static_cast<DWORD>(value->data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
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
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::u16string name(lpValueName ? lpValueName : u"");
  if (name.size() > standin_internal::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  KeyHandle handle;
  LSTATUS status = ResolveHandle(r, hKey, &handle);
  if (status != ERROR_SUCCESS) return status;
  if (!(handle.access & KEY_SET_VALUE) || !MayWrite(handle.hive)) return ERROR_ACCESS_DENIED;
  return ChangeHive(r, handle.hive, [&](RegKey* root) -> LSTATUS {
    RegKey* key = Walk(root, handle.path);
    if (!key) return ERROR_KEY_DELETED;
    key->SetValue(name, dwType, lpData, cbData);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (PredefinedHive(hKey) >= 0) return ERROR_SUCCESS;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  const KeyHandle* handle = reinterpret_cast<const KeyHandle*>(hKey);
  if (!r.handles.erase(handle)) return ERROR_INVALID_HANDLE;
  delete handle;
  return ERROR_SUCCESS;
}
