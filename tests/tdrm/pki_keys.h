// Key material made with the crypto library's big numbers for the public-key tests and benchmarks: a raw RSA key
// (signatures are H^d mod n with no padding) and DSA parameters with a key pair (signatures over the SHA-1
// digest taken whole as the message representative). Key blobs hold the key numbers as the verifier reads them.
#ifndef TESTS_TDRM_PKI_KEYS_H
#define TESTS_TDRM_PKI_KEYS_H

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

#include "tdrm/bn_oracle.h"

namespace tvtest {

inline Bn DigestNumber(const std::vector<uint8_t>& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  return Bn(BN_bin2bn(digest, SHA_DIGEST_LENGTH, nullptr));
}

// A raw RSA key made from two random primes: signatures are H^d mod n with no padding.
struct RsaKey {
  Bn n = NewBn(), e = NewBn(), d = NewBn();
  std::vector<uint8_t> blob;

  explicit RsaKey(int bits) {
    BnCtx bn;
    Bn p = NewBn(), q = NewBn(), p1 = NewBn(), q1 = NewBn(), phi = NewBn();
    BN_set_word(e.get(), 65537);
    do {
      BN_generate_prime_ex(p.get(), bits / 2, 0, nullptr, nullptr, nullptr);
      BN_generate_prime_ex(q.get(), bits / 2, 0, nullptr, nullptr, nullptr);
      BN_mul(n.get(), p.get(), q.get(), bn.ctx);
      BN_sub(p1.get(), p.get(), BN_value_one());
      BN_sub(q1.get(), q.get(), BN_value_one());
      BN_mul(phi.get(), p1.get(), q1.get(), bn.ctx);
    } while (!BN_mod_inverse(d.get(), e.get(), phi.get(), bn.ctx));
    AppendKeyNumber(&blob, BnBytes(n.get()));
    AppendKeyNumber(&blob, BnBytes(e.get()));
  }

  std::vector<uint8_t> SignNumber(const BIGNUM* h) const {
    BnCtx bn;
    Bn s = NewBn();
    BN_mod_exp(s.get(), h, d.get(), n.get(), bn.ctx);
    return BnBytesPadded(s.get(), static_cast<size_t>(BN_num_bytes(n.get())));
  }
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& data) const { return SignNumber(DigestNumber(data).get()); }
};

// DSA domain parameters and a key pair, with signatures over the digest taken whole as the representative.
struct DsaKeyPair {
  Bn p = NewBn(), q = NewBn(), g = NewBn(), x = NewBn(), y = NewBn();
  std::vector<uint8_t> blob;

  DsaKeyPair(int pbits, int qbits) {
    BnCtx bn;
    BN_generate_prime_ex(q.get(), qbits, 0, nullptr, nullptr, nullptr);
    Bn step = NewBn(), one = NewBn(), exponent = NewBn(), h = NewBn();
    BN_lshift1(step.get(), q.get());
    BN_one(one.get());
    // p = 1 (mod 2q)
    BN_generate_prime_ex(p.get(), pbits, 0, step.get(), one.get(), nullptr);
    BN_sub(exponent.get(), p.get(), BN_value_one());
    BN_div(exponent.get(), nullptr, exponent.get(), q.get(), bn.ctx);
    for (BN_ULONG base = 2;; ++base) {
      BN_set_word(h.get(), base);
      BN_mod_exp(g.get(), h.get(), exponent.get(), p.get(), bn.ctx);
      if (!BN_is_one(g.get())) break;
    }
    BN_rand_range(x.get(), q.get());
    if (BN_is_zero(x.get())) BN_one(x.get());
    BN_mod_exp(y.get(), g.get(), x.get(), p.get(), bn.ctx);
    for (const BIGNUM* number : {p.get(), q.get(), g.get(), y.get()}) AppendKeyNumber(&blob, BnBytes(number));
  }

  size_t Width() const { return static_cast<size_t>(BN_num_bytes(q.get())); }

  std::vector<uint8_t> Encode(const BIGNUM* r, const BIGNUM* s) const {
    std::vector<uint8_t> signature = BnBytesPadded(r, Width());
    std::vector<uint8_t> second = BnBytesPadded(s, Width());
    signature.insert(signature.end(), second.begin(), second.end());
    return signature;
  }

  std::vector<uint8_t> Sign(const std::vector<uint8_t>& data) const {
    BnCtx bn;
    Bn H = DigestNumber(data), k = NewBn(), r = NewBn(), s = NewBn(), kinv = NewBn(), t = NewBn();
    do {
      BN_rand_range(k.get(), q.get());
      if (BN_is_zero(k.get())) continue;
      BN_mod_exp(r.get(), g.get(), k.get(), p.get(), bn.ctx);
      BN_nnmod(r.get(), r.get(), q.get(), bn.ctx);
      BN_mod_inverse(kinv.get(), k.get(), q.get(), bn.ctx);
      BN_mod_mul(t.get(), x.get(), r.get(), q.get(), bn.ctx);
      BN_mod_add(t.get(), t.get(), H.get(), q.get(), bn.ctx);
      BN_mod_mul(s.get(), kinv.get(), t.get(), q.get(), bn.ctx);
    } while (BN_is_zero(r.get()) || BN_is_zero(s.get()));
    return Encode(r.get(), s.get());
  }
};

// Keys made once per program, on first use: raw RSA of 1024, 2048, 3072 or 4096 bits; DSA with 1024/160 or
// 2048/256 parameters.
inline const RsaKey& SharedRsaKey(int bits) {
  switch (bits) {
    case 1024: {
      static const RsaKey key(1024);
      return key;
    }
    case 3072: {
      static const RsaKey key(3072);
      return key;
    }
    case 4096: {
      static const RsaKey key(4096);
      return key;
    }
    default: {
      static const RsaKey key(2048);
      return key;
    }
  }
}

inline const DsaKeyPair& SharedDsaKey(int pbits) {
  static const DsaKeyPair key1024(1024, 160);
  static const DsaKeyPair key2048(2048, 256);
  return pbits == 1024 ? key1024 : key2048;
}

}  // namespace tvtest

#endif  // TESTS_TDRM_PKI_KEYS_H
