// The outline of a stroke as convex pieces whose union is the stroke (see stroke_outline.h).
#include "stroke_outline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "standin/matrix_stretch.h"

namespace standin {
namespace stroke {

namespace {

// Halves of a curve are halved again at most this deep.
constexpr int kMostCurveDepth = 12;
// cairo's fixed point: a 256th of a pixel.
constexpr double kFixedOne = 256;

// The matrices applied as cairo applies them, without a call per point.
Point Distance(const cairo_matrix_t& m, const Point& d) { return Point{m.xx * d.x + m.xy * d.y, m.yx * d.x + m.yy * d.y}; }
Point Transform(const cairo_matrix_t& m, const Point& p) {
  const Point d = Distance(m, p);
  return Point{d.x + m.x0, d.y + m.y0};
}

// A vector's length, without hypot's cost where its square is a normal number.
double Length(double dx, double dy) {
  const double square = dx * dx + dy * dy;
  return square > 1e-290 && square < 1e290 ? std::sqrt(square) : std::hypot(dx, dy);
}

// The corners of cairo's pen: as many, evenly about the point from angle 0, as keep its edges within the tolerance
// of the round pen on the device (never odd).
int PenCorners(const Pen& pen) {
  const double major = pen.halfWidth;
  if (!(pen.tolerance < major)) return 4;
  const double delta = std::acos(1 - pen.tolerance / major);
  const double corners = std::ceil(2 * M_PI / delta);
  int n = corners < 1e5 ? static_cast<int>(corners) : 100000;
  if (n % 2) ++n;
  return std::max(n, 4);
}

// Halves a curve (device points, in cairo's fixed point) until both control points lie within the tolerance of
// their chord, as cairo flattens a curve, handing each line's end to line(point).
template <class Line>
void Flatten(Point a, Point b, Point c, Point d, double tolerance2, int depth, Line& line) {
  auto distance = [&](const Point& p) {
    const double dx = d.x - a.x, dy = d.y - a.y, length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
  };
  if (depth >= kMostCurveDepth || (distance(b) <= tolerance2 && distance(c) <= tolerance2)) {
    line(d);
    return;
  }
  // Halves in cairo's fixed point, rounded down as cairo rounds them.
  auto half = [](const Point& p, const Point& q) {
    auto h = [](double u, double v) {
      return std::floor((std::nearbyint(u * kFixedOne) + std::nearbyint(v * kFixedOne)) / 2) / kFixedOne;
    };
    return Point{h(p.x, q.x), h(p.y, q.y)};
  };
  const Point ab = half(a, b), bc = half(b, c);
  const Point cd = half(c, d), abc = half(ab, bc);
  const Point bcd = half(bc, cd), m = half(abc, bcd);
  Flatten(a, ab, abc, m, tolerance2, depth + 1, line);
  Flatten(m, bcd, cd, d, tolerance2, depth + 1, line);
}

class Maker {
 public:
  Maker(const Path& path, const Pen& pen, double top, double bottom, PieceSink* sink)
      : m_Path(path),
        m_Pen(pen),
        m_Sink(sink),
        m_Half(pen.width / 2),
        m_Reach(OutlineReach(pen)),
        m_Top(top - m_Reach),
        m_Bottom(bottom + m_Reach),
        m_Corners(PenCorners(pen)),
        m_Step(2 * M_PI / m_Corners),
        m_Dashed(!pen.pattern.empty()) {
    m_Polygon.reserve(static_cast<size_t>(m_Corners) + 8);
    m_Device.reserve(static_cast<size_t>(m_Corners) + 8);
  }

  void FigureOf(const Figure& figure) {
    const Sequence s(m_Path, figure);
    const uint32_t count = s.size();
    // A figure of a point alone, with no segment, draws nothing.
    if (count == 0) return;
    StartFigure(s.Start(0));
    const double tolerance2 = m_Pen.tolerance * m_Pen.tolerance;
    for (uint32_t k = 0; k < count; ++k) {
      const Point end = s.End(k);
      if (!s.Curve(k)) {
        Piece(end, m_Pen.join);
        continue;
      }
      // The points of a curve are joined by the pen's arc, as its edge runs round them.
      cairo_line_join_t join = m_Pen.join;
      auto line = [&](const Point& p) {
        Piece(p, join);
        join = CAIRO_LINE_JOIN_ROUND;
      };
      const Point start = m_LastDevice;
      Flatten(start, s.Control(k, 0), s.Control(k, 1), end, tolerance2, 0, line);
    }
    EndFigure(figure.closed);
  }

