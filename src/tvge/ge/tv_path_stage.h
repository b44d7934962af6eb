// The stage between a path and the road that draws it: GDI, GDI+ or a PostScript interpreter. Each road takes
// coordinates only within a limit of its own and draws dashes one at a time; every driver hands its paths through
// this one stage, which gives the road a path that keeps within its limits and draws as the path would on a road
// without them:
// - a subpath with a point that is not a finite number is dropped, and the rest of the path drawn;
// - a path reaching beyond a bound around the clip box (the clip box widened by the stroke's reach and a margin,
//   within the road's coordinate limit) is clipped to the bound. A point put on the bound lies on the segment it
//   comes from to a small fraction of a pixel whatever that segment's ends: it is where the segment's line, taken
//   whole in user space, meets the side, the same point whichever way the segment runs (a fill's spike out beyond
//   the bound and back stays a spike, of no area). Curves crossing the bound are split there and flattened to
//   within a quarter pixel of the curve; curves within it stay curves;
// - a dashed stroke's pieces start in the phase the pattern has there: as an offset per subpath for a road whose
//   pen takes one, or led in by a stretch of line outside the bound for the others;
// - a dashed stroke the road cannot dash as asked is dashed here instead, each dash a subpath of its own, gaps
//   narrower than a sixteenth of a pixel closed: one whose dashes, counted as the road would draw them (per
//   subpath, from where the pattern starts there, lead-ins and all), are more than the road draws; one whose
//   pattern has more entries than the road's pen takes; one whose pen is wider than the road dashes; and, on a
//   road whose pen starts every subpath at the pattern's start, one with a phase whose subpaths start within the
//   bound, where no lead-in can hide. When the dashes drawn here would still be too many, they are drawn coarser:
//   the pattern stretched by the least power of two that makes them fit, its share of dash and gap kept.
// A fill cut at the bound comes out in device space; a stroke, and a fill that only lost subpaths, in user space, the
// matrix still mapping them, so that the road's pen keeps its shape.
#ifndef TVGE_GE_TV_PATH_STAGE_H
#define TVGE_GE_TV_PATH_STAGE_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_path.h"

// What a road takes, in device pixels (and dashes).
struct TV_RoadLimits {
  // The largest coordinate either way from 0.
  double coordinate_limit;
  // A wider stroke is drawn as wide as this, which covers any page; a miter join reaching farther than this (a
  // width times the miter limit) is bevelled; a dashed stroke wider than this is dashed by the stage.
  double max_stroke_width;
  double max_miter_length;
  double max_dashed_width;
  // The most dashes of one stroke, and the most entries of a pattern its pen takes.
  double max_dashes;
  double max_pattern_entries;
  // The road rounds coordinates to whole device pixels: a point the stage puts on a line is put where the line
  // passes nearest such a point, so that rounding leaves the line where it was.
  bool whole_numbers;
};

// GDI takes whole numbers, and a pen of at most 16 dash entries; GDI+ floats within a smaller range; an interpreter
// moves in fixed point at a resolution that may be many times the device's, and draws its dashes slowly.
extern const TV_RoadLimits kTVRoadGdi;
extern const TV_RoadLimits kTVRoadGdiplus;
extern const TV_RoadLimits kTVRoadPostScript;

// How a road dashes a stroke: the pattern as its pen repeats it, an even count of entries (dash, gap, dash, ...),
// none negative, summing to more than 0; lengths in device pixels or in user units.
struct TV_RoadDashes {
  const double* entries = nullptr;
  int32_t count = 0;
  // Where each subpath starts in the pattern.
  double phase = 0;
  bool device = false;
  // The road takes an offset of the pattern per subpath; otherwise a piece is led in.
  bool offsets = false;
  // Whether the road's pen starts each subpath at the phase; if not, at the pattern's start, and a piece is led in
  // as far as the phase too.
  bool pen_phase = true;
  // How many entries the road's pen is handed, where that is not `count`: an odd pattern that the pen repeats,
  // dashes and gaps swapping, is half as many.
  int32_t pen_entries = 0;
  // The road's pen cannot dash the stroke at all: the stage does.
  bool refused = false;
};

