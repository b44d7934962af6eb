// PKCS#12 files and enveloped messages in the forms OpenSSL's command writes, opened as the command opens them:
// files without an integrity check, files that ask for many rounds of password hashing, and recipients named by
// their subject key identifier. Each verdict is set beside the command's own answer for the same file.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cms_fixture.h"
#include "common/openssl_fixtures.h"
#include "standin/crypt32.h"
#include "winapi/crypt.h"
#include "winapi/error.h"

namespace {

using tvtest::OpenSslFixture;
using tvtest::PeerAnswer;

// The refusals below come well within the time the command was still working on the same files.
constexpr double kPeerSeconds = 0.5;

// The fixtures' certificate as a CERT_INFO names it: issuer DER and serial number, least significant byte first.
struct CertificateId {
  std::vector<uint8_t> issuer;
  std::vector<uint8_t> serial;
  CERT_INFO info{};

  CertificateId() {
    X509* cert = tvtest::OpenSslFixtureCertificate();
    if (!cert) return;
    unsigned char* der = nullptr;
    const int n = i2d_X509_NAME(X509_get_issuer_name(cert), &der);
    if (n > 0) issuer.assign(der, der + n);
    OPENSSL_free(der);
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    serial.resize(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2lebinpad(number, serial.data(), static_cast<int>(serial.size()));
    BN_free(number);
    X509_free(cert);
    info.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
    info.SerialNumber = {static_cast<DWORD>(serial.size()), serial.data()};
  }
};

// How a PFX opens with a password, in the command's words: "opens" (with the fixtures' key and certificate),
// "wrong-password", or "refused" with the last error in *error.
std::string OpenWith(const std::vector<uint8_t>& pfx, const char16_t* password, DWORD* error = nullptr) {
  std::vector<uint8_t> bytes = pfx;
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), bytes.data()};
  HCERTSTORE store = PFXImportCertStore(&blob, password, CRYPT_EXPORTABLE);
  if (!store) {
    if (error) *error = GetLastError();
    return GetLastError() == static_cast<DWORD>(ERROR_INVALID_PASSWORD) ? "wrong-password" : "refused";
  }
  CertificateId id;
  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id.info);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  const bool whole =
      cert && CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &key, nullptr, nullptr);
  CertCloseStore(store, 0);
  return whole ? "opens" : "opens without its key";
}

class Crypt32PeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin::RegisterCrypt32(); }
  void SetUp() override { TV_NEED_OPENSSL_FIXTURES(); }
  void TearDown() override {
    EXPECT_EQ(standin::OpenMessageCount(), 0);
    EXPECT_EQ(standin::OpenStoreCount(), 0);
  }
};

