// Strokes of very many segments, drawn in pieces whose union is the stroke (see standin/cairo_long_stroke.h).
#include "standin/cairo_long_stroke.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "standin/cairo_stroke.h"
#include "standin/matrix_stretch.h"

namespace standin {

namespace {

// Paths of at most this many segments are stroked in one call; longer ones in pieces of about this many: the fewer
// a piece's edges, the fewer of them cross one another, and the less cairo's rasteriser works on each.
constexpr size_t kWholeSegments = 1024;
constexpr size_t kPieceSegments = 16;
// A figure is cut only where a place to cut it, and a stretch of it that shows its cap alone, lie within this many
// pieces' segments of where they are looked for.
constexpr size_t kSearchPieces = 8;
// Memory of the coverage gathered from the pieces, per band.
constexpr size_t kBandBytes = size_t(1) << 22;

// The most work one call is estimated to take for a longer path to be stroked in it still, about a second of
// cairo's: a pair of segments that can meet counts one, a segment (which cairo takes some thirty times as long to
// build the outline of) kSegmentWork.
constexpr size_t kOneCallWork = size_t(8) << 20;
constexpr size_t kSegmentWork = 32;
// The most cells of the grid the estimate counts on.
constexpr size_t kGridCells = size_t(1) << 20;

std::atomic<size_t> g_wholeSegments{kWholeSegments};
std::atomic<size_t> g_pieceSegments{kPieceSegments};
// Longer paths are stroked in pieces whatever the estimate (tests).
std::atomic<bool> g_alwaysPieces{false};
// Coverage passes over strips of polygons that lie within full tiles (cleared by tests only).
std::atomic<bool> g_skipFullTiles{true};

struct Point {
  double x, y;
};

bool Same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// A segment of a figure, ending at point `end` of the path: a line, or a curve whose two control points come just
// before it.
struct Segment {
  uint32_t end;
  bool curve;
};

// A figure: its first point and its segments [first, last) of the path's.
struct Figure {
  uint32_t start;
  uint32_t first;
  uint32_t last;
  bool closed;
};

// A path in device pixels: its points are those of cairo's copy of it, numbered as the copy's elements.
struct Path {
  const cairo_path_data_t* data = nullptr;
  std::vector<Segment> segments;
  std::vector<Figure> figures;

  Point At(uint32_t i) const { return Point{data[i].point.x, data[i].point.y}; }
};

// The segments cairo strokes for the path: lines, curves and closings.
size_t SegmentCount(const cairo_path_t* path) {
  size_t count = 0;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length)
    if (path->data[i].header.type != CAIRO_PATH_MOVE_TO) ++count;
  return count;
}

void Parse(const cairo_path_t* in, size_t segments, Path* out) {
  out->data = in->data;
  out->segments.reserve(segments);
  bool open = false;
  uint32_t start = 0;
  auto point = [&](const cairo_path_data_t& d) { return static_cast<uint32_t>(&d - in->data); };
  auto begin = [&] {
    const uint32_t first = static_cast<uint32_t>(out->segments.size());
    out->figures.push_back(Figure{start, first, first, false});
    open = true;
  };
  auto finish = [&] {
    if (open) out->figures.back().last = static_cast<uint32_t>(out->segments.size());
    open = false;
  };
  for (int i = 0; i < in->num_data; i += in->data[i].header.length) {
    const cairo_path_data_t* d = &in->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        finish();
        start = point(d[1]);
        begin();
        break;
      case CAIRO_PATH_LINE_TO:
        // After a closing, a figure goes on from the closed figure's first point.
        if (!open) begin();
        out->segments.push_back(Segment{point(d[1]), false});
        break;
      case CAIRO_PATH_CURVE_TO:
        if (!open) begin();
        out->segments.push_back(Segment{point(d[3]), true});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!open) begin();
        out->figures.back().closed = true;
        finish();
        break;
    }
  }
  finish();
}

// The segments of a figure in order, with the closing line of a closed figure whose last point lies elsewhere;
// indices past the end go round a closed figure again.
class Sequence {
 public:
  Sequence(const Path& path, const Figure& figure) : m_Path(path), m_Figure(figure) {
    m_Own = figure.last - figure.first;
    m_Size = m_Own;
    if (figure.closed && m_Own > 0 && !Same(path.At(path.segments[figure.last - 1].end), path.At(figure.start)))
      ++m_Size;
  }

  uint32_t size() const { return m_Size; }
  Segment At(uint32_t k) const {
    k %= m_Size;
    return k < m_Own ? m_Path.segments[m_Figure.first + k] : Segment{m_Figure.start, false};
  }
  Point Start(uint32_t k) const {
    k %= m_Size;
    return m_Path.At(k == 0 ? m_Figure.start : At(k - 1).end);
  }
  Point End(uint32_t k) const { return m_Path.At(At(k).end); }
  // A curve's control point i (0 or 1).
  Point Control(uint32_t k, int i) const { return m_Path.At(At(k).end - 2 + i); }
  bool Curve(uint32_t k) const { return At(k).curve; }

  // Whether the segment has no length: a line or a curve all of whose points lie on its start.
  bool Degenerate(uint32_t k) const {
    const Point s = Start(k);
    if (!Curve(k)) return Same(s, End(k));
    return Same(s, Control(k, 0)) && Same(s, Control(k, 1)) && Same(s, End(k));
  }
  // The direction a segment of length leaves its start and reaches its end in.
  Point StartDirection(uint32_t k) const {
    const Point s = Start(k);
    Point to = End(k);
    if (Curve(k)) to = !Same(Control(k, 0), s) ? Control(k, 0) : !Same(Control(k, 1), s) ? Control(k, 1) : End(k);
    return Point{to.x - s.x, to.y - s.y};
  }
  Point EndDirection(uint32_t k) const {
    const Point e = End(k);
    Point from = Start(k);
    if (Curve(k)) from = !Same(Control(k, 1), e) ? Control(k, 1) : !Same(Control(k, 0), e) ? Control(k, 0) : Start(k);
    return Point{e.x - from.x, e.y - from.y};
  }

 private:
  const Path& m_Path;
  const Figure& m_Figure;
  uint32_t m_Own;
  uint32_t m_Size;
};

// The line state of the stroke, as cairo holds it.
struct Pen {
  cairo_matrix_t matrix;  // user space to device pixels
  cairo_matrix_t inverse;
  double width;
  cairo_line_cap_t cap;
  cairo_line_join_t join;
  double miterLimit;
  double tolerance;
  cairo_antialias_t antialias;
  std::vector<double> dashes;  // as set
  double dashOffset;
  // The dashes as they repeat (an odd count twice, dashes and gaps swapping), and their length.
  std::vector<double> pattern;
  double period;
  // The farthest the pen reaches from its path in device pixels: across the line, with a cap, and with a join or a
  // cap.
  double halfWidth;
  double capReach;
  double reach;
  // Stroked under a quarter turn (standin/cairo_stroke.h).
  bool turned;
};

bool PenOf(cairo_t* cr, const cairo_path_t* devicePath, Pen* pen) {
  cairo_get_matrix(cr, &pen->matrix);
  pen->inverse = pen->matrix;
  if (cairo_matrix_invert(&pen->inverse) != CAIRO_STATUS_SUCCESS) return false;
  pen->width = cairo_get_line_width(cr);
  pen->cap = cairo_get_line_cap(cr);
  pen->join = cairo_get_line_join(cr);
  pen->miterLimit = cairo_get_miter_limit(cr);
  pen->tolerance = cairo_get_tolerance(cr);
  pen->antialias = cairo_get_antialias(cr);
  const int count = cairo_get_dash_count(cr);
  pen->dashes.assign(static_cast<size_t>(std::max(count, 0)), 0.0);
  pen->dashOffset = 0;
  if (count > 0) cairo_get_dash(cr, pen->dashes.data(), &pen->dashOffset);
  pen->pattern = pen->dashes;
  if (pen->pattern.size() % 2) pen->pattern.insert(pen->pattern.end(), pen->dashes.begin(), pen->dashes.end());
  pen->period = 0;
  for (double dash : pen->pattern) pen->period += dash;
  if (!pen->pattern.empty() && !(pen->period > 0 && std::isfinite(pen->period))) return false;
  const cairo_matrix_t& m = pen->matrix;
  pen->halfWidth = pen->width / 2 * MatrixStretch(m.xx, m.yx, m.xy, m.yy);
  if (!std::isfinite(pen->halfWidth)) return false;
  const double square = std::sqrt(2.0);
  pen->capReach = pen->halfWidth * (pen->cap == CAIRO_LINE_CAP_SQUARE ? square : 1) + 1.0 / 64;
  pen->reach = pen->halfWidth * std::max(square, pen->join == CAIRO_LINE_JOIN_MITER ? pen->miterLimit : 1) + 2;
  pen->turned = cairo_stroke_detail::NeedsQuarterTurn(cr, devicePath);
  return true;
}

// Sets a context up to stroke with the pen, device pixel (originX, originY) being its origin.
void SetPen(cairo_t* cr, const Pen& pen, double originX, double originY) {
  cairo_matrix_t m = pen.matrix;
  m.x0 -= originX;
  m.y0 -= originY;
  cairo_set_matrix(cr, &m);
  cairo_set_line_width(cr, pen.width);
  cairo_set_line_cap(cr, pen.cap);
  cairo_set_line_join(cr, pen.join);
  cairo_set_miter_limit(cr, pen.miterLimit);
  cairo_set_tolerance(cr, pen.tolerance);
  cairo_set_antialias(cr, pen.antialias);
}

// A device vector's length in user space.
double UserLength(const Pen& pen, double dx, double dy) {
  cairo_matrix_transform_distance(&pen.inverse, &dx, &dy);
  return std::hypot(dx, dy);
}

