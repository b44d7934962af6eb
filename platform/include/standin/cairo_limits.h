// What the GDI and GDI+ stand-ins hand cairo when they stroke a path. cairo keeps its coordinates in 24.8 fixed
// point and builds a stroke's outline in it: an outline reaching a few hundred thousand pixels from its path comes
// out as garbage (nothing drawn, or a crash in its rasteriser). Strokes are therefore bounded in device pixels: a
// wider pen draws as the widest one kept, which covers everything within 65536 pixels of its path (any page a
// device has), and a miter join that would reach farther than that is bevelled.
#ifndef TV_STANDIN_CAIRO_LIMITS_H
#define TV_STANDIN_CAIRO_LIMITS_H

namespace standin {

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
