#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tdrm/bn_oracle.h"
#include "tdrm/pki/algorithm.h"
#include "tdrm/pki/montgomery.h"
#include "tdrm/pki/montgomery_kernels.h"
#include "tvisa/tv_isa.h"

using tvtest::Bn;
using tvtest::BnCtx;
using tvtest::Hex;
using tvtest::NewBn;
using tvtest::SeededNumbers;
using tvtest::ToBn;
using tvtest::ToInteger;

namespace {

Integer Small(TV_DWORD v) { return Integer::FromWord(v); }

// Every version of the Montgomery products that this machine can run.
std::vector<MontgomeryLevel> MachineLevels() {
  std::vector<MontgomeryLevel> levels = {MontgomeryLevel::Plain};
  if (MontgomeryMachineLevel() >= MontgomeryLevel::Adx) levels.push_back(MontgomeryLevel::Adx);
  if (MontgomeryMachineLevel() >= MontgomeryLevel::Ifma) levels.push_back(MontgomeryLevel::Ifma);
  return levels;
}

const char* LevelName(MontgomeryLevel level) {
  switch (level) {
    case MontgomeryLevel::Adx: return "adx";
    case MontgomeryLevel::Ifma: return "ifma";
    default: return "plain";
  }
}

// Runs the body at one level, through the instruction-set cap that gives it, and restores the cap.
class ScopedLevel {
 public:
  explicit ScopedLevel(MontgomeryLevel level) : previous_(TV_SetIsaForTesting(CapFor(level))) {
    EXPECT_EQ(MontgomeryActiveLevel(), level);
  }
  ~ScopedLevel() { TV_SetIsaForTesting(previous_); }

 private:
  static TV_Isa CapFor(MontgomeryLevel level) {
    switch (level) {
      case MontgomeryLevel::Ifma: return TV_Isa::Avx512;
      case MontgomeryLevel::Adx: return TV_Isa::Avx2;
      default: return TV_Isa::Plain;
    }
  }
  TV_Isa previous_;
};

// n words of a value (zero-padded) and back.
std::vector<TV_Limb> Words(const BIGNUM* bn, int n) {
  std::vector<TV_Limb> words(static_cast<size_t>(n));
  BN_bn2lebinpad(bn, reinterpret_cast<unsigned char*>(words.data()), n * 8);
  return words;
}

Bn FromWords(const TV_Limb* words, int n) {
  return Bn(BN_lebin2bn(reinterpret_cast<const unsigned char*>(words), n * 8, nullptr));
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

// The seeded table of moduli from 2 to 4096 bits, odd and even, with exponents from 0 bits to the modulus's size
// and bases above and below the modulus, in both signs, on every version of the products.
TEST(ModularExponentiate, AgreesWithReferenceOnOddAndEvenModuli) {
  BnCtx bn;
  Bn expected = NewBn();
  const int kModulusBits[] = {2,   3,   31,  32,  33,   63,   64,   65,   127,  128,  129,
                              160, 256, 512, 1023, 1024, 1025, 1536, 2048, 3072, 4096};
  // The whole table with the faster versions, and its moduli up to 1025 bits with the plain one (the products
  // themselves are compared on every size below).
  for (MontgomeryLevel level : MachineLevels()) {
    ScopedLevel scoped(level);
    SeededNumbers numbers(1031);
    for (int mbits : kModulusBits) {
      if (level == MontgomeryLevel::Plain && mbits > 1025) continue;
      for (int odd = 0; odd < 2; ++odd) {
        Bn m = odd ? numbers.Odd(mbits) : numbers.Even(mbits);
        // Exponents as long as the modulus up to 1536 bits for odd moduli and 512 bits for even ones (square and
        // multiply with a division per step), so that the table stays quick under the sanitizers.
        const int fullExponent = odd ? (mbits < 1536 ? mbits : 1536) : (mbits <= 512 ? mbits : 0);
        for (int ebits : {0, 1, 2, 17, 18, 64, 160, fullExponent}) {
          for (int baseBits : {mbits - 1, mbits + 5}) {
            if (ebits > 160 && baseBits > mbits) continue;
            Bn base = numbers.Random(baseBits > 0 ? baseBits : 1, numbers.Next() % 4 == 0);
            Bn e = numbers.Random(ebits);
            BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
            BN_nnmod(expected.get(), expected.get(), m.get(), bn.ctx);
            Integer result = ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()));
            ASSERT_EQ(Hex(result), Hex(expected.get()))
                << LevelName(level) << ": " << mbits << "-bit modulus, odd " << odd << ", " << ebits
                << "-bit exponent, base " << Hex(base.get());
          }
        }
      }
    }
  }
}

