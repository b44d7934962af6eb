#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/cms_fixture.h"
#include "common/test_support.h"
#include "made_user.h"
#include "platform_test_util.h"
#include "standin/crypt32.h"
#include "standin/module.h"
#include "winapi/com.h"
#include "winapi/crypt.h"
#include "winapi/error.h"
#include "winapi/module.h"

// The kinds of the files that fsync is asked to sync while a test records them (S_IFREG, S_IFDIR), in order.
namespace {
std::atomic<bool> recordingSyncs{false};
std::mutex syncedLock;
std::vector<mode_t> syncedKinds;
// While set, the first sync of a regular file (a key file written whole, before it takes its name) stops the
// process: it says so with a byte on the first pipe, and goes on once a byte comes on the second.
std::atomic<int> stoppedInSync{-1};
std::atomic<int> goOnAfterSync{-1};
}  // namespace

extern "C" int fsync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  const mode_t kind = fstat(fd, &st) == 0 ? st.st_mode & S_IFMT : 0;
  if (recordingSyncs) {
    std::lock_guard<std::mutex> hold(syncedLock);
    syncedKinds.push_back(kind);
  }
  if (kind == S_IFREG && stoppedInSync >= 0) {
    const char stopped = 1;
    char goOn;
    if (write(stoppedInSync.exchange(-1), &stopped, 1) == 1) (void)!read(goOnAfterSync, &goOn, 1);
  }
  return real(fd);
}

namespace {

using tvtest::CmsIdentity;
using tvtest::EnvelopeFor;
using tvtest::Secret;

class Crypt32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    standin::RegisterCrypt32();
    alice_ = new CmsIdentity("Alice", 0x1234);
    bob_ = new CmsIdentity("Bob", 0x80);  // a serial whose DER carries a sign byte
  }
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
  }
  void TearDown() override {
    EXPECT_EQ(standin::OpenMessageCount(), 0);
    EXPECT_EQ(standin::OpenStoreCount(), 0);
  }

  // A store opened from the identity's PFX.
  static HCERTSTORE PfxStore(const CmsIdentity& id) {
    std::vector<uint8_t> pfx = id.Pfx("secret");
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
    return PFXImportCertStore(&blob, u"secret", CRYPT_EXPORTABLE);
  }

  static HCRYPTMSG Decoded(const std::vector<uint8_t>& message) {
    HCRYPTMSG msg = CryptMsgOpenToDecode(PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
    EXPECT_NE(msg, nullptr);
    EXPECT_TRUE(CryptMsgUpdate(msg, message.data(), static_cast<DWORD>(message.size()), TRUE));
    return msg;
  }

  static CmsIdentity* alice_;
  static CmsIdentity* bob_;
};

CmsIdentity* Crypt32Test::alice_ = nullptr;
CmsIdentity* Crypt32Test::bob_ = nullptr;