// A file without an integrity check (-nomac) is opened with its password, which its encrypted key then proves; a
// wrong password is said as one. A file that encrypts nothing either opens with any password, as with the command;
// one sealed with the empty password opens without one.
TEST_F(Crypt32PeerTest, APfxWithoutAnIntegrityCheckOpensWithItsPassword) {
  struct Case {
    const char* file;
    const char* password;
    const char* answer;
  } const cases[] = {
      {"nomac.pfx", "right", "opens"},       {"nomac.pfx", "wrong", "wrong-password"},
      {"nomac_clear.pfx", "right", "opens"}, {"nomac_clear.pfx", "wrong", "opens"},
      {"nomac_empty.pfx", "", "opens"},      {"nomac_empty.pfx", "right", "wrong-password"},
      {"default.pfx", "right", "opens"},     {"default.pfx", "wrong", "wrong-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.password);
    const std::vector<uint8_t> pfx = OpenSslFixture(c.file);
    ASSERT_FALSE(pfx.empty());
    const std::u16string password(c.password, c.password + std::strlen(c.password));
    EXPECT_EQ(PeerAnswer(c.file, c.password), c.answer);
    EXPECT_EQ(OpenWith(pfx, password.c_str()), c.answer);
  }

  // Imported into a store, and opened from it without a password.
  tvtest::ScopedCertStoreDir dir;
  const std::vector<uint8_t> nomac = OpenSslFixture("nomac.pfx");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(standin::ImportPfxToSystemStore("MY", nomac.data(), nomac.size(), "wrong"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PASSWORD));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "crypt32: cannot import into the store MY: the PFX does not open with the password given\n");
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", nomac.data(), nomac.size(), "right"));
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  ASSERT_NE(store, nullptr);
  CertificateId id;
  EXPECT_NE(CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id.info), nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// A count of a PFX as a decimal number, or (starting "bytes:") as a number of that many bytes of all ones, set in
// place.
void SetCount(const ASN1_INTEGER* count, const char* decimal) {
  BIGNUM* n = nullptr;
  if (std::strncmp(decimal, "bytes:", 6) == 0) {
    const std::vector<unsigned char> ones(std::stoul(decimal + 6), 0xFF);
    n = BN_bin2bn(ones.data(), static_cast<int>(ones.size()), nullptr);
  } else {
    BN_dec2bn(&n, decimal);
  }
  BN_to_ASN1_INTEGER(n, const_cast<ASN1_INTEGER*>(count));
  BN_free(n);
}

// Sets the rounds of password hashing of an encryption algorithm: the iteration count of a PKCS#12 or PBES2 one
// with PBKDF2, or the cost, block size and parallelism ("N r p") of a PBES2 one with scrypt.
void SetRounds(X509_ALGOR* algorithm, const char* rounds) {
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) {
    PBEPARAM* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
    ASSERT_NE(pbe, nullptr);
    SetCount(pbe->iter, rounds);
    ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe, &algorithm->parameter), nullptr);
    PBEPARAM_free(pbe);
    return;
  }
  PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
  ASSERT_NE(pbe2, nullptr);
  if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_scrypt) {
    SCRYPT_PARAMS* kdf =
        static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter));
    ASSERT_NE(kdf, nullptr);
    std::istringstream words(rounds);
    std::string cost, blockSize, parallelism;
    words >> cost >> blockSize >> parallelism;
    SetCount(kdf->costParameter, cost.c_str());
    SetCount(kdf->blockSize, blockSize.c_str());
    SetCount(kdf->parallelizationParameter, parallelism.c_str());
    ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf, &pbe2->keyfunc->parameter), nullptr);
    SCRYPT_PARAMS_free(kdf);
  } else {
    PBKDF2PARAM* kdf =
        static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
    ASSERT_NE(kdf, nullptr);
    SetCount(kdf->iter, rounds);
    ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf, &pbe2->keyfunc->parameter), nullptr);
    PBKDF2PARAM_free(kdf);
  }
  ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &algorithm->parameter), nullptr);
  PBE2PARAM_free(pbe2);
}

std::vector<uint8_t> Der(PKCS12* p12) {
  unsigned char* der = nullptr;
  const int n = i2d_PKCS12(p12, &der);
  std::vector<uint8_t> bytes(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  return bytes;
}

// The file (by default the command's default one) with the rounds of password hashing its integrity check, its
// encrypted part and its key ask for (null: as they are), and with that many more copies of its encrypted part.
// Only a file whose integrity check alone changed still holds what its check says.
std::vector<uint8_t> WithRounds(const char* mac, const char* part, const char* key, int moreParts = 0,
                                std::vector<uint8_t> pfx = {}) {
  if (pfx.empty()) pfx = OpenSslFixture("default.pfx");
  const unsigned char* p = pfx.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
  if (!p12) return {};
  if (mac) {
    const ASN1_INTEGER* count = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
    SetCount(count, mac);
  }
  if (part || key || moreParts) {
    STACK_OF(PKCS7)* pieces = PKCS12_unpack_authsafes(p12);
    STACK_OF(PKCS7)* changed = sk_PKCS7_new_null();
    for (int i = 0; i < sk_PKCS7_num(pieces); ++i) {
      PKCS7* piece = sk_PKCS7_value(pieces, i);
      if (OBJ_obj2nid(piece->type) == NID_pkcs7_encrypted) {
        if (part) SetRounds(piece->d.encrypted->enc_data->algorithm, part);
        for (int copy = 0; copy < moreParts; ++copy) sk_PKCS7_push(changed, PKCS7_dup(piece));
        sk_PKCS7_push(changed, PKCS7_dup(piece));
      } else {
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(piece);
        for (int j = 0; key && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
          const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
          if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
          X509_ALGOR* algorithm = nullptr;
          X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &algorithm, nullptr);
          SetRounds(algorithm, key);
        }
        sk_PKCS7_push(changed, PKCS12_pack_p7data(bags));
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
      }
    }
    PKCS12_pack_authsafes(p12, changed);
    sk_PKCS7_pop_free(changed, PKCS7_free);
    sk_PKCS7_pop_free(pieces, PKCS7_free);
  }
  std::vector<uint8_t> bytes = Der(p12);
  PKCS12_free(p12);
  return bytes;
}

