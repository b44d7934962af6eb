// The almost Montgomery product in radix 2^52 for x86-64 processors with the AVX-512 IFMA instructions: VPMADD52LUQ
// and VPMADD52HUQ add the low and the high 52 bits of eight 52 x 52-bit products into eight 64-bit lanes at once.
// The accumulator is a row of lanes, one per limb, in registers. For each limb b_i of b: the low halves of a b_i
// and q M are added, the lowest lane (now a multiple of 2^52) leaves as a carry, every lane moves down one, and the
// high halves are added. The lanes have 12 bits of room, enough for the four additions per row over 80 rows, and
// the carries between lanes are settled once at the end. The lowest lane, on which the choice of q waits, is
// followed in a general register alongside.
#include "tdrm/pki/montgomery_kernels.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

namespace {

// The lowest lane. (Moved out with an instruction of its own: GCC's casts between vector widths warn, wrongly,
// that they read undefined lanes.)
inline TV_Limb LowestLane(__m512i x) {
  TV_Limb low;
  __asm__("vmovq %x1, %0" : "=r"(low) : "v"(x));
  return low;
}

// Every lane of the pair hi:lo moved down one, the lowest lane of hi entering the top.
inline __m512i ShiftDown(__m512i hi, __m512i lo) { return _mm512_maskz_alignr_epi64(0xFF, hi, lo, 1); }

template <int V>
void AlmostMultiply(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0) {
  constexpr int L = 8 * V;
  const __m512i zero = _mm512_setzero_si512();
  __m512i A[V], M[V], X[V];
#pragma GCC unroll 16
  for (int k = 0; k < V; ++k) {
    A[k] = _mm512_loadu_si512(a + 8 * k);
    M[k] = _mm512_loadu_si512(m + 8 * k);
    X[k] = zero;
  }
  const TV_Limb a0 = a[0], m0 = m[0];
  // What the lowest lane carries into the next, not yet in the vector lanes.
  TV_Limb carry = 0;
  for (int i = 0; i < L; ++i) {
    const TV_Limb bi = b[i];
    const __m512i bv = _mm512_set1_epi64(static_cast<long long>(bi));
    // The lowest lane after the low half of a_0 b_i: q makes it a multiple of 2^52.
    const TV_Limb x0 = LowestLane(X[0]);
    const TV_Limb t = x0 + carry + ((a0 * bi) & kRadix52Mask);
    const TV_Limb q = (t * k0) & kRadix52Mask;
    carry = (t + ((q * m0) & kRadix52Mask)) >> kRadix52Bits;
    const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) X[k] = _mm512_madd52lo_epu64(X[k], A[k], bv);
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) X[k] = _mm512_madd52lo_epu64(X[k], M[k], qv);
#pragma GCC unroll 16
    for (int k = 0; k + 1 < V; ++k) X[k] = ShiftDown(X[k + 1], X[k]);
    X[V - 1] = ShiftDown(zero, X[V - 1]);
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) X[k] = _mm512_madd52hi_epu64(X[k], A[k], bv);
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) X[k] = _mm512_madd52hi_epu64(X[k], M[k], qv);
  }
  alignas(64) TV_Limb lanes[L];
#pragma GCC unroll 16
  for (int k = 0; k < V; ++k) _mm512_store_si512(lanes + 8 * k, X[k]);
  for (int j = 0; j < L; ++j) {
    const TV_Limb v = lanes[j] + carry;
    r[j] = v & kRadix52Mask;
    carry = v >> kRadix52Bits;
  }
}

}  // namespace

bool MontgomeryIfmaAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kAvx512f = 1u << 16, kAvx512Ifma = 1u << 21;
  if (!(ebx & kAvx512f) || !(ebx & kAvx512Ifma)) return false;
  // The system must save the vector registers (XCR0: SSE, AVX, opmask and both halves of the upper registers).
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27))) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  return (xcr0 & 0xE6) == 0xE6;
}

void AlmostMontgomeryMultiplyIfma(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0,
                                  int limbs) {
  switch (limbs / 8) {
    case 1: return AlmostMultiply<1>(r, a, b, m, k0);
    case 2: return AlmostMultiply<2>(r, a, b, m, k0);
    case 3: return AlmostMultiply<3>(r, a, b, m, k0);
    case 4: return AlmostMultiply<4>(r, a, b, m, k0);
    case 5: return AlmostMultiply<5>(r, a, b, m, k0);
    case 6: return AlmostMultiply<6>(r, a, b, m, k0);
    case 7: return AlmostMultiply<7>(r, a, b, m, k0);
    case 8: return AlmostMultiply<8>(r, a, b, m, k0);
    case 9: return AlmostMultiply<9>(r, a, b, m, k0);
    case 10: return AlmostMultiply<10>(r, a, b, m, k0);
    default: return;
  }
}

#else  // not x86-64: the plain product serves every size.

bool MontgomeryIfmaAvailable() { return false; }

void AlmostMontgomeryMultiplyIfma(TV_Limb*, const TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int) {}

#endif
