// Helpers of the platform suite: temporary folders and the test program run again as a second process.
#ifndef TESTS_PLATFORM_PLATFORM_TEST_UTIL_H
#define TESTS_PLATFORM_PLATFORM_TEST_UTIL_H

#include <string>
#include <vector>

namespace tvtest {

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names of the entries of a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

// Runs this test program again with only the tests that match the filter, with one more environment variable;
// answers the exit status (-1 when it could not be started or did not exit normally).
int RunSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue);

// Reads a whole file as text ("" when it cannot be read).
std::string ReadText(const std::string& path);

// Writes a file; false when it cannot be written.
bool WriteText(const std::string& path, const std::string& text);

}  // namespace tvtest

#endif  // TESTS_PLATFORM_PLATFORM_TEST_UTIL_H
