// Decryption of a DER-encoded PKCS#7 enveloped-data message whose content is a short secret (at most 24 bytes).
// The private key comes from the current user's "MY" certificate store or from a PFX stream opened with its
// password. The work is done by "crypt32.dll", loaded at run time and bound by name, or, when a decoder folder is
// set and both of its libraries load, by the outside decoder pair "jrsysCryptoDll.dll" and
// "jrsysMSCryptoDll.dll". Nothing of the message is parsed here.
#ifndef TDRM_TDRM_PKCS7_H
#define TDRM_TDRM_PKCS7_H

#include <cstdint>

#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_stream.h"
#include "winapi/crypt.h"
#include "winapi/types.h"

// The largest secret a message may hold: the size of the callers' output buffers.
constexpr uint32_t kPkcs7MaxContent = 24;

// The outside decoder's entry points, exported by "jrsysMSCryptoDll.dll": the decoder allocates the content's
// buffer and returns 0 on success; CryptoFree releases that buffer.
typedef int32_t(WINAPI* DecodeRSAP7EnvelopedDataProc)(const uint8_t* message, uint32_t length, uint8_t** content,
                                                      uint32_t* contentLength);
typedef void(WINAPI* CryptoFreeProc)(void* buffer);

// Decrypts the message with a key of the user's "MY" store (or through the outside pair, when configured).
// `outputLength` is in/out: on entry the size of `output` (at most 24 bytes of it are used), on success the
// content's length. Returns 1 when the content was decrypted into `output`, else 0; on failure neither the output
// nor its length is changed.
int Pkcs7DecryptEnvelope(const uint8_t* message, uint32_t length, uint8_t* output, uint32_t* outputLength);

// The same with the key from a PFX (PKCS#12) stream, read from its current position, opened with the password
// (NUL-terminated, system code page). The password and the PFX bytes are wiped from memory after use.
int Pkcs7DecryptEnvelopeWithPfx(ITV_FileRead* pfx, const char* password, const uint8_t* message, uint32_t length,
                                uint8_t* output, uint32_t* outputLength);

// The folder of the outside decoder pair, process-wide; absent (null) unless the host sets it. Setting null or an
// empty text removes it. GetDecoderDllFolder's pointer stays valid until the next SetDecoderDllFolder;
// CopyDecoderDllFolder takes a copy that does not depend on later settings.
void SetDecoderDllFolder(const char16_t* folder);
const char16_t* GetDecoderDllFolder();
CTV_WideString CopyDecoderDllFolder();

// The handles of one decryption, on the stack of one entry call. The destructor closes the message and the store
// that are still open through the loaded "crypt32.dll", which itself stays loaded.
class Pkcs7EnvelopeDecoder {
 public:
  Pkcs7EnvelopeDecoder();
  ~Pkcs7EnvelopeDecoder();
  Pkcs7EnvelopeDecoder(const Pkcs7EnvelopeDecoder&) = delete;
  Pkcs7EnvelopeDecoder& operator=(const Pkcs7EnvelopeDecoder&) = delete;

  // Through the outside pair when the decoder folder is set and both libraries load; otherwise with the "MY"
  // store.
  int DecryptViaSystem(const uint8_t* message, uint32_t length, uint8_t* output, uint32_t* outputLength);
  int DecryptWithPfx(ITV_FileRead* pfx, const char* password, const uint8_t* message, uint32_t length,
                     uint8_t* output, uint32_t* outputLength);
  // With the store already open: tries each recipient in turn until one decrypts.
  int DecryptWithStore(const uint8_t* message, uint32_t length, uint8_t* output, uint32_t* outputLength);

 private:
  int DecryptViaOutsidePair(HMODULE decoder, const uint8_t* message, uint32_t length, uint8_t* output,
                            uint32_t* outputLength);

  HMODULE m_hModule;
  HCRYPTMSG m_hMessage;
  HCERTSTORE m_hStore;
};

#endif  // TDRM_TDRM_PKCS7_H
