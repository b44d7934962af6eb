// The built program run as a user starts it, for the program's tests: with settings in its environment, its
// standard error and output read through pipes, and a registry of its own; and the display's clipboard read as
// another program reads it.
#ifndef TESTS_APP_PROGRAM_RUN_H
#define TESTS_APP_PROGRAM_RUN_H

#include <sys/types.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tvcrt/temp_folder.h"

namespace tvtest {

// What a run of the program gave: its exit status (-1 when it could not be started, did not end within a minute or
// did not exit normally) and what it said on standard error.
struct ProgramRun {
  int status = -1;
  std::string said;
  std::string printed;  // what it wrote on standard output
};

// A program started, whose standard error and output come through pipes.
struct StartedProgram {
  pid_t pid = -1;
  int said = -1;
  int printed = -1;
};

// Starts the program with the environment given on top of this process's own (an empty value removes the
// variable), optionally with files that may not grow beyond a few bytes, as on a full disk; false when it cannot be
// started.
bool StartProgram(const std::map<std::string, std::string>& settings, const std::string& program, bool fullDisk,
                  const std::vector<std::string>& arguments, StartedProgram* started);

// Waits for a started program to end (a minute at most, then it is killed) and gives what it said.
ProgramRun FinishProgram(const StartedProgram& started);

ProgramRun RunProgram(const std::map<std::string, std::string>& settings, const std::string& program = TV_PROGRAM_FILE,
                      bool fullDisk = false, const std::vector<std::string>& arguments = {});

// A registry folder holding one hive file with the text given.
std::string MakeRegistry(const TempFolder& folder, const std::string& text);

// The registry's text that chooses a language by its number.
std::string ChoiceOf(const char* choice);

// A short wait, while another program takes its time.
void Pause();

// The text of the clipboard once it is the expected one, or as it was after five seconds of asking: the program
// takes the keys that copy it in its own time.
std::string ClipboardWhen(const std::string& expected);

// A display that only counts who connects to it: a socket listening in the abstract namespace, under the name the
// X library tries first for display `number`; each connection is counted and closed at once, so that whoever
// connected goes on as without a display.
class DisplayConnections {
 public:
  explicit DisplayConnections(int number);
  ~DisplayConnections();
  DisplayConnections(const DisplayConnections&) = delete;
  DisplayConnections& operator=(const DisplayConnections&) = delete;

  bool ok() const { return m_Listener >= 0; }
  int Count() const { return m_Count; }

 private:
  int m_Listener = -1;
  std::atomic<bool> m_bDone{false};
  std::atomic<int> m_Count{0};
  std::thread m_Watcher;
};

}  // namespace tvtest

#endif  // TESTS_APP_PROGRAM_RUN_H
