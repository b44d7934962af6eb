// ShellExecuteW and CreateProcessW over posix_spawn; every child is waited for by a thread of its own, an opener
// of links and documents first for a moment by the call itself, which answers its failure.
#include "winapi/shell.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/shell.h"
#include "text_utf.h"
#include "winapi/error.h"

extern char** environ;

namespace {

// A started child. Its address is the process handle, the address of `thread` the thread handle.
struct ChildRecord {
  pid_t pid = 0;
  char thread = 0;
};

struct ShellState {
  std::mutex mutex;
  bool recording = false;
  std::vector<standin::Launch> launches;
  std::string opener = "xdg-open";
  std::deque<ChildRecord> children;
  // Children whose waiting thread could not be started; they are collected at the next launch.
  std::vector<pid_t> unwaited;
};

ShellState& State() {
  static ShellState* state = new ShellState;
  return *state;
}

void* WaitForChild(void* arg) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

void CollectUnwaited(ShellState& s) {
  std::vector<pid_t> still;
  for (pid_t pid : s.unwaited) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0) still.push_back(pid);
  }
  s.unwaited.swap(still);
}

void WaitInBackground(ShellState& s, pid_t pid) {
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, &WaitForChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) s.unwaited.push_back(pid);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program name without '/' along PATH; a name with '/' as it is. Empty when not found.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Splits arguments after the program name as the C runtime does.
void SplitArguments(const char16_t* p, std::vector<std::u16string>* out) {
  for (;;) {
    while (*p && IsSpace(*p)) ++p;
    if (!*p) return;
    std::u16string arg;
    bool quoted = false;
    while (*p && (quoted || !IsSpace(*p))) {
      if (*p == u'\\') {
        size_t n = 0;
        while (*p == u'\\') {
          ++n;
          ++p;
        }
        if (*p == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg.push_back(u'"');
            ++p;
          }
        } else {
          arg.append(n, u'\\');
        }
      } else if (*p == u'"') {
        if (quoted && p[1] == u'"') {
          arg.push_back(u'"');
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg.push_back(*p++);
      }
    }
    out->push_back(arg);
  }
}

// Splits a whole command line: the program name first (quoted or up to a space), then the arguments.
std::vector<std::u16string> SplitCommandLine(const char16_t* line) {
  std::vector<std::u16string> args;
  const char16_t* p = line;
  std::u16string program;
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') program.push_back(*p++);
    if (*p == u'"') ++p;
  } else {
    while (*p && !IsSpace(*p)) program.push_back(*p++);
  }
  args.push_back(program);
  SplitArguments(p, &args);
  return args;
}

