// PKCS#12 (PFX) files opened with their password: the integrity check (MAC) when the file has one, the encrypted
// parts and keys, and the key with its certificate. The rounds of password hashing a file asks for are counted
// before any is done, so that a file's own numbers cannot buy unbounded work.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <string>

#include "crypt32_internal.h"

namespace crypt32 {

namespace {

// Writers ask for a few thousand rounds of password hashing for each derivation, the most careful some hundred
// thousand; a file asks for a derivation for its integrity check, for each encrypted part and for each key.
constexpr uint64_t kMaxRounds = 1000000;
constexpr uint64_t kMaxRoundsInAll = 4 * kMaxRounds;

// A count of the file in decimal, or as the power of two it reaches when it is longer than any count means: the
// file sets the count's length, and decimal digits cost the square of it.
std::string Decimal(const ASN1_INTEGER* count) {
  constexpr int kMostBits = 128;
  std::string text;
  BIGNUM* n = ASN1_INTEGER_to_BN(count, nullptr);
  if (n && BN_num_bits(n) > kMostBits) {
    text = "2^" + std::to_string(BN_num_bits(n) - 1) + " or more";
  } else if (char* digits = n ? BN_bn2dec(n) : nullptr) {
    text = digits;
    OPENSSL_free(digits);
  }
  BN_free(n);
  return text.empty() ? "too many" : text;
}

// The rounds of password hashing of one derivation: its iteration count, or for scrypt the product of its cost,
// block size and parallelism. Saturates at UINT64_MAX; false when a count is negative.
bool RoundsOf(const ASN1_INTEGER* const* counts, int n, uint64_t* rounds, std::string* text) {
  uint64_t product = 1;
  text->clear();
  for (int i = 0; i < n; ++i) {
    if (!counts[i]) continue;
    if (ASN1_STRING_type(counts[i]) == V_ASN1_NEG_INTEGER) return false;
    uint64_t value = 0;
    if (!ASN1_INTEGER_get_uint64(&value, counts[i])) value = UINT64_MAX;
    product = value != 0 && product > UINT64_MAX / value ? UINT64_MAX : product * value;
    if (!text->empty()) *text += " x ";
    *text += Decimal(counts[i]);
  }
  *rounds = product;
  return true;
}

enum class Count { kFits, kTooMany, kMalformed };

// The password hashing a file asks for, counted before it is done: each derivation within kMaxRounds, all of them
// within kMaxRoundsInAll.
class Budget {
 public:
  // Counts the derivation of an encryption algorithm for the part named; an algorithm without a count this can
  // read asks for none (the crypto library refuses what it cannot read).
  Count Take(const X509_ALGOR* algorithm, const char* part) {
    if (!algorithm) return Count::kFits;
    const ASN1_OBJECT* object = nullptr;
    int type = V_ASN1_UNDEF;
    const void* value = nullptr;
    X509_ALGOR_get0(&object, &type, &value, algorithm);
    if (type != V_ASN1_SEQUENCE || !value) return Count::kFits;
    ASN1_TYPE parameter{};
    parameter.type = V_ASN1_SEQUENCE;
    parameter.value.sequence = static_cast<ASN1_STRING*>(const_cast<void*>(value));
    if (OBJ_obj2nid(object) != NID_pbes2) {
      PBEPARAM* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), &parameter));
      const Count count = pbe ? Take(&pbe->iter, 1, part) : Count::kFits;
      PBEPARAM_free(pbe);
      return count;
    }
    PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), &parameter));
    Count count = Count::kFits;
    const X509_ALGOR* kdf = pbe2 ? pbe2->keyfunc : nullptr;
    const int kdfType = kdf && kdf->parameter ? kdf->parameter->type : V_ASN1_UNDEF;
    if (kdfType == V_ASN1_SEQUENCE && OBJ_obj2nid(kdf->algorithm) == NID_id_pbkdf2) {
      PBKDF2PARAM* p =
          static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf->parameter));
      if (p) count = Take(&p->iter, 1, part);
      PBKDF2PARAM_free(p);
    } else if (kdfType == V_ASN1_SEQUENCE && OBJ_obj2nid(kdf->algorithm) == NID_id_scrypt) {
      SCRYPT_PARAMS* p =
          static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf->parameter));
      if (p) {
        const ASN1_INTEGER* counts[] = {p->costParameter, p->blockSize, p->parallelizationParameter};
        count = Take(counts, 3, part);
      }
      SCRYPT_PARAMS_free(p);
    }
    PBE2PARAM_free(pbe2);
    return count;
  }

  // Counts a derivation of these counts (their product) for the part named; an absent count is one round.
  Count Take(const ASN1_INTEGER* const* counts, int n, const char* part) {
    uint64_t rounds = 0;
    std::string text;
    if (!RoundsOf(counts, n, &rounds, &text)) return Count::kMalformed;
    if (rounds > kMaxRounds) {
      why_ = std::string(part) + " asks for " + text + " rounds of password hashing, far more than any writer " +
             "asks (at most " + std::to_string(kMaxRounds) + " are done)";
      return Count::kTooMany;
    }
    spent_ += rounds;
    if (spent_ > kMaxRoundsInAll) {
      why_ = "its parts ask for " + std::to_string(spent_) + " rounds of password hashing in all, far more than " +
             "any writer asks (at most " + std::to_string(kMaxRoundsInAll) + " are done)";
      return Count::kTooMany;
    }
    return Count::kFits;
  }

  const std::string& why() const { return why_; }

 private:
  uint64_t spent_ = 0;
  std::string why_;
};

