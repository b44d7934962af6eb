#include "tvge/ge/tv_path_stage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_ps_path_walk.h"

namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

}  // namespace

const TV_RoadLimits kTVRoadGdi = {double(1 << 21), kUnlimited, kUnlimited, kUnlimited, 1e6, 16, true};
const TV_RoadLimits kTVRoadGdiplus = {50000, kUnlimited, kUnlimited, kUnlimited, 1e6, kUnlimited, true};
// An interpreter at 2400 pixels per inch moves 33 times as far as a device of 72 does, in fixed point that ends
// near 2^23; it draws about a hundred thousand dashes a second.
const TV_RoadLimits kTVRoadPostScript = {262144, 131072, 262144, 65536, 1e5, kUnlimited, false};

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
// The most dashes drawn here: each is a subpath of its own for the road, which costs more than a dash it draws
// itself; of a pen wider than the road dashes, each may cover the page.
constexpr double kMostStagedDashes = 100000;
constexpr double kMostWideDashes = 1024;
// For a road of whole numbers: how many pixels a point put on a line may move on along it, beyond the bound, and
// how many whole periods longer a lead-in may be, to come near a point of whole pixels; and near enough.
constexpr int kSnapSteps = 64;
constexpr int kLeadPeriods = 64;
constexpr double kNearWhole = 1.0 / 64;

struct P {
  double x, y;
};

P Lerp(const P& a, const P& b, double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
// Coordinates are floats, or floats under a matrix of floats: their squares stay far within a double's range.
double Dist(const P& a, const P& b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)); }
// How far a point lies from the nearest point of whole coordinates.
double Miss(const P& p) { return std::hypot(p.x - std::round(p.x), p.y - std::round(p.y)); }

// The distance from p to the segment from a to b.
double SegmentDistance(const P& p, const P& a, const P& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  return Dist(p, P{a.x + dx * t, a.y + dy * t});
}

// A cubic in user space and on the device.
struct Cubic {
  P u[4], d[4];

  // Flat: both control points within the tolerance of the chord on the device (the curve then lies within it).
  bool Flat() const {
    return SegmentDistance(d[1], d[0], d[3]) <= kFlatness && SegmentDistance(d[2], d[0], d[3]) <= kFlatness;
  }
  void Halves(Cubic* first, Cubic* second) const {
    Halve(u, first->u, second->u);
    Halve(d, first->d, second->d);
  }

 private:
  static void Halve(const P c[4], P left[4], P right[4]) {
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
};

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  P Apply(const P& u) const { return P{a * u.x + c * u.y + e, b * u.x + d * u.y + f}; }
  P Linear(const P& u) const { return P{a * u.x + c * u.y, b * u.x + d * u.y}; }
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

  // The value may be one of the buffer's own, which growing moves: it is copied first.
  bool Add(const T& value) {
    if (m_nSize == m_nRoom) {
      const T copy = value;
      if (!Grow(m_nSize + 1)) return false;
      m_pData[m_nSize++] = copy;
      return true;
    }
    m_pData[m_nSize++] = value;
    return true;
  }
  void Clear() { m_nSize = 0; }
  void Truncate(int32_t n) {
    if (n < m_nSize) m_nSize = n;
  }
  int32_t Size() const { return m_nSize; }
  T& operator[](int32_t i) { return m_pData[i]; }
  const T& operator[](int32_t i) const { return m_pData[i]; }
  T& Last() { return m_pData[m_nSize - 1]; }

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
  double Extent() const { return std::fmax(std::fmax(-left, right), std::fmax(-top, bottom)); }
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

// A vertex of a subpath: where a segment ends; a curve's control points are kept aside. Its incoming edge lies on
// a line: the segment it was read as (its ends in user space, kept when a cut moves the vertex onto the bound, so
// that a segment is cut at the same point whichever way it runs and at whichever side it is cut again) or, after
// clipping, a side of the bound. For a dashed stroke, the edge's length as the pattern measures it.
struct Vertex {
  V at;
  int32_t curve;  // the index of the curve's control points, or -1
  int32_t side;   // -1: the edge's line runs through from and end; else the side it lies along
  P from, end;
  double measure;
  bool opening;  // a subpath's first vertex, whose edge comes from its last (known at its end)
};

// A piece of a stroke as staged: its first point, where along its subpath it starts (in the pattern's measure),
// its own length, and whether it starts where its subpath enters the bound.
struct Piece {
  int32_t first;
  double along;
  double length;
  bool entered;
};

// A point of the staged path before it is written out.
struct Out {
  V at;
  int32_t flag;
};

// One side's part in clipping a fill's polygon, a vertex at a time: its first and latest vertex.
struct SidePass {
  bool started;
  bool first_inside, prev_inside;
  Vertex first, prev;
};

}  // namespace

struct CTV_PathStage::Work {
  // The control points of the subpath's curves within the bound, and a fill's passes.
  Buffer<V> controls;
  SidePass passes[4] = {};
  // What is staged.
  Buffer<Out> out;
  Buffer<Piece> pieces;
  // Dashes drawn here: the pattern with its narrow gaps closed, and the dashes.
  Buffer<double> entries;
  Buffer<TV_PATHPOINT> dashes;
  // The ends of a pattern's entries, as dashes are counted; how far back each piece is led in.
  Buffer<double> ends;
  Buffer<double> leads;
};

