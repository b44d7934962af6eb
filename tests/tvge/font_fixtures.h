// Helpers of the font tests: the fixture and URW font files, and a system font info that answers from a table
// of installed fonts and records what the mapper asked of it.
#ifndef TESTS_TVGE_FONT_FIXTURES_H
#define TESTS_TVGE_FONT_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_systemfontinfo.h"

namespace fonttest {

inline std::string Urw(const char* name) { return std::string(TV_URW_FONT_DIR) + "/" + name; }
inline std::string Fixture(const char* name) { return std::string(TV_FIXTURE_FONTS_DIR) + "/" + name; }

inline std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

// What a FakeFontInfo was asked; kept by the test, as the mapper deletes the info.
struct FakeLog {
  struct MapCall {
    int weight, italic, charset, pitchFamily;
    std::string name;
  };
  std::vector<MapCall> mapCalls;
  std::vector<std::string> getCalls;
  int liveFonts = 0;
  bool released = false;
};

class FakeFontInfo final : public ITV_SystemFontInfo {
 public:
  struct Installed {
    std::string name;  // as GetFaceName reports it
    std::string file;
    int charset;
  };

  FakeFontInfo(FakeLog* log) : log_(log) {}

  // A font the enumeration reports (once per charset listed) and MapFont/GetFont find by name.
  void Add(const std::string& name, const std::string& file, std::vector<int> charsets) {
    fonts_[name] = Installed{name, file, charsets.empty() ? 0 : charsets[0]};
    for (int c : charsets) reported_.push_back({name, c});
  }
  // A font MapFont and GetFont find that the enumeration does not report.
  void AddHidden(const std::string& name, const std::string& file, int charset) {
    fonts_[name] = Installed{name, file, charset};
  }
  // MapFont finds nothing; only GetFont does.
  bool mapFindsNothing = false;
  // Names GetFont does not find.
  std::set<std::string> getRefuses;

  void Release() override {
    log_->released = true;
    delete this;
  }
  bool EnumFontList(CTV_FontMapper* mapper) override {
    for (const auto& r : reported_) mapper->AddInstalledFont(r.first.c_str(), r.second);
    return true;
  }
  void* MapFont(int weight, int italic, int charset, int pitchFamily, const char* face, int* exact) override {
    log_->mapCalls.push_back({weight, italic, charset, pitchFamily, face});
    (void)exact;
    if (mapFindsNothing) return nullptr;
    return Open(face);
  }
  void* GetFont(const char* face) override {
    log_->getCalls.push_back(face);
    if (getRefuses.count(face)) return nullptr;
    return Open(face);
  }
  uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override {
    const std::vector<unsigned char> bytes = ReadAll(static_cast<Installed*>(font)->file);
    if (table == 0x74746366 || bytes.size() < 12) return 0;
    size_t start = 0, length = bytes.size();
    if (table != 0) {
      const unsigned tables = (bytes[4] << 8) | bytes[5];
      length = 0;
      for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
        const unsigned char* r = &bytes[12 + 16 * i];
        const uint32_t tag = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
        if (tag != table) continue;
        start = (uint32_t(r[8]) << 24) | (uint32_t(r[9]) << 16) | (uint32_t(r[10]) << 8) | r[11];
        length = (uint32_t(r[12]) << 24) | (uint32_t(r[13]) << 16) | (uint32_t(r[14]) << 8) | r[15];
      }
      if (length == 0 || start + length > bytes.size()) return 0;
    }
    if (!buffer) return static_cast<uint32_t>(length);
    const size_t n = size < length ? size : length;
    std::memcpy(buffer, bytes.data() + start, n);
    return static_cast<uint32_t>(n);
  }
  bool GetFaceName(void* font, CTV_ByteString& name) override {
    name = static_cast<Installed*>(font)->name.c_str();
    return true;
  }
  bool GetFontCharset(void* font, int& charset) override {
    charset = static_cast<Installed*>(font)->charset;
    return true;
  }
  int GetFaceIndex(void*) override { return 0; }
  void DeleteFont(void* font) override {
    --log_->liveFonts;
    delete static_cast<Installed*>(font);
  }
  void* RetainFont(void*) override { return nullptr; }

 private:
  void* Open(const char* face) {
    auto it = fonts_.find(face);
    if (it == fonts_.end()) return nullptr;
    ++log_->liveFonts;
    return new Installed(it->second);
  }

  FakeLog* log_;
  std::map<std::string, Installed> fonts_;
  std::vector<std::pair<std::string, int>> reported_;
};

}  // namespace fonttest

#endif  // TESTS_TVGE_FONT_FIXTURES_H
