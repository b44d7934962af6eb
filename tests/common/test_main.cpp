// The main program of every suite: an assertion report that a test did not ask for fails that test. The tests see
// the fonts of the project alone, and the files they make under fixed names go to a folder of the run's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tvcrt/tv_assert.h"

namespace {

void FailOnAssert(const char* expression, const char* file, int line) {
  ADD_FAILURE() << "unexpected assertion report: " << expression << ", file " << file << ", line " << line;
}

// A fresh folder for the files that tests name themselves (GoogleTest's TempDir), under the folder the environment
// gives for temporary files, so that the runs of other users and runs side by side never meet; "" when none can be
// made.
std::string MakeRunFolder() {
  const char* base = std::getenv("TEST_TMPDIR");
  if (base == nullptr || *base == 0) base = std::getenv("TMPDIR");
  if (base == nullptr || *base == 0) base = "/tmp";
  std::string folder = std::string(base) + "/tv-tests-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return std::string();
  setenv("TEST_TMPDIR", folder.c_str(), 1);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows made by tests stay off the display unless a test asks for a real one.
  setenv("TV_PRESENTATION", "offscreen", 0);
  // A user's own settings for their runs of the program (ending each window once painted, keeping its pictures)
  // do not reach the tests: those that need them set them.
  unsetenv("TV_CLOSE_AFTER_PAINT");
  unsetenv("TV_SNAPSHOT_DIR");
  // Text is drawn with the fonts of the project's packages and the fixtures the tests install, whatever fonts and
  // font settings the machine and its user have (the programs the tests start inherit it).
  setenv("FONTCONFIG_FILE", TV_TEST_FONTCONFIG_FILE, 1);
  const std::string runFolder = MakeRunFolder();
  testing::InitGoogleTest(&argc, argv);
  TV_SetAssertHandler(&FailOnAssert);
  const int result = RUN_ALL_TESTS();
  if (!runFolder.empty()) {
    // Kept when a test failed and left something there: it may hold the pictures a failure names.
    std::error_code ignored;
    if (result == 0) {
      std::filesystem::remove_all(runFolder, ignored);
    } else if (!std::filesystem::remove(runFolder, ignored)) {
      std::printf("[ NOTE     ] the files this run made are kept in %s\n", runFolder.c_str());
    }
  }
  return result;
}
