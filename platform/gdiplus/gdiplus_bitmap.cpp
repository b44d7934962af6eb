// Bitmaps over caller memory (or memory of their own), their palettes, and the cairo surfaces that show them to
// the drawing code. GDI+ keeps 32-bit ARGB with straight alpha; cairo works premultiplied, so such pixels are
// drawn from a premultiplied copy and the caller's memory is never written.
#include <cstring>
#include <new>

#include "gdiplus_internal.h"

namespace gdip {

namespace {

// Pixel memory this stand-in allocates or converts into stays below this size; larger requests are refused as
// GDI+ refuses memory it cannot get.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 30;

bool Supported(PixelFormat format) {
  switch (format) {
    case PixelFormat1bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
      return true;
    default:
      return false;
  }
}

// A value shaped like a pixel format (an index in the low byte, a usual depth in the second) that this stand-in
// does not draw, as opposed to a value that is no pixel format at all.
bool LooksLikePixelFormat(PixelFormat format) {
  const int index = format & 0xFF;
  const int bits = (format >> 8) & 0xFF;
  return index >= 1 && index <= 15 &&
         (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48 || bits == 64);
}

std::vector<ARGB> DefaultPalette(int bitsPerPixel) {
  std::vector<ARGB> palette;
  if (bitsPerPixel == 1) {
    palette = {0xFF000000u, 0xFFFFFFFFu};
  } else if (bitsPerPixel == 8) {
    // A gray ramp until the caller sets a palette of its own.
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(0xFF000000u | i * 0x010101u);
  }
  return palette;
}

uint32_t Premultiply(ARGB c) {
  const uint32_t a = c >> 24;
  if (a == 255) return c;
  if (a == 0) return 0;
  auto scale = [a](uint32_t v) {
    const uint32_t t = v * a + 128;
    return (t + (t >> 8)) >> 8;
  };
  return a << 24 | scale((c >> 16) & 0xFF) << 16 | scale((c >> 8) & 0xFF) << 8 | scale(c & 0xFF);
}

}  // namespace

uint32_t* PixelStore::Reserve(size_t count) {
  if (count > capacity) {
    pixels.reset(new (std::nothrow) uint32_t[count]);
    capacity = pixels ? count : 0;
  }
  return pixels.get();
}

cairo_surface_t* ImageSurface(const BitmapObject& b, PixelStore* storage) {
  const int w = b.width, h = b.height;
  if (uint64_t(w) * uint64_t(h) * 4 > kMaxPixelBytes) return nullptr;
  auto finish = [](cairo_surface_t* surface) -> cairo_surface_t* {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
  };
  // 32-bit colour that cairo reads as it is: no copy.
  const bool upward = b.stride < 0;
  if (!upward && (reinterpret_cast<uintptr_t>(b.scan0) & 3) == 0) {
    if (b.format == PixelFormat32bppRGB)
      return finish(cairo_image_surface_create_for_data(b.scan0, CAIRO_FORMAT_RGB24, w, h, b.stride));
    if (b.format == PixelFormat32bppPARGB)
      return finish(cairo_image_surface_create_for_data(b.scan0, CAIRO_FORMAT_ARGB32, w, h, b.stride));
  }
  // Every pixel of the copy is written below.
  uint32_t* copy = storage->Reserve(size_t(w) * size_t(h));
  if (!copy) return nullptr;
  std::vector<ARGB> palette = b.palette;
  for (ARGB& c : palette) c = Premultiply(c);
  auto entry = [&palette](size_t index) { return index < palette.size() ? palette[index] : 0xFF000000u; };
  cairo_format_t format = CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < h; ++y) {
    const BYTE* row = b.scan0 + static_cast<intptr_t>(y) * b.stride;
    uint32_t* out = copy + size_t(y) * size_t(w);
    switch (b.format) {
      case PixelFormat1bppIndexed:
        for (int x = 0; x < w; ++x) out[x] = entry((row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case PixelFormat8bppIndexed:
        for (int x = 0; x < w; ++x) out[x] = entry(row[x]);
        break;
      case PixelFormat24bppRGB:
        format = CAIRO_FORMAT_RGB24;
        for (int x = 0; x < w; ++x)
          out[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
        break;
      case PixelFormat32bppRGB:
        format = CAIRO_FORMAT_RGB24;
        std::memcpy(out, row, size_t(w) * 4);
        break;
      case PixelFormat32bppPARGB:
        std::memcpy(out, row, size_t(w) * 4);
        break;
      case PixelFormat32bppARGB:
        // Without branches, so that the compiler can work on several pixels at once.
        for (int x = 0; x < w; ++x) {
          const BYTE* p = row + 4 * x;
          const uint32_t a = p[3];
          auto scale = [a](uint32_t v) {
            const uint32_t t = v * a + 128;
            return (t + (t >> 8)) >> 8;
          };
          out[x] = a << 24 | scale(p[2]) << 16 | scale(p[1]) << 8 | scale(p[0]);
        }
        break;
      default:
        return nullptr;
    }
  }
  return finish(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy), format, w, h, w * 4));
}

}  // namespace gdip

