// Word-wise memory primitives used throughout the libraries and handed to zlib, libjpeg, lcms2 and FreeType.
// A null pointer with a nonzero count is a caller error: it is reported and the call does nothing.
#ifndef TVCRT_TV_EXTENSION_H
#define TVCRT_TV_EXTENSION_H

#include <cstdint>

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

#endif  // TVCRT_TV_EXTENSION_H