TEST_F(Crypt32Test, ModuleExportsTheTenFunctionsByName) {
  HMODULE module = LoadLibraryA("C:\\Windows\\System32\\CRYPT32.DLL");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"CryptMsgOpenToDecode", "CryptMsgUpdate", "CryptMsgGetParam",
                           "CertGetSubjectCertificateFromStore", "CryptAcquireCertificatePrivateKey", "CryptMsgControl",
                           "PFXImportCertStore", "CertOpenSystemStoreA", "CertCloseStore", "CryptMsgClose"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(module, "CertFreeCertificateContext"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Crypt32Test, PfxImportChecksPasswordAndData) {
  std::vector<uint8_t> pfx = alice_->Pfx("right");
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE store = PFXImportCertStore(&blob, u"right", CRYPT_EXPORTABLE);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));

  EXPECT_EQ(PFXImportCertStore(&blob, u"wrong", 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PASSWORD));

  std::vector<uint8_t> garbage(pfx.begin(), pfx.begin() + static_cast<long>(pfx.size() / 2));
  CRYPT_DATA_BLOB half{static_cast<DWORD>(garbage.size()), garbage.data()};
  EXPECT_EQ(PFXImportCertStore(&half, u"right", 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));

  CRYPT_DATA_BLOB empty{0, nullptr};
  EXPECT_EQ(PFXImportCertStore(&empty, u"", 0), nullptr);
  EXPECT_EQ(PFXImportCertStore(&blob, u"right", 0x80000000u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

TEST_F(Crypt32Test, DecryptsForARecipientFoundInTheStore) {
  std::vector<uint8_t> secret = Secret(20);
  HCERTSTORE store = PfxStore(*bob_);
  ASSERT_NE(store, nullptr);
  std::vector<uint8_t> message = EnvelopeFor({alice_, bob_}, secret);
  const int bobIndex = tvtest::RecipientIndex(message, *bob_);
  ASSERT_GE(bobIndex, 0);
  const DWORD bobAt = static_cast<DWORD>(bobIndex);
  HCRYPTMSG msg = Decoded(message);

  DWORD count = 0, size = sizeof(count);
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_RECIPIENT_COUNT_PARAM, 0, &count, &size));
  EXPECT_EQ(count, 2u);

  // Bob's recipient names him: his issuer as DER and his serial 0x80 least significant byte first, with the sign byte.
  DWORD infoSize = 0;
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, bobAt, nullptr, &infoSize));
  std::vector<uint64_t> storage((infoSize + 7) / 8);
  DWORD small = sizeof(CERT_INFO);
  EXPECT_FALSE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, bobAt, storage.data(), &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(small, infoSize);
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, bobAt, storage.data(), &infoSize));
  CERT_INFO* info = reinterpret_cast<CERT_INFO*>(storage.data());
  std::vector<uint8_t> issuer = bob_->IssuerDer();
  ASSERT_EQ(info->Issuer.cbData, issuer.size());
  EXPECT_EQ(std::memcmp(info->Issuer.pbData, issuer.data(), issuer.size()), 0);
  ASSERT_EQ(info->SerialNumber.cbData, 2u);
  EXPECT_EQ(info->SerialNumber.pbData[0], 0x80);
  EXPECT_EQ(info->SerialNumber.pbData[1], 0x00);
  EXPECT_FALSE(CryptMsgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, 2, nullptr, &infoSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_INDEX));

  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, info);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(cert->hCertStore, store);
  EXPECT_EQ(cert->pCertInfo->Subject.cbData, issuer.size());
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  BOOL callerFrees = TRUE;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr, &key, &keySpec,
                                                &callerFrees));
  EXPECT_EQ(keySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
  EXPECT_FALSE(callerFrees);

  DWORD contentSize = 0;
  EXPECT_FALSE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, nullptr, &contentSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_DECRYPTED));

  CMSG_CTRL_DECRYPT_PARA para{};
  para.cbSize = sizeof(para);
  para.hCryptProv = key;
  para.dwKeySpec = keySpec;
  para.dwRecipientIndex = 1 - bobAt;  // Alice's: Bob's key does not open it
  EXPECT_FALSE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  para.dwRecipientIndex = bobAt;
  ASSERT_TRUE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  EXPECT_FALSE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ALREADY_DECRYPTED));

  // Size rules of the content: no buffer asks, a short buffer gets the size and ERROR_MORE_DATA unwritten.
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, nullptr, &contentSize));
  EXPECT_EQ(contentSize, secret.size());
  std::vector<uint8_t> out(32, 0xEE);
  DWORD outSize = 19;
  EXPECT_FALSE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, out.data(), &outSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(outSize, 20u);
  EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE));
  outSize = 32;
  ASSERT_TRUE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, out.data(), &outSize));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + outSize), secret);

  EXPECT_TRUE(CryptMsgClose(msg));
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(Crypt32Test, RefusesWhatItCannotDecode) {
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(8));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DWORD error;
  };
  std::vector<uint8_t> truncated(message.begin(), message.end() - 5);
  std::vector<uint8_t> badTag = message;
  badTag[0] = 0x31;
  std::vector<uint8_t> trailing = message;
  trailing.push_back(0);
  // A data message: the content type id-data with an octet string.
  std::vector<uint8_t> data = {0x30, 0x14, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01,
                               0xA0, 0x07, 0x04, 0x05, 'h',  'e',  'l',  'l',  'o'};
  const Case cases[] = {
      {"empty", {}, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"truncated", truncated, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"bad tag", badTag, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"trailing byte", trailing, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {"data message", data, static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE)},
  };
  for (const Case& c : cases) {
    HCRYPTMSG msg = CryptMsgOpenToDecode(PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_FALSE(CryptMsgUpdate(msg, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), TRUE)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    DWORD count = 0, size = sizeof(count);
    EXPECT_FALSE(CryptMsgGetParam(msg, CMSG_RECIPIENT_COUNT_PARAM, 0, &count, &size)) << c.name;
    EXPECT_TRUE(CryptMsgClose(msg));
  }

  // A message given in pieces is decoded at the final piece.
  HCRYPTMSG msg = CryptMsgOpenToDecode(PKCS_7_ASN_ENCODING, 0, CMSG_ENVELOPED, 0, nullptr, nullptr);
  ASSERT_TRUE(CryptMsgUpdate(msg, message.data(), 10, FALSE));
  ASSERT_TRUE(CryptMsgUpdate(msg, message.data() + 10, static_cast<DWORD>(message.size() - 10), TRUE));
  EXPECT_FALSE(CryptMsgUpdate(msg, message.data(), 1, TRUE));
  EXPECT_FALSE(CryptMsgControl(msg, 0, 99, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_CONTROL_TYPE));
  CMSG_CTRL_DECRYPT_PARA para{};
  para.cbSize = sizeof(para);
  para.hCryptProv = 12345;  // not a key handle
  EXPECT_FALSE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_UID));
  para.cbSize = 16;  // the 32-bit record's size is too small for this one
  EXPECT_FALSE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &para));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  EXPECT_TRUE(CryptMsgClose(msg));

  EXPECT_EQ(CryptMsgOpenToDecode(X509_ASN_ENCODING, 0, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(CryptMsgOpenToDecode(PKCS_7_ASN_ENCODING, 0, CMSG_SIGNED, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(CryptMsgClose(nullptr));
  int local = 0;
  EXPECT_FALSE(CryptMsgClose(&local));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CertCloseStore(&local, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Crypt32Test, FindsNothingForAnotherIssuerOrSerial) {
  HCERTSTORE store = PfxStore(*alice_);
  ASSERT_NE(store, nullptr);
  std::vector<uint8_t> issuer = alice_->IssuerDer();
  BYTE serial[] = {0x34, 0x12, 0x00, 0x00};  // high-order zero bytes do not count
  CERT_INFO id{};
  id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  id.SerialNumber = {sizeof(serial), serial};
  EXPECT_NE(CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id), nullptr);
  serial[0] = 0x35;
  EXPECT_EQ(CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  serial[0] = 0x34;
  issuer.back() ^= 1;
  EXPECT_EQ(CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id), nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

TEST_F(Crypt32Test, SystemStoreIsAFolderOfOwnerOnlyFiles) {
  tvtest::ScopedCertStoreDir dir;
  ASSERT_FALSE(dir.path().empty());
  EXPECT_EQ(standin::SystemStoreDirectory("my"), dir.path() + "/MY");

  // A store that was never written to opens empty.
  HCERTSTORE empty = CertOpenSystemStoreA(0, "MY");
  ASSERT_NE(empty, nullptr);
  std::vector<uint8_t> issuer = alice_->IssuerDer();
  BYTE serial[] = {0x34, 0x12};
  CERT_INFO id{};
  id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  id.SerialNumber = {sizeof(serial), serial};
  EXPECT_EQ(CertGetSubjectCertificateFromStore(empty, X509_ASN_ENCODING, &id), nullptr);
  EXPECT_TRUE(CertCloseStore(empty, 0));

  std::vector<uint8_t> pfx = alice_->Pfx("pw");
  EXPECT_FALSE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "other"));
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw"));
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/MY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Beside the key files, the lock of the store's changes.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/MY")) {
    ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    if (entry.path().filename() == ".lock") continue;
    ++files;
    EXPECT_EQ(entry.path().extension(), ".p12");
  }
  EXPECT_EQ(files, 1);

  HCERTSTORE store = CertOpenSystemStoreA(0, "my");
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id);
  ASSERT_NE(cert, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD key_kind = 0;
  EXPECT_TRUE(CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr, &key, &key_kind, nullptr));
  EXPECT_TRUE(CertCloseStore(store, 0));

  EXPECT_EQ(CertOpenSystemStoreA(0, "../MY"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  EXPECT_EQ(CertOpenSystemStoreA(0, nullptr), nullptr);
}

TEST_F(Crypt32Test, CertificateWithoutKeyHasNoPrivateKey) {
  tvtest::ScopedCertStoreDir dir;
  // A PKCS#12 file with a certificate alone.
  PKCS12* p12 = PKCS12_create("pw", nullptr, nullptr, alice_->cert, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  ASSERT_GT(n, 0);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(n), der};
  HCERTSTORE store = PFXImportCertStore(&blob, u"pw", 0);
  OPENSSL_free(der);
  ASSERT_NE(store, nullptr);
  std::vector<uint8_t> issuer = alice_->IssuerDer();
  BYTE serial[] = {0x34, 0x12};
  CERT_INFO id{};
  id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  id.SerialNumber = {sizeof(serial), serial};
  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id);
  ASSERT_NE(cert, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  EXPECT_FALSE(CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &key, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
}

// The usual Windows export seals the certificates with 40-bit RC2, and older senders seal messages with RC2 or
// single DES: the ciphers of OpenSSL's legacy provider, which the stand-in loads.
TEST_F(Crypt32Test, LegacyPfxExportsAndRc2OrDesMessagesOpen) {
  ASSERT_TRUE(standin::LegacyAlgorithmsLoaded());
  std::vector<uint8_t> pfx = alice_->Pfx("legacy", true);
  ASSERT_TRUE(tvtest::UsesRc2_40(pfx));
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE store = PFXImportCertStore(&blob, u"legacy", CRYPT_EXPORTABLE);
  ASSERT_NE(store, nullptr);
  std::vector<uint8_t> issuer = alice_->IssuerDer();
  BYTE serial[] = {0x34, 0x12};
  CERT_INFO id{};
  id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  id.SerialNumber = {sizeof(serial), serial};
  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id);
  ASSERT_NE(cert, nullptr);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &key, &keySpec, nullptr));
  struct Cipher {
    const char* name;
    const EVP_CIPHER* cipher;
  } const ciphers[] = {{"RC2", EVP_rc2_cbc()}, {"RC2-40", EVP_rc2_40_cbc()}, {"DES", EVP_des_cbc()}};
  for (const Cipher& c : ciphers) {
    std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(20), c.cipher);
    ASSERT_FALSE(message.empty()) << c.name;
    HCRYPTMSG msg = Decoded(message);
    CMSG_CTRL_DECRYPT_PARA decrypt{};
    decrypt.cbSize = sizeof(decrypt);
    decrypt.hCryptProv = key;
    decrypt.dwKeySpec = keySpec;
    decrypt.dwRecipientIndex = 0;
    EXPECT_TRUE(CryptMsgControl(msg, 0, CMSG_CTRL_DECRYPT, &decrypt)) << c.name;
    BYTE content[32];
    DWORD size = sizeof(content);
    EXPECT_TRUE(CryptMsgGetParam(msg, CMSG_CONTENT_PARAM, 0, content, &size)) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(content, content + size), Secret(20)) << c.name;
    EXPECT_TRUE(CryptMsgClose(msg));
  }
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// Without the legacy provider (here: a module folder where it is not), the failure to load it is reported, and a
// PFX that needs it fails with CRYPT_E_UNKNOWN_ALGO rather than as bad data. Run in a fresh process, since the
// provider is loaded once per process; the process's exit code tells both.
void OpenLegacyExportWithoutTheProviderAndExit(const std::string& fixture) {
  setenv("OPENSSL_MODULES", "/nonexistent/ossl-modules", 1);
  const bool loaded = standin::LegacyAlgorithmsLoaded();
  std::ifstream file(fixture, std::ios::binary);
  std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE store = pfx.empty() ? nullptr : PFXImportCertStore(&blob, u"legacy", 0);
  const bool refused = !pfx.empty() && !store && GetLastError() == static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO);
  std::exit(!loaded && refused ? 0 : 1);
}

