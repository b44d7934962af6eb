// The registry's hive files as a person keeps them: a file edited by hand stays as it was written (comments,
// blank lines, order, mode, owner, a link), a change touches only its own line, a write that changes nothing
// writes nothing, a write that cannot be saved is said and leaves nothing behind, and what an interrupted write
// left is cleaned away on the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform_test_util.h"
#include "registry_hive.h"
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

LONG SetString(const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

std::u16string GetString(const char16_t* path, const char16_t* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[256] = {};
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
}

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
  EXPECT_EQ(u"49016", GetString(kLanguages, u"langid"));
  EXPECT_EQ(u"kept", GetString(kLanguages, u"extra"));
  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"langid", u"49016"));
  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"NCHOOSELAN", u"1"));
  Restart();
  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"extra", u"kept"));

  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
  const struct stat after = StatOf(HivePath());
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
  EXPECT_EQ(0644u, after.st_mode & 07777);
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));
}

TEST_F(RegistryFileTest, ChangeRewritesOnlyItsOwnLine) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, chmod(HivePath().c_str(), 0644));

  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"langid", u"49001d"));
  // The changed line keeps its indentation and its line break.
  std::string expected = kHandWritten;
  expected.replace(expected.find("\"langid\"=sz:\"49016\""), 19, "\"langid\"=sz:\"49001d\"");
  EXPECT_EQ(expected, tvtest::ReadText(HivePath()));
  EXPECT_EQ(0644u, StatOf(HivePath()).st_mode & 07777);

  // A new value follows the last line of its key's last section; a new key comes at the end.
  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"added", u"new"));
  EXPECT_EQ(ERROR_SUCCESS, SetString(u"Software\\Fresh", u"v", u"1"));
  expected += "\n\"added\"=sz:\"new\"\n\n[Software\\Fresh]\n\"v\"=sz:\"1\"\n";
  EXPECT_EQ(expected, tvtest::ReadText(HivePath()));

  // Another start reads the same values.
  Restart();
  EXPECT_EQ(u"49001d", GetString(kLanguages, u"langid"));
  EXPECT_EQ(u"new", GetString(kLanguages, u"added"));
  EXPECT_EQ(u"kept", GetString(kLanguages, u"extra"));
  EXPECT_EQ(u"1", GetString(u"Software\\Fresh", u"v"));
}

TEST_F(RegistryFileTest, LinkStaysALinkAndTheFileItPointsToChanges) {
  tvtest::TempDir elsewhere;
  const std::string target = elsewhere.path() + "/my-registry.txt";
  ASSERT_TRUE(tvtest::WriteText(target, kHandWritten));
  ASSERT_EQ(0, symlink(target.c_str(), HivePath().c_str()));

  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"langid", u"49014"));
  EXPECT_TRUE(S_ISLNK(StatOf(HivePath()).st_mode));
  EXPECT_NE(std::string::npos, tvtest::ReadText(target).find("\"langid\"=sz:\"49014\""));
  EXPECT_EQ(0u, tvtest::ReadText(target).find("# my settings, kept by hand\n"));
  EXPECT_EQ((std::vector<std::string>{"my-registry.txt"}), tvtest::ListDir(elsewhere.path()));
  Restart();
  EXPECT_EQ(u"49014", GetString(kLanguages, u"langid"));
}

TEST_F(RegistryFileTest, OwnerIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only the administrator can give a file to another user";
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_EQ(0, chown(HivePath().c_str(), 4321, 4322));
  EXPECT_EQ(ERROR_SUCCESS, SetString(kLanguages, u"langid", u"49014"));
  const struct stat after = StatOf(HivePath());
  EXPECT_EQ(4321u, after.st_uid);
  EXPECT_EQ(4322u, after.st_gid);
}

TEST_F(RegistryFileTest, InterruptedWritesAreCleanedOnTheNextStart) {
  ASSERT_TRUE(tvtest::WriteText(HivePath(), kHandWritten));
  ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/.lock", ""));
  // What a write cut short leaves: its temporary file. Files of other names are the person's own.
  ASSERT_TRUE(tvtest::WriteText(HivePath() + ".a1B2c3", "[Software\\Half"));
  ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/HKEY_LOCAL_MACHINE.txt.Zz9yY8", ""));
  ASSERT_TRUE(tvtest::WriteText(HivePath() + ".old", "mine"));
  ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/notes.txt.a1B2c3", "mine"));
  Restart();
  EXPECT_EQ(u"49016", GetString(kLanguages, u"langid"));
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.old",
                                      "notes.txt.a1B2c3"}),
            tvtest::ListDir(dir_.path()));
  EXPECT_EQ(kHandWritten, tvtest::ReadText(HivePath()));
}

// Runs a write in a child process whose files may not grow beyond a few bytes, as on a full disk; answers
// whether the write failed with ERROR_CANTWRITE, and what it said on standard error.
bool WriteFailsOnFullDisk(const std::string& folder, std::string* said) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    standin::SetRegistryDirectory(folder.c_str());
    LONG rc = SetString(kLanguages, u"langid", u"49001d");
    _exit(rc == ERROR_CANTWRITE ? 0 : 1);
  }
  close(pipeFds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) said->append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  EXPECT_EQ(ERROR_CANTWRITE, SetString(kLanguages, u"langid", u"49001d"));
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("registry: cannot save " + dir_.path() +
                "/file/registry/HKEY_CURRENT_USER.txt: the folder cannot be made: Not a directory; the change is "
                "not kept\n",
            said);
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
