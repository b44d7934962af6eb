// The Montgomery products beneath the modular exponentiation: for an odd modulus M of n 64-bit words and
// R = 2^(64 n), values below M are multiplied and squared into a b / R mod M, and a 2n-word T below M R is reduced
// into T / R mod M. Every version gives the same words: one plain version states the arithmetic, and a faster
// version for processors with the BMI2 and ADX instructions (x86-64) is picked once at run time.
//
// Exponentiations may instead run in radix 2^52, where processors with the AVX-512 IFMA instructions multiply
// eight 52-bit limbs at once: there the product is the almost Montgomery product (below 2M rather than below M),
// again with one plain version and one for those processors giving the same words.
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

// Which version runs: the plain one, the one for BMI2 and ADX, or that one with the radix-2^52 exponentiation on
// AVX-512 IFMA.
enum class MontgomeryLevel : int32_t { Plain = 0, Adx = 1, Ifma = 2 };

// What the processor offers; the active level is what the instruction-set choice allows of it (tvisa/tv_isa.h):
// the plain level keeps the plain version, the SSE4.1 and AVX2 levels stop at the BMI2/ADX one.
MontgomeryLevel MontgomeryMachineLevel();
MontgomeryLevel MontgomeryActiveLevel();

// The products for an n-word modulus at the active level.
MontgomeryKernels MontgomeryKernelsFor(int n);
// The same at a given level (capped at the machine's).
MontgomeryKernels MontgomeryKernelsAt(MontgomeryLevel level, int n);

// T (2n words, destroyed) / R mod M into r (n words), for T below M R.
void MontgomeryReduceWords(TV_Limb* r, TV_Limb* t, const TV_Limb* m, TV_Limb minv, int n);

// The BMI2/ADX versions, for sizes of 4 words and more that are multiples of 4 (x86-64 only); the plain ones
// serve every other size.
void MontgomeryMultiplyAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
                           TV_Limb* scratch);
void MontgomerySquareAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch);

// Radix 2^52: a value of L limbs (L a multiple of 8) holds 52 bits in each 64-bit word, the top 12 bits clear.
// For an odd M with 4 M <= 2^(52 L) and a, b below 2M, the almost Montgomery product is
// (a b + Q M) / 2^(52 L) with Q = -a b M^-1 mod 2^(52 L): congruent to a b 2^(-52 L) and below 2M, so that
// products may be chained without a final subtraction. `k0` is -M^-1 mod 2^52; r may be a or b.
typedef void (*AlmostMontgomeryFn)(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0,
                                   int limbs);
constexpr int kRadix52Bits = 52;
constexpr TV_Limb kRadix52Mask = (TV_Limb{1} << kRadix52Bits) - 1;
// The limbs for values of n 64-bit words (4 M <= 2^(52 L) for any M below 2^(64 n)).
inline int Radix52Limbs(int n) { return ((64 * n + 2 + kRadix52Bits - 1) / kRadix52Bits + 7) / 8 * 8; }
// The almost Montgomery product at a level (the IFMA one at that level, the plain one below it), for L of 8 to 80
// limbs (moduli of up to 4096 bits); null for other sizes.
AlmostMontgomeryFn AlmostMontgomeryAt(MontgomeryLevel level, int limbs);
// n 64-bit words into L limbs of 52 bits (the value must fit), and L limbs (each below 2^52) into n words (the
// value must fit).
void ToRadix52(TV_Limb* r, int limbs, const TV_Limb* a, int n);
void FromRadix52(TV_Limb* r, int n, const TV_Limb* a, int limbs);

// The two versions, for L of 8 to 80 limbs; the IFMA one on x86-64 processors that have AVX-512 IFMA only.
void AlmostMontgomeryMultiplyPlain(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0,
                                   int limbs);
void AlmostMontgomeryMultiplyIfma(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0,
                                  int limbs);

#endif  // TDRM_PKI_MONTGOMERY_KERNELS_H
