// Strokes of very many segments (see standin/cairo_long_stroke.h): which way each is drawn.
#include "standin/cairo_long_stroke.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "coverage_rows.h"
#include "standin/cairo_stroke.h"
#include "stroke_outline.h"
#include "stroke_path.h"
#include "stroke_shapes.h"
#include "stroke_union.h"

namespace standin {

namespace {

using stroke::Box;
using stroke::Figure;
using stroke::Path;
using stroke::Pen;
using stroke::Point;
using stroke::Segment;
using stroke::Sequence;

// Paths of at most this many segments are stroked in one call; longer ones in pieces of about this many: the fewer
// a piece's edges, the fewer of them cross one another, and the less cairo's rasteriser works on each.
constexpr size_t kWholeSegments = 1024;
constexpr size_t kPieceSegments = 16;

// The most work one call is estimated to take for a longer path to be stroked in it still, about a second of
// cairo's: a pair of segments that can meet counts one, a segment (which cairo takes some thirty times as long to
// build the outline of) kSegmentWork.
constexpr size_t kOneCallWork = size_t(8) << 20;
constexpr size_t kSegmentWork = 32;
// The most cells of the grid the estimate counts on.
constexpr size_t kGridCells = size_t(1) << 20;
// A stroke drawn on several contexts keeps its coverage over the whole area it is drawn over, of at most this many
// pixels (and no side past cairo's images').
constexpr double kKeptPixels = double(1 << 26);
constexpr double kImageSide = 32767;

std::atomic<size_t> g_wholeSegments{kWholeSegments};
std::atomic<size_t> g_pieceSegments{kPieceSegments};
// Longer paths are stroked by the long stroke whatever the estimate (tests).
std::atomic<bool> g_alwaysPieces{false};
// What lies within full tiles is passed over (cleared by tests only).
std::atomic<bool> g_skipFullTiles{true};
// The bound on an anti-aliased stroke's sample rows (tests change it).
std::atomic<double> g_unionSamples{stroke::kUnionSamples};

// Whether cairo strokes the path in one call within a bounded time. What grows in one call is not the segments
// but how often the outline's edges cross one another: a plot or a walk of many short segments is stroked at about
// the pace of its segments, a zigzag whose every segment crosses the page in a time that grows with the square of
// them. The estimate counts, on a grid of cells about as wide as the pen, the segments that pass each cell (the
// pen's reach around them), and the pairs of segments that share one: those that can meet, but for the segments
// of one run through the cell, which follow one another along the path. It stops as soon as the work passes the
// bound, so that its own time is bounded too.
bool OneCallBounded(const Path& path, const Pen& pen) {
  if (path.figures.empty()) return true;
  Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Figure& f : path.figures) {
    box.Add(path.At(f.start));
    for (uint32_t k = f.first; k < f.last; ++k) {
      const Segment& segment = path.segments[k];
      if (segment.curve) {
        box.Add(path.At(segment.end - 2));
        box.Add(path.At(segment.end - 1));
      }
      box.Add(path.At(segment.end));
    }
  }
  const double grow = pen.halfWidth + 1;
  const double width = box.right - box.left + 2 * grow, height = box.bottom - box.top + 2 * grow;
  if (!(std::isfinite(width) && std::isfinite(height))) return false;
  double cell = std::max(16.0, 2 * grow);
  while ((width / cell + 1) * (height / cell + 1) > double(kGridCells)) cell *= 2;
  const size_t columns = static_cast<size_t>(width / cell) + 1, rows = static_cast<size_t>(height / cell) + 1;
  // Per cell: the segments that pass it, the last of them, and how many segments its run holds so far.
  std::vector<uint32_t> count(columns * rows, 0);
  std::vector<uint32_t> last(columns * rows, UINT32_MAX);
  std::vector<uint32_t> run(columns * rows, 0);
  const double left = box.left - grow, top = box.top - grow;
  auto index = [&](double v, double origin, size_t size) {
    return static_cast<size_t>(std::min(double(size - 1), std::max(0.0, std::floor((v - origin) / cell))));
  };
  size_t work = 0;
  // The cells the pen covers around a straight stretch, walked in steps no longer than a cell; false once the
  // work is past the bound.
  auto visit = [&](uint32_t id, const Point& a, const Point& b) {
    const double steps = std::ceil(std::hypot(b.x - a.x, b.y - a.y) / cell);
    if (!(steps < double(kOneCallWork)) || (work += static_cast<size_t>(steps)) > kOneCallWork) return false;
    Point from = a;
    for (double i = 1; i <= std::max(steps, 1.0); ++i) {
      const double t = steps > 0 ? i / steps : 1;
      const Point to{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      const size_t x0 = index(std::min(from.x, to.x) - grow, left, columns);
      const size_t x1 = index(std::max(from.x, to.x) + grow, left, columns);
      const size_t y0 = index(std::min(from.y, to.y) - grow, top, rows);
      const size_t y1 = index(std::max(from.y, to.y) + grow, top, rows);
      for (size_t y = y0; y <= y1; ++y)
        for (size_t x = x0; x <= x1; ++x) {
          const size_t c = y * columns + x;
          if (last[c] == id) continue;
          run[c] = last[c] + 1 == id ? run[c] + 1 : 1;
          last[c] = id;
          if ((work += count[c]++ + 1 - run[c]) > kOneCallWork) return false;
        }
      from = to;
    }
    return true;
  };
  uint32_t id = 0;
  for (const Figure& f : path.figures) {
    const Sequence s(path, f);
    for (uint32_t k = 0; k < s.size(); ++k, ++id) {
      if ((work += kSegmentWork) > kOneCallWork) return false;
      bool within;
      if (s.Curve(k))
        within = visit(id, s.Start(k), s.Control(k, 0)) && visit(id, s.Control(k, 0), s.Control(k, 1)) &&
                 visit(id, s.Control(k, 1), s.End(k));
      else
        within = visit(id, s.Start(k), s.End(k));
      if (!within) return false;
    }
    // The next figure starts a run of its own in every cell.
    ++id;
  }
  return true;
}

}  // namespace

// What a long stroke keeps: cairo's copy of its path, the figures and segments read from it, the line state, and
// either the pieces cairo strokes (aliased) or where its outline reaches and each strip's share of the bound on its
// samples (anti-aliased).
struct CairoLongStroke::Plan {
  cairo_path_t* device = nullptr;
  Path path;
  Pen pen;
  std::vector<stroke::Piece> pieces;
  bool outlined = false;
  Box bounds;
  double stripBound = 0;
  // The area it is drawn over in all; its coverage there, once a context shows a part of it, and where that lies.
  Box drawn;
  bool kept = false;
  cairo_surface_t* coverage = nullptr;
  Box covered;

