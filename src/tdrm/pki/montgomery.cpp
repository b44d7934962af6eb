// Montgomery arithmetic and modular exponentiation.
#include "tdrm/pki/montgomery.h"

#include <utility>

#include "tvcrt/tv_assert.h"

namespace {

const char kFile[] = "montgomery";

// A block of words that lives for one operation: its workspace, tables and scratch in one allocation.
class WordBlock {
 public:
  // Takes a 64-bit count so that size sums computed by callers cannot wrap; a count of zero, a
  // negative count or one above kMaxLimbs leaves the pointer null, and every caller then returns a
  // zero Integer.
  explicit WordBlock(int64_t words)
      : m_pWords(words > 0 && words <= Integer::kMaxLimbs
                     ? static_cast<TV_Limb*>(TV_Alloc(static_cast<uint32_t>(words), sizeof(TV_Limb), 0))
                     : nullptr) {}
  // Freeing in the destructor releases the block on every early return of the operation that owns
  // it.
  ~WordBlock() {
    if (m_pWords) TV_Free(m_pWords, 0);
  }
  WordBlock(const WordBlock&) = delete;
  WordBlock& operator=(const WordBlock&) = delete;
  TV_Limb* Get() const { return m_pWords; }

 private:
  TV_Limb* m_pWords;
};

}  // namespace

