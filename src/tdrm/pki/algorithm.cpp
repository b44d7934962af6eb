// Word-array arithmetic on 64-bit words with 128-bit intermediates.
#include "tdrm/pki/algorithm.h"

#include "tvcrt/tv_assert.h"

namespace {

const char kFile[] = "algorithm";

typedef unsigned __int128 TV_Wide;

inline TV_Limb High(TV_Wide x) { return static_cast<TV_Limb>(x >> 64); }

}  // namespace

void SetWords(TV_Limb* r, TV_Limb value, int n) {
  for (int i = 0; i < n; ++i) r[i] = value;
}

void CopyWords(TV_Limb* r, const TV_Limb* a, int n) {
  if (r == a) return;
  for (int i = 0; i < n; ++i) r[i] = a[i];
}

int CompareWords(const TV_Limb* a, const TV_Limb* b, int n) {
  while (n--) {
    if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
  }
  return 0;
}

int CountWords(const TV_Limb* a, int n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

int BitPrecision(TV_Limb w) { return w ? kLimbBits - __builtin_clzll(w) : 0; }

int TrailingZeroBits(TV_Limb w) { return w ? __builtin_ctzll(w) : kLimbBits; }

TV_Limb AddWords(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, int n) {
  TV_Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    TV_Wide sum = static_cast<TV_Wide>(a[i]) + b[i] + carry;
    r[i] = static_cast<TV_Limb>(sum);
    carry = High(sum);
  }
  return carry;
}

TV_Limb SubtractWords(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, int n) {
  TV_Limb borrow = 0;
  for (int i = 0; i < n; ++i) {
    TV_Wide difference = static_cast<TV_Wide>(a[i]) - b[i] - borrow;
    r[i] = static_cast<TV_Limb>(difference);
    borrow = High(difference) & 1;
  }
  return borrow;
}

TV_Limb IncrementWords(TV_Limb* a, int n, TV_Limb by) {
  for (int i = 0; i < n && by; ++i) {
    TV_Limb x = a[i] + by;
    by = x < by;
    a[i] = x;
  }
  return by;
}

TV_Limb DecrementWords(TV_Limb* a, int n, TV_Limb by) {
  for (int i = 0; i < n && by; ++i) {
    TV_Limb x = a[i];
    a[i] = x - by;
    by = x < by;
  }
  return by;
}

TV_Limb MultiplyWordsByWord(TV_Limb* r, const TV_Limb* a, int n, TV_Limb w) {
  TV_Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    TV_Wide product = static_cast<TV_Wide>(a[i]) * w + carry;
    r[i] = static_cast<TV_Limb>(product);
    carry = High(product);
  }
  return carry;
}

TV_Limb MultiplyAddWords(TV_Limb* r, const TV_Limb* a, int n, TV_Limb w) {
  TV_Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    TV_Wide product = static_cast<TV_Wide>(a[i]) * w + r[i] + carry;
    r[i] = static_cast<TV_Limb>(product);
    carry = High(product);
  }
  return carry;
}

void MultiplyWords(TV_Limb* r, const TV_Limb* a, int na, const TV_Limb* b, int nb) {
  if (na <= 0 || nb <= 0) return;
  // The longer operand is the inner one: fewer rows, longer runs.
  if (na < nb) {
    const TV_Limb* t = a;
    a = b;
    b = t;
    int tn = na;
    na = nb;
    nb = tn;
  }
  r[na] = MultiplyWordsByWord(r, a, na, b[0]);
  for (int i = 1; i < nb; ++i) r[na + i] = MultiplyAddWords(r + i, a, na, b[i]);
}

TV_Limb ShiftWordsLeftByBits(TV_Limb* a, int n, unsigned bits) {
  if (!TV_ASSERT(bits < kLimbBits, kFile)) return 0;
  if (bits == 0) return 0;
  TV_Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    TV_Limb w = a[i];
    a[i] = (w << bits) | carry;
    carry = w >> (kLimbBits - bits);
  }
  return carry;
}

