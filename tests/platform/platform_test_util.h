// Helpers of the platform suite: temporary folders and the test program run again as a second process.
#ifndef TESTS_PLATFORM_PLATFORM_TEST_UTIL_H
#define TESTS_PLATFORM_PLATFORM_TEST_UTIL_H

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"

namespace tvtest {

// A fresh folder under the system's temporary folder (or under the folder given, where one can be made there),
// removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& under);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names of the entries of a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

// Runs this test program again with only the tests that match the filter, with one more environment variable;
// answers the exit status (-1 when it could not be started or did not exit normally).
int RunSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue);
// The same with several environment variables (name, value).
int RunSelf(const std::string& gtestFilter, const std::vector<std::pair<std::string, std::string>>& settings);

// Runs body in a child process and answers its result, with what it wrote on standard error in *said; -1 when the
// child did not end normally, kChildThrew when an exception left the body.
constexpr int kChildThrew = 124;
int RunInChild(const std::function<int()>& body, std::string* said);

// Runs body in a child process as a user without privileges and answers its result, with what it wrote on standard
// error in *said: as root, the child first takes the user and group 65534 (nobody), so that file permissions hold
// for it; as any other user it runs as that user. Answers -1 when the child did not end normally, and
// kNoUnprivilegedUser when root could not switch to that user.
constexpr int kUnprivilegedUser = 65534;
constexpr int kNoUnprivilegedUser = 125;
int RunUnprivileged(const std::function<int()>& body, std::string* said);

// What the tests that give files to other users, or that switch users, need of the machine: a run as root, and a
// user without privileges that root can switch to (`result` is RunUnprivileged's answer). Without it such a test
// is skipped, saying why; under CI=true it fails.
#define TV_REQUIRE_ROOT(why) TV_REQUIRE(geteuid() == 0, "a run as root: " why)
#define TV_REQUIRE_UNPRIVILEGED_USER(result) \
  TV_REQUIRE((result) != ::tvtest::kNoUnprivilegedUser, "a user without privileges (uid 65534) to switch to")

// Gives a file or folder to the user that RunUnprivileged runs as (nothing to do when the tests do not run as
// root); false when it cannot.
bool GiveToUnprivilegedUser(const std::string& path);

// Whether this process sees every lock of the machine in /proc/locks (it runs in the machine's first PID
// namespace). Elsewhere, as in most containers, the registry never replaces a lock file that another user left,
// and the tests of that replacement cannot run: they need what kLocksUnseen says (TV_REQUIRE).
bool SeesEveryLock();
extern const char kLocksUnseen[];

// Reads a whole file as text ("" when it cannot be read).
std::string ReadText(const std::string& path);

// Writes a file; false when it cannot be written.
bool WriteText(const std::string& path, const std::string& text);

}  // namespace tvtest

#endif  // TESTS_PLATFORM_PLATFORM_TEST_UTIL_H
