// Red and blue exchanged in place in rows of pixels, as the TIFF module turns libtiff's red-first pixels into the
// bitmap's blue-first ones: in 32-bit pixels (bytes 0 and 2 of every 4) and in 24-bit pixels (bytes 0 and 2 of
// every 3). The plain versions state the arithmetic; the SSE4.1 and AVX2 versions give the same bytes, and the
// entry points run the fastest that the active instruction set allows.
#ifndef TVCODEC_CODEC_CODEC_TIFF_SWAP_H
#define TVCODEC_CODEC_CODEC_TIFF_SWAP_H

#include <cstddef>
#include <cstdint>

void Codec_SwapRedBlue32(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue24(uint8_t* pixels, size_t count);

void Codec_SwapRedBlue32_Plain(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue24_Plain(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue32_Sse41(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue24_Sse41(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue32_Avx2(uint8_t* pixels, size_t count);
void Codec_SwapRedBlue24_Avx2(uint8_t* pixels, size_t count);

#endif  // TVCODEC_CODEC_CODEC_TIFF_SWAP_H