TEST(ModularExponentiate, WindowSizeBoundariesGiveTheSameResults) {
  const uint32_t kBits[] = {17, 18, 24, 25, 70, 71, 197, 198, 539, 540, 1434, 1435};
  const uint32_t kSizes[] = {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
  BnCtx bn;
  SeededNumbers numbers(5);
  Bn expected = NewBn();
  Bn m = numbers.Odd(256);
  for (size_t i = 0; i < sizeof(kBits) / sizeof(kBits[0]); ++i) {
    EXPECT_EQ(ExpWindow::WindowSizeFor(kBits[i]), kSizes[i]) << kBits[i];
    Bn e = numbers.Random(static_cast<int>(kBits[i]));
    Bn base = numbers.Random(200);
    BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
    EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()))),
              Hex(expected.get()))
        << kBits[i] << "-bit exponent";
  }
  // Exponents made of single bits and of runs of ones: windows of one bit, and windows cut by the top bit.
  for (const char* hex : {"1", "2", "3", "80000000000000000000", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                          "10000000000000000000000000000000001", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}) {
    Bn e = tvtest::BnFromHex(hex);
    Bn base = numbers.Random(255);
    BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
    EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()))),
              Hex(expected.get()))
        << hex;
  }
}

TEST(ModularExponentiate, SignOfTheExponentIsIgnored) {
  SeededNumbers numbers(9);
  Bn m = numbers.Odd(300), base = numbers.Random(299), e = numbers.Random(100);
  Integer positive = ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()));
  Integer negativeExponent = ToInteger(e.get());
  negativeExponent.Negate();
  EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), negativeExponent, ToInteger(m.get()))), Hex(positive));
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
  // 2^64 = 2 (mod 7): the Montgomery form of 1 with N = 2 words.
  EXPECT_EQ(Hex(mont.Identity()), "02");
}

