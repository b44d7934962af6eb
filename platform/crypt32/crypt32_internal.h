// Shared state of the certificate stand-in: the open stores with their certificate contexts and keys, and the
// open messages. One lock guards all of it; every entry point takes it for the whole call. The state is built on
// first use and never destroyed.
#ifndef TV_PLATFORM_CRYPT32_INTERNAL_H
#define TV_PLATFORM_CRYPT32_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "winapi/crypt.h"

namespace crypt32 {

struct Store;

// One certificate of a store, as its context and the storage that the context's fields point into. The private
// key, when the store holds one for the certificate, is the handle that CryptAcquireCertificatePrivateKey hands
// out; it lives as long as the store.
struct CertEntry {
  CERT_CONTEXT context{};
  CERT_INFO info{};
  std::vector<BYTE> encoded;
  std::deque<std::vector<BYTE>> blobs;
  std::deque<std::string> oids;
  std::vector<CERT_EXTENSION> extensions;
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  ~CertEntry();
};

struct Store {
  std::vector<std::unique_ptr<CertEntry>> certs;
};

struct Message;

struct State {
  std::mutex lock;
  std::set<Store*> stores;
  std::map<const CERT_CONTEXT*, CertEntry*> contexts;
  std::set<Message*> messages;
  // Store files already reported as unusable, each with the state of the file and the reason, so that a file is
  // reported once while it stays as it is.
  std::set<std::string> reported;
};

State& Shared();

// The key behind a handle from CryptAcquireCertificatePrivateKey; null when the handle is not one (the caller
// holds the lock).
EVP_PKEY* KeyOfHandleLocked(HCRYPTPROV handle);

// Loads OpenSSL's "legacy" provider beside "default", once per process, for PFX files and messages that use RC2
// or single DES; a failure is reported on standard error. True when the legacy algorithms are there.
bool LoadLegacyAlgorithms();

// Whether the crypto library's error queue names an algorithm that is not available; empties the queue.
bool TakeUnsupportedAlgorithmError();

// The DER content octets of an encoded element (the part after its tag and length); false when it is not one
// whole element.
bool DerContent(const unsigned char* der, long length, std::vector<BYTE>* content);

// A recipient or signer named by the subject key identifier of its certificate is given in a CERT_INFO as an
// issuer name of one attribute, the key-identifier attribute (1.3.6.1.4.1.311.10.7.1) whose value is the
// identifier as an octet string, and an empty serial number: the DER of that name.
std::vector<BYTE> KeyIdName(const unsigned char* keyId, size_t size);
// The key identifier that an issuer name of that form holds; false for any other name.
bool KeyIdOfName(const BYTE* name, DWORD size, std::vector<BYTE>* keyId);

// How opening a PKCS#12 file went.
enum class PfxResult {
  kOpened,
  kBadData,          // not PKCS#12, or damaged or cut short
  kDamaged,          // what it holds does not match its integrity check, which the password opened
  kDamagedOrSealed,  // its integrity check fails and nothing in it is encrypted: damaged, or another password
  kBadPassword,      // the password is not the file's
  kUnsupported,      // it needs a cipher that is not available
  kTooCostly,        // it asks for more rounds of password hashing than any writer asks
};

// What an opened PKCS#12 file holds: its first key, the certificate that key belongs to, and the other
// certificates in the order of the file. Each is owned here until taken.
struct PfxContents {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* certs = nullptr;
  PfxContents() = default;
  PfxContents(const PfxContents&) = delete;
  PfxContents& operator=(const PfxContents&) = delete;
  ~PfxContents();
};

// Opens a PKCS#12 blob with its password: null or empty tries the absent and the empty password, as writers seal
// a file without one either way. A file with an integrity check (MAC) is checked first; one without is opened
// with the password, which then only what is encrypted can tell wrong. The rounds of password hashing the file
// asks for are counted first; when there are too many, nothing is done and *cost (when given) says why.
PfxResult OpenPfx(const unsigned char* data, size_t size, const char* password, PfxContents* out, std::string* cost);

}  // namespace crypt32

#endif  // TV_PLATFORM_CRYPT32_INTERNAL_H
