#include "tvge/ge/tv_path_clip.h"

#include <cstring>

#include "tvcrt/tv_basic_array.h"
#include "tvge/ge/tv_ps_path_walk.h"

namespace {

// Curves crossing the bound are split until each piece lies within it, beyond one of its sides, or within this
// many device pixels of its chord; at most this many times (enough to bring the largest float down to a pixel).
constexpr double kFlatness = 0.25;
constexpr int kMaxSplits = 160;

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
  if (!clipper.Finish()) return false;
  const CTV_ArrayTemplate<TV_PATHPOINT>& points = clipper.Points();
  if (!out->SetPointCount(points.GetSize())) return false;
  if (points.GetSize() > 0)
    std::memcpy(out->GetPoints(), points.GetData(), sizeof(TV_PATHPOINT) * static_cast<size_t>(points.GetSize()));
  return true;
}
