// The text buffer of the PostScript output: text and numbers appended in the job's own notation, the same under
// any locale. Integers are decimal; other numbers are taken to single precision and written with at most six
// decimals (more for a small scale of a matrix), no exponent and no trailing zeros. The buffer knows where its current line began, so that runs of
// unbounded length (paths, glyph codes, offsets) can be broken into lines a spooler accepts.
#ifndef TVGE_GE_TV_PS_TEXTBUF_H
#define TVGE_GE_TV_PS_TEXTBUF_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_buffer.h"

// Writes a number as the PostScript output spells it into a buffer of at least TV_PS_NUMBER_MAX bytes (no NUL)
// and returns its length. NaN is written as 0; magnitudes beyond 2147483647 are written as +-2147483647.
constexpr int TV_PS_NUMBER_MAX = 32;
int TV_PSFormatNumber(double value, char* buffer);
// Writes a number that scales what follows it (an entry of a matrix) the same way, except that a magnitude below
// 0.001, where six decimals would keep fewer than four of its digits, is written with seven significant digits
// (still without an exponent), so that a small scale is neither lost nor far off; magnitudes below 1e-13, which
// cannot carry any number the output writes to a thousandth of a point, are written as 0.
int TV_PSFormatScale(double value, char* buffer);
// Whether a number is written as 0: NaN, and magnitudes that round to no millionth.
bool TV_PSWritesZero(double value);
// The value an interpreter reads from a number as it is written.
double TV_PSWrittenValue(double value);

// The longest line a document-structured job may hold, line ends not counted.
constexpr int32_t TV_PS_MAX_LINE = 255;

class CTV_PSTextBuf : public CTV_ByteTextBuf {
 public:
  // A buffer whose text will follow column characters already on the output's current line.
  explicit CTV_PSTextBuf(int32_t column = 0) : m_LineStart(-column), m_LinesKnown(0) {}

  CTV_PSTextBuf& operator<<(const char* text);
  CTV_PSTextBuf& operator<<(const CTV_ByteStringC& text);
  CTV_PSTextBuf& operator<<(int value);
  CTV_PSTextBuf& operator<<(double value);
  CTV_PSTextBuf& operator<<(float value) { return *this << static_cast<double>(value); }
  // A number that scales what follows it, as TV_PSFormatScale writes it.
  CTV_PSTextBuf& AppendScale(double value);

  const char* GetText() const { return reinterpret_cast<const char*>(m_pBuffer); }
  // A place in the text, and the text cut back to it (what was appended since is dropped).
  struct Mark {
    int32_t size;
    int32_t lineStart;
    int32_t linesKnown;
  };
  Mark GetMark() const { return Mark{m_DataSize, m_LineStart, m_LinesKnown}; }
  void CutBack(const Mark& mark) {
    if (mark.size > m_DataSize) return;
    m_DataSize = mark.size;
    m_LineStart = mark.lineStart;
    m_LinesKnown = mark.linesKnown;
  }
  void Clear() {
    CTV_ByteTextBuf::Clear();
    m_LineStart = 0;
    m_LinesKnown = 0;
  }

  // The characters on the current line, those before the buffer included.
  int32_t GetColumn() {
    FindLineStart();
    return m_DataSize - m_LineStart;
  }
  // Keeps the current line within TV_PS_MAX_LINE characters once room more have followed it: when it is longer,
  // the line is broken before the text that starts at token_start (its blank becomes a line feed, or a line feed
  // goes in front of it), unless that text opens the line.
  void FitLine(int32_t token_start, int32_t room = 0) {
    // The line cannot be longer than the text since the last line start found.
    if (m_DataSize - m_LineStart + room <= TV_PS_MAX_LINE) return;
    if (GetColumn() + room > TV_PS_MAX_LINE) BreakBefore(token_start);
  }

 private:
  // Looks for line feeds in the text appended since the last look.
  void FindLineStart();
  void BreakBefore(int32_t at);
  // Appends a number as the function writes it into the room reserved for it.
  CTV_PSTextBuf& AppendFormatted(int (*format)(double, char*), double value);

  int32_t m_LineStart;   // where the last line start found is; negative when the line began before the buffer
  int32_t m_LinesKnown;  // how much of the buffer has been looked through for line feeds
};

#endif  // TVGE_GE_TV_PS_TEXTBUF_H