TV_Limb ShiftWordsRightByBits(TV_Limb* a, int n, unsigned bits) {
  if (!TV_ASSERT(bits < kLimbBits, kFile)) return 0;
  if (bits == 0) return 0;
  TV_Limb carry = 0;
  for (int i = n - 1; i >= 0; --i) {
    TV_Limb w = a[i];
    a[i] = (w >> bits) | carry;
    carry = w << (kLimbBits - bits);
  }
  return carry;
}

void ShiftWordsUpByWords(TV_Limb* a, int n, int shiftWords) {
  if (shiftWords <= 0) return;
  if (shiftWords > n) shiftWords = n;
  for (int i = n - 1; i >= shiftWords; --i) a[i] = a[i - shiftWords];
  SetWords(a, 0, shiftWords);
}

void ShiftWordsDownByWords(TV_Limb* a, int n, int shiftWords) {
  if (shiftWords <= 0) return;
  if (shiftWords > n) shiftWords = n;
  for (int i = 0; i + shiftWords < n; ++i) a[i] = a[i + shiftWords];
  SetWords(a + n - shiftWords, 0, shiftWords);
}

TV_Limb DivideDoubleWord(TV_Limb hi, TV_Limb lo, TV_Limb d, TV_Limb* remainder) {
#if defined(__x86_64__)
  // One hardware division: the quotient fits a word because hi < d.
  TV_Limb quotient, rest;
  __asm__("divq %4" : "=a"(quotient), "=d"(rest) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *remainder = rest;
  return quotient;
#else
  const TV_Wide n = static_cast<TV_Wide>(hi) << 64 | lo;
  *remainder = static_cast<TV_Limb>(n % d);
  return static_cast<TV_Limb>(n / d);
#endif
}

void DivideWords(TV_Limb* q, TV_Limb* r, TV_Limb* workspace, const TV_Limb* a, int na, const TV_Limb* b, int nb) {
  if (nb == 1) {
    TV_Limb rem = 0;
    for (int i = na - 1; i >= 0; --i) q[i] = DivideDoubleWord(rem, a[i], b[0], &rem);
    r[0] = rem;
    return;
  }
  // Normalise so that the divisor's top bit is set; each quotient word is then estimated from the top two words
  // of the partial remainder against the divisor's top two, and corrected at most once more afterwards.
  const unsigned shift = static_cast<unsigned>(kLimbBits - BitPrecision(b[nb - 1]));
  TV_Limb* v = workspace;
  TV_Limb* u = workspace + nb;
  CopyWords(v, b, nb);
  ShiftWordsLeftByBits(v, nb, shift);
  CopyWords(u, a, na);
  u[na] = ShiftWordsLeftByBits(u, na, shift);
  const TV_Limb top = v[nb - 1], next = v[nb - 2];
  for (int j = na - nb; j >= 0; --j) {
    const TV_Limb numHigh = u[j + nb], numLow = u[j + nb - 1];
    TV_Limb qhat, rhat;
    bool rhatFits = true;
    if (numHigh >= top) {
      // The estimate would not fit a word: the largest word, with the remainder that goes with it.
      qhat = ~static_cast<TV_Limb>(0);
      TV_Wide rest = (static_cast<TV_Wide>(numHigh) << 64 | numLow) - static_cast<TV_Wide>(qhat) * top;
      rhatFits = High(rest) == 0;
      rhat = static_cast<TV_Limb>(rest);
    } else {
      qhat = DivideDoubleWord(numHigh, numLow, top, &rhat);
    }
    while (rhatFits &&
           static_cast<TV_Wide>(qhat) * next > (static_cast<TV_Wide>(rhat) << 64 | u[j + nb - 2])) {
      --qhat;
      const TV_Limb raised = rhat + top;
      rhatFits = raised >= rhat;
      rhat = raised;
    }
    // u[j .. j + nb] -= qhat * v
    TV_Limb borrow = 0, carry = 0;
    for (int i = 0; i < nb; ++i) {
      TV_Wide product = static_cast<TV_Wide>(qhat) * v[i] + carry;
      carry = High(product);
      TV_Wide difference = static_cast<TV_Wide>(u[i + j]) - static_cast<TV_Limb>(product) - borrow;
      u[i + j] = static_cast<TV_Limb>(difference);
      borrow = High(difference) & 1;
    }
    TV_Wide difference = static_cast<TV_Wide>(u[j + nb]) - carry - borrow;
    u[j + nb] = static_cast<TV_Limb>(difference);
    if (High(difference)) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      u[j + nb] += AddWords(u + j, u + j, v, nb);
    }
    q[j] = qhat;
  }
  ShiftWordsRightByBits(u, nb, shift);
  CopyWords(r, u, nb);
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

namespace {

// Stores a carry out of b or c as a new word; false when it would pass n words.
bool ExtendByCarry(TV_Limb* x, int& bcLen, TV_Limb carry, int n) {
  if (!carry) return true;
  if (!TV_ASSERT(bcLen < n, kFile)) return false;
  x[bcLen++] = carry;
  return true;
}

}  // namespace

unsigned AlmostInverseWords(TV_Limb* R, TV_Limb* workspace, const TV_Limb* A, int NA, const TV_Limb* M, int N) {
  if (!TV_ASSERT(NA <= N && N > 0, kFile)) {
    SetWords(R, 0, N > 0 ? N : 0);
    return 0;
  }
  TV_Limb* b = workspace;
  TV_Limb* c = workspace + N;
  TV_Limb* f = workspace + 2 * N;
  TV_Limb* g = workspace + 3 * N;
  SetWords(workspace, 0, 4 * N);
  b[0] = 1;
  CopyWords(f, A, NA);
  CopyWords(g, M, N);
  int bcLen = 1;
  int fgLen = CountWords(M, N);
  unsigned k = 0;
  bool s = false;

  for (;;) {
    while (f[0] == 0) {
      if (CountWords(f, fgLen) == 0) {
        SetWords(R, 0, N);
        return 0;
      }
      ShiftWordsDownByWords(f, fgLen, 1);
      if (c[bcLen - 1]) {
        if (!TV_ASSERT(bcLen < N, kFile)) {
          SetWords(R, 0, N);
          return 0;
        }
        ++bcLen;
      }
      ShiftWordsUpByWords(c, bcLen, 1);
      k += kLimbBits;
    }

    const unsigned i = static_cast<unsigned>(TrailingZeroBits(f[0]));
    k += i;
    if ((f[0] >> i) == 1 && CountWords(f + 1, fgLen - 1) == 0) {
      if (s)
        SubtractWords(R, M, b, N);
      else
        CopyWords(R, b, N);
      return k;
    }

    ShiftWordsRightByBits(f, fgLen, i);
    if (!ExtendByCarry(c, bcLen, ShiftWordsLeftByBits(c, bcLen, i), N)) {
      SetWords(R, 0, N);
      return 0;
    }

    if (CompareWords(f, g, fgLen) < 0) {
      TV_Limb* x = f;
      f = g;
      g = x;
      x = b;
      b = c;
      c = x;
      s = !s;
    }
    // f >= g, so a zero top word of f is one of g as well.
    if (fgLen > 1 && f[fgLen - 1] == 0) --fgLen;

    SubtractWords(f, f, g, fgLen);
    if (!ExtendByCarry(b, bcLen, AddWords(b, b, c, bcLen), N)) {
      SetWords(R, 0, N);
      return 0;
    }
  }
}

void DivideByPowerOfTwoMod(TV_Limb* r, TV_Limb* workspace, const TV_Limb* a, unsigned k, const TV_Limb* m, int n) {
  // Whole words at a time, as a Montgomery reduction does: adding q m with q = -A / M mod 2^j clears the low j
  // bits, and (A + q m) / 2^j stays below M for A below M.
  const TV_Limb minv = ~InvertOddDoubleWord(m[0]) + 1;  // -M^-1 mod 2^64
  TV_Limb* t = workspace;
  CopyWords(t, a, n);
  t[n] = 0;
  while (k > 0) {
    const unsigned j = k < kLimbBits ? k : kLimbBits;
    TV_Limb q = t[0] * minv;
    if (j < kLimbBits) q &= (static_cast<TV_Limb>(1) << j) - 1;
    t[n] = MultiplyAddWords(t, m, n, q);
    if (j == kLimbBits) {
      ShiftWordsDownByWords(t, n + 1, 1);
    } else {
      ShiftWordsRightByBits(t, n + 1, j);
    }
    k -= j;
  }
  CopyWords(r, t, n);
}
