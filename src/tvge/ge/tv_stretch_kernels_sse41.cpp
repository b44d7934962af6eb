// The stretch kernels in 16-byte vectors (SSE4.1), four pixels a vector.
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsSse41() { return StretchSimd<TVHAL_Vec128>::Table(); }
