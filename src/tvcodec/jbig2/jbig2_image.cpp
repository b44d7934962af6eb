#include "tvcodec/jbig2/jbig2_image.h"

#include <algorithm>
#include <cstring>

namespace {

int64_t Stride(int64_t w) { return ((w + 31) >> 5) << 2; }

// The source bits v (none outside the mask m) combined into the destination word d by the operator; bits of d
// outside m keep their value. d, v and m are in the same byte order, so that this works on words as stored.
template <uint32_t OP>
inline uint64_t CombineMasked(uint64_t d, uint64_t v, uint64_t m) {
  switch (OP) {
    case JBIG2_COMPOSE_OR:
      return d | v;
    case JBIG2_COMPOSE_AND:
      return d & (v | ~m);
    case JBIG2_COMPOSE_XOR:
      return d ^ v;
    case JBIG2_COMPOSE_XNOR:
      return d ^ (~v & m);
    default:
      return (d & ~m) | v;
  }
}

// One destination row: destination bits dx0 to dx1 - 1 take the source bits dx - x of the source row by the
// operator; every other destination bit keeps its value. The row goes eight destination bytes at a time, each
// word of source bits gathered at its shift; the last word is the row's last eight bytes.
template <uint32_t OP>
void ComposeRow(const uint8_t* src, int64_t srcBytes, uint8_t* dst, int64_t dstBytes, int64_t x, int64_t dx0,
                int64_t dx1) {
  int64_t c = dx0 >> 3;
  int64_t lo = dx0;
  while (lo < dx1) {
    if (c + 8 > dstBytes && dstBytes >= 8) c = dstBytes - 8;
    const int64_t base = c << 3;
    if (c + 8 <= dstBytes) {
      const int64_t hi = dx1 < base + 64 ? dx1 : base + 64;
      const uint64_t m = JBig2_BitRange(lo - base, hi - base);
      const uint64_t v = JBig2_LoadBits64(src, srcBytes, base - x) & m;
      uint64_t d;
      memcpy(&d, dst + c, 8);
      d = CombineMasked<OP>(d, __builtin_bswap64(v), __builtin_bswap64(m));
      memcpy(dst + c, &d, 8);
      lo = hi;
      c += 8;
    } else {
      const int64_t hi = dx1 < base + 8 ? dx1 : base + 8;
      const uint64_t m = JBig2_BitRange(lo - base, hi - base) >> 56;
      const uint64_t v = (JBig2_LoadBits64(src, srcBytes, base - x) >> 56) & m;
      dst[c] = static_cast<uint8_t>(CombineMasked<OP>(dst[c], v, m));
      lo = hi;
      c += 1;
    }
  }
}

// Rows of at most 57 composed pixels (symbols, patterns), or any rows of bitmaps at most 32 pixels wide: each
// row's source bits come from one load of eight (or four) bytes and go into one destination word of eight (or
// four) bytes, the words placed within the rows once for all rows, so that a row costs a load, two shifts and
// one combined word.
template <uint32_t OP, bool kSrc64, bool kDst64>
void ComposeNarrowRows(const CJBig2_Image* src, CJBig2_Image* dst, int64_t x, int64_t y, int64_t sx0, int64_t sx1,
                       int64_t sy0, int64_t sy1, int64_t srcTop) {
  const int64_t n = sx1 - sx0;
  const int64_t dx0 = x + sx0;
  const int64_t sstride = src->m_nStride, dstride = dst->m_nStride;
  const int64_t db = kDst64 ? std::min<int64_t>(dx0 >> 3, dstride - 8) : 0;
  const int dshift = static_cast<int>(dx0 - db * 8);
  const int64_t sb = kSrc64 ? std::min<int64_t>(sx0 >> 3, sstride - 8) : 0;
  const int sshift = static_cast<int>(sx0 - sb * 8);
  const uint64_t mask = JBig2_BitRange(dshift, dshift + n);
  const uint8_t* s = src->m_pData + sy0 * sstride + sb;
  uint8_t* d = dst->m_pData + (y + sy0 - srcTop) * dstride + db;
  uint8_t* const end = d + (sy1 - sy0) * dstride;
  if (kDst64) {
    const uint64_t maskLE = __builtin_bswap64(mask);
    for (; d != end; d += dstride, s += sstride) {
      const uint64_t w = kSrc64 ? JBig2_LoadBE64(s) : static_cast<uint64_t>(JBig2_LoadBE32(s)) << 32;
      uint64_t word;
      memcpy(&word, d, 8);
      word = CombineMasked<OP>(word, __builtin_bswap64(((w << sshift) >> dshift) & mask), maskLE);
      memcpy(d, &word, 8);
    }
  } else {
    const uint32_t mask32 = static_cast<uint32_t>(mask >> 32);
    const uint32_t maskLE = __builtin_bswap32(mask32);
    for (; d != end; d += dstride, s += sstride) {
      const uint64_t w = kSrc64 ? JBig2_LoadBE64(s) : static_cast<uint64_t>(JBig2_LoadBE32(s)) << 32;
      const uint32_t v = static_cast<uint32_t>(((w << sshift) >> dshift) >> 32) & mask32;
      uint32_t word;
      memcpy(&word, d, 4);
      word = static_cast<uint32_t>(CombineMasked<OP>(word, __builtin_bswap32(v), maskLE));
      memcpy(d, &word, 4);
    }
  }
}

template <uint32_t OP>
void ComposeAll(const CJBig2_Image* src, CJBig2_Image* dst, int64_t x, int64_t y, int64_t sx0, int64_t sx1,
                int64_t sy0, int64_t sy1, int64_t srcTop) {
  const int64_t sstride = src->m_nStride, dstride = dst->m_nStride;
  // The narrow rows need a word of the source row to hold the composed bits: always so for rows of four bytes.
  if (sx1 - sx0 <= 57 && sstride >= 4 && dstride >= 4 && x + sx1 <= (dstride >= 8 ? 8 * dstride : 32) &&
      sx1 <= (sstride >= 8 ? 8 * sstride : 32)) {
    const bool src64 = sstride >= 8, dst64 = dstride >= 8;
    if (src64 && dst64)
      ComposeNarrowRows<OP, true, true>(src, dst, x, y, sx0, sx1, sy0, sy1, srcTop);
    else if (dst64)
      ComposeNarrowRows<OP, false, true>(src, dst, x, y, sx0, sx1, sy0, sy1, srcTop);
    else if (src64)
      ComposeNarrowRows<OP, true, false>(src, dst, x, y, sx0, sx1, sy0, sy1, srcTop);
    else
      ComposeNarrowRows<OP, false, false>(src, dst, x, y, sx0, sx1, sy0, sy1, srcTop);
    return;
  }
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* srow = src->m_pData + sy * sstride;
    uint8_t* drow = dst->m_pData + (y + sy - srcTop) * dstride;
    ComposeRow<OP>(srow, sstride, drow, dstride, x, x + sx0, x + sx1);
  }
}

}  // namespace

