// The registry's hive files as a person keeps them: a file edited by hand stays as it was written (comments,
// blank lines, order, mode, owner, a link), a change touches only its own line, a write that changes nothing
// writes nothing, a write that cannot be saved is said and leaves nothing behind, and what an interrupted write
// left is cleaned away on the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform_test_util.h"
#include "registry_hive.h"
#include "registry_values.h"
#include "standin/registry.h"

namespace {

const char16_t kLanguages[] = u"Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages";

// A hive file as a person writes it: a comment of their own, blank lines, keys out of order, indentation, a key
// with a second section, and no line break after its last line.
const char kHandWritten[] =
    "# my settings, kept by hand\n"
    "\n"
    "[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
    "; 1: take langid\n"
    "\"nChooseLan\"=sz:\"1\"\n"
    "   \"langid\"=sz:\"49016\"\r\n"
    "\n"
    "\n"
    "[Software\\Other]\n"
    "\"n\"=dword:2a\n"
    "[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
    "\"extra\"=sz:\"kept\"";

class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    standin::SetRegistryDirectory(dir_.path().c_str());
  }
  void TearDown() override { standin::SetRegistryDirectory(nullptr); }

  // A new start: the registry forgets what it holds in memory and reads its files again.
  void Restart() {
    standin::SetRegistryDirectory(nullptr);
    standin::SetRegistryDirectory(dir_.path().c_str());
  }
  std::string HivePath() const { return dir_.path() + "/HKEY_CURRENT_USER.txt"; }

  tvtest::TempDir dir_;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST_F(RegistryFileTest, StartThatChangesNothingWritesNothing) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, chmod(HivePath().c_str(), 0644));
  const struct stat before = StatOf(HivePath());

  // What a start in English does: it reads the choice and writes back the same texts.
  EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(u"kept", tvtest::GetRegistryString(kLanguages, u"extra"));
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49016"));
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"NCHOOSELAN", u"1"));
  Restart();
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"extra", u"kept"));

  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
  const struct stat after = StatOf(HivePath());
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
  EXPECT_EQ(0644u, after.st_mode & 07777);
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));
}

TEST_F(RegistryFileTest, ChangeRewritesOnlyItsOwnLine) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, chmod(HivePath().c_str(), 0644));

  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49001d"));
  // The changed line keeps its indentation and its line break.
  std::string expected = kHandWritten;
  expected.replace(expected.find("\"langid\"=sz:\"49016\""), 19, "\"langid\"=sz:\"49001d\"");
  EXPECT_EQ(expected, tvtest::ReadText(HivePath()));
  EXPECT_EQ(0644u, StatOf(HivePath()).st_mode & 07777);

  // A new value follows the last line of its key's last section; a new key comes at the end.
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"added", u"new"));
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(u"Software\\Fresh", u"v", u"1"));
  expected += "\n\"added\"=sz:\"new\"\n\n[Software\\Fresh]\n\"v\"=sz:\"1\"\n";
  EXPECT_EQ(expected, tvtest::ReadText(HivePath()));

  // Another start reads the same values.
  Restart();
  EXPECT_EQ(u"49001d", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(u"new", tvtest::GetRegistryString(kLanguages, u"added"));
  EXPECT_EQ(u"kept", tvtest::GetRegistryString(kLanguages, u"extra"));
  EXPECT_EQ(u"1", tvtest::GetRegistryString(u"Software\\Fresh", u"v"));
}

TEST_F(RegistryFileTest, LinkStaysALinkAndTheFileItPointsToChanges) {
  tvtest::TempDir elsewhere;
  const std::string target = elsewhere.path() + "/my-registry.txt";
  ASSERT_TRUE(tvtest::WriteText(target, kHandWritten));
  ASSERT_EQ(0, symlink(target.c_str(), HivePath().c_str()));

  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  EXPECT_TRUE(S_ISLNK(StatOf(HivePath()).st_mode));
  EXPECT_NE(std::string::npos, tvtest::ReadText(target).find("\"langid\"=sz:\"49014\""));
  EXPECT_EQ(0u, tvtest::ReadText(target).find("# my settings, kept by hand\n"));
  // The lock taken is that of the folder where the file is.
  EXPECT_EQ((std::vector<std::string>{".lock", "my-registry.txt"}), tvtest::ListDir(elsewhere.path()));
  Restart();
  EXPECT_EQ(u"49014", tvtest::GetRegistryString(kLanguages, u"langid"));
}

TEST_F(RegistryFileTest, OwnerIsKept) {
  TV_REQUIRE_ROOT("only the administrator can give a file to another user");
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, chown(HivePath().c_str(), 4321, 4322));
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  const struct stat after = StatOf(HivePath());
  EXPECT_EQ(4321u, after.st_uid);
  EXPECT_EQ(4322u, after.st_gid);
}

