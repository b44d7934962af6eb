// The registry's hive files are text that people edit, in UTF-8 or, saved by an editor, in UTF-16: any bytes must
// read without harm; UTF-16 that reads is written back byte for byte; what is read must be written back in a form
// that reads as the same hive; a rewrite of an unchanged hive gives back the file's own bytes, and a rewrite after
// changes (values changed in place, values added to keys of the file, a new key) reads as the changed hive, also
// in the file's encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "registry_hive.h"

namespace {

using standin_internal::RegKey;
using standin_internal::RegValue;

// Changes the hive as a program would, choosing what to change from the input's bytes.
void Edit(RegKey* key, const uint8_t* data, size_t size, size_t* cursor) {
  auto next = [&]() -> uint8_t { return size == 0 ? 0 : data[(*cursor)++ % size]; };
  for (size_t i = 0; i < key->values.size(); ++i) {
    if (next() & 1) {
      RegValue& v = key->values[i];
      std::vector<uint8_t> bytes = v.data;
      bytes.push_back(next());
      key->SetValue(std::u16string(v.name), (next() & 2) ? 1u : 3u, bytes.data(), bytes.size());
    }
  }
  if (next() & 4) {
    const uint8_t text[] = {'z', 0, 0, 0};
    key->SetValue(u"fz", 1, text, sizeof(text));
  }
  for (auto& entry : key->subkeys) Edit(entry.second.get(), data, size, cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string original;
  standin_internal::HiveEncoding encoding;
  standin_internal::DecodeHiveText(bytes, &original, &encoding);
  // What is read is written back byte for byte, but for a last byte of UTF-16 without its pair.
  const bool cutUnit = encoding != standin_internal::HiveEncoding::kUtf8 && size % 2 != 0;
  if (!cutUnit && standin_internal::EncodeHiveText(original, encoding) != bytes) std::abort();
  RegKey first;
  standin_internal::ParseHive(original.data(), original.size(), &first, nullptr);
  std::string text = standin_internal::SerializeHive(first, "HKEY_CURRENT_USER");
  RegKey second;
  std::vector<size_t> bad;
  standin_internal::ParseHive(text.data(), text.size(), &second, &bad);
  if (!bad.empty() || standin_internal::SerializeHive(second, "HKEY_CURRENT_USER") != text) std::abort();

  // Nothing changed: the file's own bytes.
  if (!original.empty() && standin_internal::RewriteHive(first, original, "HKEY_CURRENT_USER") != original) {
    std::abort();
  }

  // Changed: the rewrite reads as the changed hive.
  size_t cursor = 0;
  Edit(&first, data, size, &cursor);
  const uint8_t one[] = {1, 0, 0, 0};
  first.AddSubkey(u"Fuzz")->SetValue(u"added", 4, one, sizeof(one));
  std::string rewritten = standin_internal::RewriteHive(first, original, "HKEY_CURRENT_USER");
  RegKey third;
  standin_internal::ParseHive(rewritten.data(), rewritten.size(), &third, nullptr);
  if (standin_internal::SerializeHive(third, "HKEY_CURRENT_USER") !=
      standin_internal::SerializeHive(first, "HKEY_CURRENT_USER")) {
    std::abort();
  }
  std::string again;
  standin_internal::HiveEncoding same;
  if (encoding != standin_internal::HiveEncoding::kUtf8) {
    standin_internal::DecodeHiveText(standin_internal::EncodeHiveText(rewritten, encoding), &again, &same);
    if (again != rewritten || same != encoding) std::abort();
  }
  return 0;
}
