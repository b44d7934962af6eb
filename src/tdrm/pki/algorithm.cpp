// Word-array arithmetic on 32-bit words with 64-bit intermediates.
#include "tdrm/pki/algorithm.h"

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_memmgr.h"

namespace {

const char kFile[] = "algorithm";

inline TV_DDWORD ReadDouble(const TV_DWORD* a) { return static_cast<TV_DDWORD>(a[1]) << 32 | a[0]; }

inline void WriteDouble(TV_DWORD* r, TV_DDWORD value) {
  r[0] = static_cast<TV_DWORD>(value);
  r[1] = static_cast<TV_DWORD>(value >> 32);
}

inline int TrailingZeros(TV_DWORD w) {
  int count = 0;
  while (!(w & 1)) {
    w >>= 1;
    ++count;
  }
  return count;
}

}  // namespace

void SetWords(TV_DWORD* r, TV_DWORD value, int n) {
  for (int i = 0; i < n; ++i) r[i] = value;
}

void CopyWords(TV_DWORD* r, const TV_DWORD* a, int n) {
  if (r == a) return;
  for (int i = 0; i < n; ++i) r[i] = a[i];
}

int CompareWords(const TV_DWORD* a, const TV_DWORD* b, int n) {
  while (n--) {
    if (a[n] > b[n]) return 1;
    if (a[n] < b[n]) return -1;
  }
  return 0;
}

int CountWords(const TV_DWORD* a, int n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

int CountWordsEven(const TV_DWORD* a, int n) {
  while (n > 0 && a[n - 1] == 0 && a[n - 2] == 0) n -= 2;
  return n;
}

int BitPrecision(TV_DWORD w) {
  int bits = 0;
  while (w) {
    w >>= 1;
    ++bits;
  }
  return bits;
}

TV_DWORD AddWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b, int n) {
  TV_DDWORD carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += static_cast<TV_DDWORD>(a[i]) + b[i];
    r[i] = static_cast<TV_DWORD>(carry);
    carry >>= 32;
  }
  return static_cast<TV_DWORD>(carry);
}

TV_DWORD SubtractWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b, int n) {
  TV_DWORD borrow = 0;
  for (int i = 0; i < n; ++i) {
    TV_DWORD x = a[i], y = b[i];
    TV_DWORD d = x - y;
    TV_DWORD next = x < y;
    next += d < borrow;
    r[i] = d - borrow;
    borrow = next;
  }
  return borrow;
}

TV_DWORD IncrementWords(TV_DWORD* a, int n, TV_DWORD by) {
  for (int i = 0; i < n && by; ++i) {
    TV_DWORD x = a[i] + by;
    by = x < by;
    a[i] = x;
  }
  return by;
}

TV_DWORD DecrementWords(TV_DWORD* a, int n, TV_DWORD by) {
  for (int i = 0; i < n && by; ++i) {
    TV_DWORD x = a[i];
    a[i] = x - by;
    by = x < by;
  }
  return by;
}

void NegateWords(TV_DWORD* a, int n) {
  DecrementWords(a, n, 1);
  for (int i = 0; i < n; ++i) a[i] = ~a[i];
}

TV_DWORD MultiplyWordsByWord(TV_DWORD* r, const TV_DWORD* a, int n, TV_DWORD w) {
  TV_DDWORD carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += static_cast<TV_DDWORD>(a[i]) * w;
    r[i] = static_cast<TV_DWORD>(carry);
    carry >>= 32;
  }
  return static_cast<TV_DWORD>(carry);
}

void MultiplyWords(TV_DWORD* r, const TV_DWORD* a, int na, const TV_DWORD* b, int nb) {
  if (na <= 0 || nb <= 0) return;
  // The shorter operand is the inner one.
  if (na < nb) {
    const TV_DWORD* t = a;
    a = b;
    b = t;
    int tn = na;
    na = nb;
    nb = tn;
  }
  if (nb == 1 || (nb == 2 && b[1] == 0)) {
    TV_DWORD w = b[0];
    SetWords(r, 0, na + nb);
    if (w == 0) return;
    if (w == 1) {
      CopyWords(r, a, na);
      return;
    }
    r[na] = MultiplyWordsByWord(r, a, na, w);
    return;
  }
  SetWords(r, 0, na + nb);
  for (int i = 0; i < na; ++i) {
    TV_DDWORD carry = 0;
    TV_DDWORD w = a[i];
    TV_DWORD* row = r + i;
    for (int j = 0; j < nb; ++j) {
      carry += w * b[j] + row[j];
      row[j] = static_cast<TV_DWORD>(carry);
      carry >>= 32;
    }
    row[nb] = static_cast<TV_DWORD>(carry);
  }
}

