// The text buffer of the PostScript output: text and numbers appended in the job's own notation, the same under
// any locale. Integers are decimal; other numbers are taken to single precision and written with at most six
// decimals, no exponent and no trailing zeros.
#ifndef TVGE_GE_TV_PS_TEXTBUF_H
#define TVGE_GE_TV_PS_TEXTBUF_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_buffer.h"

// Writes a number as the PostScript output spells it into a buffer of at least TV_PS_NUMBER_MAX bytes (no NUL)
// and returns its length. NaN is written as 0; magnitudes beyond 2147483647 are written as +-2147483647.
constexpr int TV_PS_NUMBER_MAX = 32;
int TV_PSFormatNumber(double value, char* buffer);

class CTV_PSTextBuf : public CTV_ByteTextBuf {
 public:
  CTV_PSTextBuf() = default;

  CTV_PSTextBuf& operator<<(const char* text);
  CTV_PSTextBuf& operator<<(const CTV_ByteStringC& text);
  CTV_PSTextBuf& operator<<(int value);
  CTV_PSTextBuf& operator<<(double value);
  CTV_PSTextBuf& operator<<(float value) { return *this << static_cast<double>(value); }

  const char* GetText() const { return reinterpret_cast<const char*>(m_pBuffer); }
};

#endif  // TVGE_GE_TV_PS_TEXTBUF_H
