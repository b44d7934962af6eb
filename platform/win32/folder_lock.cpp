#include "folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "folder_user.h"

namespace standin_internal {

namespace {

// The lock file is the folder's own file, never a link.
const char kLockName[] = ".lock";
// Made and locked by a run of the folder's owner that replaces a lock file that another user left: renamed over the
// old lock file, it is the new one, and it is removed when the lock file is not replaced after all. Two such runs
// thus never replace the lock one after the other (the second would replace the new lock file that the first
// holds): the second finds the guard that it waited for replaced, and the lock file no longer the one it found.
const char kGuardName[] = ".lock-guard";

// How long a run waits for a lock that another process holds before it says so, and before it gives up. The wait
// for a lock file that this run holds open is done by the kernel; a lock file that it cannot open is looked at again
// at each step.
constexpr long kSayAfterMs = 1000;
constexpr long kGiveUpAfterMs = 5000;
constexpr useconds_t kWaitStep = 10 * 1000;
// Once a wait in the kernel is due to end, its timer signals the thread again at this interval until the wait
// ends: a signal that came just before the thread went to sleep in the kernel does not leave it there.
constexpr long kTimerRepeatMs = 20;
// Looks at the lock file after which a run gives up (each look but the last finds it replaced meanwhile).
constexpr int kLockLooks = 1000;
// How long a run that lets go of a lock that others wait for gives them to take it before it may take it again,
// looked at in these steps.
constexpr int kGiveWayLooks = 2000;
constexpr useconds_t kGiveWayStep = 50;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Gives the reason why the lock is not taken, with errno set to the error behind it.
void Refuse(std::string* reason, const std::string& text, int error) {
  *reason = text;
  errno = error;
}

std::string PathIn(const LockedFolder& folder, const char* name) {
  return folder.path == "/" ? std::string("/") + name : folder.path + "/" + name;
}

// The waits of one taking of a lock, all against one bound.
class LockWait {
 public:
  explicit LockWait(const LockedFolder& folder) : folder_(folder) { clock_gettime(CLOCK_MONOTONIC, &start_); }

  // Says once who holds the lock file at path, whose file has that inode, when the wait has grown long. False,
  // with the reason, once the bound is reached.
  bool Check(ino_t inode, const std::string& path, std::string* reason) {
    const long waited = Waited();
    if (waited >= kGiveUpAfterMs) {
      Refuse(reason, "its lock " + path + " is held by " + HoldersOfLock(inode), EWOULDBLOCK);
      return false;
    }
    if (waited >= kSayAfterMs && !said_) {
      said_ = true;
      bool many = false;
      const std::string holders = HoldersOfLock(inode, &many);
      std::fprintf(stderr, "%s: waiting for the lock %s, which %s %s\n", folder_.speaker, path.c_str(), holders.c_str(),
                   many ? "hold" : "holds");
    }
    return true;
  }

  // Check, then a step of waiting.
  bool Step(ino_t inode, const std::string& path, std::string* reason) {
    if (!Check(inode, path, reason)) return false;
    usleep(kWaitStep);
    return true;
  }

  // How long until the wait is to be said or given up.
  long UntilNextCheckMs() const {
    const long next = said_ ? kGiveUpAfterMs : kSayAfterMs;
    const long waited = Waited();
    return waited < next ? next - waited : 0;
  }

 private:
  long Waited() const {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start_.tv_sec) * 1000 + (now.tv_nsec - start_.tv_nsec) / 1000000;
  }

  const LockedFolder& folder_;
  struct timespec start_;
  bool said_ = false;
};

void IgnoreSignal(int) {}

// The signal that ends a thread's wait in the kernel for a lock: a real-time signal that nothing else in the
// process handles, given a handler that does nothing, without SA_RESTART, so that the waiting call returns EINTR.
// 0 when none is free.
int WaitSignal() {
  static int signal = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int candidate = SIGRTMAX; candidate >= SIGRTMIN; --candidate) {
      struct sigaction old;
      if (sigaction(candidate, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = IgnoreSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      if (sigaction(candidate, &action, nullptr) == 0) {
        signal = candidate;
        break;
      }
    }
  });
  return signal;
}

