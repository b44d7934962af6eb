// What another user of the machine can do to a user's runs: hold the locks of the user's registry, plant the names
// of temporary files in a folder both may write to, and leave a file of theirs where a run as the administrator
// writes the user's hive. None of it blocks the user, and nothing of another user is given to the user. Each test
// makes the users it needs, and so runs only as the administrator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_replace.h"
#include "made_user.h"
#include "platform_test_util.h"
#include "registry_values.h"
#include "standin/registry.h"
#include "standin/user.h"

namespace {

const char16_t kKey[] = u"Software\\Tavrin Software\\Settings";

LONG SetString(const char16_t* name, const std::u16string& text) { return tvtest::SetRegistryString(kKey, name, text); }

std::u16string GetString(const char16_t* name) { return tvtest::GetRegistryString(kKey, name); }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class OtherUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TV_REQUIRE_MADE_USER(owner_);
    TV_REQUIRE_MADE_USER(other_);
    ASSERT_FALSE(dir_.path().empty());
    // Both users reach what is made in it.
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
  }

  // A change of the owner's registry in that folder, in a process of the owner's that is ended when it takes
  // longer than a minute; answers 0 when it was kept, 1 when it was refused, -1 when it did not end.
  int OwnersChange(const std::string& registry, const std::u16string& text, std::string* said) {
    return tvtest::RunAs(
        owner_,
        [&] {
          alarm(60);
          standin::SetRegistryDirectory(registry.c_str());
          return SetString(u"v", text) == ERROR_SUCCESS ? 0 : 1;
        },
        said);
  }

  // The owner's registry folder, made as mkdir makes it (others may enter and read it), with the hive and the lock
  // that the owner's first change made.
  std::string OwnersRegistry() {
    const std::string registry = dir_.path() + "/registry";
    EXPECT_EQ(0, mkdir(registry.c_str(), 0755));
    EXPECT_TRUE(owner_.Give(registry));
    std::string said;
    EXPECT_EQ(0, OwnersChange(registry, u"first", &said)) << said;
    return registry;
  }

  tvtest::MadeUser owner_;
  tvtest::MadeUser other_;
  tvtest::TempDir dir_;
};

