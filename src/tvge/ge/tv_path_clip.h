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

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_ps_textbuf.h"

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

// A dash pattern as a stroke is dashed with: its entries (dash, gap, dash, ...), their sum and the phase.
struct TV_DashPattern {
  CTV_ArrayTemplate<double> entries;
  double period = 0;
  double phase = 0;
};

// Writes a stroke's path in user space clipped to a bound in device space, each piece starting where the path
// enters the bound, as PostScript text into a buffer or as path points; without either it only measures the length
// it would write. The dashes are the
// interpreter's (each piece led in by a stretch outside the bound that brings the pattern into phase), or, given
// a pattern to dash with here, written as pieces of their own for a solid stroke.
class CTV_ClippedStroke {
 public:
  enum class Dashes { kInterpreter, kHere };

  CTV_ClippedStroke(const CTV_Matrix* matrix, const TV_ClipBound& bound, const TV_DashPattern& pattern, Dashes dashes,
                    CTV_PSTextBuf* buf, int32_t tail_room, CTV_ArrayTemplate<TV_PATHPOINT>* points = nullptr)
      : m_pMatrix(matrix),
        m_Bound(bound),
        m_Pattern(pattern),
        m_Dashes(dashes),
        m_pBuf(buf),
        m_TailRoom(tail_room),
        m_pPoints(points) {}

  void AddPath(const CTV_PathData* path);
  // The segments of the path, as TV_PSWalkPath reads it.
  void Figure();
  void Lose();
  void Move(const float* xy);
  void Line(const float* xy, bool close);
  void Curve(const float* xy, bool close);
  // The length written, in user units, and whether the bound cut anything off.
  double Written() const { return m_Written; }
  bool Clipped() const { return m_Clipped; }
  // Whether every point written to the points could be kept.
  bool Good() const { return m_bGood; }

 private:
  TV_ClipPoint Device(const TV_ClipPoint& p) const {
    if (!m_pMatrix) return p;
    const CTV_Matrix& m = *m_pMatrix;
    return TV_ClipPoint{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }
  void Cut() {
    m_Cut = true;
    m_Clipped = true;
  }
  void MoveTo(const TV_ClipPoint& p);
  void LineTo(const TV_ClipPoint& q);
  void CurveTo(const TV_ClipPoint c[4], int splits);
  void Close();
  // A piece starts at p, its length from the start of its subpath, in the direction (dx, dy).
  void StartPiece(const TV_ClipPoint& p, double along, double dx, double dy);
  // Draws on from the current point to p, the segment being the given length.
  void DrawLine(const TV_ClipPoint& p, double length);
  void DrawCurve(const TV_ClipPoint c[4], double length);
  // The curve's length in user units, and its flattening (drawn with DrawLine).
  double CurveLength(const TV_ClipPoint c[4], int depth = 0) const;
  void FlattenCurve(const TV_ClipPoint c[4], int depth);
  void Write(const TV_ClipPoint& p, const char* op);
  void WriteCurve(const TV_ClipPoint c[4]);
  void AddPoint(const TV_ClipPoint& p, int32_t flag) {
    m_bGood = m_pPoints->Add(TV_PATHPOINT{static_cast<float>(p.x), static_cast<float>(p.y), flag}) && m_bGood;
  }

  // Dashing here: the pattern's state at a length along a subpath, and the dashes of a stretch of line.
  void StartDashes(double along);

  const CTV_Matrix* m_pMatrix;
  TV_ClipBound m_Bound;
  const TV_DashPattern& m_Pattern;
  Dashes m_Dashes;
  CTV_PSTextBuf* m_pBuf;
  int32_t m_TailRoom;
  CTV_ArrayTemplate<TV_PATHPOINT>* m_pPoints;
  bool m_bGood = true;
  double m_Written = 0;
  bool m_Clipped = false;
  // Where the current figure began in the text, and the length written before it: a figure that is lost is taken
  // back.
  CTV_PSTextBuf::Mark m_Figure = {0, 0, 0};
  int m_FigurePoints = 0;
  double m_FigureWritten = 0;

  // The subpath: its start, the current point (user space) and its length from the start; whether the written
  // path is at the current point, and whether the subpath was cut by the bound.
  TV_ClipPoint m_Start = {0, 0};
  TV_ClipPoint m_Current = {0, 0};
  double m_Along = 0;
  bool m_Drawing = false;
  bool m_Cut = false;

  // Dashing here: where the written pen is, the pattern entry, what is left of it, and whether it is a dash.
  TV_ClipPoint m_Pen = {0, 0};
  int m_Entry = 0;
  double m_Left = 0;
  bool m_On = false;
};

// A dashed stroke's path clipped to the bound into out (emptied first): each piece starts where the path enters
// the bound, led in by a stretch outside it as long as the pattern (of that period, in the path's units) has run
// by there less whole periods, so that a road that starts the pattern afresh at each subpath dashes it in phase.
// False when out cannot hold it.
bool TV_ClipDashedStrokeToBound(const CTV_PathData* path, const CTV_Matrix* matrix, const TV_ClipBound& bound,
                                double period, CTV_PathData* out);

#endif  // TVGE_GE_TV_PATH_CLIP_H