// Runs a write in a child process that is stopped in the middle of writing (its files may not grow beyond a few
// bytes, and going beyond ends it), as a crash or a power cut would stop it; answers the name of the temporary
// file it left in the folder ("" when none).
std::string WriteCutShort(const std::string& folder) {
  std::string said;
  tvtest::RunInChild(
      [&folder] {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        struct rlimit limit {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        standin::SetRegistryDirectory(folder.c_str());
        tvtest::SetRegistryString(kLanguages, u"langid", u"49001d");
        return 0;
      },
      &said);
  for (const std::string& name : tvtest::ListDir(folder)) {
    if (name != ".lock" && name != "HKEY_CURRENT_USER.txt") return name;
  }
  return std::string();
}

TEST_F(RegistryFileTest, InterruptedWritesAreCleanedOnTheNextStart) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  // The temporary file is named by a leading dot, the hive file's name, a fixed mark and six letters or digits.
  const std::string temporary = WriteCutShort(dir_.path());
  ASSERT_EQ(".HKEY_CURRENT_USER.txt.", temporary.substr(0, 23)) << "the write was not cut short";
  ASSERT_GT(temporary.size(), 23u + 6u);
  const std::string mark = temporary.substr(22, temporary.size() - 22 - 6);
  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));

  // What the person keeps beside the hives is theirs, whatever its name; what the cut write left goes.
  const std::vector<std::string> mine = {"HKEY_CURRENT_USER.txt.backup", "HKEY_CURRENT_USER.txt.before",
                                         "HKEY_CURRENT_USER.txt.orig12", "HKEY_CURRENT_USER.txt.a1B2c3",
                                         "HKEY_LOCAL_MACHINE.txt.Zz9yY8", "notes.txt.a1B2c3"};
  for (const std::string& name : mine) ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/" + name, "mine"));
  // Files with the temporary mark that are not the user's own regular files stay too.
  const std::string markedFolder = ".HKEY_CLASSES_ROOT.txt" + mark + "Folder";
  const std::string markedLink = ".HKEY_CLASSES_ROOT.txt" + mark + "Link00";
  ASSERT_EQ(0, mkdir((dir_.path() + "/" + markedFolder).c_str(), 0700));
  ASSERT_EQ(0, symlink(HivePath().c_str(), (dir_.path() + "/" + markedLink).c_str()));
  // A hive that is a link: the folder it points into is the person's, and nothing there is removed.
  tvtest::TempDir elsewhere;
  ASSERT_TRUE(tvtest::WriteText(elsewhere.path() + "/machine.txt", "[Software]\n"));
  ASSERT_TRUE(tvtest::WriteText(elsewhere.path() + "/machine.txt.a1B2c3", "mine"));
  ASSERT_TRUE(tvtest::WriteText(elsewhere.path() + "/.machine.txt" + mark + "a1B2c3", "x"));
  ASSERT_EQ(0, symlink((elsewhere.path() + "/machine.txt").c_str(),
                       (dir_.path() + "/HKEY_LOCAL_MACHINE.txt").c_str()));
  const std::vector<std::string> before = tvtest::ListDir(elsewhere.path());

  Restart();
  EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
  std::vector<std::string> expected = mine;
  expected.insert(expected.end(), {".lock", "HKEY_CURRENT_USER.txt", "HKEY_LOCAL_MACHINE.txt", markedFolder,
                                   markedLink});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, tvtest::ListDir(dir_.path()));
  EXPECT_EQ(before, tvtest::ListDir(elsewhere.path()));
  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
}

TEST_F(RegistryFileTest, TemporaryFileOfAnotherUserIsLeftAlone) {
  TV_REQUIRE_ROOT("only the administrator can give a file to another user");
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  const std::string temporary = WriteCutShort(dir_.path());
  ASSERT_FALSE(temporary.empty()) << "the write was not cut short";
  ASSERT_EQ(0, chown((dir_.path() + "/" + temporary).c_str(), 4321, 4321));
  const std::vector<std::string> left = tvtest::ListDir(dir_.path());
  Restart();
  EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(left, tvtest::ListDir(dir_.path()));
}

// Runs a write in a child process whose files may not grow beyond a few bytes, as on a full disk; answers
// whether the write failed with ERROR_CANTWRITE, and what it said on standard error.
bool WriteFailsOnFullDisk(const std::string& folder, std::string* said) {
  return tvtest::RunInChild(
             [&folder] {
               signal(SIGXFSZ, SIG_IGN);
               struct rlimit limit {16, 16};
               setrlimit(RLIMIT_FSIZE, &limit);
               standin::SetRegistryDirectory(folder.c_str());
               const LONG rc = tvtest::SetRegistryString(kLanguages, u"langid", u"49001d");
               return rc == ERROR_CANTWRITE ? 0 : 1;
             },
             said) == 0;
}

TEST_F(RegistryFileTest, WriteThatCannotBeSavedIsSaidAndLeavesNothing) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  std::string said;
  EXPECT_TRUE(WriteFailsOnFullDisk(dir_.path(), &said));
  EXPECT_NE(std::string::npos, said.find("registry: cannot save " + HivePath() + ": File too large")) << said;
  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));

  // A registry folder that cannot be made is said the same way.
  ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/file", "not a folder"));
  standin::SetRegistryDirectory((dir_.path() + "/file/registry").c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_CANTWRITE, tvtest::SetRegistryString(kLanguages, u"langid", u"49001d"));
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("registry: cannot save " + dir_.path() +
                "/file/registry/HKEY_CURRENT_USER.txt: the folder cannot be made: Not a directory; the change is "
                "not kept\n",
            said);
}

// The permission cases run as a user without privileges (the administrator reads and writes any file): the
// registry folder is given to that user, and each step is a child process of that user, a start of its own.
class RegistryPermissionTest : public RegistryFileTest {
 protected:
  void SetUp() override {
    RegistryFileTest::SetUp();
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(dir_.path()));
  }
  // Writes a hive file of the unprivileged user with this mode, in place of the one there (which a run as that
  // user may not be allowed to write).
  void PutHive(const std::string& text, mode_t mode) {
    unlink(HivePath().c_str());
    ASSERT_TRUE(tvtest::WriteText(HivePath(), text));
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(HivePath()));
    ASSERT_EQ(0, chmod(HivePath().c_str(), mode));
  }
  // Runs a start of the program as the unprivileged user: body answers 0 when every check held, else the number
  // of the first that failed. Answers that number; *said gets what the start said on standard error.
  int Start(const std::function<int()>& body, std::string* said) {
    said->clear();
    const std::string folder = dir_.path();
    int result = tvtest::RunUnprivileged(
        [&] {
          standin::SetRegistryDirectory(nullptr);
          standin::SetRegistryDirectory(folder.c_str());
          return body();
        },
        said);
    if (result == tvtest::kNoUnprivilegedUser) skipped_ = true;
    return result;
  }
  bool skipped_ = false;
};