TEST(Crypt32LegacyAlgorithms, FailureToLoadThemIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string fixture = tvtest::FixturesDir() + "/platform/crypt32_legacy_export.pfx";
  EXPECT_EXIT(OpenLegacyExportWithoutTheProviderAndExit(fixture), ::testing::ExitedWithCode(0),
              "crypt32: OpenSSL's \"legacy\" provider could not be loaded");
}

TEST(Crypt32LegacyAlgorithms, LegacyExportFixtureOpensWithTheProvider) {
  ASSERT_TRUE(standin::LegacyAlgorithmsLoaded());
  std::ifstream file(tvtest::FixturesDir() + "/platform/crypt32_legacy_export.pfx", std::ios::binary);
  std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(tvtest::UsesRc2_40(pfx));
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), pfx.data()};
  HCERTSTORE store = PFXImportCertStore(&blob, u"legacy", 0);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertCloseStore(store, 0));
}

// A key file of a system store is used only when it is its user's alone, as ssh treats private keys.
TEST_F(Crypt32Test, StoreFilesThatOthersCanReadOrAnotherUserOwnsAreRefused) {
  tvtest::ScopedCertStoreDir dir;
  std::vector<uint8_t> pfx = alice_->Pfx("pw");
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw"));
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/MY")) {
    if (entry.path().extension() == ".p12") path = entry.path();
  }
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> issuer = alice_->IssuerDer();
  BYTE serial[] = {0x34, 0x12};
  CERT_INFO id{};
  id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  id.SerialNumber = {sizeof(serial), serial};
  // Opens the store and tells whether Alice's certificate is in it, with what the stand-in reported.
  auto found = [&](std::string* report) {
    ::testing::internal::CaptureStderr();
    HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
    *report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(store, nullptr);
    const bool present = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id) != nullptr;
    CertCloseStore(store, 0);
    return present;
  };
  std::string report;
  for (mode_t mode : {0640, 0604, 0644, 0660}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_FALSE(found(&report)) << std::oct << mode;
    EXPECT_NE(report.find("can be read by its group or by others"), std::string::npos) << report;
    EXPECT_NE(report.find(path), std::string::npos) << report;
    EXPECT_NE(report.find("chmod 600"), std::string::npos) << report;
  }
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_TRUE(found(&report));
  EXPECT_EQ(report, "");
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  EXPECT_TRUE(found(&report));

  // Owned by another user (only a privileged test run can hand the file over).
  if (chown(path.c_str(), 65534, static_cast<gid_t>(-1)) == 0) {
    EXPECT_FALSE(found(&report));
    EXPECT_NE(report.find("belongs to another user"), std::string::npos) << report;
    ASSERT_EQ(chown(path.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(found(&report));
  }
}

// Alice's key alone in the store: its file (as the import writes it) and what the store says when it is opened.
class Crypt32StoreFileTest : public Crypt32Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::vector<uint8_t> pfx = alice_->Pfx("pw");
    ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw"));
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/MY")) {
      if (entry.path().extension() == ".p12") alicePath_ = entry.path();
    }
    ASSERT_FALSE(alicePath_.empty());
    std::ifstream file(alicePath_, std::ios::binary);
    aliceFile_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Opens the store; tells whether Alice's certificate is in it, with what the stand-in reported.
  bool OpenFindsAlice(std::string* report) {
    std::vector<uint8_t> issuer = alice_->IssuerDer();
    BYTE serial[] = {0x34, 0x12};
    CERT_INFO id{};
    id.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
    id.SerialNumber = {sizeof(serial), serial};
    ::testing::internal::CaptureStderr();
    HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
    *report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(store, nullptr);
    const bool present = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &id) != nullptr;
    CertCloseStore(store, 0);
    return present;
  }
  // Writes a file into the store with this mode.
  std::string Put(const std::string& name, const std::string& bytes, mode_t mode) {
    const std::string path = dir_.path() + "/MY/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  tvtest::ScopedCertStoreDir dir_;
  std::string alicePath_;
  std::string aliceFile_;
};

