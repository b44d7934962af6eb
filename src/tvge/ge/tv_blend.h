// The blend types of compositing and their exact integer arithmetic: the separable function of one channel and
// the non-separable functions of a whole pixel. Row compositors call them per pixel, so they are inline here.
// All arithmetic is 32-bit signed with divisions truncating toward zero.
#ifndef TVGE_GE_TV_BLEND_H
#define TVGE_GE_TV_BLEND_H

#include <cstdint>

#include "tvhal/tvhal_composite_numbers.h"

// D(b) of the SoftLight blend, for b = 0..255.
extern const uint8_t TV_SoftLightTable[256];

namespace tvge_blend_detail {

inline int32_t HardLight(int32_t back, int32_t src) {
  if (src < 128) return 2 * back * src / 255;
  const int32_t s = 2 * src - 255;
  return back - back * s / 255 + s;
}

}  // namespace tvge_blend_detail

// The blended value of one channel: backdrop first, then source; every unassigned type gives the source.
inline int32_t TV_BlendChannel(int32_t blend_type, int32_t back, int32_t src) {
  switch (blend_type) {
    case TVDIB_BLEND_MULTIPLY:
      return back * src / 255;
    case TVDIB_BLEND_SCREEN:
      return back - back * src / 255 + src;
    case TVDIB_BLEND_OVERLAY:
      return tvge_blend_detail::HardLight(src, back);
    case TVDIB_BLEND_DARKEN:
      return back < src ? back : src;
    case TVDIB_BLEND_LIGHTEN:
      return back > src ? back : src;
    case TVDIB_BLEND_COLORDODGE: {
      if (src == 255) return 255;
      const int32_t q = back * 255 / (255 - src);
      return q <= 255 ? q : 255;
    }
    case TVDIB_BLEND_COLORBURN: {
      if (src == 0) return 0;
      int32_t q = (255 - back) * 255 / src;
      if (q > 255) q = 255;
      return 255 - q;
    }
    case TVDIB_BLEND_HARDLIGHT:
      return tvge_blend_detail::HardLight(back, src);
    case TVDIB_BLEND_SOFTLIGHT:
      if (src < 128) return back - (255 - 2 * src) * (255 - back) * back / 255 / 255;
      return back + (TV_SoftLightTable[back] - back) * (2 * src - 255) / 255;
    case TVDIB_BLEND_DIFFERENCE:
      return back >= src ? back - src : src - back;
    case TVDIB_BLEND_EXCLUSION:
      return back - 2 * back * src / 255 + src;
    default:
      return src;
  }
}

// A colour triple; components may leave 0..255 between the steps of a non-separable blend.
struct TV_RGB {
  int32_t red;
  int32_t green;
  int32_t blue;
};

inline int32_t TV_Lum(const TV_RGB& color) { return (color.red * 30 + color.green * 59 + color.blue * 11) / 100; }

// Brings the components back into 0..255 around the triple's luminosity.
inline TV_RGB TV_ClipColor(TV_RGB color) {
  const int32_t l = TV_Lum(color);
  int32_t n = color.red < color.green ? color.red : color.green;
  if (color.blue < n) n = color.blue;
  int32_t x = color.red > color.green ? color.red : color.green;
  if (color.blue > x) x = color.blue;
  // l lies between n and x; the divisors vanish only for a grey triple, which needs no clipping.
  if (n < 0 && l != n) {
    color.red = l + (color.red - l) * l / (l - n);
    color.green = l + (color.green - l) * l / (l - n);
    color.blue = l + (color.blue - l) * l / (l - n);
  }
  if (x > 255 && x != l) {
    color.red = l + (color.red - l) * (255 - l) / (x - l);
    color.green = l + (color.green - l) * (255 - l) / (x - l);
    color.blue = l + (color.blue - l) * (255 - l) / (x - l);
  }
  return color;
}

