// Modular exponentiation: Montgomery arithmetic with a bottom-up sliding-window exponentiation for an odd
// modulus, plain square-and-multiply with a full reduction for an even one.
#ifndef TDRM_PKI_MONTGOMERY_H
#define TDRM_PKI_MONTGOMERY_H

#include <cstdint>

#include "tdrm/pki/Integer.h"
#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_memmgr.h"

// base^exponent mod modulus (the exponent's magnitude; a zero exponent gives 1).
Integer ModularExponentiate(const Integer& base, const Integer& exponent, const Integer& modulus);

// Arithmetic modulo an odd m in Montgomery form x 2^(32 N) mod m, N = RoundUpWordCount(m's word count).
// Values in Montgomery form are non-negative and below m.
class Montgomery : public CTV_Object {
 public:
  explicit Montgomery(const Integer& m);
  ~Montgomery();
  Montgomery(const Montgomery&) = delete;
  Montgomery& operator=(const Montgomery&) = delete;

  // The modulus padded to N words (length N); empty when the modulus was refused.
  const Integer& GetModulus() const { return m_modulus; }
  const Integer& GetInverse() const { return m_inverse; }

  Integer ConvertIn(const Integer& x) const;
  Integer ConvertOut(const Integer& x) const;
  Integer Identity() const;
  Integer Multiply(const Integer& a, const Integer& b) const;
  Integer Exponentiate(const Integer& base, const Integer& exponent) const;

 private:
  Integer m_modulus;
  Integer m_inverse;  // m_modulus^-1 mod 2^(32 N)
};

// The ring through which the exponentiation multiplies.
class MontgomeryRef {
 public:
  explicit MontgomeryRef(const Montgomery* pMontgomery) : m_pMontgomery(pMontgomery) {}
  Integer Identity() const { return m_pMontgomery->Identity(); }
  Integer Multiply(const Integer& a, const Integer& b) const { return m_pMontgomery->Multiply(a, b); }
  Integer Square(const Integer& a) const { return m_pMontgomery->Multiply(a, a); }
  // a becomes a * b; returns a copy of the new a.
  Integer Accumulate(Integer& a, const Integer& b) const;

 private:
  const Montgomery* m_pMontgomery;
};

// One exponent's sliding window and its buckets: bucket c collects the powers of the base at the positions
// of the windows whose content is c, each window standing for the odd value 2 c + 1.
class ExpWindow : public CTV_Object {
 public:
  ExpWindow();
  ~ExpWindow();
  ExpWindow(const ExpWindow&) = delete;
  ExpWindow& operator=(const ExpWindow&) = delete;

  // Sizes the window by the exponent's bit count, fills the buckets with the identity and finds the first
  // window. False when the buckets cannot be allocated.
  bool Init(const Integer* exponent, const MontgomeryRef& ring);
  // Moves to the next window; false (finished) when no set bit remains.
  bool FindNextWindow();

  static uint32_t WindowSizeFor(uint32_t bitCount);

  CTV_ArrayTemplate<Integer*> m_buckets;
  const Integer* m_pExponent;
  uint32_t m_nExpBitCount;
  uint32_t m_nWindowSize;
  uint32_t m_nWindowBegin;
  uint32_t m_nNextWindowBegin;
  TV_DWORD m_wndcontent;
  bool m_bFinished;
};

// results[i] = base^exponents[i] in Montgomery form, all exponents sharing the base's squarings. On a failed
// allocation every result is 0.
void SimultaneousExponentiate(Integer* results, const Integer& base, const Integer* exponents, uint32_t count,
                              const MontgomeryRef& ring);

#endif  // TDRM_PKI_MONTGOMERY_H
