// The Montgomery products for x86-64 processors with the BMI2 and ADX instructions. Every row of products runs
// two carry chains side by side: MULX multiplies without touching the flags, ADCX adds through the carry flag
// and ADOX through the overflow flag, so each word of a row costs one multiplication and two additions. The
// products are a full 2n-word product (a square takes each cross product once and doubles the sum) followed by a
// word-by-word reduction whose row carries are gathered and added in one pass at the end.
#include "tdrm/pki/montgomery_kernels.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <x86intrin.h>

namespace {

typedef unsigned __int128 TV_Wide;
typedef unsigned long long TV_ULL;

// t[0, L) += a[0, L) w for an even L, fully unrolled; returns the carry word.
template <int L>
inline TV_Limb MulAddRow(TV_Limb* t, const TV_Limb* a, TV_Limb w) {
  TV_Limb h, lo, hi;
  __asm__(
      "xorl %k[h], %k[h]\n\t"
      ".set tvmj, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "mulx tvmj*8+8(%[a]), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox tvmj*8+8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8+8(%[t])\n\t"
      ".set tvmj, tvmj+2\n\t"
      ".endr\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "=&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [t] "r"(t), "d"(w), [pairs] "i"(L / 2)
      : "cc", "memory");
  return h;
}

// t[0, K) += a[0, K) w for any K >= 1, fully unrolled; returns the carry word.
template <int K>
inline TV_Limb MulAddRowOfLength(TV_Limb* t, const TV_Limb* a, TV_Limb w) {
  TV_Limb h, lo, hi;
  __asm__(
      "xorl %k[h], %k[h]\n\t"
      ".set tvmj, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "mulx tvmj*8+8(%[a]), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox tvmj*8+8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8+8(%[t])\n\t"
      ".set tvmj, tvmj+2\n\t"
      ".endr\n\t"
      ".if %c[odd]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "movq %[hi], %[h]\n\t"
      ".endif\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "=&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [t] "r"(t), "d"(w), [pairs] "i"(K / 2), [odd] "i"(K % 2)
      : "cc", "memory");
  return h;
}

// The cross products of a square from row I on, each row unrolled for its length: row i adds a_i a[i+1, N) at
// word 2i + 1, and its carry lands on word i + N, which no earlier row reached.
template <int N, int I>
inline void CrossRows(TV_Limb* T, const TV_Limb* a) {
  if constexpr (I + 1 < N) {
    T[I + N] = MulAddRowOfLength<N - 1 - I>(T + 2 * I + 1, a + I + 1, a[I]);
    CrossRows<N, I + 1>(T, a);
  }
}

// t[0, K) += a[0, K) w + h for K below 4; returns the carry word.
template <int K>
inline TV_Limb MulAddSteps(TV_Limb* t, const TV_Limb* a, TV_Limb w, TV_Limb h) {
  TV_Limb lo, hi;
  __asm__(
      "testq %[h], %[h]\n\t"  // clears both carry flags
      ".set tvmj, 0\n\t"
      ".rept %c[steps]\n\t"
      "mulx tvmj*8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox tvmj*8(%[t]), %[lo]\n\t"
      "movq %[lo], tvmj*8(%[t])\n\t"
      "movq %[hi], %[h]\n\t"
      ".set tvmj, tvmj+1\n\t"
      ".endr\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "+&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [t] "r"(t), "d"(w), [steps] "i"(K)
      : "cc", "memory");
  return h;
}

// t[0, 4q) += a[0, 4q) w + h for q >= 1, four words a turn; returns the carry word. The loop steps its index with
// LEA and leaves with JRCXZ, neither of which touches the flags that carry the two chains.
inline TV_Limb MulAddQuads(TV_Limb* t, const TV_Limb* a, int64_t q, TV_Limb w, TV_Limb h) {
  TV_Limb lo, hi;
  int64_t index = -4 * q;
  const TV_Limb* aEnd = a + 4 * q;
  TV_Limb* tEnd = t + 4 * q;
  __asm__(
      "testq %[h], %[h]\n\t"
      "1:\n\t"
      "mulx (%[ae],%[i],8), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox (%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], (%[te],%[i],8)\n\t"
      "mulx 8(%[ae],%[i],8), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 8(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 8(%[te],%[i],8)\n\t"
      "mulx 16(%[ae],%[i],8), %[lo], %[hi]\n\t"
      "adcx %[h], %[lo]\n\t"
      "adox 16(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 16(%[te],%[i],8)\n\t"
      "mulx 24(%[ae],%[i],8), %[lo], %[h]\n\t"
      "adcx %[hi], %[lo]\n\t"
      "adox 24(%[te],%[i],8), %[lo]\n\t"
      "movq %[lo], 24(%[te],%[i],8)\n\t"
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movl $0, %k[lo]\n\t"
      "adcx %[lo], %[h]\n\t"
      "adox %[lo], %[h]\n\t"
      : [h] "+&r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi), [i] "+c"(index)
      : [ae] "r"(aEnd), [te] "r"(tEnd), "d"(w)
      : "cc", "memory");
  return h;
}

// t[0, len) += a[0, len) w for any len >= 1; returns the carry word.
inline TV_Limb MulAddAny(TV_Limb* t, const TV_Limb* a, int len, TV_Limb w) {
  TV_Limb h = 0;
  const int head = len & 3;
  switch (head) {
    case 1: h = MulAddSteps<1>(t, a, w, 0); break;
    case 2: h = MulAddSteps<2>(t, a, w, 0); break;
    case 3: h = MulAddSteps<3>(t, a, w, 0); break;
    default: break;
  }
  if (len >= 4) h = MulAddQuads(t + head, a + head, len >> 2, w, h);
  return h;
}

// A row of n words: unrolled for the fixed sizes, a loop otherwise (n a multiple of 4).
template <int kN>
inline TV_Limb Row(TV_Limb* t, const TV_Limb* a, int n, TV_Limb w) {
  if constexpr (kN > 0) {
    (void)n;
    return MulAddRow<kN>(t, a, w);
  } else {
    return MulAddQuads(t, a, n >> 2, w, 0);
  }
}

// r = t - m when the (n + 1)-word t is at least m, else t; t is below 2m.
inline void SubtractIfAtLeast(TV_Limb* r, const TV_Limb* t, TV_Limb top, const TV_Limb* m, int n) {
  unsigned char borrow = 0;
  for (int i = 0; i < n; ++i) borrow = _subborrow_u64(borrow, t[i], m[i], reinterpret_cast<TV_ULL*>(&r[i]));
  if (!top && borrow) CopyWords(r, t, n);
}

// r = T / R mod m for the 2n-word T (destroyed). Row i clears word i; its carry belongs to word i + n, which no
// later row's factor depends on, so the carries wait in the cleared words and are added in one pass.
template <int kN>
inline void Reduce(TV_Limb* r, TV_Limb* T, const TV_Limb* m, TV_Limb minv, int n) {
  const int N = kN ? kN : n;
  for (int i = 0; i < N; ++i) T[i] = Row<kN>(T + i, m, N, T[i] * minv);
  unsigned char carry = 0;
  for (int i = 0; i < N; ++i) carry = _addcarry_u64(carry, T[N + i], T[i], reinterpret_cast<TV_ULL*>(&T[N + i]));
  SubtractIfAtLeast(r, T + N, carry, m, N);
}

template <int kN>
void Multiply(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
              TV_Limb* scratch) {
  const int N = kN ? kN : n;
  TV_Limb* T = scratch;
  SetWords(T, 0, N);
  for (int i = 0; i < N; ++i) T[N + i] = Row<kN>(T + i, a, N, b[i]);
  Reduce<kN>(r, T, m, minv, N);
}

template <int kN>
void Square(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch) {
  const int N = kN ? kN : n;
  TV_Limb* T = scratch;
  // The cross products a_i a_j (i < j), each once: row i adds a_i a[i+1, N) at word 2i + 1; its carry lands on
  // word i + N, which no earlier row reached. Up to 32 words every row is unrolled for its length.
  SetWords(T, 0, 2 * N);
  if constexpr (kN > 0 && kN <= 32)
    CrossRows<kN, 0>(T, a);
  else
    for (int i = 0; i + 1 < N; ++i) T[i + N] = MulAddAny(T + 2 * i + 1, a + i + 1, N - 1 - i, a[i]);
  // Twice their sum plus the squares a_i^2 on the diagonal.
  unsigned char carry = 0;
  TV_Limb previous = 0;
  for (int j = 0; j < N; ++j) {
    const TV_Wide square = static_cast<TV_Wide>(a[j]) * a[j];
    const TV_Limb low = (T[2 * j] << 1) | (previous >> 63);
    const TV_Limb high = (T[2 * j + 1] << 1) | (T[2 * j] >> 63);
    previous = T[2 * j + 1];
    carry = _addcarry_u64(carry, low, static_cast<TV_Limb>(square), reinterpret_cast<TV_ULL*>(&T[2 * j]));
    carry = _addcarry_u64(carry, high, static_cast<TV_Limb>(square >> 64), reinterpret_cast<TV_ULL*>(&T[2 * j + 1]));
  }
  Reduce<kN>(r, T, m, minv, N);
}

}  // namespace

