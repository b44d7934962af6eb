// The render drivers' bitmap calls and the PostScript driver's document calls over hostile bitmaps and
// coordinates. The input picks the road (the GDI display driver on a small screen, the GDI printer driver, the
// PostScript driver in a printer's job or writing a whole document with its settings), the bitmap's format and
// size, then calls: SetDIBits with a source rectangle, StretchDIBits with a clip and flags, and GetDIBits; a
// document's calls come on pages framed by StartPage and EndPage. The bitmap's pixels are the input's bytes.
#include <cstdint>
#include <cstring>

#include "standin/gdi.h"
#include "standin/printer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/windows/tv_ps_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

constexpr int kPage = 64;

// The input's bytes in order, then zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  int Int(int low, int high) {
    const uint32_t v = static_cast<uint32_t>(Byte()) << 8 | Byte();
    return low + static_cast<int>(v % static_cast<uint32_t>(high - low + 1));
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  bool Done() const { return m_pos >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

const TVDIB_Format kFormats[] = {TVDIB_1bppRgb,  TVDIB_8bppRgb,  TVDIB_Rgb, TVDIB_Rgb32,
                                 TVDIB_1bppMask, TVDIB_8bppMask, TVDIB_Argb};

// The calls on one driver, as the input asks; a document's calls go on pages.
void Calls(ITV_RenderDeviceDriver* driver, CTV_DIBitmap* bitmap, Bytes* in, bool pages) {
  for (int call = 0; call < 8 && !in->Done(); ++call) {
    if (pages && call % 3 == 0) {
      if (call) driver->EndPage();
      driver->StartPage();
    }
    const int kind = in->Byte() % 3;
    const uint32_t color = in->U32();
    const int left = in->Int(-2 * kPage, 3 * kPage), top = in->Int(-2 * kPage, 3 * kPage);
    const int blend = in->Byte() % 24;
    const int alpha_flag = in->Byte() % 4 == 0 ? 0x100 | in->Byte() : 0;
    if (kind == 0) {
      TV_RECT src = {in->Int(-8, 72), in->Int(-8, 72), in->Int(-8, 72), in->Int(-8, 72)};
      driver->SetDIBits(bitmap, color, &src, left, top, blend, alpha_flag, nullptr);
    } else if (kind == 1) {
      const int width = in->Int(-2048, 2048), height = in->Int(-2048, 2048);
      TV_RECT clip = {in->Int(-kPage, 2 * kPage), in->Int(-kPage, 2 * kPage), in->Int(-kPage, 2 * kPage),
                      in->Int(-kPage, 2 * kPage)};
      const uint32_t flags = in->Byte();
      driver->StretchDIBits(bitmap, color, left, top, width, height, &clip, flags, alpha_flag, nullptr, blend);
    } else {
      CTV_DIBitmap read;
      if (read.Create(in->Int(1, 96), in->Int(1, 96), in->Byte() % 2 ? TVDIB_Argb : TVDIB_Rgb32))
        driver->GetDIBits(&read, left, top, nullptr, nullptr);
    }
  }
  if (pages) driver->EndPage();
}

HDC PrinterDC(int level) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = device.height = kPage;
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(level);
  return standin::CreateTestDC(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static bool engine = (CTV_GEModule::Create(), CTV_GEModule::Get() != nullptr);
  if (!engine) return 0;
  Bytes in(data, size);
  const int road = in.Byte() % 4;
  const TVDIB_Format format = kFormats[in.Byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int width = 1 + in.Byte() % 64, height = 1 + in.Byte() % 64;
  CTV_DIBitmap bitmap;
  if (!bitmap.Create(width, height, format)) return 0;
  // The pixels and palette from the input, cyclically.
  uint8_t* buffer = bitmap.GetBuffer();
  const size_t bytes = static_cast<size_t>(bitmap.GetPitch()) * static_cast<size_t>(height);
  for (size_t i = 0; i < bytes; ++i) buffer[i] = data[(i * 7 + 5) % size];
  if (format == TVDIB_1bppRgb || format == TVDIB_8bppRgb) {
    const int entries = format == TVDIB_1bppRgb ? 2 : 256;
    for (int i = 0; i < entries; ++i)
      bitmap.SetPaletteEntry(i, 0xFF000000u | (static_cast<uint32_t>(data[(i * 3) % size]) << 16) |
                                    static_cast<uint32_t>(data[(i * 5 + 1) % size]) << 8 | data[(i + 2) % size]);
  }
  if (road == 0) {
    standin::TestDevice screen;
    screen.kind = standin::DeviceKind::Display;
    screen.width = screen.height = kPage;
    HDC hdc = standin::CreateTestDC(screen);
    {
      CTV_WindowsDevice device(hdc);
      if (ITV_RenderDeviceDriver* driver = device.GetDeviceDriver()) Calls(driver, &bitmap, &in, false);
    }
    DeleteDC(hdc);
  } else if (road == 1) {
    HDC hdc = PrinterDC(0);
    {
      CTV_WindowsDevice device(hdc);
      if (ITV_RenderDeviceDriver* driver = device.GetDeviceDriver()) Calls(driver, &bitmap, &in, false);
    }
    DeleteDC(hdc);
  } else {
    const bool document = road == 3;
    const int level = 2 + in.Byte() % 2;
    HDC hdc = PrinterDC(level);
    CPSDocumentSettings settings;
    settings.resolution = 72;
    settings.landscape = in.Byte() % 2;
    settings.marginLeft = in.Byte() % 16;
    settings.marginTop = in.Byte() % 16;
    settings.copies = 1 + in.Byte() % 3;
    {
      CPSPrinterDriver driver;
      if (driver.Init(hdc, level, in.Byte() % 2, document ? &settings : nullptr)) {
        driver.StartRendering();
        Calls(&driver, &bitmap, &in, document);
        driver.EndRendering();
      }
    }
    DeleteDC(hdc);
  }
  return 0;
}
