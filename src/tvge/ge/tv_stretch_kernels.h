// Row kernels of the stretch engine for weight tables of at most two taps per pixel (nearest and linear
// interpolation) and of three or four (area averaging when shrinking up to about three times): the same bytes as the
// engine's general per-tap loops, several pixels per vector. One plain version states the arithmetic; the SSE4.1, AVX2
// and AVX-512 versions give identical bytes and are chosen at run time.
#ifndef TVGE_GE_TV_STRETCH_KERNELS_H
#define TVGE_GE_TV_STRETCH_KERNELS_H

#include <cstddef>
#include <cstdint>

// The horizontal taps of a row, one entry per destination column: source pixels x0 and x1 with weights w0 and
// w1 (16.16, 0 to 65536). A one-tap column has x1 = x0 and w1 = 0. qr0 and qr1 hold each weight split for
// the alpha kernels: w / 255 in the low 16 bits, w % 255 in the high 16 bits. `ordered` says that x0 and x1
// never decrease, or never increase, from column to column, so that a run of columns takes its pixels from
// between the pixels of its end columns.
//
// Columns whose weights add up to 65536 weigh a byte pair (a, b) as w0 a + w1 b = 65536 a + w1 (b - a), which is
// also 65536 b + (w1 - 65536) (b - a): the byte is a plus the high half of (b - a) times w1 when w1 is below
// 32768, else b plus the high half of (b - a) times w1 - 65536, the signed 16-bit reading of w1's low half.
// `near` holds that low half in both 16-bit halves; `sel` is 0 when the byte starts from tap 0, -1 when it
// starts from tap 1 (w1 from 32768 on), and 1 for a column whose weights do not add up to 65536; `unit` says
// that no column has sel 1. Null when not made (the kernels then weigh every column in 32 bits).
struct TV_StretchTaps {
  const int32_t* x0;
  const int32_t* x1;
  const int32_t* w0;
  const int32_t* w1;
  const uint32_t* qr0;
  const uint32_t* qr1;
  bool ordered;
  const uint32_t* near;
  const int32_t* sel;
  bool unit;
  // Tables of three or four taps: `count` taps a column (0 for tables of at most two), tap k of column c being
  // pixel xn[k][c] with weight wn[k][c] (split in qrn[k][c] as qr0 is). A column of fewer taps repeats its last
  // pixel with weight 0. The taps of a column are neighbours, x0 the leftmost.
  int32_t count;
  const int32_t* xn[4];
  const int32_t* wn[4];
  const uint32_t* qrn[4];
  // Groups of `group_lanes` columns from column 0, planned by TV_PlanStretchGroups for kernels of that many
  // lanes (0: none planned): group g takes its pixels from source pixel base = groups[2 g] on, and
  // groups[2 g + 1] says how: 1, one vector from there for the x0 taps and one from the pixel after it for the
  // x1 taps; 2, two vectors from each; 0, pixel by pixel (taps too far apart, or too near the row's end). rel0
  // and rel1 hold the place i of each column's pixel in those vectors (x0 - base and x1 - base - 1): as i itself,
  // or, for groups of four lanes, as the byte shuffle that takes the pixel, 0x04040404 i + 0x03020100.
  int32_t group_lanes;
  // The columns before this one are all in groups of kind 1 (as when enlarging), and those from it to
  // two_vector_end all in groups of kind 2 (as when shrinking), which the kernels' loops take without asking each
  // group its kind.
  int32_t one_vector_end;
  int32_t two_vector_end;
  const int32_t* groups;
  const int32_t* rel0;
  const int32_t* rel1;
  // The weights w0 and w1 split as qr0 and qr1 are, in 16 bits, four columns at a time: columns 4 b to 4 b + 3 have
  // their w0 / 255 at q16[8 b] to q16[8 b + 3] and their w1 / 255 at q16[8 b + 4] to q16[8 b + 7], the remainders
  // likewise in r16. Planned with the groups, for the columns from narrow_begin to narrow_end (multiples of 4, as
  // far as every weight between them is below 65536; null when there are none).
  const uint16_t* q16;
  const uint16_t* r16;
  int32_t narrow_begin;
  int32_t narrow_end;
};

// Taps of one or two a column over the given columns and weights (qr0 and qr1 their splits), with nothing else
// made yet.
TV_StretchTaps TV_TwoTapColumns(const int32_t* x0, const int32_t* x1, const int32_t* w0, const int32_t* w1,
                                const uint32_t* qr0, const uint32_t* qr1, bool ordered);

// The int32_t values TV_PlanStretchGroups may fill for `width` columns in groups of `lanes`.
size_t TV_StretchGroupStorage(int32_t width, int32_t lanes);

