// Rasterising recorded paths with cairo, without anti-aliasing: fills and wide strokes become a coverage mask in
// bands of limited memory, whose covered pixels are painted through the clip or collected into a region;
// one-pixel strokes are flattened and drawn line by line as LineTo draws them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gdi_dc.h"
#include "gdi_path.h"
#include "gdi_pen.h"
#include "gdi_region.h"
#include "gdi_surface.h"

namespace gdi {

namespace {

// cairo keeps coordinates in 24.8 fixed point: farther points are brought in to this distance, which moves the
// visible part of an edge by far less than a pixel.
const double kCoordinateLimit = double(1 << 22);
// Mask memory per band.
const size_t kBandBytes = size_t(1) << 22;
// Strokes draw solid when their dashes would be too many to draw: wider than this (each dash then covers far more
// than any surface), or more dashes than kMaxDashes along the path.
const double kMaxDashedWidth = 65536;
const double kMaxDashes = 1e6;

double Clamp(double v) { return std::max(-kCoordinateLimit, std::min(kCoordinateLimit, v)); }

// Logical coordinates onto cairo's: a pixel centre (a whole logical coordinate) onto cairo's centre half a pixel
// in, then moved so that the logical point (originX, originY) is cairo's origin. Masks are made in logical pixels;
// a right-to-left context mirrors them when they are used.
struct DeviceMap {
  double shift = 0.5;
  double originX = 0;
  double originY = 0;

  double X(LONG x) const { return Clamp(x + shift - originX); }
  double Y(LONG y) const { return Clamp(y + shift - originY); }
};

// Logical columns [x, x + n) and device columns of a context map onto each other, mirrored right to left.
struct Columns {
  bool mirror = false;
  LONG width = 0;

  explicit Columns(const DC& dc) : mirror(Mirrored(dc)), width(mirror ? dc.Target()->width : 0) {}
  LONG Left(LONG x, LONG n) const { return mirror ? width - x - n : x; }
  RECT Rect(const RECT& r) const {
    const LONG left = Left(r.left, r.right - r.left);
    return RECT{left, r.top, left + (r.right - r.left), r.bottom};
  }
};

void AddPath(cairo_t* cr, const PathRecord& path, const DeviceMap& map) {
  const size_t n = std::min(path.points.size(), path.types.size());
  for (size_t i = 0; i < n; ++i) {
    const POINT& p = path.points[i];
    BYTE type = path.types[i];
    switch (type & ~kPathClose) {
      case kPathMove:
        cairo_move_to(cr, map.X(p.x), map.Y(p.y));
        break;
      case kPathLine:
        cairo_line_to(cr, map.X(p.x), map.Y(p.y));
        break;
      case kPathBezier:
        if (i + 2 >= n) return;
        cairo_curve_to(cr, map.X(p.x), map.Y(p.y), map.X(path.points[i + 1].x), map.Y(path.points[i + 1].y),
                       map.X(path.points[i + 2].x), map.Y(path.points[i + 2].y));
        i += 2;
        type = path.types[i];
        break;
      default:
        continue;
    }
    if (type & kPathClose) cairo_close_path(cr);
  }
}

// What is painted: the fill by a fill mode, or a stroke.
struct Paint {
  const StrokeStyle* stroke = nullptr;
  int fillMode = ALTERNATE;
  double miterLimit = 10;
};

Paint PaintOf(const DC& dc, const PathRecord& path, int fillMode) {
  Paint paint;
  paint.fillMode = fillMode;
  paint.miterLimit = dc.state.miterLimit;
  if (path.widened) paint.stroke = &path.widenedBy;
  return paint;
}

double StrokeWidth(const StrokeStyle& style) { return style.cosmetic ? 1.0 : std::max(1.0, style.width); }

// Whether the stroke is drawn with its dashes (see kMaxDashedWidth); the path's length counts its control points.
bool Dashed(const PathRecord& path, const StrokeStyle& style) {
  if (style.dashes.empty() || StrokeWidth(style) > kMaxDashedWidth) return false;
  double period = 0, length = 0;
  for (double dash : style.dashes) period += dash;
  const DeviceMap map;
  for (size_t i = 1; i < path.points.size(); ++i)
    length += std::hypot(map.X(path.points[i].x) - map.X(path.points[i - 1].x),
                         map.Y(path.points[i].y) - map.Y(path.points[i - 1].y));
  return length / period <= kMaxDashes;
}

void SetUp(cairo_t* cr, const PathRecord& path, const Paint& paint) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (!paint.stroke) {
    cairo_set_fill_rule(cr, paint.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    return;
  }
  const StrokeStyle& style = *paint.stroke;
  cairo_set_line_width(cr, StrokeWidth(style));
  switch (style.cosmetic ? PS_ENDCAP_FLAT : style.cap) {
    case PS_ENDCAP_FLAT:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    case PS_ENDCAP_SQUARE:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      break;
    default:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      break;
  }
  switch (style.cosmetic ? PS_JOIN_MITER : style.join) {
    case PS_JOIN_MITER:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
    case PS_JOIN_BEVEL:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
    default:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
  }
  cairo_set_miter_limit(cr, paint.miterLimit);
  if (Dashed(path, style)) cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()), 0);
}

