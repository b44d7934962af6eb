// Helpers shared by the test suites.
#ifndef TESTS_COMMON_TEST_SUPPORT_H
#define TESTS_COMMON_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvtest {

// The folder of outside test material (CMake setting TV_TESTDATA_DIR), or "" when it is missing.
std::string TestdataDir();

// Small fixtures kept in the project (tests/data).
std::string FixturesDir();

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<unsigned char>* out);

// Collects assertion reports while alive instead of failing the test; the previous handler comes back after.
class ScopedAssertCapture {
 public:
  struct Report {
    std::string expression;
    std::string file;
    int line;
  };
  ScopedAssertCapture();
  ~ScopedAssertCapture();
  ScopedAssertCapture(const ScopedAssertCapture&) = delete;
  ScopedAssertCapture& operator=(const ScopedAssertCapture&) = delete;

  const std::vector<Report>& reports() const;
  size_t count() const { return reports().size(); }
  void clear();
};

// Sets the environment's time zone (TZ, in the C runtime's form "tzn[+|-]hh[:mm]") and reads it into the runtime
// while alive; the previous zone comes back after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace tvtest

// Skips the current test when the outside test material is missing, naming the setting that points at it.
#define TV_REQUIRE_TESTDATA()                                                                      \
  do {                                                                                             \
    if (::tvtest::TestdataDir().empty())                                                           \
      GTEST_SKIP() << "outside test material not found; set the CMake setting TV_TESTDATA_DIR (now " \
                   << TV_TESTDATA_DIR << ")";                                                      \
  } while (0)

#endif  // TESTS_COMMON_TEST_SUPPORT_H
