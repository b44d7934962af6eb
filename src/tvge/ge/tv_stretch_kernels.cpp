/*
 * Plain reference versions of the stretch engine's row kernels, one pixel at a time, plus the
 * column-group planning used by the vector kernels and the choice of kernel table at run time.
 * Horizontal ARGB kernels scale each tap's weight by its alpha, so the colour they write is
 * premultiplied and byte 3 holds the alpha sum as a byte. The vertical ARGB kernels divide that
 * back out, and a pixel whose alpha sum is 0 takes its colour from the row made before.
 * TV_PlanStretchGroups fills caller storage sized by TV_StretchGroupStorage and points the taps at
 * it. The storage must outlive every kernel call that uses those taps.
 */
#include "tvge/ge/tv_stretch_kernels.h"

#include <atomic>
#include <cstring>

#include "tvisa/tv_isa.h"

namespace {

// memcpy reads four bytes at any alignment without breaking aliasing rules; on a little-endian
// host byte k of memory is Channel(v, k).
inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A 16.16 sum as a byte: sum >> 16, saturated.
inline uint32_t SumToByte(int32_t sum) {
  // Arithmetic shift, so a negative sum clamps to 0. For example, 128 x 65536 + 32768 gives 128,
  // and 256 x 65536 gives 255.
  const int32_t v = sum >> 16;
  return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The weight a tap of alpha `alpha` carries: alpha x weight / 255, truncated.
inline int32_t AlphaWeight(int32_t alpha, int32_t weight) { return alpha == 255 ? weight : alpha * weight / 255; }

// An alpha sum of weights (65536 for full coverage) as a byte.
inline uint32_t AlphaSumToByte(int32_t alpha_sum) {
  // A non-positive sum gives 0. Below 65536 the product fits in 32 bits, e.g. 32768 x 255 >> 16 =
  // 127.
  if (alpha_sum <= 0) return 0;
  return alpha_sum >= 65536 ? 255u : static_cast<uint32_t>(alpha_sum * 255 >> 16);
}

inline uint32_t Channel(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }

// Colour sums are premultiplied, channel x alpha x weight / 255. Example: an opaque white tap of
// weight 32768 and a clear tap give alpha 127 and colour 127. src_width is not read.
void HorzArgb(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    const uint32_t p0 = Load4(src + static_cast<size_t>(t.x0[c]) * 4);
    const uint32_t p1 = Load4(src + static_cast<size_t>(t.x1[c]) * 4);
    // A tap of alpha 0 gets weight 0 and adds nothing to colour or alpha.
    const int32_t pw0 = AlphaWeight(static_cast<int32_t>(p0 >> 24), t.w0[c]);
    const int32_t pw1 = AlphaWeight(static_cast<int32_t>(p1 >> 24), t.w1[c]);
    uint32_t out = AlphaSumToByte(pw0 + pw1) << 24;
    for (int k = 0; k < 3; ++k)
      out |= SumToByte(static_cast<int32_t>(Channel(p0, k)) * pw0 + static_cast<int32_t>(Channel(p1, k)) * pw1)
             << (8 * k);
    Store4(dest + static_cast<size_t>(c) * 4, out);
  }
}

// One tap of weight 65536 at x0. Example: alpha 128 gives pw = 8388608 / 255 = 32896, so the alpha
// byte is 32896 x 255 >> 16 = 127 (one below a) and colour 200 becomes 200 x 32896 >> 16 = 100.
void HorzArgbNearest(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                     int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    const uint32_t p = Load4(src + static_cast<size_t>(t.x0[c]) * 4);
    const int32_t pw = AlphaWeight(static_cast<int32_t>(p >> 24), 65536);
    uint32_t out = AlphaSumToByte(pw) << 24;
    for (int k = 0; k < 3; ++k) out |= SumToByte(static_cast<int32_t>(Channel(p, k)) * pw) << (8 * k);
    Store4(dest + static_cast<size_t>(c) * 4, out);
  }
}

