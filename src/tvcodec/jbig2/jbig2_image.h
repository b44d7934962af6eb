// The 1-bit bitmap of the JBIG2 decoder: the page, regions, symbols and patterns. Pixel (x, y) is bit
// 7 - (x & 7) of byte y * stride + x / 8; 1 is black. Bits after a row's last pixel have no meaning.
#ifndef TVCODEC_JBIG2_JBIG2_IMAGE_H
#define TVCODEC_JBIG2_JBIG2_IMAGE_H

#include <cstdint>
#include <cstring>

#include "tvcodec/jbig2/jbig2_object.h"

// The combination operators of T.88; 5 to 7 (which the three-bit fields can hold) compose nothing.
enum JBig2ComposeOp : uint32_t {
  JBIG2_COMPOSE_OR = 0,
  JBIG2_COMPOSE_AND = 1,
  JBIG2_COMPOSE_XOR = 2,
  JBIG2_COMPOSE_XNOR = 3,
  JBIG2_COMPOSE_REPLACE = 4,
};

struct JBig2Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  bool operator==(const JBig2Rect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

// The allocation limits: no bitmap holds 0x6400000 bytes or more.
#define JBIG2_MAX_IMAGE_WIDTH 0x7FFFFFE0
#define JBIG2_MAX_IMAGE_BYTES 0x6400000u
// Composing is refused for offsets further out than this.
#define JBIG2_MAX_COMPOSE_OFFSET 0x100000

// Row bits as 64-bit words, the first pixel in the most significant bit.
inline uint64_t JBig2_LoadBE64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline uint32_t JBig2_LoadBE32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Every bit of size bytes inverted, eight bytes at a time.
inline void JBig2_InvertBytes(uint8_t* p, uint64_t size) {
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    v = ~v;
    memcpy(p + i, &v, 8);
  }
  for (; i < size; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// Bits a to b - 1 of a 64-bit word counted from the most significant (0 <= a < b <= 64).
inline uint64_t JBig2_BitRange(int64_t a, int64_t b) {
  return (~0ull >> a) & (b >= 64 ? ~0ull : ~(~0ull >> b));
}

// 64 bits of a row of nBytes bytes from bit sbit on, the first in the most significant bit; bits outside the
// row read 0. One or two loads wherever the row holds at least four bytes.
inline uint64_t JBig2_LoadBits64(const uint8_t* row, int64_t nBytes, int64_t sbit) {
  const int64_t q = sbit >> 3;
  const int r = static_cast<int>(sbit & 7);
  if (q >= 0 && q + 9 <= nBytes) {
    const uint64_t v = JBig2_LoadBE64(row + q);
    return r ? (v << r) | (row[q + 8] >> (8 - r)) : v;
  }
  if (nBytes >= 4) {
    // The row's first or last eight (or four) bytes, moved to the bit asked for.
    const bool wide = nBytes >= 8;
    const int64_t lb = wide ? (q < 0 ? 0 : nBytes - 8) : 0;
    const uint64_t w = wide ? JBig2_LoadBE64(row + lb) : static_cast<uint64_t>(JBig2_LoadBE32(row)) << 32;
    const int64_t shift = sbit - lb * 8;
    if (shift >= 64 || shift <= -64) return 0;
    return shift >= 0 ? w << shift : w >> -shift;
  }
  uint64_t v = 0;
  for (int64_t i = 0; i < 8; ++i) {
    const int64_t b = q + i;
    v = (v << 8) | (b >= 0 && b < nBytes ? row[b] : 0u);
  }
  if (r) {
    const uint32_t next = q + 8 >= 0 && q + 8 < nBytes ? row[q + 8] : 0u;
    v = (v << r) | (next >> (8 - r));
  }
  return v;
}

class CJBig2_Image : public CJBig2_Object {
 public:
  // A bitmap with its own data, not cleared; without data when the size lies outside the limits or memory is
  // refused.
  CJBig2_Image(int32_t w, int32_t h);
  // A bitmap over the caller's buffer, which it never frees.
  CJBig2_Image(int32_t w, int32_t h, int32_t stride, uint8_t* pBuf);
  // A deep copy, through the same module.
  CJBig2_Image(const CJBig2_Image& other);
  CJBig2_Image& operator=(const CJBig2_Image&) = delete;
  ~CJBig2_Image();

  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nStride;
  uint8_t* m_pData;
  bool m_bNeedFree;

  // Bytes the bitmap holds.
  uint64_t DataSize() const { return static_cast<uint64_t>(m_nStride) * static_cast<uint32_t>(m_nHeight); }
  uint8_t* GetLine(int32_t y) const {
    return m_pData && y >= 0 && y < m_nHeight ? m_pData + static_cast<int64_t>(y) * m_nStride : nullptr;
  }

  int GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, int v);
  // Copies row hFrom over row hTo; a source row outside the bitmap clears the destination row.
  void CopyLine(int32_t hTo, int32_t hFrom);
  void Fill(bool v);

  // Bits x0 to x0 + 8 * nBytes - 1 of row y into nBytes bytes, most significant first; pixels outside the bitmap
  // come out 0.
  void ExtractRowBits(int64_t y, int64_t x0, uint8_t* out, uint32_t nBytes) const;
  // A new bitmap holding the given rectangle of this one (pixels outside this bitmap come out 0); null for an
  // empty size or when the object cannot be made.
  CJBig2_Image* SubImage(int32_t x, int32_t y, int32_t w, int32_t h) const;
  // Grows (or shrinks) the data to h rows, new rows filled with v. False, with the bitmap unchanged, when the
  // size passes the limits or memory is refused.
  bool Expand(int32_t h, bool v);

  // Composes this bitmap (or the band of rows rtSrc.top to rtSrc.bottom - 1 of it) onto pDst with its top-left
  // pixel at (x, y). True when anything was composed.
  bool ComposeTo(CJBig2_Image* pDst, int32_t x, int32_t y, uint32_t op) const;
  bool ComposeTo(CJBig2_Image* pDst, int32_t x, int32_t y, uint32_t op, const JBig2Rect& rtSrc) const;
  bool ComposeFrom(int32_t x, int32_t y, const CJBig2_Image* pSrc, uint32_t op);
  bool ComposeFrom(int32_t x, int32_t y, const CJBig2_Image* pSrc, uint32_t op, const JBig2Rect& rtSrc);
  // Composes pSrc with its top-left pixel at (x, y), changing only pixels inside rtClip of this bitmap.
  bool ComposeFromClipped(int64_t x, int64_t y, const CJBig2_Image* pSrc, uint32_t op, const JBig2Rect& rtClip);
  // The work of ComposeFromClipped (rtClip null: of composing onto the whole bitmap): the 64-bit words of this
  // bitmap's rows that it changes, 0 where it changes nothing.
  uint64_t ComposeWork(int64_t x, int64_t y, const CJBig2_Image* pSrc, const JBig2Rect* pClip) const;

 private:
  // The columns sx0 to sx1 - 1 and rows sy0 to sy1 - 1 of this bitmap that land inside pDst (and its clip) when
  // the source's row srcTop goes to row y and its column 0 to column x; false when none does.
  bool ComposedPart(const CJBig2_Image* pDst, int64_t x, int64_t y, int32_t srcTop, int32_t srcBottom,
                    const JBig2Rect* pClip, int64_t* sx0, int64_t* sx1, int64_t* sy0, int64_t* sy1) const;
  bool ComposeRows(CJBig2_Image* pDst, int64_t x, int64_t y, uint32_t op, int32_t srcTop, int32_t srcBottom,
                   const JBig2Rect* pClip = nullptr) const;
};

#endif  // TVCODEC_JBIG2_JBIG2_IMAGE_H
