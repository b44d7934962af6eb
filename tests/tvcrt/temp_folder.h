// A temporary folder for the file tests, removed with everything in it when the test ends.
#ifndef TESTS_TVCRT_TEMP_FOLDER_H
#define TESTS_TVCRT_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tvtest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-stream-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder; on failure path_ stays
    // empty, so ok() is false and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  static void Put(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, and the unnamed stream is flushed and closed when
    // the statement ends.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace tvtest

#endif  // TESTS_TVCRT_TEMP_FOLDER_H
