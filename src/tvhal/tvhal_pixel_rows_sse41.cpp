// The pixel-row kernels in 16-byte vectors (SSE4.1).
#define TVHAL_PIXEL_ROWS_WIDE 0
#include "tvhal/tvhal_pixel_rows_kernels.h"

const TVHAL_PixelRowKernels& TVHAL_PixelRowsSse41() { return kKernels; }