// Starts (or records) a program; answers 0 or the errno of the failure. With `started`, the caller waits for the
// child (its pid there, 0 while recording) and hands it to WaitInBackground when it stops waiting.
int Launch(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
           ChildRecord** record, pid_t* started = nullptr) {
  ShellState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (started) *started = 0;
  if (s.recording) {
    s.launches.push_back(standin::Launch{program, arguments, directory});
    s.children.emplace_back();
    if (record) *record = &s.children.back();
    return 0;
  }
  CollectUnwaited(s);
  std::vector<char*> argv;
  std::vector<std::string> copies(arguments);
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  int rc = 0;
  if (!directory.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  if (started) {
    *started = pid;
  } else {
    WaitInBackground(s, pid);
  }
  s.children.emplace_back();
  s.children.back().pid = pid;
  if (record) *record = &s.children.back();
  return 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link: a scheme of two characters or more (a letter, then letters, digits, '+', '-' or '.') and a colon.
bool IsLink(const std::u16string& file) {
  size_t colon = file.find(u':');
  if (colon == std::u16string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = file[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

HINSTANCE Answer(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

INT_PTR ShellErrorOf(int err, bool opener) {
  switch (err) {
    case ENOENT: return opener ? SE_ERR_NOASSOC : SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return 0;
  }
}

// How long the opener is waited for: one that fails (no program for the link, nothing to open it with) ends
// within it; one still running then has started the program that opens the link, which may run for hours.
constexpr auto kOpenerWait = std::chrono::seconds(2);

// Waits up to kOpenerWait for the opener; answers whether it opened the link: it ended with status 0, or it is
// still running (it is then waited for in the background).
bool OpenerSucceeds(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + kOpenerWait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ShellState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  WaitInBackground(s, pid);
  return true;
}

// Opens a link, document or folder with the opener. Its failure (its exit status within a short wait) answers
// SE_ERR_NOASSOC, as the shell answers when no program is associated.
HINSTANCE OpenWithOpener(const std::string& target, const std::string& directory) {
  std::string opener;
  {
    ShellState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    opener = s.opener;
  }
  std::string program = FindProgram(opener);
  if (program.empty() || !IsExecutableFile(program)) return Answer(SE_ERR_NOASSOC);
  pid_t pid = 0;
  int err = Launch(program, {opener, target}, directory, nullptr, &pid);
  if (err) return Answer(ShellErrorOf(err, true));
  return Answer(pid == 0 || OpenerSucceeds(pid) ? 42 : SE_ERR_NOASSOC);
}

bool VerbIs(LPCWSTR verb, const char16_t* name) {
  return standin_internal::EqualNoCase(std::u16string(verb), std::u16string(name));
}

}  // namespace

void standin::RecordLaunches(bool on) {
  ShellState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recording = on;
}

std::vector<standin::Launch> standin::TakeLaunches() {
  ShellState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<standin::Launch> taken;
  taken.swap(s.launches);
  return taken;
}

void standin::SetOpener(const char* program) {
  ShellState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.opener = program ? program : "xdg-open";
}

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd) {
  (void)hwnd;
  (void)nShowCmd;
  bool open = !lpOperation || !*lpOperation || VerbIs(lpOperation, u"open");
  bool explore = lpOperation && VerbIs(lpOperation, u"explore");
  if (!open && !explore) return Answer(SE_ERR_NOASSOC);
  if (!lpFile || !*lpFile) return Answer(SE_ERR_FNF);
  std::u16string file(lpFile);
  std::string directory = lpDirectory && *lpDirectory ? standin_internal::Utf16ToUtf8(lpDirectory) : std::string();
  if (!directory.empty() && !IsFolder(directory)) return Answer(SE_ERR_PNF);

  if (IsLink(file)) return explore ? Answer(SE_ERR_NOASSOC) : OpenWithOpener(standin_internal::Utf16ToUtf8(file), directory);

  std::string name = standin_internal::Utf16ToUtf8(file);
  std::string path = name;
  if (name[0] != '/') path = (directory.empty() ? std::string(".") : directory) + "/" + name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT && name.find('/') == std::string::npos) {
      std::string found = FindProgram(name);
      if (!found.empty() && stat(found.c_str(), &st) == 0) {
        path = found;
        err = 0;
      }
    }
    if (err == ENOENT) return Answer(IsFolder(FolderOf(path)) ? SE_ERR_FNF : SE_ERR_PNF);
    if (err) return Answer(ShellErrorOf(err, false));
  }
  if (S_ISDIR(st.st_mode)) return OpenWithOpener(path, directory);
  if (explore) return Answer(SE_ERR_NOASSOC);
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return OpenWithOpener(path, directory);

  std::vector<std::string> arguments{name};
  if (lpParameters) {
    std::vector<std::u16string> split;
    SplitArguments(lpParameters, &split);
    for (const std::u16string& a : split) arguments.push_back(standin_internal::Utf16ToUtf8(a));
  }
  int err = Launch(path, arguments, directory, nullptr);
  return Answer(err ? ShellErrorOf(err, false) : 42);
}

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  (void)lpProcessAttributes;
  (void)lpThreadAttributes;
  (void)bInheritHandles;
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpEnvironment || (dwCreationFlags & (DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS | CREATE_SUSPENDED))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::u16string> split;
  if (lpCommandLine) split = SplitCommandLine(lpCommandLine);
  std::string program;
  if (lpApplicationName) {
    program = standin_internal::Utf16ToUtf8(lpApplicationName);
    if (split.empty()) split.push_back(lpApplicationName);
  } else {
    program = standin_internal::Utf16ToUtf8(split[0]);
    if (!program.empty() && program.find('/') == std::string::npos) {
      std::string found = FindProgram(program);
      if (!found.empty()) program = found;
    }
  }
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::string directory = lpCurrentDirectory && *lpCurrentDirectory ? standin_internal::Utf16ToUtf8(lpCurrentDirectory)
                                                                     : std::string();
  if (!directory.empty() && !IsFolder(directory)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // Look at the program first, so that the answer does not depend on how the spawn reports it.
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT && IsFolder(FolderOf(program)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<std::string> arguments;
  for (const std::u16string& a : split) arguments.push_back(standin_internal::Utf16ToUtf8(a));
  ChildRecord* record = nullptr;
  int err = Launch(program, arguments, directory, &record);
  if (err) {
    switch (err) {
      case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
      case EACCES:
      case EPERM: SetLastError(ERROR_ACCESS_DENIED); break;
      case ENOEXEC: SetLastError(ERROR_BAD_EXE_FORMAT); break;
      case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
      default: SetLastError(ERROR_INVALID_FUNCTION); break;
    }
    return FALSE;
  }
  lpProcessInformation->hProcess = record;
  lpProcessInformation->hThread = &record->thread;
  lpProcessInformation->dwProcessId = static_cast<DWORD>(record->pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(record->pid);
  return TRUE;
}