// The encryption algorithm of an encrypted part, or null.
const X509_ALGOR* PartAlgorithm(const PKCS7* piece) {
  if (OBJ_obj2nid(piece->type) != NID_pkcs7_encrypted || !piece->d.encrypted || !piece->d.encrypted->enc_data)
    return nullptr;
  return piece->d.encrypted->enc_data->algorithm;
}

// The encryption algorithm of a shrouded key, or null.
const X509_ALGOR* KeyAlgorithm(const PKCS12_SAFEBAG* bag) {
  const X509_ALGOR* algorithm = nullptr;
  const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
  if (shrouded) X509_SIG_get0(shrouded, &algorithm, nullptr);
  return algorithm;
}

// Counts the shrouded keys among the bags, and in the bags they hold.
Count CountKeys(const STACK_OF(PKCS12_SAFEBAG) * bags, Budget* budget) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    Count count = Count::kFits;
    if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
      count = budget->Take(KeyAlgorithm(bag), "a key");
    } else if (PKCS12_SAFEBAG_get_nid(bag) == NID_safeContentsBag) {
      count = CountKeys(PKCS12_SAFEBAG_get0_safes(bag), budget);
    }
    if (count != Count::kFits) return count;
  }
  return Count::kFits;
}

// Counts what the file shows before anything is opened: its integrity check, its encrypted parts, and the keys
// outside them (those within an encrypted part are counted once it is open).
Count CountVisible(const PKCS12* p12, const STACK_OF(PKCS7) * pieces, Budget* budget) {
  if (PKCS12_mac_present(p12)) {
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
    const Count count = budget->Take(&iterations, 1, "its integrity check");
    if (count != Count::kFits) return count;
  }
  for (int i = 0; i < sk_PKCS7_num(pieces); ++i) {
    PKCS7* piece = sk_PKCS7_value(pieces, i);
    Count count = Count::kFits;
    if (OBJ_obj2nid(piece->type) == NID_pkcs7_encrypted) {
      count = budget->Take(PartAlgorithm(piece), "an encrypted part");
    } else if (OBJ_obj2nid(piece->type) == NID_pkcs7_data) {
      STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(piece);
      count = CountKeys(bags, budget);
      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    if (count != Count::kFits) return count;
  }
  return Count::kFits;
}

// Whether the encrypted pieces of a PKCS#12 file whose integrity check (MAC) failed open with the password that
// was tried (null: none, tried as absent and as empty): then that was the file's password, and the file is
// damaged. The pieces are the encrypted bags and the shrouded keys; a piece opens when it decrypts to what it
// must hold, which a wrong password all but never gives. Answers kDamaged when a piece opens or when what holds the
// pieces cannot be read (no password seals it); kDamagedOrSealed when nothing in the file is encrypted, so that
// only the check itself could tell a damaged file from one sealed with another password; kBadPassword when no
// piece opens; kUnsupported when a piece needs a cipher that is not available.
PfxResult JudgeFailedMac(const STACK_OF(PKCS7) * pieces, const char* password) {
  auto opens = [password](const auto& open) {
    if (password) return open(password, -1);
    return open(nullptr, 0) || open("", 0);
  };
  if (!pieces) return PfxResult::kDamaged;
  bool encrypted = false;
  bool opened = false;
  bool unreadable = false;
  for (int i = 0; i < sk_PKCS7_num(pieces) && !opened && !unreadable; ++i) {
    PKCS7* piece = sk_PKCS7_value(pieces, i);
    const int type = OBJ_obj2nid(piece->type);
    if (type == NID_pkcs7_encrypted) {
      encrypted = true;
      opened = opens([piece](const char* pass, int length) {
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7encdata(piece, pass, length);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        return bags != nullptr;
      });
    } else if (type == NID_pkcs7_data) {
      STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(piece);
      unreadable = bags == nullptr;
      for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags) && !opened; ++j) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        encrypted = true;
        const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
        opened = opens([shrouded](const char* pass, int length) {
          PKCS8_PRIV_KEY_INFO* key = PKCS8_decrypt(shrouded, pass, length);
          PKCS8_PRIV_KEY_INFO_free(key);
          return key != nullptr;
        });
      }
      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
  }
  const bool unsupported = TakeUnsupportedAlgorithmError();
  if (opened || unreadable) return PfxResult::kDamaged;
  if (!encrypted) return PfxResult::kDamagedOrSealed;
  return unsupported ? PfxResult::kUnsupported : PfxResult::kBadPassword;
}

