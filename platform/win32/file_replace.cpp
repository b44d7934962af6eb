#include "file_replace.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

// The owner and mode that the options give the new file; 0, or why the mode cannot be given.
int TakeOwnerAndMode(int fd, const ReplaceOptions& options) {
  if (const struct stat* old = options.keepOwnerAndModeOf) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      if (fchown(fd, old->st_uid, old->st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
    return fchmod(fd, (old->st_mode & 07777) | S_IRUSR) != 0 ? errno : 0;
  }
  if (options.ownerOfFolder != nullptr) GiveToOwnerOfFolder(fd, *options.ownerOfFolder);
  return 0;
}

}  // namespace

int MakeTemporaryFile(int folder, const std::string& name, const char* mark, std::string* temp) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  const size_t slash = name.rfind('/');
  const std::string place = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The six letters from the time, the process and a count, mixed (splitmix64); a name that is taken is
    // passed over.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    std::string candidate = place + "." + file + mark;
    for (int i = 0; i < 6; ++i, bits /= 62) candidate.push_back(kLetters[bits % 62]);
    const int fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *temp = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void GiveToOwnerOfFolder(int fd, const struct stat& folder) {
  if (folder.st_uid == geteuid() && folder.st_gid == getegid()) return;
  (void)!fchown(fd, folder.st_uid, folder.st_gid);
}

bool ReplaceFile(const std::string& name, const std::string& bytes, std::string* reason,
                 const ReplaceOptions& options) {
  const int folder = options.folder;
  std::string temp;
  int fd;
  if (options.temporaryMark != nullptr) {
    fd = MakeTemporaryFile(folder, name, options.temporaryMark, &temp);
  } else {
    temp = name + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    // Whatever holds the name (a temporary an earlier run of this number left, or a link put there by another) is
    // removed, and the file made anew: a write never goes through a link to another file.
    unlinkat(folder, temp.c_str(), 0);
    fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  int error = TakeOwnerAndMode(fd, options);
  std::string failure;
  if (error == 0 && !WriteAll(fd, bytes)) error = errno;
  if (error == 0 && fsync(fd) != 0 && (options.syncEverywhere || errno != EINVAL)) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && options.keepOld) failure = options.keepOld();
  if (error == 0 && failure.empty() && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) error = errno;
  if (error != 0 || !failure.empty()) {
    unlinkat(folder, temp.c_str(), 0);
    if (reason) *reason = failure.empty() ? std::strerror(error) : failure;
    return false;
  }
  if (options.syncFolder) (void)!fsync(folder);
  return true;
}

}  // namespace standin_internal
