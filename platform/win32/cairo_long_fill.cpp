// Fills rasterised row by row in bands of limited memory (see standin/cairo_long_fill.h).
#include "standin/cairo_long_fill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "aliased_fill.h"
#include "coverage_rows.h"

namespace standin {

namespace {

// Mask memory per band, and the most rows of a band (cairo draws nothing through a mask nearly as tall as its
// images may be).
constexpr size_t kBandBytes = size_t(1) << 22;
constexpr size_t kBandRows = 4096;
// The widest and tallest image cairo makes.
constexpr double kImageSide = 32767;

std::atomic<size_t> g_wholeEdges{kLongFillEdges};
std::atomic<double> g_samples{kLongFillSamples};
std::atomic<bool> g_plain{false};
std::atomic<int> g_level{-1};

// An edge of an anti-aliased fill, from height y1 down to y2, at x0 + y * slope at height y; dir is +1 where the
// path goes down it.
struct SmoothEdge {
  double x0, slope, y1, y2;
  int32_t dir;
};

// Flattens the curve from (x0, y0) through the control points to (x3, y3) into lines, each handed to line(x, y) by
// its end: halves of it are halved again until both control points lie within the tolerance of their chord, as
// cairo flattens a curve.
template <class Line>
void Flatten(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double tolerance,
             int depth, int deepest, Line& line) {
  // The squared distance of a control point from the chord (from its ends, past them).
  auto distance = [&](double px, double py) {
    const double dx = x3 - x0, dy = y3 - y0, length = dx * dx + dy * dy;
    double t = length > 0 ? ((px - x0) * dx + (py - y0) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return ex * ex + ey * ey;
  };
  const double tolerance2 = tolerance * tolerance;
  if (depth >= deepest || (distance(x1, y1) <= tolerance2 && distance(x2, y2) <= tolerance2)) {
    line(x3, y3);
    return;
  }
  const double ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
  const double cx = (x2 + x3) / 2, cy = (y2 + y3) / 2, abx = (ax + bx) / 2, aby = (ay + by) / 2;
  const double bcx = (bx + cx) / 2, bcy = (by + cy) / 2, mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
  Flatten(x0, y0, ax, ay, abx, aby, mx, my, tolerance, depth + 1, deepest, line);
  Flatten(mx, my, bcx, bcy, cx, cy, x3, y3, tolerance, depth + 1, deepest, line);
}

// Hands each edge of the path, curves flattened and each figure closed as a fill closes it, to add(ax, ay, bx, by).
// A point that is not a number or is infinite is left out (a curve through one is taken as a line to its end), so
// that each figure still closes; a figure starts at its first point that is left in. A curve that lies wholly
// above, below, left or right of the area drawn (left, top, right, bottom) is taken as the line from its start to its
// end, which crosses each row as often, in all, as it does; curves are halved at most kDeepest times, and fewer
// where there are so many that they would make more than kMostCurveEdges edges, so that the edges stay bounded.
constexpr int kDeepest = 12;
constexpr double kMostCurveEdges = 1 << 23;
template <class Add>
void ForEachEdge(const LongPath& path, double tolerance, double left, double top, double right, double bottom,
                 Add add) {
  const std::vector<uint8_t>& ops = path.Ops();
  const std::vector<double>& xs = path.X();
  const std::vector<double>& ys = path.Y();
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  bool open = false, started = false;
  auto line = [&](double x, double y) {
    if (!(std::isfinite(x) && std::isfinite(y))) return;
    if (!started) {
      startX = lastX = x;
      startY = lastY = y;
      started = true;
      return;
    }
    if (y != lastY) add(lastX, lastY, x, y);  // a level edge crosses no sample row
    lastX = x;
    lastY = y;
  };
  auto close = [&] {
    if (open && started) line(startX, startY);
    open = false;
  };
  const double curves = double(std::count(ops.begin(), ops.end(), uint8_t(LongPath::kCurve)));
  int deepest = kDeepest;
  while (deepest > 0 && curves * double(1 << deepest) > kMostCurveEdges) --deepest;
  auto beyond = [&](const double* v, double low, double high) {
    const double least = std::min({v[0], v[1], v[2], v[3]}), most = std::max({v[0], v[1], v[2], v[3]});
    return most < low || least > high;
  };
  size_t p = 0;
  for (uint8_t op : ops) {
    switch (op) {
      case LongPath::kMove:
        close();
        open = true;
        started = false;
        line(xs[p], ys[p]);
        ++p;
        break;
      case LongPath::kLine:
        line(xs[p], ys[p]);
        ++p;
        break;
      case LongPath::kCurve:
        if (started && std::isfinite(xs[p] + ys[p] + xs[p + 1] + ys[p + 1] + xs[p + 2] + ys[p + 2])) {
          const double cx[4] = {lastX, xs[p], xs[p + 1], xs[p + 2]}, cy[4] = {lastY, ys[p], ys[p + 1], ys[p + 2]};
          if (beyond(cx, left, right) || beyond(cy, top, bottom))
            line(xs[p + 2], ys[p + 2]);
          else
            Flatten(lastX, lastY, xs[p], ys[p], xs[p + 1], ys[p + 1], xs[p + 2], ys[p + 2], tolerance, 0, deepest,
                    line);
        } else {
          line(xs[p + 2], ys[p + 2]);
        }
        p += 3;
        break;
      default:  // kClose
        close();
        break;
    }
  }
  close();
}

// The pixels of the drawing box (left, top, width, height) that sample rows of a fill's edges reach, in the taken
// context's user space.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};

// Anti-aliased pixel rows of a fill, from the top of a box down: each sample row's covered stretches are measured
// exactly from the edges that cross it (coverage_rows.h).
class SmoothFiller {
 public:
  // `edges` are ordered by their tops.
  SmoothFiller(const std::vector<SmoothEdge>& edges, const Box& box, bool evenOdd, int level, bool plain)
      : m_Edges(edges),
        m_Box(box),
        m_EvenOdd(evenOdd),
        m_Plain(plain),
        m_Rows(level),
        m_Pixels(box.width),
        m_Above(static_cast<size_t>(box.width)),
        m_Below(static_cast<size_t>(box.width)),
        m_Row(box.top) {}

  bool Valid() const { return m_Pixels.Valid() && m_Below.size() == static_cast<size_t>(m_Box.width); }

  // Whether the box's rows go on from where this one's have come to, across the same columns and in the same form:
  // a box of the rows below (the next band of a page) is drawn by going on.
  bool GoesOn(const Box& box, bool plain) const {
    return box.left == m_Box.left && box.width == m_Box.width && box.top == m_Row && plain == m_Plain;
  }

  // The next pixel row's coverage into row; false when it covers nothing (row is then left as it is).
  bool Row(uint8_t* row) {
    const int64_t r = m_Row++;
    const coverage::Level& level = m_Rows.level;
    if (level.perPixel) {
      const float weight = 1.0f / float(level.perPixel);
      const int64_t first = m_Rows.OfPixelRow(r);
      for (int k = 0; k < level.perPixel; ++k) Sample(first + k, weight);
      if (!m_Pixels.Touched()) return false;
      m_Pixels.Take(m_Below.data());
      return coverage::WriteAlpha(m_Below.data(), m_Box.width, row);
    }
    // Every few pixel rows a sample row; those between take the two about them. Sample rows come in order, those
    // above the box too (the first pixel rows blend with them).
    const coverage::Blend blend = coverage::BlendOf(r, level.every, INT64_MIN);
    if (blend.above != m_AboveRow) {
      if (blend.above == m_BelowRow) {
        m_Above.swap(m_Below);
        m_AboveAny = m_BelowAny;
      } else {
        m_AboveAny = Measure(blend.above, &m_Above);
      }
      m_AboveRow = blend.above;
      m_BelowRow = INT64_MIN;
    }
    if (blend.below != m_BelowRow) {
      if (blend.below == blend.above) {
        m_Below = m_Above;
        m_BelowAny = m_AboveAny;
      } else {
        m_BelowAny = Measure(blend.below, &m_Below);
      }
      m_BelowRow = blend.below;
    }
    if (!m_AboveAny && !m_BelowAny) return false;
    return coverage::WriteAlpha(m_Above.data(), m_Below.data(), blend.towardsBelow, m_Box.width, row);
  }

 private:
  // The coverage of the sample row at pixel row r into out; whether it covers anything.
  bool Measure(int64_t r, std::vector<float>* out) {
    Sample(m_Rows.OfPixelRow(r), 1.0f);
    const bool any = m_Pixels.Touched();
    m_Pixels.Take(out->data());
    return any;
  }

  // Adds the covered stretches of sample row j, weighing `weight`, to the pixel row. Rows come in order.
  void Sample(int64_t j, float weight) {
    if (m_EvenOdd)
      Sample<true>(j, weight);
    else
      Sample<false>(j, weight);
  }

  // The edges that cross the row are kept in the order of their crossings: from one sample row to the next, edges
  // that do not cross each other keep their order, so that moving each to the row, dropping those that end and
  // merging in those that start keeps the order but where edges cross between the rows. Each edge found out of
  // place is put back in place at once, and the covered stretches found since that place are found again; where
  // too many are out of place, the row is sorted afresh. The edges that cross the row already are only read where
  // none ends, none starts and none is out of place.
  template <bool kEvenOdd>
  void Sample(int64_t j, float weight) {
    const double y = m_Rows.Height(j);
    const double right = double(m_Box.width) + 1;
    if (m_Count == 0) m_Base = j;
    const int64_t row = j - m_Base;
    // Edges that start at or above the row, in the order of their crossings.
    m_Starting.clear();
    for (; m_Next < m_Edges.size() && m_Rows.FirstAtOrBelow(m_Edges[m_Next].y1) <= j; ++m_Next) {
      const SmoothEdge& e = m_Edges[m_Next];
      const int64_t end = m_Rows.FirstAtOrBelow(e.y2) - m_Base;
      if (end > row)
        m_Starting.push_back(coverage::Crossing{e.x0 - m_Box.left, e.slope,
                                                static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)), e.dir});
    }
    if (m_Count == 0 && m_Starting.empty()) return;
    m_Sorter.Sort(m_Starting.data(), m_Starting.size(), y, -1, right);
    if (m_Count == 0) {
      // Nothing to merge with: those starting are the row's, read in place as any others are.
      m_Active.swap(m_Starting);
      m_Count = m_Active.size();
      m_Starting.clear();
    }
    // Those crossing the row already, merged with them (in place where none start).
    const size_t most = m_Count + m_Starting.size();
    if (m_Stretches.size() < most / 2 + 1) {
      m_Stretches.resize(std::max(most / 2 + 1, 2 * m_Stretches.size()));
      m_StretchEnds.resize(m_Stretches.size());
    }
    const bool merging = !m_Starting.empty();
    if (merging && m_Merged.size() < most) m_Merged.resize(std::max(most, 2 * m_Merged.size()));
    coverage::Crossing* active = m_Active.data();
    coverage::Crossing* const first = merging ? m_Merged.data() : active;
    coverage::Crossing* out = first;
    size_t stretches = 0;
    const coverage::Crossing* in = m_Starting.data();
    const coverage::Crossing* inEnd = in + m_Starting.size();
    double last = -HUGE_VAL, from = 0;
    int winding = 0;
    size_t moves = 0;
    // A row where edges cross one another everywhere (the last was so, and rows of them are tried again now and
    // then) is sorted at once; so is every row in the plain form.
    const size_t mostMoves = m_Plain || (m_Tangled && (j & 15) != 0) ? 0 : 4 * most + 64;
    auto inside = [](int w) { return kEvenOdd ? (w & 1) != 0 : w != 0; };
    // The next crossing in order, at x.
    auto put = [&](const coverage::Crossing& c, double x) {
      *out++ = c;
      const bool was = inside(winding);
      winding += c.dir;
      const bool is = inside(winding);
      if (is && !was) {
        // A stretch that starts where the last ended goes on from it, whatever order crossings at one place
        // come in.
        if (stretches && m_Stretches[stretches - 1].right == x)
          from = m_Stretches[--stretches].left;
        else
          from = x;
      }
      if (was && !is) {
        m_Stretches[stretches] = coverage::Span{from, x};
        m_StretchEnds[stretches++] = static_cast<uint32_t>(out - first - 1);
      }
    };
    // A crossing at x left of the last: put in place among those before it, the stretches from there found again.
    auto insert = [&](const coverage::Crossing& c, double x) {
      size_t at = static_cast<size_t>(out - first);
      while (at > 0 && x < first[at - 1].X(y, right)) --at;
      moves += static_cast<size_t>(out - first) - at;
      std::copy_backward(first + at, out, out + 1);
      first[at] = c;
      ++out;
      while (stretches > 0 && m_StretchEnds[stretches - 1] >= at) --stretches;
      coverage::Crossing* const end = out;
      out = first + (stretches ? m_StretchEnds[stretches - 1] + 1 : 0);
      moves += static_cast<size_t>(end - out);
      winding = 0;
      while (out != end) put(*out, out->X(y, right));
    };
    size_t i = 0;
    if (mostMoves == 0) moves = 1;
    for (; i < m_Count && moves <= mostMoves; ++i) {
      const coverage::Crossing a = active[i];
      if (a.end <= row) continue;
      const double x = a.X(y, right);
      for (; in != inEnd; ++in) {
        const double at = in->X(y, right);
        if (!(at < x)) break;
        if (at < last) {
          insert(*in, at);
        } else {
          put(*in, at);
          last = at;
        }
      }
      if (x < last) {
        insert(a, x);
      } else {
        put(a, x);
        last = x;
      }
    }
    for (; in != inEnd && moves <= mostMoves; ++in) {
      const double at = in->X(y, right);
      if (at < last) {
        insert(*in, at);
      } else {
        put(*in, at);
        last = at;
      }
    }
    m_Tangled = moves > mostMoves;
    if (m_Tangled) {
      // Too many out of place: those not yet read go after those put in place (in place, those not read lie after
      // them), and the row is sorted afresh.
      for (; i < m_Count; ++i)
        if (active[i].end > row) *out++ = active[i];
      for (; in != inEnd; ++in) *out++ = *in;
      m_Count = static_cast<size_t>(out - first);
      if (merging) m_Active.swap(m_Merged);
      m_Sorter.Sort(m_Active.data(), m_Count, y, -1, right);
      coverage::FilledStretches(m_Active.data(), m_Count, kEvenOdd, y, right,
                                [&](double a, double b) { m_Pixels.Add(a, b, weight); });
      return;
    }
    m_Count = static_cast<size_t>(out - first);
    if (merging) m_Active.swap(m_Merged);
    for (size_t k = 0; k < stretches; ++k) m_Pixels.Add(m_Stretches[k].left, m_Stretches[k].right, weight);
  }

