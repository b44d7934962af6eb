// Shared state of the GDI+ stand-in: the objects it hands out, the register of live objects through which every
// pointer a caller passes back is checked, the start-up state and the call trace.
#ifndef TV_PLATFORM_GDIPLUS_GDIPLUS_INTERNAL_H
#define TV_PLATFORM_GDIPLUS_GDIPLUS_INTERNAL_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gdiplus.h"

namespace gdip {

using namespace Gdiplus;

enum class Kind { Graphics, Bitmap, Path, Brush, Pen, Matrix };

// An affine matrix (x, y) -> (m[0] x + m[2] y + m[4], m[1] x + m[3] y + m[5]).
struct Affine {
  double m[6] = {1, 0, 0, 1, 0, 0};
};

struct GraphicsObject : GpGraphics {
  HDC hdc = nullptr;
  Unit pageUnit = UnitDisplay;
  InterpolationMode interpolation = InterpolationModeBilinear;
  PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
  SmoothingMode smoothing = SmoothingModeNone;
  Affine world;
};

struct PathObject : GpPath {
  std::vector<PointF> points;
  std::vector<BYTE> types;
  FillMode fillMode = FillModeAlternate;
};

struct BrushObject : GpSolidFill {
  ARGB color = 0;
};

struct PenObject : GpPen {
  ARGB color = 0;
  REAL width = 1;
  Unit unit = UnitWorld;
  LineCap startCap = LineCapFlat;
  LineCap endCap = LineCapFlat;
  DashCap dashCap = DashCapFlat;
  LineJoin join = LineJoinMiter;
  REAL miterLimit = 10;
  std::vector<REAL> dashes;  // in pen widths; empty: solid
  REAL dashOffset = 0;
};

struct MatrixObject : GpMatrix {
  Affine affine;
};

struct BitmapObject : GpBitmap {
  int width = 0;
  int height = 0;
  PixelFormat format = 0;
  int bitsPerPixel = 0;
  // The pixels: the caller's memory, or `own` when the bitmap was made without any. Rows are `stride` bytes apart
  // and may run upward (negative stride).
  BYTE* scan0 = nullptr;
  INT stride = 0;
  std::vector<uint8_t> own;
  // Indexed formats: the palette as ARGB values.
  std::vector<ARGB> palette;
};

// Memory for converted pixels, kept from one drawing to the next so that a picture drawn again and again does not
// ask the system for fresh pages each time.
struct PixelStore {
  std::unique_ptr<uint32_t[]> pixels;
  size_t capacity = 0;
  // Room for count pixels (the earlier contents are not kept); null when memory runs out.
  uint32_t* Reserve(size_t count);
};

// A cairo surface showing the bitmap's pixels: over the bitmap's own memory where cairo reads the format as it
// is, else over a converted copy kept in `storage` (colour with straight alpha premultiplied, indices through the
// palette). Null when the bitmap is larger than cairo can hold or memory runs out. The caller destroys the
// surface before the storage changes.
cairo_surface_t* ImageSurface(const BitmapObject& bitmap, PixelStore* storage);

// The register of live objects: Add on creation, Remove on deletion; Find answers the object when the pointer
// names a live object of that kind, else null.
void Add(const void* object, Kind kind);
bool Remove(const void* object, Kind kind);
bool IsLive(const void* object, Kind kind);
GraphicsObject* FindGraphics(const void* object);
BitmapObject* FindBitmap(const void* object);
int LiveCount();

// The live object of a kind that a caller's pointer (of the interface's base type) names, or null.
template <class T, class Base>
T* Find(const Base* object, Kind kind) {
  return IsLive(object, kind) ? static_cast<T*>(const_cast<Base*>(object)) : nullptr;
}

// Device pixels per page unit of a graphics, horizontally and vertically.
void UnitScale(const GraphicsObject& g, double* sx, double* sy);

// Paints a drawing with cairo for DrawOnDevice: the device pixel (originX, originY) is cairo's origin and the
// cairo matrix is the identity; with opaque set, a solid colour is painted as if it were opaque. False when it
// cannot be drawn.
using Painter = std::function<bool(cairo_t* cr, int originX, int originY, bool opaque)>;

// Draws onto the device box from (left, top) to (right, bottom) (device pixels), cut to the context's clip box:
// the pixels there are read back into 32-bit memory, draw paints them (opaque clear) and they are written back
// through the context's clip (a memory context's top-down 32-bit DIB section clipped to a rectangle is painted in
// place). Printer pages cannot be read back: there draw paints clear memory a band at a time
// (called once per band, opaque set) and the result is screened onto the page, with `alpha`, the alpha of the
// solid colour draw paints (255 for anything else), applied to the screen, so that its dots keep the colour
// exactly. Ok without drawing when the box is empty.
Status DrawOnDevice(HDC hdc, double left, double top, double right, double bottom, const Painter& draw,
                    uint32_t alpha = 255);

// Whether GdiplusStartup has succeeded; the drawing calls answer GdiplusNotInitialized before.
bool Started();
void MarkStarted();

// Records a call; a status other than Ok is appended after '='. Returns the status.
Status Traced(Status status, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace gdip

#endif  // TV_PLATFORM_GDIPLUS_GDIPLUS_INTERNAL_H
