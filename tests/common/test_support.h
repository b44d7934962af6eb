// Helpers shared by the test suites.
#ifndef TESTS_COMMON_TEST_SUPPORT_H
#define TESTS_COMMON_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvtest {

// Whether the tests were built with AddressSanitizer: such builds run many times slower (long sweeps and races
// take a sample of their cases) and reserve address space of their own (no cap on it can be set).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Whether the tests run under CI (the environment's CI is "true"), whose machine has all that every test needs.
bool UnderCI();

// The folder of outside test material (CMake setting TV_TESTDATA_DIR), or "" when it is missing.
std::string TestdataDir();

// Small fixtures kept in the project (tests/data).
std::string FixturesDir();

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<unsigned char>* out);

// Says which vector levels (instruction sets) the running test compared and which it could not, each with why:
// as the test's properties "vector_levels_run" and "vector_levels_not_run", and under CI=true as a line of the
// test's output ("[ LEVELS   ] Suite.Test: run plain, sse41; not run: avx512 (why)"), so that a level the machine
// lacks never passes in silence.
void SayVectorLevels(const std::vector<std::string>& run, const std::vector<std::string>& not_run);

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

// A test that cannot run on this machine without something (a tool, a privilege, a user, a kind of process) skips
// itself, saying what it needs; under CI=true, whose machine must have it, the test fails instead. `what` is
// streamed after "needs ".
#define TV_REQUIRE(have, what)                                                                    \
  do {                                                                                            \
    if (!(have)) {                                                                                \
      if (::tvtest::UnderCI()) FAIL() << "this test needs " << what << ", which CI must give it"; \
      GTEST_SKIP() << "this test needs " << what;                                                 \
    }                                                                                             \
  } while (0)

// The same for the outside test material, naming the setting that points at it.
#define TV_REQUIRE_TESTDATA()                                                    \
  TV_REQUIRE(!::tvtest::TestdataDir().empty(),                                   \
             "the outside test material; set the CMake setting TV_TESTDATA_DIR " \
             "(now " TV_TESTDATA_DIR ")")

#endif  // TESTS_COMMON_TEST_SUPPORT_H