// An odd modulus goes through Montgomery form; an even one uses right-to-left square-and-multiply
// with plain reduction. Exponent 5 (binary 101, bits = 3): i = 0 sets result = b, b becomes b^2; i
// = 1 only squares, so b becomes b^4; i = 2 gives result = b^5 and skips the last square. A zero
// exponent returns 1.
Integer ModularExponentiate(const Integer& base, const Integer& exponent, const Integer& modulus) {
  if (modulus.IsOdd()) {
    Montgomery mont(modulus);
    if (!mont.IsValid()) return Integer();
    // ConvertIn yields base times R mod m with R = 2^(64 n), the exponentiation stays in that
    // form, and ConvertOut multiplies by R^-1.
    return mont.ConvertOut(mont.Exponentiate(mont.ConvertIn(base), exponent));
  }
  Integer result = Integer::FromWord(1);
  Integer b = base;
  const uint32_t bits = exponent.BitCount();
  for (uint32_t i = 0; i < bits; ++i) {
    if (exponent.GetBit(i)) result = b.Times(result).Modulo(modulus);
    // The square after the top bit would not be used.
    if (i + 1 < bits) b = b.Times(b).Modulo(modulus);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------------

Montgomery::Montgomery(const Integer& m)
    : m_nLimbs(0), m_nWordInverse(0), m_kernels{nullptr, nullptr}, m_almost(nullptr) {
  // Every failure path returns before m_nLimbs is set, so it stays 0.
  if (!TV_ASSERT_TEXT(m.IsOdd(), "m_modulus.IsOdd()", kFile)) return;
  // The modulus is padded to a rounded word count, for example 3 words become 4, that is n = 2
  // limbs, and the kernels are chosen by that n.
  const uint32_t N = RoundUpWordCount(static_cast<uint32_t>(m.WordCount()));
  const int n = static_cast<int>(N / 2);
  if (N / 2 > static_cast<uint32_t>(Integer::kMaxLimbs) || !m_modulus.SetZeroLimbs(n)) {
    m_modulus.ReleaseWords();
    return;
  }
  // Only the significant limbs are copied; the padding limbs stay zero from SetZeroLimbs.
  CopyWords(m_modulus.MutableLimbs(), m.GetLimbs(), m.SignificantLimbs());
  // The negated inverse of the lowest limb, -m^-1 mod 2^64, is the per-word factor of Montgomery
  // reduction.
  m_nWordInverse = ~InvertOddDoubleWord(m.GetLimbs()[0]) + 1;
  m_kernels = MontgomeryKernelsFor(n);
  // At the Ifma level, an almost-Montgomery product in radix 2^52 is also fetched; only
  // ExponentiateMany uses it.
  if (MontgomeryActiveLevel() == MontgomeryLevel::Ifma)
    m_almost = AlmostMontgomeryAt(MontgomeryLevel::Ifma, Radix52Limbs(n));
  // Set last, only after all setup succeeded.
  m_nLimbs = n;
}

Montgomery::~Montgomery() { m_modulus.ReleaseWords(); }

// Writes x mod m as exactly n zero-padded limbs. A value already in [0, m) is copied directly; a
// negative or too large value goes through Modulo, whose floored remainder also lands in [0, m).
void Montgomery::LoadReduced(TV_Limb* words, const Integer& x) const {
  const int n = m_nLimbs;
  if (x.IsNegative() || Integer::CompareMagnitude(x, m_modulus) >= 0) {
    // A failed allocation inside the reduction leaves 0, as every result here does without memory.
    const Integer reduced = x.Modulo(m_modulus);
    const int used = reduced.SignificantLimbs();
    CopyWords(words, reduced.GetLimbs(), used);
    SetWords(words + used, 0, n - used);
    return;
  }
  const int used = x.SignificantLimbs();
  CopyWords(words, x.GetLimbs(), used);
  SetWords(words + used, 0, n - used);
}

Integer Montgomery::FromWords(const TV_Limb* words) const {
  Integer r;
  if (r.SetZeroLimbs(m_nLimbs)) CopyWords(r.MutableLimbs(), words, m_nLimbs);
  return r;
}

// The result is x times 2^(64 n) mod m, the Montgomery form of x.
Integer Montgomery::ConvertIn(const Integer& x) const {
  if (!IsValid()) return Integer();
  const Integer reduced = x.ShiftLeft(static_cast<uint32_t>(64 * m_nLimbs)).Modulo(m_modulus);
  WordBlock block(m_nLimbs);
  if (!block.Get()) return Integer();
  LoadReduced(block.Get(), reduced);
  return FromWords(block.Get());
}

// R mod m is the Montgomery form of 1, returned when every exponent is zero.
Integer Montgomery::Identity() const {
  if (!IsValid()) return Integer();
  const Integer reduced = Integer::Power2(static_cast<uint32_t>(64 * m_nLimbs)).Modulo(m_modulus);
  WordBlock block(m_nLimbs);
  if (!block.Get()) return Integer();
  LoadReduced(block.Get(), reduced);
  return FromWords(block.Get());
}

// The value is widened to 2n limbs and reduced once, which gives a times R^-1 mod m; the assertion
// requires it to be no longer than the modulus.
Integer Montgomery::ConvertOut(const Integer& a) const {
  const int iLen = m_modulus.GetLength();
  Integer result;
  if (!IsValid()) return result;
  if (!TV_ASSERT(iLen >= a.GetLength(), kFile)) return result;
  const int n = m_nLimbs;
  WordBlock block(2 * n);
  if (!block.Get() || !result.SetZeroLimbs(n)) return Integer();
  TV_Limb* t = block.Get();
  const int used = a.LimbCount();
  CopyWords(t, a.GetLimbs(), used);
  SetWords(t + used, 0, 2 * n - used);
  MontgomeryReduceWords(result.MutableLimbs(), t, m_modulus.GetLimbs(), m_nWordInverse, n);
  return result;
}

// Both operands are reduced into the block first; the kernel's scratch lies after R, and the
// result is a b R^-1 mod m.
Integer Montgomery::Multiply(const Integer& a, const Integer& b) const {
  if (!IsValid()) return Integer();
  const int n = m_nLimbs;
  WordBlock block(3 * n + MontgomeryScratchWords(n));
  if (!block.Get()) return Integer();
  TV_Limb* A = block.Get();
  TV_Limb* B = A + n;
  TV_Limb* R = B + n;
  LoadReduced(A, a);
  LoadReduced(B, b);
  m_kernels.multiply(R, A, B, m_modulus.GetLimbs(), m_nWordInverse, n, R + n);
  return FromWords(R);
}

Integer Montgomery::Square(const Integer& a) const {
  if (!IsValid()) return Integer();
  const int n = m_nLimbs;
  WordBlock block(2 * n + MontgomeryScratchWords(n));
  if (!block.Get()) return Integer();
  TV_Limb* A = block.Get();
  TV_Limb* R = A + n;
  LoadReduced(A, a);
  m_kernels.square(R, A, m_modulus.GetLimbs(), m_nWordInverse, n, R + n);
  return FromWords(R);
}

Integer Montgomery::Exponentiate(const Integer& base, const Integer& exponent) const {
  const Integer* bases[1] = {&base};
  const Integer* exponents[1] = {&exponent};
  return ExponentiateMany(bases, exponents, 1);
}

// Both powers share one pass over the bits, so the squarings are done once for the product
// base1^e1 times base2^e2.
Integer Montgomery::Exponentiate2(const Integer& base1, const Integer& exponent1, const Integer& base2,
                                  const Integer& exponent2) const {
  const Integer* bases[2] = {&base1, &base2};
  const Integer* exponents[2] = {&exponent1, &exponent2};
  return ExponentiateMany(bases, exponents, 2);
}

namespace {

// The products an exponentiation runs on: the Montgomery products over n 64-bit words, or the almost Montgomery
// product over L limbs of 52 bits.
class PowerRing {
 public:
  PowerRing(const MontgomeryKernels& kernels, const TV_Limb* m, TV_Limb minv, int n)
      : m_kernels(kernels), m_almost(nullptr), m_m(m), m_minv(minv), m_size(n) {}
  PowerRing(AlmostMontgomeryFn almost, const TV_Limb* m, TV_Limb k0, int limbs)
      : m_kernels{nullptr, nullptr}, m_almost(almost), m_m(m), m_minv(k0), m_size(limbs) {}

  // Words of one value.
  int Size() const { return m_size; }

  void Multiply(TV_Limb* r, const TV_Limb* a, const TV_Limb* b, TV_Limb* scratch) const {
    if (m_almost)
      m_almost(r, a, b, m_m, m_minv, m_size);
    else
      m_kernels.multiply(r, a, b, m_m, m_minv, m_size, scratch);
  }
  void Square(TV_Limb* r, const TV_Limb* a, TV_Limb* scratch) const {
    if (m_almost)
      m_almost(r, a, a, m_m, m_minv, m_size);
    else
      m_kernels.square(r, a, m_m, m_minv, m_size, scratch);
  }

 private:
  MontgomeryKernels m_kernels;
  AlmostMontgomeryFn m_almost;
  const TV_Limb* m_m;
  TV_Limb m_minv;
  int m_size;
};

// Left to right over the bits: one squaring of the running product per bit below its first window, and one
// multiplication by a table entry (an odd power of the base) at the lowest bit of each window. Each unfinished
// exponent's table holds its base in its first entry; the product lands in acc.
void RunWindows(const PowerRing& ring, ExpWindow* windows, TV_Limb* const* tables, int count, int64_t top,
                TV_Limb* acc, TV_Limb* square, TV_Limb* scratch) {
  // Each table holds 2^(w-1) entries, with entry i equal to b^(2i+1); for w = 3 that is b, b^3,
  // b^5, b^7, built by repeated multiplication with b^2 held in square.
  const int n = ring.Size();
  // The tables: b, b^3, b^5, ... up to b^(2^w - 1).
  for (int k = 0; k < count; ++k) {
    if (windows[k].m_bFinished) continue;
    TV_Limb* table = tables[k];
    const int entries = 1 << (windows[k].m_nWindowSize - 1);
    if (entries > 1) ring.Square(square, table, scratch);
    for (int i = 1; i < entries; ++i) ring.Multiply(table + i * n, table + (i - 1) * n, square, scratch);
  }

  bool started = false;
  // top is the highest bit of any exponent. Squaring begins only after the first window has been
  // copied in, because acc holds nothing before that.
  for (int64_t p = top; p >= 0; --p) {
    if (started) ring.Square(acc, acc, scratch);
    for (int k = 0; k < count; ++k) {
      ExpWindow& w = windows[k];
      if (w.m_bFinished || static_cast<int64_t>(w.m_nWindowBegin) != p) continue;
      // The window content is the odd window value shifted right once, so value 5 selects entry 2,
      // which is b^5.
      const TV_Limb* entry = tables[k] + static_cast<int64_t>(w.m_wndcontent) * n;
      if (started) {
        ring.Multiply(acc, acc, entry, scratch);
      } else {
        CopyWords(acc, entry, n);
        started = true;
      }
      w.m_bFinished = !w.FindNextWindow();
    }
  }
}

}  // namespace

Integer Montgomery::ExponentiateMany(const Integer* const* bases, const Integer* const* exponents,
                                     int count) const {
  if (!IsValid()) return Integer();
  const int n = m_nLimbs;
  // Holds two windows, so count is at most 2.
  ExpWindow windows[2];
  int64_t top = -1;
  for (int k = 0; k < count; ++k) {
    windows[k].Init(exponents[k]);
    const int64_t highest = static_cast<int64_t>(windows[k].m_nExpBitCount) - 1;
    if (highest > top) top = highest;
  }
  if (top < 0) return Identity();

  // Values of `size` words: the tables, the running product, a square, scratch for the products and, in radix
  // 2^52, the modulus, the two conversion factors and an (n + 1)-word value.
  const int size = m_almost ? Radix52Limbs(n) : n;
  // Layout example: n = 16 without radix 2^52 and one exponent with window size 5 gives a 16 << 4
  // = 256-word table, acc at 256, then square and scratch.
  int64_t words = 0;
  int64_t tableOffset[2] = {0, 0};
  for (int k = 0; k < count; ++k) {
    tableOffset[k] = words;
    if (!windows[k].m_bFinished) words += static_cast<int64_t>(size) << (windows[k].m_nWindowSize - 1);
  }
  const int64_t accumulatorAt = words;
  words += 2 * size + (m_almost ? 3 * size + n + 1 : MontgomeryScratchWords(n));
  WordBlock block(words);
  if (!block.Get()) return Integer();
  TV_Limb* tables[2] = {block.Get() + tableOffset[0], block.Get() + tableOffset[1]};
  TV_Limb* acc = block.Get() + accumulatorAt;
  TV_Limb* square = acc + size;
  TV_Limb* scratch = square + size;

  if (!m_almost) {
    for (int k = 0; k < count; ++k)
      if (!windows[k].m_bFinished) LoadReduced(tables[k], *bases[k]);
    RunWindows(PowerRing(m_kernels, m_modulus.GetLimbs(), m_nWordInverse, n), windows, tables, count, top, acc,
               square, scratch);
    return FromWords(acc);
  }

  // Radix 2^52 with R' = 2^(52 L): a base x R enters as the almost product with R'^2 / R mod m (giving x R'), and
  // the result y R' leaves as the almost product with R mod m (giving y R, below 2m), reduced once.
  const int L = size;
  TV_Limb* m52 = scratch;
  TV_Limb* enter = m52 + L;
  TV_Limb* leave = enter + L;
  TV_Limb* wide = leave + L;
  // -m^-1 mod 2^52 is the low 52 bits of -m^-1 mod 2^64.
  const TV_Limb k0 = m_nWordInverse & kRadix52Mask;
  ToRadix52(m52, L, m_modulus.GetLimbs(), n);
  // With the almost product computing a b / R', (x R)(R'^2 / R) / R' = x R' on entry, and (y
  // R')(R) / R' = y R on exit.
  const Integer enterFactor = Integer::Power2(static_cast<uint32_t>(2 * kRadix52Bits * L - 64 * n)).Modulo(m_modulus);
  const Integer leaveFactor = Integer::Power2(static_cast<uint32_t>(64 * n)).Modulo(m_modulus);
  LoadReduced(wide, enterFactor);
  ToRadix52(enter, L, wide, n);
  LoadReduced(wide, leaveFactor);
  ToRadix52(leave, L, wide, n);
  for (int k = 0; k < count; ++k) {
    if (windows[k].m_bFinished) continue;
    LoadReduced(wide, *bases[k]);
    ToRadix52(tables[k], L, wide, n);
    m_almost(tables[k], tables[k], enter, m52, k0, L);
  }
  RunWindows(PowerRing(m_almost, m52, k0, L), windows, tables, count, top, acc, square, nullptr);
  m_almost(acc, acc, leave, m52, k0, L);
  FromRadix52(wide, n + 1, acc, L);
  const TV_Limb* m = m_modulus.GetLimbs();
  // The result is below 2m, so one subtraction completes the reduction; wide[n] catches the carry
  // above n limbs.
  if (wide[n] || CompareWords(wide, m, n) >= 0) SubtractWords(wide, wide, m, n);
  return FromWords(wide);
}

// ---------------------------------------------------------------------------------------------------------

uint32_t ExpWindow::WindowSizeFor(uint32_t b) {
  // Larger exponents get wider windows: 17 bits (such as 65537) take 1, 1024 bits take 6, 2048
  // bits take 7.
  if (b <= 17) return 1;
  if (b <= 24) return 2;
  if (b <= 70) return 3;
  if (b <= 197) return 4;
  if (b <= 539) return 5;
  if (b <= 1434) return 6;
  return 7;
}

// The scan starts at the top bit; a zero exponent has no bits and is finished at once.
void ExpWindow::Init(const Integer* exponent) {
  m_pExponent = exponent;
  m_nExpBitCount = exponent->BitCount();
  m_nWindowSize = WindowSizeFor(m_nExpBitCount);
  m_nNextWindowBegin = static_cast<int64_t>(m_nExpBitCount) - 1;
  m_bFinished = !FindNextWindow();
}

// Zero bits are skipped downward from the next position. The window then spans at most
// m_nWindowSize bits below high, and low is raised to the first set bit so the value is odd. Size
// 3 over bits 100 gives value 1 (entry 0); over 101 it gives value 5 (entry 2).
bool ExpWindow::FindNextWindow() {
  int64_t high = m_nNextWindowBegin;
  while (high >= 0 && !m_pExponent->GetBit(static_cast<uint32_t>(high))) --high;
  if (high < 0) {
    m_nNextWindowBegin = -1;
    return false;
  }
  int64_t low = high - static_cast<int64_t>(m_nWindowSize) + 1;
  if (low < 0) low = 0;
  while (!m_pExponent->GetBit(static_cast<uint32_t>(low))) ++low;
  TV_DWORD value = 0;
  for (int64_t bit = high; bit >= low; --bit)
    value = value << 1 | (m_pExponent->GetBit(static_cast<uint32_t>(bit)) ? 1 : 0);
  m_wndcontent = value >> 1;
  m_nWindowBegin = static_cast<uint32_t>(low);
  m_nNextWindowBegin = low - 1;
  // The value is below 2^w, so content below 2^(w-1) holds and stays inside the table.
  return TV_ASSERT(m_wndcontent < (1u << (m_nWindowSize - 1)), kFile);
}
