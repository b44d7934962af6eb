#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tdrm/bn_oracle.h"
#include "tdrm/pki_keys.h"
#include "tdrm/pki/rsascheme.h"

using tvtest::AppendKeyNumber;
using tvtest::Bn;
using tvtest::BnCtx;
using tvtest::BnBytes;
using tvtest::BnBytesPadded;
using tvtest::DigestNumber;
using tvtest::DsaKeyPair;
using tvtest::NewBn;
using tvtest::RsaKey;
using tvtest::RandomBn;

namespace {

PkiByteSpan Span(const std::vector<uint8_t>& bytes) { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

int RsaVerify(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
              const std::vector<uint8_t>& key) {
  PkiByteSpan d = Span(data), s = Span(signature), k = Span(key);
  return RsaVerifySha1Digest(&d, &s, &k);
}

int DsaVerify(const std::vector<uint8_t>& data, const std::vector<uint8_t>& signature,
              const std::vector<uint8_t>& key) {
  PkiByteSpan d = Span(data), s = Span(signature), k = Span(key);
  return DsaVerifySha1Digest(&d, &s, &k);
}

class RsaVerifyTest : public ::testing::Test {
 protected:
  const RsaKey* key1024 = &tvtest::SharedRsaKey(1024);
  const RsaKey* key2048 = &tvtest::SharedRsaKey(2048);
};

TEST_F(RsaVerifyTest, GoodSignaturesVerifyAndTamperedOnesDoNot) {
  const std::vector<uint8_t> data = Bytes("The quick brown fox jumps over the lazy dog");
  for (const RsaKey* key : {key1024, key2048}) {
    std::vector<uint8_t> signature = key->Sign(data);
    EXPECT_EQ(RsaVerify(data, signature, key->blob), 1);
    for (size_t bit : {size_t{0}, signature.size() * 4, signature.size() * 8 - 1}) {
      std::vector<uint8_t> flipped = signature;
      flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      EXPECT_EQ(RsaVerify(data, flipped, key->blob), 0) << bit;
    }
    std::vector<uint8_t> other = data;
    other.back() ^= 1;
    EXPECT_EQ(RsaVerify(other, signature, key->blob), 0);
    EXPECT_EQ(RsaVerify(data, signature, key1024 == key ? key2048->blob : key1024->blob), 0);
  }
  std::vector<uint8_t> empty;
  EXPECT_EQ(RsaVerify(empty, key1024->Sign(empty), key1024->blob), 1);
}

TEST_F(RsaVerifyTest, OnlyTheBareDigestValueIsAccepted) {
  const std::vector<uint8_t> data = Bytes("padded");
  // The digest inside a block-type-1 encoding with the SHA-1 identifier, as padded schemes lay it out.
  const uint8_t kPrefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  const size_t size = static_cast<size_t>(BN_num_bytes(key2048->n.get()));
  std::vector<uint8_t> block(size, 0xFF);
  block[0] = 0;
  block[1] = 1;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  const size_t tail = sizeof(kPrefix) + SHA_DIGEST_LENGTH;
  block[size - tail - 1] = 0;
  std::copy(kPrefix, kPrefix + sizeof(kPrefix), block.end() - static_cast<long>(tail));
  std::copy(digest, digest + SHA_DIGEST_LENGTH, block.end() - SHA_DIGEST_LENGTH);
  Bn padded(BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr));
  EXPECT_EQ(RsaVerify(data, key2048->SignNumber(padded.get()), key2048->blob), 0);
  EXPECT_EQ(RsaVerify(data, key2048->Sign(data), key2048->blob), 1);
}

TEST_F(RsaVerifyTest, SignatureValueAtOrAboveTheModulusIsRefusedQuietly) {
  const std::vector<uint8_t> data = Bytes("range");
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(RsaVerify(data, BnBytes(key1024->n.get()), key1024->blob), 0);
  Bn above = NewBn();
  BN_add(above.get(), key1024->n.get(), BN_value_one());
  EXPECT_EQ(RsaVerify(data, BnBytes(above.get()), key1024->blob), 0);
  std::vector<uint8_t> huge(300, 0xFF);
  EXPECT_EQ(RsaVerify(data, huge, key1024->blob), 0);
  EXPECT_EQ(capture.count(), 0u);
}

TEST_F(RsaVerifyTest, LeadingZeroBytesOfTheSignatureDoNotMatter) {
  const std::vector<uint8_t> data = Bytes("zeros");
  std::vector<uint8_t> signature = key1024->Sign(data);
  std::vector<uint8_t> longer(5, 0);
  longer.insert(longer.end(), signature.begin(), signature.end());
  EXPECT_EQ(RsaVerify(data, longer, key1024->blob), 1);
}

TEST_F(RsaVerifyTest, MalformedKeyBlobsGiveZero) {
  const std::vector<uint8_t> data = Bytes("blob");
  const std::vector<uint8_t> signature = key1024->Sign(data);
  const std::vector<uint8_t>& good = key1024->blob;
  std::vector<std::vector<uint8_t>> blobs;
  blobs.push_back({});                                                   // empty
  blobs.push_back({0, 0, 0});                                            // short count
  blobs.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));  // exponent cut short
  blobs.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 4 + 128));  // exponent missing
  std::vector<uint8_t> overrun = good;
  overrun[0] = 0xFF;  // the modulus count runs far past the blob
  blobs.push_back(overrun);
  std::vector<uint8_t> wrapping = good;
  const size_t at = 4 + 128;
  wrapping[at] = wrapping[at + 1] = wrapping[at + 2] = wrapping[at + 3] = 0xFF;  // count + 4 wraps
  blobs.push_back(wrapping);
  std::vector<uint8_t> zeroExponent(good.begin(), good.begin() + 4 + 128);
  AppendKeyNumber(&zeroExponent, {});
  blobs.push_back(zeroExponent);
  std::vector<uint8_t> zeroModulus;
  AppendKeyNumber(&zeroModulus, {});
  AppendKeyNumber(&zeroModulus, {1, 0, 1});
  blobs.push_back(zeroModulus);
  for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(RsaVerify(data, signature, blobs[i]), 0) << i;

  // Bytes after the exponent are not part of the key.
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0x55);
  EXPECT_EQ(RsaVerify(data, signature, trailing), 1);

  PkiByteSpan d = Span(data), s = Span(signature);
  PkiByteSpan nullKey = {nullptr, 100};
  EXPECT_EQ(RsaVerifySha1Digest(&d, &s, &nullKey), 0);
  EXPECT_EQ(RsaVerifySha1Digest(&d, &s, nullptr), 0);
  PkiByteSpan k = Span(good);
  PkiByteSpan nullData = {nullptr, 5};
  EXPECT_EQ(RsaVerifySha1Digest(&nullData, &s, &k), 0);
  EXPECT_EQ(RsaVerifySha1Digest(nullptr, &s, &k), 0);
}