// Plain weighting of all four bytes, alpha included, with the raw weights and no
// premultiplication.
void HorzBytes4(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    const uint32_t p0 = Load4(src + static_cast<size_t>(t.x0[c]) * 4);
    const uint32_t p1 = Load4(src + static_cast<size_t>(t.x1[c]) * 4);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
      out |= SumToByte(static_cast<int32_t>(Channel(p0, k)) * t.w0[c] + static_cast<int32_t>(Channel(p1, k)) * t.w1[c])
             << (8 * k);
    Store4(dest + static_cast<size_t>(c) * 4, out);
  }
}

void HorzBytes4Nearest(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t,
                       int32_t begin, int32_t end) {
  // A single tap of weight 65536 gives the pixel's own bytes.
  for (int32_t c = begin; c < end; ++c)
    Store4(dest + static_cast<size_t>(c) * 4, Load4(src + static_cast<size_t>(t.x0[c]) * 4));
}

// Three-byte pixels, so source and destination offsets are index x 3.
void HorzRgb24(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
               int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    const uint8_t* s0 = src + static_cast<size_t>(t.x0[c]) * 3;
    const uint8_t* s1 = src + static_cast<size_t>(t.x1[c]) * 3;
    uint8_t* d = dest + static_cast<size_t>(c) * 3;
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(SumToByte(s0[k] * t.w0[c] + s1[k] * t.w1[c]));
  }
}

void HorzGray(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  for (int32_t c = begin; c < end; ++c)
    dest[c] = static_cast<uint8_t>(SumToByte(src[t.x0[c]] * t.w0[c] + src[t.x1[c]] * t.w1[c]));
}

// The weights are not checked: SumToByte clamps any sum, so weights that add up past 65536
// saturate at 255.
void VertBytes(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  for (size_t i = 0; i < count; ++i) dest[i] = static_cast<uint8_t>(SumToByte(row0[i] * w0 + row1[i] * w1));
}

void VertRgb32(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  VertBytes(dest, row0, row1, w0, w1, count * 4);
  // After weighting, byte 3 is overwritten with 0xFF whatever the weighted byte was.
  for (size_t i = 0; i < count; ++i) dest[i * 4 + 3] = 0xFF;
}

// Undoes the premultiplication of the horizontal ARGB kernels. Continuing the alpha-128 example
// with w0 = 65536: sums 100 x 65536 and alpha 127 x 65536 give floor(100 x 255 / 127) = 200, the
// original colour.
void VertArgb(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1,
              size_t count) {
  for (size_t i = 0; i < count; ++i, dest += 4, prev += 4, row0 += 4, row1 += 4) {
    int32_t sums[4];
    for (int k = 0; k < 4; ++k) sums[k] = row0[k] * w0 + row1[k] * w1;
    const int32_t alpha_sum = sums[3];
    // 0xFF0000 is 255 x 65536, full coverage. There sum x 255 / alpha sum equals sum >> 16, so the
    // shift gives the same byte as the division.
    if (alpha_sum == 0xFF0000) {
      for (int k = 0; k < 3; ++k) dest[k] = static_cast<uint8_t>(SumToByte(sums[k]));
    } else if (alpha_sum > 0) {
      // The colour leaves its premultiplied form: floor(sum x 255 / alpha sum), saturated.
      for (int k = 0; k < 3; ++k) {
        // The 64-bit product keeps sum x 255 from overflowing, and a non-positive sum gives 0.
        const uint64_t q = sums[k] <= 0 ? 0 : static_cast<uint64_t>(sums[k]) * 255 / static_cast<uint32_t>(alpha_sum);
        dest[k] = static_cast<uint8_t>(q > 255 ? 255 : q);
      }
    } else if (dest != prev) {
      for (int k = 0; k < 3; ++k) dest[k] = prev[k];
    }
    // An alpha sum of 0 writes alpha 0, keeping the colour taken from prev.
    dest[3] = static_cast<uint8_t>(SumToByte(alpha_sum));
  }
}

