/*
 * Carries out the helpers that the header declares: temporary folders made with mkdtemp and
 * removed with all they hold, a rerun of the test program through /proc/self/exe with a changed
 * environment, and bodies run in forked children whose standard error comes back through a pipe.
 * RunUnprivileged wraps RunInChild, so the switch to uid 65534 happens only in the child and the
 * test process keeps its own user. SeesEveryLock passes its question on to
 * standin_internal::AllLocksShow.
 */
#include "platform_test_util.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "folder_lock.h"

extern char** environ;

namespace tvtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; with neither, the pattern is "/tmp/tv_platform_XXXXXX", whose
  // six X's mkdtemp replaces in place. On failure path_ stays empty, which each fixture checks
  // before it goes on.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tv_platform_XXXXXX";
  if (mkdtemp(&pattern[0])) path_ = pattern;
}

TempDir::TempDir(const std::string& under) {
  std::string pattern = under + "/tv_platform_XXXXXX";
  if (mkdtemp(&pattern[0])) {
    path_ = pattern;
  } else {
    // The fallback's path is taken by swap, which leaves the fallback empty, so its destructor
    // removes nothing.
    TempDir fallback;
    path_.swap(fallback.path_);
  }
}

namespace {

void RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir) {
    while (dirent* e = readdir(dir)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      std::string child = path + "/" + e->d_name;
      // A link to a folder reports DT_LNK, not DT_DIR, so it is unlinked and the removal never
      // goes into the folder it names.
      if (e->d_type == DT_DIR) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  // Failures here are ignored; a folder that still holds something stays.
  rmdir(path.c_str());
}

}  // namespace

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(dir);
  // Sorted, so tests can compare the result with a literal vector whatever order readdir gives.
  std::sort(names.begin(), names.end());
  return names;
}

int RunSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue) {
  return RunSelf(gtestFilter, {{envName, envValue}});
}

int RunSelf(const std::string& gtestFilter, const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string filter = "--gtest_filter=" + gtestFilter;
  char self[] = "/proc/self/exe";
  char* argv[] = {self, &filter[0], nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& setting : settings) {
      // The match takes the "=" too, so a setting FOO replaces FOO=1 but keeps FOOBAR=1.
      if (std::strncmp(*e, (setting.first + "=").c_str(), setting.first.size() + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(*e);
  }
  // Settings are added after the inherited variables were filtered, so each name appears once,
  // with the new value.
  for (const auto& setting : settings) env.push_back(setting.first + "=" + setting.second);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  // A child ended by a signal also answers -1, like one that could not be waited for.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunInChild(const std::function<int()>& body, std::string* said) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  // Flushed before fork, so text buffered in the parent is not written a second time by the child.
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    close(pipeFds[1]);
    // The child ends here whatever the body does: an exception that left it would go on into the test program.
    int result = kChildThrew;
    try {
      result = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the child ended by an exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "the child ended by an exception\n");
    }
    fflush(stderr);
    // _exit skips atexit handlers and static destructors, which belong to the test program, not to
    // the body.
    _exit(result);
  }
  close(pipeFds[1]);
  // The pipe is read to its end, which comes when the child exits and its write end closes;
  // reading before waitpid keeps a child with much to say from blocking on a full pipe.
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) said->append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunUnprivileged(const std::function<int()>& body, std::string* said) {
  return RunInChild(
      [&body] {
        if (geteuid() == 0) {
          // Groups go first and the user last: once the uid is no longer 0 the process may not
          // change its groups. The geteuid check proves root cannot be taken back.
          const gid_t group = kUnprivilegedUser;
          if (setgroups(1, &group) != 0 || setgid(kUnprivilegedUser) != 0 || setuid(kUnprivilegedUser) != 0 ||
              geteuid() == 0) {
            return kNoUnprivilegedUser;
          }
        }
        return body();
      },
      said);
}

bool GiveToUnprivilegedUser(const std::string& path) {
  // A run that is not root already runs as the user files belong to, so there is nothing to give.
  if (geteuid() != 0) return true;
  // lchown changes a link itself, never the file it names.
  return lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
}

bool SeesEveryLock() { return standin_internal::AllLocksShow(); }

const char kLocksUnseen[] =
    "to run in the machine's first PID namespace, where the holders of every lock can be seen (in a PID namespace "
    "of its own a lock file left by another user is never replaced)";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace tvtest
