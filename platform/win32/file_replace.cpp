#include "file_replace.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "random_bytes.h"

namespace standin_internal {

namespace {

// Writes all the bytes; false with errno set when it cannot (ENOSPC when the file takes no more).
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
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

// The owner and mode of the old file, as the options keep them; 0, or why the mode cannot be given.
int KeepOwnerAndMode(int fd, const ReplaceOptions& options) {
  const struct stat* old = options.keepOwnerAndModeOf;
  if (old == nullptr) return 0;
  struct stat made;
  if (fstat(fd, &made) == 0 && (old->st_uid != made.st_uid || old->st_gid != made.st_gid)) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  }
  return fchmod(fd, (old->st_mode & 07777) | S_IRUSR) != 0 ? errno : 0;
}

}  // namespace

int MakeTemporaryFile(int folder, const std::string& name, const char* mark, std::string* temp) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t slash = name.rfind('/');
  const std::string place = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string start = mark != nullptr ? place + "." + file + mark : name + ".tmp-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Six letters from the kernel's random source, so that no one can make the name first; a name that is taken
    // all the same is passed over.
    unsigned char bits[6];
    if (!RandomBytes(bits, sizeof(bits))) return -1;
    std::string candidate = start;
    for (unsigned char b : bits) candidate.push_back(kLetters[b % 62]);
    const int fd =
        openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mark ? 0600 : 0666);
    *temp = candidate;
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    // Locked by its writer, so that the cleanup of another run leaves it alone. A cleanup that found it before the
    // lock holds it, or has removed it: another name is drawn.
    struct stat made, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &made) == 0 &&
        fstatat(folder, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool ReplaceFile(const std::string& name, const std::string& bytes, std::string* reason,
                 const ReplaceOptions& options) {
  const int folder = options.folder;
  std::string temp;
  const int fd = MakeTemporaryFile(folder, name, options.temporaryMark, &temp);
  if (fd < 0) {
    const int error = errno;
    if (reason) *reason = "its temporary file " + temp + " cannot be made: " + std::strerror(error);
    errno = error;
    return false;
  }
  // The temporary file's lock, held until it has taken the file's place (or is removed).
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int error = KeepOwnerAndMode(fd, options);
  std::string failure;
  if (error == 0 && !WriteAll(fd, bytes)) error = errno;
  if (error == 0 && fsync(fd) != 0 && (options.syncEverywhere || errno != EINVAL)) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && options.keepOld) failure = options.keepOld();
  if (error == 0 && failure.empty() && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    error = errno;
    if (options.keepOld && options.undoKeepOld) options.undoKeepOld();
  }
  if (error != 0 || !failure.empty()) {
    unlinkat(folder, temp.c_str(), 0);
    if (held >= 0) close(held);
    if (reason) *reason = failure.empty() ? std::strerror(error) : failure;
    errno = error;
    return false;
  }
  if (held >= 0) close(held);
  if (options.syncFolder) (void)!fsync(folder);
  return true;
}

}  // namespace standin_internal
