// Certificate stores: PFX blobs opened with their password, the user's system stores (folders of PKCS#12 files
// without a password, see standin/crypt32.h), finding a certificate by issuer and serial number, and taking its
// private key. A store has no certificate function to release a context: every context it hands out stays valid
// until the store is closed, whatever the close flags.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crypt32_internal.h"
#include "errno_error.h"
#include "file_replace.h"
#include "folder_lock.h"
#include "folder_user.h"
#include "standin/crypt32.h"
#include "user_folders.h"
#include "winapi/com.h"
#include "winapi/error.h"

namespace crypt32 {

namespace {

// A store file larger than this is not a key and its certificate: it is skipped rather than read.
constexpr size_t kStoreFileLimit = 1u << 20;

// Seconds between 1601-01-01 (FILETIME's start) and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

void Wipe(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(&(*s)[0], s->size());
  s->clear();
}

void Wipe(std::vector<unsigned char>* v) {
  if (!v->empty()) OPENSSL_cleanse(v->data(), v->size());
  v->clear();
}

// UTF-8 form of a password. The text is written into storage sized once for the longest result, so that no
// reallocation leaves a copy of the secret behind; the caller wipes the result.
std::string PasswordToUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  size_t units = 0;
  while (text[units]) ++units;
  out.assign(units * 3, '\0');  // a unit gives at most 3 bytes, a surrogate pair 4
  size_t at = 0;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out[at++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[at++] = static_cast<char>(0xC0 | (c >> 6));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[at++] = static_cast<char>(0xE0 | (c >> 12));
      out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[at++] = static_cast<char>(0xF0 | (c >> 18));
      out[at++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(at);  // shrinking keeps the storage in place
  return out;
}

BYTE* KeepBlob(CertEntry* e, const unsigned char* data, size_t size) {
  e->blobs.emplace_back(data, data + size);
  return e->blobs.back().empty() ? nullptr : e->blobs.back().data();
}

void SetBlob(CertEntry* e, CRYPT_INTEGER_BLOB* blob, const unsigned char* data, size_t size) {
  blob->pbData = KeepBlob(e, data, size);
  blob->cbData = static_cast<DWORD>(size);
}

LPSTR KeepOid(CertEntry* e, const ASN1_OBJECT* object) {
  char text[128];
  int n = OBJ_obj2txt(text, sizeof(text), object, 1);
  e->oids.emplace_back(n > 0 && n < static_cast<int>(sizeof(text)) ? text : "");
  return &e->oids.back()[0];
}

// An algorithm's parameters as the DER of the ASN.1 value (empty when absent).
void SetAlgorithm(CertEntry* e, CRYPT_ALGORITHM_IDENTIFIER* out, const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(&object, &type, &value, algorithm);
  out->pszObjId = KeepOid(e, object);
  if (type == V_ASN1_UNDEF) return;
  ASN1_TYPE* parameter = ASN1_TYPE_new();
  if (!parameter) return;
  if (ASN1_TYPE_set1(parameter, type, value)) {
    unsigned char* der = nullptr;
    int n = i2d_ASN1_TYPE(parameter, &der);
    if (n > 0) SetBlob(e, &out->Parameters, der, static_cast<size_t>(n));
    OPENSSL_free(der);
  }
  ASN1_TYPE_free(parameter);
}

FILETIME FileTimeOf(const ASN1_TIME* time) {
  FILETIME ft{};
  struct tm tm {};
  if (!time || !ASN1_TIME_to_tm(time, &tm)) return ft;
  int64_t seconds = static_cast<int64_t>(timegm(&tm)) + kFileTimeEpochSeconds;
  if (seconds < 0) return ft;
  uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000u;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

void SetBits(CertEntry* e, CRYPT_BIT_BLOB* out, const ASN1_BIT_STRING* bits) {
  if (!bits) return;
  out->pbData = KeepBlob(e, ASN1_STRING_get0_data(bits), static_cast<size_t>(ASN1_STRING_length(bits)));
  out->cbData = static_cast<DWORD>(ASN1_STRING_length(bits));
  out->cUnusedBits = 0;
}

// Fills the context and its CERT_INFO from the certificate (which the entry takes over). False when the
// certificate cannot be encoded.
bool FillEntry(CertEntry* e, X509* cert, Store* store) {
  e->cert = cert;
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  if (n <= 0) return false;
  e->encoded.assign(der, der + n);
  OPENSSL_free(der);

  CERT_INFO& info = e->info;
  info.dwVersion = static_cast<DWORD>(X509_get_version(cert));

  // Serial numbers are kept least significant byte first, as the DER content octets reversed.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  unsigned char* serialDer = nullptr;
  int serialLength = i2d_ASN1_INTEGER(serial, &serialDer);
  std::vector<BYTE> serialBytes;
  if (serialLength > 0) DerContent(serialDer, serialLength, &serialBytes);
  OPENSSL_free(serialDer);
  std::vector<BYTE> reversed(serialBytes.rbegin(), serialBytes.rend());
  SetBlob(e, &info.SerialNumber, reversed.data(), reversed.size());

  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* signatureAlgorithm = nullptr;
  X509_get0_signature(&signature, &signatureAlgorithm, cert);
  if (signatureAlgorithm) SetAlgorithm(e, &info.SignatureAlgorithm, signatureAlgorithm);

  for (int which = 0; which < 2; ++which) {
    const X509_NAME* name = which == 0 ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
    unsigned char* nameDer = nullptr;
    int nameLength = i2d_X509_NAME(name, &nameDer);
    if (nameLength > 0)
      SetBlob(e, which == 0 ? &info.Issuer : &info.Subject, nameDer, static_cast<size_t>(nameLength));
    OPENSSL_free(nameDer);
  }
  info.NotBefore = FileTimeOf(X509_get0_notBefore(cert));
  info.NotAfter = FileTimeOf(X509_get0_notAfter(cert));

  X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(cert);
  const unsigned char* keyBytes = nullptr;
  int keyLength = 0;
  X509_ALGOR* keyAlgorithm = nullptr;
  if (publicKey && X509_PUBKEY_get0_param(nullptr, &keyBytes, &keyLength, &keyAlgorithm, publicKey)) {
    if (keyAlgorithm) SetAlgorithm(e, &info.SubjectPublicKeyInfo.Algorithm, keyAlgorithm);
    info.SubjectPublicKeyInfo.PublicKey.pbData = KeepBlob(e, keyBytes, static_cast<size_t>(keyLength));
    info.SubjectPublicKeyInfo.PublicKey.cbData = static_cast<DWORD>(keyLength);
  }

  const ASN1_BIT_STRING* issuerUid = nullptr;
  const ASN1_BIT_STRING* subjectUid = nullptr;
  X509_get0_uids(cert, &issuerUid, &subjectUid);
  SetBits(e, &info.IssuerUniqueId, issuerUid);
  SetBits(e, &info.SubjectUniqueId, subjectUid);

  int extensionCount = X509_get_ext_count(cert);
  for (int i = 0; i < extensionCount; ++i) {
    X509_EXTENSION* extension = X509_get_ext(cert, i);
    CERT_EXTENSION out{};
    out.pszObjId = KeepOid(e, X509_EXTENSION_get_object(extension));
    out.fCritical = X509_EXTENSION_get_critical(extension) ? TRUE : FALSE;
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    SetBlob(e, &out.Value, ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
    e->extensions.push_back(out);
  }
  info.cExtension = static_cast<DWORD>(e->extensions.size());
  info.rgExtension = e->extensions.empty() ? nullptr : e->extensions.data();

  e->context.dwCertEncodingType = X509_ASN_ENCODING;
  e->context.pbCertEncoded = e->encoded.data();
  e->context.cbCertEncoded = static_cast<DWORD>(e->encoded.size());
  e->context.pCertInfo = &e->info;
  e->context.hCertStore = store;
  return true;
}

// Adds the certificate (taken over; freed on failure) and its key (taken over; may be null) to the store.
void AddCertificate(Store* store, X509* cert, EVP_PKEY* key) {
  std::unique_ptr<CertEntry> entry(new CertEntry);
  entry->key = key;
  if (!FillEntry(entry.get(), cert, store)) return;
  store->certs.push_back(std::move(entry));
}

// Opens a PKCS#12 blob into the store: its key with the certificate that belongs to it, and the other
// certificates without a key. A null password tries the empty and the absent password, as an empty one does. When
// the file asks for too much work, *cost (when given) says why.
PfxResult LoadPfx(Store* store, const unsigned char* data, size_t size, const char* password,
                  std::string* cost = nullptr) {
  PfxContents contents;
  const PfxResult result = OpenPfx(data, size, password, &contents, cost);
  if (result != PfxResult::kOpened) return result;
  if (contents.cert) {
    AddCertificate(store, contents.cert, contents.key);
    contents.cert = nullptr;
    contents.key = nullptr;
  }
  while (contents.certs && sk_X509_num(contents.certs) > 0)
    AddCertificate(store, sk_X509_shift(contents.certs), nullptr);
  return PfxResult::kOpened;
}

// A store name is a short word of letters, digits, '_' and '-', matched without regard to case.
bool NormalStoreName(const char* name, std::string* out) {
  if (!name || !*name) return false;
  out->clear();
  for (const char* c = name; *c; ++c) {
    char ch = *c;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-')) return false;
    if (out->size() >= 64) return false;
    *out += ch;
  }
  return true;
}

// A key file is used only when it is its user's alone: owned by the user, and neither readable nor writable by the
// file's group or by others. Anything else is refused with the reason, and how to put it right in *remedy; false
// when it is the user's alone.
bool NotPrivateToTheUser(const struct stat& st, std::string* reason, std::string* remedy) {
  char text[96];
  const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
  if (st.st_uid != standin_internal::FileUser()) {
    std::snprintf(text, sizeof(text), "belongs to another user (uid %u)", static_cast<unsigned>(st.st_uid));
  } else if (st.st_mode & (S_IRGRP | S_IROTH)) {
    std::snprintf(text, sizeof(text), "can be read by its group or by others (mode %04o)", mode);
    *remedy = "a key file must be readable by its owner alone (chmod 600)";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    std::snprintf(text, sizeof(text), "can be written by its group or by others (mode %04o)", mode);
    *remedy = "a key file must be writable by its owner alone (chmod 600)";
  } else {
    return false;
  }
  *reason = text;
  return true;
}

// Reads the store file of that name in the store folder (opened as folder, as it was listed); false with the reason
// in *reason (and how to put it right in *remedy, where that is not plain) when it cannot be used. *state
// identifies the file as it is now, so that a report about it is not repeated while it stays as it is.
bool ReadStoreFile(int folder, const std::string& name, std::vector<unsigned char>* out, std::string* reason,
                   std::string* remedy, std::string* state) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *reason = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  *state = std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(st.st_mode) + ':' + std::to_string(st.st_uid);
  if (S_ISLNK(st.st_mode)) {
    *reason = "is a symbolic link: a key file must be a file of its own";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = "is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "is not a regular file";
    return false;
  }
  int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *reason = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    *reason = "changed while it was opened";
  } else if (st.st_size == 0) {
    ok = false;
    *reason = "is empty";
  } else if (static_cast<uint64_t>(st.st_size) > kStoreFileLimit) {
    ok = false;
    *reason = "is larger than 1 MiB, more than a key and its certificates";
  } else if (NotPrivateToTheUser(st, reason, remedy)) {
    ok = false;
  }
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
      ssize_t n = read(fd, out->data() + done, out->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) *reason = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == out->size();
    if (!ok) {
      if (reason->empty()) *reason = "became shorter while it was read";
      Wipe(out);
    }
  }
  close(fd);
  return ok;
}

// Why a store file's content cannot be used, in words.
const char* DescribePfxProblem(PfxResult result) {
  switch (result) {
    case PfxResult::kBadPassword:
      return "is sealed with a password: a key file holds none (the file's permissions protect it)";
    case PfxResult::kDamaged:
      return "is damaged: what it holds does not match its integrity check";
    case PfxResult::kDamagedOrSealed:
      return "does not match its integrity check: it is damaged, or sealed with a password (a key file holds none)";
    case PfxResult::kUnsupported:
      return "needs a cipher that is not available (OpenSSL's \"legacy\" provider)";
    case PfxResult::kTooCostly:
      return "asks for too much work";
    default:
      return "is not a PKCS#12 file, or is damaged or cut short";
  }
}

// Key files are written through temporary files named "." + the file's name + this mark + six letters or digits.
const char kTemporaryMark[] = ".new-";

// A store folder opened for the lock of its changes, so that its files are reached in that same folder whatever
// its path names meanwhile; closed at destruction.
struct StoreFolder {
  standin_internal::LockedFolder locked;

