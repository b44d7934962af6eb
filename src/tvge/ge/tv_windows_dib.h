// Bitmaps as the Windows drivers hand them to GDI.
#ifndef TVGE_GE_TV_WINDOWS_DIB_H
#define TVGE_GE_TV_WINDOWS_DIB_H

#include "tvcrt/tv_basic_bstring.h"

class CTV_DIBSource;

class CTV_WindowsDIB {
 public:
  // The GDI bitmap information of the bitmap, little-endian: the 40-byte header of a top-down, uncompressed
  // bitmap of its width, height and depth, then for 1 and 8 bpp its colour table (the palette, or black to white).
  static CTV_ByteString GetBitmapInfo(const CTV_DIBSource* bitmap);
};

#endif  // TVGE_GE_TV_WINDOWS_DIB_H