TV_DWORD ShiftWordsLeftByBits(TV_DWORD* a, int n, unsigned bits) {
  if (!TV_ASSERT_TEXT(bits < DWORD_BITS, "shiftBits < DWORD_BITS", kFile)) return 0;
  if (bits == 0) return 0;
  TV_DWORD carry = 0;
  for (int i = 0; i < n; ++i) {
    TV_DWORD w = a[i];
    a[i] = (w << bits) | carry;
    carry = w >> (DWORD_BITS - bits);
  }
  return carry;
}

TV_DWORD ShiftWordsRightByBits(TV_DWORD* a, int n, unsigned bits) {
  if (!TV_ASSERT_TEXT(bits < DWORD_BITS, "shiftBits < DWORD_BITS", kFile)) return 0;
  if (bits == 0) return 0;
  TV_DWORD carry = 0;
  for (int i = n - 1; i >= 0; --i) {
    TV_DWORD w = a[i];
    a[i] = (w >> bits) | carry;
    carry = w << (DWORD_BITS - bits);
  }
  return carry;
}

void ShiftWordsUpByWords(TV_DWORD* a, int n, int shiftWords) {
  if (shiftWords <= 0) return;
  if (shiftWords > n) shiftWords = n;
  for (int i = n - 1; i >= shiftWords; --i) a[i] = a[i - shiftWords];
  SetWords(a, 0, shiftWords);
}

void ShiftWordsDownByWords(TV_DWORD* a, int n, int shiftWords) {
  if (shiftWords <= 0) return;
  if (shiftWords > n) shiftWords = n;
  for (int i = 0; i + shiftWords < n; ++i) a[i] = a[i + shiftWords];
  SetWords(a + n - shiftWords, 0, shiftWords);
}

void DivideWords(TV_DWORD* q, TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* a, int na, const TV_DWORD* b,
                 int nb) {
  if (nb == 1) {
    TV_DDWORD d = b[0], rem = 0;
    for (int i = na - 1; i >= 0; --i) {
      TV_DDWORD cur = rem << 32 | a[i];
      q[i] = static_cast<TV_DWORD>(cur / d);
      rem = cur % d;
    }
    r[0] = static_cast<TV_DWORD>(rem);
    return;
  }
  // Normalise so that the divisor's top bit is set; each quotient word is then estimated from the top two
  // words of the partial remainder and corrected at most twice.
  unsigned shift = DWORD_BITS - BitPrecision(b[nb - 1]);
  TV_DWORD* v = workspace;
  TV_DWORD* u = workspace + nb;
  CopyWords(v, b, nb);
  ShiftWordsLeftByBits(v, nb, shift);
  CopyWords(u, a, na);
  u[na] = ShiftWordsLeftByBits(u, na, shift);
  const TV_DDWORD top = v[nb - 1], next = v[nb - 2];
  for (int j = na - nb; j >= 0; --j) {
    TV_DDWORD num = static_cast<TV_DDWORD>(u[j + nb]) << 32 | u[j + nb - 1];
    TV_DDWORD qhat = num / top, rhat = num % top;
    while (qhat >> 32 || qhat * next > (rhat << 32 | u[j + nb - 2])) {
      --qhat;
      rhat += top;
      if (rhat >> 32) break;
    }
    TV_DWORD borrow = 0;
    TV_DDWORD carry = 0;
    for (int i = 0; i < nb; ++i) {
      carry += qhat * v[i];
      TV_DWORD low = static_cast<TV_DWORD>(carry);
      carry >>= 32;
      TV_DWORD x = u[i + j];
      TV_DWORD d = x - low;
      TV_DWORD out = x < low;
      out += d < borrow;
      u[i + j] = d - borrow;
      borrow = out;
    }
    TV_DWORD x = u[j + nb];
    TV_DWORD low = static_cast<TV_DWORD>(carry);
    TV_DWORD d = x - low;
    TV_DWORD out = x < low;
    out += d < borrow;
    u[j + nb] = d - borrow;
    if (out) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      u[j + nb] += AddWords(u + j, u + j, v, nb);
    }
    q[j] = static_cast<TV_DWORD>(qhat);
  }
  ShiftWordsRightByBits(u, nb, shift);
  CopyWords(r, u, nb);
}

void MultiplyDoubleWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b) {
  // Three 32x32-bit products: the low halves, the high halves, and the differences of the halves, whose
  // signed product completes the middle term a1 b0 + a0 b1 = L + H + (a0 - a1)(b1 - b0).
  TV_DDWORD low = static_cast<TV_DDWORD>(a[0]) * b[0];
  TV_DDWORD high = static_cast<TV_DDWORD>(a[1]) * b[1];
  bool aNeg = a[0] < a[1];
  bool bNeg = b[1] < b[0];
  TV_DWORD da = aNeg ? a[1] - a[0] : a[0] - a[1];
  TV_DWORD db = bNeg ? b[0] - b[1] : b[1] - b[0];
  TV_DDWORD diff = static_cast<TV_DDWORD>(da) * db;
  TV_DDWORD middle = low + high;
  TV_DWORD middleTop = middle < low;
  if (aNeg != bNeg) {
    middleTop -= middle < diff;
    middle -= diff;
  } else {
    middle += diff;
    middleTop += middle < diff;
  }
  TV_DDWORD t = (low >> 32) + static_cast<TV_DWORD>(middle);
  r[0] = static_cast<TV_DWORD>(low);
  r[1] = static_cast<TV_DWORD>(t);
  t = (t >> 32) + (middle >> 32) + static_cast<TV_DWORD>(high);
  r[2] = static_cast<TV_DWORD>(t);
  r[3] = static_cast<TV_DWORD>((t >> 32) + (high >> 32) + middleTop);
}

TV_DWORD MultiplyAddDoubleWords(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b) {
  TV_DWORD product[4];
  MultiplyDoubleWords(product, a, b);
  return AddWords(r, r, product, 4);
}

void MultiplyDoubleWordsLow(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b) {
  WriteDouble(r, ReadDouble(a) * ReadDouble(b));
}

void MultiplyAddDoubleWordsLow(TV_DWORD* r, const TV_DWORD* a, const TV_DWORD* b) {
  WriteDouble(r, ReadDouble(r) + ReadDouble(a) * ReadDouble(b));
}

TV_DDWORD InvertOddDoubleWord(TV_DDWORD a) {
  const TV_DDWORD A0 = a;
  if (!TV_ASSERT_TEXT(A0 % 2 == 1, "A0 % 2 == 1", kFile)) return 0;
  // Correct to 3 bits; each Newton step doubles the correct bits.
  TV_DDWORD R = A0 % 8;
  for (unsigned bits = 3; bits < 64; bits *= 2) R = R * (2 - A0 * R);
  TV_ASSERT_TEXT(R * A0 == 1, "R * A == 1", kFile);
  return R;
}

void MultiplyBottomWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* a, const TV_DWORD* b, int n) {
  const int N = n;
  if (!TV_ASSERT(N >= 2 && N % 2 == 0, kFile)) return;
  if (N == 2) {
    MultiplyDoubleWordsLow(r, a, b);
    return;
  }
  if (N == 4) {
    MultiplyDoubleWords(r, a, b);
    MultiplyAddDoubleWordsLow(r + 2, a + 2, b);
    MultiplyAddDoubleWordsLow(r + 2, a, b + 2);
    return;
  }
  const int N2 = N / 2;
  MultiplyWords(r, a, N2, b, N2);
  MultiplyBottomWords(workspace, workspace + N2, a + N2, b, N2);
  AddWords(r + N2, r + N2, workspace, N2);
  MultiplyBottomWords(workspace, workspace + N2, a, b + N2, N2);
  AddWords(r + N2, r + N2, workspace, N2);
}

void MultiplyTopWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* l, const TV_DWORD* a,
                      const TV_DWORD* b, int n) {
  const int N = n;
  if (!TV_ASSERT(N >= 2 && N % 2 == 0, kFile)) return;
  if (N == 2) {
    TV_DWORD product[4];
    MultiplyDoubleWords(product, a, b);
    r[0] = product[2];
    r[1] = product[3];
    return;
  }
  const int N2 = N / 2;
  const TV_DWORD *A0 = a, *A1 = a + N2, *B0 = b, *B1 = b + N2, *L0 = l, *L1 = l + N2;
  TV_DWORD *R0 = r, *R1 = r + N2;
  TV_DWORD *P0 = workspace, *P1 = workspace + N2, *P2 = workspace + N, *P3 = workspace + N + N2;

  // P0:P1 = (A1 - A0)(B0 - B1) as a signed value whose sign lies in the carry; the differences are formed
  // in the result's halves, free until the end.
  int aComp = CompareWords(A0, A1, N2);
  int bComp = CompareWords(B0, B1, N2);
  int carry = 0;
  switch (3 * aComp + bComp) {
    case -4:
      SubtractWords(R0, A1, A0, N2);
      SubtractWords(R1, B0, B1, N2);
      MultiplyWords(P0, R0, N2, R1, N2);
      SubtractWords(P1, P1, R0, N2);
      carry = -1;
      break;
    case -2:
      SubtractWords(R0, A1, A0, N2);
      SubtractWords(R1, B0, B1, N2);
      MultiplyWords(P0, R0, N2, R1, N2);
      break;
    case 2:
      SubtractWords(R0, A0, A1, N2);
      SubtractWords(R1, B1, B0, N2);
      MultiplyWords(P0, R0, N2, R1, N2);
      break;
    case 4:
      SubtractWords(R0, A1, A0, N2);
      SubtractWords(R1, B0, B1, N2);
      MultiplyWords(P0, R0, N2, R1, N2);
      SubtractWords(P1, P1, R1, N2);
      carry = -1;
      break;
    default:
      SetWords(P0, 0, N);
      break;
  }
  MultiplyWords(P2, A1, N2, B1, N2);

  TV_DWORD c = SubtractWords(R0, L1, L0, N2);
  c += SubtractWords(R0, R0, P0, N2);
  TV_DWORD t = CompareWords(R0, P2, N2) == -1;
  carry += static_cast<int>(t);
  carry += static_cast<int>(IncrementWords(R0, N2, c + t));
  carry += static_cast<int>(AddWords(R0, R0, P1, N2));
  carry += static_cast<int>(AddWords(R0, R0, P3, N2));
  if (!TV_ASSERT_TEXT(carry >= 0 && carry <= 2, "Carry >= 0 && Carry <= 2", kFile)) carry = carry < 0 ? 0 : 2;
  CopyWords(R1, P3, N2);
  IncrementWords(R1, N2, static_cast<TV_DWORD>(carry));
}

void MontgomeryReduceWords(TV_DWORD* r, TV_DWORD* workspace, const TV_DWORD* t, const TV_DWORD* m,
                           const TV_DWORD* u, int n) {
  TV_DWORD* low = workspace;
  MultiplyBottomWords(low, workspace + n, t, u, n);
  MultiplyTopWords(r, workspace + n, t, low, m, n);
  TV_DWORD borrow = SubtractWords(r, t + n, r, n);
  if (borrow) {
    TV_DWORD Carry = AddWords(r, r, m, n);
    TV_ASSERT(Carry, kFile);
  }
}

