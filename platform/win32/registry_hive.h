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
// Most levels a key path may have below its hive's root.
constexpr size_t kMaxKeyDepth = 512;

// A line number of the hive file (counted from 0) that is none: the thing was not read from the file.
constexpr size_t kNoLine = static_cast<size_t>(-1);

struct RegValue {
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  size_t line = kNoLine;  // the file's line that holds it (the last one read for its name)
  bool changed = false;   // its type or data differ from what that line holds

  // Whether the value is exactly this type and these bytes.
  bool Holds(uint32_t otherType, const uint8_t* bytes, size_t size) const;
};

struct RegKey {
  std::u16string name;
  std::vector<RegValue> values;                              // in the order they were first written
  std::map<std::u16string, std::unique_ptr<RegKey>> subkeys;  // by case-folded name
  size_t lastLine = kNoLine;  // the last line of the key's last section in the file: its new values go after it

  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Frees the keys below one at a time, however deep the tree.
  ~RegKey();

  RegKey* FindSubkey(const std::u16string& name) const;
  // The subkey, created when absent.
  RegKey* AddSubkey(const std::u16string& name);
  RegValue* FindValue(const std::u16string& name);
  // Replaces the value of that name (keeping its place) or appends it; false when the value was already exactly
  // this one, so that nothing changed.
  bool SetValue(const std::u16string& name, uint32_t type, const uint8_t* data, size_t size);
  // The same for a value read whole (its name, type and data are taken over); answers the value as stored.
  RegValue* PutValue(RegValue&& value);
  // How many slots of the index the lookups of all the values look at together: about as many as there are
  // values when their names spread over the index, up to their square when the names pile up on a few slots.
  size_t IndexProbes() const;

 private:
  // The slot of the index where the name is, or the empty slot where it would go.
  size_t FindSlot(const std::u16string& name, uint64_t hash) const;
  // Keeps the index at most half full.
  void GrowIndex();

  // The values by case-folded name: open addressing over a power-of-two table whose slots hold 1 + the value's
  // place in values (0: empty), with each value's name hash beside values.
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> hashes_;
};

// The hive as text, for a new file; hiveName goes into the heading comment.
std::string SerializeHive(const RegKey& root, const char* hiveName);

// The hive as text for a file that held `original` when the hive was read from it: every line of the file stays
// as it was (comments, blank lines, order, lines that could not be read) except the lines of values that changed,
// which are written anew in their place; new values follow the last line of their key's last section, and new
// keys come at the end. With an empty original this is SerializeHive.
std::string RewriteHive(const RegKey& root, const std::string& original, const char* hiveName);

// The encodings of a hive file: UTF-8, as the registry writes it, or UTF-16, as an editor may save it (and the
// registry then writes it back in that encoding, never adding UTF-8 to it).
enum class HiveEncoding { kUtf8, kUtf16Little, kUtf16Big };

// The text of a hive file's bytes, as UTF-8, with their encoding: bytes that start with the byte-order mark of
// UTF-16 are UTF-16 in its byte order, and so are bytes without it whose first character or first line break is a
// unit with a zero byte. What UTF-16 holds that is not whole text costs the line it is on: a lone half of a
// surrogate pair is kept as bytes that no line of the hive can hold (and that EncodeHiveText writes back as that
// unit), and a last byte without its pair becomes U+FFFD.
void DecodeHiveText(const std::string& bytes, std::string* text, HiveEncoding* encoding);

// The bytes of a hive's text (UTF-8) in that encoding.
std::string EncodeHiveText(const std::string& text, HiveEncoding encoding);

// Reads a hive's text into root (which should be empty), noting for every key and value the lines it came from.
// Lines that cannot be read are skipped; their 1-based numbers go to badLines when it is given. Names longer and
// key paths deeper than the registry allows are refused the same way. Time and memory grow in proportion to the
// text.
void ParseHive(const char* text, size_t size, RegKey* root, std::vector<size_t>* badLines);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_REGISTRY_HIVE_H
