#include <algorithm>
#include <cstring>
#include <memory>

#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_holder.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_image_stretcher.h"
#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_win32_platform.h"
#include "tvhal/tvhal_pixel_rows.h"

namespace {

// GDI draws destinations up to this many pixels wide and high; larger ones are stretched by the engine.
constexpr int kMaxGdiStretchSize = 10000;

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// The area a destination of (left, top, width, height) covers, whatever the signs of its sizes.
TV_RECT CoveredArea(int left, int top, int width, int height) {
  return TV_RECT{Saturate(int64_t(left) + (width < 0 ? width : 0)), Saturate(int64_t(top) + (height < 0 ? height : 0)),
                 Saturate(int64_t(left) + (width > 0 ? width : 0)), Saturate(int64_t(top) + (height > 0 ? height : 0))};
}

TV_RECT Offset(const TV_RECT& rect, int dx, int dy) {
  return TV_RECT{Saturate(int64_t(rect.left) - dx), Saturate(int64_t(rect.top) - dy),
                 Saturate(int64_t(rect.right) - dx), Saturate(int64_t(rect.bottom) - dy)};
}

// Whether a rectangle relative to a destination of the given size holds any of it.
bool Overlaps(const TV_RECT& relative, int width, int height) {
  TV_RECT bounds = {0, 0, Saturate(width < 0 ? -int64_t(width) : width),
                    Saturate(height < 0 ? -int64_t(height) : height)};
  bounds.Intersect(relative);
  return bounds.right > bounds.left && bounds.bottom > bounds.top;
}

// Pixel blocks of the compositing road kept between drawings on a thread: a picture painted again and again
// finds its scratch memory ready instead of having fresh pages faulted in for every paint. One block per use;
// blocks above kKeptBytes are given back after use.
constexpr size_t kKeptBytes = size_t(16) << 20;
enum KeptUse { kStretchedPicture = 0, kReadBack = 1 };

class KeptBlocks {
 public:
  static constexpr size_t kAlign = 64;

  KeptBlocks() = default;
  ~KeptBlocks() {
    for (Block& b : m_Blocks) {
      if (b.data) TV_Free(b.data, 0);
    }
  }

  // A block of at least `size` bytes for the use, or null (also while the use's block is taken).
  uint8_t* Take(KeptUse use, size_t size) {
    Block& b = m_Blocks[use];
    if (b.busy || size == 0 || size > 0x7FFFFFFF - kAlign) return nullptr;
    if (b.size < size) {
      if (b.data) TV_Free(b.data, 0);
      b.size = 0;
      b.data = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size + kAlign), 1, TV_ALLOC_MAYFAIL));
      if (!b.data) return nullptr;
      b.size = size;
    }
    b.busy = true;
    // Rows start on a cache line, where the widest vectors of the compositing rows need no split accesses.
    return b.data + (kAlign - reinterpret_cast<uintptr_t>(b.data) % kAlign) % kAlign;
  }

  void Give(KeptUse use) {
    Block& b = m_Blocks[use];
    b.busy = false;
    if (b.size > kKeptBytes) {
      TV_Free(b.data, 0);
      b.data = nullptr;
      b.size = 0;
    }
  }

 private:
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  struct Block {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool busy = false;
  };
  Block m_Blocks[2];
};

thread_local KeptBlocks t_KeptBlocks;

// A bitmap over a kept block (or, when that is taken, a block of its own), its pixels not cleared.
class ScratchBitmap {
 public:
  explicit ScratchBitmap(KeptUse use) : m_Use(use), m_bKept(false), m_pOwn(nullptr) {}
  ~ScratchBitmap() {
    m_Bitmap.reset();
    if (m_bKept) t_KeptBlocks.Give(m_Use);
    if (m_pOwn) TV_Free(m_pOwn, 0);
  }

