// How the GDI and GDI+ stand-ins have cairo stroke their paths, and walk the straight lines of a path.
//
// cairo strokes a path of only horizontal and vertical lines with miter joins and flat or square caps, under a
// matrix that keeps the axes, as boxes, one a segment, each reaching half the line width past the segment's joins
// to make the corners. Where a segment at a join is shorter than that half width, the box of the segment before it
// reaches past its end and the box of the segment after it reaches back past its start: the stroke covers pixels
// its outline does not (an L stroked wider than its arms covers the corner inside the L whole). Such a figure (an
// anti-aliased stroke: the path that holds it) is stroked under a quarter turn of cairo's matrix, which leaves the
// outline where it was and has cairo build it as it builds every other stroke.
//
// Every other stroke cairo builds as one outline of all its figures, and its aliased rasteriser fills a gap of one
// pixel between two stretches of one outline along a row of pixels: dashes a pixel apart, drawn as figures of their
// own, would run together as soon as one figure of the path (a slanted line, a curve, a figure under the quarter
// turn) kept cairo from drawing boxes. An aliased stroke's figures are therefore stroked each on its own, but for
// those cairo draws as boxes, which are stroked together: each figure covers the pixels it covers alone, and the
// stroke is their union. A figure without joins (a single segment) draws no join: it is stroked with miter joins,
// so that a straight line is drawn as boxes whatever the pen's joins.
//
// The dashes of one figure are stretches of its outline too. A dashed figure that cairo does not draw as boxes is
// stroked dash by dash: each dash by cairo itself, along the segments it runs over, with a pattern of that dash
// alone put where the pen's pattern puts it, so that it is drawn as the pen draws it (its caps, its joins, a curve's
// round inner joins, a dot for a dash of no length) and no dash fills a gap beside another. On a closed figure, a
// dash that runs on through the figure's first point joins the first dash there, as the pen's does. Dashes that lie
// wholly beyond the pen's reach of the area cr draws in are left out.
#ifndef TV_STANDIN_CAIRO_STROKE_H
#define TV_STANDIN_CAIRO_STROKE_H

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace standin {

// Walks the straight segments of a path: move(x, y) where a figure starts, line(toX, toY) for each segment, the
// closing ones included. Stops with false at a curve, or where line answers false.
template <class Move, class Line>
bool ForEachLine(const cairo_path_t* path, Move move, Line line) {
  double startX = 0, startY = 0;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        startX = d[1].point.x;
        startY = d[1].point.y;
        move(startX, startY);
        break;
      case CAIRO_PATH_LINE_TO:
        if (!line(d[1].point.x, d[1].point.y)) return false;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!line(startX, startY)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

namespace cairo_stroke_detail {

// How a figure (or a whole path, in device space) runs: whether every segment is a straight line, horizontal or
// vertical; whether a segment shorter than the reach lies at a join of its figure (a figure of two segments or
// more, the closing one counted); and whether the figure has joins at all.
struct Course {
  bool rectilinear = true;
  bool shortAtJoin = false;
  bool joined = false;
};

inline Course CourseOf(const cairo_path_t* path, double reach) {
  Course course;
  double x = 0, y = 0, startX = 0, startY = 0;
  int segments = 0;
  bool shortSegment = false;
  // Closes the figure walked so far.
  auto figureDone = [&]() {
    if (segments > 1) {
      course.joined = true;
      if (shortSegment) course.shortAtJoin = true;
    }
    segments = 0;
    shortSegment = false;
  };
  auto segment = [&](double toX, double toY) {
    if (toX != x && toY != y) course.rectilinear = false;
    if (std::fabs(toX - x) + std::fabs(toY - y) < reach) shortSegment = true;
    ++segments;
    x = toX;
    y = toY;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        figureDone();
        x = startX = d[1].point.x;
        y = startY = d[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        segment(d[1].point.x, d[1].point.y);
        break;
      case CAIRO_PATH_CURVE_TO:
        // A curve is stroked as many short lines joined.
        course.rectilinear = false;
        segments += 2;
        x = d[3].point.x;
        y = d[3].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        segment(startX, startY);
        break;
    }
  }
  figureDone();
  if (!course.rectilinear) course.shortAtJoin = false;
  return course;
}

// Half the line width of cr in device pixels, along the wider of the axes.
inline double HalfWidth(cairo_t* cr) {
  double wx = cairo_get_line_width(cr), wy = 0, hx = 0, hy = wx;
  cairo_user_to_device_distance(cr, &wx, &wy);
  cairo_user_to_device_distance(cr, &hx, &hy);
  return std::max(std::hypot(wx, wy), std::hypot(hx, hy)) / 2;
}

// Whether cr strokes the path (in device space) under a quarter turn: a path of horizontal and vertical lines joined
// by miters, some at a join shorter than half the line width.
inline bool NeedsQuarterTurn(cairo_t* cr, const cairo_path_t* path) {
  if (cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER || path->status != CAIRO_STATUS_SUCCESS) return false;
  const Course course = CourseOf(path, HalfWidth(cr));
  return course.rectilinear && course.shortAtJoin;
}

// Strokes the path (in device space) under a quarter turn of cr's matrix, in place of cr's current path.
inline void StrokeUnderQuarterTurn(cairo_t* cr, const cairo_path_t* path) {
  // The quarter turn (x, y) -> (-y, x) comes first; the path's device points are mapped back through both.
  cairo_save(cr);
  cairo_matrix_t quarter;
  cairo_matrix_init(&quarter, 0, 1, -1, 0, 0, 0);
  cairo_transform(cr, &quarter);
  cairo_new_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    double x = 0, y = 0;
    if (d->header.type != CAIRO_PATH_CLOSE_PATH) {
      x = d[1].point.x;
      y = d[1].point.y;
      cairo_device_to_user(cr, &x, &y);
    }
    if (d->header.type == CAIRO_PATH_MOVE_TO)
      cairo_move_to(cr, x, y);
    else if (d->header.type == CAIRO_PATH_LINE_TO)
      cairo_line_to(cr, x, y);
    else
      cairo_close_path(cr);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The part [from, to) of a path's data: whole elements, from a move on.
inline cairo_path_t PartOf(const cairo_path_t* path, int from, int to) {
  cairo_path_t part;
  part.status = path->status;
  part.data = path->data + from;
  part.num_data = to - from;
  return part;
}

// Makes the path (in device space) cr's current path.
inline void SetDevicePath(cairo_t* cr, const cairo_path_t* path) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_restore(cr);
}

// Strokes cr's current path with miter joins, which draw as the pen's own where the path has no joins.
inline void StrokeWithMiters(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The pen's dashes of an aliased stroke, stroked one by one (see above).
class DashesApart {
 public:
  // Reads cr's dashes; Dashed() is false for a stroke without dashes, or with dashes cairo refuses.
  explicit DashesApart(cairo_t* cr) : m_Cr(cr) {
    const int count = cairo_get_dash_count(cr);
    if (count <= 0) return;
    std::vector<double> entries(static_cast<size_t>(count));
    double offset = 0;
    cairo_get_dash(cr, entries.data(), &offset);
    // An odd count repeats, dashes and gaps swapping.
    if (count % 2) entries.insert(entries.end(), entries.begin(), entries.end());
    double period = 0;
    for (double entry : entries) period += entry;
    cairo_get_matrix(cr, &m_Inverse);
    if (!(period > 0 && std::isfinite(period) && std::isfinite(offset)) ||
        cairo_matrix_invert(&m_Inverse) != CAIRO_STATUS_SUCCESS)
      return;
    m_Entries = std::move(entries);
    m_Period = period;
    m_Offset = std::fmod(offset, period);
    if (m_Offset < 0) m_Offset += period;
    // The area cr draws in, widened by as far as a join or a cap reaches from the path, and a little more.
    const double limit = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? cairo_get_miter_limit(cr) : 1;
    const double reach = HalfWidth(cr) * std::max(std::sqrt(2.0), limit) + 2;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &m_Left, &m_Top, &m_Right, &m_Bottom);
    cairo_restore(cr);
    m_Left -= reach;
    m_Top -= reach;
    m_Right += reach;
    m_Bottom += reach;
    m_Miters = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER;
  }

  bool Dashed() const { return !m_Entries.empty(); }

  // Strokes the dashes of the figure (in device space: a move, then lines and curves, and a close).
  void Stroke(const cairo_path_t* figure) {
    Read(figure);
    const size_t n = m_Segments.size();
    if (!n) return;
    Restart();
    const bool startsOn = m_On;
    bool open = false, toggled = false, pending = false;
    Dash dash = {}, first = {};
    auto end = [&](const Dash& d) {
      // The first dash of a closed figure waits for the last one, which may run on into it.
      if (m_Closed && startsOn && !toggled && d.start == 0) {
        first = d;
        pending = true;
      } else if (d.near) {
        Draw(d, false);
      }
    };
    // Takes up the dash under way at `at` along the figure, on segment k, if there is one (the pattern went on
    // past where it started without drawing).
    auto takeUp = [&](size_t k, double at) {
      if (!m_On) return;
      open = true;
      dash.start = std::max(0.0, at - (m_Entries[m_Index] - m_Remain));
      dash.from = k;
      while (dash.from > 0 && m_Starts[dash.from] > dash.start) --dash.from;
      if (dash.start >= m_Starts[dash.from + 1]) ++dash.from;
      dash.near = false;
    };
    double pos = 0;
    for (size_t k = 0; k < n; ++k) {
      const Segment& seg = m_Segments[k];
      const double length = seg.length;
      // The stretch of the segment within reach of the area, [enter, leave]: elsewhere the pattern goes on without
      // dashes starting.
      double enter = 0, leave = seg.near ? length : 0;
      if (seg.near && !seg.curve) Within(seg, &enter, &leave);
      double at = 0;
      if (!open && enter > 0) {
        Skip(enter);
        at = enter;
        takeUp(k, pos + at);
      }
      for (;;) {
        if (!open && at >= leave) {
          Skip(length - at);
          takeUp(k, pos + length);
          break;
        }
        if (m_On && !open) {
          open = true;
          dash.start = pos + at;
          // A dash that starts where the segment ends starts on the next one.
          dash.from = at < length ? k : k + 1;
          dash.near = false;
        }
        if (open && dash.from <= k) dash.near = dash.near || seg.near;
        if (m_Remain > length - at) {
          m_Remain -= length - at;
          break;
        }
        at += m_Remain;
        if (m_On) {
          dash.end = pos + at;
          dash.to = k;
          dash.near = dash.near || seg.near;
          open = false;
          end(dash);
        }
        Next();
        toggled = true;
      }
      pos += length;
    }
    const double total = m_Starts[n];
    if (open && dash.from < n) {
      dash.end = total;
      dash.to = n - 1;
      if (!toggled && m_Closed && startsOn) {
        // A dash all round: the figure, closed, solid.
        DrawClosed();
        return;
      }
      if (pending) {
        // On through the first point, into the first dash.
        dash.end = total + first.end;
        dash.near = dash.near || first.near;
        dash.to = first.to;
        pending = false;
        if (dash.near) Draw(dash, true);
      } else if (dash.near) {
        // On to the figure's end as cairo measures it, which for a curve may lie a hair beyond this measure.
        dash.end = total + 1;
        Draw(dash, false);
      }
    }
    if (pending && first.near) Draw(first, false);
  }

 private:
  struct Segment {
    bool curve;
    double points[8];  // start, (two controls), end
    double length;     // in user units
    bool near;         // within reach of the area
  };
  // A dash: from `start` to `end` along the figure (user units), over segments `from` to `to` (on past the last
  // and round from the first when it wraps).
  struct Dash {
    double start, end;
    size_t from, to;
    bool near;
  };

  double UserLength(double dx, double dy) const {
    cairo_matrix_transform_distance(&m_Inverse, &dx, &dy);
    return std::hypot(dx, dy);
  }

  bool Near(const double* points, int count) const {
    double left = points[0], right = left, top = points[1], bottom = top;
    for (int i = 1; i < count; ++i) {
      left = std::min(left, points[2 * i]);
      right = std::max(right, points[2 * i]);
      top = std::min(top, points[2 * i + 1]);
      bottom = std::max(bottom, points[2 * i + 1]);
    }
    return right >= m_Left && left <= m_Right && bottom >= m_Top && top <= m_Bottom;
  }

  // The stretch of a line segment within the area widened by the reach, along it in user units: [*enter, *leave],
  // both 0 where none.
  void Within(const Segment& seg, double* enter, double* leave) const {
    double low = 0, high = 1;
    const double* p = seg.points;
    const double d[2] = {p[2] - p[0], p[3] - p[1]}, least[2] = {m_Left, m_Top}, most[2] = {m_Right, m_Bottom};
    for (int c = 0; c < 2; ++c) {
      if (d[c] == 0) {
        if (p[c] < least[c] || p[c] > most[c]) high = -1;
        continue;
      }
      double u = (least[c] - p[c]) / d[c], v = (most[c] - p[c]) / d[c];
      if (u > v) std::swap(u, v);
      low = std::max(low, u);
      high = std::min(high, v);
    }
    if (!(low <= high)) {
      *enter = *leave = 0;
      return;
    }
    *enter = low * seg.length;
    *leave = high * seg.length;
  }

  // The figure's segments, their lengths as cairo measures them (a curve along the lines it flattens it into), and
  // where each starts along the figure.
  void Read(const cairo_path_t* figure) {
    m_Segments.clear();
    m_Closed = false;
    double x = 0, y = 0, startX = 0, startY = 0;
    auto line = [&](double toX, double toY) {
      Segment seg = {false, {x, y, toX, toY, 0, 0, 0, 0}, UserLength(toX - x, toY - y), false};
      seg.near = Near(seg.points, 2);
      m_Segments.push_back(seg);
      x = toX;
      y = toY;
    };
    for (int i = 0; i < figure->num_data; i += figure->data[i].header.length) {
      const cairo_path_data_t* d = &figure->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          x = startX = d[1].point.x;
          y = startY = d[1].point.y;
          break;
        case CAIRO_PATH_LINE_TO:
          line(d[1].point.x, d[1].point.y);
          break;
        case CAIRO_PATH_CURVE_TO: {
          const double points[8] = {x, y, d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x,
                                    d[3].point.y};
          Curve(points, 0);
          x = points[6];
          y = points[7];
          break;
        }
        case CAIRO_PATH_CLOSE_PATH:
          if (x != startX || y != startY) line(startX, startY);
          m_Closed = true;
          break;
      }
    }
    m_Starts.assign(1, 0.0);
    for (const Segment& seg : m_Segments) m_Starts.push_back(m_Starts.back() + (seg.length > 0 ? seg.length : 0));
  }

  // A curve as a segment, measured along the lines cairo flattens it into. A long one is cut in halves until each
  // is short, so that a dash is stroked along the stretch of it that it covers, and the stretches out of reach are
  // left out: both halves are the curve, and meet smoothly.
  void Curve(const double* points, int depth) {
    double polygon = 0;
    for (int i = 0; i < 3; ++i)
      polygon += std::hypot(points[2 * i + 2] - points[2 * i], points[2 * i + 3] - points[2 * i + 1]);
    if (polygon > kLongCurve && depth < 32) {
      // de Casteljau at t = 1/2.
      double half[2][8];
      for (int c = 0; c < 2; ++c) {
        const double p0 = points[c], p1 = points[2 + c], p2 = points[4 + c], p3 = points[6 + c];
        const double a = (p0 + p1) / 2, b = (p1 + p2) / 2, e = (p2 + p3) / 2, f = (a + b) / 2, g = (b + e) / 2;
        const double m = (f + g) / 2;
        const double first[4] = {p0, a, f, m}, second[4] = {m, g, e, p3};
        for (int k = 0; k < 4; ++k) {
          half[0][2 * k + c] = first[k];
          half[1][2 * k + c] = second[k];
        }
      }
      Curve(half[0], depth + 1);
      Curve(half[1], depth + 1);
      return;
    }
    Segment seg = {true, {0}, 0, Near(points, 4)};
    std::copy(points, points + 8, seg.points);
    cairo_save(m_Cr);
    cairo_identity_matrix(m_Cr);
    cairo_new_path(m_Cr);
    cairo_move_to(m_Cr, points[0], points[1]);
    cairo_curve_to(m_Cr, points[2], points[3], points[4], points[5], points[6], points[7]);
    cairo_path_t* flat = cairo_copy_path_flat(m_Cr);
    cairo_restore(m_Cr);
    double px = points[0], py = points[1];
    for (int j = 0; j < flat->num_data; j += flat->data[j].header.length) {
      if (flat->data[j].header.type != CAIRO_PATH_LINE_TO) continue;
      seg.length += UserLength(flat->data[j + 1].point.x - px, flat->data[j + 1].point.y - py);
      px = flat->data[j + 1].point.x;
      py = flat->data[j + 1].point.y;
    }
    cairo_path_destroy(flat);
    m_Segments.push_back(seg);
  }

  // Where the pattern is at the figure's start: the entry, whether it is a dash, and how much of it is left.
  void Restart() {
    m_Index = 0;
    m_On = true;
    double offset = m_Offset;
    while (offset > 0 && offset >= m_Entries[m_Index]) {
      offset -= m_Entries[m_Index];
      Next();
    }
    m_Remain = m_Entries[m_Index] - offset;
  }
  void Next() {
    m_On = !m_On;
    if (++m_Index == m_Entries.size()) m_Index = 0;
    m_Remain = m_Entries[m_Index];
  }
  // Goes on along the pattern by a length.
  void Skip(double length) {
    if (!(length > 0)) return;
    if (length >= m_Period) length = std::fmod(length, m_Period);
    while (length >= m_Remain) {
      length -= m_Remain;
      Next();
    }
    m_Remain -= length;
  }

  void AddSegment(const Segment& seg, bool move) {
    cairo_path_data_t header, point;
    if (move) {
      header.header.type = CAIRO_PATH_MOVE_TO;
      header.header.length = 2;
      point.point.x = seg.points[0];
      point.point.y = seg.points[1];
      m_Data.push_back(header);
      m_Data.push_back(point);
    }
    header.header.type = seg.curve ? CAIRO_PATH_CURVE_TO : CAIRO_PATH_LINE_TO;
    header.header.length = seg.curve ? 4 : 2;
    m_Data.push_back(header);
    for (int p = 1; p < (seg.curve ? 4 : 2); ++p) {
      point.point.x = seg.points[2 * p];
      point.point.y = seg.points[2 * p + 1];
      m_Data.push_back(point);
    }
  }

  // Strokes the segments in m_Data with a pattern of one dash, `start` into them and `length` long.
  void StrokeOne(double start, double length, double along) {
    const cairo_path_t path = {CAIRO_STATUS_SUCCESS, m_Data.data(), static_cast<int>(m_Data.size())};
    // A gap longer than the segments, so that the dash is drawn once.
    const double pattern[2] = {length, along + 1};
    cairo_set_dash(m_Cr, pattern, 2, pattern[0] + pattern[1] - start);
    const Course course = CourseOf(&path, HalfWidth(m_Cr));
    if (m_Miters && course.rectilinear && course.shortAtJoin) {
      StrokeUnderQuarterTurn(m_Cr, &path);
      return;
    }
    SetDevicePath(m_Cr, &path);
    if (!m_Miters && !course.joined)
      StrokeWithMiters(m_Cr);
    else
      cairo_stroke(m_Cr);
  }

  void Draw(const Dash& dash, bool wraps) {
    m_Data.clear();
    const size_t n = m_Segments.size();
    const size_t last = wraps ? n + dash.to : dash.to;
    // cairo takes a dash that starts a hair past a point between segments to start at that point, joined to the
    // segment before: that segment is stroked with it, so that cairo starts it as it does along the whole figure.
    size_t from = dash.from;
    if (from > 0 && dash.start - m_Starts[from] < kHair) --from;
    for (size_t k = from; k <= last; ++k) AddSegment(m_Segments[k % n], k == from);
    const double begin = m_Starts[from];
    const double finish = wraps ? m_Starts[n] + m_Starts[dash.to + 1] : m_Starts[dash.to + 1];
    StrokeOne(dash.start - begin, dash.end - dash.start, finish - begin);
  }

  void DrawClosed() {
    m_Data.clear();
    for (size_t k = 0; k < m_Segments.size(); ++k) AddSegment(m_Segments[k], k == 0);
    cairo_path_data_t close;
    close.header.type = CAIRO_PATH_CLOSE_PATH;
    close.header.length = 1;
    m_Data.push_back(close);
    const cairo_path_t path = {CAIRO_STATUS_SUCCESS, m_Data.data(), static_cast<int>(m_Data.size())};
    cairo_set_dash(m_Cr, nullptr, 0, 0);
    SetDevicePath(m_Cr, &path);
    cairo_stroke(m_Cr);
  }

  // Farther than cairo's rounding of dashes to the ends of segments, in user units.
  static constexpr double kHair = 1.0 / 64;
  // The longest control polygon of a curve taken whole, in device pixels.
  static constexpr double kLongCurve = 1024;

  cairo_t* m_Cr;
  std::vector<double> m_Entries;
  double m_Period = 0, m_Offset = 0;
  cairo_matrix_t m_Inverse;
  double m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
  bool m_Miters = false;
  // The figure, and the walk along it.
  std::vector<Segment> m_Segments;
  std::vector<double> m_Starts;
  bool m_Closed = false;
  size_t m_Index = 0;
  bool m_On = true;
  double m_Remain = 0;
  std::vector<cairo_path_data_t> m_Data;
};

// Strokes an aliased path (in device space; cr's current path) figure by figure, as said above. Where cr's source
// is an opaque colour, each figure is drawn in place, a pixel covered twice as once; otherwise their coverage is
// gathered first and the source painted through it once.
inline void StrokeFiguresApart(cairo_t* cr, const cairo_path_t* path) {
  const double reach = HalfWidth(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const bool boxes = cairo_get_line_cap(cr) != CAIRO_LINE_CAP_ROUND && m.xy == 0 && m.yx == 0;
  const bool miters = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER;
  // The figures stroked together as boxes, and the others, to be stroked one by one.
  struct Part {
    int from, to;
    Course course;
  };
  std::vector<Part> boxed, apart;
  for (int from = 0; from < path->num_data;) {
    int to = from + path->data[from].header.length;
    while (to < path->num_data && path->data[to].header.type != CAIRO_PATH_MOVE_TO)
      to += path->data[to].header.length;
    // A move alone draws nothing.
    if (to - from > 2) {
      const cairo_path_t figure = PartOf(path, from, to);
      const Course course = CourseOf(&figure, reach);
      const bool box = boxes && course.rectilinear && !course.shortAtJoin && (miters || !course.joined);
      (box ? boxed : apart).push_back({from, to, course});
    }
    from = to;
  }
  // A dashed figure not drawn as boxes is stroked dash by dash.
  DashesApart dashes(cr);
  // One call strokes figures that are all drawn as boxes, or a figure alone, as they are drawn apart.
  if (apart.empty() || (apart.size() == 1 && boxed.empty() && !dashes.Dashed())) {
    const Course* course = apart.empty() ? nullptr : &apart[0].course;
    if (course && miters && course->rectilinear && course->shortAtJoin)
      StrokeUnderQuarterTurn(cr, path);
    else if (!miters && !(course && course->joined))
      StrokeWithMiters(cr);
    else
      cairo_stroke(cr);
    cairo_new_path(cr);
    return;
  }
  double red = 0, green = 0, blue = 0, alpha = 0;
  const cairo_operator_t op = cairo_get_operator(cr);
  const bool opaque = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) ==
                          CAIRO_STATUS_SUCCESS &&
                      alpha >= 1 && (op == CAIRO_OPERATOR_OVER || op == CAIRO_OPERATOR_SOURCE);
  if (!opaque) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
  if (!boxed.empty()) {
    std::vector<cairo_path_data_t> together;
    for (const Part& part : boxed) together.insert(together.end(), path->data + part.from, path->data + part.to);
    const cairo_path_t figures = {CAIRO_STATUS_SUCCESS, together.data(), static_cast<int>(together.size())};
    SetDevicePath(cr, &figures);
    StrokeWithMiters(cr);
  }
  if (dashes.Dashed()) cairo_save(cr);
  for (const Part& part : apart) {
    const cairo_path_t figure = PartOf(path, part.from, part.to);
    const Course& course = part.course;
    if (dashes.Dashed()) {
      dashes.Stroke(&figure);
      continue;
    }
    if (miters && course.rectilinear && course.shortAtJoin) {
      StrokeUnderQuarterTurn(cr, &figure);
      continue;
    }
    SetDevicePath(cr, &figure);
    if (!miters && !course.joined)
      StrokeWithMiters(cr);
    else
      cairo_stroke(cr);
  }
  if (dashes.Dashed()) cairo_restore(cr);
  if (!opaque) {
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
  }
  cairo_new_path(cr);
}

// Strokes cr's current path, whose copy in device space is `path`: an aliased stroke figure by figure
// (StrokeFiguresApart), an anti-aliased one whole, under a quarter turn where `turned` says the path needs one.
// Clears the path.
inline void StrokeDevicePath(cairo_t* cr, const cairo_path_t* path, bool turned) {
  if (path->status != CAIRO_STATUS_SUCCESS)
    cairo_stroke(cr);
  else if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE)
    StrokeFiguresApart(cr, path);
  else if (turned)
    StrokeUnderQuarterTurn(cr, path);
  else
    cairo_stroke(cr);
}

}  // namespace cairo_stroke_detail

// cairo_stroke, with a path of horizontal and vertical lines joined by miters, some at a join shorter than half the
// line width, stroked under a quarter turn, and an aliased stroke's figures stroked each on its own (see above).
inline void CairoStroke(cairo_t* cr) {
  const bool aliased = cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE;
  if (!aliased && cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER) {
    cairo_stroke(cr);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_restore(cr);
  cairo_stroke_detail::StrokeDevicePath(cr, path, !aliased && cairo_stroke_detail::NeedsQuarterTurn(cr, path));
  cairo_path_destroy(path);
}

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_STROKE_H
