#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_replace.h"
#include "folder_lock.h"
#include "folder_user.h"
#include "user_folders.h"
#include "winapi/error.h"

namespace standin_internal {

namespace {

const char* const kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// A hive file larger than this is not read (and is kept aside before it is replaced).
constexpr off_t kMaxHiveFileSize = 64 * 1024 * 1024;

std::string HiveFileName(int hive) { return std::string(kHiveNames[hive]) + ".txt"; }

std::string HivePath(const std::string& directory, int hive) { return directory + "/" + HiveFileName(hive); }

// Temporary files of a hive write lie beside the file they replace, named "." + that file's name + this mark +
// six letters or digits: the leading dot and the mark keep them apart from any file a person names, such as a
// copy of a hive kept under a suffix of their own.
const char kTemporaryMark[] = ".tavrin-unsaved-";

// A folder opened once for what one call does in it, so that every file of it is reached in that same folder
// whatever its path names meanwhile. It is opened for reading where it can be (it can then be listed and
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
  // Opens the folder that fd (opened as a place to reach files in) is, whose path that is.
  bool OpenIn(int fd, const std::string& path) {
    int opened = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = opened >= 0;
    if (opened < 0 && errno == EACCES) opened = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return opened >= 0 && Take(opened, readable, path);
  }
  // Another descriptor of the folder that other is.
  bool OpenSame(const Folder& other) {
    const int fd = fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    Close();
    fd_ = fd;
    readable_ = other.readable_;
    st_ = other.st_;
    path_ = other.path_;
    return true;
  }

