// The Montgomery products beneath the modular exponentiation: for an odd modulus M of n 64-bit words and
// R = 2^(64 n), values below M are multiplied and squared into a b / R mod M, and a 2n-word T below M R is reduced
// into T / R mod M. Every version gives the same words: one plain version states the arithmetic, and a faster
// version for processors with the BMI2 and ADX instructions (x86-64) is picked once at run time.
#ifndef TDRM_PKI_MONTGOMERY_KERNELS_H
#define TDRM_PKI_MONTGOMERY_KERNELS_H

#include <cstdint>

#include "tdrm/pki/algorithm.h"

// Words of scratch space that the products below need for an n-word modulus.
inline int MontgomeryScratchWords(int n) { return 2 * n + 2; }

// r = a b / R mod M for a, b below M, all n words; r may be a or b. `minv` is -M^-1 mod 2^64.
typedef void (*MontgomeryMultiplyFn)(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv,
                                     int n, TV_Limb* scratch);
// r = a a / R mod M for a below M; r may be a.
typedef void (*MontgomerySquareFn)(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n,
                                   TV_Limb* scratch);

struct MontgomeryKernels {
  MontgomeryMultiplyFn multiply;
  MontgomerySquareFn square;
};

// Which version runs: the plain one, or the one for BMI2 and ADX.
enum class MontgomeryLevel : int32_t { Plain = 0, Adx = 1 };

// What the processor offers; the active level is that, capped by the setting TV_SIMD_LEVEL=plain and by a test.
MontgomeryLevel MontgomeryMachineLevel();
MontgomeryLevel MontgomeryActiveLevel();
// Tests only: makes `level` (capped at the machine's) the active one and returns the previous one.
MontgomeryLevel MontgomerySetLevelForTesting(MontgomeryLevel level);

// The products for an n-word modulus at the active level.
MontgomeryKernels MontgomeryKernelsFor(int n);
// The same at a given level (capped at the machine's).
MontgomeryKernels MontgomeryKernelsAt(MontgomeryLevel level, int n);

// T (2n words, destroyed) / R mod M into r (n words), for T below M R.
void MontgomeryReduceWords(TV_Limb* r, TV_Limb* t, const TV_Limb* m, TV_Limb minv, int n);

// The BMI2/ADX versions, for sizes of 4 words and more that are multiples of 4 (x86-64 only); the plain ones
// serve every other size.
bool MontgomeryAdxAvailable();
void MontgomeryMultiplyAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
                           TV_Limb* scratch);
void MontgomerySquareAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch);

#endif  // TDRM_PKI_MONTGOMERY_KERNELS_H