bool InverseModPowerOfTwoWords(TV_DWORD* r, const TV_DWORD* a, int n) {
  if (!TV_ASSERT(n >= 2 && n % 2 == 0, kFile)) return false;
  if (n == 2) {
    WriteDouble(r, InvertOddDoubleWord(ReadDouble(a)));
    return true;
  }
  const int N2 = n / 2;
  TV_DWORD* T = static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(2 * n), sizeof(TV_DWORD), 0));
  if (!T) {
    SetWords(r, 0, n);
    return false;
  }
  SetWords(T, 0, 2 * n);
  bool ok = InverseModPowerOfTwoWords(r, a, N2);
  // R_low * A_low = 1 + h 2^(32 N2); the high half solves A_low * R_high = -(h + R_low * A_high).
  T[0] = 1;
  MultiplyTopWords(T + N2, T + n, T, r, a, N2);
  MultiplyBottomWords(r + N2, T + n, r, a + N2, N2);
  AddWords(T + N2, T + N2, r + N2, N2);
  NegateWords(T + N2, N2);
  MultiplyBottomWords(r + N2, T + n, r, T + N2, N2);
  TV_Free(T, 0);
  if (!ok) SetWords(r, 0, n);
  return ok;
}

namespace {

// Stores a carry out of b or c as a new word, the tracked length growing by two; false when it would pass N.
bool ExtendByCarry(TV_DWORD* x, int& bcLen, TV_DWORD carry, int N) {
  if (!carry) return true;
  bcLen += 2;
  if (!TV_ASSERT(bcLen <= N, kFile)) return false;
  x[bcLen - 2] = carry;
  return true;
}

}  // namespace

unsigned AlmostInverseWords(TV_DWORD* R, TV_DWORD* workspace, const TV_DWORD* A, int NA, const TV_DWORD* M,
                            int N) {
  if (!TV_ASSERT(NA <= N && N && N % 2 == 0, kFile)) {
    SetWords(R, 0, N);
    return 0;
  }
  TV_DWORD* b = workspace;
  TV_DWORD* c = workspace + N;
  TV_DWORD* f = workspace + 2 * N;
  TV_DWORD* g = workspace + 3 * N;
  int bcLen = 2;
  int fgLen = CountWordsEven(M, N);
  unsigned k = 0;
  bool s = false;

  SetWords(workspace, 0, 4 * N);
  b[0] = 1;
  CopyWords(f, A, NA);
  CopyWords(g, M, N);

  for (;;) {
    TV_DWORD t = f[0];
    while (!t) {
      if (CountWordsEven(f, fgLen) == 0) {
        SetWords(R, 0, N);
        return 0;
      }
      ShiftWordsDownByWords(f, fgLen, 1);
      if (c[bcLen - 1]) bcLen += 2;
      if (!TV_ASSERT(bcLen <= N, kFile)) {
        SetWords(R, 0, N);
        return 0;
      }
      ShiftWordsUpByWords(c, bcLen, 1);
      k += DWORD_BITS;
      t = f[0];
    }

    unsigned i = static_cast<unsigned>(TrailingZeros(t));
    t >>= i;
    k += i;

    if (t == 1 && f[1] == 0 && CountWordsEven(f + 2, fgLen - 2) == 0) {
      if (s)
        SubtractWords(R, M, b, N);
      else
        CopyWords(R, b, N);
      return k;
    }

    ShiftWordsRightByBits(f, fgLen, i);
    t = ShiftWordsLeftByBits(c, bcLen, i);
    if (!ExtendByCarry(c, bcLen, t, N)) {
      SetWords(R, 0, N);
      return 0;
    }

    if (CompareWords(f, g, fgLen) < 0) {
      TV_DWORD* x = f;
      f = g;
      g = x;
      x = b;
      b = c;
      c = x;
      s = !s;
    }
    if (f[fgLen - 2] == 0 && f[fgLen - 1] == 0) fgLen -= 2;

    SubtractWords(f, f, g, fgLen);
    t = AddWords(b, b, c, bcLen);
    if (!ExtendByCarry(b, bcLen, t, N)) {
      SetWords(R, 0, N);
      return 0;
    }
  }
}

void DivideByPowerOfTwoMod(TV_DWORD* r, const TV_DWORD* a, unsigned k, const TV_DWORD* m, int n) {
  CopyWords(r, a, n);
  while (k--) {
    if (r[0] % 2 == 0) {
      ShiftWordsRightByBits(r, n, 1);
    } else {
      TV_DWORD carry = AddWords(r, r, m, n);
      ShiftWordsRightByBits(r, n, 1);
      r[n - 1] += carry << (DWORD_BITS - 1);
    }
  }
}
