// Fills of very many edges, rasterised row by row in bands of limited memory (see standin/cairo_long_fill.h).
#include "standin/cairo_long_fill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace standin {

namespace {

// cairo's fixed point: a 256th of a pixel.
constexpr int64_t kOne = 256;
// Sample rows of an anti-aliased pixel; each row's covered length is measured in kOne units, so that a pixel is
// wholly covered at kSubrows * kOne.
constexpr int kSubrows = 15;
constexpr int kFull = kSubrows * kOne;
// Mask memory per band.
constexpr size_t kBandBytes = size_t(1) << 22;
// Coordinates are kept within this many pixels either way, as cairo keeps them.
constexpr double kCoordinateLimit = 8388607;

std::atomic<size_t> g_wholeEdges{kLongFillEdges};
std::atomic<double> g_samples{kLongFillSamples};

__extension__ typedef __int128 Wide;

// An edge in fixed point, from its top to its bottom (y1 < y2); dir is +1 where the path goes down it.
struct Edge {
  int64_t x1, y1, x2, y2;
  int dir;
};

int64_t Fixed(double v) {
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -kCoordinateLimit, kCoordinateLimit) * kOne));
}

int64_t FloorDiv(Wide a, int64_t b) {
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<int64_t>(q);
}

// The edges of the flattened path, each figure closed as a fill closes it.
void Gather(const cairo_path_t* path, std::vector<Edge>* edges) {
  int64_t startX = 0, startY = 0, lastX = 0, lastY = 0;
  bool open = false;
  auto add = [&](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    if (ay == by) return;  // a level edge crosses no sample row
    if (ay < by)
      edges->push_back(Edge{ax, ay, bx, by, 1});
    else
      edges->push_back(Edge{bx, by, ax, ay, -1});
  };
  auto close = [&] {
    if (open) add(lastX, lastY, startX, startY);
    open = false;
    lastX = startX;
    lastY = startY;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        close();
        startX = lastX = Fixed(d[1].point.x);
        startY = lastY = Fixed(d[1].point.y);
        open = true;
        break;
      case CAIRO_PATH_LINE_TO: {
        if (!open) {
          startX = lastX;
          startY = lastY;
          open = true;
        }
        const int64_t x = Fixed(d[1].point.x), y = Fixed(d[1].point.y);
        add(lastX, lastY, x, y);
        lastX = x;
        lastY = y;
        break;
      }
      case CAIRO_PATH_CLOSE_PATH:
        close();
        break;
      default:  // a flattened path holds no curves
        break;
    }
  }
  close();
}

// An edge crossing the sample rows, stepped from one to the next: at the current row it crosses at x (fixed point),
// with `rem` (from 0 to den) of the next unit gone; each row moves it by step, stepRem.
struct Active {
  int64_t x, rem, step, stepRem, den;
  int64_t last;  // the last sample row it crosses
  int dir;
  void Advance() {
    x += step;
    rem += stepRem;
    if (rem >= den) {
      rem -= den;
      ++x;
    }
  }
};

// The sample rows, numbered from 0: row s lies at (s * pitch + offset) / scale fixed-point units. An edge crosses
// the rows from the first at or below its top to the last above its bottom; its x there is rounded down from
// (x * scale * round2 + bias) / (scale * round2), bias being half a unit when x is rounded to the nearest.
struct Rows {
  int64_t pitch, offset, scale;
  bool nearest;

  int64_t First(int64_t y) const { return FloorDiv(Wide(y) * scale - offset + pitch - 1, pitch); }
  int64_t Last(int64_t y) const { return FloorDiv(Wide(y) * scale - offset - 1, pitch); }

