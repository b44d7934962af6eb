/*
 * Builds fill and stroke shapes and figures for the pair tests, and draws every pair's figure and
 * then its twin as pages on a road by turning each into a drawing for Pages.
 */
#include "tvge/road_pairs.h"

#include <utility>

namespace roadtest {

std::vector<Page> PairPages(Road road, const std::vector<Pair>& pairs, int width, int height, int seconds) {
  std::vector<Draw> draws;
  for (const Pair& pair : pairs) {
    for (const twin::Figure* f : {&pair.figure, &pair.twin}) {
      // Each figure is copied into its own drawing, so N pairs give 2N drawings: the figure at 2i
      // and the twin at 2i+1.
      const twin::Figure figure = *f;
      draws.push_back([=](const Context& c) { twin::DrawFigure(c.driver, c.font, figure, width, height); });
    }
  }
  // No after-drawing is given.
  return Pages(road, draws, width, height, nullptr, seconds);
}

twin::Shape Fill(std::vector<twin::Pt> points, int rule, uint32_t color) {
  twin::Shape s;
  s.kind = twin::Shape::kFill;
  s.points = std::move(points);
  s.rule = rule;
  s.fill = color;
  return s;
}

twin::Shape Stroke(std::vector<twin::Pt> points, float width, std::vector<float> dashes, float phase, int cap) {
  twin::Shape s;
  s.kind = twin::Shape::kStroke;
  s.points = std::move(points);
  s.line.width = width;
  s.line.dashes = std::move(dashes);
  s.line.phase = phase;
  s.line.cap = cap;
  return s;
}

twin::Figure Of(std::vector<twin::Shape> shapes, const CTV_Matrix& matrix) {
  twin::Figure f;
  f.shapes = std::move(shapes);
  f.matrix = matrix;
  return f;
}

}  // namespace roadtest