CJBig2_Image::CJBig2_Image(int32_t w, int32_t h)
    : m_nWidth(w), m_nHeight(h), m_nStride(0), m_pData(nullptr), m_bNeedFree(false) {
  if (w < 1 || h < 1 || w > JBIG2_MAX_IMAGE_WIDTH) return;
  const int64_t stride = Stride(w);
  m_nStride = static_cast<int32_t>(stride);
  m_bNeedFree = true;
  if (h >= static_cast<int64_t>(JBIG2_MAX_IMAGE_BYTES) / stride) return;
  m_pData = static_cast<uint8_t*>(GetModule()->Malloc2(static_cast<uint32_t>(stride), static_cast<uint32_t>(h)));
}

CJBig2_Image::CJBig2_Image(int32_t w, int32_t h, int32_t stride, uint8_t* pBuf)
    : m_nWidth(w), m_nHeight(h), m_nStride(stride), m_pData(pBuf), m_bNeedFree(false) {}

CJBig2_Image::CJBig2_Image(const CJBig2_Image& other)
    : m_nWidth(other.m_nWidth),
      m_nHeight(other.m_nHeight),
      m_nStride(other.m_nStride),
      m_pData(nullptr),
      m_bNeedFree(true) {
  if (!other.m_pData) return;
  const uint64_t size = other.DataSize();
  if (size == 0 || size >= JBIG2_MAX_IMAGE_BYTES) return;
  m_pData = static_cast<uint8_t*>(GetModule()->Malloc(static_cast<uint32_t>(size)));
  if (m_pData) memcpy(m_pData, other.m_pData, size);
}

CJBig2_Image::~CJBig2_Image() {
  if (m_bNeedFree) GetModule()->Free(m_pData);
}

int CJBig2_Image::GetPixel(int32_t x, int32_t y) const {
  if (!m_pData || x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight) return 0;
  return (m_pData[static_cast<int64_t>(y) * m_nStride + (x >> 3)] >> (7 - (x & 7))) & 1;
}