  StoreFolder() = default;
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;
  ~StoreFolder() {
    if (locked.fd >= 0) close(locked.fd);
  }
  // Opens the folder at path, reached as the folder fd (opened as a place to reach files in) when one is given;
  // false with errno set when it cannot.
  bool Open(const std::string& path, int fd = -1) {
    locked.fd = fd >= 0 ? openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (locked.fd < 0 || fstat(locked.fd, &locked.st) != 0) return false;
    locked.path = path;
    locked.speaker = "crypt32";
    locked.guarded = "the certificate store";
    locked.mark = kTemporaryMark;
    return true;
  }
};

// Writes a store file whole into the folder (made when missing) under a hidden temporary name and renames it
// into place, the file and then the folder synced, so that neither a failure nor a power cut leaves a store file
// short or empty: the folder holds the old file or the new one. The write is made under the store's lock, which
// first clears away what writes cut short left. The file is readable and writable by its maker alone; a run as the
// administrator in a user's folder (sudo keeping HOME) makes everything there acting as that user, so that a user's
// store holds nothing that the user cannot read, and nothing that the user could not have put there. False with the
// reason and errno set when it cannot be written.
bool WriteStoreFile(const std::string& folder, const std::string& name, const std::string& bytes, std::string* reason) {
  const standin_internal::FolderUser user(folder, 0700);
  if (!user.ok()) {
    *reason = user.reason();
    errno = EPERM;
    return false;
  }
  if (user.folder() < 0) {
    const int error = user.error();
    *reason = std::string("its folder cannot be made: ") + std::strerror(error);
    errno = error;
    return false;
  }
  StoreFolder store;
  if (!store.Open(folder, user.folder())) {
    const int error = errno;
    *reason = std::string("its folder cannot be opened: ") + std::strerror(error);
    errno = error;
    return false;
  }
  const int lock = standin_internal::TakeFolderLock(store.locked, true, reason);
  if (lock < 0) return false;
  standin_internal::RemoveInterruptedWrites(store.locked, true);
  standin_internal::ReplaceOptions how;
  how.folder = store.locked.fd;
  how.temporaryMark = kTemporaryMark;
  how.syncFolder = true;
  const bool ok = standin_internal::ReplaceFile(name, bytes, reason, how);
  const int error = errno;
  standin_internal::ReleaseFolderLock(lock);
  errno = error;
  return ok;
}

// Removes what imports cut short left in the store folder (reached as the folder fd), unless another process is
// writing it now.
void ClearInterruptedImports(const std::string& folder, int fd) {
  StoreFolder store;
  if (store.Open(folder, fd)) standin_internal::RemoveInterruptedWrites(store.locked);
}

// Opens the store folder (reached as the folder fd, or not there: error says why) for listing; null with errno set
// when it cannot.
DIR* ListStoreFolder(int fd, int error) {
  const int listed = fd >= 0 ? openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) errno = error;
  if (listed < 0) return nullptr;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    const int failure = errno;
    close(listed);
    errno = failure;
  }
  return dir;
}

