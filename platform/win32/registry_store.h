// The registry's hives as their files hold them, one text file per hive in the registry folder. Every look at a
// hive looks at its file first and reads it again when another process has replaced it; every change that changes
// something rewrites the hive file under an exclusive lock of the registry folder, through a temporary file that is
// renamed over the old one, keeping the lines of the file that it does not change. The calls of a process come one
// at a time: the registry's functions hold their lock around each.
#ifndef TV_PLATFORM_WIN32_REGISTRY_STORE_H
#define TV_PLATFORM_WIN32_REGISTRY_STORE_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "registry_hive.h"
#include "winapi/registry.h"

namespace standin_internal {

enum HiveId { kClassesRoot, kCurrentUser, kLocalMachine, kHiveCount };

// What a hive file was when it was last looked at: the hive is read again once this changes.
struct FileStamp {
  bool exists = false;
  int error = 0;  // why stat failed (ENOENT: there is no file)
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0;
  long mtimeNsec = 0;
  long ctimeSec = 0;
  long ctimeNsec = 0;

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && error == o.error && mode == o.mode && dev == o.dev && ino == o.ino &&
           size == o.size && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec &&
           ctimeNsec == o.ctimeNsec;
  }
};

// A hive as its file held it when it was last read or written.
struct Hive {
  std::unique_ptr<RegKey> root{new RegKey};
  bool loaded = false;
  std::string directory;
  FileStamp stamp;
  // The file held lines that could not be read. They stay in the file, and a copy of it is kept (as .bak, when
  // no such copy is there yet) before the file is first replaced.
  bool badLines = false;
  // The file could not be read at all: what it holds is not in the hive, so a copy of it is kept under a name
  // of its own before it is replaced (it is never replaced when no copy can be made).
  bool unread = false;
  // The file's text as read (as UTF-8), so that a rewrite keeps every line it does not change.
  std::string text;
  // The encoding of the file, which a rewrite keeps.
  HiveEncoding encoding = HiveEncoding::kUtf8;
};

// The hives, and what the store keeps of the folder they are in.
struct RegistryStore {
  bool hasOverride = false;
  std::string directoryOverride;
  Hive hives[kHiveCount];
  // Folders whose left-over temporary files were looked for.
  std::set<std::string> cleaned;
  // The problems already said on standard error, each with the state of the file it is about, so that each is
  // said once while the file stays as it is.
  std::set<std::string> said;
};

// The registry folder: the one set for this process, else $TV_REGISTRY_DIR, else the user's settings folder's
// "registry"; "" when there is none.
std::string RegistryDirectory(const RegistryStore& r);

// Brings the hive up to date with its file: read again when the folder changed or the file was replaced. What
// cannot be read is said once, with the reason.
void RefreshHive(RegistryStore& r, int id);

// Runs a change of the hive under the folder's lock, on the hive as it stands on disk, and writes it when it
// changed anything. The change answers ERROR_SUCCESS (setting *changed when it changed the hive), or an error
// before changing anything.
LSTATUS ChangeHive(RegistryStore& r, int id, const std::function<LSTATUS(RegKey*, bool*)>& change);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_REGISTRY_STORE_H