TEST(Montgomery, ConversionsProductsAndPowersAgreeWithReference) {
  BnCtx bn;
  SeededNumbers numbers(33);
  Bn expected = NewBn(), R = NewBn(), e1 = NewBn(), e2 = NewBn(), t = NewBn();
  const int kBits[] = {33, 95, 128, 257, 1000, 2048, 4100};
  for (MontgomeryLevel level : MachineLevels()) {
    ScopedLevel scoped(level);
    for (int bits : kBits) {
      Bn m = numbers.Odd(bits);
      Montgomery mont(ToInteger(m.get()));
      ASSERT_TRUE(mont.IsValid());
      // N = RoundUpWordCount(32-bit words): R = 2^(32 N).
      const int N = static_cast<int>(RoundUpWordCount(static_cast<uint32_t>((bits + 31) / 32)));
      EXPECT_EQ(mont.GetModulus().GetLength(), N) << bits;
      BN_one(R.get());
      BN_lshift(R.get(), R.get(), 32 * N);
      BN_nnmod(expected.get(), R.get(), m.get(), bn.ctx);
      EXPECT_EQ(Hex(mont.Identity()), Hex(expected.get())) << bits;

      Bn x = numbers.Random(bits + 40), y = numbers.Random(bits - 1);
      BN_mod_mul(expected.get(), x.get(), R.get(), m.get(), bn.ctx);
      Integer xin = mont.ConvertIn(ToInteger(x.get()));
      EXPECT_EQ(Hex(xin), Hex(expected.get())) << bits;
      BN_nnmod(expected.get(), x.get(), m.get(), bn.ctx);
      EXPECT_EQ(Hex(mont.ConvertOut(xin)), Hex(expected.get())) << bits;
      Integer yin = mont.ConvertIn(ToInteger(y.get()));
      BN_mod_mul(expected.get(), x.get(), y.get(), m.get(), bn.ctx);
      EXPECT_EQ(Hex(mont.ConvertOut(mont.Multiply(xin, yin))), Hex(expected.get())) << bits;
      BN_mod_sqr(expected.get(), x.get(), m.get(), bn.ctx);
      EXPECT_EQ(Hex(mont.ConvertOut(mont.Square(xin))), Hex(expected.get())) << bits;
      // Operands not below the modulus, or negative, are reduced first.
      Integer big = ToInteger(x.get()).ShiftLeft(7);
      EXPECT_EQ(Hex(mont.Multiply(big, yin)), Hex(mont.Multiply(big.Modulo(ToInteger(m.get())), yin))) << bits;
      Integer negative = ToInteger(y.get());
      negative.Negate();
      EXPECT_EQ(Hex(mont.Multiply(negative, xin)), Hex(mont.Multiply(negative.Modulo(ToInteger(m.get())), xin)))
          << bits;

      // Two powers with shared squarings equal the product of the two powers.
      BN_copy(e1.get(), numbers.Random(bits > 200 ? 160 : bits).get());
      BN_copy(e2.get(), numbers.Random(bits > 200 ? 256 : 7).get());
      BN_mod_exp(expected.get(), x.get(), e1.get(), m.get(), bn.ctx);
      BN_mod_exp(t.get(), y.get(), e2.get(), m.get(), bn.ctx);
      BN_mod_mul(expected.get(), expected.get(), t.get(), m.get(), bn.ctx);
      Integer both = mont.ConvertOut(mont.Exponentiate2(xin, ToInteger(e1.get()), yin, ToInteger(e2.get())));
      EXPECT_EQ(Hex(both), Hex(expected.get())) << bits;
      BN_mod_exp(expected.get(), x.get(), e1.get(), m.get(), bn.ctx);
      EXPECT_EQ(Hex(mont.ConvertOut(mont.Exponentiate2(xin, ToInteger(e1.get()), yin, Integer()))),
                Hex(expected.get()))
          << bits;
      EXPECT_EQ(Hex(mont.ConvertOut(mont.Exponentiate2(xin, Integer(), yin, Integer()))), "01") << bits;
    }
  }
}

TEST(Montgomery, EvenModulusIsReported) {
  tvtest::ScopedAssertCapture capture;
  Montgomery mont(Small(8));
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "m_modulus.IsOdd()");
  EXPECT_EQ(capture.reports()[0].file, "montgomery");
  EXPECT_FALSE(mont.IsValid());
  EXPECT_TRUE(mont.Multiply(Small(3), Small(5)).IsZero());
  EXPECT_TRUE(mont.Exponentiate(Small(3), Small(5)).IsZero());
}

TEST(Montgomery, ConvertOutRefusesValuesLongerThanTheModulus) {
  Montgomery mont(Small(7));
  tvtest::ScopedAssertCapture capture;
  EXPECT_TRUE(mont.ConvertOut(Integer::Power2(100)).IsZero());
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "iLen >= a.GetLength()");
}

// Every version of the products against the mathematics, on sizes the exponentiation uses and others, with
// operands at the edges (0, 1, M - 1), moduli with all bits set (with M - 1 squared: every carry at its
// largest), and products that are multiples of a modulus 9 K (whose reduction ends exactly on M before the
// final subtraction).
// The instruction-set cap (TV_SIMD_LEVEL) chooses the version: plain keeps the plain products, the SSE4.1 and AVX2
// levels the BMI2/ADX ones, and only an uncapped choice takes AVX-512 IFMA; never more than the machine has.
TEST(MontgomeryKernels, TheInstructionSetCapChoosesTheVersion) {
  const struct {
    TV_Isa cap;
    MontgomeryLevel level;
  } cases[] = {{TV_Isa::Plain, MontgomeryLevel::Plain},
               {TV_Isa::Sse41, MontgomeryLevel::Adx},
               {TV_Isa::Avx2, MontgomeryLevel::Adx},
               {TV_Isa::Avx512, MontgomeryLevel::Ifma}};
  const TV_Isa saved = TV_IsaCap();
  for (const auto& c : cases) {
    TV_SetIsaForTesting(c.cap);
    EXPECT_EQ(MontgomeryActiveLevel(), std::min(c.level, MontgomeryMachineLevel())) << TV_IsaName(c.cap);
  }
  TV_SetIsaForTesting(saved);
}

