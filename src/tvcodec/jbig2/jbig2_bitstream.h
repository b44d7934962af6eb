// The reader over the bytes of a JBIG2 stream: bits most significant first, big-endian integers. It never owns
// the bytes. A window can narrow the readable end to one segment's data, so that no reader of that segment can
// see past it.
#ifndef TVCODEC_JBIG2_JBIG2_BITSTREAM_H
#define TVCODEC_JBIG2_JBIG2_BITSTREAM_H

#include <cstdint>
#include <cstring>

#include "tvcodec/jbig2/jbig2_object.h"

// The largest stream the decoder reads: every bit position then fits in 32 bits.
#define JBIG2_MAX_STREAM_SIZE 0x10000000u

struct JBig2PastEnd;

class CJBig2_BitStream : public CJBig2_Object {
 public:
  // A stream over (pBuffer, dwLength); a length above JBIG2_MAX_STREAM_SIZE gives an empty stream.
  CJBig2_BitStream(const uint8_t* pBuffer, uint32_t dwLength);

  // Results: 0 success, -1 failure.
  // The next n bits, most significant first, into the low bits of *dwResult (bits beyond 32 shift out). Reads
  // as many as remain; a request for bits when none remain fails, so a read loop always ends with the data.
  int32_t ReadNBits(uint32_t nBits, uint32_t* dwResult);
  int32_t ReadNBits(uint32_t nBits, int32_t* nResult);
  int32_t Read1Bit(uint32_t* dwResult);
  int32_t Read1Bit(bool* bResult);
  // The byte at the byte offset whatever the bit index; the bit index does not change.
  int32_t Read1Byte(uint8_t* cResult);
  int32_t ReadInteger(uint32_t* dwResult);
  int32_t ReadShortInteger(uint16_t* wResult);
  // The bits left before the readable end.
  uint64_t GetBitsLeft() const {
    return m_dwByteIdx < m_dwLength ? (static_cast<uint64_t>(m_dwLength - m_dwByteIdx) << 3) - m_dwBitIdx : 0;
  }
  // The next 57 bits, the first in the most significant bit, with 0 bits past the readable end; nothing moves.
  uint64_t PeekBits() const {
    uint64_t v = 0;
    if (static_cast<uint64_t>(m_dwByteIdx) + 8 <= m_dwLength) {
      memcpy(&v, m_pBuf + m_dwByteIdx, 8);
      v = __builtin_bswap64(v);
    } else {
      for (uint32_t i = 0; i < 8; ++i)
        v = v << 8 | (static_cast<uint64_t>(m_dwByteIdx) + i < m_dwLength ? m_pBuf[m_dwByteIdx + i] : 0u);
    }
    return v << m_dwBitIdx;
  }
  // Moves past n bits, n at most GetBitsLeft().
  void SkipBits(uint32_t n) {
    const uint32_t bits = m_dwBitIdx + n;
    m_dwByteIdx += bits >> 3;
    m_dwBitIdx = bits & 7;
  }
  // The byte after the one at the offset, or 0xFF when there is none; nothing moves.
  uint8_t GetNextByte() const;
  // The byte at the offset, or 0 past the end; nothing moves.
  uint8_t GetCurByte() const;

  void AlignByte();
  // Moves the byte offset by n, stopping at the end.
  void AddOffset(uint32_t n);
  void SetOffset(uint32_t dwOffset);
  void SetBitPos(uint32_t dwBitPos);

  uint32_t GetOffset() const { return m_dwByteIdx; }
  uint32_t GetBitPos() const { return (m_dwByteIdx << 3) + m_dwBitIdx; }
  uint32_t GetBitIdx() const { return m_dwBitIdx; }
  // The readable end (the window's end while one is set) and the whole stream's length.
  uint32_t GetLength() const { return m_dwLength; }
  uint32_t GetFullLength() const { return m_dwFullLength; }
  const uint8_t* GetBuffer() const { return m_pBuf; }
  const uint8_t* GetPointer() const { return m_pBuf + m_dwByteIdx; }
  uint32_t GetBytesLeft() const { return m_dwByteIdx < m_dwLength ? m_dwLength - m_dwByteIdx : 0; }

  // Narrows the readable end to dwEnd (never beyond the stream); ResetWindow restores the whole stream.
  void SetWindowEnd(uint32_t dwEnd);
  void ResetWindow() { m_dwLength = m_dwFullLength; }

  // The allowance the arithmetic decoders reading this stream share for what they decode past the end of their
  // data; null: each has its own.
  JBig2PastEnd* GetPastEnd() const { return m_pPastEnd; }
  void SetPastEnd(JBig2PastEnd* pPastEnd) { m_pPastEnd = pPastEnd; }

 private:
  const uint8_t* m_pBuf;
  uint32_t m_dwLength;
  uint32_t m_dwFullLength;
  uint32_t m_dwByteIdx;
  uint32_t m_dwBitIdx;
  JBig2PastEnd* m_pPastEnd = nullptr;
};

#endif  // TVCODEC_JBIG2_JBIG2_BITSTREAM_H