bool MontgomeryAdxAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (ebx & kBmi2) && (ebx & kAdx);
}

void MontgomeryMultiplyAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, const TV_Limb* m, TV_Limb minv, int n,
                           TV_Limb* scratch) {
  switch (n) {
    case 4: return Multiply<4>(r, a, b, m, minv, n, scratch);
    case 8: return Multiply<8>(r, a, b, m, minv, n, scratch);
    case 16: return Multiply<16>(r, a, b, m, minv, n, scratch);
    case 32: return Multiply<32>(r, a, b, m, minv, n, scratch);
    case 64: return Multiply<64>(r, a, b, m, minv, n, scratch);
    default: return Multiply<0>(r, a, b, m, minv, n, scratch);
  }
}

void MontgomerySquareAdx(TV_Limb* r, const TV_Limb* a, const TV_Limb* m, TV_Limb minv, int n, TV_Limb* scratch) {
  switch (n) {
    case 4: return Square<4>(r, a, m, minv, n, scratch);
    case 8: return Square<8>(r, a, m, minv, n, scratch);
    case 16: return Square<16>(r, a, m, minv, n, scratch);
    case 32: return Square<32>(r, a, m, minv, n, scratch);
    case 64: return Square<64>(r, a, m, minv, n, scratch);
    default: return Square<0>(r, a, m, minv, n, scratch);
  }
}

#else  // not x86-64: the plain products serve every size.

bool MontgomeryAdxAvailable() { return false; }

void MontgomeryMultiplyAdx(TV_Limb*, const TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int, TV_Limb*) {}

void MontgomerySquareAdx(TV_Limb*, const TV_Limb*, const TV_Limb*, TV_Limb, int, TV_Limb*) {}

#endif