// Makes each column as horz_argb_nearest and then vert_argb at weight 65536 in place would. Opaque
// source pixels are copied, since both steps leave them unchanged.
void ArgbNearestRow(uint8_t* dest, const uint8_t* prev, const uint8_t* src, int32_t src_width,
                    const TV_StretchTaps& t, int32_t width) {
  for (int32_t c = 0; c < width; ++c) {
    const uint8_t* s = src + static_cast<size_t>(t.x0[c]) * 4;
    uint8_t* d = dest + static_cast<size_t>(c) * 4;
    // An opaque pixel comes out as it is: its colour sums are its bytes times 65536, its alpha sum 255 x 65536.
    if (s[3] == 255) {
      std::memcpy(d, s, 4);
      continue;
    }
    // The horizontal step must run first: it writes the premultiplied pixel into d, which the
    // vertical step then reads as both rows.
    HorzArgbNearest(dest, src, src_width, t, c, c + 1);
    // With w0 = 65536 and w1 = 0 the sums are the premultiplied bytes times 65536, so the colour
    // leaves its premultiplied form. A pixel whose alpha byte came out 0 takes prev's colour
    // instead.
    VertArgb(d, prev + static_cast<size_t>(c) * 4, d, d, 65536, 0, 1);
  }
}

// The same arithmetic as HorzArgb over t.count taps per column, from xn and wn. A padding tap of
// weight 0 contributes nothing.
void HorzArgbTaps(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                  int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    int32_t sums[3] = {0, 0, 0};
    int32_t alpha_sum = 0;
    for (int32_t k = 0; k < t.count; ++k) {
      const uint32_t p = Load4(src + static_cast<size_t>(t.xn[k][c]) * 4);
      const int32_t pw = AlphaWeight(static_cast<int32_t>(p >> 24), t.wn[k][c]);
      alpha_sum += pw;
      for (int ch = 0; ch < 3; ++ch) sums[ch] += static_cast<int32_t>(Channel(p, ch)) * pw;
    }
    uint32_t out = AlphaSumToByte(alpha_sum) << 24;
    for (int ch = 0; ch < 3; ++ch) out |= SumToByte(sums[ch]) << (8 * ch);
    Store4(dest + static_cast<size_t>(c) * 4, out);
  }
}

// The taps of 8-bit (kBytes 1), 24-bit or 32-bit pixels, every byte weighted.
template <int kBytes>
void HorzBytesTaps(uint8_t* dest, const uint8_t* src, const TV_StretchTaps& t, int32_t begin, int32_t end) {
  for (int32_t c = begin; c < end; ++c) {
    // Zero-initialised so every channel starts its sum at 0.
    int32_t sums[kBytes] = {};
    for (int32_t k = 0; k < t.count; ++k) {
      const uint8_t* s = src + static_cast<size_t>(t.xn[k][c]) * kBytes;
      for (int ch = 0; ch < kBytes; ++ch) sums[ch] += s[ch] * t.wn[k][c];
    }
    for (int ch = 0; ch < kBytes; ++ch) dest[static_cast<size_t>(c) * kBytes + ch] = static_cast<uint8_t>(SumToByte(sums[ch]));
  }
}

// These three adapters only drop src_width to fit the TV_StretchHorzFn signature.
void HorzBytes4Taps(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                    int32_t end) {
  HorzBytesTaps<4>(dest, src, t, begin, end);
}

void HorzRgb24Taps(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                   int32_t end) {
  HorzBytesTaps<3>(dest, src, t, begin, end);
}

void HorzGrayTaps(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
                  int32_t end) {
  HorzBytesTaps<1>(dest, src, t, begin, end);
}

