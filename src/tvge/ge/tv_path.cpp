/*
 * Implements the path's point storage, its bounding boxes and its rectangle tests, plus the
 * copying of stroke state. Points sit in one block with room for m_AllocCount of them, of which
 * m_PointCount are in use; AllocPoints and FreePoints send every block through the path's
 * allocator, or the default memory manager when it has none. Growing with AllocPointCount keeps
 * the points, while SetPointCount drops them when it must reallocate. The stroked bounding box
 * walks the points, adding cap corners at subpath ends and join corners between segments through
 * the two helpers.
 */
#include "tvge/ge/tv_path.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps count * 12 bytes within 0x7FFFFFFF, so the uint32_t byte size in AllocPoints cannot
// overflow.
constexpr uint32_t kMaxPoints = 0x7FFFFFFFu / sizeof(TV_PATHPOINT);

inline bool SamePoint(const TV_PATHPOINT& p, const TV_PATHPOINT& q) {
  return p.m_PointX == q.m_PointX && p.m_PointY == q.m_PointY;
}

// The edge between two points runs along an axis.
inline bool AxisAligned(float x1, float y1, float x2, float y2) { return x1 == x2 || y1 == y2; }

// TVPATH_MOVE (6) has both the line and Bézier bits, so masking with it drops only the close bit:
// flags 2 and 3 pass, while 4 and 6 fail.
inline bool IsLinePoint(const TV_PATHPOINT& p) { return (p.m_Flag & TVPATH_MOVE) == TVPATH_LINE; }

// The corners of a square cap of half-width w at end point e of the segment from s.
void UpdateLineEndPoints(CTV_FloatRect& rect, const TV_PATHPOINT& s, const TV_PATHPOINT& e, float w) {
  const float sx = s.m_PointX, sy = s.m_PointY, ex = e.m_PointX, ey = e.m_PointY;
  // A zero-length segment has no direction, so both diagonal corners of a square of half-width w
  // around the point are added.
  if (sx == ex && sy == ey) {
    rect.UpdateRect(ex + w, ey + w);
    rect.UpdateRect(ex - w, ey - w);
    return;
  }
  if (sx == ex) {
    const float y = sy < ey ? ey + w : ey - w;
    rect.UpdateRect(ex + w, y);
    rect.UpdateRect(ex - w, y);
    return;
  }
  if (sy == ey) {
    const float x = sx < ex ? ex + w : ex - w;
    rect.UpdateRect(x, ey + w);
    rect.UpdateRect(x, ey - w);
    return;
  }
  // (mx, my) is e pushed w further along the segment, and (nx, ny) is w along its normal. For
  // example, s=(0,0), e=(3,4), w=5 gives len 5, m=(6,8), n=(4,3) and corners (2,11) and (10,5).
  const float dx = ex - sx;
  const float dy = ey - sy;
  const float len = std::sqrt(dx * dx + dy * dy);
  const float mx = ex + w * dx / len;
  const float my = ey + w * dy / len;
  const float nx = w * dy / len;
  const float ny = w * dx / len;
  rect.UpdateRect(mx - nx, my + ny);
  rect.UpdateRect(mx + nx, my - ny);
}

