/*
 * Hands bitmaps and clip and state requests from the rendering engine to one GDI device context.
 * The constructor learns the surface's size and depth once, from the bitmap selected into a memory
 * context or from the device's capabilities, and GetDeviceCaps answers from those fields
 * afterwards. Each bitmap routine first makes a CMYK or ICC-transformed bitmap RGB, builds a
 * BITMAPINFO through LoadBitmapInfo, and then calls SetDIBitsToDevice or StretchDIBits. Printers
 * are handled apart: they get flipped rows, and images that would be shrunk are shrunk by the
 * engine.
 */
#include "tvge/windows/tv_gdi_driver.h"

#include <cstdint>
#include <cstring>

#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/ge/tv_windows_dib.h"
#include "tvge/windows/tv_win32_platform.h"

namespace {

// A bitmap's GDI header and colour table in memory aligned for GDI to read.
struct TV_DIBInfo {
  BITMAPINFOHEADER header;
  // 256 entries hold the largest palette, that of an 8-bpp bitmap; a longer description is
  // rejected by LoadBitmapInfo.
  RGBQUAD colors[256];

  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Copies the bitmap's header and palette. It fails when the bytes are shorter than a header or
// longer than the struct, and zero-fills first so that palette entries the bitmap lacks read as
// zero.
bool LoadBitmapInfo(const CTV_DIBSource* bitmap, TV_DIBInfo* info) {
  const CTV_ByteString bytes = CTV_WindowsDIB::GetBitmapInfo(bitmap);
  const int32_t length = bytes.GetLength();
  if (length < static_cast<int32_t>(sizeof(BITMAPINFOHEADER)) || length > static_cast<int32_t>(sizeof(TV_DIBInfo)))
    return false;
  std::memset(info, 0, sizeof(TV_DIBInfo));
  std::memcpy(info, bytes.GetPtr(), static_cast<size_t>(length));
  return true;
}

// Widens before negating, so INT_MIN gives 2147483648 instead of overflowing.
int64_t Magnitude(int v) { return v < 0 ? -int64_t(v) : int64_t(v); }

}  // namespace

// For example, 0x80FF4020 gives a=128, r=255, g=64, b=32.
void TV_ArgbDecode(uint32_t argb, int& a, int& r, int& g, int& b) {
  a = static_cast<int>(argb >> 24);
  r = static_cast<int>((argb >> 16) & 0xFF);
  g = static_cast<int>((argb >> 8) & 0xFF);
  b = static_cast<int>(argb & 0xFF);
}

void TV_ArgbToColorRef(uint32_t argb, int& alpha, COLORREF& color_ref) {
  int r, g, b;
  TV_ArgbDecode(argb, alpha, r, g, b);
  // RGB reverses the byte order: 0x80FF4020 becomes 0x002040FF, and the alpha 128 is returned
  // apart.
  color_ref = RGB(r, g, b);
}

CGdiDeviceDriver::CGdiDeviceDriver(HDC hdc, int device_class)
    : m_hDC(hdc), m_Width(0), m_Height(0), m_nBitsPerPixel(0), m_DeviceClass(device_class), m_RenderCaps(0) {
  CWin32Platform* platform = TV_GetWin32Platform();
  SetStretchBltMode(hdc, platform && platform->m_bHalftone ? HALFTONE : COLORONCOLOR);
  if (GetObjectType(hdc) == OBJ_MEMDC) {
    // A memory context is as large and as deep as the bitmap selected into it: a placeholder is selected for a
    // moment to learn which one that is.
    HBITMAP probe = CreateBitmap(1, 1, 1, 1, nullptr);
    // SelectObject returns the bitmap that was selected before, which is the surface whose size is
    // wanted.
    HGDIOBJ selected = probe ? SelectObject(hdc, probe) : nullptr;
    BITMAP info = {};
    if (selected && GetObjectA(selected, sizeof(info), &info)) {
      m_nBitsPerPixel = info.bmBitsPixel;
      m_Width = info.bmWidth;
      // A negative height means rows run top-down; INT32_MIN has no positive counterpart and so
      // saturates to INT32_MAX.
      m_Height = info.bmHeight < 0 ? (info.bmHeight == INT32_MIN ? INT32_MAX : -info.bmHeight) : info.bmHeight;
    }
    // Puts the context's own bitmap back before the placeholder is deleted.
    if (selected) SelectObject(hdc, selected);
    if (probe) DeleteObject(probe);
  } else {
    m_Width = ::GetDeviceCaps(hdc, HORZRES);
    m_Height = ::GetDeviceCaps(hdc, VERTRES);
    m_nBitsPerPixel = ::GetDeviceCaps(hdc, BITSPIXEL);
  }
  // Only displays advertise reading pixels back.
  m_RenderCaps = device_class == TVDC_DISPLAY ? TVRC_GET_BITS | TVRC_BIT_MASK : TVRC_BIT_MASK;
}

CGdiDeviceDriver::~CGdiDeviceDriver() {}

// Unknown ids answer 0.
int CGdiDeviceDriver::GetDeviceCaps(int caps_id) {
  switch (caps_id) {
    case TVDC_DEVICE_CLASS:
      return m_DeviceClass;
    case TVDC_PIXEL_WIDTH:
      return m_Width;
    case TVDC_PIXEL_HEIGHT:
      return m_Height;
    case TVDC_BITS_PIXEL:
      return m_nBitsPerPixel;
    case TVDC_RENDER_CAPS:
      return static_cast<int>(m_RenderCaps);
    default:
      return 0;
  }
}

void CGdiDeviceDriver::SaveState() { SaveDC(m_hDC); }

void CGdiDeviceDriver::RestoreState(bool keep_saved) {
  // Pops the most recently saved state; keep_saved saves it again so that the same state can be
  // restored once more later.
  RestoreDC(m_hDC, -1);
  if (keep_saved) SaveDC(m_hDC);
}

int CGdiDeviceDriver::MaskAlpha(uint32_t color, int alpha_flag) {
  // When bits 8 to 15 of the flag are set, its low byte wins: a flag of 0x0180 gives 0x80.
  // Otherwise the colour's top byte is used: a flag of 0x80 with colour 0x40FF0000 gives 0x40.
  return (alpha_flag >> 8) & 0xFF ? alpha_flag & 0xFF : static_cast<int>(color >> 24);
}

bool CGdiDeviceDriver::GetClipBox(TV_RECT* rect) {
  RECT box = {0, 0, 0, 0};
  const int type = ::GetClipBox(m_hDC, &box);
  rect->left = box.left;
  rect->top = box.top;
  rect->right = box.right;
  rect->bottom = box.bottom;
  // NULLREGION and SIMPLEREGION both count as success.
  return type != ERROR;
}

HRGN CGdiDeviceDriver::GetClipRgn() {
  // GetClipRgn copies into an existing region, so a region must exist before the call.
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  if (!region) return nullptr;
  // 0: the context has no clip region; -1: GDI could not answer. Neither leaves a region to hand out.
  if (::GetClipRgn(m_hDC, region) <= 0) {
    DeleteObject(region);
    return nullptr;
  }
  return region;
}

bool CGdiDeviceDriver::SetClipRgn(HRGN region) {
  // The result of SelectClipRgn is not checked; true is returned regardless.
  SelectClipRgn(m_hDC, region);
  return true;
}

bool CGdiDeviceDriver::DeleteDeviceRgn(HRGN region) {
  DeleteObject(region);
  return true;
}

bool TV_FitSourceRect(const CTV_DIBSource* bitmap, const TV_RECT& source, int* left, int* top, TV_RECT* fitted) {
  if (source.right <= source.left || source.bottom <= source.top) return false;
  *fitted = source;
  // For example, source {-10,-5,50,40} on a 30x20 bitmap becomes {0,0,30,20}, and the corner moves
  // by +10 and +5.
  fitted->Intersect(TV_RECT{0, 0, bitmap->GetWidth(), bitmap->GetHeight()});
  if (fitted->right <= fitted->left || fitted->bottom <= fitted->top) return false;
  // The corner moves right and down only, by what was cut from the source.
  *left = TVSYS_SaturateToInt(static_cast<double>(*left) + fitted->left - source.left);
  *top = TVSYS_SaturateToInt(static_cast<double>(*top) + fitted->top - source.top);
  return true;
}

bool CGdiDeviceDriver::GDI_SetDIBits(const CTV_DIBitmap* bitmap, const TV_RECT* src_rect, int left, int top,
                                     CCodec_IccTransform* icc_transform) {
  // The size comes from the unclipped source rectangle.
  const int sw = src_rect->right - src_rect->left;
  const int sh = src_rect->bottom - src_rect->top;
  TV_DIBInfo info;
  if (m_DeviceClass == TVDC_PRINTER) {
    // Printers get the rows upside down under a bottom-up header: the image keeps its orientation.
    CTV_DIBitmap* flipped = bitmap->FlipImage(false, true);
    if (!flipped) return false;
    // Converts the flipped copy in place, so the caller's bitmap is untouched.
    if ((flipped->IsCmykImage() || icc_transform) && !flipped->ConvertFormat(TVDIB_Rgb, icc_transform)) {
      delete flipped;
      return false;
    }
    if (!LoadBitmapInfo(flipped, &info)) {
      delete flipped;
      return false;
    }
    // Reverses the orientation the header reports to match the flipped rows.
    info.header.biHeight = -info.header.biHeight;
    TV_RECT area = {0, 0, sw, sh};
    // Limits the drawn area to the pixels the copy actually has, drawn from its origin at unit
    // scale.
    area.Intersect(TV_RECT{0, 0, flipped->GetWidth(), flipped->GetHeight()});
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    ::StretchDIBits(m_hDC, left, top, aw, ah, 0, 0, aw, ah, flipped->GetBuffer(), info.Get(), DIB_RGB_COLORS, SRCCOPY);
    delete flipped;
    return true;
  }
  CTV_DIBitmap* converted = nullptr;
  const CTV_DIBSource* source = bitmap;
  if (bitmap->IsCmykImage() || icc_transform) {
    converted = bitmap->CloneConvert(TVDIB_Rgb, nullptr, icc_transform);
    if (!converted) return false;
    source = converted;
  }
  if (LoadBitmapInfo(source, &info)) {
    ::SetDIBitsToDevice(m_hDC, left, top, static_cast<DWORD>(sw), static_cast<DWORD>(sh), src_rect->left,
                        source->GetHeight() - src_rect->bottom, 0, static_cast<UINT>(source->GetHeight()),
                        source->GetBuffer(), info.Get(), DIB_RGB_COLORS);
  }
  delete converted;
  return true;
}

bool CGdiDeviceDriver::GDI_StretchDIBits(CTV_DIBitmap* bitmap, int left, int top, int width, int height, uint32_t flags,
                                         CCodec_IccTransform* icc_transform) {
  if (!bitmap) return false;
  // Converts the caller's bitmap in place.
  if ((bitmap->IsCmykImage() || icc_transform) && !bitmap->ConvertFormat(TVDIB_Rgb, icc_transform)) return false;
  // Enlarged to four times the area or more, whole pixels are repeated; otherwise GDI averages.
  const int64_t area = Magnitude(width) * Magnitude(height);
  const int64_t pixels = int64_t(bitmap->GetWidth()) * bitmap->GetHeight();
  const bool smooth_flags = (flags & (TVDIB_STRETCH_BILINEAR | TVDIB_STRETCH_BICUBIC)) != 0;
  // For example, a 100x100 bitmap drawn at 200x200 covers 40000 = 4x10000 pixels and gets
  // COLORONCOLOR; drawn at 150x150 it gets HALFTONE. Bilinear or bicubic flags always get
  // HALFTONE.
  SetStretchBltMode(m_hDC, area >= 4 * pixels && !smooth_flags ? COLORONCOLOR : HALFTONE);
  CTV_DIBitmap* shrunk = nullptr;
  const CTV_DIBitmap* source = bitmap;
  // Applies only on printers and only when the bitmap has more pixels than its destination.
  if (m_DeviceClass == TVDC_PRINTER && pixels > area) {
    // The engine shrinks an image before a printer driver sees it.
    shrunk = bitmap->StretchTo(width, height, 0, nullptr);
    if (!shrunk) return false;
    source = shrunk;
  }
  TV_DIBInfo info;
  const bool described = LoadBitmapInfo(source, &info);
  if (described) {
    ::StretchDIBits(m_hDC, left, top, width, height, 0, 0, source->GetWidth(), source->GetHeight(), source->GetBuffer(),
                    info.Get(), DIB_RGB_COLORS, SRCCOPY);
  }
  delete shrunk;
  // False only when no header could be built; the GDI call's result is not checked.
  return described;
}

bool CGdiDeviceDriver::GDI_StretchBitMask(const CTV_DIBitmap* mask, int left, int top, int width, int height,
                                          uint32_t color, uint32_t /*flags*/, int alpha_flag,
                                          CCodec_IccTransform* icc_transform) {
  if (!mask) return false;
  const uint32_t paint = TV_ColorToArgb(color, static_cast<uint32_t>(alpha_flag) | 0x1000000, icc_transform);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = mask->GetWidth();
  // A negative height makes the first row in the buffer the top one.
  info.header.biHeight = -mask->GetHeight();
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  // Entry 0 white (the device stays), entry 1 black (the brush paints).
  info.colors[0] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
  info.colors[1] = RGBQUAD{0, 0, 0, 0};
  // Monochrome devices keep their current stretch mode.
  if (m_nBitsPerPixel != 1) SetStretchBltMode(m_hDC, HALFTONE);
  int alpha;
  COLORREF color_ref;
  TV_ArgbToColorRef(paint, alpha, color_ref);
  HBRUSH brush = CreateSolidBrush(color_ref);
  HGDIOBJ previous = SelectObject(m_hDC, brush);
  // Where the source is 1 (black) the brush is taken, where it is 0 (white) the destination stays.
  ::StretchDIBits(m_hDC, left, top, width, height, 0, 0, mask->GetWidth(), mask->GetHeight(), mask->GetBuffer(),
                  reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, 0xB8074A);
  // The previous brush goes back before this one is deleted, since a brush still selected into the
  // context must not be deleted.
  SelectObject(m_hDC, previous);
  DeleteObject(brush);
  return true;
}