// The weighted sum of byte i of the rows.
inline int32_t RowsSum(const uint8_t* const* rows, const int32_t* weights, int32_t n, size_t i) {
  int32_t sum = 0;
  // Row k contributes byte i times weight k. n must not exceed the rows and weights supplied.
  for (int32_t k = 0; k < n; ++k) sum += rows[k][i] * weights[k];
  return sum;
}

// prev is unused here; it is part of the signature so all three vertical tap kernels share one
// type.
void VertBytesTaps(uint8_t* dest, const uint8_t* /*prev*/, const uint8_t* const* rows, const int32_t* weights,
                   int32_t n, size_t count) {
  for (size_t i = 0; i < count; ++i) dest[i] = static_cast<uint8_t>(SumToByte(RowsSum(rows, weights, n, i)));
}

void VertRgb32Taps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                   size_t count) {
  VertBytesTaps(dest, prev, rows, weights, n, count * 4);
  for (size_t i = 0; i < count; ++i) dest[i * 4 + 3] = 0xFF;
}

// The same per-pixel rules as VertArgb over n rows. The alpha byte of pixel i sits at offset i x 4
// + 3 in every row, and the colour sums are formed only when needed.
void VertArgbTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                  size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* d = dest + i * 4;
    const int32_t alpha_sum = RowsSum(rows, weights, n, i * 4 + 3);
    if (alpha_sum == 0xFF0000) {
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(SumToByte(RowsSum(rows, weights, n, i * 4 + k)));
    } else if (alpha_sum > 0) {
      // The colour leaves its premultiplied form: floor(sum x 255 / alpha sum), saturated.
      for (int k = 0; k < 3; ++k) {
        const int32_t sum = RowsSum(rows, weights, n, i * 4 + k);
        const uint64_t q = sum <= 0 ? 0 : static_cast<uint64_t>(sum) * 255 / static_cast<uint32_t>(alpha_sum);
        d[k] = static_cast<uint8_t>(q > 255 ? 255 : q);
      }
    } else if (dest != prev) {
      for (int k = 0; k < 3; ++k) d[k] = prev[i * 4 + k];
    }
    d[3] = static_cast<uint8_t>(SumToByte(alpha_sum));
  }
}

// Aggregate initialisation follows the field order of TV_StretchKernels, lanes first (1).
// vert_argb_nearest is VertArgb itself, which gives the same bytes for w0 = 65536, w1 = 0.
const TV_StretchKernels kPlain = {1,
                                  HorzArgb,
                                  HorzArgbNearest,
                                  HorzBytes4,
                                  HorzBytes4Nearest,
                                  HorzRgb24,
                                  HorzGray,
                                  VertBytes,
                                  VertRgb32,
                                  VertArgb,
                                  VertArgb,
                                  ArgbNearestRow,
                                  HorzArgbTaps,
                                  HorzBytes4Taps,
                                  HorzRgb24Taps,
                                  HorzGrayTaps,
                                  VertBytesTaps,
                                  VertRgb32Taps,
                                  VertArgbTaps};

// The test switch; reads are relaxed and exchange returns the old value.
std::atomic<bool> g_general{false};

}  // namespace

namespace {

// A pixel's place in the vectors of a planned group, as the kernels of that many lanes take it (TV_StretchTaps::rel0).
int32_t PlannedPlace(int32_t place, int32_t lanes) {
  // For four lanes each place becomes four byte indices. Place 2 gives 0x0B0A0908, bytes 8 to 11.
  // Place 4 gives 0x13121110, the upper vector. Place -1 gives 0xFEFDFCFC, every byte with its top
  // bit set.
  if (lanes != 4) return place;
  return static_cast<int32_t>(static_cast<uint32_t>(place) * 0x04040404u + 0x03020100u);
}

}  // namespace

