// Pictures of windows drawn at twice the usual resolution, judged against the usual picture made twice as large.
#ifndef TESTS_COMMON_PICTURE_SCALE_H
#define TESTS_COMMON_PICTURE_SCALE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standin/user.h"

namespace tvtest {

// Counts the pixels of picture `a` that have no place in picture `b`, which is twice as large or half as large
// (aIsLarger), and says where the first is. A pixel has its place where each channel of its colour lies within the
// range the same channel takes over b's pixels within two pixels of the smaller picture about the place, widened
// by 24 levels, and downwards by as much again as the range is wide: an edge may lie a pixel or two off, its shades
// fall between the colours beside it, and a stroke of a text drawn thicker at the larger size is darker than the
// shades of the thinner one; but a line, a text or an area that is not there, or is elsewhere, is seen.
inline int PixelsWithoutTheirPlace(const standin::Picture& a, const standin::Picture& b, bool aIsLarger,
                                   std::string* first) {
  constexpr int kReach = 2, kTolerance = 24;
  int without = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const int x0 = aIsLarger ? x / 2 - kReach : 2 * x - 2 * kReach,
                x1 = aIsLarger ? x / 2 + kReach : 2 * x + 1 + 2 * kReach;
      const int y0 = aIsLarger ? y / 2 - kReach : 2 * y - 2 * kReach,
                y1 = aIsLarger ? y / 2 + kReach : 2 * y + 1 + 2 * kReach;
      int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
      for (int by = std::max(0, y0); by <= std::min(b.height - 1, y1); ++by) {
        for (int bx = std::max(0, x0); bx <= std::min(b.width - 1, x1); ++bx) {
          const uint32_t p = b.At(bx, by);
          for (int c = 0; c < 3; ++c) {
            const int v = static_cast<int>((p >> (8 * c)) & 0xFF);
            low[c] = std::min(low[c], v);
            high[c] = std::max(high[c], v);
          }
        }
      }
      const uint32_t p = a.At(x, y);
      bool placed = true;
      for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>((p >> (8 * c)) & 0xFF);
        placed = placed && v >= low[c] - kTolerance - (high[c] - low[c]) && v <= high[c] + kTolerance;
      }
      if (!placed && without++ == 0)
        *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") of the " + (aIsLarger ? "larger" : "smaller") +
                 " picture";
    }
  }
  return without;
}

// Empty when `twice`, drawn at twice the resolution, is `usual` twice as large: its size within two pixels of
// twice the usual one, and each pixel of either picture in its place in the other; else what is not.
inline std::string TwiceAsLarge(const standin::Picture& usual, const standin::Picture& twice) {
  if (std::abs(twice.width - 2 * usual.width) > 2 || std::abs(twice.height - 2 * usual.height) > 2)
    return "a picture of " + std::to_string(twice.width) + "x" + std::to_string(twice.height) + " against " +
           std::to_string(usual.width) + "x" + std::to_string(usual.height) + " twice as large";
  std::string first, firstBack;
  const int without = PixelsWithoutTheirPlace(twice, usual, true, &first);
  const int back = PixelsWithoutTheirPlace(usual, twice, false, &firstBack);
  if (without == 0 && back == 0) return "";
  return std::to_string(without) + " pixels of the larger picture and " + std::to_string(back) +
         " of the smaller one have no place in the other" + (without ? ", first " + first : "") +
         (back ? ", first " + firstBack : "");
}

}  // namespace tvtest

#endif  // TESTS_COMMON_PICTURE_SCALE_H