// The unit normal, on the device, of the line that is square to a direction in user space: caps and flat ends
// are cut along it.
Point SquareNormal(const Pen& pen, Point direction) {
  double ux = direction.x, uy = direction.y;
  cairo_matrix_transform_distance(&pen.inverse, &ux, &uy);
  // The transposed inverse takes normals of user space to normals on the device.
  const cairo_matrix_t& i = pen.inverse;
  const double nx = i.xx * ux + i.yx * uy, ny = i.xy * ux + i.yy * uy;
  const double length = std::hypot(nx, ny);
  return Point{nx / length, ny / length};
}

// Whether the dashes are in a gap at `phase` (a length into their pattern), farther than `margin` from either
// end of it.
bool InGap(const Pen& pen, double phase, double margin) {
  double edge = 0;
  for (size_t i = 0; i < pen.pattern.size(); ++i) {
    const double next = edge + pen.pattern[i];
    if (phase < next || i + 1 == pen.pattern.size())
      return i % 2 == 1 && phase - edge > margin && next - phase > margin;
    edge = next;
  }
  return false;
}

// A device box.
struct Box {
  double left, top, right, bottom;

  bool Meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  void Add(const Point& p) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
};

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

// One stroke call: whole figures as they are, or a run of one figure's segments.
struct Piece {
  uint32_t figure;
  uint32_t figures;  // whole figures from `figure` on; 0 for a run
  uint32_t from;     // a run: its first segment in the figure's sequence, and how many it takes (going round a
  uint32_t count;    // closed figure past its end)
  bool flat;         // a run ending flat rather than with the pen's caps
  double dashOffset;
  // A run drawn for its cap alone: only the side of the line through `edge` where (p - edge) . normal <= 0 is kept.
  bool capOnly;
  Point edge;
  Point normal;
  // A run of an anti-aliased stroke may start at `head`, a point within its first segment, and end at `tail`,
  // within its last one (both lines): there it meets the run before or after it.
  bool cutHead;
  bool cutTail;
  Point head;
  Point tail;
  Box box;  // what it can cover
};

class Cutter {
 public:
  Cutter(const Path& path, const Pen& pen, size_t size, std::vector<Piece>* pieces)
      : m_Path(path), m_Pen(pen), m_Size(static_cast<uint32_t>(std::max<size_t>(1, size))), m_Pieces(pieces) {}

  void Make() {
    for (uint32_t f = 0; f < m_Path.figures.size(); ++f) {
      const Sequence sequence(m_Path, m_Path.figures[f]);
      if (sequence.size() <= m_Size || !CutFigure(f, sequence)) Keep(f, sequence.size());
    }
    Flush();
  }

 private:
  // Whole figures gather into pieces of up to m_Size segments.
  void Keep(uint32_t figure, uint32_t segments) {
    if (m_Batch.figures && m_BatchSegments + segments > m_Size) Flush();
    if (!m_Batch.figures) {
      m_Batch = Piece();
      m_Batch.figure = figure;
      m_Batch.dashOffset = m_Pen.dashOffset;
      m_Batch.box = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      m_BatchSegments = 0;
    }
    ++m_Batch.figures;
    m_BatchSegments += segments;
    const Figure& f = m_Path.figures[figure];
    m_Batch.box.Add(m_Path.At(f.start));
    for (uint32_t k = f.first; k < f.last; ++k) {
      const Segment& segment = m_Path.segments[k];
      if (segment.curve) {
        m_Batch.box.Add(m_Path.At(segment.end - 2));
        m_Batch.box.Add(m_Path.At(segment.end - 1));
      }
      m_Batch.box.Add(m_Path.At(segment.end));
    }
  }
  void Flush() {
    if (!m_Batch.figures) return;
    Grow(&m_Batch.box);
    m_Pieces->push_back(m_Batch);
    m_Batch.figures = 0;
  }

  void Grow(Box* box) const {
    box->left -= m_Pen.reach;
    box->top -= m_Pen.reach;
    box->right += m_Pen.reach;
    box->bottom += m_Pen.reach;
  }

  Piece Run(uint32_t figure, const Sequence& s, uint32_t from, uint32_t count, bool flat, double dashOffset) const {
    Piece piece = Piece();
    piece.figure = figure;
    piece.from = from;
    piece.count = count;
    piece.flat = flat;
    piece.dashOffset = dashOffset;
    const Point start = s.Start(from);
    piece.box = Box{start.x, start.y, start.x, start.y};
    for (uint32_t k = from; k < from + count; ++k) {
      if (s.Curve(k)) {
        piece.box.Add(s.Control(k, 0));
        piece.box.Add(s.Control(k, 1));
      }
      piece.box.Add(s.End(k));
    }
    Grow(&piece.box);
    return piece;
  }

  // Cuts a long figure into runs (false when it is to be drawn whole).
  bool CutFigure(uint32_t figure, const Sequence& s) {
    Flush();
    const size_t before = m_Pieces->size();
    if (!(m_Pen.antialias == CAIRO_ANTIALIAS_NONE ? CutRuns(figure, s) : CutRunsApart(figure, s))) {
      m_Pieces->resize(before);
      return false;
    }
    return true;
  }

  // The segments both runs on either side of a cut draw: [from, to].
  struct Cut {
    uint32_t from;
    uint32_t to;
  };

  // The first cut from `target` on whose shared segments reach along the path twice as far as the pen reaches
  // from it, so that what only the run before it draws and what only the run after it draws lie apart wherever
  // the path does not come back on itself: each join, and each place where neighbouring segments' strokes meet,
  // lies whole within one run. Segments too short for that within a piece's count of them are shared as they are:
  // their strokes cross one another as the path's own do. With dashes that do not end flat, the shared segments
  // start and end in gaps, so that neither run ends within a dash. Cuts end before segment `end`, within the
  // search.
  bool FindCut(const Sequence& s, const std::vector<double>& phase, uint32_t target, uint32_t end, Cut* cut) const {
    const bool gaps = !phase.empty() && m_Pen.cap != CAIRO_LINE_CAP_BUTT;
    const uint32_t stop = static_cast<uint32_t>(std::min<size_t>(end, target + size_t(kSearchPieces) * m_Size));
    uint32_t from = target;
    if (gaps)
      while (from < stop && !InGap(m_Pen, phase[from], m_Margin)) ++from;
    double length = 0;
    for (uint32_t to = from; to < stop; ++to) {
      const Point a = s.Start(to);
      const Point b = s.End(to);
      length += std::hypot(b.x - a.x, b.y - a.y);
      const bool apart = length >= 2 * m_Pen.reach || to - from + 1 >= m_Size;
      if (apart && (!gaps || InGap(m_Pen, phase[to + 1], m_Margin))) {
        *cut = Cut{from, to};
        return true;
      }
    }
    return false;
  }

  // The dash phase where each segment starts, and where the figure ends, as cairo steps along the segments; false
  // when the figure is not to be cut: it has curves, or it is closed and its first point lies in no gap.
  bool Phases(const Sequence& s, bool closed, std::vector<double>* phase) const {
    const uint32_t n = s.size();
    std::vector<double>& p = *phase;
    p.resize(n + 1);
    p[0] = std::fmod(m_Pen.dashOffset, m_Pen.period);
    if (p[0] < 0) p[0] += m_Pen.period;
    for (uint32_t k = 0; k < n; ++k) {
      if (s.Curve(k)) return false;
      const Point a = s.Start(k);
      const Point b = s.End(k);
      p[k + 1] = std::fmod(p[k] + UserLength(m_Pen, b.x - a.x, b.y - a.y), m_Pen.period);
    }
    return !closed || (InGap(m_Pen, p[0], m_Margin) && InGap(m_Pen, p[n], m_Margin));
  }

  // A solid figure's runs end flat within the segments they share; an open figure's caps other than flat ones are
  // drawn apart. A closed figure's last run goes round past its first point to the first cut. A dashed figure's
  // runs start their dashes where the figure has come to; curves are not measured here, so figures with curves are
  // drawn whole, and so are closed figures unless their first point lies in a gap both where the figure starts and
  // where it comes back to it, where they are cut as open figures.
  bool CutRuns(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    const bool dashed = !m_Pen.pattern.empty();
    const bool closed = m_Path.figures[figure].closed;
    std::vector<double> phase;
    if (dashed && !Phases(s, closed, &phase)) return false;
    const bool round = closed && !dashed;
    std::vector<Cut> cuts;
    Cut cut;
    for (uint32_t target = round ? 0 : m_Size; target < n && FindCut(s, phase, target, n - 1, &cut);
         target = cut.to + m_Size)
      cuts.push_back(cut);
    if (cuts.size() < (round ? 2 : 1)) return false;
    auto run = [&](uint32_t from, uint32_t to) {
      m_Pieces->push_back(Run(figure, s, from, to - from + 1, !dashed, dashed ? phase[from] : 0));
    };
    if (round) {
      for (size_t i = 0; i + 1 < cuts.size(); ++i) run(cuts[i].from, cuts[i + 1].to);
      run(cuts.back().from, n + cuts.front().to);
      return true;
    }
    uint32_t from = 0;
    for (const Cut& c : cuts) {
      run(from, c.to);
      from = c.from;
    }
    run(from, n - 1);
    return dashed || m_Pen.cap == CAIRO_LINE_CAP_BUTT || (StartCap(figure, s) && EndCap(figure, s));
  }

  // Where a run of an anti-aliased stroke ends and the next one starts: a point within line segment k.
  struct Meet {
    uint32_t k;
    Point at;
    double phase;  // of the dashes there
  };