// Others who may change a key file could give the user a key of their choosing: such a file is refused as one
// that others can read is.
TEST_F(Crypt32StoreFileTest, StoreFilesThatOthersCanWriteAreRefused) {
  std::string report;
  for (mode_t mode : {0620, 0602, 0622}) {
    ASSERT_EQ(chmod(alicePath_.c_str(), mode), 0);
    EXPECT_FALSE(OpenFindsAlice(&report)) << std::oct << mode;
    char modeText[8];
    std::snprintf(modeText, sizeof(modeText), "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ("crypt32: store file " + alicePath_ + " can be written by its group or by others (mode " + modeText +
                  "); it is not used: a key file must be writable by its owner alone (chmod 600)\n",
              report);
  }
  ASSERT_EQ(chmod(alicePath_.c_str(), 0600), 0);
  EXPECT_TRUE(OpenFindsAlice(&report));
  EXPECT_EQ(report, "");
}

// Every file of a store that cannot be used is reported with the reason, once while it stays as it is, and the
// usable ones are used.
TEST_F(Crypt32StoreFileTest, UnusableStoreFilesAreEachReportedOnceWithTheReason) {
  std::string random(700, '\0');
  uint32_t x = 12345;
  for (char& c : random) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  std::vector<uint8_t> sealed = bob_->Pfx("secret");
  struct Case {
    std::string name;
    std::string reason;
  } const cases[] = {
      {"cut.p12", "is not a PKCS#12 file, or is damaged or cut short"},
      {"empty.p12", "is empty"},
      {"folder.p12", "is a folder, not a file"},
      {"link.p12", "is a symbolic link: a key file must be a file of its own"},
      {"random.p12", "is not a PKCS#12 file, or is damaged or cut short"},
      {"sealed.p12", "is sealed with a password: a key file holds none (the file's permissions protect it)"},
  };
  Put("cut.p12", aliceFile_.substr(0, aliceFile_.size() / 2), 0600);
  Put("empty.p12", "", 0600);
  ASSERT_EQ(mkdir((dir_.path() + "/MY/folder.p12").c_str(), 0700), 0);
  ASSERT_EQ(symlink(alicePath_.c_str(), (dir_.path() + "/MY/link.p12").c_str()), 0);
  Put("random.p12", random, 0600);
  Put("sealed.p12", std::string(sealed.begin(), sealed.end()), 0600);

  std::string report;
  EXPECT_TRUE(OpenFindsAlice(&report));
  std::string expected;
  for (const Case& c : cases) {
    expected += "crypt32: store file " + dir_.path() + "/MY/" + c.name + " " + c.reason + "; it is not used\n";
  }
  EXPECT_EQ(expected, report);
  EXPECT_TRUE(OpenFindsAlice(&report));
  EXPECT_EQ("", report);

  // A file that changes is judged again.
  Put("empty.p12", "x", 0600);
  EXPECT_TRUE(OpenFindsAlice(&report));
  EXPECT_EQ("crypt32: store file " + dir_.path() + "/MY/empty.p12 is not a PKCS#12 file, or is damaged or cut "
            "short; it is not used\n",
            report);
}

// The pieces of a PKCS#12 file that a damage can hit: the digest of its integrity check (MAC), the encrypted
// certificates and the encrypted (shrouded) key.
enum class PfxPiece { kMac, kCertificates, kKey };

// The bytes of that piece in the file.
std::vector<uint8_t> PieceOf(const std::vector<uint8_t>& file, PfxPiece which) {
  std::vector<uint8_t> bytes;
  const unsigned char* p = file.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
  if (!p12) return bytes;
  auto take = [&bytes](const ASN1_OCTET_STRING* s) {
    if (bytes.empty() && s) bytes.assign(s->data, s->data + s->length);
  };
  if (which == PfxPiece::kMac) {
    const ASN1_OCTET_STRING* digest = nullptr;
    PKCS12_get0_mac(&digest, nullptr, nullptr, nullptr, p12);
    take(digest);
  }
  STACK_OF(PKCS7)* pieces = PKCS12_unpack_authsafes(p12);
  for (int i = 0; which != PfxPiece::kMac && i < sk_PKCS7_num(pieces); ++i) {
    PKCS7* piece = sk_PKCS7_value(pieces, i);
    if (which == PfxPiece::kCertificates && OBJ_obj2nid(piece->type) == NID_pkcs7_encrypted) {
      take(piece->d.encrypted->enc_data->enc_data);
    } else if (which == PfxPiece::kKey && OBJ_obj2nid(piece->type) == NID_pkcs7_data) {
      STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(piece);
      for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        const ASN1_OCTET_STRING* encrypted = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), nullptr, &encrypted);
        take(encrypted);
      }
      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
  }
  sk_PKCS7_pop_free(pieces, PKCS7_free);
  PKCS12_free(p12);
  return bytes;
}

