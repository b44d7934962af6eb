// Bitmaps: creation, GetObject, and the rule that a compatible bitmap takes the format of what the context draws
// into (the selected bitmap of a memory context, else the device).
#include "gdi_bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gdi_dc.h"
#include "winapi/error.h"

namespace gdi {

namespace {

// The largest pixel memory one bitmap may take.
const uint64_t kMaxBitmapBytes = 0x7FFFFFFF;

}  // namespace

// Black, then white. It is allocated once and never freed, so the reference stays valid for the
// life of the process.
const std::vector<uint32_t>& MonoPalette() {
  static const std::vector<uint32_t>* palette = new std::vector<uint32_t>{0x000000, 0xFFFFFF};
  return *palette;
}

// The pixel memory comes from malloc or calloc in Create, so free releases it.
Bitmap::~Bitmap() { std::free(surface.bits); }

// The size limit is checked in 64 bits so that stride times height cannot overflow. With
// deferClear the memory is taken by malloc and marked unsettled, to be cleared later by Settle. A
// palette for 8 bpp or less is padded or cut to 2^bpp entries, with new entries black: the 2-entry
// mono palette on an 8-bit bitmap grows to 256 entries.
Bitmap* Bitmap::Create(int width, int height, int bpp, bool dib, bool topDown, const std::vector<uint32_t>& palette,
                       bool deferClear) {
  if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t stride = dib ? DibStride(width, bpp) : DdbStride(width, bpp);
  if (!stride || static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(height) * stride;
  uint8_t* bits = static_cast<uint8_t*>(deferClear ? std::malloc(bytes) : std::calloc(bytes, 1));
  Bitmap* bitmap = bits ? new (std::nothrow) Bitmap : nullptr;
  if (!bitmap) {
    std::free(bits);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->surface.bits = bits;
  bitmap->surface.width = width;
  bitmap->surface.height = height;
  bitmap->surface.bpp = bpp;
  bitmap->surface.stride = stride;
  bitmap->surface.topDown = topDown;
  if (bpp <= 8) {
    bitmap->surface.palette = palette;
    bitmap->surface.palette.resize(size_t(1) << bpp, 0);
  }
  bitmap->dibSection = dib;
  bitmap->unsettled_ = deferClear;
  return bitmap;
}

// Clears the whole buffer at most once; it can be called on a const bitmap.
void Bitmap::Settle() const {
  if (!unsettled_) return;
  std::memset(surface.bits, 0, surface.stride * static_cast<size_t>(surface.height));
  unsettled_ = false;
}

// For callers that will write every pixel: at 8 bpp or more only the padding after each row's
// pixels is zeroed. For example, 24 bpp at width 3 uses 9 bytes, so with a stride of 12 it clears
// 3 bytes per row. Below 8 bpp, pixels and padding share bytes, so the whole buffer is cleared.
void Bitmap::SettleAroundPixels() const {
  if (!unsettled_) return;
  if (surface.bpp < 8) return Settle();
  const size_t used = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.bpp / 8);
  if (used < surface.stride) {
    for (int y = 0; y < surface.height; ++y) std::memset(surface.Row(y) + used, 0, surface.stride - used);
  }
  unsettled_ = false;
}

// A null buffer asks for the size. A buffer smaller than BITMAP fails. A DIB section given a
// DIBSECTION-sized buffer gets the full record; anything else gets only BITMAP.
int Bitmap::Describe(int size, void* buffer, bool wide) const {
  (void)wide;
  const int needed = dibSection ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
  if (!buffer) return needed;
  if (size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  BITMAP bm;
  std::memset(&bm, 0, sizeof(bm));
  bm.bmType = 0;
  bm.bmWidth = surface.width;
  bm.bmHeight = surface.height;
  bm.bmWidthBytes = static_cast<LONG>(surface.stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(surface.bpp);
  // The memory of a DIB section is handed to the caller, who may read it.
  if (dibSection) Settle();
  bm.bmBits = dibSection ? surface.bits : nullptr;
  if (!dibSection || size < static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(buffer, &bm, sizeof(bm));
    return static_cast<int>(sizeof(BITMAP));
  }
  DIBSECTION ds;
  std::memset(&ds, 0, sizeof(ds));
  ds.dsBm = bm;
  ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
  ds.dsBmih.biWidth = surface.width;
  // A negative height marks a top-down DIB.
  ds.dsBmih.biHeight = surface.topDown ? -surface.height : surface.height;
  ds.dsBmih.biPlanes = 1;
  ds.dsBmih.biBitCount = static_cast<WORD>(surface.bpp);
  ds.dsBmih.biCompression = BI_RGB;
  ds.dsBmih.biSizeImage = static_cast<DWORD>(surface.stride * static_cast<size_t>(surface.height));
  // The full palette size for indexed formats, 256 at 8 bpp, and 0 otherwise.
  ds.dsBmih.biClrUsed = surface.bpp <= 8 ? (1u << surface.bpp) : 0;
  std::memcpy(buffer, &ds, sizeof(ds));
  return static_cast<int>(sizeof(DIBSECTION));
}

}  // namespace gdi

using gdi::Guard;
using gdi::Lock;

// Only 1, 24 and 32 bpp are accepted here. Given bits are copied for the whole buffer, stride
// times height, so the caller's data must be laid out in this bitmap's row stride.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const VOID* bits) {
  Guard hold(Lock());
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A bitmap of no pixels is the 1x1 monochrome stock bitmap, as on Windows.
  if (width == 0 || height == 0) return reinterpret_cast<HBITMAP>(gdi::DefaultBitmap());
  gdi::Bitmap* bitmap = gdi::Bitmap::Create(width, height, static_cast<int>(bitsPerPixel), false, true,
                                            gdi::MonoPalette(), true);
  if (!bitmap) return nullptr;
  if (bits) {
    std::memcpy(bitmap->surface.bits, bits, bitmap->surface.stride * static_cast<size_t>(height));
    // The copy wrote every byte of the buffer.
    bitmap->SettleByOverwrite();
  }
  return reinterpret_cast<HBITMAP>(gdi::Register(bitmap));
}

// A memory context with a selected bitmap passes on that bitmap's depth, palette and DIB-ness. A
// memory context without one, and a device of any depth other than 1 or 24, gives 32 bpp.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Guard hold(Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return nullptr;
  dc->Trace("CreateCompatibleBitmap(%d,%d)", width, height);
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return reinterpret_cast<HBITMAP>(gdi::DefaultBitmap());
  int bpp = 32;
  bool dib = false;
  std::vector<uint32_t> palette = gdi::MonoPalette();
  if (dc->kind == gdi::DCKind::Memory) {
    const gdi::Surface* target = dc->TargetShape();
    if (target) {
      bpp = target->bpp;
      palette = target->palette;
      dib = static_cast<const gdi::Bitmap*>(dc->state.selected[gdi::kSlotBitmap])->dibSection;
    }
  } else if (dc->device.bitsPerPixel == 1 || dc->device.bitsPerPixel == 24) {
    bpp = dc->device.bitsPerPixel;
  }
  // Its memory is cleared when first used: a copy of the device into all of it, the common next step, spares that.
  gdi::Bitmap* bitmap = gdi::Bitmap::Create(width, height, bpp, dib, true, palette, true);
  return reinterpret_cast<HBITMAP>(gdi::Register(bitmap));
}

// bits is set to null first, so every failure leaves it null. A context is optional, but one that
// is passed must be known. On success, bits points at the bitmap's own pixel memory.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, VOID** bits, HANDLE section,
                                DWORD offset) {
  Guard hold(Lock());
  (void)offset;
  if (bits) *bits = nullptr;
  if (hdc && !gdi::LookupDC(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Sections over file mappings are not offered: the pixels always live in memory of the bitmap's own.
  gdi::DibFormat format;
  if (section || !gdi::ParseDib(info, usage, &format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  gdi::Bitmap* bitmap =
      gdi::Bitmap::Create(format.width, format.height, format.bpp, true, format.topDown, format.palette);
  if (!bitmap) return nullptr;
  if (bits) *bits = bitmap->surface.bits;
  return reinterpret_cast<HBITMAP>(gdi::Register(bitmap));
}
