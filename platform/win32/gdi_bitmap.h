// Bitmap objects: device-dependent bitmaps (monochrome or colour, top-down, WORD-aligned rows) and DIB sections
// (DWORD-aligned rows in the order their header gives, memory handed to the caller). New bitmaps start zeroed.
//
// A bitmap made without pixels may leave its memory uncleared until the memory is first used ("unsettled"): it
// reads as zeros all the same, and a transfer that writes every pixel of it before anything else spares the
// clearing. Everything that reads or writes the memory goes through Settle() first (DC::Target() does).
#ifndef TV_PLATFORM_WIN32_GDI_BITMAP_H
#define TV_PLATFORM_WIN32_GDI_BITMAP_H

#include "gdi_object.h"
#include "gdi_surface.h"

namespace gdi {

class Bitmap : public Object {
 public:
  ~Bitmap() override;

  // A zeroed bitmap, or null (last error set) when the size is refused or memory runs out. 1- and 8-bit bitmaps
  // take the palette given (a monochrome device-dependent bitmap: black, white). With `deferClear` the memory is
  // cleared when it is first used, or not at all when its first use writes all of it.
  static Bitmap* Create(int width, int height, int bpp, bool dibSection, bool topDown,
                        const std::vector<uint32_t>& palette, bool deferClear = false);

  // Clears the memory of an unsettled bitmap.
  void Settle() const;
  // Whether the memory is still to be cleared.
  bool Unsettled() const { return unsettled_; }
  // The caller has written every byte of the memory: the clearing is not needed.
  void SettleByOverwrite() const { unsettled_ = false; }
  // The caller is about to write every pixel: only the bytes past each row's pixels are cleared (the whole
  // memory of bitmaps of fewer than 8 bits per pixel, whose last byte of a row holds pixels and padding).
  void SettleAroundPixels() const;

  int Describe(int size, void* buffer, bool wide) const override;

  Surface surface;
  bool dibSection = false;

 private:
  Bitmap() : Object(OBJ_BITMAP) {}

  mutable bool unsettled_ = false;
};

// The palette of monochrome device-dependent bitmaps: index 0 black, 1 white.
const std::vector<uint32_t>& MonoPalette();

// The 1x1 monochrome stock bitmap that a new memory device context holds.
Bitmap* DefaultBitmap();

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_BITMAP_H
