// Test hooks of the shell stand-in: what would be started, and which opener opens links and documents.
#ifndef TV_STANDIN_SHELL_H
#define TV_STANDIN_SHELL_H

#include <string>
#include <vector>

namespace standin {

// One program that ShellExecuteW or CreateProcessW started (or, while recording, would have started).
struct Launch {
  std::string program;                 // the file that is run, as found (for example /usr/bin/xdg-open)
  std::vector<std::string> arguments;  // its arguments, the first being its name as given
  std::string directory;               // the folder it starts in; empty: the caller's
};

// While recording, nothing is started: each call that would start a program records it and answers as on
// success. The program is still looked for, so a missing one fails as it would.
void RecordLaunches(bool on);

// The launches recorded since the last call, oldest first.
std::vector<Launch> TakeLaunches();

// The program that opens links, documents and folders: a name looked for along PATH or a path; null goes back
// to "xdg-open".
void SetOpener(const char* program);

}  // namespace standin

#endif  // TV_STANDIN_SHELL_H
