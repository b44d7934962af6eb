/*
 * Checks the Integer big-number class against OpenSSL's BIGNUM, converting with ToInteger and
 * comparing values as hex strings through Hex. Operands come from OperandTable, which pairs
 * word-boundary edge values with seeded random values of many bit sizes, each in both signs. Each
 * binary operation is run on every ordered pair. Beyond agreement, the tests pin down conventions:
 * division floors so the remainder lies in [0, |d|), a zero result reads as positive, and
 * InverseMod gives zero when no inverse exists. Misuse, such as a zero word divisor or a negative
 * modulus, is reported through an assertion hook that ScopedAssertCapture records.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tdrm/bn_oracle.h"
#include "tdrm/pki/Integer.h"

using tvtest::Bn;
using tvtest::BnCtx;
using tvtest::Hex;
using tvtest::NewBn;
using tvtest::ToBn;
using tvtest::ToInteger;

namespace {

// Parses through BIGNUM, so sign and size come from ToInteger.
Integer FromHex(const char* hex) { return ToInteger(tvtest::BnFromHex(hex).get()); }

// FromWord takes an unsigned word, so a negative value is built from its magnitude and then
// negated.
Integer Small(int64_t v) {
  Integer r = Integer::FromWord(static_cast<TV_DWORD>(v < 0 ? -v : v));
  if (v < 0) r.Negate();
  return r;
}

// Counts up to 2 give 2, and larger counts give the next power of two at or above them; for
// example, 5 gives 8 and 129 gives 256.
TEST(RoundUpWordCount, FollowsTheSizeTable) {
  const uint32_t kIn[] = {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 33, 64, 65, 100, 129};
  const uint32_t kOut[] = {2, 2, 2, 4, 4, 8, 8, 16, 16, 32, 64, 64, 128, 128, 256};
  for (size_t i = 0; i < sizeof(kIn) / sizeof(kIn[0]); ++i) EXPECT_EQ(RoundUpWordCount(kIn[i]), kOut[i]) << kIn[i];
}

TEST(Integer, DecodeSkipsLeadingZerosAndSizesByTable) {
  const uint8_t bytes[] = {0, 0, 1, 2};
  Integer v;
  v.Decode(bytes, 4);
  EXPECT_EQ(Hex(v), "0102");
  // The two leading zero bytes are skipped, leaving one word in use.
  EXPECT_EQ(v.WordCount(), 1);
  EXPECT_EQ(v.GetLength(), 2);

  const uint8_t zeros[] = {0, 0, 0};
  Integer z;
  z.Decode(zeros, 3);
  EXPECT_TRUE(z.IsZero());
  Integer e;
  e.Decode(bytes, 0);
  EXPECT_TRUE(e.IsZero());
  Integer untouched = Integer::FromWord(9);
  // A null pointer leaves the value as it was, even with a nonzero count.
  untouched.Decode(nullptr, 4);
  EXPECT_EQ(Hex(untouched), "09");

  // Nine bytes: three words in use, an array of four.
  const uint8_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Integer w;
  w.LoadBigEndian(nine, 9);
  EXPECT_EQ(Hex(w), "010203040506070809");
  EXPECT_EQ(w.GetLength(), 4);
}

TEST(Integer, QueriesOfZeroAndSmallValues) {
  Integer empty;
  EXPECT_FALSE(empty.IsOdd());
  EXPECT_TRUE(empty.IsEven());
  EXPECT_FALSE(Integer::FromWord(0).IsOdd());
  EXPECT_TRUE(Integer::FromWord(7).IsOdd());
  EXPECT_EQ(empty.BitCount(), 0u);
  EXPECT_EQ(empty.ByteCount(), 0u);
  Integer big = FromHex("1000000000000000000");
  // 2^72 needs 73 bits, and 73 bits round up to 10 bytes.
  EXPECT_EQ(big.BitCount(), 73u);
  EXPECT_EQ(big.ByteCount(), 10u);
  EXPECT_TRUE(big.GetBit(72));
  EXPECT_FALSE(big.GetBit(71));
  // A bit index far past the value reads as clear.
  EXPECT_FALSE(big.GetBit(100000));
  EXPECT_EQ(Hex(Integer::Power2(1)), "02");
  EXPECT_EQ(Hex(Integer::Power2(64)), "010000000000000000");
  EXPECT_EQ(Integer::Power2(64).GetLength(), 3);
  EXPECT_EQ(Integer::Power2(31).GetLength(), 1);
  EXPECT_TRUE(Integer::Zero().IsZero());
  EXPECT_EQ(Hex(Integer::One()), "01");
  // One() returns a reference to one shared object, so both calls give the same address.
  EXPECT_EQ(&Integer::One(), &Integer::One());
}

TEST(Integer, CompareMagnitudeAndSigns) {
  EXPECT_LT(Integer::CompareMagnitude(Small(3), Small(5)), 0);
  EXPECT_EQ(Integer::CompareMagnitude(Small(5), Small(5)), 0);
  EXPECT_GT(Integer::CompareMagnitude(Integer::Power2(32), Small(5)), 0);
  // CompareMagnitude ignores sign, so -5 and 5 compare equal.
  EXPECT_EQ(Integer::CompareMagnitude(Small(-5), Small(5)), 0);
  // Compare returns exactly -1 or 1 when the signs differ; for values of the same sign only the
  // sign of the result is checked.
  EXPECT_EQ(Integer::Compare(Small(-5), Small(3)), -1);
  EXPECT_EQ(Integer::Compare(Small(3), Small(-5)), 1);
  EXPECT_GT(Integer::Compare(Small(-3), Small(-5)), 0);
  EXPECT_TRUE(Small(4) >= Small(4));
  EXPECT_TRUE(Small(-4) <= Small(4));
  EXPECT_TRUE(FromHex("100000000") == Integer::Power2(32));
}

TEST(Integer, SetByteAndLengthPrefixedNumbers) {
  Integer v;
  v.SetByte(0, 0x34);
  v.SetByte(1, 0x12);
  // Byte 4 lies in the second 32-bit word, so the value spans two words with zero bytes between.
  v.SetByte(4, 0x56);
  EXPECT_EQ(Hex(v), "5600001234");
  EXPECT_EQ(v.GetLength(), 2);
  // Setting a lower byte shortens the value to that byte's word: the word above is no longer part of it.
  v.SetByte(1, 0x22);
  EXPECT_EQ(Hex(v), "2234");
  EXPECT_EQ(v.GetLength(), 1);
  EXPECT_EQ(v.GetWord(1), 0u);
  EXPECT_EQ(v.BitCount(), 14u);
  v.SetByte(4, 0x01);
  EXPECT_EQ(Hex(v), "0100002234");

  const uint8_t item[] = {0, 0, 0, 3, 0x01, 0x02, 0x03, 0xEE};
  Integer n;
  // A 4-byte big-endian count of 3 plus 3 bytes gives 7 consumed; the trailing 0xEE is not read.
  EXPECT_EQ(n.DecodeLengthPrefixed(item, sizeof(item)), 7u);
  EXPECT_EQ(Hex(n), "010203");
  const uint8_t empty[] = {0, 0, 0, 0};
  Integer z = Integer::FromWord(5);
  // A zero count consumes just the prefix and leaves a nonnegative zero.
  EXPECT_EQ(z.DecodeLengthPrefixed(empty, 4), 4u);
  EXPECT_TRUE(z.IsZero());
  EXPECT_TRUE(z.IsPositive());

  // A count that runs past the bytes at hand is refused and reads as 0.
  const uint8_t overrun[] = {0, 0, 0, 5, 1, 2, 3};
  EXPECT_EQ(n.DecodeLengthPrefixed(overrun, sizeof(overrun)), 0u);
  EXPECT_TRUE(n.IsZero());
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 1};
  // A count of 0xFFFFFFFF must be refused without the bounds check overflowing.
  EXPECT_EQ(n.DecodeLengthPrefixed(huge, sizeof(huge)), 0u);
  // Three bytes cannot hold the 4-byte prefix, though ReadBigEndianLength on the full item reads
  // the count 3.
  EXPECT_EQ(n.DecodeLengthPrefixed(item, 3), 0u);
  EXPECT_EQ(ReadBigEndianLength(item), 3u);
}

// The seeded table: sizes from 1 to 4096 bits around every word boundary of both word sizes, each value drawn
// from a fixed seed in both signs, plus values made of all-one and single bits.
const int kTableBits[] = {1,   2,   7,   31,  32,  33,   63,   64,   65,   95,   127,  128,  129,  160, 255,
                          256, 511, 512, 513, 1023, 1024, 1025, 1536, 2047, 2048, 2049, 3072, 4095, 4096};
// Values at the 32- and 64-bit word edges and at a 192-bit edge, plus a 128-bit value with only
// its top and bottom bits set.
const char* const kEdgeHex[] = {
    "0", "1", "FFFFFFFF", "100000000", "FFFFFFFFFFFFFFFF", "10000000000000000",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "1000000000000000000000000000000000000000000000000",
    "80000000000000000000000000000001",
};

std::vector<Bn> OperandTable() {
  // A fixed seed makes the table the same on every run.
  tvtest::SeededNumbers numbers(20240607);
  std::vector<Bn> values;
  // Each edge value is added with its negation. BN_set_negative leaves zero nonnegative, so "0"
  // appears twice as plain zero.
  for (const char* hex : kEdgeHex) {
    values.push_back(tvtest::BnFromHex(hex));
    Bn negative = tvtest::BnFromHex(hex);
    BN_set_negative(negative.get(), 1);
    values.push_back(std::move(negative));
  }
  for (int bits : kTableBits) {
    values.push_back(numbers.Random(bits));
    values.push_back(numbers.Random(bits, true));
  }
  return values;
}

TEST(Integer, AddSubtractMultiplyAgreeWithReference) {
  BnCtx bn;
  std::vector<Bn> values = OperandTable();
  Bn expected = NewBn();
  for (const Bn& a : values) {
    for (const Bn& b : values) {
      Integer ia = ToInteger(a.get()), ib = ToInteger(b.get());
      const std::string where = Hex(a.get()) + " , " + Hex(b.get());
      BN_add(expected.get(), a.get(), b.get());
      Integer sum = ia + ib;
      ASSERT_EQ(Hex(sum), Hex(expected.get())) << "+ " << where;
      // Beyond the digits, a zero result must read as positive.
      if (sum.IsZero()) {
        ASSERT_TRUE(sum.IsPositive());
      }
      BN_sub(expected.get(), a.get(), b.get());
      Integer diff = ia - ib;
      ASSERT_EQ(Hex(diff), Hex(expected.get())) << "- " << where;
      if (diff.IsZero()) {
        ASSERT_TRUE(diff.IsPositive());
      }
      BN_mul(expected.get(), a.get(), b.get(), bn.ctx);
      Integer product = ia * ib;
      ASSERT_EQ(Hex(product), Hex(expected.get())) << "* " << where;
      if (product.IsZero()) {
        ASSERT_TRUE(product.IsPositive());
      }
    }
  }
}

TEST(Integer, FlooredDivisionAgreesWithReference) {
  BnCtx bn;
  std::vector<Bn> values = OperandTable();
  Bn absDivisor = NewBn(), rem = NewBn(), quot = NewBn(), numer = NewBn(), check = NewBn();
  for (const Bn& a : values) {
    for (const Bn& d : values) {
      if (BN_is_zero(d.get())) continue;
      // Division by |d|, rounding towards minus infinity: the remainder lies in [0, |d|).
      BN_copy(absDivisor.get(), d.get());
      BN_set_negative(absDivisor.get(), 0);
      // BN_nnmod gives the nonnegative remainder, and subtracting it makes numer an exact multiple
      // of |d|, so BN_div's truncating quotient equals the floored one. For a = -7 and d = 2: rem
      // 1, numer -8, quotient -4.
      BN_nnmod(rem.get(), a.get(), absDivisor.get(), bn.ctx);
      BN_sub(numer.get(), a.get(), rem.get());
      BN_div(quot.get(), check.get(), numer.get(), absDivisor.get(), bn.ctx);
      Integer ia = ToInteger(a.get()), id = ToInteger(d.get());
      const std::string where = Hex(a.get()) + " / " + Hex(d.get());
      Integer r, q;
      Integer::Divide(r, q, ia, id);
      ASSERT_EQ(Hex(q), Hex(quot.get())) << where;
      ASSERT_EQ(Hex(r), Hex(rem.get())) << where;
      // The operators must agree with Divide.
      ASSERT_EQ(Hex(ia / id), Hex(quot.get())) << where;
      ASSERT_EQ(Hex(ia % id), Hex(rem.get())) << where;
    }
  }
}

// Divisors whose top words make the quotient estimate too large, once and twice.
TEST(Integer, DivisionCorrectsItsQuotientEstimates) {
  BnCtx bn;
  tvtest::SeededNumbers numbers(77);
  Bn q = NewBn(), r = NewBn();
  const char* const kDivisors[] = {"8000000000000000FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF0000000000000001",
                                   "80000000000000000000000000000000000000000000000000000001",
                                   "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"};
  for (const char* hex : kDivisors) {
    Bn d = tvtest::BnFromHex(hex);
    for (int bits : {128, 129, 200, 256, 300, 1000}) {
      // Twenty random dividends for each size and divisor, all from a fixed seed.
      for (int round = 0; round < 20; ++round) {
        Bn a = numbers.Random(bits);
        BN_div(q.get(), r.get(), a.get(), d.get(), bn.ctx);
        Integer ir, iq;
        Integer::Divide(ir, iq, ToInteger(a.get()), ToInteger(d.get()));
        ASSERT_EQ(Hex(iq), Hex(q.get())) << Hex(a.get()) << " / " << hex;
        ASSERT_EQ(Hex(ir), Hex(r.get())) << Hex(a.get()) << " / " << hex;
      }
    }
  }
}

TEST(Integer, DivisionEdgeCases) {
  struct Case {
    int64_t a, d, q, r;
  } const kCases[] = {
      {-7, 2, -4, 1}, {7, -2, 3, 1}, {-8, 2, -4, 0}, {-7, 4, -2, 1}, {-1, 3, -1, 2}, {0, 5, 0, 0}, {6, 6, 1, 0},
  };
  // Division is by |d|, so 7 / -2 gives 3 with remainder 1, and -7 / 2 floors to -4 with remainder
  // 1.
  for (const Case& c : kCases) {
    Integer r, q;
    Integer::Divide(r, q, Small(c.a), Small(c.d));
    EXPECT_EQ(Hex(q), Hex(Small(c.q))) << c.a << " / " << c.d;
    EXPECT_EQ(Hex(r), Hex(Small(c.r))) << c.a << " / " << c.d;
    // The one-word paths give the same floored results, power-of-two divisors included.
    EXPECT_EQ(Hex(Small(c.a) / Small(c.d)), Hex(Small(c.q))) << c.a << " / " << c.d;
    EXPECT_EQ(Hex(Small(c.a) % Small(c.d)), Hex(Small(c.r))) << c.a << " % " << c.d;
  }
  Integer r = Integer::FromWord(11), q = Integer::FromWord(22);
  // Dividing by an empty Integer leaves both outputs as they were, 11 and 22.
  Integer::Divide(r, q, Small(7), Integer());
  EXPECT_EQ(Hex(r), "0B");
  EXPECT_EQ(Hex(q), "16");

  // ModWord also floors: -7 = -3 * 3 + 2, so the result is 2; likewise -7 = -1 * 8 + 1 gives 1
  // below.
  EXPECT_EQ(Small(-7).ModWord(3), 2u);
  Integer p64 = Integer::Power2(64) + Small(1);
  // 2^64 = 16^16, and 16 leaves 1 both mod 5 and mod 3, so 2^64 + 1 leaves 2 for both.
  EXPECT_EQ(p64.ModWord(5), 2u);
  EXPECT_EQ(p64.ModWord(3), 2u);
  EXPECT_EQ(p64.ModWord(7), 3u);  // 2^64 = (2^3)^21 * 2, so 2^64 + 1 = 3 (mod 7)
  EXPECT_EQ(Small(-7).ModWord(8), 1u);
  TV_DWORD remainder = 0;
  Integer quotient;
  Integer::DivideByWord(remainder, quotient, FromHex("123456789ABCDEF0123"), 1000);
  EXPECT_EQ(Hex(quotient), Hex(FromHex("123456789ABCDEF0123") / Small(1000)));
  EXPECT_EQ(remainder, FromHex("123456789ABCDEF0123").ModWord(1000));

  // Records assertion reports instead of stopping. A zero divisor makes ModWord return 0, and each
  // call files one report naming the checked expression and the file tag.
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(Small(5).ModWord(0), 0u);
  Integer::DivideByWord(remainder, quotient, Small(5), 0);
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.reports()[0].expression, "rhs");
  EXPECT_EQ(capture.reports()[1].expression, "divisor");
  EXPECT_EQ(capture.reports()[0].file, "Integer");
}

TEST(Integer, ShiftsAgreeWithReference) {
  Bn expected = NewBn();
  const int kShifts[] = {0, 1, 31, 32, 33, 63, 64, 65, 100, 1000, 4096, 5000};
  for (const Bn& a : OperandTable()) {
    for (int n : kShifts) {
      Integer ia = ToInteger(a.get());
      BN_lshift(expected.get(), a.get(), n);
      ASSERT_EQ(Hex(ia.ShiftLeft(static_cast<uint32_t>(n))), Hex(expected.get())) << Hex(a.get()) << " << " << n;
      // The magnitude moves; the sign stays unless nothing is left.
      BN_rshift(expected.get(), a.get(), n);
      ASSERT_EQ(Hex(ia >> static_cast<uint32_t>(n)), Hex(expected.get())) << Hex(a.get()) << " >> " << n;
      // Shifting left and then right by the same amount must restore the value exactly, sign
      // included.
      Integer inPlace = ia;
      inPlace.ShiftLeftInPlace(static_cast<uint32_t>(n));
      inPlace >>= static_cast<uint32_t>(n);
      ASSERT_EQ(Hex(inPlace), Hex(a.get())) << Hex(a.get()) << " << >> " << n;
    }
  }
  Integer one = Integer::FromWord(0x80000000u);
  Integer shifted = one.ShiftLeft(32);
  // 0x80000000 shifted by 32 has its top bit in the second word, so two words are in use.
  EXPECT_EQ(shifted.WordCount(), 2);
  // Right shifts move the magnitude and truncate towards zero: -5 >> 3 gives zero rather than the
  // floored -1, and the zero reads as positive.
  Integer negative = Small(-5) >> 3;
  EXPECT_TRUE(negative.IsZero());
  EXPECT_TRUE(negative.IsPositive());
  EXPECT_EQ(Hex(Small(-12) >> 2), "-03");
}

TEST(Integer, ProductSignsAndZero) {
  EXPECT_EQ(Hex(Small(-3) * Small(5)), "-0F");
  EXPECT_EQ(Hex(Small(5) * Small(-3)), "-0F");
  Integer zero = Small(0) * Small(-3);
  EXPECT_TRUE(zero.IsZero());
  EXPECT_TRUE(zero.IsPositive());
  // -3 + 5 crosses zero and gives 2.
  EXPECT_EQ(Hex(Small(-3).PlusWord(5)), "02");
  // The carry out of the full word becomes a new word.
  EXPECT_EQ(Hex(FromHex("FFFFFFFF").PlusWord(1)), "0100000000");
  EXPECT_EQ(Hex(Small(-3).AbsoluteValue()), "03");
  // (2^64 - 1)(2^32 - 1) = 2^96 - 2^64 - 2^32 + 1, which is the expected hex.
  EXPECT_EQ(Hex(FromHex("FFFFFFFFFFFFFFFF").TimesWord(0xFFFFFFFF)), "FFFFFFFEFFFFFFFF00000001");
}

TEST(Integer, InverseModCases) {
  struct Case {
    int64_t a, m, inverse;
  } const kCases[] = {
      {3, 7, 5}, {2, 4, 0}, {3, 10, 7}, {10, 7, 5}, {-4, 7, 5}, {1, 10, 1}, {0, 7, 0},
      {6, 9, 0}, {5, 1, 0}, {4, 0, 0}, {7, 16, 7}, {1, 2, 1},
  };
  // InverseMod reduces the value first, so 10 and -4 mod 7 both give 5. A shared factor, a modulus
  // of 1 or 0, and a zero value all give 0.
  for (const Case& c : kCases)
    EXPECT_EQ(Hex(Small(c.a).InverseMod(Small(c.m))), Hex(Small(c.inverse))) << c.a << " mod " << c.m;

}

TEST(Integer, InverseModAgreesWithReference) {
  BnCtx bn;
  tvtest::SeededNumbers numbers(4242);
  Bn expected = NewBn();
  const int kModulusBits[] = {2, 3, 31, 32, 33, 64, 65, 160, 256, 521, 1024, 2048, 3072, 4096};
  int inverses = 0;
  for (int bits : kModulusBits) {
    for (int odd = 0; odd < 2; ++odd) {
      Bn m = odd ? numbers.Odd(bits) : numbers.Even(bits);
      // Values below, at and above the modulus, negative ones, and ones sharing a factor with it.
      std::vector<Bn> values;
      // Sizes of 1 bit, about half the modulus, one below it, equal to it, and 70 bits above it.
      for (int abits : {1, bits / 2 + 1, bits - 1, bits, bits + 70}) {
        values.push_back(numbers.Random(abits));
        values.push_back(numbers.Random(abits, true));
      }
      Bn shared = NewBn();
      // 2m shares every factor of m, so it has no inverse modulo m.
      BN_lshift1(shared.get(), m.get());
      values.push_back(std::move(shared));
      for (const Bn& a : values) {
        Integer inverse = ToInteger(a.get()).InverseMod(ToInteger(m.get()));
        // BN_mod_inverse fails when no inverse exists, and its queued error is cleared so it does
        // not affect later checks; Integer must then give zero.
        if (BN_mod_inverse(expected.get(), a.get(), m.get(), bn.ctx)) {
          ++inverses;
          ASSERT_EQ(Hex(inverse), Hex(expected.get())) << Hex(a.get()) << " mod " << Hex(m.get());
        } else {
          ERR_clear_error();
          ASSERT_TRUE(inverse.IsZero()) << Hex(a.get()) << " mod " << Hex(m.get());
        }
      }
    }
  }
  // Ensures enough cases have an inverse for the agreement branch to be well exercised.
  EXPECT_GT(inverses, 100);
}

TEST(Integer, NegativeModulusIsReportedAndGivesZero) {
  tvtest::ScopedAssertCapture capture;
  // A negative modulus is refused with one report naming the check, and zero is returned.
  EXPECT_TRUE(Small(3).InverseMod(Small(-7)).IsZero());
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "mod.IsPositive()");
}

TEST(Integer, CopiesAndAssignmentsKeepValueAndSign) {
  Integer a = FromHex("-123456789ABCDEF0123456789");
  Integer b(a);
  EXPECT_EQ(Hex(b), Hex(a));
  EXPECT_GE(b.GetCapacity(), b.GetLength());
  Integer c;
  c = b;
  EXPECT_EQ(Hex(c), Hex(a));
  // Self-assignment through a reference must keep the value.
  Integer& alias = c;
  c = alias;
  EXPECT_EQ(Hex(c), Hex(a));
  Integer empty;
  c = empty;
  EXPECT_EQ(c.GetLength(), 0);
  // ReleaseWords frees the word array, leaving no capacity and a null pointer.
  c.ReleaseWords();
  EXPECT_EQ(c.GetCapacity(), 0);
  EXPECT_EQ(c.GetLimbs(), nullptr);
  c.GrowTo(10);
  EXPECT_EQ(c.GetCapacity(), 10);
  // Reserve leaves a capacity that already suffices unchanged; asked for 11 with 10 present, it
  // grows to 22.
  c.Reserve(6);
  EXPECT_EQ(c.GetCapacity(), 10);
  c.Reserve(11);
  EXPECT_EQ(c.GetCapacity(), 22);
}

}  // namespace
