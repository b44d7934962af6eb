// Rasterising recorded paths with cairo, without anti-aliasing: fills and wide strokes become a coverage mask in
// bands of limited memory (and in column tiles where a box is wider than cairo's images), whose covered pixels
// are painted through the clip or collected into a region; one-pixel strokes are flattened and drawn line by
// line as LineTo draws them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "gdi_dc.h"
#include "gdi_mask_rows.h"
#include "gdi_path.h"
#include "gdi_pen.h"
#include "gdi_region.h"
#include "gdi_surface.h"
#include "standin/cairo_limits.h"
#include "standin/cairo_long_fill.h"
#include "standin/cairo_stroke.h"
#include "standin/cairo_long_stroke.h"

namespace gdi {

namespace {

// Mask memory per band, and the most rows or columns of one piece of mask: cairo makes no image taller or wider
// than that.
const size_t kBandBytes = size_t(1) << 22;
const int kImageSide = 32767;
// cairo clips a path to its image in fixed point, which can move the edges it draws in the pixels next to the
// image's sides: at a cut between two column tiles each tile is rasterised this many columns farther, which are
// not read. An edge that can still move a pixel that far in is level to within a 65536th, so that cairo's own
// precision of a 256th of a pixel already decides which pixel centres it covers.
const int kTileOverlap = 256;
using standin::CairoClamp;

// Logical coordinates onto cairo's: a pixel centre (a whole logical coordinate) onto cairo's centre half a pixel
// in, then moved so that the logical point (originX, originY) is cairo's origin. Masks are made in logical pixels;
// a right-to-left context mirrors them when they are used.
struct DeviceMap {
  double shift = 0.5;
  double originX = 0;
  double originY = 0;

