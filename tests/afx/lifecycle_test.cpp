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

TEST(LifecycleTest, InitInstanceThenRunThenExitInstanceThenTheExitList) {
  Outcome o = RunApp("run");
  std::vector<std::string> expected = {
      "witness constructed",
      "construct, registered yes, name none",
      "InitInstance, name afx_lifecycle_app, command run",
      "message box \"started\" captioned \"Localised Reader\"",
      "ExitInstance 0",
      "registered at start-up",
      "destroy",
      "witness destroyed, application gone",
  };
  EXPECT_EQ(o.lines, expected);
  EXPECT_EQ(o.exitCode, 0);
}

TEST(LifecycleTest, FailedInitInstanceGoesStraightToExitInstance) {
  Outcome o = RunApp("fail");
  std::vector<std::string> expected = {
      "witness constructed",
      "construct, registered yes, name none",
      "InitInstance, name afx_lifecycle_app, command fail",
      "message box \"started\" captioned \"Localised Reader\"",
      "ExitInstance 0",
      "registered at start-up",
      "destroy",
      "witness destroyed, application gone",
  };
  EXPECT_EQ(o.lines, expected);
  EXPECT_EQ(o.exitCode, 0);
}

TEST(LifecycleTest, ExitInsideInitInstanceTakesTheSameRoad) {
  Outcome o = RunApp("exit");
  std::vector<std::string> expected = {
      "witness constructed",
      "construct, registered yes, name none",
      "InitInstance, name afx_lifecycle_app, command exit",
      "message box \"started\" captioned \"Localised Reader\"",
      "calling exit",
      "registered at start-up",
      "destroy",
      "witness destroyed, application gone",
  };
  EXPECT_EQ(o.lines, expected);
  EXPECT_EQ(o.exitCode, 3);
}

}  // namespace
