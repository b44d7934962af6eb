// Montgomery arithmetic and modular exponentiation.
#include "tdrm/pki/montgomery.h"

#include <utility>

#include "tvcrt/tv_assert.h"

namespace {

const char kFile[] = "montgomery";

}  // namespace

Integer ModularExponentiate(const Integer& base, const Integer& exponent, const Integer& modulus) {
  if (modulus.IsOdd()) {
    Montgomery mont(modulus);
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

Montgomery::Montgomery(const Integer& m) : m_modulus(m) {
  if (!TV_ASSERT(m_modulus.IsOdd(), kFile)) {
    m_modulus.ReleaseWords();
    return;
  }
  const int count = m.WordCount();
  const int N = static_cast<int>(RoundUpWordCount(static_cast<uint32_t>(count)));
  Integer padded;
  if (!padded.SetZeroWords(N) || !m_inverse.SetZeroWords(N)) {
    m_modulus.ReleaseWords();
    m_inverse.ReleaseWords();
    return;
  }
  CopyWords(padded.MutableWords(), m.GetWords(), count);
  m_modulus = std::move(padded);
  if (!InverseModPowerOfTwoWords(m_inverse.MutableWords(), m_modulus.GetWords(), N)) {
    m_modulus.ReleaseWords();
    m_inverse.ReleaseWords();
  }
}

Montgomery::~Montgomery() {
  m_inverse.ReleaseWords();
  m_modulus.ReleaseWords();
}

Integer Montgomery::ConvertIn(const Integer& x) const {
  const int N = m_modulus.GetLength();
  if (N == 0) return Integer();
  return x.ShiftLeft(static_cast<uint32_t>(32 * N)).Modulo(m_modulus);
}

Integer Montgomery::Identity() const {
  const int N = m_modulus.GetLength();
  if (N == 0) return Integer();
  return Integer::Power2(static_cast<uint32_t>(32 * N)).Modulo(m_modulus);
}

Integer Montgomery::Multiply(const Integer& a, const Integer& b) const {
  const int N = m_modulus.GetLength();
  Integer result;
  if (N == 0 || !result.SetZeroWords(N)) return result;
  // Operands in Montgomery form fit N words; anything longer is reduced first so that the product fits.
  Integer reducedA, reducedB;
  const Integer* pa = &a;
  const Integer* pb = &b;
  if (a.WordCount() > N || a.IsNegative()) pa = &(reducedA = a.Modulo(m_modulus));
  if (b.WordCount() > N || b.IsNegative()) pb = &(reducedB = b.Modulo(m_modulus));
  // The 2N-word product, then a 3N-word workspace for the reduction.
  TV_DWORD* buffer = static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(5 * N), sizeof(TV_DWORD), 0));
  if (!buffer) return result;
  SetWords(buffer, 0, 2 * N);
  MultiplyWords(buffer, pa->GetWords(), pa->WordCount(), pb->GetWords(), pb->WordCount());
  MontgomeryReduceWords(result.MutableWords(), buffer + 2 * N, buffer, m_modulus.GetWords(),
                        m_inverse.GetWords(), N);
  TV_Free(buffer, 0);
  return result;
}

Integer Montgomery::ConvertOut(const Integer& a) const {
  const int iLen = m_modulus.GetLength();
  Integer result;
  if (iLen == 0) return result;
  if (!TV_ASSERT(iLen >= a.GetLength(), kFile)) return result;
  if (!result.SetZeroWords(iLen)) return result;
  TV_DWORD* buffer = static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(5 * iLen), sizeof(TV_DWORD), 0));
  if (!buffer) return result;
  SetWords(buffer, 0, 2 * iLen);
  CopyWords(buffer, a.GetWords(), a.GetLength());
  MontgomeryReduceWords(result.MutableWords(), buffer + 2 * iLen, buffer, m_modulus.GetWords(),
                        m_inverse.GetWords(), iLen);
  TV_Free(buffer, 0);
  return result;
}

Integer Montgomery::Exponentiate(const Integer& base, const Integer& exponent) const {
  Integer result;
  SimultaneousExponentiate(&result, base, &exponent, 1, MontgomeryRef(this));
  return result;
}