  // The edge at sample row s, made ready to step to the next.
  Active Start(const Edge& e, int64_t s) const {
    const int64_t dx = e.x2 - e.x1, dy = (e.y2 - e.y1) * scale;
    const int64_t twice = nearest ? 2 : 1;
    const Wide num = (Wide(s) * pitch + offset - Wide(e.y1) * scale) * dx * twice + (nearest ? dy : 0);
    Active a;
    a.den = dy * twice;
    const int64_t q = FloorDiv(num, a.den);
    a.x = e.x1 + q;
    a.rem = static_cast<int64_t>(num - Wide(q) * a.den);
    const Wide step = Wide(pitch) * dx * twice;
    a.step = FloorDiv(step, a.den);
    a.stepRem = static_cast<int64_t>(step - Wide(a.step) * a.den);
    a.last = Last(e.y2);
    a.dir = e.dir;
    return a;
  }
};

bool Inside(int winding, bool evenOdd) { return evenOdd ? (winding & 1) != 0 : winding != 0; }

// Sorts crossings (x within the box in fixed point, from 0 to width * kOne, and the edge's direction) by x.
struct Crossing {
  int32_t x;
  int32_t dir;
};

void SortCrossings(std::vector<Crossing>* crossings, std::vector<Crossing>* scratch, bool narrow) {
  const size_t n = crossings->size();
  if (n < 256 || !narrow) {
    std::sort(crossings->begin(), crossings->end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    return;
  }
  // Two passes of 12 bits each, for x below 2^24.
  scratch->resize(n);
  std::vector<Crossing>* from = crossings;
  std::vector<Crossing>* to = scratch;
  for (int shift = 0; shift < 24; shift += 12) {
    uint32_t counts[4097] = {};
    for (const Crossing& c : *from) ++counts[((static_cast<uint32_t>(c.x) >> shift) & 4095) + 1];
    for (int i = 0; i < 4096; ++i) counts[i + 1] += counts[i];
    for (const Crossing& c : *from) (*to)[counts[(static_cast<uint32_t>(c.x) >> shift) & 4095]++] = c;
    std::swap(from, to);
  }
}

class Filler {
 public:
  Filler(std::vector<Edge> edges, int left, int width, bool evenOdd)
      : m_Edges(std::move(edges)), m_Left(left), m_Width(width), m_EvenOdd(evenOdd) {
    std::sort(m_Edges.begin(), m_Edges.end(), [](const Edge& a, const Edge& b) { return a.y1 < b.y1; });
  }

  // Aliased: a pixel is filled where its centre is inside; one sample row per pixel row, at its centre.
  void StartAliased(int top) {
    m_Rows = Rows{kOne, kOne / 2, 1, false};
    Start(top);
  }

  // Anti-aliased: `samples` rows per pixel (15, 5, 3 or 1) at the centres of equal shares of the 15 rows.
  void StartSmooth(int top, int samples) {
    m_Weight = kSubrows / samples;
    m_Rows = Rows{kOne * m_Weight, kOne * m_Weight / 2, kSubrows, true};
    m_Samples = samples;
    m_Cover.assign(static_cast<size_t>(m_Width) + 2, 0);
    m_Run.assign(static_cast<size_t>(m_Width) + 2, 0);
    Start(top);
  }

  // The pixel row's coverage (0 to 255 a pixel) into row; false when it covers nothing.
  bool AliasedRow(uint8_t* row) {
    if (m_Delta.size() < static_cast<size_t>(m_Width) + 1) m_Delta.assign(static_cast<size_t>(m_Width) + 1, 0);
    Activate();
    bool any = false;
    if (m_Active.empty()) {
      ++m_Row;
      return false;
    }
    const int64_t leftEdge = static_cast<int64_t>(m_Left) * kOne + kOne / 2;
    for (Active& a : m_Active) {
      // The first pixel whose centre is at or right of the crossing.
      int64_t column = (a.x - leftEdge + kOne - 1) >> 8;
      column = std::clamp<int64_t>(column, 0, m_Width);
      m_Delta[static_cast<size_t>(column)] += a.dir;
      a.Advance();
    }
    int winding = 0;
    for (int c = 0; c < m_Width; ++c) {
      winding += m_Delta[static_cast<size_t>(c)];
      m_Delta[static_cast<size_t>(c)] = 0;
      const bool in = Inside(winding, m_EvenOdd);
      row[c] = in ? 255 : 0;
      any |= in;
    }
    m_Delta[static_cast<size_t>(m_Width)] = 0;
    Retire();
    return any;
  }

  bool SmoothRow(uint8_t* row) {
    bool touched = false;
    for (int k = 0; k < m_Samples; ++k) {
      Activate();
      if (m_Active.empty()) {
        ++m_Row;
        continue;
      }
      touched = true;
      m_Crossings.clear();
      const int64_t leftEdge = static_cast<int64_t>(m_Left) * kOne;
      const int64_t right = static_cast<int64_t>(m_Width) * kOne;
      for (Active& a : m_Active) {
        const int64_t x = std::clamp<int64_t>(a.x - leftEdge, 0, right);
        m_Crossings.push_back(Crossing{static_cast<int32_t>(x), a.dir});
        a.Advance();
      }
      SortCrossings(&m_Crossings, &m_Scratch, right < (int64_t(1) << 24));
      int winding = 0;
      for (size_t i = 0; i + 1 < m_Crossings.size(); ++i) {
        winding += m_Crossings[i].dir;
        if (Inside(winding, m_EvenOdd)) Cover(m_Crossings[i].x, m_Crossings[i + 1].x);
      }
      Retire();
    }
    if (!touched) return false;
    bool any = false;
    int32_t run = 0;
    for (int c = 0; c < m_Width; ++c) {
      run += m_Run[static_cast<size_t>(c)];
      const int32_t cover = run + m_Cover[static_cast<size_t>(c)];
      m_Run[static_cast<size_t>(c)] = m_Cover[static_cast<size_t>(c)] = 0;
      const int alpha = std::min(255, (cover * 255 + kFull / 2) / kFull);
      row[c] = static_cast<uint8_t>(alpha);
      any |= alpha != 0;
    }
    m_Run[static_cast<size_t>(m_Width)] = m_Cover[static_cast<size_t>(m_Width)] = 0;
    return any;
  }

 private:
  void Start(int top) {
    m_Active.clear();
    m_Next = 0;
    m_Row = m_Rows.First(static_cast<int64_t>(top) * kOne);
  }

  // Takes in the edges that cross the current sample row.
  void Activate() {
    while (m_Next < m_Edges.size() && m_Rows.First(m_Edges[m_Next].y1) <= m_Row) {
      const Edge& e = m_Edges[m_Next++];
      if (m_Rows.Last(e.y2) >= m_Row) m_Active.push_back(m_Rows.Start(e, m_Row));
    }
  }

  // Drops the edges that end at the current sample row, and goes to the next.
  void Retire() {
    size_t kept = 0;
    for (size_t i = 0; i < m_Active.size(); ++i)
      if (m_Active[i].last > m_Row) m_Active[kept++] = m_Active[i];
    m_Active.resize(kept);
    ++m_Row;
  }

  // Adds the covered stretch [a, b) of a sample row (fixed point within the box) to the pixels.
  void Cover(int32_t a, int32_t b) {
    if (b <= a) return;
    const int32_t w = m_Weight;
    const int32_t ca = a >> 8, cb = b >> 8;
    if (ca == cb) {
      m_Cover[static_cast<size_t>(ca)] += (b - a) * w;
      return;
    }
    m_Cover[static_cast<size_t>(ca)] += ((ca + 1) * kOne - a) * w;
    m_Run[static_cast<size_t>(ca) + 1] += kOne * w;
    m_Run[static_cast<size_t>(cb)] -= kOne * w;
    m_Cover[static_cast<size_t>(cb)] += (b - cb * kOne) * w;
  }

  std::vector<Edge> m_Edges;
  int m_Left;
  int m_Width;
  bool m_EvenOdd;
  Rows m_Rows{kOne, kOne / 2, 1, false};
  int m_Weight = kSubrows;
  int m_Samples = 1;
  size_t m_Next = 0;
  int64_t m_Row = 0;
  std::vector<Active> m_Active;
  std::vector<int32_t> m_Delta;
  std::vector<int32_t> m_Cover;
  std::vector<int32_t> m_Run;
  std::vector<Crossing> m_Crossings;
  std::vector<Crossing> m_Scratch;
};

// Whether user space is device space moved by whole pixels, so that pixels of either are the same.
bool WholePixelMove(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
  double x = 0, y = 0;
  cairo_user_to_device(cr, &x, &y);
  return x == std::floor(x) && y == std::floor(y);
}

// Whether the path has more edges than cairo fills in time; curves count once.
bool Long(cairo_t* cr) {
  cairo_path_t* path = cairo_copy_path(cr);
  size_t segments = 0;
  if (path->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
      if (path->data[i].header.type != CAIRO_PATH_MOVE_TO) ++segments;
  }
  cairo_path_destroy(path);
  return segments > g_wholeEdges.load();
}

}  // namespace

