#include "tvge/ge/tv_ps_textbuf.h"

#include <charconv>
#include <cmath>
#include <cstring>

int TV_PSFormatNumber(double value, char* buffer) {
  if (std::isnan(value)) value = 0;
  // Beyond the integer range the value is saturated and written as an integer.
  if (value >= 2147483647.0 || value <= -2147483647.0) {
    const char* text = value > 0 ? "2147483647" : "-2147483647";
    const int length = static_cast<int>(std::strlen(text));
    std::memcpy(buffer, text, static_cast<size_t>(length));
    return length;
  }
  const float f = static_cast<float>(value);
  // Fixed notation with six decimals (at most 10 integer digits, a sign and a point: well within the buffer).
  const std::to_chars_result r = std::to_chars(buffer, buffer + TV_PS_NUMBER_MAX, f, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) {
    buffer[0] = '0';
    return 1;
  }
  int length = static_cast<int>(r.ptr - buffer);
  // Trailing zeros of the fraction go, then a bare point; "-0" is written as 0.
  while (length > 0 && buffer[length - 1] == '0') --length;
  if (length > 0 && buffer[length - 1] == '.') --length;
  if (length == 0 || (length == 1 && buffer[0] == '-') || (length == 2 && buffer[0] == '-' && buffer[1] == '0')) {
    buffer[0] = '0';
    return 1;
  }
  return length;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(const char* text) {
  if (text) AppendBlock(text, static_cast<int32_t>(std::strlen(text)));
  return *this;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(const CTV_ByteStringC& text) {
  AppendBlock(text.GetPtr(), text.GetLength());
  return *this;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(int value) {
  char text[16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value);
  AppendBlock(text, static_cast<int32_t>(r.ptr - text));
  return *this;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(double value) {
  char text[TV_PS_NUMBER_MAX];
  AppendBlock(text, TV_PSFormatNumber(value, text));
  return *this;
}