// A timer of the calling thread that interrupts its waits in the kernel with WaitSignal, which it lets through
// while the object lives; the thread's signal mask and timer are as before once it is gone.
class WaitTimer {
 public:
  WaitTimer() {
    const int signal = WaitSignal();
    if (signal == 0) return;
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    sigset_t through;
    sigemptyset(&through);
    sigaddset(&through, signal);
    pthread_sigmask(SIG_UNBLOCK, &through, &mask_);
    ok_ = true;
  }
  ~WaitTimer() {
    if (!ok_) return;
    // Deleting the timer takes back a signal of it that is still pending.
    timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

  bool ok() const { return ok_; }
  // Signals the thread in that many milliseconds, and again every kTimerRepeatMs after.
  bool Arm(long ms) {
    struct itimerspec when {};
    const long first = ms > 0 ? ms : 1;
    when.it_value.tv_sec = first / 1000;
    when.it_value.tv_nsec = (first % 1000) * 1000000;
    when.it_interval.tv_nsec = kTimerRepeatMs * 1000000;
    return timer_settime(timer_, 0, &when, nullptr) == 0;
  }

 private:
  bool ok_ = false;
  timer_t timer_{};
  sigset_t mask_;
};

// Locks the file exclusively, waiting for it as the wait allows; false with the reason (empty when wait is null and
// another process holds the lock). The wait is the kernel's, which wakes the run as soon as the lock is let go.
bool LockFile(int fd, const std::string& path, LockWait* wait, std::string* reason) {
  std::unique_ptr<WaitTimer> timer;
  // Whether the waits are the kernel's (else steps of looking again, where no timer can be had).
  bool inKernel = false;
  for (;;) {
    const bool blocking = inKernel && timer->Arm(wait->UntilNextCheckMs());
    inKernel = blocking;
    if (flock(fd, blocking ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      Refuse(reason, std::string("its lock cannot be taken: ") + std::strerror(error), error);
      return false;
    }
    struct stat held;
    if (wait == nullptr || fstat(fd, &held) != 0) {
      Refuse(reason, std::string(), EWOULDBLOCK);
      return false;
    }
    if (timer == nullptr) {
      timer.reset(new (std::nothrow) WaitTimer);
      inKernel = timer != nullptr && timer->ok();
    }
    if (!(inKernel ? wait->Check(held.st_ino, path, reason) : wait->Step(held.st_ino, path, reason))) return false;
  }
}

// Who holds locks on a file, as far as this process can tell.
enum class Holders { kNone, kSome, kUnseen };

// The processes that /proc/locks lists with a lock on the file of that inode, and those waiting for one (Linux
// lists each lock with the inode of its file, and a device number that is not always the one stat gives, so the
// inode alone is compared: a lock on another file of the same number only makes the caller wait). False when the
// list cannot be read.
bool ListLocks(ino_t inode, std::vector<long>* holders, bool* waiters) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof(line), locks) != nullptr) {
    // The file is the one field with two colons, major:minor:inode, and the process the field before it; a
    // process that waits for the lock has "->" after the lock's number.
    std::vector<const char*> fields;
    char* rest = nullptr;
    for (char* field = strtok_r(line, " \t\n", &rest); field != nullptr; field = strtok_r(nullptr, " \t\n", &rest)) {
      fields.push_back(field);
      unsigned major = 0, minor = 0;
      unsigned long long number = 0;
      if (std::sscanf(field, "%x:%x:%llu", &major, &minor, &number) != 3) continue;
      if (number != static_cast<unsigned long long>(inode) || fields.size() < 3) break;
      if (std::strcmp(fields[1], "->") == 0) {
        *waiters = true;
      } else {
        holders->push_back(std::strtol(fields[fields.size() - 2], nullptr, 10));
      }
      break;
    }
  }
  std::fclose(locks);
  return true;
}