TEST(MontgomeryKernels, EveryVersionGivesTheSameWords) {
  BnCtx bn;
  SeededNumbers numbers(2718);
  Bn expected = NewBn(), Rinv = NewBn(), R = NewBn(), t = NewBn(), k = NewBn();
  const int kSizes[] = {1, 2, 3, 4, 5, 8, 12, 16, 20, 24, 32, 40, 48, 64, 128};
  for (int n : kSizes) {
    for (int round = 0; round < 12; ++round) {
      Bn m = numbers.Odd(64 * n - (round % 3 == 2 ? 13 : 0));
      if (round == 0 || round == 5) {
        BN_one(m.get());
        BN_lshift(m.get(), m.get(), 64 * n);
        BN_sub_word(m.get(), 1);
      }
      if (round == 6) {
        BN_copy(k.get(), numbers.Odd(64 * n - 4).get());
        BN_copy(m.get(), k.get());
        BN_mul_word(m.get(), 9);
      }
      BN_one(R.get());
      BN_lshift(R.get(), R.get(), 64 * n);
      ASSERT_NE(BN_mod_inverse(Rinv.get(), R.get(), m.get(), bn.ctx), nullptr);
      Bn a = numbers.Random(64 * n + 3), b = numbers.Random(64 * n - 1);
      BN_nnmod(a.get(), a.get(), m.get(), bn.ctx);
      BN_nnmod(b.get(), b.get(), m.get(), bn.ctx);
      if (round == 1) BN_sub(a.get(), m.get(), BN_value_one());
      if (round == 2) BN_sub(b.get(), m.get(), BN_value_one());
      if (round == 3) BN_zero(a.get());
      if (round == 4) BN_one(b.get());
      if (round == 5) {
        BN_sub(a.get(), m.get(), BN_value_one());
        BN_copy(b.get(), a.get());
      }
      if (round == 6) {
        // a = 3 K and b = 3: a b = M and a a = M K.
        BN_copy(a.get(), k.get());
        BN_mul_word(a.get(), 3);
        BN_set_word(b.get(), 3);
      }
      std::vector<TV_Limb> M = Words(m.get(), n), A = Words(a.get(), n), B = Words(b.get(), n);
      const TV_Limb minv = ~InvertOddDoubleWord(M[0]) + 1;
      std::vector<TV_Limb> scratch(static_cast<size_t>(MontgomeryScratchWords(n)));

      BN_mod_mul(expected.get(), a.get(), b.get(), m.get(), bn.ctx);
      BN_mod_mul(expected.get(), expected.get(), Rinv.get(), m.get(), bn.ctx);
      const std::string product = Hex(expected.get());
      if (round == 6) {
        ASSERT_TRUE(BN_is_zero(expected.get())) << n;
      }
      BN_mod_mul(expected.get(), a.get(), a.get(), m.get(), bn.ctx);
      BN_mod_mul(expected.get(), expected.get(), Rinv.get(), m.get(), bn.ctx);
      const std::string square = Hex(expected.get());
      if (round == 6) {
        ASSERT_TRUE(BN_is_zero(expected.get())) << n;
      }
      for (MontgomeryLevel level : MachineLevels()) {
        MontgomeryKernels kernels = MontgomeryKernelsAt(level, n);
        std::vector<TV_Limb> r(static_cast<size_t>(n));
        kernels.multiply(r.data(), A.data(), B.data(), M.data(), minv, n, scratch.data());
        ASSERT_EQ(Hex(FromWords(r.data(), n).get()), product) << LevelName(level) << " n=" << n << " round " << round;
        kernels.square(r.data(), A.data(), M.data(), minv, n, scratch.data());
        ASSERT_EQ(Hex(FromWords(r.data(), n).get()), square) << LevelName(level) << " n=" << n << " round " << round;
        // In place: the result may be either operand.
        std::vector<TV_Limb> inPlace = A;
        kernels.multiply(inPlace.data(), inPlace.data(), B.data(), M.data(), minv, n, scratch.data());
        ASSERT_EQ(Hex(FromWords(inPlace.data(), n).get()), product) << LevelName(level) << " n=" << n;
        inPlace = B;
        kernels.multiply(inPlace.data(), A.data(), inPlace.data(), M.data(), minv, n, scratch.data());
        ASSERT_EQ(Hex(FromWords(inPlace.data(), n).get()), product) << LevelName(level) << " n=" << n;
        inPlace = A;
        kernels.square(inPlace.data(), inPlace.data(), M.data(), minv, n, scratch.data());
        ASSERT_EQ(Hex(FromWords(inPlace.data(), n).get()), square) << LevelName(level) << " n=" << n;
      }

      // The reduction of a 2n-word value below M R.
      BN_mul(t.get(), a.get(), b.get(), bn.ctx);
      std::vector<TV_Limb> T = Words(t.get(), 2 * n), r(static_cast<size_t>(n));
      MontgomeryReduceWords(r.data(), T.data(), M.data(), minv, n);
      ASSERT_EQ(Hex(FromWords(r.data(), n).get()), product) << "reduce n=" << n;
    }
  }
}