// The file with one byte in the middle of the piece changed; empty when the piece is not found.
std::string DamagedIn(const std::vector<uint8_t>& file, PfxPiece which) {
  const std::vector<uint8_t> piece = PieceOf(file, which);
  auto at = std::search(file.begin(), file.end(), piece.begin(), piece.end());
  if (piece.size() < 4 || at == file.end()) return std::string();
  std::string damaged(file.begin(), file.end());
  damaged[static_cast<size_t>(at - file.begin()) + piece.size() / 2] ^= 0x5A;
  return damaged;
}

// A key file without a password (as a key is exported with an empty one) whose integrity check or contents are
// damaged is said to be damaged, not sealed with a password; a file that is sealed with one still says so.
TEST_F(Crypt32StoreFileTest, DamagedFilesWithoutAPasswordAreSaidToBeDamaged) {
  const std::vector<uint8_t> open = bob_->Pfx("");
  const std::vector<uint8_t> sealed = bob_->Pfx("secret");
  const char kDamaged[] = "is damaged: what it holds does not match its integrity check";
  const char kSealed[] = "is sealed with a password: a key file holds none (the file's permissions protect it)";
  const char kEither[] = "does not match its integrity check: it is damaged, or sealed with a password (a key file "
                         "holds none)";
  // A file that encrypts nothing, checked with a password: only the check could tell it from a damaged one.
  const std::vector<uint8_t> clear = bob_->UnencryptedPfx("secret");
  struct Case {
    std::string name;
    std::string bytes;
    const char* reason;
  } const cases[] = {
      {"certificates.p12", DamagedIn(open, PfxPiece::kCertificates), kDamaged},
      {"key.p12", DamagedIn(open, PfxPiece::kKey), kDamaged},
      {"mac.p12", DamagedIn(open, PfxPiece::kMac), kDamaged},
      {"sealed.p12", std::string(sealed.begin(), sealed.end()), kSealed},
      {"sealed_mac.p12", DamagedIn(sealed, PfxPiece::kMac), kSealed},
      {"unencrypted_sealed.p12", std::string(clear.begin(), clear.end()), kEither},
  };
  std::string expected;
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    Put(c.name, c.bytes, 0600);
    expected += "crypt32: store file " + dir_.path() + "/MY/" + c.name + " " + c.reason + "; it is not used\n";
  }
  std::string report;
  EXPECT_TRUE(OpenFindsAlice(&report));
  EXPECT_EQ(expected, report);

  // Imported with its password, a damaged file is refused as damaged data, not as a wrong password.
  for (PfxPiece piece : {PfxPiece::kMac, PfxPiece::kCertificates}) {
    std::string damaged = DamagedIn(sealed, piece);
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(damaged.size()), reinterpret_cast<BYTE*>(&damaged[0])};
    EXPECT_EQ(PFXImportCertStore(&blob, u"secret", 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  }
}

