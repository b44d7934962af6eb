#include "tvcodec/jbig2/jbig2_image.h"

#include <cstring>

namespace {

// Composing is refused for offsets further out than this.
constexpr int64_t kMaxComposeOffset = 0x100000;

int64_t Stride(int64_t w) { return ((w + 31) >> 5) << 2; }

template <uint32_t OP>
inline uint8_t Combine(uint8_t d, uint8_t s) {
  switch (OP) {
    case JBIG2_COMPOSE_OR:
      return d | s;
    case JBIG2_COMPOSE_AND:
      return d & s;
    case JBIG2_COMPOSE_XOR:
      return d ^ s;
    case JBIG2_COMPOSE_XNOR:
      return static_cast<uint8_t>(~(d ^ s));
    default:
      return s;
  }
}

// One destination row: destination bits dx0 to dx1 - 1 take the source bits dx - x of the source row by the
// operator; every other destination bit keeps its value.
template <uint32_t OP>
void ComposeRow(const uint8_t* src, int64_t srcBytes, uint8_t* dst, int64_t x, int64_t dx0, int64_t dx1) {
  const int64_t first = dx0 >> 3;
  const int64_t last = (dx1 - 1) >> 3;
  auto sourceByte = [&](int64_t b) -> uint8_t {
    const int64_t sbit = b * 8 - x;
    const int64_t q = sbit >> 3;
    const int r = static_cast<int>(sbit & 7);
    const uint32_t hi = q >= 0 && q < srcBytes ? src[q] : 0;
    if (r == 0) return static_cast<uint8_t>(hi);
    const uint32_t lo = q + 1 >= 0 && q + 1 < srcBytes ? src[q + 1] : 0;
    return static_cast<uint8_t>(((hi << 8) | lo) >> (8 - r));
  };
  auto merge = [&](int64_t b, uint8_t mask) {
    const uint8_t d = dst[b];
    const uint8_t v = Combine<OP>(d, sourceByte(b));
    dst[b] = static_cast<uint8_t>((d & ~mask) | (v & mask));
  };
  const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (dx0 & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((dx1 - 1) & 7)));
  if (first == last) {
    merge(first, firstMask & lastMask);
    return;
  }
  merge(first, firstMask);
  // The middle bytes take whole source bytes or two source bytes each.
  const int64_t sbit = (first + 1) * 8 - x;
  const int r = static_cast<int>(sbit & 7);
  const uint8_t* s = src + (sbit >> 3);
  uint8_t* d = dst + first + 1;
  const int64_t n = last - first - 1;
  if (r == 0) {
    for (int64_t i = 0; i < n; ++i) d[i] = Combine<OP>(d[i], s[i]);
  } else {
    // s[i + 1] lies inside the row for every middle byte but possibly the last.
    const int64_t safe = (sbit >> 3) + n < srcBytes ? n : n - 1;
    int64_t i = 0;
    for (; i < safe; ++i) d[i] = Combine<OP>(d[i], static_cast<uint8_t>(((s[i] << 8) | s[i + 1]) >> (8 - r)));
    for (; i < n; ++i) d[i] = Combine<OP>(d[i], static_cast<uint8_t>((s[i] << 8) >> (8 - r)));
  }
  merge(last, lastMask);
}

template <uint32_t OP>
inline uint64_t Combine64(uint64_t d, uint64_t s) {
  switch (OP) {
    case JBIG2_COMPOSE_OR:
      return d | s;
    case JBIG2_COMPOSE_AND:
      return d & s;
    case JBIG2_COMPOSE_XOR:
      return d ^ s;
    case JBIG2_COMPOSE_XNOR:
      return ~(d ^ s);
    default:
      return s;
  }
}

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline uint32_t LoadBE32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}

// Rows of at most 56 composed pixels (symbols, patterns): the row's source bits gathered into one 64-bit word,
// moved to the destination's bit position, and combined with the destination's bytes as one word where the row
// leaves room for eight bytes, byte by byte otherwise.
template <uint32_t OP>
void ComposeNarrow(const CJBig2_Image* src, CJBig2_Image* dst, int64_t x, int64_t y, int64_t sx0, int64_t sx1,
                   int64_t sy0, int64_t sy1, int64_t srcTop) {
  const int64_t n = sx1 - sx0;
  const int64_t dx0 = x + sx0;
  const int64_t sb0 = sx0 >> 3, sb1 = (sx1 - 1) >> 3;
  const int sshift = static_cast<int>(sx0 & 7);
  const int dshift = static_cast<int>(dx0 & 7);
  const int64_t db0 = dx0 >> 3, db1 = (dx0 + n - 1) >> 3;
  const bool wideSource = sb0 + 8 <= src->m_nStride;
  const bool wordSource = !wideSource && sb0 + 4 <= src->m_nStride && sshift + n <= 32;
  const bool wideDest = db0 + 8 <= dst->m_nStride;
  // The composed bits, most significant first, at the destination's bit position.
  const uint64_t mask = (~0ull << (64 - n)) >> dshift;
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* srow = src->m_pData + sy * src->m_nStride;
    uint8_t* drow = dst->m_pData + (y + sy - srcTop) * dst->m_nStride;
    uint64_t bits;
    if (wideSource) {
      bits = LoadBE64(srow + sb0);
    } else if (wordSource) {
      bits = static_cast<uint64_t>(LoadBE32(srow + sb0)) << 32;
    } else {
      bits = 0;
      for (int64_t b = sb0; b <= sb1; ++b) bits |= static_cast<uint64_t>(srow[b]) << (56 - 8 * (b - sb0));
    }
    bits = ((bits << sshift) >> dshift) & mask;
    if (wideDest) {
      const uint64_t d = LoadBE64(drow + db0);
      StoreBE64(drow + db0, (d & ~mask) | (Combine64<OP>(d, bits) & mask));
      continue;
    }
    for (int64_t b = db0; b <= db1; ++b) {
      const int shift = static_cast<int>(56 - 8 * (b - db0));
      const uint8_t m = static_cast<uint8_t>(mask >> shift);
      const uint8_t d = drow[b];
      const uint8_t v = Combine<OP>(d, static_cast<uint8_t>(bits >> shift));
      drow[b] = static_cast<uint8_t>((d & ~m) | (v & m));
    }
  }
}