class CTV_PathStage;

struct TV_StageRequest {
  const CTV_PathData* path = nullptr;
  // User space to device pixels; null: none.
  const CTV_Matrix* matrix = nullptr;
  // The line state of a stroke as the road draws it; null for a fill.
  const CTV_GraphStateData* stroke = nullptr;
  // The road's dash pattern of a dashed stroke; null for a solid one.
  const TV_RoadDashes* dashes = nullptr;
  TV_RECT clip = {0, 0, 0, 0};
  const TV_RoadLimits* road = nullptr;
  // For a fill drawn with a stroke of the same path under the same matrix, the stage that has just staged the
  // stroke: a path the stroke takes as it is keeps within the road's limits for the fill too, and is not read
  // again.
  const CTV_PathStage* stroke_stage = nullptr;
};

// The most a matrix stretches a length: its largest singular value (1 for none).
double TV_MatrixStretch(double a, double b, double c, double d);
inline double TV_MatrixStretch(const CTV_Matrix* m) { return m ? TV_MatrixStretch(m->a, m->b, m->c, m->d) : 1; }
// The least a matrix stretches a length: its smallest singular value (1 for none; 0 for one that stretches no
// length or is not a number).
double TV_MatrixLeastStretch(const CTV_Matrix* m);
// Whether a matrix stretches every length alike (to a millionth), as one that only turns, mirrors and scales does.
bool TV_MatrixStretchesAlike(const CTV_Matrix* m);

// How far a stroke of the line state reaches from its path, in device pixels: half its width (at least half a
// pixel) times the miter limit or the reach of a square cap, whichever is more.
double TV_StrokeReach(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix);

class CTV_PathStage {
 public:
  CTV_PathStage();
  ~CTV_PathStage();
  CTV_PathStage(const CTV_PathStage&) = delete;
  CTV_PathStage& operator=(const CTV_PathStage&) = delete;

  // Brings the request's path within its road's limits. False when memory runs out (Path() is then null). A stage
  // keeps its buffers from one path to the next.
  bool Run(const TV_StageRequest& request);

  // The path the road draws and the matrix that maps it to the device: the request's own where it keeps within
  // the road's limits as it is, else the staged path.
  const CTV_PathData* Path() const { return m_pPath; }
  const CTV_Matrix* Matrix() const { return m_pMatrix; }
  bool Staged() const { return m_pPath == &m_Staged; }
  // Whether the staged path was cut at the bound or its dashes drawn in it: more than subpaths that are not numbers
  // dropped. A fill that only lost subpaths stays in user space, so that a fill and a stroke of one path that only
  // lost subpaths have the same staged path.
  bool Cut() const { return m_bCut; }
  // Whether the road draws the stroke with its dashes; false for a solid stroke, and for a dashed one drawn solid
  // (its dashes are pieces of the staged path, or too many to draw).
  bool RoadDashes() const { return m_bRoadDashes; }
  // For a road that takes offsets: the pattern's offset at the start of each subpath of the staged path (in the
  // pattern's units, from 0 to its period); null where each subpath starts at the pen's phase.
  const float* Offsets() const { return m_bOffsets ? m_pOffsets : nullptr; }

  // What staging works in, kept from one path to the next.
  struct Work;

 private:
  CTV_PathData m_Staged;
  Work* m_pWork = nullptr;
  const CTV_PathData* m_pPath = nullptr;
  const CTV_Matrix* m_pMatrix = nullptr;
  bool m_bRoadDashes = false;
  bool m_bOffsets = false;
  bool m_bCut = false;
  float* m_pOffsets = nullptr;
  int32_t m_nOffsetsRoom = 0;
};

#endif  // TVGE_GE_TV_PATH_STAGE_H
