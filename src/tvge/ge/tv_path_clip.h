// Paths brought within a bound in device space before they reach a drawing road that cannot take far coordinates
// (GDI's integers, GDI+'s floats, an interpreter's fixed point). A road that brought each far coordinate in on its
// own would turn a line toward a corner of its range; clipped here, everything that can show on the page keeps its
// place and direction. The bound lies well outside the clip box: the clip box widened by the stroke's reach and a
// margin, so that the edges a clip adds along the bound never show.
//
// The clipped path stays in the space of the path it comes from (the matrix still maps it to the device), each
// point being where the original segment meets the bound: the parameter along a segment is the same in both
// spaces.
#ifndef TVGE_GE_TV_PATH_CLIP_H
#define TVGE_GE_TV_PATH_CLIP_H

#include <cmath>

#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_path.h"

struct TV_ClipPoint {
  double x, y;
};

inline TV_ClipPoint TV_ClipLerp(const TV_ClipPoint& a, const TV_ClipPoint& b, double t) {
  return TV_ClipPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
inline double TV_ClipDistance(const TV_ClipPoint& a, const TV_ClipPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A box in device space; its sides belong to it.
struct TV_ClipBound {
  double left, top, right, bottom;
  bool Holds(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool Holds(const TV_ClipPoint& p) const { return Holds(p.x, p.y); }
};

// The clip box widened by the reach on every side, kept within -limit..limit.
TV_ClipBound TV_ClipBoundAround(const TV_RECT& clip, double reach, double limit);

// How far a stroke of the line state reaches from its path in device pixels: half its width (at least a pixel),
// times the miter limit or the reach of a square cap, whichever is more.
double TV_StrokeReach(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix);

// The part [t0, t1] of the segment from a to b that lies in the box; false when none does.
bool TV_ClipSegment(const TV_ClipBound& box, const TV_ClipPoint& a, const TV_ClipPoint& b, double* t0, double* t1);

// A Bézier segment's two halves.
void TV_SplitCurve(const TV_ClipPoint c[4], TV_ClipPoint left[4], TV_ClipPoint right[4]);

// Whether the path, transformed by the matrix (null: none), has a point beyond the bound, all its points being
// finite. A path with a point that is not a finite number is left to the road's own handling of such points. One
// comparison per point for a path within the bound.
bool TV_PathLeavesBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound);

// The path clipped to the bound into out (emptied first). For a fill each subpath is a polygon, clipped as one:
// the filled area within the bound is the same under either fill rule. For a solid stroke an open subpath is
// clipped as a line and a closed one as a polygon; the stretches outside the bound become edges along it. Curves
// within the bound stay curves; those crossing it are split there and flattened. False when out cannot hold it.
bool TV_ClipPathToBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound, bool fill,
                        CTV_PathData* out);

#endif  // TVGE_GE_TV_PATH_CLIP_H