// The error that a PFX which does not open gives.
DWORD PfxError(PfxResult result) {
  // A file whose check fails and that encrypts nothing was, as likely as not, checked with another password.
  if (result == PfxResult::kBadPassword || result == PfxResult::kDamagedOrSealed) {
    return static_cast<DWORD>(ERROR_INVALID_PASSWORD);
  }
  return result == PfxResult::kUnsupported ? static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO)
                                           : static_cast<DWORD>(NTE_BAD_DATA);
}

// Why a PFX does not open, in words, for the report of a failed import.
const char* DescribePfxImportProblem(PfxResult result) {
  switch (result) {
    case PfxResult::kBadPassword:
    case PfxResult::kDamagedOrSealed:
      return "the PFX does not open with the password given";
    case PfxResult::kDamaged:
      return "the PFX is damaged: what it holds does not match its integrity check";
    case PfxResult::kUnsupported:
      return "the PFX needs a cipher that is not available (OpenSSL's \"legacy\" provider)";
    case PfxResult::kTooCostly:
      return "the PFX asks for too much work";
    default:
      return "the PFX is not PKCS#12, or is damaged or cut short";
  }
}

// Says on standard error why an import into a store (or its file) failed, and sets the last error.
bool ImportFails(const std::string& into, const std::string& reason, DWORD error) {
  std::fprintf(stderr, "crypt32: cannot import into %s: %s\n", into.c_str(), reason.c_str());
  SetLastError(error);
  return false;
}

