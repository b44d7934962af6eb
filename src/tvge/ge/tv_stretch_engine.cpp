#include "tvge/ge/tv_stretch_engine.h"

#include <cmath>
#include <cstring>

#include "tvge/ge/tv_bitmap_storer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// floor and ceil of a value taken as a 32-bit float, as integers.
inline int32_t FloorToInt(double v) { return TVSYS_SaturateToInt(std::floor(static_cast<float>(v))); }
inline int32_t CeilToInt(double v) { return TVSYS_SaturateToInt(std::ceil(static_cast<float>(v))); }

// A 16.16 sum back to a byte. Sums only leave 0 .. 0xFF0000 when the rounded weights of a very wide area add
// up past 1.0, or through the negative lobes of the cubic kernel; they saturate rather than wrap, which is the
// same as clamping the sum to 0 .. 0xFF0000 first.
inline uint8_t SumToByte(int32_t sum) {
  const int32_t v = sum >> 16;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// An alpha sum of the horizontal pass (weights, 65536 for full coverage) as an alpha byte, saturating as
// clamping the sum to 0 .. 65536 would.
inline uint8_t AlphaSumToByte(int32_t alpha_sum) {
  if (alpha_sum <= 0) return 0;
  return alpha_sum >= 65536 ? 255 : static_cast<uint8_t>(alpha_sum * 255 >> 16);
}

inline int32_t ClampColor(int32_t sum) { return sum < 0 ? 0 : (sum > 0xFF0000 ? 0xFF0000 : sum); }

// The weight of a source alpha byte: alpha x weight / 255, truncated toward zero (the weight itself for opaque
// pixels).
inline int32_t AlphaWeight(int32_t alpha, int32_t weight) { return alpha == 255 ? weight : alpha * weight / 255; }

// The methods whose passes take one gray byte a destination pixel.
constexpr bool WritesGrayBytes(TV_StretchMethod method) {
  return method == TV_StretchMethod::BitsToGray || method == TV_StretchMethod::BitsToOther ||
         method == TV_StretchMethod::Gray || method == TV_StretchMethod::GrayAlpha;
}

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t Load3(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

#if defined(__SSE2__)
// Byte x weight products in 32-bit lanes with one multiply-add: the 16-bit pairs (b, b << 7) against
// (w & 127, w >> 7) give b x (w & 127) + b x 128 x (w >> 7) = b x w, exact for every weight of the tables.
inline __m128i WeightPair(int32_t w) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w >> 7) << 16) | static_cast<uint32_t>(w & 127)));
}
inline __m128i Pairs(__m128i u16) { return _mm_unpacklo_epi16(u16, _mm_slli_epi16(u16, 7)); }
inline __m128i PairsHigh(__m128i u16) { return _mm_unpackhi_epi16(u16, _mm_slli_epi16(u16, 7)); }

// Weighted sums of the four bytes of a pixel.
class ChannelSums {
 public:
  ChannelSums() : m_Sums(_mm_setzero_si128()) {}
  void Add(uint32_t pixel, int32_t weight) {
    const __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel)), _mm_setzero_si128());
    m_Sums = _mm_add_epi32(m_Sums, _mm_madd_epi16(Pairs(u), WeightPair(weight)));
  }
  // The sums as bytes (each sum >> 16, saturated), the first channel in the lowest byte.
  uint32_t Bytes() const {
    __m128i r = _mm_srai_epi32(m_Sums, 16);
    r = _mm_packs_epi32(r, r);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
  }

 private:
  __m128i m_Sums;
};

// acc[i] (+)= weight x src[i] for count bytes; the first tap of a row sets the sums instead of adding.
void AccumulateRow(int32_t* acc, const uint8_t* src, size_t count, int32_t weight, bool first) {
  const __m128i wp = WeightPair(weight);
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_unpacklo_epi8(b, zero);
    const __m128i hi = _mm_unpackhi_epi8(b, zero);
    __m128i p[4] = {_mm_madd_epi16(Pairs(lo), wp), _mm_madd_epi16(PairsHigh(lo), wp), _mm_madd_epi16(Pairs(hi), wp),
                    _mm_madd_epi16(PairsHigh(hi), wp)};
    __m128i* a = reinterpret_cast<__m128i*>(acc + i);
    for (int k = 0; k < 4; ++k) {
      if (!first) p[k] = _mm_add_epi32(p[k], _mm_loadu_si128(a + k));
      _mm_storeu_si128(a + k, p[k]);
    }
  }
  for (; i < count; ++i) acc[i] = (first ? 0 : acc[i]) + weight * static_cast<int32_t>(src[i]);
}

// dest[i] = saturated sums[i] >> 16.
void SumsToBytes(uint8_t* dest, const int32_t* sums, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* s = reinterpret_cast<const __m128i*>(sums + i);
    const __m128i a =
        _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(s), 16), _mm_srai_epi32(_mm_loadu_si128(s + 1), 16));
    const __m128i b =
        _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(s + 2), 16), _mm_srai_epi32(_mm_loadu_si128(s + 3), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(a, b));
  }
  for (; i < count; ++i) dest[i] = SumToByte(sums[i]);
}
#else
class ChannelSums {
 public:
  ChannelSums() : m_Sums() {}
  void Add(uint32_t pixel, int32_t weight) {
    for (int k = 0; k < 4; ++k) m_Sums[k] += weight * static_cast<int32_t>((pixel >> (8 * k)) & 0xFF);
  }
  uint32_t Bytes() const {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(SumToByte(m_Sums[k])) << (8 * k);
    return v;
  }

 private:
  int32_t m_Sums[4];
};

void AccumulateRow(int32_t* acc, const uint8_t* src, size_t count, int32_t weight, bool first) {
  for (size_t i = 0; i < count; ++i) acc[i] = (first ? 0 : acc[i]) + weight * static_cast<int32_t>(src[i]);
}

void SumsToBytes(uint8_t* dest, const int32_t* sums, size_t count) {
  for (size_t i = 0; i < count; ++i) dest[i] = SumToByte(sums[i]);
}
#endif

// Writes the low kBytes bytes of a pixel value; a 3-byte pixel that is not the row's last is written as four
// bytes, the fourth being overwritten by the next pixel.
template <int kBytes>
inline void StorePixel(uint8_t* dest, uint32_t value, bool last) {
  if (kBytes == 4 || !last) {
    std::memcpy(dest, &value, 4);
  } else {
    std::memcpy(dest, &value, 3);
  }
}

// The taps of a pixel of kSrcBpp-byte pixels; a 3-byte pixel is read as four bytes except at the source row's
// end.
template <int kSrcBpp>
inline uint32_t LoadTap(const uint8_t* s, bool wide) {
  return (kSrcBpp == 4 || wide) ? Load4(s) : Load3(s);
}

// Horizontal pass of a colour row: kCh channels of each tap's pixel, kSrcBpp bytes apart, into kDestBpp-byte
// destination pixels (bytes past the channels are written as 0).
template <int kSrcBpp, int kDestBpp, int kCh>
void HorzColorRow(uint8_t* dest, const uint8_t* src, int32_t src_width, const CTV_WeightTable& table, int32_t dest_min,
                  int32_t width) {
  const uint32_t keep = kCh == 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
  for (int32_t c = 0; c < width; ++c, dest += kDestBpp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    const int32_t first = item->first;
    const int32_t* weight = item->Weights();
    const uint8_t* s = src + static_cast<size_t>(first) * kSrcBpp;
    ChannelSums sums;
    int32_t n = item->last - first + 1;
    // Only the source row's last pixel has no fourth byte to read after it.
    const bool wide = item->last + 1 < src_width;
    for (; n > 1; --n, s += kSrcBpp) sums.Add(LoadTap<kSrcBpp>(s, true), *weight++);
    if (n == 1) sums.Add(LoadTap<kSrcBpp>(s, wide), *weight);
    StorePixel<kDestBpp>(dest, sums.Bytes() & keep, c + 1 == width);
  }
}

