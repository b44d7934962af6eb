// The enveloped-message input of the decryption: any bytes as a DER message, decrypted with the key of the user's
// "MY" store, which holds one fixed recipient (the seeds are messages for it, named by issuer and serial number or
// by its key identifier, for another recipient, and with a content too long). A success must give at most 24 bytes
// within the buffer.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "standin/crypt32.h"
#include "tdrm/tdrm_pkcs7.h"

namespace {

const char kRecipient[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICdQIBADANBgkqhkiG9w0BAQEFAASCAl8wggJbAgEAAoGBANofr9J76UY1waP6\n"
    "F/M+ADwyjkN0mY+6ocRKTKV3d4oDN7OjYEoz9P+rhqkQE7ivNcOz4YyVUdjzXL5U\n"
    "Y4ZhIaDrl5l3GHKEEptn8knyUWM1nSOPii5mY47C+DNZ7+N82J9LoU5Oj+Bz04oo\n"
    "bjjqHt9nM60EWKCOHB6AIlsoNgfZAgMBAAECgYA4o+XKKHcIzki8ReMWPNFe0Fn0\n"
    "1kBR/EqpaAnDJeSap/883H3Shu9lvKq5F/2nBYhWi01UbinUxk0c91jouiw63Cwm\n"
    "BxA72750rsl+qeTytlE+OWj9iXUjlYwdBtSW4PDO1J5XSJJPAD1Hb5yXVusHN/DS\n"
    "TIR3FIDFFQKhC+7iAQJBAP1vB0aWKD0p5qWJFbhx8q+6VjkYY8tMKTB+QF+vE4Pf\n"
    "FXy5rFJqheFz9Loqn540tr5JNMokT8XBIAJZhNtnyWECQQDcVSAGmHMS2xnUOBUJ\n"
    "SkPbTNirkasKAe4Po0dDhJHpor6G87qNIq6+WsZd7VQbSl8CoZFy/q27sQuzyvjr\n"
    "mXl5AkBLxkWrojvXxc5zkiBPbKp+Rj1/hr5Xy6bJHAaNVWCFXk8jYrSWU8lB1pTG\n"
    "kPX2rJYzINpK0j6TxyGV8kQaAdchAkBFiC+lJTMbfj12dYRd/CvR5zxxWHULoXRJ\n"
    "RxPUQN/zRUKvP/ddVtaih+8V8TGbsyqsn+RQ0AJvuv2gbauEXlixAkBXbSgVP6XP\n"
    "9gp/fXSIZGJRzZ0pCa76dn7ZQ6egmrAhb54c2rSBRYet51BAgIsDU5ughYjMopzw\n"
    "yEUwLKe5ELd0\n"
    "-----END PRIVATE KEY-----\n"
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB/jCCAWegAwIBAgICEjQwDQYJKoZIhvcNAQELBQAwGTEXMBUGA1UEAwwORnV6\n"
    "eiBSZWNpcGllbnQwIBcNMjYxMjE0MTAyNjUzWhgPMjEyNjExMjAxMDI2NTNaMBkx\n"
    "FzAVBgNVBAMMDkZ1enogUmVjaXBpZW50MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCB\n"
    "iQKBgQDaH6/Se+lGNcGj+hfzPgA8Mo5DdJmPuqHESkyld3eKAzezo2BKM/T/q4ap\n"
    "EBO4rzXDs+GMlVHY81y+VGOGYSGg65eZdxhyhBKbZ/JJ8lFjNZ0jj4ouZmOOwvgz\n"
    "We/jfNifS6FOTo/gc9OKKG446h7fZzOtBFigjhwegCJbKDYH2QIDAQABo1MwUTAd\n"
    "BgNVHQ4EFgQUB3ClZLmCyUGvDRdLOgCmEL8d/ncwHwYDVR0jBBgwFoAUB3ClZLmC\n"
    "yUGvDRdLOgCmEL8d/ncwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOB\n"
    "gQCjUK0vE/ZAMEvXNCwS7tvmBiu1/u4P8Nc3VGYqynb0wuMxHQ9NRnrenRvA7oVU\n"
    "PYQ2vw5UYAtrtpPv7i5CCukMdPg0+hjOCD6vV1u2MoWv3lAYd1uAvD+nEMuqkd9A\n"
    "MG4hxVRm4g89Ap9H/21nIUct69iHOLYF0v0fJIKKh+50XQ==\n"
    "-----END CERTIFICATE-----\n"
    ;

std::string g_StoreDir;

void RemoveStore() {
  std::error_code ignored;
  std::filesystem::remove_all(g_StoreDir, ignored);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standin::RegisterCrypt32();
  char pattern[] = "/tmp/tv_pkcs7_fuzz_XXXXXX";
  Check(mkdtemp(pattern) != nullptr);
  g_StoreDir = pattern;
  std::atexit(RemoveStore);
  setenv("TV_CERT_STORE_DIR", g_StoreDir.c_str(), 1);

  BIO* bio = BIO_new_mem_buf(kRecipient, -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  Check(key && cert);
  PKCS12* p12 = PKCS12_create(nullptr, nullptr, key, cert, nullptr, -1, -1, 0, -1, 0);
  Check(p12 != nullptr);
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  Check(n > 0 && standin::ImportPfxToSystemStore("MY", der, static_cast<size_t>(n), nullptr));
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  uint8_t out[kPkcs7MaxContent + 8];
  std::memset(out, 0xEE, sizeof(out));
  uint32_t length = kPkcs7MaxContent;
  int result = Pkcs7DecryptEnvelope(data, static_cast<uint32_t>(size), out, &length);
  Check(result == 0 || result == 1);
  Check(result == 0 ? length == kPkcs7MaxContent : length <= kPkcs7MaxContent);
  for (size_t i = kPkcs7MaxContent; i < sizeof(out); ++i) Check(out[i] == 0xEE);
  Check(standin::OpenMessageCount() == 0 && standin::OpenStoreCount() == 0);
  return 0;
}