// The outer corner of the join at m between the legs s-m and m-e, at distance w from the centre lines.
void UpdateLineJoinPoints(CTV_FloatRect& rect, const TV_PATHPOINT& s, const TV_PATHPOINT& m, const TV_PATHPOINT& e,
                          float w) {
  // Legs whose x changes by less than this count as vertical, which keeps the slope divisions
  // below away from zero.
  const float limit = 0.05f;
  const float sx = s.m_PointX, sy = s.m_PointY, mx = m.m_PointX, my = m.m_PointY, ex = e.m_PointX,
              ey = e.m_PointY;
  float start_k = 0, start_c = 0, start_dc = 0;
  float end_k = 0, end_c = 0, end_dc = 0;
  const bool start_vertical = std::fabs(mx - sx) < limit;
  const bool end_vertical = std::fabs(ex - mx) < limit;
  if (!start_vertical) {
    start_k = (my - sy) / (mx - sx);
    start_c = my - start_k * mx;
    const float len = std::sqrt((mx - sx) * (mx - sx) + (my - sy) * (my - sy));
    // The vertical shift of a line parallel to the leg at distance w, that is w * sqrt(1 + k*k). A
    // leg from (0,0) to (1,1) with w=1 gives start_dc = sqrt(2).
    start_dc = std::fabs(w * len / (mx - sx));
  }
  if (!end_vertical) {
    end_k = (ey - my) / (ex - mx);
    // The end leg also passes through m, so its intercept is taken there.
    end_c = my - end_k * mx;
    const float len = std::sqrt((ex - mx) * (ex - mx) + (ey - my) * (ey - my));
    end_dc = std::fabs(w * len / (ex - mx));
  }
  if (start_vertical && end_vertical) {
    const float y = sy < my ? my + w : my - w;
    rect.UpdateRect(mx + w, y);
    rect.UpdateRect(mx - w, y);
    return;
  }
  if (start_vertical) {
    // The start leg is vertical, so the corner lies on x = sx ± w, on the side away from e; its y
    // comes from the end leg's offset line.
    const float x = sx <= ex ? sx - w : sx + w;
    const float y = end_k * x + end_c + (sy < end_k * sx + end_c ? end_dc : -end_dc);
    rect.UpdateRect(x, y);
    return;
  }
  if (end_vertical) {
    const float x = sx < ex ? ex + w : ex - w;
    const float y = start_k * x + start_c + (ey < start_k * ex + start_c ? start_dc : -start_dc);
    rect.UpdateRect(x, y);
    return;
  }
  // Legs with nearly equal slopes have no usable intersection. A leg that goes on the same way is
  // capped at e, and one that doubles back is capped at m.
  if (std::fabs(start_k - end_k) < limit) {
    const bool same_direction = (mx > sx && ex > mx) || (!(mx > sx) && !(ex > mx));
    if (same_direction)
      UpdateLineEndPoints(rect, m, e, w);
    else
      UpdateLineEndPoints(rect, s, m, w);
    return;
  }
  // Each leg's offset line is taken on the side away from the other leg's far point, which is the
  // outer side of the join.
  const float start_outside_c = ey < start_k * ex + start_c ? start_c + start_dc : start_c - start_dc;
  const float end_outside_c = sy < end_k * sx + end_c ? end_c + end_dc : end_c - end_dc;
  // Solves start_k*x + start_outside_c = end_k*x + end_outside_c, the point where the two outer
  // offset lines meet.
  const float x = (end_outside_c - start_outside_c) / (start_k - end_k);
  const float y = start_k * x + start_outside_c;
  rect.UpdateRect(x, y);
}

}  // namespace

CTV_PathData::CTV_PathData(ITV_Allocator* allocator)
    : m_PointCount(0), m_pPoints(nullptr), m_AllocCount(0), m_pAllocator(allocator) {}

CTV_PathData::CTV_PathData(const CTV_PathData& src)
    : m_PointCount(0), m_pPoints(nullptr), m_AllocCount(0), m_pAllocator(src.m_pAllocator) {
  // An empty source, or a failed allocation, leaves the copy empty with no block.
  if (src.m_PointCount <= 0) return;
  m_pPoints = AllocPoints(src.m_PointCount);
  if (!m_pPoints) return;
  m_PointCount = m_AllocCount = src.m_PointCount;
  std::memcpy(m_pPoints, src.m_pPoints, sizeof(TV_PATHPOINT) * static_cast<size_t>(m_PointCount));
}

CTV_PathData::~CTV_PathData() { FreePoints(m_pPoints); }

TV_PATHPOINT* CTV_PathData::AllocPoints(int32_t count) const {
  if (count <= 0 || static_cast<uint32_t>(count) > kMaxPoints) return nullptr;
  if (m_pAllocator) {
    return static_cast<TV_PATHPOINT*>(
        m_pAllocator->m_Alloc(m_pAllocator, static_cast<uint32_t>(count) * sizeof(TV_PATHPOINT)));
  }
  return static_cast<TV_PATHPOINT*>(TV_Alloc(static_cast<uint32_t>(count), sizeof(TV_PATHPOINT), 0));
}

void CTV_PathData::FreePoints(TV_PATHPOINT* points) const {
  if (!points) return;
  if (m_pAllocator)
    m_pAllocator->m_Free(m_pAllocator, points);
  else
    TV_Free(points, 0);
}

bool CTV_PathData::SetPointCount(int32_t n) {
  if (n < 0) return false;
  if (m_AllocCount >= n) {
    m_PointCount = n;
    return true;
  }
  // The old block is freed before the new one is allocated. On failure the path is left empty with
  // a null block rather than keeping its old points.
  FreePoints(m_pPoints);
  m_pPoints = AllocPoints(n);
  if (!m_pPoints) {
    m_PointCount = m_AllocCount = 0;
    return false;
  }
  m_PointCount = m_AllocCount = n;
  return true;
}

