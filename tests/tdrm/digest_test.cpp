/*
 * Checks Md5Digest and Sha1Digest against known message and digest pairs, comparing the lowercase
 * hex from ToHex with the expected string. Each output buffer has one spare byte set to 0xEE, so a
 * digest that writes past its 16 or 20 bytes fails the test. A last test passes a null pointer
 * with length 0 and expects the empty-message digests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tdrm/tdrm_crypto.h"
#include "tdrm/hex.h"

using tvtest::ToHex;

namespace {

// Reinterprets the string's characters as bytes without copying. The pointer is valid only while
// text lives, which holds because each call passes v.message directly.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

struct DigestVector {
  std::string message;
  const char* digest;
};

// RFC 1321, appendix A.5: the MD5 test suite.
TEST(Md5Digest, AgreesWithRfc1321TestSuite) {
  const DigestVector kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const DigestVector& v : kSuite) {
    uint8_t out[17];
    // Sentinel just past the 16 digest bytes; it must still read 0xEE after the call.
    out[16] = 0xEE;
    Md5Digest(Bytes(v.message), static_cast<uint32_t>(v.message.size()), out);
    EXPECT_EQ(ToHex(out, 16), v.digest) << '"' << v.message << '"';
    EXPECT_EQ(out[16], 0xEE) << "16 bytes written";
  }
}

// FIPS 180 examples and the RFC 3174 test set.
TEST(Sha1Digest, AgreesWithFips180AndRfc3174Values) {
  std::string repeated;
  // 80 copies of an 8-byte block make a 640-byte message, which spans several 64-byte SHA-1
  // blocks.
  for (int i = 0; i < 80; ++i) repeated += "01234567";
  const DigestVector kSuite[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {repeated, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const DigestVector& v : kSuite) {
    uint8_t out[21];
    out[20] = 0xEE;
    Sha1Digest(Bytes(v.message), static_cast<uint32_t>(v.message.size()), out);
    EXPECT_EQ(ToHex(out, 20), v.digest) << v.message.size() << " bytes";
    EXPECT_EQ(out[20], 0xEE) << "20 bytes written";
  }
}

TEST(Digests, EmptyMessageWithoutData) {
  uint8_t md5[16], sha1[20];
  // A null data pointer with zero length must hash as the empty message.
  Md5Digest(nullptr, 0, md5);
  Sha1Digest(nullptr, 0, sha1);
  EXPECT_EQ(ToHex(md5, 16), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ToHex(sha1, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
