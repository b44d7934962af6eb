// How the GDI and GDI+ stand-ins have a path of very many edges filled.
//
// cairo's rasterisers keep a polygon's edges in order along each row they sample, and its aliased fills first cut
// the polygon where its edges cross: the time grows with how often the edges cross each other, so a polygon whose
// edges cross again and again (a zigzag, points strewn at random, a dense plot) takes time that grows with the
// square of its length. A path of more edges than kLongFillEdges is filled here instead, in bands of rows, each
// row costing its edges and its pixels: the edges' crossings with a row are put into the pixels they fall in, and
// the fill rule is taken at each sample point, as cairo samples:
// - aliased, a pixel is filled when its centre is inside, the points and edges being taken in cairo's fixed point
//   (a 256th of a pixel), as cairo takes them: the same pixels as cairo's fill wherever edges do not cross within
//   a pixel (where cairo, having cut them at their crossing, may draw the pixel either way);
// - anti-aliased, each pixel is sampled on 15 rows at their centres, along each of which the covered length is
//   measured to a 256th of a pixel, and the coverage is the covered share of the 15 rows, as cairo samples rows
//   where edges begin, end or cross; where cairo measures a row's coverage as the area under the edges instead,
//   a pixel an edge crosses may differ by up to one sample row's share (17 of 255 levels). A fill whose edges
//   cross the sample rows more than kLongFillSamples times in all is sampled on fewer rows of each pixel (5, 3 or
//   1, each weighing 3, 5 or 15 rows), so that its time stays bounded.
// Coverage is then drawn through the context's source with cairo_mask, as cairo_fill draws its own.
#ifndef TV_STANDIN_CAIRO_LONG_FILL_H
#define TV_STANDIN_CAIRO_LONG_FILL_H

#include <cairo.h>

#include <cstddef>

namespace standin {

constexpr size_t kLongFillEdges = 4096;
constexpr double kLongFillSamples = 1e8;

// Fills the current path of cr as cairo_fill does, by cr's fill rule, anti-aliasing, source and clip, and clears
// the path. A path of at most kLongFillEdges edges, or one under a matrix other than a whole-pixel move or with an
// operator other than OVER, is filled by cairo itself.
void CairoFill(cairo_t* cr);

// Tests only: the most edges cairo fills itself (0 restores kLongFillEdges), and the most crossings of sample rows
// before fewer rows are sampled (0 restores kLongFillSamples).
void SetLongFillForTesting(size_t wholeEdges, double samples);

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LONG_FILL_H