// Who holds a lock on the file of that inode, or waits for one. Where the list cannot be read, or does not show
// every lock, the holders are unseen.
Holders HoldersOf(ino_t inode) {
  if (!AllLocksShow()) return Holders::kUnseen;
  std::vector<long> holders;
  bool waiters = false;
  if (!ListLocks(inode, &holders, &waiters)) return Holders::kUnseen;
  return holders.empty() && !waiters ? Holders::kNone : Holders::kSome;
}

// The user a process runs as (its effective user), or -1 when it cannot be told.
long UserOfProcess(long pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
  if (status == nullptr) return -1;
  long user = -1;
  char line[256];
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    long real = 0, effective = 0;
    if (std::sscanf(line, "Uid: %ld %ld", &real, &effective) == 2) {
      user = effective;
      break;
    }
  }
  std::fclose(status);
  return user;
}

// Makes a lock file of this run's user, and no other name's, readable and writable by them alone: one that an
// earlier version made readable by all then cannot be opened and held by anyone else. A file of another user, or one
// with other names, is left as it is: it may be data that was linked here.
void KeepToItsUser(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != FileUser() || st.st_nlink != 1) return;
  if ((st.st_mode & 07777) != 0600) (void)!fchmod(fd, 0600);
}

// Whether the folder still names the file locked through fd: a lock file that was replaced after it was opened is
// no lock any more.
bool StillTheLock(const LockedFolder& folder, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && fstatat(folder.fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(held, named);
}

// Takes the guard of replacing the lock file; its descriptor, or -1 with the reason (empty when wait is null and
// another run holds it).
int TakeGuard(const LockedFolder& folder, LockWait* wait, std::string* reason) {
  const std::string path = PathIn(folder, kGuardName);
  for (int look = 0; look < kLockLooks; ++look) {
    const int fd = openat(folder.fd, kGuardName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      const int error = errno;
      Refuse(reason, "its lock cannot be replaced: " + path + ": " + std::strerror(error), error);
      return -1;
    }
    if (!LockFile(fd, path, wait, reason)) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    // The guard that the folder still names, not one that the run before removed or made the lock file.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && fstatat(folder.fd, kGuardName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named)) {
      return fd;
    }
    close(fd);
  }
  Refuse(reason, "its lock was replaced again and again meanwhile", EAGAIN);
  return -1;
}

void ReleaseGuard(const LockedFolder& folder, int guard) {
  unlinkat(folder.fd, kGuardName, 0);
  close(guard);
}

enum class Replacement { kReplaced, kLookAgain, kRefused };

