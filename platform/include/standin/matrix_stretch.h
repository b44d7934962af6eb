// The most a linear map stretches a length, for the stand-ins that draw under a matrix.
#ifndef TV_STANDIN_MATRIX_STRETCH_H
#define TV_STANDIN_MATRIX_STRETCH_H

#include <cmath>

namespace standin {

// The largest singular value of the map (x, y) -> (a x + c y, b x + d y): a unit circle becomes an ellipse of that
// half axis.
inline double MatrixStretch(double a, double b, double c, double d) {
  const double sum = a * a + b * b + c * c + d * d;
  const double diff = a * a + b * b - c * c - d * d, cross = a * c + b * d;
  return std::sqrt((sum + std::sqrt(diff * diff + 4 * cross * cross)) / 2);
}

}  // namespace standin

#endif  // TV_STANDIN_MATRIX_STRETCH_H
