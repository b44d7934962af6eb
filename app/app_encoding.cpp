/*
 * Converts bytes to and from hexadecimal text, enciphers and deciphers strings with AES in CBC
 * mode carried as hexadecimal text, and percent-encodes bytes. CryptStringAES builds on HexEncode
 * and HexDecode, and CTV_URLEncode::Encode on IsUrlEncodedByte. The encoders check that their
 * result fits a string, write it into one buffer and release that buffer at the length written.
 */
#include "app/app_encoding.h"

#include <cstring>

#include "tdrm/tdrm_crypto.h"

namespace {

const char kUpperHexDigits[] = "0123456789ABCDEF";
const char kLowerHexDigits[] = "0123456789abcdef";

// The string cipher works on 16-byte blocks under a 16-byte key.
constexpr int32_t kCipherBlock = 16;

// The bytes that percent-encoding writes as "%xx": everything outside the ASCII digits and letters, as four
// inclusive ranges tried in this order.
struct ByteRange {
  uint8_t first;
  uint8_t last;
};
constexpr ByteRange kUrlEncodedRanges[] = {{0, 47}, {58, 64}, {91, 96}, {123, 255}};

}  // namespace

// 'b' gives 11; 'G' gives 0 with *pValid false. Callers must check the flag, since 0 is also the
// value of '0'.
int32_t HexDigitValue(char ch, bool* pValid) {
  int32_t value = -1;
  if (ch >= '0' && ch <= '9') {
    value = ch - '0';
  } else if (ch >= 'a' && ch <= 'f') {
    value = ch - 'a' + 10;
  } else if (ch >= 'A' && ch <= 'F') {
    value = ch - 'A' + 10;
  }
  *pValid = value >= 0;
  return value >= 0 ? value : 0;
}

CTV_ByteString HexEncode(const uint8_t* pBytes, int32_t count) {
  CTV_ByteString result;
  // Two digits per byte must fit in one string.
  if (count < 1 || !pBytes || count > (INT32_MAX - 16) / 2) return result;
  char* pText = result.GetBuffer(count * 2);
  if (!pText) return result;
  for (int32_t i = 0; i < count; ++i) {
    pText[2 * i] = kUpperHexDigits[pBytes[i] >> 4];
    pText[2 * i + 1] = kUpperHexDigits[pBytes[i] & 0x0F];
  }
  result.ReleaseBuffer(count * 2);
  return result;
}

bool HexDecode(const CTV_ByteStringC& bsHex, CTV_ByteString& bsOut) {
  const int32_t length = bsHex.GetLength();
  const char* pHex = bsHex.GetCStr();
  const int32_t pairs = length / 2;
  if (pairs > 0) {
    const int32_t start = bsOut.GetLength();
    // The new bytes go after what bsOut already holds; the check keeps start + pairs within the
    // string's limit.
    if (pairs > INT32_MAX - 16 - start) return false;
    char* pOut = bsOut.GetBuffer(start + pairs);
    if (!pOut) return false;
    int32_t written = 0;
    bool valid = true;
    for (; written < pairs; ++written) {
      int32_t high = HexDigitValue(pHex[2 * written], &valid);
      if (!valid) break;
      int32_t low = HexDigitValue(pHex[2 * written + 1], &valid);
      if (!valid) break;
      pOut[start + written] = static_cast<char>(high * 16 + low);
    }
    // On a bad digit the buffer is released at the pairs decoded so far, so "41zz" appends the one
    // byte 0x41 and returns false.
    bsOut.ReleaseBuffer(start + written);
    if (!valid) return false;
  }
  // A last digit without its partner: the text is not whole pairs.
  if (length % 2 != 0) return false;
  return true;
}