void PublishLocked(State& s, Store* store) {
  for (const auto& e : store->certs) s.contexts[&e->context] = e.get();
}

}  // namespace

CertEntry::~CertEntry() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

State& Shared() {
  static State* state = new State;
  return *state;
}

EVP_PKEY* KeyOfHandleLocked(HCRYPTPROV handle) {
  State& s = Shared();
  auto found = s.contexts.find(reinterpret_cast<const CERT_CONTEXT*>(handle));
  return found == s.contexts.end() ? nullptr : found->second->key;
}

bool DerContent(const unsigned char* der, long length, std::vector<BYTE>* content) {
  const unsigned char* p = der;
  long contentLength = 0;
  int tag = 0, cls = 0;
  int r = ASN1_get_object(&p, &contentLength, &tag, &cls, length);
  if (r & 0x80) return false;
  if (p + contentLength != der + length) return false;
  content->assign(p, p + contentLength);
  return true;
}

}  // namespace crypt32

using namespace crypt32;

HCERTSTORE WINAPI PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, DWORD dwFlags) {
  const DWORD known = CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_MACHINE_KEYSET | CRYPT_USER_KEYSET |
                      PKCS12_NO_PERSIST_KEY;
  if (!pPFX || (!pPFX->pbData && pPFX->cbData) || (dwFlags & ~known)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  if (pPFX->cbData == 0) {
    SetLastError(static_cast<DWORD>(NTE_BAD_DATA));
    return nullptr;
  }
  std::string password = PasswordToUtf8(szPassword);
  std::unique_ptr<Store> store(new Store);
  PfxResult result = LoadPfx(store.get(), pPFX->pbData, pPFX->cbData, szPassword ? password.c_str() : nullptr);
  Wipe(&password);
  if (result != PfxResult::kOpened) {
    SetLastError(PfxError(result));
    return nullptr;
  }
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.stores.insert(store.get());
  PublishLocked(s, store.get());
  return store.release();
}

HCERTSTORE WINAPI CertOpenSystemStoreA(HCRYPTPROV_LEGACY hProv, LPCSTR szSubsystemProtocol) {
  (void)hProv;
  std::string name;
  if (!NormalStoreName(szSubsystemProtocol, &name)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  // A store that was never written to is an empty store, as a new system store is.
  std::unique_ptr<Store> store(new Store);
  std::string folder = standin::SystemStoreDirectory(name.c_str());
  // Each file that cannot be used is reported with the reason: its state and the report.
  std::vector<std::pair<std::string, std::string>> problems;
  // The store is read as the user whose folder it is.
  const standin_internal::FolderUser user(folder);
  if (!folder.empty() && user.ok() && user.folder() >= 0) ClearInterruptedImports(folder, user.folder());
  DIR* dir = folder.empty() || !user.ok() ? nullptr : ListStoreFolder(user.folder(), user.error());
  if (!user.ok()) {
    problems.emplace_back(
        folder, "crypt32: store folder " + folder + " is not read: " + user.reason() + "; the store opens empty\n");
  } else if (dir) {
    std::vector<std::string> files;
    while (struct dirent* d = readdir(dir))
      if (d->d_name[0] != '.') files.push_back(d->d_name);
    std::sort(files.begin(), files.end());
    // Each file is read in the folder that was listed.
    for (const std::string& file : files) {
      const std::string path = folder + "/" + file;
      std::vector<unsigned char> bytes;
      std::string reason;
      std::string remedy;
      std::string state;
      if (ReadStoreFile(dirfd(dir), file, &bytes, &reason, &remedy, &state)) {
        std::string cost;
        PfxResult result = LoadPfx(store.get(), bytes.data(), bytes.size(), nullptr, &cost);
        Wipe(&bytes);
        if (result != PfxResult::kOpened) reason = DescribePfxProblem(result) + (cost.empty() ? "" : ": " + cost);
      }
      if (reason.empty()) continue;
      problems.emplace_back(path + '|' + state, "crypt32: store file " + path + " " + reason + "; it is not used" +
                                                    (remedy.empty() ? "" : ": " + remedy) + "\n");
    }
    closedir(dir);
  } else if (!folder.empty() && errno != ENOENT) {
    problems.emplace_back(folder, "crypt32: store folder " + folder + " cannot be read: " + std::strerror(errno) +
                                      "; the store opens empty\n");
  }
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  for (const auto& problem : problems) {
    if (s.reported.insert(problem.first + '\n' + problem.second).second) std::fputs(problem.second.c_str(), stderr);
  }
  Store* opened = store.release();
  s.stores.insert(opened);
  PublishLocked(s, opened);
  return opened;
}

BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
  if (!hCertStore) return TRUE;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Store* store = static_cast<Store*>(hCertStore);
  if (s.stores.erase(store) == 0) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  for (const auto& e : store->certs) s.contexts.erase(&e->context);
  delete store;
  (void)dwFlags;
  return TRUE;
}

PCCERT_CONTEXT WINAPI CertGetSubjectCertificateFromStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                                         PCERT_INFO pCertId) {
  if (!hCertStore || !pCertId || !(dwCertEncodingType & X509_ASN_ENCODING)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Store* store = static_cast<Store*>(hCertStore);
  if (!s.stores.count(store)) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return nullptr;
  }
  // Serial numbers compare as integers: high-order zero bytes (the last ones here) do not count.
  auto significant = [](const CRYPT_INTEGER_BLOB& b) {
    DWORD n = b.pbData ? b.cbData : 0;
    while (n > 1 && b.pbData[n - 1] == 0) --n;
    return n;
  };
  const DWORD wantedSerial = significant(pCertId->SerialNumber);
  // A certificate named by its subject key identifier instead.
  std::vector<BYTE> keyId;
  if (KeyIdOfName(pCertId->Issuer.pbData, pCertId->Issuer.cbData, &keyId)) {
    for (const auto& e : store->certs) {
      const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(e->cert);
      if (own && static_cast<size_t>(ASN1_STRING_length(own)) == keyId.size() &&
          std::equal(keyId.begin(), keyId.end(), ASN1_STRING_get0_data(own)))
        return &e->context;
    }
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return nullptr;
  }
  for (const auto& e : store->certs) {
    const CERT_INFO& info = e->info;
    if (info.Issuer.cbData != pCertId->Issuer.cbData || !pCertId->Issuer.pbData ||
        std::memcmp(info.Issuer.pbData, pCertId->Issuer.pbData, info.Issuer.cbData) != 0)
      continue;
    if (significant(info.SerialNumber) != wantedSerial ||
        (wantedSerial && std::memcmp(info.SerialNumber.pbData, pCertId->SerialNumber.pbData, wantedSerial) != 0))
      continue;
    return &e->context;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return nullptr;
}

BOOL WINAPI CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags, void* pvParameters,
                                              HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* phCryptProvOrNCryptKey,
                                              DWORD* pdwKeySpec, BOOL* pfCallerFreeProvOrNCryptKey) {
  const DWORD known = CRYPT_ACQUIRE_CACHE_FLAG | CRYPT_ACQUIRE_USE_PROV_INFO_FLAG | CRYPT_ACQUIRE_COMPARE_KEY_FLAG |
                      CRYPT_ACQUIRE_NO_HEALING | CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG |
                      CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG | CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG;
  if (!pCert || !phCryptProvOrNCryptKey || pvParameters || (dwFlags & ~known)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  auto found = s.contexts.find(pCert);
  if (found == s.contexts.end()) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return FALSE;
  }
  CertEntry* e = found->second;
  if (!e->key) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    return FALSE;
  }
  if ((dwFlags & CRYPT_ACQUIRE_COMPARE_KEY_FLAG) && X509_check_private_key(e->cert, e->key) != 1) {
    SetLastError(static_cast<DWORD>(NTE_BAD_PUBLIC_KEY));
    return FALSE;
  }
  // The key handle belongs to the certificate context (as a cached one does) and goes with its store.
  *phCryptProvOrNCryptKey = reinterpret_cast<HCRYPTPROV_OR_NCRYPT_KEY_HANDLE>(pCert);
  if (pdwKeySpec)
    *pdwKeySpec = (dwFlags & CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG) ? CERT_NCRYPT_KEY_SPEC : AT_KEYEXCHANGE;
  if (pfCallerFreeProvOrNCryptKey) *pfCallerFreeProvOrNCryptKey = FALSE;
  return TRUE;
}

