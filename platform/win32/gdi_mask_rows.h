// The row kernels behind path fills: the covered runs of a row of an 8-bit coverage mask, and the painting of
// the covered pixels of 32-bit rows. Each has a plain version that states what it does and faster SSE4.1 and AVX2
// versions (in gdi_mask_rows_sse41.cpp and gdi_mask_rows_avx2.cpp, compiled for that instruction set alone) that give
// the same results; each call takes those of the active instruction set (tvisa/tv_isa.h).
#ifndef TV_PLATFORM_WIN32_GDI_MASK_ROWS_H
#define TV_PLATFORM_WIN32_GDI_MASK_ROWS_H

#include <cstddef>
#include <cstdint>

#include "tvisa/tv_isa.h"

namespace gdi {

// Mask rows are read in blocks of this many bytes: a row's memory reaches to the next multiple of it. The kernels
// clear a row up to there; bytes past its pixels are never painted.
constexpr int kMaskBlock = 32;
inline size_t MaskStride(int width) {
  return (static_cast<size_t>(width) + (kMaskBlock - 1)) & ~static_cast<size_t>(kMaskBlock - 1);
}

struct MaskRowKernels {
  // Finds the runs of nonzero bytes among the first `count` bytes of a mask row (laid out as above), left to
  // right, writes each as its first and its end index into `bounds` (room for count + 1 values), clears the row,
  // and returns the number of runs.
  int (*runs)(uint8_t* mask, int count, int32_t* bounds);
  // Over `rows` rows of `count` pixels, writes `pixel` into each 32-bit pixel whose mask byte is nonzero and clears
  // the rows. Mask rows (laid out as above) lie `maskStride` bytes apart, pixel rows `outStride` bytes apart.
  void (*paint32)(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                  uint32_t pixel);
};

// The kernels in use.
const MaskRowKernels& MaskRows();
// The kernels of a level (Plain, Sse41 or Avx2), or null when the processor lacks it (tests compare every level).
const MaskRowKernels* MaskRowsAt(TV_Isa level);

// The kernels of each level, each defined in the source of its instruction set.
extern const MaskRowKernels kMaskRowsPlain;
extern const MaskRowKernels kMaskRowsSse41;
extern const MaskRowKernels kMaskRowsAvx2;

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_MASK_ROWS_H