 private:
  Point User(const Point& p) const { return Transform(m_Pen.inverse, p); }
  Point Device(const Point& direction) const { return Distance(m_Pen.matrix, direction); }
  // Whether pieces about the device heights from y0 to y1 can reach the rows, and change anything there.
  bool NearRows(double y0, double y1) const {
    const double low = std::min(y0, y1), high = std::max(y0, y1);
    return high >= m_Top && low <= m_Bottom && m_Sink->Wants(low - m_Reach, high + m_Reach);
  }
  bool NearPoint(const Point& user) const {
    const double y = Transform(m_Pen.matrix, user).y;
    return NearRows(y, y);
  }

  // Hands the polygon held (in the pen's space) to the sink on the device.
  void Emit() {
    if (m_Polygon.size() < 3) return;
    m_Device.resize(m_Polygon.size());
    for (size_t i = 0; i < m_Polygon.size(); ++i) m_Device[i] = Transform(m_Pen.matrix, m_Polygon[i]);
    m_Sink->Piece(m_Device.data(), m_Device.size());
  }

  // Adds the pen's corners strictly between angles `from` and `from + turn` (a turn of at most half a circle either
  // way) about c.
  void Fan(const Point& c, double from, double turn) {
    const double to = from + turn;
    auto corner = [&](double k) {
      const double angle = k * m_Step;
      m_Polygon.push_back(Point{c.x + m_Half * std::cos(angle), c.y + m_Half * std::sin(angle)});
    };
    if (turn > 0) {
      for (double k = std::floor(from / m_Step) + 1; k * m_Step < to; ++k) corner(k);
    } else if (turn < 0) {
      for (double k = std::ceil(from / m_Step) - 1; k * m_Step > to; --k) corner(k);
    }
  }

  // The band of a stretch from a to b (pen space) of direction d.
  void Band(const Point& a, const Point& b, const Point& d) {
    const Point n{-d.y * m_Half, d.x * m_Half};
    m_Polygon.assign({{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}});
    Emit();
  }

  // The cap at p where the line leaves in direction d (a unit vector pointing out of the line).
  void Cap(const Point& p, const Point& d) {
    const Point n{-d.y, d.x};
    if (m_Pen.cap == CAIRO_LINE_CAP_SQUARE) {
      m_Polygon.assign({{p.x + n.x * m_Half, p.y + n.y * m_Half},
                        {p.x + (n.x + d.x) * m_Half, p.y + (n.y + d.y) * m_Half},
                        {p.x + (d.x - n.x) * m_Half, p.y + (d.y - n.y) * m_Half},
                        {p.x - n.x * m_Half, p.y - n.y * m_Half}});
      Emit();
    } else if (m_Pen.cap == CAIRO_LINE_CAP_ROUND) {
      const double at = std::atan2(n.y, n.x);
      m_Polygon.assign({{p.x + n.x * m_Half, p.y + n.y * m_Half}});
      Fan(p, at, -M_PI);
      m_Polygon.push_back(Point{p.x - n.x * m_Half, p.y - n.y * m_Half});
      Emit();
    }
  }

  // A point of no length with the pen's caps, in direction d (the x axis where it has none).
  void Dot(const Point& p, const Point& d) {
    if (m_Pen.cap == CAIRO_LINE_CAP_ROUND) {
      m_Polygon.clear();
      for (int k = 0; k < m_Corners; ++k) {
        const double angle = k * m_Step;
        m_Polygon.push_back(Point{p.x + m_Half * std::cos(angle), p.y + m_Half * std::sin(angle)});
      }
      Emit();
    } else if (m_Pen.cap == CAIRO_LINE_CAP_SQUARE) {
      const Point n{-d.y * m_Half, d.x * m_Half}, e{d.x * m_Half, d.y * m_Half};
      m_Polygon.assign({{p.x - e.x + n.x, p.y - e.y + n.y},
                        {p.x + e.x + n.x, p.y + e.y + n.y},
                        {p.x + e.x - n.x, p.y + e.y - n.y},
                        {p.x - e.x - n.x, p.y - e.y - n.y}});
      Emit();
    }
  }