  const std::vector<SmoothEdge>& m_Edges;
  Box m_Box;
  bool m_EvenOdd;
  bool m_Plain;
  coverage::Rows m_Rows;
  coverage::PixelRow m_Pixels;
  // At levels of pixel rows a sample row: the coverage of the sample rows about the pixel row, and their rows.
  std::vector<float> m_Above;
  std::vector<float> m_Below;
  int64_t m_AboveRow = INT64_MIN, m_BelowRow = INT64_MIN;
  bool m_AboveAny = false, m_BelowAny = false;
  int64_t m_Row;
  size_t m_Next = 0;
  // The edges crossing the last sample row, in the order of their crossings (the first m_Count), and those
  // starting at the next one.
  std::vector<coverage::Crossing> m_Active;
  size_t m_Count = 0;
  // The sample row the edges' ends are counted from.
  int64_t m_Base = 0;
  // Whether the last sample row was sorted afresh.
  bool m_Tangled = false;
  std::vector<coverage::Crossing> m_Merged;
  std::vector<coverage::Crossing> m_Starting;
  // The covered stretches found so far in a sample row, and the crossing each ends at.
  std::vector<coverage::Span> m_Stretches;
  std::vector<uint32_t> m_StretchEnds;
  coverage::Sorter m_Sorter;
};

// Whether user space is device space moved by whole pixels, so that pixels of either are the same.
bool WholePixelMove(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
  double x = 0, y = 0;
  cairo_user_to_device(cr, &x, &y);
  return x == std::floor(x) && y == std::floor(y);
}

// The clip's extents in user space; false where they reach farther than an image of cairo's (a surface without
// bounds).
bool ClipExtents(cairo_t* cr, double* x1, double* y1, double* x2, double* y2) {
  cairo_clip_extents(cr, x1, y1, x2, y2);
  return *x2 - *x1 <= kImageSide && *y2 - *y1 <= kImageSide;
}

}  // namespace