  double X(LONG x) const { return CairoClamp(x + shift - originX); }
  double Y(LONG y) const { return CairoClamp(y + shift - originY); }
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

// Hands the path's figures, mapped, to a path maker (cairo's, or a long fill's): move(x, y), line(x, y),
// curve(x1, y1, x2, y2, x3, y3) and close().
template <class Maker>
void MakePath(const PathRecord& path, const DeviceMap& map, Maker& maker) {
  const size_t n = std::min(path.points.size(), path.types.size());
  for (size_t i = 0; i < n; ++i) {
    const POINT& p = path.points[i];
    BYTE type = path.types[i];
    switch (type & ~kPathClose) {
      case kPathMove:
        maker.MoveTo(map.X(p.x), map.Y(p.y));
        break;
      case kPathLine:
        maker.LineTo(map.X(p.x), map.Y(p.y));
        break;
      case kPathBezier:
        if (i + 2 >= n) return;
        maker.CurveTo(map.X(p.x), map.Y(p.y), map.X(path.points[i + 1].x), map.Y(path.points[i + 1].y),
                      map.X(path.points[i + 2].x), map.Y(path.points[i + 2].y));
        i += 2;
        type = path.types[i];
        break;
      default:
        continue;
    }
    if (type & kPathClose) maker.Close();
  }
}

void AddPath(cairo_t* cr, const PathRecord& path, const DeviceMap& map) {
  standin::CairoPathMaker maker{cr};
  MakePath(path, map, maker);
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

double StrokeWidth(const StrokeStyle& style) {
  return style.cosmetic ? 1.0 : standin::CairoStrokeWidth(std::max(1.0, style.width));
}

// The miter limit the stroke is drawn with.
double MiterLimit(const Paint& paint) { return standin::CairoMiterLimit(paint.miterLimit, StrokeWidth(*paint.stroke)); }

// Whether the stroke is drawn with its dashes (standin/cairo_limits.h); the path's length counts its control
// points.
bool Dashed(const PathRecord& path, const StrokeStyle& style) {
  if (style.dashes.empty() || StrokeWidth(style) > standin::kCairoMaxDashedWidth) return false;
  double period = 0, length = 0;
  for (double dash : style.dashes) period += dash;
  const DeviceMap map;
  // Coordinates are brought within cairo's limit, so the squares cannot overflow.
  for (size_t i = 1; i < path.points.size(); ++i) {
    const double dx = map.X(path.points[i].x) - map.X(path.points[i - 1].x);
    const double dy = map.Y(path.points[i].y) - map.Y(path.points[i - 1].y);
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length / period <= standin::kCairoMaxDashes;
}

// Sets the kept context up for the painted path: its fill rule, or every setting of its stroke (the context keeps
// what the path before it set).
void SetUp(cairo_t* cr, const PathRecord& path, const Paint& paint) {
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
  cairo_set_miter_limit(cr, MiterLimit(paint));
  if (Dashed(path, style))
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()), 0);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
}

// How far the miter joins of a stroke of straight lines reach from their points, in half stroke widths: the
// longest miter among the joins that stay within the limit (sharper joins are bevelled). A join between segments
// at an angle a to each other has a miter of 1 / sin(a / 2), and sin²(a / 2) = (1 + cos(turn)) / 2, the turn being
// the angle between the segments' directions. Paths with curves, with segments of no length or with figures that
// go on after they close take the limit itself.
double MiterReach(const PathRecord& path, const DeviceMap& map, double limit) {
  const size_t n = std::min(path.points.size(), path.types.size());
  // A little more than the limit is allowed for where a join's miter is just about as long as the limit: rounding
  // may take either side of it.
  const double allowed = limit * (1 + 1e-3);
  const double least = 1 / (allowed * allowed);  // the smallest sin²(a / 2) of a mitered join
  double sharpest = 1;                            // the smallest sin²(a / 2) among the mitered joins
  auto join = [&](double ax, double ay, double bx, double by) {
    const double half = (1 + ax * bx + ay * by) * 0.5;
    if (half >= least) sharpest = std::min(sharpest, half);
  };
  size_t start = 0;
  while (start < n) {
    if (path.types[start] != kPathMove && (start != 0 || path.types[0] != kPathLine)) return limit;
    size_t end = start + 1;
    while (end < n && path.types[end] == kPathLine) ++end;
    bool closed = false;
    if (end < n && path.types[end] == (kPathLine | kPathClose)) {
      closed = true;
      ++end;
    }
    if (end < n && path.types[end] != kPathMove) return limit;
    // The figure's segments, with the closing one, and the joins between them.
    const size_t points = end - start;
    const size_t segments = closed ? points : points - 1;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (size_t k = 0; k < segments; ++k) {
      const POINT& a = path.points[start + k];
      const POINT& b = path.points[start + (k + 1) % points];
      const double dx = map.X(b.x) - map.X(a.x), dy = map.Y(b.y) - map.Y(a.y);
      const double length = std::sqrt(dx * dx + dy * dy);
      if (!(length > 0)) return limit;
      const double ux = dx / length, uy = dy / length;
      if (k == 0) {
        firstX = ux;
        firstY = uy;
      } else {
        join(lastX, lastY, ux, uy);
      }
      lastX = ux;
      lastY = uy;
    }
    if (closed && segments > 1) join(lastX, lastY, firstX, firstY);
    start = end;
  }
  return std::min(1 / std::sqrt(sharpest), allowed);
}

// Tests only: paths are rasterised over the whole limit, clipped to it, whatever they cover.
bool g_wholeLimit = false;

// The device pixels the painted path can touch, within the limit, and whether the path may reach beyond them;
// false when none is within it.
bool PaintBox(const PathRecord& path, const DeviceMap& map, const Paint& paint, const RECT& limit, RECT* box,
              bool* clamped) {
  const size_t n = std::min(path.points.size(), path.types.size());
  if (n == 0) return false;
  if (g_wholeLimit) {
    *box = limit;
    *clamped = true;
    return box->right > box->left && box->bottom > box->top;
  }
  double minX = map.X(path.points[0].x), maxX = minX, minY = map.Y(path.points[0].y), maxY = minY;
  for (size_t i = 1; i < n; ++i) {
    const double x = map.X(path.points[i].x), y = map.Y(path.points[i].y);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // A stroke reaches half its width out from its points, a miter join up to the miter limit times that (see
  // MiterReach), a square cap the half diagonal of its square; round caps and joins, flat caps and bevels no
  // farther than half the width.
  double margin = 1;
  if (paint.stroke) {
    const StrokeStyle& style = *paint.stroke;
    const bool miter = style.cosmetic || style.join == PS_JOIN_MITER;
    const bool square = !style.cosmetic && style.cap == PS_ENDCAP_SQUARE;
    const double reach = std::max(miter ? MiterReach(path, map, MiterLimit(paint)) : 1.0, square ? 1.5 : 1.0);
    margin += StrokeWidth(style) * 0.5 * reach;
  }
  const double left = std::floor(minX - margin), top = std::floor(minY - margin);
  const double right = std::ceil(maxX + margin), bottom = std::ceil(maxY + margin);
  *clamped = left < limit.left || top < limit.top || right > limit.right || bottom > limit.bottom;
  box->left = static_cast<LONG>(std::max<double>(limit.left, left));
  box->top = static_cast<LONG>(std::max<double>(limit.top, top));
  box->right = static_cast<LONG>(std::min<double>(limit.right, right));
  box->bottom = static_cast<LONG>(std::min<double>(limit.bottom, bottom));
  return box->right > box->left && box->bottom > box->top;
}

// The coverage mask and the cairo context that draws into it, kept from one path to the next: paths are
// rasterised under the GDI lock, one at a time. Between rasterisations every byte of the mask is 0, so that a path
// needs no clearing: each row is cleared as it is read. A path is drawn with the mask's origin at its box's
// top-left corner; the context's own surface may be larger than the box (it is only made again when a path needs
// more), which changes nothing, as cairo writes only the pixels a path covers and the box holds them all.
struct Canvas {
  std::unique_ptr<uint8_t[]> memory;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int width = 0;
  int height = 0;
  // The runs of one row: room for width + 1 bounds.
  std::unique_ptr<int32_t[]> bounds;

  void Drop() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    memory.reset();
    bounds.reset();
    width = height = 0;
  }
};

Canvas& KeptCanvas() {
  static Canvas* canvas = new Canvas;
  return *canvas;
}

// The kept canvas, made (again) when it is smaller than width x height; null when it cannot be had. A canvas is
// made larger than a path needs only while it stays within the band memory; it is never wider or taller than the
// pieces asked for, so never larger than cairo's images.
Canvas* CanvasOf(int width, int height) {
  Canvas* canvas = &KeptCanvas();
  if (canvas->cr && canvas->width >= width && canvas->height >= height) return canvas;
  int w = std::max(width, canvas->width), h = std::max(height, canvas->height);
  if (MaskStride(w) * static_cast<size_t>(h) > kBandBytes) {
    w = width;
    h = height;
  }
  canvas->Drop();
  const size_t stride = MaskStride(w);
  canvas->memory.reset(new (std::nothrow) uint8_t[stride * static_cast<size_t>(h)]());
  canvas->bounds.reset(new (std::nothrow) int32_t[static_cast<size_t>(w) + 1]);
  if (!canvas->memory || !canvas->bounds) {
    canvas->Drop();
    return nullptr;
  }
  canvas->surface =
      cairo_image_surface_create_for_data(canvas->memory.get(), CAIRO_FORMAT_A8, w, h, static_cast<int>(stride));
  canvas->cr = cairo_create(canvas->surface);
  if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) {
    canvas->Drop();
    return nullptr;
  }
  cairo_set_antialias(canvas->cr, CAIRO_ANTIALIAS_NONE);
  canvas->width = w;
  canvas->height = h;
  return canvas;
}

// One piece of a path's coverage mask: rows [top, top + rows) and columns [left, left + columns) of the path's
// box, column 0 being box.left. Its mask rows lie `stride` bytes apart from `mask`, which holds column `left`, and
// are laid out for the row kernels; `bounds` has room for the runs of one row. Boxes wider than cairo's images
// are cut into column tiles of equal width, numbered from 0 at the left by `tile`; a narrower box is one tile.
struct MaskPiece {
  int top;
  int rows;
  int left;
  int columns;
  size_t tile;
  uint8_t* mask;
  size_t stride;
  int32_t* bounds;
};

// Rasterises the painted path over the box, band by band and in each band tile by tile from the left, and hands
// each piece of the coverage mask to piece(const MaskPiece&); the handler reads its rows with the kernels, which
// clear what they read. A path that may reach beyond the box (`clamped`) is clipped to it. False when cairo
// cannot make the mask.
template <class PieceDone>
bool Rasterise(const PathRecord& path, DeviceMap map, const Paint& paint, const RECT& box, bool clamped,
               PieceDone piece) {
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  if (width <= 0) return false;
  // Tiles reach kTileOverlap columns past each cut; the canvas holds a tile with both overlaps.
  const int tiles = width <= kImageSide ? 1 : (width - 1) / (kImageSide - 2 * kTileOverlap) + 1;
  const int tileWidth = (width - 1) / tiles + 1;
  const int overlap = tiles > 1 ? kTileOverlap : 0;
  const int canvasWidth = tileWidth + 2 * overlap;
  const size_t stride = MaskStride(canvasWidth);
  const int bandHeight = static_cast<int>(
      std::max<size_t>(1, std::min({static_cast<size_t>(height), kBandBytes / stride, size_t(kImageSide)})));
  Canvas* canvas = CanvasOf(canvasWidth, bandHeight);
  if (!canvas) return false;
  const size_t canvasStride = MaskStride(canvas->width);
  cairo_t* cr = canvas->cr;
  // A long stroke is cut into pieces once, and a long fill's edges gathered once, in the first piece of the mask,
  // and drawn from them in every piece.
  std::unique_ptr<standin::CairoLongStroke> pieces;
  std::unique_ptr<standin::CairoLongFill> fill;
  bool taken = false;
  double firstX = 0, firstY = 0;
  for (int top = box.top; top < box.bottom; top += bandHeight) {
    const int rows = std::min(bandHeight, box.bottom - top);
    for (int tile = 0; tile < tiles; ++tile) {
      const int left = tile * tileWidth;
      const int columns = std::min(tileWidth, width - left);
      // The columns rasterised: the tile, and its overlaps at cuts.
      const int lead = tile > 0 ? overlap : 0;
      const int drawn = lead + columns + (tile < tiles - 1 ? overlap : 0);
      // The canvas takes only the piece: a path that reaches beyond it is clipped to it.
      const bool clip = clamped || rows < height || drawn < width;
      cairo_new_path(cr);
      SetUp(cr, path, paint);
      if (clip) {
        cairo_rectangle(cr, 0, 0, drawn, rows);
        cairo_clip(cr);
      }
      map.originX = box.left + left - lead;
      map.originY = top;
      if (pieces) {
        pieces->Stroke(cr, map.originX - firstX, map.originY - firstY);
      } else if (fill) {
        // The pieces' origins lie whole pixels apart.
        fill->Fill(cr, static_cast<int>(map.originX - firstX), static_cast<int>(map.originY - firstY));
      } else {
        if (!taken) {
          taken = true;
          // A long fill or stroke is sampled as finely over the whole box as the bound allows over it.
          const cairo_rectangle_t area = {box.left - map.originX, box.top - map.originY, double(width), double(height)};
          if (paint.stroke) {
            AddPath(cr, path, map);
            pieces = standin::TakeLongStroke(cr, &area);
          } else {
            // The fill's own rasteriser takes the points as they are.
            standin::LongPath points;
            points.Reserve(path.points.size());
            MakePath(path, map, points);
            fill = standin::TakeLongFill(cr, points, &area);
            if (!fill) AddPath(cr, path, map);
          }
          firstX = map.originX;
          firstY = map.originY;
        } else {
          AddPath(cr, path, map);
        }
        if (pieces)
          pieces->Stroke(cr, 0, 0);
        else if (fill)
          fill->Fill(cr, 0, 0);
        else if (paint.stroke)
          standin::CairoStroke(cr);
        else
          cairo_fill(cr);
      }
      if (clip) cairo_reset_clip(cr);
      cairo_surface_flush(canvas->surface);
      if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        // What cairo drew before it failed is not read, and a context in error draws nothing more: the canvas is
        // made again for the next path.
        canvas->Drop();
        return false;
      }
      uint8_t* memory = canvas->memory.get();
      piece(MaskPiece{top, rows, left, columns, static_cast<size_t>(tile), memory + lead, canvasStride,
                      canvas->bounds.get()});
      // The kernels cleared the tile's rows; the overlaps are cleared here.
      if (drawn > columns) {
        for (int r = 0; r < rows; ++r) {
          uint8_t* row = memory + static_cast<size_t>(r) * canvasStride;
          std::fill_n(row, lead, uint8_t(0));
          std::fill(row + lead + columns, row + MaskStride(drawn), uint8_t(0));
        }
      }
      cairo_surface_mark_dirty(canvas->surface);
    }
  }
  return true;
}

// Calls found(y, bounds, n) for each row of a piece that has covered pixels: n runs, run i covering the columns
// [bounds[2i], bounds[2i + 1]) of the piece.
template <class RunsFound>
void ForEachRow(const MaskRowKernels& kernels, const MaskPiece& piece, RunsFound found) {
  for (int r = 0; r < piece.rows; ++r) {
    const int n = kernels.runs(piece.mask + static_cast<size_t>(r) * piece.stride, piece.columns, piece.bounds);
    if (n) found(piece.top + r, piece.bounds, n);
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
    double x = 0, y = 0;
    standin::ForEachLine(
        flat,
        [&](double toX, double toY) {
          x = toX;
          y = toY;
        },
        [&](double toX, double toY) {
          DrawPenLine(dc, pen, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                      static_cast<int>(std::lround(toX)), static_cast<int>(std::lround(toY)));
          x = toX;
          y = toY;
          return true;
        });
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
  // Without a clip region the box, which lies within the surface, needs no clipping.
  const bool whole = !dc.state.hasClip;
  std::vector<RECT> clip;
  if (!whole) {
    clip = dc.ClipRects();
    if (clip.empty()) return;
  }
  const Columns columns(dc);
  RECT box;
  bool clamped;
  if (!PaintBox(path, DeviceMap(), paint, columns.Rect(dc.ClipBounds()), &box, &clamped)) return;
  const MaskRowKernels& kernels = MaskRows();
  const int width = box.right - box.left;
  // Without a clip region or mirroring, 32-bit rows take the colour straight from the mask.
  const bool direct = whole && !columns.mirror && surface->bpp == 32;
  const ptrdiff_t rowStep =
      surface->topDown ? static_cast<ptrdiff_t>(surface->stride) : -static_cast<ptrdiff_t>(surface->stride);
  // Other depths take the colour from a run as long as the box is wide.
  const std::vector<uint32_t> colour(surface->bpp == 32 ? 0 : static_cast<size_t>(width), pixel);
  auto paintRun = [&](int y, LONG from, LONG to) {
    if (surface->bpp == 32)
      std::fill_n(reinterpret_cast<uint32_t*>(surface->Row(y)) + from, to - from, pixel);
    else
      WriteSpan(*surface, from, y, to - from, colour.data());
  };
  Rasterise(path, DeviceMap(), paint, box, clamped, [&](const MaskPiece& piece) {
    const LONG left = box.left + piece.left;
    if (direct) {
      kernels.paint32(piece.mask, piece.stride, piece.columns, piece.rows,
                      surface->Row(piece.top) + static_cast<size_t>(left) * 4, rowStep, pixel);
      return;
    }
    ForEachRow(kernels, piece, [&](int y, const int32_t* runs, int n) {
      for (int i = 0; i < n; ++i) {
        const LONG x = left + runs[2 * i], count = runs[2 * i + 1] - runs[2 * i];
        const LONG from = columns.Left(x, count), to = from + count;
        if (whole) {
          paintRun(y, from, to);
          continue;
        }
        for (const RECT& r : clip) {
          if (r.top > y) break;
          if (r.bottom <= y) continue;
          const LONG a = std::max(from, r.left), b = std::min(to, r.right);
          if (b > a) paintRun(y, a, b);
        }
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

bool CoverageMaskIsClear() {
  Guard hold(Lock());
  const Canvas& canvas = KeptCanvas();
  const size_t bytes = MaskStride(canvas.width) * static_cast<size_t>(canvas.height);
  for (size_t i = 0; i < bytes; ++i)
    if (canvas.memory[i] != 0) return false;
  return true;
}

void DropCoverageMask() {
  Guard hold(Lock());
  KeptCanvas().Drop();
}

void RasteriseOverWholeClipForTesting(bool whole) {
  Guard hold(Lock());
  g_wholeLimit = whole;
}

bool PathRegion(const DC& dc, const PathRecord& path, int fillMode, Region* region) {
  const Surface* surface = dc.Target();
  if (!surface || !surface->Valid()) return false;
  *region = Region();
  const Paint paint = PaintOf(dc, path, fillMode);
  if (paint.stroke && paint.stroke->null) return true;
  const Columns columns(dc);
  RECT box;
  bool clamped;
  const RECT whole = {0, 0, surface->width, surface->height};
  if (!PaintBox(path, DeviceMap(), paint, whole, &box, &clamped)) return true;
  // Rows with the same runs as the row above extend its rectangles downwards. Each column tile of the mask has
  // its own rectangles: a run cut at the edge of two tiles is two rectangles, which the union joins again.
  struct TileRows {
    std::vector<RECT> open, runs;
  };
  std::vector<TileRows> tiles;
  std::vector<Region> parts;
  auto flush = [&](std::vector<RECT>& open) {
    for (const RECT& r : open) parts.push_back(Region::FromRect(r.left, r.top, r.right, r.bottom));
    open.clear();
  };
  const MaskRowKernels& kernels = MaskRows();
  const bool ok = Rasterise(path, DeviceMap(), paint, box, clamped, [&](const MaskPiece& piece) {
    if (tiles.size() <= piece.tile) tiles.resize(piece.tile + 1);
    std::vector<RECT>& open = tiles[piece.tile].open;
    std::vector<RECT>& runs = tiles[piece.tile].runs;
    const LONG left = box.left + piece.left;
    ForEachRow(kernels, piece, [&](int y, const int32_t* bounds, int n) {
      for (int i = 0; i < n; ++i) {
        const LONG x = left + bounds[2 * i], count = bounds[2 * i + 1] - bounds[2 * i];
        const LONG from = columns.Left(x, count);
        runs.push_back({from, y, from + count, y + 1});
      }
      const bool same = !open.empty() && open.size() == runs.size() && open.front().bottom == y &&
                        std::equal(open.begin(), open.end(), runs.begin(),
                                   [](const RECT& a, const RECT& b) { return a.left == b.left && a.right == b.right; });
      if (same) {
        for (RECT& r : open) r.bottom = y + 1;
      } else {
        flush(open);
        open.swap(runs);
      }
      runs.clear();
    });
  });
  if (!ok) return false;
  for (TileRows& t : tiles) flush(t.open);
  *region = UnionOf(std::move(parts));
  return true;
}

}  // namespace gdi