#define TV_SKIP_WITHOUT_UNPRIVILEGED_USER() TV_REQUIRE_UNPRIVILEGED_USER(skipped_ ? ::tvtest::kNoUnprivilegedUser : 0)

// A hive that cannot be read is kept under a copy name before it is first replaced; the file written in its place
// can be read by the next start, and a copy kept before is never replaced.
TEST_F(RegistryPermissionTest, UnreadableHiveIsKeptAndTheNewOneCanBeRead) {
  const std::string original = "[Software\\Mine]\n\"v\"=sz:\"unreadable\"\n";
  PutHive(original, 0200);
  const ino_t unreadable = StatOf(HivePath()).st_ino;
  ASSERT_TRUE(tvtest::WriteText(HivePath() + ".bak", "a copy kept before"));
  ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(HivePath() + ".bak"));
  std::string said;
  int failed = Start(
      [] {
        if (tvtest::GetRegistryString(kLanguages, u"langid") != u"<no key>") return 1;
        return tvtest::SetRegistryString(kLanguages, u"langid", u"49014") == ERROR_SUCCESS ? 0 : 2;
      },
      &said);
  TV_SKIP_WITHOUT_UNPRIVILEGED_USER();
  EXPECT_EQ(0, failed);
  EXPECT_EQ("registry: " + HivePath() + " cannot be read: Permission denied; its values are not used, and it is "
                "kept as " + HivePath() + ".bak.1 when the hive is next written\n",
            said);
  EXPECT_EQ("a copy kept before", tvtest::ReadText(HivePath() + ".bak"));
  // The copy is the file as it was, still unreadable; its owner reads it once they allow themselves to.
  EXPECT_EQ(unreadable, StatOf(HivePath() + ".bak.1").st_ino);
  EXPECT_EQ(0200u, StatOf(HivePath() + ".bak.1").st_mode & 07777);
  ASSERT_EQ(0, chmod((HivePath() + ".bak.1").c_str(), 0600));
  EXPECT_EQ(original, tvtest::ReadText(HivePath() + ".bak.1"));
  EXPECT_EQ(0600u, StatOf(HivePath()).st_mode & 07777);

  // The next start reads what this one wrote, and keeps no copy of it.
  failed = Start(
      [] {
        if (tvtest::GetRegistryString(kLanguages, u"langid") != u"49014") return 1;
        return tvtest::SetRegistryString(kLanguages, u"langid", u"49016") == ERROR_SUCCESS ? 0 : 2;
      },
      &said);
  EXPECT_EQ(0, failed);
  EXPECT_EQ("", said);
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.bak",
                                      "HKEY_CURRENT_USER.txt.bak.1"}),
            tvtest::ListDir(dir_.path()));
  EXPECT_EQ("a copy kept before", tvtest::ReadText(HivePath() + ".bak"));
  EXPECT_EQ(original, tvtest::ReadText(HivePath() + ".bak.1"));
}

// A hive whose owner took the write permission away is left as it is, also one its owner cannot read; that a
// change is not kept is said once.
TEST_F(RegistryPermissionTest, ReadOnlyHiveIsLeftAsItIs) {
  struct Case {
    mode_t mode;
    const char* readProblem;
  } cases[] = {{0444, ""}, {0400, ""}, {0000, " cannot be read: Permission denied; its values are not used\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PutHive(kHandWritten, c.mode);
    const struct stat before = StatOf(HivePath());
    const bool readable = c.mode != 0;
    std::string said;
    int failed = Start(
        [&] {
          if (readable && tvtest::GetRegistryString(kLanguages, u"langid") != u"49016") return 1;
          if (tvtest::SetRegistryString(kLanguages, u"langid", u"49014") != ERROR_ACCESS_DENIED) return 2;
          if (tvtest::SetRegistryString(u"Software\\New", u"v", u"1") != ERROR_ACCESS_DENIED) return 3;
          if (readable && tvtest::GetRegistryString(kLanguages, u"langid") != u"49016") return 4;
          return 0;
        },
        &said);
    TV_SKIP_WITHOUT_UNPRIVILEGED_USER();
    EXPECT_EQ(0, failed);
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(c.mode));
    std::string expected = *c.readProblem ? "registry: " + HivePath() + c.readProblem : std::string();
    expected += "registry: cannot save " + HivePath() + ": the file is read-only (mode " + mode +
                "); changes to it are not kept\n";
    EXPECT_EQ(expected, said);
    const struct stat after = StatOf(HivePath());
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    ASSERT_EQ(0, chmod(HivePath().c_str(), 0400));
    EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));
  }
}

