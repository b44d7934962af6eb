// Modular exponentiation: Montgomery arithmetic with a sliding-window exponentiation for an odd modulus, plain
// square-and-multiply with a full reduction for an even one.
#ifndef TDRM_PKI_MONTGOMERY_H
#define TDRM_PKI_MONTGOMERY_H

#include <cstdint>

#include "tdrm/pki/Integer.h"
#include "tdrm/pki/montgomery_kernels.h"
#include "tvcrt/tv_memmgr.h"

// base^exponent mod modulus (the exponent's magnitude; a zero exponent gives 1 mod modulus).
Integer ModularExponentiate(const Integer& base, const Integer& exponent, const Integer& modulus);

// Arithmetic modulo an odd m in Montgomery form x R mod m, R = 2^(32 N) with N = RoundUpWordCount(m's word count)
// (N / 2 64-bit words). Values in Montgomery form are non-negative and below m; the results here have N words.
// The modulus, its word inverse and the products' kernels are set up once and serve every product.
class Montgomery : public CTV_Object {
 public:
  explicit Montgomery(const Integer& m);
  ~Montgomery();
  Montgomery(const Montgomery&) = delete;
  Montgomery& operator=(const Montgomery&) = delete;

  // False when the modulus was refused (even) or its copy could not be allocated; every result is then 0.
  bool IsValid() const { return m_nLimbs > 0; }
  // The modulus padded to N words (length N); empty when the modulus was refused.
  const Integer& GetModulus() const { return m_modulus; }

  // (x R) mod m and (x / R) mod m; ConvertOut takes a value of at most N words (asserted).
  Integer ConvertIn(const Integer& x) const;
  Integer ConvertOut(const Integer& x) const;
  // R mod m, the Montgomery form of 1.
  Integer Identity() const;
  // The Montgomery product a b / R mod m; operands not below m are reduced first.
  Integer Multiply(const Integer& a, const Integer& b) const;
  Integer Square(const Integer& a) const;
  // base^exponent in Montgomery form (base in Montgomery form).
  Integer Exponentiate(const Integer& base, const Integer& exponent) const;
  // base1^exponent1 base2^exponent2 in Montgomery form, the two powers sharing their squarings.
  Integer Exponentiate2(const Integer& base1, const Integer& exponent1, const Integer& base2,
                        const Integer& exponent2) const;

 private:
  // The product of the powers of up to two bases, in Montgomery form.
  Integer ExponentiateMany(const Integer* const* bases, const Integer* const* exponents, int count) const;
  // x reduced below m into n zero-padded words.
  void LoadReduced(TV_Limb* words, const Integer& x) const;
  Integer FromWords(const TV_Limb* words) const;

  Integer m_modulus;
  int m_nLimbs;
  TV_Limb m_nWordInverse;
  MontgomeryKernels m_kernels;
  // The radix-2^52 product that exponentiations run on, null where they run on the products above.
  AlmostMontgomeryFn m_almost;
};

// One exponent's sliding windows, read from its top bit down: each window starts at a set bit, spans at most the
// window size and ends on a set bit, so that it stands for an odd value 2 c + 1 to be multiplied in at its lowest
// bit's position.
class ExpWindow {
 public:
  // Sizes the window by the exponent's bit count and finds the first (highest) window.
  void Init(const Integer* exponent);
  // Moves to the next lower window; false (finished) when no set bit remains.
  bool FindNextWindow();

  // The window size for an exponent of b bits: 1 up to 17 bits, 2 up to 24, 3 up to 70, 4 up to 197, 5 up to
  // 539, 6 up to 1434, 7 above.
  static uint32_t WindowSizeFor(uint32_t bitCount);

  const Integer* m_pExponent = nullptr;
  uint32_t m_nExpBitCount = 0;
  uint32_t m_nWindowSize = 0;
  uint32_t m_nWindowBegin = 0;      // the window's lowest bit
  int64_t m_nNextWindowBegin = -1;  // the highest bit not yet read, -1 when none is left
  TV_DWORD m_wndcontent = 0;        // c: the window stands for 2 c + 1
  bool m_bFinished = true;
};

#endif  // TDRM_PKI_MONTGOMERY_H
