// Messages opened for decoding: DER-encoded enveloped data given whole (no stream callbacks), its recipients'
// issuer and serial number (or subject key identifier), decryption for one recipient with its private key, and the
// decrypted content. Other message types cannot be decoded here and are refused. The decrypted content is wiped
// when the message closes.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

#include "crypt32_internal.h"
#include "standin/crypt32.h"
#include "winapi/com.h"
#include "winapi/error.h"

namespace crypt32 {

// Per-handle state: input gathers every CryptMsgUpdate, final is set by the last one even when
// parsing then fails, cms is the parsed message, and content holds the plaintext once decrypted is
// true. The destructor wipes content before its memory goes.
struct Message {
  std::vector<BYTE> input;
  bool final = false;
  CMS_ContentInfo* cms = nullptr;
  bool decrypted = false;
  std::vector<BYTE> content;
  ~Message() {
    CMS_ContentInfo_free(cms);
    if (!content.empty()) OPENSSL_cleanse(content.data(), content.size());
  }
};

namespace {

// The message's input is held in memory; more than this is refused rather than gathered.
constexpr size_t kMessageLimit = 0x7FFFFFFF;

// Sets the thread's last error and returns FALSE, so each failure path is a single return.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A handle counts only while its pointer is in the shared set; null, closed or foreign handles
// yield null without being dereferenced. The caller holds the lock.
Message* FindLocked(State& s, HCRYPTMSG handle) {
  Message* m = static_cast<Message*>(handle);
  return s.messages.count(m) ? m : nullptr;
}

// Copies a parameter's bytes by the size rules of CryptMsgGetParam: no buffer asks for the size; a buffer too
// small gets the size needed and ERROR_MORE_DATA.
BOOL Answer(const void* data, size_t size, void* out, DWORD* outSize) {
  // Sizes beyond a DWORD cannot be reported, so they are refused rather than truncated.
  if (size > 0xFFFFFFFFu) return Fail(static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  if (!out) {
    *outSize = static_cast<DWORD>(size);
    return TRUE;
  }
  if (*outSize < size) {
    *outSize = static_cast<DWORD>(size);
    return Fail(static_cast<DWORD>(ERROR_MORE_DATA));
  }
  if (size) std::memcpy(out, data, size);
  *outSize = static_cast<DWORD>(size);
  return TRUE;
}

STACK_OF(CMS_RecipientInfo) * Recipients(Message* m) { return CMS_get0_RecipientInfos(m->cms); }

// The key-identifier attribute's object identifier, 1.3.6.1.4.1.311.10.7.1, as DER.
const unsigned char kKeyIdAttribute[] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x0A, 0x07, 0x01};

// Appends a DER element of the tag around the content.
void AppendDer(std::vector<BYTE>* out, BYTE tag, const std::vector<BYTE>& content) {
  // Lengths below 0x80 take one byte; longer ones take 0x80 plus the count of length bytes, then
  // those bytes most significant first, so 300 is written 0x82 0x01 0x2C.
  out->push_back(tag);
  const size_t n = content.size();
  if (n < 0x80) {
    out->push_back(static_cast<BYTE>(n));
  } else {
    BYTE length[sizeof(size_t)];
    int bytes = 0;
    for (size_t rest = n; rest; rest >>= 8) length[bytes++] = static_cast<BYTE>(rest);
    out->push_back(static_cast<BYTE>(0x80 | bytes));
    while (bytes > 0) out->push_back(length[--bytes]);
  }
  out->insert(out->end(), content.begin(), content.end());
}

// The recipient's issuer and serial number (or its key identifier in the issuer's place, see KeyIdName) as a
// CERT_INFO followed by the bytes its two blobs point to.
BOOL RecipientInfo(Message* m, DWORD index, void* out, DWORD* outSize) {
  STACK_OF(CMS_RecipientInfo)* recipients = Recipients(m);
  if (!recipients || index >= static_cast<DWORD>(sk_CMS_RecipientInfo_num(recipients)))
    return Fail(static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
  CMS_RecipientInfo* ri = sk_CMS_RecipientInfo_value(recipients, static_cast<int>(index));
  ASN1_OCTET_STRING* keyId = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // Only key-transport recipients have this form.
  if (CMS_RecipientInfo_type(ri) != CMS_RECIPINFO_TRANS ||
      !CMS_RecipientInfo_ktri_get0_signer_id(ri, &keyId, &issuer, &serial) || (!keyId && (!issuer || !serial)))
    return Fail(static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));

  std::vector<BYTE> issuerDer, serialBytes;
  bool ok = true;
  // A recipient named by key identifier gets a built issuer name and no serial bytes; one named by
  // issuer and serial gets the name's DER and the integer's content octets.
  if (keyId) {
    issuerDer = KeyIdName(ASN1_STRING_get0_data(keyId), static_cast<size_t>(ASN1_STRING_length(keyId)));
  } else {
    unsigned char* der = nullptr;
    int n = i2d_X509_NAME(issuer, &der);
    if (n > 0) issuerDer.assign(der, der + n);
    OPENSSL_free(der);
    der = nullptr;
    n = i2d_ASN1_INTEGER(serial, &der);
    // DerContent drops the integer's tag and length, leaving its big-endian content octets, which
    // the loop below reverses.
    ok = n > 0 && DerContent(der, n, &serialBytes);
    OPENSSL_free(der);
  }
  if (issuerDer.empty() || !ok) return Fail(static_cast<DWORD>(CRYPT_E_MSG_ERROR));

  // The caller's buffer holds the CERT_INFO, then the issuer bytes, then the serial bytes; the
  // blobs point into that same buffer, so it must stay in place while they are read.
  const size_t size = sizeof(CERT_INFO) + issuerDer.size() + serialBytes.size();
  if (size > 0xFFFFFFFFu) return Fail(static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  if (!out || *outSize < size) {
    *outSize = static_cast<DWORD>(size);
    // Without a buffer this is a size query and succeeds; a short buffer gets the size and
    // ERROR_MORE_DATA, as in Answer.
    return out ? Fail(static_cast<DWORD>(ERROR_MORE_DATA)) : TRUE;
  }
  CERT_INFO info{};
  BYTE* base = static_cast<BYTE*>(out);
  BYTE* issuerAt = base + sizeof(CERT_INFO);
  BYTE* serialAt = issuerAt + issuerDer.size();
  std::memcpy(issuerAt, issuerDer.data(), issuerDer.size());
  // Least significant byte first.
  for (size_t i = 0; i < serialBytes.size(); ++i) serialAt[i] = serialBytes[serialBytes.size() - 1 - i];
  info.Issuer.cbData = static_cast<DWORD>(issuerDer.size());
  info.Issuer.pbData = issuerAt;
  info.SerialNumber.cbData = static_cast<DWORD>(serialBytes.size());
  info.SerialNumber.pbData = serialBytes.empty() ? nullptr : serialAt;
  std::memcpy(base, &info, sizeof(info));
  *outSize = static_cast<DWORD>(size);
  return TRUE;
}

// Decrypts the content-encryption key of one recipient with the key, then the content.
bool Decrypt(Message* m, CMS_RecipientInfo* ri, EVP_PKEY* key) {
  if (CMS_RecipientInfo_type(ri) != CMS_RECIPINFO_TRANS) return false;
  // The recipient takes over one reference to the key; the extra one taken here pays for it, and
  // clearing the recipient's key afterwards releases it, so the handle's key keeps its own
  // reference.
  if (!EVP_PKEY_up_ref(key)) return false;
  if (!CMS_RecipientInfo_set0_pkey(ri, key)) {
    EVP_PKEY_free(key);
    return false;
  }
  // Only the content-encryption key is recovered here; CMS_decrypt with no key or certificate then
  // decrypts the content with it.
  int keyOk = CMS_RecipientInfo_decrypt(m->cms, ri);
  CMS_RecipientInfo_set0_pkey(ri, nullptr);
  if (keyOk != 1) return false;
  // A secure-memory BIO keeps the plaintext out of the ordinary heap until it is copied into
  // content.
  BIO* out = BIO_new(BIO_s_secmem());
  if (!out) return false;
  bool ok = CMS_decrypt(m->cms, nullptr, nullptr, nullptr, out, CMS_BINARY) == 1;
  if (ok) {
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(out, &buffer);
    if (buffer && buffer->length) m->content.assign(buffer->data, buffer->data + buffer->length);
  }
  BIO_free(out);
  return ok;
}

}  // namespace

// For a 20-byte identifier the OCTET STRING is 22 bytes, typeAndValue 34 (the 12 bytes of
// kKeyIdAttribute plus 22), the SEQUENCE 36, the SET 38 and the name 40.
std::vector<BYTE> KeyIdName(const unsigned char* keyId, size_t size) {
  // Name ::= SEQUENCE { SET { SEQUENCE { type, OCTET STRING } } }
  std::vector<BYTE> typeAndValue(kKeyIdAttribute, kKeyIdAttribute + sizeof(kKeyIdAttribute));
  AppendDer(&typeAndValue, V_ASN1_OCTET_STRING, std::vector<BYTE>(keyId, keyId + size));
  std::vector<BYTE> attribute, rdn, name;
  AppendDer(&attribute, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, typeAndValue);
  AppendDer(&rdn, V_ASN1_SET | V_ASN1_CONSTRUCTED, attribute);
  AppendDer(&name, V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, rdn);
  return name;
}

bool KeyIdOfName(const BYTE* name, DWORD size, std::vector<BYTE>* keyId) {
  if (!name || size == 0) return false;
  // The name is its one attribute, nothing around or after it: each element's content is exactly the next.
  const unsigned char* p = name;
  long left = static_cast<long>(size);
  static const int kTags[] = {V_ASN1_SEQUENCE, V_ASN1_SET, V_ASN1_SEQUENCE};
  for (int tag : kTags) {
    const unsigned char* start = p;
    long length = 0;
    int found = 0, cls = 0;
    // ASN1_get_object sets 0x80 in its result on a malformed header; requiring the content to fill
    // exactly what is left rejects bytes around or after each level, and left then narrows to that
    // content.
    if ((ASN1_get_object(&p, &length, &found, &cls, left) & 0x80) || found != tag || cls != V_ASN1_UNIVERSAL ||
        length != left - (p - start))
      return false;
    left = length;
  }
  // After the three headers the attribute type must match kKeyIdAttribute exactly, and what
  // follows must be one whole OCTET STRING, whose content is the identifier.
  if (left < static_cast<long>(sizeof(kKeyIdAttribute)) ||
      std::memcmp(p, kKeyIdAttribute, sizeof(kKeyIdAttribute)) != 0)
    return false;
  p += sizeof(kKeyIdAttribute);
  left -= static_cast<long>(sizeof(kKeyIdAttribute));
  return DerContent(p, left, keyId) && p[0] == V_ASN1_OCTET_STRING;
}

}  // namespace crypt32

using namespace crypt32;

// Only the PKCS_7_ASN_ENCODING bit is checked; flags, a recipient CERT_INFO and stream info are
// refused, and the type must be 0 or CMSG_ENVELOPED, since parsing accepts only enveloped data.
HCRYPTMSG WINAPI CryptMsgOpenToDecode(DWORD dwMsgEncodingType, DWORD dwFlags, DWORD dwMsgType,
                                      HCRYPTPROV_LEGACY hCryptProv, PCERT_INFO pRecipientInfo,
                                      PCMSG_STREAM_INFO pStreamInfo) {
  (void)hCryptProv;
  if (!(dwMsgEncodingType & PKCS_7_ASN_ENCODING) || dwFlags != 0 || pRecipientInfo || pStreamInfo) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  if (dwMsgType != 0 && dwMsgType != CMSG_ENVELOPED) {
    SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
    return nullptr;
  }
  // Allocated before the lock and registered under it; the pointer itself is the handle.
  Message* m = new Message;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.messages.insert(m);
  return m;
}

BOOL WINAPI CryptMsgUpdate(HCRYPTMSG hCryptMsg, const BYTE* pbData, DWORD cbData, BOOL fFinal) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Message* m = FindLocked(s, hCryptMsg);
  if (!m || (!pbData && cbData)) return Fail(static_cast<DWORD>(E_INVALIDARG));
  if (m->final) return Fail(static_cast<DWORD>(CRYPT_E_MSG_ERROR));
  // Written as a subtraction so the check cannot overflow; the gathered input never exceeds
  // kMessageLimit.
  if (cbData > kMessageLimit - m->input.size()) return Fail(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  m->input.insert(m->input.end(), pbData, pbData + cbData);
  if (!fFinal) return TRUE;
  // Marked final before parsing, so a message that fails to parse takes no more input and can only
  // be closed.
  m->final = true;
  // Loaded before parsing so RC2 or single DES content ciphers can resolve; the result is not
  // checked here.
  LoadLegacyAlgorithms();
  const unsigned char* p = m->input.data();
  const unsigned char* end = p + m->input.size();
  m->cms = m->input.empty() ? nullptr : d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(m->input.size()));
  // Parse errors are cleared so they do not linger in the queue that TakeUnsupportedAlgorithmError
  // later reads.
  ERR_clear_error();
  // Bytes after the one DER element make the whole input invalid.
  if (m->cms && p != end) {
    CMS_ContentInfo_free(m->cms);
    m->cms = nullptr;
  }
  if (!m->cms) return Fail(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  if (OBJ_obj2nid(CMS_get0_type(m->cms)) != NID_pkcs7_enveloped)
    return Fail(static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
  return TRUE;
}

BOOL WINAPI CryptMsgGetParam(HCRYPTMSG hCryptMsg, DWORD dwParamType, DWORD dwIndex, void* pvData, DWORD* pcbData) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Message* m = FindLocked(s, hCryptMsg);
  if (!m || !pcbData) return Fail(static_cast<DWORD>(E_INVALIDARG));
  // Every parameter needs a final update that parsed enveloped data.
  if (!m->final || !m->cms || OBJ_obj2nid(CMS_get0_type(m->cms)) != NID_pkcs7_enveloped)
    return Fail(static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY));
  switch (dwParamType) {
    case CMSG_TYPE_PARAM: {
      const DWORD type = CMSG_ENVELOPED;
      return Answer(&type, sizeof(type), pvData, pcbData);
    }
    case CMSG_RECIPIENT_COUNT_PARAM: {
      STACK_OF(CMS_RecipientInfo)* recipients = Recipients(m);
      const DWORD count = recipients ? static_cast<DWORD>(sk_CMS_RecipientInfo_num(recipients)) : 0;
      return Answer(&count, sizeof(count), pvData, pcbData);
    }
    case CMSG_RECIPIENT_INFO_PARAM:
      return RecipientInfo(m, dwIndex, pvData, pcbData);
    case CMSG_CONTENT_PARAM:
      if (!m->decrypted) return Fail(static_cast<DWORD>(CRYPT_E_NOT_DECRYPTED));
      return Answer(m->content.data(), m->content.size(), pvData, pcbData);
    default:
      return Fail(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  }
}

BOOL WINAPI CryptMsgControl(HCRYPTMSG hCryptMsg, DWORD dwFlags, DWORD dwCtrlType, const void* pvCtrlPara) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Message* m = FindLocked(s, hCryptMsg);
  if (!m || dwFlags != 0) return Fail(static_cast<DWORD>(E_INVALIDARG));
  if (dwCtrlType != CMSG_CTRL_DECRYPT) return Fail(static_cast<DWORD>(CRYPT_E_CONTROL_TYPE));
  const CMSG_CTRL_DECRYPT_PARA* para = static_cast<const CMSG_CTRL_DECRYPT_PARA*>(pvCtrlPara);
  if (!para || para->cbSize < sizeof(CMSG_CTRL_DECRYPT_PARA)) return Fail(static_cast<DWORD>(E_INVALIDARG));
  if (!m->final || !m->cms || OBJ_obj2nid(CMS_get0_type(m->cms)) != NID_pkcs7_enveloped)
    return Fail(static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY));
  // One successful decryption per message; a failed one leaves decrypted false, so another index
  // or key may be tried.
  if (m->decrypted) return Fail(static_cast<DWORD>(CRYPT_E_ALREADY_DECRYPTED));
  STACK_OF(CMS_RecipientInfo)* recipients = Recipients(m);
  if (!recipients || para->dwRecipientIndex >= static_cast<DWORD>(sk_CMS_RecipientInfo_num(recipients)))
    return Fail(static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
  EVP_PKEY* key = KeyOfHandleLocked(para->hCryptProv);
  // The handle must be one that CryptAcquireCertificatePrivateKey handed out.
  if (!key) return Fail(static_cast<DWORD>(NTE_BAD_UID));
  CMS_RecipientInfo* ri = sk_CMS_RecipientInfo_value(recipients, static_cast<int>(para->dwRecipientIndex));
  bool ok = Decrypt(m, ri, key);
  // Runs whether or not decryption succeeded, so the error queue is emptied either way; a missing
  // algorithm becomes CRYPT_E_UNKNOWN_ALGO, any other failure NTE_BAD_DATA.
  const bool unsupported = TakeUnsupportedAlgorithmError();
  if (!ok) {
    if (!m->content.empty()) OPENSSL_cleanse(m->content.data(), m->content.size());
    m->content.clear();
    return Fail(static_cast<DWORD>(unsupported ? CRYPT_E_UNKNOWN_ALGO : NTE_BAD_DATA));
  }
  m->decrypted = true;
  return TRUE;
}

BOOL WINAPI CryptMsgClose(HCRYPTMSG hCryptMsg) {
  // Closing a null handle succeeds and does nothing; an unknown one fails with
  // ERROR_INVALID_HANDLE.
  if (!hCryptMsg) return TRUE;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Message* m = FindLocked(s, hCryptMsg);
  if (!m) return Fail(static_cast<DWORD>(ERROR_INVALID_HANDLE));
  s.messages.erase(m);
  // The destructor frees the parsed message and wipes the decrypted content.
  delete m;
  return TRUE;
}

namespace standin {

// Counts messages opened and not yet closed, read under the shared lock.
int OpenMessageCount() {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.messages.size());
}

}  // namespace standin