namespace {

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
  Stage(const TV_StageRequest& request, const Affine& matrix, const Box& box, bool dashed, CTV_PathStage::Work& work)
      : m_Box(box), m_Matrix(matrix), m_Work(work) {
    m_bFill = request.stroke == nullptr;
    m_bDashed = dashed;
    m_bDeviceMeasure = dashed && request.dashes->device;
    m_bWhole = request.road->whole_numbers;
    m_Sides[0] = Side{false, true, box.left};
    m_Sides[1] = Side{false, false, box.right};
    m_Sides[2] = Side{true, true, box.top};
    m_Sides[3] = Side{true, false, box.bottom};
    work.controls.Clear();
    work.out.Clear();
    work.pieces.Clear();
  }

  // Reads the path, staging each segment as it comes. False when memory ran out.
  bool Read(const CTV_PathData* path) {
    TV_PSWalkPath(path, nullptr, *this);
    EndSubpath(false);
    return m_bGood;
  }
  // Whether a subpath was cut at the bound (or a lone point beyond it left out): more than subpaths that are not
  // numbers dropped.
  bool Cut() const { return m_bCut; }

  // The segments of the path, as TV_PSWalkPath reads it. A figure (a move and what follows up to the next) that
  // has a point that is not a number is dropped whole.
  void Figure() {
    EndSubpath(false);
    m_FigurePoints = m_Work.out.Size();
    m_FigurePieces = m_Work.pieces.Size();
  }
  void Lose() {
    m_Vertices = 0;
    m_Work.out.Truncate(m_FigurePoints);
    m_Work.pieces.Truncate(m_FigurePieces);
  }
  void Move(const float* xy) {
    EndSubpath(false);
    m_Start = VertexAt(P{xy[0], xy[1]});
    Begin();
  }
  void Line(const float* xy, bool close) {
    Restart();
    Vertex v = VertexAt(P{xy[0], xy[1]});
    v.from = m_Prev.at.u;
    v.measure = Measure(m_Prev.at, v.at);
    Segment(v);
    if (close) EndSubpath(true);
  }
  void Curve(const float* xy, bool close) {
    Restart();
    Cubic c;
    c.u[0] = m_Prev.at.u;
    c.d[0] = m_Prev.at.d;
    for (int k = 1; k < 4; ++k) {
      c.u[k] = P{xy[2 * k - 2], xy[2 * k - 1]};
      c.d[k] = m_Matrix.Apply(c.u[k]);
    }
    AddCurve(c, 0);
    if (close) EndSubpath(true);
  }

