// The registry over one text file per hive. Every call looks at the hive file first and reads it again when
// another process has replaced it; every change that changes something rewrites the hive file under an exclusive
// lock of the registry folder, through a temporary file that is renamed over the old one, keeping the lines of the
// file that it does not change.
#include "winapi/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
  // The file's text as read, so that a rewrite keeps every line it does not change.
  std::string text;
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
  // Folders whose left-over temporary files were looked for.
  std::set<std::string> cleaned;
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

// A temporary file of a hive write: "<hive file>.XXXXXX", as mkostemp makes it.
bool IsTemporaryOf(const std::string& name, const std::string& hiveFile) {
  if (name.size() != hiveFile.size() + 7 || name.compare(0, hiveFile.size(), hiveFile) != 0) return false;
  if (name[hiveFile.size()] != '.') return false;
  for (size_t i = hiveFile.size() + 1; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The file that a path names at the end of its chain of symbolic links (which need not exist yet); the path
// itself when it is no link or the chain cannot be followed.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(4096, '\0');
    ssize_t n = readlink(current.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = current.rfind('/');
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = target;
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary files that a write cut short (a crash, a power cut) left beside the hive files. Only
// while holding the folder's lock, so that no write in progress loses its file; a folder whose lock is held by
// another process is left alone.
void RemoveInterruptedWrites(const std::string& directory) {
  std::vector<std::pair<std::string, std::string>> places;  // folder, hive file name
  for (int id = 0; id < kHiveCount; ++id) {
    std::string target = FollowLinks(HivePath(directory, id));
    places.emplace_back(FolderOf(target), target.substr(target.rfind('/') + 1));
  }
  std::vector<std::string> doomed;
  for (const auto& place : places) {
    DIR* dir = opendir(place.first.c_str());
    if (dir == nullptr) continue;
    while (struct dirent* entry = readdir(dir)) {
      if (IsTemporaryOf(entry->d_name, place.second)) doomed.push_back(place.first + "/" + entry->d_name);
    }
    closedir(dir);
  }
  if (doomed.empty()) return;
  int lockFd = open((directory + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (lockFd < 0) return;
  if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
    for (const std::string& file : doomed) unlink(file.c_str());
  }
  close(lockFd);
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
  h.text.clear();
  if (!directory.empty() && r.cleaned.insert(directory).second) RemoveInterruptedWrites(directory);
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
  h.text = std::move(text);
  if (!bad.empty()) {
    h.damaged = true;
    std::fprintf(stderr,
                 "registry: %s: %zu line(s) cannot be read, the first is line %zu; they are skipped, and the "
                 "file is kept as %s.bak when the hive is next written\n",
                 path.c_str(), bad.size(), bad[0], path.c_str());
  }
}

// Makes the folder and its parents; false with errno set when it cannot.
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
  if (stat(directory.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename in the folder last through a power cut.
bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// Replaces the hive file with the hive's text; the old file stays whole until the rename. The file keeps the
// lines it had, its mode and its owner; when it is a symbolic link, the file it points to is replaced and the
// link stays. On failure the reason is in *reason and nothing is left behind.
bool SaveHive(Hive& h, int id, std::string* reason) {
  const std::string path = FollowLinks(HivePath(h.directory, id));
  std::string text = standin_internal::RewriteHive(*h.root, h.text, kHiveNames[id]);
  if (text.size() > static_cast<size_t>(kMaxHiveFileSize)) {
    *reason = "the hive would be larger than 64 MiB";
    return false;
  }
  struct stat old;
  const bool existed = stat(path.c_str(), &old) == 0;
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  int error = 0;
  if (existed) {
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      // The owner is kept where the user may give the file away (as the administrator), else the group where the
      // user is in it; otherwise the file becomes the user's, as any file the user writes anew.
      if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && !WriteAll(fd, text)) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && h.damaged && existed) {
    std::string backup = path + ".bak";
    unlink(backup.c_str());
    if (link(path.c_str(), backup.c_str()) != 0) error = errno;
  }
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    *reason = std::strerror(error);
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  // The hive as the file now holds it, so that the next rewrite starts from these lines.
  std::unique_ptr<RegKey> root(new RegKey);
  standin_internal::ParseHive(text.data(), text.size(), root.get(), nullptr);
  h.root = std::move(root);
  h.text = std::move(text);
  h.stamp = StampOf(HivePath(h.directory, id));
  h.damaged = false;
  return true;
}

// Says once, on standard error, that a change of the registry is not kept.
LSTATUS CannotSave(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "registry: cannot save %s: %s; the change is not kept\n", file.c_str(), reason.c_str());
  return ERROR_CANTWRITE;
}

// Runs a change of the hive under the folder's lock, on the hive as it stands on disk, and writes it when it
// changed anything. The change answers ERROR_SUCCESS (setting *changed when it changed the hive), or an error
// before changing anything.
LSTATUS ChangeHive(Registry& r, int id, const std::function<LSTATUS(RegKey*, bool*)>& change) {
  std::string directory = RegistryDirectory(r);
  if (directory.empty()) return CannotSave(kHiveNames[id], "no registry folder (neither TV_REGISTRY_DIR nor HOME)");
  const std::string file = HivePath(directory, id);
  if (!MakeDirectories(directory)) {
    return CannotSave(file, std::string("the folder cannot be made: ") + std::strerror(errno));
  }
  std::string lockPath = directory + "/.lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return CannotSave(file, std::string("its lock cannot be made: ") + std::strerror(errno));
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int error = errno;
      close(lockFd);
      return CannotSave(file, std::string("its lock cannot be taken: ") + std::strerror(error));
    }
  }
  Refresh(r, id);
  Hive& h = r.hives[id];
  bool changed = false;
  LSTATUS status = change(h.root.get(), &changed);
  std::string reason;
  if (status == ERROR_SUCCESS && changed && !SaveHive(h, id, &reason)) {
    // Back to what the file holds.
    h.loaded = false;
    Refresh(r, id);
    status = CannotSave(file, reason);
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
    status = ChangeHive(r, base.hive, [&](RegKey* root, bool* changed) -> LSTATUS {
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
  // A value written again as it stands touches no file, not even the lock.
  Refresh(r, handle.hive);
  if (RegKey* key = Walk(r.hives[handle.hive].root.get(), handle.path)) {
    const RegValue* value = key->FindValue(name);
    if (value && value->Holds(dwType, lpData, cbData)) return ERROR_SUCCESS;
  }
  return ChangeHive(r, handle.hive, [&](RegKey* root, bool* changed) -> LSTATUS {
    RegKey* key = Walk(root, handle.path);
    if (!key) return ERROR_KEY_DELETED;
    *changed = key->SetValue(name, dwType, lpData, cbData);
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