void CJBig2_Image::SetPixel(int32_t x, int32_t y, int v) {
  if (!m_pData || x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight) return;
  uint8_t& byte = m_pData[static_cast<int64_t>(y) * m_nStride + (x >> 3)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = v ? (byte | bit) : (byte & ~bit);
}

void CJBig2_Image::CopyLine(int32_t hTo, int32_t hFrom) {
  uint8_t* to = GetLine(hTo);
  if (!to) return;
  const uint8_t* from = GetLine(hFrom);
  if (from)
    memmove(to, from, static_cast<uint32_t>(m_nStride));
  else
    memset(to, 0, static_cast<uint32_t>(m_nStride));
}

void CJBig2_Image::Fill(bool v) {
  if (m_pData) memset(m_pData, v ? 0xFF : 0, DataSize());
}

void CJBig2_Image::ExtractRowBits(int64_t y, int64_t x0, uint8_t* out, uint32_t nBytes) const {
  if (!m_pData || y < 0 || y >= m_nHeight) {
    memset(out, 0, nBytes);
    return;
  }
  // Eight bytes at a time: the row's bytes outside it read 0, and the bits from the width on are cleared.
  const uint8_t* srow = m_pData + y * m_nStride;
  for (uint32_t j = 0; j < nBytes; j += 8) {
    const int64_t sbit = x0 + static_cast<int64_t>(j) * 8;
    uint64_t v = 0;
    if (sbit < m_nWidth && sbit + 64 > 0) {
      v = JBig2_LoadBits64(srow, m_nStride, sbit);
      if (sbit + 64 > m_nWidth) v &= ~0ull << (sbit + 64 - m_nWidth);
    }
    if (nBytes - j >= 8) {
      v = __builtin_bswap64(v);
      memcpy(out + j, &v, 8);
    } else {
      for (uint32_t i = 0; j + i < nBytes; ++i) out[j + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
  }
}

CJBig2_Image* CJBig2_Image::SubImage(int32_t x, int32_t y, int32_t w, int32_t h) const {
  if (w <= 0 || h <= 0) return nullptr;
  CJBig2_Image* pImage = new (GetModule()) CJBig2_Image(w, h);
  if (!pImage || !pImage->m_pData) return pImage;
  if (w <= 57) {
    // Rows of one word (symbols cut from a collective bitmap): each row's bits from one load, the bits from the
    // source's width on and from w on cleared, the row written whole.
    const uint64_t keep = JBig2_BitRange(0, w);
    const bool wide = pImage->m_nStride == 8;
    for (int32_t i = 0; i < h; ++i) {
      const int64_t sy = static_cast<int64_t>(y) + i;
      uint64_t v = 0;
      if (m_pData && sy >= 0 && sy < m_nHeight && x < m_nWidth && static_cast<int64_t>(x) + 64 > 0) {
        v = JBig2_LoadBits64(m_pData + sy * m_nStride, m_nStride, x);
        if (static_cast<int64_t>(x) + 64 > m_nWidth) v &= ~0ull << (static_cast<int64_t>(x) + 64 - m_nWidth);
      }
      v &= keep;
      uint8_t* drow = pImage->m_pData + static_cast<int64_t>(i) * pImage->m_nStride;
      if (wide) {
        const uint64_t be = __builtin_bswap64(v);
        memcpy(drow, &be, 8);
      } else {
        const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(v >> 32));
        memcpy(drow, &be, 4);
      }
    }
    return pImage;
  }
  const uint32_t dstBytes = static_cast<uint32_t>((static_cast<int64_t>(w) + 7) >> 3);
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* drow = pImage->m_pData + static_cast<int64_t>(i) * pImage->m_nStride;
    memset(drow + dstBytes, 0, static_cast<uint32_t>(pImage->m_nStride) - dstBytes);
    ExtractRowBits(static_cast<int64_t>(y) + i, x, drow, dstBytes);
    // Bits after the last pixel stay 0.
    if (w & 7) drow[dstBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
  }
  return pImage;
}

bool CJBig2_Image::Expand(int32_t h, bool v) {
  if (!m_pData || !m_bNeedFree || h < 1 || m_nStride < 1) return false;
  if (h >= static_cast<int64_t>(JBIG2_MAX_IMAGE_BYTES) / m_nStride) return false;
  const uint32_t size = static_cast<uint32_t>(m_nStride) * static_cast<uint32_t>(h);
  uint8_t* data = static_cast<uint8_t*>(GetModule()->Realloc(m_pData, size));
  if (!data) return false;
  m_pData = data;
  if (h > m_nHeight) {
    const uint64_t old = DataSize();
    memset(m_pData + old, v ? 0xFF : 0, size - old);
  }
  m_nHeight = h;
  return true;
}

bool CJBig2_Image::ComposeTo(CJBig2_Image* pDst, int32_t x, int32_t y, uint32_t op) const {
  return ComposeRows(pDst, x, y, op, 0, m_nHeight);
}

bool CJBig2_Image::ComposeTo(CJBig2_Image* pDst, int32_t x, int32_t y, uint32_t op, const JBig2Rect& rtSrc) const {
  // Only bands of whole rows are composed by rectangle.
  return ComposeRows(pDst, x, y, op, rtSrc.top, rtSrc.bottom);
}

bool CJBig2_Image::ComposeFrom(int32_t x, int32_t y, const CJBig2_Image* pSrc, uint32_t op) {
  return m_pData && pSrc && pSrc->ComposeTo(this, x, y, op);
}

bool CJBig2_Image::ComposeFrom(int32_t x, int32_t y, const CJBig2_Image* pSrc, uint32_t op, const JBig2Rect& rtSrc) {
  return m_pData && pSrc && pSrc->ComposeTo(this, x, y, op, rtSrc);
}

bool CJBig2_Image::ComposeFromClipped(int64_t x, int64_t y, const CJBig2_Image* pSrc, uint32_t op,
                                      const JBig2Rect& rtClip) {
  return m_pData && pSrc && pSrc->ComposeRows(this, x, y, op, 0, pSrc->m_nHeight, &rtClip);
}

bool CJBig2_Image::ComposedPart(const CJBig2_Image* pDst, int64_t x, int64_t y, int32_t srcTop, int32_t srcBottom,
                                const JBig2Rect* pClip, int64_t* sx0, int64_t* sx1, int64_t* sy0, int64_t* sy1) const {
  if (!m_pData || !pDst || !pDst->m_pData) return false;
  if (x < -JBIG2_MAX_COMPOSE_OFFSET || x > JBIG2_MAX_COMPOSE_OFFSET || y < -JBIG2_MAX_COMPOSE_OFFSET ||
      y > JBIG2_MAX_COMPOSE_OFFSET)
    return false;
  // The destination area that may change: the whole bitmap, or its part inside the clip.
  int64_t left = 0, top = 0, right = pDst->m_nWidth, bottom = pDst->m_nHeight;
  if (pClip) {
    left = pClip->left > left ? pClip->left : left;
    top = pClip->top > top ? pClip->top : top;
    right = pClip->right < right ? pClip->right : right;
    bottom = pClip->bottom < bottom ? pClip->bottom : bottom;
  }
  // Columns and rows of this bitmap that land inside that area.
  *sx0 = x < left ? left - x : 0;
  *sx1 = m_nWidth < right - x ? m_nWidth : right - x;
  *sy0 = srcTop > 0 ? srcTop : 0;
  *sy1 = srcBottom < m_nHeight ? srcBottom : m_nHeight;
  // Destination row of source row sy is y + sy - srcTop.
  if (y + *sy0 - srcTop < top) *sy0 = top - y + srcTop;
  if (y + *sy1 - srcTop > bottom) *sy1 = bottom - y + srcTop;
  return *sx0 < *sx1 && *sy0 < *sy1;
}

uint64_t CJBig2_Image::ComposeWork(int64_t x, int64_t y, const CJBig2_Image* pSrc, const JBig2Rect* pClip) const {
  int64_t sx0, sx1, sy0, sy1;
  if (!pSrc || !pSrc->ComposedPart(this, x, y, 0, pSrc->m_nHeight, pClip, &sx0, &sx1, &sy0, &sy1)) return 0;
  const uint64_t words = static_cast<uint64_t>(((x + sx1 - 1) >> 6) - ((x + sx0) >> 6) + 1);
  return words * static_cast<uint64_t>(sy1 - sy0);
}

bool CJBig2_Image::ComposeRows(CJBig2_Image* pDst, int64_t x, int64_t y, uint32_t op, int32_t srcTop, int32_t srcBottom,
                               const JBig2Rect* pClip) const {
  int64_t sx0, sx1, sy0, sy1;
  if (op > JBIG2_COMPOSE_REPLACE || !ComposedPart(pDst, x, y, srcTop, srcBottom, pClip, &sx0, &sx1, &sy0, &sy1))
    return false;
  switch (op) {
    case JBIG2_COMPOSE_OR:
      ComposeAll<JBIG2_COMPOSE_OR>(this, pDst, x, y, sx0, sx1, sy0, sy1, srcTop);
      break;
    case JBIG2_COMPOSE_AND:
      ComposeAll<JBIG2_COMPOSE_AND>(this, pDst, x, y, sx0, sx1, sy0, sy1, srcTop);
      break;
    case JBIG2_COMPOSE_XOR:
      ComposeAll<JBIG2_COMPOSE_XOR>(this, pDst, x, y, sx0, sx1, sy0, sy1, srcTop);
      break;
    case JBIG2_COMPOSE_XNOR:
      ComposeAll<JBIG2_COMPOSE_XNOR>(this, pDst, x, y, sx0, sx1, sy0, sy1, srcTop);
      break;
    default:
      ComposeAll<JBIG2_COMPOSE_REPLACE>(this, pDst, x, y, sx0, sx1, sy0, sy1, srcTop);
      break;
  }
  return true;
}
