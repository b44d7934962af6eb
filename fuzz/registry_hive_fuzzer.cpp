// The registry's hive files are text that people edit: any text must read without harm, and what is read must
// be written back in a form that reads as the same hive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  standin_internal::RegKey first;
  standin_internal::ParseHive(reinterpret_cast<const char*>(data), size, &first, nullptr);
  std::string text = standin_internal::SerializeHive(first, "HKEY_CURRENT_USER");
  standin_internal::RegKey second;
  std::vector<size_t> bad;
  standin_internal::ParseHive(text.data(), text.size(), &second, &bad);
  if (!bad.empty() || standin_internal::SerializeHive(second, "HKEY_CURRENT_USER") != text) std::abort();
  return 0;
}
