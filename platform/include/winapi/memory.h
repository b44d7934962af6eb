// Local memory blocks: the fixed blocks that some calls hand back and that callers free with LocalFree.
#ifndef TV_WINAPI_MEMORY_H
#define TV_WINAPI_MEMORY_H

#include "winapi/types.h"

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLPTR LMEM_FIXED

// A fixed block of uBytes (zero-filled with LMEM_ZEROINIT); the handle is the block's address. Moveable blocks
// are not offered: LMEM_MOVEABLE, like any unknown flag, fails with ERROR_INVALID_PARAMETER. Null on failure.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);

// Frees a block from LocalAlloc; null (success) or the handle itself (failure). Freeing null does nothing.
HLOCAL WINAPI LocalFree(HLOCAL hMem);

#endif  // TV_WINAPI_MEMORY_H
