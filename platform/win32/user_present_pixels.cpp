// The pixels of the display's visual: how the surfaces' pixels are shown in them, and read back from them.
#include "user_present.h"

#include <cstring>
#include <string>
#include <vector>

namespace tvuser {
namespace {

// Evenly spaced 0–255 value for step `index` of `levels`, rounded to nearest: with 6 levels, index
// 2 gives (510 + 2) / 5 = 102 and index 5 gives 255. `levels` must be at least 2, since the code
// divides by levels - 1.
int Level(int index, int levels) { return (index * 255 + (levels - 1) / 2) / (levels - 1); }

}  // namespace

// Fills f for the default visual of the default screen. A true-colour visual gets per-channel
// lookup tables; an 8-bit PseudoColor visual gets a colour cube and a grey ramp allocated in the
// default colour map. Any other visual returns false with the reason written to why.
bool ServeVisual(::Display* dpy, PixelFormat* f, std::string* why) {
  const int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  if (visual->c_class == TrueColor) {
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c) {
      unsigned long m = masks[c];
      if (m == 0) {
        *why = "a true-colour visual without a channel";
        return false;
      }
      int shift = 0;
      while (!((m >> shift) & 1)) ++shift;
      const unsigned long top = m >> shift;
      f->mask[c] = m;
      f->shift[c] = shift;
      // Maps 0–255 onto the field's range 0..top, rounded, then moves it into place: for mask
      // 0xF800, top is 31 and shift 11, so 255 becomes 31 << 11 and 128 becomes (3968 + 127) / 255
      // = 16 << 11.
      for (unsigned v = 0; v < 256; ++v) f->channel[c][v] = ((v * top + 127) / 255) << shift;
    }
    int count = 0, bitsPerPixel = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
      for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
      XFree(formats);
    }
    // True only for 32 bits per pixel with red, green and blue masks of exactly 0xFF0000, 0xFF00
    // and 0xFF; if no pixmap format matched the depth, bitsPerPixel stays 0 and this is false.
    f->surfaceLayout = bitsPerPixel == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    return true;
  }
  if (visual->c_class == PseudoColor && depth == 8) {
    Colormap map = DefaultColormap(dpy, screen);
    std::vector<unsigned long> taken;
    // Scales 8-bit components to 16 bits by 257 (255 * 257 = 65535) and records each granted pixel
    // in taken, so a failed attempt can free everything it got.
    auto allocate = [&](int r, int g, int b, unsigned long* pixel) {
      XColor color;
      std::memset(&color, 0, sizeof(color));
      color.red = static_cast<unsigned short>(r * 257);
      color.green = static_cast<unsigned short>(g * 257);
      color.blue = static_cast<unsigned short>(b * 257);
      color.flags = DoRed | DoGreen | DoBlue;
      if (!XAllocColor(dpy, map, &color)) return false;
      taken.push_back(color.pixel);
      *pixel = color.pixel;
      return true;
    };
    // Tries the largest cube first and shrinks it; each attempt needs levels³ cube colours plus
    // kGreyLevels greys.
    for (int levels = kMostCubeLevels; levels >= kFewestCubeLevels; --levels) {
      bool ok = true;
      // Splits i into red = i / n², green = i / n % n and blue = i % n, so cube[(r * n + g) * n +
      // b] holds that colour, the same indexing ToVisual uses; for n = 6, i = 43 gives (1, 1, 1).
      for (int i = 0; ok && i < levels * levels * levels; ++i)
        ok = allocate(Level(i / (levels * levels), levels), Level(i / levels % levels, levels),
                      Level(i % levels, levels), &f->cube[i]);
      for (int i = 0; ok && i < kGreyLevels; ++i) {
        const int v = Level(i, kGreyLevels);
        ok = allocate(v, v, v, &f->grey[i]);
      }
      if (ok) {
        f->palette = true;
        f->cubeLevels = levels;
        return true;
      }
      // Frees every colour taken by the failed attempt before a smaller cube is tried.
      if (!taken.empty()) XFreeColors(dpy, map, taken.data(), static_cast<int>(taken.size()), 0);
      taken.clear();
    }
    *why = "its colour map has no room for the windows' colours";
    return false;
  }
  static const char* const kClasses[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor",
                                         "DirectColor"};
  const int cls = visual->c_class;
  *why = "it shows " + std::to_string(depth) + "-bit " + (cls >= 0 && cls <= 5 ? kClasses[cls] : "unknown") +
         " colours, which the windows cannot be drawn in";
  return false;
}

// For true colour, ORs the three channel table entries. For a palette, it takes the nearest cube
// colour and the nearest grey and returns whichever has the smaller squared error; a tie goes to
// the cube.
unsigned long ToVisual(const PixelFormat& f, uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  if (!f.palette) return f.channel[0][r] | f.channel[1][g] | f.channel[2][b];
  auto square = [](int v) { return v * v; };
  const int n = f.cubeLevels, top = n - 1;
  const int ri = (r * top + 127) / 255, gi = (g * top + 127) / 255, bi = (b * top + 127) / 255;
  const int cubeError = square(r - Level(ri, n)) + square(g - Level(gi, n)) + square(b - Level(bi, n));
  // Rounds the mean of the three channels to the nearest grey step.
  const int k = ((r + g + b) * (kGreyLevels - 1) + 3 * 127) / (3 * 255);
  const int v = Level(k, kGreyLevels);
  const int greyError = square(r - v) + square(g - v) + square(b - v);
  return greyError < cubeError ? f.grey[k] : f.cube[(ri * n + gi) * n + bi];
}

// For a palette, reads back the colours of all 256 pixel values from the default colour map and
// keeps the high byte of each 16-bit component as 0xRRGGBB. For true colour, nothing is stored.
FromVisual::FromVisual(::Display* dpy, const PixelFormat& f) : f_(f) {
  if (!f.palette) return;
  std::vector<XColor> colors(256);
  for (int i = 0; i < 256; ++i) colors[static_cast<size_t>(i)].pixel = static_cast<unsigned long>(i);
  XQueryColors(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), colors.data(), 256);
  for (int i = 0; i < 256; ++i) {
    const XColor& c = colors[static_cast<size_t>(i)];
    map_[i] = (static_cast<uint32_t>(c.red >> 8) << 16) | (static_cast<uint32_t>(c.green >> 8) << 8) |
              static_cast<uint32_t>(c.blue >> 8);
  }
}

uint32_t FromVisual::operator()(unsigned long pixel) const {
  // Only the low 8 bits of the pixel index the table.
  if (f_.palette) return map_[pixel & 0xFF];
  uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) {
    const unsigned long top = f_.mask[c] >> f_.shift[c];
    const unsigned long v = (pixel & f_.mask[c]) >> f_.shift[c];
    // Scales each field back to 0–255, rounded, and shifts the channels in red, green, blue order:
    // with top 31 and v = 16, the result is (4080 + 15) / 31 = 132.
    rgb = (rgb << 8) | static_cast<uint32_t>((v * 255 + top / 2) / top);
  }
  return rgb;
}

}  // namespace tvuser
