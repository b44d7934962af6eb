// Incremental UTF-8 decoding into UTF-16 and encoding from it. Neither ever fails: malformed input is dropped
// piece by piece as each class describes. The string conversions CTV_ByteString::UTF8Decode,
// CTV_WideString::FromUTF8 and CTV_WideString::UTF8Encode are built on them here.
#ifndef TVCRT_TV_BASIC_UTF_H
#define TVCRT_TV_BASIC_UTF_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_buffer.h"

// Bytes in, UTF-16 units out. A lead byte opens a sequence of 1 to 5 continuation bytes (0xC0-0xDF: 1, 0xE0-0xEF:
// 2, 0xF0-0xF7: 3, 0xF8-0xFB: 4, 0xFC-0xFD: 5), dropping any open one; an ASCII byte also drops an open sequence;
// a stray continuation byte and the bytes 0xFE and 0xFF are ignored. Overlong forms and encoded surrogates are
// accepted; code points above 0x10FFFF are dropped.
class CTV_UTF8Decoder : public CTV_Object {
 public:
  CTV_UTF8Decoder() : m_PendingBytes(0), m_PendingChar(0), m_bDropped(false) {}

  void Input(uint8_t byte);
  // Appends one code point: one unit below 0x10000, a surrogate pair up to 0x10FFFF, nothing above.
  void AppendChar(uint32_t ch);
  // Empties the output (its memory is kept) and drops an open sequence.
  void Clear();

  // The text decoded so far (valid until the next change to the decoder).
  CTV_WideStringC GetResult() const { return m_Buffer.GetWideString(); }
  // Whether a character decoded since the last Clear was dropped because the output could not grow.
  bool DroppedForMemory() const { return m_bDropped; }

 private:
  int32_t m_PendingBytes;
  uint32_t m_PendingChar;
  CTV_WideTextBuf m_Buffer;
  bool m_bDropped;
};

// UTF-16 units in, bytes out. A surrogate pair becomes four bytes; a high surrogate that is not followed by a
// low one is dropped together with the unit that follows it; a lone low surrogate is written as three bytes.
class CTV_UTF8Encoder : public CTV_Object {
 public:
  CTV_UTF8Encoder() : m_UTF16First(0) {}

  void Input(char16_t unit);

  // The bytes encoded so far (valid until the next change to the encoder).
  CTV_ByteStringC GetResult() const { return m_Buffer.GetByteString(); }

 private:
  CTV_ByteTextBuf m_Buffer;
  uint32_t m_UTF16First;
};

// The UTF-8 bytes of len units (a negative length runs to the NUL). A null text is reported and gives an empty
// string.
CTV_ByteString TV_UTF8Encode(const char16_t* pwsStr, int32_t len = -1);
CTV_ByteString TV_UTF8Encode(const CTV_WideString& wsStr);

#endif  // TVCRT_TV_BASIC_UTF_H
