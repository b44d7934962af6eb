// The main program of every suite: an assertion report that a test did not ask for fails that test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tvcrt/tv_assert.h"

namespace {

void FailOnAssert(const char* expression, const char* file, int line) {
  ADD_FAILURE() << "unexpected assertion report: " << expression << ", file " << file << ", line " << line;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows made by tests stay off the display unless a test asks for a real one.
  setenv("TV_PRESENTATION", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TV_SetAssertHandler(&FailOnAssert);
  return RUN_ALL_TESTS();
}
