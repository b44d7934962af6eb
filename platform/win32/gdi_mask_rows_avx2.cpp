// The row kernels with AVX2: thirty-two mask bytes and eight pixels at a time.
#include "gdi_mask_rows_simd.h"

namespace gdi {

int MaskRunsAvx2(uint8_t* mask, int count, int32_t* bounds) { return MaskRunsOf<MaskLanes32>(mask, count, bounds); }

void PaintMask32Avx2(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                     uint32_t pixel) {
  PaintMask32Of<MaskLanes32>(mask, maskStride, count, rows, out, outStride, pixel);
}

}  // namespace gdi
