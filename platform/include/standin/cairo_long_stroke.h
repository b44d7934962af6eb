// How the GDI and GDI+ stand-ins have a path of very many segments stroked.
//
// cairo builds a stroke's outline whole and rasterises it whole: the time grows with how often the outline's edges
// cross each other, so a path whose segments cross the same pixels again and again (a zigzag across a page) takes
// time that grows with the square of its length. A path whose segments meet few others (a plot, a walk) is still
// stroked by cairo in one call; any other long path is stroked here, each pixel taking the union of what the stroke
// covers:
// - anti-aliased, the stroke's outline is made as convex pieces (the segments' bands, the joins' wedges, the caps,
//   the dashes, the curves flattened) and their union measured along sample rows, in double precision: the only
//   error is the sampling's, as the platform's coverage_rows.h states it (a pixel within one sample row's share of
//   its exact coverage, 17 of 255 levels on 15 rows). A stroke that would take too long so is sampled on fewer rows
//   where it costs most, and what lies within pixels covered wholly already is left out;
// - aliased, cairo strokes it in pieces of a few segments each, cut where the pieces' union is the stroke of the
//   whole, and gathers their coverage as a union (the platform's stroke_shapes.h).
#ifndef TV_STANDIN_CAIRO_LONG_STROKE_H
#define TV_STANDIN_CAIRO_LONG_STROKE_H

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace standin {

// A stroke of many segments, taken once and drawn on any number of contexts, each of which shows its own part of
// the device (a band of a page).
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

// Takes the current path of cr (in device pixels) with cr's line state into a long stroke, and clears the path;
// null when cairo strokes it whole in a bounded time (the path is then left as it is): when it has few segments, or
// when few of them can meet one another (a plot, a walk). How an anti-aliased stroke shares its bound among its
// rows is chosen once, over the area it is drawn over in all (on cr's device; cr's clip when null), however many
// contexts it is drawn on; nothing is drawn beyond that area. Drawn on contexts that each show a part of it (the
// bands of a page), the stroke's coverage over the whole area is made once, where it is small enough to keep, and
// each part painted from it.
std::unique_ptr<CairoLongStroke> TakeLongStroke(cairo_t* cr, const cairo_rectangle_t* area = nullptr);

// Strokes the current path of cr as CairoStroke does (standin/cairo_stroke.h), by the long stroke when it is long,
// and clears the path.
void CairoStrokeInPieces(cairo_t* cr);

// Tests only: the most segments stroked in one call, longer paths then being stroked by the long stroke however
// few of their segments meet, and the segments an aliased piece of a longer path holds; 0 for either restores its
// default.
void SetStrokePiecesForTesting(size_t wholeSegments, size_t pieceSegments);

// Tests only: whether the long stroke passes over what lies within pixels covered wholly already (the default),
// or draws all of it.
void SetFullTilesPassedOverForTesting(bool passedOver);

// Tests only: the most stretches of sample rows an anti-aliased long stroke is measured on (0 restores the
// default).
void SetStrokeSamplesForTesting(double samples);

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LONG_STROKE_H
