// The row kernels with SSE4.1: sixteen mask bytes and four pixels at a time.
#include "gdi_mask_rows_simd.h"

const gdi::MaskRowKernels gdi::kMaskRowsSse41 = {MaskRunsOf<MaskLanes16>, PaintMask32Of<MaskLanes16>};