// The device pixels the painted path can touch, within the limit; false when none.
bool PaintBox(const PathRecord& path, const DeviceMap& map, const Paint& paint, const RECT& limit, RECT* box) {
  const size_t n = std::min(path.points.size(), path.types.size());
  if (n == 0) return false;
  double minX = map.X(path.points[0].x), maxX = minX, minY = map.Y(path.points[0].y), maxY = minY;
  for (size_t i = 1; i < n; ++i) {
    const double x = map.X(path.points[i].x), y = map.Y(path.points[i].y);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // A stroke reaches half its width out, a miter join up to the miter limit times that, a square cap the
  // diagonal.
  double margin = 1;
  if (paint.stroke) {
    const bool miter = paint.stroke->cosmetic || paint.stroke->join == PS_JOIN_MITER;
    margin += StrokeWidth(*paint.stroke) * 0.5 * (miter ? std::max(paint.miterLimit, 1.5) : 1.5);
  }
  box->left = static_cast<LONG>(std::max<double>(limit.left, std::floor(minX - margin)));
  box->top = static_cast<LONG>(std::max<double>(limit.top, std::floor(minY - margin)));
  box->right = static_cast<LONG>(std::min<double>(limit.right, std::ceil(maxX + margin)));
  box->bottom = static_cast<LONG>(std::min<double>(limit.bottom, std::ceil(maxY + margin)));
  return box->right > box->left && box->bottom > box->top;
}

uint64_t Word(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The bytes of the word that are 0, each marked by its top bit.
uint64_t ZeroBytes(uint64_t word) {
  const uint64_t low = 0x7F7F7F7F7F7F7F7Full;
  return ~(((word & low) + low) | word | low);
}

// Mask rows are read eight pixels at a time from a multiple of eight: their stride is a multiple of eight bytes,
// and the bytes past the row's pixels are 0.
int MaskStride(int width) { return (width + 7) & ~7; }

// The first covered pixel at x (before `count`) or after it, or `count` when none is before it.
inline int FirstCovered(const uint8_t* row, int x, int count) {
  int at = x & ~7;
  uint64_t marks = Word(row + at) & (~uint64_t(0) << ((x & 7) * 8));
  while (!marks) {
    at += 8;
    if (at >= count) return count;
    marks = Word(row + at);
  }
  return std::min(count, at + (__builtin_ctzll(marks) >> 3));
}

// The first uncovered pixel at x (before `count`) or after it, or `count`.
inline int FirstUncovered(const uint8_t* row, int x, int count) {
  int at = x & ~7;
  uint64_t marks = ZeroBytes(Word(row + at)) & (~uint64_t(0) << ((x & 7) * 8));
  while (!marks) {
    at += 8;
    if (at >= count) return count;
    marks = ZeroBytes(Word(row + at));
  }
  return std::min(count, at + (__builtin_ctzll(marks) >> 3));
}

// Calls found(x, n) for every covered run [x, x + n) of a mask row whose first byte is pixel `left` and which
// holds `count` pixels, then clears the row (once, from its first covered pixel to its last: clearing runs while
// the row is read would make the next read wait for those stores). Whether any pixel was covered.
template <class Found>
bool CoveredRuns(uint8_t* row, int left, int count, Found found) {
  int first = -1, last = 0;
  for (int x = 0; x < count;) {
    const int start = FirstCovered(row, x, count);
    if (start >= count) break;
    x = FirstUncovered(row, start, count);
    found(left + start, x - start);
    if (first < 0) first = start;
    last = x;
  }
  if (first < 0) return false;
  std::memset(row + first, 0, static_cast<size_t>(last - first));
  return true;
}

// The memory of the coverage masks, kept from one path to the next; paths are rasterised under the GDI lock, one
// at a time. Between rasterisations every byte of it is 0, so that a mask needs no clearing: each row is cleared
// once it has been read. Null when `bytes` cannot be had.
uint8_t* MaskMemory(size_t bytes) {
  struct Store {
    std::unique_ptr<uint8_t[]> memory;
    size_t capacity = 0;
  };
  static Store* store = new Store;
  if (store->capacity < bytes) {
    store->memory.reset(new (std::nothrow) uint8_t[bytes]());
    store->capacity = store->memory ? bytes : 0;
  }
  return store->memory.get();
}

// Rasterises the painted path over the box, band by band, and hands every covered run of each row of the
// coverage mask, left to right, to run(y, x, n) (pixels [x, x + n) of row y), then calls rowDone(y) for each row
// that had any. False when cairo cannot make the mask.
template <class RunFound, class RowDone>
bool Rasterise(const PathRecord& path, DeviceMap map, const Paint& paint, const RECT& box, RunFound run,
               RowDone rowDone) {
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  if (width <= 0 || width > 0x7FFFFFF0) return false;
  const int stride = MaskStride(width);
  const int bandHeight =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / static_cast<size_t>(stride))));
  uint8_t* data = MaskMemory(static_cast<size_t>(stride) * static_cast<size_t>(bandHeight));
  if (!data) return false;
  bool ok = true;
  for (int top = box.top; top < box.bottom && ok; top += bandHeight) {
    const int rows = std::min(bandHeight, box.bottom - top);
    cairo_surface_t* mask = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_A8, width, rows, stride);
    cairo_t* cr = cairo_create(mask);
    SetUp(cr, path, paint);
    map.originX = box.left;
    map.originY = top;
    AddPath(cr, path, map);
    if (paint.stroke)
      cairo_stroke(cr);
    else
      cairo_fill(cr);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    cairo_surface_destroy(mask);
    if (!ok) {
      // What cairo drew before it failed is not read: the memory is made clear again.
      std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(rows));
      break;
    }
    for (int r = 0; r < rows; ++r) {
      const int y = top + r;
      if (CoveredRuns(data + static_cast<size_t>(r) * stride, box.left, width, [&](int x, int n) { run(y, x, n); }))
        rowDone(y);
    }
  }
  return ok;
}

