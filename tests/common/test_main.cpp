// The main program of every suite: an assertion report that a test did not ask for fails that test.
#include <gtest/gtest.h>

#include "tvcrt/tv_assert.h"

namespace {

void FailOnAssert(const char* expression, const char* file, int line) {
  ADD_FAILURE() << "unexpected assertion report: " << expression << ", file " << file << ", line " << line;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TV_SetAssertHandler(&FailOnAssert);
  return RUN_ALL_TESTS();
}
