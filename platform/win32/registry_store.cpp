#include "registry_store.h"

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
#include <memory>
#include <string>
#include <vector>

#include "file_replace.h"
#include "user_folders.h"
#include "winapi/error.h"

namespace standin_internal {

namespace {

const char* const kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// A hive file larger than this is not read (and is kept aside before it is replaced).
constexpr off_t kMaxHiveFileSize = 64 * 1024 * 1024;

std::string HiveFileName(int hive) { return std::string(kHiveNames[hive]) + ".txt"; }

std::string HivePath(const std::string& directory, int hive) { return directory + "/" + HiveFileName(hive); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A folder opened once for what one call does in it, so that every file of it is reached in that same folder
// whatever its path names meanwhile. It is opened for reading where it can be (it can then be listed, locked and
// synced), else only as a place to reach files in.
class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { Close(); }

  // Opens the folder at path, relative to base when it is relative and base is given; false with errno set when
  // it cannot.
  bool Open(const std::string& path, const Folder* base = nullptr) {
    const int at = base != nullptr && path[0] != '/' ? base->fd_ : AT_FDCWD;
    int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return Take(fd, readable, at == AT_FDCWD ? path : base->PathOf(path));
  }
  // Another descriptor of the folder that other is.
  bool OpenSame(const Folder& other) {
    const int fd = fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 && Take(fd, other.readable_, other.path_);
  }

  int fd() const { return fd_; }
  bool readable() const { return readable_; }
  uid_t owner() const { return st_.st_uid; }
  const struct stat& st() const { return st_; }
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ == "/" ? "/" + name : path_ + "/" + name; }

