// The plain Montgomery products and the choice of version.
#include "tdrm/pki/montgomery_kernels.h"

#include <algorithm>

#include "tvisa/tv_isa.h"

namespace {

typedef unsigned __int128 TV_Wide;

inline TV_Limb High(TV_Wide x) { return static_cast<TV_Limb>(x >> 64); }

// r = t - m when the (n + 1)-word t is at least m, else t; t is below 2m.
inline void SubtractIfAtLeast(TV_Limb* r, const TV_Limb* t, TV_Limb top, const TV_Limb* m, int n) {
  const TV_Limb borrow = SubtractWords(r, t, m, n);
  if (!top && borrow) CopyWords(r, t, n);
}

// Coarsely integrated operand scanning: for each word of b, t += a b_i and t += q M with q chosen so that the low
// word cancels, then t moves down one word. The two carry chains run side by side. kN = 0 takes the size from n;
// the fixed sizes let the compiler unroll the inner loop.
template <int kN>
void MultiplyPlain(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
                   TV_Limb* t) {
  const int N = kN ? kN : n;
  SetWords(t, 0, N + 1);
  for (int i = 0; i < N; ++i) {
    const TV_Limb bi = b[i];
    TV_Wide p = static_cast<TV_Wide>(a[0]) * bi + t[0];
    TV_Limb low = static_cast<TV_Limb>(p), c1 = High(p);
    const TV_Limb q = low * minv;
    TV_Wide p2 = static_cast<TV_Wide>(q) * m[0] + low;
    TV_Limb c2 = High(p2);
    for (int j = 1; j < N; ++j) {
      p = static_cast<TV_Wide>(a[j]) * bi + t[j] + c1;
      c1 = High(p);
      low = static_cast<TV_Limb>(p);
      p2 = static_cast<TV_Wide>(q) * m[j] + low + c2;
      c2 = High(p2);
      t[j - 1] = static_cast<TV_Limb>(p2);
    }
    const TV_Wide s = static_cast<TV_Wide>(t[N]) + c1 + c2;
    t[N - 1] = static_cast<TV_Limb>(s);
    t[N] = High(s);
  }
  SubtractIfAtLeast(r, t, t[N], m, N);
}

template <int kN>
void SquarePlain(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch) {
  MultiplyPlain<kN>(r, a, a, m, minv, n, scratch);
}

MontgomeryKernels PlainKernels(int n) {
  switch (n) {
    case 1: return {&MultiplyPlain<1>, &SquarePlain<1>};
    case 2: return {&MultiplyPlain<2>, &SquarePlain<2>};
    case 4: return {&MultiplyPlain<4>, &SquarePlain<4>};
    case 8: return {&MultiplyPlain<8>, &SquarePlain<8>};
    case 16: return {&MultiplyPlain<16>, &SquarePlain<16>};
    case 32: return {&MultiplyPlain<32>, &SquarePlain<32>};
    case 64: return {&MultiplyPlain<64>, &SquarePlain<64>};
    default: return {&MultiplyPlain<0>, &SquarePlain<0>};
  }
}

// The largest radix-2^52 size: moduli of up to 4096 bits.
constexpr int kMaxRadix52Limbs = 80;

}  // namespace

MontgomeryLevel MontgomeryMachineLevel() {
  if (!TV_MachineHas(TV_CpuFeature::Bmi2Adx)) return MontgomeryLevel::Plain;
  return TV_MachineHas(TV_CpuFeature::Avx512Ifma) ? MontgomeryLevel::Ifma : MontgomeryLevel::Adx;
}

MontgomeryLevel MontgomeryActiveLevel() {
  if (!TV_IsaAllows(TV_CpuFeature::Bmi2Adx)) return MontgomeryLevel::Plain;
  return TV_IsaAllows(TV_CpuFeature::Avx512Ifma) ? MontgomeryLevel::Ifma : MontgomeryLevel::Adx;
}

