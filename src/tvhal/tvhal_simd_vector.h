// Vectors of 16 bytes (SSE4.1) and of 32 bytes (AVX2) behind one set of operations, so that a vector kernel is
// written once, as a template over a width (TVHAL_Vec128 or TVHAL_Vec256), and compiled in an *_sse41.cpp source
// at the one and in an *_avx2.cpp source at the other. A width names its register types R and F and gives the
// operations that take no vector operand (V::Load, V::Set32, ...); the operations on vectors are functions of the
// same name for both register types (Add32(a, b), ...).
//
// The operations keep the instruction sets' own lane rules: those that move bytes within a vector (unpacking,
// packing, byte shuffles, Shuffle32) work within each 16-byte block, alike at both widths, so a kernel that
// unpacks and packs again gets the same bytes at both. Permute32, Gather32, LoadBlocks and the whole-vector
// tests are the operations whose reach is the whole vector.
//
// Everything here has internal linkage: a source built for one instruction set never shares code with a source
// built for another (an inline function of a 16-byte vector compiled for AVX2 would otherwise be free to stand in
// for the SSE4.1 one). Sources include it only when compiled for SSE4.1, and its 32-byte half only for AVX2.
#ifndef TVHAL_TVHAL_SIMD_VECTOR_H
#define TVHAL_TVHAL_SIMD_VECTOR_H

#if !defined(__SSE4_1__)
#error "tvhal_simd_vector.h belongs to sources compiled for SSE4.1 or AVX2"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Every operation is forced inline, so that a kernel's vectors stay in registers.
#define TVHAL_VEC_INLINE inline __attribute__((always_inline))