// Takes the key and certificates out of the bags of an open file, decrypting with the password. The first thing
// decrypted tells whether the password is the file's; in a file without an integrity check a password that is
// absent may also have been written as an empty one, and both are tried there.
class BagReader {
 public:
  BagReader(PfxContents* out, Budget* budget, const char* password, bool choosePassword)
      : out_(out), budget_(budget), password_(password), choosePassword_(choosePassword) {}

  // Reads one part: its bags as they are, or decrypted.
  PfxResult ReadPart(PKCS7* piece) {
    const int type = OBJ_obj2nid(piece->type);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    if (type == NID_pkcs7_data) {
      bags = PKCS12_unpack_p7data(piece);
      if (!bags) return PfxResult::kBadData;
    } else if (type == NID_pkcs7_encrypted) {
      bags = Decrypt([piece](const char* pass, int length) { return PKCS12_unpack_p7encdata(piece, pass, length); });
      if (!bags) return Failure();
    } else {
      return PfxResult::kOpened;
    }
    const PfxResult result = ReadBags(bags, type == NID_pkcs7_encrypted);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return result;
  }

 private:
  PfxResult ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, bool withinEncrypted) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      const PfxResult result = ReadBag(sk_PKCS12_SAFEBAG_value(bags, i), withinEncrypted);
      if (result != PfxResult::kOpened) return result;
    }
    return PfxResult::kOpened;
  }

  PfxResult ReadBag(const PKCS12_SAFEBAG* bag, bool withinEncrypted) {
    // Whatever its kind, a bag whose name is not a BMPString or whose key id is not an octet string is damaged, as
    // the crypto library reads it.
    const ASN1_TYPE* name = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
    const ASN1_TYPE* keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if ((name && name->type != V_ASN1_BMPSTRING) || (keyId && keyId->type != V_ASN1_OCTET_STRING))
      return PfxResult::kBadData;
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag: {
        if (out_->key) return PfxResult::kOpened;
        out_->key = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag));
        return out_->key ? PfxResult::kOpened : PfxResult::kBadData;
      }
      case NID_pkcs8ShroudedKeyBag: {
        // The first key is the file's; the others are not decrypted.
        if (out_->key) return PfxResult::kOpened;
        if (withinEncrypted) {
          const Count count = budget_->Take(KeyAlgorithm(bag), "a key");
          if (count != Count::kFits) return count == Count::kTooMany ? PfxResult::kTooCostly : PfxResult::kBadData;
        }
        PKCS8_PRIV_KEY_INFO* info =
            Decrypt([bag](const char* pass, int length) { return PKCS12_decrypt_skey(bag, pass, length); });
        if (!info) return Failure();
        out_->key = EVP_PKCS82PKEY(info);
        PKCS8_PRIV_KEY_INFO_free(info);
        return out_->key ? PfxResult::kOpened : PfxResult::kBadData;
      }
      case NID_certBag:
        return ReadCertificate(bag);
      case NID_safeContentsBag:
        return ReadBags(PKCS12_SAFEBAG_get0_safes(bag), withinEncrypted);
      default:
        return PfxResult::kOpened;
    }
  }

  // A certificate with the name and key id its bag gives it, kept in the order of the file.
  PfxResult ReadCertificate(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return PfxResult::kOpened;
    X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
    if (!cert) return PfxResult::kBadData;
    bool ok = true;
    // Of their types (ReadBag).
    const ASN1_TYPE* keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (keyId) {
      ok = X509_keyid_set1(cert, ASN1_STRING_get0_data(keyId->value.octet_string),
                           ASN1_STRING_length(keyId->value.octet_string)) == 1;
    }
    const ASN1_TYPE* name = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
    if (ok && name) {
      unsigned char* utf8 = nullptr;
      const int length = ASN1_STRING_to_UTF8(&utf8, name->value.bmpstring);
      if (length >= 0) ok = X509_alias_set1(cert, utf8, length) == 1;
      OPENSSL_free(utf8);
    }
    if (!out_->certs) out_->certs = sk_X509_new_null();
    if (!ok || !out_->certs || !sk_X509_push(out_->certs, cert)) {
      X509_free(cert);
      return PfxResult::kBadData;
    }
    return PfxResult::kOpened;
  }

  // Decrypts with the password: with the absent and then the empty one while the file's is still to be found.
  template <typename Open>
  auto Decrypt(const Open& open) -> decltype(open(nullptr, 0)) {
    const bool first = !triedOne_;
    triedOne_ = true;
    failedFirst_ = first;
    if (!first || !choosePassword_) return open(password_, password_ ? -1 : 0);
    auto opened = open(nullptr, 0);
    if (!opened) {
      opened = open("", 0);
      if (opened) password_ = "";
    }
    return opened;
  }

  // Why something encrypted did not open: the first thing tells that the password is not the file's, a later
  // one that the file is damaged.
  PfxResult Failure() {
    if (TakeUnsupportedAlgorithmError()) return PfxResult::kUnsupported;
    return failedFirst_ ? PfxResult::kBadPassword : PfxResult::kBadData;
  }

  PfxContents* out_;
  Budget* budget_;
  const char* password_;
  bool choosePassword_;
  bool triedOne_ = false;
  bool failedFirst_ = false;  // the last decryption was the file's first
};