template <uint32_t OP>
void ComposeAll(const CJBig2_Image* src, CJBig2_Image* dst, int64_t x, int64_t y, int64_t sx0, int64_t sx1,
                int64_t sy0, int64_t sy1, int64_t srcTop) {
  if (sx1 - sx0 <= 56) {
    ComposeNarrow<OP>(src, dst, x, y, sx0, sx1, sy0, sy1, srcTop);
    return;
  }
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* srow = src->m_pData + sy * src->m_nStride;
    uint8_t* drow = dst->m_pData + (y + sy - srcTop) * dst->m_nStride;
    ComposeRow<OP>(srow, src->m_nStride, drow, x, x + sx0, x + sx1);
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
  const uint8_t* srow = m_pData + y * m_nStride;
  const int64_t srcBytes = (static_cast<int64_t>(m_nWidth) + 7) >> 3;
  const int r = static_cast<int>(x0 & 7);
  for (uint32_t j = 0; j < nBytes; ++j) {
    const int64_t sbit = x0 + static_cast<int64_t>(j) * 8;
    if (sbit >= m_nWidth || sbit + 8 <= 0) {
      out[j] = 0;
      continue;
    }
    const int64_t q = sbit >> 3;
    const uint32_t hi = q >= 0 && q < srcBytes ? srow[q] : 0;
    const uint32_t lo = q + 1 >= 0 && q + 1 < srcBytes ? srow[q + 1] : 0;
    uint8_t v = static_cast<uint8_t>(((hi << 8) | lo) >> (8 - r));
    // Source columns left of 0 or from the width on come out 0.
    if (sbit < 0) v &= static_cast<uint8_t>(0xFF >> (-sbit));
    if (sbit + 8 > m_nWidth) v &= static_cast<uint8_t>(0xFF << (sbit + 8 - m_nWidth));
    out[j] = v;
  }
}

CJBig2_Image* CJBig2_Image::SubImage(int32_t x, int32_t y, int32_t w, int32_t h) const {
  if (w <= 0 || h <= 0) return nullptr;
  CJBig2_Image* pImage = new (GetModule()) CJBig2_Image(w, h);
  if (!pImage || !pImage->m_pData) return pImage;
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

bool CJBig2_Image::ComposeRows(CJBig2_Image* pDst, int64_t x, int64_t y, uint32_t op, int32_t srcTop,
                               int32_t srcBottom, const JBig2Rect* pClip) const {
  if (!m_pData || !pDst || !pDst->m_pData || op > JBIG2_COMPOSE_REPLACE) return false;
  if (x < -kMaxComposeOffset || x > kMaxComposeOffset || y < -kMaxComposeOffset || y > kMaxComposeOffset) return false;
  // The destination area that may change: the whole bitmap, or its part inside the clip.
  int64_t left = 0, top = 0, right = pDst->m_nWidth, bottom = pDst->m_nHeight;
  if (pClip) {
    left = pClip->left > left ? pClip->left : left;
    top = pClip->top > top ? pClip->top : top;
    right = pClip->right < right ? pClip->right : right;
    bottom = pClip->bottom < bottom ? pClip->bottom : bottom;
  }
  // Columns and rows of this bitmap that land inside that area.
  const int64_t sx0 = x < left ? left - x : 0;
  const int64_t sx1 = m_nWidth < right - x ? m_nWidth : right - x;
  int64_t sy0 = srcTop > 0 ? srcTop : 0;
  int64_t sy1 = srcBottom < m_nHeight ? srcBottom : m_nHeight;
  // Destination row of source row sy is y + sy - srcTop.
  if (y + sy0 - srcTop < top) sy0 = top - y + srcTop;
  if (y + sy1 - srcTop > bottom) sy1 = bottom - y + srcTop;
  if (sx1 <= sx0 || sy1 <= sy0) return false;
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