// Horizontal pass of a colour row with alpha: each tap weighs alpha x weight / 255, the alpha being byte 3 of
// the pixel (kAlphaInPixel) or the mask byte (255 without a mask). The colour sums stay premultiplied; a
// 4-byte destination without a fourth colour channel takes the alpha byte there.
template <int kSrcBpp, int kDestBpp, int kCh, bool kAlphaInPixel>
void HorzAlphaRow(uint8_t* dest, uint8_t* dest_alpha, const uint8_t* src, const uint8_t* src_alpha, int32_t src_width,
                  const CTV_WeightTable& table, int32_t dest_min, int32_t width) {
  for (int32_t c = 0; c < width; ++c, dest += kDestBpp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    const int32_t first = item->first;
    const int32_t* weight = item->Weights();
    const uint8_t* s = src + static_cast<size_t>(first) * kSrcBpp;
    const uint8_t* a = src_alpha ? src_alpha + first : nullptr;
    ChannelSums sums;
    int32_t alpha_sum = 0;
    const bool wide = item->last + 1 < src_width;
    for (int32_t n = item->last - first + 1; n > 0; --n, s += kSrcBpp, ++weight) {
      const uint32_t pixel = LoadTap<kSrcBpp>(s, n > 1 || wide);
      const int32_t alpha = kAlphaInPixel ? static_cast<int32_t>(pixel >> 24) : (a ? *a++ : 255);
      const int32_t pw = AlphaWeight(alpha, *weight);
      alpha_sum += pw;
      sums.Add(pixel, pw);
    }
    const uint8_t alpha_byte = AlphaSumToByte(alpha_sum);
    uint32_t value = sums.Bytes();
    if (kCh == 3) value = (value & 0xFFFFFFu) | static_cast<uint32_t>(alpha_byte) << 24;
    StorePixel<kDestBpp>(dest, value, c + 1 == width);
    if (dest_alpha) dest_alpha[c] = alpha_byte;
  }
}

// Horizontal pass of a palette row: each tap contributes its palette entry's bytes; with alpha (kAlpha) each
// tap weighs mask byte x weight / 255.
template <int kDestBpp, int kCh, bool kAlpha>
void HorzPaletteRow(uint8_t* dest, uint8_t* dest_alpha, const uint8_t* src, const uint8_t* src_alpha,
                    const uint32_t* palette, const CTV_WeightTable& table, int32_t dest_min, int32_t width) {
  const uint32_t keep = kCh == 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
  for (int32_t c = 0; c < width; ++c, dest += kDestBpp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    const int32_t first = item->first;
    const int32_t* weight = item->Weights();
    const uint8_t* s = src + first;
    const uint8_t* a = src_alpha ? src_alpha + first : nullptr;
    ChannelSums sums;
    int32_t alpha_sum = 0;
    for (int32_t n = item->last - first + 1; n > 0; --n, ++s, ++weight) {
      int32_t w = *weight;
      if (kAlpha) {
        w = AlphaWeight(a ? *a++ : 255, w);
        alpha_sum += w;
      }
      sums.Add(palette[*s], w);
    }
    StorePixel<kDestBpp>(dest, sums.Bytes() & keep, c + 1 == width);
    if (kAlpha && dest_alpha) dest_alpha[c] = AlphaSumToByte(alpha_sum);
  }
}

void HorzBitRow(uint8_t* dest, int32_t dest_bytes_pp, const uint8_t* src, const CTV_WeightTable& table,
                int32_t dest_min, int32_t width) {
  for (int32_t c = 0; c < width; ++c, dest += dest_bytes_pp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    int32_t sum = 0;
    for (int32_t j = item->first; j <= item->last; ++j) {
      if (GetBit(src, j)) sum += item->WeightOf(j) * 255;
    }
    *dest = SumToByte(sum);
  }
}

void HorzGrayRow(uint8_t* dest, int32_t dest_bytes_pp, const uint8_t* src, const CTV_WeightTable& table,
                 int32_t dest_min, int32_t width) {
  for (int32_t c = 0; c < width; ++c, dest += dest_bytes_pp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    const int32_t* weight = item->Weights();
    const uint8_t* s = src + item->first;
    int32_t sum = 0;
    for (int32_t n = item->Taps(); n > 0; --n) sum += *weight++ * *s++;
    *dest = SumToByte(sum);
  }
}

void HorzGrayAlphaRow(uint8_t* dest, int32_t dest_bytes_pp, uint8_t* dest_alpha, const uint8_t* src,
                      const uint8_t* src_alpha, const CTV_WeightTable& table, int32_t dest_min, int32_t width) {
  for (int32_t c = 0; c < width; ++c, dest += dest_bytes_pp) {
    const TV_WeightItem* item = table.GetPixelWeight(dest_min + c);
    const int32_t* weight = item->Weights();
    const uint8_t* s = src + item->first;
    const uint8_t* a = src_alpha ? src_alpha + item->first : nullptr;
    int32_t sum = 0;
    int32_t alpha_sum = 0;
    for (int32_t n = item->Taps(); n > 0; --n) {
      const int32_t pw = AlphaWeight(a ? *a++ : 255, *weight++);
      alpha_sum += pw;
      sum += *s++ * pw;
    }
    *dest = SumToByte(sum);
    if (dest_alpha) dest_alpha[c] = AlphaSumToByte(alpha_sum);
  }
}

// Divides premultiplied colour sums by their alpha sum, remembering the last divisor: runs of equal alpha (an
// opaque area) cost no division.
class AlphaDivider {
 public:
  AlphaDivider() : m_Alpha(0), m_Inverse(0) {}

  // floor(sum x 255 / alpha) clamped to 0..255, for a non-negative sum and a positive alpha.
  uint8_t Divide(uint32_t sum, uint32_t alpha) {
    if (alpha != m_Alpha) {
      m_Alpha = alpha;
      m_Inverse = 1.0 / alpha;
    }
    const uint64_t num = static_cast<uint64_t>(sum) * 255;
    // The estimate is within one of the quotient; the integer checks make it exact.
    uint64_t q = static_cast<uint64_t>(static_cast<double>(num) * m_Inverse);
    if (q * alpha > num) {
      --q;
    } else if ((q + 1) * alpha <= num) {
      ++q;
    }
    return static_cast<uint8_t>(q > 255 ? 255 : q);
  }

 private:
  uint32_t m_Alpha;
  double m_Inverse;
};

}  // namespace

CTV_WeightTable::CTV_WeightTable() : m_DestMin(0), m_ItemSize(0), m_pWeightTables(nullptr) {}

CTV_WeightTable::~CTV_WeightTable() { Free(); }

void CTV_WeightTable::Free() {
  if (m_pWeightTables) TV_Free(m_pWeightTables, 0);
  m_pWeightTables = nullptr;
}

void CTV_WeightTable::Swap(CTV_WeightTable& other) {
  const int32_t dest_min = m_DestMin;
  const uint32_t item_size = m_ItemSize;
  uint8_t* tables = m_pWeightTables;
  m_DestMin = other.m_DestMin;
  m_ItemSize = other.m_ItemSize;
  m_pWeightTables = other.m_pWeightTables;
  other.m_DestMin = dest_min;
  other.m_ItemSize = item_size;
  other.m_pWeightTables = tables;
}