void LongPath::Point(double x, double y) {
  m_X.push_back(x);
  m_Y.push_back(y);
}

void LongPath::Reserve(size_t points) {
  m_Ops.reserve(points);
  m_X.reserve(points);
  m_Y.reserve(points);
}

void LongPath::MoveTo(double x, double y) {
  m_Ops.push_back(kMove);
  Point(x, y);
  m_Current = true;
  m_Closed = false;
  m_StartX = x;
  m_StartY = y;
}

void LongPath::LineTo(double x, double y) {
  if (!m_Current) {
    MoveTo(x, y);
    return;
  }
  if (m_Closed) MoveTo(m_StartX, m_StartY);
  m_Ops.push_back(kLine);
  Point(x, y);
}

void LongPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!m_Current) MoveTo(x1, y1);
  if (m_Closed) MoveTo(m_StartX, m_StartY);
  m_Ops.push_back(kCurve);
  Point(x1, y1);
  Point(x2, y2);
  Point(x3, y3);
}

void LongPath::Close() {
  if (m_Current && !m_Closed) m_Ops.push_back(kClose);
  m_Closed = m_Current;
}

// The edges of a taken path, in the taken context's user space and ordered by their tops (in cairo's fixed point
// where it is aliased), with their bounds, the fill's rule, and for an anti-aliased fill the level it is sampled at.
struct CairoLongFill::Plan {
  std::vector<aliased::Edge> aliasedEdges;
  std::vector<SmoothEdge> smoothEdges;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool smooth = false;
  bool evenOdd = false;
  int level = 0;
  // The anti-aliased rows drawn last, kept to go on from in the next piece of the device below them.
  mutable std::unique_ptr<SmoothFiller> resume;