 private:
  template <class T>
  void Add(Buffer<T>& to, const T& value) {
    if (!to.Add(value)) m_bGood = false;
  }
  Vertex VertexAt(const P& u) const {
    Vertex v;
    v.at = V{u, m_Matrix.Apply(u)};
    v.curve = -1;
    v.side = -1;
    v.from = u;
    v.end = u;
    v.measure = 0;
    v.opening = false;
    return v;
  }
  // A subpath starts at m_Start.
  void Begin() {
    m_Prev = m_Start;
    m_Vertices = 1;
    m_Along = 0;
    m_bSubpathCut = false;
    m_bDrawing = false;
    m_FirstPoint = m_Work.out.Size();
    m_FirstPiece = m_Work.pieces.Size();
    if (m_bFill) {
      m_FillOut = 0;
      for (SidePass& pass : m_Work.passes) pass.started = false;
      // Its edge comes from the subpath's last point, known at its end.
      Vertex first = m_Start;
      first.opening = true;
      ClipFillVertex(0, first);
    }
  }
  // A segment after a close starts from the closed subpath's start.
  void Restart() {
    if (m_Vertices == 0) Begin();
  }
  double Measure(const V& a, const V& b) const {
    if (!m_bDashed) return 0;
    return m_bDeviceMeasure ? Dist(a.d, b.d) : Dist(a.u, b.u);
  }
  // The length of a curve as the pattern measures it: its flattening's, each flat piece taken as a third of the
  // way from its chord to its control polygon.
  double CurveMeasure(const Cubic& c, int depth) const {
    if (!m_bDashed) return 0;
    if (depth >= kMaxLengthSplits || c.Flat()) {
      const P* k = m_bDeviceMeasure ? c.d : c.u;
      const double chord = Dist(k[0], k[3]), hull = Dist(k[0], k[1]) + Dist(k[1], k[2]) + Dist(k[2], k[3]);
      return (2 * chord + hull) / 3;
    }
    Cubic first, second;
    c.Halves(&first, &second);
    return CurveMeasure(first, depth + 1) + CurveMeasure(second, depth + 1);
  }
  // A curve within the bound stays a curve; one crossing it is halved until each piece lies within it, lies
  // beyond one of its sides (taken as its chord, beyond that side too), or is flat and no longer than the margin
  // (taken as its chord, which then stays within the margin of the bound). The length is asked first: it is the
  // cheaper test, and fails for most pieces of a curve that reaches far beyond the bound.
  void AddCurve(const Cubic& c, int splits) {
    bool inside = true, left = true, right = true, above = true, below = true;
    for (const P& p : c.d) {
      inside = inside && m_Box.Holds(p);
      left = left && p.x < m_Box.left;
      right = right && p.x > m_Box.right;
      above = above && p.y < m_Box.top;
      below = below && p.y > m_Box.bottom;
    }
    Vertex v = VertexAt(c.u[3]);
    v.at.d = c.d[3];
    v.from = c.u[0];
    if (inside) {
      v.curve = m_Work.controls.Size();
      Add(m_Work.controls, V{c.u[1], c.d[1]});
      Add(m_Work.controls, V{c.u[2], c.d[2]});
      v.measure = CurveMeasure(c, 0);
      Segment(v);
      return;
    }
    if (left || right || above || below || splits >= kMaxSplits || (Dist(c.d[0], c.d[3]) <= kMargin && c.Flat())) {
      v.measure = CurveMeasure(c, 0);
      Segment(v);
      return;
    }
    Cubic first, second;
    c.Halves(&first, &second);
    AddCurve(first, splits + 1);
    AddCurve(second, splits + 1);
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
    if (!CrossLine(to.from, to.end, side, &x)) {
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

  // A segment into the vertex, and the end of a subpath (closed back to its start, or not).
  void Segment(const Vertex& v) {
    if (m_bFill)
      ClipFillVertex(0, v);
    else
      StrokeSegment(m_Prev, v);
    m_Prev = v;
    ++m_Vertices;
  }
  void EndSubpath(bool closed);
  // A fill's polygon through the side passes, a vertex at a time, and its closing edges at its end.
  void ClipFillVertex(int s, const Vertex& v);
  void CloseFill(int s);
  // A stroke's segment clipped as a line; a stretch within the bound goes on the current piece or starts one.
  void StrokeSegment(const Vertex& from, const Vertex& to);
  // The part of the line segment into `to` (from `from`) within the bound, when any: where it enters (when from
  // lies outside) and where it leaves (when to lies outside).
  bool ClipLine(const Vertex& from, const Vertex& to, V* entry, V* exit) const;
  void StartPiece(const V& at, double along, bool entered = false) {
    Add(m_Work.pieces, Piece{m_Work.out.Size(), along, 0, entered});
    Add(m_Work.out, Out{at, TVPATH_MOVE});
    m_bDrawing = true;
  }
  void Emit(const V& at, int32_t flag) { Add(m_Work.out, Out{at, flag}); }
  void EmitCurve(const Vertex& v) {
    Emit(m_Work.controls[v.curve], TVPATH_BEZIER);
    Emit(m_Work.controls[v.curve + 1], TVPATH_BEZIER);
    Emit(v.at, TVPATH_BEZIER);
  }

  Box m_Box;
  Side m_Sides[4];
  Affine m_Matrix;
  CTV_PathStage::Work& m_Work;
  bool m_bFill;
  bool m_bDashed;
  bool m_bDeviceMeasure;
  bool m_bWhole;
  bool m_bGood = true;
  bool m_bCut = false;
  // Where the figure being read began in what is staged.
  int32_t m_FigurePoints = 0, m_FigurePieces = 0;
  // The subpath being read: its start, its latest vertex and how many it has had (0: none open), how far along
  // it the latest lies, whether it was cut, and where its points and pieces begin in what is staged.
  Vertex m_Start = {};
  Vertex m_Prev = {};
  int32_t m_Vertices = 0;
  double m_Along = 0;
  bool m_bSubpathCut = false;
  int32_t m_FirstPoint = 0, m_FirstPiece = 0;
  // A stroke's piece is open at the latest vertex; how many vertices of a fill's polygon are out.
  bool m_bDrawing = false;
  int32_t m_FillOut = 0;
  // The segment being staged closes the subpath.
  bool m_bClosing = false;
};

void Stage::Snap(const V& from, const Vertex& to, const Side& side, V* x) const {
  if (!m_bWhole || to.side >= 0) return;
  const P du = {to.end.x - to.from.x, to.end.y - to.from.y};
  const P dd = m_Matrix.Linear(du);
  // Stepping a pixel at a time along the axis the segment runs more along.
  const bool along_x = std::fabs(dd.x) >= std::fabs(dd.y);
  const double main = along_x ? dd.x : dd.y, other = along_x ? dd.y : dd.x;
  const double rate = side.y ? dd.y : dd.x;
  if (!(main != 0) || !(rate != 0) || !std::isfinite(main) || !std::isfinite(other)) return;
  // Beyond the side, t runs this way; the end of the segment that lies there is that far along the main axis.
  const double sign = (rate > 0) == !side.low ? 1 : -1;
  const V& end = sign > 0 ? to.at : from;
  const double main0 = along_x ? x->d.x : x->d.y, other0 = along_x ? x->d.y : x->d.x;
  const double room = std::fabs((along_x ? end.d.x : end.d.y) - main0);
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
      if (miss < kNearWhole) break;
    }
  }
  x->u = P{x->u.x + best_t * du.x, x->u.y + best_t * du.y};
  x->d = m_Matrix.Apply(x->u);
}

