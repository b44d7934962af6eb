#include "tvge/ge/tv_path_clip.h"

#include <cstring>

#include "tvcrt/tv_basic_array.h"
#include "tvge/ge/tv_ps_path_walk.h"

namespace {

// Curves crossing the bound are split until each piece lies within it, beyond one of its sides, or within this
// many device pixels of its chord; at most this many times (enough to bring the largest float down to a pixel).
constexpr double kFlatness = 0.25;
constexpr int kMaxSplits = 160;
// A clipped stroke's curves are split this many times at most where they cross the bound, and flattened this many
// times at most where their length is measured.
constexpr int kMaxStrokeSplits = 24;
constexpr int kMaxFlattening = 10;

TV_ClipPoint Device(const CTV_Matrix* m, double x, double y) {
  if (!m) return TV_ClipPoint{x, y};
  return TV_ClipPoint{m->a * x + m->c * y + m->e, m->b * x + m->d * y + m->f};
}

// A point of a subpath, in the path's space and the device's; a curve to it keeps its two control points.
struct Vertex {
  TV_ClipPoint user, device;
  TV_ClipPoint control_user[2], control_device[2];
  bool curve;
};

// One side of the bound: the half plane of points with (x or y) >= or <= the side.
struct Side {
  bool y;
  bool low;
  double at;
  bool Inside(const TV_ClipPoint& p) const {
    const double v = y ? p.y : p.x;
    return low ? v >= at : v <= at;
  }
};

// The path holding the points.
bool SetPoints(const CTV_ArrayTemplate<TV_PATHPOINT>& points, CTV_PathData* out) {
  if (!out->SetPointCount(points.GetSize())) return false;
  if (points.GetSize() > 0)
    std::memcpy(out->GetPoints(), points.GetData(), sizeof(TV_PATHPOINT) * static_cast<size_t>(points.GetSize()));
  return true;
}

// Clips subpaths one at a time, keeping its buffers from one to the next.
class Clipper {
 public:
  Clipper(const CTV_Matrix* matrix, const TV_ClipBound& bound, bool fill)
      : m_pMatrix(matrix), m_Bound(bound), m_bFill(fill) {}

  // The segments of the path, as TV_PSWalkPath reads it.
  void Figure() { Flush(false); }
  void Lose() { m_Input.RemoveAll(); }
  void Move(const float* xy) {
    Flush(false);
    AddVertex(xy[0], xy[1]);
  }
  void Line(const float* xy, bool close) {
    Restart();
    AddVertex(xy[0], xy[1]);
    if (close) Flush(true);
  }
  void Curve(const float* xy, bool close) {
    Restart();
    const Vertex& from = m_Input[m_Input.GetSize() - 1];
    TV_ClipPoint user[4] = {from.user, {xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
    TV_ClipPoint device[4] = {from.device, Device(m_pMatrix, xy[0], xy[1]), Device(m_pMatrix, xy[2], xy[3]),
                              Device(m_pMatrix, xy[4], xy[5])};
    AddCurve(user, device, 0);
    if (close) Flush(true);
  }
  bool Finish() {
    Flush(false);
    return m_bGood;
  }
  const CTV_ArrayTemplate<TV_PATHPOINT>& Points() const { return m_Output; }

 private:
  void Add(CTV_ArrayTemplate<Vertex>& to, const Vertex& v) { m_bGood = to.Add(v) && m_bGood; }
  void AddVertex(double x, double y) {
    Vertex v = {};
    v.user = TV_ClipPoint{x, y};
    v.device = Device(m_pMatrix, x, y);
    Add(m_Input, v);
  }
  // A segment after a close starts from the closed subpath's start.
  void Restart() {
    if (m_Input.GetSize() == 0) Add(m_Input, m_Start);
  }
  void AddCurve(const TV_ClipPoint user[4], const TV_ClipPoint device[4], int splits);
  void ClipSide(const Side& side, bool closed);
  void Flush(bool closed);
  void Emit(const TV_ClipPoint& p, int32_t flag) {
    m_bGood = m_Output.Add(TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), flag}) && m_bGood;
  }