// Value-initialisation zeroes every other field: count 0, group_lanes 0 (no planned groups), and
// null near, sel and q16. The arrays are referenced, not copied.
TV_StretchTaps TV_TwoTapColumns(const int32_t* x0, const int32_t* x1, const int32_t* w0, const int32_t* w1,
                                const uint32_t* qr0, const uint32_t* qr1, bool ordered) {
  TV_StretchTaps taps{};
  taps.x0 = x0;
  taps.x1 = x1;
  taps.w0 = w0;
  taps.w1 = w1;
  taps.qr0 = qr0;
  taps.qr1 = qr1;
  taps.ordered = ordered;
  return taps;
}

size_t TV_StretchGroupStorage(int32_t width, int32_t lanes) {
  if (width <= 0 || lanes < 2) return 0;
  // width int32 each for rel0 and rel1, two per whole group, and 2 x width int32 holding q16 and
  // r16 (2 x width uint16 each). Example: width 10, lanes 4 gives 40 + 4 = 44.
  return 4 * static_cast<size_t>(width) + 2 * static_cast<size_t>(width / lanes);
}

void TV_PlanStretchGroups(TV_StretchTaps* taps, int32_t width, int32_t src_width, int32_t lanes, int32_t* storage) {
  // The plan fields are reset first, so an early return leaves nothing planned.
  taps->group_lanes = 0;
  taps->one_vector_end = 0;
  taps->two_vector_end = 0;
  taps->q16 = nullptr;
  taps->r16 = nullptr;
  taps->narrow_begin = 0;
  taps->narrow_end = 0;
  if (width <= 0 || lanes < 2) return;
  int32_t* rel0 = storage;
  int32_t* rel1 = rel0 + width;
  int32_t* groups = rel1 + width;
  int32_t one_vector_end = 0, two_vector_end = 0;
  // Only whole groups are planned; the last width % lanes columns belong to none.
  for (int32_t g = 0; g < width / lanes; ++g) {
    const int32_t* x0 = taps->x0 + g * lanes;
    const int32_t* x1 = taps->x1 + g * lanes;
    int32_t base = x0[0], last0 = x0[0], last1 = x1[0];
    for (int32_t i = 1; i < lanes; ++i) {
      if (x0[i] < base) base = x0[i];
      if (x0[i] > last0) last0 = x0[i];
      if (x1[i] > last1) last1 = x1[i];
    }
    // The x1 taps come from the vectors loaded one pixel further on; vectors must end within the row.
    const int64_t span0 = static_cast<int64_t>(last0) - base, span1 = static_cast<int64_t>(last1) - base;
    int32_t kind = 0;
    // Example with four lanes: x0 = 10,10,11,11 and x1 = 11,11,12,12 give base 10, span0 1 and
    // span1 2. With src_width of at least 15 the group is kind 1, with rel0 and rel1 both 0,0,1,1.
    if (span0 < lanes && span1 <= lanes && static_cast<int64_t>(base) + lanes + 1 <= src_width) {
      kind = 1;
    } else if (span0 < 2 * lanes && span1 <= 2 * lanes && static_cast<int64_t>(base) + 2 * lanes + 1 <= src_width) {
      kind = 2;
    }
    // A column of one tap at the base (x1 = x0 = base) takes the x1 pixel of index -1, which its weight of 0
    // leaves out; taps out of order are taken pixel by pixel.
    for (int32_t i = 0; i < lanes; ++i) {
      if (x1[i] < x0[i]) kind = 0;
    }
    groups[2 * g] = base;
    // A negative base is never loaded as a vector.
    groups[2 * g + 1] = base >= 0 ? kind : 0;
    // one_vector_end grows only over an unbroken run of kind 1 from column 0, and two_vector_end
    // over the kind-2 run just after it. Kinds 1,1,2,1 at four lanes give 8 and 12.
    if (groups[2 * g + 1] == 1 && one_vector_end == g * lanes) one_vector_end += lanes;
    if (two_vector_end < one_vector_end) two_vector_end = one_vector_end;
    if (groups[2 * g + 1] == 2 && two_vector_end == g * lanes) two_vector_end += lanes;
    for (int32_t i = 0; i < lanes; ++i) {
      rel0[g * lanes + i] = PlannedPlace(x0[i] - base, lanes);
      // The x1 vectors load from base + 1, hence the extra minus one.
      rel1[g * lanes + i] = PlannedPlace(x1[i] - base - 1, lanes);
    }
  }
  taps->group_lanes = lanes;
  taps->one_vector_end = one_vector_end;
  taps->two_vector_end = two_vector_end;
  taps->groups = groups;
  taps->rel0 = rel0;
  taps->rel1 = rel1;
  taps->q16 = nullptr;
  taps->r16 = nullptr;
  // Without weights no 16-bit split is made, and q16 stays null.
  if (!taps->w0 || !taps->w1) return;
  // Weights of 65536 (one tap of full weight, as at the ends of enlarged rows) are left to the kernels' 32-bit
  // lanes: the columns between the last such column of the first half and the first of the second half.
  int32_t narrow_begin = 0, narrow_end = width / 4 * 4;
  for (int32_t c = 0; c < width; ++c) {
    // Weights from 0 to 65535 fit the split in 16 bits (65535 / 255 = 257, remainder under 255).
    if (taps->w0[c] >= 0 && taps->w0[c] <= 65535 && taps->w1[c] >= 0 && taps->w1[c] <= 65535) continue;
    if (c < width / 2) {
      // A wide weight in the first half moves the start past its block, and one in the second half
      // moves the end to its block's start. Example, width 16: a wide weight at column 0 gives
      // begin 4, and one at column 15 gives end 12.
      narrow_begin = (c + 4) / 4 * 4;
    } else if (c / 4 * 4 < narrow_end) {
      narrow_end = c / 4 * 4;
    }
  }
  if (narrow_begin >= narrow_end) return;
  // q16 follows the groups in storage, and r16 follows q16. For the block at column c, w0's splits
  // go to [2c, 2c + 3] and w1's to [2c + 4, 2c + 7].
  uint16_t* q16 = reinterpret_cast<uint16_t*>(groups + 2 * (width / lanes));
  uint16_t* r16 = q16 + 2 * static_cast<size_t>(width);
  for (int32_t c = narrow_begin; c < narrow_end; c += 4) {
    for (int32_t i = 0; i < 4; ++i) {
      q16[2 * c + i] = static_cast<uint16_t>(taps->w0[c + i] / 255);
      r16[2 * c + i] = static_cast<uint16_t>(taps->w0[c + i] % 255);
      q16[2 * c + 4 + i] = static_cast<uint16_t>(taps->w1[c + i] / 255);
      r16[2 * c + 4 + i] = static_cast<uint16_t>(taps->w1[c + i] % 255);
    }
  }
  taps->q16 = q16;
  taps->r16 = r16;
  taps->narrow_begin = narrow_begin;
  taps->narrow_end = narrow_end;
}

// The vector kernels take their leftover columns and bytes through this table.
const TV_StretchKernels* TV_StretchKernelsPlain() { return &kPlain; }

const TV_StretchKernels& TV_GetStretchKernels() {
  // AVX-512 is checked by feature before the active ISA. For the other cases a null table falls
  // through to the next narrower set, ending at the plain kernels.
  if (TV_IsaAllows(TV_CpuFeature::Avx512Bw)) return *TV_StretchKernelsAvx512();
  switch (TV_ActiveIsa()) {
    case TV_Isa::Avx2:
      if (const TV_StretchKernels* k = TV_StretchKernelsAvx2()) return *k;
      [[fallthrough]];
    case TV_Isa::Sse41:
      if (const TV_StretchKernels* k = TV_StretchKernelsSse41()) return *k;
      [[fallthrough]];
    default:
      return kPlain;
  }
}

// Returns the setting before the exchange.
bool TV_SetStretchGeneralForTesting(bool general) { return g_general.exchange(general); }

bool TV_StretchGeneralForTesting() { return g_general.load(std::memory_order_relaxed); }
