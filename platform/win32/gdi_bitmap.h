// Bitmap objects: device-dependent bitmaps (monochrome or colour, top-down, WORD-aligned rows) and DIB sections
// (DWORD-aligned rows in the order their header gives, memory handed to the caller). New bitmaps start zeroed.
#ifndef TV_PLATFORM_WIN32_GDI_BITMAP_H
#define TV_PLATFORM_WIN32_GDI_BITMAP_H

#include "gdi_object.h"
#include "gdi_surface.h"

namespace gdi {

class Bitmap : public Object {
 public:
  ~Bitmap() override;

  // A zeroed bitmap, or null (last error set) when the size is refused or memory runs out. 1- and 8-bit bitmaps
  // take the palette given (a monochrome device-dependent bitmap: black, white).
  static Bitmap* Create(int width, int height, int bpp, bool dibSection, bool topDown,
                        const std::vector<uint32_t>& palette);

  int Describe(int size, void* buffer, bool wide) const override;

  Surface surface;
  bool dibSection = false;

 private:
  Bitmap() : Object(OBJ_BITMAP) {}
};

// The palette of monochrome device-dependent bitmaps: index 0 black, 1 white.
const std::vector<uint32_t>& MonoPalette();

// The 1x1 monochrome stock bitmap that a new memory device context holds.
Bitmap* DefaultBitmap();

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_BITMAP_H