  const CTV_Matrix* m_pMatrix;
  TV_ClipBound m_Bound;
  bool m_bFill;
  bool m_bGood = true;
  // The subpath being read, and a buffer for each side's clipping.
  CTV_ArrayTemplate<Vertex> m_Input;
  CTV_ArrayTemplate<Vertex> m_Clipped;
  Vertex m_Start = {};
  CTV_ArrayTemplate<TV_PATHPOINT> m_Output;
};

void Clipper::AddCurve(const TV_ClipPoint user[4], const TV_ClipPoint device[4], int splits) {
  bool inside = true, left = true, right = true, above = true, below = true;
  for (int k = 0; k < 4; ++k) {
    const TV_ClipPoint& p = device[k];
    inside = inside && m_Bound.Holds(p);
    left = left && p.x < m_Bound.left;
    right = right && p.x > m_Bound.right;
    above = above && p.y < m_Bound.top;
    below = below && p.y > m_Bound.bottom;
  }
  Vertex v = {};
  v.user = user[3];
  v.device = device[3];
  if (inside) {
    // Its control points hold the curve within the bound.
    v.curve = true;
    v.control_user[0] = user[1];
    v.control_user[1] = user[2];
    v.control_device[0] = device[1];
    v.control_device[1] = device[2];
    Add(m_Input, v);
    return;
  }
  const double chord = TV_ClipDistance(device[0], device[3]);
  const double hull =
      TV_ClipDistance(device[0], device[1]) + TV_ClipDistance(device[1], device[2]) + TV_ClipDistance(device[2], device[3]);
  // A curve wholly beyond one side and its chord enclose nothing within the bound; nor do a flat one and its chord
  // anything that shows.
  if (left || right || above || below || splits >= kMaxSplits || hull - chord <= kFlatness) {
    Add(m_Input, v);
    return;
  }
  TV_ClipPoint user_first[4], user_second[4], device_first[4], device_second[4];
  TV_SplitCurve(user, user_first, user_second);
  TV_SplitCurve(device, device_first, device_second);
  AddCurve(user_first, device_first, splits + 1);
  AddCurve(user_second, device_second, splits + 1);
}

// One side's pass over the subpath (from m_Input to m_Clipped): points beyond the side are left out, and where
// the subpath crosses the side a point is put on it, so that a stretch beyond the side becomes an edge along it.
// A closed subpath takes its closing edge into account; an open one has none.
void Clipper::ClipSide(const Side& side, bool closed) {
  m_Clipped.RemoveAll();
  const int n = m_Input.GetSize();
  if (n == 0) return;
  // Where the segment between a point inside the side and one beyond it meets the side, measured from the one
  // inside (a far point would leave nothing of the near one's digits).
  auto cross = [&](const Vertex& inside, const Vertex& beyond) {
    const double from = side.y ? inside.device.y : inside.device.x, to = side.y ? beyond.device.y : beyond.device.x;
    const double t = (side.at - from) / (to - from);
    Vertex v = {};
    v.user = TV_ClipLerp(inside.user, beyond.user, t);
    v.device = TV_ClipLerp(inside.device, beyond.device, t);
    (side.y ? v.device.y : v.device.x) = side.at;
    Add(m_Clipped, v);
  };
  int first = 0;
  Vertex prev = m_Input[n - 1];
  if (!closed) {
    prev = m_Input[0];
    if (side.Inside(prev.device)) Add(m_Clipped, prev);
    first = 1;
  }
  bool prev_inside = side.Inside(prev.device);
  for (int i = first; i < n; ++i) {
    const Vertex& v = m_Input[i];
    const bool inside = side.Inside(v.device);
    if (inside) {
      if (!prev_inside) cross(v, prev);
      Add(m_Clipped, v);
    } else if (prev_inside) {
      cross(prev, v);
    }
    prev = v;
    prev_inside = inside;
  }
}

void Clipper::Flush(bool closed) {
  const int n = m_Input.GetSize();
  if (n == 0) return;
  m_Start = m_Input[0];
  const bool polygon = closed || m_bFill;
  bool within = true;
  for (int i = 0; i < n && within; ++i) within = m_Bound.Holds(m_Input[i].device);
  if (!within) {
    const Side sides[4] = {{false, true, m_Bound.left},
                           {false, false, m_Bound.right},
                           {true, true, m_Bound.top},
                           {true, false, m_Bound.bottom}};
    for (const Side& side : sides) {
      ClipSide(side, polygon);
      // Each pass reads what the one before left.
      m_Input.RemoveAll();
      for (int i = 0; i < m_Clipped.GetSize(); ++i) Add(m_Input, m_Clipped[i]);
    }
  }
  const int count = m_Input.GetSize();
  // A subpath wholly outside the bound shows nothing; a lone point within it is kept as it was.
  if (count > 0 && (within || count > 1)) {
    Emit(m_Input[0].user, TVPATH_MOVE);
    for (int i = 1; i < count; ++i) {
      const Vertex& v = m_Input[i];
      if (v.curve) {
        Emit(v.control_user[0], TVPATH_BEZIER);
        Emit(v.control_user[1], TVPATH_BEZIER);
        Emit(v.user, TVPATH_BEZIER);
      } else {
        Emit(v.user, TVPATH_LINE);
      }
    }
    if (closed && count > 1) {
      TV_PATHPOINT& last = m_Output[m_Output.GetSize() - 1];
      last.m_Flag |= TVPATH_CLOSE;
    }
  }
  m_Input.RemoveAll();
}

}  // namespace