inline TV_RGB TV_SetLum(TV_RGB color, int32_t l) {
  const int32_t d = l - TV_Lum(color);
  color.red += d;
  color.green += d;
  color.blue += d;
  return TV_ClipColor(color);
}

inline int32_t TV_Sat(const TV_RGB& color) {
  int32_t n = color.red < color.green ? color.red : color.green;
  if (color.blue < n) n = color.blue;
  int32_t x = color.red > color.green ? color.red : color.green;
  if (color.blue > x) x = color.blue;
  return x - n;
}

inline TV_RGB TV_SetSat(TV_RGB color, int32_t s) {
  int32_t* c[3] = {&color.red, &color.green, &color.blue};
  // Ties keep the earlier component.
  int32_t max = 0;
  if (*c[1] > *c[max]) max = 1;
  if (*c[2] > *c[max]) max = 2;
  int32_t min = 0;
  if (*c[1] < *c[min]) min = 1;
  if (*c[2] < *c[min]) min = 2;
  if (*c[max] == *c[min]) return TV_RGB{0, 0, 0};
  const int32_t mid = 3 - max - min;
  *c[mid] = (*c[mid] - *c[min]) * s / (*c[max] - *c[min]);
  *c[max] = s;
  *c[min] = 0;
  return color;
}

// Blends whole B, G, R pixels (a fourth byte is not read); results receive blue, green, red. Source first.
inline void TV_BlendNonSeparable(int32_t blend_type, const uint8_t* src_scan, const uint8_t* dest_scan,
                                 int32_t* results) {
  const TV_RGB src = {src_scan[2], src_scan[1], src_scan[0]};
  const TV_RGB back = {dest_scan[2], dest_scan[1], dest_scan[0]};
  TV_RGB result;
  switch (blend_type) {
    case TVDIB_BLEND_HUE:
      result = TV_SetLum(TV_SetSat(src, TV_Sat(back)), TV_Lum(back));
      break;
    case TVDIB_BLEND_SATURATION:
      result = TV_SetLum(TV_SetSat(back, TV_Sat(src)), TV_Lum(back));
      break;
    case TVDIB_BLEND_COLOR:
      result = TV_SetLum(src, TV_Lum(back));
      break;
    case TVDIB_BLEND_LUMINOSITY:
      result = TV_SetLum(back, TV_Lum(src));
      break;
    default:
      result = src;
      break;
  }
  results[0] = result.blue;
  results[1] = result.green;
  results[2] = result.red;
}

// Blends whole C, M, Y, K pixels through their RGB complements; results receive C, M, Y, K. The black of the
// result is never blended: Hue, Saturation and Color keep the backdrop's, Luminosity takes the source's, and
// other types leave results[3] as it was.
inline void TV_BlendNonSeparableCmyk(int32_t blend_type, const uint8_t* src_scan, const uint8_t* dest_scan,
                                     int32_t* results) {
  const uint8_t src_bgr[3] = {static_cast<uint8_t>(255 - src_scan[2]), static_cast<uint8_t>(255 - src_scan[1]),
                              static_cast<uint8_t>(255 - src_scan[0])};
  const uint8_t back_bgr[3] = {static_cast<uint8_t>(255 - dest_scan[2]), static_cast<uint8_t>(255 - dest_scan[1]),
                               static_cast<uint8_t>(255 - dest_scan[0])};
  int32_t bgr[3];
  TV_BlendNonSeparable(blend_type, src_bgr, back_bgr, bgr);
  results[0] = 255 - bgr[2];
  results[1] = 255 - bgr[1];
  results[2] = 255 - bgr[0];
  switch (blend_type) {
    case TVDIB_BLEND_HUE:
    case TVDIB_BLEND_SATURATION:
    case TVDIB_BLEND_COLOR:
      results[3] = dest_scan[3];
      break;
    case TVDIB_BLEND_LUMINOSITY:
      results[3] = src_scan[3];
      break;
    default:
      break;
  }
}

#endif  // TVGE_GE_TV_BLEND_H