  // The distance from p to segment k of the sequence (its straight line from start to end, or its control points'
  // for a curve, measured to the nearest of them).
  static double Distance(const Sequence& s, uint32_t k, const Point& p) {
    auto toLine = [&](const Point& a, const Point& b) {
      const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
      double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
      t = std::max(0.0, std::min(1.0, t));
      return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    };
    if (!s.Curve(k)) return toLine(s.Start(k), s.End(k));
    return std::min({toLine(s.Start(k), s.Control(k, 0)), toLine(s.Control(k, 0), s.Control(k, 1)),
                     toLine(s.Control(k, 1), s.End(k))});
  }

  // The first point from segment `target` on, before segment `end`, where two runs of an anti-aliased stroke can
  // meet so that each pixel they share takes the sum of their coverage: within a line segment, square to it, so
  // that the flat end of one run lies on the flat start of the next; as far from the segment's joins as a join
  // reaches and, with dashes, within a gap by more than a cap reaches (the runs then share no pixel there). A point
  // that no other nearby segment comes near is taken first; else (where the path comes back on itself, and its strokes
  // overlap in any case) the first that keeps the segment's own joins away.
  bool FindMeet(const Sequence& s, const std::vector<double>& phase, uint32_t target, uint32_t end, Meet* meet) const {
    const uint32_t n = s.size();
    const bool dashed = !phase.empty();
    const bool gaps = dashed;
    const double join = m_Pen.halfWidth * (m_Pen.join == CAIRO_LINE_JOIN_MITER ? std::max(1.0, m_Pen.miterLimit) : 1);
    const double ends = std::max(join, m_Pen.capReach) + 1.5;
    const double clear = m_Pen.halfWidth + join + 1.5;
    const bool open = !m_Path.figures[m_Figure].closed;
    const Point first = s.Start(0), last = s.End(n - 1);
    const uint32_t stop = static_cast<uint32_t>(std::min<size_t>(end, target + size_t(m_Size)));
    bool found = false;
    for (uint32_t k = target; k < stop; ++k) {
      if (s.Curve(k)) continue;
      const Point a = s.Start(k), b = s.End(k);
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      if (!(length > 2 * ends)) continue;
      double t = 0.5;
      if (gaps) {
        // The middle of the first gap along the segment that reaches past a cap on either side of it.
        const double user = UserLength(m_Pen, b.x - a.x, b.y - a.y);
        const double margin = m_Pen.width / 2 + m_Margin;
        double at = -phase[k];
        bool gap = false;
        for (size_t i = 0; at < user && i < 4 * m_Pen.pattern.size() + 4; ++i) {
          const size_t entry = i % m_Pen.pattern.size();
          const double next = at + m_Pen.pattern[entry];
          if (entry % 2 == 1 && next - at > 2 * margin && at + margin >= 0 && next - margin <= user) {
            t = (at + next) / 2 / user;
            gap = true;
            break;
          }
          at = next;
        }
        if (!gap) continue;
      }
      const Point p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      if (t * length < ends || (1 - t) * length < ends) continue;
      if (open && (std::hypot(p.x - first.x, p.y - first.y) < m_Pen.capReach + 4 + clear ||
                   std::hypot(p.x - last.x, p.y - last.y) < m_Pen.capReach + 4 + clear))
        continue;
      bool apart = true;
      const uint32_t from = k > m_Size ? k - m_Size : 0;
      for (uint32_t j = from; apart && j < std::min<uint32_t>(k + m_Size, open ? n : k + n); ++j)
        if (j % n != k % n) apart = Distance(s, j, p) >= clear;
      if (!apart && found) continue;
      *meet = Meet{k, p, dashed ? std::fmod(phase[k] + UserLength(m_Pen, p.x - a.x, p.y - a.y), m_Pen.period) : 0};
      found = true;
      if (apart) return true;
    }
    return found;
  }

  // Cuts an anti-aliased stroke's figure into runs that meet at points (FindMeet): a run ends flat where the next
  // one starts flat. Dashed figures as CutRuns has them.
  bool CutRunsApart(uint32_t figure, const Sequence& s) {
    m_Figure = figure;
    const uint32_t n = s.size();
    const bool dashed = !m_Pen.pattern.empty();
    const bool closed = m_Path.figures[figure].closed;
    std::vector<double> phase;
    if (dashed && !Phases(s, closed, &phase)) return false;
    const bool round = closed && !dashed;
    std::vector<Meet> meets;
    Meet meet;
    for (uint32_t target = round ? 0 : m_Size; target < n && FindMeet(s, phase, target, n, &meet);
         target = meet.k + m_Size)
      meets.push_back(meet);
    if (meets.size() < (round ? 2 : 1)) return false;
    auto run = [&](const Meet* head, uint32_t from, uint32_t to, const Meet* tail) {
      Piece piece = Run(figure, s, from, to - from + 1, !dashed, head ? head->phase : dashed ? phase[0] : 0);
      piece.cutHead = head != nullptr;
      piece.cutTail = tail != nullptr;
      if (head) piece.head = head->at;
      if (tail) piece.tail = tail->at;
      m_Pieces->push_back(piece);
    };
    if (round) {
      for (size_t i = 0; i + 1 < meets.size(); ++i) run(&meets[i], meets[i].k, meets[i + 1].k, &meets[i + 1]);
      run(&meets.back(), meets.back().k, n + meets.front().k, &meets.front());
      return true;
    }
    run(nullptr, 0, meets.front().k, &meets.front());
    for (size_t i = 0; i + 1 < meets.size(); ++i) run(&meets[i], meets[i].k, meets[i + 1].k, &meets[i + 1]);
    run(&meets.back(), meets.back().k, n - 1, nullptr);
    return dashed || m_Pen.cap == CAIRO_LINE_CAP_BUTT || (StartCap(figure, s) && EndCap(figure, s));
  }

  // The first segment at or after `from`, and before `end`, that has a length; `end` when none.
  uint32_t NextWithLength(const Sequence& s, uint32_t from, uint32_t end) const {
    while (from < end && s.Degenerate(from)) ++from;
    return from;
  }

  // The figure's first cap: a run from its start, drawn with the pen's caps, kept on the cap's side of a line
  // square to the start that lies beyond every pixel of the cap and short of every pixel of the cap at the run's
  // end. A curve's cap is taken to reach as far as the cap can reach from its point in any direction.
  bool StartCap(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    const uint32_t first = NextWithLength(s, 0, n);
    if (first >= n) return false;
    const Point start = s.Start(0);
    const Point normal = SquareNormal(m_Pen, s.StartDirection(first));
    const double cap = s.Curve(first) ? m_Pen.capReach : 0;
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(n, first + size_t(kSearchPieces) * m_Size));
    for (uint32_t k = first; k < end; ++k) {
      const Point p = s.End(k);
      if ((p.x - start.x) * normal.x + (p.y - start.y) * normal.y >= cap + m_Pen.capReach + 3) {
        m_Pieces->push_back(CapRun(Run(figure, s, 0, k + 1, false, 0), start, normal, cap));
        return true;
      }
    }
    return false;
  }
  bool EndCap(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    uint32_t last = n;
    while (last > 0 && s.Degenerate(last - 1)) --last;
    if (last == 0) return false;
    --last;
    const Point end = s.End(n - 1);
    Point normal = SquareNormal(m_Pen, s.EndDirection(last));
    normal = Point{-normal.x, -normal.y};
    const double cap = s.Curve(last) ? m_Pen.capReach : 0;
    const uint32_t stop = last > kSearchPieces * m_Size ? last - kSearchPieces * m_Size : 0;
    for (uint32_t k = last + 1; k-- > stop;) {
      const Point p = s.Start(k);
      if ((p.x - end.x) * normal.x + (p.y - end.y) * normal.y >= cap + m_Pen.capReach + 3) {
        m_Pieces->push_back(CapRun(Run(figure, s, k, n - k, false, 0), end, normal, cap));
        return true;
      }
    }
    return false;
  }
  // Pixels wholly on the cap's side of the line stay whole under an anti-aliased clip: the line lies a pixel's
  // diagonal and a little beyond the cap.
  static Piece CapRun(Piece piece, const Point& at, const Point& normal, double cap) {
    piece.capOnly = true;
    piece.normal = normal;
    piece.edge = Point{at.x + (cap + 1.5) * normal.x, at.y + (cap + 1.5) * normal.y};
    return piece;
  }

  const Path& m_Path;
  const Pen& m_Pen;
  const uint32_t m_Size;
  std::vector<Piece>* m_Pieces;
  // How near the end of a gap a point may lie and still count as in it: far more than the dashes' phase drifts
  // between the pieces' reckoning and cairo's.
  const double m_Margin = 1e-6 * m_Pen.period;
  Piece m_Batch = Piece();
  uint32_t m_BatchSegments = 0;
  uint32_t m_Figure = 0;
};

// Adds the piece's path to cr, whose matrix is the identity, device pixel (originX, originY) being its origin.
void AddPiece(cairo_t* cr, const Path& path, const Piece& piece, double originX, double originY) {
  auto to = [&](const Point& p) { return Point{p.x - originX, p.y - originY}; };
  auto move = [&](const Point& p) {
    const Point q = to(p);
    cairo_move_to(cr, q.x, q.y);
  };
  auto line = [&](const Point& p) {
    const Point q = to(p);
    cairo_line_to(cr, q.x, q.y);
  };
  auto curve = [&](uint32_t end) {
    const Point a = to(path.At(end - 2)), b = to(path.At(end - 1)), c = to(path.At(end));
    cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
  };
  if (piece.figures) {
    for (uint32_t f = piece.figure; f < piece.figure + piece.figures; ++f) {
      const Figure& figure = path.figures[f];
      move(path.At(figure.start));
      for (uint32_t k = figure.first; k < figure.last; ++k) {
        if (path.segments[k].curve)
          curve(path.segments[k].end);
        else
          line(path.At(path.segments[k].end));
      }
      if (figure.closed) cairo_close_path(cr);
    }
    return;
  }
  const Sequence s(path, path.figures[piece.figure]);
  move(piece.cutHead ? piece.head : s.Start(piece.from));
  for (uint32_t k = piece.from; k < piece.from + piece.count; ++k) {
    if (piece.cutTail && k + 1 == piece.from + piece.count)
      line(piece.tail);
    else if (s.Curve(k))
      curve(s.At(k).end);
    else
      line(s.End(k));
  }
}

