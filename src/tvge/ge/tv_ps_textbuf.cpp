#include "tvge/ge/tv_ps_textbuf.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The millionths a number in the integer range is written with: the single-precision value times 10^6 is exact in
// a double (24 bits of mantissa and 20 of the factor), so rounding it to a whole number (to nearest, ties to even)
// gives the six decimals exactly as std::to_chars (float, fixed, 6) rounds them.
int64_t Millionths(double value) {
  const float f = static_cast<float>(value);
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(f) * 1e6));
}

}  // namespace

bool TV_PSWritesZero(double value) {
  if (std::isnan(value)) return true;
  if (value >= 2147483647.0 || value <= -2147483647.0) return false;
  return Millionths(value) == 0;
}

double TV_PSWrittenValue(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647.0;
  if (value <= -2147483647.0) return -2147483647.0;
  return static_cast<double>(Millionths(value)) / 1e6;
}

int TV_PSFormatNumber(double value, char* buffer) {
  if (std::isnan(value)) value = 0;
  // Beyond the integer range the value is saturated and written as an integer.
  if (value >= 2147483647.0 || value <= -2147483647.0) {
    const char* text = value > 0 ? "2147483647" : "-2147483647";
    const int length = static_cast<int>(std::strlen(text));
    std::memcpy(buffer, text, static_cast<size_t>(length));
    return length;
  }
  // Fixed notation with six decimals of the single-precision value.
  int64_t n = Millionths(value);
  char* p = buffer;
  if (n < 0) {
    *p++ = '-';
    n = -n;
  }
  if (n == 0) {
    buffer[0] = '0';
    return 1;
  }
  p = std::to_chars(p, buffer + TV_PS_NUMBER_MAX, n / 1000000).ptr;
  int32_t fraction = static_cast<int32_t>(n % 1000000);
  if (fraction != 0) {
    // The decimals without their trailing zeros.
    int digits = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    *p = '.';
    for (int i = digits; i > 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += digits + 1;
  }
  return static_cast<int>(p - buffer);
}

void CTV_PSTextBuf::FindLineStart() {
  if (m_LinesKnown >= m_DataSize) return;
  const void* feed = memrchr(m_pBuffer + m_LinesKnown, '\n', static_cast<size_t>(m_DataSize - m_LinesKnown));
  if (feed) m_LineStart = static_cast<int32_t>(static_cast<const uint8_t*>(feed) - m_pBuffer) + 1;
  m_LinesKnown = m_DataSize;
}

void CTV_PSTextBuf::BreakBefore(int32_t at) {
  if (at <= m_LineStart || at > m_DataSize) return;
  if (at > 0 && m_pBuffer[at - 1] == ' ') {
    m_pBuffer[at - 1] = '\n';
    m_LineStart = at;
    return;
  }
  ExpandBuf(1);
  if (m_AllocSize - m_DataSize < 1) return;
  std::memmove(m_pBuffer + at + 1, m_pBuffer + at, static_cast<size_t>(m_DataSize - at));
  m_pBuffer[at] = '\n';
  ++m_DataSize;
  m_LineStart = at + 1;
  m_LinesKnown = m_DataSize;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(const char* text) {
  if (text) AppendBlock(text, static_cast<int32_t>(std::strlen(text)));
  return *this;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(const CTV_ByteStringC& text) {
  AppendBlock(text.GetPtr(), text.GetLength());
  return *this;
}

// Numbers are formatted straight into the room reserved for them.
CTV_PSTextBuf& CTV_PSTextBuf::operator<<(int value) {
  ExpandBuf(TV_PS_NUMBER_MAX);
  if (m_AllocSize - m_DataSize < TV_PS_NUMBER_MAX) return *this;
  char* at = reinterpret_cast<char*>(m_pBuffer) + m_DataSize;
  m_DataSize += static_cast<int32_t>(std::to_chars(at, at + TV_PS_NUMBER_MAX, value).ptr - at);
  return *this;
}

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(double value) {
  ExpandBuf(TV_PS_NUMBER_MAX);
  if (m_AllocSize - m_DataSize < TV_PS_NUMBER_MAX) return *this;
  m_DataSize += TV_PSFormatNumber(value, reinterpret_cast<char*>(m_pBuffer) + m_DataSize);
  return *this;
}
