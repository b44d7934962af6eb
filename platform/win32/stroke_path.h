// What a long stroke holds of its path and its line state (standin/cairo_long_stroke.h): the figures and segments
// of cairo's copy of the path on the device, and the pen as cairo holds it.
#ifndef TV_PLATFORM_WIN32_STROKE_PATH_H
#define TV_PLATFORM_WIN32_STROKE_PATH_H

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {
namespace stroke {

struct Point {
  double x, y;
};

inline bool Same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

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
size_t SegmentCount(const cairo_path_t* path);

// Reads the figures and segments of cairo's copy of a path, which holds `segments` segments.
void Parse(const cairo_path_t* in, size_t segments, Path* out);

// The segments of a figure in order, with the closing line of a closed figure whose last point lies elsewhere;
// indices past the end go round a closed figure again.
class Sequence {
 public:
  Sequence(const Path& path, const Figure& figure);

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
  bool Degenerate(uint32_t k) const;
  // The direction a segment of length leaves its start and reaches its end in.
  Point StartDirection(uint32_t k) const;
  Point EndDirection(uint32_t k) const;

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

// The pen of cr, with which it strokes the path (cairo's copy of it on the device); false for a pen that draws
// nothing sensible (a matrix without an inverse, a dash pattern of no length).
bool PenOf(cairo_t* cr, const cairo_path_t* devicePath, Pen* pen);

// Sets a context up to stroke with the pen, device pixel (originX, originY) being its origin.
void SetPen(cairo_t* cr, const Pen& pen, double originX, double originY);

// A device vector's length in user space.
double UserLength(const Pen& pen, double dx, double dy);

// The unit normal, on the device, of the line that is square to a direction in user space: caps and flat ends
// are cut along it.
Point SquareNormal(const Pen& pen, Point direction);

// Whether the dashes are in a gap at `phase` (a length into their pattern), farther than `margin` from either
// end of it.
bool InGap(const Pen& pen, double phase, double margin);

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

// The device area cr draws in: its clip's extents.
Box ClipArea(cairo_t* cr);

}  // namespace stroke
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_STROKE_PATH_H