// The fixtures' certificate and key, freed with this.
struct FixtureKeyAndCertificate {
  X509* cert = tvtest::OpenSslFixtureCertificate();
  EVP_PKEY* key = tvtest::OpenSslFixtureKey();
  ~FixtureKeyAndCertificate() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

// A file of the bags (taken over; null gives no file) sealed with "right" as one part, encrypted by the cipher or
// (-1) as they are, under an integrity check that holds.
std::vector<uint8_t> Sealed(STACK_OF(PKCS12_SAFEBAG) * bags, int cipher) {
  STACK_OF(PKCS7)* safes = nullptr;
  PKCS12* p12 = bags && PKCS12_add_safe(&safes, bags, cipher, 2048, "right") ? PKCS12_add_safes(safes, 0) : nullptr;
  if (p12) PKCS12_set_mac(p12, "right", -1, nullptr, 0, 2048, EVP_sha256());
  std::vector<uint8_t> bytes = p12 ? Der(p12) : std::vector<uint8_t>();
  PKCS12_free(p12);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  return bytes;
}

// A file of the fixtures' key and certificate sealed with "right" whose key lies inside its encrypted part, the key
// asking for that many rounds; its integrity check holds.
std::vector<uint8_t> KeyWithinTheEncryptedPart(const char* keyRounds) {
  FixtureKeyAndCertificate fixture;
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  if (fixture.cert && fixture.key && PKCS12_add_cert(&bags, fixture.cert) &&
      PKCS12_add_key(&bags, fixture.key, 0, 2048, NID_aes_256_cbc, "right")) {
    X509_ALGOR* algorithm = nullptr;
    X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags, 1))), &algorithm,
                  nullptr);
    SetRounds(algorithm, keyRounds);
  }
  return Sealed(bags, NID_aes_256_cbc);
}

// The fixtures' key and certificate sealed with "right" by the legacy PKCS#12 cipher (each with its own password
// hashing, 2048 rounds), as older writers seal them.
std::vector<uint8_t> SealedByPkcs12Cipher() {
  FixtureKeyAndCertificate fixture;
  const int cipher = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
  PKCS12* p12 = fixture.cert && fixture.key
                    ? PKCS12_create("right", nullptr, fixture.key, fixture.cert, nullptr, cipher, cipher, 2048, 2048, 0)
                    : nullptr;
  std::vector<uint8_t> bytes = p12 ? Der(p12) : std::vector<uint8_t>();
  PKCS12_free(p12);
  return bytes;
}

// The fixtures' certificate and key sealed with "right", the key by scrypt of a small cost (1024 x 8 x 1).
std::vector<uint8_t> KeyByScrypt() {
  FixtureKeyAndCertificate fixture;
  PKCS8_PRIV_KEY_INFO* info = fixture.key ? EVP_PKEY2PKCS8(fixture.key) : nullptr;
  X509_ALGOR* scrypt = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1024, 8, 1);
  X509_SIG* shrouded = info && scrypt ? PKCS8_set0_pbe("right", -1, info, scrypt) : nullptr;
  if (!shrouded) X509_ALGOR_free(scrypt);
  PKCS8_PRIV_KEY_INFO_free(info);
  PKCS12_SAFEBAG* bag = shrouded ? PKCS12_SAFEBAG_create0_pkcs8(shrouded) : nullptr;
  if (!bag) X509_SIG_free(shrouded);
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  if (bag && fixture.cert && PKCS12_add_cert(&bags, fixture.cert) && sk_PKCS12_SAFEBAG_push(bags, bag)) {
    bag = nullptr;
  } else {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    bags = nullptr;
  }
  PKCS12_SAFEBAG_free(bag);
  return Sealed(bags, -1);
}