void CTV_ClippedStroke::AddPath(const CTV_PathData* path) { TV_PSWalkPath(path, nullptr, *this); }

void CTV_ClippedStroke::Figure() {
  if (m_pBuf) m_Figure = m_pBuf->GetMark();
  if (m_pPoints) m_FigurePoints = m_pPoints->GetSize();
  m_FigureWritten = m_Written;
}

void CTV_ClippedStroke::Lose() {
  if (m_pBuf) m_pBuf->CutBack(m_Figure);
  if (m_pPoints) m_pPoints->SetSize(m_FigurePoints);
  m_Written = m_FigureWritten;
  m_Drawing = false;
}

void CTV_ClippedStroke::Move(const float* xy) { MoveTo(TV_ClipPoint{xy[0], xy[1]}); }

void CTV_ClippedStroke::Line(const float* xy, bool close) {
  LineTo(TV_ClipPoint{xy[0], xy[1]});
  if (close) Close();
}

void CTV_ClippedStroke::Curve(const float* xy, bool close) {
  const TV_ClipPoint curve[4] = {m_Current, {xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
  CurveTo(curve, 0);
  if (close) Close();
}

void CTV_ClippedStroke::MoveTo(const TV_ClipPoint& p) {
  m_Start = m_Current = p;
  m_Along = 0;
  m_Cut = false;
  m_Drawing = m_Bound.Holds(Device(p));
  if (m_Drawing) StartPiece(p, 0, 0, 0);
}

void CTV_ClippedStroke::LineTo(const TV_ClipPoint& q) {
  const double length = TV_ClipDistance(m_Current, q);
  double t0, t1;
  if (!TV_ClipSegment(m_Bound, Device(m_Current), Device(q), &t0, &t1)) {
    m_Drawing = false;
    Cut();
  } else {
    // Where the segment enters and leaves the bound, measured from its end nearer to them: from a far point a
    // parameter near 1 would leave nothing of the near end's digits.
    const bool near_end = t0 > 0.5;
    double s0 = 0, s1 = 0;
    if (near_end) TV_ClipSegment(m_Bound, Device(q), Device(m_Current), &s0, &s1);
    if (!m_Drawing || t0 > 0) {
      if (t0 > 0) Cut();
      const TV_ClipPoint entry = near_end ? TV_ClipLerp(q, m_Current, s1) : TV_ClipLerp(m_Current, q, t0);
      StartPiece(entry, m_Along + t0 * length, q.x - m_Current.x, q.y - m_Current.y);
    }
    const TV_ClipPoint exit =
        t1 >= 1 ? q : (near_end ? TV_ClipLerp(q, m_Current, s0) : TV_ClipLerp(m_Current, q, t1));
    DrawLine(exit, (t1 - t0) * length);
    m_Drawing = t1 >= 1;
    if (!m_Drawing) Cut();
  }
  m_Along += length;
  m_Current = q;
}

void CTV_ClippedStroke::CurveTo(const TV_ClipPoint c[4], int splits) {
  const TV_ClipPoint d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  bool inside = true, left = true, right = true, above = true, below = true;
  for (const TV_ClipPoint& p : d) {
    inside = inside && m_Bound.Holds(p);
    left = left && p.x < m_Bound.left;
    right = right && p.x > m_Bound.right;
    above = above && p.y < m_Bound.top;
    below = below && p.y > m_Bound.bottom;
  }
  if (inside) {
    // A curve within the bound stays a curve (its control points hold it).
    if (!m_Drawing) StartPiece(c[0], m_Along, c[1].x - c[0].x, c[1].y - c[0].y);
    const double length = CurveLength(c);
    DrawCurve(c, length);
    m_Drawing = true;
    m_Along += length;
  } else if (left || right || above || below) {
    // So is a curve wholly beyond one side.
    m_Drawing = false;
    Cut();
    m_Along += CurveLength(c);
  } else if (splits < kMaxStrokeSplits) {
    TV_ClipPoint first[4], second[4];
    TV_SplitCurve(c, first, second);
    CurveTo(first, splits + 1);
    CurveTo(second, splits + 1);
  } else {
    LineTo(c[3]);
  }
  m_Current = c[3];
}

void CTV_ClippedStroke::Close() {
  if (!m_Cut && m_Drawing && m_Dashes == Dashes::kInterpreter) {
    // A figure within the bound is closed as it was; the subpath that follows starts again at its start.
    if (m_pBuf) *m_pBuf << "h ";
    if (m_pPoints && m_pPoints->GetSize() > 0) (*m_pPoints)[m_pPoints->GetSize() - 1].m_Flag |= TVPATH_CLOSE;
    m_Written += TV_ClipDistance(m_Current, m_Start);
  } else {
    LineTo(m_Start);
    m_Drawing = false;
  }
  m_Current = m_Start;
  m_Along = 0;
  m_Cut = false;
}

void CTV_ClippedStroke::StartPiece(const TV_ClipPoint& p, double along, double dx, double dy) {
  if (m_Dashes == Dashes::kHere) {
    m_Pen = p;
    StartDashes(along);
    if (m_On) Write(p, "m");
    return;
  }
  // The interpreter starts the pattern afresh at each subpath: a stretch of line as long as the pattern has run
  // by here (less whole periods), from outside the bound along the line's way in, brings it into phase.
  const double lead = along > 0 && m_Pattern.period > 0 ? std::fmod(along, m_Pattern.period) : 0;
  const double norm = std::hypot(dx, dy);
  if (lead > 0 && norm > 0) {
    Write(TV_ClipPoint{p.x - dx / norm * lead, p.y - dy / norm * lead}, "m");
    Write(p, "l");
    return;
  }
  Write(p, "m");
}

void CTV_ClippedStroke::DrawLine(const TV_ClipPoint& p, double length) {
  m_Written += length;
  if (m_Dashes == Dashes::kInterpreter) {
    Write(p, "l");
    return;
  }
  // Along the line, the pattern's entries end one after another; each dash is a subpath of its own.
  const TV_ClipPoint from = m_Pen;
  double done = 0;
  while (length - done > m_Left) {
    done += m_Left;
    const TV_ClipPoint at = TV_ClipLerp(from, p, done / length);
    Write(at, m_On ? "l" : "m");
    m_Entry = (m_Entry + 1) % m_Pattern.entries.GetSize();
    m_Left = m_Pattern.entries[m_Entry];
    m_On = m_Entry % 2 == 0;
  }
  m_Left -= length - done;
  if (m_On) Write(p, "l");
  m_Pen = p;
}

void CTV_ClippedStroke::DrawCurve(const TV_ClipPoint c[4], double length) {
  if (m_Dashes == Dashes::kInterpreter) {
    WriteCurve(c);
    m_Written += length;
    return;
  }
  FlattenCurve(c, 0);
}

double CTV_ClippedStroke::CurveLength(const TV_ClipPoint c[4], int depth) const {
  const TV_ClipPoint d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  const double chord = TV_ClipDistance(d[0], d[3]);
  const double hull = TV_ClipDistance(d[0], d[1]) + TV_ClipDistance(d[1], d[2]) + TV_ClipDistance(d[2], d[3]);
  if (depth >= kMaxFlattening || hull - chord <= kFlatness)
    return (TV_ClipDistance(c[0], c[3]) + TV_ClipDistance(c[0], c[1]) + TV_ClipDistance(c[1], c[2]) + TV_ClipDistance(c[2], c[3])) / 2;
  TV_ClipPoint first[4], second[4];
  TV_SplitCurve(c, first, second);
  return CurveLength(first, depth + 1) + CurveLength(second, depth + 1);
}

void CTV_ClippedStroke::FlattenCurve(const TV_ClipPoint c[4], int depth) {
  const TV_ClipPoint d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  const double chord = TV_ClipDistance(d[0], d[3]);
  const double hull = TV_ClipDistance(d[0], d[1]) + TV_ClipDistance(d[1], d[2]) + TV_ClipDistance(d[2], d[3]);
  if (depth >= kMaxFlattening || hull - chord <= kFlatness) {
    DrawLine(c[3], TV_ClipDistance(c[0], c[3]));
    return;
  }
  TV_ClipPoint first[4], second[4];
  TV_SplitCurve(c, first, second);
  FlattenCurve(first, depth + 1);
  FlattenCurve(second, depth + 1);
}

void CTV_ClippedStroke::StartDashes(double along) {
  const int count = m_Pattern.entries.GetSize();
  double at = std::fmod(m_Pattern.phase + along, m_Pattern.period);
  if (at < 0) at += m_Pattern.period;
  m_Entry = 0;
  while (m_Entry < count - 1 && at >= m_Pattern.entries[m_Entry]) at -= m_Pattern.entries[m_Entry++];
  m_Left = m_Pattern.entries[m_Entry] - at;
  m_On = m_Entry % 2 == 0;
}

void CTV_ClippedStroke::Write(const TV_ClipPoint& p, const char* op) {
  if (m_pPoints) AddPoint(p, op[0] == 'm' ? TVPATH_MOVE : TVPATH_LINE);
  if (!m_pBuf) return;
  const int32_t segment = m_pBuf->GetSize();
  *m_pBuf << static_cast<float>(p.x) << " " << static_cast<float>(p.y) << " " << op << " ";
  m_pBuf->FitLine(segment, m_TailRoom);
}

void CTV_ClippedStroke::WriteCurve(const TV_ClipPoint c[4]) {
  if (m_pPoints) {
    for (int k = 1; k < 4; ++k) AddPoint(c[k], TVPATH_BEZIER);
  }
  if (!m_pBuf) return;
  const int32_t segment = m_pBuf->GetSize();
  for (int k = 1; k < 4; ++k)
    *m_pBuf << static_cast<float>(c[k].x) << " " << static_cast<float>(c[k].y) << (k < 3 ? " " : "");
  // A curve ends its line.
  m_pBuf->FitLine(segment, 4);
  *m_pBuf << " c\n";
}

TV_ClipBound TV_ClipBoundAround(const TV_RECT& clip, double reach, double limit) {
  auto within = [limit](double v) { return v < -limit ? -limit : (v > limit ? limit : v); };
  // A reach that is not a number reaches as far as the limit.
  if (!(reach < limit)) reach = 2 * limit;
  return TV_ClipBound{within(clip.left - reach), within(clip.top - reach), within(clip.right + reach),
                      within(clip.bottom + reach)};
}

double TV_StrokeReach(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix) {
  double stretch = 1;
  if (matrix) {
    stretch = std::fmax(std::hypot(matrix->a, matrix->b), std::hypot(matrix->c, matrix->d));
  }
  double width = std::fabs(static_cast<double>(graph_state.m_LineWidth)) * stretch;
  if (!(width >= 1)) width = std::isnan(width) ? 0 : 1;
  return width / 2 * std::fmax(static_cast<double>(graph_state.m_MiterLimit), 1.5);
}

bool TV_ClipSegment(const TV_ClipBound& box, const TV_ClipPoint& a, const TV_ClipPoint& b, double* t0, double* t1) {
  double low = 0, high = 1;
  // Each side keeps the parameters t where p * t <= q.
  auto side = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > high) return false;
      if (r > low) low = r;
    } else {
      if (r < low) return false;
      if (r < high) high = r;
    }
    return true;
  };
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (!side(-dx, a.x - box.left) || !side(dx, box.right - a.x) || !side(-dy, a.y - box.top) ||
      !side(dy, box.bottom - a.y))
    return false;
  *t0 = low;
  *t1 = high;
  return true;
}

