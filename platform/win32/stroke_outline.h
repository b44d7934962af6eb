// The outline of a stroke as convex pieces whose union is the stroke: each segment's band across the pen, ending
// flat at its points; a wedge at each join out to the join's edge (a miter, a bevel, or the pen's arc about the
// point); the caps of open figures and of dashes; a dot for a figure, or a dash, of no length. They are made in the
// pen's space, where the pen is round, as cairo makes them: curves flattened within the tolerance as cairo flattens
// them (their points joined by the pen's arc), dashes measured along the flattened path in the pen's space, the
// first and last dashes of a closed figure joined where both are on, round joins and caps drawn with the corners of
// cairo's pen polygon, and a miter kept or bevelled by cairo's rule. Turned all the same way, the pieces make an
// outline whose fill under the nonzero rule is their union (coverage_rows.h measures it).
#ifndef TV_PLATFORM_WIN32_STROKE_OUTLINE_H
#define TV_PLATFORM_WIN32_STROKE_OUTLINE_H

#include <cstddef>

#include "stroke_path.h"

namespace standin {
namespace stroke {

// Where the pieces go: each in device pixels, its corners in order around it.
class PieceSink {
 public:
  virtual void Piece(const Point* corners, size_t count) = 0;
  // Whether pieces that lie between device heights top and bottom can still change anything: the outline leaves
  // out those that cannot.
  virtual bool Wants(double top, double bottom) const {
    (void)top;
    (void)bottom;
    return true;
  }

 protected:
  ~PieceSink() = default;
};

// How far a piece reaches from the points of its segments, in device pixels: the pen's reach with a cap, and a
// little more.
double OutlineReach(const Pen& pen);

// Hands the pieces of the stroke that can reach device rows [top, bottom), in the order of the path, to the sink.
void MakeOutline(const Path& path, const Pen& pen, double top, double bottom, PieceSink* sink);

}  // namespace stroke
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_STROKE_OUTLINE_H
