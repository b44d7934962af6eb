// Users made for a test with useradd and removed with userdel when it ends: the tests of what another user of the
// machine can do to a user's files and locks. Only a run as the administrator can make them.
#ifndef TESTS_PLATFORM_MADE_USER_H
#define TESTS_PLATFORM_MADE_USER_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "common/test_support.h"

namespace tvtest {

// A user of its own, with a group of its own and no home folder, for as long as the object lives.
class MadeUser {
 public:
  MadeUser();
  ~MadeUser();
  MadeUser(const MadeUser&) = delete;
  MadeUser& operator=(const MadeUser&) = delete;

  bool made() const { return made_; }
  // Why the user could not be made.
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Gives a file or folder (a link itself) to the user and their group; false when it cannot.
  bool Give(const std::string& path) const;

 private:
  bool made_ = false;
  std::string why_;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Runs body in a child process as the user (their user and group, no other groups) and answers its result, with
// what it wrote on standard error in *said; -1 when the child did not end normally, kNotTheUser when it could not
// become the user.
constexpr int kNotTheUser = 123;
int RunAs(const MadeUser& user, const std::function<int()>& body, std::string* said);

// A child process, as the user (as this process's user without one), started at once and stopped before it runs
// body until told to go; what it writes on standard error is kept. Killed at destruction when still running.
class StartedChild {
 public:
  StartedChild(const MadeUser* user, const std::function<int()>& body);
  ~StartedChild();
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;

  // The child's process id, or -1 when it could not be started.
  pid_t pid() const { return pid_; }
  // Lets the child run body.
  void Go();
  // Waits for the child to end; answers as RunAs does, with what it said in *said.
  int Wait(std::string* said);
  // Ends the child at once (SIGKILL) and waits for it.
  void Kill();

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  int said_ = -1;
};

}  // namespace tvtest

// Ends the current test when the user could not be made: skipped, saying why, or failed under CI.
#define TV_REQUIRE_MADE_USER(user) TV_REQUIRE((user).made(), "a user made for it: " << (user).why())

#endif  // TESTS_PLATFORM_MADE_USER_H
