// The stretch kernels in 32-byte vectors (AVX2), eight pixels a vector.
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsAvx2() { return StretchSimd<TVHAL_Vec256>::Table(); }