// The corners of the area (on cr, the path's device pixel (originX, originY) its origin) on the kept side of a cap
// run's line.
std::vector<Point> CapArea(const Piece& piece, const Box& area, double originX, double originY) {
  std::vector<Point> corners = {
      {area.left, area.top}, {area.right, area.top}, {area.right, area.bottom}, {area.left, area.bottom}};
  const Point edge{piece.edge.x - originX, piece.edge.y - originY};
  auto side = [&](const Point& p) { return (p.x - edge.x) * piece.normal.x + (p.y - edge.y) * piece.normal.y; };
  std::vector<Point> kept;
  for (size_t i = 0; i < corners.size(); ++i) {
    const Point& a = corners[i];
    const Point& b = corners[(i + 1) % corners.size()];
    const double sa = side(a), sb = side(b);
    if (sa <= 0) kept.push_back(a);
    if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
      const double t = sa / (sa - sb);
      kept.push_back(Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  }
  return kept;
}

// Strokes one piece on cr (set up with the pen, the path's device pixel (originX, originY) its origin), within the
// area (on cr).
void StrokePiece(cairo_t* cr, const Pen& pen, const Path& path, const Piece& piece, double originX, double originY,
                 const Box& area) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  if (piece.capOnly) {
    const std::vector<Point> kept = CapArea(piece, area, originX, originY);
    if (kept.size() < 3) {
      cairo_restore(cr);
      return;
    }
    cairo_move_to(cr, kept[0].x, kept[0].y);
    for (size_t i = 1; i < kept.size(); ++i) cairo_line_to(cr, kept[i].x, kept[i].y);
    cairo_close_path(cr);
    cairo_clip(cr);
  }
  AddPiece(cr, path, piece, originX, originY);
  cairo_matrix_t m = pen.matrix;
  m.x0 -= originX;
  m.y0 -= originY;
  cairo_set_matrix(cr, &m);
  cairo_set_line_cap(cr, piece.flat ? CAIRO_LINE_CAP_BUTT : pen.cap);
  if (!pen.dashes.empty()) cairo_set_dash(cr, pen.dashes.data(), static_cast<int>(pen.dashes.size()), piece.dashOffset);
  if (pen.turned || pen.antialias == CAIRO_ANTIALIAS_NONE) {
    // Under a quarter turn, or an aliased piece's figures each on its own (standin/cairo_stroke.h).
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_path_t* device = cairo_copy_path(cr);
    cairo_restore(cr);
    cairo_stroke_detail::StrokeDevicePath(cr, device, pen.turned);
    cairo_path_destroy(device);
  } else {
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The device area cr draws in: its clip's extents.
Box ClipArea(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  Box box;
  cairo_clip_extents(cr, &box.left, &box.top, &box.right, &box.bottom);
  cairo_restore(cr);
  return box;
}

// Whether the pieces may be drawn one after another in place: an aliased stroke of an opaque colour covers a
// pixel twice as it covers it once.
bool InPlace(cairo_t* cr) {
  double r, g, b, a;
  return cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
         cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) == CAIRO_STATUS_SUCCESS && a >= 1;
}

// A band's pixels in tiles, each marked full once all its pixels are covered wholly: nothing drawn after changes
// them.
class Tiles {
 public:
  static constexpr int kSide = 16;

  Tiles(int width, int rows)
      : m_Width(width),
        m_Rows(rows),
        m_Columns((width + kSide - 1) / kSide),
        m_Strips((rows + kSide - 1) / kSide),
        m_Full(static_cast<size_t>(m_Columns) * static_cast<size_t>(m_Strips), 0) {}

  bool Valid() const { return m_Full.size() == static_cast<size_t>(m_Columns) * static_cast<size_t>(m_Strips); }
  void Clear() { std::fill(m_Full.begin(), m_Full.end(), 0); }
  int Columns() const { return m_Columns; }
  int Strips() const { return m_Strips; }
  // The marks of the tiles of strip s (a row of tiles).
  const uint8_t* Strip(int s) const { return &m_Full[static_cast<size_t>(s) * static_cast<size_t>(m_Columns)]; }

  // Marks full the tiles all of whose pixels (x, y) `covered(x, y)` finds covered wholly.
  template <class Covered>
  void Mark(Covered covered) {
    for (int s = 0; s < m_Strips; ++s) {
      const int y0 = s * kSide, y1 = std::min(m_Rows, y0 + kSide);
      for (int t = 0; t < m_Columns; ++t) {
        uint8_t& full = m_Full[static_cast<size_t>(s) * static_cast<size_t>(m_Columns) + static_cast<size_t>(t)];
        if (full) continue;
        const int x0 = t * kSide, x1 = std::min(m_Width, x0 + kSide);
        bool all = true;
        for (int y = y0; all && y < y1; ++y)
          for (int x = x0; all && x < x1; ++x) all = covered(x, y);
        full = all;
      }
    }
  }

 private:
  const int m_Width;
  const int m_Rows;
  const int m_Columns;
  const int m_Strips;
  std::vector<uint8_t> m_Full;
};

// The tiles of a band of aliased coverage all of whose pixels are set. An undashed run's segment whose every pixel,
// joins and ends included, would fall on such tiles changes nothing: the run is drawn without it, ending flat
// where it is left out (such an end, as the join it stands for, lies within full tiles too), and a stroke whose
// segments cross the page again and again costs, once the page is covered, what it takes to look at its tiles.
class SetTiles {
 public:
  static constexpr int kTileSide = Tiles::kSide;

  SetTiles(int width, int rows) : m_Width(width), m_Rows(rows), m_Tiles(width, rows) {}

  bool Valid() const { return m_Tiles.Valid(); }
  void Clear() {
    m_Tiles.Clear();
    m_Work = 0;
    m_Drawn.clear();
  }

  // A segment as a run draws it: its points, and those its joins reach to (the point before it and the point after
  // it), or none where the run ends flat.
  struct Stretch {
    double v[8];
    bool operator==(const Stretch& o) const { return std::equal(v, v + 8, o.v); }
  };
  static Stretch Segment(const Point* before, const Point& from, const Point& to, const Point* after) {
    // Adding 0 makes -0 and 0 one, as they compare.
    return Stretch{{before ? before->x + 0.0 : HUGE_VAL, before ? before->y + 0.0 : HUGE_VAL, from.x + 0.0,
                    from.y + 0.0, to.x + 0.0, to.y + 0.0, after ? after->x + 0.0 : HUGE_VAL,
                    after ? after->y + 0.0 : HUGE_VAL}};
  }
  // Whether the segment was drawn so on the band, with its joins: a stroke that goes over its own segments again
  // (a zigzag whose points repeat) need not draw them again, however few of the tiles fill.
  bool Seen(const Stretch& d) const { return m_Drawn.count(d) != 0; }
  void Remember(const Stretch& d) {
    if (m_Drawn.size() < kMostRemembered) m_Drawn.insert(d);
  }

  // Counts the pixels drawn since the tiles were last looked at; true when it is time to look again.
  bool Drawn(double pixels) {
    m_Work += pixels;
    return m_Work >= double(m_Width) * m_Rows / 8;
  }

  // Marks full the tiles all of whose pixels are set in the band's A8 memory.
  void Settle(const uint8_t* data, size_t stride) {
    m_Work = 0;
    m_Tiles.Mark([&](int x, int y) { return data[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] == 255; });
  }

  // The strips [*first, *last] of the band that pixels within `reach` of the segment from a to b (band pixels) lie
  // in; false when none do.
  bool Reach(const Point& a, const Point& b, double reach, int* first, int* last) const {
    const double top = std::min(a.y, b.y) - reach, bottom = std::max(a.y, b.y) + reach;
    if (!(top < m_Rows && bottom >= 0)) return false;
    *first = static_cast<int>(std::max(0.0, std::floor(top / kTileSide)));
    *last = static_cast<int>(std::min<double>(m_Tiles.Strips() - 1, std::floor(bottom / kTileSide)));
    return true;
  }

  // Whether the pixels of strip s within `reach` of the segment all lie in full tiles.
  bool Filled(const Point& a, const Point& b, double reach, int s) const {
    // The segment's stretch within reach of the strip's rows, and its reach across them.
    const double y0 = s * kTileSide - reach, y1 = (s + 1) * kTileSide + reach;
    double left, right;
    if (a.y == b.y) {
      left = std::min(a.x, b.x);
      right = std::max(a.x, b.x);
    } else {
      const double t0 = std::max(0.0, std::min(1.0, (y0 - a.y) / (b.y - a.y)));
      const double t1 = std::max(0.0, std::min(1.0, (y1 - a.y) / (b.y - a.y)));
      const double x0 = a.x + t0 * (b.x - a.x), x1 = a.x + t1 * (b.x - a.x);
      left = std::min(x0, x1);
      right = std::max(x0, x1);
    }
    left -= reach;
    right += reach;
    if (!(left < m_Width && right >= 0)) return left <= right;
    const int from = static_cast<int>(std::max(0.0, std::floor(left / kTileSide)));
    const int to = static_cast<int>(std::min<double>(m_Tiles.Columns() - 1, std::floor(right / kTileSide)));
    const uint8_t* full = m_Tiles.Strip(s);
    for (int t = from; t <= to; ++t)
      if (!full[t]) return false;
    return true;
  }

  int Strips() const { return m_Tiles.Strips(); }

 private:
  const int m_Width;
  const int m_Rows;
  struct Hash {
    size_t operator()(const Stretch& d) const {
      uint64_t h = 1469598103934665603ull;
      for (double v : d.v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
        h ^= h >> 29;
      }
      return static_cast<size_t>(h);
    }
  };
  // The most segments remembered on a band.
  static constexpr size_t kMostRemembered = size_t(1) << 16;
  Tiles m_Tiles;
  double m_Work = 0;
  std::unordered_set<Stretch, Hash> m_Drawn;
};

// Strokes an undashed run of an aliased stroke onto a band of gathered coverage (Gather) but where it lies within
// full tiles. Strips of tiles where the same segments reach tiles not full are drawn together, within their rows
// alone (a clip on whole pixels keeps the aliased pixels within it as they are): there each stretch of such
// consecutive segments is drawn, the others left out. Counts what it draws, and looks at the tiles again when it is
// time.
void StrokeRunPassingOver(cairo_t* target, cairo_surface_t* gathered, const Pen& pen, const Path& path,
                          const Piece& piece, double originX, double originY, const Box& local, SetTiles* tiles) {
  const Sequence s(path, path.figures[piece.figure]);
  const double reach = pen.reach + pen.capReach + 2;
  const uint32_t count = piece.count;
  // Curves reach beyond their ends: a run with curves is drawn whole.
  for (uint32_t k = 0; k < count; ++k) {
    if (s.Curve(piece.from + k)) {
      StrokePiece(target, pen, path, piece, originX, originY, local);
      return;
    }
  }
  // The strips the run reaches, and for each segment and strip whether it reaches a tile not full there.
  int first = INT32_MAX, last = -1;
  for (uint32_t k = 0; k < count; ++k) {
    const Point a = s.Start(piece.from + k), b = s.End(piece.from + k);
    int f, l;
    if (tiles->Reach(Point{a.x - originX, a.y - originY}, Point{b.x - originX, b.y - originY}, reach, &f, &l)) {
      first = std::min(first, f);
      last = std::max(last, l);
    }
  }
  if (last < first) return;
  const size_t span = static_cast<size_t>(last - first + 1);
  std::vector<uint8_t> open(span * count, 0);
  // Per segment: how the run draws it, and whether that can be told (it and its neighbours have length).
  std::vector<SetTiles::Stretch> keys(count);
  std::vector<uint8_t> known(count, 0);
  double drawn = 0;
  bool passed = false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = piece.from + k;
    const Point a = s.Start(at), b = s.End(at);
    const Point before = s.Start(at + s.size() - 1), after = s.End(at + 1);
    known[k] = !s.Degenerate(at) && (k == 0 || !s.Degenerate(at - 1)) && (k + 1 == count || !s.Degenerate(at + 1));
    keys[k] = SetTiles::Segment(k ? &before : nullptr, a, b, k + 1 < count ? &after : nullptr);
    const Point a0{a.x - originX, a.y - originY}, b0{b.x - originX, b.y - originY};
    int f, l;
    if (!tiles->Reach(a0, b0, reach, &f, &l) || (known[k] && tiles->Seen(keys[k]))) {
      passed = true;
      continue;
    }
    bool any = false;
    for (int t = f; t <= l; ++t) {
      if (!tiles->Filled(a0, b0, reach, t))
        open[static_cast<size_t>(t - first) * count + k] = any = true;
      else
        passed = true;
    }
    if (any) drawn += (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1) * (2 * pen.halfWidth + 1);
  }
  // Once the run is drawn, each of its segments lies on the band as the run draws it: where it is drawn, with its
  // neighbours where they are drawn too (both reach tiles not full in the same strips: the same stretch draws them,
  // and the join between them); elsewhere on full tiles, or as drawn before.
  for (uint32_t k = 0; k < count; ++k)
    if (known[k]) tiles->Remember(keys[k]);
  const bool settle = tiles->Drawn(drawn);
  if (!passed) {
    // Nothing to pass over: the run as it is.
    StrokePiece(target, pen, path, piece, originX, originY, local);
    first = last + 1;
  }
  const int strips = tiles->Strips();
  for (size_t from = 0; first <= last && from < span;) {
    const uint8_t* column = &open[from * count];
    size_t to = from + 1;
    while (to < span && std::equal(column, column + count, &open[to * count])) ++to;
    const size_t next = to;
    if (std::find(column, column + count, 1) == column + count) {
      from = next;
      continue;
    }
    const bool clip = !(first == 0 && from == 0 && to == span && last == strips - 1);
    if (clip) {
      cairo_save(target);
      cairo_identity_matrix(target);
      const double top = (first + double(from)) * SetTiles::kTileSide;
      const double bottom = std::min(local.bottom, (first + double(to)) * SetTiles::kTileSide);
      cairo_rectangle(target, 0, top, local.right, bottom - top);
      cairo_clip(target);
    }
    Piece part = piece;
    for (uint32_t k = 0; k < count;) {
      if (!column[k]) {
        ++k;
        continue;
      }
      uint32_t end = k + 1;
      while (end < count && column[end]) ++end;
      part.from = piece.from + k;
      part.count = end - k;
      StrokePiece(target, pen, path, part, originX, originY, local);
      k = end;
    }
    if (clip) cairo_restore(target);
    from = next;
  }
  if (settle) {
    cairo_surface_flush(gathered);
    tiles->Settle(cairo_image_surface_get_data(gathered),
                  static_cast<size_t>(cairo_image_surface_get_stride(gathered)));
  }
}

