// Graphics over a device context and the drawing of images onto parallelograms.
//
// A graphics draws through the device context's public GDI calls: it reads the covered part of the context back
// into 32-bit memory, lets cairo draw there (resample and composite an image, fill or stroke a path), and writes
// the part back with BitBlt, which keeps to the context's clip region; the top-down 32-bit DIB section of a
// memory context clipped to a rectangle is drawn in place, which comes to the same. Printer pages cannot be read
// back: there the drawing is made on clear memory a band at a time and sent to the page as a screen of dots (see
// DrawOnPage). Coordinates are in the page unit; pixel edges lie on whole device coordinates in every
// pixel-offset mode, so an image drawn onto (x, y), (x + w, y), (x, y + h) covers exactly the w x h pixels from
// (x, y).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "gdiplus_internal.h"
#include "windows.h"

using namespace Gdiplus;

namespace gdip {

namespace {

bool IsPrinter(HDC hdc) {
  const int technology = GetDeviceCaps(hdc, TECHNOLOGY);
  return technology == DT_RASPRINTER || technology == DT_PLOTTER;
}

cairo_filter_t Filter(InterpolationMode mode) {
  switch (mode) {
    case InterpolationModeNearestNeighbor:
      return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQuality:
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeBicubic:
      return CAIRO_FILTER_GOOD;
    default:
      return CAIRO_FILTER_BILINEAR;
  }
}

// The area of the device context that the drawing touches, and the memory it is drawn in.
struct Scratch {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint8_t* bits = nullptr;

  ~Scratch() {
    if (previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
  bool Open(HDC target, int width, int height) {
    dc = CreateCompatibleDC(target);
    if (!dc) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!bitmap || !memory) return false;
    bits = static_cast<uint8_t*>(memory);
    previous = SelectObject(dc, bitmap);
    return previous != nullptr;
  }
};

Status DrawImage(GraphicsObject& g, const BitmapObject& image, const Point* points) {
  double sx, sy;
  UnitScale(g, &sx, &sy);
  const double x0 = points[0].X * sx, y0 = points[0].Y * sy;
  // One image pixel to the right, and one down, in device pixels.
  const double ux = (points[1].X * sx - x0) / image.width, uy = (points[1].Y * sy - y0) / image.width;
  const double vx = (points[2].X * sx - x0) / image.height, vy = (points[2].Y * sy - y0) / image.height;
  if (ux * vy - uy * vx == 0) return Ok;  // a flat parallelogram covers nothing

  const double xs[4] = {x0, x0 + ux * image.width, x0 + vx * image.height, x0 + ux * image.width + vx * image.height};
  const double ys[4] = {y0, y0 + uy * image.width, y0 + vy * image.height, y0 + uy * image.width + vy * image.height};
  static thread_local PixelStore storage;
  cairo_surface_t* source = nullptr;
  bool unsupported = false;
  const Status status = DrawOnDevice(
      g.hdc, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
      *std::max_element(ys, ys + 4), [&](cairo_t* cr, int originX, int originY, bool) {
        // Made once; a page drawn in bands asks for each band.
        if (!source) source = ImageSurface(image, &storage);
        if (!source) {
          unsupported = true;
          return false;
        }
        cairo_translate(cr, -originX, -originY);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_matrix_t imageToDevice;
        cairo_matrix_init(&imageToDevice, ux, uy, vx, vy, x0, y0);
        cairo_matrix_t deviceToImage = imageToDevice;
        cairo_matrix_invert(&deviceToImage);
        cairo_pattern_set_matrix(pattern, &deviceToImage);
        cairo_pattern_set_filter(pattern, Filter(g.interpolation));
        // Edge pixels repeat outward, so that resampling does not fade the image's border into the background.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_move_to(cr, xs[0], ys[0]);
        cairo_line_to(cr, xs[1], ys[1]);
        cairo_line_to(cr, xs[3], ys[3]);
        cairo_line_to(cr, xs[2], ys[2]);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
        return true;
      });
  if (source) cairo_surface_destroy(source);
  return unsupported ? NotImplemented : status;
}

}  // namespace

void UnitScale(const GraphicsObject& g, double* sx, double* sy) {
  *sx = *sy = 1.0;
  double perInch = 0;
  switch (g.pageUnit) {
    case UnitDisplay:
      // Pixels on screens and in memory; hundredths of an inch on printers.
      if (IsPrinter(g.hdc)) perInch = 100;
      break;
    case UnitPoint:
      perInch = 72;
      break;
    case UnitInch:
      perInch = 1;
      break;
    case UnitDocument:
      perInch = 300;
      break;
    case UnitMillimeter:
      perInch = 25.4;
      break;
    default:
      break;
  }
  if (perInch > 0) {
    *sx = GetDeviceCaps(g.hdc, LOGPIXELSX) / perInch;
    *sy = GetDeviceCaps(g.hdc, LOGPIXELSY) / perInch;
  }
}

namespace {

// Pixels of one band of a printer page; the band and its two transfers hold three times as many 32-bit values.
const int kBandPixels = 1 << 18;
// cairo makes no image wider or taller than this: larger boxes are drawn in pieces. cairo clips a drawing to its
// image in fixed point, which can change the pixels next to the image's sides, so a piece is drawn with this many
// more pixels at each side where it meets another piece, which are not kept.
const int kImageSide = 32767;
const int kPieceOverlap = 64;
// The side of the pieces of a box read back and written back when the box is larger than cairo's images: the
// memory of one piece, not of the box.
const int kPieceSide = 2048;

// Where a box of `length` pixels is cut into pieces of at most `most` pixels: `count` pieces of `size` pixels (the
// last may be shorter), each drawn with kPieceOverlap pixels more at the sides where it meets another.
struct Cuts {
  int count = 1;
  int size = 0;

