// How the GDI and GDI+ stand-ins have a path of very many points filled.
//
// cairo's rasterisers keep a polygon's edges in order along each row they sample, and its aliased fills first cut
// the polygon where its edges cross: the time grows with how often the edges cross each other, so a polygon whose
// edges cross again and again (a zigzag, points strewn at random, a dense plot) takes time that grows with the
// square of its length. A path of more points than kLongFillEdges is filled here instead, row by row, sampling as
// cairo samples, with the fill rule taken at each sample point:
// - aliased, a pixel is filled when its centre is inside, the points being taken in cairo's fixed point (a 256th of
//   a pixel) as cairo takes them. The rows are taken in bands of a few, edge by edge: an edge that spans many more
//   rows than columns is put into the column of pixel centres it has just passed and moved only where it passes
//   into another, and any other is stepped from row to row, so that an edge costs about the columns or the rows it
//   spans, whichever are fewer, and is read once a band. This is cairo's picture but for pixels whose centre an edge
//   passes through or within a 256th of, and pixels where edges cross, which cairo may take the other way;
// - anti-aliased, each pixel is sampled on 15 rows at their centres, along each of which the covered length is
//   measured to a 256th of a pixel, as cairo samples rows where edges begin, end or cross; where cairo measures a
//   row's coverage as the area under the edges instead, a pixel an edge crosses may differ by up to one sample
//   row's share (17 of 255 levels). A fill whose edges cross the sample rows more than kLongFillSamples times in
//   all is sampled on fewer rows of each pixel (5, 3 or 1, each weighing 3, 5 or 15 rows), and beyond that on a
//   grid of points as the aliased fills are (4 x 5, 4 x 3, 2 x 3, 2 x 1 or 1 point a pixel), so that its time stays
//   bounded.
// The coverage is drawn through the context's source with cairo_mask, in bands of limited memory. A fill drawn on
// several contexts (the bands of a page) is taken once, its edges gathered and ordered once, and drawn on each.
#ifndef TV_STANDIN_CAIRO_LONG_FILL_H
#define TV_STANDIN_CAIRO_LONG_FILL_H

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace standin {

constexpr size_t kLongFillEdges = 4096;
constexpr double kLongFillSamples = 1e8;

// A fill of many edges, taken once and drawn on any number of contexts, each of which shows its own part of the
// device (a band of a page).
class CairoLongFill {
 public:
  struct Plan;
  explicit CairoLongFill(std::unique_ptr<Plan> plan);
  ~CairoLongFill();
  CairoLongFill(const CairoLongFill&) = delete;
  CairoLongFill& operator=(const CairoLongFill&) = delete;

  // Fills on cr, which holds the source and the clip, with the rule and anti-aliasing of the context the fill was
  // taken from; the taken context's pixel (x, y) lies at (x - dx, y - dy) on cr, whose user space is its device
  // space moved by whole pixels. Clears cr's path.
  void Fill(cairo_t* cr, int dx, int dy) const;

 private:
  std::unique_ptr<Plan> m_Plan;
};

// Takes the current path of cr, made of `points` points, with cr's fill rule and anti-aliasing, into a long fill,
// and clears the path; null when cairo fills it itself (the path is then left as it is): a path of at most
// kLongFillEdges points, or one under a matrix other than a whole-pixel move or with an operator other than OVER.
// How finely an anti-aliased fill is sampled is chosen once, by the bound on its samples over the area it is drawn
// over in all (in cr's user space; cr's clip when null), however many contexts it is drawn on.
std::unique_ptr<CairoLongFill> TakeLongFill(cairo_t* cr, size_t points, const cairo_rectangle_t* area = nullptr);

// Fills the current path of cr, made of `points` points, as cairo_fill does, by cr's fill rule, anti-aliasing,
// source and clip, and clears the path. A path of at most kLongFillEdges points, or one under a matrix other than a
// whole-pixel move or with an operator other than OVER, is filled by cairo itself.
void CairoFill(cairo_t* cr, size_t points);

// Tests only: the most points cairo fills itself (0 restores kLongFillEdges), and the most crossings of sample rows
// before fewer rows are sampled (0 restores kLongFillSamples).
void SetLongFillForTesting(size_t wholeEdges, double samples);

// Tests only: whether fills sampled on a grid find each edge's place on each sample row by division, the plain
// form that the faster one must match byte for byte.
void SetLongFillPlainForTesting(bool plain);

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LONG_FILL_H
