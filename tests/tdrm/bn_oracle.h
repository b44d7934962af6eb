// The crypto library's big numbers as the reference for the public-key tests: conversions both ways, random
// values and key material.
#ifndef TESTS_TDRM_BN_ORACLE_H
#define TESTS_TDRM_BN_ORACLE_H

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tdrm/pki/Integer.h"

namespace tvtest {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// A context for the library's operations that need one.
struct BnCtx {
  BN_CTX* ctx = BN_CTX_new();
  ~BnCtx() { BN_CTX_free(ctx); }
};

inline Bn NewBn() { return Bn(BN_new()); }

inline Bn BnFromHex(const char* hex) {
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex);
  return Bn(bn);
}

inline std::vector<uint8_t> BnBytes(const BIGNUM* bn) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
  if (!bytes.empty()) BN_bn2bin(bn, bytes.data());
  return bytes;
}

// The magnitude as exactly `size` big-endian bytes.
inline std::vector<uint8_t> BnBytesPadded(const BIGNUM* bn, size_t size) {
  std::vector<uint8_t> bytes(size);
  BN_bn2binpad(bn, bytes.data(), static_cast<int>(size));
  return bytes;
}

inline Integer ToInteger(const BIGNUM* bn) {
  std::vector<uint8_t> bytes = BnBytes(bn);
  Integer value;
  static const uint8_t kNothing = 0;
  value.Decode(bytes.empty() ? &kNothing : bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (BN_is_negative(bn)) value.Negate();
  return value;
}

inline Bn ToBn(const Integer& value) {
  std::vector<uint8_t> bytes;
  for (int i = value.GetLength() - 1; i >= 0; --i)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value.GetWord(i) >> shift));
  Bn bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (value.IsNegative() && !BN_is_zero(bn.get())) BN_set_negative(bn.get(), 1);
  return bn;
}

// Signed hexadecimal, "0" for zero: how the tests compare values.
inline std::string Hex(const BIGNUM* bn) {
  char* text = BN_bn2hex(bn);
  std::string result = text;
  OPENSSL_free(text);
  return result;
}

inline std::string Hex(const Integer& value) { return Hex(ToBn(value).get()); }

// A random value of `bits` bits (top bit set when bits > 0), negative when asked.
inline Bn RandomBn(int bits, bool negative = false) {
  Bn bn = NewBn();
  if (bits == 0)
    BN_zero(bn.get());
  else
    BN_rand(bn.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  if (negative) BN_set_negative(bn.get(), 1);
  return bn;
}

// Random values from a fixed seed, so that a table of operands is the same on every run.
class SeededNumbers {
 public:
  explicit SeededNumbers(uint64_t seed) : rng_(seed) {}

  // A value of exactly `bits` bits (0 for 0 bits), negative when asked. Every fourth value is drawn with long
  // runs of one bits, which carries and borrows through every word.
  Bn Random(int bits, bool negative = false) {
    std::vector<uint8_t> bytes(static_cast<size_t>((bits + 7) / 8));
    const bool runs = rng_() % 4 == 0;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(runs ? (rng_() % 3 ? 0xFF : rng_()) : rng_());
    if (!bytes.empty()) {
      const int top = bits % 8 ? bits % 8 : 8;
      bytes[0] = static_cast<uint8_t>((bytes[0] & ((1u << top) - 1)) | (1u << (top - 1)));
    }
    Bn bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (negative && !BN_is_zero(bn.get())) BN_set_negative(bn.get(), 1);
    return bn;
  }
  // A value of `bits` bits (at least 2) with the lowest bit set or cleared.
  Bn Odd(int bits) {
    Bn bn = Random(bits);
    BN_set_bit(bn.get(), 0);
    return bn;
  }
  Bn Even(int bits) {
    Bn bn = Random(bits);
    BN_clear_bit(bn.get(), 0);
    return bn;
  }
  uint64_t Next() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// A key number: the 4-byte big-endian byte count, then the magnitude.
inline void AppendKeyNumber(std::vector<uint8_t>* blob, const std::vector<uint8_t>& magnitude) {
  const uint32_t size = static_cast<uint32_t>(magnitude.size());
  for (int shift = 24; shift >= 0; shift -= 8) blob->push_back(static_cast<uint8_t>(size >> shift));
  blob->insert(blob->end(), magnitude.begin(), magnitude.end());
}

}  // namespace tvtest

#endif  // TESTS_TDRM_BN_ORACLE_H
