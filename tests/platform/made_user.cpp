/*
 * Makes and removes throwaway users by running useradd and userdel as spawned tools, and runs code
 * in children that take on such a user. MadeUser's constructor records a reason in why_ instead of
 * failing, so made() must be checked before uid() or gid() mean anything, and the destructor
 * deletes only a user it made. RunAs and StartedChild both drop supplementary groups, then set the
 * group, then the user, in that order, because after setuid the process could no longer change its
 * groups. StartedChild holds its child on a pipe until Go or Wait writes a byte, and collects the
 * child's standard error until that pipe closes.
 */
#include "made_user.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform_test_util.h"

// Handed to posix_spawn so the tool runs with this process's environment.
extern char** environ;

namespace tvtest {

namespace {

// The first of the places where the tool is kept, or "".
std::string Tool(const char* name) {
  // Folders are tried in this order; a tool in none of them answers an empty string, which the
  // constructor tests before running it.
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

// Runs a tool with its arguments; answers its exit status (-1 when it could not be started), with what it wrote in
// *said.
int RunTool(const std::string& path, const std::vector<std::string>& arguments, std::string* said) {
  // One pipe takes both the tool's standard output and standard error, so *said holds them
  // interleaved in the order written.
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must stay alive and unchanged until posix_spawn
  // returns.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid;
  const int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end lets the read loop below see end of file once the
  // tool exits; left open, read would block forever.
  close(out[1]);
  if (started != 0) {
    close(out[0]);
    return -1;
  }
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) said->append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // A tool ended by a signal also answers -1, the same as one that could not be started.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// useradd and userdel answer these while another process holds the user database: they are tried again.
bool DatabaseBusy(int status) { return status == 1 || status == 10; }

}  // namespace

MadeUser::MadeUser() {
  // Without root the object stays unmade, with why_ set, so the test can skip rather than fail.
  if (geteuid() != 0) {
    why_ = "only the administrator can make users, and the tests do not run as the administrator";
    return;
  }
  const std::string useradd = Tool("useradd");
  if (useradd.empty()) {
    why_ = "useradd is not installed";
    return;
  }
  static std::atomic<int> count{0};
  // The process id keeps parallel test processes apart and the counter keeps users in one process
  // apart: process 4321's second user is tvtest4321u2.
  name_ = "tvtest" + std::to_string(static_cast<long>(getpid())) + "u" + std::to_string(++count);
  std::string said;
  int status = -1;
  // Up to 50 tries 100 ms apart, about five seconds, while useradd reports the database busy; any
  // other status ends the loop at once.
  for (int attempt = 0; attempt < 50; ++attempt) {
    said.clear();
    status = RunTool(useradd, {"--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", name_}, &said);
    if (!DatabaseBusy(status)) break;
    usleep(100 * 1000);
  }
  // Exit status 0 is not enough on its own; the user must also be found by getpwnam to learn its
  // ids.
  const struct passwd* entry = status == 0 ? getpwnam(name_.c_str()) : nullptr;
  if (entry == nullptr) {
    why_ = "useradd " + name_ + " answered " + std::to_string(status) + ": " + said;
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  made_ = true;
}

MadeUser::~MadeUser() {
  if (!made_) return;
  const std::string userdel = Tool("userdel");
  std::string said;
  // userdel's failures are not reported: the destructor has no way to fail.
  for (int attempt = 0; attempt < 50; ++attempt) {
    said.clear();
    if (!DatabaseBusy(RunTool(userdel, {name_}, &said))) break;
    usleep(100 * 1000);
  }
}

// lchown changes a symbolic link itself rather than what it points to.
bool MadeUser::Give(const std::string& path) const { return made_ && lchown(path.c_str(), uid_, gid_) == 0; }

int RunAs(const MadeUser& user, const std::function<int()>& body, std::string* said) {
  return RunInChild(
      [&] {
        const gid_t group = user.gid();
        if (!user.made() || setgroups(1, &group) != 0 || setgid(user.gid()) != 0 || setuid(user.uid()) != 0 ||
            geteuid() != user.uid()) {
          return kNotTheUser;
        }
        return body();
      },
      said);
}

StartedChild::StartedChild(const MadeUser* user, const std::function<int()>& body) {
  int go[2], said[2];
  if (pipe(go) != 0) return;
  if (pipe(said) != 0) {
    close(go[0]);
    close(go[1]);
    return;
  }
  // Flushing before fork keeps text buffered for stderr from being written twice, once by each
  // process.
  fflush(stderr);
  pid_ = fork();
  if (pid_ == 0) {
    close(go[1]);
    close(said[0]);
    dup2(said[1], 2);
    close(said[1]);
    int result = kNotTheUser;
    const gid_t group = user != nullptr ? user->gid() : 0;
    // With no user the child keeps this process's ids and became is true.
    const bool became = user == nullptr || (user->made() && setgroups(1, &group) == 0 && setgid(user->gid()) == 0 &&
                                            setuid(user->uid()) == 0 && geteuid() == user->uid());
    char start;
    // read answers 0 if the parent closes go_ without writing, as Kill does, so body is skipped
    // and the child exits with kNotTheUser.
    const bool told = read(go[0], &start, 1) == 1;
    close(go[0]);
    // The child ends here whatever the body does: an exception that left it would go on into the test program.
    if (became && told) {
      try {
        result = body();
      } catch (...) {
        result = kChildThrew;
      }
    }
    fflush(stderr);
    _exit(result);
  }
  // The parent closes the child's ends; with said[1] closed, Wait's reads end when the child
  // exits.
  close(go[0]);
  close(said[1]);
  if (pid_ < 0) {
    close(go[1]);
    close(said[0]);
    return;
  }
  go_ = go[1];
  said_ = said[0];
}

StartedChild::~StartedChild() { Kill(); }

void StartedChild::Go() {
  if (go_ < 0) return;
  const char start = 1;
  (void)!write(go_, &start, 1);
  close(go_);
  go_ = -1;
}

int StartedChild::Wait(std::string* said) {
  if (pid_ < 0) return -1;
  // Releasing the child first keeps Wait from blocking forever on a child never told to go.
  Go();
  char buffer[512];
  ssize_t n;
  while ((n = read(said_, buffer, sizeof(buffer))) > 0) said->append(buffer, static_cast<size_t>(n));
  close(said_);
  said_ = -1;
  int status = 0;
  const bool ended = waitpid(pid_, &status, 0) == pid_;
  // Cleared so a later Kill does not signal a reaped process id that may have been reused.
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StartedChild::Kill() {
  if (go_ >= 0) close(go_);
  go_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught; waitpid reaps the child so no zombie is left.
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (said_ >= 0) close(said_);
  said_ = -1;
}

}  // namespace tvtest