  CTV_DIBitmap* Create(int width, int height, TVDIB_Format format) {
    if (width <= 0 || height <= 0) return nullptr;
    const int64_t pitch = (static_cast<int64_t>(width) * (format & 0xFF) + 31) / 32 * 4;
    if (pitch > 0x7FFFFFFF / height) return nullptr;
    const size_t size = static_cast<size_t>(pitch * height);
    uint8_t* buffer = t_KeptBlocks.Take(m_Use, size);
    m_bKept = buffer != nullptr;
    if (!buffer) buffer = m_pOwn = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size), 1, TV_ALLOC_MAYFAIL));
    if (!buffer) return nullptr;
    m_Bitmap.reset(new CTV_DIBitmap);
    if (!m_Bitmap || !m_Bitmap->Create(width, height, format, buffer, static_cast<int32_t>(pitch))) return nullptr;
    return m_Bitmap.get();
  }

  CTV_DIBitmap* Get() const { return m_Bitmap.get(); }

 private:
  ScratchBitmap(const ScratchBitmap&) = delete;
  ScratchBitmap& operator=(const ScratchBitmap&) = delete;

  KeptUse m_Use;
  bool m_bKept;
  uint8_t* m_pOwn;
  std::unique_ptr<CTV_DIBitmap> m_Bitmap;
};

// Collects stretched rows into a scratch bitmap, letting the stretch build them in place.
class ScratchStorer final : public ITV_ScanlineComposer {
 public:
  ScratchStorer() : m_Scratch(kStretchedPicture) {}

  bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t* palette) override {
    CTV_DIBitmap* bitmap = m_Scratch.Create(width, height, format);
    if (!bitmap) return false;
    if (palette) bitmap->CopyPalette(palette, 256);
    return true;
  }

  uint8_t* GetScanlineBuffer(int32_t line) override {
    CTV_DIBitmap* bitmap = m_Scratch.Get();
    if (!bitmap || line < 0 || line >= bitmap->GetHeight()) return nullptr;
    // The bytes past the row's pixels read as zero, as in a new bitmap.
    uint8_t* row = bitmap->GetScanline(line);
    const int64_t used = (static_cast<int64_t>(bitmap->GetWidth()) * bitmap->GetBPP() + 7) / 8;
    std::memset(row + used, 0, static_cast<size_t>(bitmap->GetPitch() - used));
    return row;
  }

  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* alpha_scanline) override {
    CTV_DIBitmap* bitmap = m_Scratch.Get();
    if (!bitmap || !scanline || line < 0 || line >= bitmap->GetHeight()) return;
    uint8_t* row = bitmap->GetScanline(line);
    if (row != scanline) std::memcpy(row, scanline, static_cast<size_t>(bitmap->GetPitch()));
    CTV_DIBitmap* mask = bitmap->GetAlphaMask();
    if (mask && alpha_scanline)
      std::memcpy(mask->GetScanline(line), alpha_scanline, static_cast<size_t>(mask->GetPitch()));
  }

  CTV_DIBitmap* Bitmap() const { return m_Scratch.Get(); }

 private:
  ScratchBitmap m_Scratch;
};

// Bytes of 32-bit read-back pixels composited at a time: their fourth bytes are cleared just before, while the
// rows stay in the processor's caches for the compositing.
constexpr int64_t kBandBytes = 256 << 10;

// Four pixels, in the 16-byte vectors that every x86-64 processor has.
typedef uint32_t FourPixels __attribute__((vector_size(16)));

// Clears the fourth byte of pixels [left, left + width) of rows [top, top + rows) of a 32-bit bitmap: four pixels
// at a time, then two pixels a word, then the last pixel.
void ClearFourthBytes(CTV_DIBitmap* bitmap, int left, int width, int top, int rows) {
  const size_t bytes = static_cast<size_t>(width) * 4;
  const FourPixels colours = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
  for (int y = top; y < top + rows; ++y) {
    uint8_t* row = bitmap->GetScanline(y) + static_cast<size_t>(left) * 4;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      FourPixels four;
      std::memcpy(&four, row + i, 16);
      four &= colours;
      std::memcpy(row + i, &four, 16);
    }
    for (; i + 8 <= bytes; i += 8) {
      uint64_t pair;
      std::memcpy(&pair, row + i, 8);
      pair &= 0x00FFFFFF00FFFFFFull;
      std::memcpy(row + i, &pair, 8);
    }
    if (i < bytes) row[i + 3] = 0;
  }
}

