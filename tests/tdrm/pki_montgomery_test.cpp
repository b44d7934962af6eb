#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tdrm/bn_oracle.h"
#include "tdrm/pki/algorithm.h"
#include "tdrm/pki/montgomery.h"

using tvtest::Bn;
using tvtest::BnCtx;
using tvtest::Hex;
using tvtest::NewBn;
using tvtest::RandomBn;
using tvtest::ToBn;
using tvtest::ToInteger;

namespace {

Integer Small(TV_DWORD v) { return Integer::FromWord(v); }

std::vector<TV_DWORD> RandomWords(int n) {
  Bn bn = RandomBn(32 * n);
  Integer value = ToInteger(bn.get());
  std::vector<TV_DWORD> words(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) words[static_cast<size_t>(i)] = value.GetWord(i);
  return words;
}

Bn WordsToBn(const TV_DWORD* words, int n) {
  Integer value;
  value.SetZeroWords(n);
  CopyWords(value.MutableWords(), words, n);
  return ToBn(value);
}

TEST(ModularExponentiate, SmallCases) {
  struct Case {
    TV_DWORD base, exponent, modulus, result;
  } const kCases[] = {
      {4, 13, 497, 445}, {2, 10, 1000, 24}, {5, 0, 7, 1}, {0, 5, 7, 0}, {3, 1, 2, 1}, {7, 3, 1, 0},
      {9, 0, 1, 0},      {3, 5, 16, 3},     {10, 2, 7, 2},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Hex(ModularExponentiate(Small(c.base), Small(c.exponent), Small(c.modulus))), Hex(Small(c.result)))
        << c.base << "^" << c.exponent << " mod " << c.modulus;
}

TEST(ModularExponentiate, AgreesWithReferenceOnOddAndEvenModuli) {
  BnCtx bn;
  Bn expected = NewBn();
  const int kModulusBits[] = {3, 32, 33, 64, 100, 256, 512, 1023, 2048};
  const int kExponentBits[] = {0, 1, 17, 18, 64, 160, 600};
  for (int mbits : kModulusBits) {
    for (int odd = 0; odd < 2; ++odd) {
      Bn m = RandomBn(mbits);
      if (odd)
        BN_set_bit(m.get(), 0);
      else
        BN_clear_bit(m.get(), 0);
      for (int ebits : kExponentBits) {
        Bn base = RandomBn(mbits + 5);  // larger than the modulus: reduced on the way
        Bn e = RandomBn(ebits);
        BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
        Integer result = ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()));
        EXPECT_EQ(Hex(result), Hex(expected.get())) << mbits << "-bit modulus, odd " << odd << ", " << ebits
                                                     << "-bit exponent";
      }
    }
  }
}

TEST(ModularExponentiate, WindowSizeBoundariesGiveTheSameResults) {
  const uint32_t kBits[] = {17, 18, 24, 25, 70, 71, 197, 198, 539, 540, 1434, 1435};
  const uint32_t kSizes[] = {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
  BnCtx bn;
  Bn expected = NewBn();
  Bn m = RandomBn(256);
  BN_set_bit(m.get(), 0);
  for (size_t i = 0; i < sizeof(kBits) / sizeof(kBits[0]); ++i) {
    EXPECT_EQ(ExpWindow::WindowSizeFor(kBits[i]), kSizes[i]) << kBits[i];
    Bn e = RandomBn(static_cast<int>(kBits[i]));
    Bn base = RandomBn(200);
    BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
    EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()))),
              Hex(expected.get()))
        << kBits[i] << "-bit exponent";
  }
}

TEST(ModularExponentiate, NegativeBaseIsReducedIntoRange) {
  BnCtx bn;
  Bn expected = NewBn();
  for (int odd = 0; odd < 2; ++odd) {
    Bn m = RandomBn(128);
    odd ? BN_set_bit(m.get(), 0) : BN_clear_bit(m.get(), 0);
    Bn base = RandomBn(100, true);
    Bn e = RandomBn(33);
    BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
    BN_nnmod(expected.get(), expected.get(), m.get(), bn.ctx);
    EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()))),
              Hex(expected.get()));
  }
}

TEST(Montgomery, SmallModulusIsPaddedAndRoundTrips) {
  Montgomery mont(Small(7));
  EXPECT_EQ(mont.GetModulus().GetLength(), 2);
  for (TV_DWORD x : {0u, 1u, 6u, 7u, 100u, 0xFFFFFFFFu}) {
    Integer in = mont.ConvertIn(Small(x));
    EXPECT_EQ(Hex(mont.ConvertOut(in)), Hex(Small(x % 7))) << x;
  }
  EXPECT_EQ(Hex(mont.ConvertOut(mont.Identity())), "01");
  EXPECT_EQ(Hex(mont.ConvertOut(mont.Multiply(mont.ConvertIn(Small(3)), mont.ConvertIn(Small(5))))), "01");
}

TEST(Montgomery, RoundTripAndProductAgreeWithReference) {
  BnCtx bn;
  Bn expected = NewBn();
  const int kBits[] = {33, 95, 128, 257, 1000, 2048, 4100};
  for (int bits : kBits) {
    Bn m = RandomBn(bits);
    BN_set_bit(m.get(), 0);
    Montgomery mont(ToInteger(m.get()));
    Bn x = RandomBn(bits + 40), y = RandomBn(bits - 1);
    BN_nnmod(expected.get(), x.get(), m.get(), bn.ctx);
    Integer xin = mont.ConvertIn(ToInteger(x.get()));
    EXPECT_EQ(Hex(mont.ConvertOut(xin)), Hex(expected.get())) << bits;
    BN_mod_mul(expected.get(), x.get(), y.get(), m.get(), bn.ctx);
    Integer product = mont.Multiply(xin, mont.ConvertIn(ToInteger(y.get())));
    EXPECT_EQ(Hex(mont.ConvertOut(product)), Hex(expected.get())) << bits;
  }
}

