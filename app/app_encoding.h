// Text encodings of the application: hexadecimal text of bytes, a string cipher (AES-128 in CBC mode carried as
// hexadecimal text) and percent-encoding for web addresses and form data. The byte strings may hold zero bytes.
// Nothing here keeps state; failures show only in the result.
#ifndef APP_APP_ENCODING_H
#define APP_APP_ENCODING_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_memmgr.h"

// The modes of CryptStringAES.
#define APP_CRYPT_ENCRYPT 8
#define APP_CRYPT_DECRYPT 9

// The value 0 to 15 of a hexadecimal digit ('0'...'9', 'a'...'f', 'A'...'F') with *pValid true; for any other
// character *pValid is false and the value 0.
int32_t HexDigitValue(char ch, bool* pValid);

// Two upper-case hexadecimal digits for each byte, high half first; empty for a count below 1, null bytes, or a
// text that would not fit in a string.
CTV_ByteString HexEncode(const uint8_t* pBytes, int32_t count);

// Appends the bytes that the pairs of digits of the text stand for to bsOut (both letter cases accepted). True
// when the whole text was decoded (an empty text appends nothing); false at the first character that is not a
// hexadecimal digit, and for a text of odd length, whose last digit has no partner: the pairs before it stay
// appended. False with bsOut unchanged when the room for the bytes cannot be allocated. The text must not be a
// view of bsOut itself.
bool HexDecode(const CTV_ByteStringC& bsHex, CTV_ByteString& bsOut);

// The string cipher: AES-128 in CBC mode with a zero IV under the first 16 bytes of the key (a shorter key is
// padded with zero bytes).
// - APP_CRYPT_ENCRYPT: the text, padded with zero bytes to whole 16-byte blocks, enciphered and written as
//   upper-case hexadecimal text (an empty text gives an empty result).
// - APP_CRYPT_DECRYPT: the hexadecimal text deciphered; when the last byte is zero, the result ends before the
//   first zero byte.
// Empty for any other mode, a text that is not hexadecimal, deciphered data that are not whole blocks, or a
// result that cannot be allocated.
CTV_ByteString CryptStringAES(int32_t mode, const CTV_ByteStringC& bsKey, const CTV_ByteStringC& bsText);

// Whether percent-encoding writes the byte as "%xx": every byte except the ASCII digits and letters.
bool IsUrlEncodedByte(uint8_t byte);

// "%" and the byte's two lower-case hexadecimal digits.
CTV_ByteString FormatPercentByte(uint8_t byte);

// Percent-encoding: bytes for which IsUrlEncodedByte holds become "%xx", the others are copied.
class CTV_URLEncode : public CTV_Object {
 public:
  CTV_URLEncode() = default;
  virtual ~CTV_URLEncode();

  // The encoded text; empty for an empty text, or when the result cannot be allocated.
  CTV_ByteString Encode(const CTV_ByteString& bsText) const;
};

#endif  // APP_APP_ENCODING_H