// The faster versions follow the plain one word for word through chains of squares and products, each result the
// next operand, from seeded starts: every size of a multiple of 4 words up to 4096 bits, moduli at random, with
// every bit set, just above a power of two and with a short top word.
TEST(MontgomeryKernels, FasterVersionsFollowThePlainOneThroughChains) {
  BnCtx bn;
  SeededNumbers numbers(31337);
  for (int n : {4, 8, 12, 16, 24, 32, 40, 48, 56, 64}) {
    for (int shape = 0; shape < 4; ++shape) {
      Bn m = numbers.Odd(shape == 3 ? 64 * n - 61 : 64 * n);
      if (shape == 1 || shape == 2) {
        BN_one(m.get());
        BN_lshift(m.get(), m.get(), shape == 1 ? 64 * n : 64 * n - 1);
        if (shape == 1) BN_sub_word(m.get(), 1);
        if (shape == 2) BN_add_word(m.get(), 1);
      }
      Bn x = numbers.Random(64 * n), y = numbers.Random(64 * n);
      BN_nnmod(x.get(), x.get(), m.get(), bn.ctx);
      BN_nnmod(y.get(), y.get(), m.get(), bn.ctx);
      const std::vector<TV_Limb> M = Words(m.get(), n), X = Words(x.get(), n), Y = Words(y.get(), n);
      const TV_Limb minv = ~InvertOddDoubleWord(M[0]) + 1;
      std::vector<TV_Limb> scratch(static_cast<size_t>(MontgomeryScratchWords(n)));
      const MontgomeryKernels plain = MontgomeryKernelsAt(MontgomeryLevel::Plain, n);
      for (MontgomeryLevel level : MachineLevels()) {
        if (level == MontgomeryLevel::Plain) continue;
        const MontgomeryKernels faster = MontgomeryKernelsAt(level, n);
        std::vector<TV_Limb> px = X, py = Y, fx = X, fy = Y;
        for (int step = 0; step < 150; ++step) {
          if (step % 4 == 3) {
            plain.multiply(py.data(), px.data(), py.data(), M.data(), minv, n, scratch.data());
            faster.multiply(fy.data(), fx.data(), fy.data(), M.data(), minv, n, scratch.data());
          } else {
            plain.square(px.data(), px.data(), M.data(), minv, n, scratch.data());
            faster.square(fx.data(), fx.data(), M.data(), minv, n, scratch.data());
          }
          ASSERT_EQ(fx, px) << LevelName(level) << " n=" << n << " shape " << shape << " step " << step;
          ASSERT_EQ(fy, py) << LevelName(level) << " n=" << n << " shape " << shape << " step " << step;
        }
      }
    }
  }
}

// Values of L limbs of 52 bits and back.
std::vector<TV_Limb> Limbs52(const BIGNUM* bn, int limbs) {
  const int n = (limbs * 52 + 63) / 64;
  std::vector<TV_Limb> words = Words(bn, n), result(static_cast<size_t>(limbs));
  ToRadix52(result.data(), limbs, words.data(), n);
  return result;
}

Bn FromLimbs52(const std::vector<TV_Limb>& limbs) {
  const int n = (static_cast<int>(limbs.size()) * 52 + 63) / 64;
  std::vector<TV_Limb> words(static_cast<size_t>(n));
  FromRadix52(words.data(), n, limbs.data(), static_cast<int>(limbs.size()));
  return FromWords(words.data(), n);
}

