// The row kernels with AVX2: thirty-two mask bytes and eight pixels at a time.
#include "gdi_mask_rows_simd.h"

const gdi::MaskRowKernels gdi::kMaskRowsAvx2 = {MaskRunsOf<MaskLanes32>, PaintMask32Of<MaskLanes32>};
