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

namespace {

// ---- 16-byte vectors -------------------------------------------------------------------------------------------

struct TVHAL_Vec128 {
  using R = __m128i;
  using F = __m128;
  static constexpr int kLanes32 = 4;

  static TVHAL_VEC_INLINE R Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static TVHAL_VEC_INLINE R Zero() { return _mm_setzero_si128(); }
  static TVHAL_VEC_INLINE R Set32(int32_t x) { return _mm_set1_epi32(x); }
  static TVHAL_VEC_INLINE R Set16(int32_t x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }
  // The same sixteen bytes in every block (byte shuffle controls).
  static TVHAL_VEC_INLINE R BlockBytes(const int8_t (&b)[16]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  }
  static TVHAL_VEC_INLINE F SetF(float x) { return _mm_set1_ps(x); }
  // Block b from block_start(b), a callable giving the address of each block's first byte.
  template <class BlockStart>
  static TVHAL_VEC_INLINE R LoadBlocks(BlockStart block_start) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(0)));
  }
  // Whether the top bit of every byte of the mask is set; whether no byte has it.
  static TVHAL_VEC_INLINE bool AllBytes(R mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
  static TVHAL_VEC_INLINE bool NoBytes(R mask) { return _mm_movemask_epi8(mask) == 0; }
};