// Gathers the coverage of the pieces over the area band by band, and paints cr's source through it; the path's
// device pixel (x, y) lies at (x - dx, y - dy) on cr.
void Gather(cairo_t* cr, const Pen& pen, const Path& path, const std::vector<Piece>& pieces, Box area, double dx,
            double dy) {
  Box covered{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Piece& piece : pieces) {
    covered.Add(Point{piece.box.left, piece.box.top});
    covered.Add(Point{piece.box.right, piece.box.bottom});
  }
  area.left = std::floor(std::max(area.left, covered.left));
  area.top = std::floor(std::max(area.top, covered.top));
  area.right = std::ceil(std::min(area.right, covered.right));
  area.bottom = std::ceil(std::min(area.bottom, covered.bottom));
  if (!(area.right > area.left && area.bottom > area.top)) return;
  const int width = static_cast<int>(area.right - area.left);
  const int height = static_cast<int>(area.bottom - area.top);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  if (stride <= 0) return;
  const int rows = static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / size_t(stride))));
  const bool smooth = pen.antialias != CAIRO_ANTIALIAS_NONE;
  // Anti-aliased runs add up on the gathered coverage; the caps drawn on their own are each stroked on clear
  // memory, whose pixels then raise it: near its cap the cap's stroke covers all that the run there does.
  cairo_surface_t* gathered = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
  cairo_surface_t* single = smooth ? cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows) : nullptr;
  if (cairo_surface_status(gathered) == CAIRO_STATUS_SUCCESS &&
      (!single || cairo_surface_status(single) == CAIRO_STATUS_SUCCESS)) {
    uint8_t* sum = cairo_image_surface_get_data(gathered);
    uint8_t* one = single ? cairo_image_surface_get_data(single) : nullptr;
    const size_t stepSum = static_cast<size_t>(cairo_image_surface_get_stride(gathered));
    const size_t stepOne = single ? static_cast<size_t>(cairo_image_surface_get_stride(single)) : 0;
    // Undashed aliased runs pass over what lies within pixels set already.
    const bool passOver = !smooth && pen.pattern.empty() && g_skipFullTiles.load(std::memory_order_relaxed);
    SetTiles tiles(width, rows);
    for (int top = 0; top < height; top += rows) {
      const double originX = area.left, originY = area.top + top;
      const Box band{originX, originY, area.right, originY + rows};
      const Box local{0, 0, double(width), double(rows)};
      cairo_surface_flush(gathered);
      std::memset(sum, 0, stepSum * static_cast<size_t>(rows));
      cairo_surface_mark_dirty(gathered);
      // The runs and whole figures, anti-aliased, add up: where runs meet, their flat ends share pixels whose
      // coverage is the sum of theirs.
      cairo_t* target = cairo_create(gathered);
      SetPen(target, pen, originX, originY);
      if (single) cairo_set_operator(target, CAIRO_OPERATOR_ADD);
      tiles.Clear();
      for (const Piece& piece : pieces) {
        if (!piece.box.Meets(band) || (single && piece.capOnly)) continue;
        if (passOver && !piece.figures && !piece.capOnly)
          StrokeRunPassingOver(target, gathered, pen, path, piece, originX, originY, local, &tiles);
        else
          StrokePiece(target, pen, path, piece, originX, originY, local);
      }
      cairo_destroy(target);
      cairo_surface_flush(gathered);
      target = single ? cairo_create(single) : nullptr;
      if (target) SetPen(target, pen, originX, originY);
      for (const Piece& piece : pieces) {
        if (!single || !piece.capOnly || !piece.box.Meets(band)) continue;
        // The piece's pixels within the band, on memory that is clear there (and kept clear elsewhere).
        const int x0 = static_cast<int>(std::max(0.0, std::floor(piece.box.left - originX)));
        const int y0 = static_cast<int>(std::max(0.0, std::floor(piece.box.top - originY)));
        const int x1 = static_cast<int>(std::min<double>(width, std::ceil(piece.box.right - originX)));
        const int y1 = static_cast<int>(std::min<double>(rows, std::ceil(piece.box.bottom - originY)));
        if (x1 <= x0 || y1 <= y0) continue;
        const Box own{double(x0), double(y0), double(x1), double(y1)};
        cairo_save(target);
        cairo_identity_matrix(target);
        cairo_rectangle(target, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(target);
        StrokePiece(target, pen, path, piece, originX, originY, own);
        cairo_restore(target);
        cairo_surface_flush(single);
        for (int y = y0; y < y1; ++y) {
          uint8_t* s = sum + static_cast<size_t>(y) * stepSum;
          uint8_t* o = one + static_cast<size_t>(y) * stepOne;
          for (int x = x0; x < x1; ++x) {
            s[x] = std::max(s[x], o[x]);
            o[x] = 0;
          }
        }
        cairo_surface_mark_dirty(single);
      }
      if (target) cairo_destroy(target);
      cairo_surface_mark_dirty(gathered);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_mask_surface(cr, gathered, originX - dx, originY - dy);
      cairo_restore(cr);
    }
  } else {
    // Without memory for the coverage nothing is drawn, and cr takes the error, as from a stroke of its own.
    cairo_pattern_t* failed = cairo_pattern_create_for_surface(
        cairo_surface_status(gathered) != CAIRO_STATUS_SUCCESS ? gathered : single);
    cairo_set_source(cr, failed);
    cairo_pattern_destroy(failed);
  }
  if (single) cairo_surface_destroy(single);
  cairo_surface_destroy(gathered);
}

