// The shell stand-in: links and programs start without a command interpreter, arguments arrive whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform_test_util.h"
#include "standin/shell.h"

namespace {

using Args = std::vector<std::string>;

// ShellExecuteW answers an HINSTANCE that only carries a status, so tests turn it into an integer:
// values above 32 mean success, and the SE_ERR_* codes are small values at or below it.
INT_PTR Result(HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); }

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // An opener that writes the number of its arguments and its first argument beside itself.
    opener_ = dir_.path() + "/opener";
    // The script writes "$0.tmp" and then renames it to "$0.out", so WaitForFile never reads a
    // half-written file. The output is the argument count, a newline, and then $1 with no trailing
    // newline. For example, one argument "x;y z" gives "1\nx;y z".
    ASSERT_TRUE(tvtest::WriteText(opener_, "#!/bin/sh\n{ echo \"$#\"; printf '%s' \"$1\"; } > \"$0.tmp\"\n"
                                           "mv \"$0.tmp\" \"$0.out\"\n"));
    // The script must be executable. A plain file fails to start with ERROR_ACCESS_DENIED, as
    // CreateProcessFailuresSetTheLastError shows.
    ASSERT_EQ(0, chmod(opener_.c_str(), 0755));
    standin::SetOpener(opener_.c_str());
    standin::TakeLaunches();
  }
  void TearDown() override {
    // Tests turn recording on themselves. Here recording is switched off, the default opener is
    // restored and the record is emptied, so the next test starts from the same state.
    standin::RecordLaunches(false);
    standin::SetOpener(nullptr);
    standin::TakeLaunches();
  }

  // Waits (at most half a minute) for a file that a started program writes.
  static std::string WaitForFile(const std::string& path) {
    // 3000 tries of 10 ms make the 30 seconds. On timeout the answer is empty, which fails any
    // comparison with expected contents and makes atoi give 0.
    for (int i = 0; i < 3000; ++i) {
      if (access(path.c_str(), F_OK) == 0) return tvtest::ReadText(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  }

  tvtest::TempDir dir_;
  std::string opener_;
};

// Every link holds characters a command interpreter would act on (space, ;, &, |, quotes, $(),
// backticks, ~). Each must reach the opener whole, as argv[1], with argv[0] being the opener path.
TEST_F(ShellTest, LinkIsRecordedAsOneArgumentOfTheOpener) {
  standin::RecordLaunches(true);
  const char16_t* links[] = {
      u"https://example.com/search?q=a b;c&d=\"e\"|f",
      u"mailto:someone@example.com?subject=x;rm -rf ~",
      u"http://example.com/$(touch pwned)`id`'quoted'",
  };
  for (const char16_t* link : links) {
    EXPECT_GT(Result(ShellExecuteW(nullptr, u"open", link, nullptr, nullptr, 5)), 32);
  }
  // A null verb is taken as "open", so it records the fourth launch.
  EXPECT_GT(Result(ShellExecuteW(nullptr, nullptr, u"https://example.com/", nullptr, nullptr, 5)), 32);
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(4u, launches.size());
  EXPECT_EQ(opener_, launches[0].program);
  EXPECT_EQ((Args{opener_, "https://example.com/search?q=a b;c&d=\"e\"|f"}), launches[0].arguments);
  EXPECT_EQ((Args{opener_, "mailto:someone@example.com?subject=x;rm -rf ~"}), launches[1].arguments);
  EXPECT_EQ((Args{opener_, "http://example.com/$(touch pwned)`id`'quoted'"}), launches[2].arguments);
  // No directory was passed, so the launch records an empty one.
  EXPECT_EQ("", launches[0].directory);
}

TEST_F(ShellTest, DefaultOpenerIsXdgOpenAlongPath) {
  standin::SetOpener(nullptr);
  standin::RecordLaunches(true);
  INT_PTR rc = Result(ShellExecuteW(nullptr, u"open", u"https://example.com/", nullptr, nullptr, 5));
  ASSERT_GT(rc, 32) << "xdg-open (Debian package xdg-utils) is not installed";
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(1u, launches.size());
  // The program holds the path found along PATH, so only the part after the last '/' is compared.
  // If there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is compared.
  EXPECT_EQ("xdg-open", launches[0].program.substr(launches[0].program.rfind('/') + 1));
  EXPECT_EQ((Args{"xdg-open", "https://example.com/"}), launches[0].arguments);
}

// Recording is off here, so the opener really runs. Its output shows that it got exactly one
// argument with every quote, space and backslash unchanged.
TEST_F(ShellTest, StartedOpenerReceivesTheLinkUnchanged) {
  const char16_t* link = u"https://example.com/a b;c \"d\" $(e) `f` 'g' \\h";
  ASSERT_GT(Result(ShellExecuteW(nullptr, u"open", link, nullptr, nullptr, 5)), 32);
  std::string out = WaitForFile(opener_ + ".out");
  EXPECT_EQ("1\nhttps://example.com/a b;c \"d\" $(e) `f` 'g' \\h", out);
}

// Each failure maps to its own code, and none of them records a launch. A missing file gives FNF,
// a missing folder gives PNF, and a verb other than open gives NOASSOC. An empty name gives FNF,
// and a working directory that does not exist gives PNF.
TEST_F(ShellTest, FailuresAnswerShellErrorValues) {
  standin::RecordLaunches(true);
  std::u16string missingFile(dir_.path().begin(), dir_.path().end());
  missingFile += u"/missing.pdf";
  std::u16string missingFolder(dir_.path().begin(), dir_.path().end());
  missingFolder += u"/nowhere/file.pdf";
  EXPECT_EQ(SE_ERR_FNF, Result(ShellExecuteW(nullptr, u"open", missingFile.c_str(), nullptr, nullptr, 5)));
  EXPECT_EQ(SE_ERR_PNF, Result(ShellExecuteW(nullptr, u"open", missingFolder.c_str(), nullptr, nullptr, 5)));
  EXPECT_EQ(SE_ERR_NOASSOC, Result(ShellExecuteW(nullptr, u"print", u"https://example.com/", nullptr, nullptr, 5)));
  EXPECT_EQ(SE_ERR_FNF, Result(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, 5)));
  EXPECT_EQ(SE_ERR_PNF, Result(ShellExecuteW(nullptr, u"open", u"https://example.com/", nullptr,
                                             u"/no/such/folder", 5)));
  // An opener that cannot be found answers NOASSOC, whether it is named by a path into a missing
  // folder or by a bare name not on PATH. It never answers FNF or PNF, which are kept for the
  // document itself.
  standin::SetOpener("/no/such/folder/xdg-open");
  EXPECT_EQ(SE_ERR_NOASSOC, Result(ShellExecuteW(nullptr, u"open", u"https://example.com/", nullptr, nullptr, 5)));
  standin::SetOpener("no-such-opener-program");
  EXPECT_EQ(SE_ERR_NOASSOC, Result(ShellExecuteW(nullptr, u"open", u"mailto:a@b.c", nullptr, nullptr, 5)));
  EXPECT_TRUE(standin::TakeLaunches().empty());
}