void Stage::EndSubpath(bool closed) {
  if (m_Vertices == 0) return;
  Buffer<Out>& out = m_Work.out;
  Buffer<Piece>& pieces = m_Work.pieces;
  if (m_bFill) {
    // A fill's subpath is a polygon, closed by its last edge, clipped side by side: its stretches beyond a side
    // become edges along it, so that the area it fills within the bound stays the same under either fill rule.
    CloseFill(0);
    if (m_bSubpathCut) {
      m_bCut = true;
      // A subpath wholly outside the bound fills nothing there; a lone point within it is kept as it was.
      if (m_FillOut == 1) out.Truncate(out.Size() - 1);
    }
    if (m_FillOut > 1) out.Last().flag |= TVPATH_CLOSE;
  } else if (m_Vertices == 1) {
    // A lone point: kept when it lies within the bound.
    if (m_Box.Holds(m_Start.at.d))
      StartPiece(m_Start.at, 0);
    else
      m_bCut = true;
  } else {
    if (closed) {
      // The closing edge back to the start.
      Vertex closing = m_Start;
      closing.from = m_Prev.at.u;
      closing.measure = Measure(m_Prev.at, m_Start.at);
      m_bClosing = true;
      StrokeSegment(m_Prev, closing);
      m_bClosing = false;
    }
    if (!m_bSubpathCut) {
      if (closed && out.Size() > m_FirstPoint) out.Last().flag |= TVPATH_CLOSE;
    } else {
      m_bCut = true;
      // A closed solid subpath cut elsewhere that runs through its start within the bound: its last piece goes
      // on into its first, so that the join at the start is drawn.
      const int32_t first = m_FirstPiece;
      if (closed && !m_bDashed && pieces.Size() - first >= 2 && m_bDrawing && m_Box.Holds(m_Start.at.d) &&
          pieces[first].along == 0 && out[pieces[first].first].at.u.x == m_Start.at.u.x &&
          out[pieces[first].first].at.u.y == m_Start.at.u.y) {
        const int32_t head = pieces[first].first;
        const int32_t head_end = pieces[first + 1].first;
        // The points of the first piece after its start, moved after the last piece.
        for (int32_t i = head + 1; i < head_end; ++i) Add(out, out[i]);
        if (m_bGood) {
          const int32_t moved = head_end - head;
          const int32_t total = out.Size();
          for (int32_t i = head; i + moved < total; ++i) out[i] = out[i + moved];
          out.Truncate(total - moved);
          for (int32_t k = first; k + 1 < pieces.Size(); ++k) {
            pieces[k] = pieces[k + 1];
            pieces[k].first -= moved;
          }
          pieces.Truncate(pieces.Size() - 1);
        }
      }
    }
  }
  m_Vertices = 0;
  m_bDrawing = false;
  m_Work.controls.Clear();
}

void Stage::ClipFillVertex(int s, const Vertex& v) {
  if (s == 4) {
    if (v.curve >= 0 && m_FillOut > 0) {
      EmitCurve(v);
    } else if (m_FillOut > 0) {
      // A line ending on the point it starts from, as written, is one GDI marks with a pixel beside it: written
      // only where the path has such a line, not where the path meets the bound twice at one point (a spike out
      // beyond it and back) or a cut lands on the vertex it ends at.
      Buffer<Out>& out = m_Work.out;
      const bool repeats = out.Size() > 0 && static_cast<float>(out.Last().at.d.x) == static_cast<float>(v.at.d.x) &&
                           static_cast<float>(out.Last().at.d.y) == static_cast<float>(v.at.d.y);
      if (repeats && (v.from.x != v.end.x || v.from.y != v.end.y)) return;
      Emit(v.at, TVPATH_LINE);
    } else {
      Emit(v.at, TVPATH_MOVE);
    }
    ++m_FillOut;
    return;
  }
  SidePass& pass = m_Work.passes[s];
  const Side& side = m_Sides[s];
  const bool inside = side.Inside(v.at.d);
  if (!inside) m_bSubpathCut = true;
  if (!pass.started) {
    pass.started = true;
    pass.first = v;
    pass.first_inside = inside;
  } else if (inside != pass.prev_inside) {
    Vertex x = v;
    x.curve = -1;
    x.opening = false;
    x.at = Cross(pass.prev.at, v, side);
    Snap(pass.prev.at, v, side, &x.at);
    // Entering, the edge to the crossing runs along the side; leaving, it lies on the edge being cut.
    if (inside) x.side = s;
    ClipFillVertex(s + 1, x);
  }
  if (inside) ClipFillVertex(s + 1, v);
  pass.prev = v;
  pass.prev_inside = inside;
}