// A process of the other user that locks each of the paths that it can open, and holds the locks until it is let
// go.
class Holder {
 public:
  Holder(const tvtest::MadeUser& user, const std::vector<std::string>& paths) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    child_.reset(new tvtest::StartedChild(&user, [this, paths] {
      close(ready_[0]);
      close(release_[1]);
      unsigned char held = 0;
      for (size_t i = 0; i < paths.size(); ++i) {
        const int fd = open(paths[i].c_str(), O_RDONLY);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) held |= 1u << i;
      }
      if (write(ready_[1], &held, 1) != 1) return 1;
      char end;
      while (read(release_[0], &end, 1) > 0) {
      }
      return 0;
    }));
    close(ready_[1]);
    close(release_[0]);
    child_->Go();
    if (read(ready_[0], &held_, 1) != 1) held_ = 0xFF;
    close(ready_[0]);
  }
  ~Holder() { LetGo(); }

  // The paths it holds, a bit each; 0xFF when it did not start.
  unsigned held() const { return held_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  void LetGo() {
    if (release_[1] >= 0) close(release_[1]);
    release_[1] = -1;
    std::string said;
    if (child_) child_->Wait(&said);
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  unsigned char held_ = 0xFF;
  std::unique_ptr<tvtest::StartedChild> child_;
};

// No other user can hold a lock of the owner's registry: neither the lock file, which only its owner may open, nor
// the folder's own lock, which the registry does not use. The owner's change goes on at once while another user
// holds every lock of the folder that they can.
TEST_F(OtherUsersTest, AnotherUserHoldsNoLockOfTheOwnersRegistry) {
  const std::string registry = OwnersRegistry();
  std::string said;
  const std::string lock = registry + "/.lock";
  EXPECT_EQ(0600u, StatOf(lock).st_mode & 07777);
  EXPECT_EQ(owner_.uid(), StatOf(lock).st_uid);

  Holder holder(other_, {lock, registry});
  ASSERT_NE(0xFFu, holder.held());
  EXPECT_EQ(0u, holder.held() & 1u) << "the other user holds the lock file";
  said.clear();
  EXPECT_EQ(0, OwnersChange(registry, u"second", &said));
  EXPECT_EQ("", said);
  holder.LetGo();
  EXPECT_NE(std::string::npos, tvtest::ReadText(registry + "/HKEY_CURRENT_USER.txt").find("\"v\"=sz:\"second\""));
}

// A lock file that an earlier version made readable by all may be held by another user who opened it then. The
// owner's change waits a short while, says who holds the lock, and at the bound is refused with that reason; the
// lock file is made the owner's alone, so that nobody else can open it again. Once the holder lets go, changes
// are kept again.
TEST_F(OtherUsersTest, ALockHeldByAnotherUserIsWaitedForABoundedTimeAndNamed) {
  const std::string registry = OwnersRegistry();
  std::string said;
  const std::string lock = registry + "/.lock";
  ASSERT_EQ(0, chmod(lock.c_str(), 0644));

  Holder holder(other_, {lock});
  ASSERT_EQ(1u, holder.held());
  said.clear();
  EXPECT_EQ(1, OwnersChange(registry, u"second", &said));
  const std::string who =
      "process " + std::to_string(static_cast<long>(holder.pid())) + " (user " + other_.name() + ")";
  EXPECT_EQ("registry: waiting for the lock " + lock + ", which " + who + " holds\n" + "registry: cannot save " +
                registry + "/HKEY_CURRENT_USER.txt: its lock " + lock + " is held by " + who +
                "; the change is not kept\n",
            said);
  EXPECT_EQ(0600u, StatOf(lock).st_mode & 07777);
  EXPECT_NE(std::string::npos, tvtest::ReadText(registry + "/HKEY_CURRENT_USER.txt").find("\"v\"=sz:\"first\""));

  holder.LetGo();
  said.clear();
  EXPECT_EQ(0, OwnersChange(registry, u"third", &said));
  EXPECT_EQ("", said);
}

// Another user who creates, in a folder that both may write to (sticky, as /tmp is), the names that temporary
// files had (the picture's name, ".tmp-" and the process id of the run to come) blocks no picture: the names of
// temporary files cannot be foreseen, and what the other user made stays as it was.
TEST_F(OtherUsersTest, PlantedTemporaryNamesBlockNoPicture) {
  const std::string shared = dir_.path() + "/shared";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  const std::string picture = shared + "/window.png";
  tvtest::StartedChild writer(&owner_, [&] {
    standin::Picture made;
    made.width = 3;
    made.height = 2;
    made.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    return standin::WritePng(made, picture) ? 0 : 1;
  });
  ASSERT_GT(writer.pid(), 0);
  const std::vector<std::string> planted = {picture + ".tmp-" + std::to_string(static_cast<long>(writer.pid())),
                                            picture + ".tmp-" + std::to_string(static_cast<long>(getpid()))};
  for (const std::string& name : planted) {
    ASSERT_TRUE(tvtest::WriteText(name, "planted"));
    ASSERT_TRUE(other_.Give(name));
  }
  std::string said;
  EXPECT_EQ(0, writer.Wait(&said)) << said;
  standin::Picture read;
  ASSERT_TRUE(standin::ReadPng(picture, &read));
  EXPECT_EQ(3, read.width);
  EXPECT_EQ(2, read.height);
  EXPECT_EQ(owner_.uid(), StatOf(picture).st_uid);
  for (const std::string& name : planted) {
    EXPECT_EQ("planted", tvtest::ReadText(name)) << name;
    EXPECT_EQ(other_.uid(), StatOf(name).st_uid) << name;
  }
}

// A file that cannot be written names the file that failed: where the temporary file cannot be made, that file.
TEST_F(OtherUsersTest, AFileThatCannotBeWrittenNamesTheFileThatFailed) {
  const std::string closed = dir_.path() + "/closed";
  ASSERT_EQ(0, mkdir(closed.c_str(), 0755));
  const std::string path = closed + "/window.txt";
  std::string said;
  EXPECT_EQ(0, tvtest::RunAs(
                   owner_,
                   [&] {
                     std::string reason;
                     if (standin_internal::ReplaceFile(path, "texts", &reason)) return 1;
                     std::fputs(reason.c_str(), stderr);
                     return 0;
                   },
                   &said));
  const std::string start = "its temporary file " + path + ".tmp-";
  const std::string end = " cannot be made: Permission denied";
  ASSERT_EQ(start.size() + 6 + end.size(), said.size()) << said;
  EXPECT_EQ(start, said.substr(0, start.size()));
  EXPECT_EQ(end, said.substr(start.size() + 6));
  for (size_t i = start.size(); i < start.size() + 6; ++i) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(said[i]))) << said;
  }
}

