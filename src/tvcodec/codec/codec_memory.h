// The allocation pair that the push-decoding contexts carry: byte blocks of the default memory manager.
#ifndef TVCODEC_CODEC_CODEC_MEMORY_H
#define TVCODEC_CODEC_CODEC_MEMORY_H

#include <cstdint>

// TV_Alloc of `size` bytes with flags 0; null on failure.
void* Codec_Malloc(uint32_t size);
// TV_Free with flags 0; nothing for null.
void Codec_Free(void* pointer);

#endif  // TVCODEC_CODEC_CODEC_MEMORY_H