// Rows of `width` 32-bit pixels composited at a time.
int BandRows(int width, int height) {
  return static_cast<int>(std::min<int64_t>(height, std::max<int64_t>(1, kBandBytes / (int64_t(width) * 4))));
}

// The pixels of a top-down 32-bit DIB section selected into a memory device context, as a bitmap over its
// memory, when drawing `source` on `area` (device pixels) through GDI would change exactly the part of it inside
// the section: the layout is not mirrored, the clip is one rectangle holding that part, and the source's pixels
// lie elsewhere. `visible` receives the part. False otherwise.
bool SectionPixels(HDC hdc, const TV_RECT& area, const CTV_DIBSource* source, CTV_DIBitmap* pixels,
                   TV_RECT* visible) {
  if (GetObjectType(hdc) != OBJ_MEMDC || GetLayout(hdc) != 0) return false;
  HGDIOBJ selected = GetCurrentObject(hdc, OBJ_BITMAP);
  DIBSECTION section;
  if (!selected || GetObjectA(selected, sizeof(section), &section) != static_cast<int>(sizeof(section))) return false;
  const BITMAP& bm = section.dsBm;
  if (!bm.bmBits || bm.bmBitsPixel != 32 || section.dsBmih.biCompression != BI_RGB || section.dsBmih.biHeight >= 0 ||
      bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidthBytes < int64_t(bm.bmWidth) * 4) {
    return false;
  }
  const uint8_t* bits = static_cast<const uint8_t*>(bm.bmBits);
  const uint8_t* from = source->GetBuffer();
  if (from && from < bits + int64_t(bm.bmWidthBytes) * bm.bmHeight &&
      bits < from + int64_t(source->GetPitch()) * source->GetHeight()) {
    return false;
  }
  *visible = area;
  visible->Intersect(TV_RECT{0, 0, bm.bmWidth, bm.bmHeight});
  if (visible->right <= visible->left || visible->bottom <= visible->top) return false;
  RECT box;
  if (GetClipBox(hdc, &box) != SIMPLEREGION || box.left > visible->left || box.top > visible->top ||
      box.right < visible->right || box.bottom < visible->bottom) {
    return false;
  }
  return pixels->Create(bm.bmWidth, bm.bmHeight, TVDIB_Rgb32, static_cast<uint8_t*>(bm.bmBits), bm.bmWidthBytes);
}

// Composites stretched ARGB rows onto the 32-bit pixels of a DIB section as the stretch makes them, each row while
// it is still in the processor's caches: the part of the row inside `visible` (device pixels; the row's first
// pixel lies at (left, top + line)), with the fourth bytes cleared, as the compositing road does with the whole
// stretched picture.
class SectionRowCompositor final : public ITV_ScanlineComposer {
 public:
  SectionRowCompositor(CTV_DIBitmap* section, const TV_RECT& visible, int left, int top,
                       TVHAL_ArgbOverRgbClearingFn composite)
      : m_pSection(section), m_Visible(visible), m_Left(left), m_Top(top), m_Composite(composite) {}

  bool SetInfo(int32_t /*width*/, int32_t /*height*/, TVDIB_Format format, const uint32_t* /*palette*/) override {
    return format == TVDIB_Argb;
  }

  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* /*alpha_scanline*/) override {
    const int64_t y = int64_t(m_Top) + line;
    if (!scanline || y < m_Visible.top || y >= m_Visible.bottom) return;
    m_Composite(m_pSection->GetScanline(static_cast<int32_t>(y)) + static_cast<size_t>(m_Visible.left) * 4,
                scanline + (int64_t(m_Visible.left) - m_Left) * 4, m_Visible.right - m_Visible.left);
  }

 private:
  CTV_DIBitmap* m_pSection;
  TV_RECT m_Visible;
  int m_Left;
  int m_Top;
  TVHAL_ArgbOverRgbClearingFn m_Composite;
};

