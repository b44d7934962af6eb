// Word-array arithmetic beneath the big integer and Montgomery arithmetic. Arrays hold 32-bit words, least
// significant first; intermediates are 64-bit. A "double word" is two words read as one 64-bit value. Sizes
// are word counts; the half-product routines need even power-of-two sizes of at least 2.
#ifndef TDRM_PKI_ALGORITHM_H
#define TDRM_PKI_ALGORITHM_H

#include <cstdint>

typedef uint32_t TV_DWORD;
typedef uint64_t TV_DDWORD;

#define DWORD_BITS 32

// Plain fills, copies and comparisons.
void SetWords(TV_DWORD* r, TV_DWORD value, int n);
void CopyWords(TV_DWORD* r, const TV_DWORD* a, int n);
// -1, 0 or 1 as A is below, equal to or above B (n words each).
int CompareWords(const TV_DWORD* a, const TV_DWORD* b, int n);
// Index of the highest non-zero word + 1 (0 when all n words are zero).
int CountWords(const TV_DWORD* a, int n);
// The same, rounded up to an even count; n must be even.
int CountWordsEven(const TV_DWORD* a, int n);
int BitPrecision(TV_DWORD w);

// R = A + B, R = A - B over n words (R may alias A or B); the carry or borrow out (0 or 1).
TV_DWORD AddWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b, int n);
TV_DWORD SubtractWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b, int n);
// Adds or subtracts one word, propagating through n words in place; the carry or borrow out.
TV_DWORD IncrementWords(TV_DWORD* a, int n, TV_DWORD by = 1);
TV_DWORD DecrementWords(TV_DWORD* a, int n, TV_DWORD by = 1);
// A = -A modulo 2^(32 n): decrement by one, then complement every word.
void NegateWords(TV_DWORD* a, int n);

// R (na + nb words, not aliasing A or B) = A * B; zero lengths leave R untouched.
void MultiplyWords(TV_DWORD* r, const TV_DWORD* a, int na, const TV_DWORD* b, int nb);
// R = A * w over n words; returns the top (carry) word.
TV_DWORD MultiplyWordsByWord(TV_DWORD* r, const TV_DWORD* a, int n, TV_DWORD w);

// Shifts in place. By bits: 0 <= bits < 32 (asserted), returning the bits shifted out (aligned to the word
// they would enter). By words: zero-filling.
TV_DWORD ShiftWordsLeftByBits(TV_DWORD* a, int n, unsigned bits);
TV_DWORD ShiftWordsRightByBits(TV_DWORD* a, int n, unsigned bits);
void ShiftWordsUpByWords(TV_DWORD* a, int n, int shiftWords);
void ShiftWordsDownByWords(TV_DWORD* a, int n, int shiftWords);

// Long division of magnitudes: Q (na - nb + 1 words) and R (nb words) of A (na words) by B (nb words, top
// word non-zero, nb <= na). The workspace holds na + nb + 1 words.
void DivideWords(TV_DWORD* q, TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* a, int na, const TV_DWORD* b,
                 int nb);

// Double-word products.
void MultiplyDoubleWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b);
TV_DWORD MultiplyAddDoubleWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b);
void MultiplyDoubleWordsLow(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b);
void MultiplyAddDoubleWordsLow(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b);
// The inverse of an odd double word modulo 2^64.
TV_DDWORD InvertOddDoubleWord(TV_DDWORD a);

// Half products of two n-word arrays: the low n words; the high n words given the product's low n words L.
// The workspace of MultiplyTopWords holds 2n words.
void MultiplyBottomWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* a, const TV_DWORD* b, int n);
void MultiplyTopWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* l, const TV_DWORD* a,
                      const TV_DWORD* b, int n);

// R (n words) = T * 2^(-32 n) mod M for a 2n-word T below M * 2^(32 n); U = M^-1 mod 2^(32 n); the workspace
// holds 3n words.
void MontgomeryReduceWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* t, const TV_DWORD* m,
                           const TV_DWORD* u, int n);

// R (n words) = A^-1 mod 2^(32 n) for an odd n-word A; false when a workspace cannot be allocated.
bool InverseModPowerOfTwoWords(TV_DWORD* r, const TV_DWORD* a, int n);

// Kaliski's almost inverse: R = A^-1 * 2^k mod M and returns k, or 0 with R zeroed when A has no inverse.
// M is odd, n words (n even), A has na <= n words and is below M. The workspace holds 4n words.
unsigned AlmostInverseWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* a, int na, const TV_DWORD* m,
                            int n);
// R = A / 2^k mod M (M odd, n words).
void DivideByPowerOfTwoMod(TV_DWORD* r, const TV_DWORD* a, unsigned k, const TV_DWORD* m, int n);

#endif  // TDRM_PKI_ALGORITHM_H