bool CTV_PathData::AllocPointCount(int32_t n) {
  // Shrinking never reallocates; the capacity only grows.
  if (m_AllocCount >= n) return true;
  // The new block is taken before the old one is freed, so a failed allocation leaves the path
  // untouched.
  TV_PATHPOINT* points = AllocPoints(n);
  if (!points) return false;
  if (m_PointCount > 0)
    std::memcpy(points, m_pPoints, sizeof(TV_PATHPOINT) * static_cast<size_t>(m_PointCount));
  FreePoints(m_pPoints);
  m_pPoints = points;
  m_AllocCount = n;
  return true;
}

bool CTV_PathData::AddPointCount(int32_t n) {
  // The sum is formed in 64 bits so that an overflow past INT32_MAX is caught instead of wrapping.
  const int64_t count = static_cast<int64_t>(m_PointCount) + n;
  if (n < 0 || count > INT32_MAX) return false;
  if (!AllocPointCount(static_cast<int32_t>(count))) return false;
  m_PointCount = static_cast<int32_t>(count);
  return true;
}

void CTV_PathData::TrimPoints(int32_t n) {
  if (n < 0) n = 0;
  if (m_PointCount > n) m_PointCount = n;
}

bool CTV_PathData::AppendRect(float x1, float y1, float x2, float y2) {
  // The offset is saved first, because AddPointCount can move m_pPoints and changes m_PointCount.
  const int32_t old_count = m_PointCount;
  if (!AddPointCount(5)) return false;
  TV_PATHPOINT* p = m_pPoints + old_count;
  p[0] = {x1, y1, TVPATH_MOVE};
  p[1] = {x1, y2, TVPATH_LINE};
  p[2] = {x2, y2, TVPATH_LINE};
  p[3] = {x2, y1, TVPATH_LINE};
  // The fifth point repeats the first with flags 3 (line and close), which is the five-point form
  // that IsRect accepts.
  p[4] = {x1, y1, TVPATH_LINE | TVPATH_CLOSE};
  return true;
}

CTV_FloatRect CTV_PathData::GetBoundingBox() const {
  CTV_FloatRect rect;
  if (m_PointCount <= 0) return rect;
  rect = CTV_FloatRect(m_pPoints[0].m_PointX, m_pPoints[0].m_PointY, m_pPoints[0].m_PointX, m_pPoints[0].m_PointY);
  for (int32_t i = 1; i < m_PointCount; ++i) rect.UpdateRect(m_pPoints[i].m_PointX, m_pPoints[i].m_PointY);
  return rect;
}

CTV_FloatRect CTV_PathData::GetBoundingBox(float line_width, float) const {
  // Inverted, so that the first update replaces it.
  CTV_FloatRect rect(100000.0f, 100000.0f, -100000.0f, -100000.0f);
  const int32_t count = m_PointCount;
  const TV_PATHPOINT* p = m_pPoints;
  for (int32_t i = 0; i < count; ++i) {
    // Only an exact move flag reaches here; a lone move with no following point uses itself as the
    // start, so UpdateLineEndPoints takes its zero-length branch.
    if (p[i].m_Flag == TVPATH_MOVE) {
      // A move without a following point is a lone point: capped all round.
      UpdateLineEndPoints(rect, i + 1 < count ? p[i + 1] : p[i], p[i], line_width);
      continue;
    }
    if (p[i].m_Flag == TVPATH_BEZIER) {
      if (i + 2 >= count) {
        // A Bézier segment cut short: its remaining points, capped at the last one.
        for (int32_t k = i; k < count; ++k) rect.UpdateRect(p[k].m_PointX, p[k].m_PointY);
        const int32_t last = count - 1;
        UpdateLineEndPoints(rect, last > 0 ? p[last - 1] : p[last], p[last], line_width);
        break;
      }
      // The two control points join the box as plain points. i then skips to the end point, which
      // the code below caps or joins with the second control point as prev.
      rect.UpdateRect(p[i].m_PointX, p[i].m_PointY);
      rect.UpdateRect(p[i + 1].m_PointX, p[i + 1].m_PointY);
      i += 2;
    }
    // A path that starts without a move has no previous point: its first point caps itself.
    const TV_PATHPOINT& prev = i > 0 ? p[i - 1] : p[i];
    // The last point of the path, or one followed by a move, ends its subpath and gets a cap; any
    // other point gets a join with the next.
    if (i == count - 1 || p[i + 1].m_Flag == TVPATH_MOVE)
      UpdateLineEndPoints(rect, prev, p[i], line_width);
    else
      UpdateLineJoinPoints(rect, prev, p[i], p[i + 1], line_width);
  }
  return rect;
}