// Stretches the `rect` part of an ARGB bitmap drawn at width x height straight onto the device's DIB section, the
// rect's first pixel at (left, top), when the device's pixels are such a section in reach (see SectionPixels) and
// a vector kernel composites the rows: the bytes the read-back, composite and write-back of the stretched picture
// give, without the picture. False when this road does not apply (nothing is drawn); *ok says whether the stretch
// succeeded otherwise.
bool StretchOntoSection(HDC hdc, const CTV_DIBSource* bitmap, int width, int height, const TV_RECT& rect, int left,
                        int top, uint32_t flags, bool* ok) {
  const TVHAL_ArgbOverRgbClearingFn clearing = TVHAL_PixelRows().argbOverRgbClearing;
  if (!clearing || bitmap->GetFormat() != TVDIB_Argb) return false;
  const TV_RECT area = {left, top, Saturate(int64_t(left) + rect.right - rect.left),
                        Saturate(int64_t(top) + rect.bottom - rect.top)};
  CTV_DIBitmap section;
  TV_RECT visible;
  if (!SectionPixels(hdc, area, bitmap, &section, &visible)) return false;
  SectionRowCompositor compositor(&section, visible, left, top, clearing);
  CTV_ImageStretcher stretcher;
  if (stretcher.Start(&compositor, bitmap, width, height, rect, flags)) stretcher.Continue(nullptr);
  *ok = stretcher.IsComplete();
  return true;
}

}  // namespace

CGdiDisplayDriver::CGdiDisplayDriver(HDC hdc) : CGdiDeviceDriver(hdc, TVDC_DISPLAY) {
  if (TV_GetGdiplusExt()) m_RenderCaps |= TVRC_ALPHA_PATH | TVRC_ALPHA_IMAGE;
}

bool CGdiDisplayDriver::GetDIBits(CTV_DIBitmap* bitmap, int left, int top, CCodec_IccTransform* icc_transform,
                                  void* /*reserved*/) {
  const int w = bitmap->GetWidth();
  const int h = bitmap->GetHeight();
  HBITMAP compatible = CreateCompatibleBitmap(m_hDC, w, h);
  HDC memory = CreateCompatibleDC(m_hDC);
  HGDIOBJ previous = SelectObject(memory, compatible);
  BitBlt(memory, 0, 0, w, h, m_hDC, left, top, SRCCOPY);
  SelectObject(memory, previous);

  BITMAPINFOHEADER header;
  std::memset(&header, 0, sizeof(header));
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = w;
  header.biHeight = -h;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bitmap->GetBPP());
  // Without an ICC module no transform applies.
  if (!TV_GetEngineIccModule()) icc_transform = nullptr;

  bool ok = false;
  LPBITMAPINFO info = reinterpret_cast<LPBITMAPINFO>(&header);
  if (bitmap->GetBPP() > 8 && !bitmap->IsCmykImage() && !icc_transform) {
    ok = ::GetDIBits(memory, compatible, 0, static_cast<UINT>(h), bitmap->GetBuffer(), info, DIB_RGB_COLORS) == h;
  } else {
    // Other formats are read as 24-bit RGB and converted.
    CTV_DIBitmap* rgb = new CTV_DIBitmap;
    if (rgb && rgb->Create(w, h, TVDIB_Rgb)) {
      header.biBitCount = 24;
      ok = ::GetDIBits(memory, compatible, 0, static_cast<UINT>(h), rgb->GetBuffer(), info, DIB_RGB_COLORS) == h &&
           bitmap->TransferBitmap(0, 0, w, h, rgb, 0, 0, icc_transform);
    }
    delete rgb;
  }
  // The device has no alpha: what was read is opaque.
  if (ok && bitmap->HasAlpha()) ok = bitmap->LoadChannel(TVDIB_ChannelAlpha, 255);
  DeleteObject(compatible);
  DeleteDC(memory);
  return ok;
}