void Stage::CloseFill(int s) {
  if (s == 4) return;
  SidePass& pass = m_Work.passes[s];
  // The subpath's first vertex: its edge comes from the last.
  if (pass.first.opening) pass.first.from = m_Prev.at.u;
  if (pass.started && pass.first_inside != pass.prev_inside) {
    const Side& side = m_Sides[s];
    Vertex x = pass.first;
    x.curve = -1;
    x.opening = false;
    x.at = Cross(pass.prev.at, pass.first, side);
    Snap(pass.prev.at, pass.first, side, &x.at);
    if (pass.first_inside) x.side = s;
    ClipFillVertex(s + 1, x);
  }
  pass.started = false;
  CloseFill(s + 1);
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
void Stage::StrokeSegment(const Vertex& from, const Vertex& to) {
  Buffer<Piece>& pieces = m_Work.pieces;
  if (to.curve >= 0) {
    // Kept curves lie within the bound.
    if (!m_bDrawing) StartPiece(from.at, m_Along);
    EmitCurve(to);
    pieces.Last().length += to.measure;
  } else if (m_Box.Holds(from.at.d) && m_Box.Holds(to.at.d)) {
    if (!m_bDrawing) StartPiece(from.at, m_Along);
    // The closing edge of a subpath within the bound is its close.
    if (!m_bClosing || m_bSubpathCut) Emit(to.at, TVPATH_LINE);
    pieces.Last().length += to.measure;
  } else {
    m_bSubpathCut = true;
    V entry = from.at, exit = to.at;
    const bool from_in = m_Box.Holds(from.at.d), to_in = m_Box.Holds(to.at.d);
    if (!ClipLine(from, to, &entry, &exit)) {
      m_bDrawing = false;
    } else {
      if (!from_in || !m_bDrawing)
        StartPiece(from_in ? from.at : entry, m_Along + (from_in ? 0 : Measure(from.at, entry)), !from_in);
      const V& end = to_in ? to.at : exit;
      Emit(end, TVPATH_LINE);
      pieces.Last().length += Measure(from_in ? from.at : entry, end);
      m_bDrawing = to_in;
    }
  }
  m_Along += to.measure;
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

// Counts the dashes a pattern draws along a stretch of a subpath, as a road draws them: every dash that reaches
// into the stretch (a stretch of no length: the dash it lies in), whole periods at a time and the rest found among
// the ends of the pattern's entries.
class DashCounter {
 public:
  // The pattern: an even count of entries, none negative, summing to more than 0. False when memory runs out.
  bool Set(const double* entries, int32_t count, Buffer<double>* ends) {
    ends->Clear();
    double at = 0;
    bool good = ends->Add(0);
    for (int32_t i = 0; i < count && good; ++i) {
      at += entries[i];
      good = ends->Add(at);
    }
    m_pEnds = ends;
    m_nDashes = count / 2;
    m_Period = at;
    return good;
  }
  // The dashes over `length` from `position` in the pattern.
  double Count(double position, double length) const {
    double a = std::fmod(position, m_Period);
    if (a < 0) a += m_Period;
    if (!(a >= 0 && a < m_Period)) a = 0;
    const bool point = !(length > 0);
    const double b = a + (point ? 0 : length);
    if (!std::isfinite(b)) return kUnlimited;
    const double periods = std::floor(b / m_Period);
    const double rest = b - periods * m_Period;
    // The dashes that start before the stretch ends, less those that end before it starts.
    return periods * m_nDashes + Below(rest, 0, point) - Below(a, 1, false);
  }

 private:
  // How many of the dashes of a period start (which = 0) or end (1) before v, or at it when `at` is set.
  int32_t Below(double v, int which, bool at) const {
    int32_t low = 0, high = m_nDashes;
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      const double e = (*m_pEnds)[2 * mid + which];
      if (e < v || (at && e == v))
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  }

  const Buffer<double>* m_pEnds = nullptr;
  int32_t m_nDashes = 0;
  double m_Period = 1;
};

// Draws the dashes of a stroke's pieces as pieces of their own: walks each piece's lines (its curves flattened)
// with the pattern from where the piece starts in it, a dash ending and starting where the pattern says. Gives
// up (false) past the most dashes the road draws.
class DashWalker {
 public:
  DashWalker(const Buffer<double>& entries, bool device, double most, Buffer<TV_PATHPOINT>* dashes)
      : m_Entries(entries), m_bDevice(device), m_Most(most), m_Dashes(*dashes) {}

  bool Piece(const Buffer<Out>& out, int32_t first, int32_t end, double period, double position) {
    PatternAt(m_Entries, period, position, &m_Entry, &m_Left);
    m_bOn = m_Entry % 2 == 0;
    if (m_bOn) Start(out[first].at.u);
    for (int32_t i = first + 1; i < end && m_bGood && m_Written <= m_Most; ++i) {
      if ((out[i].flag & TVPATH_MOVE) != TVPATH_BEZIER || i + 2 >= end) {
        Line(out[i - 1].at, out[i].at);
        continue;
      }
      Cubic c;
      c.u[0] = out[i - 1].at.u;
      c.d[0] = out[i - 1].at.d;
      for (int k = 1; k < 4; ++k) {
        c.u[k] = out[i + k - 1].at.u;
        c.d[k] = out[i + k - 1].at.d;
      }
      Flatten(c, 0);
      i += 2;
    }
    return m_bGood && m_Written <= m_Most;
  }
  // Whether memory held for every point written.
  bool Good() const { return m_bGood; }

 private:
  void Start(const P& p) {
    m_bGood = m_Dashes.Add(TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), TVPATH_MOVE}) && m_bGood;
    ++m_Written;
  }
  void To(const P& p) {
    m_bGood = m_Dashes.Add(TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), TVPATH_LINE}) && m_bGood;
  }
  void Line(const V& a, const V& b) {
    const double length = m_bDevice ? Dist(a.d, b.d) : Dist(a.u, b.u);
    double done = 0;
    while (m_bGood && length - done > m_Left && m_Written <= m_Most) {
      done += m_Left;
      const P at = Lerp(a.u, b.u, done / length);
      if (m_bOn)
        To(at);
      else
        Start(at);
      m_Entry = (m_Entry + 1) % m_Entries.Size();
      m_Left = m_Entries[m_Entry];
      m_bOn = !m_bOn;
    }
    m_Left -= length - done;
    if (m_bOn) To(b.u);
  }
  void Flatten(const Cubic& c, int depth) {
    if (depth >= kMaxLengthSplits || c.Flat()) {
      Line(V{c.u[0], c.d[0]}, V{c.u[3], c.d[3]});
      return;
    }
    Cubic first, second;
    c.Halves(&first, &second);
    Flatten(first, depth + 1);
    Flatten(second, depth + 1);
  }

  const Buffer<double>& m_Entries;
  bool m_bDevice;
  double m_Most;
  Buffer<TV_PATHPOINT>& m_Dashes;
  bool m_bGood = true;
  double m_Written = 0;
  int32_t m_Entry = 0;
  double m_Left = 0;
  bool m_bOn = false;
};