void CairoFill(cairo_t* cr) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !WholePixelMove(cr) || !Long(cr)) {
    cairo_fill(cr);
    return;
  }
  std::vector<Edge> edges;
  {
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    if (flat->status == CAIRO_STATUS_SUCCESS) Gather(flat, &edges);
    cairo_path_destroy(flat);
  }
  cairo_new_path(cr);
  if (edges.empty()) return;
  // The pixels the edges and the clip both reach.
  int64_t minX = edges[0].x1, maxX = minX, minY = edges[0].y1, maxY = edges[0].y2;
  for (const Edge& e : edges) {
    minX = std::min({minX, e.x1, e.x2});
    maxX = std::max({maxX, e.x1, e.x2});
    minY = std::min(minY, e.y1);
    maxY = std::max(maxY, e.y2);
  }
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  const double left = std::max(std::floor(cx1), std::floor(double(minX) / kOne));
  const double top = std::max(std::floor(cy1), std::floor(double(minY) / kOne));
  const double right = std::min(std::ceil(cx2), std::ceil(double(maxX) / kOne) + 1);
  const double bottom = std::min(std::ceil(cy2), std::ceil(double(maxY) / kOne) + 1);
  if (!(right > left && bottom > top)) return;
  const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
  const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
  const bool smooth = cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE;
  const bool evenOdd = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD;

  // An anti-aliased fill samples as many of the 15 rows of a pixel as its bound allows.
  int samples = kSubrows;
  if (smooth) {
    double crossings = 0;
    for (const Edge& e : edges) {
      const double from = std::max<double>(double(e.y1) / kOne, top),
                   to = std::min<double>(double(e.y2) / kOne, bottom);
      if (to > from) crossings += to - from + 1;
    }
    const double bound = g_samples.load();
    for (int fewer : {5, 3, 1})
      if (crossings * samples > bound) samples = fewer;
  }

  Filler filler(std::move(edges), x0, width, evenOdd);
  if (smooth)
    filler.StartSmooth(y0, samples);
  else
    filler.StartAliased(y0);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  const int bandRows = static_cast<int>(std::clamp<size_t>(kBandBytes / static_cast<size_t>(stride), 1, height));
  std::vector<uint8_t> band(static_cast<size_t>(stride) * static_cast<size_t>(bandRows));
  for (int y = 0; y < height; y += bandRows) {
    const int rows = std::min(bandRows, height - y);
    bool any = false;
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = band.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
      const bool covered = smooth ? filler.SmoothRow(row) : filler.AliasedRow(row);
      if (!covered) std::fill_n(row, width, uint8_t(0));
      any |= covered;
    }
    if (!any) continue;
    cairo_surface_t* mask = cairo_image_surface_create_for_data(band.data(), CAIRO_FORMAT_A8, width, rows, stride);
    cairo_mask_surface(cr, mask, x0, y0 + y);
    cairo_surface_destroy(mask);
  }
}

void SetLongFillForTesting(size_t wholeEdges, double samples) {
  g_wholeEdges = wholeEdges ? wholeEdges : kLongFillEdges;
  g_samples = samples > 0 ? samples : kLongFillSamples;
}

}  // namespace standin
