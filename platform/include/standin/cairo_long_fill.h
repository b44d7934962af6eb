// How the GDI and GDI+ stand-ins have a path filled where cairo would take too long or round it too coarsely.
//
// cairo's rasterisers keep a polygon's edges in order along each row they sample, and its aliased fills first cut
// the polygon where its edges cross: the time grows with how often the edges cross each other, so a polygon whose
// edges cross again and again (a zigzag, points strewn at random, a dense plot) takes time that grows with the
// square of its length. cairo also keeps its points in a fixed point of a 256th of a pixel, which moves edges
// closer together than that onto one another. So a path of more than kLongFillEdges points is filled here instead,
// row by row, from its points as the caller holds them:
// - aliased, as cairo fills it, so that a figure looks the same whatever its length: the points are taken in cairo's
//   fixed point as cairo takes them; an edge crosses the pixel rows whose centres lie from its top down to, not at,
//   its bottom, and is read a 256th of a pixel above the centres, rounded down to a 256th; a centre at or right of it
//   is right of it. A centre is filled where it is inside under the fill rule, and so is a single centre outside
//   between two inside (cairo runs a span on over a gap of a pixel). The rows are taken in bands of a few, edge by
//   edge: an edge that spans many more rows than columns is put into the column of pixel centres it has just passed
//   and moved only where it passes into another, and any other is stepped from row to row, so that an edge costs
//   about the columns or the rows it spans, whichever are fewer, and is read once a band;
// - anti-aliased, coverage is measured along sample rows as coverage_rows.h in the platform's sources sets out:
//   exactly along each row, from the points in double precision. A fill whose edges would cross more than
//   kLongFillSamples sample rows in all is sampled on fewer rows, at the finest level that stays within that bound,
//   so that its time stays bounded.
// The coverage is drawn through the context's source with cairo_mask, in bands of limited memory. A fill drawn on
// several contexts (the bands of a page) is taken once, its edges gathered and ordered once, and drawn on each; an
// anti-aliased one drawn on the band below the last, across the same columns, goes on from the rows it has come to.
#ifndef TV_STANDIN_CAIRO_LONG_FILL_H
#define TV_STANDIN_CAIRO_LONG_FILL_H

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace standin {

constexpr size_t kLongFillEdges = 4096;
constexpr double kLongFillSamples = 1.5e8;

// A path as its caller holds it, in double precision: figures of lines and Bézier curves, which a fill closes.
class LongPath {
 public:
  void MoveTo(double x, double y);
  // Without a current point, a line or a curve starts a figure at its first point, and after a closing at the
  // point the closed figure started at, as in cairo.
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void Close();
  // Makes room for this many points (and as many steps) at once.
  void Reserve(size_t points);
  size_t Points() const { return m_X.size(); }

  enum Op : uint8_t { kMove, kLine, kCurve, kClose };
  // The path's steps, and the points they use in order (one a move or line, three a curve, none a closing).
  const std::vector<uint8_t>& Ops() const { return m_Ops; }
  const std::vector<double>& X() const { return m_X; }
  const std::vector<double>& Y() const { return m_Y; }

 private:
  void Point(double x, double y);
  std::vector<uint8_t> m_Ops;
  std::vector<double> m_X;
  std::vector<double> m_Y;
  bool m_Current = false;
  bool m_Closed = false;  // the last step closed a figure
  double m_StartX = 0, m_StartY = 0;
};

// Makes a path on a context as a LongPath is made: what the stand-ins hand cairo where cairo draws a path itself.
struct CairoPathMaker {
  cairo_t* cr;
  void MoveTo(double x, double y) { cairo_move_to(cr, x, y); }
  void LineTo(double x, double y) { cairo_line_to(cr, x, y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
  }
  void Close() { cairo_close_path(cr); }
};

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

// Takes the path (in cr's user space) with cr's fill rule, anti-aliasing and tolerance into a long fill; null when
// cairo fills it itself: a path of at most kLongFillEdges points, or a path under a matrix other than
// a whole-pixel move, with an operator other than OVER, or on a context whose clip is wider or taller than an image
// of cairo's can be (a surface without bounds). cr's current path is not used. How finely an anti-aliased fill is
// sampled is chosen once, by the bound on its samples over the area it is drawn over in all (in cr's user space;
// cr's clip when null), however many contexts it is drawn on.
std::unique_ptr<CairoLongFill> TakeLongFill(cairo_t* cr, const LongPath& path, const cairo_rectangle_t* area = nullptr);

// Fills the current path of cr, made of `points` points, as cairo_fill does, by cr's fill rule, anti-aliasing,
// source and clip, and clears the path: as TakeLongFill takes it (from cairo's copy of the path, whose points cairo
// has already rounded), and otherwise by cairo itself.
void CairoFill(cairo_t* cr, size_t points);

// Tests only: the most points cairo fills itself (0 restores kLongFillEdges), and the most crossings
// of sample rows before fewer rows are sampled (0 restores kLongFillSamples).
void SetLongFillForTesting(size_t wholeEdges, double samples);

// Tests only: the level of sampling anti-aliased long fills take whatever their bound (coverage_rows.h in the
// platform's sources numbers them from 0, 15 rows a pixel row, to 6, one row in 16 pixel rows); -1 restores the
// choice by the bound.
void SetLongFillLevelForTesting(int level);

// Tests only: whether fills take the plain form that the faster one must match byte for byte: aliased, each edge's
// place on each row found by division; anti-aliased, each sample row's crossings sorted afresh.
void SetLongFillPlainForTesting(bool plain);

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LONG_FILL_H
