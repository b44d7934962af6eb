// DIB transfers with hostile headers and coordinates. The input is a BITMAPINFOHEADER, a 256-entry colour table,
// the call's coordinates, stretch mode, raster operation and clip, then pixel bytes; the pixel buffer handed to GDI
// is exactly as large as the header describes, so any read past it is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "windows.h"

namespace {

struct Params {
  int32_t xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight;
  uint32_t startScan, lines;
  uint32_t rop;
  uint8_t mode, call;
  int8_t clipLeft, clipTop, clipRight, clipBottom;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
  if (size < headerBytes + sizeof(Params)) return 0;
  std::vector<uint8_t> info(data, data + headerBytes);
  Params p;
  std::memcpy(&p, data + headerBytes, sizeof(p));
  const uint8_t* pixels = data + headerBytes + sizeof(p);
  const size_t pixelBytes = size - headerBytes - sizeof(p);

  BITMAPINFO* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  // The buffer the header describes, bounded so that the fuzzer does not spend its memory on it.
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  const int64_t stride = ((width * h.biBitCount + 31) / 32) * 4;
  if (width <= 0 || width > 4096 || height > 4096 || h.biBitCount > 32) return 0;
  std::vector<uint8_t> bits(static_cast<size_t>(stride * height));
  if (bits.empty()) return 0;
  std::memcpy(bits.data(), pixels, std::min(bits.size(), pixelBytes));

  HDC dc = CreateCompatibleDC(nullptr);
  struct {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD colors[256];
  } target;
  std::memset(&target, 0, sizeof(target));
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = 24;
  target.bmiHeader.biHeight = (p.call & 4) ? -16 : 16;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = static_cast<WORD>((p.call & 8) ? 8 : 32);
  void* targetBits = nullptr;
  HBITMAP section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&target), DIB_RGB_COLORS, &targetBits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, section);
  SetStretchBltMode(dc, 1 + p.mode % 4);
  if (p.call & 16) IntersectClipRect(dc, p.clipLeft, p.clipTop, p.clipRight, p.clipBottom);
  switch (p.call % 4) {
    case 0:
      StretchDIBits(dc, p.xDest % 64, p.yDest % 64, p.destWidth % 200, p.destHeight % 200, p.xSrc, p.ySrc, p.srcWidth,
                    p.srcHeight, bits.data(), bmi, DIB_RGB_COLORS, p.rop);
      break;
    case 1:
      SetDIBitsToDevice(dc, p.xDest, p.yDest, static_cast<DWORD>(p.destWidth), static_cast<DWORD>(p.destHeight),
                        p.xSrc, p.ySrc, p.startScan, p.lines, bits.data(), bmi, DIB_RGB_COLORS);
      break;
    case 2:
      // Lines fit the buffer the header describes, as GetDIBits writes up to that many rows.
      SelectObject(dc, previous);
      GetDIBits(dc, section, p.startScan % 32, p.lines % 32, bits.data(), bmi, DIB_RGB_COLORS);
      SelectObject(dc, section);
      break;
    default:
      StretchBlt(dc, p.xDest % 64, p.yDest % 64, p.destWidth % 100, p.destHeight % 100, dc, p.xSrc, p.ySrc,
                 p.srcWidth, p.srcHeight, p.rop);
      break;
  }
  SelectObject(dc, previous);
  DeleteObject(section);
  DeleteDC(dc);
  return 0;
}