MontgomeryKernels MontgomeryKernelsAt(MontgomeryLevel level, int n) {
  if (std::min(level, MontgomeryMachineLevel()) >= MontgomeryLevel::Adx && n >= 4 && n % 4 == 0)
    return {&MontgomeryMultiplyAdx, &MontgomerySquareAdx};
  return PlainKernels(n);
}

MontgomeryKernels MontgomeryKernelsFor(int n) { return MontgomeryKernelsAt(MontgomeryActiveLevel(), n); }

void MontgomeryReduceWords(TV_Limb* r, TV_Limb* t, const TV_Limb* m, TV_Limb minv, int n) {
  // Word by word: q = t_i (-M^-1) clears word i, and the carry out of the row enters the word above the row
  // together with what earlier rows carried beyond it.
  TV_Limb top = 0;
  for (int i = 0; i < n; ++i) {
    const TV_Limb carry = MultiplyAddWords(t + i, m, n, t[i] * minv);
    const TV_Wide s = static_cast<TV_Wide>(t[i + n]) + carry + top;
    t[i + n] = static_cast<TV_Limb>(s);
    top = High(s);
  }
  SubtractIfAtLeast(r, t + n, top, m, n);
}

AlmostMontgomeryFn AlmostMontgomeryAt(MontgomeryLevel level, int limbs) {
  if (limbs < 8 || limbs > kMaxRadix52Limbs || limbs % 8 != 0) return nullptr;
  if (std::min(level, MontgomeryMachineLevel()) == MontgomeryLevel::Ifma) return &AlmostMontgomeryMultiplyIfma;
  return &AlmostMontgomeryMultiplyPlain;
}

void ToRadix52(TV_Limb* r, int limbs, const TV_Limb* a, int n) {
  for (int j = 0; j < limbs; ++j) {
    const int bit = kRadix52Bits * j;
    const int w = bit / 64, offset = bit % 64;
    TV_Limb limb = w < n ? a[w] >> offset : 0;
    if (offset > 64 - kRadix52Bits && w + 1 < n) limb |= a[w + 1] << (64 - offset);
    r[j] = limb & kRadix52Mask;
  }
}

void FromRadix52(TV_Limb* r, int n, const TV_Limb* a, int limbs) {
  SetWords(r, 0, n);
  for (int j = 0; j < limbs; ++j) {
    const int bit = kRadix52Bits * j;
    const int w = bit / 64, offset = bit % 64;
    if (w < n) r[w] |= a[j] << offset;
    if (offset > 64 - kRadix52Bits && w + 1 < n) r[w + 1] |= a[j] >> (64 - offset);
  }
}

void AlmostMontgomeryMultiplyPlain(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb k0,
                                   int limbs) {
  // Row by row: t += a b_i, then t += q M with q chosen so that the lowest limb becomes 0, and t moves down one
  // limb. Limbs below the top stay below 2^52; the top one gathers the carries.
  const int L = limbs;
  TV_Limb t[kMaxRadix52Limbs + 1] = {};
  for (int i = 0; i < L; ++i) {
    TV_Limb carry = 0;
    for (int j = 0; j < L; ++j) {
      const TV_Wide v = static_cast<TV_Wide>(a[j]) * b[i] + t[j] + carry;
      t[j] = static_cast<TV_Limb>(v) & kRadix52Mask;
      carry = static_cast<TV_Limb>(v >> kRadix52Bits);
    }
    t[L] += carry;
    const TV_Limb q = (t[0] * k0) & kRadix52Mask;
    carry = 0;
    for (int j = 0; j < L; ++j) {
      const TV_Wide v = static_cast<TV_Wide>(q) * m[j] + t[j] + carry;
      t[j] = static_cast<TV_Limb>(v) & kRadix52Mask;
      carry = static_cast<TV_Limb>(v >> kRadix52Bits);
    }
    t[L] += carry;
    for (int j = 0; j < L; ++j) t[j] = t[j + 1];
    t[L] = 0;
  }
  CopyWords(r, t, L);
}
