// The row kernels with SSE4.1: sixteen mask bytes and four pixels at a time.
#include "gdi_mask_rows_simd.h"

namespace gdi {

int MaskRunsSse41(uint8_t* mask, int count, int32_t* bounds) { return MaskRunsOf<MaskLanes16>(mask, count, bounds); }

void PaintMask32Sse41(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                      uint32_t pixel) {
  PaintMask32Of<MaskLanes16>(mask, maskStride, count, rows, out, outStride, pixel);
}

}  // namespace gdi
