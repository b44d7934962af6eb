// The plain Montgomery products and the choice of version.
#include "tdrm/pki/montgomery_kernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

MontgomeryLevel SettingCap() {
  const char* value = std::getenv("TV_SIMD_LEVEL");
  if (value && std::strcmp(value, "plain") == 0) return MontgomeryLevel::Plain;
  if (value && (std::strcmp(value, "sse41") == 0 || std::strcmp(value, "avx2") == 0)) return MontgomeryLevel::Adx;
  return MontgomeryLevel::Ifma;
}

// The largest radix-2^52 size: moduli of up to 4096 bits.
constexpr int kMaxRadix52Limbs = 80;

MontgomeryLevel Lower(MontgomeryLevel a, MontgomeryLevel b) {
  return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b;
}

// -1 until first use; then the active level. Written again only by the test override.
std::atomic<int32_t> g_active{-1};

}  // namespace

// The processor checks live here, in code compiled for every x86-64 processor, rather than beside the faster
// versions, whose sources are compiled for the instructions they check for.
#if defined(__x86_64__)

bool MontgomeryAdxAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (ebx & kBmi2) && (ebx & kAdx);
}

bool MontgomeryIfmaAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kAvx512f = 1u << 16, kAvx512Ifma = 1u << 21, kAvx512Vl = 1u << 31;
  if (!(ebx & kAvx512f) || !(ebx & kAvx512Ifma) || !(ebx & kAvx512Vl)) return false;
  // The system must save the vector registers (XCR0: SSE, AVX, opmask and both halves of the upper registers).
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27))) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  return (xcr0 & 0xE6) == 0xE6;
}

#else

bool MontgomeryAdxAvailable() { return false; }
bool MontgomeryIfmaAvailable() { return false; }

#endif

MontgomeryLevel MontgomeryMachineLevel() {
  static const MontgomeryLevel machine = !MontgomeryAdxAvailable()    ? MontgomeryLevel::Plain
                                         : MontgomeryIfmaAvailable() ? MontgomeryLevel::Ifma
                                                                     : MontgomeryLevel::Adx;
  return machine;
}

MontgomeryLevel MontgomeryActiveLevel() {
  int32_t active = g_active.load(std::memory_order_acquire);
  if (active < 0) {
    int32_t expected = -1;
    g_active.compare_exchange_strong(expected, static_cast<int32_t>(Lower(MontgomeryMachineLevel(), SettingCap())),
                                     std::memory_order_acq_rel);
    active = g_active.load(std::memory_order_acquire);
  }
  return static_cast<MontgomeryLevel>(active);
}

MontgomeryLevel MontgomerySetLevelForTesting(MontgomeryLevel level) {
  const MontgomeryLevel previous = MontgomeryActiveLevel();
  g_active.store(static_cast<int32_t>(Lower(level, MontgomeryMachineLevel())), std::memory_order_release);
  return previous;
}

MontgomeryKernels MontgomeryKernelsAt(MontgomeryLevel level, int n) {
  if (Lower(level, MontgomeryMachineLevel()) >= MontgomeryLevel::Adx && n >= 4 && n % 4 == 0)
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
  if (Lower(level, MontgomeryMachineLevel()) == MontgomeryLevel::Ifma) return &AlmostMontgomeryMultiplyIfma;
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
