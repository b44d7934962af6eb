/*
 * Answers the test helpers' questions from the environment and the build settings, reads whole
 * files, reports vector levels, and swaps the runtime's assertion handler and time zone for the
 * life of a scoped object. The assertion capture shares one report list, guarded by a mutex. The
 * constructor makes the list and installs the capturing handler. The destructor puts the previous
 * handler back before freeing the list. reports() and clear() need a capture alive.
 */
#include "common/test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fstream>
#include <iterator>
#include <mutex>

#include "tvcrt/tv_assert.h"

namespace tvtest {

bool UnderCI() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts; "1" or "TRUE" does not.
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string TestdataDir() {
  struct stat st;
  // A path that exists but is not a folder counts as missing.
  if (stat(TV_TESTDATA_DIR, &st) == 0 && S_ISDIR(st.st_mode)) return TV_TESTDATA_DIR;
  return std::string();
}

std::string FixturesDir() { return TV_TEST_FIXTURES_DIR; }

bool ReadFile(const std::string& path, std::vector<unsigned char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Stopping at the end of the file sets failbit and eofbit, not badbit, so only a real read error
  // gives false.
  return !in.bad();
}

void SayVectorLevels(const std::vector<std::string>& run, const std::vector<std::string>& not_run) {
  auto join = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  };
  ::testing::Test::RecordProperty("vector_levels_run", join(run));
  ::testing::Test::RecordProperty("vector_levels_not_run", join(not_run));
  // The properties are recorded in every run; the printed line appears only under CI.
  if (!UnderCI()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the names print empty.
  std::printf("[ LEVELS   ] %s.%s: run %s", test ? test->test_suite_name() : "", test ? test->name() : "",
              run.empty() ? "none" : join(run).c_str());
  if (!not_run.empty()) std::printf("; not run: %s", join(not_run).c_str());
  std::printf("\n");
  std::fflush(stdout);
}

namespace {

std::mutex g_captureMutex;
std::vector<ScopedAssertCapture::Report>* g_reports = nullptr;
TV_AssertHandler g_previous = nullptr;

void CaptureHandler(const char* expression, const char* file, int line) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  // Null strings are stored as empty; once no capture is alive the report is dropped.
  if (g_reports) g_reports->push_back({expression ? expression : "", file ? file : "", line});
}

}  // namespace

ScopedAssertCapture::ScopedAssertCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_reports = new std::vector<Report>();
  g_previous = TV_SetAssertHandler(&CaptureHandler);
}

ScopedAssertCapture::~ScopedAssertCapture() {
  TV_SetAssertHandler(g_previous);
  std::lock_guard<std::mutex> lock(g_captureMutex);
  delete g_reports;
  g_reports = nullptr;
}

const std::vector<ScopedAssertCapture::Report>& ScopedAssertCapture::reports() const { return *g_reports; }

void ScopedAssertCapture::clear() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_reports->clear();
}

// The old zone is copied into old_, since setenv may invalidate the pointer getenv returned.
ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = getenv("TZ");
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace tvtest
