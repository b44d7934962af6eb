/*
 * Builds the GDI BITMAPINFO bytes for a bitmap: a 40-byte header, followed by a colour table for
 * 1- and 8-bpp bitmaps.
 */
#include "tvge/ge/tv_windows_dib.h"

#include <cstring>

#include "tvge/ge/tv_dib.h"

namespace {

// Writes the low `bytes` bytes of value, least significant first.
void PutLE(uint8_t* p, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

CTV_ByteString CTV_WindowsDIB::GetBitmapInfo(const CTV_DIBSource* bitmap) {
  const int32_t bpp = bitmap->GetBPP();
  // 1 bpp gets 2 entries and 8 bpp gets 256; other depths get none, so the result is just the
  // 40-byte header.
  const int32_t entries = (bpp == 1 || bpp == 8) ? 1 << bpp : 0;
  uint8_t info[40 + 4 * 256];
  std::memset(info, 0, sizeof(info));
  PutLE(info, 40, 4);
  PutLE(info + 4, static_cast<uint32_t>(bitmap->GetWidth()), 4);
  // A negative height: rows run top-down.
  PutLE(info + 8, 0u - static_cast<uint32_t>(bitmap->GetHeight()), 4);
  PutLE(info + 12, 1, 2);
  PutLE(info + 14, static_cast<uint32_t>(bpp), 2);
  const uint32_t* palette = bitmap->GetPalette();
  for (int32_t i = 0; i < entries; ++i) {
    uint32_t color;
    if (palette) {
      color = palette[i];
    } else if (bpp == 1) {
      color = i ? 0x00FFFFFF : 0;
    } else {
      // A grey ramp with no palette: entry 128 becomes 0x808080.
      color = static_cast<uint32_t>(i) * 0x010101;
    }
    PutLE(info + 40 + 4 * i, color, 4);
  }
  return CTV_ByteString(info, 40 + 4 * entries);
}