  // The wedge at point v from a segment of direction a to one of direction b (unit vectors).
  void Join(const Point& v, const Point& a, const Point& b, cairo_line_join_t join) {
    const double cross = a.x * b.y - a.y * b.x, dot = a.x * b.x + a.y * b.y;
    if (cross == 0 && dot > 0) return;
    // The outer side: the normals' side away from the turn.
    const double side = cross > 0 ? -1 : 1;
    const Point na{-a.y * side, a.x * side}, nb{-b.y * side, b.x * side};
    const Point oa{v.x + na.x * m_Half, v.y + na.y * m_Half}, ob{v.x + nb.x * m_Half, v.y + nb.y * m_Half};
    m_Polygon.assign({v, oa});
    if (join == CAIRO_LINE_JOIN_ROUND) {
      double turn = std::atan2(nb.y, nb.x) - std::atan2(na.y, na.x);
      if (turn > M_PI) turn -= 2 * M_PI;
      if (turn < -M_PI) turn += 2 * M_PI;
      if (cross == 0) turn = side > 0 ? M_PI : -M_PI;
      Fan(v, std::atan2(na.y, na.x), turn);
    } else if (join == CAIRO_LINE_JOIN_MITER && 1 + dot > 0) {
      // A miter within the limit: its ratio to the width is 1 / cos(half the turn), and 2 cos^2 = 1 + dot. cairo
      // takes the limit with the directions on the device, but for dashed strokes in the pen's space.
      const Point da = Device(a), db = Device(b);
      const double limitDot =
          m_Dashed ? dot : (da.x * db.x + da.y * db.y) / (Length(da.x, da.y) * Length(db.x, db.y));
      if (2 <= m_Pen.miterLimit * m_Pen.miterLimit * (1 + limitDot)) {
        const double k = m_Half / (1 + dot);
        m_Polygon.push_back(Point{v.x + (na.x + nb.x) * k, v.y + (na.y + nb.y) * k});
      }
    }
    m_Polygon.push_back(ob);
    Emit();
  }

  void StartFigure(const Point& device) {
    m_LastDevice = device;
    m_Last = m_First = User(device);
    m_Any = false;
    m_FirstDirection = m_LastDirection = Point{1, 0};
    if (!m_Dashed) return;
    // Where the dashes stand at the figure's start; the search stops where the phase comes to 0, so that a first
    // dash of no length is drawn.
    double phase = std::fmod(m_Pen.dashOffset, m_Pen.period);
    if (phase < 0) phase += m_Pen.period;
    m_Entry = 0;
    while (m_Entry + 1 < m_Pen.pattern.size() && phase > 0 && phase >= m_Pen.pattern[m_Entry])
      phase -= m_Pen.pattern[m_Entry++];
    m_Remain = m_Pen.pattern[m_Entry] - phase;
    m_StartsOn = m_Entry % 2 == 0;
    m_DashOpen = m_StartsOn;
    m_DashDrawn = false;
    m_DashJoined = false;
    m_DashStart = m_First;
    m_FirstDashDrawn = false;
  }

  // The next stretch of the figure, to a device point, after a join of the kind at its start.
  void Piece(const Point& device, cairo_line_join_t join) {
    const Point end = User(device);
    const double dx = end.x - m_Last.x, dy = end.y - m_Last.y, length = Length(dx, dy);
    if (!(length > 0)) return;
    const Point d{dx / length, dy / length};
    const bool near = NearRows(m_LastDevice.y, device.y);
    if (m_Dashed) {
      Dashes(end, d, length, join, near);
    } else {
      if (m_Any) {
        if (near) Join(m_Last, m_LastDirection, d, join);
      } else {
        m_FirstDirection = d;
      }
      if (near) Band(m_Last, end, d);
      m_Any = true;
    }
    m_LastDirection = d;
    m_Last = end;
    m_LastDevice = device;
  }