// A run as the administrator (or with sudo keeping HOME) leaves nothing that blocks the folder's owner: what it
// makes (the lock, a hive file, the registry folder and its parents) is the owner's, and a lock file that an
// earlier such run left unreadable is replaced. The owner's next start changes a value and clears away what a
// write of theirs that was cut short left.
TEST_F(RegistryPermissionTest, RunAsTheAdministratorLeavesNothingThatBlocksTheOwner) {
  TV_REQUIRE_ROOT("only the administrator's run leaves files of another user");
  struct Case {
    const char* registry;  // below the owner's folder; the administrator's run makes it when it is missing
    bool made;             // the owner made the registry folder, and a hive file in it, before the run
    bool lockLeftBefore;   // a lock file of the administrator's own, mode 0600, is there before the run
  } cases[] = {{"registry", true, false}, {"home/.config/tavrin/registry", false, false}, {"registry", true, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registry) + (c.lockLeftBefore ? ", with a lock left before" : ""));
    if (c.lockLeftBefore && !tvtest::SeesEveryLock()) {
      if (tvtest::UnderCI()) ADD_FAILURE() << "this test needs " << tvtest::kLocksUnseen << ", which CI must give it";
      std::printf("not run with a lock left before: this test needs %s\n", tvtest::kLocksUnseen);
      continue;
    }
    const std::string owners = dir_.path() + "/case" + std::to_string(++n);
    ASSERT_EQ(0, mkdir(owners.c_str(), 0700));
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(owners));
    const std::string registry = owners + "/" + c.registry;
    if (c.made) {
      ASSERT_EQ(0, mkdir(registry.c_str(), 0700));
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(registry));
      ASSERT_TRUE(tvtest::WriteText(registry + "/HKEY_CURRENT_USER.txt", kHandWritten));
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(registry + "/HKEY_CURRENT_USER.txt"));
    }
    if (c.lockLeftBefore) {
      ASSERT_TRUE(tvtest::WriteText(registry + "/.lock", ""));
      ASSERT_EQ(0, chmod((registry + "/.lock").c_str(), 0600));
    }

    // The administrator's run.
    std::string said;
    ASSERT_EQ(0, tvtest::RunInChild(
                     [&] {
                       standin::SetRegistryDirectory(registry.c_str());
                       return tvtest::SetRegistryString(kLanguages, u"langid", u"49014") == ERROR_SUCCESS ? 0 : 1;
                     },
                     &said))
        << said;
    EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), StatOf(registry + "/HKEY_CURRENT_USER.txt").st_uid);
    if (!c.lockLeftBefore) {
      EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), StatOf(registry + "/.lock").st_uid);
      for (std::string folder = registry; folder != owners; folder = folder.substr(0, folder.rfind('/'))) {
        EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), StatOf(folder).st_uid) << folder;
        EXPECT_EQ(static_cast<gid_t>(tvtest::kUnprivilegedUser), StatOf(folder).st_gid) << folder;
      }
    }
    // What a write of the owner's that was cut short left.
    const std::string leftOver = registry + "/.HKEY_CURRENT_USER.txt.tavrin-unsaved-a1B2c3";
    ASSERT_TRUE(tvtest::WriteText(leftOver, "[Software"));
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(leftOver));

    // The owner's start.
    int failed = tvtest::RunUnprivileged(
        [&] {
          standin::SetRegistryDirectory(registry.c_str());
          if (tvtest::GetRegistryString(kLanguages, u"langid") != u"49014") return 1;
          if (tvtest::SetRegistryString(kLanguages, u"langid", u"49016") != ERROR_SUCCESS) return 2;
          if (tvtest::SetRegistryString(u"Software\\New", u"v", u"1") != ERROR_SUCCESS) return 3;
          return 0;
        },
        &said);
    TV_REQUIRE_UNPRIVILEGED_USER(failed);
    EXPECT_EQ(0, failed);
    EXPECT_EQ("", said);
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(registry));
    const std::string hive = tvtest::ReadText(registry + "/HKEY_CURRENT_USER.txt");
    EXPECT_NE(std::string::npos, hive.find("\"langid\"=sz:\"49016\"")) << hive;
  }
}

// A lock that a run as the administrator left is not replaced while some process holds it: that run may be
// writing the hive, and the owner's change would be lost under its rename. The change waits a bounded time, says
// which process holds the lock, and is refused with that reason. Once it is let go, the lock is replaced.
TEST_F(RegistryPermissionTest, ALockLeftByTheAdministratorIsNotReplacedWhileItIsHeld) {
  TV_REQUIRE_ROOT("only the administrator's run leaves files of another user");
  TV_REQUIRE(tvtest::SeesEveryLock(), tvtest::kLocksUnseen);
  const std::string registry = dir_.path() + "/registry";
  ASSERT_EQ(0, mkdir(registry.c_str(), 0700));
  ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(registry));
  const std::string lockPath = registry + "/.lock";
  ASSERT_TRUE(tvtest::WriteText(lockPath, ""));
  ASSERT_EQ(0, chmod(lockPath.c_str(), 0600));
  const int held = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  const ino_t before = StatOf(lockPath).st_ino;
  auto change = [&] {
    standin::SetRegistryDirectory(registry.c_str());
    return tvtest::SetRegistryString(kLanguages, u"langid", u"49016") == ERROR_SUCCESS ? 0 : 1;
  };
  std::string said;
  int failed = tvtest::RunUnprivileged(change, &said);
  TV_REQUIRE_UNPRIVILEGED_USER(failed);
  EXPECT_EQ(1, failed);
  const std::string holder = "process " + std::to_string(static_cast<long>(getpid())) + " (user root)";
  EXPECT_EQ("registry: waiting for the lock " + lockPath + ", which " + holder + " holds\nregistry: cannot save " +
                registry + "/HKEY_CURRENT_USER.txt: its lock " + lockPath + " is held by " + holder +
                "; the change is not kept\n",
            said);
  EXPECT_EQ(before, StatOf(lockPath).st_ino);

  close(held);
  said.clear();
  EXPECT_EQ(0, tvtest::RunUnprivileged(change, &said)) << said;
  EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), StatOf(lockPath).st_uid);
}