// Draws the flattened path line by line with a one-pixel pen, as LineTo would.
void DrawCosmetic(DC& dc, const PathRecord& path, const StrokeStyle& style) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  DeviceMap logical;
  logical.shift = 0;
  AddPath(cr, path, logical);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  const Pen pen(style.lineStyle, 1, style.color);
  if (flat->status == CAIRO_STATUS_SUCCESS) {
    double startX = 0, startY = 0, x = 0, y = 0;
    auto line = [&](double toX, double toY) {
      DrawPenLine(dc, pen, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                  static_cast<int>(std::lround(toX)), static_cast<int>(std::lround(toY)));
      x = toX;
      y = toY;
    };
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t* d = &flat->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          startX = x = d[1].point.x;
          startY = y = d[1].point.y;
          break;
        case CAIRO_PATH_LINE_TO:
          line(d[1].point.x, d[1].point.y);
          break;
        case CAIRO_PATH_CLOSE_PATH:
          line(startX, startY);
          break;
        default:
          break;
      }
    }
  }
  cairo_path_destroy(flat);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

void PaintArea(DC& dc, const PathRecord& path, const Paint& paint, uint32_t pixel) {
  const Surface* surface = dc.Target();
  if (!surface || !surface->Valid()) return;
  if (paint.stroke && paint.stroke->null) return;
  if (paint.stroke && paint.stroke->cosmetic && paint.stroke->dashes.empty()) {
    StrokeStyle style = *paint.stroke;
    style.color = PixelToColorRef(pixel);
    DrawCosmetic(dc, path, style);
    return;
  }
  const std::vector<RECT> clip = dc.ClipRects();
  if (clip.empty()) return;
  const Columns columns(dc);
  RECT box;
  if (!PaintBox(path, DeviceMap(), paint, columns.Rect(dc.ClipBounds()), &box)) return;
  // 32-bit rows take the colour from a short run of it, other depths a run as long as the box is wide.
  constexpr LONG kColourRun = 16;
  uint32_t run32[kColourRun];
  std::fill(run32, run32 + kColourRun, pixel);
  const std::vector<uint32_t> colour(surface->bpp == 32 ? 0 : static_cast<size_t>(box.right - box.left), pixel);
  Rasterise(
      path, DeviceMap(), paint, box,
      [&](int y, int x, int n) {
        const LONG from = columns.Left(x, n), to = from + n;
        for (const RECT& r : clip) {
          if (r.top > y) break;
          if (r.bottom <= y) continue;
          const LONG a = std::max(from, r.left), b = std::min(to, r.right);
          if (b <= a) continue;
          if (surface->bpp == 32) {
            uint8_t* out = surface->Row(y) + static_cast<size_t>(a) * 4;
            for (LONG left = b - a; left > 0; left -= kColourRun, out += 4 * kColourRun)
              std::memcpy(out, run32, 4 * static_cast<size_t>(std::min<LONG>(left, kColourRun)));
          } else {
            WriteSpan(*surface, a, y, b - a, colour.data());
          }
        }
      },
      [](int) {});
}