// The names in the store folder, hidden ones too.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The name of the identity's file in a store: the SHA-1 thumbprint of its certificate.
std::string StoreFileName(const CmsIdentity& id) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(id.cert, EVP_sha1(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name + ".p12";
}

// An imported key file lasts through a power cut: it is synced before it takes its name, and its folder after.
TEST_F(Crypt32StoreFileTest, ImportSyncsTheFileAndThenItsFolder) {
  std::vector<uint8_t> pfx = bob_->Pfx("pw");
  {
    std::lock_guard<std::mutex> hold(syncedLock);
    syncedKinds.clear();
  }
  recordingSyncs = true;
  const bool imported = standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw");
  recordingSyncs = false;
  EXPECT_TRUE(imported);
  std::lock_guard<std::mutex> hold(syncedLock);
  EXPECT_EQ(syncedKinds, (std::vector<mode_t>{S_IFREG, S_IFDIR}));
  EXPECT_EQ(NamesIn(dir_.path() + "/MY"),
            (std::set<std::string>{".lock", StoreFileName(*alice_), StoreFileName(*bob_)}));
}

// An import that cannot be written leaves the store as it was, the key file it would replace included, and
// nothing of the attempt.
TEST_F(Crypt32StoreFileTest, FailedImportLeavesTheStoreAsItWas) {
  const std::string folder = dir_.path() + "/MY";
  const std::string bobName = StoreFileName(*bob_);
  struct Case {
    const char* what;
    const CmsIdentity* id;
    bool nameIsAFolder;  // else the file grows past the size this run may write
  } const cases[] = {
      {"a folder holds the new file's name", bob_, true},
      {"the new file cannot be written whole", bob_, false},
      {"the file replaced cannot be written whole", alice_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nameIsAFolder) {
      ASSERT_EQ(mkdir((folder + "/" + bobName).c_str(), 0700), 0);
      Put(bobName + "/inside", "x", 0600);
    }
    const std::set<std::string> before = NamesIn(folder);
    std::vector<uint8_t> pfx = c.id->Pfx("pw");
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {64, limit.rlim_max};
    void (*signalBefore)(int) = signal(SIGXFSZ, SIG_IGN);
    if (!c.nameIsAFolder) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const bool imported = standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, signalBefore);
    EXPECT_FALSE(imported);
    EXPECT_EQ(NamesIn(folder), before);
    std::ifstream file(alicePath_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), aliceFile_);
    std::string report;
    EXPECT_TRUE(OpenFindsAlice(&report));
    if (c.nameIsAFolder) std::filesystem::remove_all(folder + "/" + bobName);
  }
}

// What the user cannot read is said with the reason: a key file of theirs without read permission, and a store
// folder they cannot open (run as a user without privileges, as the administrator reads anything).
TEST_F(Crypt32StoreFileTest, StoreFilesAndFoldersTheUserCannotReadAreReported) {
  ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(dir_.path()));
  ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(dir_.path() + "/MY"));
  ASSERT_TRUE(tvtest::GiveToUnprivilegedUser(alicePath_));
  ASSERT_EQ(chmod(alicePath_.c_str(), 0), 0);
  auto openStore = [] {
    HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
    return store != nullptr && CertCloseStore(store, 0) ? 0 : 1;
  };
  std::string said;
  int failed = tvtest::RunUnprivileged(openStore, &said);
  TV_REQUIRE_UNPRIVILEGED_USER(failed);
  EXPECT_EQ(0, failed);
  EXPECT_EQ("crypt32: store file " + alicePath_ + " cannot be opened: Permission denied; it is not used\n", said);

  ASSERT_EQ(chmod((dir_.path() + "/MY").c_str(), 0), 0);
  said.clear();
  EXPECT_EQ(0, tvtest::RunUnprivileged(openStore, &said));
  EXPECT_EQ("crypt32: store folder " + dir_.path() + "/MY cannot be read: Permission denied; the store opens empty\n",
            said);
  ASSERT_EQ(chmod((dir_.path() + "/MY").c_str(), 0700), 0);
}