// Replaces the lock file stale, which a run as another user left in this run's own folder and which this run cannot
// open, once no process holds it: the guard, a file of this run's that it holds locked, is renamed over the old lock
// file and is the new one, while the folder still names the old file and no process holds it. A run that locked the
// old file before that look is seen to hold it; one that locks it later, and still finds it in its place before the
// rename, is waited for once the new file is in place; one that finds it replaced looks again. Answers kReplaced
// with the new lock file's descriptor (locked) in *fd; kLookAgain when the lock file changed or is held for now
// (after waiting a step); kRefused with the reason, also at once when waiting is not wanted or cannot help.
Replacement ReplaceStaleLock(const LockedFolder& folder, const struct stat& stale, LockWait* wait, int* fd,
                             std::string* reason) {
  const std::string path = PathIn(folder, kLockName);
  switch (HoldersOf(stale.st_ino)) {
    case Holders::kUnseen:
      Refuse(reason,
             std::string("another run, as another user, may hold ") + folder.guarded + ": its lock " + path +
                 " is theirs, and which processes hold locks cannot be seen from this one (if no such run is left, "
                 "remove the lock file)",
             EWOULDBLOCK);
      return Replacement::kRefused;
    case Holders::kSome:
      if (wait == nullptr) {
        Refuse(reason, "its lock " + path + " is held by " + HoldersOfLock(stale.st_ino), EWOULDBLOCK);
        return Replacement::kRefused;
      }
      return wait->Step(stale.st_ino, path, reason) ? Replacement::kLookAgain : Replacement::kRefused;
    case Holders::kNone:
      break;
  }
  const int guard = TakeGuard(folder, wait, reason);
  if (guard < 0) return Replacement::kRefused;
  struct stat now;
  if (fstatat(folder.fd, kLockName, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, stale) ||
      HoldersOf(stale.st_ino) != Holders::kNone) {
    ReleaseGuard(folder, guard);
    return Replacement::kLookAgain;
  }
  if (fchmod(guard, 0600) != 0 || renameat(folder.fd, kGuardName, folder.fd, kLockName) != 0) {
    const int error = errno;
    ReleaseGuard(folder, guard);
    Refuse(reason, std::string("its lock cannot be made: ") + std::strerror(error), error);
    return Replacement::kRefused;
  }
  while (HoldersOf(stale.st_ino) == Holders::kSome) {
    if (wait == nullptr || !wait->Step(stale.st_ino, path, reason)) {
      if (wait == nullptr) Refuse(reason, std::string(), EWOULDBLOCK);
      close(guard);
      errno = EWOULDBLOCK;
      return Replacement::kRefused;
    }
  }
  *fd = guard;
  return Replacement::kReplaced;
}

}  // namespace

bool AllLocksShow() {
  // The inode number Linux gives the first PID namespace.
  constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCu;
  struct stat st;
  return stat("/proc/self/ns/pid", &st) == 0 && st.st_ino == kFirstPidNamespace;
}

std::string HoldersOfLock(ino_t inode, bool* many) {
  std::vector<long> holders;
  bool waiters = false;
  const bool seen = ListLocks(inode, &holders, &waiters) && !holders.empty();
  if (many != nullptr) *many = holders.size() > 1;
  if (!seen) return "a process that this one cannot see";
  std::string text = holders.size() == 1 ? "process " : "processes ";
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    const long user = UserOfProcess(holders[i]);
    text += std::to_string(holders[i]) + " (" +
            (user < 0 ? std::string("its user cannot be seen") : DescribeUser(static_cast<uid_t>(user))) + ")";
  }
  return text;
}

