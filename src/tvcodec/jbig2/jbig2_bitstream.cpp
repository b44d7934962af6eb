/*
 * Implements the byte and bit reads of the JBIG2 stream reader. Every read checks against the
 * readable end m_dwLength, which a window can narrow. The offset setters clamp only to the full
 * length, so they can place the offset past the window, and every read then fails. A null or
 * oversized buffer yields an empty stream, on which all reads fail.
 */
#include "tvcodec/jbig2/jbig2_bitstream.h"

CJBig2_BitStream::CJBig2_BitStream(const uint8_t* pBuffer, uint32_t dwLength)
    : m_pBuf(pBuffer), m_dwLength(dwLength), m_dwFullLength(dwLength), m_dwByteIdx(0), m_dwBitIdx(0) {
  if (dwLength > JBIG2_MAX_STREAM_SIZE || !pBuffer) {
    m_pBuf = nullptr;
    m_dwLength = 0;
    m_dwFullLength = 0;
  }
}

int32_t CJBig2_BitStream::ReadNBits(uint32_t nBits, uint32_t* dwResult) {
  const uint64_t end = static_cast<uint64_t>(m_dwLength) << 3;
  const uint64_t pos = GetBitPos();
  // The position can pass the window's end after SetOffset or SetWindowEnd; the read then fails.
  if (pos > end) return -1;
  uint64_t avail = end - pos;
  // A zero-bit read succeeds even at the end.
  if (nBits == 0) {
    *dwResult = 0;
    return 0;
  }
  if (avail == 0) return -1;
  // A short read is allowed. With 3 bits left and 5 asked, the 3 bits come back in the low bits
  // and the call succeeds; the next request fails.
  uint32_t n = nBits < avail ? nBits : static_cast<uint32_t>(avail);
  uint32_t value = 0;
  while (n) {
    // Take as many bits as the current byte still holds.
    const uint32_t inByte = 8 - m_dwBitIdx;
    const uint32_t take = n < inByte ? n : inByte;
    const uint32_t bits = (m_pBuf[m_dwByteIdx] >> (inByte - take)) & ((1u << take) - 1);
    value = (value << take) | bits;
    n -= take;
    m_dwBitIdx += take;
    if (m_dwBitIdx == 8) {
      m_dwBitIdx = 0;
      ++m_dwByteIdx;
    }
  }
  *dwResult = value;
  return 0;
}

int32_t CJBig2_BitStream::ReadNBits(uint32_t nBits, int32_t* nResult) {
  uint32_t value;
  if (ReadNBits(nBits, &value) != 0) return -1;
  *nResult = static_cast<int32_t>(value);
  return 0;
}

int32_t CJBig2_BitStream::Read1Bit(uint32_t* dwResult) {
  // Only the byte index is checked, so a bit read at the last byte still succeeds.
  if (m_dwByteIdx >= m_dwLength) return -1;
  *dwResult = (m_pBuf[m_dwByteIdx] >> (7 - m_dwBitIdx)) & 1;
  if (++m_dwBitIdx == 8) {
    m_dwBitIdx = 0;
    ++m_dwByteIdx;
  }
  return 0;
}

int32_t CJBig2_BitStream::Read1Bit(bool* bResult) {
  uint32_t bit;
  if (Read1Bit(&bit) != 0) return -1;
  *bResult = bit != 0;
  return 0;
}

int32_t CJBig2_BitStream::Read1Byte(uint8_t* cResult) {
  if (m_dwByteIdx >= m_dwLength) return -1;
  *cResult = m_pBuf[m_dwByteIdx++];
  return 0;
}

int32_t CJBig2_BitStream::ReadInteger(uint32_t* dwResult) {
  // The first test keeps the subtraction from wrapping when the offset lies past the window.
  if (m_dwByteIdx >= m_dwLength || m_dwLength - m_dwByteIdx < 4) return -1;
  const uint8_t* p = m_pBuf + m_dwByteIdx;
  *dwResult = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
              static_cast<uint32_t>(p[2]) << 8 | p[3];
  m_dwByteIdx += 4;
  return 0;
}

int32_t CJBig2_BitStream::ReadShortInteger(uint16_t* wResult) {
  if (m_dwByteIdx >= m_dwLength || m_dwLength - m_dwByteIdx < 2) return -1;
  const uint8_t* p = m_pBuf + m_dwByteIdx;
  *wResult = static_cast<uint16_t>(p[0] << 8 | p[1]);
  m_dwByteIdx += 2;
  return 0;
}

uint8_t CJBig2_BitStream::GetNextByte() const {
  // Past the readable end this returns 0xFF, the byte the arithmetic decoder also assumes past its
  // data.
  return m_dwByteIdx < m_dwLength && m_dwLength - m_dwByteIdx > 1 ? m_pBuf[m_dwByteIdx + 1] : 0xFF;
}

uint8_t CJBig2_BitStream::GetCurByte() const { return m_dwByteIdx < m_dwLength ? m_pBuf[m_dwByteIdx] : 0; }

void CJBig2_BitStream::AlignByte() {
  // The rest of a partly read byte is skipped.
  if (m_dwBitIdx != 0) {
    ++m_dwByteIdx;
    m_dwBitIdx = 0;
  }
}

void CJBig2_BitStream::AddOffset(uint32_t n) {
  // The move is clamped to the bytes left, so an offset already past the window does not move.
  const uint32_t left = GetBytesLeft();
  m_dwByteIdx += n < left ? n : left;
}

void CJBig2_BitStream::SetOffset(uint32_t dwOffset) {
  // The clamp is to the full length, not the window.
  m_dwByteIdx = dwOffset < m_dwFullLength ? dwOffset : m_dwFullLength;
  m_dwBitIdx = 0;
}

void CJBig2_BitStream::SetBitPos(uint32_t dwBitPos) {
  m_dwByteIdx = dwBitPos >> 3;
  m_dwBitIdx = dwBitPos & 7;
  // A position past the stream lands on its end with bit index 0.
  if (m_dwByteIdx >= m_dwFullLength) {
    m_dwByteIdx = m_dwFullLength;
    m_dwBitIdx = 0;
  }
}

// The byte offset is not moved, so it may now lie past the new end.
void CJBig2_BitStream::SetWindowEnd(uint32_t dwEnd) { m_dwLength = dwEnd < m_dwFullLength ? dwEnd : m_dwFullLength; }
