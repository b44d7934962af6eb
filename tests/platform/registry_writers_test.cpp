// Runs that change the registry while other runs change it too: a long-lived run never puts back what another run
// changed meanwhile, whatever the file system says of its files' times and inode numbers; runs that reach one hive
// through links in two folders take one lock; many writers at once each get their turn, none refused, nothing lost;
// and a thread that waits for another process's lock keeps no other thread of its process from reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "folder_lock.h"
#include "made_user.h"
#include "platform_test_util.h"
#include "standin/registry.h"

namespace {

const char16_t kKey[] = u"Software\\Writers";

// Sanitized builds run many times slower: their writers make a fifth of the changes.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = tvtest::kSanitized;
#endif
#else
constexpr bool kSlowBuild = tvtest::kSanitized;
#endif
int Scaled(int changes) { return kSlowBuild ? changes / 5 : changes; }

LONG SetDword(const std::u16string& name, DWORD value) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return rc;
}

// The value, or -1 when it cannot be read.
long GetDword(const std::u16string& name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && size == sizeof(value) ? static_cast<long>(value) : -1;
}

// Runs a command of the shell quietly; whether it ended well.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A small ext4 file system, loop-mounted for as long as the object lives, made as older mke2fs made small file
// systems: 128-byte inodes, whose file times are whole seconds. A freed inode is given to the next file made.
class SmallExt4 {
 public:
  SmallExt4() {
    if (dir_.path().empty()) return;
    const std::string image = dir_.path() + "/image";
    mountPoint_ = dir_.path() + "/mounted";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (mkdir(mountPoint_.c_str(), 0755) != 0 || fd < 0 || ftruncate(fd, 8 << 20) != 0) {
      why_ = "its image and mount point cannot be made in " + dir_.path();
    }
    if (fd >= 0) close(fd);
    if (!why_.empty()) return;
    if (!Run("mkfs.ext4 -q -F -I 128 " + image)) {
      why_ = "mkfs.ext4 (Debian's e2fsprogs) cannot make it";
    } else if (!Run("mount -o loop " + image + " " + mountPoint_)) {
      why_ = "mount -o loop (Debian's mount, as root, where loop devices may be used) cannot mount it";
    } else {
      mounted_ = true;
    }
  }
  ~SmallExt4() {
    if (mounted_) Run("umount " + mountPoint_);
  }
  SmallExt4(const SmallExt4&) = delete;
  SmallExt4& operator=(const SmallExt4&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mountPoint_; }

 private:
  tvtest::TempDir dir_;
  std::string mountPoint_;
  std::string why_;
  bool mounted_ = false;
};

class RegistryWritersTest : public ::testing::Test {
 protected:
  void TearDown() override { standin::SetRegistryDirectory(nullptr); }

  // Makes the folder the registry's, with a first value and so its lock file; answers the lock file's path.
  static std::string RegistryWithItsLock(const tvtest::TempDir& dir) {
    EXPECT_FALSE(dir.path().empty());
    standin::SetRegistryDirectory(dir.path().c_str());
    EXPECT_EQ(ERROR_SUCCESS, SetDword(u"a", 1));
    return dir.path() + "/.lock";
  }
};

