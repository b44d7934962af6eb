// Files replaced whole: the new file takes the old one's place only once it is written, through a temporary file
// named as the options say, with the owner and mode they ask for; what is to be kept of the old file is made
// first, and a refusal there leaves the old file and nothing else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "file_replace.h"
#include "folder_user.h"
#include "platform_test_util.h"

namespace {

using standin_internal::ReplaceFile;
using standin_internal::ReplaceOptions;

const char kMark[] = ".test-unsaved-";

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether a name is start + six letters or digits.
bool IsTemporary(const std::string& name, const std::string& start) {
  if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0) return false;
  for (size_t i = start.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary file as the write is about to rename it, and the mode it has then.
struct Seen {
  std::vector<std::string> names;
  mode_t mode = 0;
};

TEST(FileReplace, TemporaryOwnerAndModeAsTheOptionsSay) {
  struct Case {
    const char* what;
    bool throughFolder;  // the name is reached in an opened folder, else it is a path
    bool marked;         // the temporary file carries kMark
    mode_t oldMode;      // of the file replaced (0: there is none)
    bool keepMode;
    mode_t expected;  // the new file's mode (0: a new file's, 0666 less the umask)
  };
  const Case cases[] = {
      {"a path, no old file", false, false, 0, false, 0},
      {"a path over an old file of another mode", false, false, 0600, false, 0},
      {"a folder, marked", true, true, 0, false, 0600},
      {"a path, marked", false, true, 0644, false, 0600},
      {"the old file's mode kept", true, true, 0640, true, 0640},
      {"the owner may always read back", true, true, 0200, true, 0600},
      {"a folder, unmarked, mode kept", true, false, 0604, true, 0604},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/sub/out.txt";
    ASSERT_EQ(0, mkdir((dir.path() + "/sub").c_str(), 0700));
    struct stat old {};
    if (c.oldMode != 0) {
      ASSERT_TRUE(tvtest::WriteText(path, "old"));
      ASSERT_EQ(0, chmod(path.c_str(), c.oldMode));
      ASSERT_EQ(0, stat(path.c_str(), &old));
    }
    const int folder = c.throughFolder ? open((dir.path() + "/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                       : AT_FDCWD;
    ASSERT_NE(-1, folder);
    ReplaceOptions how;
    how.folder = folder;
    how.temporaryMark = c.marked ? kMark : nullptr;
    how.keepOwnerAndModeOf = c.keepMode ? &old : nullptr;
    how.syncEverywhere = c.throughFolder;
    how.syncFolder = c.throughFolder;
    Seen seen;
    how.keepOld = [&] {
      for (const std::string& name : tvtest::ListDir(dir.path() + "/sub")) {
        if (name == "out.txt") continue;
        seen.names.push_back(name);
        seen.mode = ModeOf(dir.path() + "/sub/" + name);
      }
      return std::string();
    };
    std::string reason;
    EXPECT_TRUE(ReplaceFile(c.throughFolder ? "out.txt" : path, "new bytes", &reason, how)) << reason;
    if (folder != AT_FDCWD) close(folder);
    EXPECT_EQ("new bytes", tvtest::ReadText(path));
    EXPECT_EQ(c.expected != 0 ? c.expected : NewFileMode(), ModeOf(path));
    EXPECT_EQ(std::vector<std::string>{"out.txt"}, tvtest::ListDir(dir.path() + "/sub"));
    ASSERT_EQ(1u, seen.names.size());
    EXPECT_TRUE(IsTemporary(seen.names[0], c.marked ? std::string(".out.txt") + kMark : "out.txt.tmp-"))
        << seen.names[0];
    EXPECT_EQ(c.expected != 0 ? c.expected : NewFileMode(), seen.mode);
  }
}

// A symbolic link at the name is replaced itself: nothing is written where it points.
TEST(FileReplace, LinkAtTheNameIsReplacedNotFollowed) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    tvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string target = dir.path() + "/target.txt", path = dir.path() + "/out.txt";
    ASSERT_TRUE(tvtest::WriteText(target, "target"));
    ASSERT_EQ(0, symlink("target.txt", path.c_str()));
    ReplaceOptions how;
    how.temporaryMark = marked ? kMark : nullptr;
    std::string reason;
    EXPECT_TRUE(ReplaceFile(path, "new bytes", &reason, how)) << reason;
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("new bytes", tvtest::ReadText(path));
    EXPECT_EQ("target", tvtest::ReadText(target));
  }
}

// A link put where the temporary file of an unmarked write was once made (the process id told its name) is
// neither written through nor removed: the temporary file's name cannot be foreseen.
TEST(FileReplace, LinkAtTheTemporaryNameIsNotWrittenThrough) {
  tvtest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/out.txt";
  const std::string victim = dir.path() + "/victim.txt";
  ASSERT_TRUE(tvtest::WriteText(victim, "keep"));
  const std::string temp = path + ".tmp-" + std::to_string(static_cast<long>(getpid()));
  ASSERT_EQ(0, symlink(victim.c_str(), temp.c_str()));
  std::string why;
  ASSERT_TRUE(ReplaceFile(path, "new", &why)) << why;
  EXPECT_EQ("keep", tvtest::ReadText(victim));
  EXPECT_EQ("new", tvtest::ReadText(path));
  struct stat st;
  ASSERT_EQ(0, lstat(temp.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// What is to be kept of the old file is made just before the rename; when it cannot be, the old file stays as it
// was, the temporary file goes, and the reason is the one given.
TEST(FileReplace, OldFileStaysWhenWhatItKeepsCannotBeMade) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    tvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/out.txt";
    ASSERT_TRUE(tvtest::WriteText(path, "old"));
    ReplaceOptions how;
    how.temporaryMark = marked ? kMark : nullptr;
    int calls = 0;
    how.keepOld = [&] {
      ++calls;
      return std::string("no copy today");
    };
    std::string reason;
    EXPECT_FALSE(ReplaceFile(path, "new bytes", &reason, how));
    EXPECT_EQ(1, calls);
    EXPECT_EQ("no copy today", reason);
    EXPECT_EQ("old", tvtest::ReadText(path));
    EXPECT_EQ(std::vector<std::string>{"out.txt"}, tvtest::ListDir(dir.path()));
  }
}

// A replace whose new file cannot take the old one's place after the old file was moved aside (kept whole under
// another name) undoes the move: the old file is back at its name, the temporary file is gone, and the reason is
// the rename's. Here another process puts a folder at the name meanwhile, which the undo clears first.
TEST(FileReplace, ARenameThatFailsAfterTheOldFileWasMovedAsideMovesItBack) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    tvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/out.txt";
    const std::string aside = path + ".bak";
    ASSERT_TRUE(tvtest::WriteText(path, "old"));
    ReplaceOptions how;
    how.temporaryMark = marked ? kMark : nullptr;
    int kept = 0, undone = 0;
    how.keepOld = [&] {
      ++kept;
      if (rename(path.c_str(), aside.c_str()) != 0) return std::string("not moved");
      // What comes in the way of the rename.
      if (mkdir(path.c_str(), 0700) != 0 || !tvtest::WriteText(path + "/in-the-way", "")) {
        return std::string("no folder");
      }
      return std::string();
    };
    how.undoKeepOld = [&] {
      ++undone;
      unlink((path + "/in-the-way").c_str());
      rmdir(path.c_str());
      rename(aside.c_str(), path.c_str());
    };
    std::string reason;
    EXPECT_FALSE(ReplaceFile(path, "new bytes", &reason, how));
    EXPECT_EQ(std::strerror(EISDIR), reason);
    EXPECT_EQ(1, kept);
    EXPECT_EQ(1, undone);
    EXPECT_EQ("old", tvtest::ReadText(path));
    EXPECT_EQ(std::vector<std::string>{"out.txt"}, tvtest::ListDir(dir.path()));
  }
}

// A file that cannot be made says why, naming the temporary file that could not be made, also without a place for
// the reason, and leaves nothing.
TEST(FileReplace, FolderThatIsNotThereSaysWhy) {
  tvtest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (bool marked : {false, true}) {
    ReplaceOptions how;
    how.temporaryMark = marked ? kMark : nullptr;
    std::string reason;
    EXPECT_FALSE(ReplaceFile(dir.path() + "/none/out.txt", "new bytes", &reason, how));
    const std::string start = "its temporary file " + dir.path() + "/none/";
    const std::string end = std::string(" cannot be made: ") + std::strerror(ENOENT);
    ASSERT_GT(reason.size(), start.size() + end.size()) << reason;
    EXPECT_TRUE(IsTemporary(reason.substr(start.size(), reason.size() - start.size() - end.size()),
                            marked ? std::string(".out.txt") + kMark : "out.txt.tmp-"))
        << reason;
    EXPECT_EQ(start, reason.substr(0, start.size()));
    EXPECT_EQ(end, reason.substr(reason.size() - end.size()));
    EXPECT_FALSE(ReplaceFile(dir.path() + "/none/out.txt", "new bytes", nullptr, how));
  }
  EXPECT_TRUE(tvtest::ListDir(dir.path()).empty());
}

// A file made in a folder of another user by a run as the administrator, acting there as that user, is that user's,
// with their group; a file replaced keeps its owner. Only a run as the administrator can give files away.
TEST(FileReplace, OwnerOfTheFolderOrOfTheOldFile) {
  TV_REQUIRE_ROOT("only the administrator gives files away");
  tvtest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  const std::string sub = dir.path() + "/sub";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  ASSERT_EQ(0, chown(sub.c_str(), tvtest::kUnprivilegedUser, tvtest::kUnprivilegedUser));
  ReplaceOptions how;
  how.temporaryMark = kMark;
  std::string reason;
  {
    const standin_internal::FolderUser user(sub);
    ASSERT_TRUE(user.ok()) << user.reason();
    ASSERT_TRUE(ReplaceFile(sub + "/new.txt", "new", &reason, how)) << reason;
  }
  struct stat made;
  ASSERT_EQ(0, stat((sub + "/new.txt").c_str(), &made));
  EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), made.st_uid);
  EXPECT_EQ(static_cast<gid_t>(tvtest::kUnprivilegedUser), made.st_gid);

  const std::string kept = dir.path() + "/kept.txt";
  ASSERT_TRUE(tvtest::WriteText(kept, "old"));
  ASSERT_EQ(0, chown(kept.c_str(), tvtest::kUnprivilegedUser, 0));
  struct stat old;
  ASSERT_EQ(0, stat(kept.c_str(), &old));
  how = ReplaceOptions();
  how.keepOwnerAndModeOf = &old;
  ASSERT_TRUE(ReplaceFile(kept, "new", &reason, how)) << reason;
  struct stat now;
  ASSERT_EQ(0, stat(kept.c_str(), &now));
  EXPECT_EQ(static_cast<uid_t>(tvtest::kUnprivilegedUser), now.st_uid);
  EXPECT_EQ(0u, now.st_gid);
  EXPECT_EQ(old.st_mode & 07777, now.st_mode & 07777);
}

}  // namespace
