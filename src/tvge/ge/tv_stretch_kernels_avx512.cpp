// The stretch kernels in 64-byte vectors (AVX-512 F and BW), sixteen pixels a vector.
#define TV_STRETCH_KERNELS_WIDE 2
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsAvx512() { return StretchSimd::Table(); }