// A file's own count of rounds of password hashing does not buy unbounded work: far more than any writer asks
// for one derivation, or for all of a file's together, is refused before any is done, saying the count. OpenSSL's
// command does the work: it was still hashing after half a second on the files it was given.
TEST_F(Crypt32PeerTest, APfxAskingForFarMoreRoundsThanWritersAskIsRefusedBeforeTheWork) {
  tvtest::ScopedCertStoreDir dir;
  const std::string beyond = ", far more than any writer asks (at most 1000000 are done)";
  const std::vector<uint8_t> legacy = SealedByPkcs12Cipher();
  const std::vector<uint8_t> scrypt = KeyByScrypt();
  struct Case {
    const char* name;
    std::vector<uint8_t> pfx;
    const char* peer;  // the command's answer, where it was asked
    std::string said;
  } const cases[] = {
      {"mac_10000000.pfx", OpenSslFixture("mac_10000000.pfx"), "still-working",
       "its integrity check asks for 10000000 rounds of password hashing" + beyond},
      {"mac_2000000000.pfx", OpenSslFixture("mac_2000000000.pfx"), "still-working",
       "its integrity check asks for 2000000000 rounds of password hashing" + beyond},
      {"integrity check of 10^20", WithRounds("100000000000000000000", nullptr, nullptr), nullptr,
       "its integrity check asks for 100000000000000000000 rounds of password hashing" + beyond},
      // A count longer than any count means is not written out digit by digit (240,824 digits here).
      {"integrity check of a 100000-byte count", WithRounds("bytes:100000", nullptr, nullptr), nullptr,
       "its integrity check asks for 2^799999 or more rounds of password hashing" + beyond},
      {"one round too many", WithRounds("1000001", nullptr, nullptr), nullptr,
       "its integrity check asks for 1000001 rounds of password hashing" + beyond},
      {"encrypted part", WithRounds(nullptr, "1000001", nullptr), nullptr,
       "an encrypted part asks for 1000001 rounds of password hashing" + beyond},
      {"key", WithRounds(nullptr, nullptr, "1000001"), nullptr,
       "a key asks for 1000001 rounds of password hashing" + beyond},
      {"key within the encrypted part", KeyWithinTheEncryptedPart("1000001"), nullptr,
       "a key asks for 1000001 rounds of password hashing" + beyond},
      {"encrypted part by the PKCS#12 cipher", WithRounds(nullptr, "1000001", nullptr, 0, legacy), nullptr,
       "an encrypted part asks for 1000001 rounds of password hashing" + beyond},
      {"key by the PKCS#12 cipher", WithRounds(nullptr, nullptr, "1000001", 0, legacy), nullptr,
       "a key asks for 1000001 rounds of password hashing" + beyond},
      // scrypt's rounds are its cost times its block size times its parallelism.
      {"key by scrypt", WithRounds(nullptr, nullptr, "16384 8 8", 0, scrypt), nullptr,
       "a key asks for 16384 x 8 x 8 rounds of password hashing" + beyond},
      {"five derivations of the most", WithRounds("1000000", "1000000", "1000000", 2), nullptr,
       "its parts ask for 5000000 rounds of password hashing in all, far more than any writer asks (at most "
       "4000000 are done)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.pfx.empty());
    if (c.peer) {
      EXPECT_EQ(PeerAnswer(c.name, "right"), c.peer);
    }
    const auto start = std::chrono::steady_clock::now();
    DWORD error = 0;
    EXPECT_EQ(OpenWith(c.pfx, u"right", &error), "refused");
    EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_DATA));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(standin::ImportPfxToSystemStore("MY", c.pfx.data(), c.pfx.size(), "right"));
    // Stops at the first file whose work was done (the rest would take minutes).
    ASSERT_EQ(::testing::internal::GetCapturedStderr(),
              "crypt32: cannot import into the store MY: the PFX asks for too much work: " + c.said + "\n");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kPeerSeconds);
  }

  // Counts as careful writers ask open, as with the command; at the bound a count is worked through, and the
  // edited file is then found damaged.
  EXPECT_EQ(PeerAnswer("careful.pfx", "right"), "opens");
  EXPECT_EQ(OpenWith(OpenSslFixture("careful.pfx"), u"right"), "opens");
  EXPECT_EQ(PeerAnswer("careful.pfx", "wrong"), "wrong-password");
  EXPECT_EQ(OpenWith(OpenSslFixture("careful.pfx"), u"wrong"), "wrong-password");
  // So do files sealed by the PKCS#12 cipher and keys by scrypt of the costs writers ask.
  EXPECT_EQ(OpenWith(legacy, u"right"), "opens");
  EXPECT_EQ(OpenWith(scrypt, u"right"), "opens");
  const std::vector<uint8_t> atTheBound = WithRounds("1000000", nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(standin::ImportPfxToSystemStore("MY", atTheBound.data(), atTheBound.size(), "right"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "crypt32: cannot import into the store MY: the PFX is damaged: what it holds does not match its "
            "integrity check\n");
}

// The fixtures' certificate, key and a secret in bags sealed with "right", the bag of the kind given (NID_certBag,
// NID_keyBag or NID_secretBag) holding one more attribute: the one named by nid, of the ASN.1 type (or, for
// MBSTRING_ASC, the string type its name has) given.
std::vector<uint8_t> WithBagAttribute(int kind, int nid, int type) {
  FixtureKeyAndCertificate fixture;
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  PKCS12_SAFEBAG* certBag = fixture.cert ? PKCS12_add_cert(&bags, fixture.cert) : nullptr;
  PKCS12_SAFEBAG* keyBag = fixture.key ? PKCS12_add_key(&bags, fixture.key, 0, 0, -1, nullptr) : nullptr;
  const unsigned char secret[] = {1, 2, 3};
  PKCS12_SAFEBAG* secretBag = PKCS12_add_secret(&bags, NID_data, secret, sizeof(secret));
  PKCS12_SAFEBAG* bag = kind == NID_certBag ? certBag : kind == NID_keyBag ? keyBag : secretBag;
  const unsigned char value[] = {'a', 'b', 'c'};
  if (!certBag || !keyBag || !secretBag || !PKCS12_add1_attr_by_NID(bag, nid, type, value, sizeof(value))) {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    bags = nullptr;
  }
  return Sealed(bags, NID_aes_256_cbc);
}

// A bag whose friendly name is not a BMPString or whose key id is not an octet string is damage, whatever the kind
// of the bag, and the file is refused as the crypto library's own reading refuses it; the attributes of their types
// are read, and the file opens.
TEST_F(Crypt32PeerTest, ABagWhoseNameOrKeyIdIsNotOfItsTypeIsDamage) {
  struct Case {
    const char* what;
    int kind;
    int nid;
    int type;
    const char* answer;
  } const cases[] = {
      {"a certificate's key id as text", NID_certBag, NID_localKeyID, MBSTRING_UTF8, "refused"},
      {"a certificate's name as octets", NID_certBag, NID_friendlyName, V_ASN1_OCTET_STRING, "refused"},
      {"a key's key id as text", NID_keyBag, NID_localKeyID, MBSTRING_UTF8, "refused"},
      {"a secret's name as octets", NID_secretBag, NID_friendlyName, V_ASN1_OCTET_STRING, "refused"},
      {"a certificate's key id", NID_certBag, NID_localKeyID, V_ASN1_OCTET_STRING, "opens"},
      {"a certificate's name", NID_certBag, NID_friendlyName, MBSTRING_ASC, "opens"},
      {"a secret's key id", NID_secretBag, NID_localKeyID, V_ASN1_OCTET_STRING, "opens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> pfx = WithBagAttribute(c.kind, c.nid, c.type);
    ASSERT_FALSE(pfx.empty());
    // The crypto library's own reading.
    const unsigned char* p = pfx.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const bool peerOpens = p12 && PKCS12_parse(p12, "right", &key, &cert, nullptr) == 1;
    EXPECT_EQ(peerOpens ? "opens" : "refused", std::string(c.answer));
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
    ERR_clear_error();
    DWORD error = 0;
    EXPECT_EQ(OpenWith(pfx, u"right", &error), c.answer);
    if (std::string(c.answer) == "refused") {
      EXPECT_EQ(error, static_cast<DWORD>(NTE_BAD_DATA));
    }
  }
}

// A store file that asks for far too many rounds is refused when the store opens, saying so, without the work (its
// integrity check was tried twice, as absent and as empty password: 4 s of work for this file).
TEST_F(Crypt32PeerTest, AStoreFileAskingForFarMoreRoundsIsRefusedBeforeTheWork) {
  tvtest::ScopedCertStoreDir dir;
  const std::string folder = dir.path() + "/MY";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/far.p12";
  const std::vector<uint8_t> pfx = OpenSslFixture("mac_10000000.pfx");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pfx.data()), static_cast<std::streamsize>(pfx.size()));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_EQ(said, "crypt32: store file " + path +
                      " asks for too much work: its integrity check asks for 10000000 rounds of password hashing, "
                      "far more than any writer asks (at most 1000000 are done); it is not used\n");
  EXPECT_LT(took.count(), kPeerSeconds);
}