  bool Empty() const { return smooth ? smoothEdges.empty() : aliasedEdges.empty(); }

  // The pixels the edges and an area (in the taken context's user space) both reach; false when none.
  bool BoxOf(double x1, double y1, double x2, double y2, Box* box) const {
    const double l = std::max(std::floor(x1), std::floor(minX));
    const double t = std::max(std::floor(y1), std::floor(minY));
    const double r = std::min(std::ceil(x2), std::ceil(maxX) + 1);
    const double b = std::min(std::ceil(y2), std::ceil(maxY) + 1);
    if (Empty() || !(r > l && b > t)) return false;
    box->left = static_cast<int>(l);
    box->top = static_cast<int>(t);
    box->width = static_cast<int>(r - l);
    box->height = static_cast<int>(b - t);
    return true;
  }

  // The finest level at which the sample rows the edges cross within the box stay within the bound.
  void Choose(const Box& box) {
    const double top = box.top, bottom = double(box.top) + box.height;
    double rows = 0;
    for (const SmoothEdge& e : smoothEdges) {
      const double from = std::max(e.y1, top), to = std::min(e.y2, bottom);
      if (to > from) rows += to - from + 1;
    }
    const double bound = g_samples.load();
    for (level = 0; level + 1 < coverage::kLevels; ++level)
      if (rows * coverage::RowsPerPixelRow(level) <= bound) break;
    if (g_level.load() >= 0) level = std::min(g_level.load(), coverage::kLevels - 1);
  }
};

