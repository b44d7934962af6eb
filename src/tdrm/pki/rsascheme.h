// Signature checks over the SHA-1 digest of a byte string: raw RSA (the signature raised to the public
// exponent must equal the digest read as a number, no padding scheme) and DSA with the digest as the message
// representative. Public keys are blobs of key numbers, each a 4-byte big-endian byte count followed by the
// big-endian magnitude: RSA n, e; DSA p, q, g, y. Only verification exists.
#ifndef TDRM_PKI_RSASCHEME_H
#define TDRM_PKI_RSASCHEME_H

#include <cstdint>

#include "tdrm/pki/Integer.h"
#include "tvcrt/tv_memmgr.h"

// A run of bytes passed to the checks: data, signature or key blob.
struct PkiByteSpan {
  const uint8_t* m_pData;
  uint32_t m_nSize;
};

// 1 when the signature over the data's SHA-1 digest is valid for the key, else 0 (also for a malformed key
// blob: a count that runs past the blob, a missing number).
int RsaVerifySha1Digest(const PkiByteSpan* data, const PkiByteSpan* signature, const PkiByteSpan* key);
int DsaVerifySha1Digest(const PkiByteSpan* data, const PkiByteSpan* signature, const PkiByteSpan* key);

class RsaScheme {
 public:
  // s^e mod n, for 0 <= s <= n - 1.
  Integer PublicOperation(const Integer& s, const Integer& n, const Integer& e) const;
};

class DsaKey : public CTV_Object {
 public:
  DsaKey(const Integer& p, const Integer& q, const Integer& g, const Integer& y);

  // Whether the domain parameters and the public value can take part in a check: p odd, q above 1, g and y each
  // above 1 and below p. A key that fails (g = y = 1 would "verify" r = 1 for any message) verifies nothing.
  bool IsUsable() const;

  // The signature is r then s, each as many bytes as q has significant bytes; extra bytes are ignored. False for
  // an unusable key and for r or s outside 1 to q - 1.
  bool Verify(const uint8_t* digest, uint32_t length, const uint8_t* signature, uint32_t signatureLength) const;

  Integer p;
  Integer q;
  Integer g;
  Integer x;  // the private value; never set here
  Integer y;
};

#endif  // TDRM_PKI_RSASCHEME_H