// The exact coverage of polygons over a band of pixels, summed. A polygon is taken a strip of rows at a time: each
// of its edges adds, to the cells of the rows it crosses, how much it raises the polygon's coverage of the pixels
// from its own on, and a running sum along each row gives each pixel the area of it that the polygon covers, which
// is added to the pixel's coverage. The work follows the pixels the edges pass, not the polygons' extents.
//
// A pixel covered wholly (a coverage of 1 or more) stays so whatever is added after, as no polygon takes coverage
// away. The band is kept in tiles; now and then the tiles all of whose pixels are covered wholly are marked full, and
// a polygon's strip of rows that lies within full tiles only is passed over: the bytes are those of the coverage
// summed in full, at a cost that follows the tiles a polygon passes once the band fills (a stroke whose segments
// cross the page again and again).
class Coverage {
 public:
  Coverage(int width, int rows)
      : m_Width(width),
        m_Rows(rows),
        m_Cells(static_cast<size_t>(width) * static_cast<size_t>(rows), 0.0f),
        m_Sums(static_cast<size_t>(width + 2) * kTileSide, 0.0f),
        m_Tiles(width, rows),
        m_Low(static_cast<size_t>(m_Tiles.Strips())),
        m_High(static_cast<size_t>(m_Tiles.Strips())),
        m_Settle(std::max<size_t>(size_t(kTileSide) * kTileSide, m_Cells.size() / 8)) {
    for (int y = 0; y < kTileSide; ++y) {
      m_RowFirst[y] = INT32_MAX;
      m_RowLast[y] = -1;
    }
  }

  bool Valid() const {
    return m_Cells.size() == static_cast<size_t>(m_Width) * static_cast<size_t>(m_Rows) &&
           m_Sums.size() == static_cast<size_t>(m_Width + 2) * kTileSide && m_Tiles.Valid() &&
           m_High.size() == static_cast<size_t>(m_Tiles.Strips());
  }
  void Clear() {
    std::fill(m_Cells.begin(), m_Cells.end(), 0.0f);
    m_Tiles.Clear();
    m_Work = 0;
  }

  // Adds a simple polygon (in the band's pixels) as covering, whichever way round it goes.
  void AddPolygon(const Point* p, size_t n) {
    double area = 0, top = HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 == n ? 0 : i + 1];
      area += a.x * b.y - b.x * a.y;
      top = std::min(top, a.y);
      bottom = std::max(bottom, a.y);
    }
    if (!(area != 0) || bottom <= 0 || top >= m_Rows) return;
    const double sign = area > 0 ? -1 : 1;
    m_Parts.clear();
    for (size_t i = 0; i < n; ++i) Edge(p[i], p[i + 1 == n ? 0 : i + 1], sign);
    const int first = static_cast<int>(std::max(0.0, std::floor(top)));
    const int end = static_cast<int>(std::min<double>(m_Rows, std::ceil(bottom)));
    if (first >= end) return;
    const int firstStrip = first / kTileSide, lastStrip = (end - 1) / kTileSide;
    // The polygon's reach across each strip of rows: between its edges' leftmost and rightmost points there.
    for (int s = firstStrip; s <= lastStrip; ++s) {
      m_Low[s] = HUGE_VAL;
      m_High[s] = -HUGE_VAL;
    }
    for (const Part& part : m_Parts) {
      const double from = std::max<double>(part.a.y, first), to = std::min<double>(part.b.y, end);
      if (!(to > from)) continue;
      const int s1 = static_cast<int>(std::ceil(to)) - 1;
      for (int s = static_cast<int>(from) / kTileSide; s <= s1 / kTileSide; ++s) {
        const double y0 = std::max<double>(from, s * kTileSide), y1 = std::min<double>(to, (s + 1) * kTileSide);
        const double x0 = part.XAt(y0), x1 = part.XAt(y1);
        m_Low[s] = std::min({m_Low[s], x0, x1});
        m_High[s] = std::max({m_High[s], x0, x1});
      }
    }
    const bool passOver = g_skipFullTiles.load(std::memory_order_relaxed);
    for (int s = firstStrip; s <= lastStrip; ++s) {
      if (!(m_High[s] >= m_Low[s]) || (passOver && Covered(s))) continue;
      Strip(s, std::max(first, s * kTileSide), std::min(end, (s + 1) * kTileSide), passOver);
    }
    if (m_Work >= m_Settle) Settle();
  }

  // Writes the coverage, saturated, as alpha into an A8 row of the band.
  void Row(int y, uint8_t* out) const {
    const float* cell = &m_Cells[static_cast<size_t>(y) * static_cast<size_t>(m_Width)];
    for (int x = 0; x < m_Width; ++x) {
      const double c = std::min(1.0, std::max(0.0, double(cell[x])));
      out[x] = static_cast<uint8_t>(c * 255 + 0.5);
    }
  }

 private:
  static constexpr int kTileSide = Tiles::kSide;

  // A part of an edge running down (a.y < b.y), within 0 <= x <= width, adding `dir` times the rows it crosses.
  struct Part {
    Point a, b;
    double dir;
    double dxdy;
    double XAt(double y) const { return a.x + (y - a.y) * dxdy; }
  };

  // The pixels [*left, *right] of the band that a reach [low, high] across it (within 0 and the width) touches.
  void Touched(double low, double high, int* left, int* right) const {
    // Both are 0 or more: truncation floors them.
    *left = std::min(m_Width - 1, static_cast<int>(low));
    int end = static_cast<int>(high);
    if (end < high) ++end;
    *right = std::min(m_Width - 1, std::max(*left, end));
  }

  // Whether the tiles of strip s within the polygon's reach across it are all full.
  bool Covered(int s) const {
    int left, right;
    Touched(m_Low[s], m_High[s], &left, &right);
    const uint8_t* full = m_Tiles.Strip(s);
    for (int t = left / kTileSide; t <= right / kTileSide; ++t)
      if (!full[t]) return false;
    return true;
  }

  // Adds the polygon's coverage of rows [y0, y1) of strip s; with `passOver`, not of the rows where it lies
  // within pixels covered wholly.
  void Strip(int s, int y0, int y1, bool passOver) {
    const size_t stride = static_cast<size_t>(m_Width + 2);
    const int base = s * kTileSide;
    for (int y = y0; y < y1; ++y) m_RowSkipped[y - base] = false;
    if (passOver) {
      double low[kTileSide], high[kTileSide];
      for (int y = y0; y < y1; ++y) {
        low[y - base] = HUGE_VAL;
        high[y - base] = -HUGE_VAL;
      }
      for (const Part& part : m_Parts) {
        if (part.b.y <= y0 || part.a.y >= y1) continue;
        const int first = static_cast<int>(std::max<double>(y0, std::floor(part.a.y)));
        const int end = static_cast<int>(std::min<double>(y1, std::ceil(part.b.y)));
        for (int y = first; y < end; ++y) {
          const double x0 = part.XAt(std::max<double>(y, part.a.y)), x1 = part.XAt(std::min<double>(y + 1, part.b.y));
          low[y - base] = std::min({low[y - base], x0, x1});
          high[y - base] = std::max({high[y - base], x0, x1});
        }
      }
      for (int y = y0; y < y1; ++y) {
        const int r = y - base;
        if (!(high[r] >= low[r])) continue;
        int left, right;
        Touched(low[r], high[r], &left, &right);
        const float* cell = &m_Cells[static_cast<size_t>(y) * static_cast<size_t>(m_Width)];
        bool full = true;
        for (int x = left; full && x <= right; ++x) full = cell[x] >= 1.0f;
        m_RowSkipped[r] = full;
      }
    }
    for (const Part& part : m_Parts) {
      if (part.b.y <= y0 || part.a.y >= y1) continue;
      Line(part, y0, y1, base);
    }
    for (int y = y0; y < y1; ++y) {
      const int r = y - s * kTileSide;
      const int last = m_RowLast[r];
      if (last < 0) continue;
      float* sums = &m_Sums[static_cast<size_t>(r) * stride];
      float* cell = &m_Cells[static_cast<size_t>(y) * static_cast<size_t>(m_Width)];
      double sum = 0;
      for (int x = m_RowFirst[r]; x <= last; ++x) {
        sum += sums[x];
        sums[x] = 0;
        if (x < m_Width) cell[x] += static_cast<float>(std::max(0.0, sum));
      }
      m_Work += static_cast<size_t>(last - m_RowFirst[r] + 1);
      m_RowFirst[r] = INT32_MAX;
      m_RowLast[r] = -1;
    }
  }

  // Marks full the tiles all of whose pixels are covered wholly.
  void Settle() {
    m_Work = 0;
    m_Tiles.Mark([&](int x, int y) {
      return m_Cells[static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)] >= 1.0f;
    });
  }

  // An edge, its parts left of the band running along its left side and those right of it along its right side.
  void Edge(Point a, Point b, double sign) {
    if (a.y == b.y) return;
    const double bounds[2] = {0, double(m_Width)};
    Point parts[4] = {a};
    size_t count = 1;
    for (double x : bounds) {
      if ((a.x < x && b.x > x) || (a.x > x && b.x < x)) {
        const double t = (x - a.x) / (b.x - a.x);
        parts[count++] = Point{x, a.y + t * (b.y - a.y)};
      }
    }
    if (count == 3 && (parts[1].y - a.y) * (b.y - a.y) > (parts[2].y - a.y) * (b.y - a.y))
      std::swap(parts[1], parts[2]);
    parts[count++] = b;
    for (size_t i = 0; i + 1 < count; ++i) {
      Point from = parts[i], to = parts[i + 1];
      const double mid = (from.x + to.x) / 2;
      if (mid <= 0) from.x = to.x = 0;
      if (mid >= m_Width) from.x = to.x = m_Width;
      from.x = std::min<double>(m_Width, std::max(0.0, from.x));
      to.x = std::min<double>(m_Width, std::max(0.0, to.x));
      if (from.y == to.y) continue;
      if (from.y > to.y) std::swap(from, to);
      m_Parts.push_back(Part{from, to, from.y == parts[i].y ? sign : -sign, (to.x - from.x) / (to.y - from.y)});
    }
  }

  // A part's rows within [y0, y1), into the running sums of the strip starting at row `base`, but for rows passed
  // over.
  void Line(const Part& part, int y0, int y1, int base) {
    const Point a = part.a, b = part.b;
    const double dir = part.dir;
    const double dxdy = part.dxdy;
    const int first = static_cast<int>(std::max<double>(y0, std::floor(a.y)));
    const int end = static_cast<int>(std::min<double>(y1, std::ceil(b.y)));
    const size_t stride = static_cast<size_t>(m_Width + 2);
    for (int y = first; y < end; ++y) {
      const double top = std::max<double>(y, a.y), bottom = std::min<double>(y + 1, b.y);
      if (!(bottom > top) || m_RowSkipped[y - base]) continue;
      const double xa = a.x + (top - a.y) * dxdy, xb = a.x + (bottom - a.y) * dxdy;
      const double d = (bottom - top) * dir;
      const int r = y - base;
      float* cell = &m_Sums[static_cast<size_t>(r) * stride];
      const double x0 = std::min(xa, xb), x1 = std::max(xa, xb);
      // x >= 0 here: truncation floors it.
      const int i0 = static_cast<int>(x0);
      const double x0floor = i0;
      int i1 = static_cast<int>(x1);
      if (i1 < x1) ++i1;
      const double x1ceil = i1;
      m_RowFirst[r] = std::min(m_RowFirst[r], i0);
      m_RowLast[r] = std::max(m_RowLast[r], std::max(i1, i0 + 1));
      if (i1 <= i0 + 1) {
        // Within one pixel: the part of it right of the edge's mean is covered.
        const double mean = (xa + xb) / 2 - x0floor;
        cell[i0] += static_cast<float>(d * (1 - mean));
        cell[i0 + 1] += static_cast<float>(d * mean);
        continue;
      }
      const double s = 1 / (x1 - x0);
      const double f0 = x0 - x0floor;
      const double a0 = 0.5 * s * (1 - f0) * (1 - f0);
      const double f1 = x1 - x1ceil + 1;
      const double am = 0.5 * s * f1 * f1;
      cell[i0] += static_cast<float>(d * a0);
      if (i1 == i0 + 2) {
        cell[i0 + 1] += static_cast<float>(d * (1 - a0 - am));
      } else {
        const double a1 = s * (1.5 - f0);
        cell[i0 + 1] += static_cast<float>(d * (a1 - a0));
        const float step = static_cast<float>(d * s);
        for (int x = i0 + 2; x < i1 - 1; ++x) cell[x] += step;
        const double a2 = a1 + (i1 - i0 - 3) * s;
        cell[i1 - 1] += static_cast<float>(d * (1 - a2 - am));
      }
      cell[i1] += static_cast<float>(d * am);
    }
  }

  const int m_Width;
  const int m_Rows;
  std::vector<float> m_Cells;  // the coverage of each pixel
  // One polygon's steps of coverage along the rows of a strip, and the cells of each row they reach; clear between
  // polygons.
  std::vector<float> m_Sums;
  int m_RowFirst[kTileSide];
  int m_RowLast[kTileSide];
  bool m_RowSkipped[kTileSide];
  Tiles m_Tiles;
  std::vector<Part> m_Parts;    // of the polygon's edges
  std::vector<double> m_Low;    // the polygon's reach across each strip
  std::vector<double> m_High;
  // Cells added since the tiles were last looked at, and how many more it takes to look again.
  size_t m_Work = 0;
  const size_t m_Settle;
};

