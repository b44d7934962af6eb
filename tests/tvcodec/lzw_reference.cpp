/*
 * Decodes an LZW stream into the caller's buffer, or only counts the output when that buffer is
 * null. Decode reads each code most significant bit first at the current width. It writes literals
 * directly and expands table codes through DecodeString onto a stack that holds them in reverse,
 * then adds each new entry with AddCode, which also widens the codes. ClearTable resets the table
 * at the start and on code 256; code 257 or too few remaining bits ends the decode.
 */
#include "lzw_reference.h"

namespace codectest {

void ReferenceLzw::ClearTable() {
  m_nCodes = 0;
  m_CodeLen = 9;
}

void ReferenceLzw::AddCode(uint32_t prefix_code, uint8_t append_char) {
  // A full table ignores further entries, and with early change it fills one entry sooner.
  if (m_nCodes + m_Early == kTableSize) return;
  // The prefix code goes in the high half and the appended byte in the low byte, which
  // DecodeString splits apart again.
  m_CodeArray[m_nCodes++] = (prefix_code << 16) | append_char;
  const uint32_t filled = m_nCodes + m_Early;
  // Early change widens one entry sooner: with m_Early 0, 254 entries make the next code 512, the
  // first that needs 10 bits.
  if (filled == 254)
    m_CodeLen = 10;
  else if (filled == 766)
    m_CodeLen = 11;
  else if (filled == 1790)
    m_CodeLen = 12;
}

// Every entry's prefix is a smaller code, so the walk ends; strings longer than the stack keep their last bytes.
void ReferenceLzw::DecodeString(uint32_t code) {
  while (true) {
    const uint32_t index = code - 258;
    if (index >= m_nCodes) break;
    const uint32_t data = m_CodeArray[index];
    if (m_StackLen >= kStackSize) return;
    m_DecodeStack[m_StackLen++] = static_cast<uint8_t>(data);
    code = data >> 16;
    if (code < 258) break;
  }
  if (m_StackLen >= kStackSize) return;
  m_DecodeStack[m_StackLen++] = static_cast<uint8_t>(code);
}

int32_t ReferenceLzw::Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                            bool bEarlyChange) {
  m_pInput = src_buf;
  m_InPos = 0;
  m_pOutput = dest_buf;
  m_OutPos = 0;
  m_Early = bEarlyChange ? 1 : 0;
  m_StackLen = 0;
  ClearTable();
  const uint64_t total_bits = static_cast<uint64_t>(src_size) * 8;
  const uint64_t limit = dest_buf ? dest_size : UINT64_MAX;
  uint32_t old_code = UINT32_MAX;
  uint8_t last_char = 0;
  while (m_InPos + m_CodeLen <= total_bits) {
    // Gather the code's bits, most significant first.
    uint32_t code = 0;
    uint32_t need = m_CodeLen;
    while (need > 0) {
      const uint32_t byte = m_pInput[m_InPos / 8];
      const uint32_t bit_offset = static_cast<uint32_t>(m_InPos % 8);
      const uint32_t avail = 8 - bit_offset;
      const uint32_t take = avail < need ? avail : need;
      // Example: at bit 5 of a byte with 9 bits needed, take is 3, giving the byte's low 3 bits;
      // the next pass takes the top 6 bits of the following byte.
      const uint32_t bits = (byte >> (avail - take)) & ((1u << take) - 1);
      code = (code << take) | bits;
      need -= take;
      m_InPos += take;
    }
    if (code < 256) {
      if (m_OutPos == limit) return kOutputFull;
      if (m_pOutput) m_pOutput[m_OutPos] = static_cast<uint8_t>(code);
      ++m_OutPos;
      last_char = static_cast<uint8_t>(code);
      if (old_code != UINT32_MAX) AddCode(old_code, last_char);
      old_code = code;
    } else if (code == 256) {
      ClearTable();
      old_code = UINT32_MAX;
    } else if (code == 257) {
      break;
    } else {
      if (old_code == UINT32_MAX) return kNoPreviousCode;
      m_StackLen = 0;
      if (code >= m_nCodes + 258) {
        // Not yet in the table: the previous string and its own first byte.
        if (m_StackLen < kStackSize) m_DecodeStack[m_StackLen++] = last_char;
        DecodeString(old_code);
      } else {
        DecodeString(code);
      }
      // The whole string is refused rather than written in part.
      if (m_OutPos + m_StackLen > limit) return kOutputFull;
      if (m_pOutput) {
        // The stack holds the string last byte first, so it is copied back to front.
        for (uint32_t i = 0; i < m_StackLen; ++i) m_pOutput[m_OutPos + i] = m_DecodeStack[m_StackLen - 1 - i];
      }
      m_OutPos += m_StackLen;
      last_char = m_DecodeStack[m_StackLen - 1];
      // A previous code that is past the end of the table ends the decode with kOk and adds no
      // entry.
      if (old_code >= 258 && old_code - 258 >= m_nCodes) break;
      AddCode(old_code, last_char);
      old_code = code;
    }
  }
  dest_size = m_OutPos;
  // Bytes consumed, counting a partly read byte as whole.
  src_size = static_cast<uint32_t>((m_InPos + 7) / 8);
  return kOk;
}

}  // namespace codectest