CTV_ByteString CryptStringAES(int32_t mode, const CTV_ByteStringC& bsKey, const CTV_ByteStringC& bsText) {
  CTV_ByteString result;
  if (mode != APP_CRYPT_ENCRYPT && mode != APP_CRYPT_DECRYPT) return result;

  uint8_t key[kCipherBlock] = {};
  const int32_t keyLength = bsKey.GetLength() < kCipherBlock ? bsKey.GetLength() : kCipherBlock;
  if (keyLength > 0) memcpy(key, bsKey.GetPtr(), static_cast<size_t>(keyLength));
  const uint8_t iv[kCipherBlock] = {};
  AesContext context;
  memset(&context, 0, sizeof(context));
  AesSetKey(&context, kCipherBlock, key, kCipherBlock, mode == APP_CRYPT_ENCRYPT ? 1 : 0);
  AesSetIV(&context, iv);
  memset(key, 0, sizeof(key));

  if (mode == APP_CRYPT_ENCRYPT) {
    // The text padded with zero bytes to whole blocks; an empty text stays empty.
    const int32_t textLength = bsText.GetLength();
    if (textLength <= 0) return result;
    // Keeps textLength + 15 below INT32_MAX for the rounding below.
    if (textLength > INT32_MAX - kCipherBlock) return result;
    // Rounds up to a multiple of 16: 5 bytes give 16, 16 give 16, 17 give 32; the hexadecimal
    // result is twice as long.
    const int32_t paddedLength = (textLength + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
    uint8_t* pBlocks = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(paddedLength), 1, 0));
    if (!pBlocks) return result;
    memcpy(pBlocks, bsText.GetPtr(), static_cast<size_t>(textLength));
    memset(pBlocks + textLength, 0, static_cast<size_t>(paddedLength - textLength));
    AesEncryptCbc(&context, pBlocks, pBlocks, static_cast<uint32_t>(paddedLength));
    result = HexEncode(pBlocks, paddedLength);
    TV_Free(pBlocks, 0);
    return result;
  }

  if (!HexDecode(bsText, result)) return CTV_ByteString();
  const int32_t dataLength = result.GetLength();
  // Deciphered data must be whole blocks: 32 hexadecimal digits give 16 bytes and pass, 30 give 15
  // and return empty.
  if (dataLength == 0 || dataLength % kCipherBlock != 0) return CTV_ByteString();
  uint8_t* pData = reinterpret_cast<uint8_t*>(result.GetBuffer(dataLength));
  if (!pData) return CTV_ByteString();
  AesDecryptCbc(&context, pData, pData, static_cast<uint32_t>(dataLength));
  // Zero padding is dropped: the text ends before its first zero byte.
  int32_t textLength = dataLength;
  // memchr finds a zero here because the last byte is one. "hello" enciphered to one block comes
  // back with 11 zero bytes after it and is cut to 5; a zero inside the text cuts it there too,
  // and a block whose last byte is not zero is kept whole.
  if (pData[dataLength - 1] == 0) {
    const void* pZero = memchr(pData, 0, static_cast<size_t>(dataLength));
    textLength = static_cast<int32_t>(static_cast<const uint8_t*>(pZero) - pData);
  }
  result.ReleaseBuffer(textLength);
  return result;
}

// The ranges leave out exactly 48 to 57, 65 to 90 and 97 to 122, the ASCII digits and letters: '-'
// (45) is encoded, 'Z' (90) is not.
bool IsUrlEncodedByte(uint8_t byte) {
  for (const ByteRange& range : kUrlEncodedRanges) {
    if (byte >= range.first && byte <= range.last) return true;
  }
  return false;
}

CTV_ByteString FormatPercentByte(uint8_t byte) {
  CTV_ByteString result;
  // Lower-case digits: 0x2F gives "%2f".
  result.Format("%%%02x", byte);
  return result;
}

CTV_URLEncode::~CTV_URLEncode() = default;

CTV_ByteString CTV_URLEncode::Encode(const CTV_ByteString& bsText) const {
  CTV_ByteString result;
  const int32_t length = bsText.GetLength();
  if (length == 0) return result;
  const uint8_t* pText = bsText.GetPtr();

  // The encoded length first, so that the result is written into one block.
  int64_t encodedLength = 0;
  // The count is 64-bit because three characters per byte could pass INT32_MAX; "a b" counts 1 + 3
  // + 1 = 5 and becomes "a%20b".
  for (int32_t i = 0; i < length; ++i) encodedLength += IsUrlEncodedByte(pText[i]) ? 3 : 1;
  if (encodedLength > INT32_MAX - 16) return result;
  char* pOut = result.GetBuffer(static_cast<int32_t>(encodedLength));
  if (!pOut) return result;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t byte = pText[i];
    if (IsUrlEncodedByte(byte)) {
      // The characters that FormatPercentByte gives.
      *pOut++ = '%';
      *pOut++ = kLowerHexDigits[byte >> 4];
      *pOut++ = kLowerHexDigits[byte & 0x0F];
    } else {
      *pOut++ = static_cast<char>(byte);
    }
  }
  result.ReleaseBuffer(static_cast<int32_t>(encodedLength));
  return result;
}