// The name a CERT_INFO gives a recipient known by the subject key identifier of its certificate: one attribute,
// 1.3.6.1.4.1.311.10.7.1, whose value is the identifier.
std::vector<uint8_t> KeyIdName(const std::vector<uint8_t>& keyId) {
  const uint8_t type[] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x0A, 0x07, 0x01};
  const size_t n = sizeof(type) + 2 + keyId.size();
  std::vector<uint8_t> name;
  for (size_t head : {size_t{0x30}, n + 4, size_t{0x31}, n + 2, size_t{0x30}, n})
    name.push_back(static_cast<uint8_t>(head));
  for (uint8_t b : type) name.push_back(b);
  name.push_back(0x04);
  name.push_back(static_cast<uint8_t>(keyId.size()));
  for (uint8_t b : keyId) name.push_back(b);
  return name;
}

// A message whose recipient is named by the subject key identifier of its certificate (cms -keyid) is decrypted
// with the key of that certificate, giving what the command's own decryption gives.
TEST_F(Crypt32PeerTest, ARecipientNamedByItsKeyIdentifierIsFoundAndDecrypts) {
  const std::vector<uint8_t> message = OpenSslFixture("keyid.der");
  const std::vector<uint8_t> peer = OpenSslFixture("keyid_peer.bin");
  ASSERT_FALSE(message.empty());
  ASSERT_EQ(peer, OpenSslFixture("secret.bin"));
  X509* cert = tvtest::OpenSslFixtureCertificate();
  ASSERT_NE(cert, nullptr);
  const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(cert);
  ASSERT_NE(ski, nullptr);
  const std::vector<uint8_t> keyId(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski));
  X509_free(cert);

  std::vector<uint8_t> pfx = OpenSslFixture("default.pfx");
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE store = PFXImportCertStore(&blob, u"right", CRYPT_EXPORTABLE);
  ASSERT_NE(store, nullptr);
  HCRYPTMSG msg = CryptMsgOpenToDecode(PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
  ASSERT_TRUE(CryptMsgUpdate(msg, message.data(), static_cast<DWORD>(message.size()), TRUE));

  DWORD size = 0;
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, 0, nullptr, &size));
  std::vector<uint64_t> storage((size + 7) / 8);
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, 0, storage.data(), &size));
  CERT_INFO* info = reinterpret_cast<CERT_INFO*>(storage.data());
  EXPECT_EQ(std::vector<uint8_t>(info->Issuer.pbData, info->Issuer.pbData + info->Issuer.cbData), KeyIdName(keyId));
  EXPECT_EQ(info->SerialNumber.cbData, 0u);

  PCCERT_CONTEXT found = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, info);
  ASSERT_NE(found, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  ASSERT_TRUE(
      CryptAcquireCertificatePrivateKey(found, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr, &key, &keySpec, nullptr));
  CMSG_CTRL_DECRYPT_PARA para{};
  para.cbSize = sizeof(para);
  para.hCryptProv = key;
  para.dwKeySpec = keySpec;
  para.dwRecipientIndex = 0;
  ASSERT_TRUE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  uint8_t content[32];
  DWORD length = sizeof(content);
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, content, &length));
  EXPECT_EQ(std::vector<uint8_t>(content, content + length), peer);

  // Another identifier, or one cut short, names no certificate of the store; nor does a name that holds more than
  // the identifier (a second attribute after it), which is a name like any other.
  const std::vector<uint8_t> common = {0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'x'};
  std::vector<uint8_t> longer = KeyIdName(keyId);
  longer[1] = static_cast<uint8_t>(longer[1] + common.size());
  for (uint8_t b : common) longer.push_back(b);
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<uint8_t> other = keyId;
    if (kind == 0) other[0] ^= 1;
    if (kind == 1) other.pop_back();
    std::vector<uint8_t> name = kind == 2 ? longer : KeyIdName(other);
    CERT_INFO id{};
    id.Issuer = {static_cast<DWORD>(name.size()), name.data()};
    EXPECT_EQ(CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  }
  EXPECT_TRUE(CryptMsgClose(msg));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

}  // namespace