TEST(RsaScheme, PublicOperationPreconditionIsReported) {
  tvtest::ScopedAssertCapture capture;
  Integer result = RsaScheme().PublicOperation(Integer::FromWord(33), Integer::FromWord(33), Integer::FromWord(3));
  EXPECT_TRUE(result.IsZero());
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "s >= 0 && s <= n - 1");
  EXPECT_EQ(capture.reports()[0].file, "rsascheme");
  EXPECT_TRUE(RsaScheme().PublicOperation(Integer::FromWord(4), Integer::FromWord(33), Integer::FromWord(3)) ==
              Integer::FromWord(31));
}

class DsaVerifyTest : public ::testing::Test {
 protected:
  const DsaKeyPair* dsa1024 = &tvtest::SharedDsaKey(1024);
  const DsaKeyPair* dsa2048 = &tvtest::SharedDsaKey(2048);
};

TEST_F(DsaVerifyTest, GoodSignaturesVerifyAndTamperedOnesDoNot) {
  const std::vector<uint8_t> data = Bytes("DSA over the whole digest");
  for (const DsaKeyPair* key : {dsa1024, dsa2048}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> signature = key->Sign(data);
      EXPECT_EQ(DsaVerify(data, signature, key->blob), 1);
      std::vector<uint8_t> longer = signature;
      longer.push_back(0);
      EXPECT_EQ(DsaVerify(data, longer, key->blob), 1) << "bytes after s are ignored";
      for (size_t byte : {size_t{0}, key->Width() - 1, key->Width(), signature.size() - 1}) {
        std::vector<uint8_t> flipped = signature;
        flipped[byte] ^= 0x10;
        EXPECT_EQ(DsaVerify(data, flipped, key->blob), 0) << byte;
      }
      std::vector<uint8_t> other = data;
      other[0] ^= 1;
      EXPECT_EQ(DsaVerify(other, signature, key->blob), 0);
    }
  }
  EXPECT_EQ(DsaVerify(data, dsa1024->Sign(data), dsa2048->blob), 0);
}

