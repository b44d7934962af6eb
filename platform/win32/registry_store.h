// The registry's hives as their files hold them, one text file per hive in the registry folder. Every look at a
// hive looks at its file first. The hive is kept as it is while the file is the same file with the same size and
// times, and those times were already older than the file system's tick when the hive was read: a change after that
// gives the file a later time. Otherwise (a file system may keep whole seconds, give a freed inode to the next
// file, and a change may keep the size) the file is read again and parsed again when its bytes differ from those
// the hive was read from. Every change that changes something looks again under an exclusive lock of the registry
// folder and rewrites the file there, through a temporary file that is renamed over the old one, keeping the lines
// of the file that it does not change. The calls of a process come one at a time: the registry's functions hold
// their lock around each, but for a change's wait for the folder's lock.
#ifndef TV_PLATFORM_WIN32_REGISTRY_STORE_H
#define TV_PLATFORM_WIN32_REGISTRY_STORE_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "registry_hive.h"
#include "winapi/registry.h"

namespace standin_internal {

enum HiveId { kClassesRoot, kCurrentUser, kLocalMachine, kHiveCount };

// What a hive file was when it was last looked at: for saying each of its problems once while it stays as it is,
// and for keeping the hive read from it while it shows no change.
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
  // The stamp's times were older than the file system's tick when the file was read: a change since would show in
  // them, so that a file that shows the same stamp holds the same bytes.
  bool settled = false;
  // The bytes of the file that the hive was read from or last written as; readBytes: there were such bytes (the file
  // was read whole). The hive is parsed again only when the file holds other bytes.
  bool readBytes = false;
  std::string bytes;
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

// Brings the hive up to date with its file: read again when the folder changed or the file may have changed. What
// cannot be read is said once, with the reason.
void RefreshHive(RegistryStore& r, int id);

// Runs a change of the hive under the lock of the folder where its file is, on the hive as it stands on disk, and
// writes it when it changed anything. The change answers ERROR_SUCCESS (setting *changed when it changed the hive),
// or an error before changing anything. Called with the process's lock of the store held in `held`, which it lets
// go of while it waits for the folder's lock (and takes again before it runs the change), so that a wait for
// another process blocks no other call of this one; the folder's lock is always taken first.
LSTATUS ChangeHive(RegistryStore& r, std::unique_lock<std::mutex>& held, int id,
                   const std::function<LSTATUS(RegKey*, bool*)>& change);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_REGISTRY_STORE_H
