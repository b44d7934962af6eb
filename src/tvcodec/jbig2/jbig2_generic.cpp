#include "tvcodec/jbig2/jbig2_generic.h"

#include <cstring>

#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvge/ge/tv_dib.h"

namespace {

// The context of the typical-prediction bit of each template.
constexpr uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The nominal AT pixels of each template.
constexpr int32_t kNominalAT[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2},
    {3, -1, 0, 0, 0, 0, 0, 0},
    {2, -1, 0, 0, 0, 0, 0, 0},
    {2, -1, 0, 0, 0, 0, 0, 0},
};

// The context of pixel (x, y) formed from pixel reads, with the AT pixels where GBAT puts them.
uint32_t GeneralContext(const CJBig2_Image* im, uint32_t tmpl, const int32_t* at, int32_t x, int32_t y) {
  auto p = [im, x, y](int32_t dx, int32_t dy) -> uint32_t {
    return static_cast<uint32_t>(im->GetPixel(static_cast<int32_t>(static_cast<int64_t>(x) + dx),
                                              static_cast<int32_t>(static_cast<int64_t>(y) + dy)));
  };
  switch (tmpl) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(2, -1) << 5 |
             p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | p(at[2], at[3]) << 10 |
             p(at[4], at[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | p(at[6], at[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(at[0], at[1]) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 |
             p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(at[0], at[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
             p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

// The per-template constants of the fast path: the mask applied before the context shifts left by one pixel,
// and where the pixel entering from each row above comes from (its offset from x) and goes (its context bit).
// The bits the mask clears are the pixels that leave the context at those two bits: from the current row kL0
// pixels left of x, from the row above kL1 pixels left of x (the top bit leaves the context altogether). kIndex
// masks a context number out of a register whose upper bits are not kept clear.
template <uint32_t T>
struct FastTemplate;
template <>
struct FastTemplate<0> {
  static constexpr uint32_t kMask = 0x7BF7;
  static constexpr int kD1 = 3, kS1 = 4, kD2 = 2, kS2 = 11;
  static constexpr bool kTwoRows = true;
  static constexpr int kL0 = 4, kL1 = 3;
  static constexpr uint32_t kIndex = 0xFFFF;
};
template <>
struct FastTemplate<1> {
  static constexpr uint32_t kMask = 0x0EFB;
  static constexpr int kD1 = 3, kS1 = 3, kD2 = 2, kS2 = 9;
  static constexpr bool kTwoRows = true;
  static constexpr int kL0 = 3, kL1 = 2;
  static constexpr uint32_t kIndex = 0x1FFF;
};
template <>
struct FastTemplate<2> {
  static constexpr uint32_t kMask = 0x01BD;
  static constexpr int kD1 = 2, kS1 = 2, kD2 = 1, kS2 = 7;
  static constexpr bool kTwoRows = true;
  static constexpr int kL0 = 2, kL1 = 2;
  static constexpr uint32_t kIndex = 0x3FF;
};
template <>
struct FastTemplate<3> {
  static constexpr uint32_t kMask = 0x01F7;
  static constexpr int kD1 = 2, kS1 = 4, kD2 = 0, kS2 = 0;
  static constexpr bool kTwoRows = false;
  static constexpr int kL0 = 4, kL1 = 0;
  static constexpr uint32_t kIndex = 0x3FF;
};

// The context bits that hold the AT pixels, per template, from A1 to A4.
constexpr uint32_t kATBit[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};

// Spreads a byte of pixels over eight 16-bit lanes: lane j (of the low word for j < 4, of the high word for
// j >= 4, lane j & 3 counted from the least significant) holds pixel j, the byte's bit 7 - j, in its bit 0. An
// AT pixel read a byte at a time is moved to its context bit for all eight pixels with two shifts.
struct SpreadTable {
  uint64_t lo[256];
  uint64_t hi[256];
};

constexpr SpreadTable MakeSpreadTable() {
  SpreadTable t = {};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t j = 0; j < 8; ++j) {
      const uint64_t bit = (b >> (7 - j)) & 1;
      if (j < 4)
        t.lo[b] |= bit << (16 * j);
      else
        t.hi[b] |= bit << (16 * (j - 4));
    }
  }
  return t;
}

constexpr SpreadTable kSpread = MakeSpreadTable();

// Pixels c to c + 7 of a row of the given width as a byte, the first in the most significant bit; pixels outside
// the row, and every pixel of a missing row, read 0.
JBIG2_INLINE uint32_t Window8(const uint8_t* row, int64_t width, int64_t c) {
  if (!row || c >= width || c + 8 <= 0) return 0;
  const int64_t nBytes = (width + 7) >> 3;
  const int64_t q = c >> 3;
  const int r = static_cast<int>(c & 7);
  const uint32_t hi = q >= 0 ? row[q] : 0;
  const uint32_t lo = r && q + 1 < nBytes ? row[q + 1] : 0;
  uint32_t v = ((hi << 8 | lo) >> (8 - r)) & 0xFF;
  if (c < 0) v &= 0xFFu >> (-c);
  if (c + 8 > width) v &= 0xFFu << (c + 8 - width);
  return v;
}

// What a fast row needs beside the decoder and the rows above: the AT pixels that are not the template's nominal
// ones, and the skip bitmap's row. An AT pixel above the row, or on the row at least eight pixels to the left,
// is read a byte of pixels at a time from its row (those pixels are all decoded when the byte starts); one on
// the row less than eight pixels to the left comes from the row's history of decoded pixels; one below the row,
// or on the row at or right of the pixel, is not decoded yet and reads 0.
struct FastRowExtras {
  uint32_t keep;  // the context bits that the AT pixels do not replace
  uint32_t nWin;
  const uint8_t* winRow[4];
  int64_t winDx[4];
  uint32_t winBit[4];
  uint32_t nNear;
  uint32_t nearShift[4];
  uint32_t nearBit[4];
  int64_t width;
  const uint8_t* skipRow;  // null when nothing is skipped
};

// A region as the fast rows see it.
struct FastRegion {
  JBig2ArithCtx* gbContext;
  uint8_t* data;
  int64_t stride;
  uint32_t width;
  int64_t height;
  bool tpgdon;
  uint32_t sltp;
  int64_t winDy[4];
  const CJBig2_Image* skip;  // covers the region; null when nothing is skipped
  FastRowExtras extras;      // the rows of the AT pixels and of the skip bitmap are set per row
};

// One row: the context of the nominal template lives in one integer that shifts one pixel at a time, taking in
// the pixels of the rows above through 16-bit windows read a byte at a time, and each output byte is written
// whole. kAT 1: the AT bits of every context are replaced by the pixels the AT offsets point at, read a byte at
// a time; kAT 2: also from the history of the current row (cur, the last decoded pixel in bit 0). kSkip: pixels
// marked in the skip row are 0 and consume no decoding.
template <uint32_t T, int kAT, bool kSkip>
void DecodeRowFast(JBig2ArithState& s, JBig2ArithCtx* gbContext, uint8_t* out, const uint8_t* row1,
                   const uint8_t* row2, uint32_t width, uint32_t k0, uint32_t k1, uint32_t& ctx, uint64_t& cur,
                   const FastRowExtras& e) {
  using F = FastTemplate<T>;
  const uint32_t nBytes = (width + 7) >> 3;
  for (uint32_t k = k0; k < k1; ++k) {
    const bool hasNext = k + 1 < nBytes;
    const uint32_t w1 = row1 ? (static_cast<uint32_t>(row1[k]) << 8 | (hasNext ? row1[k + 1] : 0)) : 0;
    const uint32_t w2 = F::kTwoRows && row2 ? (static_cast<uint32_t>(row2[k]) << 8 | (hasNext ? row2[k + 1] : 0)) : 0;
    const uint32_t skip = kSkip ? e.skipRow[k] : 0;
    // The pixels of the rows above that enter the context after each of the eight pixels, spread over lanes.
    const uint32_t b1 = (w1 >> (7 - F::kD1)) & 0xFF;
    const uint32_t b2 = F::kTwoRows ? (w2 >> (7 - F::kD2)) & 0xFF : 0;
    const uint64_t enterLo = kSpread.lo[b1] << F::kS1 | (F::kTwoRows ? kSpread.lo[b2] << F::kS2 : 0);
    const uint64_t enterHi = kSpread.hi[b1] << F::kS1 | (F::kTwoRows ? kSpread.hi[b2] << F::kS2 : 0);
    uint64_t spreadLo = 0, spreadHi = 0;
    if (kAT) {
      for (uint32_t i = 0; i < e.nWin; ++i) {
        const uint32_t w = Window8(e.winRow[i], e.width, (static_cast<int64_t>(k) << 3) + e.winDx[i]);
        spreadLo |= kSpread.lo[w] << e.winBit[i];
        spreadHi |= kSpread.hi[w] << e.winBit[i];
      }
    }
    // The pixels of the row above, each in bit 0 of its pixel's lane: the guess for the pixel decoded there.
    const uint32_t above = row1 ? row1[k] : 0;
    const uint64_t guessLo = kSpread.lo[above], guessHi = kSpread.hi[above];
    uint32_t byte = 0;
    auto step = [&](uint32_t j) JBIG2_INLINE_LAMBDA {
      uint32_t bit;
      if (kSkip && ((skip >> (7 - j)) & 1)) {
        bit = 0;
      } else {
        uint32_t cx = ctx;
        if (kAT) {
          cx = (ctx & e.keep) | static_cast<uint32_t>(((j < 4 ? spreadLo : spreadHi) >> (16 * (j & 3))) & 0xFFFF);
          if (kAT == 2)
            for (uint32_t i = 0; i < e.nNear; ++i) cx |= static_cast<uint32_t>((cur >> e.nearShift[i]) & 1) << e.nearBit[i];
        }
        bit = static_cast<uint32_t>(s.Decode(&gbContext[cx]));
      }
      // The context of the next pixel, made with the pixel above as the guess for the decoded one. The decoded bit
      // corrects it through a branch, not as data: the branch is predicted (strokes run on from row to row more
      // than along one), so the next pixel's context load need not wait for this one's decision.
      const uint32_t guess = static_cast<uint32_t>(((j < 4 ? guessLo : guessHi) >> (16 * (j & 3))) & 1);
      const uint32_t next = ((ctx & F::kMask) << 1) |
                            static_cast<uint32_t>(((j < 4 ? enterLo : enterHi) >> (16 * (j & 3))) & 0xFFFF) | guess;
      if (bit != guess) {
        ctx = next ^ 1;
        asm volatile("");
      } else {
        ctx = next;
      }
      if (kAT == 2) cur = (cur << 1) | bit;
      byte = (byte << 1) | bit;
    };
    if (hasNext) {
#pragma GCC unroll 8
      for (uint32_t j = 0; j < 8; ++j) step(j);
    } else {
      const uint32_t nBits = width - (k << 3);
      for (uint32_t j = 0; j < nBits; ++j) step(j);
      byte <<= 8 - nBits;
    }
    out[k] = static_cast<uint8_t>(byte);
  }
}

// One row with the nominal template, no AT pixels elsewhere and no skip bitmap, from row 2 on. The context moves
// on by
//   next = ((ctx & kMask) << 1) | entering pixels | decoded pixel,
// worked as next = (ctx << 1) XOR x, where x holds, at each of the two bits that the mask would clear before the
// shift, the leaving pixel XOR the entering one, and in bit 0 the pixel above as the guess for the decoded pixel;
// bits above the context number are left to carry what shifts out, and kIndex cuts the number from the register.
// The x of the byte's eight pixels are made at its start, in 16-bit lanes, with the current row's leaving pixels
// taken from the guess too; a decoded pixel that differs from its guess corrects the context through a branch
// (predicted, as strokes run on from row to row) and the x of the pixel where it leaves. The output byte is the
// byte above with the corrected pixels flipped.
template <uint32_t T>
void DecodeRowNominal(JBig2ArithState& s, JBig2ArithCtx* gbContext, uint8_t* out, const uint8_t* row1,
                      const uint8_t* row2, uint32_t width, uint32_t k0, uint32_t k1, uint32_t& ctx) {
  using F = FastTemplate<T>;
  const uint32_t nBytes = (width + 7) >> 3;
  // Every byte but the row's last has a byte after it; the rows above are read as 24-pixel windows, pixels
  // 8k - 8 to 8k + 15 with pixel 8k - 8 in bit 23, carried from byte to byte.
  const uint32_t kEnd = k1 < nBytes ? k1 : nBytes - 1;
  uint32_t w1 = k0 ? static_cast<uint32_t>(row1[k0 - 1]) << 8 | row1[k0] : row1[0];
  uint32_t w2 = F::kTwoRows ? (k0 ? static_cast<uint32_t>(row2[k0 - 1]) << 8 | row2[k0] : row2[0]) : 0;
  uint32_t prev = k0 ? out[k0 - 1] : 0;
  auto decodeByte = [&](uint32_t k, uint32_t above, uint32_t enter1, uint32_t enter2, uint32_t nBits)
                        JBIG2_INLINE_LAMBDA {
    // The current row: the pixels decoded before the byte, then the guess.
    const uint32_t w0 = prev << 16 | above << 8;
    const uint32_t x0 = ((w0 >> (8 + F::kL0)) & 0xFF) ^ enter1;
    const uint32_t x1 = F::kTwoRows ? ((w1 >> (8 + F::kL1)) & 0xFF) ^ enter2 : 0;
    uint64_t xLo = kSpread.lo[above] | kSpread.lo[x0] << F::kS1 | (F::kTwoRows ? kSpread.lo[x1] << F::kS2 : 0);
    uint64_t xHi = kSpread.hi[above] | kSpread.hi[x0] << F::kS1 | (F::kTwoRows ? kSpread.hi[x1] << F::kS2 : 0);
    uint32_t flips = 0;
    // A decoded pixel other than its guess: the context is corrected, and so is the x of the pixel where it
    // leaves the context, kL0 pixels on, through the bit at kS1.
    auto correct = [&](uint32_t j) JBIG2_INLINE_LAMBDA {
      ctx ^= 1;
      flips |= 0x80u >> j;
      const uint32_t l = j + F::kL0;
      if (l < 4)
        xLo ^= uint64_t{1} << (16 * l + F::kS1);
      else if (l < 8)
        xHi ^= uint64_t{1} << (16 * (l - 4) + F::kS1);
    };
    // The decisions that are their more probable symbol with no renormalisation, and the others, look at their
    // guess in branches of their own: a decision of the second kind more often goes against its guess, and the
    // branch predictor keeps apart what each kind does.
    auto step = [&](uint32_t j) JBIG2_INLINE_LAMBDA {
      JBig2ArithCtx* pCX = &gbContext[ctx & F::kIndex];
      const uint32_t cx = *pCX;
      const uint32_t Qe = kJBig2ArithQe[cx].Qe;
      const uint32_t a = s.m_A - Qe;
      const uint32_t x = static_cast<uint32_t>((j < 4 ? xLo : xHi) >> (16 * (j & 3)));
      ctx = (ctx << 1) ^ x;
      s.m_A = a;
      if (__builtin_expect(s.m_C < a && (a >> 31), 1)) {
        if ((cx ^ x) & 1) {
          correct(j);
          asm volatile("# plain decision against its guess");
        }
      } else {
        const uint32_t d = static_cast<uint32_t>(s.DecodeRest(pCX, cx, Qe));
        if (d != (x & 1)) {
          correct(j);
          asm volatile("# other decision against its guess");
        }
      }
    };
    if (nBits == 8) {
#pragma GCC unroll 8
      for (uint32_t j = 0; j < 8; ++j) step(j);
      prev = above ^ flips;
    } else {
      for (uint32_t j = 0; j < nBits; ++j) step(j);
      prev = (above ^ flips) & (0xFF00u >> nBits);
    }
    out[k] = static_cast<uint8_t>(prev);
  };
  uint32_t k = k0;
  while (k < kEnd) {
    w1 = (w1 << 8 | row1[k + 1]) & 0xFFFFFF;
    if (F::kTwoRows) w2 = (w2 << 8 | row2[k + 1]) & 0xFFFFFF;
    // The pixels entering the context after each of the byte's pixels.
    const uint32_t enter1 = (w1 >> (7 - F::kD1)) & 0xFF;
    const uint32_t enter2 = F::kTwoRows ? (w2 >> (7 - F::kD2)) & 0xFF : 0;
    // White on white: with context 0 and nothing entering from the rows above, every pixel of the byte has
    // context 0 as long as each decodes as 0. When that context's more probable symbol is 0 and eight of its
    // decisions leave the interval at least half full and above the code register, all eight are that symbol
    // with no renormalisation: the interval shrinks by eight times Qe and nothing else changes. So on for the
    // bytes after it while their entering pixels are white and the interval allows.
    if (((ctx & F::kIndex) | enter1 | enter2) == 0) {
      const uint32_t c0 = gbContext[0];
      const uint64_t q8 = static_cast<uint64_t>(kJBig2ArithQe[c0].Qe) << 3;
      const uint64_t low = (s.m_C < 0x80000000u ? 0x80000000u : static_cast<uint64_t>(s.m_C) + 1) + q8;
      uint64_t a = s.m_A;
      if ((c0 & 1) == 0 && a >= low) {
        for (;;) {
          out[k] = 0;
          a -= q8;
          ++k;
          if (k >= kEnd || a < low) break;
          const uint32_t n1 = row1[k + 1], n2 = F::kTwoRows ? row2[k + 1] : 0;
          const uint32_t e1 = ((w1 << 8 | n1) >> (7 - F::kD1)) & 0xFF;
          const uint32_t e2 = F::kTwoRows ? ((w2 << 8 | n2) >> (7 - F::kD2)) & 0xFF : 0;
          if (e1 | e2) break;
          w1 = (w1 << 8 | n1) & 0xFFFFFF;
          if (F::kTwoRows) w2 = (w2 << 8 | n2) & 0xFFFFFF;
        }
        s.m_A = static_cast<uint32_t>(a);
        ctx = 0;
        prev = 0;
        continue;
      }
    }
    decodeByte(k, (w1 >> 8) & 0xFF, enter1, enter2, 8);
    ++k;
  }
  if (k < k1) {
    // The row's last byte: nothing after it.
    w1 = (w1 << 8) & 0xFFFFFF;
    if (F::kTwoRows) w2 = (w2 << 8) & 0xFFFFFF;
    decodeByte(k, (w1 >> 8) & 0xFF, (w1 >> (7 - F::kD1)) & 0xFF, F::kTwoRows ? (w2 >> (7 - F::kD2)) & 0xFF : 0,
               width - (k << 3));
  }
}

// The output bytes a fast row decodes between two looks at the end-of-data guard, so that one very wide row
// cannot run on long past its data.
constexpr uint32_t kGuardBytes = 2048;

// The context of the first pixel of a row on the fast path: the pixels of the rows above at and right of
// column 0 (the AT bits are replaced where they are not nominal).
template <uint32_t T>
uint32_t FirstContext(const uint8_t* row1, const uint8_t* row2, uint32_t width) {
  using F = FastTemplate<T>;
  const bool two = width > 8;
  const uint32_t w1 = row1 ? (static_cast<uint32_t>(row1[0]) << 8 | (two ? row1[1] : 0)) : 0;
  const uint32_t w2 = F::kTwoRows && row2 ? (static_cast<uint32_t>(row2[0]) << 8 | (two ? row2[1] : 0)) : 0;
  uint32_t ctx = (w1 >> (15 - F::kD1)) << F::kS1;
  if (F::kTwoRows) ctx |= (w2 >> (15 - F::kD2)) << F::kS2;
  return ctx;
}

// The rows of a region on the fast path, from row *pRow to row y1 - 1: typical prediction, then the row's
// pixels in pieces; false when the coded data ran out. *pRow ends at the next row to decode.
template <uint32_t T, int kAT, bool kSkip>
bool DecodeRowsFast(CJBig2_ArithDecoder* decoder, const FastRegion& r, uint32_t* pRow, uint32_t y1, int* pLTP) {
  const uint32_t width = r.width;
  const uint32_t nBytes = (width + 7) >> 3;
  FastRowExtras e = r.extras;
  int LTP = *pLTP;
  bool ok = true;
  uint32_t y = *pRow;
  // The registers stay in this copy from row to row. The guard counts nothing until the decoder's decisions come
  // from past its data (JBig2ArithState::IsPastData), and until then cannot end the decoding: only then are the
  // registers handed back for it.
  JBig2ArithState s = decoder->m_State;
  auto guard = [&](uint64_t nCount) JBIG2_INLINE_LAMBDA {
    if (!s.IsPastData()) return true;
    decoder->m_State = s;
    decoder->NoteDecoded(nCount);
    return !decoder->IsExhausted();
  };
  for (; y < y1; ++y) {
    uint8_t* out = r.data + static_cast<int64_t>(y) * r.stride;
    if (r.tpgdon) LTP ^= s.Decode(&r.gbContext[r.sltp]);
    if (LTP) {
      if (y > 0)
        memmove(out, out - r.stride, static_cast<size_t>(r.stride));
      else
        memset(out, 0, static_cast<size_t>(r.stride));
      // A row predicted whole costs one decision; the copy is the region's work, taken before it was decoded.
      ok = guard(1);
      if (!ok) break;
      continue;
    }
    const uint8_t* row1 = y >= 1 ? out - r.stride : nullptr;
    const uint8_t* row2 = y >= 2 ? out - 2 * r.stride : nullptr;
    if (kAT) {
      for (uint32_t i = 0; i < e.nWin; ++i) {
        const int64_t ry = static_cast<int64_t>(y) + r.winDy[i];
        e.winRow[i] = ry >= 0 && ry < r.height ? r.data + ry * r.stride : nullptr;
      }
    }
    if (kSkip) e.skipRow = r.skip->m_pData + static_cast<int64_t>(y) * r.skip->m_nStride;
    uint32_t ctx = FirstContext<T>(row1, row2, width);
    uint64_t cur = 0;
    for (uint32_t k0 = 0; k0 < nBytes && ok; k0 += kGuardBytes) {
      const uint32_t k1 = nBytes - k0 > kGuardBytes ? k0 + kGuardBytes : nBytes;
      if (!kAT && !kSkip && y >= 2)
        DecodeRowNominal<T>(s, r.gbContext, out, row1, row2, width, k0, k1, ctx);
      else
        DecodeRowFast<T, kAT, kSkip>(s, r.gbContext, out, row1, row2, width, k0, k1, ctx, cur, e);
      ok = guard(static_cast<uint64_t>(k1 - k0) * 8);
    }
    if (!ok) break;
  }
  decoder->m_State = s;
  *pLTP = LTP;
  *pRow = y;
  return ok;
}

template <uint32_t T>
bool DecodeRowsFastMode(int mode, bool bSkip, CJBig2_ArithDecoder* decoder, const FastRegion& r, uint32_t* pRow,
                        uint32_t y1, int* pLTP) {
  if (bSkip) {
    if (mode == 0) return DecodeRowsFast<T, 0, true>(decoder, r, pRow, y1, pLTP);
    return DecodeRowsFast<T, 2, true>(decoder, r, pRow, y1, pLTP);
  }
  if (mode == 0) return DecodeRowsFast<T, 0, false>(decoder, r, pRow, y1, pLTP);
  if (mode == 1) return DecodeRowsFast<T, 1, false>(decoder, r, pRow, y1, pLTP);
  return DecodeRowsFast<T, 2, false>(decoder, r, pRow, y1, pLTP);
}

}  // namespace

uint32_t JBig2_GenericContextCount(uint32_t GBTEMPLATE) {
  return GBTEMPLATE == 0 ? 65536 : GBTEMPLATE == 1 ? 8192 : 1024;
}

bool CJBig2_GenericRegionProc::UseFastPath() const {
  if (m_bForceGeneral || GBTEMPLATE > 3) return false;
  // A skip bitmap must cover the region for the row reads of the fast path.
  return !USESKIP || !SKIP || (SKIP->m_pData && static_cast<uint32_t>(SKIP->m_nWidth) >= GBW &&
                               static_cast<uint32_t>(SKIP->m_nHeight) >= GBH);
}

bool CJBig2_GenericRegionProc::IsNominalAT() const {
  const int n = GBTEMPLATE == 0 ? 8 : 2;
  for (int i = 0; i < n; ++i) {
    if (GBAT[i] != kNominalAT[GBTEMPLATE & 3][i]) return false;
  }
  return true;
}

void CJBig2_GenericRegionProc::PlanRows() {
  m_bFast = UseFastPath();
  const uint32_t tmpl = GBTEMPLATE & 3;
  const int nAT = tmpl == 0 ? 4 : 1;
  m_ATKeep = ~0u;
  m_nATWin = m_nATNear = 0;
  for (int i = 0; i < nAT; ++i) {
    const int32_t dx = GBAT[2 * i], dy = GBAT[2 * i + 1];
    if (dx == kNominalAT[tmpl][2 * i] && dy == kNominalAT[tmpl][2 * i + 1]) continue;
    const uint32_t bit = kATBit[tmpl][i];
    m_ATKeep &= ~(1u << bit);
    if (dy > 0 || (dy == 0 && dx >= 0)) continue;
    if (dy == 0 && dx > -8) {
      m_ATNear[m_nATNear][0] = static_cast<uint32_t>(-dx - 1);
      m_ATNear[m_nATNear][1] = bit;
      ++m_nATNear;
    } else {
      m_ATWin[m_nATWin][0] = dx;
      m_ATWin[m_nATWin][1] = dy;
      m_ATWin[m_nATWin][2] = static_cast<int32_t>(bit);
      ++m_nATWin;
    }
  }
  m_ATMode = m_ATKeep == ~0u ? 0 : m_nATNear ? 2 : 1;
}

bool CJBig2_GenericRegionProc::DecodeRows(CJBig2_Image* pImage, uint32_t* pRow, uint32_t y1) {
  CJBig2_ArithDecoder* decoder = m_pArithDecoder;
  const uint32_t tmpl = GBTEMPLATE & 3;
  if (m_bFast) {
    const bool bSkip = USESKIP && SKIP;
    FastRegion r;
    r.gbContext = m_gbContext;
    r.data = pImage->m_pData;
    r.stride = pImage->m_nStride;
    r.width = GBW;
    r.height = pImage->m_nHeight;
    r.tpgdon = TPGDON;
    r.sltp = kSLTP[tmpl];
    r.skip = bSkip ? SKIP : nullptr;
    FastRowExtras& e = r.extras;
    e.keep = m_ATKeep;
    e.nWin = m_nATWin;
    for (uint32_t i = 0; i < m_nATWin; ++i) {
      e.winRow[i] = nullptr;
      e.winDx[i] = m_ATWin[i][0];
      r.winDy[i] = m_ATWin[i][1];
      e.winBit[i] = static_cast<uint32_t>(m_ATWin[i][2]);
    }
    e.nNear = m_nATNear;
    for (uint32_t i = 0; i < m_nATNear; ++i) {
      e.nearShift[i] = m_ATNear[i][0];
      e.nearBit[i] = m_ATNear[i][1];
    }
    e.width = GBW;
    e.skipRow = nullptr;
    switch (tmpl) {
      case 0:
        return DecodeRowsFastMode<0>(m_ATMode, bSkip, decoder, r, pRow, y1, &m_LTP);
      case 1:
        return DecodeRowsFastMode<1>(m_ATMode, bSkip, decoder, r, pRow, y1, &m_LTP);
      case 2:
        return DecodeRowsFastMode<2>(m_ATMode, bSkip, decoder, r, pRow, y1, &m_LTP);
      default:
        return DecodeRowsFastMode<3>(m_ATMode, bSkip, decoder, r, pRow, y1, &m_LTP);
    }
  }
  for (; *pRow < y1; ++*pRow) {
    const int32_t iy = static_cast<int32_t>(*pRow);
    if (TPGDON) m_LTP ^= decoder->Decode(&m_gbContext[kSLTP[tmpl]]);
    if (m_LTP) {
      pImage->CopyLine(iy, iy - 1);
      decoder->NoteDecoded(1);
      if (decoder->IsExhausted()) return false;
      continue;
    }
    for (uint32_t x = 0; x < GBW; ++x) {
      const int32_t ix = static_cast<int32_t>(x);
      if (USESKIP && SKIP && SKIP->GetPixel(ix, iy)) continue;
      const uint32_t ctx = GeneralContext(pImage, tmpl, GBAT, ix, iy);
      if (decoder->Decode(&m_gbContext[ctx])) pImage->SetPixel(ix, iy, 1);
      if ((x & 0x3FFF) == 0x3FFF) {
        decoder->NoteDecoded(0x4000);
        if (decoder->IsExhausted()) return false;
      }
    }
    decoder->NoteDecoded(GBW & 0x3FFF);
    if (decoder->IsExhausted()) return false;
  }
  return true;
}

bool CJBig2_GenericRegionProc::SpendWork() {
  const uint64_t work = MMR ? JBig2_RowWords(GBW) * GBH : static_cast<uint64_t>(GBW) * GBH;
  if (JBig2_Spend(m_pWork, work)) return true;
  GetModule()->ReportError("Generic region decoding procedure: decoding %u x %u pixels takes too much work.", GBW, GBH);
  return false;
}

CJBig2_Image* CJBig2_GenericRegionProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext) {
  CJBig2_Module* module = GetModule();
  if (GBW == 0 || GBH == 0) return new (module) CJBig2_Image(0, 0);
  if (!SpendWork()) return nullptr;
  CJBig2_Image* pImage = new (module) CJBig2_Image(GBW <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(GBW) : 0,
                                                   GBH <= 0x7FFFFFFF ? static_cast<int32_t>(GBH) : 0);
  if (!pImage || !pImage->m_pData) {
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    delete pImage;
    return nullptr;
  }
  pImage->Fill(false);
  m_pArithDecoder = pArithDecoder;
  m_gbContext = gbContext;
  m_LTP = 0;
  PlanRows();
  uint32_t row = 0;
  if (!DecodeRows(pImage, &row, GBH)) {
    module->ReportError("Generic region decoding procedure: coded data end before row %u\n", row);
    delete pImage;
    return nullptr;
  }
  return pImage;
}

int32_t CJBig2_GenericRegionProc::StartDecodeArith(CJBig2_Image** pImage, CJBig2_ArithDecoder* pArithDecoder,
                                                   JBig2ArithCtx* gbContext, ITV_Pause* pPause) {
  if (GBW == 0 || GBH == 0) {
    m_ProcessingStatus = JBIG2_STATUS_FINISHED;
    return m_ProcessingStatus;
  }
  if (!SpendWork()) {
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  m_ProcessingStatus = JBIG2_STATUS_DECODING;
  CJBig2_Module* module = GetModule();
  if (!*pImage && GBW <= JBIG2_MAX_IMAGE_WIDTH && GBH <= 0x7FFFFFFF)
    *pImage = new (module) CJBig2_Image(static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  if (!*pImage || !(*pImage)->m_pData) {
    delete *pImage;
    *pImage = nullptr;
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  m_DecodeType = 1;
  m_pImage = pImage;
  (*m_pImage)->Fill(false);
  m_pArithDecoder = pArithDecoder;
  m_gbContext = gbContext;
  m_LTP = 0;
  m_loopIndex = 0;
  PlanRows();
  return ProgressiveDecodeArith(pPause);
}

int32_t CJBig2_GenericRegionProc::ProgressiveDecodeArith(ITV_Pause* pPause) {
  CJBig2_Image* pImage = *m_pImage;
  const uint32_t firstRow = m_loopIndex;
  // The template-2 fast routine asks its pause object only every 50 rows.
  const uint32_t pauseStep = m_bFast && GBTEMPLATE == 2 && m_ATMode == 0 && !USESKIP ? 50 : 1;
  m_ProcessingStatus = JBIG2_STATUS_FINISHED;
  // Without a pause object the rows go in one run; with one, a row at a time.
  while (m_loopIndex < GBH) {
    const uint32_t y = m_loopIndex;
    if (!DecodeRows(pImage, &m_loopIndex, pPause ? y + 1 : GBH)) {
      GetModule()->ReportError("Generic region decoding procedure: coded data end before row %u\n", m_loopIndex);
      m_ProcessingStatus = JBIG2_STATUS_FAILED;
      break;
    }
    if (pPause && m_loopIndex < GBH && y % pauseStep == 0 && pPause->NeedToPause()) {
      m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
      break;
    }
  }
  m_ReplaceRect = {0, static_cast<int32_t>(firstRow), static_cast<int32_t>(GBW), static_cast<int32_t>(m_loopIndex)};
  if (m_ProcessingStatus == JBIG2_STATUS_FINISHED) m_loopIndex = 0;
  return m_ProcessingStatus;
}

int32_t CJBig2_GenericRegionProc::ContinueDecode(ITV_Pause* pPause) {
  if (m_ProcessingStatus != JBIG2_STATUS_TOBECONTINUED) return m_ProcessingStatus;
  if (m_DecodeType == 1) return ProgressiveDecodeArith(pPause);
  m_ProcessingStatus = JBIG2_STATUS_FAILED;
  return m_ProcessingStatus;
}

int32_t CJBig2_GenericRegionProc::StartDecodeMMR(CJBig2_Image** pImage, CJBig2_BitStream* pStream) {
  CJBig2_Module* module = GetModule();
  CJBig2_Image* image = nullptr;
  if (!SpendWork()) {
    *pImage = nullptr;
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  if (GBW >= 1 && GBH >= 1 && GBW <= JBIG2_MAX_IMAGE_WIDTH && GBH <= 0x7FFFFFFF)
    image = new (module) CJBig2_Image(static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  if (!image || !image->m_pData) {
    delete image;
    *pImage = nullptr;
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  *pImage = image;
  int32_t bitpos = static_cast<int32_t>(pStream->GetBitPos());
  Codec_FaxG4Decode(nullptr, pStream->GetBuffer(), pStream->GetLength(), &bitpos, image->m_pData, image->m_nWidth,
                    image->m_nHeight, image->m_nStride);
  pStream->SetBitPos(static_cast<uint32_t>(bitpos));
  // The Group 4 decoder writes 1 for white.
  JBig2_InvertBytes(image->m_pData, image->DataSize());
  m_ReplaceRect = {0, 0, static_cast<int32_t>(GBW), static_cast<int32_t>(GBH)};
  m_ProcessingStatus = JBIG2_STATUS_FINISHED;
  return m_ProcessingStatus;
}
