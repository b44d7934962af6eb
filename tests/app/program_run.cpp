/*
 * Runs a program as a child process with an adjusted environment, gathers its standard error and
 * output through non-blocking pipes, and reports its exit status. StartProgram forks and execs,
 * and hands back the pid and both read ends. FinishProgram must then be given those to poll, drain
 * and reap them, and RunProgram chains the two calls. The remaining helpers write a per-user
 * registry file, build a language-choice entry, and poll a clipboard peer until an expected text
 * appears.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/display_probe.h"

extern char** environ;

namespace tvtest {

bool StartProgram(const std::map<std::string, std::string>& settings, const std::string& program, bool fullDisk,
                  const std::vector<std::string>& arguments, StartedProgram* started) {
  // Inherited entries whose name is also in settings are dropped, and a setting with an empty
  // value is not added again, so mapping a name to "" removes that variable from the child's
  // environment.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (settings.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& s : settings) {
    if (!s.second.empty()) env.push_back(s.first + "=" + s.second);
  }
  // Under the leak checker, the program says nothing at its end about the suppressions it used.
  if (settings.count("LSAN_OPTIONS") == 0) {
    // "LSAN_OPTIONS=" is 13 characters; any inherited value is removed so that exactly one entry
    // remains.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string& e) { return e.compare(0, 13, "LSAN_OPTIONS=") == 0; }),
              env.end());
    env.push_back("LSAN_OPTIONS=print_suppressions=0");
  }
  // envp and argv point into the local strings env, file and words, which stay alive until execve
  // has run.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string file = program;
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{&file[0]};
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  // Standard error and output come through pipes, which no file-size limit cuts short.
  int pipeFds[2], outFds[2];
  if (pipe(pipeFds) != 0) return false;
  if (pipe(outFds) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {pipeFds[0], pipeFds[1], outFds[0], outFds[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    close(pipeFds[0]);
    close(outFds[0]);
    dup2(pipeFds[1], 2);
    dup2(outFds[1], 1);
    // A 16-byte file-size limit with SIGXFSZ ignored makes larger file writes fail with an error
    // instead of killing the child.
    if (fullDisk) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {16, 16};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(file.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers of the forked test process, and 127 marks an execve that
    // failed.
    _exit(127);
  }
  close(pipeFds[1]);
  close(outFds[1]);
  // Non-blocking read ends let drain stop when a pipe is empty instead of waiting, so a child that
  // writes to one pipe cannot stall the wait on the other.
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  fcntl(outFds[0], F_SETFL, O_NONBLOCK);
  *started = StartedProgram{pid, pipeFds[0], outFds[0]};
  return true;
}

ProgramRun FinishProgram(const StartedProgram& started) {
  ProgramRun run;
  auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(started.said, buffer, sizeof(buffer))) > 0) run.said.append(buffer, static_cast<size_t>(n));
    while ((n = read(started.printed, buffer, sizeof(buffer))) > 0) run.printed.append(buffer, static_cast<size_t>(n));
  };
  int status = 0;
  // 6000 turns of 10 ms give the child about a minute; each turn drains first so a full pipe
  // cannot block the child.
  for (int waited = 0; waited < 6000; ++waited) {
    drain();
    pid_t done = waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) {
      // A last drain collects output written just before exit; a child ended by a signal reports
      // -1.
      drain();
      close(started.said);
      close(started.printed);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On timeout the child is killed and reaped so no zombie remains, and the output read so far is
  // returned with the default status.
  kill(started.pid, SIGKILL);
  waitpid(started.pid, &status, 0);
  close(started.said);
  close(started.printed);
  return run;
}

ProgramRun RunProgram(const std::map<std::string, std::string>& settings, const std::string& program, bool fullDisk,
                      const std::vector<std::string>& arguments) {
  StartedProgram started;
  // A failure to start returns a default ProgramRun without running anything.
  if (!StartProgram(settings, program, fullDisk, arguments, &started)) return ProgramRun();
  return FinishProgram(started);
}

std::string MakeRegistry(const TempFolder& folder, const std::string& text) {
  const std::string registry = folder.File("registry");
  // The registry is a folder named registry holding HKEY_CURRENT_USER.txt with the given text.
  std::filesystem::create_directories(registry);
  TempFolder::Put(registry + "/HKEY_CURRENT_USER.txt", text);
  return registry;
}

std::string ChoiceOf(const char* choice) {
  return std::string("[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
                     "\"nChooseLan\"=sz:\"") +
         choice + "\"\n";
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Tries up to 50 times, each with a new peer and a 100 ms pause after a mismatch, and returns the
// last text read, which may differ from expected; a failed ask counts as empty text.
std::string ClipboardWhen(const std::string& expected) {
  std::string text;
  for (int turn = 0; turn < 50 && text != expected; ++turn) {
    ClipboardPeer other;
    if (!other.Ask(&text, Pause)) text.clear();
    if (text != expected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return text;
}

}  // namespace tvtest
