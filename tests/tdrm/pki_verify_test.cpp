/*
 * Tests the SHA-1 signature checks RsaVerifySha1Digest and DsaVerifySha1Digest. Each takes spans
 * for the data, the signature and a key blob, and returns 1 or 0. Key blobs are built with
 * AppendKeyNumber: n then e for RSA, and p, q, g, y for DSA. An RSA signature is the private
 * operation on the bare digest value; a DSA signature is r followed by s, each Width() bytes. The
 * tests flip bits in signatures, data and keys, feed malformed blobs and out-of-range values, and
 * use ScopedAssertCapture to require that such input is refused without assertion reports. Results
 * are also compared with OpenSSL's raw RSA and with NIST's DSA vectors.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tdrm/bn_oracle.h"
#include "tdrm/hex.h"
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

// The span points into the vector's storage, so the vector must outlive it; the size is narrowed
// to 32 bits.
PkiByteSpan Span(const std::vector<uint8_t>& bytes) { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The three spans are locals, so the pointers handed to the verifier are valid only for the length
// of the call.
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

// The fixture holds pointers to keys returned by reference from SharedRsaKey; it does not own or
// free them.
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
    // Flips the lowest bit of the first byte, a bit halfway through the signature, and the top bit
    // of the last byte. For a 128-byte signature these are bits 0, 512 and 1023.
    for (size_t bit : {size_t{0}, signature.size() * 4, signature.size() * 8 - 1}) {
      std::vector<uint8_t> flipped = signature;
      flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      EXPECT_EQ(RsaVerify(data, flipped, key->blob), 0) << bit;
    }
    std::vector<uint8_t> other = data;
    other.back() ^= 1;
    EXPECT_EQ(RsaVerify(other, signature, key->blob), 0);
    // The same signature checked against the other key size must fail, so the key blob really
    // takes part in the check.
    EXPECT_EQ(RsaVerify(data, signature, key1024 == key ? key2048->blob : key1024->blob), 0);
  }
  std::vector<uint8_t> empty;
  // Empty data still has a SHA-1 digest, so a signature over it verifies like any other.
  EXPECT_EQ(RsaVerify(empty, key1024->Sign(empty), key1024->blob), 1);
}

TEST_F(RsaVerifyTest, OnlyTheBareDigestValueIsAccepted) {
  const std::vector<uint8_t> data = Bytes("padded");
  // The digest inside a block-type-1 encoding with the SHA-1 identifier, as padded schemes lay it out.
  const uint8_t kPrefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  // The block is as wide as the 2048-bit modulus, so it holds 256 bytes.
  const size_t size = static_cast<size_t>(BN_num_bytes(key2048->n.get()));
  std::vector<uint8_t> block(size, 0xFF);
  // Lays out 00 01 FF...FF 00, then the prefix, then the digest. With size 256 and tail =
  // sizeof(kPrefix) + 20, the zero separator sits at index 255 - tail and the digest fills the
  // last 20 bytes.
  block[0] = 0;
  block[1] = 1;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  const size_t tail = sizeof(kPrefix) + SHA_DIGEST_LENGTH;
  block[size - tail - 1] = 0;
  std::copy(kPrefix, kPrefix + sizeof(kPrefix), block.end() - static_cast<long>(tail));
  std::copy(digest, digest + SHA_DIGEST_LENGTH, block.end() - SHA_DIGEST_LENGTH);
  // SignNumber applies the private operation to this padded value. The verifier compares against
  // the bare digest, so the padded form must be rejected while a plain Sign of the same data
  // passes.
  Bn padded(BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr));
  EXPECT_EQ(RsaVerify(data, key2048->SignNumber(padded.get()), key2048->blob), 0);
  EXPECT_EQ(RsaVerify(data, key2048->Sign(data), key2048->blob), 1);
}

TEST_F(RsaVerifyTest, SignatureValueAtOrAboveTheModulusIsRefusedQuietly) {
  const std::vector<uint8_t> data = Bytes("range");
  // The capture counts assertion reports raised while it is in scope; the final check requires
  // that none were raised.
  tvtest::ScopedAssertCapture capture;
  // The signature value equals n, then n + 1, then 300 bytes of 0xFF (2400 bits, above any
  // 1024-bit modulus). All three are out of range and must give 0.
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
  // Prepending five zero bytes leaves the signature's numeric value unchanged, so it must still
  // verify.
  std::vector<uint8_t> signature = key1024->Sign(data);
  std::vector<uint8_t> longer(5, 0);
  longer.insert(longer.end(), signature.begin(), signature.end());
  EXPECT_EQ(RsaVerify(data, longer, key1024->blob), 1);
}

TEST_F(RsaVerifyTest, MalformedKeyBlobsGiveZero) {
  const std::vector<uint8_t> data = Bytes("blob");
  const std::vector<uint8_t> signature = key1024->Sign(data);
  // Each entry below is a damaged copy or rebuild of this good blob, which is a 4-byte count and
  // 128 modulus bytes followed by the counted exponent.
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
  // All four count bytes set to 0xFF give a count of 0xFFFFFFFF, and adding the 4 count bytes
  // wraps to 3 in 32-bit arithmetic.
  wrapping[at] = wrapping[at + 1] = wrapping[at + 2] = wrapping[at + 3] = 0xFF;  // count + 4 wraps
  blobs.push_back(wrapping);
  std::vector<uint8_t> zeroExponent(good.begin(), good.begin() + 4 + 128);
  // AppendKeyNumber with no bytes writes a zero-length number, which stands for a zero exponent.
  AppendKeyNumber(&zeroExponent, {});
  blobs.push_back(zeroExponent);
  std::vector<uint8_t> zeroModulus;
  AppendKeyNumber(&zeroModulus, {});
  // A zero-length modulus followed by a nonempty exponent, so only the modulus is zero.
  AppendKeyNumber(&zeroModulus, {1, 0, 1});
  blobs.push_back(zeroModulus);
  // Streaming the index labels which blob failed.
  for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(RsaVerify(data, signature, blobs[i]), 0) << i;

  // Bytes after the exponent are not part of the key.
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0x55);
  EXPECT_EQ(RsaVerify(data, signature, trailing), 1);

  PkiByteSpan d = Span(data), s = Span(signature);
  // A null pointer with a nonzero size, and a null span pointer, must both give 0 for the key and
  // for the data.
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
  // Here s = 33 and n = 33, which breaks the precondition s <= n - 1. The call returns zero and
  // reports once, naming the expression and the file.
  Integer result = RsaScheme().PublicOperation(Integer::FromWord(33), Integer::FromWord(33), Integer::FromWord(3));
  EXPECT_TRUE(result.IsZero());
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "s >= 0 && s <= n - 1");
  EXPECT_EQ(capture.reports()[0].file, "rsascheme");
  // In range: 4^3 = 64, and 64 mod 33 = 31.
  EXPECT_TRUE(RsaScheme().PublicOperation(Integer::FromWord(4), Integer::FromWord(33), Integer::FromWord(3)) ==
              Integer::FromWord(31));
}

// Holds pointers to shared DSA keys of two sizes; the fixture does not own them.
class DsaVerifyTest : public ::testing::Test {
 protected:
  const DsaKeyPair* dsa1024 = &tvtest::SharedDsaKey(1024);
  const DsaKeyPair* dsa2048 = &tvtest::SharedDsaKey(2048);
};

TEST_F(DsaVerifyTest, GoodSignaturesVerifyAndTamperedOnesDoNot) {
  const std::vector<uint8_t> data = Bytes("DSA over the whole digest");
  for (const DsaKeyPair* key : {dsa1024, dsa2048}) {
    // Several signatures per key are checked; each must verify, survive an appended byte, and fail
    // after any of the flips below.
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> signature = key->Sign(data);
      EXPECT_EQ(DsaVerify(data, signature, key->blob), 1);
      std::vector<uint8_t> longer = signature;
      longer.push_back(0);
      EXPECT_EQ(DsaVerify(data, longer, key->blob), 1) << "bytes after s are ignored";
      // Bytes hit: the first and last byte of r, the first byte of s, and the last byte of the
      // signature.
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
  // A 1024-bit key's signature must not verify under the 2048-bit key.
  EXPECT_EQ(DsaVerify(data, dsa1024->Sign(data), dsa2048->blob), 0);
}

TEST_F(DsaVerifyTest, ValuesOutsideTheOpenRangeAndShortSpansGiveZero) {
  const std::vector<uint8_t> data = Bytes("range");
  const DsaKeyPair& key = *dsa1024;
  std::vector<uint8_t> good = key.Sign(data);
  // Splits the good signature into r (the first Width() bytes) and s (the next Width() bytes), so
  // each half can be re-encoded with an out-of-range partner.
  Bn r(BN_bin2bn(good.data(), static_cast<int>(key.Width()), nullptr));
  Bn s(BN_bin2bn(good.data() + key.Width(), static_cast<int>(key.Width()), nullptr));
  Bn zero = NewBn(), qMinus1 = NewBn();
  BN_zero(zero.get());
  BN_sub(qMinus1.get(), key.q.get(), BN_value_one());
  tvtest::ScopedAssertCapture capture;
  // Zero and q are each tried for r and then for s; both lie outside 1..q-1 and must be refused.
  EXPECT_EQ(DsaVerify(data, key.Encode(zero.get(), s.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(key.q.get(), s.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), zero.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), key.q.get()), key.blob), 0);
  EXPECT_EQ(DsaVerify(data, key.Encode(r.get(), qMinus1.get()), key.blob), 0);  // in range, checked in full
  // A signature one byte short of 2 * Width(), and an empty one, must give 0 rather than read past
  // the span.
  std::vector<uint8_t> shortSpan(good.begin(), good.end() - 1);
  EXPECT_EQ(DsaVerify(data, shortSpan, key.blob), 0);
  EXPECT_EQ(DsaVerify(data, {}, key.blob), 0);
  // Out-of-range values and short spans are refused without any assertion report.
  EXPECT_EQ(capture.count(), 0u);
}

TEST_F(DsaVerifyTest, MalformedKeyBlobsGiveZero) {
  const std::vector<uint8_t> data = Bytes("blob");
  const DsaKeyPair& key = *dsa1024;
  const std::vector<uint8_t> signature = key.Sign(data);
  std::vector<std::vector<uint8_t>> blobs;
  blobs.push_back({});
  // Dropping the last byte leaves y's count pointing past the end of the blob.
  blobs.push_back(std::vector<uint8_t>(key.blob.begin(), key.blob.end() - 1));  // y cut short
  std::vector<uint8_t> noY;
  for (const BIGNUM* number : {key.p.get(), key.q.get(), key.g.get()}) AppendKeyNumber(&noY, BnBytes(number));
  blobs.push_back(noY);
  std::vector<uint8_t> overrun = key.blob;
  // Changing the second count byte of p's count makes that count claim more bytes than the blob
  // holds.
  overrun[1] = 0x7F;
  blobs.push_back(overrun);
  // A composite q: the inverse of s does not exist for every s, and nothing may verify without it.
  std::vector<uint8_t> compositeQ;
  // Keeps the real p, g and y but replaces q with Width() bytes of 0xFF.
  AppendKeyNumber(&compositeQ, BnBytes(key.p.get()));
  AppendKeyNumber(&compositeQ, std::vector<uint8_t>(key.Width(), 0xFF));  // divisible by 3, 5, 17, ...
  AppendKeyNumber(&compositeQ, BnBytes(key.g.get()));
  AppendKeyNumber(&compositeQ, BnBytes(key.y.get()));
  blobs.push_back(compositeQ);
  // Zero values everywhere.
  std::vector<uint8_t> zeros;
  // Four zero-length numbers, so p, q, g and y are all zero.
  for (int i = 0; i < 4; ++i) AppendKeyNumber(&zeros, {});
  blobs.push_back(zeros);
  // The index labels which blob was accepted by mistake.
  for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(DsaVerify(data, signature, blobs[i]), 0) << i;

  // With the composite q, a signature whose s shares a factor with q and whose r is 1 (what a zero inverse
  // would produce: v = 1) is refused.
  Bn q(BN_bin2bn(std::vector<uint8_t>(key.Width(), 0xFF).data(), static_cast<int>(key.Width()), nullptr));
  Bn one = NewBn(), three = NewBn();
  BN_one(one.get());
  BN_set_word(three.get(), 3);
  // r = 1 and s = 3, each padded to Width() bytes. Since 3 divides the composite q, s has no
  // inverse mod q.
  std::vector<uint8_t> forged = BnBytesPadded(one.get(), key.Width());
  std::vector<uint8_t> sPart = BnBytesPadded(three.get(), key.Width());
  forged.insert(forged.end(), sPart.begin(), sPart.end());
  EXPECT_EQ(DsaVerify(data, forged, compositeQ), 0);
}

TEST_F(DsaVerifyTest, DomainParametersAndKeyAreCheckedFirst) {
  const std::vector<uint8_t> data = Bytes("checked key");
  const DsaKeyPair& key = *dsa1024;
  const std::vector<uint8_t> signature = key.Sign(data);
  // Confirms the unchanged key verifies, so each failure below comes from the altered parameter.
  ASSERT_EQ(DsaVerify(data, signature, key.blob), 1);

  BnCtx bn;
  Bn zero = NewBn(), one = NewBn(), two = NewBn(), pPlus1 = NewBn(), pMinus1 = NewBn();
  BN_zero(zero.get());
  BN_one(one.get());
  BN_set_word(two.get(), 2);
  BN_add(pPlus1.get(), key.p.get(), BN_value_one());
  BN_sub(pMinus1.get(), key.p.get(), BN_value_one());
  struct Case {
    const char* name;
    const BIGNUM *p, *q, *g, *y;
    // Each case names one parameter change and whether DsaKey::IsUsable should accept the set.
    bool usable;
  } const cases[] = {
      {"the key itself", key.p.get(), key.q.get(), key.g.get(), key.y.get(), true},
      {"p even", pPlus1.get(), key.q.get(), key.g.get(), key.y.get(), false},
      {"q = 0", key.p.get(), zero.get(), key.g.get(), key.y.get(), false},
      {"q = 1", key.p.get(), one.get(), key.g.get(), key.y.get(), false},
      {"g = 0", key.p.get(), key.q.get(), zero.get(), key.y.get(), false},
      {"g = 1", key.p.get(), key.q.get(), one.get(), key.y.get(), false},
      {"g = p", key.p.get(), key.q.get(), key.p.get(), key.y.get(), false},
      {"g = p + 1", key.p.get(), key.q.get(), pPlus1.get(), key.y.get(), false},
      {"y = 0", key.p.get(), key.q.get(), key.g.get(), zero.get(), false},
      {"y = 1", key.p.get(), key.q.get(), key.g.get(), one.get(), false},
      {"y = p", key.p.get(), key.q.get(), key.g.get(), key.p.get(), false},
      {"g = 2, y = p - 1", key.p.get(), key.q.get(), two.get(), pMinus1.get(), true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> blob;
    // The blob is built in p, q, g, y order, the same order the DsaKey below receives.
    for (const BIGNUM* number : {c.p, c.q, c.g, c.y}) AppendKeyNumber(&blob, BnBytes(number));
    DsaKey dsa(tvtest::ToInteger(c.p), tvtest::ToInteger(c.q), tvtest::ToInteger(c.g), tvtest::ToInteger(c.y));
    // The last case, g = 2 with y = p - 1, is accepted although these are not this key's values.
    // That is why only the unusable cases are also run through DsaVerify.
    EXPECT_EQ(dsa.IsUsable(), c.usable) << c.name;
    if (!c.usable) {
      EXPECT_EQ(DsaVerify(data, signature, blob), 0) << c.name;
    }
  }

  // With g = y = 1 every power is 1, so r = 1 would check out for any message and any s: refused.
  std::vector<uint8_t> ones;
  // The domain is p and q with g = 1 and y = 1.
  for (const BIGNUM* number : {key.p.get(), key.q.get(), one.get(), one.get()}) AppendKeyNumber(&ones, BnBytes(number));
  Bn s = NewBn();
  BN_set_word(s.get(), 12345);
  for (const char* message : {"anything", "at all"}) {
    // The signature is r = 1 with s = 12345; it must fail for both messages.
    EXPECT_EQ(DsaVerify(Bytes(message), key.Encode(one.get(), s.get()), ones), 0) << message;
  }
}

// NIST's FIPS 186-2 signature-verification vectors (SHA-1), as python3-cryptography-vectors installs them.
TEST(DsaVectors, Fips186_2SignatureVerification) {
  // The directory comes from TV_CRYPTO_VECTORS_DIR; TV_REQUIRE stops with the message if the file
  // cannot be opened.
  const std::string path = std::string(TV_CRYPTO_VECTORS_DIR) + "/asymmetric/DSA/FIPS_186-2/SigVer.rsp";
  std::ifstream file(path);
  TV_REQUIRE(file.is_open(), "NIST's vectors at " << path
                                                  << " (package python3-cryptography-vectors, or the CMake "
                                                     "setting TV_CRYPTO_VECTORS_DIR)");
  // Fields carry over between records. P, Q and G keep their last values until a later record sets
  // them again.
  std::string P, Q, G, Msg, Y, R, S;
  int passed = 0, failed = 0;
  std::string line;
  while (std::getline(file, line)) {
    // Strips a trailing carriage return so files with CRLF line ends parse the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find(" = ");
    // Keeps only "name = value" lines. Comment lines starting with '#' and bracketed section lines
    // are skipped even when they contain " = ".
    if (eq == std::string::npos || line[0] == '#' || line[0] == '[') continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    if (name == "P") P = value;
    if (name == "Q") Q = value;
    if (name == "G") G = value;
    if (name == "Msg") Msg = value;
    if (name == "Y") Y = value;
    if (name == "R") R = value;
    if (name == "S") S = value;
    // Only a Result line triggers a check, using the fields gathered since the previous one.
    if (name != "Result") continue;
    // A result starting with 'P' counts as a valid signature; anything else counts as one that
    // must fail.
    const bool valid = value[0] == 'P';
    std::vector<uint8_t> blob;
    for (const std::string* hex : {&P, &Q, &G, &Y}) AppendKeyNumber(&blob, BnBytes(tvtest::BnFromHex(hex->c_str()).get()));
    // r and s are each padded to the byte length of Q, matching the r-then-s layout the verifier
    // reads.
    const size_t width = static_cast<size_t>(BN_num_bytes(tvtest::BnFromHex(Q.c_str()).get()));
    std::vector<uint8_t> signature = BnBytesPadded(tvtest::BnFromHex(R.c_str()).get(), width);
    const std::vector<uint8_t> sPart = BnBytesPadded(tvtest::BnFromHex(S.c_str()).get(), width);
    signature.insert(signature.end(), sPart.begin(), sPart.end());
    EXPECT_EQ(DsaVerify(tvtest::FromHex(Msg), signature, blob), valid ? 1 : 0) << "Msg = " << Msg << ", " << value;
    ++(valid ? passed : failed);
  }
  // Minimum counts of passing and failing records, so a file that yields too few records of either
  // kind fails the test.
  EXPECT_GE(passed, 7);
  EXPECT_GE(failed, 8);
}

// Raw RSA against the crypto library: signatures made with unpadded private keys of 1024 to 4096 bits, valid and
// with one bit flipped in the signature, in the digest that was signed, or in the key; both must give the same
// answer, and the valid ones verify.
class RsaAgainstLibraryTest : public ::testing::Test {
 protected:
  static EVP_PKEY* LoadKey(int bits) {
    // Reads the PEM private key from the fixtures directory; a null return means the file is
    // missing or unreadable.
    const std::string path = tvtest::FixturesDir() + "/tdrm/rsa_" + std::to_string(bits) + ".pem";
    BIO* bio = BIO_new_file(path.c_str(), "r");
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return key;
  }

  static Bn Param(const EVP_PKEY* key, const char* name) {
    // Returns an owned number, or a null Bn if the key lacks the parameter.
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    return Bn(value);
  }

  // The raw private operation on the digest value H, as k bytes.
  static std::vector<uint8_t> SignRaw(EVP_PKEY* key, const std::vector<uint8_t>& digest) {
    // k is the modulus size in bytes. The digest is left-padded with zeros to k bytes, so its
    // value is the bare 20-byte digest, well below n.
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::vector<uint8_t> block(k - digest.size(), 0);
    block.insert(block.end(), digest.begin(), digest.end());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::vector<uint8_t> signature(k);
    size_t length = k;
    // RSA_NO_PADDING makes the library apply the private exponent to the block exactly as given.
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_sign(ctx, signature.data(), &length, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) signature.clear();
    signature.resize(length);
    return signature;
  }

  // The library's raw verification: the public operation on the signature must give back the digest value.
  static int LibraryVerify(const BIGNUM* n, const BIGNUM* e, const std::vector<uint8_t>& data,
                           const std::vector<uint8_t>& signature) {
    // Builds a public-only key from n and e, so cases with a flipped modulus or exponent can be
    // checked by the library too.
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (make && EVP_PKEY_fromdata_init(make) == 1) EVP_PKEY_fromdata(make, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(make);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    int verified = 0;
    if (key) {
      uint8_t digest[SHA_DIGEST_LENGTH];
      SHA1(data.data(), data.size(), digest);
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
      // The buffer has one byte more than the key size; length is trimmed to what verify_recover
      // writes.
      std::vector<uint8_t> out(static_cast<size_t>(EVP_PKEY_get_size(key)) + 1);
      size_t length = out.size();
      if (ctx && EVP_PKEY_verify_recover_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
          EVP_PKEY_verify_recover(ctx, out.data(), &length, signature.data(), signature.size()) == 1) {
        out.resize(length);
        // Compares the recovered bytes and the digest as numbers, so leading zero bytes in the
        // recovered block do not matter.
        Bn recovered(BN_bin2bn(out.data(), static_cast<int>(out.size()), nullptr));
        Bn expected(BN_bin2bn(digest, SHA_DIGEST_LENGTH, nullptr));
        verified = BN_cmp(recovered.get(), expected.get()) == 0 ? 1 : 0;
      }
      EVP_PKEY_CTX_free(ctx);
      EVP_PKEY_free(key);
    }
    // Clears OpenSSL's error queue so failures from one case do not linger into the next.
    ERR_clear_error();
    return verified;
  }

  static std::vector<uint8_t> Blob(const BIGNUM* n, const BIGNUM* e) {
    std::vector<uint8_t> blob;
    AppendKeyNumber(&blob, BnBytes(n));
    AppendKeyNumber(&blob, BnBytes(e));
    return blob;
  }
};

TEST_F(RsaAgainstLibraryTest, RawVerificationAgreesWithTheLibrary) {
  const std::vector<uint8_t> data = Bytes("raw RSA over the SHA-1 digest");
  uint8_t digestBytes[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digestBytes);
  const std::vector<uint8_t> digest(digestBytes, digestBytes + SHA_DIGEST_LENGTH);
  for (int bits : {1024, 1536, 2048, 3072, 4096}) {
    EVP_PKEY* key = LoadKey(bits);
    ASSERT_NE(key, nullptr) << "fixture rsa_" << bits << ".pem";
    Bn n = Param(key, OSSL_PKEY_PARAM_RSA_N), e = Param(key, OSSL_PKEY_PARAM_RSA_E);
    // Confirms each fixture has exactly the stated modulus size before its signature is trusted.
    ASSERT_EQ(BN_num_bits(n.get()), bits);
    const std::vector<uint8_t> signature = SignRaw(key, digest);
    ASSERT_FALSE(signature.empty());

    struct Case {
      std::string name;
      std::vector<uint8_t> signature;
      Bn n, e;
      bool valid;
    };
    std::vector<Case> cases;
    auto add = [&](const std::string& name, std::vector<uint8_t> sig, const BIGNUM* kn, const BIGNUM* ke, bool valid) {
      // BN_dup gives each case its own copy of n and e, so the cases stay valid after flippedN and
      // flippedE go out of scope.
      cases.push_back({name, std::move(sig), Bn(BN_dup(kn)), Bn(BN_dup(ke)), valid});
    };
    add("valid", signature, n.get(), e.get(), true);
    for (size_t bit : {size_t{0}, size_t{9}, signature.size() * 4 + 3, signature.size() * 8 - 1}) {
      std::vector<uint8_t> flipped = signature;
      // Bits are counted from the least significant end: byte size - 1 - bit / 8 is indexed. For
      // example, bit 9 flips mask 0x02 in the second-to-last byte.
      flipped[flipped.size() - 1 - bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      add("signature bit " + std::to_string(bit), flipped, n.get(), e.get(), false);
    }
    // Bit 159 is the top bit of the 160-bit digest. Bit 77 flips mask 0x20 in digest byte 10.
    for (size_t bit : {size_t{0}, size_t{77}, size_t{159}}) {
      std::vector<uint8_t> other = digest;
      other[other.size() - 1 - bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      // Each of these is a correct signature over the altered digest, so it must fail for the
      // original data.
      add("digest bit " + std::to_string(bit), SignRaw(key, other), n.get(), e.get(), false);
    }
    // Flipping bit 0 makes n even, and flipping bit bits - 1 clears the top bit, leaving a modulus
    // one bit shorter.
    for (int bit : {0, 1, bits / 2, bits - 1}) {
      Bn flippedN(BN_dup(n.get()));
      BN_is_bit_set(flippedN.get(), bit) ? BN_clear_bit(flippedN.get(), bit) : BN_set_bit(flippedN.get(), bit);
      add("modulus bit " + std::to_string(bit), signature, flippedN.get(), e.get(), false);
    }
    for (int bit : {0, 1, 16}) {
      Bn flippedE(BN_dup(e.get()));
      BN_is_bit_set(flippedE.get(), bit) ? BN_clear_bit(flippedE.get(), bit) : BN_set_bit(flippedE.get(), bit);
      add("exponent bit " + std::to_string(bit), signature, n.get(), flippedE.get(), false);
    }
    for (const Case& c : cases) {
      const int library = LibraryVerify(c.n.get(), c.e.get(), data, c.signature);
      // Our verifier must agree with the library on every case, and both must match the expected
      // outcome.
      const int ours = RsaVerify(data, c.signature, Blob(c.n.get(), c.e.get()));
      EXPECT_EQ(ours, library) << bits << " bits, " << c.name;
      EXPECT_EQ(ours, c.valid ? 1 : 0) << bits << " bits, " << c.name;
    }
    EVP_PKEY_free(key);
  }
}

}  // namespace
