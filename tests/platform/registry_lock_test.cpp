// The registry folder's lock between runs started at the same moment, as users and the administrator start the
// program: over a lock file that an earlier run as the administrator left in a user's folder, every run that is
// told its change was kept finds it in the hive, and a run that cannot see which processes hold locks (in a PID
// namespace of its own) never replaces a lock that another run holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform_test_util.h"
#include "standin/registry.h"

namespace {

// How a run is started.
enum class RunAs {
  kAdministrator,      // as root
  kOwner,              // as the user who owns the registry folder
  kOwnerInOwnSandbox,  // as that user, in a PID namespace and /proc of its own (unshare --pid --fork --mount-proc)
};

// What a racer answers when it could not be started as asked.
constexpr int kNoSandbox = 120;

LONG SetValue(const std::u16string& name, const std::u16string& text) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

// Takes the user and group of the unprivileged user; false when it cannot.
bool BecomeTheOwner() {
  const gid_t group = tvtest::kUnprivilegedUser;
  return setgroups(1, &group) == 0 && setgid(tvtest::kUnprivilegedUser) == 0 &&
         setuid(tvtest::kUnprivilegedUser) == 0;
}

// Goes into a PID namespace of its own with a /proc of that namespace that no other process sees, as
// `unshare --pid --fork --mount-proc` starts a program: this process only waits for its one child, the first
// process of the namespace, which answers true. False (in that child) when the machine does not allow it.
bool EnterOwnSandbox() {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
  const pid_t inner = fork();
  if (inner < 0) return false;
  if (inner > 0) {
    int status = 0;
    if (waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) _exit(126);
    _exit(WEXITSTATUS(status));
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// The start of the trials, shared by the racers and the test: the number of the trial to run, which a racer
// waits on as a futex, so that one wake starts every racer at the same moment, and the racers that run it (one
// bit each). kStop ends them.
struct StartingLine {
  std::atomic<int32_t> trial{-1};
  std::atomic<uint32_t> racers{0};
};
constexpr int32_t kStop = -2;

StartingLine* NewStartingLine() {
  void* shared = mmap(nullptr, sizeof(StartingLine), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? nullptr : new (shared) StartingLine;
}

void Announce(StartingLine* line, int32_t trial, uint32_t racers) {
  line->racers.store(racers);
  line->trial.store(trial);
  syscall(SYS_futex, reinterpret_cast<int32_t*>(&line->trial), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until the line announces a trial other than the one before.
int32_t AwaitTrial(StartingLine* line, int32_t before) {
  for (;;) {
    const int32_t trial = line->trial.load();
    if (trial != before) return trial;
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&line->trial), FUTEX_WAIT, before, nullptr, nullptr, 0);
  }
}

// A run of the program in a child process of its own, started once for many trials: for each it waits for the
// trial's start, sets its value (the trial's number) in that trial's registry folder, and answers whether it was
// told the change was kept. What it says on standard error goes to a file.
class Racer {
 public:
  Racer(RunAs as, const char16_t* name, int index) : as_(as), name_(name), index_(index) {}
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;
  ~Racer() { Stop(); }
  int index() const { return index_; }

  // Starts the child for the trial folders <base>/<trial>; answers 0, or what the child answered when it could
  // not be started as asked (kNoSandbox, tvtest::kNoUnprivilegedUser), or -1.
  int Start(StartingLine* line, const std::string& base, const std::string& saidFile) {
    saidFile_ = saidFile;
    int answer[2];
    if (line == nullptr || pipe(answer) != 0) return -1;
    const int said = open(saidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fflush(stderr);
    pid_ = said < 0 ? -1 : fork();
    if (pid_ == 0) {
      close(answer[0]);
      dup2(said, 2);
      Serve(line, base, answer[1]);
    }
    if (said >= 0) close(said);
    close(answer[1]);
    answer_ = answer[0];
    return pid_ < 0 ? -1 : Answer();
  }

  // Waits for the answer of the trial started: 0 when told the change was kept, 1 when not, -1 when the racer is
  // gone.
  int Answer() {
    unsigned char result;
    ssize_t n;
    while ((n = read(answer_, &result, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? result : -1;
  }
  std::string Said() const { return tvtest::ReadText(saidFile_); }
  const char16_t* name() const { return name_; }

  // Waits for the child to end (after the line said kStop).
  void Stop() {
    if (answer_ >= 0) close(answer_);
    answer_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  [[noreturn]] void Serve(StartingLine* line, const std::string& base, int answer) {
    unsigned char ready = 0;
    if (as_ == RunAs::kOwnerInOwnSandbox && !EnterOwnSandbox()) ready = kNoSandbox;
    if (ready == 0 && as_ != RunAs::kAdministrator && !BecomeTheOwner()) ready = tvtest::kNoUnprivilegedUser;
    if (write(answer, &ready, 1) != 1 || ready != 0) _exit(0);
    // The child ends here whatever happens: an exception that left it would go on into the test program.
    try {
      for (int32_t trial = AwaitTrial(line, -1); trial != kStop; trial = AwaitTrial(line, trial)) {
        if (!(line->racers.load() & (1u << index_))) continue;
        const std::string folder = base + "/" + std::to_string(trial);
        const std::string number = std::to_string(trial);
        standin::SetRegistryDirectory(folder.c_str());
        const unsigned char result =
            SetValue(name_, std::u16string(number.begin(), number.end())) == ERROR_SUCCESS ? 0 : 1;
        if (write(answer, &result, 1) != 1) break;
      }
    } catch (...) {
      _exit(tvtest::kChildThrew);
    }
    _exit(0);
  }

  RunAs as_;
  const char16_t* name_;
  int index_;
  pid_t pid_ = -1;
  int answer_ = -1;
  std::string saidFile_;
};

class RegistryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TV_REQUIRE_ROOT("only the administrator's run leaves a lock of another user");
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(dir_.path()));
    line_ = NewStartingLine();
    ASSERT_NE(nullptr, line_);
  }
  void TearDown() override {
    if (line_ == nullptr) return;
    Announce(line_, kStop, 0);
    racers_.clear();
    munmap(line_, sizeof(StartingLine));
  }

  // The registry folder of a trial, made anew for the user with the lock file that an earlier run as the
  // administrator left in it.
  std::string FolderWithALockLeft(int trial) {
    const std::string folder = dir_.path() + "/" + std::to_string(trial);
    if (mkdir(folder.c_str(), 0700) != 0 || !tvtest::GiveToUnprivilegedUser(folder) ||
        !tvtest::WriteText(folder + "/.lock", "") || chmod((folder + "/.lock").c_str(), 0600) != 0) {
      ADD_FAILURE() << "cannot make " << folder;
    }
    return folder;
  }

  // Starts a racer that sets the value of that name; nullptr, with why in *why (kNoSandbox,
  // tvtest::kNoUnprivilegedUser, or -1), when it cannot be started as asked.
  Racer* StartRacer(RunAs as, const char16_t* name, int* why) {
    const int index = static_cast<int>(racers_.size());
    racers_.emplace_back(new Racer(as, name, index));
    *why = racers_.back()->Start(line_, dir_.path(), dir_.path() + "/said" + std::to_string(index));
    return *why == 0 ? racers_.back().get() : nullptr;
  }

  // Runs that many trials of the racers started together (a fifth of them under the sanitizers, enough to run
  // every path there, while the plain build's trials catch the races), each over a lock left before, from trial
  // number first on; checks that every racer told that its change was kept finds it in the hive, and with
  // mustKeep that every racer was told so.
  void RaceTrials(const std::vector<Racer*>& racers, int first, int trials, bool mustKeep) {
    if (tvtest::kSanitized) trials /= 5;
    int lost = 0;
    int refused = 0;
    std::string example;
    for (int trial = first; trial < first + trials; ++trial) {
      const std::string folder = FolderWithALockLeft(trial);
      uint32_t running = 0;
      for (const Racer* racer : racers) running |= 1u << racer->index();
      Announce(line_, trial, running);
      std::vector<int> results;
      for (Racer* racer : racers) results.push_back(racer->Answer());
      const std::string hive = tvtest::ReadText(folder + "/HKEY_CURRENT_USER.txt");
      for (size_t i = 0; i < racers.size(); ++i) {
        const std::u16string name = racers[i]->name();
        const std::string line =
            "\"" + std::string(name.begin(), name.end()) + "\"=sz:\"" + std::to_string(trial) + "\"";
        const bool wasLost = results[i] == 0 && hive.find(line) == std::string::npos;
        const bool wasRefused = results[i] != 0 && mustKeep;
        lost += wasLost;
        refused += wasRefused;
        if ((wasLost || wasRefused) && example.empty()) {
          example = "trial " + std::to_string(trial) + ", racer " + std::to_string(i) + " answered " +
                    std::to_string(results[i]) + "; the hive:\n" + hive + "it said:\n" + racers[i]->Said();
        }
      }
    }
    EXPECT_EQ(0, lost) << "changes told kept, then lost; the first: " << example;
    EXPECT_EQ(0, refused) << "changes refused; the first: " << example;
  }

  tvtest::TempDir dir_{"/dev/shm"};
  StartingLine* line_ = nullptr;
  std::vector<std::unique_ptr<Racer>> racers_;
};

// Runs of the owner started together over a lock left by the administrator each keep their change: the lock file
// is replaced once between them, and none is refused. So does a run as the administrator beside them, which may
// still use the old lock file.
TEST_F(RegistryLockTest, RunsOverALockLeftByTheAdministratorEachKeepTheirChange) {
  TV_REQUIRE(tvtest::SeesEveryLock(), tvtest::kLocksUnseen);
  int why = 0;
  Racer* owner1 = StartRacer(RunAs::kOwner, u"a", &why);
  Racer* owner2 = owner1 ? StartRacer(RunAs::kOwner, u"b", &why) : nullptr;
  Racer* owner3 = owner2 ? StartRacer(RunAs::kOwner, u"c", &why) : nullptr;
  Racer* owner4 = owner3 ? StartRacer(RunAs::kOwner, u"d", &why) : nullptr;
  Racer* administrator = owner4 ? StartRacer(RunAs::kAdministrator, u"r", &why) : nullptr;
  TV_REQUIRE_UNPRIVILEGED_USER(why);
  ASSERT_NE(nullptr, administrator) << why;
  RaceTrials({owner1, owner2, owner3, owner4}, 0, 400, true);
  RaceTrials({owner1, administrator, owner2}, 1000, 200, true);
}

// A run that cannot see which processes hold locks (in a PID namespace of its own, with its own /proc, where the
// locks of the other processes do not show) never replaces the lock file left by a run as another user: that run
// may hold it. It refuses its change at once, saying why; nothing another run was told was kept is lost.
TEST_F(RegistryLockTest, RunThatCannotSeeTheHoldersOfLocksNeverReplacesOne) {
  int why = 0;
  Racer* sandboxed = StartRacer(RunAs::kOwnerInOwnSandbox, u"s", &why);
  TV_REQUIRE(why != kNoSandbox, "a PID namespace and a /proc of its own for a process (unshare)");
  TV_REQUIRE_UNPRIVILEGED_USER(why);
  Racer* administrator = sandboxed ? StartRacer(RunAs::kAdministrator, u"r", &why) : nullptr;
  ASSERT_NE(nullptr, administrator) << why;

  // The lock held by this process, as by a run as the administrator that is writing the hive.
  const std::string folder = FolderWithALockLeft(0);
  const std::string lockPath = folder + "/.lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  struct stat before {};
  ASSERT_EQ(0, stat(lockPath.c_str(), &before));
  Announce(line_, 0, 1u << sandboxed->index());
  EXPECT_EQ(1, sandboxed->Answer());
  close(held);
  EXPECT_EQ("registry: cannot save " + folder +
                "/HKEY_CURRENT_USER.txt: another run, as another user, may hold the registry: its lock " + lockPath +
                " is theirs, and which processes hold locks cannot be seen from this one (if no such run is left, "
                "remove the lock file); the change is not kept\n",
            sandboxed->Said());
  struct stat after {};
  ASSERT_EQ(0, stat(lockPath.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Started together with a run as the administrator, over a lock that it may take at any moment.
  RaceTrials({administrator, sandboxed}, 1, 200, false);
}

}  // namespace