// A symbolic link in the registry folder is followed only by a run that acts as the owner of both the link and the
// folder: a run as the administrator in a user's folder (sudo keeping HOME) acts as that user, and follows the
// user's link where it leads into the user's own folder. Where the link leads into a folder of another (the
// administrator's), the run neither reads nor writes through it, says so and changes nothing. Another's link in the
// folder is neither read nor replaced through: the run says so once, keeps the link as the hive's copy, and writes
// the hive as a file of the folder's owner in the folder itself; nothing is made where the link points.
TEST_F(RegistryFileTest, LinkIsFollowedOnlyByTheOwnerOfTheLinkAndOfItsFolder) {
  TV_REQUIRE_ROOT("only the administrator can make files of another user");
  enum Outcome { kFollowed, kRefused, kSetAside };
  struct Case {
    const char* what;
    bool folderOfTheUser;  // the registry folder is the user's, else the administrator's
    bool linkOfTheUser;    // the link is the user's, else the administrator's
    bool targetOfTheUser;  // the folder and file it names are the user's, else the administrator's
    bool runAsTheUser;     // the run is the user's, else the administrator's
    mode_t folderMode;     // of the registry folder
    Outcome outcome;
  } cases[] = {
      {"the user's link in the user's folder to the user's file, a run as the administrator", true, true, true, false,
       0700, kFollowed},
      {"the user's link in the user's folder to the administrator's file, a run as the administrator", true, true,
       false, false, 0700, kRefused},
      {"the user's link in the administrator's folder, a run as the administrator", false, true, false, false, 0700,
       kSetAside},
      {"the administrator's link in the user's folder, a run as the administrator", true, false, false, false, 0700,
       kSetAside},
      {"the user's link in the user's folder, a run as the user", true, true, true, true, 0700, kFollowed},
      {"the user's link in the user's folder that others write to, a run as the user", true, true, true, true, 0777,
       kSetAside},
      {"the user's link in the user's sticky folder that others write to, a run as the user", true, true, true, true,
       01777, kFollowed},
  };
  // The cases lie in a folder of the administrator's that the user may enter: a run as the administrator acts as
  // the user in everything below a folder of the user's, and the administrator's folder would be out of its reach.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir_.path() + "/case" + std::to_string(++n);
    const std::string registry = base + "/registry";
    const std::string elsewhere = base + "/elsewhere";
    const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
    const std::string target = elsewhere + "/target.txt";
    ASSERT_EQ(0, mkdir(base.c_str(), 0755));
    ASSERT_EQ(0, mkdir(registry.c_str(), 0700));
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    if (c.folderOfTheUser) {
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(registry));
    }
    ASSERT_EQ(0, chmod(registry.c_str(), c.folderMode));
    // What the link names: a file of the administrator's in a folder of theirs, or the user's own.
    ASSERT_TRUE(tvtest::WriteText(target, kHandWritten));
    ASSERT_EQ(0, chmod(target.c_str(), 0600));
    if (c.targetOfTheUser) {
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(elsewhere));
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(target));
    }
    ASSERT_EQ(0, symlink(target.c_str(), hive.c_str()));
    if (c.linkOfTheUser) {
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(hive));
    }
    const ino_t targetBefore = StatOf(target).st_ino;

    auto change = [&] {
      standin::SetRegistryDirectory(registry.c_str());
      const bool followed = tvtest::GetRegistryString(kLanguages, u"langid") == u"49016";
      if (tvtest::SetRegistryString(kLanguages, u"langid", u"49014") != ERROR_SUCCESS) return 2;
      return followed ? 0 : 1;
    };
    std::string said;
    const int result = c.runAsTheUser ? tvtest::RunUnprivileged(change, &said) : tvtest::RunInChild(change, &said);
    TV_REQUIRE_UNPRIVILEGED_USER(result);

    if (c.outcome == kFollowed) {
      EXPECT_EQ(0, result) << said;
      EXPECT_EQ("", said);
      EXPECT_TRUE(S_ISLNK(StatOf(hive).st_mode));
      EXPECT_NE(std::string::npos, tvtest::ReadText(target).find("\"langid\"=sz:\"49014\""));
      EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.txt"}), tvtest::ListDir(registry));
      EXPECT_EQ((std::vector<std::string>{".lock", "target.txt"}), tvtest::ListDir(elsewhere));
      EXPECT_EQ(StatOf(elsewhere).st_uid, StatOf(target).st_uid);
      continue;
    }
    if (c.outcome == kRefused) {
      EXPECT_EQ(2, result) << said;
      const std::string why = "it is a symbolic link of user nobody into " + elsewhere +
                              ", a folder of the administrator, and a run as the administrator follows no link from "
                              "one user's files to another's";
      EXPECT_EQ("registry: " + hive + " cannot be read: " + why + "; its values are not used\nregistry: cannot save " +
                    hive + ": " + why + "; the change is not kept\n",
                said);
      EXPECT_EQ(kHandWritten, tvtest::ReadText(target));
      EXPECT_EQ(targetBefore, StatOf(target).st_ino);
      EXPECT_EQ((std::vector<std::string>{"target.txt"}), tvtest::ListDir(elsewhere));
      EXPECT_TRUE(S_ISLNK(StatOf(hive).st_mode));
      EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(registry));
      continue;
    }
    EXPECT_EQ(1, result) << said;
    EXPECT_EQ("registry: " + hive +
                  " cannot be read: it is a symbolic link, which only a run as the owner of the link and of its "
                  "folder follows, in a folder that others cannot write to; its values are not used, and it is kept as " + hive +
                  ".bak when the hive is next written\n",
              said);
    // What the link names is as it was, and nothing was made beside it.
    EXPECT_EQ(kHandWritten, tvtest::ReadText(target));
    EXPECT_EQ(targetBefore, StatOf(target).st_ino);
    EXPECT_EQ((std::vector<std::string>{"target.txt"}), tvtest::ListDir(elsewhere));
    // The link is kept as the copy; the hive is a file of the folder's owner.
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.bak"}),
              tvtest::ListDir(registry));
    const struct stat copy = StatOf(hive + ".bak");
    EXPECT_TRUE(S_ISLNK(copy.st_mode));
    char pointed[4096] = {};
    EXPECT_EQ(static_cast<ssize_t>(target.size()), readlink((hive + ".bak").c_str(), pointed, sizeof(pointed)));
    EXPECT_EQ(target, pointed);
    const struct stat written = StatOf(hive);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(StatOf(registry).st_uid, written.st_uid);
    EXPECT_NE(std::string::npos, tvtest::ReadText(hive).find("\"langid\"=sz:\"49014\""));
  }
}

