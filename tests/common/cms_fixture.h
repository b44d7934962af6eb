// Test material for enveloped messages, made with OpenSSL: RSA identities with self-signed certificates,
// enveloped-data messages for one or more of them, PKCS#12 files of an identity, and a temporary folder for the
// user's certificate stores.
#ifndef TESTS_COMMON_CMS_FIXTURE_H
#define TESTS_COMMON_CMS_FIXTURE_H

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvtest {

// An RSA key with a self-signed certificate of its own serial number.
struct CmsIdentity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  CmsIdentity(const char* commonName, long serial) {
    key = EVP_RSA_gen(1024);
    cert = X509_new();
    if (!key || !cert) return;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
  }
  ~CmsIdentity() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  CmsIdentity(const CmsIdentity&) = delete;
  CmsIdentity& operator=(const CmsIdentity&) = delete;

  std::vector<uint8_t> IssuerDer() const {
    unsigned char* der = nullptr;
    int n = i2d_X509_NAME(X509_get_issuer_name(cert), &der);
    std::vector<uint8_t> out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    return out;
  }

  // A PKCS#12 file of the key and certificate, sealed with the password by OpenSSL's default algorithms, or with
  // the legacy ones of the usual Windows export (the key under 3DES, the certificates under 40-bit RC2; the
  // legacy provider must be loaded).
  std::vector<uint8_t> Pfx(const char* password, bool legacy = false) const {
    return legacy ? PfxOf(password, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC)
                  : PfxOf(password, 0, 0);
  }
  // A PKCS#12 file that encrypts nothing, its integrity checked with the password.
  std::vector<uint8_t> UnencryptedPfx(const char* password) const { return PfxOf(password, -1, -1); }

 private:
  std::vector<uint8_t> PfxOf(const char* password, int keyCipher, int certCipher) const {
    PKCS12* p12 = PKCS12_create(password, "test key", key, cert, nullptr, keyCipher, certCipher, 0, 0, 0);
    std::vector<uint8_t> out;
    if (!p12) return out;
    unsigned char* der = nullptr;
    int n = i2d_PKCS12(p12, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    PKCS12_free(p12);
    return out;
  }
};

// A DER enveloped-data message of the content for the recipients, its content encrypted with the cipher.
inline std::vector<uint8_t> EnvelopeFor(const std::vector<const CmsIdentity*>& recipients,
                                        const std::vector<uint8_t>& content,
                                        const EVP_CIPHER* cipher = EVP_aes_128_cbc()) {
  std::vector<uint8_t> out;
  STACK_OF(X509)* certs = sk_X509_new_null();
  for (const CmsIdentity* r : recipients) sk_X509_push(certs, r->cert);
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  CMS_ContentInfo* cms = CMS_encrypt(certs, in, cipher, CMS_BINARY);
  if (cms) {
    unsigned char* der = nullptr;
    int n = i2d_CMS_ContentInfo(cms, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
  }
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_free(certs);
  return out;
}

// Which recipient of a message (by index) the identity is: DER sorts the recipients, so the order in which
// they were given does not tell. -1 when the identity is not among them.
inline int RecipientIndex(const std::vector<uint8_t>& message, const CmsIdentity& id) {
  const unsigned char* p = message.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
  int found = -1;
  STACK_OF(CMS_RecipientInfo)* recipients = cms ? CMS_get0_RecipientInfos(cms) : nullptr;
  for (int i = 0; recipients && i < sk_CMS_RecipientInfo_num(recipients); ++i)
    if (CMS_RecipientInfo_ktri_cert_cmp(sk_CMS_RecipientInfo_value(recipients, i), id.cert) == 0) found = i;
  CMS_ContentInfo_free(cms);
  return found;
}

// Whether the DER bytes hold the object identifier of pbeWithSHA1And40BitRC2-CBC (1.2.840.113549.1.12.1.6).
inline bool UsesRc2_40(const std::vector<uint8_t>& der) {
  const uint8_t oid[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x06};
  return std::search(der.begin(), der.end(), oid, oid + sizeof(oid)) != der.end();
}

// The secret 1, 2, 3, ... of a length.
inline std::vector<uint8_t> Secret(size_t length, uint8_t first = 1) {
  std::vector<uint8_t> s(length);
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<uint8_t>(first + i);
  return s;
}

// A temporary folder named by TV_CERT_STORE_DIR while alive; removed with its contents after.
class ScopedCertStoreDir {
 public:
  ScopedCertStoreDir() {
    char pattern[] = "/tmp/tv_certstore_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path_ = made;
    const char* old = std::getenv("TV_CERT_STORE_DIR");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TV_CERT_STORE_DIR", path_.c_str(), 1);
  }
  ~ScopedCertStoreDir() {
    if (had_) {
      setenv("TV_CERT_STORE_DIR", old_.c_str(), 1);
    } else {
      unsetenv("TV_CERT_STORE_DIR");
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedCertStoreDir(const ScopedCertStoreDir&) = delete;
  ScopedCertStoreDir& operator=(const ScopedCertStoreDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool had_ = false;
  std::string old_;
};

}  // namespace tvtest

#endif  // TESTS_COMMON_CMS_FIXTURE_H