  // Locks the folder itself (LOCK_SH or LOCK_EX), waiting for it; false when it cannot be locked.
  bool Lock(int how) const {
    if (!readable_) return false;
    while (flock(fd_, how) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  void Unlock() const { flock(fd_, LOCK_UN); }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  bool Take(int fd, bool readable, const std::string& path) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    Close();
    fd_ = fd;
    readable_ = readable;
    st_ = st;
    path_ = path;
    return true;
  }

  int fd_ = -1;
  bool readable_ = false;
  struct stat st_ {};
  std::string path_;
};

// Whether this run follows a symbolic link that a folder holds: only when it runs as the owner of both the link
// and the folder, as only then can no one else have put the link there or change it. A run as the administrator
// in a user's folder (sudo keeping HOME) would otherwise read and replace whatever file the user's link names.
bool FollowsLink(const Folder& folder, const struct stat& link) {
  // In a folder that others may write to, another could put a link of theirs in the link's place between the look
  // at it and the reading of it, unless the folder is sticky (only a file's owner may then replace it).
  const mode_t mode = folder.st().st_mode;
  const bool othersMayReplace = (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0;
  return folder.owner() == geteuid() && link.st_uid == geteuid() && !othersMayReplace;
}

const char kUnfollowedLink[] =
    "it is a symbolic link, which only a run as the owner of the link and of its folder follows, in a folder that "
    "others cannot write to";

// Where a hive's file is: its name in the registry folder, or where the links that this run follows lead from
// there (to a file that need not exist yet).
struct HiveFile {
  Folder folder;
  std::string name;
  int error = 0;        // why the file cannot be looked at (ENOENT: there is none), or 0
  struct stat st {};    // what the file is, when error is 0
  bool unfollowedLink = false;  // it is a symbolic link that this run does not follow (st is the link's)
};

constexpr int kMaxLinks = 40;

// Finds the file of a hive from the registry folder, following the links that this run follows.
void FindHiveFile(const Folder& registry, int hive, HiveFile* file) {
  file->name = HiveFileName(hive);
  if (!file->folder.OpenSame(registry)) {
    file->error = errno;
    return;
  }
  for (int links = 0;; ++links) {
    if (fstatat(file->folder.fd(), file->name.c_str(), &file->st, AT_SYMLINK_NOFOLLOW) != 0) {
      file->error = errno;
      return;
    }
    if (!S_ISLNK(file->st.st_mode)) return;
    if (!FollowsLink(file->folder, file->st)) {
      file->unfollowedLink = true;
      return;
    }
    std::string target(4096, '\0');
    const ssize_t n = readlinkat(file->folder.fd(), file->name.c_str(), &target[0], target.size());
    if (links == kMaxLinks || n < 0 || static_cast<size_t>(n) >= target.size()) {
      file->error = links == kMaxLinks ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
      return;
    }
    target.resize(static_cast<size_t>(n));
    // The link names a file relative to the folder that holds it (unless it starts at the root): its folder part
    // is opened from there, and a link without one names a file of the same folder.
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
      if (!file->folder.Open(folder, &file->folder)) {
        file->error = errno;
        file->folder.Close();
        return;
      }
    }
    file->name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (file->name.empty()) file->name = ".";
  }
}

FileStamp StampOf(const HiveFile& file) {
  FileStamp s;
  s.error = file.error;
  if (file.error != 0) return s;
  const struct stat& st = file.st;
  s.exists = true;
  s.mode = st.st_mode;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeSec = static_cast<long>(st.st_mtim.tv_sec);
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = static_cast<long>(st.st_ctim.tv_sec);
  s.ctimeNsec = st.st_ctim.tv_nsec;
  return s;
}

// Says a problem on standard error unless it was said already about the file in the same state (key).
void SayOnce(RegistryStore& r, const std::string& key, const std::string& message) {
  if (r.said.insert(key + '\n' + message).second) std::fputs(message.c_str(), stderr);
}

// A key that changes whenever the file at path changes.
std::string StampKey(const std::string& path, const FileStamp& s) {
  return path + '|' + std::to_string(s.exists) + '|' + std::to_string(s.error) + '|' + std::to_string(s.mode) +
         '|' + std::to_string(s.dev) + '|' + std::to_string(s.ino) + '|' + std::to_string(s.size) + '|' +
         std::to_string(s.mtimeSec) + '.' + std::to_string(s.mtimeNsec) + '|' + std::to_string(s.ctimeSec) + '.' +
         std::to_string(s.ctimeNsec);
}

// Reads the whole file; false with the reason in *reason when it cannot be read or is too large. It is never read
// through a link: the links that this run follows were followed when the file was found.
bool ReadWholeFile(const HiveFile& file, std::string* out, std::string* reason) {
  if (file.unfollowedLink) {
    *reason = kUnfollowedLink;
    return false;
  }
  // Not blocking, so that a pipe at the hive's place is refused rather than waited on.
  int fd = openat(file.folder.fd(), file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    *reason = S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
  } else if (st.st_size > kMaxHiveFileSize) {
    ok = false;
    *reason = "it is larger than 64 MiB";
  }
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      ssize_t n = read(fd, &(*out)[done], out->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        *reason = std::strerror(errno);
      }
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
  }
  close(fd);
  return ok;
}

// Temporary files of a hive write lie beside the file they replace, named "." + that file's name + this mark +
// six letters or digits: the leading dot and the mark keep them apart from any file a person names, such as a
// copy of a hive kept under a suffix of their own.
const char kTemporaryMark[] = ".tavrin-unsaved-";
constexpr size_t kTemporaryMarkLength = sizeof(kTemporaryMark) - 1;

// Makes a new temporary file for the file of that name in the folder, readable and writable by its maker alone,
// under a name no file had (never through a link); its descriptor with its name in *temp, or -1 with errno set.
int MakeTemporary(const Folder& folder, const std::string& name, std::string* temp) {
  return MakeTemporaryFile(folder.fd(), name, kTemporaryMark, temp);
}

// Whether a folder entry's name is that of a temporary file of a hive write.
bool IsTemporaryName(const char* name) {
  const size_t length = std::strlen(name);
  if (name[0] != '.' || length < 2 + kTemporaryMarkLength + 6) return false;
  const char* mark = name + length - 6 - kTemporaryMarkLength;
  if (std::memcmp(mark, kTemporaryMark, kTemporaryMarkLength) != 0) return false;
  for (const char* c = mark + kTemporaryMarkLength; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

// Why the registry folder cannot be used, or "" when it can (also when it is still to be made, or when something
// that is no folder is in its way: the first write says so).
std::string FolderTrouble(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return std::string("the folder ") + directory + " cannot be read: " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return std::string();
  if (faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::string("the folder ") + directory + " cannot be read: " + std::strerror(errno);
  }
  return std::string();
}

// The name of the n-th copy kept of a hive file: <file>.bak, then <file>.bak.1, <file>.bak.2, ...
std::string CopyName(const std::string& name, int n) {
  return n == 0 ? name + ".bak" : name + ".bak." + std::to_string(n);
}
constexpr int kMaxCopies = 100;

// The first copy name beside the file that nothing holds, so that no copy kept before is replaced; "" when all
// are taken.
std::string FreeCopyName(const HiveFile& file) {
  for (int n = 0; n < kMaxCopies; ++n) {
    struct stat st;
    if (fstatat(file.folder.fd(), CopyName(file.name, n).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      return CopyName(file.name, n);
    }
  }
  return std::string();
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Who holds locks on a file, as far as this process can tell.
enum class Holders { kNone, kSome, kUnseen };

// Who holds a lock on the file of that inode: Linux lists every lock held with the inode of its file (and a
// device number that is not always the one stat gives, so the inode alone is compared: a lock on another file of
// the same number only makes the caller wait). Where the list cannot be read, or does not show every lock, the
// holders are unseen.
Holders HoldersOf(ino_t inode) {
  if (!AllLocksShow()) return Holders::kUnseen;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return Holders::kUnseen;
  bool held = false;
  char line[256];
  while (!held && std::fgets(line, sizeof(line), locks) != nullptr) {
    // The file is the one field with two colons: major:minor:inode.
    char* rest = nullptr;
    for (char* field = strtok_r(line, " \t\n", &rest); field != nullptr; field = strtok_r(nullptr, " \t\n", &rest)) {
      unsigned major = 0, minor = 0;
      unsigned long long number = 0;
      if (std::sscanf(field, "%x:%x:%llu", &major, &minor, &number) == 3) {
        held = number == static_cast<unsigned long long>(inode);
        break;
      }
    }
  }
  std::fclose(locks);
  return held ? Holders::kSome : Holders::kNone;
}

// The registry folder's lock is the file .lock in it, locked exclusively by flock. Its file is made readable by
// all who reach the folder, and is locked through a descriptor for writing where it can be opened so (locks over
// NFS need that), else for reading, which is enough on a local disk. It is the folder's own file, never a link.
const char kLockName[] = ".lock";
// How long a change waits for a run as another user to let go of a lock file that it left (it may be writing the
// hive): kLockWaits times kLockWaitStep microseconds.
constexpr int kLockWaits = 200;
constexpr useconds_t kLockWaitStep = 10 * 1000;
// Looks at the lock file after which a change gives up (each look but the last finds it replaced or held).
constexpr int kLockLooks = kLockWaits + 50;

// Whether the folder still names the file locked through fd. Looked at under a shared lock of the folder, which a
// replacement of the lock file holds exclusively from its look at the old file's holders to its rename: a process
// that locked the old file before that look is seen to hold it, and one that locks it later finds it replaced.
bool StillTheLock(const Folder& folder, int fd) {
  struct stat held, named;
  if (fstat(fd, &held) != 0) return false;
  const bool guarded = folder.Lock(LOCK_SH);
  const bool same = fstatat(folder.fd(), kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
  if (guarded) folder.Unlock();
  return same;
}

enum class Replacement { kReplaced, kLookAgain, kRefused };

// Replaces the lock file stale, which a run as another user left in the user's own folder and which the user
// cannot open, once no process holds it: a new lock file is made and locked first, then renamed over the old one
// under the folder's exclusive lock, while the folder still names the old file and no process holds it. Answers
// kReplaced with the new lock file's descriptor (locked) in *fd; kLookAgain when the lock file changed or is held
// for now (after waiting a step, counted in *waits); kRefused with the reason, also at once when waiting is not
// wanted or cannot help.
Replacement ReplaceStaleLock(const Folder& folder, const struct stat& stale, bool wait, int* waits, int* fd,
                             std::string* reason) {
  switch (HoldersOf(stale.st_ino)) {
    case Holders::kUnseen:
      *reason = "another run, as another user, may hold the registry: its lock " + folder.PathOf(kLockName) +
                " is theirs, and which processes hold locks cannot be seen from this one (if no such run is left, "
                "remove the lock file)";
      return Replacement::kRefused;
    case Holders::kSome:
      if (!wait || *waits == kLockWaits) {
        *reason = "another run, as another user, holds the registry";
        return Replacement::kRefused;
      }
      ++*waits;
      usleep(kLockWaitStep);
      return Replacement::kLookAgain;
    case Holders::kNone:
      break;
  }
  std::string temp;
  const int made = MakeTemporary(folder, kLockName, &temp);
  if (made < 0) {
    *reason = std::string("its lock cannot be made: ") + std::strerror(errno);
    return Replacement::kRefused;
  }
  (void)!fchmod(made, 0644);
  Replacement result = Replacement::kRefused;
  int error = 0;
  if (flock(made, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
  } else if (!folder.Lock(LOCK_EX)) {
    error = folder.readable() ? errno : EACCES;
  } else {
    struct stat now;
    if (fstatat(folder.fd(), kLockName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, stale) ||
        HoldersOf(stale.st_ino) != Holders::kNone) {
      result = Replacement::kLookAgain;
    } else if (renameat(folder.fd(), temp.c_str(), folder.fd(), kLockName) == 0) {
      result = Replacement::kReplaced;
    } else {
      error = errno;
    }
    folder.Unlock();
  }
  if (result == Replacement::kReplaced) {
    *fd = made;
    return result;
  }
  unlinkat(folder.fd(), temp.c_str(), 0);
  close(made);
  if (result == Replacement::kRefused) *reason = std::string("its lock cannot be made: ") + std::strerror(error);
  return result;
}

// Takes the registry folder's lock: answers the lock file's descriptor, locked, or -1 with the reason in *reason
// (left empty when wait is false and another process holds the lock). The lock file is made when it is missing.
// The file locked must still be the one the folder names once it is locked, or it was replaced meanwhile and the
// lock file now there is taken instead: the lock file that a run as another user left, and that the user cannot
// open at all, is replaced when the folder is the user's own, once no process holds it.
int TakeLock(const Folder& folder, bool wait, std::string* reason) {
  int waits = 0;
  for (int look = 0; look < kLockLooks; ++look) {
    struct stat before;
    const bool existed = fstatat(folder.fd(), kLockName, &before, AT_SYMLINK_NOFOLLOW) == 0;
    int fd = openat(folder.fd(), kLockName, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) fd = openat(folder.fd(), kLockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      fd = openat(folder.fd(), kLockName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) {
        (void)!fchmod(fd, 0644);
        GiveToOwnerOfFolder(fd, folder.st());
      } else if (errno == EEXIST) {
        continue;
      }
    }
    if (fd < 0) {
      const int error = errno;
      struct stat now;
      const bool exists = fstatat(folder.fd(), kLockName, &now, AT_SYMLINK_NOFOLLOW) == 0;
      // Another run replaced or made the lock file meanwhile: the one there now is looked at.
      if (exists != existed || (exists && !SameFile(before, now))) continue;
      if (error == ELOOP && exists && S_ISLNK(now.st_mode)) {
        *reason = "its lock " + folder.PathOf(kLockName) + " is a symbolic link, not a file";
        return -1;
      }
      if (error != EACCES || !exists || !S_ISREG(now.st_mode) || now.st_uid == geteuid() ||
          folder.owner() != geteuid()) {
        *reason = std::string("its lock cannot be made: ") + std::strerror(error);
        return -1;
      }
      const Replacement replaced = ReplaceStaleLock(folder, now, wait, &waits, &fd, reason);
      if (replaced == Replacement::kReplaced) return fd;
      if (replaced == Replacement::kRefused) return -1;
      continue;
    }
    bool locked;
    while (!(locked = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) && errno == EINTR) {
    }
    if (!locked) {
      const int error = errno;
      close(fd);
      if (!wait && error == EWOULDBLOCK) {
        reason->clear();
      } else {
        *reason = std::string("its lock cannot be taken: ") + std::strerror(error);
      }
      return -1;
    }
    if (StillTheLock(folder, fd)) return fd;
    close(fd);
  }
  *reason = "its lock was replaced again and again meanwhile";
  return -1;
}

// Removes the temporary files that a write cut short (a crash, a power cut) left in the registry folder: regular
// files of the user that carry the mark of such files, and nothing else. Only while holding the folder's lock, so
// that no write in progress loses its file; a folder whose lock is held by another process is left alone.
void RemoveInterruptedWrites(const std::string& directory) {
  Folder folder;
  if (!folder.Open(directory) || !folder.readable()) return;
  const int listed = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) close(listed);
    return;
  }
  std::vector<std::string> doomed;
  while (struct dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat st;
    if (fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid()) {
      doomed.push_back(entry->d_name);
    }
  }
  closedir(dir);
  if (doomed.empty()) return;
  std::string reason;
  const int lockFd = TakeLock(folder, false, &reason);
  if (lockFd < 0) return;
  for (const std::string& name : doomed) unlinkat(folder.fd(), name.c_str(), 0);
  close(lockFd);
}

// Brings the hive up to date with its file: read again when the folder changed or the file was replaced. What
// cannot be read is said once, with the reason. A change gives the registry folder it holds the lock of.
void Refresh(RegistryStore& r, int id, const Folder* locked = nullptr) {
  Hive& h = r.hives[id];
  std::string directory = RegistryDirectory(r);
  std::string path = directory.empty() ? std::string() : HivePath(directory, id);
  HiveFile file;
  FileStamp stamp;
  if (!directory.empty()) {
    Folder opened;
    if (locked != nullptr) {
      FindHiveFile(*locked, id, &file);
    } else if (opened.Open(directory)) {
      FindHiveFile(opened, id, &file);
    } else {
      file.error = errno;
    }
    stamp = StampOf(file);
  }
  if (h.loaded && h.directory == directory && h.stamp == stamp) return;
  h.root.reset(new RegKey);
  h.loaded = true;
  h.directory = directory;
  h.stamp = stamp;
  h.badLines = false;
  h.unread = false;
  h.text.clear();
  if (directory.empty()) return;
  if (r.cleaned.insert(directory).second) RemoveInterruptedWrites(directory);
  const std::string folderTrouble = FolderTrouble(directory);
  if (!folderTrouble.empty()) {
    // The hives are then as good as empty, and no change can be saved (each change says so).
    SayOnce(r, directory, "registry: " + folderTrouble + "; the registry's values there are not used\n");
    return;
  }
  const std::string key = StampKey(path, stamp);
  if (!stamp.exists) {
    // No file, or something that is no folder in the way of the registry folder: the first write says so.
    if (stamp.error != ENOENT && stamp.error != ENOTDIR) {
      SayOnce(r, key, "registry: " + path + " cannot be read: " + std::strerror(stamp.error) +
                          "; its values are not used\n");
    }
    return;
  }
  std::string text;
  std::string reason;
  if (!ReadWholeFile(file, &text, &reason)) {
    if (!S_ISREG(stamp.mode) && !file.unfollowedLink) {
      // Nothing is written in place of something that is not a file.
      SayOnce(r, key, "registry: " + path + " cannot be read: " + reason + "; its values are not used\n");
      return;
    }
    h.unread = true;
    std::string message = "registry: " + path + " cannot be read: " + reason + "; its values are not used";
    if (stamp.mode & S_IWUSR) {
      // Where a copy would be kept: beside the file itself, also when the hive file is a link to it.
      const std::string copy = FreeCopyName(file);
      if (!copy.empty()) {
        message += ", and it is kept as " + file.folder.PathOf(copy) + " when the hive is next written";
      }
    }
    SayOnce(r, key, message + "\n");
    return;
  }
  std::vector<size_t> bad;
  ParseHive(text.data(), text.size(), h.root.get(), &bad);
  h.text = std::move(text);
  if (!bad.empty()) {
    h.badLines = true;
    std::string message = "registry: " + path + ": " + std::to_string(bad.size()) +
                          " line(s) cannot be read, the first is line " + std::to_string(bad[0]) +
                          "; they are skipped and stay in the file as they are";
    struct stat st;
    const std::string copy = CopyName(file.name, 0);
    if ((stamp.mode & S_IWUSR) && fstatat(file.folder.fd(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      message += ", and the file is kept as " + file.folder.PathOf(copy) + " when the hive is next written";
    }
    SayOnce(r, key, message + "\n");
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
    if (!partial.empty()) {
      if (mkdir(partial.c_str(), 0700) == 0) {
        const int fd = open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat parent;
        if (fd >= 0 && stat(FolderOf(partial).c_str(), &parent) == 0) GiveToOwnerOfFolder(fd, parent);
        if (fd >= 0) close(fd);
      } else if (errno != EEXIST) {
        return false;
      }
    }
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

// Keeps the file (of a link, the link itself) as a copy beside it before it is replaced: under the first free copy
// name (a name taken meanwhile is passed over), or else only as .bak when no copy is there yet, as a file whose
// lines stay in the new one needs no more. Answers "" or why the copy cannot be made.
std::string KeepCopy(const HiveFile& file, bool underFreeName) {
  const int folder = file.folder.fd();
  if (!underFreeName) {
    const std::string copy = CopyName(file.name, 0);
    if (linkat(folder, file.name.c_str(), folder, copy.c_str(), 0) != 0 && errno != EEXIST) {
      return "its copy " + file.folder.PathOf(copy) + " cannot be made: " + std::strerror(errno);
    }
    return std::string();
  }
  std::string copy;
  for (int n = 0; n < kMaxCopies; ++n) {
    copy = CopyName(file.name, n);
    if (linkat(folder, file.name.c_str(), folder, copy.c_str(), 0) == 0) break;
    if (errno != EEXIST) return "its copy " + file.folder.PathOf(copy) + " cannot be made: " + std::strerror(errno);
    if (n + 1 == kMaxCopies) {
      return "no copy of it can be kept: " + file.folder.PathOf(copy) + " and the names before it are taken";
    }
  }
  return std::string();
}

enum class SaveResult { kSaved, kReadOnly, kFailed };

// Replaces the hive file with the hive's text; the old file stays whole until the rename. The file keeps the
// lines it had, its mode and its owner (a new file takes the folder's); when it is a symbolic link that this run
// follows, the file it points to is replaced and the link stays, and one that it does not follow is replaced in
// the registry folder like a file that could not be read. A file whose owner took its write permission away is
// left as it is (kReadOnly). A file that could not be read is first kept under a free copy name, one with lines
// that could not be read as .bak when that is free; no copy kept before is ever replaced. Everything is made in
// the folder of the file it is about, never through a link. On failure the reason is in *reason and nothing is
// left behind.
SaveResult SaveHive(Hive& h, int id, const Folder& registry, std::string* reason) {
  HiveFile file;
  FindHiveFile(registry, id, &file);
  std::string text = RewriteHive(*h.root, h.text, kHiveNames[id]);
  if (text.size() > static_cast<size_t>(kMaxHiveFileSize)) {
    *reason = "the hive would be larger than 64 MiB";
    return SaveResult::kFailed;
  }
  const bool existed = file.error == 0;
  if (!existed && (file.error != ENOENT || file.folder.fd() < 0)) {
    *reason = std::strerror(file.error);
    return SaveResult::kFailed;
  }
  // A link that is not followed is no file to keep the mode and owner of.
  const bool keepsItsFile = existed && !file.unfollowedLink;
  const struct stat& old = file.st;
  if (keepsItsFile && !S_ISREG(old.st_mode)) {
    *reason = S_ISDIR(old.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    return SaveResult::kFailed;
  }
  if (keepsItsFile && !(old.st_mode & S_IWUSR)) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(old.st_mode & 07777));
    *reason = std::string("the file is read-only (mode ") + mode + ")";
    return SaveResult::kReadOnly;
  }
  ReplaceOptions how;
  how.folder = file.folder.fd();
  how.temporaryMark = kTemporaryMark;
  if (keepsItsFile) {
    how.keepOwnerAndModeOf = &old;
  } else {
    how.ownerOfFolder = &file.folder.st();
  }
  how.syncEverywhere = true;
  how.syncFolder = file.folder.readable();
  if (existed && (h.unread || file.unfollowedLink)) {
    how.keepOld = [&file] { return KeepCopy(file, true); };
  } else if (existed && h.badLines) {
    how.keepOld = [&file] { return KeepCopy(file, false); };
  }
  if (!ReplaceFile(file.name, text, reason, how)) return SaveResult::kFailed;
  // The hive as the file now holds it, so that the next rewrite starts from these lines.
  std::unique_ptr<RegKey> root(new RegKey);
  ParseHive(text.data(), text.size(), root.get(), nullptr);
  h.root = std::move(root);
  h.text = std::move(text);
  HiveFile saved;
  FindHiveFile(registry, id, &saved);
  h.stamp = StampOf(saved);
  h.badLines = false;
  h.unread = false;
  return SaveResult::kSaved;
}

// Says on standard error that a change of the registry is not kept.
LSTATUS CannotSave(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "registry: cannot save %s: %s; the change is not kept\n", file.c_str(), reason.c_str());
  return ERROR_CANTWRITE;
}

}  // namespace

bool AllLocksShow() {
  // The inode number Linux gives the first PID namespace.
  constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCu;
  struct stat st;
  return stat("/proc/self/ns/pid", &st) == 0 && st.st_ino == kFirstPidNamespace;
}

std::string RegistryDirectory(const RegistryStore& r) {
  if (r.hasOverride) return r.directoryOverride;
  const char* env = std::getenv("TV_REGISTRY_DIR");
  if (env && *env) return env;
  std::string config = UserConfigDirectory();
  return config.empty() ? config : config + "/registry";
}

void RefreshHive(RegistryStore& r, int id) { Refresh(r, id); }

LSTATUS ChangeHive(RegistryStore& r, int id, const std::function<LSTATUS(RegKey*, bool*)>& change) {
  std::string directory = RegistryDirectory(r);
  if (directory.empty()) return CannotSave(kHiveNames[id], "no registry folder (neither TV_REGISTRY_DIR nor HOME)");
  const std::string file = HivePath(directory, id);
  const std::string folderTrouble = FolderTrouble(directory);
  if (!folderTrouble.empty()) return CannotSave(file, folderTrouble);
  if (!MakeDirectories(directory)) {
    return CannotSave(file, std::string("the folder cannot be made: ") + std::strerror(errno));
  }
  Folder folder;
  if (!folder.Open(directory)) {
    return CannotSave(file, std::string("the folder cannot be opened: ") + std::strerror(errno));
  }
  std::string reason;
  const int lockFd = TakeLock(folder, true, &reason);
  if (lockFd < 0) return CannotSave(file, reason);
  Refresh(r, id, &folder);
  Hive& h = r.hives[id];
  bool changed = false;
  LSTATUS status = change(h.root.get(), &changed);
  const SaveResult saved =
      status == ERROR_SUCCESS && changed ? SaveHive(h, id, folder, &reason) : SaveResult::kSaved;
  if (saved != SaveResult::kSaved) {
    // Back to what the file holds.
    h.loaded = false;
    Refresh(r, id, &folder);
    if (saved == SaveResult::kReadOnly) {
      // The owner's choice: said once while the file stays as it is, and the change is refused.
      SayOnce(r, StampKey(file, h.stamp),
              "registry: cannot save " + file + ": " + reason + "; changes to it are not kept\n");
      status = ERROR_ACCESS_DENIED;
    } else {
      status = CannotSave(file, reason);
    }
  }
  close(lockFd);
  return status;
}

}  // namespace standin_internal