// Whether the store holds the identity's certificate with its key, and what opening it said.
bool StoreHolds(const CmsIdentity& id, std::vector<BYTE> serial, std::string* said) {
  std::vector<uint8_t> issuer = id.IssuerDer();
  CERT_INFO wanted{};
  wanted.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  wanted.SerialNumber = {static_cast<DWORD>(serial.size()), serial.data()};
  ::testing::internal::CaptureStderr();
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  *said = ::testing::internal::GetCapturedStderr();
  if (store == nullptr) return false;
  PCCERT_CONTEXT cert = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &wanted);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  const bool held = cert != nullptr && CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &key, nullptr, nullptr);
  CertCloseStore(store, 0);
  return held;
}

// A run as the administrator that keeps the user's HOME (sudo) imports into the user's store as the user's own run
// would: the folders it makes, the store's lock and the key file are the user's, so the user's own runs go on
// opening the store and importing into it; a key file of the user's that it writes again stays one the user can
// read.
TEST_F(Crypt32Test, AdministratorsImportIntoTheUsersStoreLeavesItTheUsers) {
  tvtest::MadeUser user;
  TV_REQUIRE_MADE_USER(user);
  tvtest::TempDir base;
  ASSERT_FALSE(base.path().empty());
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  const std::string home = base.path() + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_TRUE(user.Give(home));
  // A run with the user's home, as the administrator (without a user) or as the user.
  auto run = [&](const tvtest::MadeUser* as, const std::function<int()>& body, std::string* said) {
    auto inHome = [&] {
      unsetenv("TV_CERT_STORE_DIR");
      unsetenv("XDG_CONFIG_HOME");
      setenv("HOME", home.c_str(), 1);
      return body();
    };
    return as != nullptr ? tvtest::RunAs(*as, inHome, said) : tvtest::RunInChild(inHome, said);
  };
  auto import = [](const CmsIdentity& id) {
    return [&id] {
      std::vector<uint8_t> pfx = id.Pfx("pw");
      return standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw") ? 0 : 1;
    };
  };
  auto holds = [](const CmsIdentity& id, std::vector<BYTE> serial) {
    return [&id, serial] {
      std::string report;
      const bool held = StoreHolds(id, serial, &report);
      std::fputs(report.c_str(), stderr);
      return held ? 0 : 1;
    };
  };
  const std::string store = home + "/.config/tavrin/certificates/MY";
  std::string said;
  ASSERT_EQ(run(nullptr, import(*alice_), &said), 0) << said;
  for (const std::string& made : {home + "/.config", home + "/.config/tavrin", home + "/.config/tavrin/certificates",
                                  store, store + "/.lock", store + "/" + StoreFileName(*alice_)}) {
    struct stat st;
    ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, user.uid()) << made;
    EXPECT_EQ(st.st_gid, user.gid()) << made;
    EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << made;
  }
  said.clear();
  EXPECT_EQ(run(&user, holds(*alice_, {0x34, 0x12}), &said), 0);
  EXPECT_EQ(said, "");
  EXPECT_EQ(run(&user, import(*bob_), &said), 0);
  EXPECT_EQ(said, "");

  // The user's own key file written again by the administrator.
  ASSERT_EQ(run(nullptr, import(*bob_), &said), 0) << said;
  struct stat st;
  ASSERT_EQ(stat((store + "/" + StoreFileName(*bob_)).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user.uid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(run(&user, holds(*bob_, {0x80}), &said), 0);
  EXPECT_EQ(said, "");
}

// An import stopped as it syncs its new key file, before the file takes its name, and then killed (as 40 to 200
// imports killed at random moments were), leaves its temporary file: a whole PKCS#12 with the key in the clear.
// The next opening of the store, or the next import, removes it. While an import is still writing, its temporary
// file stays, and the import ends as it would have.
TEST_F(Crypt32StoreFileTest, LeftoversOfKilledImportsAreRemovedAndRunningOnesKept) {
  const std::string folder = dir_.path() + "/MY";
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(folder)) {
      if (name[0] == '.' && name != ".lock") names.push_back(name);
    }
    return names;
  };
  // An import of Bob's key in a child process, which stops in the sync of its temporary file: the child, and the
  // pipe that lets it go on.
  struct Stopped {
    std::unique_ptr<tvtest::StartedChild> child;
    int goOn = -1;
  };
  auto importStopped = [&](Stopped* stopped) {
    int said[2], goOn[2];
    ASSERT_EQ(pipe(said), 0);
    ASSERT_EQ(pipe(goOn), 0);
    stopped->child.reset(new tvtest::StartedChild(nullptr, [&] {
      close(said[0]);
      close(goOn[1]);
      stoppedInSync = said[1];
      goOnAfterSync = goOn[0];
      std::vector<uint8_t> pfx = bob_->Pfx("pw");
      return standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw") ? 0 : 1;
    }));
    close(said[1]);
    close(goOn[0]);
    stopped->goOn = goOn[1];
    stopped->child->Go();
    char byte;
    EXPECT_EQ(read(said[0], &byte, 1), 1);
    close(said[0]);
  };

  std::string report;
  for (bool nextIsAnImport : {false, true}) {
    SCOPED_TRACE(nextIsAnImport ? "the next import" : "the next opening");
    Stopped stopped;
    importStopped(&stopped);
    ASSERT_EQ(temporaries().size(), 1u);
    // The store opened meanwhile leaves the temporary file of the running import.
    EXPECT_TRUE(OpenFindsAlice(&report));
    EXPECT_EQ(temporaries().size(), 1u);
    stopped.child->Kill();
    close(stopped.goOn);
    ASSERT_EQ(temporaries().size(), 1u);
    if (nextIsAnImport) {
      std::vector<uint8_t> pfx = alice_->Pfx("pw");
      EXPECT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw"));
    } else {
      EXPECT_TRUE(OpenFindsAlice(&report));
      EXPECT_EQ(report, "");
    }
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{".lock", StoreFileName(*alice_)}));
  }

  Stopped running;
  importStopped(&running);
  EXPECT_TRUE(OpenFindsAlice(&report));
  EXPECT_EQ(temporaries().size(), 1u);
  const char goOn = 1;
  ASSERT_EQ(write(running.goOn, &goOn, 1), 1);
  close(running.goOn);
  std::string said;
  EXPECT_EQ(running.child->Wait(&said), 0) << said;
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{".lock", StoreFileName(*alice_), StoreFileName(*bob_)}));
}