// How far back along its first line (as a share of that line) a piece is led in by the lead, in the pattern's
// measure; 0 where it cannot be (its first segment is no line of some length). On a road of whole numbers the lead
// grows by whole periods where that brings its start nearest a point of whole pixels, as far as the road's
// coordinates reach. *lead receives the lead as it is drawn.
double LeadBack(const Buffer<Out>& out, const Piece& piece, double period, bool device, bool whole, double room,
                double* lead) {
  const int32_t i = piece.first;
  if (i + 1 >= out.Size() || (out[i + 1].flag & TVPATH_MOVE) != TVPATH_LINE) return 0;
  const V& a = out[i].at;
  const V& b = out[i + 1].at;
  const double measured = device ? Dist(a.d, b.d) : Dist(a.u, b.u);
  if (!(Dist(a.u, b.u) > 0) || !(measured > 0)) return 0;
  double back = *lead / measured;
  if (whole) {
    const double grow = period / measured, reach_back = room / Dist(a.d, b.d);
    double best = 2;
    for (int k = 0; k < kLeadPeriods && *lead / measured + grow * k < reach_back; ++k) {
      const double t = *lead / measured + grow * k;
      const double miss = Miss(P{a.d.x - (b.d.x - a.d.x) * t, a.d.y - (b.d.y - a.d.y) * t});
      if (miss < best) {
        best = miss;
        back = t;
        if (miss < kNearWhole) break;
      }
    }
  }
  *lead = back * measured;
  return back;
}

// Whether every point of the path is a finite number within the bound, judged by the box of its points: the
// box's image under the matrix holds the image of every point. False where that image leaves the bound while the
// points may not (a turned or sheared matrix); *exact tells whether the answer is final.
bool WithinByBox(const CTV_PathData* path, const Affine& m, const Box& box, bool* exact) {
  const int32_t n = path->GetPointCount();
  const TV_PATHPOINT* points = path->GetPoints();
  *exact = true;
  if (n <= 0) return true;
  float left = points[0].m_PointX, right = left, top = points[0].m_PointY, bottom = top;
  // 0 times a finite number is 0, times one that is not finite not a number, and stays so.
  float finite_x = 0, finite_y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = points[i].m_PointX, y = points[i].m_PointY;
    finite_x *= x;
    finite_y *= y;
    left = left < x ? left : x;
    right = right > x ? right : x;
    top = top < y ? top : y;
    bottom = bottom > y ? bottom : y;
  }
  if (finite_x != 0 || finite_y != 0) return false;
  // The image of the box: each coordinate's least and most, term by term.
  auto range = [](double k, double low, double high, double* least, double* most) {
    *least += k < 0 ? k * high : k * low;
    *most += k < 0 ? k * low : k * high;
  };
  double x_least = m.e, x_most = m.e, y_least = m.f, y_most = m.f;
  range(m.a, left, right, &x_least, &x_most);
  range(m.c, top, bottom, &x_least, &x_most);
  range(m.b, left, right, &y_least, &y_most);
  range(m.d, top, bottom, &y_least, &y_most);
  if (x_least >= box.left && x_most <= box.right && y_least >= box.top && y_most <= box.bottom) return true;
  // Under a matrix that keeps or swaps the axes the image of the box is the box of the images.
  *exact = (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
  return false;
}

// Whether the path can go to the road as it is: every point a finite number within the bound and, for a dashed
// stroke, its dashes (each subpath from `start` in the pattern, where the road's pen starts it) no more than the
// road draws.
bool Unchanged(const TV_StageRequest& request, const Affine& m, const Box& box, const DashCounter* dasher,
               double pen_start) {
  const CTV_PathData* path = request.path;
  bool exact = true;
  const bool within = WithinByBox(path, m, box, &exact);
  if (!within && exact) return false;
  if (within && !dasher) return true;
  // Point by point: the dashes counted, or the points of a turned path judged one by one.
  const int32_t n = path->GetPointCount();
  const TV_PATHPOINT* points = path->GetPoints();
  const bool device = dasher && request.dashes->device;
  double dashes = 0, length = 0;
  P start = {0, 0}, last = {0, 0};
  for (int32_t i = 0; i < n; ++i) {
    const P u = {points[i].m_PointX, points[i].m_PointY};
    const P d = m.Apply(u);
    if (!within && !box.Holds(d)) return false;
    if (!dasher) continue;
    const P at = device ? d : u;
    if ((points[i].m_Flag & TVPATH_MOVE) == TVPATH_MOVE || i == 0) {
      if (i > 0) dashes += dasher->Count(pen_start, length);
      length = 0;
      start = at;
    } else {
      length += Dist(last, at);
      if (points[i].m_Flag & TVPATH_CLOSE) length += Dist(at, start);
    }
    last = at;
  }
  if (dasher && n > 0) dashes += dasher->Count(pen_start, length);
  return !dasher || dashes <= request.road->max_dashes;
}

}  // namespace

double TV_MatrixStretch(double a, double b, double c, double d) {
  const double sum = a * a + b * b + c * c + d * d;
  const double diff = a * a + b * b - c * c - d * d, cross = a * c + b * d;
  return std::sqrt((sum + std::sqrt(diff * diff + 4 * cross * cross)) / 2);
}

