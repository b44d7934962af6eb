// Reference pictures of vector drawing made by cairo itself, and the comparison of a drawing with one that allows
// differences on the edges of shapes, where rasterisers may round either way and anti-aliasing blends.
#ifndef TESTS_PLATFORM_CAIRO_REFERENCE_H
#define TESTS_PLATFORM_CAIRO_REFERENCE_H

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace cairotest {

// A picture of width x height pixels (0x00RRGGBB, rows from the top) over the background, which draw(cr) paints
// in device pixels (pixel (x, y) covers x .. x + 1, y .. y + 1), anti-aliased or not.
inline std::vector<uint32_t> Render(int width, int height, uint32_t background, bool antialias,
                                    const std::function<void(cairo_t*)>& draw) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, background);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_RGB24, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

inline void SetColour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

struct Comparison {
  int inner = 0;      // differing pixels away from any edge of the reference: real differences
  int edge = 0;       // differing pixels on an edge of the reference
  int covered = 0;    // pixels of the reference that differ from the background
  std::string first;  // the first inner difference, for the failure message

  bool Matches() const { return inner == 0; }
};

// Compares a drawing with the reference. An edge pixel is one within `reach` pixels (across or diagonally) of a
// pixel that differs from it in the reference: there the drawing may differ. A reach of 2 also allows the thin
// tips of sharp corners, which move further when a drawing rounds its coordinates.
inline Comparison Compare(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, int width,
                          int height, uint32_t background, int tolerance = 2, int reach = 1) {
  Comparison result;
  auto at = [&](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t want = at(expected, x, y);
      if (!Near(want, background, tolerance)) ++result.covered;
      const uint32_t got = at(actual, x, y);
      if (Near(got, want, tolerance)) continue;
      bool edge = false;
      for (int dy = -reach; dy <= reach && !edge; ++dy)
        for (int dx = -reach; dx <= reach && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          edge = !Near(at(expected, nx, ny), want, tolerance);
        }
      if (edge) {
        ++result.edge;
        continue;
      }
      if (result.inner++ == 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%d,%d): got 0x%06x, want 0x%06x", x, y, got, want);
        result.first = text;
      }
    }
  }
  return result;
}

}  // namespace cairotest

#endif  // TESTS_PLATFORM_CAIRO_REFERENCE_H