CairoLongFill::CairoLongFill(std::unique_ptr<Plan> plan) : m_Plan(std::move(plan)) {}

CairoLongFill::~CairoLongFill() = default;

std::unique_ptr<CairoLongFill> TakeLongFill(cairo_t* cr, const LongPath& path, const cairo_rectangle_t* area) {
  const bool smooth = cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE;
  double x1, y1, x2, y2;
  if (path.Points() <= g_wholeEdges.load() || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
      !WholePixelMove(cr) || !ClipExtents(cr, &x1, &y1, &x2, &y2))
    return nullptr;
  if (area) {
    x1 = area->x;
    y1 = area->y;
    x2 = area->x + area->width;
    y2 = area->y + area->height;
  }
  std::unique_ptr<CairoLongFill::Plan> plan(new CairoLongFill::Plan);
  plan->smooth = smooth;
  plan->evenOdd = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD;
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  const double tolerance = std::max(cairo_get_tolerance(cr), 1e-3);
  if (smooth) {
    std::vector<SmoothEdge>& edges = plan->smoothEdges;
    edges.reserve(path.Points() + 1);
    ForEachEdge(path, tolerance, x1 - 1, y1 - 1, x2 + 1, y2 + 1, [&](double ax, double ay, double bx, double by) {
      if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by))) return;
      minX = std::min({minX, ax, bx});
      maxX = std::max({maxX, ax, bx});
      const int32_t dir = ay < by ? 1 : -1;
      if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      minY = std::min(minY, ay);
      maxY = std::max(maxY, by);
      const double slope = (bx - ax) / (by - ay);
      edges.push_back(SmoothEdge{ax - ay * slope, slope, ay, by, dir});
    });
    std::sort(edges.begin(), edges.end(), [](const SmoothEdge& a, const SmoothEdge& b) { return a.y1 < b.y1; });
  } else {
    std::vector<aliased::Edge>& edges = plan->aliasedEdges;
    edges.reserve(path.Points() + 1);
    ForEachEdge(path, tolerance, x1 - 1, y1 - 1, x2 + 1, y2 + 1, [&](double ax, double ay, double bx, double by) {
      const int64_t fx1 = aliased::Fixed(ax), fy1 = aliased::Fixed(ay);
      const int64_t fx2 = aliased::Fixed(bx), fy2 = aliased::Fixed(by);
      if (fy1 == fy2) return;
      minX = std::min({minX, double(fx1) / aliased::kOne, double(fx2) / aliased::kOne});
      maxX = std::max({maxX, double(fx1) / aliased::kOne, double(fx2) / aliased::kOne});
      minY = std::min({minY, double(fy1) / aliased::kOne, double(fy2) / aliased::kOne});
      maxY = std::max({maxY, double(fy1) / aliased::kOne, double(fy2) / aliased::kOne});
      if (fy1 < fy2)
        edges.push_back(aliased::Edge{fx1, fy1, fx2, fy2, 1});
      else
        edges.push_back(aliased::Edge{fx2, fy2, fx1, fy1, -1});
    });
    std::sort(edges.begin(), edges.end(), [](const aliased::Edge& a, const aliased::Edge& b) { return a.y1 < b.y1; });
  }
  plan->minX = minX;
  plan->maxX = maxX;
  plan->minY = minY;
  plan->maxY = maxY;
  Box box;
  if (smooth && plan->BoxOf(x1, y1, x2, y2, &box)) plan->Choose(box);
  return std::unique_ptr<CairoLongFill>(new CairoLongFill(std::move(plan)));
}

