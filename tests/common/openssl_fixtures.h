// The certificate fixtures made at build time by OpenSSL's command (tests/common/make_openssl_fixtures.py), and the
// command's answers for them. A test program that includes this is built with tv_use_openssl_fixtures.
#ifndef TESTS_COMMON_OPENSSL_FIXTURES_H
#define TESTS_COMMON_OPENSSL_FIXTURES_H

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tvtest {

// The fixtures' folder; empty where the command was missing at build time (never under CI).
inline std::string OpenSslFixturesDir() { return TV_OPENSSL_FIXTURES_DIR; }

// A fixture's bytes; empty when it cannot be read.
inline std::vector<uint8_t> OpenSslFixture(const std::string& name) {
  std::ifstream file(OpenSslFixturesDir() + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What the command answered when it opened the PFX with the password: "opens", "wrong-password", "refused", or
// "still-working" when it had not finished within half a second.
inline std::string PeerAnswer(const std::string& file, const std::string& password) {
  std::ifstream answers(OpenSslFixturesDir() + "/peer.txt");
  std::string name, pass, answer;
  while (answers >> name >> pass >> answer) {
    if (name == file && pass == (password.empty() ? "(empty)" : password)) return answer;
  }
  return "not asked";
}

// What a PEM fixture holds, read by the reader; null when it cannot be read.
template <typename Read>
auto ReadPemFixture(const char* name, Read read) -> decltype(read(nullptr)) {
  decltype(read(nullptr)) object = nullptr;
  if (FILE* file = std::fopen((OpenSslFixturesDir() + "/" + name).c_str(), "r")) {
    object = read(file);
    std::fclose(file);
  }
  return object;
}

// The fixtures' certificate (cert.pem), or null; the caller frees it.
inline X509* OpenSslFixtureCertificate() {
  return ReadPemFixture("cert.pem", [](FILE* file) { return PEM_read_X509(file, nullptr, nullptr, nullptr); });
}

// The fixtures' key (key.pem), or null; the caller frees it.
inline EVP_PKEY* OpenSslFixtureKey() {
  return ReadPemFixture("key.pem", [](FILE* file) { return PEM_read_PrivateKey(file, nullptr, nullptr, nullptr); });
}

}  // namespace tvtest

// Skips a test where the fixtures could not be made (the openssl command was missing at build time).
#define TV_NEED_OPENSSL_FIXTURES()                                                                             \
  do {                                                                                                         \
    if (tvtest::OpenSslFixturesDir().empty()) GTEST_SKIP() << "the openssl command was missing at build time"; \
  } while (0)

#endif  // TESTS_COMMON_OPENSSL_FIXTURES_H