namespace standin {

std::string SystemStoreDirectory(const char* storeName) {
  std::string name;
  if (!crypt32::NormalStoreName(storeName, &name)) return std::string();
  std::string root;
  const char* env = std::getenv("TV_CERT_STORE_DIR");
  if (env && *env) {
    root = env;
  } else {
    root = standin_internal::UserConfigDirectory();
    if (root.empty()) return std::string();
    root += "/certificates";
  }
  return root + "/" + name;
}

bool ImportPfxToSystemStore(const char* storeName, const void* pfx, size_t size, const char* password) {
  std::string name;
  if (!crypt32::NormalStoreName(storeName, &name)) {
    return crypt32::ImportFails(std::string("the store \"") + (storeName ? storeName : "") + "\"",
                                "that is no store name (a word of letters, digits, '_' and '-')",
                                static_cast<DWORD>(E_INVALIDARG));
  }
  const std::string store = "the store " + name;
  if (!pfx || size == 0) return crypt32::ImportFails(store, "the PFX is empty", static_cast<DWORD>(NTE_BAD_DATA));
  const std::string folder = SystemStoreDirectory(storeName);
  if (folder.empty()) {
    return crypt32::ImportFails(store, "it has no folder (neither TV_CERT_STORE_DIR nor HOME is set)",
                                static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  crypt32::Store parsed;
  std::string cost;
  const crypt32::PfxResult opened =
      crypt32::LoadPfx(&parsed, static_cast<const unsigned char*>(pfx), size, password, &cost);
  if (opened != crypt32::PfxResult::kOpened) {
    return crypt32::ImportFails(store, crypt32::DescribePfxImportProblem(opened) + (cost.empty() ? "" : ": " + cost),
                                crypt32::PfxError(opened));
  }
  // The first key with its certificate, written again without a password: the file's owner alone may read it.
  for (const auto& e : parsed.certs) {
    if (!e->key) continue;
    STACK_OF(X509)* chain = sk_X509_new_null();
    for (const auto& other : parsed.certs)
      if (other.get() != e.get() && chain) sk_X509_push(chain, other->cert);
    PKCS12* out = PKCS12_create(nullptr, nullptr, e->key, e->cert, chain, -1, -1, 0, -1, 0);
    sk_X509_free(chain);
    unsigned char* der = nullptr;
    const int n = out ? i2d_PKCS12(out, &der) : 0;
    PKCS12_free(out);
    if (n <= 0) {
      ERR_clear_error();
      return crypt32::ImportFails(store, "its key and certificate cannot be written as PKCS#12",
                                  static_cast<DWORD>(NTE_BAD_DATA));
    }
    unsigned char thumbprint[SHA_DIGEST_LENGTH];
    SHA1(e->encoded.data(), e->encoded.size(), thumbprint);
    std::string file;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : thumbprint) {
      file += kHex[b >> 4];
      file += kHex[b & 15];
    }
    file += ".p12";
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    std::string reason;
    const bool written = crypt32::WriteStoreFile(folder, file, bytes, &reason);
    const int error = errno;
    crypt32::Wipe(&bytes);
    if (!written) {
      return crypt32::ImportFails(folder + "/" + file, reason,
                                  error == EWOULDBLOCK ? static_cast<DWORD>(ERROR_LOCK_VIOLATION)
                                                       : standin_internal::ErrorFromErrno(error, ERROR_CANTWRITE));
    }
    return true;
  }
  return crypt32::ImportFails(store, "the PFX holds no private key", static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
}

int OpenStoreCount() {
  crypt32::State& s = crypt32::Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.stores.size());
}

}  // namespace standin
