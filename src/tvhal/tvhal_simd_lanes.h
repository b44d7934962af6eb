// The lane arithmetic of the SIMD compositors and row kernels, in two parts:
// - tvhal_lanes: the vector operations written once for every width, 16-byte vectors (__m128i) for the SSE4.1
//   sources, 32-byte vectors (__m256i) for the AVX2 sources and, as far as the stretch kernels need them, 64-byte
//   vectors (__m512i) for the AVX-512 sources, so that a kernel is written once over its vector type V and
//   compiled at each width. Operations with vector operands are overloaded on them; those without name
//   their width (Ld<V>(p), Zero<V>()). They keep the instruction sets' own lane rules: the operations that move
//   bytes within a vector (unpacking, packing, byte shuffles) work within each 16-byte block, alike at every width,
//   so a kernel that unpacks and packs again gets the same bytes at each; Permute32, Gather32, LdBlocks and the
//   whole-vector tests reach across the whole vector.
// - the lane operations of the compositors (TVHAL_SIMD_...): vectors of eight 16-bit lanes (channel and alpha
//   values 0..255) or four signed 32-bit lanes, with divisions done in single precision and truncated, operands
//   passed by pointer and results returned or stored through an out pointer.
//
// Everything here is inline with internal linkage, so that the code built for one instruction set is never
// shared with a source built for another. Only *_sse41.cpp, *_avx2.cpp and *_avx512.cpp sources (of this library,
// of the engine's stretch kernels, and tests that check the processor first) may include this header, and their code
// runs only after the run-time choice of instruction set has found theirs.
#ifndef TVHAL_TVHAL_SIMD_LANES_H
#define TVHAL_TVHAL_SIMD_LANES_H

#if !defined(__SSE4_1__) || !defined(__SSSE3__)
#error "tvhal_simd_lanes.h belongs to sources compiled for SSE4.1 or AVX2"
#endif

// g++'s own 512-bit intrinsics start their results from a deliberately undefined vector, which it then reports as
// read before being set; the report is silenced for those headers alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <cstring>

// D(b) of the SoftLight blend, b = 0..255.
extern const uint8_t TVHAL_SIMD_SoftLightTable[256];

// Forced inline, so that vectors stay in registers across a kernel's steps; TVHAL_LANE_BODY does it for a
// lambda that a kernel's loop takes ([...](...) TVHAL_LANE_BODY { ... }).
#define TVHAL_LANE inline __attribute__((always_inline))
#define TVHAL_LANE_BODY __attribute__((always_inline))

