// Anti-aliased coverage made from what sample rows cover (see coverage_rows.h).
#include "coverage_rows.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace coverage {

namespace {

constexpr Level kLadder[kLevels] = {{15, 1}, {5, 1}, {1, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}};

// The key of x for a radix sort over [low, high]: order kept, values outside brought to its ends.
struct KeyOf {
  double low, scale;
  KeyOf(double lo, double hi) : low(lo), scale(4294967295.0 / std::max(hi - lo, 1.0)) {}
  uint32_t operator()(double x) const {
    const double k = (x - low) * scale;
    // Not a number (none comes here) and values below take 0.
    return k > 0 ? (k < 4294967295.0 ? static_cast<uint32_t>(k) : 4294967295u) : 0u;
  }
};

}  // namespace

Level LevelOf(int level) { return kLadder[std::clamp(level, 0, kLevels - 1)]; }

double RowsPerPixelRow(int level) {
  const Level l = LevelOf(level);
  return l.perPixel ? l.perPixel : 1.0 / l.every;
}

int StripRowsAt(int level) {
  const Level l = LevelOf(level);
  return l.perPixel ? kStripRows * l.perPixel : kStripRows / l.every;
}

int64_t Rows::OfPixelRow(int64_t r) const {
  if (level.perPixel) return r * level.perPixel;
  return (r + 1) / level.every - 1;
}

int64_t Rows::Finer(int64_t j) const {
  switch (level.perPixel) {
    case 5:  // among 15 a pixel row: the middle of each three
      return 3 * j + 1;
    case 1:  // among 5: the middle one
      return 5 * j + 2;
    default:  // pixel rows every 2 among every pixel row, every 2k among every k: the later of each two
      return 2 * j + 1;
  }
}

Blend BlendOf(int64_t row, int every, int64_t first) {
  const int64_t phase = ((row % every) + every) % every;
  if (phase == every - 1) return Blend{row, row, 0};
  const int64_t above = row - phase - 1, below = above + every;
  if (above < first) return Blend{below, below, 0};
  return Blend{above, below, float(row - above) / float(every)};
}

PixelRow::PixelRow(int width)
    : m_Width(width), m_Part(static_cast<size_t>(width) + 2, 0.0f), m_Run(static_cast<size_t>(width) + 2, 0.0f) {}

void PixelRow::Add(double a, double b, float weight) {
  a = std::max(a, 0.0);
  b = std::min(b, double(m_Width));
  if (!(b > a)) return;
  m_Touched = true;
  // Both lie within [0, width]: truncation floors them.
  const int ca = static_cast<int>(a), cb = static_cast<int>(b);
  if (ca == cb) {
    m_Part[static_cast<size_t>(ca)] += static_cast<float>((b - a) * weight);
    return;
  }
  m_Part[static_cast<size_t>(ca)] += static_cast<float>((ca + 1 - a) * weight);
  m_Run[static_cast<size_t>(ca) + 1] += weight;
  m_Run[static_cast<size_t>(cb)] -= weight;
  m_Part[static_cast<size_t>(cb)] += static_cast<float>((b - cb) * weight);
}

void PixelRow::Take(float* out) {
  if (!m_Touched) {
    std::fill_n(out, m_Width, 0.0f);
    return;
  }
  float run = 0;
  for (int c = 0; c < m_Width; ++c) {
    run += m_Run[static_cast<size_t>(c)];
    out[c] = run + m_Part[static_cast<size_t>(c)];
    m_Run[static_cast<size_t>(c)] = m_Part[static_cast<size_t>(c)] = 0;
  }
  m_Run[static_cast<size_t>(m_Width)] = m_Part[static_cast<size_t>(m_Width)] = 0;
  m_Touched = false;
}

namespace {

uint8_t Alpha(float coverage) {
  // Sums of shares of a whole may come a hair past 1 or below 0.
  const float c = std::min(1.0f, std::max(0.0f, coverage));
  return static_cast<uint8_t>(c * 255 + 0.5f);
}

}  // namespace

bool WriteAlpha(const float* coverage, int width, uint8_t* out) {
  uint8_t any = 0;
  for (int c = 0; c < width; ++c) any |= out[c] = Alpha(coverage[c]);
  return any != 0;
}