void CTV_PathData::Transform(const CTV_Matrix* matrix) {
  if (!matrix) return;
  for (int32_t i = 0; i < m_PointCount; ++i) matrix->TransformPoint(m_pPoints[i].m_PointX, m_pPoints[i].m_PointY);
}

bool CTV_PathData::IsRect() const {
  const TV_PATHPOINT* p = m_pPoints;
  // Five points must come back to the start; four must mark the last point as closed.
  if (m_PointCount == 5) {
    if (!SamePoint(p[4], p[0])) return false;
  } else if (m_PointCount == 4) {
    if (!(p[3].m_Flag & TVPATH_CLOSE)) return false;
  } else {
    return false;
  }
  // Coinciding diagonal corners make a degenerate shape, not a rectangle.
  if (SamePoint(p[0], p[2]) || SamePoint(p[1], p[3])) return false;
  for (int32_t i = 1; i <= 3; ++i) {
    if (!IsLinePoint(p[i])) return false;
  }
  // The modulo adds the closing edge 3→0. For example, AppendRect(0, 0, 2, 1) gives (0,0) (0,1)
  // (2,1) (2,0) (0,0), and every edge passes.
  for (int32_t i = 0; i < 4; ++i) {
    const TV_PATHPOINT& a = p[i];
    const TV_PATHPOINT& b = p[(i + 1) % 4];
    if (!AxisAligned(a.m_PointX, a.m_PointY, b.m_PointX, b.m_PointY)) return false;
  }
  return true;
}

bool CTV_PathData::IsRect(const CTV_Matrix* matrix, CTV_FloatRect* rect) const {
  const TV_PATHPOINT* p = m_pPoints;
  if (!matrix) {
    if (!IsRect()) return false;
    if (rect) {
      *rect = CTV_FloatRect(p[0].m_PointX, p[0].m_PointY, p[2].m_PointX, p[2].m_PointY);
      rect->Normalize();
    }
    return true;
  }
  if (m_PointCount == 5) {
    if (!SamePoint(p[4], p[0])) return false;
  } else if (m_PointCount == 4) {
    if (!AxisAligned(p[3].m_PointX, p[3].m_PointY, p[0].m_PointX, p[0].m_PointY)) return false;
  } else {
    return false;
  }
  if (SamePoint(p[1], p[3])) return false;
  float x[5];
  float y[5];
  // Each transformed point is checked against the one before it. With five points, the edge back
  // to the start is covered by p[4].
  for (int32_t i = 0; i < m_PointCount; ++i) {
    x[i] = p[i].m_PointX;
    y[i] = p[i].m_PointY;
    matrix->TransformPoint(x[i], y[i]);
    if (i == 0) continue;
    if (!IsLinePoint(p[i])) return false;
    if (!AxisAligned(x[i], y[i], x[i - 1], y[i - 1])) return false;
  }
  if (rect) {
    *rect = CTV_FloatRect(x[0], y[0], x[2], y[2]);
    rect->Normalize();
  }
  return true;
}

CTV_GraphStateData::CTV_GraphStateData()
    : m_LineCap(0),
      m_DashCount(0),
      m_DashArray(nullptr),
      m_DashPhase(0),
      m_LineJoin(0),
      m_MiterLimit(10.0f),
      m_LineWidth(1.0f) {}

CTV_GraphStateData::~CTV_GraphStateData() {
  if (m_DashArray) TV_Free(m_DashArray, 0);
}

void CTV_GraphStateData::Copy(const CTV_GraphStateData& src) {
  // Without this guard, freeing our own dash array would also free the source's.
  if (&src == this) return;
  m_LineCap = src.m_LineCap;
  m_DashCount = src.m_DashCount;
  if (m_DashArray) TV_Free(m_DashArray, 0);
  m_DashArray = nullptr;
  m_DashPhase = src.m_DashPhase;
  m_LineJoin = src.m_LineJoin;
  m_MiterLimit = src.m_MiterLimit;
  m_LineWidth = src.m_LineWidth;
  if (m_DashCount > 0 && src.m_DashArray) {
    m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(m_DashCount), sizeof(float), 0));
    if (m_DashArray)
      std::memcpy(m_DashArray, src.m_DashArray, sizeof(float) * static_cast<size_t>(m_DashCount));
  }
  // Keeps the count at zero whenever there is no array, both when allocation fails and when the
  // source had no array.
  if (!m_DashArray) m_DashCount = 0;
}