void CairoLongFill::Fill(cairo_t* cr, int dx, int dy) const {
  cairo_new_path(cr);
  const Plan& plan = *m_Plan;
  // The pixels the edges and the clip both reach, in the taken context's pixels.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  Box box;
  if (!plan.BoxOf(cx1 + dx, cy1 + dy, cx2 + dx, cy2 + dy, &box)) return;
  std::unique_ptr<SmoothFiller> smooth;
  std::unique_ptr<aliased::CentreFiller> aliased;
  if (plan.smooth) {
    const bool plain = g_plain.load();
    if (plan.resume && plan.resume->GoesOn(box, plain)) {
      smooth = std::move(plan.resume);
    } else {
      plan.resume.reset();
      smooth.reset(new SmoothFiller(plan.smoothEdges, box, plan.evenOdd, plan.level, plain));
      if (!smooth->Valid()) return;
    }
  } else {
    aliased.reset(new aliased::CentreFiller(plan.aliasedEdges, box.left, box.top, box.width, box.height, plan.evenOdd,
                                            g_plain.load()));
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, box.width);
  const int bandRows = static_cast<int>(
      std::clamp<size_t>(kBandBytes / static_cast<size_t>(stride), 1, std::min<size_t>(box.height, kBandRows)));
  std::vector<uint8_t> band(static_cast<size_t>(stride) * static_cast<size_t>(bandRows));
  for (int y = 0; y < box.height; y += bandRows) {
    const int rows = std::min(bandRows, box.height - y);
    bool any = false;
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = band.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
      const bool covered = smooth ? smooth->Row(row) : aliased->Row(row);
      if (!covered) std::fill_n(row, box.width, uint8_t(0));
      any |= covered;
    }
    if (!any) continue;
    coverage::PaintCoverage(cr, band.data(), box.width, rows, stride, box.left - dx, box.top + y - dy);
  }
  plan.resume = std::move(smooth);
}

