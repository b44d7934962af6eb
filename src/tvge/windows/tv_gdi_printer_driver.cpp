#include "tvge/windows/tv_gdi_printer_driver.h"

#include <cmath>

#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_holder.h"
#include "tvge/ge/tv_dib_transform.h"
#include "tvge/ge/tv_path.h"

namespace {

// Fill mode of the clip around a transformed image.
constexpr int kWinding = 2;

int32_t Saturate(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)); }

}  // namespace

CGdiPrinterDriver::CGdiPrinterDriver(HDC hdc)
    : CGdiDeviceDriver(hdc, TVDC_PRINTER),
      m_HorzSize(::GetDeviceCaps(hdc, HORZSIZE)),
      m_VertSize(::GetDeviceCaps(hdc, VERTSIZE)),
      m_bSupportROP(1) {}

int CGdiPrinterDriver::GetDeviceCaps(int caps_id) {
  if (caps_id == TVDC_HORZ_SIZE) return m_HorzSize;
  if (caps_id == TVDC_VERT_SIZE) return m_VertSize;
  return CGdiDeviceDriver::GetDeviceCaps(caps_id);
}

bool CGdiPrinterDriver::SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left,
                                  int top, int /*blend_type*/, int alpha_flag, CCodec_IccTransform* icc_transform) {
  // Only the bitmap's own pixels are drawn: a rectangle reaching beyond them is taken in first.
  TV_RECT source;
  if (!TV_FitSourceRect(bitmap, *src_rect, &left, &top, &source)) return true;
  src_rect = &source;
  if (bitmap->IsAlphaMask()) {
    // Only the source rectangle of the mask is painted, with its corner at (left, top).
    const int sw = src_rect->right - src_rect->left, sh = src_rect->bottom - src_rect->top;
    if (src_rect->left == 0 && src_rect->top == 0 && sw == bitmap->GetWidth() && sh == bitmap->GetHeight())
      return StretchDIBits(bitmap, color, left, top, sw, sh, nullptr, 0, alpha_flag, icc_transform, 0);
    if (bitmap->GetBPP() != 1 || MaskAlpha(color, alpha_flag) != 255 || !m_bSupportROP) return false;
    CTV_DIBitmap* part = bitmap->Clone(src_rect);
    if (!part) return false;
    const bool ok = StretchDIBits(part, color, left, top, part->GetWidth(), part->GetHeight(), nullptr, 0, alpha_flag,
                                  icc_transform, 0);
    delete part;
    return ok;
  }
  if (bitmap->HasAlpha()) return false;
  CTV_DIBSourceHolder holder(bitmap);
  if (!holder.m_pBitmap) return false;
  return GDI_SetDIBits(holder.m_pBitmap, src_rect, left, top, icc_transform);
}

bool CGdiPrinterDriver::StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                                      int height, const TV_RECT* /*clip*/, uint32_t flags, int alpha_flag,
                                      CCodec_IccTransform* icc_transform, int /*blend_type*/) {
  const bool mask = bitmap->IsAlphaMask();
  if (mask) {
    // GDI paints an opaque 1-bpp mask through a brush; anything else would need the page read back.
    if (bitmap->GetBPP() != 1 || MaskAlpha(color, alpha_flag) != 255 || !m_bSupportROP) return false;
  } else if (bitmap->HasAlpha()) {
    return false;
  }
  auto draw = [&](CTV_DIBitmap* image, int x, int y, int w, int h) {
    return mask ? GDI_StretchBitMask(image, x, y, w, h, color, flags, alpha_flag, icc_transform)
                : GDI_StretchDIBits(image, x, y, w, h, flags, icc_transform);
  };
  if (width >= 0 && height >= 0) {
    CTV_DIBSourceHolder holder(bitmap);
    if (!holder.m_pBitmap) return false;
    return draw(holder.m_pBitmap, left, top, width, height);
  }
  // A negative size mirrors: GDI gets a mirrored copy at the moved corner with positive sizes.
  CTV_DIBitmap* flipped = bitmap->FlipImage(width < 0, height < 0);
  if (!flipped) return false;
  const int x = width < 0 ? Saturate(int64_t(left) + width) : left;
  const int y = height < 0 ? Saturate(int64_t(top) + height) : top;
  const bool ok = draw(flipped, x, y, Saturate(width < 0 ? -int64_t(width) : width),
                       Saturate(height < 0 ? -int64_t(height) : height));
  delete flipped;
  return ok;
}

bool CGdiPrinterDriver::StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color,
                                    const CTV_Matrix* matrix, uint32_t /*flags*/, void*& handle, int alpha_flag,
                                    CCodec_IccTransform* icc_transform, int blend_type) {
  handle = nullptr;
  if (bitmap_alpha < 255 || bitmap->HasAlpha()) return false;
  if (bitmap->IsAlphaMask() && (bitmap->GetBPP() != 1 || !m_bSupportROP)) return false;
  const TV_RECT full = matrix->GetUnitRect().GetOuterRect();
  const int width = Saturate(int64_t(full.right) - full.left);
  const int height = Saturate(int64_t(full.bottom) - full.top);

  if (std::fabs(matrix->b) < 0.5f && matrix->a != 0 && std::fabs(matrix->c) < 0.5f && matrix->d != 0) {
    // Axis-aligned: a stretch, mirrored where the unit square runs against the device's axes (the image's rows
    // run down while the unit square's y runs up).
    const bool flip_x = matrix->a < 0, flip_y = matrix->d > 0;
    return StretchDIBits(bitmap, color, flip_x ? full.right : full.left, flip_y ? full.bottom : full.top,
                         flip_x ? -width : width, flip_y ? -height : height, nullptr, 0, alpha_flag, icc_transform,
                         blend_type);
  }
  if (std::fabs(matrix->a) < 0.5f && std::fabs(matrix->d) < 0.5f) {
    // A quarter turn.
    CTV_DIBitmap* turned = bitmap->SwapXY(matrix->c > 0, matrix->b < 0, nullptr);
    if (!turned) return false;
    const bool ok = StretchDIBits(turned, color, full.left, full.top, width, height, nullptr, 0, alpha_flag,
                                  icc_transform, blend_type);
    delete turned;
    return ok;
  }
  // Rotated or sheared: only 1-bpp images, from a transformed copy painted only within the image's parallelogram.
  if (bitmap->GetBPP() != 1) return false;
  CTV_DIBitmap* transformed = TV_TransformBitmap(bitmap, *matrix);
  if (!transformed) return false;
  CTV_PathData unit_square;
  if (!unit_square.AppendRect(0, 0, 1, 1)) {
    delete transformed;
    return false;
  }
  SaveState();
  SetClip_PathFill(&unit_square, matrix, kWinding);
  const bool ok = StretchDIBits(transformed, color, full.left, full.top, width, height, nullptr, 0, alpha_flag,
                                icc_transform, blend_type);
  RestoreState(false);
  delete transformed;
  return ok;
}