  Cuts(int length, int most) : count((length - 1) / most + 1), size((length - 1) / count + 1) {}
  int Start(int i) const { return i * size; }
  int Length(int length, int i) const { return std::min(size, length - i * size); }
  int Lead(int i) const { return i > 0 ? kPieceOverlap : 0; }
  int Trail(int i) const { return i < count - 1 ? kPieceOverlap : 0; }
};

// An 8 x 8 ordered-dither matrix: each of the ranks 0 to 63 once, neighbours far apart in rank.
const uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Whether a pixel drawn with alpha a (0 to 255) at page position (x, y) is inked: a exceeds the threshold of
// the pixel's rank, (2 rank + 1) x 255 / 128, so that of the 64 places of the matrix round(a x 64 / 255) are.
bool Inked(uint32_t a, int x, int y) { return a * 128 > (2u * kDither[y & 7][x & 7] + 1) * 255; }

// Straight colour of a premultiplied cairo pixel with alpha a > 0, as 0x00RRGGBB.
uint32_t Unpremultiplied(uint32_t p, uint32_t a) {
  if (a == 255) return p & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a);
    out |= c << shift;
  }
  return out;
}

// The drawing on a printer page, over the device box (bx, by, bw, bh). Each band of the box is drawn on clear
// memory; a pixel the drawing leaves with alpha a (what it covers times the solid colour's alpha) is inked in its
// straight colour where Inked says so, so that a of every 255 parts of an area are inked and what lies beneath
// stays between the dots: opaque pixels are always inked, clear ones never. A band reaches the page in two
// transfers through the clip: SRCAND with a mask black on the inked pixels and white elsewhere clears them, then
// SRCPAINT with their colours on black puts the colours in.
Status DrawOnPage(HDC hdc, int bx, int by, int bw, int bh, const Painter& draw, uint32_t alpha) {
  // Pages wider than cairo's images are drawn in column tiles, each band tile by tile.
  const Cuts tiles(bw, bw <= kImageSide ? kImageSide : kImageSide - 2 * kPieceOverlap);
  const int drawnWidth = tiles.size + (tiles.count > 1 ? 2 * kPieceOverlap : 0);
  const int bandRows = std::max(1, std::min({bh, kBandPixels / drawnWidth, kImageSide}));
  cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, drawnWidth, bandRows);
  if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(band);
    return OutOfMemory;
  }
  const size_t count = static_cast<size_t>(tiles.size) * static_cast<size_t>(bandRows);
  std::unique_ptr<uint32_t[]> mask(new (std::nothrow) uint32_t[count]);
  std::unique_ptr<uint32_t[]> colours(new (std::nothrow) uint32_t[count]);
  if (!mask || !colours) {
    cairo_surface_destroy(band);
    return OutOfMemory;
  }
  const int stride = cairo_image_surface_get_stride(band);
  Status status = Ok;
  for (int top = by; top < by + bh && status == Ok; top += bandRows) {
    const int rows = std::min(bandRows, by + bh - top);
    for (int tile = 0; tile < tiles.count && status == Ok; ++tile) {
      // The tile's columns of the page, and where they lie in the band.
      const int left = bx + tiles.Start(tile), columns = tiles.Length(bw, tile), lead = tiles.Lead(tile);
      cairo_surface_flush(band);
      uint8_t* data = cairo_image_surface_get_data(band);
      std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(rows));
      cairo_surface_mark_dirty(band);
      // Columns of the band past the tile's, and rows past the band's, are drawn on but not read.
      cairo_t* cr = cairo_create(band);
      const bool painted = draw(cr, left - lead, top, true) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
      cairo_surface_flush(band);
      if (!painted) {
        status = GenericError;
        break;
      }
      // The screen, and the rows and columns that hold inked pixels.
      int firstRow = rows, lastRow = -1, firstColumn = columns, lastColumn = -1;
      for (int y = 0; y < rows; ++y) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride) + lead;
        uint32_t* m = mask.get() + static_cast<size_t>(y) * columns;
        uint32_t* c = colours.get() + static_cast<size_t>(y) * columns;
        for (int x = 0; x < columns; ++x) {
          const uint32_t covered = in[x] >> 24;
          const uint32_t a = alpha == 255 ? covered : (covered * alpha + 127) / 255;
          if (a && Inked(a, left + x, top + y)) {
            m[x] = 0;
            c[x] = Unpremultiplied(in[x], covered);
            firstRow = std::min(firstRow, y);
            lastRow = y;
            firstColumn = std::min(firstColumn, x);
            lastColumn = std::max(lastColumn, x);
          } else {
            m[x] = 0xFFFFFF;
            c[x] = 0;
          }
        }
      }
      if (lastRow < 0) continue;
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = columns;
      info.bmiHeader.biHeight = -(lastRow - firstRow + 1);
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      const int width = lastColumn - firstColumn + 1, height = lastRow - firstRow + 1;
      const size_t offset = static_cast<size_t>(firstRow) * columns;
      if (!StretchDIBits(hdc, left + firstColumn, top + firstRow, width, height, firstColumn, 0, width, height,
                         mask.get() + offset, &info, DIB_RGB_COLORS, SRCAND) ||
          !StretchDIBits(hdc, left + firstColumn, top + firstRow, width, height, firstColumn, 0, width, height,
                         colours.get() + offset, &info, DIB_RGB_COLORS, SRCPAINT))
        status = Win32Error;
    }
  }
  cairo_surface_destroy(band);
  return status;
}