namespace tvhal_lanes {
namespace {

// The operations without a vector operand, specialised for each width below.
template <class V>
V Ld(const void* p);
template <class V>
V Zero();
template <class V>
V Set16(int x);
template <class V>
V Set32(int32_t x);
// x in every single-precision lane of a vector as wide as V.
template <class V>
auto SetF(float x);
// The 16 bytes b in every 16-byte half.
template <class V>
V Bytes16(const int8_t (&b)[16]);
// As many bytes at p as V has 32-bit lanes, one a lane.
template <class V>
V Bytes32(const uint8_t* p);
// The first n pixels (4 bytes each, n up to the pixels of V) at p, the others 0; the first n stored by StPixels.
template <class V>
V LdPixels(const uint8_t* p, int32_t n);

// Every operation whose instructions are named alike at every width, defined once: P is the prefix of the
// intrinsics (_mm, _mm256), SI the suffix of the whole-register ones (si128, si256).
#define TVHAL_LANES_OPS(V, F, P, SI)                                              \
  template <>                                                                     \
  TVHAL_LANE V Ld<V>(const void* p) {                                             \
    return P##_loadu_##SI(static_cast<const V*>(p));                              \
  }                                                                               \
  TVHAL_LANE void St(void* p, V v) { P##_storeu_##SI(static_cast<V*>(p), v); }    \
  template <>                                                                     \
  TVHAL_LANE V Zero<V>() {                                                        \
    return P##_setzero_##SI();                                                    \
  }                                                                               \
  template <>                                                                     \
  TVHAL_LANE V Set16<V>(int x) {                                                  \
    return P##_set1_epi16(static_cast<int16_t>(x));                               \
  }                                                                               \
  template <>                                                                     \
  TVHAL_LANE V Set32<V>(int32_t x) {                                              \
    return P##_set1_epi32(x);                                                     \
  }                                                                               \
  template <>                                                                     \
  TVHAL_LANE auto SetF<V>(float x) {                                              \
    return P##_set1_ps(x);                                                        \
  }                                                                               \
  TVHAL_LANE V And(V a, V b) { return P##_and_##SI(a, b); }                       \
  TVHAL_LANE V Or(V a, V b) { return P##_or_##SI(a, b); }                         \
  TVHAL_LANE V AndNot(V a, V b) { return P##_andnot_##SI(a, b); }                 \
  TVHAL_LANE V Xor(V a, V b) { return P##_xor_##SI(a, b); }                       \
  TVHAL_LANE V Add16(V a, V b) { return P##_add_epi16(a, b); }                    \
  TVHAL_LANE V Sub16(V a, V b) { return P##_sub_epi16(a, b); }                    \
  TVHAL_LANE V Mul16(V a, V b) { return P##_mullo_epi16(a, b); }                  \
  TVHAL_LANE V MulHi16(V a, V b) { return P##_mulhi_epi16(a, b); }                \
  TVHAL_LANE V MulHiU16(V a, V b) { return P##_mulhi_epu16(a, b); }               \
  /* Pairs of signed 16-bit lanes multiplied and added into 32-bit lanes. */      \
  TVHAL_LANE V MulAdd16(V a, V b) { return P##_madd_epi16(a, b); }                \
  TVHAL_LANE V SubsU8(V a, V b) { return P##_subs_epu8(a, b); }                   \
  TVHAL_LANE V SubsU16(V a, V b) { return P##_subs_epu16(a, b); }                 \
  TVHAL_LANE V MinU16(V a, V b) { return P##_min_epu16(a, b); }                   \
  TVHAL_LANE V MaxU16(V a, V b) { return P##_max_epu16(a, b); }                   \
  TVHAL_LANE V Min32(V a, V b) { return P##_min_epi32(a, b); }                    \
  TVHAL_LANE V Max32(V a, V b) { return P##_max_epi32(a, b); }                    \
  TVHAL_LANE V MinU32(V a, V b) { return P##_min_epu32(a, b); }                   \
  template <int n>                                                                \
  TVHAL_LANE V Srl16(V a) {                                                       \
    return P##_srli_epi16(a, n);                                                  \
  }                                                                               \
  template <int n>                                                                \
  TVHAL_LANE V Sra16(V a) {                                                       \
    return P##_srai_epi16(a, n);                                                  \
  }                                                                               \
  TVHAL_LANE V Add32(V a, V b) { return P##_add_epi32(a, b); }                    \
  TVHAL_LANE V Sub32(V a, V b) { return P##_sub_epi32(a, b); }                    \
  TVHAL_LANE V Mul32(V a, V b) { return P##_mullo_epi32(a, b); }                  \
  template <int n>                                                                \
  TVHAL_LANE V Srl32(V a) {                                                       \
    return P##_srli_epi32(a, n);                                                  \
  }                                                                               \
  /* A shift by a count that is a loop's variable (or known only at run time). */ \
  TVHAL_LANE V Srl32(V a, int n) { return P##_srli_epi32(a, n); }                 \
  template <int n>                                                                \
  TVHAL_LANE V Sra32(V a) {                                                       \
    return P##_srai_epi32(a, n);                                                  \
  }                                                                               \
  template <int n>                                                                \
  TVHAL_LANE V Sll32(V a) {                                                       \
    return P##_slli_epi32(a, n);                                                  \
  }                                                                               \
  TVHAL_LANE V UnpLo8(V a, V b) { return P##_unpacklo_epi8(a, b); }               \
  TVHAL_LANE V UnpHi8(V a, V b) { return P##_unpackhi_epi8(a, b); }               \
  TVHAL_LANE V UnpLo16(V a, V b) { return P##_unpacklo_epi16(a, b); }             \
  TVHAL_LANE V UnpHi16(V a, V b) { return P##_unpackhi_epi16(a, b); }             \
  TVHAL_LANE V UnpLo32(V a, V b) { return P##_unpacklo_epi32(a, b); }             \
  TVHAL_LANE V UnpHi32(V a, V b) { return P##_unpackhi_epi32(a, b); }             \
  TVHAL_LANE V UnpLo64(V a, V b) { return P##_unpacklo_epi64(a, b); }             \
  TVHAL_LANE V UnpHi64(V a, V b) { return P##_unpackhi_epi64(a, b); }             \
  TVHAL_LANE V PackS32(V a, V b) { return P##_packs_epi32(a, b); }                \
  TVHAL_LANE V PackUs16(V a, V b) { return P##_packus_epi16(a, b); }              \
  TVHAL_LANE V PackUs32(V a, V b) { return P##_packus_epi32(a, b); }              \
  TVHAL_LANE V Shuf8(V a, V m) { return P##_shuffle_epi8(a, m); }                 \
  TVHAL_LANE V MulAddUS8(V u, V s) { return P##_maddubs_epi16(u, s); }            \
  TVHAL_LANE F ToF(V a) { return P##_cvtepi32_ps(a); }                            \
  TVHAL_LANE V FromF(F a) { return P##_cvttps_epi32(a); }                         \
  TVHAL_LANE F AddF(F a, F b) { return P##_add_ps(a, b); }                        \
  TVHAL_LANE F MulF(F a, F b) { return P##_mul_ps(a, b); }                        \
  TVHAL_LANE F DivF(F a, F b) { return P##_div_ps(a, b); }                        \
  TVHAL_LANE F MinF(F a, F b) { return P##_min_ps(a, b); }

// The compares, blends and whole-vector tests of the widths whose compares give vectors (SSE4.1 and AVX2).
#define TVHAL_LANES_VECTOR_MASKS(V, P, SI)                                                                       \
  TVHAL_LANE V CmpEq16(V a, V b) { return P##_cmpeq_epi16(a, b); }                                               \
  TVHAL_LANE V CmpGt16(V a, V b) { return P##_cmpgt_epi16(a, b); }                                               \
  TVHAL_LANE V CmpEq32(V a, V b) { return P##_cmpeq_epi32(a, b); }                                               \
  TVHAL_LANE V CmpGt32(V a, V b) { return P##_cmpgt_epi32(a, b); }                                               \
  /* Bytes of yes where the top bit of mask's byte is set, of no elsewhere. */                                   \
  TVHAL_LANE V Blend(V no, V yes, V mask) { return P##_blendv_epi8(no, yes, mask); }                             \
  /* The top bit of every byte. */                                                                               \
  TVHAL_LANE uint32_t Lanes(V mask) { return static_cast<uint32_t>(P##_movemask_epi8(mask)); }                   \
  /* Whether every bit of bits is set in a, and whether a has none of them. */                                   \
  TVHAL_LANE bool AllSet(V a, V bits) { return P##_testc_##SI(a, bits) != 0; }                                   \
  TVHAL_LANE bool NoneSet(V a, V bits) { return P##_testz_##SI(a, bits) != 0; }                                  \
  /* Lanes of yes where a > b (signed 32-bit), or a == b, of no elsewhere. */                                    \
  TVHAL_LANE V SelectGt32(V no, V yes, V a, V b) { return Blend(no, yes, CmpGt32(a, b)); }                       \
  TVHAL_LANE V SelectEq32(V no, V yes, V a, V b) { return Blend(no, yes, CmpEq32(a, b)); }                       \
  /* Whether a == b in every 32-bit lane. */                                                                     \
  TVHAL_LANE bool AllEq32(V a, V b) {                                                                            \
    return Lanes(CmpEq32(a, b)) == static_cast<uint32_t>((uint64_t{1} << sizeof(V)) - 1);                        \
  }                                                                                                              \
  /* x + 1 where a > b (signed 32-bit). */                                                                       \
  TVHAL_LANE V IncrementGt32(V x, V a, V b) { return Sub32(x, CmpGt32(a, b)); }                                  \
  /* x + 1 in the 16-bit lanes where a < b (unsigned); `one` holds 1 in each. */                                 \
  TVHAL_LANE V AddOneBelowU16(V x, V a, V b, V one) { return Add16(Add16(x, one), CmpEq16(MaxU16(a, b), a)); }   \
  /* Lane i of the 2N 32-bit lanes of lo and hi that index[i] names (0..2N - 1; -1 gives any lane); `last` holds \
     N - 1. */                                                                                                   \
  TVHAL_LANE V PermuteOfTwo32(V lo, V hi, V index, V last) {                                                     \
    return Blend(Permute32(lo, index), Permute32(hi, index), CmpGt32(index, last));                              \
  }

TVHAL_LANES_OPS(__m128i, __m128, _mm, si128)

// The first n (0..4) pixels at p, the others 0, and the first n pixels of v stored at p. Short rows and the ends
// of rows go through these rather than through byte copies, which would hold up the vector loads that follow
// them.
template <>
TVHAL_LANE __m128i LdPixels<__m128i>(const uint8_t* p, int32_t n) {
  int32_t last;
  switch (n) {
    case 0: return _mm_setzero_si128();
    case 1: std::memcpy(&last, p, 4); return _mm_cvtsi32_si128(last);
    case 2: return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    case 3:
      std::memcpy(&last, p + 8, 4);
      return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last, 2);
    default: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}
TVHAL_LANE void StPixels(uint8_t* p, __m128i v, int32_t n) {
  int32_t last;
  switch (n) {
    case 0: return;
    case 1:
      last = _mm_cvtsi128_si32(v);
      std::memcpy(p, &last, 4);
      return;
    case 2: _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); return;
    case 3:
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
      last = _mm_extract_epi32(v, 2);
      std::memcpy(p + 8, &last, 4);
      return;
    default: _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}
template <>
TVHAL_LANE __m128i Bytes16<__m128i>(const int8_t (&b)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
}
template <>
TVHAL_LANE __m128i Bytes32<__m128i>(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
}
// Lane i takes lane index[i] (0..7, taken modulo 4) of v; an index of -1 gives 0.
TVHAL_LANE __m128i Permute32(__m128i v, __m128i index) {
  return _mm_shuffle_epi8(
      v, _mm_add_epi32(_mm_mullo_epi32(index, _mm_set1_epi32(0x04040404)), _mm_set1_epi32(0x03020100)));
}
// Lane i takes the 32-bit word at base + 4 x index[i].
TVHAL_LANE __m128i Gather32(const void* base, __m128i index) {
  const uint8_t* b = static_cast<const uint8_t*>(base);
  int32_t w[4];
  std::memcpy(&w[0], b + 4 * static_cast<intptr_t>(_mm_cvtsi128_si32(index)), 4);
  std::memcpy(&w[1], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 1)), 4);
  std::memcpy(&w[2], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 2)), 4);
  std::memcpy(&w[3], b + 4 * static_cast<intptr_t>(_mm_extract_epi32(index, 3)), 4);
  return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
}
// The SoftLight table's entry of each 32-bit lane (0..255).
TVHAL_LANE __m128i SoftLight32(__m128i b) {
  return _mm_setr_epi32(TVHAL_SIMD_SoftLightTable[_mm_extract_epi32(b, 0) & 0xFF],
                        TVHAL_SIMD_SoftLightTable[_mm_extract_epi32(b, 1) & 0xFF],
                        TVHAL_SIMD_SoftLightTable[_mm_extract_epi32(b, 2) & 0xFF],
                        TVHAL_SIMD_SoftLightTable[_mm_extract_epi32(b, 3) & 0xFF]);
}

TVHAL_LANES_VECTOR_MASKS(__m128i, _mm, si128)

#ifdef __AVX2__
TVHAL_LANES_OPS(__m256i, __m256, _mm256, si256)

template <>
TVHAL_LANE __m256i LdPixels<__m256i>(const uint8_t* p, int32_t n) {
  if (n <= 4) return _mm256_set_m128i(_mm_setzero_si128(), LdPixels<__m128i>(p, n));
  return _mm256_set_m128i(LdPixels<__m128i>(p + 16, n - 4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
TVHAL_LANE void StPixels(uint8_t* p, __m256i v, int32_t n) {
  if (n <= 4) return StPixels(p, _mm256_castsi256_si128(v), n);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  StPixels(p + 16, _mm256_extracti128_si256(v, 1), n - 4);
}
template <>
TVHAL_LANE __m256i Bytes16<__m256i>(const int8_t (&b)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}
template <>
TVHAL_LANE __m256i Bytes32<__m256i>(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
// Lane i takes lane index[i] (0..15, taken modulo 8) of v; an index of -1 gives any lane of v.
TVHAL_LANE __m256i Permute32(__m256i v, __m256i index) { return _mm256_permutevar8x32_epi32(v, index); }
TVHAL_LANE __m256i Gather32(const void* base, __m256i index) {
  return _mm256_i32gather_epi32(static_cast<const int*>(base), index, 4);
}
// The table is read four bytes at a time, so the last three entries are read from three bytes earlier and taken
// from the top byte.
TVHAL_LANE __m256i SoftLight32(__m256i b) {
  const __m256i high = _mm256_cmpgt_epi32(b, _mm256_set1_epi32(252));
  const __m256i at = _mm256_add_epi32(b, _mm256_and_si256(high, _mm256_set1_epi32(-3)));
  const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(TVHAL_SIMD_SoftLightTable), at, 1);
  return _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(high, _mm256_set1_epi32(24))),
                          _mm256_set1_epi32(0xFF));
}
TVHAL_LANES_VECTOR_MASKS(__m256i, _mm256, si256)
#endif

// 64-byte vectors (__m512i, AVX-512 F and BW), as far as the stretch kernels use them. Their compares give bit
// masks rather than vectors: the compares here turn them into vectors of all-ones lanes, and the select and test
// operations use the masks directly.
#if defined(__AVX512F__) && defined(__AVX512BW__)
TVHAL_LANES_OPS(__m512i, __m512, _mm512, si512)

template <>
TVHAL_LANE __m512i Bytes16<__m512i>(const int8_t (&b)[16]) {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}
// Lane i takes lane index[i] (taken modulo 16) of v.
TVHAL_LANE __m512i Permute32(__m512i v, __m512i index) { return _mm512_permutexvar_epi32(index, v); }
TVHAL_LANE __m512i Gather32(const void* base, __m512i index) { return _mm512_i32gather_epi32(index, base, 4); }
TVHAL_LANE __m512i CmpEq16(__m512i a, __m512i b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
TVHAL_LANE __m512i CmpGt16(__m512i a, __m512i b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
TVHAL_LANE __m512i CmpEq32(__m512i a, __m512i b) {
  return _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(a, b), _mm512_set1_epi32(-1));
}
TVHAL_LANE __m512i CmpGt32(__m512i a, __m512i b) {
  return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), _mm512_set1_epi32(-1));
}
TVHAL_LANE __m512i Blend(__m512i no, __m512i yes, __m512i mask) {
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), no, yes);
}
TVHAL_LANE uint64_t Lanes(__m512i mask) { return _mm512_movepi8_mask(mask); }
TVHAL_LANE bool AllSet(__m512i a, __m512i bits) {
  const __m512i missing = _mm512_andnot_si512(a, bits);
  return _mm512_test_epi64_mask(missing, missing) == 0;
}
TVHAL_LANE bool NoneSet(__m512i a, __m512i bits) { return _mm512_test_epi64_mask(a, bits) == 0; }
TVHAL_LANE __m512i SelectGt32(__m512i no, __m512i yes, __m512i a, __m512i b) {
  return _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(a, b), no, yes);
}
TVHAL_LANE __m512i SelectEq32(__m512i no, __m512i yes, __m512i a, __m512i b) {
  return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, b), no, yes);
}
TVHAL_LANE bool AllEq32(__m512i a, __m512i b) { return _mm512_cmpneq_epi32_mask(a, b) == 0; }
TVHAL_LANE __m512i IncrementGt32(__m512i x, __m512i a, __m512i b) {
  return _mm512_mask_sub_epi32(x, _mm512_cmpgt_epi32_mask(a, b), x, _mm512_set1_epi32(-1));
}
TVHAL_LANE __m512i AddOneBelowU16(__m512i x, __m512i a, __m512i b, __m512i one) {
  return _mm512_mask_add_epi16(x, _mm512_cmplt_epu16_mask(a, b), x, one);
}
// Of the 32 lanes of lo and hi, one instruction: index[i] taken modulo 32.
TVHAL_LANE __m512i PermuteOfTwo32(__m512i lo, __m512i hi, __m512i index, __m512i /*last*/) {
  return _mm512_permutex2var_epi32(lo, index, hi);
}
#endif

#undef TVHAL_LANES_OPS
#undef TVHAL_LANES_VECTOR_MASKS

// What follows is written once over the vector type.

// v as a value the compiler cannot rebuild: a constant made before a loop stays in a register, or in memory that
// the loop's instructions read, rather than being built again (a broadcast, a load and an insertion) at each use.
template <class V>
TVHAL_LANE V Held(V v) {
  __asm__("" : "+x"(v));
  return v;
}

// Whether the top bit of every byte of mask is set.
template <class V>
TVHAL_LANE bool AllBytes(V mask) {
  return Lanes(mask) == static_cast<decltype(Lanes(mask))>(~uint64_t{0} >> (64 - sizeof(V)));
}

// Each 16-byte block b of a vector loaded from block_start(b), a callable that gives the address of a block's
// first byte; it is asked only for the blocks V has.
template <class V, class BlockStart>
TVHAL_LANE V LdBlocks(BlockStart block_start) {
  if constexpr (sizeof(V) == 16) {
    return Ld<V>(block_start(0));
  } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Ld<__m128i>(block_start(0))), Ld<__m128i>(block_start(1)),
                                   1);
#endif
  } else {
#ifdef __AVX512F__
    const __m256i low =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Ld<__m128i>(block_start(0))), Ld<__m128i>(block_start(1)), 1);
    const __m256i high =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Ld<__m128i>(block_start(2))), Ld<__m128i>(block_start(3)), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
#endif
  }
}

// Constant vectors, loaded from memory where they are used rather than built in registers inside the loops.
template <uint16_t k>
struct Splat16 {
  alignas(32) static constexpr uint16_t lanes[16] = {k, k, k, k, k, k, k, k, k, k, k, k, k, k, k, k};
};
template <uint32_t k>
struct Splat32 {
  alignas(32) static constexpr uint32_t lanes[8] = {k, k, k, k, k, k, k, k};
};
template <class V, uint16_t k>
TVHAL_LANE V C16() {
  return Ld<V>(reinterpret_cast<const uint8_t*>(Splat16<k>::lanes));
}
template <class V, uint32_t k>
TVHAL_LANE V C32() {
  return Ld<V>(reinterpret_cast<const uint8_t*>(Splat32<k>::lanes));
}

// x / 255 truncated, for every unsigned 16-bit x (also for 32-bit lanes below 65536, whose high halves are 0);
// reciprocal holds 0x8081 in every 16-bit lane.
template <class V>
TVHAL_LANE V Div255(V x, V reciprocal) {
  return Srl16<7>(MulHiU16(x, reciprocal));
}
template <class V>
TVHAL_LANE V Div255(V x) {
  return Div255(x, C16<V, 0x8081>());
}

// (back * (255 - a) + src * a) / 255 in 16-bit lanes.
template <class V>
TVHAL_LANE V Lerp(V a, V back, V src) {
  return Div255(Add16(Mul16(back, Sub16(C16<V, 255>(), a)), Mul16(src, a)));
}

// num / den of 16-bit lanes (num at most 65025, den 1..255) through single precision, whose quotient of such
// operands truncates to the integer one. Lanes of den 0 give 0; callers replace them.
template <class V>
TVHAL_LANE V Quotient16(V num, V den) {
  const V zero = Zero<V>();
  const V lo = FromF(DivF(ToF(UnpLo16(num, zero)), ToF(UnpLo16(den, zero))));
  const V hi = FromF(DivF(ToF(UnpHi16(num, zero)), ToF(UnpHi16(den, zero))));
  return PackUs32(lo, hi);
}

}  // namespace
}  // namespace tvhal_lanes

// Constant vectors: all zero, and eight 16-bit lanes of 255.
static inline __m128i TVHAL_SIMD_Zero() { return _mm_setzero_si128(); }
static inline __m128i TVHAL_SIMD_255() { return _mm_set1_epi16(255); }

// Bytes 0..7 and 8..15 of a 16-byte vector as eight zero-extended 16-bit lanes each.
static inline __m128i TVHAL_SIMD_WidenLow(__m128i bytes) { return _mm_cvtepu8_epi16(bytes); }
static inline __m128i TVHAL_SIMD_WidenHigh(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

// 1 when all 16 bytes of v are zero.
static inline int TVHAL_SIMD_IsAllZero(const __m128i* v) { return _mm_testz_si128(*v, *v) ? 1 : 0; }

// num / den per 16-bit lane, both read unsigned: converted to floats, divided, truncated toward zero and packed
// with signed saturation. A zero denominator gives -32768 in its lane.
static inline __m128i TVHAL_SIMD_Divide(const __m128i* num, const __m128i* den) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 nl = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*num, zero));
  const __m128 nh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*num, zero));
  const __m128 dl = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*den, zero));
  const __m128 dh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*den, zero));
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(nl, dl)), _mm_cvttps_epi32(_mm_div_ps(nh, dh)));
}

static inline void TVHAL_SIMD_DivideInto(const __m128i* num, const __m128i* den, __m128i* out) {
  *out = TVHAL_SIMD_Divide(num, den);
}

// out1 = b / c and out2 = a / d.
static inline void TVHAL_SIMD_DividePair(const __m128i* a, const __m128i* b, const __m128i* c, const __m128i* d,
                                  __m128i* out1, __m128i* out2) {
  *out1 = TVHAL_SIMD_Divide(b, c);
  *out2 = TVHAL_SIMD_Divide(a, d);
}

// x / 255 truncated for every unsigned 16-bit lane (at most 257). The multiply-high form gives the quotient of
// the floating-point division for all 65536 values and is cheaper.
static inline __m128i TVHAL_SIMD_DivideBy255(const __m128i* x) { return tvhal_lanes::Div255(*x); }

// Lanes 0..3 divided by f[0..3], lanes 4..7 by f[0..3] too; truncated and packed with signed saturation.
static inline __m128i TVHAL_SIMD_DivideByFloats(const __m128i* x, const __m128* f) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*x, zero));
  const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*x, zero));
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(lo, *f)), _mm_cvttps_epi32(_mm_div_ps(hi, *f)));
}

// A 32-bit product divided by 255 twice in single precision, truncated and packed with signed saturation.
static inline __m128i TVHAL_SIMD_Div255SquaredOf32(__m128i lo, __m128i hi) {
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128 ql = _mm_div_ps(_mm_div_ps(_mm_cvtepi32_ps(lo), k255), k255);
  const __m128 qh = _mm_div_ps(_mm_div_ps(_mm_cvtepi32_ps(hi), k255), k255);
  return _mm_packs_epi32(_mm_cvttps_epi32(ql), _mm_cvttps_epi32(qh));
}

// a * b / 255 / 255 per lane (32-bit product of the zero-extended lanes).
static inline __m128i TVHAL_SIMD_MulTwoDiv255Squared(const __m128i* a, const __m128i* b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_mullo_epi32(_mm_unpacklo_epi16(*a, zero), _mm_unpacklo_epi16(*b, zero));
  const __m128i hi = _mm_mullo_epi32(_mm_unpackhi_epi16(*a, zero), _mm_unpackhi_epi16(*b, zero));
  return TVHAL_SIMD_Div255SquaredOf32(lo, hi);
}

// a * b * c / 255 / 255 per lane (32-bit products, low 32 bits kept).
static inline __m128i TVHAL_SIMD_MulThreeDiv255Squared(const __m128i* a, const __m128i* b, const __m128i* c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_mullo_epi32(_mm_mullo_epi32(_mm_unpacklo_epi16(*a, zero), _mm_unpacklo_epi16(*b, zero)),
                                     _mm_unpacklo_epi16(*c, zero));
  const __m128i hi = _mm_mullo_epi32(_mm_mullo_epi32(_mm_unpackhi_epi16(*a, zero), _mm_unpackhi_epi16(*b, zero)),
                                     _mm_unpackhi_epi16(*c, zero));
  return TVHAL_SIMD_Div255SquaredOf32(lo, hi);
}

// (back * (255 - alpha) + src * alpha) / 255: products keep 16 bits, the sum saturates at 65535.
static inline __m128i TVHAL_SIMD_AlphaLerp(const __m128i* alpha, const __m128i* back, const __m128i* src) {
  const __m128i u = _mm_mullo_epi16(*back, _mm_sub_epi16(TVHAL_SIMD_255(), *alpha));
  const __m128i v = _mm_mullo_epi16(*src, *alpha);
  const __m128i t = _mm_adds_epu16(u, v);
  return TVHAL_SIMD_DivideBy255(&t);
}

static inline void TVHAL_SIMD_AlphaLerpInto(const __m128i* alpha, const __m128i* back, const __m128i* src,
                                            __m128i* out) {
  *out = TVHAL_SIMD_AlphaLerp(alpha, back, src);
}

// a + b - a * b / 255, in wrapping 16-bit arithmetic.
static inline __m128i TVHAL_SIMD_AlphaUnion(const __m128i* a, const __m128i* b) {
  const __m128i product = _mm_mullo_epi16(*a, *b);
  return _mm_sub_epi16(_mm_add_epi16(*a, *b), TVHAL_SIMD_DivideBy255(&product));
}

// Lane i becomes the SoftLight table's entry for the low byte of lane i.
static inline __m128i TVHAL_SIMD_SoftLightLookup(const __m128i* v) {
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), *v);
  for (uint16_t& lane : lanes) lane = TVHAL_SIMD_SoftLightTable[lane & 0xFF];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

// (30 r + 59 g + 11 b) / 100 in 16-bit lanes; note the operand order red, blue, green.
static inline void TVHAL_SIMD_Luminosity16(const __m128i* r, const __m128i* b, const __m128i* g, __m128i* out) {
  const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(*r, _mm_set1_epi16(30)),
                                                _mm_mullo_epi16(*g, _mm_set1_epi16(59))),
                                  _mm_mullo_epi16(*b, _mm_set1_epi16(11)));
  const __m128i hundred = _mm_set1_epi16(100);
  TVHAL_SIMD_DivideInto(&t, &hundred, out);
}

// max(a, b, c) - min(a, b, c): signed maximum and minimum, unsigned saturating subtraction.
static inline void TVHAL_SIMD_Saturation(const __m128i* a, const __m128i* b, const __m128i* c, __m128i* out) {
  const __m128i mx = _mm_max_epi16(_mm_max_epi16(*a, *b), *c);
  const __m128i mn = _mm_min_epi16(_mm_min_epi16(*a, *b), *c);
  *out = _mm_subs_epu16(mx, mn);
}

// The three channels c0, c1, c2 moved to saturation s: the largest becomes s, the smallest 0 and the middle one
// (mid - min) * s / (max - min); three equal channels all become 0.
static inline void TVHAL_SIMD_SetSaturation(const __m128i* s, const __m128i* c2, const __m128i* c1, const __m128i* c0,
                                     __m128i* out0, __m128i* out1, __m128i* out2) {
  const __m128i mn = _mm_min_epi16(_mm_min_epi16(*c0, *c1), *c2);
  const __m128i mx = _mm_max_epi16(_mm_max_epi16(*c0, *c1), *c2);
  const __m128i mid = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(*c0, *c1), *c2), mn), mx);
  const __m128i num = _mm_mullo_epi16(_mm_sub_epi16(mid, mn), *s);
  const __m128i den = _mm_sub_epi16(mx, mn);
  const __m128i scaled = TVHAL_SIMD_Divide(&num, &den);
  const __m128i* channels[3] = {c0, c1, c2};
  __m128i* outs[3] = {out0, out1, out2};
  for (int k = 0; k < 3; ++k) {
    const __m128i c = *channels[k];
    const __m128i is_max = _mm_cmpeq_epi16(c, mx);
    const __m128i is_min = _mm_cmpeq_epi16(c, mn);
    const __m128i is_mid = _mm_cmpeq_epi16(c, mid);
    const __m128i value = _mm_or_si128(_mm_and_si128(is_max, *s), _mm_and_si128(is_mid, scaled));
    *outs[k] = _mm_andnot_si128(_mm_and_si128(is_max, is_min), value);
  }
}

// a / b per signed 32-bit lane through single precision, truncated toward zero, no saturation.
static inline __m128i TVHAL_SIMD_DivideInt32(const __m128i* a, const __m128i* b) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(*a), _mm_cvtepi32_ps(*b)));
}

// (30 r + 59 g + 11 b) / 100 on signed 32-bit lanes; operand order red, blue, green.
static inline __m128i TVHAL_SIMD_Luminosity32(const __m128i* r, const __m128i* b, const __m128i* g) {
  const __m128i t = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(*r, _mm_set1_epi32(30)),
                                                _mm_mullo_epi32(*g, _mm_set1_epi32(59))),
                                  _mm_mullo_epi32(*b, _mm_set1_epi32(11)));
  const __m128i hundred = _mm_set1_epi32(100);
  return TVHAL_SIMD_DivideInt32(&t, &hundred);
}

// Brings the channels of each 32-bit lane back into 0..255 around their luminosity: towards it from below where
// the minimum is negative, from above where the maximum exceeds 255.
static inline void TVHAL_SIMD_ClipColor32(const __m128i* r, const __m128i* g, const __m128i* b, __m128i* outB,
                                   __m128i* outG, __m128i* outR) {
  const __m128i l = TVHAL_SIMD_Luminosity32(r, b, g);
  const __m128i n = _mm_min_epi32(_mm_min_epi32(*r, *g), *b);
  const __m128i x = _mm_max_epi32(_mm_max_epi32(*r, *g), *b);
  const __m128i below = _mm_cmpgt_epi32(_mm_setzero_si128(), n);
  const __m128i above = _mm_cmpgt_epi32(x, _mm_set1_epi32(255));
  const __m128i keep = _mm_andnot_si128(_mm_or_si128(below, above), _mm_set1_epi32(-1));
  const __m128i l_minus_n = _mm_sub_epi32(l, n);
  const __m128i x_minus_l = _mm_sub_epi32(x, l);
  const __m128i headroom = _mm_sub_epi32(_mm_set1_epi32(255), l);
  const __m128i* channels[3] = {b, g, r};
  __m128i* outs[3] = {outB, outG, outR};
  for (int k = 0; k < 3; ++k) {
    const __m128i c = *channels[k];
    const __m128i offset = _mm_sub_epi32(c, l);
    const __m128i p1 = _mm_mullo_epi32(offset, l);
    const __m128i p2 = _mm_mullo_epi32(offset, headroom);
    const __m128i c1 = _mm_add_epi32(l, TVHAL_SIMD_DivideInt32(&p1, &l_minus_n));
    const __m128i c2 = _mm_add_epi32(l, TVHAL_SIMD_DivideInt32(&p2, &x_minus_l));
    *outs[k] = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(below, c1), _mm_and_si128(above, c2)),
                             _mm_and_si128(keep, c));
  }
}

// The channels moved by target - luminosity and clipped back into range; eight pixels per vector.
static inline void TVHAL_SIMD_SetLuminosity(const __m128i* r, const __m128i* g, const __m128i* b, const __m128i* target,
                                     __m128i* outB, __m128i* outG, __m128i* outR) {
  __m128i lum;
  TVHAL_SIMD_Luminosity16(r, b, g, &lum);
  const __m128i zero = _mm_setzero_si128();
  const __m128i d_lo = _mm_sub_epi32(_mm_unpacklo_epi16(*target, zero), _mm_unpacklo_epi16(lum, zero));
  const __m128i d_hi = _mm_sub_epi32(_mm_unpackhi_epi16(*target, zero), _mm_unpackhi_epi16(lum, zero));
  const __m128i r_lo = _mm_add_epi32(_mm_unpacklo_epi16(*r, zero), d_lo);
  const __m128i g_lo = _mm_add_epi32(_mm_unpacklo_epi16(*g, zero), d_lo);
  const __m128i b_lo = _mm_add_epi32(_mm_unpacklo_epi16(*b, zero), d_lo);
  const __m128i r_hi = _mm_add_epi32(_mm_unpackhi_epi16(*r, zero), d_hi);
  const __m128i g_hi = _mm_add_epi32(_mm_unpackhi_epi16(*g, zero), d_hi);
  const __m128i b_hi = _mm_add_epi32(_mm_unpackhi_epi16(*b, zero), d_hi);
  __m128i ob_lo, og_lo, or_lo, ob_hi, og_hi, or_hi;
  TVHAL_SIMD_ClipColor32(&r_lo, &g_lo, &b_lo, &ob_lo, &og_lo, &or_lo);
  TVHAL_SIMD_ClipColor32(&r_hi, &g_hi, &b_hi, &ob_hi, &og_hi, &or_hi);
  *outB = _mm_packs_epi32(ob_lo, ob_hi);
  *outG = _mm_packs_epi32(og_lo, og_hi);
  *outR = _mm_packs_epi32(or_lo, or_hi);
}

#endif  // TVHAL_TVHAL_SIMD_LANES_H
