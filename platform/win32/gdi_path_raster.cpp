// Rasterising recorded paths with cairo, without anti-aliasing: fills and wide strokes become a coverage mask in
// bands of limited memory, whose covered pixels are painted through the clip or collected into a region;
// one-pixel strokes are flattened and drawn line by line as LineTo draws them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
  // A stroke reaches half its width out, a miter up to the miter limit times that, a square cap the diagonal.
  double margin = 1;
  if (paint.stroke) margin += StrokeWidth(*paint.stroke) * 0.5 * std::max(paint.miterLimit, 1.5);
  box->left = static_cast<LONG>(std::max<double>(limit.left, std::floor(minX - margin)));
  box->top = static_cast<LONG>(std::max<double>(limit.top, std::floor(minY - margin)));
  box->right = static_cast<LONG>(std::min<double>(limit.right, std::ceil(maxX + margin)));
  box->bottom = static_cast<LONG>(std::min<double>(limit.bottom, std::ceil(maxY + margin)));
  return box->right > box->left && box->bottom > box->top;
}

// Rasterises the painted path over the box, band by band, and hands every row of the coverage mask to
// row(y, mask, left, count) (a nonzero byte is a covered pixel). False when cairo cannot make the mask.
template <class Row>
bool Rasterise(const PathRecord& path, DeviceMap map, const Paint& paint, const RECT& box, Row row) {
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  if (stride <= 0) return false;
  const int bandHeight =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / static_cast<size_t>(stride))));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, bandHeight);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return false;
  }
  bool ok = true;
  for (int top = box.top; top < box.bottom && ok; top += bandHeight) {
    const int rows = std::min(bandHeight, box.bottom - top);
    cairo_surface_flush(mask);
    uint8_t* data = cairo_image_surface_get_data(mask);
    std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(bandHeight));
    cairo_surface_mark_dirty(mask);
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
    for (int r = 0; r < rows && ok; ++r) row(top + r, data + static_cast<size_t>(r) * stride, box.left, width);
  }
  cairo_surface_destroy(mask);
  return ok;
}

// Calls run(x, count) for every covered run of a mask row [left, left + count) within [from, to).
template <class Run>
void CoveredRuns(const uint8_t* mask, int left, int from, int to, Run run) {
  int x = from;
  while (x < to) {
    while (x < to && !mask[x - left]) ++x;
    const int start = x;
    while (x < to && mask[x - left]) ++x;
    if (x > start) run(start, x - start);
  }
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
  const std::vector<uint32_t> colour(static_cast<size_t>(box.right - box.left), pixel);
  Rasterise(path, DeviceMap(), paint, box, [&](int y, const uint8_t* mask, int left, int count) {
    CoveredRuns(mask, left, left, left + count, [&](int x, int n) {
      const LONG from = columns.Left(x, n), to = from + n;
      for (const RECT& r : clip) {
        if (r.top > y) break;
        if (r.bottom <= y) continue;
        const LONG a = std::max(from, r.left), b = std::min(to, r.right);
        if (b > a) WriteSpan(*surface, a, y, b - a, colour.data());
      }
    });
  });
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
  const bool ok = Rasterise(path, DeviceMap(), paint, box, [&](int y, const uint8_t* mask, int left, int count) {
    runs.clear();
    CoveredRuns(mask, left, left, left + count, [&](int x, int n) {
      const LONG from = columns.Left(x, n);
      runs.push_back({from, y, from + n, y + 1});
    });
    const bool same = !open.empty() && open.size() == runs.size() && open.front().bottom == y &&
                      std::equal(open.begin(), open.end(), runs.begin(), [](const RECT& a, const RECT& b) {
                        return a.left == b.left && a.right == b.right;
                      });
    if (same) {
      for (RECT& r : open) r.bottom = y + 1;
      return;
    }
    flush();
    open = runs;
  });
  if (!ok) return false;
  flush();
  *region = UnionOf(std::move(parts));
  return true;
}

}  // namespace gdi