bool CGdiDisplayDriver::SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left,
                                  int top, int /*blend_type*/, int alpha_flag, CCodec_IccTransform* icc_transform) {
  // Only the bitmap's own pixels are drawn: a rectangle reaching beyond them is taken in first.
  TV_RECT source;
  if (!TV_FitSourceRect(bitmap, *src_rect, &left, &top, &source)) return true;
  src_rect = &source;
  const int sw = src_rect->right - src_rect->left;
  const int sh = src_rect->bottom - src_rect->top;
  if (bitmap->IsAlphaMask()) {
    if (bitmap->GetBPP() == 1 && MaskAlpha(color, alpha_flag) == 255) {
      // An opaque 1-bpp mask goes through the mask road of StretchDIBits at unit scale. It is taken directly: a
      // mask larger than GDI's limit would otherwise go to the engine's stretch, whose unit-scale copy comes back
      // here again.
      const TV_RECT clip = {left, top, Saturate(int64_t(left) + sw), Saturate(int64_t(top) + sh)};
      return StretchMaskThenSet(bitmap, color, Saturate(int64_t(left) - src_rect->left),
                                Saturate(int64_t(top) - src_rect->top), bitmap->GetWidth(), bitmap->GetHeight(),
                                &clip, alpha_flag, icc_transform);
    }
    // The source rectangle of the mask is painted onto the device pixels it covers (read back into scratch
    // memory that the reading fills).
    ScratchBitmap holder(kReadBack);
    CTV_DIBitmap* scratch = holder.Create(sw, sh, TVDIB_Rgb32);
    if (!scratch || !GetDIBits(scratch, left, top, nullptr, nullptr) ||
        !scratch->CompositeMask(0, 0, sw, sh, bitmap, color, src_rect->left, src_rect->top, 0, nullptr, false,
                                alpha_flag, icc_transform)) {
      return false;
    }
    const TV_RECT all = {0, 0, sw, sh};
    return SetDIBits(scratch, 0, &all, left, top, 0, 0, nullptr);
  }
  if (bitmap->HasAlpha()) {
    // On a 32-bit device an ARGB bitmap is composited onto 32-bit pixels, which the device gives and takes back
    // without conversion; their fourth byte is cleared, as a transfer of 24-bit pixels leaves it. The colour
    // bytes come out as on 24-bit pixels.
    const bool wide = m_nBitsPerPixel == 32 && bitmap->GetFormat() == TVDIB_Argb && !icc_transform;
    if (wide) return CompositeArgbInBands(bitmap, src_rect, left, top);
    ScratchBitmap holder(kReadBack);
    CTV_DIBitmap* scratch = holder.Create(sw, sh, TVDIB_Rgb);
    if (!scratch || !GetDIBits(scratch, left, top, nullptr, nullptr) ||
        !scratch->CompositeBitmap(0, 0, sw, sh, bitmap, src_rect->left, src_rect->top, 0, nullptr, false,
                                  icc_transform)) {
      return false;
    }
    const TV_RECT all = {0, 0, sw, sh};
    return SetDIBits(scratch, 0, &all, left, top, 0, 0, nullptr);
  }
  CTV_DIBSourceHolder holder(bitmap);
  if (!holder.m_pBitmap) return false;
  return GDI_SetDIBits(holder.m_pBitmap, src_rect, left, top, icc_transform);
}

