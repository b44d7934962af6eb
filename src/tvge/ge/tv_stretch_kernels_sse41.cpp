// The stretch kernels in 16-byte vectors (SSE4.1), four pixels a vector.
#define TV_STRETCH_KERNELS_WIDE 0
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsSse41() { return StretchSimd::Table(); }