// A registry folder that cannot be read is said at once, and a change names it as the trouble.
TEST_F(RegistryPermissionTest, UnreadableFolderIsSaid) {
  struct Case {
    const char* registry;  // below the test folder
    const char* locked;    // the folder made unreadable
  } cases[] = {{"registry", "registry"}, {"locked/registry", "locked"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    const std::string registry = dir_.path() + "/" + c.registry;
    const std::string locked = dir_.path() + "/" + c.locked;
    std::string said;
    ASSERT_EQ(0, mkdir(locked.c_str(), 0700));
    ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(locked));
    if (registry != locked) {
      ASSERT_EQ(0, mkdir(registry.c_str(), 0700));
      ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(registry));
    }
    ASSERT_TRUE(tvtest::WriteText(registry + "/HKEY_CURRENT_USER.txt", kHandWritten));
    ASSERT_EQ(0, chmod(locked.c_str(), 0));
    int failed = tvtest::RunUnprivileged(
        [&] {
          standin::SetRegistryDirectory(registry.c_str());
          if (tvtest::GetRegistryString(kLanguages, u"langid") != u"<no key>") return 1;
          if (tvtest::GetRegistryString(kLanguages, u"extra") != u"<no key>") return 2;
          return tvtest::SetRegistryString(kLanguages, u"langid", u"49014") == ERROR_CANTWRITE ? 0 : 3;
        },
        &said);
    ASSERT_EQ(0, chmod(locked.c_str(), 0700));
    TV_REQUIRE_UNPRIVILEGED_USER(failed);
    EXPECT_EQ(0, failed);
    // The folder that cannot be passed is named: the registry folder itself, or the one above it.
    const std::string trouble = registry == locked ? "the folder " + registry + " cannot be read: Permission denied"
                                                   : "the folder " + locked + ", on the way to " + registry +
                                                         ", cannot be passed: Permission denied";
    EXPECT_EQ("registry: " + trouble + "; the registry's values there are not used\n" + "registry: cannot save " +
                  registry + "/HKEY_CURRENT_USER.txt: " + trouble + "; the change is not kept\n",
              said);
    EXPECT_EQ(kHandWritten, tvtest::ReadText(registry + "/HKEY_CURRENT_USER.txt"));
  }
}