// Whether the stroke is drawn as polygons summed (Outline): anti-aliased, undashed, of lines only.
bool Outlined(const Path& path, const Pen& pen) {
  if (pen.antialias == CAIRO_ANTIALIAS_NONE || !pen.pattern.empty()) return false;
  for (const Segment& segment : path.segments)
    if (segment.curve) return false;
  return true;
}

// The outline of an undashed stroke of lines as polygons whose union it is: each segment's band across the pen,
// ending flat at its points, a wedge at each join out to the join's edge (a miter, a bevel or an arc about the
// point) and the caps of open figures. The polygons overlap only inside a join's turn and where the path crosses
// itself. They are made in the pen's space, where the pen is round, and handed over on the device less the origin.
class Outline {
 public:
  // Only the polygons that can reach rows [originY, originY + rows) of the device are handed over.
  Outline(const Path& path, const Pen& pen, double originX, double originY, int rows)
      : m_Path(path),
        m_Pen(pen),
        m_OriginX(originX),
        m_OriginY(originY),
        m_Half(pen.width / 2),
        m_Top(originY - pen.reach - pen.capReach - 2),
        m_Bottom(originY + rows + pen.reach + pen.capReach + 2) {
    // Steps of an arc whose chords stay well within the tolerance of it, outside the chords cairo's pen takes (on the
    // device, about the pen's stretch).
    const double radius = std::max(pen.halfWidth, 1e-9);
    const double ratio = std::min(1.0, pen.tolerance / 4 / radius);
    m_ArcStep = ratio >= 1 ? M_PI / 2 : std::max(2 * std::acos(1 - ratio), M_PI / 64);
  }

  template <class Out>
  void Make(Out&& out) {
    for (const Figure& figure : m_Path.figures) FigureOf(figure, out);
  }