void CTV_WeightTable::Calc(int32_t dest_len, int32_t dest_min, int32_t dest_max, int32_t src_len, int32_t src_min,
                           int32_t src_max, uint32_t flags) {
  Free();
  if (dest_len == 0 || dest_max <= dest_min || src_max <= src_min) return;
  const double scale = static_cast<float>(src_len) / static_cast<double>(dest_len);
  const double base = dest_len < 0 ? src_len : 0;
  const bool bicubic = (flags & TVDIB_STRETCH_BICUBIC) != 0;
  const int64_t capacity = static_cast<int64_t>(std::ceil(std::fabs(static_cast<float>(scale)))) + (bicubic ? 3 : 1);
  const int64_t item_size = 8 + 4 * capacity;
  const int64_t count = static_cast<int64_t>(dest_max) - dest_min;
  if (count > 0x3FFFFFFC / item_size) return;
  const uint32_t bytes = static_cast<uint32_t>(count * item_size + 4);
  m_pWeightTables = static_cast<uint8_t*>(TV_Alloc(bytes, 1, TV_ALLOC_MAYFAIL));
  if (!m_pWeightTables) return;
  std::memset(m_pWeightTables, 0, bytes);
  m_DestMin = dest_min;
  m_ItemSize = static_cast<uint32_t>(item_size);

  if (!(flags & TVDIB_STRETCH_NOSMOOTH) && std::fabs(scale) >= 1.0) {
    // Area averaging: each source pixel weighs the share of the destination pixel that it covers.
    for (int32_t d = dest_min; d < dest_max; ++d) {
      TV_WeightItem* item = ItemAt(d);
      int32_t* weights = item->Weights();
      const double a = d * scale + base;
      const double b = a + scale;
      int32_t first = FloorToInt(a < b ? a : b);
      int32_t last = CeilToInt(a < b ? b : a);
      if (first < src_min) first = src_min;
      if (last >= src_max) last = src_max - 1;
      if (first > last) {
        first = last = first < src_max - 1 ? first : src_max - 1;
        item->first = item->last = first;
        continue;
      }
      item->first = first;
      item->last = last;
      const float dest_start = static_cast<float>(d);
      const float dest_end = static_cast<float>(d + 1.0);
      for (int32_t j = first; j <= last; ++j) {
        float cover_start = static_cast<float>((j - base) / scale);
        float cover_end = static_cast<float>((j + 1 - base) / scale);
        if (cover_start > cover_end) {
          const float t = cover_start;
          cover_start = cover_end;
          cover_end = t;
        }
        const float lo = cover_start > dest_start ? cover_start : dest_start;
        const float hi = cover_end < dest_end ? cover_end : dest_end;
        const float weight = hi > lo ? hi - lo : 0.0f;
        if (weight == 0.0f && j == last) {
          item->last = last - 1;
          break;
        }
        if (j - first >= capacity) {
          item->last = j - 1;
          break;
        }
        weights[j - first] = TVSYS_round(weight * 65536.0f);
      }
    }
    return;
  }

  for (int32_t d = dest_min; d < dest_max; ++d) {
    TV_WeightItem* item = ItemAt(d);
    int32_t* weights = item->Weights();
    double p = d * scale + scale / 2 + base;
    if (flags & TVDIB_STRETCH_BILINEAR) {
      int32_t first = FloorToInt(p - 0.5);
      int32_t last = FloorToInt(p + 0.5);
      first = first < src_min ? src_min : (first >= src_max ? src_max - 1 : first);
      last = last < src_min ? src_min : (last >= src_max ? src_max - 1 : last);
      item->first = first;
      if (first >= last) {
        item->last = first;
        weights[0] = 65536;
        continue;
      }
      item->last = first + 1;
      const int32_t t = TVSYS_round(static_cast<float>((p - first - 0.5) * 65536));
      weights[0] = 65536 - t;
      weights[1] = t;
      continue;
    }
    if (flags & TVDIB_STRETCH_BICUBIC) {
      int32_t first = FloorToInt(p - 0.5);
      int32_t last = FloorToInt(p + 0.5);
      int32_t outer_start = first - 1;
      int32_t outer_end = last + 1;
      outer_start = outer_start < src_min ? src_min : (outer_start >= src_max ? src_max - 1 : outer_start);
      outer_end = outer_end < src_min ? src_min : (outer_end >= src_max ? src_max - 1 : outer_end);
      if (first < src_min) {
        p += src_min - first;
        first = src_min;
      }
      if (last >= src_max) last = src_max - 1;
      if (first >= src_max) first = src_max - 1;
      if (last < first) last = first;
      int32_t t = TVSYS_round(static_cast<float>((p - first - 0.5) * 256));
      t = t < 0 ? 0 : (t > 256 ? 256 : t);
      // The kernel at the distances of the four taps, in 16.16.
      const int32_t A = TV_CubicWeights[256 + t] * 256;
      const int32_t B = TV_CubicWeights[t] * 256;
      const int32_t C = TV_CubicWeights[256 - t] * 256;
      const int32_t D = TV_CubicWeights[512 - t] * 256;
      // Taps that fall outside the source fold into their neighbour.
      if (outer_start == outer_end) {
        item->first = item->last = outer_start;
        weights[0] = A + B + C + D;
      } else if ((outer_start == first && (first == last || outer_end == last) && outer_start < outer_end) ||
                 (outer_start < first && first == last && outer_end == last)) {
        if (outer_start < first) {
          weights[0] = A;
          weights[1] = B + C + D;
        } else if (first == last) {
          weights[0] = A + B + C;
          weights[1] = D;
        } else {
          weights[0] = A + B;
          weights[1] = C + D;
        }
        if (first == last) last = outer_end;
        if (outer_start < first) first = outer_start;
        item->first = first;
        item->last = last;
      } else if (outer_start == first && first < last && last < outer_end) {
        item->first = first;
        item->last = outer_end;
        weights[0] = A + B;
        weights[1] = C;
        weights[2] = D;
      } else if (outer_start < first && first < last && last == outer_end) {
        item->first = outer_start;
        item->last = last;
        weights[0] = A;
        weights[1] = B;
        weights[2] = C + D;
      } else {
        item->first = outer_start;
        item->last = outer_end;
        weights[0] = A;
        weights[1] = B;
        weights[2] = C;
        weights[3] = D;
      }
      continue;
    }
    // Nearest source pixel.
    int32_t first = FloorToInt(p);
    if (first < src_min) first = src_min;
    if (first >= src_max) first = src_max - 1;
    item->first = item->last = first;
    weights[0] = 65536;
  }
}