// The almost Montgomery product in radix 2^52, every version against (a b + Q M) / R with Q = -a b M^-1 mod R,
// R = 2^(52 L): operands below 2M at the edges (0, 1, 2M - 1), moduli from the 64-bit sizes the exponentiation
// uses up to the largest that the limbs allow (4M = R), in place as well.
TEST(AlmostMontgomery, EveryVersionGivesTheExactProduct) {
  BnCtx bn;
  SeededNumbers numbers(52);
  Bn R = NewBn(), minv = NewBn(), Q = NewBn(), t = NewBn(), twoM = NewBn(), expected = NewBn();
  for (int limbs = 8; limbs <= 80; limbs += 8) {
    for (int round = 0; round < 8; ++round) {
      // The widest modulus allowed, one of 64 n bits with n as the exponentiation picks it, and a short one.
      const int widest = 52 * limbs - 2;
      const int bits = round % 3 == 0 ? widest : round % 3 == 1 ? 64 * (widest / 64) : widest - 100;
      Bn m = numbers.Odd(bits);
      if (round == 3) {
        BN_one(m.get());
        BN_lshift(m.get(), m.get(), widest);
        BN_sub_word(m.get(), 1);
      }
      BN_lshift1(twoM.get(), m.get());
      BN_one(R.get());
      BN_lshift(R.get(), R.get(), 52 * limbs);
      ASSERT_NE(BN_mod_inverse(minv.get(), m.get(), R.get(), bn.ctx), nullptr);
      Bn a = numbers.Random(bits + 1), b = numbers.Random(bits);
      BN_nnmod(a.get(), a.get(), twoM.get(), bn.ctx);
      if (round == 1) BN_sub(a.get(), twoM.get(), BN_value_one());
      if (round == 2 || round == 3) {
        BN_sub(a.get(), twoM.get(), BN_value_one());
        BN_copy(b.get(), a.get());
      }
      if (round == 4) BN_zero(a.get());
      if (round == 5) BN_one(b.get());
      // Q = -a b M^-1 mod R; (a b + Q M) / R.
      BN_mul(t.get(), a.get(), b.get(), bn.ctx);
      BN_mod_mul(Q.get(), t.get(), minv.get(), R.get(), bn.ctx);
      if (!BN_is_zero(Q.get())) BN_sub(Q.get(), R.get(), Q.get());
      BN_mul(expected.get(), Q.get(), m.get(), bn.ctx);
      BN_add(expected.get(), expected.get(), t.get());
      BN_rshift(expected.get(), expected.get(), 52 * limbs);
      ASSERT_LT(BN_cmp(expected.get(), twoM.get()), 0);

      const std::vector<TV_Limb> M = Limbs52(m.get(), limbs), A = Limbs52(a.get(), limbs),
                                 B = Limbs52(b.get(), limbs);
      ASSERT_EQ(Hex(FromLimbs52(A).get()), Hex(a.get()));
      const TV_Limb k0 = (~InvertOddDoubleWord(M[0]) + 1) & kRadix52Mask;
      for (MontgomeryLevel level : MachineLevels()) {
        AlmostMontgomeryFn product = AlmostMontgomeryAt(level, limbs);
        ASSERT_NE(product, nullptr) << LevelName(level) << " L=" << limbs;
        std::vector<TV_Limb> r(static_cast<size_t>(limbs), 0xFFFF);
        product(r.data(), A.data(), B.data(), M.data(), k0, limbs);
        for (TV_Limb limb : r) ASSERT_EQ(limb >> 52, 0u) << LevelName(level) << " L=" << limbs;
        ASSERT_EQ(Hex(FromLimbs52(r).get()), Hex(expected.get()))
            << LevelName(level) << " L=" << limbs << " round " << round;
        std::vector<TV_Limb> inPlace = B;
        product(inPlace.data(), A.data(), inPlace.data(), M.data(), k0, limbs);
        ASSERT_EQ(inPlace, r) << LevelName(level) << " L=" << limbs;
        if (round == 2) {
          inPlace = A;
          product(inPlace.data(), inPlace.data(), inPlace.data(), M.data(), k0, limbs);
          ASSERT_EQ(inPlace, r) << LevelName(level) << " L=" << limbs;
        }
      }
    }
  }
  // Sizes that are no multiple of 8 limbs, or above 80, have no radix-2^52 product.
  for (int limbs : {0, 4, 12, 88})
    for (MontgomeryLevel level : MachineLevels()) EXPECT_EQ(AlmostMontgomeryAt(level, limbs), nullptr) << limbs;
  EXPECT_EQ(Radix52Limbs(32), 40);
  EXPECT_EQ(Radix52Limbs(64), 80);
  EXPECT_EQ(Radix52Limbs(16), 24);
}