// Plans the x0 and x1 taps (x1 = x0 for a column of one tap, else x1 > x0) and, where taps->w0 and w1 are given,
// the weights of columns [0, width) in groups of `lanes` for rows of `src_width` pixels, in `storage`; lanes below 2
// plan nothing.
void TV_PlanStretchGroups(TV_StretchTaps* taps, int32_t width, int32_t src_width, int32_t lanes, int32_t* storage);

// Horizontal kernels write destination columns [begin, end) of a row; `dest` is the row's first column.
// `src_width` is the source row's pixel count: no byte past its last pixel is read.
using TV_StretchHorzFn = void (*)(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& taps,
                                  int32_t begin, int32_t end);

// Vertical kernels: dest = rows 0 and 1 weighted by w0 and w1, `count` bytes or pixels.
using TV_StretchVertFn = void (*)(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1,
                                  size_t count);

// The vertical kernels of premultiplied ARGB rows: as TV_StretchVertFn, a pixel whose alpha sum is 0 taking its
// colour bytes from `prev` (the row made before; it may be `dest` itself).
using TV_StretchVertArgbFn = void (*)(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1,
                                      int32_t w0, int32_t w1, size_t count);

// A destination row of ARGB nearest columns from a source row, as horz_argb_nearest and then vert_argb_nearest
// in place would make it, in one pass; `prev` is the row made before (clear pixels keep its colour bytes).
using TV_StretchNearestRowFn = void (*)(uint8_t* dest, const uint8_t* prev, const uint8_t* src, int32_t src_width,
                                        const TV_StretchTaps& taps, int32_t width);

// Vertical kernels of three or four taps: dest = rows[k] weighted by weights[k] for k < n (1 <= n <= 4), as
// the two-tap kernels of the same name; `prev` serves the ARGB kernel only.
using TV_StretchVertTapsFn = void (*)(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows,
                                      const int32_t* weights, int32_t n, size_t count);

struct TV_StretchKernels {
  // Pixels a vector of these kernels (1 for the plain ones), the group size of the taps they are planned for.
  int32_t lanes;
  // 32-bit pixels with alpha in byte 3: the colour weighted by alpha x weight / 255 (premultiplied), byte 3 the
  // alpha sum as a byte.
  TV_StretchHorzFn horz_argb;
  // The same with every column of one tap of weight 65536.
  TV_StretchHorzFn horz_argb_nearest;
  // 32-bit pixels, all four bytes weighted.
  TV_StretchHorzFn horz_bytes4;
  TV_StretchHorzFn horz_bytes4_nearest;
  // 24-bit pixels.
  TV_StretchHorzFn horz_rgb24;
  // 8-bit pixels.
  TV_StretchHorzFn horz_gray;
  // Each byte: the weighted sum >> 16, saturated to 0..255 (`count` bytes).
  TV_StretchVertFn vert_bytes;
  // As vert_bytes over 32-bit pixels whose byte 3 is then set to 0xFF (`count` pixels).
  TV_StretchVertFn vert_rgb32;
  // 32-bit premultiplied pixels with alpha in byte 3 (`count` pixels): the alpha sum's byte into byte 3 and the
  // colour divided by the alpha sum (sum x 255 / alpha sum, saturated); a pixel whose alpha sum is 0 keeps the
  // colour bytes of `prev`.
  TV_StretchVertArgbFn vert_argb;
  // vert_argb for one row of weight 65536 (w0 = 65536, w1 = 0): the colour is c x 255 / alpha, by the
  // reciprocal table.
  TV_StretchVertArgbFn vert_argb_nearest;
  TV_StretchNearestRowFn argb_nearest_row;
  // The horizontal kernels above for tables of three or four taps (TV_StretchTaps::count).
  TV_StretchHorzFn horz_argb_taps;
  TV_StretchHorzFn horz_bytes4_taps;
  TV_StretchHorzFn horz_rgb24_taps;
  TV_StretchHorzFn horz_gray_taps;
  // vert_bytes, vert_rgb32 and vert_argb over up to four rows.
  TV_StretchVertTapsFn vert_bytes_taps;
  TV_StretchVertTapsFn vert_rgb32_taps;
  TV_StretchVertTapsFn vert_argb_taps;
};

// The kernels of the active instruction set (refreshed when it changes).
const TV_StretchKernels& TV_GetStretchKernels();

// Each instruction set's table, to be asked for only on a processor that has the set.
const TV_StretchKernels* TV_StretchKernelsPlain();
const TV_StretchKernels* TV_StretchKernelsSse41();
const TV_StretchKernels* TV_StretchKernelsAvx2();
const TV_StretchKernels* TV_StretchKernelsAvx512();

// Tests only: true makes the stretch engine run its general per-tap loops over a whole intermediate image, the
// reference the kernels are compared with. Returns the previous setting.
bool TV_SetStretchGeneralForTesting(bool general);
bool TV_StretchGeneralForTesting();

#endif  // TVGE_GE_TV_STRETCH_KERNELS_H