// On a file system of whole-second times that gives a freed inode to the next file, another run's changes of DWORDs
// (the same size) leave the hive file with the inode, size and times the long-lived run last wrote it with; the
// long-lived run's next change keeps them all the same, each trial in a fresh folder.
TEST_F(RegistryWritersTest, ALongLivedRunKeepsWhatAnotherRunChangedOnAFileSystemOfCoarseTimes) {
  TV_REQUIRE_ROOT("only the administrator mounts a file system");
  SmallExt4 ext4;
  TV_REQUIRE(ext4.mounted(), "a small ext4 file system: " << ext4.why());
  int lost = 0;
  std::string example;
  for (int trial = 0; trial < 10; ++trial) {
    const std::string folder = ext4.path() + "/registry-" + std::to_string(trial);
    standin::SetRegistryDirectory(folder.c_str());
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"a", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"b", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"c", 1));
    std::string said;
    const int other = tvtest::RunInChild(
        [&folder] {
          // A run of its own, which reads the hive anew.
          standin::SetRegistryDirectory(nullptr);
          standin::SetRegistryDirectory(folder.c_str());
          return SetDword(u"b", 2) == ERROR_SUCCESS && SetDword(u"c", 2) == ERROR_SUCCESS ? 0 : 1;
        },
        &said);
    ASSERT_EQ(0, other) << said;
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"d", 1));
    const long b = GetDword(u"b"), c = GetDword(u"c");
    standin::SetRegistryDirectory(nullptr);
    standin::SetRegistryDirectory(folder.c_str());
    const long bOnDisk = GetDword(u"b"), cOnDisk = GetDword(u"c");
    if (b != 2 || c != 2 || bOnDisk != 2 || cOnDisk != 2 || GetDword(u"d") != 1) {
      ++lost;
      if (example.empty()) {
        example = "trial " + std::to_string(trial) + ": b=" + std::to_string(b) + ", c=" + std::to_string(c) +
                  " read by the long-lived run, b=" + std::to_string(bOnDisk) + ", c=" + std::to_string(cOnDisk) +
                  " on disk; the hive:\n" + tvtest::ReadText(folder + "/HKEY_CURRENT_USER.txt");
      }
    }
  }
  EXPECT_EQ(0, lost) << example;
}

// On the same file system, a long-lived run's reads see every change of another run, also two changes made in the
// second in which the run last read the hive, which leave the file with the inode, size and times that the run
// read it with (the freed inode is given back to the file): a file whose times are within a tick of the moment it
// was read is read again. Each hive rests before the run reads it, so that the run trusts it while it stays so:
// the run's own change ends that trust.
TEST_F(RegistryWritersTest, ALongLivedRunsReadsSeeAnotherRunsChangesOnAFileSystemOfCoarseTimes) {
  TV_REQUIRE_ROOT("only the administrator mounts a file system");
  SmallExt4 ext4;
  TV_REQUIRE(ext4.mounted(), "a small ext4 file system: " << ext4.why());
  constexpr int kTrials = 10;
  auto folderOf = [&ext4](int trial) { return ext4.path() + "/registry-" + std::to_string(trial); };
  for (int trial = 0; trial < kTrials; ++trial) {
    standin::SetRegistryDirectory(folderOf(trial).c_str());
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"a", 0));
  }
  // Until the last hive written is older than the tick of whole-second times (two seconds).
  struct stat last {};
  ASSERT_EQ(0, stat((folderOf(kTrials - 1) + "/HKEY_CURRENT_USER.txt").c_str(), &last));
  for (struct timespec now{};
       clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec <= last.st_ctim.tv_sec + 2;) {
    usleep(20 * 1000);
  }
  int missed = 0;
  int alike = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::string folder = folderOf(trial);
    const std::string hive = folder + "/HKEY_CURRENT_USER.txt";
    standin::SetRegistryDirectory(folder.c_str());
    EXPECT_EQ(0, GetDword(u"a"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(u"a", 1));
    struct stat read {};
    ASSERT_EQ(0, stat(hive.c_str(), &read));
    EXPECT_EQ(1, GetDword(u"a"));
    std::string said;
    ASSERT_EQ(0, tvtest::RunInChild(
                     [&folder] {
                       standin::SetRegistryDirectory(nullptr);
                       standin::SetRegistryDirectory(folder.c_str());
                       return SetDword(u"a", 2) == ERROR_SUCCESS && SetDword(u"a", 3) == ERROR_SUCCESS ? 0 : 1;
                     },
                     &said))
        << said;
    struct stat changed {};
    ASSERT_EQ(0, stat(hive.c_str(), &changed));
    alike += read.st_ino == changed.st_ino && read.st_size == changed.st_size &&
             read.st_mtim.tv_sec == changed.st_mtim.tv_sec && read.st_ctim.tv_sec == changed.st_ctim.tv_sec;
    missed += GetDword(u"a") != 3;
  }
  EXPECT_EQ(0, missed);
  EXPECT_LT(0, alike) << "no trial left the file as it was read";
}

