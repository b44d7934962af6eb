// Figures and their plain twins drawn on the engine's roads, for the tests that judge one against the other: the
// pairs, the pages they are drawn on, and the shapes they are made of.
#ifndef TESTS_TVGE_ROAD_PAIRS_H
#define TESTS_TVGE_ROAD_PAIRS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tvge/path_twin.h"
#include "tvge/road_test_util.h"

namespace roadtest {

// A figure and its twin, named.
struct Pair {
  std::string name;
  twin::Figure figure, twin;
};

// Every pair drawn on the road, each picture on a page of its own: the pages, figure and twin one after the other.
std::vector<Page> PairPages(Road road, const std::vector<Pair>& pairs, int width, int height, int seconds = 120);

// A fill of the points by the rule in the colour, and a stroke of them of the width, dashes, phase and cap.
twin::Shape Fill(std::vector<twin::Pt> points, int rule = 2, uint32_t color = 0xFF000000);
twin::Shape Stroke(std::vector<twin::Pt> points, float width, std::vector<float> dashes = {}, float phase = 0,
                   int cap = 0);
// The shapes under the matrix.
twin::Figure Of(std::vector<twin::Shape> shapes, const CTV_Matrix& matrix = CTV_Matrix());

}  // namespace roadtest

#endif  // TESTS_TVGE_ROAD_PAIRS_H
