// The display driver's compositing road leaves the same pixels on a 32-bit device (whose pixels it composites in
// place, or reads back and writes in 32 bits) as on a 24-bit one: the same colours, and the fourth byte of every
// covered pixel cleared as a 24-bit transfer clears it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tvge/gdi_test_util.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::ScopedEngine;

// A memory device context over a top-down DIB section of the depth, every pixel set to `fill` (0xAARRGGBB; the
// top byte only where the depth has a fourth byte).
class DibDC {
 public:
  DibDC(int width, int height, int bpp, uint32_t fill) : m_Bpp(bpp) {
    m_Dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* bits = nullptr;
    m_Bitmap = CreateDIBSection(m_Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_Bits = static_cast<uint8_t*>(bits);
    m_Previous = SelectObject(m_Dc, m_Bitmap);
    m_Pitch = (width * bpp + 31) / 32 * 4;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < bpp / 8; ++k) Byte(x, y, k) = static_cast<uint8_t>(fill >> (8 * k));
  }
  ~DibDC() {
    SelectObject(m_Dc, m_Previous);
    DeleteObject(m_Bitmap);
    DeleteDC(m_Dc);
  }
  HDC dc() const { return m_Dc; }
  bool ok() const { return m_Bits != nullptr; }
  uint8_t& Byte(int x, int y, int k) { return m_Bits[static_cast<size_t>(y) * m_Pitch + x * (m_Bpp / 8) + k]; }

 private:
  int m_Bpp, m_Pitch;
  HDC m_Dc;
  HBITMAP m_Bitmap;
  HGDIOBJ m_Previous;
  uint8_t* m_Bits = nullptr;
};

// A picture with runs of opaque, clear and partly transparent pixels.
BitmapPtr MakePicture(int width, int height) {
  BitmapPtr picture = tvgetest::MakeBitmap(width, height, TVDIB_Argb);
  if (!picture) return picture;
  std::mt19937 rng(29);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t alpha = (x / 4 + y / 3) % 3 == 0 ? 255u : ((x / 4 + y / 3) % 3 == 1 ? 0u : rng() & 0xFF);
      tvgetest::SetPixel(*picture, x, y, (rng() & 0xFFFFFF) | alpha << 24);
    }
  }
  return picture;
}

struct Draw {
  int left, top, width, height;
  uint32_t flags;
};

// Draws the picture onto a 32-bit and a 24-bit device of w x h pixels and compares them. The 32-bit device's
// pixels are composited where they lie, or, with `notched` (both devices clipped to all but their bottom-right
// pixel, a region of more than one rectangle), read back and written a band at a time.
void ExpectSamePixels(const CTV_DIBitmap* picture, const Draw& d, int w, int h, bool notched = false,
                      bool mirrored = false) {
  DibDC wide(w, h, 32, 0xA5C08040), narrow(w, h, 24, 0xC08040);
  ASSERT_TRUE(wide.ok() && narrow.ok());
  for (DibDC* target : {&wide, &narrow}) {
    if (mirrored) SetLayout(target->dc(), LAYOUT_RTL);
    if (notched) {
      HRGN all = CreateRectRgn(0, 0, w, h), corner = CreateRectRgn(w - 1, h - 1, w, h);
      ASSERT_EQ(CombineRgn(all, all, corner, RGN_DIFF), COMPLEXREGION);
      SelectClipRgn(target->dc(), all);
      DeleteObject(all);
      DeleteObject(corner);
    }
    CTV_WindowsDevice device(target->dc());
    ASSERT_TRUE(device.StretchDIBits(picture, d.left, d.top, d.width, d.height, d.flags));
  }
  const int x0 = d.width < 0 ? d.left + d.width : d.left, x1 = d.width < 0 ? d.left : d.left + d.width;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(wide.Byte(x, y, k), narrow.Byte(x, y, k)) << x << "," << y;
      const int lx = mirrored ? w - 1 - x : x;  // the pixel's place in the drawing's coordinates
      const bool covered = lx >= x0 && lx < x1 && y >= d.top && y < d.top + d.height &&
                           !(notched && x == w - 1 && y == h - 1);
      ASSERT_EQ(wide.Byte(x, y, 3), covered ? 0 : 0xA5) << x << "," << y;
    }
  }
}

TEST(CompositeRoad, A32BitDeviceGetsTheColoursOfA24BitOneAndAClearedFourthByte) {
  ScopedEngine::Options options;
  options.hiddenName = "GdipDrawImagePointsI";  // no GDI+: ARGB bitmaps are composited by the engine
  ScopedEngine engine(options);
  BitmapPtr picture = MakePicture(37, 23);
  ASSERT_TRUE(picture);
  // Stretched pictures running off the device's edges are drawn in part.
  const Draw draws[] = {{3, 2, 37, 23, 0},    {0, 0, 60, 40, 0},  {5, 4, -50, 30, 0},   {1, 1, 20, 13, 0},
                        {2, 3, 55, 35, 0x20}, {-9, -6, 60, 40, 0}, {30, 20, 60, 40, 0}, {70, 30, -90, 33, 0x20}};
  for (const Draw& d : draws) {
    for (const bool notched : {false, true}) ExpectSamePixels(picture.get(), d, 64, 48, notched);
    // A mirrored layout, which the device's transfers mirror.
    ExpectSamePixels(picture.get(), d, 64, 48, false, true);
  }
}

// Wide pictures are composited a band of rows at a time (in place, or read back and written): the bands join up,
// also where the picture runs off the device's top or bottom or is mirrored.
TEST(CompositeRoad, WidePicturesComeOutTheSameBandByBand) {
  ScopedEngine::Options options;
  options.hiddenName = "GdipDrawImagePointsI";
  ScopedEngine engine(options);
  BitmapPtr picture = MakePicture(2100, 70);
  ASSERT_TRUE(picture);
  const Draw draws[] = {{0, 0, 2100, 70, 0},  {7, 3, 2100, 70, 0},     {0, 1, 2150, 77, 0},
                        {3, -33, 2100, 70, 0}, {5, 41, 2100, 70, 0},    {2155, 2, -2100, 70, 0}};
  for (const Draw& d : draws) {
    for (const bool notched : {false, true}) ExpectSamePixels(picture.get(), d, 2160, 80, notched);
  }
}

}  // namespace
