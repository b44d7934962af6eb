// Test-only seam: puts a creator into the factory's table so that tests can see which kinds the engine asks for
// and drive their own compositors. Production code never calls it.
#ifndef TVHAL_TVHAL_SIMDCOMP_TESTING_H
#define TVHAL_TVHAL_SIMDCOMP_TESTING_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

typedef CTVHAL_SIMDContext* (*TVHAL_SIMDComp_Creator)(int32_t blendType);

// Installs creator (null empties the entry) for a kind of 1..62 other than 8 and returns the creator it replaces;
// other kinds are left alone and give null.
TVHAL_SIMDComp_Creator TVHAL_SIMDComp_Testing_SetCreator(int32_t kind, TVHAL_SIMDComp_Creator creator);

#endif  // TVHAL_TVHAL_SIMDCOMP_TESTING_H
