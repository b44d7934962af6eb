// How the path stage and the PostScript renderer read a path into segments, the same for every path they stage or
// write. A point of no kind stands for nothing (its numbers alone would be left on an interpreter's operand stack).
// A path that does not start with a move, or whose Bézier segment lacks points, gets a move or lines in their
// place, so that an interpreter never meets an operator without its current point or its operands. A figure (a
// move and the points up to the next move) with a point that is not a number, or infinite after the matrix, is
// left out rather than drawn to the origin.
#ifndef TVGE_GE_TV_PS_PATH_WALK_H
#define TVGE_GE_TV_PS_PATH_WALK_H

#include <cmath>
#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_path.h"

// Walks the path's points, transformed by the matrix when there is one, calling on the visitor: Figure() where a
// figure starts (at the path's start and at each move), Lose() when the figure begun last is to be left out,
// Move(xy), Line(xy, close) and Curve(xy, close), xy holding the segment's points (three for a curve) as x, y
// pairs.
template <class Visitor>
void TV_PSWalkPath(const CTV_PathData* path, const CTV_Matrix* matrix, Visitor& visitor) {
  const int32_t count = path->GetPointCount();
  const TV_PATHPOINT* points = path->GetPoints();
  bool figure_lost = false;
  bool has_current_point = false;
  visitor.Figure();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = points[i].m_Flag & TVPATH_MOVE;
    if (kind == 0) continue;
    if (kind == TVPATH_MOVE) {
      visitor.Figure();
      figure_lost = false;
    } else if (figure_lost) {
      continue;
    }
    // The segment's points: one, or three for a curve.
    const int32_t n = (kind == TVPATH_BEZIER && has_current_point && i + 2 < count) ? 3 : 1;
    float xy[6];
    bool finite = true;
    for (int32_t k = 0; k < n; ++k) {
      float x = points[i + k].m_PointX, y = points[i + k].m_PointY;
      if (matrix) matrix->TransformPoint(x, y);
      xy[k * 2] = x;
      xy[k * 2 + 1] = y;
      finite = finite && std::isfinite(x) && std::isfinite(y);
    }
    if (!finite) {
      visitor.Lose();
      figure_lost = true;
      has_current_point = false;
      continue;
    }
    if (kind == TVPATH_MOVE || !has_current_point) {
      visitor.Move(xy);
      has_current_point = true;
    } else if (n == 3) {
      visitor.Curve(xy, (points[i + 2].m_Flag & TVPATH_CLOSE) != 0);
      i += 2;
    } else {
      visitor.Line(xy, (points[i].m_Flag & TVPATH_CLOSE) != 0);
    }
  }
}

#endif  // TVGE_GE_TV_PS_PATH_WALK_H
