// The stretch kernels in 32-byte vectors (AVX2), eight pixels a vector.
#define TV_STRETCH_KERNELS_WIDE 1
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsAvx2() { return StretchSimd::Table(); }
