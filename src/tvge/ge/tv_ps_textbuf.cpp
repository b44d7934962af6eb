#include "tvge/ge/tv_ps_textbuf.h"

#include <algorithm>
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

double TV_PSWrittenValue(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647.0;
  if (value <= -2147483647.0) return -2147483647.0;
  return static_cast<double>(Millionths(value)) / 1e6;
}

bool TV_PSWritesZero(double value) { return TV_PSWrittenValue(value) == 0; }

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

int TV_PSFormatScale(double value, char* buffer) {
  const float f = std::isnan(value) ? 0.0f : static_cast<float>(value);
  const float magnitude = std::fabs(f);
  if (!(magnitude < 0.001f) || magnitude < 1e-13f) return TV_PSFormatNumber(value, buffer);
  // Seven significant digits as "d.dddddde-XX", moved behind the zeros the exponent asks for.
  char scientific[TV_PS_NUMBER_MAX];
  const char* end = std::to_chars(scientific, scientific + sizeof(scientific), magnitude,
                                  std::chars_format::scientific, 6)
                        .ptr;
  const char* e = std::find(static_cast<const char*>(scientific), end, 'e');
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
  char* p = buffer;
  if (f < 0) *p++ = '-';
  *p++ = '0';
  *p++ = '.';
  for (int i = -1; i > exponent; --i) *p++ = '0';
  for (const char* d = scientific; d < e; ++d)
    if (*d != '.') *p++ = *d;
  while (p[-1] == '0') --p;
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

CTV_PSTextBuf& CTV_PSTextBuf::operator<<(double value) { return AppendFormatted(TV_PSFormatNumber, value); }

CTV_PSTextBuf& CTV_PSTextBuf::AppendScale(double value) { return AppendFormatted(TV_PSFormatScale, value); }

CTV_PSTextBuf& CTV_PSTextBuf::AppendFormatted(int (*format)(double, char*), double value) {
  ExpandBuf(TV_PS_NUMBER_MAX);
  if (m_AllocSize - m_DataSize < TV_PS_NUMBER_MAX) return *this;
  m_DataSize += format(value, reinterpret_cast<char*>(m_pBuffer) + m_DataSize);
  return *this;
}