  // The dashes along a stretch from the last point to `end`, of direction d and length `length` in the pen's
  // space.
  void Dashes(const Point& end, const Point& d, double length, cairo_line_join_t join, bool near) {
    const Point a = m_Last;
    auto at = [&](double t) { return t >= length ? end : Point{a.x + d.x * t, a.y + d.y * t}; };
    const bool first = !m_Any;
    if (first) m_FirstDirection = d;
    m_Any = true;
    double t = 0;
    for (;;) {
      const bool on = m_Entry % 2 == 0;
      if (on) {
        if (!m_DashOpen) {
          m_DashOpen = true;
          m_DashDrawn = false;
          m_DashStart = at(t);
          // A dash that starts just where a stretch ends is joined to it there, as cairo joins it.
          m_DashJoined = t >= length;
        }
        const double to = std::min(length, t + m_Remain);
        if (to > t) {
          if (!m_DashDrawn) {
            // The dash's start: capped, but for the first dash of a figure that may close onto it, and one that
            // starts where the last stretch ended.
            if (m_DashJoined && t == 0 && near) Join(a, m_LastDirection, d, join);
            if (!(m_StartsOn && !m_FirstDashDrawn && first && t == 0)) {
              if (near) Cap(m_DashStart, Point{-d.x, -d.y});
            }
            if (first && t == 0) m_FirstDashDrawn = true;
            m_DashDrawn = true;
          } else if (t == 0 && near) {
            Join(a, m_LastDirection, d, join);
          }
          if (near) Band(at(t), at(to), d);
        }
        if (t + m_Remain > length) {
          m_Remain -= length - t;
          return;
        }
        // The dash ends here.
        t += m_Remain;
        if (near) {
          if (m_DashDrawn)
            Cap(at(t), d);
          else
            Dot(m_DashStart, d);
        }
        m_DashOpen = false;
      } else {
        if (t + m_Remain > length) {
          m_Remain -= length - t;
          return;
        }
        t += m_Remain;
      }
      m_Entry = (m_Entry + 1) % m_Pen.pattern.size();
      m_Remain = m_Pen.pattern[m_Entry];
    }
  }

  void EndFigure(bool closed) {
    if (!m_Any) {
      // No stretch of length: with round caps a dot, where the line is on there (a square has no direction to
      // take, and cairo draws none).
      if (m_Pen.cap == CAIRO_LINE_CAP_ROUND && (!m_Dashed || m_StartsOn) && NearPoint(m_First))
        Dot(m_First, Point{1, 0});
      return;
    }
    if (!m_Dashed) {
      if (closed) {
        if (NearPoint(m_First)) Join(m_First, m_LastDirection, m_FirstDirection, m_Pen.join);
      } else {
        if (NearPoint(m_First)) Cap(m_First, Point{-m_FirstDirection.x, -m_FirstDirection.y});
        if (NearPoint(m_Last)) Cap(m_Last, m_LastDirection);
      }
      return;
    }
    // A closed figure's first and last dashes, both on where it closes, are one dash joined there; else each is
    // capped.
    const bool lastOpen = m_DashOpen && m_DashDrawn;
    if (closed && m_StartsOn && m_FirstDashDrawn && lastOpen) {
      if (NearPoint(m_First)) Join(m_First, m_LastDirection, m_FirstDirection, m_Pen.join);
      return;
    }
    if (m_StartsOn && m_FirstDashDrawn && NearPoint(m_First))
      Cap(m_First, Point{-m_FirstDirection.x, -m_FirstDirection.y});
    if (m_DashOpen && NearPoint(m_Last)) {
      if (m_DashDrawn)
        Cap(m_Last, m_LastDirection);
      else
        Dot(m_DashStart, m_LastDirection);
    }
  }

  const Path& m_Path;
  const Pen& m_Pen;
  PieceSink* m_Sink;
  const double m_Half;
  // The rows of the device beyond which no piece reaches the rows asked for.
  const double m_Reach, m_Top, m_Bottom;
  const int m_Corners;
  const double m_Step;
  const bool m_Dashed;
  std::vector<Point> m_Polygon;
  std::vector<Point> m_Device;
  // The figure so far: its first point, the last point (in the pen's space and on the device), and the directions
  // of its first and last stretches of length, once it has one.
  Point m_First{0, 0}, m_Last{0, 0}, m_LastDevice{0, 0};
  Point m_FirstDirection{1, 0}, m_LastDirection{1, 0};
  bool m_Any = false;
  // The dashes: the entry of the pattern the figure has come to and what is left of it; whether the figure starts
  // in a dash; whether a dash is under way, where it started, whether it has a stretch of length yet and whether it
  // started where a stretch ended; whether the figure's first dash, from its first point, has one.
  size_t m_Entry = 0;
  double m_Remain = 0;
  bool m_StartsOn = false;
  bool m_DashOpen = false;
  bool m_DashDrawn = false;
  bool m_DashJoined = false;
  Point m_DashStart{0, 0};
  bool m_FirstDashDrawn = false;
};

}  // namespace

double OutlineReach(const Pen& pen) { return pen.reach + pen.capReach + 2; }

void MakeOutline(const Path& path, const Pen& pen, double top, double bottom, PieceSink* sink) {
  Maker maker(path, pen, top, bottom, sink);
  for (const Figure& figure : path.figures) maker.FigureOf(figure);
}

}  // namespace stroke
}  // namespace standin