// The device pixels under an ARGB bitmap are composited a band of rows at a time (read back and written back, or
// in place), so that each band stays in the processor's caches from the reading to the writing. Rows are
// composited independently and the bands do not overlap, so the device ends as after one pass over the whole.
bool CGdiDisplayDriver::CompositeArgbInBands(const CTV_DIBSource* bitmap, const TV_RECT* src_rect, int left,
                                             int top) {
  const int sw = src_rect->right - src_rect->left;
  const int sh = src_rect->bottom - src_rect->top;
  if (sw <= 0 || sh <= 0) return false;
  // Where the device's pixels are a DIB section in reach, they are composited where they lie: reading them back
  // and writing them again would give the same bytes.
  CTV_DIBitmap section;
  TV_RECT visible;
  const TV_RECT area = {left, top, Saturate(int64_t(left) + sw), Saturate(int64_t(top) + sh)};
  if (SectionPixels(m_hDC, area, bitmap, &section, &visible)) {
    const int vw = visible.right - visible.left;
    const int vh = visible.bottom - visible.top;
    const int64_t src_x = int64_t(src_rect->left) + visible.left - left;
    const int64_t src_y = int64_t(src_rect->top) + visible.top - top;
    // With a vector kernel of the instruction set in use and the source pixels all in the bitmap, each row's
    // fourth bytes are cleared and the row composited in one pass.
    const TVHAL_ArgbOverRgbClearingFn clearing = TVHAL_PixelRows().argbOverRgbClearing;
    if (clearing && src_x >= 0 && src_y >= 0 && src_x + vw <= bitmap->GetWidth() &&
        src_y + vh <= bitmap->GetHeight()) {
      for (int y = 0; y < vh; ++y) {
        clearing(section.GetScanline(visible.top + y) + static_cast<size_t>(visible.left) * 4,
                 bitmap->GetScanline(static_cast<int32_t>(src_y + y)) + static_cast<size_t>(src_x) * 4, vw);
      }
      return true;
    }
    const int band = BandRows(vw, vh);
    for (int y = visible.top; y < visible.bottom; y += band) {
      const int rows = visible.bottom - y < band ? visible.bottom - y : band;
      ClearFourthBytes(&section, visible.left, vw, y, rows);
      if (!section.CompositeBitmap(visible.left, y, vw, rows, bitmap,
                                   Saturate(int64_t(src_rect->left) + visible.left - left),
                                   Saturate(int64_t(src_rect->top) + y - top), 0, nullptr, false, nullptr)) {
        return false;
      }
    }
    return true;
  }
  const int band = BandRows(sw, sh);
  ScratchBitmap holder(kReadBack);
  CTV_DIBitmap* scratch = holder.Create(sw, band, TVDIB_Rgb32);
  if (!scratch) return false;
  for (int y = 0; y < sh; y += band) {
    const int rows = sh - y < band ? sh - y : band;
    // The last band, when shorter, is a view of the first rows of the scratch memory.
    CTV_DIBitmap last;
    CTV_DIBitmap* target = scratch;
    if (rows < band) {
      if (!last.Create(sw, rows, TVDIB_Rgb32, scratch->GetBuffer(), scratch->GetPitch())) return false;
      target = &last;
    }
    const int band_top = Saturate(int64_t(top) + y);
    if (!GetDIBits(target, left, band_top, nullptr, nullptr)) return false;
    ClearFourthBytes(target, 0, sw, 0, rows);
    if (!target->CompositeBitmap(0, 0, sw, rows, bitmap, src_rect->left, Saturate(int64_t(src_rect->top) + y), 0,
                                 nullptr, false, nullptr)) {
      return false;
    }
    const TV_RECT all = {0, 0, sw, rows};
    if (!SetDIBits(target, 0, &all, left, band_top, 0, 0, nullptr)) return false;
  }
  return true;
}

bool CGdiDisplayDriver::StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                                      int height, const TV_RECT* clip, uint32_t flags, int alpha_flag,
                                      CCodec_IccTransform* icc_transform, int blend_type) {
  if (flags || width < -kMaxGdiStretchSize || width > kMaxGdiStretchSize || height < -kMaxGdiStretchSize ||
      height > kMaxGdiStretchSize) {
    return StretchBitmapThenSet(bitmap, color, left, top, width, height, clip, flags, alpha_flag, icc_transform,
                                blend_type);
  }
  if (bitmap->IsAlphaMask())
    return StretchMaskThenSet(bitmap, color, left, top, width, height, clip, alpha_flag, icc_transform);
  if (bitmap->HasAlpha()) {
    const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
    if (gdiplus && !icc_transform && !bitmap->IsCmykImage()) {
      CTV_DIBSourceHolder holder(bitmap);
      if (!holder.m_pBitmap) return false;
      return gdiplus->StretchDIBits(m_hDC, holder.m_pBitmap, left, top, width, height, clip, 0);
    }
    return StretchBitmapThenSet(bitmap, color, left, top, width, height, clip, 0, alpha_flag, icc_transform,
                                blend_type);
  }
  CTV_DIBSourceHolder holder(bitmap);
  if (!holder.m_pBitmap) return false;
  return GDI_StretchDIBits(holder.m_pBitmap, left, top, width, height, 0, icc_transform);
}

