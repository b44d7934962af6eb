/*
 * Thin wrappers over TV_Alloc and TV_Free; Codec_Free skips null.
 */
#include "tvcodec/codec/codec_memory.h"

#include "tvcrt/tv_memmgr.h"

void* Codec_Malloc(uint32_t size) { return TV_Alloc(size, 1, 0); }

void Codec_Free(void* pointer) {
  if (pointer) TV_Free(pointer, 0);
}
