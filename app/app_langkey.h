// The cipher of the language files: RC4 under the one key of every enciphered language file. The key is a build
// setting (TV_LANGUAGE_FILE_KEY) known only to this unit; it is never shown or written anywhere.
#ifndef APP_APP_LANGKEY_H
#define APP_APP_LANGKEY_H

#include <cstdint>

// Enciphers or deciphers the bytes in place; applying it twice gives the bytes back.
void CryptLanguageData(uint8_t* pData, uint32_t dwSize);

#endif  // APP_APP_LANGKEY_H
