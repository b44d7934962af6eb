// PKCS#7 enveloped-data decryption through "crypt32.dll" or the outside decoder pair, both bound by name.
#include "tdrm/tdrm_pkcs7.h"

#include <openssl/crypto.h>

#include <mutex>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_memmgr.h"
#include "winapi/codepage.h"
#include "winapi/module.h"

namespace {

typedef HCRYPTMSG(WINAPI* CryptMsgOpenToDecodeProc)(DWORD, DWORD, DWORD, HCRYPTPROV_LEGACY, PCERT_INFO,
                                                    PCMSG_STREAM_INFO);
typedef BOOL(WINAPI* CryptMsgUpdateProc)(HCRYPTMSG, const BYTE*, DWORD, BOOL);
typedef BOOL(WINAPI* CryptMsgGetParamProc)(HCRYPTMSG, DWORD, DWORD, void*, DWORD*);
typedef PCCERT_CONTEXT(WINAPI* CertGetSubjectCertificateFromStoreProc)(HCERTSTORE, DWORD, PCERT_INFO);
typedef BOOL(WINAPI* CryptAcquireCertificatePrivateKeyProc)(PCCERT_CONTEXT, DWORD, void*,
                                                            HCRYPTPROV_OR_NCRYPT_KEY_HANDLE*, DWORD*, BOOL*);
typedef BOOL(WINAPI* CryptMsgControlProc)(HCRYPTMSG, DWORD, DWORD, const void*);
typedef HCERTSTORE(WINAPI* PFXImportCertStoreProc)(CRYPT_DATA_BLOB*, LPCWSTR, DWORD);
typedef HCERTSTORE(WINAPI* CertOpenSystemStoreAProc)(HCRYPTPROV_LEGACY, LPCSTR);
typedef BOOL(WINAPI* CertCloseStoreProc)(HCERTSTORE, DWORD);
typedef BOOL(WINAPI* CryptMsgCloseProc)(HCRYPTMSG);

const DWORD kMessageEncoding = PKCS_7_ASN_ENCODING;
const DWORD kCertificateEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

template <class F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Clears and frees a buffer that held a secret (a password, a key file).
void WipeAndFree(void* buffer, size_t size) {
  if (!buffer) return;
  OPENSSL_cleanse(buffer, size);
  TV_Free(buffer, 0);
}

// Bytes of the caller's output that may be written: its size as given, at most the largest secret.
uint32_t OutputCapacity(const uint32_t* outputLength) {
  // The writable size is the caller's size capped at kPkcs7MaxContent. For example, an output
  // length of 32 gives 24, and 16 stays 16.
  return *outputLength < kPkcs7MaxContent ? *outputLength : kPkcs7MaxContent;
}

bool ValidArguments(const uint8_t* message, uint32_t length, const uint8_t* output, const uint32_t* outputLength) {
  // A null message is accepted only with a length of 0. The output buffer and its length pointer
  // must both be present.
  return (message || length == 0) && output && outputLength;
}

// Guards g_DecoderFolder. The folder is a heap copy owned here, or null when no folder is set.
std::mutex g_FolderLock;
char16_t* g_DecoderFolder = nullptr;

}  // namespace

void SetDecoderDllFolder(const char16_t* folder) {
  char16_t* copy = nullptr;
  if (folder && *folder) {
    size_t units = 0;
    while (folder[units]) ++units;
    // This bound keeps the byte count of the copy, terminator included, below 0x7FFFFFFF. A longer
    // text, like a failed allocation, returns before the lock and leaves the previous folder in
    // place.
    if (units >= 0x7FFFFFFF / sizeof(char16_t)) return;
    copy = static_cast<char16_t*>(TV_Alloc(static_cast<uint32_t>(units + 1), sizeof(char16_t), 0));
    if (!copy) return;
    // The copy includes the terminating zero (i runs up to units).
    for (size_t i = 0; i <= units; ++i) copy[i] = folder[i];
  }
  // The copy is made before the lock so the lock is held only for the swap. Freeing the old folder
  // ends the life of any pointer GetDecoderDllFolder returned.
  std::lock_guard<std::mutex> hold(g_FolderLock);
  TV_Free(g_DecoderFolder, 0);
  g_DecoderFolder = copy;
}

const char16_t* GetDecoderDllFolder() {
  std::lock_guard<std::mutex> hold(g_FolderLock);
  return g_DecoderFolder;
}

