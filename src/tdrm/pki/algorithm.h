// Word-array arithmetic beneath the big integer and Montgomery arithmetic. Arrays hold 64-bit words (limbs),
// least significant first; products and quotients use 128-bit intermediates. Sizes are word counts. Unless a
// routine says otherwise, its result may not overlap its operands.
#ifndef TDRM_PKI_ALGORITHM_H
#define TDRM_PKI_ALGORITHM_H

#include <cstdint>

// The 32-bit word of the integer's public view and the 64-bit double word it is stored in.
typedef uint32_t TV_DWORD;
typedef uint64_t TV_DDWORD;

// The unit of every array below.
typedef uint64_t TV_Limb;
constexpr int kLimbBits = 64;

// Plain fills, copies and comparisons. CopyWords allows r == a.
void SetWords(TV_Limb* r, TV_Limb value, int n);
void CopyWords(TV_Limb* r, const TV_Limb* a, int n);
// -1, 0 or 1 as A is below, equal to or above B (n words each).
int CompareWords(const TV_Limb* a, const TV_Limb* b, int n);
// Index of the highest non-zero word + 1 (0 when all n words are zero).
int CountWords(const TV_Limb* a, int n);
// Bits up to and including the highest set bit (0 for 0); trailing zero bits of a non-zero word.
int BitPrecision(TV_Limb w);
int TrailingZeroBits(TV_Limb w);

// R = A + B, R = A - B over n words (R may be A or B); the carry or borrow out (0 or 1).
TV_Limb AddWords(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, int n);
TV_Limb SubtractWords(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, int n);
// Adds or subtracts one word, propagating through n words in place; the carry or borrow out.
TV_Limb IncrementWords(TV_Limb* a, int n, TV_Limb by = 1);
TV_Limb DecrementWords(TV_Limb* a, int n, TV_Limb by = 1);

// R (na + nb words) = A * B; zero lengths leave R untouched.
void MultiplyWords(TV_Limb* r, const TV_Limb* a, int na, const TV_Limb* b, int nb);
// R = A * w over n words (R may be A); returns the top (carry) word.
TV_Limb MultiplyWordsByWord(TV_Limb* r, const TV_Limb* a, int n, TV_Limb w);
// R += A * w over n words; returns the carry word out of the top.
TV_Limb MultiplyAddWords(TV_Limb* r, const TV_Limb* a, int n, TV_Limb w);

// Shifts in place. By bits: 0 <= bits < 64 (asserted), returning the bits shifted out (aligned to the word they
// would enter). By words: zero-filling.
TV_Limb ShiftWordsLeftByBits(TV_Limb* a, int n, unsigned bits);
TV_Limb ShiftWordsRightByBits(TV_Limb* a, int n, unsigned bits);
void ShiftWordsUpByWords(TV_Limb* a, int n, int shiftWords);
void ShiftWordsDownByWords(TV_Limb* a, int n, int shiftWords);

// The quotient of the 128-bit value hi:lo by d, for hi < d; the remainder through *remainder.
TV_Limb DivideDoubleWord(TV_Limb hi, TV_Limb lo, TV_Limb d, TV_Limb* remainder);

// Long division of magnitudes: Q (na - nb + 1 words) and R (nb words) of A (na words) by B (nb words, top word
// non-zero, nb <= na). The workspace holds na + nb + 1 words.
void DivideWords(TV_Limb* q, TV_Limb* r, TV_Limb* workspace, const TV_Limb* a, int na, const TV_Limb* b, int nb);

// The inverse of an odd double word modulo 2^64 (asserted odd).
TV_DDWORD InvertOddDoubleWord(TV_DDWORD a);

// Kaliski's almost inverse: R = A^-1 * 2^k mod M and returns k, or 0 with R zeroed when A has no inverse. M is odd,
// n words; A has na <= n words and is below M. The workspace holds 4n words.
unsigned AlmostInverseWords(TV_Limb* r, TV_Limb* workspace, const TV_Limb* a, int na, const TV_Limb* m, int n);
// R = A / 2^k mod M for A below an odd M of n words (R may be A). The workspace holds n + 1 words.
void DivideByPowerOfTwoMod(TV_Limb* r, TV_Limb* workspace, const TV_Limb* a, unsigned k, const TV_Limb* m, int n);

#endif  // TDRM_PKI_ALGORITHM_H