// A run as the administrator (sudo keeping HOME) over a hive file in the user's folder that is not the user's (a
// hard link to a file of the administrator's) neither reads it nor gives its lines to the user: acting as the user,
// it cannot read it, says so, moves the file aside as the hive's copy, and writes the hive as a file of the
// folder's owner, who then reads and changes it as before, each start saying that the copy cannot be read.
TEST_F(OtherUsersTest, AdministratorsRunOverAHardLinkToAFileOfTheirsLeavesTheUserTheirRegistry) {
  const std::string registry = dir_.path() + "/registry";
  ASSERT_EQ(0, mkdir(registry.c_str(), 0700));
  ASSERT_TRUE(owner_.Give(registry));
  const std::string secret = dir_.path() + "/secret.txt";
  const std::string secretText = "[Software\\Secret]\n\"pw\"=sz:\"the administrator's\"\nroot:$6$salt$hash\n";
  ASSERT_TRUE(tvtest::WriteText(secret, secretText));
  ASSERT_EQ(0, chmod(secret.c_str(), 0600));
  const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
  ASSERT_EQ(0, link(secret.c_str(), hive.c_str()));

  std::string said;
  EXPECT_EQ(0, tvtest::RunInChild(
                   [&] {
                     standin::SetRegistryDirectory(registry.c_str());
                     return SetString(u"v", u"administrator") == ERROR_SUCCESS ? 0 : 1;
                   },
                   &said))
      << said;
  EXPECT_EQ("registry: " + hive + " cannot be read: Permission denied; its values are not used, and it is kept as " +
                hive + ".bak when the hive is next written\n",
            said);
  EXPECT_EQ(secretText, tvtest::ReadText(secret));
  const struct stat written = StatOf(hive);
  EXPECT_TRUE(S_ISREG(written.st_mode));
  EXPECT_EQ(owner_.uid(), written.st_uid);
  EXPECT_EQ(owner_.gid(), written.st_gid);
  EXPECT_NE(StatOf(secret).st_ino, written.st_ino);
  EXPECT_EQ(std::string::npos, tvtest::ReadText(hive).find("administrator's")) << tvtest::ReadText(hive);
  EXPECT_EQ(std::string::npos, tvtest::ReadText(hive).find("root:")) << tvtest::ReadText(hive);

  said.clear();
  EXPECT_EQ(0, tvtest::RunAs(
                   owner_,
                   [&] {
                     standin::SetRegistryDirectory(registry.c_str());
                     if (GetString(u"v") != u"administrator") return 1;
                     return SetString(u"v", u"owner") == ERROR_SUCCESS ? 0 : 2;
                   },
                   &said));
  EXPECT_EQ("registry: " + hive + ".bak, a copy kept of " + hive +
                ", cannot be read: Permission denied; what it holds is not in the hive\n",
            said);
  EXPECT_EQ(StatOf(secret).st_ino, StatOf(hive + ".bak").st_ino);
  EXPECT_NE(std::string::npos, tvtest::ReadText(hive).find("\"v\"=sz:\"owner\""));
}

}  // namespace