Integer MontgomeryRef::Accumulate(Integer& a, const Integer& b) const {
  a = Multiply(a, b);
  return a;
}

// ---------------------------------------------------------------------------------------------------------

ExpWindow::ExpWindow()
    : m_pExponent(nullptr), m_nExpBitCount(0), m_nWindowSize(0), m_nWindowBegin(0), m_nNextWindowBegin(0),
      m_wndcontent(0), m_bFinished(true) {}

ExpWindow::~ExpWindow() {
  for (int i = 0; i < m_buckets.GetSize(); ++i) delete m_buckets[i];
}

uint32_t ExpWindow::WindowSizeFor(uint32_t b) {
  if (b <= 17) return 1;
  if (b <= 24) return 2;
  if (b <= 70) return 3;
  if (b <= 197) return 4;
  if (b <= 539) return 5;
  if (b <= 1434) return 6;
  return 7;
}

bool ExpWindow::Init(const Integer* exponent, const MontgomeryRef& ring) {
  m_pExponent = exponent;
  m_nExpBitCount = exponent->BitCount();
  m_nWindowSize = WindowSizeFor(m_nExpBitCount);
  const int buckets = 1 << (m_nWindowSize - 1);
  Integer identity = ring.Identity();
  for (int i = 0; i < buckets; ++i) {
    Integer* bucket = new Integer(identity);
    if (!bucket) return false;
    if (!m_buckets.Add(bucket)) {
      delete bucket;
      return false;
    }
  }
  m_nNextWindowBegin = 0;
  m_bFinished = !FindNextWindow();
  return true;
}

bool ExpWindow::FindNextWindow() {
  m_nWindowBegin = m_nNextWindowBegin;
  if (m_nWindowBegin >= m_nExpBitCount) return false;
  while (!m_pExponent->GetBit(m_nWindowBegin)) ++m_nWindowBegin;
  m_wndcontent = 0;
  for (uint32_t j = 0; j + 1 < m_nWindowSize; ++j)
    if (m_pExponent->GetBit(m_nWindowBegin + 1 + j)) m_wndcontent |= 1u << j;
  m_nNextWindowBegin = m_nWindowBegin + m_nWindowSize;
  if (!TV_ASSERT(m_wndcontent < (TV_DWORD)m_buckets.GetSize(), kFile)) return false;
  return true;
}

void SimultaneousExponentiate(Integer* results, const Integer& base, const Integer* exponents, uint32_t count,
                              const MontgomeryRef& ring) {
  CTV_ArrayTemplate<ExpWindow*> windows;
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    ExpWindow* window = new ExpWindow();
    if (!window || !windows.Add(window)) {
      delete window;
      ok = false;
      break;
    }
    ok = window->Init(&exponents[i], ring);
  }

  if (ok) {
    auto anyUnfinished = [&windows]() {
      for (int i = 0; i < windows.GetSize(); ++i)
        if (!windows[i]->m_bFinished) return true;
      return false;
    };
    if (anyUnfinished()) {
      Integer g = base;
      for (uint32_t p = 0;; ++p) {
        for (int i = 0; i < windows.GetSize(); ++i) {
          ExpWindow* w = windows[i];
          if (w->m_bFinished || w->m_nWindowBegin != p) continue;
          ring.Accumulate(*w->m_buckets[static_cast<int>(w->m_wndcontent)], g);
          w->m_bFinished = !w->FindNextWindow();
        }
        if (!anyUnfinished()) break;
        g = ring.Square(g);
      }
    }

    for (int i = 0; i < windows.GetSize(); ++i) {
      CTV_ArrayTemplate<Integer*>& buckets = windows[i]->m_buckets;
      const int k = buckets.GetSize();
      Integer r = *buckets[k - 1];
      if (k > 1) {
        for (int j = k - 2; j >= 1; --j) {
          ring.Accumulate(*buckets[j], *buckets[j + 1]);
          ring.Accumulate(r, *buckets[j]);
        }
        ring.Accumulate(*buckets[0], *buckets[1]);
        r = ring.Multiply(ring.Square(r), *buckets[0]);
      }
      results[i] = std::move(r);
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) results[i] = Integer();
  }

  for (int i = 0; i < windows.GetSize(); ++i) delete windows[i];
}