CTV_StretchEngine::CTV_StretchEngine(ITV_ScanlineComposer* dest_bitmap, TVDIB_Format dest_format, int32_t dest_width,
                                     int32_t dest_height, const TV_RECT& clip_rect, const CTV_DIBSource* src_bitmap,
                                     uint32_t flags)
    : m_DestFormat(dest_format),
      m_DestBpp(dest_format & 0xFF),
      m_SrcBpp(src_bitmap->GetBPP()),
      m_bHasAlpha(src_bitmap->HasAlpha()),
      m_pDestBitmap(dest_bitmap),
      m_DestWidth(dest_width),
      m_DestHeight(dest_height),
      m_DestClip(clip_rect),
      m_pDestScanline(nullptr),
      m_pDestMaskScanline(nullptr),
      m_SrcClip{0, 0, 0, 0},
      m_pSource(src_bitmap),
      m_pSrcPalette(src_bitmap->GetPalette()),
      m_SrcWidth(src_bitmap->GetWidth()),
      m_SrcHeight(src_bitmap->GetHeight()),
      m_SrcPitch(0),
      m_InterPitch(0),
      m_ExtraMaskPitch(0),
      m_pInterBuf(nullptr),
      m_pExtraAlphaBuf(nullptr),
      m_TransMethod(TV_StretchMethod::None),
      m_Flags(flags),
      m_CurRow(0),
      m_State(0),
      m_bComplete(false),
      m_InterRows(0),
      m_bRing(false),
      m_NextDestRow(0),
      m_pVertSums(nullptr),
      m_pKernels(nullptr),
      m_HorzKernel(nullptr),
      m_bVertTwoTaps(false),
      m_bGeneral(true),
      m_bDirect(false),
      m_pPrevRow(nullptr),
      m_bNearestRows(false),
      m_Taps{},
      m_pTapsBuf(nullptr),
      m_RowTaps{1, true, false, false},
      m_bPlanMade(false) {
  std::memset(m_PaletteBytes, 0, sizeof(m_PaletteBytes));
  m_SrcPitch = static_cast<int32_t>((static_cast<int64_t>(m_SrcWidth) * m_SrcBpp + 31) / 32 * 4);
  const int64_t clip_width = static_cast<int64_t>(m_DestClip.right) - m_DestClip.left;
  const bool dest_depth_ok = m_DestBpp == 8 || m_DestBpp == 24 || m_DestBpp == 32;
  const bool src_depth_ok = m_SrcBpp == 1 || m_SrcBpp == 8 || m_SrcBpp == 24 || m_SrcBpp == 32;
  // The row buffers are sized from the clip's width; rows that cannot be addressed are refused, and the
  // engine then composes nothing.
  if (dest_depth_ok && src_depth_ok && clip_width > 0 && m_DestBpp <= 0x7FFFFFFF / clip_width &&
      clip_width * m_DestBpp <= 0x7FFFFFE0) {
    m_InterPitch = static_cast<int32_t>((clip_width * m_DestBpp + 31) / 32 * 4);
    m_ExtraMaskPitch = static_cast<int32_t>((clip_width * 8 + 31) / 32 * 4);
    m_pDestScanline = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_InterPitch), 1, TV_ALLOC_MAYFAIL));
    if (m_pDestScanline) {
      // The filler byte of 32-bit RGB pixels reads as opaque.
      std::memset(m_pDestScanline, dest_format == TVDIB_Rgb32 ? 0xFF : 0, static_cast<size_t>(m_InterPitch));
    }
  }

  if (flags & TVDIB_STRETCH_NOSMOOTH) {
    m_Flags = TVDIB_STRETCH_NOSMOOTH | (flags & TVDIB_STRETCH_QUICK);
  } else if (!(flags & (TVDIB_STRETCH_BILINEAR | TVDIB_STRETCH_BICUBIC)) && dest_width != 0) {
    // Enlargements that stay within eight times the source's area are interpolated linearly.
    const int64_t abs_width = dest_width < 0 ? -static_cast<int64_t>(dest_width) : dest_width;
    const int64_t abs_height = dest_height < 0 ? -static_cast<int64_t>(dest_height) : dest_height;
    if (abs_height < static_cast<int64_t>(m_SrcHeight) * m_SrcWidth * 8 / abs_width) m_Flags = TVDIB_STRETCH_BILINEAR;
  }

  if (dest_width != 0 && dest_height != 0) {
    const float scale_x = static_cast<float>(m_SrcWidth) / static_cast<float>(dest_width);
    const float scale_y = static_cast<float>(m_SrcHeight) / static_cast<float>(dest_height);
    const float base_x = dest_width <= 0 ? static_cast<float>(dest_width) : 0.0f;
    const float base_y = dest_height <= 0 ? static_cast<float>(dest_height) : 0.0f;
    float left = (m_DestClip.left + base_x) * scale_x;
    float right = (m_DestClip.right + base_x) * scale_x;
    float top = (m_DestClip.top + base_y) * scale_y;
    float bottom = (m_DestClip.bottom + base_y) * scale_y;
    if (left > right) {
      const float t = left;
      left = right;
      right = t;
    }
    if (top > bottom) {
      const float t = top;
      top = bottom;
      bottom = t;
    }
    m_SrcClip.left = FloorToInt(left);
    m_SrcClip.top = FloorToInt(top);
    m_SrcClip.right = CeilToInt(right);
    m_SrcClip.bottom = CeilToInt(bottom);
    m_SrcClip.Intersect(TV_RECT{0, 0, m_SrcWidth, m_SrcHeight});
  }

  if (m_SrcBpp == 1) {
    m_TransMethod = m_DestBpp == 8 ? TV_StretchMethod::BitsToGray : TV_StretchMethod::BitsToOther;
  } else if (m_SrcBpp == 8 && m_DestBpp == 8) {
    m_TransMethod = m_bHasAlpha ? TV_StretchMethod::GrayAlpha : TV_StretchMethod::Gray;
  } else if (m_SrcBpp == 8) {
    m_TransMethod = m_bHasAlpha ? TV_StretchMethod::PaletteAlpha : TV_StretchMethod::Palette;
  } else {
    m_TransMethod = m_bHasAlpha ? TV_StretchMethod::ColorAlpha : TV_StretchMethod::Color;
  }
  if (m_TransMethod == TV_StretchMethod::Palette || m_TransMethod == TV_StretchMethod::PaletteAlpha) {
    // The entries' bytes as the destination takes them: blue, green, red into RGB destinations; cyan,
    // magenta, yellow, black into CMYK ones.
    const bool cmyk = (m_DestFormat & (TVDIB_FLAG_CMYK << 8)) != 0;
    for (int32_t i = 0; i < 256; ++i) {
      const uint32_t entry = src_bitmap->GetPaletteEntry(i);
      m_PaletteBytes[i] = cmyk ? __builtin_bswap32(entry) : (entry & 0xFFFFFF);
    }
  }
}

CTV_StretchEngine::~CTV_StretchEngine() {
  if (m_bPlanMade) KeepPlan();
  if (m_pDestScanline) TV_Free(m_pDestScanline, 0);
  if (m_pDestMaskScanline) TV_Free(m_pDestMaskScanline, 0);
  if (m_pInterBuf) TV_Free(m_pInterBuf, 0);
  if (m_pExtraAlphaBuf) TV_Free(m_pExtraAlphaBuf, 0);
  if (m_pVertSums) TV_Free(m_pVertSums, 0);
  if (m_pTapsBuf) TV_Free(m_pTapsBuf, 0);
}

bool CTV_StretchEngine::StartStretchHorz() {
  if (m_DestWidth == 0 || !m_pDestScanline) return false;
  const int32_t rows = m_SrcClip.bottom - m_SrcClip.top;
  if (rows <= 0 || rows > 0x20000000 / m_InterPitch) return false;
  m_pKernels = TV_StretchGeneralForTesting() ? nullptr : &TV_GetStretchKernels();
  // The general loops, the reference of tests, make their own plan.
  const bool kept = m_pKernels && TakeKeptPlan();
  if (!kept) {
    m_WeightTable.Calc(m_DestWidth, m_DestClip.left, m_DestClip.right, m_SrcWidth, m_SrcClip.left, m_SrcClip.right,
                       m_Flags);
    if (m_WeightTable.IsEmpty()) return false;
    m_VertTable.Calc(m_DestHeight, m_DestClip.top, m_DestClip.bottom, m_SrcHeight, m_SrcClip.top, m_SrcClip.bottom,
                     m_Flags);
    if (m_VertTable.IsEmpty()) return false;
  }
  if (!PlanRows(rows, kept)) return false;
  m_CurRow = m_SrcClip.top;
  m_NextDestRow = m_DestClip.top;
  m_pPrevRow = m_pDestScanline;
  m_State = 1;
  return true;
}

namespace {

// The taps of an item of a weight table when the row kernels take it: at most four, each weighing 0 to 65536
// and together at most 131072 (which keeps the vertical ARGB sums below 2^25); else 0.
int32_t KernelTaps(const TV_WeightItem* item) {
  const int32_t n = item->Taps();
  if (n < 1 || n > 4) return 0;
  const int32_t* weights = item->Weights();
  int32_t total = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (weights[k] < 0 || weights[k] > 65536) return 0;
    total += weights[k];
  }
  return total <= 131072 ? n : 0;
}

// The split of a weight for the alpha kernels: w / 255 in the low 16 bits, w % 255 in the high 16 bits.
inline uint32_t SplitWeight(int32_t w) { return static_cast<uint32_t>(w / 255) | static_cast<uint32_t>(w % 255) << 16; }

}  // namespace

bool CTV_StretchEngine::PlanRows(int32_t rows, bool kept) {
  const bool general = m_pKernels == nullptr;
  m_bGeneral = general;
  const int32_t width = m_DestClip.right - m_DestClip.left;

  if (!kept) {
    // The vertical taps: how many source rows one destination row needs, and whether they only move forward.
    TV_StretchRowTaps taps = {1, true, (m_Flags & TVDIB_STRETCH_BICUBIC) == 0, true};
    for (int32_t r = m_DestClip.top; r < m_DestClip.bottom; ++r) {
      const TV_WeightItem* item = m_VertTable.GetPixelWeight(r);
      const int32_t n = item->Taps();
      if (n > taps.span) taps.span = n;
      if (r > m_DestClip.top) {
        const TV_WeightItem* prev = m_VertTable.GetPixelWeight(r - 1);
        if (item->first < prev->first || item->last < prev->last) taps.forward = false;
      }
      if (taps.few && KernelTaps(item) == 0) taps.few = false;
      if (item->last != item->first || item->Weights()[0] != 65536) taps.nearest = false;
    }
    m_RowTaps = taps;
  }
  const int32_t span = m_RowTaps.span;
  const bool forward = m_RowTaps.forward;
  m_bVertTwoTaps = !general && m_RowTaps.few;
  // The vertical kernels write whole rows, so they can build them in the composer's rows, unless a
  // separate alpha row goes with them.
  const TV_StretchMethod method = m_TransMethod;
  const bool gray_rows = WritesGrayBytes(method) && method != TV_StretchMethod::GrayAlpha && m_DestBpp == 8;
  const bool whole_rows = gray_rows || method == TV_StretchMethod::Palette || method == TV_StretchMethod::Color ||
                          (method == TV_StretchMethod::ColorAlpha && m_DestFormat == TVDIB_Argb);
  m_bDirect = m_bVertTwoTaps && whole_rows && !(m_bHasAlpha && m_pSource->GetAlphaMask()) &&
              m_pDestBitmap->GetScanlineBuffer(0) != nullptr;
  m_bRing = !general && forward && span < rows;
  m_InterRows = m_bRing ? span : rows;

  m_pInterBuf =
      static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_InterPitch) * m_InterRows, 1, TV_ALLOC_MAYFAIL));
  if (!m_pInterBuf) return false;
  if (m_bHasAlpha && m_pSource->GetAlphaMask()) {
    m_pExtraAlphaBuf = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_ExtraMaskPitch) * m_InterRows, 1, 0));
    if (!m_pExtraAlphaBuf) return false;
    m_pDestMaskScanline = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_ExtraMaskPitch), 1, TV_ALLOC_MAYFAIL));
    if (!m_pDestMaskScanline) return false;
    std::memset(m_pDestMaskScanline, 0, static_cast<size_t>(m_ExtraMaskPitch));
  }
  const size_t row_bytes = static_cast<size_t>(width) * (m_DestBpp / 8);
  m_pVertSums = static_cast<int32_t*>(TV_Alloc(static_cast<uint32_t>(row_bytes + width), 4, TV_ALLOC_MAYFAIL));
  if (!m_pVertSums) return false;

  if (!kept && !PlanColumns()) return false;
  m_bPlanMade = !general;
  // Rows of one source row each, made straight into the composer's rows by the kernels of one or two taps.
  m_bNearestRows = m_bDirect && forward && m_RowTaps.nearest && m_HorzKernel && m_Taps.count == 0;
  return true;
}