// The opener's outcome is the answer: one that fails (as xdg-open does when no program opens the link, with
// status 3, or 4 when that program fails) answers SE_ERR_NOASSOC; one that ends well, or is still running after
// a short wait (it started a browser that stays), answers success.
TEST_F(ShellTest, OpenerThatFailsAnswersNoAssociation) {
  // Each case's opener writes its own process id here, so the test can check whether that process
  // is still alive.
  const std::string pidFile = dir_.path() + "/opener.pid";
  struct Case {
    const char* script;
    const char16_t* link;
    bool opened;
    bool stays;  // still running at the answer (the test ends it)
  } cases[] = {
      {"exit 3", u"https://example.com/", false, false},
      {"exit 4", u"mailto:someone@example.com", false, false},
      {"kill -9 $$", u"https://example.com/", false, false},
      {"exit 0", u"mailto:someone@example.com", true, false},
      {"exec sleep 600", u"https://example.com/", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Removing the previous case's file makes WaitForFile wait for this case's id.
    unlink(pidFile.c_str());
    // The id goes through a temporary file and a rename before the case's command runs. With "exec
    // sleep 600", sleep replaces the shell and keeps its id, so the file names the process that
    // stays.
    ASSERT_TRUE(tvtest::WriteText(opener_, "#!/bin/sh\necho $$ > \"$0.pid.tmp\"; mv \"$0.pid.tmp\" \"$0.pid\"\n" +
                                               std::string(c.script) + "\n"));
    const INT_PTR rc = Result(ShellExecuteW(nullptr, u"open", c.link, nullptr, nullptr, 5));
    if (c.opened) {
      EXPECT_GT(rc, 32);
    } else {
      EXPECT_EQ(SE_ERR_NOASSOC, rc);
    }
    // A missing file reads as empty, atoi gives 0, and the assertion below catches it.
    const pid_t pid = static_cast<pid_t>(std::atoi(WaitForFile(pidFile).c_str()));
    ASSERT_GT(pid, 0);
    // Signal 0 only tests whether the process exists. An opener that ended must also have been
    // collected, since a zombie would still answer 0.
    EXPECT_EQ(c.stays, kill(pid, 0) == 0);
    // Ends the opener that stayed so it does not outlive the test.
    if (c.stays) kill(pid, SIGKILL);
  }
}

// A document and a folder (the "explore" verb too) go to the opener as its single argument. A bare
// program name is started with its parameters split into separate arguments and with the given
// working directory.
TEST_F(ShellTest, DocumentsAndFoldersGoToTheOpenerAndProgramsStartWithTheirParameters) {
  standin::RecordLaunches(true);
  std::string document = dir_.path() + "/report.txt";
  ASSERT_TRUE(tvtest::WriteText(document, "text"));
  std::u16string doc16(document.begin(), document.end());
  std::u16string folder16(dir_.path().begin(), dir_.path().end());
  std::u16string program16(opener_.begin(), opener_.end());
  EXPECT_GT(Result(ShellExecuteW(nullptr, u"open", doc16.c_str(), nullptr, nullptr, 5)), 32);
  EXPECT_GT(Result(ShellExecuteW(nullptr, u"explore", folder16.c_str(), nullptr, nullptr, 5)), 32);
  // The parameters are one "two three" four\"five. The quoted part keeps its space, and a
  // backslash before a quote gives a literal quote, so the last argument is four"five.
  EXPECT_GT(Result(ShellExecuteW(nullptr, u"open", u"opener", u"one \"two three\" four\\\"five", folder16.c_str(), 5)),
            32);
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(3u, launches.size());
  EXPECT_EQ((Args{opener_, document}), launches[0].arguments);
  EXPECT_EQ((Args{opener_, dir_.path()}), launches[1].arguments);
  // The bare name "opener" is found as the file in the given directory, while argv[0] keeps the
  // name as written.
  EXPECT_EQ(dir_.path() + "/opener", launches[2].program);
  EXPECT_EQ((Args{"opener", "one", "two three", "four\"five"}), launches[2].arguments);
  EXPECT_EQ(dir_.path(), launches[2].directory);
}

// Worked cases for splitting: 2n+1 backslashes before a quote give n backslashes and a literal
// quote, so a\\\"b becomes a\"b. 2n backslashes give n and the quote opens quoting, so a\\\\"b c"
// becomes a\\b c. Backslashes not before a quote stay as they are. Inside quotes, "" gives one
// quote. An empty pair "" is an empty argument. Runs of spaces or tabs and a trailing space add no
// arguments.
TEST_F(ShellTest, CommandLineIsSplitAsTheRuntimeDoes) {
  standin::RecordLaunches(true);
  struct Case {
    const char16_t* line;
    Args args;
  };
  const std::string sh = "/bin/sh";
  const Case cases[] = {
      {u"/bin/sh", {"/bin/sh"}},
      {u"\"/bin/sh\" -c x", {"/bin/sh", "-c", "x"}},
      {u"/bin/sh  a\tb ", {"/bin/sh", "a", "b"}},
      {u"/bin/sh \"a b\" c", {"/bin/sh", "a b", "c"}},
      {u"/bin/sh a\\\\\\\"b", {"/bin/sh", "a\\\"b"}},
      {u"/bin/sh a\\\\\\\\\"b c\"", {"/bin/sh", "a\\\\b c"}},
      {u"/bin/sh a\\b\\\\c", {"/bin/sh", "a\\b\\\\c"}},
      {u"/bin/sh \"a\"\"b\"", {"/bin/sh", "a\"b"}},
      {u"/bin/sh \"\" x", {"/bin/sh", "", "x"}},
      {u"/bin/sh https://example.com/?a=1;b=2&c", {"/bin/sh", "https://example.com/?a=1;b=2&c"}},
  };
  for (const Case& c : cases) {
    std::u16string line(c.line);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so a writable copy is passed rather than the
    // literal.
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_NE(nullptr, pi.hProcess);
    std::vector<standin::Launch> launches = standin::TakeLaunches();
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ(sh, launches[0].program);
    EXPECT_EQ(c.args, launches[0].arguments);
  }
  // A bare program name is looked for along PATH.
  std::u16string line = u"sh -c true";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // The bare name "sh" is looked up along PATH: the program becomes an absolute path, while
  // argv[0] stays "sh".
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ('/', launches[0].program[0]);
  EXPECT_EQ((Args{"sh", "-c", "true"}), launches[0].arguments);
}

TEST_F(ShellTest, CreateProcessStartsTheProgramAndTheChildIsReaped) {
  // The quotes around the program path make it one token, and "x;y z" reaches the program as one
  // argument.
  std::u16string line = u"\"" + std::u16string(opener_.begin(), opener_.end()) + u"\" \"x;y z\"";
  std::u16string folder(dir_.path().begin(), dir_.path().end());
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));
  EXPECT_NE(nullptr, pi.hProcess);
  EXPECT_NE(nullptr, pi.hThread);
  EXPECT_GT(pi.dwProcessId, 0u);
  EXPECT_EQ("1\nx;y z", WaitForFile(opener_ + ".out"));
  // Once the child has ended it is collected: no zombie is left with its process id.
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    // This only turns true once the child ended and was collected. An uncollected zombie would
    // keep answering 0 to signal 0.
    gone = kill(static_cast<pid_t>(pi.dwProcessId), 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// The cases check which error each failure sets. A missing file in an existing folder and a bare
// name not on PATH give FILE_NOT_FOUND, while a missing folder gives PATH_NOT_FOUND. A
// non-executable file gives ACCESS_DENIED and a working directory that does not exist gives
// ERROR_DIRECTORY. Any environment block (here just a non-null pointer) and CREATE_SUSPENDED give
// ERROR_NOT_SUPPORTED.
TEST_F(ShellTest, CreateProcessFailuresSetTheLastError) {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::string plain = dir_.path() + "/plain.txt";
  ASSERT_TRUE(tvtest::WriteText(plain, "x"));
  struct Case {
    std::string line;
    const char16_t* directory;
    void* environment;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {dir_.path() + "/missing", nullptr, nullptr, 0, ERROR_FILE_NOT_FOUND},
      {dir_.path() + "/nowhere/missing", nullptr, nullptr, 0, ERROR_PATH_NOT_FOUND},
      {"no-such-program-anywhere", nullptr, nullptr, 0, ERROR_FILE_NOT_FOUND},
      {plain, nullptr, nullptr, 0, ERROR_ACCESS_DENIED},
      {"/bin/sh", u"/no/such/folder", nullptr, 0, ERROR_DIRECTORY},
      {"/bin/sh", nullptr, &si, 0, ERROR_NOT_SUPPORTED},
      {"/bin/sh", nullptr, nullptr, CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    std::u16string line(c.line.begin(), c.line.end());
    // Clearing the error first keeps a code left by an earlier call from passing the check.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, c.flags, c.environment, c.directory,
                                &si, &pi))
        << c.line;
    EXPECT_EQ(c.error, GetLastError()) << c.line;
  }
}

}  // namespace
