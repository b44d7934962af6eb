// Start-up and shut-down of an application of the framework, run as its own process: the global application
// object is constructed before main and registers itself, AfxWinMain runs InitInstance and then Run or
// ExitInstance, and the runtime's exit list destroys the application object after what was registered later;
// the framework's state outlives the object.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Outcome {
  std::vector<std::string> lines;
  int exitCode = -1;
};

Outcome RunApp(const std::string& mode) {
  Outcome out;
  std::string command = std::string("TV_PRESENTATION=offscreen ") + AFX_LIFECYCLE_APP + " " + mode;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.lines.push_back(text);
  }
  int status = pclose(pipe);
  if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
  return out;
}

// Each way out of InitInstance: the lines in between differ, the start and the exit list are the same.
TEST(LifecycleTest, StartUpThenExitInstanceOrExitThenTheExitList) {
  struct Case {
    const char* mode;
    std::vector<std::string> ending;  // after InitInstance's message box, before the exit list
    int exitCode;
  } cases[] = {
      {"run", {"ExitInstance 0"}, 0},   // Run finds no main window and ends at once
      {"fail", {"ExitInstance 0"}, 0},  // FALSE goes straight to ExitInstance
      {"exit", {"calling exit"}, 3},    // the runtime's exit takes the same road
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = {
        "witness constructed",
        "construct, registered yes, name none",
        std::string("InitInstance, name afx_lifecycle_app, command ") + c.mode,
        "message box \"started\" captioned \"Localised Reader\"",
    };
    expected.insert(expected.end(), c.ending.begin(), c.ending.end());
    for (const char* line : {"registered at start-up", "destroy", "witness destroyed, application gone"})
      expected.push_back(line);
    Outcome o = RunApp(c.mode);
    EXPECT_EQ(o.lines, expected) << c.mode;
    EXPECT_EQ(o.exitCode, c.exitCode) << c.mode;
  }
}

}  // namespace
