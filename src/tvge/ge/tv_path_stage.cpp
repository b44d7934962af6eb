#include "tvge/ge/tv_path_stage.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_ps_path_walk.h"

namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

}  // namespace

const TV_RoadLimits kTVRoadGdi = {double(1 << 21), kUnlimited, kUnlimited, kUnlimited, 1e6, true};
const TV_RoadLimits kTVRoadGdiplus = {40000, kUnlimited, kUnlimited, kUnlimited, 1e6, true};
// An interpreter at 2400 pixels per inch moves 33 times as far as a device of 72 does, in fixed point that ends
// near 2^23; it draws about a hundred thousand dashes a second.
const TV_RoadLimits kTVRoadPostScript = {262144, 131072, 262144, 65536, 1e5, false};

namespace {

// The bound lies this far beyond the clip box and a stroke's reach, so that the edges it adds never show; no
// farther, as an interpreter's dashes drift by a little over each pixel of a line.
constexpr double kMargin = 64;
// Device pixels from a curve to the lines it is flattened into; the most times a curve is halved where it crosses
// the bound (enough to bring the largest float down to a pixel), and where its length is measured.
constexpr double kFlatness = 0.25;
constexpr int kMaxSplits = 160;
constexpr int kMaxLengthSplits = 12;
// Gaps of dashes drawn here that are narrower than this many device pixels are closed.
constexpr double kClosedGap = 1.0 / 16;
// For a road of whole numbers, how many pixels a point put on a line may move on along it, beyond the bound.
constexpr int kSnapSteps = 256;

struct P {
  double x, y;
};

P Lerp(const P& a, const P& b, double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
double Dist(const P& a, const P& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The distance from p to the segment from a to b.
double SegmentDistance(const P& p, const P& a, const P& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  return Dist(p, P{a.x + dx * t, a.y + dy * t});
}

// A cubic's two halves.
void Split(const P c[4], P left[4], P right[4]) {
  const P ab = Lerp(c[0], c[1], 0.5), bc = Lerp(c[1], c[2], 0.5), cd = Lerp(c[2], c[3], 0.5);
  const P abc = Lerp(ab, bc, 0.5), bcd = Lerp(bc, cd, 0.5), mid = Lerp(abc, bcd, 0.5);
  left[0] = c[0];
  left[1] = ab;
  left[2] = abc;
  left[3] = mid;
  right[0] = mid;
  right[1] = bcd;
  right[2] = cd;
  right[3] = c[3];
}

// Flat: both control points within the tolerance of the chord (the curve then lies within it too).
bool Flat(const P d[4]) {
  return SegmentDistance(d[1], d[0], d[3]) <= kFlatness && SegmentDistance(d[2], d[0], d[3]) <= kFlatness;
}

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  P Apply(const P& u) const { return P{a * u.x + c * u.y + e, b * u.x + d * u.y + f}; }
};

// A growable array of plain values: grows by doubling, and keeps its block when emptied.
template <class T>
class Buffer {
 public:
  Buffer() = default;
  ~Buffer() {
    if (m_pData) TV_Free(m_pData, 0);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  bool Add(const T& value) {
    if (m_nSize == m_nRoom && !Grow(m_nSize + 1)) return false;
    m_pData[m_nSize++] = value;
    return true;
  }
  bool Reserve(int32_t n) { return n <= m_nRoom || Grow(n); }
  void Clear() { m_nSize = 0; }
  void Truncate(int32_t n) {
    if (n < m_nSize) m_nSize = n;
  }
  int32_t Size() const { return m_nSize; }
  T& operator[](int32_t i) { return m_pData[i]; }
  const T& operator[](int32_t i) const { return m_pData[i]; }
  T& Last() { return m_pData[m_nSize - 1]; }
  void Swap(Buffer& other) {
    T* data = m_pData;
    m_pData = other.m_pData;
    other.m_pData = data;
    const int32_t size = m_nSize, room = m_nRoom;
    m_nSize = other.m_nSize;
    m_nRoom = other.m_nRoom;
    other.m_nSize = size;
    other.m_nRoom = room;
  }

 private:
  bool Grow(int32_t least) {
    int64_t room = m_nRoom ? int64_t(m_nRoom) * 2 : 64;
    if (room < least) room = least;
    if (room * int64_t(sizeof(T)) > 0x7FFFFFFF) room = 0x7FFFFFFF / int64_t(sizeof(T));
    if (room < least) return false;
    T* data = static_cast<T*>(TV_Realloc(m_pData, static_cast<uint32_t>(room), sizeof(T), 0));
    if (!data) return false;
    m_pData = data;
    m_nRoom = static_cast<int32_t>(room);
    return true;
  }

  T* m_pData = nullptr;
  int32_t m_nSize = 0;
  int32_t m_nRoom = 0;
};

// A box in device space; its sides belong to it.
struct Box {
  double left, top, right, bottom;
  bool Holds(const P& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

// A side of the box: the half plane of points whose x (or y) is at least (or at most) the side's.
struct Side {
  bool y;
  bool low;
  double at;
  bool Inside(const P& d) const {
    const double v = y ? d.y : d.x;
    return low ? v >= at : v <= at;
  }
};

// A point in user space and on the device.
struct V {
  P u, d;
};

// A vertex of a subpath: where a segment ends, and for a curve its control points. Its incoming edge lies on a
// line: the segment it was read as (its ends in user space) or, after clipping, a side of the bound. For a
// dashed stroke, the edge's length as the pattern measures it.
struct Vertex {
  V at;
  V control[2];
  bool curve;
  int side;  // -1: the edge's line runs through from and to; else the side it lies along
  P from, to;
  double measure;
};

// A piece of a stroke as staged: its first point, where along its subpath it starts (in the pattern's measure),
// its own length, and whether it starts where the subpath enters the bound.
struct Piece {
  int32_t first;
  double along;
  double length;
};

// A point of the staged path before it is written out.
struct Out {
  V at;
  int32_t flag;
};

// The pattern's entry and what is left of it at a position from its start.
void PatternAt(const Buffer<double>& entries, double period, double position, int32_t* entry, double* left) {
  double at = std::fmod(position, period);
  if (at < 0) at += period;
  if (!(at >= 0 && at < period)) at = 0;
  int32_t i = 0;
  const int32_t count = entries.Size();
  while (i < count - 1 && at >= entries[i]) at -= entries[i++];
  *entry = i;
  *left = entries[i] - at;
}

class Stage {
 public:
  Stage(const TV_StageRequest& request, const Box& box) : m_Request(request), m_Box(box) {
    if (request.matrix) {
      const CTV_Matrix& m = *request.matrix;
      m_Matrix = Affine{m.a, m.b, m.c, m.d, m.e, m.f};
    }
    m_bFill = request.stroke == nullptr;
    m_bDashed = !m_bFill && request.dashes;
    m_bDeviceMeasure = m_bDashed && request.dashes->device;
    m_bWhole = request.road->whole_numbers;
    m_Sides[0] = Side{false, true, box.left};
    m_Sides[1] = Side{false, false, box.right};
    m_Sides[2] = Side{true, true, box.top};
    m_Sides[3] = Side{true, false, box.bottom};
  }

  // Reads the path, staging each subpath. False when memory ran out.
  bool Read() {
    TV_PSWalkPath(m_Request.path, nullptr, *this);
    Flush(false);
    return m_bGood;
  }
  const Buffer<Out>& Points() const { return m_Out; }
  const Buffer<Piece>& Pieces() const { return m_Pieces; }
  // Whether a subpath was cut at the bound (or a lone point beyond it left out): more than subpaths that are not
  // numbers dropped.
  bool Cut() const { return m_bCut; }

  // The segments of the path, as TV_PSWalkPath reads it. A figure (a move and what follows up to the next) that
  // has a point that is not a number is dropped whole.
  void Figure() {
    Flush(false);
    m_FigurePoints = m_Out.Size();
    m_FigurePieces = m_Pieces.Size();
  }
  void Lose() {
    m_In.Clear();
    m_Out.Truncate(m_FigurePoints);
    m_Pieces.Truncate(m_FigurePieces);
  }
  void Move(const float* xy) {
    Flush(false);
    Vertex v = VertexAt(xy[0], xy[1]);
    m_Start = v;
    Add(m_In, v);
  }
  void Line(const float* xy, bool close) {
    Restart();
    Vertex v = VertexAt(xy[0], xy[1]);
    const Vertex& from = m_In.Last();
    v.from = from.at.u;
    v.to = v.at.u;
    v.measure = Measure(from.at, v.at);
    Add(m_In, v);
    if (close) Flush(true);
  }
  void Curve(const float* xy, bool close) {
    Restart();
    const V from = m_In.Last().at;
    const P user[4] = {from.u, {xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
    const P device[4] = {from.d, m_Matrix.Apply(user[1]), m_Matrix.Apply(user[2]), m_Matrix.Apply(user[3])};
    AddCurve(user, device, 0);
    if (close) Flush(true);
  }

 private:
  template <class T>
  void Add(Buffer<T>& to, const T& value) {
    if (!to.Add(value)) m_bGood = false;
  }
  Vertex VertexAt(double x, double y) {
    Vertex v = {};
    v.at.u = P{x, y};
    v.at.d = m_Matrix.Apply(v.at.u);
    v.side = -1;
    return v;
  }
  // A segment after a close starts from the closed subpath's start.
  void Restart() {
    if (m_In.Size() == 0) Add(m_In, m_Start);
  }
  double Measure(const V& a, const V& b) const {
    if (!m_bDashed) return 0;
    return m_bDeviceMeasure ? Dist(a.d, b.d) : Dist(a.u, b.u);
  }
  // The length of a curve as the pattern measures it: its flattening's, each flat piece taken as a third of the
  // way from its chord to its control polygon.
  double CurveMeasure(const P u[4], const P d[4], int depth) const {
    if (!m_bDashed) return 0;
    if (depth >= kMaxLengthSplits || Flat(d)) {
      const P* c = m_bDeviceMeasure ? d : u;
      const double chord = Dist(c[0], c[3]), hull = Dist(c[0], c[1]) + Dist(c[1], c[2]) + Dist(c[2], c[3]);
      return (2 * chord + hull) / 3;
    }
    P u1[4], u2[4], d1[4], d2[4];
    Split(u, u1, u2);
    Split(d, d1, d2);
    return CurveMeasure(u1, d1, depth + 1) + CurveMeasure(u2, d2, depth + 1);
  }
  // A curve within the bound stays a curve; one crossing it is halved until each piece lies within it, lies
  // beyond one of its sides (taken as its chord, beyond that side too), or is flat and no longer than the margin
  // (taken as its chord, which then stays within the margin of the bound).
  void AddCurve(const P u[4], const P d[4], int splits) {
    bool inside = true, left = true, right = true, above = true, below = true;
    for (int k = 0; k < 4; ++k) {
      inside = inside && m_Box.Holds(d[k]);
      left = left && d[k].x < m_Box.left;
      right = right && d[k].x > m_Box.right;
      above = above && d[k].y < m_Box.top;
      below = below && d[k].y > m_Box.bottom;
    }
    Vertex v = {};
    v.at = V{u[3], d[3]};
    v.side = -1;
    v.from = u[0];
    v.to = u[3];
    if (inside) {
      v.curve = true;
      v.control[0] = V{u[1], d[1]};
      v.control[1] = V{u[2], d[2]};
      v.measure = CurveMeasure(u, d, 0);
      Add(m_In, v);
      return;
    }
    if (left || right || above || below || splits >= kMaxSplits || (Flat(d) && Dist(d[0], d[3]) <= kMargin)) {
      v.measure = CurveMeasure(u, d, 0);
      Add(m_In, v);
      return;
    }
    P u1[4], u2[4], d1[4], d2[4];
    Split(u, u1, u2);
    Split(d, d1, d2);
    AddCurve(u1, d1, splits + 1);
    AddCurve(u2, d2, splits + 1);
  }

  // Where the edge into the vertex `to` (from the point `from`) meets the side.
  V Cross(const V& from, const Vertex& to, const Side& side) const {
    V x;
    if (to.side >= 0) {
      // An edge along another side meets this one at their corner.
      const Side& along = m_Sides[to.side];
      const double from_v = along.y ? from.d.x : from.d.y, to_v = along.y ? to.at.d.x : to.at.d.y;
      const double t = to_v != from_v ? (side.at - from_v) / (to_v - from_v) : 0;
      x.u = Lerp(from.u, to.at.u, t);
      x.d = side.y ? P{along.at, side.at} : P{side.at, along.at};
      if (along.y == side.y) x.d = Lerp(from.d, to.at.d, t);
      return x;
    }
    if (!CrossLine(to.from, to.to, side, &x)) {
      // The line runs along the side in user space while its ends lie on both sides of it on the device: they
      // differ by rounding alone. The crossing is taken from the device, measured from the nearer end.
      const double from_v = side.y ? from.d.y : from.d.x, to_v = side.y ? to.at.d.y : to.at.d.x;
      const double t = to_v != from_v ? (side.at - from_v) / (to_v - from_v) : 0;
      x = t < 0.5 ? V{Lerp(from.u, to.at.u, t), Lerp(from.d, to.at.d, t)}
                  : V{Lerp(to.at.u, from.u, 1 - t), Lerp(to.at.d, from.d, 1 - t)};
    }
    (side.y ? x.d.y : x.d.x) = side.at;
    return x;
  }
  // Where the line through a and b (user space) meets the side, solved in user space: the side there is the line
  // p . u = q, and the segment's line u x (b - a) = a x b. The cross product of the ends is taken whole (exact for
  // float ends), so that the point found lies on the line to a tiny fraction of its distance from the origin,
  // however far the ends.
  bool CrossLine(const P& a, const P& b, const Side& side, V* x) const {
    const double px = side.y ? m_Matrix.b : m_Matrix.a, py = side.y ? m_Matrix.d : m_Matrix.c;
    const double q = side.at - (side.y ? m_Matrix.f : m_Matrix.e);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double det = px * dx + py * dy;
    if (!(det != 0) || !std::isfinite(det)) return false;
    const double cross = a.x * b.y - a.y * b.x;
    const P u = {(cross * py + dx * q) / det, (dy * q - px * cross) / det};
    if (!std::isfinite(u.x) || !std::isfinite(u.y)) return false;
    x->u = u;
    x->d = m_Matrix.Apply(u);
    return true;
  }

  // For a road of whole numbers: the point where the segment into `to` crosses the side moved on along the segment,
  // beyond the side (at most kSnapSteps pixels, and not past the segment's end), to where it passes nearest a point
  // of whole device coordinates.
  void Snap(const V& from, const Vertex& to, const Side& side, V* x) const;
  void Flush(bool closed);
  void FlushFill();
  void FlushStroke(bool closed);
  // The part of the line segment into `to` (from `from`) within the bound, when any: where it enters (when from
  // lies outside) and where it leaves (when to lies outside).
  bool ClipLine(const Vertex& from, const Vertex& to, V* entry, V* exit) const;
  void StartPiece(const V& at, double along) {
    Piece piece = {m_Out.Size(), along, 0};
    Add(m_Pieces, piece);
    Add(m_Out, Out{at, TVPATH_MOVE});
    m_bDrawing = true;
  }
  void Emit(const V& at, int32_t flag) { Add(m_Out, Out{at, flag}); }

  const TV_StageRequest& m_Request;
  Box m_Box;
  Side m_Sides[4];
  Affine m_Matrix;
  bool m_bFill;
  bool m_bDashed;
  bool m_bDeviceMeasure;
  bool m_bWhole;
  bool m_bGood = true;
  // The subpath being read, and a buffer for each side's pass over a fill's polygon.
  Buffer<Vertex> m_In, m_Pass;
  Vertex m_Start = {};
  // What is staged, and where the figure being read began in it.
  Buffer<Out> m_Out;
  Buffer<Piece> m_Pieces;
  int32_t m_FigurePoints = 0, m_FigurePieces = 0;
  bool m_bDrawing = false;
  bool m_bCut = false;
};

void Stage::Snap(const V& from, const Vertex& to, const Side& side, V* x) const {
  if (!m_bWhole || to.side >= 0) return;
  const P du = {to.to.x - to.from.x, to.to.y - to.from.y};
  const P dd = {m_Matrix.a * du.x + m_Matrix.c * du.y, m_Matrix.b * du.x + m_Matrix.d * du.y};
  // Stepping a pixel at a time along the axis the segment runs more along.
  const bool along_x = std::fabs(dd.x) >= std::fabs(dd.y);
  const double main = along_x ? dd.x : dd.y, other = along_x ? dd.y : dd.x;
  const double rate = side.y ? dd.y : dd.x;
  if (!(main != 0) || !(rate != 0) || !std::isfinite(main) || !std::isfinite(other)) return;
  // Beyond the side, t runs this way; the end of the segment that lies there is that far along the main axis.
  const double sign = (rate > 0) == !side.low ? 1 : -1;
  const V& end = sign > 0 ? to.at : from;
  const double room = std::fabs((along_x ? end.d.x : end.d.y) - (along_x ? x->d.x : x->d.y));
  const double main0 = along_x ? x->d.x : x->d.y, other0 = along_x ? x->d.y : x->d.x;
  const double step = sign * main > 0 ? 1 : -1;
  const double first = step > 0 ? std::ceil(main0) : std::floor(main0);
  double best = 1, best_t = 0;
  for (int k = 0; k < kSnapSteps; ++k) {
    const double m = first + step * k;
    if (std::fabs(m - main0) > room) break;
    const double t = (m - main0) / main;
    const double o = other0 + t * other;
    const double miss = std::fabs(o - std::round(o));
    if (miss < best) {
      best = miss;
      best_t = t;
      if (miss < 1e-6) break;
    }
  }
  x->u = P{x->u.x + best_t * du.x, x->u.y + best_t * du.y};
  x->d = m_Matrix.Apply(x->u);
}

void Stage::Flush(bool closed) {
  if (m_In.Size() == 0) return;
  m_Start = m_In[0];
  if (m_bFill)
    FlushFill();
  else
    FlushStroke(closed);
  m_In.Clear();
}

// A fill's subpath is a polygon, closed by its last edge; clipped side by side, its stretches beyond a side
// become edges along it, so that the area it fills within the bound stays the same under either fill rule.
void Stage::FlushFill() {
  const int32_t n = m_In.Size();
  bool within = true;
  for (int32_t i = 0; i < n && within; ++i) within = m_Box.Holds(m_In[i].at.d);
  if (!within) {
    // The first vertex's edge comes from the last.
    m_In[0].from = m_In[n - 1].at.u;
    m_In[0].to = m_In[0].at.u;
    m_In[0].side = -1;
    for (int s = 0; s < 4 && m_In.Size() > 0; ++s) {
      const Side& side = m_Sides[s];
      m_Pass.Clear();
      const int32_t count = m_In.Size();
      const Vertex* prev = &m_In[count - 1];
      bool prev_inside = side.Inside(prev->at.d);
      for (int32_t i = 0; i < count; ++i) {
        const Vertex& v = m_In[i];
        const bool inside = side.Inside(v.at.d);
        if (inside != prev_inside) {
          Vertex x = {};
          x.at = Cross(prev->at, v, side);
          Snap(prev->at, v, side, &x.at);
          if (inside) {
            // Entering: the edge to here runs along the side.
            x.side = s;
          } else {
            // Leaving: the edge to here lies on the edge being cut.
            x.side = v.side;
            x.from = v.from;
            x.to = v.to;
          }
          Add(m_Pass, x);
        }
        if (inside) Add(m_Pass, v);
        prev = &v;
        prev_inside = inside;
      }
      m_In.Swap(m_Pass);
    }
  }
  if (!within) m_bCut = true;
  const int32_t count = m_In.Size();
  // A subpath wholly outside the bound fills nothing there; a lone point within it is kept as it was.
  if (count == 0 || (count == 1 && !within)) return;
  Emit(m_In[0].at, TVPATH_MOVE);
  for (int32_t i = 1; i < count; ++i) {
    const Vertex& v = m_In[i];
    if (v.curve) {
      Emit(v.control[0], TVPATH_BEZIER);
      Emit(v.control[1], TVPATH_BEZIER);
      Emit(v.at, TVPATH_BEZIER);
    } else {
      Emit(v.at, TVPATH_LINE);
    }
  }
  if (count > 1) m_Out.Last().flag |= TVPATH_CLOSE;
}

bool Stage::ClipLine(const Vertex& from, const Vertex& to, V* entry, V* exit) const {
  const bool from_in = m_Box.Holds(from.at.d), to_in = m_Box.Holds(to.at.d);
  // Where the segment's line meets each side it crosses, within the bound.
  V found[4];
  int n = 0;
  for (const Side& side : m_Sides) {
    if (side.Inside(from.at.d) == side.Inside(to.at.d)) continue;
    V x = Cross(from.at, to, side);
    const P& d = x.d;
    const bool on_bound =
        side.y ? (d.x >= m_Box.left && d.x <= m_Box.right) : (d.y >= m_Box.top && d.y <= m_Box.bottom);
    if (on_bound) {
      // Found on the bound, then moved on beyond it where rounding keeps it on the line.
      Snap(from.at, to, side, &x);
      found[n++] = x;
    }
  }
  if (from_in || to_in) {
    // One end within: one crossing (two at a corner, the same point).
    if (n == 0) {
      // Rounding at a corner: the end within stands for it.
      if (from_in) *exit = from.at;
      if (to_in) *entry = to.at;
      return true;
    }
    if (from_in) *exit = found[0];
    if (to_in) *entry = found[0];
    return true;
  }
  if (n < 2) return false;
  // Both ends beyond: the crossings first and last along the segment, ordered by where they lie relative to each
  // other (from a far end the near points' digits would be lost).
  const double dx = to.at.u.x - from.at.u.x, dy = to.at.u.y - from.at.u.y;
  int first = 0, last = 0;
  double low = 0, high = 0;
  for (int k = 1; k < n; ++k) {
    const double along = (found[k].u.x - found[0].u.x) * dx + (found[k].u.y - found[0].u.y) * dy;
    if (along < low) {
      low = along;
      first = k;
    }
    if (along > high) {
      high = along;
      last = k;
    }
  }
  *entry = found[first];
  *exit = found[last];
  return true;
}

// A stroke's subpath is clipped as a line: the stretches within the bound become pieces of their own, each
// knowing how far along the subpath it starts. A closed subpath within the bound stays closed; one that is cut,
// when its start lies within the bound, is joined up at its start again (unless dashed: the pattern starts there).
void Stage::FlushStroke(bool closed) {
  const int32_t n = m_In.Size();
  const int32_t first_piece = m_Pieces.Size();
  const int32_t first_point = m_Out.Size();
  m_bDrawing = false;
  double along = 0;
  bool cut = false;
  if (n == 1) {
    // A lone point: kept when it lies within the bound.
    if (m_Box.Holds(m_In[0].at.d))
      StartPiece(m_In[0].at, 0);
    else
      m_bCut = true;
    return;
  }
  // The closing edge, when the subpath is closed back to its start from elsewhere.
  Vertex closing = m_In[0];
  closing.curve = false;
  closing.side = -1;
  closing.from = m_In[n - 1].at.u;
  closing.to = m_In[0].at.u;
  closing.measure = Measure(m_In[n - 1].at, m_In[0].at);
  const int32_t segments = closed ? n : n - 1;
  for (int32_t i = 1; i <= segments; ++i) {
    const Vertex& from = m_In[i - 1];
    const Vertex& to = i < n ? m_In[i] : closing;
    const bool closing_edge = i == n;
    if (to.curve) {
      // Kept curves lie within the bound.
      if (!m_bDrawing) StartPiece(from.at, along);
      Emit(to.control[0], TVPATH_BEZIER);
      Emit(to.control[1], TVPATH_BEZIER);
      Emit(to.at, TVPATH_BEZIER);
      m_Pieces.Last().length += to.measure;
    } else if (m_Box.Holds(from.at.d) && m_Box.Holds(to.at.d)) {
      if (!m_bDrawing) StartPiece(from.at, along);
      if (!closing_edge || cut) Emit(to.at, TVPATH_LINE);
      m_Pieces.Last().length += to.measure;
    } else {
      cut = true;
      V entry = from.at, exit = to.at;
      const bool from_in = m_Box.Holds(from.at.d), to_in = m_Box.Holds(to.at.d);
      if (!ClipLine(from, to, &entry, &exit)) {
        m_bDrawing = false;
      } else {
        if (!from_in || !m_bDrawing)
          StartPiece(from_in ? from.at : entry, along + (from_in ? 0 : Measure(from.at, entry)));
        const V& end = to_in ? to.at : exit;
        Emit(end, TVPATH_LINE);
        m_Pieces.Last().length += Measure(from_in ? from.at : entry, end);
        m_bDrawing = to_in;
      }
    }
    along += to.measure;
  }
  if (!cut) {
    if (closed && m_Out.Size() > first_point) m_Out.Last().flag |= TVPATH_CLOSE;
    return;
  }
  m_bCut = true;
  // A closed solid subpath cut elsewhere that runs through its start within the bound: its last piece goes on
  // into its first, so that the join at the start is drawn.
  const int32_t pieces = m_Pieces.Size() - first_piece;
  if (!closed || m_bDashed || pieces < 2 || !m_bDrawing || !m_Box.Holds(m_In[0].at.d) ||
      m_Pieces[first_piece].along != 0 || m_Out[m_Pieces[first_piece].first].at.u.x != m_In[0].at.u.x ||
      m_Out[m_Pieces[first_piece].first].at.u.y != m_In[0].at.u.y)
    return;
  const int32_t head = m_Pieces[first_piece].first;
  const int32_t head_end = m_Pieces[first_piece + 1].first;
  // The points of the first piece after its start, moved after the last piece.
  for (int32_t i = head + 1; i < head_end; ++i) Add(m_Out, m_Out[i]);
  if (!m_bGood) return;
  const int32_t moved = head_end - head;
  const int32_t total = m_Out.Size();
  for (int32_t i = head; i + moved < total; ++i) m_Out[i] = m_Out[i + moved];
  m_Out.Truncate(total - moved);
  for (int32_t k = first_piece; k + 1 < m_Pieces.Size(); ++k) {
    m_Pieces[k] = m_Pieces[k + 1];
    m_Pieces[k].first -= moved;
  }
  m_Pieces.Truncate(m_Pieces.Size() - 1);
}

// The dash pattern and what the stage makes of it.
class Dasher {
 public:
  explicit Dasher(const TV_RoadDashes& dashes) : m_Dashes(dashes) {
    for (int32_t i = 0; i < dashes.count; ++i) m_Period += dashes.entries[i];
  }
  bool Valid() const {
    return m_Dashes.count >= 2 && m_Dashes.count % 2 == 0 && m_Period > 0 && std::isfinite(m_Period);
  }
  double Period() const { return m_Period; }
  // At most how many dashes the road draws on a subpath of the length: the pattern restarts at each subpath, so
  // that even a short one has every dash of a period.
  double Count(double length) const { return (length / m_Period + 1) * (m_Dashes.count / 2); }

  // The pattern with its gaps narrower than the given length closed; false when every gap is (the stroke is then
  // solid). The pattern is turned to start at the dash after a gap kept, `shift` along.
  bool Closed(double narrowest, Buffer<double>* entries, double* shift) const {
    const int32_t count = m_Dashes.count;
    const double* e = m_Dashes.entries;
    int32_t start = -1;
    double at = 0;
    for (int32_t i = 1; i < count; i += 2) {
      at += e[i - 1] + e[i];
      if (e[i] >= narrowest) {
        start = (i + 1) % count;
        break;
      }
    }
    if (start < 0) return false;
    *shift = std::fmod(at, m_Period);
    entries->Clear();
    for (int32_t k = 0; k < count; k += 2) {
      const double dash = e[(start + k) % count], gap = e[(start + k + 1) % count];
      if (entries->Size() > 0 && (*entries)[entries->Size() - 1] < narrowest) {
        // The last gap is closed: it joins the dash before it to this one.
        const int32_t n = entries->Size();
        (*entries)[n - 2] += (*entries)[n - 1] + dash;
        (*entries)[n - 1] = gap;
        continue;
      }
      if (!entries->Add(dash) || !entries->Add(gap)) return false;
    }
    return true;
  }

 private:
  const TV_RoadDashes& m_Dashes;
  double m_Period = 0;
};

}  // namespace

double TV_MatrixStretch(double a, double b, double c, double d) {
  const double sum = a * a + b * b + c * c + d * d;
  const double diff = a * a + b * b - c * c - d * d, cross = a * c + b * d;
  return std::sqrt((sum + std::sqrt(diff * diff + 4 * cross * cross)) / 2);
}

double TV_StrokeReach(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix) {
  double width = std::fabs(static_cast<double>(graph_state.m_LineWidth)) * TV_MatrixStretch(matrix);
  if (!(width >= 1)) width = std::isnan(width) ? 0 : 1;
  // A hairline reaches no farther than its pixel, whatever its miter limit.
  const double miter = static_cast<double>(graph_state.m_MiterLimit);
  return width / 2 * (width > 1 && miter > 1.5 ? miter : 1.5);
}

CTV_PathStage::CTV_PathStage() = default;

CTV_PathStage::~CTV_PathStage() {
  if (m_pOffsets) TV_Free(m_pOffsets, 0);
}

namespace {

// Whether the path can go to the road as it is: every point a finite number within the bound and, for a dashed
// stroke, its dashes no more than the road draws. One pass, one comparison a point for the common path.
bool Unchanged(const TV_StageRequest& request, const Affine& m, const Box& box, const Dasher* dasher) {
  const CTV_PathData* path = request.path;
  const int32_t n = path->GetPointCount();
  const TV_PATHPOINT* points = path->GetPoints();
  const bool device = dasher && request.dashes->device;
  double dashes = 0, length = 0;
  P start = {0, 0}, last = {0, 0};
  for (int32_t i = 0; i < n; ++i) {
    const P u = {points[i].m_PointX, points[i].m_PointY};
    if (!std::isfinite(u.x) || !std::isfinite(u.y)) return false;
    const P d = m.Apply(u);
    if (!box.Holds(d)) return false;
    if (!dasher) continue;
    const P at = device ? d : u;
    if ((points[i].m_Flag & TVPATH_MOVE) == TVPATH_MOVE || i == 0) {
      if (i > 0) dashes += dasher->Count(length);
      length = 0;
      start = at;
    } else {
      length += Dist(last, at);
      if (points[i].m_Flag & TVPATH_CLOSE) length += Dist(at, start);
    }
    last = at;
  }
  if (dasher && n > 0) dashes += dasher->Count(length);
  return !dasher || dashes <= request.road->max_dashes;
}

}  // namespace

bool CTV_PathStage::Run(const TV_StageRequest& request) {
  m_pPath = request.path;
  m_pMatrix = request.matrix;
  m_bOffsets = false;
  m_bCut = false;
  const bool fill = request.stroke == nullptr;
  Affine m;
  if (request.matrix) {
    const CTV_Matrix& matrix = *request.matrix;
    m = Affine{matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
    // A matrix with a value that is not a finite number places no figure of the path.
    if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d) ||
        !std::isfinite(m.e) || !std::isfinite(m.f)) {
      m_bRoadDashes = false;
      m_bCut = true;
      m_Staged.SetPointCount(0);
      m_pPath = &m_Staged;
      if (fill) m_pMatrix = nullptr;
      return true;
    }
  }

  // The bound: the clip box widened by the stroke's reach and the margin, within the road's coordinates.
  const TV_RoadLimits& road = *request.road;
  double reach = kMargin;
  if (!fill) reach += TV_StrokeReach(*request.stroke, request.matrix);
  if (!(reach < road.coordinate_limit)) reach = 2 * road.coordinate_limit;
  const double limit = road.coordinate_limit;
  auto within = [limit](double v) { return v < -limit ? -limit : (v > limit ? limit : v); };
  const TV_RECT& clip = request.clip;
  const Box box = {within(std::floor(clip.left - reach)), within(std::floor(clip.top - reach)),
                   within(std::ceil(clip.right + reach)), within(std::ceil(clip.bottom + reach))};

  // A dashed stroke is dashed by the road unless its pen is wider than the road dashes.
  const double stretch = TV_MatrixStretch(request.matrix);
  const TV_RoadDashes none;
  Dasher dasher(request.dashes ? *request.dashes : none);
  bool dashed = !fill && request.dashes && dasher.Valid();
  if (dashed && std::fabs(static_cast<double>(request.stroke->m_LineWidth)) * stretch > road.max_dashed_width)
    dashed = false;
  m_bRoadDashes = dashed;
  if (Unchanged(request, m, box, dashed ? &dasher : nullptr)) return true;

  TV_StageRequest staged = request;
  if (!dashed) staged.dashes = nullptr;
  Stage stage(staged, box);
  m_pPath = nullptr;
  if (!stage.Read()) return false;
  const Buffer<Out>& out = stage.Points();
  const Buffer<Piece>& pieces = stage.Pieces();
  m_bCut = stage.Cut();

  // The road draws the dashes when they are not too many and each piece can be led in within its coordinates;
  // otherwise they are drawn here.
  bool here = false;
  const double period = dasher.Period();
  const bool device = dashed && request.dashes->device;
  const bool lead = dashed && !request.dashes->offsets;
  if (dashed) {
    double count = 0;
    for (int32_t k = 0; k < pieces.Size(); ++k) {
      const double lead_in = lead ? std::fmod(pieces[k].along, period) : 0;
      count += dasher.Count(pieces[k].length + (std::isfinite(lead_in) ? lead_in : 0));
    }
    const double room = limit - std::fmax(std::fmax(-box.left, box.right), std::fmax(-box.top, box.bottom));
    here = !(count <= road.max_dashes) || (lead && !(period * (device ? 1 : stretch) < room));
  }

  // The staged points: user space for a stroke, device space for a fill; a piece led in starts with a line from
  // outside the bound as long as the pattern has run by there, less whole periods.
  m_Staged.SetPointCount(0);
  CTV_PathData& path = m_Staged;
  Buffer<TV_PATHPOINT> points;
  auto add = [&](const P& p, int32_t flag) {
    return points.Add(TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), flag});
  };
  bool good = true;
  bool solid = !dashed || !here;
  if (dashed && here) {
    m_bCut = true;
    // Each dash a piece of its own, the gaps that cannot show closed (a user length shows at most the matrix's
    // stretch times as long on the device).
    Buffer<double> entries;
    double shift = 0;
    const double narrowest = kClosedGap / (device ? 1 : stretch);
    m_bRoadDashes = false;
    if (dasher.Closed(narrowest, &entries, &shift)) {
      double written = 0;
      for (int32_t k = 0; k < pieces.Size() && good; ++k) {
        const int32_t end = k + 1 < pieces.Size() ? pieces[k + 1].first : out.Size();
        int32_t entry = 0;
        double left = 0;
        PatternAt(entries, period, request.dashes->phase + pieces[k].along - shift, &entry, &left);
        bool on = entry % 2 == 0;
        if (on) {
          good = add(out[pieces[k].first].at.u, TVPATH_MOVE);
          ++written;
        }
        // Walks the lines of the piece (its curves flattened), ending and starting dashes where the pattern says.
        auto walk = [&](const V& a, const V& b) {
          const double length = device ? Dist(a.d, b.d) : Dist(a.u, b.u);
          double done = 0;
          while (good && length - done > left && written <= road.max_dashes) {
            done += left;
            const P at = Lerp(a.u, b.u, done / length);
            good = add(at, on ? TVPATH_LINE : TVPATH_MOVE);
            if (!on) ++written;
            entry = (entry + 1) % entries.Size();
            left = entries[entry];
            on = !on;
          }
          left -= length - done;
          if (on && good) good = add(b.u, TVPATH_LINE);
        };
        for (int32_t i = pieces[k].first + 1; i < end && good && written <= road.max_dashes; ++i) {
          const V& a = out[i - 1].at;
          if ((out[i].flag & TVPATH_MOVE) != TVPATH_BEZIER || i + 2 >= end) {
            walk(a, out[i].at);
            continue;
          }
          // A curve, flattened.
          struct Flattener {
            decltype(walk)& line;
            void Run(const P u[4], const P d[4], int depth) {
              if (depth >= kMaxLengthSplits || Flat(d)) {
                line(V{u[0], d[0]}, V{u[3], d[3]});
                return;
              }
              P u1[4], u2[4], d1[4], d2[4];
              Split(u, u1, u2);
              Split(d, d1, d2);
              Run(u1, d1, depth + 1);
              Run(u2, d2, depth + 1);
            }
          } flattener{walk};
          const P u[4] = {a.u, out[i].at.u, out[i + 1].at.u, out[i + 2].at.u};
          const P d[4] = {a.d, out[i].at.d, out[i + 1].at.d, out[i + 2].at.d};
          flattener.Run(u, d, 0);
          i += 2;
        }
      }
      // Even the dashes that can show are too many: the stroke is drawn solid.
      if (!(written <= road.max_dashes)) {
        points.Clear();
        solid = true;
      }
    } else {
      solid = true;
    }
    if (solid) {
      for (int32_t i = 0; i < out.Size() && good; ++i) good = add(out[i].at.u, out[i].flag);
    }
  } else if (fill) {
    // A fill that only lost subpaths stays in user space.
    good = points.Reserve(out.Size());
    for (int32_t i = 0; i < out.Size() && good; ++i) good = add(m_bCut ? out[i].at.d : out[i].at.u, out[i].flag);
  } else {
    good = points.Reserve(out.Size() + (lead ? pieces.Size() : 0));
    if (dashed && !lead) {
      // The offset of the pattern at the start of each piece.
      if (pieces.Size() > m_nOffsetsRoom) {
        float* offsets =
            static_cast<float*>(TV_Realloc(m_pOffsets, static_cast<uint32_t>(pieces.Size()), sizeof(float), 0));
        if (!offsets) return false;
        m_pOffsets = offsets;
        m_nOffsetsRoom = pieces.Size();
      }
      for (int32_t k = 0; k < pieces.Size(); ++k) {
        double offset = std::fmod(request.dashes->phase + pieces[k].along, period);
        if (offset < 0) offset += period;
        m_pOffsets[k] = std::isfinite(offset) ? static_cast<float>(offset) : 0.0f;
      }
      m_bOffsets = true;
    }
    int32_t next_piece = 0;
    for (int32_t i = 0; i < out.Size() && good; ++i) {
      if (next_piece < pieces.Size() && pieces[next_piece].first == i) {
        const Piece& piece = pieces[next_piece++];
        const double lead_in = lead ? std::fmod(piece.along, period) : 0;
        if (lead_in > 0 && i + 1 < out.Size() && (out[i + 1].flag & TVPATH_MOVE) == TVPATH_LINE) {
          // Back along the piece's first line, as far as the pattern measures the lead.
          const V& a = out[i].at;
          const V& b = out[i + 1].at;
          const double user = Dist(a.u, b.u), measured = device ? Dist(a.d, b.d) : user;
          if (user > 0 && measured > 0) {
            // For a road of whole numbers, longer by whole periods where that brings its start nearest a point
            // of whole pixels, as far as the road's coordinates reach.
            double back = lead_in / measured;
            if (request.road->whole_numbers) {
              const double grow = period / measured;
              const double reach =
                  (limit - std::fmax(std::fmax(-box.left, box.right), std::fmax(-box.top, box.bottom))) /
                  std::fmax(Dist(a.d, b.d), 1e-300);
              double best = 2;
              const double first = back;
              for (int k = 0; k < 64 && first + grow * k < reach; ++k) {
                const double t = first + grow * k;
                const P d = {a.d.x - (b.d.x - a.d.x) * t, a.d.y - (b.d.y - a.d.y) * t};
                const double miss = std::hypot(d.x - std::round(d.x), d.y - std::round(d.y));
                if (miss < best) {
                  best = miss;
                  back = t;
                }
              }
            }
            good = add(P{a.u.x - (b.u.x - a.u.x) * back, a.u.y - (b.u.y - a.u.y) * back}, TVPATH_MOVE) &&
                   add(a.u, TVPATH_LINE);
            continue;
          }
        }
      }
      good = add(out[i].at.u, out[i].flag);
    }
  }
  if (!good || !path.SetPointCount(points.Size())) return false;
  if (points.Size() > 0)
    std::memcpy(path.GetPoints(), &points[0], sizeof(TV_PATHPOINT) * static_cast<size_t>(points.Size()));
  m_pPath = &m_Staged;
  if (fill && m_bCut) m_pMatrix = nullptr;
  return true;
}