TEST_F(DsaVerifyTest, ValuesOutsideTheOpenRangeAndShortSpansGiveZero) {
  const std::vector<uint8_t> data = Bytes("range");
  const DsaKeyPair& key = *dsa1024;
  std::vector<uint8_t> good = key.Sign(data);
  Bn r(BN_bin2bn(good.data(), static_cast<int>(key.Width()), nullptr));
  Bn s(BN_bin2bn(good.data() + key.Width(), static_cast<int>(key.Width()), nullptr));
  Bn zero = NewBn(), qMinus1 = NewBn();
  BN_zero(zero.get());
  BN_sub(qMinus1.get(), key.q.get(), BN_value_one());
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(DsaVerify(data, key.Encode(zero.get(), s.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(key.q.get(), s.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), zero.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), key.q.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), qMinus1.get()), key.blob), 0);  // in range, checked in full
  std::vector<uint8_t> shortSpan(good.begin(), good.end() - 1);
  EXPECT_EQ(DsaVerify(data, shortSpan, key.blob), 0);
  EXPECT_EQ(DsaVerify(data, {}, key.blob), 0);
  EXPECT_EQ(capture.count(), 0u);
}

TEST_F(DsaVerifyTest, MalformedKeyBlobsGiveZero) {
  const std::vector<uint8_t> data = Bytes("blob");
  const DsaKeyPair& key = *dsa1024;
  const std::vector<uint8_t> signature = key.Sign(data);
  std::vector<std::vector<uint8_t>> blobs;
  blobs.push_back({});
  blobs.push_back(std::vector<uint8_t>(key.blob.begin(), key.blob.end() - 1));  // y cut short
  std::vector<uint8_t> noY;
  for (const BIGNUM* number : {key.p.get(), key.q.get(), key.g.get()}) AppendKeyNumber(&noY, BnBytes(number));
  blobs.push_back(noY);
  std::vector<uint8_t> overrun = key.blob;
  overrun[1] = 0x7F;
  blobs.push_back(overrun);
  // A composite q: the inverse of s does not exist for every s, and nothing may verify without it.
  std::vector<uint8_t> compositeQ;
  AppendKeyNumber(&compositeQ, BnBytes(key.p.get()));
  AppendKeyNumber(&compositeQ, std::vector<uint8_t>(key.Width(), 0xFF));  // divisible by 3, 5, 17, ...
  AppendKeyNumber(&compositeQ, BnBytes(key.g.get()));
  AppendKeyNumber(&compositeQ, BnBytes(key.y.get()));
  blobs.push_back(compositeQ);
  // Zero values everywhere.
  std::vector<uint8_t> zeros;
  for (int i = 0; i < 4; ++i) AppendKeyNumber(&zeros, {});
  blobs.push_back(zeros);
  for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(DsaVerify(data, signature, blobs[i]), 0) << i;

  // With the composite q, a signature whose s shares a factor with q and whose r is 1 (what a zero inverse
  // would produce: v = 1) is refused.
  Bn q(BN_bin2bn(std::vector<uint8_t>(key.Width(), 0xFF).data(), static_cast<int>(key.Width()), nullptr));
  Bn one = NewBn(), three = NewBn();
  BN_one(one.get());
  BN_set_word(three.get(), 3);
  std::vector<uint8_t> forged = BnBytesPadded(one.get(), key.Width());
  std::vector<uint8_t> sPart = BnBytesPadded(three.get(), key.Width());
  forged.insert(forged.end(), sPart.begin(), sPart.end());
  EXPECT_EQ(DsaVerify(data, forged, compositeQ), 0);
}

}  // namespace
