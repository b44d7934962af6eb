// How the GDI and GDI+ stand-ins have cairo stroke a path of very many segments.
//
// cairo builds a stroke's outline whole and rasterises it whole: the time grows with how often the outline's edges
// cross each other, so a path whose segments cross the same pixels again and again (a zigzag across a page) takes
// time that grows with the square of its length. Such a path is stroked in pieces of a few segments each, whose
// union is the stroke of the whole:
// - A long figure is cut at a segment that both pieces draw, so that each join lies whole within one piece; the
//   pieces end flat there, within that shared segment. Where the line has round or square caps, the figure's own
//   first and last caps are drawn on their own, by a short stretch of it stroked under a clip that keeps its cap
//   alone (with the segments near it, which the stroke has anyway).
// - A dashed figure is cut where a gap of its dashes lies on a point between segments (the pieces then touch in
//   the gap), or, when its dashes end flat, at a shared segment; each piece starts its dashes where the figure
//   has come to. Dashed figures with curves, and closed dashed figures whose dashes run through their first point,
//   are not cut.
// - Short figures go together into pieces of their own, as they are.
// - An anti-aliased stroke's long figure is cut instead at a point within a line segment, away from its joins (and
//   in a gap of its dashes): one piece ends flat there and the next starts flat there.
// Each pixel then takes the union of what the pieces cover. An aliased dashed stroke of an opaque colour is drawn
// piece after piece in place. An aliased undashed one is gathered as below, and where the band it is gathered on is
// covered already, the segments that would fall on covered tiles alone are left out of their pieces. Otherwise the
// coverage of the pieces is gathered first, in bands of limited memory, and the colour drawn through it once, so that a
// translucent colour is laid once: aliased coverage gathers as a union exactly; anti-aliased coverage adds up,
// saturating, which is the coverage of the whole where pieces meet at a cut (their flat ends share the pixels there)
// and more than it only where edges of pieces far apart along the path cross within one pixel; a cap drawn on its own
// raises the pixels to its own coverage.
#ifndef TV_STANDIN_CAIRO_LONG_STROKE_H
#define TV_STANDIN_CAIRO_LONG_STROKE_H

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace standin {

// A stroke of many segments, cut into pieces once and drawn on any number of contexts, each of which shows its own
// part of the device (a band of a page).
class CairoLongStroke {
 public:
  struct Plan;
  explicit CairoLongStroke(std::unique_ptr<Plan> plan);
  ~CairoLongStroke();
  CairoLongStroke(const CairoLongStroke&) = delete;
  CairoLongStroke& operator=(const CairoLongStroke&) = delete;

  // Strokes on cr, which holds the source, the clip and the line state of the context the stroke was taken from,
  // the path's device pixel (x, y) lying at (x - dx, y - dy) on cr; clears cr's path.
  void Stroke(cairo_t* cr, double dx, double dy) const;

 private:
  std::unique_ptr<Plan> m_Plan;
};

// Takes the current path of cr (in device pixels) with cr's line state into a stroke in pieces, and clears the
// path; null when cairo strokes it whole in a bounded time (the path is then left as it is): when it has few
// segments, or when few of them can meet one another (a plot, a walk).
std::unique_ptr<CairoLongStroke> TakeLongStroke(cairo_t* cr);

// Strokes the current path of cr as CairoStroke does (standin/cairo_stroke.h), in pieces when it is long, and
// clears the path.
void CairoStrokeInPieces(cairo_t* cr);

// Tests only: the most segments stroked in one call, longer paths then being stroked in pieces however few of
// their segments meet, and the segments a piece of a longer path holds; 0 for either restores its default.
void SetStrokePiecesForTesting(size_t wholeSegments, size_t pieceSegments);

// Tests only: whether the coverage of a stroke drawn by its outline passes over what lies within pixels covered
// wholly already (the default), or sums all of it.
void SetFullTilesPassedOverForTesting(bool passedOver);

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LONG_STROKE_H