CTV_WideString CopyDecoderDllFolder() {
  std::lock_guard<std::mutex> hold(g_FolderLock);
  // The copy is made under the lock so a concurrent SetDecoderDllFolder cannot free the text while
  // it is being copied.
  return g_DecoderFolder ? CTV_WideString(g_DecoderFolder) : CTV_WideString();
}

Pkcs7EnvelopeDecoder::Pkcs7EnvelopeDecoder() : m_hModule(nullptr), m_hMessage(nullptr), m_hStore(nullptr) {}

Pkcs7EnvelopeDecoder::~Pkcs7EnvelopeDecoder() {
  // With no library loaded there is nothing to close through. This is also the case after the
  // outside pair has been used, because DecryptViaSystem clears m_hModule again.
  if (!m_hModule) return;
  if (m_hMessage) {
    // The close functions are looked up by name at destruction time. If a lookup fails, that
    // handle is left open.
    if (CryptMsgCloseProc close = Bind<CryptMsgCloseProc>(m_hModule, "CryptMsgClose")) close(m_hMessage);
  }
  if (m_hStore) {
    if (CertCloseStoreProc close = Bind<CertCloseStoreProc>(m_hModule, "CertCloseStore")) close(m_hStore, 0);
  }
}

int Pkcs7EnvelopeDecoder::DecryptViaOutsidePair(HMODULE decoder, const uint8_t* message, uint32_t length,
                                                uint8_t* output, uint32_t* outputLength) {
  // Both entry points are taken from the same library, the second of the pair.
  DecodeRSAP7EnvelopedDataProc decode = Bind<DecodeRSAP7EnvelopedDataProc>(decoder, "DecodeRSAP7EnvelopedData");
  CryptoFreeProc release = Bind<CryptoFreeProc>(decoder, "CryptoFree");
  // Without its release function the decoder's buffer could not be given back: it is not called then.
  if (!decode || !release) return 0;
  uint8_t* content = nullptr;
  uint32_t contentLength = 0;
  const int32_t status = decode(message, length, &content, &contentLength);
  int result = 0;
  // The content is accepted only on status 0 and when it fits. For example, with a capacity of 24,
  // a 16-byte content is copied, while a 30-byte content gives 0 and leaves output and its length
  // untouched.
  if (status == 0 && content && contentLength != 0 && contentLength <= OutputCapacity(outputLength)) {
    TV_memcpy32(output, content, contentLength);
    *outputLength = contentLength;
    result = 1;
  }
  // The decoder's copy of the secret is cleared before it goes back, whatever the outcome.
  if (content) {
    // The length is trusted for clearing only when the decoder reported success. Otherwise the
    // buffer is released as it is.
    if (status == 0 && contentLength != 0) OPENSSL_cleanse(content, contentLength);
    release(content);
  }
  return result;
}

int Pkcs7EnvelopeDecoder::DecryptViaSystem(const uint8_t* message, uint32_t length, uint8_t* output,
                                           uint32_t* outputLength) {
  if (!ValidArguments(message, length, output, outputLength)) return 0;
  // A local copy keeps the folder fixed for this call even if the host changes it meanwhile.
  CTV_WideString folder = CopyDecoderDllFolder();
  if (!folder.IsEmpty()) {
    CTV_WideString firstPath(CTV_WideStringC(folder), CTV_WideStringC(u"/jrsysCryptoDll.dll"));
    CTV_WideString secondPath(CTV_WideStringC(folder), CTV_WideStringC(u"/jrsysMSCryptoDll.dll"));
    CTV_ByteString firstName = CTV_ByteString::FromUnicode(firstPath);
    CTV_ByteString secondName = CTV_ByteString::FromUnicode(secondPath);
    // The wide paths are converted to byte strings for LoadLibraryA. A path that converts to an
    // empty string is not loaded.
    HMODULE first = firstName.IsEmpty() ? nullptr : LoadLibraryA(firstName.GetCStr());
    HMODULE second = secondName.IsEmpty() ? nullptr : LoadLibraryA(secondName.GetCStr());
    // The pair is used only when both libraries load. If just one loads, it is freed again and the
    // crypt32.dll route is taken.
    if (first && second) {
      m_hModule = second;
      int result = DecryptViaOutsidePair(second, message, length, output, outputLength);
      // m_hModule is cleared before the libraries are freed, so the destructor never binds
      // functions from an unloaded module.
      m_hModule = nullptr;
      FreeLibrary(first);
      FreeLibrary(second);
      return result;
    }
    if (first) FreeLibrary(first);
    if (second) FreeLibrary(second);
  }
  // crypt32.dll stays loaded after this call. The destructor uses it to close the message and the
  // store left open in the members.
  m_hModule = LoadLibraryA("crypt32.dll");
  if (!m_hModule) return 0;
  CertOpenSystemStoreAProc openStore = Bind<CertOpenSystemStoreAProc>(m_hModule, "CertOpenSystemStoreA");
  if (!openStore) return 0;
  // The store stays in m_hStore for DecryptWithStore and is closed by the destructor.
  m_hStore = openStore(0, "MY");
  if (!m_hStore) return 0;
  return DecryptWithStore(message, length, output, outputLength);
}