int TakeFolderLock(const LockedFolder& folder, bool wait, std::string* reason) {
  const std::string path = PathIn(folder, kLockName);
  LockWait waiting(folder);
  LockWait* const waits = wait ? &waiting : nullptr;
  for (int look = 0; look < kLockLooks; ++look) {
    struct stat before;
    const bool existed = fstatat(folder.fd, kLockName, &before, AT_SYMLINK_NOFOLLOW) == 0;
    // Locked through a descriptor for writing where it can be opened so (locks over NFS need that), else for
    // reading, which is enough on a local disk (and all there is on a disk mounted read-only).
    int fd = openat(folder.fd, kLockName, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      fd = openat(folder.fd, kLockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0 && errno == ENOENT) {
      fd = openat(folder.fd, kLockName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) {
      const int error = errno;
      struct stat now;
      const bool exists = fstatat(folder.fd, kLockName, &now, AT_SYMLINK_NOFOLLOW) == 0;
      // Another run replaced or made the lock file meanwhile, or gave it to the folder's owner: the one there now
      // is looked at.
      if (exists != existed ||
          (exists && (!SameFile(before, now) || before.st_uid != now.st_uid || before.st_mode != now.st_mode))) {
        continue;
      }
      if (error == ELOOP && exists && S_ISLNK(now.st_mode)) {
        Refuse(reason, "its lock " + path + " is a symbolic link, not a file", ELOOP);
        return -1;
      }
      // A lock file that the user cannot open at all, left by a run as another user, is replaced when the folder
      // is the user's own.
      if (error != EACCES || !exists || !S_ISREG(now.st_mode) || now.st_uid == FileUser() ||
          folder.st.st_uid != FileUser()) {
        Refuse(reason, std::string("its lock cannot be made: ") + std::strerror(error), error);
        return -1;
      }
      const Replacement replaced = ReplaceStaleLock(folder, now, waits, &fd, reason);
      if (replaced == Replacement::kReplaced) return fd;
      if (replaced == Replacement::kRefused) return -1;
      continue;
    }
    KeepToItsUser(fd);
    if (!LockFile(fd, path, waits, reason)) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    if (StillTheLock(folder, fd)) return fd;
    close(fd);
  }
  Refuse(reason, "its lock was replaced again and again meanwhile", EAGAIN);
  return -1;
}

void ReleaseFolderLock(int fd) {
  struct stat st;
  std::vector<long> holders;
  bool waiters = false;
  const bool awaited = fstat(fd, &st) == 0 && AllLocksShow() && ListLocks(st.st_ino, &holders, &waiters) && waiters;
  close(fd);
  if (!awaited) return;
  // The kernel wakes the waiters, but a run that takes the lock again at once would most often be first: it waits
  // until one of them holds it (or none waits any more), a bounded time.
  for (int look = 0; look < kGiveWayLooks; ++look) {
    holders.clear();
    waiters = false;
    if (!ListLocks(st.st_ino, &holders, &waiters) || !holders.empty() || !waiters) return;
    usleep(kGiveWayStep);
  }
}

bool IsTemporaryName(const char* name, const char* mark, std::string* file) {
  static const char kUnmarked[] = ".tmp-";
  const size_t length = std::strlen(name);
  const char* const marker = mark != nullptr ? mark : kUnmarked;
  const size_t markLength = std::strlen(marker);
  const size_t lead = mark != nullptr ? 1 : 0;
  if ((mark != nullptr && name[0] != '.') || length < lead + 1 + markLength + 6) return false;
  const char* at = name + length - 6 - markLength;
  if (std::memcmp(at, marker, markLength) != 0) return false;
  for (const char* c = at + markLength; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  if (file != nullptr) file->assign(name + lead, at);
  return true;
}

namespace {

// The temporary files of the folder that a cleanup of this run may remove, by name.
std::vector<std::string> ListTemporaries(int folderFd, const std::function<bool(const char*)>& isTemporary) {
  std::vector<std::string> found;
  const int listed = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) close(listed);
    return found;
  }
  while (struct dirent* entry = readdir(dir)) {
    if (!isTemporary(entry->d_name)) continue;
    struct stat st;
    if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == FileUser()) {
      found.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return found;
}

// Removes those of the files whose writer is gone: their lock can be taken.
void RemoveUnlocked(int folderFd, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // Removed while its lock is held here, and only while the name is still that file's.
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      unlinkat(folderFd, name.c_str(), 0);
    }
    close(fd);
  }
}

}  // namespace

void RemoveAbandonedTemporaries(int folderFd, const std::function<bool(const char*)>& isTemporary) {
  RemoveUnlocked(folderFd, ListTemporaries(folderFd, isTemporary));
}

void RemoveInterruptedWrites(const LockedFolder& folder, bool holdingTheLock) {
  const char* const mark = folder.mark;
  const std::vector<std::string> found =
      ListTemporaries(folder.fd, [mark](const char* name) { return IsTemporaryName(name, mark); });
  if (found.empty()) return;
  std::string reason;
  const int lock = holdingTheLock ? -1 : TakeFolderLock(folder, false, &reason);
  if (lock < 0 && !holdingTheLock) return;
  RemoveUnlocked(folder.fd, found);
  if (lock >= 0) ReleaseFolderLock(lock);
}

}  // namespace standin_internal