using namespace Gdiplus;

extern "C" GpStatus WINAPI Gdiplus::GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                                              BYTE* scan0, GpBitmap** bitmap) {
  const char* call = "GdipCreateBitmapFromScan0(%d,%d,%d,0x%x,%s)";
  const char* memory = scan0 ? "scan0" : "null";
  if (!bitmap) return gdip::Traced(InvalidParameter, call, width, height, stride, format, memory);
  *bitmap = nullptr;
  if (!gdip::Started()) return gdip::Traced(GdiplusNotInitialized, call, width, height, stride, format, memory);
  if (!gdip::Supported(format))
    return gdip::Traced(gdip::LooksLikePixelFormat(format) ? NotImplemented : InvalidParameter, call, width, height,
                        stride, format, memory);
  if (width <= 0 || height <= 0) return gdip::Traced(InvalidParameter, call, width, height, stride, format, memory);
  const int bitsPerPixel = (format >> 8) & 0xFF;
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8;
  gdip::BitmapObject* b = new (std::nothrow) gdip::BitmapObject;
  if (!b) return gdip::Traced(OutOfMemory, call, width, height, stride, format, memory);
  if (scan0) {
    // Rows of the caller's memory, which must hold a whole row each and start on 4-byte steps.
    const uint64_t span = stride < 0 ? uint64_t(-int64_t(stride)) : uint64_t(stride);
    if (stride % 4 != 0 || span < rowBytes) {
      delete b;
      return gdip::Traced(InvalidParameter, call, width, height, stride, format, memory);
    }
    b->scan0 = scan0;
    b->stride = stride;
  } else {
    const uint64_t ownStride = (rowBytes + 3) / 4 * 4;
    if (ownStride * uint64_t(height) > gdip::kMaxPixelBytes) {
      delete b;
      return gdip::Traced(OutOfMemory, call, width, height, stride, format, memory);
    }
    b->own.assign(static_cast<size_t>(ownStride * uint64_t(height)), 0);
    b->scan0 = b->own.data();
    b->stride = static_cast<INT>(ownStride);
  }
  b->width = width;
  b->height = height;
  b->format = format;
  b->bitsPerPixel = bitsPerPixel;
  b->palette = gdip::DefaultPalette(bitsPerPixel);
  gdip::Add(static_cast<GpImage*>(b), gdip::Kind::Bitmap);
  *bitmap = b;
  return gdip::Traced(Ok, call, width, height, stride, format, memory);
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
  gdip::BitmapObject* b = gdip::FindBitmap(image);
  if (!b || !palette || palette->Count > 256)
    return gdip::Traced(InvalidParameter, "GdipSetImagePalette(%u)", palette ? palette->Count : 0);
  // The entries follow the header in the caller's allocation.
  const ARGB* entries = palette->Entries;
  b->palette.assign(entries, entries + palette->Count);
  return gdip::Traced(Ok, "GdipSetImagePalette(%u)", palette->Count);
}

extern "C" GpStatus WINAPI Gdiplus::GdipDisposeImage(GpImage* image) {
  if (!gdip::Remove(image, gdip::Kind::Bitmap)) return gdip::Traced(InvalidParameter, "GdipDisposeImage()");
  delete static_cast<gdip::BitmapObject*>(image);
  return gdip::Traced(Ok, "GdipDisposeImage()");
}
