/*
 * Decodes a GIF LZW code stream in steps. Input hands over a buffer, and each Decode call reads
 * codes least significant bit first, expands each one through the prefix/suffix table onto a
 * stack, and copies the stack into the caller's output. The bit buffer, table, previous code and
 * unflushed stack bytes all persist between calls, so input and output may be split anywhere.
 * Decode returns 1 at the end code, 2 when input runs short of a whole code, 3 when output is
 * full, and 0 with Error() set.
 */
#include "gif_lzw_reference.h"

#include <cstring>

namespace giftest {

ReferenceGifLzw::ReferenceGifLzw(uint8_t code_size)
    : m_CodeSize(code_size),
      m_ClearCode(static_cast<uint16_t>(1u << code_size)),
      m_EndCode(static_cast<uint16_t>((1u << code_size) + 1)) {
  ResetTable();
}

void ReferenceGifLzw::ResetTable() {
  m_CodeLength = static_cast<uint8_t>(m_CodeSize + 1);
  m_NextCode = static_cast<uint16_t>(m_EndCode + 1);
  m_PrevCode = 0xFFFF;
  std::memset(m_Table, 0, sizeof(m_Table));
  std::memset(m_Stack, 0, sizeof(m_Stack));
  m_StackSize = 0;
}

void ReferenceGifLzw::AddEntry(uint16_t prefix, uint8_t suffix) {
  if (m_NextCode == kMaxCodes) return;
  m_Table[m_NextCode].prefix = prefix;
  m_Table[m_NextCode].suffix = suffix;
  m_NextCode++;
  // Widens codes once the next code needs another bit. With code size 2, width 3 lasts until the
  // next code reaches 8 and then becomes 4. From 4096 on, the width stays at 12.
  if (m_NextCode < kMaxCodes && (m_NextCode >> m_CodeLength) != 0) m_CodeLength++;
}

bool ReferenceGifLzw::Push(uint8_t value) {
  if (m_StackSize == kMaxCodes) return false;
  m_StackSize++;
  // Fills from the top down, so the string's last byte, pushed first, comes out last when flushed.
  m_Stack[kMaxCodes - m_StackSize] = value;
  return true;
}

bool ReferenceGifLzw::Expand(uint16_t code) {
  while (code >= m_ClearCode && code <= m_NextCode && code < kMaxCodes) {
    if (!Push(m_Table[code].suffix)) return false;
    code = m_Table[code].prefix;
  }
  if (!Push(static_cast<uint8_t>(code))) return false;
  m_FirstChar = static_cast<uint8_t>(code);
  return true;
}

bool ReferenceGifLzw::FlushStack(uint8_t* output, uint32_t size, uint32_t* written) {
  uint32_t count = m_StackSize;
  if (count > size - *written) count = size - *written;
  std::memcpy(output + *written, m_Stack + kMaxCodes - m_StackSize, count);
  m_StackSize = static_cast<uint16_t>(m_StackSize - count);
  *written += count;
  return m_StackSize == 0;
}

void ReferenceGifLzw::Input(const uint8_t* data, uint32_t size) {
  m_pInput = data;
  m_InputSize = data ? size : 0;
}

int32_t ReferenceGifLzw::Decode(uint8_t* output, uint32_t* size) {
  if (*size == 0) return 3;
  uint32_t written = 0;
  // Bytes of a string that did not fit last time go out before any new code is read.
  if (m_StackSize && !FlushStack(output, *size, &written)) return 3;
  for (;;) {
    if (m_InputSize == 0 && m_BitsHeld < m_CodeLength) break;
    if (m_CodeLength > 12) {
      m_Error = "Code Length Out Of Range";
      return 0;
    }
    if (m_BitsHeld < m_CodeLength) {
      m_BitBuffer |= static_cast<uint32_t>(*m_pInput++) << m_BitsHeld;
      m_InputSize--;
      m_BitsHeld = static_cast<uint8_t>(m_BitsHeld + 8);
      continue;
    }
    const uint16_t code = static_cast<uint16_t>(m_BitBuffer & ((1u << m_CodeLength) - 1));
    m_BitBuffer >>= m_CodeLength;
    m_BitsHeld = static_cast<uint8_t>(m_BitsHeld - m_CodeLength);
    if (code == m_ClearCode) {
      ResetTable();
      continue;
    }
    if (code == m_EndCode) {
      *size = written;
      return 1;
    }
    bool expanded;
    if (m_PrevCode != 0xFFFF && m_NextCode < kMaxCodes) {
      if (code >= m_NextCode) {
        // A code not yet in the table spells the previous string followed by that string's first
        // byte.
        expanded = Push(m_FirstChar) && Expand(m_PrevCode);
      } else {
        expanded = Expand(code);
      }
      AddEntry(m_PrevCode, m_FirstChar);
    } else {
      expanded = Expand(code);
    }
    if (!expanded) {
      m_Error = "Decode Image Data Error";
      return 0;
    }
    m_PrevCode = code;
    if (!FlushStack(output, *size, &written)) {
      *size = written;
      return 3;
    }
  }
  *size = written;
  return 2;
}

}  // namespace giftest