// Splits the certificates: the first that the key belongs to goes with the key, the others go on in order.
void PairKeyWithCertificate(PfxContents* out) {
  STACK_OF(X509)* certs = out->certs;
  out->certs = nullptr;
  while (certs && sk_X509_num(certs) > 0) {
    X509* cert = sk_X509_shift(certs);
    if (out->key && !out->cert) {
      ERR_set_mark();
      const bool match = X509_check_private_key(cert, out->key) == 1;
      ERR_pop_to_mark();
      if (match) {
        out->cert = cert;
        continue;
      }
    }
    if (!out->certs) out->certs = sk_X509_new_null();
    if (!out->certs || !sk_X509_push(out->certs, cert)) X509_free(cert);
  }
  sk_X509_free(certs);
}

}  // namespace

PfxContents::~PfxContents() {
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(certs, X509_free);
}

PfxResult OpenPfx(const unsigned char* data, size_t size, const char* password, PfxContents* out, std::string* cost) {
  if (size > static_cast<size_t>(LONG_MAX)) return PfxResult::kBadData;
  LoadLegacyAlgorithms();
  const unsigned char* p = data;
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(size));
  STACK_OF(PKCS7)* pieces = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
  const bool noPassword = !password || !*password;
  Budget budget;
  PfxResult result = PfxResult::kOpened;
  // Every part with the password, until one does not open.
  auto readParts = [&](const char* pass, bool choosePassword) {
    BagReader reader(out, &budget, pass, choosePassword);
    for (int i = 0; i < sk_PKCS7_num(pieces) && result == PfxResult::kOpened; ++i)
      result = reader.ReadPart(sk_PKCS7_value(pieces, i));
  };
  const Count count = p12 ? CountVisible(p12, pieces, &budget) : Count::kMalformed;
  if (count == Count::kTooMany) {
    result = PfxResult::kTooCostly;
  } else if (count == Count::kMalformed) {
    result = PfxResult::kBadData;
  } else if (PKCS12_mac_present(p12)) {
    // The integrity check, with the password given, or with the absent or the empty one.
    const char* checked = password;
    bool verified;
    if (noPassword) {
      checked = nullptr;
      verified = PKCS12_verify_mac(p12, nullptr, 0) == 1;
      if (!verified && PKCS12_verify_mac(p12, "", 0) == 1) {
        verified = true;
        checked = "";
      }
    } else {
      verified = PKCS12_verify_mac(p12, password, -1) == 1;
    }
    if (!verified) {
      result = TakeUnsupportedAlgorithmError() ? PfxResult::kUnsupported
                                               : JudgeFailedMac(pieces, noPassword ? nullptr : password);
    } else if (!pieces) {
      result = PfxResult::kBadData;
    } else {
      readParts(checked, false);
      // The integrity check held: a part that does not open is damage, not a wrong password.
      if (result == PfxResult::kBadPassword) result = PfxResult::kBadData;
    }
  } else if (!pieces) {
    result = PfxResult::kBadData;
  } else {
    // Without an integrity check only what is encrypted tells a wrong password.
    readParts(noPassword ? nullptr : password, noPassword);
  }
  if (result == PfxResult::kTooCostly && cost) *cost = budget.why();
  sk_PKCS7_pop_free(pieces, PKCS7_free);
  PKCS12_free(p12);
  if (TakeUnsupportedAlgorithmError() && result == PfxResult::kBadData) result = PfxResult::kUnsupported;
  if (result == PfxResult::kOpened) {
    PairKeyWithCertificate(out);
  } else {
    EVP_PKEY_free(out->key);
    out->key = nullptr;
    sk_X509_pop_free(out->certs, X509_free);
    out->certs = nullptr;
  }
  return result;
}

}  // namespace crypt32