void CairoFill(cairo_t* cr, size_t points) {
  std::unique_ptr<CairoLongFill> fill;
  if (points > g_wholeEdges.load()) {
    LongPath path;
    cairo_path_t* copy = cairo_copy_path(cr);
    if (copy->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < copy->num_data; i += copy->data[i].header.length) {
        const cairo_path_data_t* d = &copy->data[i];
        switch (d->header.type) {
          case CAIRO_PATH_MOVE_TO:
            path.MoveTo(d[1].point.x, d[1].point.y);
            break;
          case CAIRO_PATH_LINE_TO:
            path.LineTo(d[1].point.x, d[1].point.y);
            break;
          case CAIRO_PATH_CURVE_TO:
            path.CurveTo(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y);
            break;
          default:
            path.Close();
            break;
        }
      }
    }
    cairo_path_destroy(copy);
    fill = TakeLongFill(cr, path);
  }
  if (fill)
    fill->Fill(cr, 0, 0);
  else
    cairo_fill(cr);
}

void SetLongFillForTesting(size_t wholeEdges, double samples) {
  g_wholeEdges = wholeEdges ? wholeEdges : kLongFillEdges;
  g_samples = samples > 0 ? samples : kLongFillSamples;
}

void SetLongFillPlainForTesting(bool plain) { g_plain = plain; }

void SetLongFillLevelForTesting(int level) { g_level = level; }

}  // namespace standin
