// The public-key checks on outside input: key blobs of length-prefixed numbers, signatures and data. Layout: one
// mode byte, the data size and the signature size (two big-endian bytes each), the data, the signature, and the
// key blob (the rest). Mode bit 0 picks DSA over RSA. With mode bit 1 the key's numbers also go through the big
// integer arithmetic beside the crypto library's big numbers, and any disagreement is a failure.
#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tdrm/pki/montgomery.h"
#include "tdrm/pki/rsascheme.h"

namespace {

// Inputs are kept small enough that one exponentiation with a key-sized exponent stays well inside the timeout.
const size_t kMaxInput = 600;

void Check(bool ok) {
  if (!ok) std::abort();
}

BIGNUM* ToBn(const Integer& value) {
  std::vector<uint8_t> bytes;
  for (int i = value.GetLength() - 1; i >= 0; --i)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value.GetWord(i) >> shift));
  BIGNUM* bn = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  if (value.IsNegative()) BN_set_negative(bn, 1);
  return bn;
}

void CheckSame(const Integer& value, const BIGNUM* expected) {
  BIGNUM* bn = ToBn(value);
  Check(BN_cmp(bn, expected) == 0);
  BN_free(bn);
}

void Differential(const Integer& s, const std::vector<Integer>& numbers) {
  if (numbers.size() < 2) return;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *m = ToBn(numbers[0]), *e = ToBn(numbers[1]), *b = ToBn(s), *r = BN_new(), *q = BN_new();
  if (!BN_is_zero(m)) {
    BN_mod_exp(r, b, e, m, ctx);
    CheckSame(ModularExponentiate(s, numbers[1], numbers[0]), r);
    Integer rem, quot;
    Integer::Divide(rem, quot, numbers[1], numbers[0]);
    BN_div(q, r, e, m, ctx);
    CheckSame(quot, q);
    CheckSame(rem, r);
    Integer inverse = numbers[1].InverseMod(numbers[0]);
    if (BN_mod_inverse(r, e, m, ctx))
      CheckSame(inverse, r);
    else
      Check(inverse.IsZero());
  }
  BN_free(m);
  BN_free(e);
  BN_free(b);
  BN_free(r);
  BN_free(q);
  BN_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 5 || size > kMaxInput) return 0;
  const uint8_t mode = bytes[0];
  size_t dataSize = static_cast<size_t>(bytes[1]) << 8 | bytes[2];
  size_t signatureSize = static_cast<size_t>(bytes[3]) << 8 | bytes[4];
  const uint8_t* rest = bytes + 5;
  size_t left = size - 5;
  if (dataSize > left) dataSize = left;
  if (signatureSize > left - dataSize) signatureSize = left - dataSize;
  // Exact-size copies so that a read past any span is caught.
  std::vector<uint8_t> data(rest, rest + dataSize);
  std::vector<uint8_t> signature(rest + dataSize, rest + dataSize + signatureSize);
  std::vector<uint8_t> key(rest + dataSize + signatureSize, rest + left);
  PkiByteSpan d = {data.data(), static_cast<uint32_t>(data.size())};
  PkiByteSpan s = {signature.data(), static_cast<uint32_t>(signature.size())};
  PkiByteSpan k = {key.data(), static_cast<uint32_t>(key.size())};
  int result = (mode & 1) ? DsaVerifySha1Digest(&d, &s, &k) : RsaVerifySha1Digest(&d, &s, &k);
  Check(result == 0 || result == 1);

  if (mode & 2) {
    std::vector<Integer> numbers;
    const uint8_t* at = key.data();
    uint32_t available = static_cast<uint32_t>(key.size());
    while (numbers.size() < 4) {
      Integer n;
      uint32_t used = n.DecodeLengthPrefixed(at, available);
      if (used == 0) break;
      Check(used <= available);
      numbers.push_back(n);
      at += used;
      available -= used;
    }
    Integer base;
    base.Decode(signature.data(), static_cast<uint32_t>(signature.size()));
    Differential(base, numbers);
  }
  return 0;
}
