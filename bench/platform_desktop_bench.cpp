// What a person waits for at start-up, by size: reading a registry hive of 10,000 to 1,000,000 values (all in one
// key, the case that used to grow with the square of the count, and spread over keys of 100 values), and painting
// a window whose title holds 100 to 100,000 characters (cut with an ellipsis to the caption), and reading a value
// from a hive that is loaded, its file resting or just replaced by another run. The counters give the
// time per value and per character: they stay flat (or grow with the logarithm) when the work grows in proportion.
// The registry is read beside a peer that does the least any reader of the file must (lines split, names and texts
// kept and indexed in standard containers), so that what the memory system adds at a million values shows in both.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "standin/registry.h"
#include "standin/user.h"
#include "windows.h"

namespace {

// A registry folder holding a HKEY_CURRENT_USER hive of `count` values, `perKey` values to a key.
class HiveFolder {
 public:
  HiveFolder(int64_t count, int64_t perKey) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-bench-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) return;
    path_ = pattern;
    for (int64_t i = 0; i < count; ++i) {
      char line[128];
      if (i % perKey == 0) {
        std::snprintf(line, sizeof(line), "\n[Software\\Bench\\Key%lld]\n", static_cast<long long>(i / perKey));
        text_ += line;
      }
      const long long n = static_cast<long long>(i);
      std::snprintf(line, sizeof(line), "\"value%lld\"=sz:\"text of value %lld\"\n", n, n);
      text_ += line;
    }
    Write(text_);
  }
  ~HiveFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }

  // Replaces the hive file as another run does: a new file renamed over the old one.
  bool Write(const std::string& text) const {
    const std::string file = path_ + "/HKEY_CURRENT_USER.txt";
    std::FILE* f = std::fopen((file + ".new").c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written && std::rename((file + ".new").c_str(), file.c_str()) == 0;
  }
  // Waits until the hive file's last change is older than a tick of whole-second file times (two seconds), after
  // which a change would show in its times: the reads that follow see a hive whose file rests.
  void Settle() const {
    struct stat st;
    if (stat((path_ + "/HKEY_CURRENT_USER.txt").c_str(), &st) != 0) return;
    for (;;) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > st.st_ctim.tv_sec + 2) return;
      usleep(50 * 1000);
    }
  }

 private:
  std::string path_;
  std::string text_;
};

void BM_ReadRegistry(benchmark::State& state) {
  const int64_t count = state.range(0);
  const int64_t perKey = state.range(1) == 0 ? count : state.range(1);
  HiveFolder folder(count, perKey);
  const std::u16string key = u"Software\\Bench\\Key0";
  for (auto _ : state) {
    // A new start: the hive is read again from its file by the first call.
    standin::SetRegistryDirectory(folder.path().c_str());
    HKEY handle;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
      state.SkipWithError("the hive was not read");
      break;
    }
    DWORD size = 0;
    RegQueryValueExW(handle, u"value0", nullptr, nullptr, nullptr, &size);
    RegCloseKey(handle);
    benchmark::DoNotOptimize(size);
  }
  standin::SetRegistryDirectory(nullptr);
  state.counters["ns_per_value"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadRegistry)
    ->ArgNames({"values", "per_key"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 100})
    ->Args({100000, 100})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);

// Lets the hive file rest, makes its folder the registry's and opens the first key, loading the hive; false (the
// benchmark then skipped) when it cannot.
bool OpenLoadedKey(const HiveFolder& folder, benchmark::State& state, HKEY* handle) {
  folder.Settle();
  standin::SetRegistryDirectory(folder.path().c_str());
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Bench\\Key0", 0, KEY_QUERY_VALUE, handle) == ERROR_SUCCESS) {
    return true;
  }
  state.SkipWithError("the hive was not read");
  return false;
}

