// What the GDI and GDI+ stand-ins hand cairo when they fill or stroke a path, whatever their callers hand them.
// cairo keeps its coordinates in 24.8 fixed point: farther points are brought in to a distance where that still
// holds, which moves the visible part of an edge by far less than a pixel. It builds a stroke's outline in it too:
// an outline reaching a few hundred thousand pixels from its path comes out as garbage (nothing drawn, or a crash
// in its rasteriser). Strokes are therefore bounded in device pixels: a wider pen draws as the widest one kept,
// which covers everything within 65536 pixels of its path (any page a device has), and a miter join that would
// reach farther than that is bevelled. And it draws dashes one at a time: strokes draw solid when their dashes
// would be too many to draw, wider than a bound (each dash then covers far more than any device), or more of them
// along the path than a bound.
#ifndef TV_STANDIN_CAIRO_LIMITS_H
#define TV_STANDIN_CAIRO_LIMITS_H

#include <algorithm>

namespace standin {

// The farthest coordinate handed to cairo, in device pixels.
constexpr double kCairoCoordinateLimit = double(1 << 22);
inline double CairoClamp(double v) { return std::max(-kCairoCoordinateLimit, std::min(kCairoCoordinateLimit, v)); }

// The widest stroke drawn dashed, and the most dashes along a path.
constexpr double kCairoMaxDashedWidth = 65536;
constexpr double kCairoMaxDashes = 1e6;

// The widest stroke handed to cairo, and the farthest its miter joins reach (as a width times the miter limit),
// in device pixels.
constexpr double kCairoMaxStrokeWidth = 131072;
constexpr double kCairoMaxMiterLength = 262144;

// The stroke width cairo gets for a pen this many device pixels wide.
inline double CairoStrokeWidth(double width) { return width > kCairoMaxStrokeWidth ? kCairoMaxStrokeWidth : width; }

// The miter limit cairo gets for a stroke of the width (in device pixels, as CairoStrokeWidth gives it): at least
// 1 (also for a limit that is not a number), and no longer than kCairoMaxMiterLength reaches.
inline double CairoMiterLimit(double limit, double width) {
  if (!(limit > 1)) return 1;
  if (width > 0 && limit * width > kCairoMaxMiterLength) limit = kCairoMaxMiterLength / width;
  return limit > 1 ? limit : 1;
}

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_LIMITS_H
