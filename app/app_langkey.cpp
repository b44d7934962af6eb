/*
 * Enciphers or deciphers language-file bytes in place with RC4, keyed by the build setting
 * TV_LANGUAGE_FILE_KEY; the build stops when that setting is not defined.
 */
#include "app/app_langkey.h"

#include "tdrm/tdrm_crypto.h"

#ifndef TV_LANGUAGE_FILE_KEY
#error "the language-file key comes from the build setting TV_LANGUAGE_FILE_KEY"
#endif

namespace {

const char kLanguageFileKey[] = TV_LANGUAGE_FILE_KEY;
constexpr int32_t kLanguageFileKeyLength = 27;
// The extra byte is the string's terminating null, which the cipher never uses as key.
static_assert(sizeof(kLanguageFileKey) == kLanguageFileKeyLength + 1, "the language-file key has 27 characters");

}  // namespace

void CryptLanguageData(uint8_t* pData, uint32_t dwSize) {
  // Null or empty data is left as it is.
  if (!pData || dwSize == 0) return;
  Rc4CryptBlock(pData, dwSize, reinterpret_cast<const uint8_t*>(kLanguageFileKey), kLanguageFileKeyLength);
}