// Two processes that hold the registry folder's lock together (shared locks, which another program may take) are
// both named while a change waits for them, and said to hold it.
TEST_F(RegistryWritersTest, AWaitForALockThatTwoProcessesHoldSaysTheyHoldIt) {
  TV_REQUIRE(tvtest::SeesEveryLock(), tvtest::kLocksUnseen);
  tvtest::TempDir dir;
  const std::string lockPath = RegistryWithItsLock(dir);
  int held[2];
  ASSERT_EQ(0, pipe(held));
  // Each holds the lock a second and a half, past the moment the wait is said.
  std::vector<std::unique_ptr<tvtest::StartedChild>> holders;
  for (int i = 0; i < 2; ++i) {
    holders.emplace_back(new tvtest::StartedChild(nullptr, [&] {
      const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
      const char c = 1;
      if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(held[1], &c, 1) != 1) return 1;
      usleep(1500 * 1000);
      return 0;
    }));
    ASSERT_GT(holders.back()->pid(), 0);
    holders.back()->Go();
  }
  char c;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(1, read(held[0], &c, 1));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_SUCCESS, SetDword(u"a", 2));
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string user = " (user " + std::string(getpwuid(geteuid())->pw_name) + ")";
  const std::string first = std::to_string(static_cast<long>(holders[0]->pid())) + user;
  const std::string second = std::to_string(static_cast<long>(holders[1]->pid())) + user;
  const std::string start = "registry: waiting for the lock " + lockPath + ", which processes ";
  EXPECT_TRUE(said == start + first + " and " + second + " hold\n" ||
              said == start + second + " and " + first + " hold\n")
      << said;
  for (auto& holder : holders) {
    std::string holderSaid;
    EXPECT_EQ(0, holder->Wait(&holderSaid)) << holderSaid;
  }
  EXPECT_EQ(2, GetDword(u"a"));
  close(held[0]);
  close(held[1]);
}

// How many values each writer sets, one after the other, again and again: a hive of the size that a program keeps.
constexpr int kNamesOfAWriter = 100;

// The name of a writer's value.
std::u16string ValueName(int writer, int change) {
  const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(change % kNamesOfAWriter);
  return std::u16string(name.begin(), name.end());
}

// Sets that many values of the writer in the registry folder, as a run of its own, each name again and again; before
// it sets a name again it finds there what it set last. Answers 0, or 1 when a change was refused or lost, which it
// says.
int Write(const std::string& folder, int writer, int changes) {
  standin::SetRegistryDirectory(nullptr);
  standin::SetRegistryDirectory(folder.c_str());
  int refused = 0;
  int lost = 0;
  for (int change = 0; change < changes; ++change) {
    const std::u16string name = ValueName(writer, change);
    if (change >= kNamesOfAWriter && GetDword(name) != change - kNamesOfAWriter) ++lost;
    refused += SetDword(name, static_cast<DWORD>(change)) != ERROR_SUCCESS;
  }
  if (refused == 0 && lost == 0) return 0;
  std::fprintf(stderr, "writer %d: %d change(s) refused, %d found lost\n", writer, refused, lost);
  return 1;
}

// Runs the writers at once, each in a process of its own (as the user given for it, or as this process's user);
// checks that none was refused a change and that the hive, read from the folder given, holds every change.
void RunWriters(const std::vector<std::string>& folders, const std::vector<const tvtest::MadeUser*>& users, int changes,
                const std::string& readFrom) {
  std::vector<std::unique_ptr<tvtest::StartedChild>> writers;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string folder = folders[i];
    const int writer = static_cast<int>(i);
    writers.emplace_back(
        new tvtest::StartedChild(users[i], [folder, writer, changes] { return Write(folder, writer, changes); }));
    ASSERT_GT(writers.back()->pid(), 0);
  }
  for (auto& writer : writers) writer->Go();
  for (size_t i = 0; i < writers.size(); ++i) {
    std::string said;
    EXPECT_EQ(0, writers[i]->Wait(&said)) << "writer " << i << " said:\n" << said;
  }
  standin::SetRegistryDirectory(nullptr);
  standin::SetRegistryDirectory(readFrom.c_str());
  int lost = 0;
  std::u16string first;
  for (size_t i = 0; i < writers.size(); ++i) {
    for (int change = changes > kNamesOfAWriter ? changes - kNamesOfAWriter : 0; change < changes; ++change) {
      if (GetDword(ValueName(static_cast<int>(i), change)) == change) continue;
      if (lost++ == 0) first = ValueName(static_cast<int>(i), change);
    }
  }
  EXPECT_EQ(0, lost) << "changes told kept, then lost; the first: " << std::string(first.begin(), first.end());
}