  int fd() const { return fd_; }
  bool readable() const { return readable_; }
  uid_t owner() const { return st_.st_uid; }
  const struct stat& st() const { return st_; }
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ == "/" ? "/" + name : path_ + "/" + name; }
  // The folder as its lock sees it.
  LockedFolder ForLock() const {
    LockedFolder locked;
    locked.fd = fd_;
    locked.st = st_;
    locked.path = path_;
    locked.speaker = "registry";
    locked.guarded = "the registry";
    locked.mark = kTemporaryMark;
    return locked;
  }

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

// Whether this run follows a symbolic link that a folder holds: only when it acts as the owner of both the link
// and the folder (a run as the administrator in a user's folder acts as that user), as only then can no one else
// have put the link there or change it. A run as the administrator would otherwise read and replace whatever file
// another's link names.
bool FollowsLink(const Folder& folder, const struct stat& link) {
  // In a folder that others may write to, another could put a link of theirs in the link's place between the look
  // at it and the reading of it, unless the folder is sticky (only a file's owner may then replace it).
  const mode_t mode = folder.st().st_mode;
  const bool othersMayReplace = (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0;
  const uid_t user = FileUser();
  return folder.owner() == user && link.st_uid == user && !othersMayReplace;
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
  // Why the hive is neither read nor written through the link that is its file (error is then EACCES): a run as
  // the administrator acting as a user follows the user's link only into the user's own folders.
  std::string refused;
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
      if (geteuid() == 0 && FileUser() != 0 && file->folder.owner() != FileUser()) {
        file->error = EACCES;
        file->refused =
            "it is a symbolic link of " + DescribeUser(FileUser()) + " into " + file->folder.path() + ", a folder of " +
            (file->folder.owner() == 0 ? std::string("the administrator") : DescribeUser(file->folder.owner())) +
            ", and a run as the administrator follows no link from one user's files to another's";
        // Nothing is done in that folder, its lock included.
        file->folder.Close();
        return;
      }
    }
    file->name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (file->name.empty()) file->name = ".";
  }
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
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

FileStamp StampOf(const HiveFile& file) {
  if (file.error == 0) return StampOf(file.st);
  FileStamp s;
  s.error = file.error;
  return s;
}

// The time of the coarse clock that stamps files: a file changed after it was read holds this time or a later one.
struct timespec StampClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// Whether a change of the file after the moment `now` would show in its times: its last change (ctime, which no
// one can set back) is older than `now` by more than the tick of its file system's times, whole seconds where they
// hold no fraction (two, as on FAT, to be sure), else finer. A file changed within the same tick as the look could
// keep its times, its size and, where a freed inode is given to the next file, its identity too; such a file is
// read again at each look until its times have grown old enough.
bool Settled(const FileStamp& s, const struct timespec& now) {
  constexpr int64_t kSecond = 1000000000;
  const int64_t tick = s.ctimeNsec == 0 && s.mtimeNsec == 0 ? 2 * kSecond : kSecond;
  const int64_t changed = static_cast<int64_t>(s.ctimeSec) * kSecond + s.ctimeNsec;
  const int64_t looked = static_cast<int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
  return s.exists && changed <= looked - tick;
}

// Why the hive's file cannot be looked at, in words.
std::string FileError(const HiveFile& file) {
  return file.refused.empty() ? std::string(std::strerror(file.error)) : file.refused;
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

// Reads the whole file, with what it was as it was read in *stamp; false with the reason in *reason when it cannot
// be read or is too large. It is never read through a link: the links that this run follows were followed when the
// file was found.
bool ReadWholeFile(const HiveFile& file, std::string* out, FileStamp* stamp, std::string* reason) {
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
    *stamp = StampOf(st);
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

// Why the registry folder cannot be used, looked at by its path where the walk to it did not reach it, or "" when
// it can (also when it is still to be made, or when something that is no folder is in its way: the first write
// says so).
std::string FolderTrouble(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::string();
    if (error == EACCES) {
      // A folder above it that this run may not pass: that one is named.
      for (size_t slash = directory.find('/', 1); slash != std::string::npos; slash = directory.find('/', slash + 1)) {
        const std::string above = directory.substr(0, slash);
        if (faccessat(AT_FDCWD, above.c_str(), X_OK, AT_EACCESS) != 0) {
          return "the folder " + above + ", on the way to " + directory + ", cannot be passed: " + std::strerror(errno);
        }
      }
    }
    return std::string("the folder ") + directory + " cannot be read: " + std::strerror(error);
  }
  if (!S_ISDIR(st.st_mode)) return std::string();
  if (faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::string("the folder ") + directory + " cannot be read: " + std::strerror(errno);
  }
  return std::string();
}

// Why the registry folder, opened as `registry` where the walk to it reached it, cannot be used, or "" when it can:
// the user this run acts as must be able to pass it. The folders on the way were passed by the walk itself.
std::string OpenedFolderTrouble(const Folder& registry) {
  if (faccessat(registry.fd(), ".", X_OK, AT_EACCESS) != 0) {
    return "the folder " + registry.path() + " cannot be read: " + std::strerror(errno);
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

// Says that the registry folder (opened as `registry`, where it is there) is another user's (neither this run's
// user nor the administrator, whose shared folders a user may use): that user may have put the values that this run
// takes as its user's.
void SayOtherUsersFolder(RegistryStore& r, const std::string& directory, const Folder& registry) {
  const uid_t owner = registry.owner();
  if (registry.fd() < 0 || owner == FileUser() || owner == 0) return;
  SayOnce(r, directory + '|' + std::to_string(owner),
          "registry: the folder " + directory + " belongs to " + DescribeUser(owner) + ", not to " +
              DescribeUser(FileUser()) +
              "; its values are used all the same, though that user may have put them "
              "there\n");
}

// Says each copy kept beside the hive file that this run cannot read, as the copy of a hive that could not be read
// is once moved aside: what it holds is not in the hive, and every run says so until its owner makes it readable.
void SayUnreadCopies(RegistryStore& r, const HiveFile& file, const std::string& path) {
  for (int n = 0; n < kMaxCopies; ++n) {
    const std::string copy = CopyName(file.name, n);
    struct stat st;
    if (fstatat(file.folder.fd(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = openat(file.folder.fd(), copy.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      continue;
    }
    const std::string copyPath = file.folder.PathOf(copy);
    FileStamp stamp;
    stamp.exists = true;
    stamp.mode = st.st_mode;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    SayOnce(r, StampKey(copyPath, stamp) + '|' + std::to_string(st.st_uid),
            "registry: " + copyPath + ", a copy kept of " + path + ", cannot be read: " + std::strerror(error) +
                "; what it holds is not in the hive\n");
  }
}

// Whether this run may move the hive's file from its name (aside, or by a new file renamed over it): in a sticky
// folder only the owner of the file or of the folder may.
bool MayMove(const HiveFile& file) {
  const struct stat& folder = file.folder.st();
  const uid_t user = FileUser();
  return (folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st.st_uid == user || folder.st_uid == user;
}

std::string StickyReason(const HiveFile& file) {
  return "it belongs to " + DescribeUser(file.st.st_uid) + ", in a sticky folder where only its owner may move it";
}

// Brings the hive up to date with its file, looked for in the registry folder opened as `registry` (not open when
// it is not there or cannot be used: `trouble` then says why, or is empty when it is only missing). The hive is
// kept as it is while the file shows no change that could have hidden (see Settled); otherwise the file is read
// whole and parsed again when its bytes are not those the hive was read from. What cannot be read is said once,
// with the reason.
void Look(RegistryStore& r, int id, const std::string& directory, const Folder& registry, const std::string& trouble) {
  Hive& h = r.hives[id];
  const std::string path = directory.empty() ? std::string() : HivePath(directory, id);
  const struct timespec now = StampClock();
  HiveFile file;
  FileStamp stamp;
  if (!directory.empty()) {
    if (registry.fd() >= 0) {
      FindHiveFile(registry, id, &file);
    } else {
      file.error = trouble.empty() ? ENOENT : EACCES;
    }
    stamp = StampOf(file);
  }
  if (h.loaded && h.settled && h.readBytes && h.directory == directory && stamp.exists && stamp == h.stamp) return;
  std::string bytes;
  std::string reason;
  const bool read = stamp.exists && ReadWholeFile(file, &bytes, &stamp, &reason);
  if (read && h.loaded && h.readBytes && h.directory == directory && h.bytes == bytes) {
    h.stamp = stamp;
    h.settled = Settled(stamp, now);
    return;
  }
  h.root.reset(new RegKey);
  h.loaded = true;
  h.directory = directory;
  h.stamp = stamp;
  h.settled = read && Settled(stamp, now);
  h.readBytes = false;
  h.bytes.clear();
  h.badLines = false;
  h.unread = false;
  h.text.clear();
  h.encoding = HiveEncoding::kUtf8;
  if (directory.empty()) return;
  if (trouble.empty() && registry.readable() && r.cleaned.insert(directory).second) {
    RemoveInterruptedWrites(registry.ForLock());
  }
  const std::string folderTrouble = !trouble.empty()     ? trouble
                                    : registry.fd() >= 0 ? OpenedFolderTrouble(registry)
                                                         : std::string();
  if (!folderTrouble.empty()) {
    // The hives are then as good as empty, and no change can be saved (each change says so).
    SayOnce(r, directory, "registry: " + folderTrouble + "; the registry's values there are not used\n");
    return;
  }
  SayOtherUsersFolder(r, directory, registry);
  if (file.folder.fd() >= 0) SayUnreadCopies(r, file, path);
  const std::string key = StampKey(path, stamp);
  if (!stamp.exists) {
    // No file, or something that is no folder in the way of the registry folder: the first write says so.
    if (stamp.error != ENOENT && stamp.error != ENOTDIR) {
      SayOnce(r, key, "registry: " + path + " cannot be read: " + FileError(file) + "; its values are not used\n");
    }
    return;
  }
  std::string text;
  if (read) DecodeHiveText(bytes, &text, &h.encoding);
  if (!read) {
    if (!S_ISREG(stamp.mode) && !file.unfollowedLink) {
      // Nothing is written in place of something that is not a file.
      SayOnce(r, key, "registry: " + path + " cannot be read: " + reason + "; its values are not used\n");
      return;
    }
    h.unread = true;
    std::string message = "registry: " + path + " cannot be read: " + reason + "; its values are not used";
    if (!MayMove(file)) {
      message += ", and it stays as it is: " + StickyReason(file);
    } else if (stamp.mode & S_IWUSR) {
      // Where a copy would be kept: beside the file itself, also when the hive file is a link to it.
      const std::string copy = FreeCopyName(file);
      if (!copy.empty()) {
        message += ", and it is kept as " + file.folder.PathOf(copy) + " when the hive is next written";
      }
    }
    SayOnce(r, key, message + "\n");
    return;
  }
  h.readBytes = true;
  h.bytes = std::move(bytes);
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
    if ((stamp.mode & S_IWUSR) && MayMove(file) &&
        fstatat(file.folder.fd(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      message += ", and the file is kept as " + file.folder.PathOf(copy) + " when the hive is next written";
    }
    SayOnce(r, key, message + "\n");
  }
}

// Brings the hive up to date with its file for a read: the registry folder is walked to and opened as the user
// whose folder it is (see FolderUser).
void Refresh(RegistryStore& r, int id) {
  const std::string directory = RegistryDirectory(r);
  Folder registry;
  if (directory.empty()) {
    Look(r, id, directory, registry, std::string());
    return;
  }
  const FolderUser user(directory);
  std::string trouble;
  if (!user.ok()) {
    trouble = user.reason();
  } else if (user.folder() >= 0 && !registry.OpenIn(user.folder(), directory)) {
    trouble = std::string("the folder ") + directory + " cannot be opened: " + std::strerror(errno);
  } else if (user.folder() < 0 && user.error() != ENOENT && user.error() != ENOTDIR) {
    trouble = FolderTrouble(directory);
    if (trouble.empty()) {
      trouble = std::string("the folder ") + directory + " cannot be read: " + std::strerror(user.error());
    }
  }
  Look(r, id, directory, registry, trouble);
}

// Renames from to to in the folder unless something has the name to; false with errno set (EEXIST: the name is
// taken).
bool RenameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename so: the name is looked at first (the folder's lock keeps other runs away).
  struct stat st;
  if (fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// Whether the file's one other name is its .bak copy beside it: the copy of lines that could not be read is a
// second name of the file until the rename that replaces it, and a save stopped between the two leaves it so. The
// replace then does what that save meant to: the copy keeps the old file, the name gets the new one.
bool OnlyOtherNameIsItsCopy(const HiveFile& file) {
  struct stat copy;
  return file.st.st_nlink == 2 &&
         fstatat(file.folder.fd(), CopyName(file.name, 0).c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
         copy.st_dev == file.st.st_dev && copy.st_ino == file.st.st_ino;
}

// Keeps the file, whose lines stay in the new one, as .bak beside it before it is replaced, unless a copy is there
// already. Answers "" (*made telling whether this made the copy) or why the copy cannot be made.
std::string KeepCopy(const HiveFile& file, bool* made) {
  const int folder = file.folder.fd();
  const std::string copy = CopyName(file.name, 0);
  *made = linkat(folder, file.name.c_str(), folder, copy.c_str(), 0) == 0;
  if (!*made && errno != EEXIST) {
    return "its copy " + file.folder.PathOf(copy) + " cannot be made: " + std::strerror(errno);
  }
  return std::string();
}

// Moves the file that was not read (of a link, the link itself) aside under the first free copy name (a name taken
// meanwhile is passed over), whole, with its owner and mode: a file that this run cannot read could not be linked
// (the kernel links only what the linker may read and write). Answers "" with the copy's name in *moved, or why it
// cannot be moved.
std::string MoveAside(const HiveFile& file, std::string* moved) {
  const int folder = file.folder.fd();
  for (int n = 0; n < kMaxCopies; ++n) {
    *moved = CopyName(file.name, n);
    if (RenameNoReplace(folder, file.name, *moved)) return std::string();
    if (errno != EEXIST) return "its copy " + file.folder.PathOf(*moved) + " cannot be made: " + std::strerror(errno);
  }
  return "no copy of it can be kept: " + file.folder.PathOf(*moved) + " and the names before it are taken";
}

enum class SaveResult { kSaved, kReadOnly, kFailed };

// Replaces the hive file with the hive's text; the old file stays whole until the rename. The file keeps the
// lines it had, its mode and its owner (a new file is its maker's); when it is a symbolic link that this run
// follows, the file it points to is replaced and the link stays, and one that it does not follow is replaced in
// the registry folder like a file that could not be read. A file whose owner took its write permission away is
// left as it is (kReadOnly). A file that could not be read is first moved aside under a free copy name, one with
// lines that could not be read kept as .bak when that is free; no copy kept before is ever replaced. Everything is made
// in the folder of the file it is about, never through a link. On failure the reason is in *reason and nothing is left
// behind.
SaveResult SaveHive(Hive& h, int id, const Folder& registry, std::string* reason) {
  HiveFile file;
  FindHiveFile(registry, id, &file);
  std::string text = RewriteHive(*h.root, h.text, kHiveNames[id]);
  const std::string bytes = EncodeHiveText(text, h.encoding);
  if (bytes.size() > static_cast<size_t>(kMaxHiveFileSize)) {
    *reason = "the hive would be larger than 64 MiB";
    return SaveResult::kFailed;
  }
  const bool existed = file.error == 0;
  if (!existed && (file.error != ENOENT || file.folder.fd() < 0)) {
    *reason = FileError(file);
    return SaveResult::kFailed;
  }
  // A link that is not followed is no file to keep the mode and owner of.
  const bool keepsItsFile = existed && !file.unfollowedLink;
  const struct stat& old = file.st;
  if (keepsItsFile && !S_ISREG(old.st_mode)) {
    *reason = S_ISDIR(old.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    return SaveResult::kFailed;
  }
  if (existed && !MayMove(file)) {
    *reason = StickyReason(file);
    return SaveResult::kFailed;
  }
  if (keepsItsFile && !h.unread && old.st_nlink > 1 && !OnlyOtherNameIsItsCopy(file)) {
    // A new file in its place would leave the other names with the old one: each would go its own way unseen.
    *reason = "it is one file under " + std::to_string(static_cast<unsigned long>(old.st_nlink)) +
              " names (hard links), which a new file in its place would part; a symbolic link to it keeps one file";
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
  if (keepsItsFile) how.keepOwnerAndModeOf = &old;
  how.syncEverywhere = true;
  how.syncFolder = file.folder.readable();
  std::string moved;
  bool copied = false;
  if (existed && (h.unread || file.unfollowedLink)) {
    how.keepOld = [&file, &moved] { return MoveAside(file, &moved); };
    how.undoKeepOld = [&file, &moved] { (void)!RenameNoReplace(file.folder.fd(), moved, file.name); };
  } else if (existed && h.badLines) {
    how.keepOld = [&file, &copied] { return KeepCopy(file, &copied); };
    // A copy made for a file that stays is a second name of it, which the next save would refuse.
    how.undoKeepOld = [&file, &copied] {
      if (copied) unlinkat(file.folder.fd(), CopyName(file.name, 0).c_str(), 0);
    };
  }
  if (!ReplaceFile(file.name, bytes, reason, how)) return SaveResult::kFailed;
  // The hive as the file now holds it, so that the next rewrite starts from these lines.
  std::unique_ptr<RegKey> root(new RegKey);
  ParseHive(text.data(), text.size(), root.get(), nullptr);
  h.root = std::move(root);
  h.text = std::move(text);
  h.readBytes = true;
  h.bytes = bytes;
  HiveFile saved;
  FindHiveFile(registry, id, &saved);
  h.stamp = StampOf(saved);
  // Just written: the next look reads it again (see Settled).
  h.settled = false;
  h.badLines = false;
  h.unread = false;
  return SaveResult::kSaved;
}

// Says on standard error that a change of the registry is not kept.
LSTATUS CannotSave(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "registry: cannot save %s: %s; the change is not kept\n", file.c_str(), reason.c_str());
  return ERROR_CANTWRITE;
}

// Times the registry looks again for where a hive lives, or for its folder, when it changed meanwhile.
constexpr int kLockLooks = 100;

// The lock under which a hive is changed: that of the folder where its file really is (where the links that this
// run follows lead), as every run that changes it takes the same one, through whichever folder it names it.
struct HiveLock {
  Folder registry;  // the registry folder
  Folder where;     // the folder locked
  int fd = -1;
};

// Takes the lock of the hive in the registry folder at directory, which the walk to it opened (and made, when it was
// missing) as `user`; false with the reason when it cannot. The hive's file is looked for again once the lock is
// held: a link changed meanwhile to lead elsewhere makes the run take the lock of that folder instead.
bool LockHive(const std::string& directory, const FolderUser& user, int id, HiveLock* lock, std::string* reason) {
  if (user.folder() < 0) {
    // The folder that stopped the walk is named where one did.
    const std::string folderTrouble = FolderTrouble(directory);
    *reason = !folderTrouble.empty() ? folderTrouble
                                     : std::string("the folder cannot be made: ") + std::strerror(user.error());
    return false;
  }
  if (!lock->registry.OpenIn(user.folder(), directory)) {
    *reason = std::string("the folder cannot be opened: ") + std::strerror(errno);
    return false;
  }
  *reason = OpenedFolderTrouble(lock->registry);
  if (!reason->empty()) return false;
  for (int look = 0; look < kLockLooks; ++look) {
    HiveFile file;
    FindHiveFile(lock->registry, id, &file);
    // A hive whose links lead nowhere is locked in the registry folder: its write says why it fails.
    if (!lock->where.OpenSame(file.folder.fd() >= 0 ? file.folder : lock->registry)) {
      *reason = std::string("the folder cannot be opened: ") + std::strerror(errno);
      return false;
    }
    lock->fd = TakeFolderLock(lock->where.ForLock(), true, reason);
    if (lock->fd < 0) return false;
    HiveFile again;
    FindHiveFile(lock->registry, id, &again);
    const struct stat& now = (again.folder.fd() >= 0 ? again.folder : lock->registry).st();
    if (now.st_dev == lock->where.st().st_dev && now.st_ino == lock->where.st().st_ino) return true;
    ReleaseFolderLock(lock->fd);
    lock->fd = -1;
  }
  *reason = "its file was linked to another folder again and again meanwhile";
  return false;
}

}  // namespace

std::string RegistryDirectory(const RegistryStore& r) {
  if (r.hasOverride) return r.directoryOverride;
  const char* env = std::getenv("TV_REGISTRY_DIR");
  if (env && *env) return env;
  std::string config = UserConfigDirectory();
  return config.empty() ? config : config + "/registry";
}

void RefreshHive(RegistryStore& r, int id) { Refresh(r, id); }

LSTATUS ChangeHive(RegistryStore& r, std::unique_lock<std::mutex>& held, int id,
                   const std::function<LSTATUS(RegKey*, bool*)>& change) {
  for (int look = 0;; ++look) {
    std::string directory = RegistryDirectory(r);
    if (directory.empty()) return CannotSave(kHiveNames[id], "no registry folder (neither TV_REGISTRY_DIR nor HOME)");
    const std::string file = HivePath(directory, id);
    // Everything from here to the end of the look, the lock included, as the user whose folder it is, in the
    // folder the walk to it opened (and made, where it was missing).
    const FolderUser user(directory, 0700);
    if (!user.ok()) return CannotSave(file, user.reason());
    // The wait for the folder's lock is done without the process's lock, which the calls of other threads need.
    held.unlock();
    HiveLock lock;
    std::string reason;
    const bool locked = LockHive(directory, user, id, &lock, &reason);
    held.lock();
    if (!locked) return CannotSave(file, reason);
    if (RegistryDirectory(r) != directory) {
      // The registry was moved to another folder meanwhile: the change goes there.
      ReleaseFolderLock(lock.fd);
      if (look < kLockLooks) continue;
      return CannotSave(file, "the registry folder was changed again and again meanwhile");
    }
    Look(r, id, directory, lock.registry, std::string());
    Hive& h = r.hives[id];
    bool changed = false;
    LSTATUS status = change(h.root.get(), &changed);
    const SaveResult saved =
        status == ERROR_SUCCESS && changed ? SaveHive(h, id, lock.registry, &reason) : SaveResult::kSaved;
    if (saved != SaveResult::kSaved) {
      // Back to what the file holds.
      h.loaded = false;
      Look(r, id, directory, lock.registry, std::string());
      if (saved == SaveResult::kReadOnly) {
        // The owner's choice: said once while the file stays as it is, and the change is refused.
        SayOnce(r, StampKey(file, h.stamp),
                "registry: cannot save " + file + ": " + reason + "; changes to it are not kept\n");
        status = ERROR_ACCESS_DENIED;
      } else {
        status = CannotSave(file, reason);
      }
    }
    ReleaseFolderLock(lock.fd);
    return status;
  }
}

}  // namespace standin_internal
