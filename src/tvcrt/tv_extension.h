// Word-wise memory primitives used throughout the libraries and handed to zlib, libjpeg, lcms2 and FreeType.
// A null pointer with a nonzero count is a caller error: it is reported and the call does nothing.
// Beside them, two small utilities: a Mersenne-twister pseudo-random generator and a Base64 decoder.
#ifndef TVCRT_TV_EXTENSION_H
#define TVCRT_TV_EXTENSION_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

// Copies count bytes; the areas must not overlap. Returns dst.
void* TV_memcpy32(void* dst, const void* src, uint32_t count);

// 0 when equal, else the difference of the first unequal pair with each byte read as a signed 8-bit value
// (so 0x80 compares below 0x01, unlike memcmp).
int32_t TV_memcmp32(const void* buf1, const void* buf2, uint32_t count);

// Fills the head up to the next 4-byte boundary (4 bytes when aligned) and the tail with value's low byte, and
// the words between with the whole value. Returns dst.
void* TV_memset32(void* dst, uint32_t value, uint32_t count);

// Fills count bytes with value. Returns dst.
void* TV_memset8(void* dst, uint8_t value, uint32_t count);

// Copies count bytes between areas that may overlap. Returns dst.
void* TV_memmove32(void* dst, const void* src, uint32_t count);

// A Mersenne-twister generator (848 state words, middle distance 456) behind an opaque context. Start returns
// null when the context cannot be allocated; the same seed always gives the same sequence.
void* TV_Random_MT_Start(uint32_t seed);
uint32_t TV_Random_MT_Generate(void* pContext);
void TV_Random_MT_Close(void* pContext);

// Turns Base64 text (RFC 4648 alphabet, wide or 8-bit) into bytes. Malformed text is never refused: a unit
// outside the alphabet is looked up by its low 7 bits and takes part in the shifts as 0xFF.
class CTV_ByteString;
class CTV_ByteStringC;
class CTV_WideStringC;

class CTV_Base64Decoder : public CTV_Object {
 public:
  explicit CTV_Base64Decoder(char16_t wPadding);

  // Decodes count units into pDst and returns the number of bytes written; with a null pDst only counts them.
  int32_t Decode(const char16_t* pSrc, int32_t nSrcLen, uint8_t* pDst);
  // Decodes into the string and returns the number of bytes; the string then holds exactly those bytes. With
  // nothing to decode, or when the string cannot take them, 0 is returned and the string is left as it was.
  int32_t Decode(const CTV_WideStringC& src, CTV_ByteString& dst);
  // The 8-bit text is first read as UTF-8.
  int32_t Decode(const CTV_ByteStringC& src, CTV_ByteString& dst);

 private:
  uint8_t (*m_pLookup)(char16_t unit);
  char16_t m_wPadding;
};

#endif  // TVCRT_TV_EXTENSION_H