// Two writers through each of two registry folders whose hive files link to one file: they take one lock, that of
// the folder where the file is, and every change is kept.
TEST_F(RegistryWritersTest, WritersThroughTwoFoldersLinkingOneHiveLoseNothing) {
  tvtest::TempDir dir("/dev/shm");
  ASSERT_FALSE(dir.path().empty());
  const std::string shared = dir.path() + "/shared", one = dir.path() + "/one", two = dir.path() + "/two";
  for (const std::string& folder : {shared, one, two}) ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_TRUE(tvtest::WriteText(shared + "/HKEY_CURRENT_USER.txt", ""));
  ASSERT_EQ(0, symlink("../shared/HKEY_CURRENT_USER.txt", (one + "/HKEY_CURRENT_USER.txt").c_str()));
  ASSERT_EQ(0, symlink((shared + "/HKEY_CURRENT_USER.txt").c_str(), (two + "/HKEY_CURRENT_USER.txt").c_str()));
  RunWriters({one, one, two, two}, {nullptr, nullptr, nullptr, nullptr}, Scaled(300), shared);
}

// Ten writers at once, half of them as the administrator and half as the user whose folder it is (where a user can
// be made), each making a thousand changes: each waits its turn, none is refused, and nothing is lost. The kernel
// hands a lock that is let go to any of its waiters, so a wait lasts a number of turns that fit in the bound: a
// sanitized build, whose changes take many times longer, runs four writers, which take as many turns in it.
TEST_F(RegistryWritersTest, TenWritersOfTwoUsersEachGetTheirTurnAndLoseNothing) {
  tvtest::MadeUser user;
  if (geteuid() == 0) TV_REQUIRE_MADE_USER(user);
  tvtest::TempDir dir("/dev/shm");
  ASSERT_FALSE(dir.path().empty());
  const std::string folder = dir.path() + "/registry";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  if (geteuid() == 0) {
    ASSERT_TRUE(user.Give(dir.path()));
    ASSERT_TRUE(user.Give(folder));
  }
  const int writers = kSlowBuild ? 4 : 10;
  std::vector<const tvtest::MadeUser*> users;
  for (int i = 0; i < writers; ++i) users.push_back(geteuid() == 0 && i % 2 == 1 ? &user : nullptr);
  RunWriters(std::vector<std::string>(writers, folder), users, Scaled(1000), folder);
}

// Whether /proc/locks shows a process waiting for a lock on the file of that inode.
bool SomeoneWaitsFor(ino_t inode) {
  bool waits = false;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  char line[256];
  const std::string file = ":" + std::to_string(static_cast<unsigned long long>(inode)) + " ";
  while (std::fgets(line, sizeof(line), locks) != nullptr) {
    const std::string text = line;
    waits |= text.find("->") != std::string::npos && text.find(file) != std::string::npos;
  }
  std::fclose(locks);
  return waits;
}