 private:
  // The matrices applied as cairo applies them, without a call per point.
  static Point Distance(const cairo_matrix_t& m, const Point& d) {
    return Point{m.xx * d.x + m.xy * d.y, m.yx * d.x + m.yy * d.y};
  }
  static Point Transform(const cairo_matrix_t& m, const Point& p) {
    const Point d = Distance(m, p);
    return Point{d.x + m.x0, d.y + m.y0};
  }
  // A vector's length, without hypot's cost where its square is a normal number.
  static double Length(double dx, double dy) {
    const double square = dx * dx + dy * dy;
    return square > 1e-290 && square < 1e290 ? std::sqrt(square) : std::hypot(dx, dy);
  }
  Point User(const Point& p) const { return Transform(m_Pen.inverse, p); }
  Point Device(const Point& direction) const { return Distance(m_Pen.matrix, direction); }
  template <class Out>
  void Emit(Out& out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Point p = Transform(m_Pen.matrix, m_Polygon[i]);
      m_Device[i] = Point{p.x - m_OriginX, p.y - m_OriginY};
    }
    out(m_Device, n);
  }

  // An arc about c of radius m_Half from direction angle `from`, turning by `turn`, after the points already held.
  size_t Arc(size_t n, const Point& c, double from, double turn) {
    const int steps = std::max(1, std::min(256, static_cast<int>(std::ceil(std::fabs(turn) / m_ArcStep))));
    for (int i = 0; i <= steps && n < kMostPoints; ++i) {
      const double angle = from + turn * i / steps;
      m_Polygon[n++] = Point{c.x + m_Half * std::cos(angle), c.y + m_Half * std::sin(angle)};
    }
    return n;
  }

  template <class Out>
  void Cap(Out& out, const Point& p, const Point& d) {
    // d: the unit direction pointing out of the figure at its end p.
    const Point n{-d.y, d.x};
    if (m_Pen.cap == CAIRO_LINE_CAP_SQUARE) {
      m_Polygon[0] = Point{p.x + n.x * m_Half, p.y + n.y * m_Half};
      m_Polygon[1] = Point{p.x + (n.x + d.x) * m_Half, p.y + (n.y + d.y) * m_Half};
      m_Polygon[2] = Point{p.x + (d.x - n.x) * m_Half, p.y + (d.y - n.y) * m_Half};
      m_Polygon[3] = Point{p.x - n.x * m_Half, p.y - n.y * m_Half};
      Emit(out, 4);
    } else if (m_Pen.cap == CAIRO_LINE_CAP_ROUND) {
      const double at = std::atan2(n.y, n.x);
      Emit(out, Arc(0, p, at, -M_PI));
    }
  }

  template <class Out>
  void Dot(Out& out, const Point& p) {
    if (m_Pen.cap == CAIRO_LINE_CAP_ROUND) {
      Emit(out, Arc(0, p, 0, 2 * M_PI) - 1);
    } else if (m_Pen.cap == CAIRO_LINE_CAP_SQUARE) {
      m_Polygon[0] = Point{p.x - m_Half, p.y - m_Half};
      m_Polygon[1] = Point{p.x + m_Half, p.y - m_Half};
      m_Polygon[2] = Point{p.x + m_Half, p.y + m_Half};
      m_Polygon[3] = Point{p.x - m_Half, p.y + m_Half};
      Emit(out, 4);
    }
  }

  // The wedge at point v from a segment of direction a to one of direction b (unit vectors).
  template <class Out>
  void Join(Out& out, const Point& v, const Point& a, const Point& b) {
    const double cross = a.x * b.y - a.y * b.x, dot = a.x * b.x + a.y * b.y;
    if (cross == 0 && dot > 0) return;
    // The outer side: the normals' side away from the turn.
    const double side = cross > 0 ? -1 : 1;
    const Point na{-a.y * side, a.x * side}, nb{-b.y * side, b.x * side};
    const Point oa{v.x + na.x * m_Half, v.y + na.y * m_Half}, ob{v.x + nb.x * m_Half, v.y + nb.y * m_Half};
    if (m_Pen.join == CAIRO_LINE_JOIN_ROUND) {
      m_Polygon[0] = v;
      double turn = std::atan2(nb.y, nb.x) - std::atan2(na.y, na.x);
      if (turn > M_PI) turn -= 2 * M_PI;
      if (turn < -M_PI) turn += 2 * M_PI;
      if (cross == 0) turn = M_PI;
      Emit(out, Arc(1, v, std::atan2(na.y, na.x), turn));
      return;
    }
    m_Polygon[0] = v;
    m_Polygon[1] = oa;
    size_t n = 2;
    // A miter within the limit: its ratio to the width is 1 / cos(half the turn), and 2 cos^2 = 1 + dot.
    // cairo takes the limit with the directions on the device.
    const Point da = Device(a), db = Device(b);
    const double deviceDot = (da.x * db.x + da.y * db.y) / (Length(da.x, da.y) * Length(db.x, db.y));
    if (m_Pen.join == CAIRO_LINE_JOIN_MITER && 1 + dot > 0 &&
        2 <= m_Pen.miterLimit * m_Pen.miterLimit * (1 + deviceDot)) {
      const double k = m_Half / (1 + dot);
      m_Polygon[n++] = Point{v.x + (na.x + nb.x) * k, v.y + (na.y + nb.y) * k};
    }
    m_Polygon[n++] = ob;
    if (n >= 3) Emit(out, n);
  }

  template <class Out>
  void FigureOf(const Figure& figure, Out& out) {
    const Sequence s(m_Path, figure);
    const uint32_t count = s.size();
    // A figure of a point alone, with no segment, draws nothing.
    if (count == 0) return;
    bool any = false;
    Point firstDir{0, 0}, lastDir{0, 0}, firstPoint{0, 0};
    double lastY = s.Start(0).y;
    Point last = User(s.Start(0));
    firstPoint = last;
    for (uint32_t k = 0; k < count; ++k) {
      const Point device = s.End(k);
      const Point end = User(device);
      const double dx = end.x - last.x, dy = end.y - last.y, length = Length(dx, dy);
      if (!(length > 0)) continue;
      const Point d{dx / length, dy / length};
      const bool near = std::max(lastY, device.y) >= m_Top && std::min(lastY, device.y) <= m_Bottom;
      lastY = device.y;
      if (!near) {
        if (!any) firstDir = d;
        any = true;
        lastDir = d;
        last = end;
        continue;
      }
      if (any)
        Join(out, last, lastDir, d);
      else
        firstDir = d;
      const Point n{-d.y * m_Half, d.x * m_Half};
      m_Polygon[0] = Point{last.x + n.x, last.y + n.y};
      m_Polygon[1] = Point{end.x + n.x, end.y + n.y};
      m_Polygon[2] = Point{end.x - n.x, end.y - n.y};
      m_Polygon[3] = Point{last.x - n.x, last.y - n.y};
      Emit(out, 4);
      any = true;
      lastDir = d;
      last = end;
    }
    if (!any) {
      Dot(out, firstPoint);
      return;
    }
    if (figure.closed) {
      Join(out, firstPoint, lastDir, firstDir);
    } else {
      Cap(out, firstPoint, Point{-firstDir.x, -firstDir.y});
      Cap(out, last, lastDir);
    }
  }

  static constexpr size_t kMostPoints = 520;
  const Path& m_Path;
  const Pen& m_Pen;
  const double m_OriginX, m_OriginY;
  const double m_Half;
  // The rows of the device beyond which no part of the outline reaches the rows asked for.
  const double m_Top, m_Bottom;
  double m_ArcStep;
  Point m_Polygon[kMostPoints];
  Point m_Device[kMostPoints];
};

// Draws the outline's coverage over the area band by band, cr's source painted through it; the path's device pixel
// (x, y) lies at (x - dx, y - dy) on cr.
void Outlines(cairo_t* cr, const Pen& pen, const Path& path, const Box& bounds, Box area, double dx, double dy) {
  area.left = std::floor(std::max(area.left, bounds.left));
  area.top = std::floor(std::max(area.top, bounds.top));
  area.right = std::ceil(std::min(area.right, bounds.right));
  area.bottom = std::ceil(std::min(area.bottom, bounds.bottom));
  if (!(area.right > area.left && area.bottom > area.top)) return;
  const int width = static_cast<int>(area.right - area.left);
  const int height = static_cast<int>(area.bottom - area.top);
  const int rows =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / (sizeof(float) * size_t(width + 2)))));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
  Coverage coverage(width, rows);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS || !coverage.Valid()) {
    cairo_pattern_t* failed = cairo_pattern_create_for_surface(mask);
    cairo_set_source(cr, failed);
    cairo_pattern_destroy(failed);
    cairo_surface_destroy(mask);
    return;
  }
  uint8_t* data = cairo_image_surface_get_data(mask);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
  for (int top = 0; top < height; top += rows) {
    const double originX = area.left, originY = area.top + top;
    coverage.Clear();
    Outline(path, pen, originX, originY, rows).Make([&](const Point* p, size_t n) { coverage.AddPolygon(p, n); });
    cairo_surface_flush(mask);
    for (int y = 0; y < rows; ++y) coverage.Row(y, data + static_cast<size_t>(y) * stride);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, originX - dx, originY - dy, width, std::min(rows, height - top));
    cairo_clip(cr);
    cairo_mask_surface(cr, mask, originX - dx, originY - dy);
    cairo_restore(cr);
  }
  cairo_surface_destroy(mask);
}

}  // namespace

// What a long stroke keeps: cairo's copy of its path, the figures and segments read from it, the line state, and
// the pieces.
struct CairoLongStroke::Plan {
  cairo_path_t* device = nullptr;
  Path path;
  Pen pen;
  std::vector<Piece> pieces;
  // Drawn as polygons summed (Outline) rather than in pieces, within `bounds` on the device.
  bool outlined = false;
  Box bounds;

  ~Plan() {
    if (device) cairo_path_destroy(device);
  }
};

CairoLongStroke::CairoLongStroke(std::unique_ptr<Plan> plan) : m_Plan(std::move(plan)) {}

CairoLongStroke::~CairoLongStroke() = default;

void CairoLongStroke::Stroke(cairo_t* cr, double dx, double dy) const {
  cairo_new_path(cr);
  // What cr shows, on cr and on the path's device.
  const Box shown = ClipArea(cr);
  const Box area{shown.left + dx, shown.top + dy, shown.right + dx, shown.bottom + dy};
  const Plan& p = *m_Plan;
  if (p.outlined) {
    Outlines(cr, p.pen, p.path, p.bounds, area, dx, dy);
  } else if (InPlace(cr) && !p.pen.pattern.empty()) {
    cairo_save(cr);
    for (const Piece& piece : p.pieces)
      if (piece.box.Meets(area)) StrokePiece(cr, p.pen, p.path, piece, dx, dy, shown);
    cairo_restore(cr);
  } else {
    Gather(cr, p.pen, p.path, p.pieces, area, dx, dy);
  }
}

std::unique_ptr<CairoLongStroke> TakeLongStroke(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* device = cairo_copy_path(cr);
  cairo_restore(cr);
  std::unique_ptr<CairoLongStroke::Plan> plan(new CairoLongStroke::Plan);
  plan->device = device;
  const size_t segments = device->status == CAIRO_STATUS_SUCCESS ? SegmentCount(device) : 0;
  if (segments <= g_wholeSegments.load() || !PenOf(cr, device, &plan->pen)) return nullptr;
  Parse(device, segments, &plan->path);
  if (!g_alwaysPieces.load() && OneCallBounded(plan->path, plan->pen)) return nullptr;
  if (!g_alwaysPieces.load() && Outlined(plan->path, plan->pen)) {
    Box& box = plan->bounds;
    box = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < device->num_data; i += device->data[i].header.length)
      if (device->data[i].header.type != CAIRO_PATH_CLOSE_PATH) box.Add(plan->path.At(static_cast<uint32_t>(i + 1)));
    const double reach = plan->pen.reach + plan->pen.capReach + 2;
    box = Box{box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
    plan->outlined = true;
    cairo_new_path(cr);
    return std::unique_ptr<CairoLongStroke>(new CairoLongStroke(std::move(plan)));
  }
  const size_t size = g_pieceSegments.load();
  plan->pieces.reserve(segments / size + plan->path.figures.size() / 4 + 4);
  Cutter(plan->path, plan->pen, size, &plan->pieces).Make();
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

}  // namespace standin
