// Byte strings written as hexadecimal in the crypto tests' vector tables.
#ifndef TESTS_TDRM_HEX_H
#define TESTS_TDRM_HEX_H

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest {

inline std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  // Digits map by subtracting '0'. Letters are forced to lowercase by OR-ing 0x20, so 'A' and 'a'
  // both give 10.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // Consumes two characters per byte, high nibble first. An odd trailing character is ignored, so
  // "abc" gives the single byte 0xab.
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return bytes;
}

inline std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // High nibble first with lowercase digits, so 0x3F becomes "3f".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

}  // namespace tvtest

#endif  // TESTS_TDRM_HEX_H