void TV_SplitCurve(const TV_ClipPoint c[4], TV_ClipPoint left[4], TV_ClipPoint right[4]) {
  const TV_ClipPoint ab = TV_ClipLerp(c[0], c[1], 0.5), bc = TV_ClipLerp(c[1], c[2], 0.5),
                     cd = TV_ClipLerp(c[2], c[3], 0.5);
  const TV_ClipPoint abc = TV_ClipLerp(ab, bc, 0.5), bcd = TV_ClipLerp(bc, cd, 0.5), mid = TV_ClipLerp(abc, bcd, 0.5);
  left[0] = c[0];
  left[1] = ab;
  left[2] = abc;
  left[3] = mid;
  right[0] = mid;
  right[1] = bcd;
  right[2] = cd;
  right[3] = c[3];
}

bool TV_PathLeavesBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound) {
  const int32_t n = path->GetPointCount();
  const TV_PATHPOINT* points = path->GetPoints();
  int32_t i = 0;
  if (matrix) {
    for (; i < n; ++i) {
      const TV_ClipPoint p = Device(matrix, points[i].m_PointX, points[i].m_PointY);
      if (!bound.Holds(p)) break;
    }
  } else {
    for (; i < n; ++i) {
      if (!bound.Holds(points[i].m_PointX, points[i].m_PointY)) break;
    }
  }
  if (i == n) return false;
  for (; i < n; ++i) {
    const TV_ClipPoint p = Device(matrix, points[i].m_PointX, points[i].m_PointY);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

bool TV_ClipPathToBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound, bool fill,
                        CTV_PathData* out) {
  Clipper clipper(matrix, bound, fill);
  TV_PSWalkPath(path, nullptr, clipper);
  return clipper.Finish() && SetPoints(clipper.Points(), out);
}

bool TV_ClipDashedStrokeToBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound,
                                double period, CTV_PathData* out) {
  TV_DashPattern pattern;
  pattern.period = period;
  CTV_ArrayTemplate<TV_PATHPOINT> points;
  CTV_ClippedStroke stroke(matrix, bound, pattern, CTV_ClippedStroke::Dashes::kInterpreter, nullptr, 0, &points);
  stroke.AddPath(path);
  return stroke.Good() && SetPoints(points, out);
}
