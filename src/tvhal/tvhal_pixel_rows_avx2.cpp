// The pixel-row kernels in 32-byte vectors (AVX2).
#define TVHAL_PIXEL_ROWS_WIDE 1
#include "tvhal/tvhal_pixel_rows_kernels.h"

const TVHAL_PixelRowKernels& TVHAL_PixelRowsAvx2() { return kKernels; }