bool CTV_StretchEngine::PlanColumns() {
  const int32_t width = m_DestClip.right - m_DestClip.left;
  // The horizontal taps as columns for the row kernels, when every item has at most four.
  if (!m_pKernels || (m_Flags & TVDIB_STRETCH_BICUBIC)) return true;
  bool nearest = true;
  int32_t max_taps = 1;
  for (int32_t c = 0; c < width; ++c) {
    const TV_WeightItem* item = m_WeightTable.GetPixelWeight(m_DestClip.left + c);
    const int32_t n = KernelTaps(item);
    if (n == 0) return true;
    if (n > max_taps) max_taps = n;
    if (item->last != item->first || item->Weights()[0] != 65536) nearest = false;
  }
  const bool many = max_taps > 2;
  const int32_t src_bytes = m_SrcBpp / 8;
  const int32_t dest_bytes = m_DestBpp / 8;
  TV_StretchHorzFn kernel = nullptr;
  if (m_TransMethod == TV_StretchMethod::ColorAlpha && m_DestFormat == TVDIB_Argb && src_bytes == 4) {
    kernel = many ? m_pKernels->horz_argb_taps : nearest ? m_pKernels->horz_argb_nearest : m_pKernels->horz_argb;
  } else if (m_TransMethod == TV_StretchMethod::Color && src_bytes == 4 && dest_bytes == 4) {
    kernel = many ? m_pKernels->horz_bytes4_taps : nearest ? m_pKernels->horz_bytes4_nearest : m_pKernels->horz_bytes4;
  } else if (m_TransMethod == TV_StretchMethod::Color && src_bytes == 3 && dest_bytes == 3) {
    kernel = many ? m_pKernels->horz_rgb24_taps : m_pKernels->horz_rgb24;
  } else if (m_TransMethod == TV_StretchMethod::Gray && dest_bytes == 1) {
    kernel = many ? m_pKernels->horz_gray_taps : m_pKernels->horz_gray;
  }
  if (!kernel) return true;
  if (many) return PlanManyTaps(max_taps, kernel);
  const size_t group_storage = TV_StretchGroupStorage(width, m_pKernels->lanes);
  m_pTapsBuf = TV_Alloc(static_cast<uint32_t>(8 * static_cast<size_t>(width) + group_storage), sizeof(int32_t),
                        TV_ALLOC_MAYFAIL);
  if (!m_pTapsBuf) return false;
  int32_t* x0 = static_cast<int32_t*>(m_pTapsBuf);
  int32_t* x1 = x0 + width;
  int32_t* w0 = x1 + width;
  int32_t* w1 = w0 + width;
  uint32_t* qr0 = reinterpret_cast<uint32_t*>(w1 + width);
  uint32_t* qr1 = qr0 + width;
  uint32_t* near = qr1 + width;
  int32_t* sel = reinterpret_cast<int32_t*>(near + width);
  bool rising = true, falling = true, unit_all = true;
  for (int32_t c = 0; c < width; ++c) {
    const TV_WeightItem* item = m_WeightTable.GetPixelWeight(m_DestClip.left + c);
    const bool two = item->last != item->first;
    x0[c] = item->first;
    x1[c] = two ? item->last : item->first;
    w0[c] = item->Weights()[0];
    w1[c] = two ? item->Weights()[1] : 0;
    qr0[c] = SplitWeight(w0[c]);
    qr1[c] = SplitWeight(w1[c]);
    const bool unit = w0[c] + w1[c] == 65536;
    const uint32_t low = static_cast<uint32_t>(w1[c]) & 0xFFFF;
    near[c] = unit ? low | low << 16 : 0;
    sel[c] = !unit ? 1 : (w1[c] > 32767 ? -1 : 0);
    if (!unit) unit_all = false;
    if (c > 0) {
      if (x0[c] < x0[c - 1] || x1[c] < x1[c - 1]) rising = false;
      if (x0[c] > x0[c - 1] || x1[c] > x1[c - 1]) falling = false;
    }
  }
  m_Taps = TV_TwoTapColumns(x0, x1, w0, w1, qr0, qr1, rising || falling);
  m_Taps.near = near;
  m_Taps.sel = sel;
  m_Taps.unit = unit_all;
  TV_PlanStretchGroups(&m_Taps, width, m_SrcWidth, m_pKernels->lanes, sel + width);
  m_HorzKernel = kernel;
  return true;
}

// The sizes, clips and flags of the weight tables, and the pixel layouts and kernels that choose the columns.
struct TV_StretchPlanKey {
  int32_t dest_width;
  int32_t dest_height;
  TV_RECT dest_clip;
  int32_t src_width;
  int32_t src_height;
  TV_RECT src_clip;
  uint32_t flags;
  TV_StretchMethod method;
  TVDIB_Format dest_format;
  int32_t src_bpp;
  const TV_StretchKernels* kernels;
};

