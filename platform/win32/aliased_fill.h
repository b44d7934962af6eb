// Aliased fills of any number of edges, row by row: a pixel is filled when its centre is inside under the fill rule
// (see standin/cairo_long_fill.h).
#ifndef TV_PLATFORM_WIN32_ALIASED_FILL_H
#define TV_PLATFORM_WIN32_ALIASED_FILL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace standin {
namespace aliased {

// cairo's fixed point: a 256th of a pixel.
constexpr int64_t kOne = 256;

// An edge in fixed point, from its top to its bottom (y1 < y2); dir is +1 where the path goes down it.
struct Edge {
  int64_t x1, y1, x2, y2;
  int dir;
};

// Coordinates are kept within this many pixels either way, as cairo keeps them.
constexpr double kCoordinateLimit = 8388607;

// A coordinate in fixed point, rounded to the nearest (halves to even) as cairo rounds it, and kept within the 2^31
// units that cairo's fixed point holds. Adding and taking away 1.5 * 2^52 rounds a number of less than 2^51 to a
// whole one as the processor rounds, without a call for each of the path's coordinates.
inline int64_t Fixed(double v) {
  const double units = std::clamp(v, -kCoordinateLimit, kCoordinateLimit) * kOne;
  return static_cast<int64_t>((units + 0x1.8p52) - 0x1.8p52);
}

// Pixel centres: a centre is covered where the fill rule holds for the edges left of it, an edge at a pixel row
// lying left of the centres at or right of its x a unit above them (rounded down to a unit); so is a single centre
// between two that are, as cairo covers them.
//
// The pixel rows are taken in bands of a few, edge by edge: each edge that crosses a band is read once for it and
// adds its direction, in each row of the band, to the column of centres it has just passed; the band's rows are
// then resolved one by one under the fill rule. A steep edge, one that spans many more rows than columns, stays in
// its column from row to row and is only seen in the bands where it moves or ends: it costs the columns it crosses
// (a division each). Any other edge is stepped from row to row and costs the rows it spans (an addition each). The
// plain form (for tests) finds every edge's column at every row by division.
class CentreFiller {
 public:
  // `edges` are ordered by their tops; the pixels filled are the box of width x height pixels at (left, top).
  CentreFiller(const std::vector<Edge>& edges, int left, int top, int width, int height, bool evenOdd, bool plain);
  ~CentreFiller();
  CentreFiller(const CentreFiller&) = delete;
  CentreFiller& operator=(const CentreFiller&) = delete;

  // The next pixel row's coverage (0 or 255 a pixel) into row; false when it covers nothing (row is then left as it
  // is).
  bool Row(uint8_t* row);

 private:
  struct State;
  std::unique_ptr<State> m_State;
  std::vector<uint8_t> m_Wider;
};

}  // namespace aliased
}  // namespace standin

#endif  // TV_PLATFORM_WIN32_ALIASED_FILL_H