  ~Plan() {
    if (device) cairo_path_destroy(device);
    if (coverage) cairo_surface_destroy(coverage);
  }

  // Draws the stroke on cr (cr's source through its coverage) over the device area, the path's device pixel (x, y)
  // lying at (x - dx, y - dy) on cr.
  void Draw(cairo_t* cr, const Box& area, double dx, double dy) const {
    const bool passOver = g_skipFullTiles.load(std::memory_order_relaxed);
    if (outlined)
      stroke::DrawUnion(cr, path, pen, bounds, area, dx, dy, stripBound, passOver);
    else
      stroke::DrawPieces(cr, pen, path, pieces, area, dx, dy, passOver);
  }

  // The first time a context shows only a part of the area the stroke is drawn over (a band of a page), its
  // coverage over the whole area is made once, where it is small enough to keep, for every part to be painted
  // from.
  void Keep(const Box& area) {
    kept = true;
    Box whole = drawn;
    if (outlined) {
      whole = Box{std::max(whole.left, bounds.left), std::max(whole.top, bounds.top),
                  std::min(whole.right, bounds.right), std::min(whole.bottom, bounds.bottom)};
    } else {
      Box reach{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (const stroke::Piece& piece : pieces) {
        reach.Add(Point{piece.box.left, piece.box.top});
        reach.Add(Point{piece.box.right, piece.box.bottom});
      }
      whole = Box{std::max(whole.left, reach.left), std::max(whole.top, reach.top), std::min(whole.right, reach.right),
                  std::min(whole.bottom, reach.bottom)};
    }
    whole = Box{std::floor(whole.left), std::floor(whole.top), std::ceil(whole.right), std::ceil(whole.bottom)};
    const double width = whole.right - whole.left, height = whole.bottom - whole.top;
    if (!(width > 0 && height > 0) || width > kImageSide || height > kImageSide || width * height > kKeptPixels) return;
    if (area.left <= whole.left && area.top <= whole.top && area.right >= whole.right && area.bottom >= whole.bottom)
      return;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    stroke::SetPen(cr, pen, whole.left, whole.top);
    Draw(cr, whole, whole.left, whole.top);
    const bool made = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!made) {
      cairo_surface_destroy(surface);
      return;
    }
    cairo_surface_flush(surface);
    coverage = surface;
    covered = whole;
  }
};

CairoLongStroke::CairoLongStroke(std::unique_ptr<Plan> plan) : m_Plan(std::move(plan)) {}

CairoLongStroke::~CairoLongStroke() = default;

void CairoLongStroke::Stroke(cairo_t* cr, double dx, double dy) const {
  cairo_new_path(cr);
  // What cr shows, on the path's device.
  const Box shown = stroke::ClipArea(cr);
  const Box area{shown.left + dx, shown.top + dy, shown.right + dx, shown.bottom + dy};
  Plan& p = *m_Plan;
  if (!p.kept) p.Keep(area);
  if (!p.coverage) {
    p.Draw(cr, area, dx, dy);
    return;
  }
  // The part of the coverage kept that the context shows (nothing is drawn beyond the area it is drawn over).
  const double left = std::max(std::floor(area.left), p.covered.left);
  const double top = std::max(std::floor(area.top), p.covered.top);
  const double right = std::min(std::ceil(area.right), p.covered.right);
  const double bottom = std::min(std::ceil(area.bottom), p.covered.bottom);
  if (!(right > left && bottom > top)) return;
  const int stride = cairo_image_surface_get_stride(p.coverage);
  uint8_t* data = cairo_image_surface_get_data(p.coverage) +
                  static_cast<size_t>(top - p.covered.top) * static_cast<size_t>(stride) +
                  static_cast<size_t>(left - p.covered.left);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  coverage::PaintCoverage(cr, data, static_cast<int>(right - left), static_cast<int>(bottom - top), stride, left - dx,
                          top - dy);
  cairo_restore(cr);
}

std::unique_ptr<CairoLongStroke> TakeLongStroke(cairo_t* cr, const cairo_rectangle_t* area) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* device = cairo_copy_path(cr);
  Box drawn;
  if (area)
    drawn = Box{area->x, area->y, area->x + area->width, area->y + area->height};
  else
    drawn = stroke::ClipArea(cr);
  cairo_restore(cr);
  std::unique_ptr<CairoLongStroke::Plan> plan(new CairoLongStroke::Plan);
  plan->device = device;
  plan->drawn = drawn;
  const size_t segments = device->status == CAIRO_STATUS_SUCCESS ? stroke::SegmentCount(device) : 0;
  if (segments <= g_wholeSegments.load() || !stroke::PenOf(cr, device, &plan->pen)) return nullptr;
  stroke::Parse(device, segments, &plan->path);
  if (!g_alwaysPieces.load() && OneCallBounded(plan->path, plan->pen)) return nullptr;
  if (plan->pen.antialias != CAIRO_ANTIALIAS_NONE) {
    // Anti-aliased: the union of the outline, within what its points and the pen's reach bound.
    Box& box = plan->bounds;
    box = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < device->num_data; i += device->data[i].header.length)
      for (int k = 1; k < device->data[i].header.length; ++k) box.Add(plan->path.At(static_cast<uint32_t>(i + k)));
    const double reach = stroke::OutlineReach(plan->pen);
    box = Box{box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
    const double rows = std::min(box.bottom, drawn.bottom) - std::max(box.top, drawn.top);
    plan->stripBound = stroke::StripBound(std::max(rows, 1.0), g_unionSamples.load());
    plan->outlined = true;
  } else {
    stroke::CutIntoPieces(plan->path, plan->pen, g_pieceSegments.load(), &plan->pieces);
  }
  cairo_new_path(cr);
  return std::unique_ptr<CairoLongStroke>(new CairoLongStroke(std::move(plan)));
}

void CairoStrokeInPieces(cairo_t* cr) {
  if (const std::unique_ptr<CairoLongStroke> stroke = TakeLongStroke(cr))
    stroke->Stroke(cr, 0, 0);
  else
    CairoStroke(cr);
}

void SetStrokePiecesForTesting(size_t wholeSegments, size_t pieceSegments) {
  g_wholeSegments = wholeSegments ? wholeSegments : kWholeSegments;
  g_alwaysPieces = wholeSegments != 0;
  g_pieceSegments = pieceSegments ? pieceSegments : kPieceSegments;
}

void SetFullTilesPassedOverForTesting(bool passedOver) { g_skipFullTiles = passedOver; }

void SetStrokeSamplesForTesting(double samples) { g_unionSamples = samples > 0 ? samples : stroke::kUnionSamples; }

}  // namespace standin