// What a child process answers when the machine lets it have no mount namespace of its own.
constexpr int kNoMounts = 122;

// Runs an import of Bob's key in a child process whose store folder is on a small file system of its own (tmpfs),
// made full or read-only before the import; answers 0 when the import failed with that last error, with what the
// child said.
int ImportOnAFileSystemOfItsOwn(const std::string& mountPoint, bool full, DWORD expected, std::string* said,
                                const CmsIdentity& bob) {
  return tvtest::RunInChild(
      [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tvstore", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
          return kNoMounts;
        }
        if (mkdir((mountPoint + "/MY").c_str(), 0700) != 0) return 2;
        if (full) {
          const int filler = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
          const std::string block(4096, 'x');
          while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
          }
          if (filler >= 0) close(filler);
        } else if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
          return 3;
        }
        setenv("TV_CERT_STORE_DIR", mountPoint.c_str(), 1);
        std::vector<uint8_t> pfx = bob.Pfx("pw");
        SetLastError(0);
        const bool imported = standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw");
        return !imported && GetLastError() == expected ? 0 : 1;
      },
      said);
}

// A failed import says why, naming the key file it would have written and the cause, as the registry does, and sets
// the last error: a password that does not open the PFX, what is no PKCS#12, a full disk, a read-only disk, and a
// store folder that the user cannot enter.
TEST_F(Crypt32StoreFileTest, FailedImportsSayWhyAndSetTheLastError) {
  struct Refused {
    const char* what;
    std::vector<uint8_t> pfx;
    const char* password;
    std::string said;
    DWORD error;
  } const refused[] = {
      {"a wrong password", bob_->Pfx("pw"), "wrong",
       "crypt32: cannot import into the store MY: the PFX does not open with the password given\n",
       static_cast<DWORD>(ERROR_INVALID_PASSWORD)},
      {"no PKCS#12", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'P', 'F', 'X'}, "pw",
       "crypt32: cannot import into the store MY: the PFX is not PKCS#12, or is damaged or cut short\n",
       static_cast<DWORD>(NTE_BAD_DATA)},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(standin::ImportPfxToSystemStore("MY", c.pfx.data(), c.pfx.size(), c.password));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(GetLastError(), c.error);
  }

  const std::string bobFile = "/MY/" + StoreFileName(*bob_);
  const std::string mountPoint = dir_.path() + "/mounted";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  std::string said;
  int result = ImportOnAFileSystemOfItsOwn(mountPoint, true, static_cast<DWORD>(ERROR_DISK_FULL), &said, *bob_);
  if (result == kNoMounts && !tvtest::UnderCI()) {
    std::printf("not run on a full and a read-only disk: this machine lets no process mount a file system\n");
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(said, "crypt32: cannot import into " + mountPoint + bobFile + ": No space left on device\n");
    said.clear();
    result = ImportOnAFileSystemOfItsOwn(mountPoint, false, static_cast<DWORD>(ERROR_WRITE_PROTECT), &said, *bob_);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(said, "crypt32: cannot import into " + mountPoint + bobFile +
                        ": its lock cannot be made: Read-only file system\n");
  }

  // The folder of the stores closed to everyone (the administrator, who enters any folder, runs as a user without
  // privileges for it).
  ASSERT_EQ(chmod(dir_.path().c_str(), 0), 0);
  said.clear();
  result = tvtest::RunUnprivileged(
      [&] {
        std::vector<uint8_t> pfx = bob_->Pfx("pw");
        SetLastError(0);
        const bool imported = standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw");
        return !imported && GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED) ? 0 : 1;
      },
      &said);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0700), 0);
  TV_REQUIRE_UNPRIVILEGED_USER(result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(said, "crypt32: cannot import into " + dir_.path() + bobFile +
                      ": its folder cannot be made: Permission denied\n");
}

}  // namespace
