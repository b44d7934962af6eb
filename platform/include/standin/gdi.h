// Test hooks of the GDI stand-in: device contexts of every kind a driver tells apart, and a look at what a device
// context holds: its pixels and the trace of the GDI calls made on it.
#ifndef TV_STANDIN_GDI_H
#define TV_STANDIN_GDI_H

#include <cstdint>
#include <string>
#include <vector>

#include "standin/printer.h"
#include "winapi/gdi.h"

namespace standin {

enum class DeviceKind { Display, RasterPrinter, Plotter, Metafile, EnhancedMetafile };

// A device for CreateTestDC. Every kind draws into a page of pixels of its own (white for printers and plotters,
// black for the others), so that tests can see what was drawn.
struct TestDevice {
  DeviceKind kind = DeviceKind::RasterPrinter;
  int width = 850;  // pixels (HORZRES)
  int height = 1100;
  int bitsPerPixel = 24;  // as GetDeviceCaps reports it; the page itself holds 32-bit pixels
  int dpiX = 100;
  int dpiY = 100;
  int horzSizeMm = 0;  // 0: from the size and the resolution
  int vertSizeMm = 0;
  // TECHNOLOGY of an enhanced-metafile context: that of its reference device.
  int referenceTechnology = DT_RASDISPLAY;
  PrinterAnswers answers;  // printers and plotters
};

// A new device context of the device; DeleteDC ends it.
HDC CreateTestDC(const TestDevice& device);
// A display device context over a screen page of its own, of the size and depth the system settings give.
HDC CreateDisplayDC();

// The pixels of the surface a device context draws into (the selected bitmap for a memory context), as
// 0xXXRRGGBB values row by row from the top. False for an unknown handle or a context without pixels.
bool ReadDCPixels(HDC hdc, int* width, int* height, std::vector<uint32_t>* pixels);
// One pixel as 0xXXRRGGBB; 0xFFFFFFFF outside the surface or for an unknown handle.
uint32_t DCPixel(HDC hdc, int x, int y);
// The same for a bitmap, selected or not.
bool ReadBitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels);

// The GDI calls made on a device context since ClearDCTrace was last called on it, oldest first, each as text:
// "StretchDIBits(0,0,100,50,...)". A context records its calls only once ClearDCTrace has asked for them (until
// then its record stays empty), so that drawing costs no record where nobody reads one.
std::vector<std::string> DCTrace(HDC hdc);
void ClearDCTrace(HDC hdc);

}  // namespace standin

#endif  // TV_STANDIN_GDI_H