// A value read again and again from a hive that is loaded already, whose file rests: every read looks at the hive
// file, and reads it again only where a change may have hidden.
void BM_QueryLoadedValue(benchmark::State& state) {
  const int64_t count = state.range(0);
  HiveFolder folder(count, count);
  HKEY handle;
  if (!OpenLoadedKey(folder, state, &handle)) return;
  for (auto _ : state) {
    DWORD size = 0;
    RegQueryValueExW(handle, u"value0", nullptr, nullptr, nullptr, &size);
    benchmark::DoNotOptimize(size);
  }
  RegCloseKey(handle);
  standin::SetRegistryDirectory(nullptr);
}
BENCHMARK(BM_QueryLoadedValue)->ArgNames({"values"})->Arg(100)->Arg(10000)->Arg(100000);

// A value read from a loaded hive just after another run replaced the file, the value's text changed but not its
// length: the read sees the change (the file is read and parsed again). The replacing is not timed.
void BM_QueryValueAfterAnotherRunsChange(benchmark::State& state) {
  const int64_t count = state.range(0);
  HiveFolder folder(count, count);
  HKEY handle;
  if (!OpenLoadedKey(folder, state, &handle)) return;
  const std::string plain = folder.text();
  std::string changed = plain;
  const size_t at = changed.find("text of value 0\"");
  changed.replace(at, 4, "TEXT");
  bool upper = false;
  for (auto _ : state) {
    state.PauseTiming();
    upper = !upper;
    const bool written = folder.Write(upper ? changed : plain);
    state.ResumeTiming();
    char16_t text[32] = {};
    DWORD size = sizeof(text);
    RegQueryValueExW(handle, u"value0", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    if (!written || text[0] != (upper ? u'T' : u't')) {
      state.SkipWithError("the change was not seen");
      break;
    }
  }
  RegCloseKey(handle);
  standin::SetRegistryDirectory(nullptr);
}
BENCHMARK(BM_QueryValueAfterAnotherRunsChange)->ArgNames({"values"})->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: the least any reader of such a file does, in plain standard C++: the file read whole, split into lines,
// each value's name and text kept in a vector and indexed by name in a hash map, one per key.
void BM_ReadLinesPeer(benchmark::State& state) {
  const int64_t count = state.range(0);
  const int64_t perKey = state.range(1) == 0 ? count : state.range(1);
  HiveFolder folder(count, perKey);
  struct Key {
    std::vector<std::pair<std::u16string, std::u16string>> values;
    std::unordered_map<std::u16string, size_t> index;
  };
  for (auto _ : state) {
    std::ifstream in(folder.path() + "/HKEY_CURRENT_USER.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, Key> keys;
    Key* key = nullptr;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (text[start] == '[') {
        key = &keys[text.substr(start + 1, end - start - 2)];
      } else if (text[start] == '"' && key != nullptr) {
        size_t close = text.find('"', start + 1);
        const char* line = text.data();
        std::u16string name(line + start + 1, line + close);
        std::u16string data(line + close + 5, line + end - 1);
        auto slot = key->index.emplace(name, key->values.size());
        if (slot.second) {
          key->values.emplace_back(std::move(name), std::move(data));
        } else {
          key->values[slot.first->second].second = std::move(data);
        }
      }
      start = end + 1;
    }
    benchmark::DoNotOptimize(keys.size());
  }
  state.counters["ns_per_value"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLinesPeer)
    ->ArgNames({"values", "per_key"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 100})
    ->Args({100000, 100})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);

void BM_PaintTitle(benchmark::State& state) {
  const int64_t length = state.range(0);
  std::u16string title;
  for (int64_t i = 0; static_cast<int64_t>(title.size()) < length; ++i) {
    title.push_back(i % 6 == 5 ? u' ' : static_cast<char16_t>(u'a' + i % 26));
  }
  standin::SetPresentation(standin::Presentation::kOffscreen);
  HWND window = CreateWindowExW(0, u"Static", title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 400, 80,
                                nullptr, nullptr, nullptr, nullptr);
  standin::RunUntilIdle();
  for (auto _ : state) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_NOCHILDREN);
  }
  DestroyWindow(window);
  standin::RunUntilIdle();
  state.counters["ns_per_char"] =
      benchmark::Counter(static_cast<double>(length), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintTitle)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