int Pkcs7EnvelopeDecoder::DecryptWithPfx(ITV_FileRead* pfx, const char* password, const uint8_t* message,
                                         uint32_t length, uint8_t* output, uint32_t* outputLength) {
  if (!pfx || !password || !ValidArguments(message, length, output, outputLength)) return 0;
  m_hModule = LoadLibraryA("crypt32.dll");
  if (!m_hModule) return 0;
  PFXImportCertStoreProc importPfx = Bind<PFXImportCertStoreProc>(m_hModule, "PFXImportCertStore");
  CertCloseStoreProc closeStore = Bind<CertCloseStoreProc>(m_hModule, "CertCloseStore");
  // CertCloseStore is bound before any work because this method closes its own store rather than
  // leaving it to the destructor.
  if (!importPfx || !closeStore) return 0;

  // The PFX bytes: the stream's size taken as a 32-bit count, read in one block; only the bytes actually read
  // are handed on.
  const uint32_t pfxSize = static_cast<uint32_t>(pfx->GetSize());
  uint8_t* pfxBytes = static_cast<uint8_t*>(TV_Alloc(pfxSize, 1, 0));
  if (!pfxBytes) return 0;
  const size_t read = pfx->ReadBlock(pfxBytes, pfxSize);
  // An empty read counts as failure. The whole allocated size is wiped, not just the bytes read.
  if (read == 0 || read > pfxSize) {
    WipeAndFree(pfxBytes, pfxSize);
    return 0;
  }

  // With a length of -1 and no buffer, this returns the number of UTF-16 units needed, the
  // terminator included.
  const int units = MultiByteToWideChar(CP_ACP, 0, password, -1, nullptr, 0);
  char16_t* widePassword =
      units > 0 ? static_cast<char16_t*>(TV_Alloc(static_cast<uint32_t>(units), sizeof(char16_t), 0)) : nullptr;
  // The byte size is kept so the exact buffer can be wiped later.
  const size_t wideBytes = units > 0 ? static_cast<size_t>(units) * sizeof(char16_t) : 0;
  if (!widePassword) {
    WipeAndFree(pfxBytes, pfxSize);
    return 0;
  }
  TV_memset32(widePassword, 0, static_cast<uint32_t>(wideBytes));
  // The conversion must produce the same count as the sizing call, or the password is discarded.
  if (MultiByteToWideChar(CP_ACP, 0, password, -1, widePassword, units) != units) {
    WipeAndFree(widePassword, wideBytes);
    WipeAndFree(pfxBytes, pfxSize);
    return 0;
  }

  CRYPT_DATA_BLOB blob;
  // Only the bytes actually read are passed on, even if pfxSize was larger.
  blob.cbData = static_cast<DWORD>(read);
  blob.pbData = pfxBytes;
  m_hStore = importPfx(&blob, widePassword, CRYPT_EXPORTABLE);
  // DecryptWithStore leaves m_hMessage open; the destructor closes it.
  int result = m_hStore ? DecryptWithStore(message, length, output, outputLength) : 0;
  WipeAndFree(widePassword, wideBytes);
  WipeAndFree(pfxBytes, pfxSize);
  // The store is force-closed here and the member cleared, so the destructor does not close it a
  // second time.
  if (m_hStore) {
    closeStore(m_hStore, CERT_CLOSE_STORE_FORCE_FLAG);
    m_hStore = nullptr;
  }
  return result;
}

