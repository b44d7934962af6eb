// The almost Montgomery product in radix 2^52 for x86-64 processors with the AVX-512 IFMA instructions: VPMADD52LUQ
// and VPMADD52HUQ add the low and the high 52 bits of eight 52 x 52-bit products into eight 64-bit lanes at once.
// The accumulator is a row of lanes, one per limb, in registers. For each limb b_i of b: the low and high halves of
// a b_i and q M are added (the high halves one lane up), the lowest lane, now a multiple of 2^52, leaves with its
// carry entering the next, and every lane moves down one. The lanes have 12 bits of room, enough for the four
// additions per row over 80 rows; the carries between the other lanes are settled once at the end. q is found in
// the vector registers too, so that the rows do not wait on moves to and from general registers, and a row's a b_i
// does not wait on the row before.
#include "tdrm/pki/montgomery_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

// Every lane set to the lowest lane of x. (An instruction of its own: GCC's casts between vector widths warn,
// wrongly, that they read undefined lanes.)
inline __m512i BroadcastLowest(__m512i x) {
  __m512i r;
  __asm__("vpbroadcastq %x1, %0" : "=v"(r) : "v"(x));
  return r;
}

// Every lane of the pair hi:lo moved down `lanes` lanes, the lowest lanes of hi entering at the top.
template <int lanes>
inline __m512i ShiftDown(__m512i hi, __m512i lo) {
  return _mm512_maskz_alignr_epi64(0xFF, hi, lo, lanes);
}

template <int V>
void AlmostMultiply(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0) {
  constexpr int L = 8 * V;
  const __m512i zero = _mm512_setzero_si512();
  // a and M, and both moved up one lane (lane j holding limb j - 1): the high half of a product of limb j belongs
  // to lane j + 1, which is lane j after the move down that ends the row.
  __m512i A[V], Aup[V], M[V], Mup[V], X[V];
#pragma GCC unroll 16
  for (int k = 0; k < V; ++k) {
    A[k] = _mm512_loadu_si512(a + 8 * k);
    M[k] = _mm512_loadu_si512(m + 8 * k);
    X[k] = zero;
  }
  Aup[0] = ShiftDown<7>(A[0], zero);
  Mup[0] = ShiftDown<7>(M[0], zero);
#pragma GCC unroll 16
  for (int k = 1; k < V; ++k) {
    Aup[k] = ShiftDown<7>(A[k], A[k - 1]);
    Mup[k] = ShiftDown<7>(M[k], M[k - 1]);
  }
  // The top limbs, whose high halves enter the lane that comes in at the top.
  const __m512i aTop = _mm512_set1_epi64(static_cast<long long>(a[L - 1]));
  const __m512i mTop = _mm512_set1_epi64(static_cast<long long>(m[L - 1]));
  const __m512i K0 = _mm512_set1_epi64(static_cast<long long>(k0));
  const __m512i lane1 = _mm512_set1_epi64(1);
  // q = (x0 + a_0 b_i) k0 mod 2^52 for the lowest lane x0, a_0 k0 b_i worked out beforehand; only the low 52 bits
  // of each lane of q are used. The first row starts from x0 = 0.
  const TV_Limb a0k0 = (a[0] * k0) & kRadix52Mask;
  __m512i qv = _mm512_set1_epi64(static_cast<long long>((a0k0 * b[0]) & kRadix52Mask));
  for (int i = 0; i < L; ++i) {
    const __m512i bv = _mm512_set1_epi64(static_cast<long long>(b[i]));
    // The products a b_i, which do not depend on the rows before, then those of q M.
    __m512i T[V];
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k)
      T[k] = _mm512_add_epi64(X[k], _mm512_madd52hi_epu64(_mm512_madd52lo_epu64(zero, A[k], bv), Aup[k], bv));
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k)
      T[k] = _mm512_add_epi64(_mm512_madd52lo_epu64(T[k], M[k], qv), _mm512_madd52hi_epu64(zero, Mup[k], qv));
    const __m512i top = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, aTop, bv), mTop, qv);
    // The lowest lane is now a multiple of 2^52: it leaves, its carry entering the next, which becomes the lowest.
    // The next q is found from that lane before the move down, which it need not wait for.
    const __m512i carry = _mm512_maskz_srli_epi64(1, T[0], kRadix52Bits);
    if (i + 1 < L) {
      const __m512i ab = _mm512_set1_epi64(static_cast<long long>((a0k0 * b[i + 1]) & kRadix52Mask));
      const __m512i x0 = _mm512_add_epi64(_mm512_maskz_permutexvar_epi64(0xFF, lane1, T[0]), BroadcastLowest(carry));
      qv = _mm512_madd52lo_epu64(ab, x0, K0);
    }
#pragma GCC unroll 16
    for (int k = 0; k + 1 < V; ++k) X[k] = ShiftDown<1>(T[k + 1], T[k]);
    X[V - 1] = ShiftDown<1>(top, T[V - 1]);
    X[0] = _mm512_add_epi64(X[0], carry);
  }
  alignas(64) TV_Limb lanes[L];
#pragma GCC unroll 16
  for (int k = 0; k < V; ++k) _mm512_store_si512(lanes + 8 * k, X[k]);
  TV_Limb carry = 0;
  for (int j = 0; j < L; ++j) {
    const TV_Limb v = lanes[j] + carry;
    r[j] = v & kRadix52Mask;
    carry = v >> kRadix52Bits;
  }
}

}  // namespace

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

void AlmostMontgomeryMultiplyIfma(TV_Limb*, const TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int) {}

#endif