double TV_MatrixLeastStretch(const CTV_Matrix* m) {
  if (!m) return 1;
  const double most = TV_MatrixStretch(m);
  const double area = std::fabs(static_cast<double>(m->a) * m->d - static_cast<double>(m->b) * m->c);
  const double least = most > 0 && std::isfinite(most) ? area / most : 0;
  return std::isfinite(least) ? least : 0;
}

bool TV_MatrixStretchesAlike(const CTV_Matrix* m) {
  const double most = TV_MatrixStretch(m);
  return most > 0 && std::isfinite(most) && TV_MatrixLeastStretch(m) >= most * (1 - 1e-6);
}

namespace {

// TV_StrokeReach under a matrix of the stretch.
double StrokeReach(const CTV_GraphStateData& graph_state, double stretch) {
  double width = std::fabs(static_cast<double>(graph_state.m_LineWidth)) * stretch;
  if (!(width >= 1)) width = std::isnan(width) ? 0 : 1;
  // A hairline reaches no farther than its pixel, whatever its miter limit.
  const double miter = static_cast<double>(graph_state.m_MiterLimit);
  return width / 2 * (width > 1 && miter > 1.5 ? miter : 1.5);
}

}  // namespace

double TV_StrokeReach(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix) {
  return StrokeReach(graph_state, TV_MatrixStretch(matrix));
}

CTV_PathStage::CTV_PathStage() = default;

CTV_PathStage::~CTV_PathStage() {
  delete m_pWork;
  if (m_pOffsets) TV_Free(m_pOffsets, 0);
}