// A hive file larger than the registry reads is kept aside like one that cannot be read, under a name that no
// copy kept before has.
TEST_F(RegistryFileTest, OversizedHiveIsKeptUnderAFreeCopyName) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, truncate(HivePath().c_str(), 64 * 1024 * 1024 + 1));
  const struct stat before = StatOf(HivePath());
  ASSERT_TRUE(tvtest::WriteText(HivePath() + ".bak", "kept before"));
  ASSERT_TRUE(tvtest::WriteText(HivePath() + ".bak.1", "kept before too"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(u"<no key>", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  EXPECT_EQ("registry: " + HivePath() + " cannot be read: it is larger than 64 MiB; its values are not used, and it "
                "is kept as " + HivePath() + ".bak.2 when the hive is next written\n",
            ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(before.st_ino, StatOf(HivePath() + ".bak.2").st_ino);
  EXPECT_EQ("kept before", tvtest::ReadText(HivePath() + ".bak"));
  EXPECT_EQ("kept before too", tvtest::ReadText(HivePath() + ".bak.1"));
  Restart();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(u"49014", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

// A folder at a hive file's place is said once, with what it is, and a change is refused without touching it.
TEST_F(RegistryFileTest, HiveThatIsAFolderIsSaidOnce) {
  ASSERT_EQ(0, mkdir(HivePath().c_str(), 0700));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(u"<no key>", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(ERROR_CANTWRITE, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  EXPECT_EQ(u"<no key>", tvtest::GetRegistryString(kLanguages, u"langid"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("registry: " + HivePath() + " cannot be read: it is a folder, not a file; its values are not used\n" +
                "registry: cannot save " + HivePath() + ": it is a folder, not a file; the change is not kept\n",
            said);
  EXPECT_TRUE(S_ISDIR(StatOf(HivePath()).st_mode));
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));
}

// A file with lines that cannot be read keeps them, and its first copy stays the copy: later rewrites of the
// same file do not replace it.
TEST_F(RegistryFileTest, CopyOfAFileWithBadLinesIsNeverReplaced) {
  const std::string original = kHandWritten + std::string("\nnot a line of the registry\n");
  ASSERT_TRUE(tvtest::WriteText(HivePath(), original));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  Restart();
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49002"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(original, tvtest::ReadText(HivePath() + ".bak"));
  EXPECT_NE(std::string::npos, tvtest::ReadText(HivePath()).find("not a line of the registry\n"));
  EXPECT_NE(std::string::npos, said.find("kept as " + HivePath() + ".bak when")) << said;
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.bak"}),
            tvtest::ListDir(dir_.path()));
}

// A key path of that many levels, each named "k".
std::string DeepKeyPath(size_t depth) {
  std::string path;
  for (size_t i = 0; i < depth; ++i) path += i == 0 ? "k" : "\\k";
  return path;
}

// A hive whose third line names a key of that many levels, with a value on the fourth.
std::string DeepHive(size_t depth) {
  return "[Software\\Mine]\n\"v\"=sz:\"1\"\n[" + DeepKeyPath(depth) + "]\n\"deep\"=sz:\"2\"\n";
}

// Caps the memory a child process may take at what it has and a GiB more (not where a sanitizer reserves address
// space of its own), so that work that grows faster than the hive file fails at once instead of taking the
// machine's memory.
void CapMemoryOfChild() {
  if (tvtest::kSanitized) return;
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
  struct rlimit limit {cap, cap};
  setrlimit(RLIMIT_AS, &limit);
}

// A key path deeper than the registry's 512 levels in a hive file is refused as a line that cannot be read is: the
// line stays in the file, is said once, and costs no more than its length, however deep. A start reads such a
// file, changes a value, and reads it again after another process changed it, in a child process with a memory
// cap and a generous time limit; a key of 512 levels is read and kept.
TEST_F(RegistryFileTest, KeyPathDeeperThanTheRegistryAllowsIsRefusedAsALine) {
  for (size_t depth : {size_t{512}, size_t{513}, size_t{32000}, size_t{500000}}) {
    SCOPED_TRACE(depth);
    const std::string text = DeepHive(depth);
    ASSERT_TRUE(tvtest::WriteText(HivePath(), text));
    const bool allowed = depth <= 512;
    const std::string deepPath = DeepKeyPath(depth);
    // The key as the program would ask for it (a path past 513 levels tells no more).
    const std::string askedPath = DeepKeyPath(std::min(depth, size_t{513}));
    const std::u16string deepKey(askedPath.begin(), askedPath.end());
    const std::string hive = HivePath();
    const std::string folder = dir_.path();
    std::string said;
    const int failed = tvtest::RunInChild(
        [&] {
          CapMemoryOfChild();
          alarm(120);
          standin::SetRegistryDirectory(folder.c_str());
          if (tvtest::GetRegistryString(u"Software\\Mine", u"v") != u"1") return 1;
          if (tvtest::SetRegistryString(u"Software\\Mine", u"v", u"3") != ERROR_SUCCESS) return 2;
          // Another process changes the file: it is read again, and the keys read before are let go.
          if (!tvtest::WriteText(hive, tvtest::ReadText(hive) + "; changed\n")) return 3;
          if (tvtest::GetRegistryString(u"Software\\Mine", u"v") != u"3") return 4;
          if (tvtest::GetRegistryString(deepKey.c_str(), u"deep") != (allowed ? u"2" : u"<no key>")) return 5;
          HKEY key = nullptr;
          const LONG created = RegCreateKeyExW(HKEY_CURRENT_USER, deepKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                               nullptr, &key, nullptr);
          if (key != nullptr) RegCloseKey(key);
          if (created != (allowed ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER)) return 6;
          return 0;
        },
        &said);
    EXPECT_EQ(0, failed) << said;
    const std::string after = tvtest::ReadText(hive);
    EXPECT_NE(std::string::npos, after.find("[" + deepPath + "]\n\"deep\"=sz:\"2\"\n"));
    EXPECT_NE(std::string::npos, after.find("\"v\"=sz:\"3\""));
    if (allowed) {
      EXPECT_EQ("", said);
    } else {
      EXPECT_EQ(0u, said.find("registry: " + hive + ": 2 line(s) cannot be read, the first is line 3; they are "
                              "skipped and stay in the file as they are, and the file is kept as " + hive +
                              ".bak when the hive is next written\n"))
          << said;
    }
    unlink((hive + ".bak").c_str());
  }
}

// A hive file with more than one name (hard-linked into another folder) is never replaced: a new file in its place
// would part the names, and each folder would go on with part of the changes, unseen. A change through either name
// says why it is not kept; both names keep the one file and its text, and reads go on.
TEST_F(RegistryFileTest, AHiveOfManyNamesIsNotPartedByAChange) {
  const std::string one = dir_.path() + "/one", two = dir_.path() + "/two";
  ASSERT_EQ(0, mkdir(one.c_str(), 0700));
  ASSERT_EQ(0, mkdir(two.c_str(), 0700));
  ASSERT_TRUE(tvtest::WriteText(one + "/HKEY_CURRENT_USER.txt", kHandWritten));
  ASSERT_EQ(0, link((one + "/HKEY_CURRENT_USER.txt").c_str(), (two + "/HKEY_CURRENT_USER.txt").c_str()));
  const ino_t inode = StatOf(one + "/HKEY_CURRENT_USER.txt").st_ino;
  for (const std::string& folder : {one, two}) {
    SCOPED_TRACE(folder);
    standin::SetRegistryDirectory(nullptr);
    standin::SetRegistryDirectory(folder.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
    EXPECT_EQ(ERROR_CANTWRITE, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
    EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
    EXPECT_EQ("registry: cannot save " + folder +
                  "/HKEY_CURRENT_USER.txt: it is one file under 2 names (hard links), which a new file in its place "
                  "would part; a symbolic link to it keeps one file; the change is not kept\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(inode, StatOf(folder + "/HKEY_CURRENT_USER.txt").st_ino);
    EXPECT_EQ(kHandWritten, tvtest::ReadText(folder + "/HKEY_CURRENT_USER.txt"));
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(folder));
  }
}

// A save of a file with lines that could not be read makes its .bak copy as a second name of the file, and the
// rename that follows parts the two. A save stopped between them leaves the hive under two names, the second its own
// copy: that is no other folder's hive, and the next change is kept, the copy holding the old file.
TEST_F(RegistryFileTest, AHiveWhoseOtherNameIsItsOwnCopyIsChangedAsUsual) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, link(HivePath().c_str(), (HivePath() + ".bak").c_str()));
  Restart();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(kLanguages, u"langid", u"49014"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(u"49014", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath() + ".bak"));
  EXPECT_EQ(1u, StatOf(HivePath()).st_nlink);
  EXPECT_EQ(1u, StatOf(HivePath() + ".bak").st_nlink);
  // A second name under any other copy name is a hard link like any other.
  ASSERT_EQ(0, unlink((HivePath() + ".bak").c_str()));
  ASSERT_EQ(0, link(HivePath().c_str(), (HivePath() + ".bak.1").c_str()));
  Restart();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_CANTWRITE, tvtest::SetRegistryString(kLanguages, u"langid", u"49002"));
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("one file under 2 names"));
}

// Waits until the file's last change is older than the tick of its file system's times (a second, or two where the
// times are whole seconds), after which a change of it would show in its times.
void WaitUntilItRests(const std::string& path) {
  const struct stat st = StatOf(path);
  const int tick = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0 ? 2 : 1;
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec + tick) return;
    usleep(20 * 1000);
  }
}

// Reads of a loaded hive whose file rests (its last change older than the tick of the file system's times) do not
// read the file again: a hundred reads open it not once. A change by another run is seen at the next read.
TEST_F(RegistryFileTest, ReadsOfAHiveWhoseFileRestsDoNotReadItAgain) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  WaitUntilItRests(HivePath());
  Restart();
  EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_OPEN), 0);
  // The opens of the hive file since the last count.
  auto opens = [watch] {
    int count = 0;
    alignas(struct inotify_event) char events[4096];
    ssize_t n;
    while ((n = read(watch, events, sizeof(events))) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        count += event->len > 0 && std::string(event->name) == "HKEY_CURRENT_USER.txt";
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
    return count;
  };
  for (int i = 0; i < 100; ++i) EXPECT_EQ(u"49016", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_EQ(0, opens());

  std::string said;
  ASSERT_EQ(0, tvtest::RunInChild(
                   [&] {
                     standin::SetRegistryDirectory(nullptr);
                     standin::SetRegistryDirectory(dir_.path().c_str());
                     return tvtest::SetRegistryString(kLanguages, u"langid", u"49014") == ERROR_SUCCESS ? 0 : 1;
                   },
                   &said))
      << said;
  opens();
  EXPECT_EQ(u"49014", tvtest::GetRegistryString(kLanguages, u"langid"));
  EXPECT_LT(0, opens());
  close(watch);
}

// A registry on a disk mounted read-only is read as it is, and a change says that its file cannot be written there,
// not that its lock, which is there, cannot be made.
TEST_F(RegistryFileTest, ARegistryOnAReadOnlyDiskIsReadAndAChangeSaysWhyItIsNotKept) {
  TV_REQUIRE_ROOT("only the administrator mounts a file system");
  constexpr int kNoMounts = 50;
  const std::string mounted = dir_.path() + "/mounted";
  ASSERT_EQ(0, mkdir(mounted.c_str(), 0700));
  std::string said;
  const int result = tvtest::RunInChild(
      [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tvregistry", mounted.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
          return kNoMounts;
        }
        standin::SetRegistryDirectory(nullptr);
        standin::SetRegistryDirectory(mounted.c_str());
        if (tvtest::SetRegistryString(kLanguages, u"langid", u"49016") != ERROR_SUCCESS) return 1;
        if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 2;
        standin::SetRegistryDirectory(nullptr);
        standin::SetRegistryDirectory(mounted.c_str());
        if (tvtest::GetRegistryString(kLanguages, u"langid") != u"49016") return 3;
        return tvtest::SetRegistryString(kLanguages, u"langid", u"49014") == ERROR_CANTWRITE ? 0 : 4;
      },
      &said);
  TV_REQUIRE(result != kNoMounts, "a machine that lets a process mount a file system of its own");
  EXPECT_EQ(0, result) << said;
  const std::string start = "registry: cannot save " + mounted +
                            "/HKEY_CURRENT_USER.txt: its temporary file .HKEY_CURRENT_USER.txt.tavrin-unsaved-";
  const std::string end = " cannot be made: Read-only file system; the change is not kept\n";
  ASSERT_EQ(start.size() + 6 + end.size(), said.size()) << said;
  EXPECT_EQ(start, said.substr(0, start.size()));
  EXPECT_EQ(end, said.substr(start.size() + 6));
}