// The memory of a memory device context's top-down 32-bit DIB section, when the context is drawn left to right
// and clipped to its clip box alone (complexity as GetClipBox answered it): drawing there in place leaves what
// reading the pixels back, drawing and writing them back through the clip would. Null otherwise.
uint8_t* SectionBits(HDC hdc, int complexity, size_t* stride) {
  if (complexity != SIMPLEREGION || GetObjectType(hdc) != OBJ_MEMDC || GetLayout(hdc) != 0) return nullptr;
  HGDIOBJ selected = GetCurrentObject(hdc, OBJ_BITMAP);
  DIBSECTION section;
  if (!selected || GetObjectA(selected, sizeof(section), &section) != static_cast<int>(sizeof(section)))
    return nullptr;
  const BITMAP& bm = section.dsBm;
  if (!bm.bmBits || bm.bmBitsPixel != 32 || section.dsBmih.biCompression != BI_RGB ||
      section.dsBmih.biHeight >= 0 || bm.bmWidth <= 0 || bm.bmWidthBytes < int64_t(bm.bmWidth) * 4 ||
      bm.bmWidthBytes % 4 != 0) {
    return nullptr;
  }
  *stride = static_cast<size_t>(bm.bmWidthBytes);
  return static_cast<uint8_t*>(bm.bmBits);
}

}  // namespace

