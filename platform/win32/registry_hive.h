// The registry's keys in memory and their text form on disk (the format is described in winapi/registry.h).
#ifndef TV_PLATFORM_WIN32_REGISTRY_HIVE_H
#define TV_PLATFORM_WIN32_REGISTRY_HIVE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin_internal {

// Longest key name and value name that the registry accepts, in UTF-16 units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct RegValue {
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct RegKey {
  std::u16string name;
  std::vector<RegValue> values;                              // in the order they were first written
  std::map<std::u16string, std::unique_ptr<RegKey>> subkeys;  // by case-folded name

  RegKey* FindSubkey(const std::u16string& name) const;
  // The subkey, created when absent.
  RegKey* AddSubkey(const std::u16string& name);
  RegValue* FindValue(const std::u16string& name);
  // Replaces the value of that name (keeping its place) or appends it.
  void SetValue(const std::u16string& name, uint32_t type, const uint8_t* data, size_t size);
};

// The hive as text; hiveName goes into the heading comment.
std::string SerializeHive(const RegKey& root, const char* hiveName);

// Reads a hive's text into root (which should be empty). Lines that cannot be read are skipped; their 1-based
// numbers go to badLines when it is given. Names longer than the registry allows are refused the same way.
void ParseHive(const char* text, size_t size, RegKey* root, std::vector<size_t>* badLines);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_REGISTRY_HIVE_H