bool CTV_PathStage::Run(const TV_StageRequest& request) {
  m_pPath = request.path;
  m_pMatrix = request.matrix;
  m_bOffsets = false;
  m_bCut = false;
  const bool fill = request.stroke == nullptr;
  const CTV_PathStage* stroked = request.stroke_stage;
  if (fill && stroked && stroked->m_pPath == request.path && stroked->m_pMatrix == request.matrix) {
    m_bRoadDashes = false;
    return true;
  }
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

  // How far the matrix stretches a length: a stroke's reach and the length of its dashes on the device.
  const double stretch = fill ? 1 : TV_MatrixStretch(request.matrix);
  // The bound: the clip box widened by the stroke's reach and the margin, within the road's coordinates.
  const TV_RoadLimits& road = *request.road;
  double reach = kMargin;
  if (!fill) reach += StrokeReach(*request.stroke, stretch);
  const double limit = road.coordinate_limit;
  if (!(reach < limit)) reach = 2 * limit;
  // The clip box's sides are whole numbers: the bound's are too.
  reach = std::ceil(reach);
  const TV_RECT& clip = request.clip;
  Box box = {clip.left - reach, clip.top - reach, clip.right + reach, clip.bottom + reach};
  if (box.left < -limit || box.top < -limit || box.right > limit || box.bottom > limit) {
    auto within = [limit](double v) { return v < -limit ? -limit : (v > limit ? limit : v); };
    box = Box{within(box.left), within(box.top), within(box.right), within(box.bottom)};
  }

  // A dashed stroke is dashed by the road, unless its pen cannot: a pen wider than the road dashes, a pattern of
  // more entries than the road's pen takes, or one it refuses. It is then dashed here.
  const TV_RoadDashes none;
  const TV_RoadDashes& asked = request.dashes ? *request.dashes : none;
  Dasher dasher(asked);
  const bool dashed = !fill && request.dashes && dasher.Valid();
  const bool wide =
      dashed && !(std::fabs(static_cast<double>(request.stroke->m_LineWidth)) * stretch <= road.max_dashed_width);
  const double pen_entries = asked.pen_entries > 0 ? asked.pen_entries : asked.count;
  bool here = wide || (dashed && (asked.refused || !(pen_entries <= road.max_pattern_entries)));
  m_bRoadDashes = dashed;
  if (dashed && !m_pWork) m_pWork = new (std::nothrow) Work;
  if (dashed && !m_pWork) return false;
  // Where the road's pen starts each subpath in the pattern; a road that starts it at the pattern's start leads a
  // subpath in as far as the phase, which only a subpath cut at the bound can hide.
  const double period = dasher.Period();
  const double pen_start = asked.pen_phase ? asked.phase : 0;
  double phase_lead = dashed ? std::fmod(asked.phase - pen_start, period) : 0;
  if (phase_lead < 0) phase_lead += period;
  DashCounter counter;
  if (dashed && !counter.Set(asked.entries, asked.count, &m_pWork->ends)) return false;
  if (!here && !(phase_lead > 0) && Unchanged(request, m, box, dashed ? &counter : nullptr, pen_start)) return true;

  m_pPath = nullptr;
  if (!m_pWork) m_pWork = new (std::nothrow) Work;
  if (!m_pWork) return false;
  Work& work = *m_pWork;
  Stage stage(request, m, box, dashed, work);
  if (!stage.Read(request.path)) return false;
  m_bCut = stage.Cut();
  const Buffer<Out>& out = work.out;
  const Buffer<Piece>& pieces = work.pieces;

  // The road draws the dashes when they are not too many and each piece that needs it can be led in within its
  // coordinates, from outside the bound; otherwise they are drawn here. The dashes are counted as the road draws
  // them, lead-ins and all.
  const bool device = dashed && request.dashes->device;
  const bool lead = dashed && !request.dashes->offsets;
  const double room = limit - box.Extent();
  Buffer<double>& leads = work.leads;
  leads.Clear();
  if (dashed && !here && lead && !(period * (device ? 1 : stretch) < room)) here = true;
  if (dashed && !here) {
    double count = 0;
    for (int32_t k = 0; k < pieces.Size() && !here; ++k) {
      const Piece& piece = pieces[k];
      double lead_in = 0, back = 0;
      if (lead) {
        lead_in = std::fmod(piece.along + phase_lead, period);
        if (!std::isfinite(lead_in) || lead_in < 0) lead_in = 0;
        if (lead_in > 0) {
          back = LeadBack(out, piece, period, device, road.whole_numbers, room, &lead_in);
          here = !(back > 0) || !piece.entered;
        }
        if (!leads.Add(back)) return false;
      }
      count += counter.Count(lead ? pen_start : asked.phase + piece.along, lead_in + piece.length);
    }
    here = here || !(count <= road.max_dashes);
  }

  CTV_PathData& path = m_Staged;
  if (here) {
    // Each dash a piece of its own, the gaps that cannot show closed (a user length shows at most the matrix's
    // stretch times as long on the device); a stroke whose gaps are all closed is solid. When the dashes, counted
    // as they are drawn, would still be more than the road draws, they are drawn coarser: the pattern stretched by
    // the least power of two that makes them fit, the share of dash and gap along the stroke kept. However far it
    // is stretched, a piece may keep a dash: past one a piece, stretching stops.
    m_bRoadDashes = false;
    m_bCut = true;
    double shift = 0;
    work.dashes.Clear();
    bool solid = !dasher.Closed(kClosedGap / (device ? 1 : stretch), &work.entries, &shift);
    if (!solid) {
      const double budget = std::min(road.max_dashes, wide ? kMostWideDashes : kMostStagedDashes);
      DashCounter own;
      if (!own.Set(&work.entries[0], work.entries.Size(), &work.ends)) return false;
      const double start = request.dashes->phase - shift;
      // The dashes of the pattern stretched by the scale: those of the pattern over lengths as many times shorter.
      auto count_at = [&](double scale) {
        double count = 0;
        for (int32_t k = 0; k < pieces.Size(); ++k)
          count += own.Count(start + pieces[k].along / scale, pieces[k].length / scale);
        return count;
      };
      // A piece has at most as many dashes as a period has past those its length holds: the least scale that fits
      // lies at or above the one where the lengths alone hold that many more than the road draws.
      const double per_period = work.entries.Size() / 2;
      double total = 0;
      for (int32_t k = 0; k < pieces.Size(); ++k) total += pieces[k].length;
      double scale = 1;
      const double least = total / period * per_period / (budget + per_period * pieces.Size());
      if (least >= 2 && std::isfinite(least)) scale = std::exp2(std::floor(std::log2(least)));
      for (double count = count_at(scale); count > budget && count > pieces.Size() && period * scale < 1e300;
           count = count_at(scale)) {
        scale *= 2;
      }
      for (int32_t i = 0; i < work.entries.Size(); ++i) work.entries[i] *= scale;
      DashWalker walker(work.entries, device, budget + 3.0 * pieces.Size(), &work.dashes);
      for (int32_t k = 0; k < pieces.Size() && !solid; ++k) {
        const int32_t end = k + 1 < pieces.Size() ? pieces[k + 1].first : out.Size();
        solid = !walker.Piece(out, pieces[k].first, end, period * scale,
                              (request.dashes->phase - shift) * scale + pieces[k].along);
      }
      if (!walker.Good()) return false;
    }
    const int32_t count = solid ? out.Size() : work.dashes.Size();
    if (!path.SetPointCount(count)) return false;
    TV_PATHPOINT* points = path.GetPoints();
    for (int32_t i = 0; i < count; ++i) {
      points[i] = solid
                      ? TV_PATHPOINT{static_cast<float>(out[i].at.u.x), static_cast<float>(out[i].at.u.y), out[i].flag}
                      : work.dashes[i];
    }
    m_pPath = &m_Staged;
    return true;
  }

  // The staged points: user space for a stroke, device space for a fill cut at the bound (user space for one
  // that only lost subpaths); a piece led in starts with a line from outside the bound as long as the pattern
  // has run by there, less whole periods.
  if (!path.SetPointCount(out.Size() + (lead ? pieces.Size() : 0))) return false;
  TV_PATHPOINT* points = path.GetPoints();
  int32_t written = 0;
  auto add = [&](const P& p, int32_t flag) {
    points[written++] = TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), flag};
  };
  if (fill) {
    for (int32_t i = 0; i < out.Size(); ++i) add(m_bCut ? out[i].at.d : out[i].at.u, out[i].flag);
    if (m_bCut) m_pMatrix = nullptr;
  } else {
    if (dashed && !lead && m_bCut) {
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
    for (int32_t i = 0; i < out.Size(); ++i) {
      if (lead && next_piece < pieces.Size() && pieces[next_piece].first == i) {
        const double back = leads[next_piece++];
        if (back > 0) {
          // Back along the piece's first line.
          const V& a = out[i].at;
          const V& b = out[i + 1].at;
          add(P{a.u.x - (b.u.x - a.u.x) * back, a.u.y - (b.u.y - a.u.y) * back}, TVPATH_MOVE);
          add(a.u, TVPATH_LINE);
          continue;
        }
      }
      add(out[i].at.u, out[i].flag);
    }
  }
  path.TrimPoints(written);
  m_pPath = &m_Staged;
  return true;
}