// The union of many rectangles, combined pairwise so that the work grows as n log n.
Region UnionOf(std::vector<Region> parts) {
  if (parts.empty()) return Region();
  while (parts.size() > 1) {
    std::vector<Region> next;
    next.reserve(parts.size() / 2 + 1);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(Region::Combine(parts[i], parts[i + 1], RGN_OR));
    if (parts.size() % 2) next.push_back(std::move(parts.back()));
    parts.swap(next);
  }
  return std::move(parts.front());
}

}  // namespace

void FillPathArea(DC& dc, const PathRecord& path, int fillMode, uint32_t pixel) {
  PaintArea(dc, path, PaintOf(dc, path, fillMode), pixel);
}

void StrokePathArea(DC& dc, const PathRecord& path, const StrokeStyle& style) {
  Paint paint = PaintOf(dc, path, ALTERNATE);
  paint.stroke = &style;
  PaintArea(dc, path, paint, ColorRefToPixel(style.color));
}

bool PathRegion(const DC& dc, const PathRecord& path, int fillMode, Region* region) {
  const Surface* surface = dc.Target();
  if (!surface || !surface->Valid()) return false;
  *region = Region();
  const Paint paint = PaintOf(dc, path, fillMode);
  if (paint.stroke && paint.stroke->null) return true;
  const Columns columns(dc);
  RECT box;
  const RECT whole = {0, 0, surface->width, surface->height};
  if (!PaintBox(path, DeviceMap(), paint, whole, &box)) return true;
  // Rows with the same runs as the row above extend its rectangles downwards.
  std::vector<RECT> open, runs;
  std::vector<Region> parts;
  auto flush = [&]() {
    for (const RECT& r : open) parts.push_back(Region::FromRect(r.left, r.top, r.right, r.bottom));
    open.clear();
  };
  const bool ok = Rasterise(
      path, DeviceMap(), paint, box,
      [&](int y, int x, int n) {
        const LONG from = columns.Left(x, n);
        runs.push_back({from, y, from + n, y + 1});
      },
      [&](int y) {
        const bool same = !open.empty() && open.size() == runs.size() && open.front().bottom == y &&
                          std::equal(open.begin(), open.end(), runs.begin(), [](const RECT& a, const RECT& b) {
                            return a.left == b.left && a.right == b.right;
                          });
        if (same) {
          for (RECT& r : open) r.bottom = y + 1;
        } else {
          flush();
          open.swap(runs);
        }
        runs.clear();
      });
  if (!ok) return false;
  flush();
  *region = UnionOf(std::move(parts));
  return true;
}

}  // namespace gdi