// Full-size powers and the two-power products of a DSA check, on every version from the same seeded inputs,
// against the crypto library: moduli of 512 to 4096 bits, among them moduli with every bit set and moduli just
// above a power of two, so that the radix-2^52 results near 2M and the final reduction are reached.
TEST(ModularExponentiate, EveryVersionGivesTheSameFullSizePowers) {
  BnCtx bn;
  Bn expected = NewBn(), t = NewBn();
  for (int bits : {512, 1024, 2048, 3072, 4096}) {
    SeededNumbers numbers(static_cast<uint64_t>(bits));
    for (int round = 0; round < 3; ++round) {
      Bn m = numbers.Odd(bits);
      if (round == 1) {
        BN_one(m.get());
        BN_lshift(m.get(), m.get(), bits);
        BN_sub_word(m.get(), 1);
      }
      if (round == 2) {
        BN_one(m.get());
        BN_lshift(m.get(), m.get(), bits - 1);
        BN_add_word(m.get(), 1);
      }
      Bn base = numbers.Random(bits - 1), e = numbers.Random(bits);
      Bn g = numbers.Random(bits - 2), u1 = numbers.Random(256), y = numbers.Random(bits - 3), u2 = numbers.Random(255);
      if (round == 1) BN_sub(base.get(), m.get(), BN_value_one());
      BN_mod_exp(expected.get(), base.get(), e.get(), m.get(), bn.ctx);
      const std::string power = Hex(expected.get());
      BN_mod_exp(expected.get(), g.get(), u1.get(), m.get(), bn.ctx);
      BN_mod_exp(t.get(), y.get(), u2.get(), m.get(), bn.ctx);
      BN_mod_mul(expected.get(), expected.get(), t.get(), m.get(), bn.ctx);
      const std::string both = Hex(expected.get());
      for (MontgomeryLevel level : MachineLevels()) {
        ScopedLevel scoped(level);
        EXPECT_EQ(Hex(ModularExponentiate(ToInteger(base.get()), ToInteger(e.get()), ToInteger(m.get()))), power)
            << LevelName(level) << " " << bits << " bits, round " << round;
        Montgomery mont(ToInteger(m.get()));
        Integer v = mont.ConvertOut(mont.Exponentiate2(mont.ConvertIn(ToInteger(g.get())), ToInteger(u1.get()),
                                                       mont.ConvertIn(ToInteger(y.get())), ToInteger(u2.get())));
        EXPECT_EQ(Hex(v), both) << LevelName(level) << " " << bits << " bits, round " << round;
      }
    }
  }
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

TEST(WordArithmetic, DivideDoubleWord) {
  struct Case {
    TV_Limb hi, lo, d, q, r;
  } const kCases[] = {
      {0, 7, 2, 3, 1},
      {1, 0, 2, 0x8000000000000000ull, 0},
      {0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
       0xFFFFFFFFFFFFFFFEull},
      {5, 0x123456789ull, 0x100000000ull, 0x500000001ull, 0x23456789ull},
  };
  for (const Case& c : kCases) {
    TV_Limb rest = 0;
    EXPECT_EQ(DivideDoubleWord(c.hi, c.lo, c.d, &rest), c.q);
    EXPECT_EQ(rest, c.r);
  }
}

TEST(WordArithmetic, ShiftPreconditionIsReported) {
  TV_Limb words[2] = {1, 2};
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(ShiftWordsLeftByBits(words, 2, 64), 0u);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "bits < kLimbBits");
  EXPECT_EQ(capture.reports()[0].file, "algorithm");
  EXPECT_EQ(words[0], 1u);
}

}  // namespace