int Pkcs7EnvelopeDecoder::DecryptWithStore(const uint8_t* message, uint32_t length, uint8_t* output,
                                           uint32_t* outputLength) {
  // A caller must first load the library into m_hModule and open a store into m_hStore.
  if (!m_hModule || !m_hStore || !ValidArguments(message, length, output, outputLength)) return 0;
  CryptMsgOpenToDecodeProc openMessage = Bind<CryptMsgOpenToDecodeProc>(m_hModule, "CryptMsgOpenToDecode");
  CryptMsgUpdateProc update = Bind<CryptMsgUpdateProc>(m_hModule, "CryptMsgUpdate");
  CryptMsgGetParamProc getParam = Bind<CryptMsgGetParamProc>(m_hModule, "CryptMsgGetParam");
  CertGetSubjectCertificateFromStoreProc findCertificate =
      Bind<CertGetSubjectCertificateFromStoreProc>(m_hModule, "CertGetSubjectCertificateFromStore");
  CryptAcquireCertificatePrivateKeyProc acquireKey =
      Bind<CryptAcquireCertificatePrivateKeyProc>(m_hModule, "CryptAcquireCertificatePrivateKey");
  CryptMsgControlProc control = Bind<CryptMsgControlProc>(m_hModule, "CryptMsgControl");
  // All six functions must resolve, or nothing is attempted.
  if (!openMessage || !update || !getParam || !findCertificate || !acquireKey || !control) return 0;

  // A message type of 0 lets the type come from the encoded message itself.
  m_hMessage = openMessage(kMessageEncoding, 0, 0, 0, nullptr, nullptr);
  if (!m_hMessage) return 0;
  // The whole message goes in one update, marked as the final one.
  if (!update(m_hMessage, message, length, TRUE)) return 0;
  DWORD recipients = 0;
  DWORD size = sizeof(recipients);
  // A message with no recipients, or whose recipient count cannot be read, yields 0.
  if (!getParam(m_hMessage, CMSG_RECIPIENT_COUNT_PARAM, 0, &recipients, &size) || recipients == 0) return 0;

  const uint32_t capacity = OutputCapacity(outputLength);
  for (DWORD index = 0; index < recipients; ++index) {
    DWORD infoSize = 0;
    // This is the usual two-call pattern: the first call asks only for the size. A recipient whose
    // information cannot be read is skipped, and the loop moves to the next one.
    if (!getParam(m_hMessage, CMSG_RECIPIENT_INFO_PARAM, index, nullptr, &infoSize) || infoSize == 0) continue;
    void* info = TV_Alloc(infoSize, 1, 0);
    if (!info) continue;
    PCCERT_CONTEXT certificate = nullptr;
    // The recipient information is a CERT_INFO, and the store is searched for the matching
    // certificate.
    if (getParam(m_hMessage, CMSG_RECIPIENT_INFO_PARAM, index, info, &infoSize))
      certificate = findCertificate(m_hStore, kCertificateEncoding, static_cast<PCERT_INFO>(info));
    TV_Free(info, 0);
    if (!certificate) continue;

    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    BOOL callerFrees = FALSE;
    // This flag admits a CNG key handle as well as a legacy provider.
    if (!acquireKey(certificate, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr, &key, &keySpec, &callerFrees))
      continue;

    CMSG_CTRL_DECRYPT_PARA decrypt;
    TV_memset32(&decrypt, 0, sizeof(decrypt));
    decrypt.cbSize = sizeof(decrypt);
    decrypt.hCryptProv = key;
    decrypt.dwKeySpec = keySpec;
    // The message is decrypted with this recipient's entry and key. On failure, the next recipient
    // is tried.
    decrypt.dwRecipientIndex = index;
    if (!control(m_hMessage, 0, CMSG_CTRL_DECRYPT, &decrypt)) continue;

    // The content goes straight into the caller's buffer, which takes at most its capacity; a longer content
    // is refused by the library without a write.
    DWORD contentLength = capacity;
    // The capacity is the in/out size. The content length is written back only on success.
    if (getParam(m_hMessage, CMSG_CONTENT_PARAM, 0, output, &contentLength) && contentLength <= capacity) {
      *outputLength = contentLength;
      return 1;
    }
  }
  // No recipient's key decrypted content that fit.
  return 0;
}

int Pkcs7DecryptEnvelope(const uint8_t* message, uint32_t length, uint8_t* output, uint32_t* outputLength) {
  // The decoder lives on this stack frame. Its destructor closes whatever message and store remain
  // open when this function returns.
  Pkcs7EnvelopeDecoder decoder;
  return decoder.DecryptViaSystem(message, length, output, outputLength);
}

int Pkcs7DecryptEnvelopeWithPfx(ITV_FileRead* pfx, const char* password, const uint8_t* message, uint32_t length,
                                uint8_t* output, uint32_t* outputLength) {
  Pkcs7EnvelopeDecoder decoder;
  return decoder.DecryptWithPfx(pfx, password, message, length, output, outputLength);
}