namespace {

bool SameRect(const TV_RECT& a, const TV_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameKey(const TV_StretchPlanKey& a, const TV_StretchPlanKey& b) {
  return a.dest_width == b.dest_width && a.dest_height == b.dest_height && SameRect(a.dest_clip, b.dest_clip) &&
         a.src_width == b.src_width && a.src_height == b.src_height && SameRect(a.src_clip, b.src_clip) &&
         a.flags == b.flags && a.method == b.method && a.dest_format == b.dest_format && a.src_bpp == b.src_bpp &&
         a.kernels == b.kernels;
}

// The plan of the last stretch a thread finished, for the next one of the same kind (a picture drawn again at the
// same size): its weight tables, the summary of its vertical taps and its row kernels' columns.
struct KeptPlan {
  ~KeptPlan() {
    if (taps_buf) TV_Free(taps_buf, 0);
  }
  bool valid = false;
  TV_StretchPlanKey key = {};
  CTV_WeightTable horz;
  CTV_WeightTable vert;
  void* taps_buf = nullptr;
  TV_StretchTaps taps = {};
  TV_StretchHorzFn kernel = nullptr;
  TV_StretchRowTaps rows = {};
};

thread_local KeptPlan t_KeptPlan;

// Larger plans are not kept.
constexpr uint64_t kKeptPlanBytes = uint64_t(16) << 20;

}  // namespace

TV_StretchPlanKey CTV_StretchEngine::MakePlanKey() const {
  return TV_StretchPlanKey{m_DestWidth, m_DestHeight,  m_DestClip,   m_SrcWidth, m_SrcHeight, m_SrcClip,
                           m_Flags,     m_TransMethod, m_DestFormat, m_SrcBpp,   m_pKernels};
}

bool CTV_StretchEngine::TakeKeptPlan() {
  KeptPlan& kept = t_KeptPlan;
  if (!kept.valid || !SameKey(kept.key, MakePlanKey())) return false;
  kept.valid = false;
  m_WeightTable.Swap(kept.horz);
  m_VertTable.Swap(kept.vert);
  m_pTapsBuf = kept.taps_buf;
  kept.taps_buf = nullptr;
  m_Taps = kept.taps;
  m_HorzKernel = kept.kernel;
  m_RowTaps = kept.rows;
  m_bPlanMade = true;
  return true;
}

void CTV_StretchEngine::KeepPlan() {
  KeptPlan& kept = t_KeptPlan;
  kept.valid = false;
  kept.horz.Free();
  kept.vert.Free();
  if (kept.taps_buf) TV_Free(kept.taps_buf, 0);
  kept.taps_buf = nullptr;
  // The tables hold an item a destination pixel, the columns at most 64 bytes a destination column.
  const uint64_t bytes =
      static_cast<uint64_t>(m_DestClip.right - m_DestClip.left) * (m_WeightTable.ItemSize() + 64) +
      static_cast<uint64_t>(m_DestClip.bottom - m_DestClip.top) * m_VertTable.ItemSize();
  if (bytes > kKeptPlanBytes) return;
  kept.key = MakePlanKey();
  kept.horz.Swap(m_WeightTable);
  kept.vert.Swap(m_VertTable);
  kept.taps_buf = m_pTapsBuf;
  m_pTapsBuf = nullptr;
  kept.taps = m_Taps;
  kept.kernel = m_HorzKernel;
  kept.rows = m_RowTaps;
  kept.valid = true;
}

bool CTV_StretchEngine::PlanManyTaps(int32_t count, TV_StretchHorzFn kernel) {
  const int32_t width = m_DestClip.right - m_DestClip.left;
  m_pTapsBuf = TV_Alloc(static_cast<uint32_t>(width), 3 * 4 * sizeof(int32_t), TV_ALLOC_MAYFAIL);
  if (!m_pTapsBuf) return false;
  int32_t* x = static_cast<int32_t*>(m_pTapsBuf);
  int32_t* w = x + static_cast<size_t>(width) * count;
  uint32_t* qr = reinterpret_cast<uint32_t*>(w + static_cast<size_t>(width) * count);
  TV_StretchTaps taps{};
  taps.count = count;
  for (int32_t k = 0; k < count; ++k) {
    taps.xn[k] = x + static_cast<size_t>(width) * k;
    taps.wn[k] = w + static_cast<size_t>(width) * k;
    taps.qrn[k] = qr + static_cast<size_t>(width) * k;
  }
  bool rising = true, falling = true;
  for (int32_t c = 0; c < width; ++c) {
    const TV_WeightItem* item = m_WeightTable.GetPixelWeight(m_DestClip.left + c);
    const int32_t n = item->Taps();
    for (int32_t k = 0; k < count; ++k) {
      // Missing taps repeat the last pixel with weight 0.
      const bool real = k < n;
      const size_t at = static_cast<size_t>(width) * k + c;
      x[at] = real ? item->first + k : item->last;
      w[at] = real ? item->Weights()[k] : 0;
      qr[at] = SplitWeight(w[at]);
    }
    if (c > 0) {
      if (item->first < taps.xn[0][c - 1] || item->last < taps.xn[count - 1][c - 1]) rising = false;
      if (item->first > taps.xn[0][c - 1] || item->last > taps.xn[count - 1][c - 1]) falling = false;
    }
  }
  taps.x0 = taps.xn[0];
  taps.x1 = taps.xn[1];
  taps.w0 = taps.wn[0];
  taps.w1 = taps.wn[1];
  taps.qr0 = taps.qrn[0];
  taps.qr1 = taps.qrn[1];
  taps.ordered = rising || falling;
  m_Taps = taps;
  m_HorzKernel = kernel;
  return true;
}

uint8_t* CTV_StretchEngine::InterRow(int32_t src_row) const {
  const int32_t index = src_row - m_SrcClip.top;
  return m_pInterBuf + static_cast<size_t>(m_bRing ? index % m_InterRows : index) * m_InterPitch;
}

uint8_t* CTV_StretchEngine::InterAlphaRow(int32_t src_row) const {
  if (!m_pExtraAlphaBuf) return nullptr;
  const int32_t index = src_row - m_SrcClip.top;
  return m_pExtraAlphaBuf + static_cast<size_t>(m_bRing ? index % m_InterRows : index) * m_ExtraMaskPitch;
}

bool CTV_StretchEngine::Continue(ITV_Pause* pause) {
  while (m_State == 1) {
    if (ContinueStretchHorz(pause)) return true;
    m_State = 2;
    StretchVert();
  }
  return false;
}

bool CTV_StretchEngine::ContinueStretchHorz(ITV_Pause* pause) {
  if (m_DestWidth == 0 || !m_pInterBuf || m_WeightTable.IsEmpty()) return false;
  if (m_pSource->SkipToScanline(m_CurRow, pause)) return true;
  // The pause object is asked once every ten rows; a suspended pass resumes at the row it stopped before.
  int32_t rows_to_go = 10;
  for (; m_CurRow < m_SrcClip.bottom; ++m_CurRow) {
    if (rows_to_go == 0) {
      if (pause && pause->NeedToPause()) return true;
      rows_to_go = 10;
    }
    if (m_bNearestRows) {
      StretchRowHorzIntoRows(m_CurRow);
    } else {
      StretchRowHorz(m_CurRow);
      // With a ring of rows, each destination row is composed as soon as its last source row is in.
      if (m_bRing) ComposeReadyRows(m_CurRow);
    }
    --rows_to_go;
  }
  return false;
}

namespace {

// One source row of the horizontal pass and where its results go.
struct HorzRow {
  TV_StretchMethod method;
  TVDIB_Format dest_format;
  int32_t src_bytes_pp;  // 0 for 1-bpp sources
  int32_t dest_bytes_pp;
  const uint8_t* src;
  const uint8_t* src_alpha;  // the mask row; null without a mask
  uint8_t* dest;
  uint8_t* dest_alpha;  // the intermediate alpha row; null without that buffer
  const uint32_t* palette;
  int32_t src_width;
  const CTV_WeightTable* table;
  int32_t dest_min;
  int32_t width;
};

// Palette rows into 24-bit RGB, 32-bit CMYK or (for other callers' 32-bit destinations) 32-bit RGB pixels.
template <bool kAlpha>
void HorzPalette(const HorzRow& r) {
  if (r.dest_bytes_pp == 3) {
    HorzPaletteRow<3, 3, kAlpha>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.palette, *r.table, r.dest_min, r.width);
  } else if (r.dest_format & (TVDIB_FLAG_CMYK << 8)) {
    HorzPaletteRow<4, 4, kAlpha>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.palette, *r.table, r.dest_min, r.width);
  } else {
    HorzPaletteRow<4, 3, kAlpha>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.palette, *r.table, r.dest_min, r.width);
  }
}

void StretchHorz(const HorzRow& r) {
  const CTV_WeightTable& t = *r.table;
  switch (r.method) {
    case TV_StretchMethod::BitsToGray:
    case TV_StretchMethod::BitsToOther:
      HorzBitRow(r.dest, r.dest_bytes_pp, r.src, t, r.dest_min, r.width);
      break;
    case TV_StretchMethod::Gray:
      HorzGrayRow(r.dest, r.dest_bytes_pp, r.src, t, r.dest_min, r.width);
      break;
    case TV_StretchMethod::GrayAlpha:
      HorzGrayAlphaRow(r.dest, r.dest_bytes_pp, r.dest_alpha, r.src, r.src_alpha, t, r.dest_min, r.width);
      break;
    case TV_StretchMethod::Palette:
      HorzPalette<false>(r);
      break;
    case TV_StretchMethod::PaletteAlpha:
      HorzPalette<true>(r);
      break;
    case TV_StretchMethod::Color:
      if (r.src_bytes_pp == 3 && r.dest_bytes_pp == 3)
        HorzColorRow<3, 3, 3>(r.dest, r.src, r.src_width, t, r.dest_min, r.width);
      else if (r.src_bytes_pp == 4 && r.dest_bytes_pp == 4)
        HorzColorRow<4, 4, 4>(r.dest, r.src, r.src_width, t, r.dest_min, r.width);
      else if (r.src_bytes_pp == 3)
        HorzColorRow<3, 4, 3>(r.dest, r.src, r.src_width, t, r.dest_min, r.width);
      else
        HorzColorRow<4, 3, 3>(r.dest, r.src, r.src_width, t, r.dest_min, r.width);
      break;
    case TV_StretchMethod::ColorAlpha:
      if (r.dest_format == TVDIB_Argb && r.src_bytes_pp == 4)
        HorzAlphaRow<4, 4, 3, true>(r.dest, r.dest_alpha, r.src, nullptr, r.src_width, t, r.dest_min, r.width);
      else if (r.src_bytes_pp == 4 && r.dest_bytes_pp == 4)
        HorzAlphaRow<4, 4, 4, false>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.src_width, t, r.dest_min, r.width);
      else if (r.src_bytes_pp == 3 && r.dest_bytes_pp == 3)
        HorzAlphaRow<3, 3, 3, false>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.src_width, t, r.dest_min, r.width);
      else if (r.src_bytes_pp == 3)
        HorzAlphaRow<3, 4, 3, false>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.src_width, t, r.dest_min, r.width);
      else
        HorzAlphaRow<4, 3, 3, false>(r.dest, r.dest_alpha, r.src, r.src_alpha, r.src_width, t, r.dest_min, r.width);
      break;
    default:
      break;
  }
}

}  // namespace