bool WriteAlpha(const float* above, const float* below, float towardsBelow, int width, uint8_t* out) {
  if (above == below || towardsBelow == 0) return WriteAlpha(above, width, out);
  uint8_t any = 0;
  for (int c = 0; c < width; ++c) any |= out[c] = Alpha(above[c] + (below[c] - above[c]) * towardsBelow);
  return any != 0;
}

// Sorts items by a key of 32 bits, three passes of 11 bits, then puts items of equal keys in order by `less` (the
// keys keep items close enough together that few are out of order).
template <class T, class Key, class Less>
void Sorter::RadixSort(T* items, size_t n, std::vector<T>* scratch, Key key, Less less) {
  if (n < 64) {
    std::sort(items, items + n, less);
    return;
  }
  if (scratch->size() < n) scratch->resize(n);
  if (m_Keys.size() < n) {
    m_Keys.resize(n);
    m_KeysTo.resize(n);
  }
  T* from = items;
  T* to = scratch->data();
  uint32_t* keys = m_Keys.data();
  uint32_t* keysTo = m_KeysTo.data();
  for (size_t i = 0; i < n; ++i) keys[i] = key(items[i]);
  for (int shift = 0; shift < 33; shift += 11) {
    uint32_t counts[2049] = {};
    for (size_t i = 0; i < n; ++i) ++counts[((keys[i] >> shift) & 2047) + 1];
    if (counts[((keys[0] >> shift) & 2047) + 1] == n) continue;  // all alike in this digit
    for (int i = 0; i < 2048; ++i) counts[i + 1] += counts[i];
    for (size_t i = 0; i < n; ++i) {
      const size_t at = counts[(keys[i] >> shift) & 2047]++;
      to[at] = from[i];
      keysTo[at] = keys[i];
    }
    std::swap(from, to);
    std::swap(keys, keysTo);
  }
  if (from != items) std::copy(from, from + n, items);
  // Insertion into order: only items whose keys are equal can be out of order.
  for (size_t i = 1; i < n; ++i) {
    if (!less(items[i], items[i - 1])) continue;
    const T moving = items[i];
    size_t j = i;
    for (; j > 0 && less(moving, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = moving;
  }
}

void PaintCoverage(cairo_t* cr, uint8_t* mask, int width, int rows, int stride, double x, double y) {
  double bottomX = x, bottomY = y + rows;
  cairo_user_to_device(cr, &bottomX, &bottomY);
  double r, g, b, a;
  if (bottomY < 32767 || cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(mask, CAIRO_FORMAT_A8, width, rows, stride);
    cairo_mask_surface(cr, surface, x, y);
    cairo_surface_destroy(surface);
    return;
  }
  // The colour, premultiplied, times the coverage of each pixel.
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    cairo_set_source_surface(cr, picture, x, y);
    cairo_surface_destroy(picture);
    return;
  }
  uint8_t* data = cairo_image_surface_get_data(picture);
  const size_t pictureStride = static_cast<size_t>(cairo_image_surface_get_stride(picture));
  for (int row = 0; row < rows; ++row) {
    uint32_t* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * pictureStride);
    const uint8_t* in = mask + static_cast<size_t>(row) * static_cast<size_t>(stride);
    for (int column = 0; column < width; ++column) {
      const double alpha = a * in[column] / 255;
      auto channel = [&](double c, int shift) {
        return static_cast<uint32_t>(std::lround(c * alpha * 255)) << shift;
      };
      out[column] = channel(1, 24) | channel(r, 16) | channel(g, 8) | channel(b, 0);
    }
  }
  cairo_surface_mark_dirty(picture);
  cairo_save(cr);
  cairo_set_source_surface(cr, picture, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(picture);
}

void Sorter::Sort(Crossing* crossings, size_t count, double y, double low, double high) {
  const KeyOf key(low, high);
  RadixSort(
      crossings, count, &m_Crossings, [&](const Crossing& c) { return key(c.X(y, high)); },
      [&](const Crossing& a, const Crossing& b) { return a.X(y, high) < b.X(y, high); });
}

bool CoverageImageMade(cairo_t* cr, cairo_surface_t* image) {
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) return true;
  cairo_pattern_t* failed = cairo_pattern_create_for_surface(image);
  cairo_set_source(cr, failed);
  cairo_pattern_destroy(failed);
  cairo_surface_destroy(image);
  return false;
}

}  // namespace coverage
}  // namespace standin
