// Regions as sets of rectangles: the rectangles are disjoint, sorted top to bottom and then left to right, and
// grouped in horizontal bands (every rectangle of a band has the band's top and bottom; no two touching bands
// hold the same spans). Two regions covering the same pixels therefore have the same rectangles, which is the
// form GetRegionData hands out.
#ifndef TV_PLATFORM_WIN32_GDI_REGION_H
#define TV_PLATFORM_WIN32_GDI_REGION_H

#include <vector>

#include "gdi_object.h"

namespace gdi {

class Region {
 public:
  Region() = default;
  // The pixels of one rectangle; an empty or inverted rectangle gives the empty region.
  static Region FromRect(LONG left, LONG top, LONG right, LONG bottom);

  // RGN_AND, RGN_OR, RGN_XOR or RGN_DIFF of a and b.
  static Region Combine(const Region& a, const Region& b, int mode);

  bool Empty() const { return rects_.empty(); }
  // The bounding rectangle; (0, 0, 0, 0) for the empty region.
  RECT Bounds() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  const std::vector<RECT>& Rects() const { return rects_; }
  bool Contains(LONG x, LONG y) const;

 private:
  std::vector<RECT> rects_;
};

// A region handle's object.
class RegionObject : public Object {
 public:
  RegionObject() : Object(OBJ_REGION) {}
  Region region;
};

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_REGION_H