void CTV_StretchEngine::StretchRowHorz(int32_t src_row) {
  uint8_t* dest = InterRow(src_row);
  const int32_t width = m_DestClip.right - m_DestClip.left;
  HorzRow r;
  r.method = m_TransMethod;
  r.dest_format = m_DestFormat;
  r.src_bytes_pp = m_SrcBpp / 8;
  r.dest_bytes_pp = m_DestBpp / 8;
  r.src = m_pSource->GetScanline(src_row);
  const CTV_DIBitmap* mask = m_pSource->GetAlphaMask();
  r.src_alpha = mask ? mask->GetScanline(src_row) : nullptr;
  r.dest = dest;
  r.dest_alpha = InterAlphaRow(src_row);
  r.palette = m_PaletteBytes;
  r.src_width = m_SrcWidth;
  r.table = &m_WeightTable;
  r.dest_min = m_DestClip.left;
  r.width = width;
  if (!r.src) {
    // A source that cannot give the row contributes nothing.
    std::memset(dest, 0, static_cast<size_t>(m_InterPitch));
    if (r.dest_alpha) std::memset(r.dest_alpha, 0, static_cast<size_t>(m_ExtraMaskPitch));
    return;
  }
  if (m_HorzKernel) {
    m_HorzKernel(dest, r.src, m_SrcWidth, m_Taps, 0, width);
    return;
  }
  // Gray methods write one byte per pixel; wider destination pixels get zeros around it.
  if (WritesGrayBytes(m_TransMethod) && r.dest_bytes_pp > 1) std::memset(dest, 0, static_cast<size_t>(m_InterPitch));
  StretchHorz(r);
}

void CTV_StretchEngine::StretchRowHorzIntoRows(int32_t src_row) {
  if (m_NextDestRow >= m_DestClip.bottom) return;
  // The rows only move forward: a source row that the next destination row does not take, none takes.
  if (m_VertTable.GetPixelWeight(m_NextDestRow)->first != src_row) return;
  const int32_t width = m_DestClip.right - m_DestClip.left;
  const uint8_t* src = m_pSource->GetScanline(src_row);
  uint8_t* target = m_pDestBitmap->GetScanlineBuffer(m_NextDestRow - m_DestClip.top);
  if (!target || target == m_pPrevRow) {
    // Without a row of its own the row goes the usual way, through the intermediate rows.
    StretchRowHorz(src_row);
    ComposeReadyRows(src_row);
    return;
  }
  if (src && m_HorzKernel == m_pKernels->horz_argb_nearest) {
    // Nearest columns of ARGB pixels: both steps in one pass.
    m_pKernels->argb_nearest_row(target, m_pPrevRow, src, m_SrcWidth, m_Taps, width);
  } else {
    if (src) {
      m_HorzKernel(target, src, m_SrcWidth, m_Taps, 0, width);
    } else {
      std::memset(target, 0, static_cast<size_t>(m_InterPitch));
    }
    // The vertical step of a nearest row, in place: ARGB leaves its premultiplied form; the filler byte of
    // 32-bit RGB becomes opaque; other bytes stay as they are.
    if (m_TransMethod == TV_StretchMethod::ColorAlpha) {
      m_pKernels->vert_argb_nearest(target, m_pPrevRow, target, target, 65536, 0, static_cast<size_t>(width));
    } else if (m_DestFormat == TVDIB_Rgb32) {
      m_pKernels->vert_rgb32(target, target, target, 65536, 0, static_cast<size_t>(width));
    }
  }
  m_pDestBitmap->ComposeScanline(m_NextDestRow - m_DestClip.top, target, nullptr);
  m_pPrevRow = target;
  ++m_NextDestRow;
  // Further destination rows of the same source row are copies.
  while (m_NextDestRow < m_DestClip.bottom && m_VertTable.GetPixelWeight(m_NextDestRow)->first == src_row) {
    uint8_t* row = m_pDestBitmap->GetScanlineBuffer(m_NextDestRow - m_DestClip.top);
    if (!row) row = m_pDestScanline;
    if (row != m_pPrevRow) std::memcpy(row, m_pPrevRow, static_cast<size_t>(m_InterPitch));
    m_pDestBitmap->ComposeScanline(m_NextDestRow - m_DestClip.top, row, nullptr);
    m_pPrevRow = row;
    ++m_NextDestRow;
  }
  if (m_NextDestRow >= m_DestClip.bottom) m_bComplete = true;
}

void CTV_StretchEngine::StretchVert() {
  if (m_DestHeight == 0 || !m_pInterBuf || m_VertTable.IsEmpty()) return;
  ComposeReadyRows(m_SrcClip.bottom - 1);
}

void CTV_StretchEngine::ComposeReadyRows(int32_t last_src_row) {
  while (m_NextDestRow < m_DestClip.bottom) {
    if (m_VertTable.GetPixelWeight(m_NextDestRow)->last > last_src_row) return;
    ComposeRow(m_NextDestRow++);
  }
  m_bComplete = true;
}

namespace {

// Whether two items of a weight table take the same source pixels with the same weights.
bool SameItem(const TV_WeightItem* a, const TV_WeightItem* b) {
  if (a->first != b->first || a->last != b->last) return false;
  for (int32_t k = 0; k <= a->last - a->first; ++k) {
    if (a->Weights()[k] != b->Weights()[k]) return false;
  }
  return true;
}

}  // namespace

void CTV_StretchEngine::ComposeRow(int32_t dest_row) {
  const TV_WeightItem* item = m_VertTable.GetPixelWeight(dest_row);
  uint8_t* target = m_pDestScanline;
  if (m_bDirect) {
    if (uint8_t* row = m_pDestBitmap->GetScanlineBuffer(dest_row - m_DestClip.top)) target = row;
  }
  // A row made of the same source rows with the same weights as the one before it comes out the same: the
  // colour that a clear pixel keeps from the row before is the colour the row before computed.
  bool done = !m_bGeneral && dest_row > m_DestClip.top && SameItem(item, m_VertTable.GetPixelWeight(dest_row - 1));
  if (done && target != m_pPrevRow) std::memcpy(target, m_pPrevRow, static_cast<size_t>(m_InterPitch));
  if (!done && m_bVertTwoTaps) done = StretchRowVertTwoTaps(item, target);
  if (!done) {
    // The general loops build the row in the destination row buffer, which holds the row made before.
    if (m_pPrevRow != m_pDestScanline) std::memcpy(m_pDestScanline, m_pPrevRow, static_cast<size_t>(m_InterPitch));
    target = m_pDestScanline;
    StretchRowVertGeneral(item);
  }
  m_pDestBitmap->ComposeScanline(dest_row - m_DestClip.top, target, m_pDestMaskScanline);
  m_pPrevRow = target;
}

