/*
 * Checks the AES-CBC and RC4 routines against published vectors and probes how they treat odd
 * input. Each AES test zeroes a context, keys it for one direction with AesSetKey, sets the
 * chaining value with AesSetIV, then runs AesEncryptCbc or AesDecryptCbc; whole contexts are
 * compared byte for byte to show when a call changed nothing. The chaining buffer carries state
 * from one CBC call to the next, so the pieces of one stream must go through one context. The RC4
 * tests expect Rc4CryptBlock to key afresh on every call and to apply the keystream in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tdrm/tdrm_crypto.h"
#include "tdrm/hex.h"

using tvtest::FromHex;
using tvtest::ToHex;

namespace {

// NIST SP 800-38A, F.2: CBC-AES128, -AES192 and -AES256, four blocks each with the same IV and plaintext.
const char kNistIv[] = "000102030405060708090a0b0c0d0e0f";
// Four 16-byte blocks (64 bytes), shared with kNistIv by every entry of kNistCbc.
const char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

// One key size: a name for the trace, the key in hex and the expected 64-byte ciphertext in hex.
struct CbcVector {
  const char* name;
  const char* key;
  const char* cipher;
};

// Keys of 16, 24 and 32 bytes, all used with block size 16; later tests pick entries by index.
const CbcVector kNistCbc[] = {
    {"AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d"
     "5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516"
     "3ff1caa1681fac09120eca307586e1a7"},
    {"AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8"
     "b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0"
     "08b0e27988598881d920a9e64f5615cd"},
    {"AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
     "9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461"
     "b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// A zero-filled context keyed for one direction with the given IV.
AesContext Keyed(uint32_t blockSize, const std::vector<uint8_t>& key, int forEncryption,
                 const std::vector<uint8_t>& iv) {
  AesContext ctx;
  // Zeroing the whole struct, padding included, makes two contexts built the same way byte-equal,
  // which SameContext relies on.
  std::memset(&ctx, 0, sizeof ctx);
  AesSetKey(&ctx, blockSize, key.data(), static_cast<uint32_t>(key.size()), forEncryption);
  AesSetIV(&ctx, iv.data());
  return ctx;
}

// Compares the key schedule, block size and chaining buffer together, so it proves a refused call
// touched no part of the context.
bool SameContext(const AesContext& a, const AesContext& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whole or in pieces, one context's calls make one CBC stream: each piece continues from the chaining value,
// which ends holding the last ciphertext block.
TEST(AesCbc, AgreesWithNistVectorsWholeAndInPieces) {
  // Each split totals 64 bytes in whole blocks, with the call boundaries falling after different
  // blocks.
  const std::vector<std::vector<uint32_t>> kSplits = {{64}, {16, 16, 32}, {32, 16, 16}};
  const std::vector<uint8_t> iv = FromHex(kNistIv), plain = FromHex(kNistPlain);
  for (const CbcVector& v : kNistCbc) {
    const std::vector<uint8_t> key = FromHex(v.key), cipher = FromHex(v.cipher);
    for (const std::vector<uint32_t>& split : kSplits) {
      SCOPED_TRACE(::testing::Message() << v.name << ", " << split.size() << " calls");
      AesContext enc = Keyed(16, key, 1, iv);
      AesContext dec = Keyed(16, key, 0, iv);
      std::vector<uint8_t> out(64), back(64);
      // One offset for input and output, so both contexts move through the stream in step.
      uint32_t at = 0;
      for (uint32_t length : split) {
        AesEncryptCbc(&enc, out.data() + at, plain.data() + at, length);
        AesDecryptCbc(&dec, back.data() + at, cipher.data() + at, length);
        at += length;
      }
      EXPECT_EQ(ToHex(out), v.cipher);
      EXPECT_EQ(ToHex(back), kNistPlain);
      // After the last block the chaining value in both directions is the final ciphertext block,
      // bytes 48 to 63.
      EXPECT_EQ(ToHex(enc.m_ChainBuffer, 16), ToHex(cipher.data() + 48, 16));
      EXPECT_EQ(ToHex(dec.m_ChainBuffer, 16), ToHex(cipher.data() + 48, 16));
    }
  }
}

TEST(AesCbc, ZeroIvRoundTripOfTwoBlocks) {
  const std::vector<uint8_t> key = FromHex(kNistCbc[0].key), zeroIv(16, 0);
  std::vector<uint8_t> plain(32);
  // plain[0] is 1 and plain[31] is 218, so the two blocks differ and a ciphertext equal to the
  // input would stand out.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);

  AesContext once = Keyed(16, key, 1, zeroIv);
  AesContext twice = Keyed(16, key, 1, zeroIv);
  std::vector<uint8_t> a(32), b(32), back(32);
  AesEncryptCbc(&once, a.data(), plain.data(), 32);
  // Two 16-byte calls on one context must match a single 32-byte call, which holds only if the
  // chaining value carries over.
  AesEncryptCbc(&twice, b.data(), plain.data(), 16);
  AesEncryptCbc(&twice, b.data() + 16, plain.data() + 16, 16);
  EXPECT_EQ(a, b);
  // Without this, a call that did nothing would pass both the comparison above and the round trip
  // below.
  EXPECT_NE(a, plain);

  AesContext dec = Keyed(16, key, 0, zeroIv);
  AesDecryptCbc(&dec, back.data(), a.data(), 32);
  EXPECT_EQ(back, plain);
}

TEST(AesCbc, NeverKeyedContextDoesNothing) {
  AesContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  const AesContext before = ctx;
  const std::vector<uint8_t> iv(32, 0x5A), in(64, 0x11);
  std::vector<uint8_t> out(64, 0xEE);
  // With the block size still zero the IV call is expected to copy no bytes, so the context stays
  // equal to before.
  AesSetIV(&ctx, iv.data());
  AesEncryptCbc(&ctx, out.data(), in.data(), 64);
  AesDecryptCbc(&ctx, out.data(), in.data(), 64);
  // A zero length is refused as well.
  AesEncryptCbc(&ctx, out.data(), in.data(), 0);
  EXPECT_TRUE(SameContext(ctx, before));
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

TEST(AesCbc, KeyOfUnsupportedLengthLeavesContextAsItWas) {
  const std::vector<uint8_t> iv = FromHex(kNistIv);
  // The refused key lengths must not overwrite the block sizes 24 and 32 passed below; the context
  // keeps block size 16.
  AesContext ctx = Keyed(16, FromHex(kNistCbc[0].key), 1, iv);
  const AesContext before = ctx;
  // Forty bytes, so every length in the list reads inside the buffer.
  const std::vector<uint8_t> longKey(40, 0x33);
  for (uint32_t length : {0u, 1u, 8u, 15u, 17u, 20u, 31u, 33u, 40u}) {
    SCOPED_TRACE(length);
    AesSetKey(&ctx, 24, longKey.data(), length, 1);
    AesSetKey(&ctx, 32, longKey.data(), length, 0);
    EXPECT_TRUE(SameContext(ctx, before));
  }
}

TEST(AesCbc, RekeyingKeepsTheChainingValue) {
  const std::vector<uint8_t> iv = FromHex(kNistIv);
  AesContext ctx = Keyed(16, FromHex(kNistCbc[0].key), 1, iv);
  const std::vector<uint8_t> key256 = FromHex(kNistCbc[2].key);
  // A 32-byte key with block size 16; the chaining value set earlier must survive the new key.
  AesSetKey(&ctx, 16, key256.data(), 32, 1);
  EXPECT_EQ(ToHex(ctx.m_ChainBuffer, 16), kNistIv);
  // Keyed again for AES-256 with the earlier IV still in place: the NIST AES-256 stream.
  const std::vector<uint8_t> plain = FromHex(kNistPlain);
  std::vector<uint8_t> out(64);
  AesEncryptCbc(&ctx, out.data(), plain.data(), 64);
  EXPECT_EQ(ToHex(out), kNistCbc[2].cipher);
}

TEST(AesCbc, UnsupportedBlockSizeIsStoredButLeavesTheContextUnready) {
  const std::vector<uint8_t> key = FromHex(kNistCbc[0].key);
  AesContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  // Block size 8 is not one the CBC calls accept, yet it is stored and the 16-byte key still
  // yields 10 rounds.
  AesSetKey(&ctx, 8, key.data(), 16, 1);
  EXPECT_EQ(ctx.m_BlockSize, 8u);
  EXPECT_EQ(ctx.m_KeySchedule.rounds, 10) << "the schedule is built all the same";

  const AesContext before = ctx;
  const std::vector<uint8_t> iv(32, 0x77), in(64, 0x42);
  std::vector<uint8_t> out(64, 0xEE);
  // Taken after the snapshot, so SameContext below also shows this IV call copied nothing for
  // block size 8.
  AesSetIV(&ctx, iv.data());
  for (uint32_t length : {8u, 16u, 64u}) {
    AesEncryptCbc(&ctx, out.data(), in.data(), length);
    AesDecryptCbc(&ctx, out.data(), in.data(), length);
  }
  EXPECT_TRUE(SameContext(ctx, before));
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

TEST(AesCbc, RoundCountFollowsTheKeyLength) {
  const struct {
    uint32_t length;
    int rounds;
  } kCases[] = {{16, 10}, {24, 12}, {32, 14}};
  const std::vector<uint8_t> key(32, 0x2C);
  for (const auto& c : kCases) {
    for (int forEncryption : {0, 1}) {
      AesContext ctx;
      std::memset(&ctx, 0, sizeof ctx);
      AesSetKey(&ctx, 16, key.data(), c.length, forEncryption);
      EXPECT_EQ(ctx.m_KeySchedule.rounds, c.rounds) << c.length << " " << forEncryption;
    }
  }
}

// A length the call refuses reads and writes nothing and leaves the chaining value; a length it takes acts.
TEST(AesCbc, LengthsOfWholeBlocksOnly) {
  // In the table a length acts only when it is a nonzero multiple of both the block size and 16:
  // for block size 24, 48 and 96 act while 24 and 72 are refused.
  const struct {
    uint32_t blockSize;
    uint32_t length;
    bool acts;
  } kCases[] = {
      {16, 0, false},  {16, 1, false},  {16, 15, false}, {16, 17, false}, {16, 16, true},  {16, 48, true},
      {24, 16, false}, {24, 24, false}, {24, 72, false}, {24, 32, false}, {24, 48, true},  {24, 96, true},
      {32, 16, false}, {32, 48, false}, {32, 32, true},  {32, 96, true},
  };
  // The 24-byte key from kNistCbc[1]; a 32-byte IV buffer covers every block size tried.
  const std::vector<uint8_t> key = FromHex(kNistCbc[1].key), iv(32, 0x6D);
  std::vector<uint8_t> in(96);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "block size " << c.blockSize << ", length " << c.length);
    for (int encrypt : {1, 0}) {
      AesContext ctx = Keyed(c.blockSize, key, encrypt, iv);
      const AesContext before = ctx;
      // One spare byte past the length shows that a call never writes beyond it.
      std::vector<uint8_t> out(c.length + 1, 0xEE);
      if (encrypt)
        AesEncryptCbc(&ctx, out.data(), in.data(), c.length);
      else
        AesDecryptCbc(&ctx, out.data(), in.data(), c.length);
      EXPECT_EQ(out.back(), 0xEE);
      if (c.acts) {
        // The output no longer being all fill bytes shows the call wrote it.
        EXPECT_NE(std::vector<uint8_t>(out.begin(), out.end() - 1), std::vector<uint8_t>(c.length, 0xEE));
        // A call that acts moves the chaining value, so the context differs from its snapshot.
        EXPECT_FALSE(SameContext(ctx, before));
      } else {
        EXPECT_EQ(out, std::vector<uint8_t>(c.length + 1, 0xEE));
        EXPECT_TRUE(SameContext(ctx, before));
      }
    }
  }
}

TEST(AesCbc, IvCopiesBlockSizeBytes) {
  const std::vector<uint8_t> key = FromHex(kNistCbc[0].key);
  std::vector<uint8_t> iv(32);
  // Bytes 0xA0 upward, so the copied span can be read from the buffer: for block size 24 it holds
  // 0xA0 to 0xB7 followed by eight zeros.
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0xA0 + i);
  for (uint32_t blockSize : {16u, 24u, 32u}) {
    SCOPED_TRACE(blockSize);
    AesContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    AesSetKey(&ctx, blockSize, key.data(), 16, 1);
    AesSetIV(&ctx, iv.data());
    std::vector<uint8_t> expected(iv.begin(), iv.begin() + blockSize);
    // Bytes past the block size stay zero from the memset.
    expected.resize(32, 0);
    EXPECT_EQ(ToHex(ctx.m_ChainBuffer, 32), ToHex(expected));
  }
}

TEST(AesCbc, BlockSize24UsesTheFirst16IvBytesAsChainingValue) {
  const std::vector<uint8_t> key = FromHex(kNistCbc[0].key), plain = FromHex(kNistPlain);
  std::vector<uint8_t> iv = FromHex(kNistIv);
  // The IV grows to 24 bytes with 0xFF padding, which must not affect the result.
  iv.resize(24, 0xFF);
  AesContext ctx = Keyed(24, key, 1, iv);
  std::vector<uint8_t> out(48);
  AesEncryptCbc(&ctx, out.data(), plain.data(), 48);
  // The 96 hex digits are the first three 16-byte blocks of the AES128 vector, so blocks are
  // chained as ordinary 16-byte CBC from the first 16 IV bytes.
  EXPECT_EQ(ToHex(out), std::string(kNistCbc[0].cipher).substr(0, 96));
}

// RFC 6229: keystream bytes (RC4 over zeros) at chosen offsets for a 40-bit and a 128-bit key.
TEST(Rc4, AgreesWithRfc6229Keystreams) {
  const struct {
    const char* key;
    uint32_t offset;
    const char* stream;
  } kCases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.key << " @" << c.offset);
    const std::vector<uint8_t> key = FromHex(c.key);
    // All zeros, so the output is the raw keystream; for offset 4096 the buffer is 4112 bytes and
    // only its last 16 are checked.
    std::vector<uint8_t> data(c.offset + 16, 0);
    Rc4CryptBlock(data.data(), static_cast<uint32_t>(data.size()), key.data(), static_cast<int32_t>(key.size()));
    EXPECT_EQ(ToHex(data.data() + c.offset, 16), c.stream);
  }
}

TEST(Rc4, TwoPassesRestoreTheDataAndEachPassStartsAfresh) {
  const std::string text = "The same key deciphers what it enciphered.";
  const std::vector<uint8_t> key = FromHex("0102030405");
  std::vector<uint8_t> data(text.begin(), text.end());
  const std::vector<uint8_t> original = data;
  Rc4CryptBlock(data.data(), static_cast<uint32_t>(data.size()), key.data(), 5);
  const std::vector<uint8_t> first = data;
  EXPECT_NE(first, original);
  // Each call restarts from the key, so a second pass removes what the first applied and a third
  // reproduces the first.
  Rc4CryptBlock(data.data(), static_cast<uint32_t>(data.size()), key.data(), 5);
  EXPECT_EQ(data, original);
  Rc4CryptBlock(data.data(), static_cast<uint32_t>(data.size()), key.data(), 5);
  EXPECT_EQ(data, first);
}

TEST(Rc4, NothingToDoChangesNothing) {
  const std::vector<uint8_t> key = FromHex("0102030405");
  std::vector<uint8_t> data(16, 0x3C);
  Rc4CryptBlock(data.data(), 0, key.data(), 5);
  EXPECT_EQ(data, std::vector<uint8_t>(16, 0x3C));
  // A null buffer with zero length must be accepted without touching memory.
  Rc4CryptBlock(nullptr, 0, key.data(), 5);
  // An empty or negative key gives no keystream to apply.
  for (int32_t keyLength : {0, -1, -256}) {
    Rc4CryptBlock(data.data(), 16, key.data(), keyLength);
    EXPECT_EQ(data, std::vector<uint8_t>(16, 0x3C)) << keyLength;
  }
}

}  // namespace