TEST(Montgomery, EvenModulusIsReported) {
  tvtest::ScopedAssertCapture capture;
  Montgomery mont(Small(8));
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "m_modulus.IsOdd()");
  EXPECT_EQ(capture.reports()[0].file, "montgomery");
  EXPECT_TRUE(mont.Multiply(Small(3), Small(5)).IsZero());
}

TEST(WordArithmetic, InvertOddDoubleWord) {
  EXPECT_EQ(InvertOddDoubleWord(3), 0xAAAAAAAAAAAAAAABull);
  for (TV_DDWORD a : {1ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEF1ull, 0x8000000000000001ull})
    EXPECT_EQ(InvertOddDoubleWord(a) * a, 1ull) << a;
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(InvertOddDoubleWord(4), 0ull);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "A0 % 2 == 1");
  EXPECT_EQ(capture.reports()[0].file, "algorithm");
}

TEST(WordArithmetic, DoubleWordProducts) {
  const TV_DDWORD kValues[] = {0, 1, 0xFFFFFFFF, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000080000000ull,
                               0x00000001FFFFFFFFull, 0xFFFFFFFF00000001ull, 0x123456789ABCDEF0ull};
  BnCtx bn;
  Bn expected = NewBn();
  for (TV_DDWORD x : kValues) {
    for (TV_DDWORD y : kValues) {
      TV_DWORD a[2] = {static_cast<TV_DWORD>(x), static_cast<TV_DWORD>(x >> 32)};
      TV_DWORD b[2] = {static_cast<TV_DWORD>(y), static_cast<TV_DWORD>(y >> 32)};
      TV_DWORD r[4];
      MultiplyDoubleWords(r, a, b);
      Bn bx = WordsToBn(a, 2), by = WordsToBn(b, 2);
      BN_mul(expected.get(), bx.get(), by.get(), bn.ctx);
      EXPECT_EQ(Hex(WordsToBn(r, 4).get()), Hex(expected.get())) << std::hex << x << " * " << y;
      TV_DWORD acc[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
      TV_DWORD carry = MultiplyAddDoubleWords(acc, a, b);
      TV_DWORD sum[5] = {acc[0], acc[1], acc[2], acc[3], carry};
      Bn all = NewBn();
      BN_set_word(all.get(), 1);
      BN_lshift(all.get(), all.get(), 128);
      BN_sub_word(all.get(), 1);
      BN_add(expected.get(), expected.get(), all.get());
      EXPECT_EQ(Hex(WordsToBn(sum, 5).get()), Hex(expected.get()));
      TV_DWORD low[2];
      MultiplyDoubleWordsLow(low, a, b);
      EXPECT_EQ(low[0], r[0]);
      EXPECT_EQ(low[1], r[1]);
    }
  }
}

TEST(WordArithmetic, HalfProductsAgreeWithTheFullProduct) {
  BnCtx bn;
  Bn full = NewBn();
  for (int n = 2; n <= 64; n *= 2) {
    for (int round = 0; round < 20; ++round) {
      std::vector<TV_DWORD> a = RandomWords(n), b = RandomWords(n);
      // Halves equal or crossing, to reach every case of the middle product.
      if (round % 5 == 1) std::copy(a.begin(), a.begin() + n / 2, a.begin() + n / 2);
      if (round % 5 == 2) std::copy(b.begin(), b.begin() + n / 2, b.begin() + n / 2);
      if (round % 5 == 3) std::fill(a.begin() + n / 2, a.end(), 0xFFFFFFFFu);
      std::vector<TV_DWORD> product(static_cast<size_t>(2 * n)), bottom(static_cast<size_t>(n)),
          top(static_cast<size_t>(n)), workspace(static_cast<size_t>(2 * n));
      MultiplyWords(product.data(), a.data(), n, b.data(), n);
      Bn ba = WordsToBn(a.data(), n), bb = WordsToBn(b.data(), n);
      BN_mul(full.get(), ba.get(), bb.get(), bn.ctx);
      ASSERT_EQ(Hex(WordsToBn(product.data(), 2 * n).get()), Hex(full.get()));
      MultiplyBottomWords(bottom.data(), workspace.data(), a.data(), b.data(), n);
      MultiplyTopWords(top.data(), workspace.data(), product.data(), a.data(), b.data(), n);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(bottom[static_cast<size_t>(i)], product[static_cast<size_t>(i)]) << n << " words, word " << i;
        ASSERT_EQ(top[static_cast<size_t>(i)], product[static_cast<size_t>(n + i)]) << n << " words, word " << i;
      }
    }
  }
}

TEST(WordArithmetic, InverseModuloPowerOfTwo) {
  for (int n = 2; n <= 128; n *= 2) {
    std::vector<TV_DWORD> a = RandomWords(n), r(static_cast<size_t>(n)), product(static_cast<size_t>(2 * n));
    a[0] |= 1;
    ASSERT_TRUE(InverseModPowerOfTwoWords(r.data(), a.data(), n));
    MultiplyWords(product.data(), a.data(), n, r.data(), n);
    EXPECT_EQ(product[0], 1u) << n;
    EXPECT_EQ(CountWords(product.data() + 1, n - 1), 0) << n;
  }
}

TEST(WordArithmetic, ShiftPreconditionIsReported) {
  TV_DWORD words[2] = {1, 2};
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(ShiftWordsLeftByBits(words, 2, 32), 0u);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "shiftBits < DWORD_BITS");
  EXPECT_EQ(words[0], 1u);
}

}  // namespace
