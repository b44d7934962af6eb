// Anti-aliased long strokes drawn as the union of their outline's pieces (stroke_outline.h), measured along sample
// rows (coverage_rows.h).
//
// Each piece is convex: it covers one stretch of each sample row it crosses, and a sample row's covered length is
// the length of the union of its stretches. The rows are taken in strips of 16 pixel rows, pieces in the order of
// the path. Now and then each strip's stretches are united, which keeps their memory bounded, and the strip's tiles
// of 16 x 16 pixels whose every sample row is covered wholly across them are marked full: a piece that lies within
// full tiles only, in a strip, cannot change it, and is left out of it. A strip begins with 15 sample rows a pixel
// row; where the pieces it takes cost more than its share of the stroke's bound, it drops to the next coarser level
// of sampling (whose rows lie among those it has), so that a stroke's time stays bounded however its segments fall.
// A piece the path makes again is taken once, while the band remembers as many as it may. What a strip draws
// depends on the path and its own rows alone, not on the band of the device it is drawn for (but that a piece a
// band could no longer remember counts again towards the strip's share, which may bring its next level sooner).
#ifndef TV_PLATFORM_WIN32_STROKE_UNION_H
#define TV_PLATFORM_WIN32_STROKE_UNION_H

#include <cairo.h>

#include "stroke_path.h"

namespace standin {
namespace stroke {

// The stretches of sample rows a stroke is measured on, summed over its strips, before its strips drop to coarser
// levels (each level may take half as much again as the one before).
constexpr double kUnionSamples = 3e7;

// The share of the bound each strip of a stroke takes when it covers `rows` rows of the device.
double StripBound(double rows, double samples);

// Draws the union of the stroke's outline over the area (on the path's device), band by band, cr's source painted
// through it; the path's device pixel (x, y) lies at (x - dx, y - dy) on cr. `bounds` holds all that the stroke
// can cover; `passOver` leaves out what lies within full tiles.
void DrawUnion(cairo_t* cr, const Path& path, const Pen& pen, const Box& bounds, Box area, double dx, double dy,
               double stripBound, bool passOver);

}  // namespace stroke
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_STROKE_UNION_H