bool CTV_StretchEngine::StretchRowVertTwoTaps(const TV_WeightItem* item, uint8_t* dest) {
  const int32_t width = m_DestClip.right - m_DestClip.left;
  const int32_t bytes_pp = m_DestBpp / 8;
  const int32_t channels = (m_DestFormat == TVDIB_Cmyk || m_DestFormat == TVDIB_Cmyka) ? 4 : 3;
  if (item->last - item->first > 1) return StretchRowVertTaps(item, dest);
  const bool two = item->last != item->first;
  const uint8_t* row0 = InterRow(item->first);
  const uint8_t* row1 = two ? InterRow(item->last) : row0;
  const int32_t w0 = item->Weights()[0];
  const int32_t w1 = two ? item->Weights()[1] : 0;
  const TV_StretchKernels& k = *m_pKernels;
  switch (m_TransMethod) {
    case TV_StretchMethod::BitsToGray:
    case TV_StretchMethod::BitsToOther:
    case TV_StretchMethod::Gray:
    case TV_StretchMethod::GrayAlpha:
      if (bytes_pp != 1) return false;
      k.vert_bytes(dest, row0, row1, w0, w1, static_cast<size_t>(width));
      if (m_TransMethod == TV_StretchMethod::GrayAlpha && m_pExtraAlphaBuf && m_pDestMaskScanline) {
        const uint8_t* alpha0 = InterAlphaRow(item->first);
        k.vert_bytes(m_pDestMaskScanline, alpha0, two ? InterAlphaRow(item->last) : alpha0, w0, w1,
                     static_cast<size_t>(width));
      }
      return true;
    case TV_StretchMethod::Palette:
    case TV_StretchMethod::Color:
      if (bytes_pp == channels) {
        k.vert_bytes(dest, row0, row1, w0, w1, static_cast<size_t>(width) * bytes_pp);
        return true;
      }
      if (bytes_pp == 4) {
        k.vert_rgb32(dest, row0, row1, w0, w1, static_cast<size_t>(width));
        return true;
      }
      return false;
    case TV_StretchMethod::ColorAlpha:
      if (m_DestFormat != TVDIB_Argb) return false;
      if (w0 == 65536 && w1 == 0) {
        k.vert_argb_nearest(dest, m_pPrevRow, row0, row0, w0, w1, static_cast<size_t>(width));
      } else {
        k.vert_argb(dest, m_pPrevRow, row0, row1, w0, w1, static_cast<size_t>(width));
      }
      return true;
    default:
      return false;
  }
}

bool CTV_StretchEngine::StretchRowVertTaps(const TV_WeightItem* item, uint8_t* dest) {
  const int32_t width = m_DestClip.right - m_DestClip.left;
  const int32_t bytes_pp = m_DestBpp / 8;
  const int32_t channels = (m_DestFormat == TVDIB_Cmyk || m_DestFormat == TVDIB_Cmyka) ? 4 : 3;
  const int32_t n = item->Taps();
  const uint8_t* rows[4];
  const uint8_t* alpha_rows[4];
  for (int32_t k = 0; k < n; ++k) {
    rows[k] = InterRow(item->first + k);
    alpha_rows[k] = InterAlphaRow(item->first + k);
  }
  const int32_t* weights = item->Weights();
  const TV_StretchKernels& k = *m_pKernels;
  switch (m_TransMethod) {
    case TV_StretchMethod::BitsToGray:
    case TV_StretchMethod::BitsToOther:
    case TV_StretchMethod::Gray:
    case TV_StretchMethod::GrayAlpha:
      if (bytes_pp != 1) return false;
      k.vert_bytes_taps(dest, m_pPrevRow, rows, weights, n, static_cast<size_t>(width));
      if (m_TransMethod == TV_StretchMethod::GrayAlpha && m_pExtraAlphaBuf && m_pDestMaskScanline)
        k.vert_bytes_taps(m_pDestMaskScanline, m_pPrevRow, alpha_rows, weights, n, static_cast<size_t>(width));
      return true;
    case TV_StretchMethod::Palette:
    case TV_StretchMethod::Color:
      if (bytes_pp == channels) {
        k.vert_bytes_taps(dest, m_pPrevRow, rows, weights, n, static_cast<size_t>(width) * bytes_pp);
        return true;
      }
      if (bytes_pp == 4) {
        k.vert_rgb32_taps(dest, m_pPrevRow, rows, weights, n, static_cast<size_t>(width));
        return true;
      }
      return false;
    case TV_StretchMethod::ColorAlpha:
      if (m_DestFormat != TVDIB_Argb) return false;
      k.vert_argb_taps(dest, m_pPrevRow, rows, weights, n, static_cast<size_t>(width));
      return true;
    default:
      return false;
  }
}

void CTV_StretchEngine::StretchRowVertGeneral(const TV_WeightItem* item) {
  const int32_t width = m_DestClip.right - m_DestClip.left;
  const int32_t bytes_pp = m_DestBpp / 8;
  const size_t row_bytes = static_cast<size_t>(width) * bytes_pp;
  // One running sum per byte of a destination row (and per alpha byte), filled tap row by tap row.
  int32_t* sums = m_pVertSums;
  int32_t* alpha_sums = sums + row_bytes;
  const bool clamp = (m_Flags & TVDIB_STRETCH_BICUBIC) != 0;
  const int32_t channels = (m_DestFormat == TVDIB_Cmyk || m_DestFormat == TVDIB_Cmyka) ? 4 : 3;
  AlphaDivider divider;
  int32_t weight_total = 0;
  bool first_tap = true;
  for (int32_t j = item->first; j <= item->last; ++j) {
    const int32_t weight = item->WeightOf(j);
    weight_total += weight;
    if (weight == 0) continue;
    AccumulateRow(sums, InterRow(j), row_bytes, weight, first_tap);
    if (m_pExtraAlphaBuf) AccumulateRow(alpha_sums, InterAlphaRow(j), static_cast<size_t>(width), weight, first_tap);
    first_tap = false;
  }
  if (first_tap) std::memset(sums, 0, (row_bytes + width) * sizeof(int32_t));
  uint8_t* dest = m_pDestScanline;
  uint8_t* dest_alpha = m_pDestMaskScanline;
  // Saturating a sum's byte is the same as clamping the sum first; only the division by alpha below needs
  // the clamped sums themselves.
  switch (m_TransMethod) {
    case TV_StretchMethod::BitsToGray:
    case TV_StretchMethod::BitsToOther:
    case TV_StretchMethod::Gray:
    case TV_StretchMethod::GrayAlpha:
      if (bytes_pp == 1) {
        SumsToBytes(dest, sums, static_cast<size_t>(width));
      } else {
        for (int32_t c = 0; c < width; ++c)
          dest[static_cast<size_t>(c) * bytes_pp] = SumToByte(sums[static_cast<size_t>(c) * bytes_pp]);
      }
      // A gray value with alpha stays premultiplied by it.
      if (m_TransMethod == TV_StretchMethod::GrayAlpha && m_pExtraAlphaBuf && dest_alpha)
        SumsToBytes(dest_alpha, alpha_sums, static_cast<size_t>(width));
      break;
    case TV_StretchMethod::Palette:
    case TV_StretchMethod::Color:
      SumsToBytes(dest, sums, row_bytes);
      // The filler byte of 32-bit RGB keeps reading as opaque.
      if (bytes_pp > channels) {
        for (int32_t c = 0; c < width; ++c) dest[static_cast<size_t>(c) * 4 + 3] = 0xFF;
      }
      break;
    case TV_StretchMethod::PaletteAlpha:
    case TV_StretchMethod::ColorAlpha: {
      const bool alpha_in_pixel = m_DestFormat == TVDIB_Argb;
      const int32_t n = bytes_pp < channels ? bytes_pp : channels;
      for (int32_t c = 0; c < width; ++c) {
        const int32_t* s = sums + static_cast<size_t>(c) * bytes_pp;
        uint8_t* d = dest + static_cast<size_t>(c) * bytes_pp;
        int32_t alpha_sum;
        if (alpha_in_pixel) {
          alpha_sum = s[3];
        } else if (m_pExtraAlphaBuf) {
          alpha_sum = alpha_sums[c];
        } else {
          alpha_sum = 255 * weight_total;
        }
        if (clamp) alpha_sum = ClampColor(alpha_sum);
        if (alpha_sum == 0xFF0000) {
          // Full coverage: sum x 255 / (255 x 65536) is the sum's byte.
          for (int32_t k = 0; k < n; ++k) d[k] = SumToByte(clamp ? ClampColor(s[k]) : s[k]);
        } else if (alpha_sum > 0) {
          // The colour leaves its premultiplied form.
          for (int32_t k = 0; k < n; ++k) {
            const int32_t v = clamp ? ClampColor(s[k]) : s[k];
            d[k] = v <= 0 ? 0 : divider.Divide(static_cast<uint32_t>(v), static_cast<uint32_t>(alpha_sum));
          }
        }
        const uint8_t alpha_byte = SumToByte(alpha_sum);
        if (alpha_in_pixel) {
          d[3] = alpha_byte;
        } else if (dest_alpha) {
          dest_alpha[c] = alpha_byte;
        }
      }
      break;
    }
    default:
      break;
  }
}