Status DrawOnDevice(HDC hdc, double left, double top, double right, double bottom, const Painter& draw,
                    uint32_t alpha) {
  RECT clip;
  const int complexity = GetClipBox(hdc, &clip);
  if (complexity == ERROR) return Win32Error;
  if (complexity == NULLREGION) return Ok;
  // NaN bounds compare false everywhere and leave the box empty.
  const double l = std::max<double>(std::floor(left), clip.left);
  const double t = std::max<double>(std::floor(top), clip.top);
  const double r = std::min<double>(std::ceil(right), clip.right);
  const double b = std::min<double>(std::ceil(bottom), clip.bottom);
  if (!(r > l && b > t)) return Ok;
  const int bx = static_cast<int>(l), by = static_cast<int>(t);
  const int bw = static_cast<int>(r - l), bh = static_cast<int>(b - t);

  // Boxes larger than cairo's images are drawn in pieces read back and written back one at a time.
  const bool fits = bw <= kImageSide && bh <= kImageSide;
  size_t stride = 0;
  uint8_t* bits = fits ? SectionBits(hdc, complexity, &stride) : nullptr;
  if (bits) {
    // The clip box lies within the bitmap, and so does the box.
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        bits + static_cast<size_t>(by) * stride + static_cast<size_t>(bx) * 4, CAIRO_FORMAT_RGB24, bw, bh,
        static_cast<int>(stride));
    cairo_t* cr = cairo_create(target);
    const bool drawn = draw(cr, bx, by, false) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return drawn ? Ok : GenericError;
  }
  if (IsPrinter(hdc)) return DrawOnPage(hdc, bx, by, bw, bh, draw, alpha);

  // Each piece is read back with the overlaps it is drawn with, and written back without them.
  const Cuts across(bw, fits ? bw : kPieceSide), down(bh, fits ? bh : kPieceSide);
  const int most = fits ? 0 : 2 * kPieceOverlap;
  const int scratchWidth = across.size + std::min(most, bw - across.size);
  const int scratchHeight = down.size + std::min(most, bh - down.size);
  Scratch scratch;
  if (!scratch.Open(hdc, scratchWidth, scratchHeight)) return Win32Error;
  cairo_surface_t* target = cairo_image_surface_create_for_data(scratch.bits, CAIRO_FORMAT_RGB24, scratchWidth,
                                                                scratchHeight, scratchWidth * 4);
  Status status = Ok;
  for (int row = 0; row < down.count && status == Ok; ++row) {
    const int y = by + down.Start(row), h = down.Length(bh, row), above = down.Lead(row);
    const int readH = above + h + down.Trail(row);
    for (int column = 0; column < across.count && status == Ok; ++column) {
      const int x = bx + across.Start(column), w = across.Length(bw, column), before = across.Lead(column);
      const int readW = before + w + across.Trail(column);
      if (!BitBlt(scratch.dc, 0, 0, readW, readH, hdc, x - before, y - above, SRCCOPY)) {
        status = Win32Error;
        break;
      }
      cairo_surface_mark_dirty(target);
      cairo_t* cr = cairo_create(target);
      const bool drawn = draw(cr, x - before, y - above, false) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
      cairo_surface_flush(target);
      if (!drawn)
        status = GenericError;
      else if (!BitBlt(hdc, x, y, w, h, scratch.dc, before, above, SRCCOPY))
        status = Win32Error;
    }
  }
  cairo_surface_destroy(target);
  return status;
}

}  // namespace gdip

