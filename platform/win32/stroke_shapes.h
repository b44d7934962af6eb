// Aliased long strokes drawn by cairo in pieces whose union is the stroke (standin/cairo_long_stroke.h):
// - A long figure is cut at a segment that both pieces draw, so that each join lies whole within one piece; the
//   pieces end flat there, within that shared segment. Where the line has round or square caps, the figure's own
//   first and last caps are drawn on their own, by a short stretch of it stroked under a clip that keeps its cap
//   alone (with the segments near it, which the stroke has anyway).
// - A dashed figure is cut where a gap of its dashes lies on a point between segments (the pieces then touch in
//   the gap), or, when its dashes end flat, at a shared segment; each piece starts its dashes where the figure
//   has come to. Dashed figures with curves, and closed dashed figures whose dashes run through their first point,
//   are not cut.
// - Short figures go together into pieces of their own, as they are.
// A dashed stroke of an opaque colour is drawn piece after piece in place. Otherwise the coverage of the pieces is
// gathered first on a mask, where it gathers as a union exactly, in bands of limited memory, and the colour drawn
// through it once, so that a translucent colour is laid once. An undashed stroke is gathered so too, and where the
// band it is gathered on is covered already, the segments that would fall on covered tiles alone are left out of
// their pieces.
#ifndef TV_PLATFORM_WIN32_STROKE_SHAPES_H
#define TV_PLATFORM_WIN32_STROKE_SHAPES_H

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stroke_path.h"

namespace standin {
namespace stroke {

// One stroke call: whole figures as they are, or a run of one figure's segments.
struct Piece {
  uint32_t figure;
  uint32_t figures;  // whole figures from `figure` on; 0 for a run
  uint32_t from;     // a run: its first segment in the figure's sequence, and how many it takes (going round a
  uint32_t count;    // closed figure past its end)
  bool flat;         // a run ending flat rather than with the pen's caps
  double dashOffset;
  // A run drawn for its cap alone: only the side of the line through `edge` where (p - edge) . normal <= 0 is kept.
  bool capOnly;
  Point edge;
  Point normal;
  Box box;  // what it can cover
};


// Cuts the stroke into pieces of about `pieceSegments` segments each.
void CutIntoPieces(const Path& path, const Pen& pen, size_t pieceSegments, std::vector<Piece>* pieces);

// Draws the pieces over the area (on the path's device, where cr draws), the path's device pixel (x, y) lying at
// (x - dx, y - dy) on cr; `passOver` leaves out of undashed runs what would fall on covered tiles alone.
void DrawPieces(cairo_t* cr, const Pen& pen, const Path& path, const std::vector<Piece>& pieces, const Box& area,
                double dx, double dy, bool passOver);

}  // namespace stroke
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_STROKE_SHAPES_H
