// Anti-aliased coverage made from what sample rows cover: the one place where the long fills and the long strokes
// (standin/cairo_long_fill.h, standin/cairo_long_stroke.h) make the coverage they draw.
//
// A drawing is sampled along rows. A pixel row holds 15, 5 or 1 of them, at the centres of equal shares of it; where
// that would cost too much, one pixel row in 2, 4, 8 or 16 holds one, at its centre. Each level's rows lie among the
// rows of the level before it, so that a drawing may drop to a coarser level part way through. Along each sample row
// the stretches the drawing covers are measured exactly, in double precision, wherever its edges lie and however
// close together. A pixel's coverage is the length covered within it averaged over its sample rows; between sample
// rows one or more pixel rows apart, a pixel takes the coverage of the sample rows above and below it, each weighed
// by how near it lies. The only error is the sampling's: where the length a figure covers within a pixel changes
// other than linearly from one height to the next (at an edge that is far from upright, at a corner), the pixel may
// differ from its exact coverage by up to the share of one sample row (17 of 255 levels on 15 rows); where rows are
// pixel rows apart, by more, and only there.
#ifndef TV_PLATFORM_WIN32_COVERAGE_ROWS_H
#define TV_PLATFORM_WIN32_COVERAGE_ROWS_H

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {
namespace coverage {

// The levels of sampling, finest first: rows within a pixel row, then pixel rows a row.
constexpr int kLevels = 7;
// Pixel rows are taken in strips of this many; a strip holds whole groups of pixel rows at every level.
constexpr int kStripRows = 16;

struct Level {
  int perPixel;  // sample rows within a pixel row; 0 where `every` pixel rows hold one
  int every;     // pixel rows a sample row, where perPixel is 0
};
Level LevelOf(int level);

// Sample rows a pixel row costs at the level, on average.
double RowsPerPixelRow(int level);

// The sample rows of a strip of kStripRows pixel rows at the level.
int StripRowsAt(int level);

// The sample rows of a level, numbered over the whole device from row 0 at the top of pixel row 0. A drawing asks
// which rows an edge crosses only through FirstAtOrBelow, so that two edges that meet at a point share no row and
// leave none out between them, however the heights round.
struct Rows {
  explicit Rows(int level) : level(LevelOf(level)) {}
  Level level;
  // The height of sample row j.
  double Height(int64_t j) const {
    if (level.perPixel) return (double(j) + 0.5) / level.perPixel;
    return double(j) * level.every + level.every - 0.5;
  }
  // The first sample row at or below height y (which is at most some 2^50 pixels from 0).
  int64_t FirstAtOrBelow(double y) const {
    y = std::clamp(y, -1e15, 1e15);
    if (level.perPixel) return static_cast<int64_t>(std::ceil(y * level.perPixel - 0.5));
    return static_cast<int64_t>(std::ceil((y + 0.5) / level.every)) - 1;
  }
  // At a level of rows within pixel rows, the first of pixel row r's; at a level of pixel rows a row, the row at
  // pixel row r, which holds one.
  int64_t OfPixelRow(int64_t r) const;
  // The row of the level before that a row of this one lies on.
  int64_t Finer(int64_t j) const;
};

// Where the covered lengths of a pixel row come from: at a level of rows within pixel rows, its own sample rows; at
// a level of pixel rows a row, the sample rows at pixel rows `above` and `below` (which may be the same), the pixel
// row lying `towardsBelow` of the way from the one to the other.
struct Blend {
  int64_t above, below;
  float towardsBelow;
};
// For a pixel row at a level of pixel rows a row: the sample pixel rows about it (sample rows lie at pixel rows
// k * every + every - 1). `first` is the first sample pixel row there is: rows above it take it alone.
Blend BlendOf(int64_t row, int every, int64_t first);

// The covered lengths of the pixels of a row, gathered from covered stretches of sample rows.
class PixelRow {
 public:
  explicit PixelRow(int width);
  bool Valid() const { return m_Part.size() == static_cast<size_t>(m_Width) + 2; }

  // Adds a covered stretch [a, b) of a sample row (in pixels of the row; what lies outside [0, width) is left out),
  // weighing `weight`.
  void Add(double a, double b, float weight);
  bool Touched() const { return m_Touched; }

  // Resolves the gathered coverage of each pixel into out[0, width), and clears the row.
  void Take(float* out);

 private:
  int m_Width;
  bool m_Touched = false;
  std::vector<float> m_Part;  // coverage of the pixel itself
  std::vector<float> m_Run;   // coverage of every pixel from this one on (a running sum)
};

// Coverage (where 1 is whole) into alpha; false when all of it is 0. The second form blends two rows of coverage.
bool WriteAlpha(const float* coverage, int width, uint8_t* out);
bool WriteAlpha(const float* above, const float* below, float towardsBelow, int width, uint8_t* out);

// Whether an A8 image for coverage was made; where it was not (no memory), it is released and cr takes its error, as
// from a drawing of cr's own, so that nothing is drawn.
bool CoverageImageMade(cairo_t* cr, cairo_surface_t* image);

// Paints cr's source through a band of coverage (an A8 mask of width x rows, a row each `stride` bytes) whose
// top-left pixel lies at (x, y) in cr's user space. cairo composites nothing through a mask that reaches the last
// row its images can have (32766): a band that reaches it is painted as a picture of a solid source's colour.
void PaintCoverage(cairo_t* cr, uint8_t* mask, int width, int rows, int stride, double x, double y);

// An edge of a fill as it crosses sample rows: its x at height 0 and how far x moves a pixel row down, the first
// sample row it no longer crosses (counted from a row its drawing chooses), and its direction (+1 where the path
// goes down it, -1 up).
struct Crossing {
  double x0, slope;
  int32_t end;
  int32_t dir;

  // Where it crosses the sample row at height y, from the left of the pixel row; beyond the pixel row (from 0 to
  // right - 1) it is kept at the side, where it still counts towards the winding.
  double X(double y, double right) const {
    const double at = x0 + y * slope;
    return at > -1 ? (at < right ? at : right) : -1;
  }
};

// Hands each stretch [a, b) of a sample row at height y where the fill's rule holds, in order, to out(a, b), from
// its crossings sorted by where they cross it. Stretches are as long as they go: one never starts where the last
// ended, whatever order crossings at one place come in.
template <class Out>
void FilledStretches(const Crossing* crossings, size_t count, bool evenOdd, double y, double right, Out out) {
  int winding = 0;
  bool open = false;
  double from = 0, to = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool was = evenOdd ? (winding & 1) != 0 : winding != 0;
    winding += crossings[i].dir;
    const bool is = evenOdd ? (winding & 1) != 0 : winding != 0;
    if (is == was) continue;
    const double x = crossings[i].X(y, right);
    if (is) {
      if (!open || to != x) {
        if (open) out(from, to);
        from = x;
      }
      open = false;
    } else {
      to = x;
      open = true;
    }
  }
  if (open) out(from, to);
}

// A covered stretch of a sample row.
struct Span {
  double left, right;
};

// Puts crossings in order, keeping its memory from one sample row to the next.
class Sorter {
 public:
  // Sorts crossings by where they cross the sample row at height y, exactly; `low` and `high` bound most of the
  // places (the others are sorted all the same, more slowly).
  void Sort(Crossing* crossings, size_t count, double y, double low, double high);

 private:
  template <class T, class Key, class Less>
  void RadixSort(T* items, size_t count, std::vector<T>* scratch, Key key, Less less);

  std::vector<Crossing> m_Crossings;
  std::vector<uint32_t> m_Keys;
  std::vector<uint32_t> m_KeysTo;
};

}  // namespace coverage
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_COVERAGE_ROWS_H
