// The stretch kernels in 64-byte vectors (AVX-512 F and BW), sixteen pixels a vector.
//
// g++'s own 512-bit intrinsics start their results from a deliberately undefined vector, which it then reports as
// read before being set; the report is silenced for those headers alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#define TV_STRETCH_KERNELS_WIDE 2
#include "tvge/ge/tv_stretch_kernels_simd.h"

const TV_StretchKernels* TV_StretchKernelsAvx512() { return StretchSimd::Table(); }