extern "C" GpStatus WINAPI Gdiplus::GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  if (!graphics) return gdip::Traced(InvalidParameter, "GdipCreateFromHDC()");
  *graphics = nullptr;
  if (!gdip::Started()) return gdip::Traced(GdiplusNotInitialized, "GdipCreateFromHDC()");
  const DWORD type = hdc ? GetObjectType(hdc) : 0;
  if (type != OBJ_DC && type != OBJ_MEMDC && type != OBJ_ENHMETADC && type != OBJ_METADC)
    return gdip::Traced(InvalidParameter, "GdipCreateFromHDC()");
  gdip::GraphicsObject* g = new (std::nothrow) gdip::GraphicsObject;
  if (!g) return gdip::Traced(OutOfMemory, "GdipCreateFromHDC()");
  g->hdc = hdc;
  gdip::Add(static_cast<GpGraphics*>(g), gdip::Kind::Graphics);
  *graphics = g;
  return gdip::Traced(Ok, "GdipCreateFromHDC()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipDeleteGraphics(GpGraphics* graphics) {
  if (!gdip::Remove(graphics, gdip::Kind::Graphics)) return gdip::Traced(InvalidParameter, "GdipDeleteGraphics()");
  delete static_cast<gdip::GraphicsObject*>(graphics);
  return gdip::Traced(Ok, "GdipDeleteGraphics()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  // The world unit is no page unit.
  if (!g || unit < UnitDisplay || unit > UnitMillimeter)
    return gdip::Traced(InvalidParameter, "GdipSetPageUnit(%d)", static_cast<int>(unit));
  g->pageUnit = unit;
  return gdip::Traced(Ok, "GdipSetPageUnit(%d)", static_cast<int>(unit));
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  if (!g || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return gdip::Traced(InvalidParameter, "GdipSetInterpolationMode(%d)", static_cast<int>(mode));
  // The default and low quality are bilinear, high quality is bicubic.
  if (mode == InterpolationModeDefault || mode == InterpolationModeLowQuality)
    g->interpolation = InterpolationModeBilinear;
  else if (mode == InterpolationModeHighQuality)
    g->interpolation = InterpolationModeHighQualityBicubic;
  else
    g->interpolation = mode;
  return gdip::Traced(Ok, "GdipSetInterpolationMode(%d)", static_cast<int>(mode));
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  if (!g || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
    return gdip::Traced(InvalidParameter, "GdipSetPixelOffsetMode(%d)", static_cast<int>(mode));
  g->pixelOffset = mode;
  return gdip::Traced(Ok, "GdipSetPixelOffsetMode(%d)", static_cast<int>(mode));
}

extern "C" GpStatus WINAPI Gdiplus::GdipDrawImagePointsI(GpGraphics* graphics, GpImage* image, const GpPoint* points,
                                                         INT count) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  gdip::BitmapObject* b = gdip::FindBitmap(image);
  if (!g || !b || !points || count != 3) return gdip::Traced(InvalidParameter, "GdipDrawImagePointsI(%d)", count);
  const gdip::Status status = gdip::DrawImage(*g, *b, points);
  return gdip::Traced(status, "GdipDrawImagePointsI(%d,%d;%d,%d;%d,%d)", points[0].X, points[0].Y, points[1].X,
                      points[1].Y, points[2].X, points[2].Y);
}