// The operations of a width whose instructions differ between the widths only in their prefix P (_mm_ or
// _mm256_) and the suffix S of the whole-register ones (si128 or si256): the members of a width W that take no
// vector operand, then the functions on its registers R and F.
#define TVHAL_VEC_MEMBERS(R, F, P, S, kAll)                                                          \
  static TVHAL_VEC_INLINE R Load(const void* p) { return P##loadu_##S(static_cast<const R*>(p)); }   \
  static TVHAL_VEC_INLINE R Zero() { return P##setzero_##S(); }                                      \
  static TVHAL_VEC_INLINE R Set32(int32_t x) { return P##set1_epi32(x); }                            \
  static TVHAL_VEC_INLINE R Set16(int32_t x) { return P##set1_epi16(static_cast<int16_t>(x)); }      \
  static TVHAL_VEC_INLINE F SetF(float x) { return P##set1_ps(x); }                                  \
  /* Whether the top bit of every byte of the mask is set; whether no byte has it. */                \
  static TVHAL_VEC_INLINE bool AllBytes(R mask) { return uint32_t(P##movemask_epi8(mask)) == kAll; } \
  static TVHAL_VEC_INLINE bool NoBytes(R mask) { return P##movemask_epi8(mask) == 0; }

#define TVHAL_VEC_FUNCTIONS(R, F, P, S)                                                      \
  TVHAL_VEC_INLINE void Store(void* p, R v) { P##storeu_##S(static_cast<R*>(p), v); }        \
  TVHAL_VEC_INLINE R And(R a, R b) { return P##and_##S(a, b); }                              \
  TVHAL_VEC_INLINE R Or(R a, R b) { return P##or_##S(a, b); }                                \
  TVHAL_VEC_INLINE R Add16(R a, R b) { return P##add_epi16(a, b); }                          \
  TVHAL_VEC_INLINE R Sub16(R a, R b) { return P##sub_epi16(a, b); }                          \
  TVHAL_VEC_INLINE R Mul16(R a, R b) { return P##mullo_epi16(a, b); }                        \
  TVHAL_VEC_INLINE R MulHi16(R a, R b) { return P##mulhi_epi16(a, b); }                      \
  TVHAL_VEC_INLINE R MulHiU16(R a, R b) { return P##mulhi_epu16(a, b); }                     \
  TVHAL_VEC_INLINE R MaxU16(R a, R b) { return P##max_epu16(a, b); }                         \
  TVHAL_VEC_INLINE R CmpEq16(R a, R b) { return P##cmpeq_epi16(a, b); }                      \
  TVHAL_VEC_INLINE R Add32(R a, R b) { return P##add_epi32(a, b); }                          \
  TVHAL_VEC_INLINE R Sub32(R a, R b) { return P##sub_epi32(a, b); }                          \
  TVHAL_VEC_INLINE R Mul32(R a, R b) { return P##mullo_epi32(a, b); }                        \
  TVHAL_VEC_INLINE R Min32(R a, R b) { return P##min_epi32(a, b); }                          \
  TVHAL_VEC_INLINE R Max32(R a, R b) { return P##max_epi32(a, b); }                          \
  TVHAL_VEC_INLINE R MinU32(R a, R b) { return P##min_epu32(a, b); }                         \
  TVHAL_VEC_INLINE R CmpEq32(R a, R b) { return P##cmpeq_epi32(a, b); }                      \
  TVHAL_VEC_INLINE R CmpGt32(R a, R b) { return P##cmpgt_epi32(a, b); }                      \
  /* Pairs of signed 16-bit lanes multiplied and added into 32-bit lanes. */                 \
  TVHAL_VEC_INLINE R MulAdd16(R a, R b) { return P##madd_epi16(a, b); }                      \
  template <int n>                                                                           \
  TVHAL_VEC_INLINE R Srl16(R a) {                                                            \
    return P##srli_epi16(a, n);                                                              \
  }                                                                                          \
  template <int n>                                                                           \
  TVHAL_VEC_INLINE R Sra16(R a) {                                                            \
    return P##srai_epi16(a, n);                                                              \
  }                                                                                          \
  template <int n>                                                                           \
  TVHAL_VEC_INLINE R Srl32(R a) {                                                            \
    return P##srli_epi32(a, n);                                                              \
  }                                                                                          \
  /* A shift by a count known only at run time (or a loop variable the compiler unrolls). */ \
  TVHAL_VEC_INLINE R Srl32(R a, int n) { return P##srli_epi32(a, n); }                       \
  template <int n>                                                                           \
  TVHAL_VEC_INLINE R Sll32(R a) {                                                            \
    return P##slli_epi32(a, n);                                                              \
  }                                                                                          \
  template <int n>                                                                           \
  TVHAL_VEC_INLINE R Sra32(R a) {                                                            \
    return P##srai_epi32(a, n);                                                              \
  }                                                                                          \
  /* Bytes of `yes` where the top bit of the mask's byte is set, else of `no`. */            \
  TVHAL_VEC_INLINE R Blend(R no, R yes, R mask) { return P##blendv_epi8(no, yes, mask); }    \
  TVHAL_VEC_INLINE R UnpLo8(R a, R b) { return P##unpacklo_epi8(a, b); }                     \
  TVHAL_VEC_INLINE R UnpHi8(R a, R b) { return P##unpackhi_epi8(a, b); }                     \
  TVHAL_VEC_INLINE R UnpLo16(R a, R b) { return P##unpacklo_epi16(a, b); }                   \
  TVHAL_VEC_INLINE R UnpHi16(R a, R b) { return P##unpackhi_epi16(a, b); }                   \
  TVHAL_VEC_INLINE R UnpLo32(R a, R b) { return P##unpacklo_epi32(a, b); }                   \
  TVHAL_VEC_INLINE R UnpHi32(R a, R b) { return P##unpackhi_epi32(a, b); }                   \
  TVHAL_VEC_INLINE R UnpLo64(R a, R b) { return P##unpacklo_epi64(a, b); }                   \
  TVHAL_VEC_INLINE R UnpHi64(R a, R b) { return P##unpackhi_epi64(a, b); }                   \
  TVHAL_VEC_INLINE R Packs32(R a, R b) { return P##packs_epi32(a, b); }                      \
  TVHAL_VEC_INLINE R PackUs16(R a, R b) { return P##packus_epi16(a, b); }                    \
  TVHAL_VEC_INLINE R PackUs32(R a, R b) { return P##packus_epi32(a, b); }                    \
  TVHAL_VEC_INLINE R Shuf8(R a, R control) { return P##shuffle_epi8(a, control); }           \
  /* Whether a and b have no set bit in common. */                                           \
  TVHAL_VEC_INLINE bool NoneInCommon(R a, R b) { return P##testz_##S(a, b) != 0; }           \
  TVHAL_VEC_INLINE F ToF(R a) { return P##cvtepi32_ps(a); }                                  \
  TVHAL_VEC_INLINE R TruncToI(F a) { return P##cvttps_epi32(a); }                            \
  TVHAL_VEC_INLINE F AddF(F a, F b) { return P##add_ps(a, b); }                              \
  TVHAL_VEC_INLINE F MulF(F a, F b) { return P##mul_ps(a, b); }                              \
  TVHAL_VEC_INLINE F DivF(F a, F b) { return P##div_ps(a, b); }                              \
  TVHAL_VEC_INLINE F MinF(F a, F b) { return P##min_ps(a, b); }

namespace {

// ---- 16-byte vectors -------------------------------------------------------------------------------------------

struct TVHAL_Vec128 {
  using R = __m128i;
  using F = __m128;
  static constexpr int kLanes32 = 4;

  TVHAL_VEC_MEMBERS(__m128i, __m128, _mm_, si128, 0xFFFFu)
  // The same sixteen bytes in every block (byte shuffle controls).
  static TVHAL_VEC_INLINE R BlockBytes(const int8_t (&b)[16]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  }
  // Block b from block_start(b), a callable giving the address of each block's first byte.
  template <class BlockStart>
  static TVHAL_VEC_INLINE R LoadBlocks(BlockStart block_start) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(0)));
  }
};

TVHAL_VEC_FUNCTIONS(__m128i, __m128, _mm_, si128)

// Lane i takes lane index[i] (0..7, taken modulo 4) of v; an index of -1 gives 0.
TVHAL_VEC_INLINE __m128i Permute32(__m128i v, __m128i index) {
  return _mm_shuffle_epi8(
      v, _mm_add_epi32(_mm_mullo_epi32(index, _mm_set1_epi32(0x04040404)), _mm_set1_epi32(0x03020100)));
}
// The 32-bit words at base + 4 x index[i].
TVHAL_VEC_INLINE __m128i Gather32(const void* base, __m128i index) {
  const uint8_t* b = static_cast<const uint8_t*>(base);
  int32_t w[4];
  std::memcpy(&w[0], b + 4 * static_cast<intptr_t>(_mm_cvtsi128_si32(index)), 4);
  std::memcpy(&w[1], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 1)), 4);
  std::memcpy(&w[2], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 2)), 4);
  std::memcpy(&w[3], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 3)), 4);
  return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
}

#if defined(__AVX2__)
// ---- 32-byte vectors -------------------------------------------------------------------------------------------

struct TVHAL_Vec256 {
  using R = __m256i;
  using F = __m256;
  static constexpr int kLanes32 = 8;

  TVHAL_VEC_MEMBERS(__m256i, __m256, _mm256_, si256, 0xFFFFFFFFu)
  static TVHAL_VEC_INLINE R BlockBytes(const int8_t (&b)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  template <class BlockStart>
  static TVHAL_VEC_INLINE R LoadBlocks(BlockStart block_start) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(0)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(1))), 1);
  }
};

TVHAL_VEC_FUNCTIONS(__m256i, __m256, _mm256_, si256)

// Lane i takes lane index[i] (0..15, taken modulo 8) of v; an index of -1 gives any lane of v.
TVHAL_VEC_INLINE __m256i Permute32(__m256i v, __m256i index) { return _mm256_permutevar8x32_epi32(v, index); }
TVHAL_VEC_INLINE __m256i Gather32(const void* base, __m256i index) {
  return _mm256_i32gather_epi32(static_cast<const int*>(base), index, 4);
}
#endif  // __AVX2__

}  // namespace

#undef TVHAL_VEC_MEMBERS
#undef TVHAL_VEC_FUNCTIONS

#endif  // TVHAL_TVHAL_SIMD_VECTOR_H