TVHAL_VEC_INLINE void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
TVHAL_VEC_INLINE __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
TVHAL_VEC_INLINE __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
TVHAL_VEC_INLINE __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
TVHAL_VEC_INLINE __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
TVHAL_VEC_INLINE __m128i Add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
TVHAL_VEC_INLINE __m128i Sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
TVHAL_VEC_INLINE __m128i Mul16(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
TVHAL_VEC_INLINE __m128i MulHi16(__m128i a, __m128i b) { return _mm_mulhi_epi16(a, b); }
TVHAL_VEC_INLINE __m128i MulHiU16(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
TVHAL_VEC_INLINE __m128i MaxU16(__m128i a, __m128i b) { return _mm_max_epu16(a, b); }
TVHAL_VEC_INLINE __m128i CmpEq16(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
TVHAL_VEC_INLINE __m128i Add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
TVHAL_VEC_INLINE __m128i Sub32(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
TVHAL_VEC_INLINE __m128i Mul32(__m128i a, __m128i b) { return _mm_mullo_epi32(a, b); }
TVHAL_VEC_INLINE __m128i Min32(__m128i a, __m128i b) { return _mm_min_epi32(a, b); }
TVHAL_VEC_INLINE __m128i Max32(__m128i a, __m128i b) { return _mm_max_epi32(a, b); }
TVHAL_VEC_INLINE __m128i MinU32(__m128i a, __m128i b) { return _mm_min_epu32(a, b); }
TVHAL_VEC_INLINE __m128i CmpEq32(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
TVHAL_VEC_INLINE __m128i CmpGt32(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
// Pairs of signed 16-bit lanes multiplied and added into 32-bit lanes.
TVHAL_VEC_INLINE __m128i MulAdd16(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
template <int n>
TVHAL_VEC_INLINE __m128i Srl16(__m128i a) {
  return _mm_srli_epi16(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m128i Sra16(__m128i a) {
  return _mm_srai_epi16(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m128i Srl32(__m128i a) {
  return _mm_srli_epi32(a, n);
}
// A shift by a count known only at run time (or a loop variable the compiler unrolls).
TVHAL_VEC_INLINE __m128i Srl32(__m128i a, int n) { return _mm_srli_epi32(a, n); }
template <int n>
TVHAL_VEC_INLINE __m128i Sll32(__m128i a) {
  return _mm_slli_epi32(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m128i Sra32(__m128i a) {
  return _mm_srai_epi32(a, n);
}
// Bytes of `yes` where the top bit of the mask's byte is set, else of `no`.
TVHAL_VEC_INLINE __m128i Blend(__m128i no, __m128i yes, __m128i mask) { return _mm_blendv_epi8(no, yes, mask); }
TVHAL_VEC_INLINE __m128i UnpLo8(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
TVHAL_VEC_INLINE __m128i UnpHi8(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
TVHAL_VEC_INLINE __m128i UnpLo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
TVHAL_VEC_INLINE __m128i UnpHi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
TVHAL_VEC_INLINE __m128i UnpLo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
TVHAL_VEC_INLINE __m128i UnpHi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
TVHAL_VEC_INLINE __m128i UnpLo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
TVHAL_VEC_INLINE __m128i UnpHi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
TVHAL_VEC_INLINE __m128i Packs32(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
TVHAL_VEC_INLINE __m128i PackUs16(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }
TVHAL_VEC_INLINE __m128i PackUs32(__m128i a, __m128i b) { return _mm_packus_epi32(a, b); }
TVHAL_VEC_INLINE __m128i Shuf8(__m128i a, __m128i control) { return _mm_shuffle_epi8(a, control); }
template <int imm>
TVHAL_VEC_INLINE __m128i Shuffle32(__m128i a) {
  return _mm_shuffle_epi32(a, imm);
}
// Whether a and b have no set bit in common.
TVHAL_VEC_INLINE bool NoneInCommon(__m128i a, __m128i b) { return _mm_testz_si128(a, b) != 0; }
TVHAL_VEC_INLINE __m128 ToF(__m128i a) { return _mm_cvtepi32_ps(a); }
TVHAL_VEC_INLINE __m128i TruncToI(__m128 a) { return _mm_cvttps_epi32(a); }
TVHAL_VEC_INLINE __m128 AddF(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
TVHAL_VEC_INLINE __m128 MulF(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
TVHAL_VEC_INLINE __m128 DivF(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
TVHAL_VEC_INLINE __m128 MinF(__m128 a, __m128 b) { return _mm_min_ps(a, b); }

// Lane i takes lane index[i] (0..3) of v; an index of -1 gives 0.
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

  static TVHAL_VEC_INLINE R Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static TVHAL_VEC_INLINE R Zero() { return _mm256_setzero_si256(); }
  static TVHAL_VEC_INLINE R Set32(int32_t x) { return _mm256_set1_epi32(x); }
  static TVHAL_VEC_INLINE R Set16(int32_t x) { return _mm256_set1_epi16(static_cast<int16_t>(x)); }
  static TVHAL_VEC_INLINE R BlockBytes(const int8_t (&b)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  }
  static TVHAL_VEC_INLINE F SetF(float x) { return _mm256_set1_ps(x); }
  template <class BlockStart>
  static TVHAL_VEC_INLINE R LoadBlocks(BlockStart block_start) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(0)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_start(1))), 1);
  }
  static TVHAL_VEC_INLINE bool AllBytes(R mask) { return _mm256_movemask_epi8(mask) == -1; }
  static TVHAL_VEC_INLINE bool NoBytes(R mask) { return _mm256_movemask_epi8(mask) == 0; }
};

TVHAL_VEC_INLINE void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
TVHAL_VEC_INLINE __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
TVHAL_VEC_INLINE __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
TVHAL_VEC_INLINE __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
TVHAL_VEC_INLINE __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
TVHAL_VEC_INLINE __m256i Add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
TVHAL_VEC_INLINE __m256i Sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
TVHAL_VEC_INLINE __m256i Mul16(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
TVHAL_VEC_INLINE __m256i MulHi16(__m256i a, __m256i b) { return _mm256_mulhi_epi16(a, b); }
TVHAL_VEC_INLINE __m256i MulHiU16(__m256i a, __m256i b) { return _mm256_mulhi_epu16(a, b); }
TVHAL_VEC_INLINE __m256i MaxU16(__m256i a, __m256i b) { return _mm256_max_epu16(a, b); }
TVHAL_VEC_INLINE __m256i CmpEq16(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(a, b); }
TVHAL_VEC_INLINE __m256i Add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
TVHAL_VEC_INLINE __m256i Sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
TVHAL_VEC_INLINE __m256i Mul32(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }
TVHAL_VEC_INLINE __m256i Min32(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }
TVHAL_VEC_INLINE __m256i Max32(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
TVHAL_VEC_INLINE __m256i MinU32(__m256i a, __m256i b) { return _mm256_min_epu32(a, b); }
TVHAL_VEC_INLINE __m256i CmpEq32(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
TVHAL_VEC_INLINE __m256i CmpGt32(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
TVHAL_VEC_INLINE __m256i MulAdd16(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
template <int n>
TVHAL_VEC_INLINE __m256i Srl16(__m256i a) {
  return _mm256_srli_epi16(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m256i Sra16(__m256i a) {
  return _mm256_srai_epi16(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m256i Srl32(__m256i a) {
  return _mm256_srli_epi32(a, n);
}
TVHAL_VEC_INLINE __m256i Srl32(__m256i a, int n) { return _mm256_srli_epi32(a, n); }
template <int n>
TVHAL_VEC_INLINE __m256i Sll32(__m256i a) {
  return _mm256_slli_epi32(a, n);
}
template <int n>
TVHAL_VEC_INLINE __m256i Sra32(__m256i a) {
  return _mm256_srai_epi32(a, n);
}
TVHAL_VEC_INLINE __m256i Blend(__m256i no, __m256i yes, __m256i mask) { return _mm256_blendv_epi8(no, yes, mask); }
TVHAL_VEC_INLINE __m256i UnpLo8(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
TVHAL_VEC_INLINE __m256i UnpHi8(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
TVHAL_VEC_INLINE __m256i UnpLo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
TVHAL_VEC_INLINE __m256i UnpHi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
TVHAL_VEC_INLINE __m256i UnpLo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
TVHAL_VEC_INLINE __m256i UnpHi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
TVHAL_VEC_INLINE __m256i UnpLo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
TVHAL_VEC_INLINE __m256i UnpHi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
TVHAL_VEC_INLINE __m256i Packs32(__m256i a, __m256i b) { return _mm256_packs_epi32(a, b); }
TVHAL_VEC_INLINE __m256i PackUs16(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
TVHAL_VEC_INLINE __m256i PackUs32(__m256i a, __m256i b) { return _mm256_packus_epi32(a, b); }
TVHAL_VEC_INLINE __m256i Shuf8(__m256i a, __m256i control) { return _mm256_shuffle_epi8(a, control); }
template <int imm>
TVHAL_VEC_INLINE __m256i Shuffle32(__m256i a) {
  return _mm256_shuffle_epi32(a, imm);
}
TVHAL_VEC_INLINE bool NoneInCommon(__m256i a, __m256i b) { return _mm256_testz_si256(a, b) != 0; }
TVHAL_VEC_INLINE __m256 ToF(__m256i a) { return _mm256_cvtepi32_ps(a); }
TVHAL_VEC_INLINE __m256i TruncToI(__m256 a) { return _mm256_cvttps_epi32(a); }
TVHAL_VEC_INLINE __m256 AddF(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
TVHAL_VEC_INLINE __m256 MulF(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
TVHAL_VEC_INLINE __m256 DivF(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
TVHAL_VEC_INLINE __m256 MinF(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }

// Lane i takes lane index[i] (0..7) of v; an index of -1 gives any lane of v.
TVHAL_VEC_INLINE __m256i Permute32(__m256i v, __m256i index) { return _mm256_permutevar8x32_epi32(v, index); }
TVHAL_VEC_INLINE __m256i Gather32(const void* base, __m256i index) {
  return _mm256_i32gather_epi32(static_cast<const int*>(base), index, 4);
}
#endif  // __AVX2__

}  // namespace

#endif  // TVHAL_TVHAL_SIMD_VECTOR_H