// A run that holds the registry folder's lock until another run waits for it, then lets go of it and takes it again
// at once, again and again, does not keep the waiter from its turn: the waiter sleeps in the kernel until the lock
// is let go, and its change is kept, not refused at the bound.
TEST_F(RegistryWritersTest, AWaiterGetsItsTurnFromARunThatTakesTheLockAgainAtOnce) {
  TV_REQUIRE(tvtest::SeesEveryLock(), tvtest::kLocksUnseen);
  tvtest::TempDir dir("/dev/shm");
  ASSERT_FALSE(dir.path().empty());
  const std::string folder = dir.path();
  // Set by the test once the waiter is done; the busy run stops then.
  auto* done = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(MAP_FAILED, static_cast<void*>(done));
  new (done) std::atomic<int>(0);
  int started[2];
  ASSERT_EQ(0, pipe(started));
  tvtest::StartedChild busy(nullptr, [folder, done, &started] {
    standin_internal::LockedFolder locked;
    locked.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (locked.fd < 0 || fstat(locked.fd, &locked.st) != 0) return 1;
    locked.path = folder;
    locked.speaker = "registry";
    locked.guarded = "the registry";
    locked.mark = ".tavrin-unsaved-";
    std::string reason;
    int lock = standin_internal::TakeFolderLock(locked, true, &reason);
    struct stat lockFile;
    const char c = 1;
    if (lock < 0 || fstat(lock, &lockFile) != 0 || write(started[1], &c, 1) != 1) return 2;
    while (done->load() == 0) {
      if (!SomeoneWaitsFor(lockFile.st_ino)) {
        usleep(1000);
        continue;
      }
      standin_internal::ReleaseFolderLock(lock);
      lock = standin_internal::TakeFolderLock(locked, true, &reason);
      if (lock < 0) return 3;
    }
    standin_internal::ReleaseFolderLock(lock);
    return 0;
  });
  ASSERT_GT(busy.pid(), 0);
  busy.Go();
  char c;
  ASSERT_EQ(1, read(started[0], &c, 1));
  std::string said;
  const int waiter = tvtest::RunInChild(
      [folder] {
        standin::SetRegistryDirectory(nullptr);
        standin::SetRegistryDirectory(folder.c_str());
        return SetDword(u"waiter", 1) == ERROR_SUCCESS ? 0 : 1;
      },
      &said);
  done->store(1);
  std::string busySaid;
  EXPECT_EQ(0, busy.Wait(&busySaid)) << busySaid;
  EXPECT_EQ(0, waiter) << said;
  munmap(done, sizeof(std::atomic<int>));
  close(started[0]);
  close(started[1]);
}

// While a thread waits for the registry folder's lock, which another process holds, a read of a value already
// loaded in another thread of the process answers at once: the writer waits before it takes the process's lock.
TEST_F(RegistryWritersTest, AWriteThatWaitsForAnotherProcessBlocksNoReadOfAnotherThread) {
  TV_REQUIRE(tvtest::SeesEveryLock(), tvtest::kLocksUnseen);
  tvtest::TempDir dir;
  const std::string lockPath = RegistryWithItsLock(dir);
  struct stat lockFile {};
  ASSERT_EQ(0, stat(lockPath.c_str(), &lockFile));

  // The other process holds the lock until told to let go.
  int held[2], release[2];
  ASSERT_EQ(0, pipe(held));
  ASSERT_EQ(0, pipe(release));
  tvtest::StartedChild holder(nullptr, [&] {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    char c = 1;
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(held[1], &c, 1) != 1) return 1;
    return read(release[0], &c, 1) >= 0 ? 0 : 1;
  });
  ASSERT_GT(holder.pid(), 0);
  holder.Go();
  char c;
  ASSERT_EQ(1, read(held[0], &c, 1));

  std::atomic<bool> written{false};
  LONG writeResult = ERROR_SUCCESS;
  std::thread writer([&] {
    writeResult = SetDword(u"b", 2);
    written = true;
  });
  // The writer waits for the lock in the kernel, where /proc/locks shows it.
  bool waits = false;
  for (int look = 0; look < 10000 && !waits && !written; ++look) {
    waits = SomeoneWaitsFor(lockFile.st_ino);
    if (!waits) usleep(1000);
  }
  EXPECT_TRUE(waits) << "the writer was not seen waiting for the lock";
  EXPECT_EQ(1, GetDword(u"a"));
  EXPECT_FALSE(written) << "the read answered only once the write had ended";

  ASSERT_EQ(1, write(release[1], &c, 1));
  writer.join();
  std::string said;
  EXPECT_EQ(0, holder.Wait(&said)) << said;
  EXPECT_EQ(ERROR_SUCCESS, writeResult);
  EXPECT_EQ(2, GetDword(u"b"));
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

}  // namespace
