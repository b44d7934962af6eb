// RSA and DSA signature verification over SHA-1 digests.
#include "tdrm/pki/rsascheme.h"

#include "tdrm/pki/montgomery.h"
#include "tdrm/tdrm_crypto.h"
#include "tvcrt/tv_assert.h"

namespace {

const char kFile[] = "rsascheme";

const uint32_t kDigestSize = 20;

// A span that may be read: a null pointer is acceptable only for an empty span.
bool Readable(const PkiByteSpan* span) { return span && (span->m_pData || span->m_nSize == 0); }

// Reads `count` key numbers in a row from the blob; false when one runs past the blob's end.
bool ReadKeyNumbers(const PkiByteSpan* key, Integer* numbers, int count) {
  if (!Readable(key) || !key->m_pData) return false;
  const uint8_t* at = key->m_pData;
  uint32_t left = key->m_nSize;
  for (int i = 0; i < count; ++i) {
    uint32_t used = numbers[i].DecodeLengthPrefixed(at, left);
    if (used == 0) return false;
    at += used;
    left -= used;
  }
  return true;
}

void DigestOf(const PkiByteSpan* data, uint8_t* digest) {
  static const uint8_t kNothing = 0;
  Sha1Digest(data->m_pData ? data->m_pData : &kNothing, data->m_nSize, digest);
}

}  // namespace

Integer RsaScheme::PublicOperation(const Integer& s, const Integer& n, const Integer& e) const {
  // For integers s <= n - 1 is s < n.
  if (!TV_ASSERT_TEXT(s >= Integer::Zero() && s < n, "s >= 0 && s <= n - 1", kFile)) return Integer();
  return ModularExponentiate(s, e, n);
}

int RsaVerifySha1Digest(const PkiByteSpan* data, const PkiByteSpan* signature, const PkiByteSpan* key) {
  if (!Readable(data) || !Readable(signature)) return 0;
  Integer numbers[2];
  if (!ReadKeyNumbers(key, numbers, 2)) return 0;
  const Integer& n = numbers[0];
  const Integer& e = numbers[1];

  uint8_t digest[kDigestSize];
  DigestOf(data, digest);
  Integer H;
  H.Decode(digest, kDigestSize);

  static const uint8_t kNothing = 0;
  Integer s;
  s.Decode(signature->m_pData ? signature->m_pData : &kNothing, signature->m_nSize);
  if (!(s < n)) return 0;
  Integer m = RsaScheme().PublicOperation(s, n, e);
  return m == H ? 1 : 0;
}

int DsaVerifySha1Digest(const PkiByteSpan* data, const PkiByteSpan* signature, const PkiByteSpan* key) {
  if (!Readable(data) || !Readable(signature)) return 0;
  Integer numbers[4];
  if (!ReadKeyNumbers(key, numbers, 4)) return 0;
  DsaKey dsa(numbers[0], numbers[1], numbers[2], numbers[3]);

  uint8_t digest[kDigestSize];
  DigestOf(data, digest);
  return dsa.Verify(digest, kDigestSize, signature->m_pData, signature->m_nSize) ? 1 : 0;
}

DsaKey::DsaKey(const Integer& p_, const Integer& q_, const Integer& g_, const Integer& y_)
    : p(p_), q(q_), g(g_), y(y_) {}

bool DsaKey::IsUsable() const {
  const Integer& one = Integer::One();
  return p.IsOdd() && q > one && g > one && g < p && y > one && y < p;
}

bool DsaKey::Verify(const uint8_t* digest, uint32_t length, const uint8_t* signature,
                    uint32_t signatureLength) const {
  if (!IsUsable()) return false;
  const uint32_t k = q.ByteCount();
  if (static_cast<uint64_t>(signatureLength) < 2 * static_cast<uint64_t>(k) || !signature) return false;
  Integer r, s;
  r.Decode(signature, k);
  s.Decode(signature + k, k);
  const Integer& zero = Integer::Zero();
  if (!(zero < r && r < q && zero < s && s < q)) return false;

  Integer H;
  H.Decode(digest, length);
  Integer w = s.InverseMod(q);
  // Without an inverse (q not prime) nothing can verify.
  if (w.IsZero()) return false;
  Integer u1 = H.Times(w).Modulo(q);
  Integer u2 = r.Times(w).Modulo(q);
  // v = (g^u1 y^u2 mod p) mod q, the two powers sharing their squarings.
  Montgomery mont(p);
  if (!mont.IsValid()) return false;
  Integer v = mont.ConvertOut(mont.Exponentiate2(mont.ConvertIn(g), u1, mont.ConvertIn(y), u2)).Modulo(q);
  return v == r;
}