bool CGdiDisplayDriver::StretchMaskThenSet(const CTV_DIBSource* mask, uint32_t color, int left, int top, int width,
                                         int height, const TV_RECT* clip, int alpha_flag,
                                         CCodec_IccTransform* icc_transform) {
  const TV_RECT dest = CoveredArea(left, top, width, height);
  TV_RECT visible = dest;
  if (clip) visible.Intersect(*clip);
  const TV_RECT relative = Offset(visible, dest.left, dest.top);
  const int cw = visible.right - visible.left;
  const int ch = visible.bottom - visible.top;
  if (!Overlaps(relative, width, height)) return true;  // nothing of it is visible
  CTV_DIBitmap* stretched = mask->StretchTo(width, height, 0, &relative);
  if (!stretched) return false;
  // The device pixels are read back into scratch memory that the reading fills.
  ScratchBitmap holder(kReadBack);
  CTV_DIBitmap* scratch = holder.Create(cw, ch, TVDIB_Rgb32);
  bool ok = false;
  if (scratch) {
    ok = GetDIBits(scratch, visible.left, visible.top, nullptr, nullptr) &&
         scratch->CompositeMask(0, 0, cw, ch, stretched, color, 0, 0, 0, nullptr, false, alpha_flag, icc_transform);
    if (ok) {
      const TV_RECT all = {0, 0, cw, ch};
      ok = SetDIBits(scratch, 0, &all, visible.left, visible.top, 0, 0, nullptr);
    }
  }
  delete stretched;
  return ok;
}

bool CGdiDisplayDriver::StretchBitmapThenSet(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                                             int height, const TV_RECT* clip, uint32_t flags, int alpha_flag,
                                             CCodec_IccTransform* icc_transform, int /*blend_type*/) {
  const TV_RECT dest = CoveredArea(left, top, width, height);
  // The part of the destination within the clip rectangle (all of it without one).
  TV_RECT visible = dest;
  if (clip) visible.Intersect(*clip);
  const TV_RECT relative = Offset(visible, dest.left, dest.top);
  if (!Overlaps(relative, width, height)) return true;  // nothing of it is visible
  // At its own size the stretch would be a copy of the visible part: that part is drawn from the bitmap itself.
  if (width == bitmap->GetWidth() && height == bitmap->GetHeight())
    return SetDIBits(bitmap, color, &relative, visible.left, visible.top, 0, alpha_flag, icc_transform);
  // The stretch of the visible part (as CTV_DIBSource::StretchTo makes it), into scratch memory.
  if (width == INT32_MIN || height == INT32_MIN) return false;
  TV_RECT rect = {0, 0, width < 0 ? -width : width, height < 0 ? -height : height};
  rect.Intersect(relative);
  // An ARGB bitmap onto a 32-bit device's DIB section is composited row by row as it is stretched.
  bool ok = false;
  if (m_nBitsPerPixel == 32 && !icc_transform &&
      StretchOntoSection(m_hDC, bitmap, width, height, rect, visible.left, visible.top, flags, &ok)) {
    return ok;
  }
  ScratchStorer storer;
  CTV_ImageStretcher stretcher;
  if (stretcher.Start(&storer, bitmap, width, height, rect, flags)) stretcher.Continue(nullptr);
  CTV_DIBitmap* stretched = storer.Bitmap();
  if (!stretcher.IsComplete() || !stretched) return false;
  const TV_RECT all = {0, 0, stretched->GetWidth(), stretched->GetHeight()};
  return SetDIBits(stretched, color, &all, visible.left, visible.top, 0, alpha_flag, icc_transform);
}

bool CGdiDisplayDriver::StartDIBits(const CTV_DIBSource* /*bitmap*/, int /*bitmap_alpha*/, uint32_t /*color*/,
                                    const CTV_Matrix* /*matrix*/, uint32_t /*flags*/, void*& /*handle*/,
                                    int /*alpha_flag*/, CCodec_IccTransform* /*icc_transform*/, int /*blend_type*/) {
  return false;
}