// The rewrite itself, on the smallest texts that show each rule.
TEST(RegistryRewriteTest, KeepsEveryLineItDoesNotChange) {
  using standin_internal::ParseHive;
  using standin_internal::RegKey;
  using standin_internal::RewriteHive;
  struct Case {
    const char* original;
    const char* key;
    const char16_t* name;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      // A changed value in place, CRLF kept; a byte-order mark kept.
      {"[A]\r\n\"v\"=sz:\"1\"\r\n; end\r\n", "A", u"v", u"2", "[A]\r\n\"v\"=sz:\"2\"\r\n; end\r\n"},
      {"\xEF\xBB\xBF[A]\n\"v\"=sz:\"1\"\n", "A", u"v", u"2", "\xEF\xBB\xBF[A]\n\"v\"=sz:\"2\"\n"},
      // A new value after the key's last value, before the blank line and comment that follow it.
      {"[A]\n\"v\"=sz:\"1\"\n\n; B next\n[B]\n", "A", u"w", u"2",
       "[A]\n\"v\"=sz:\"1\"\n\"w\"=sz:\"2\"\n\n; B next\n[B]\n"},
      // The last of two lines of one name is the one that counts and the one rewritten.
      {"[A]\n\"v\"=sz:\"1\"\n\"V\"=sz:\"2\"\n", "A", u"v", u"3", "[A]\n\"v\"=sz:\"1\"\n\"v\"=sz:\"3\"\n"},
      // A line that cannot be read stays as it is.
      {"[A]\nnot a value\n\"v\"=sz:\"1\"\n", "A", u"v", u"2", "[A]\nnot a value\n\"v\"=sz:\"2\"\n"},
      // The hive's root holds values under [].
      {"; root\n", "", u"v", u"1", "; root\n\n[]\n\"v\"=sz:\"1\"\n"},
      // A new key under a key that only the file's paths name.
      {"[A\\B]\n", "A\\C", u"v", u"1", "[A\\B]\n\n[A\\C]\n\"v\"=sz:\"1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    RegKey root;
    std::string original = c.original;
    ParseHive(original.data(), original.size(), &root, nullptr);
    RegKey* key = &root;
    std::string path = c.key;
    while (!path.empty()) {
      size_t slash = path.find('\\');
      std::string name = path.substr(0, slash);
      key = key->AddSubkey(std::u16string(name.begin(), name.end()));
      path = slash == std::string::npos ? "" : path.substr(slash + 1);
    }
    std::u16string text = c.text;
    ASSERT_TRUE(key->SetValue(c.name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()), (text.size() + 1) * 2));
    EXPECT_EQ(c.expected, RewriteHive(root, original, "HKEY_CURRENT_USER"));
  }
}

}  // namespace
