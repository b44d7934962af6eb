// Fills of very many edges, rasterised row by row in bands of limited memory (see standin/cairo_long_fill.h).
#include "standin/cairo_long_fill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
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

// Division rounded down and up, by a divisor above 0.
template <class T>
T FloorDivide(T a, T b) {
  T q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
template <class T>
T CeilDivide(T a, T b) {
  return -FloorDivide<T>(-a, b);
}

int64_t FloorDiv(Wide a, int64_t b) { return static_cast<int64_t>(FloorDivide<Wide>(a, b)); }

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

// Hands each edge crossing sample row `row` to use(edge), then steps it to the next row, or drops it where it ends
// at this one (the last edge taking its place); the number dropped.
template <class Use>
size_t StepAll(std::vector<Active>* edges, int64_t row, Use use) {
  size_t n = edges->size(), dropped = 0;
  for (size_t i = 0; i < n;) {
    Active& a = (*edges)[i];
    use(a);
    if (a.last <= row) {
      a = (*edges)[--n];
      ++dropped;
      continue;
    }
    a.Advance();
    ++i;
  }
  edges->resize(n);
  return dropped;
}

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

// Anti-aliased rows sampled on up to 15 rows a pixel, along each of which the crossings are sorted and the covered
// length measured.
class Filler {
 public:
  Filler(std::vector<Edge> edges, int left, int width, bool evenOdd)
      : m_Edges(std::move(edges)), m_Left(left), m_Width(width), m_EvenOdd(evenOdd) {
    std::sort(m_Edges.begin(), m_Edges.end(), [](const Edge& a, const Edge& b) { return a.y1 < b.y1; });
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
      StepAll(&m_Active, m_Row, [&](const Active& a) {
        const int64_t x = std::clamp<int64_t>(a.x - leftEdge, 0, right);
        m_Crossings.push_back(Crossing{static_cast<int32_t>(x), a.dir});
      });
      SortCrossings(&m_Crossings, &m_Scratch, right < (int64_t(1) << 24));
      int winding = 0;
      for (size_t i = 0; i + 1 < m_Crossings.size(); ++i) {
        winding += m_Crossings[i].dir;
        if (Inside(winding, m_EvenOdd)) Cover(m_Crossings[i].x, m_Crossings[i + 1].x);
      }
      ++m_Row;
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
  std::vector<int32_t> m_Cover;
  std::vector<int32_t> m_Run;
  std::vector<Crossing> m_Crossings;
  std::vector<Crossing> m_Scratch;
};

// Point samples on a grid of `across` x `down` points a pixel, at the centres of equal shares of it (one point at
// the centre for an aliased fill): a sample is covered where the fill rule holds for the edges left of it. Each
// edge adds its direction to the column of samples it has just passed, and moves only where it passes into
// another column; an edge that moves at most rows is stepped from row to row instead. An edge costs the columns it
// crosses or the rows it spans, whichever are fewer.
class GridFiller {
 public:
  GridFiller(const std::vector<Edge>& edges, int left, int top, int width, int height, int across, int down,
             bool evenOdd)
      : m_Edges(edges),
        m_Width(width),
        m_Across(across),
        m_Down(down),
        m_EvenOdd(evenOdd),
        m_Rows{kOne * (kSubrows / down), kOne * (kSubrows / down) / 2, kSubrows, false},
        m_Columns(static_cast<int64_t>(width) * across),
        m_Pitch(kOne / across),
        m_Base(static_cast<int64_t>(left) * kOne + kOne / across / 2) {
    m_Row = m_First = m_Rows.First(static_cast<int64_t>(top) * kOne);
    m_End = m_First + static_cast<int64_t>(height) * down;
    m_Order.resize(m_Edges.size());
    for (size_t i = 0; i < m_Order.size(); ++i) m_Order[i] = static_cast<uint32_t>(i);
    std::sort(m_Order.begin(), m_Order.end(), [&](uint32_t a, uint32_t b) { return m_Edges[a].y1 < m_Edges[b].y1; });
    m_State.resize(m_Edges.size());
    m_Due.resize(static_cast<size_t>(m_End - m_First) + 1);
    m_Delta.assign(static_cast<size_t>(m_Columns) + 1, 0);
    m_Step.assign(static_cast<size_t>(m_Columns) + 1, 0);
    while ((int64_t(1) << m_Shift) < m_Pitch) ++m_Shift;
    m_Count.assign(static_cast<size_t>(width), 0);
    // Products of two coordinates (times 15) fit in 64 bits where the coordinates stay within 2^24 units.
    const int64_t small = int64_t(1) << 24;
    m_Narrow = std::abs(m_Base) < small && static_cast<int64_t>(top + height) * kOne < small &&
               std::abs(static_cast<int64_t>(top) * kOne) < small;
    for (const Edge& e : m_Edges)
      m_Narrow = m_Narrow && std::max({std::abs(e.x1), std::abs(e.x2), std::abs(e.y1), std::abs(e.y2)}) < small;
  }

  // The samples an edge crosses for each sample row, in all: what the grid costs at most.
  static double Cost(const std::vector<Edge>& edges, int width, int height, int across, int down) {
    double cost = static_cast<double>(width) * across * height * down;
    for (const Edge& e : edges) {
      const double rows = double(e.y2 - e.y1) / kOne * down, columns = std::fabs(double(e.x2 - e.x1)) / kOne * across;
      cost += std::min(rows, columns) + 1;
    }
    return cost;
  }

  bool Row(uint8_t* row) {
    bool touched = false;
    for (int k = 0; k < m_Down; ++k) {
      Activate();
      for (uint32_t index : m_Due[static_cast<size_t>(m_Row - m_First)]) Move(index);
      std::vector<uint32_t>().swap(m_Due[static_cast<size_t>(m_Row - m_First)]);
      if (m_Live > 0) {
        touched = true;
        m_Live -= static_cast<int64_t>(
            StepAll(&m_Steppers, m_Row, [&](const Active& a) { m_Step[static_cast<size_t>(Column(a.x))] += a.dir; }));
        int winding = 0;
        for (int64_t c = 0; c < m_Columns; ++c) {
          winding += m_Delta[static_cast<size_t>(c)] + m_Step[static_cast<size_t>(c)];
          m_Step[static_cast<size_t>(c)] = 0;
          if (Inside(winding, m_EvenOdd)) ++m_Count[static_cast<size_t>(c / m_Across)];
        }
        m_Step[static_cast<size_t>(m_Columns)] = 0;
      }
      ++m_Row;
    }
    if (!touched) return false;
    const int samples = m_Across * m_Down;
    bool any = false;
    for (int c = 0; c < m_Width; ++c) {
      const int alpha = (m_Count[static_cast<size_t>(c)] * 255 + samples / 2) / samples;
      m_Count[static_cast<size_t>(c)] = 0;
      row[c] = static_cast<uint8_t>(alpha);
      any |= alpha != 0;
    }
    return any;
  }

 private:
  struct State {
    int64_t last;    // the last sample row the edge crosses
    int64_t column;  // the column of samples it has just passed
  };

  // The edge's x at sample row s (rounded down, in fixed point), and the column of samples it has just passed; in
  // 64 bits where the coordinates are small enough for every product to fit.
  template <class T>
  int64_t X(const Edge& e, int64_t s) const {
    const T num = (T(s) * m_Rows.pitch + m_Rows.offset - T(e.y1) * m_Rows.scale) * (e.x2 - e.x1);
    return e.x1 + static_cast<int64_t>(FloorDivide<T>(num, T(e.y2 - e.y1) * m_Rows.scale));
  }
  int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - m_Base + m_Pitch - 1) >> m_Shift, 0, m_Columns); }

  // The first sample row after s where the edge may be in another column: x at row s' is
  // x1 + floor((s' * pitch - start) * dx / den).
  template <class T>
  int64_t NextMove(const Edge& e, const State& st, int64_t s) const {
    const int64_t dx = e.x2 - e.x1;
    const T den = T(e.y2 - e.y1) * m_Rows.scale;
    const T start = T(e.y1) * m_Rows.scale - m_Rows.offset;
    T least;  // the least s' * pitch - start at which it moves
    if (dx > 0 && st.column < m_Columns) {
      // x passes the column's last sample: x >= base + pitch * column + 1.
      least = CeilDivide<T>(T(m_Base + m_Pitch * st.column + 1 - e.x1) * den, T(dx));
    } else if (dx < 0 && st.column > 0) {
      // x comes back to the previous column's sample: x <= base + pitch * (column - 1).
      least = FloorDivide<T>(-(T(m_Base + m_Pitch * (st.column - 1) - e.x1 + 1) * den), T(-dx)) + 1;
    } else {
      return st.last + 1;
    }
    const T row = CeilDivide<T>(least + start, T(m_Rows.pitch));
    if (row > T(st.last)) return st.last + 1;
    return std::max<int64_t>(static_cast<int64_t>(row), s + 1);
  }

  // Puts the edge in its column at the current sample row, and sees when it moves next.
  template <class T>
  void Place(uint32_t index) {
    const Edge& e = m_Edges[index];
    State& st = m_State[index];
    st.column = Column(X<T>(e, m_Row));
    m_Delta[static_cast<size_t>(st.column)] += e.dir;
    Schedule(index, NextMove<T>(e, st, m_Row));
  }
  void Place(uint32_t index) {
    if (m_Narrow)
      Place<int64_t>(index);
    else
      Place<Wide>(index);
  }

  void Schedule(uint32_t index, int64_t row) {
    if (row < m_End) m_Due[static_cast<size_t>(row - m_First)].push_back(index);
  }

  void Activate() {
    while (m_Next < m_Order.size() && m_Rows.First(m_Edges[m_Order[m_Next]].y1) <= m_Row) {
      const uint32_t index = m_Order[m_Next++];
      const Edge& e = m_Edges[index];
      State& st = m_State[index];
      st.last = m_Rows.Last(e.y2);
      if (st.last < m_Row) continue;
      ++m_Live;
      const double columns = std::fabs(double(e.x2 - e.x1)) / m_Pitch, rows = double(st.last - m_Row + 1);
      if (columns * 4 < rows)
        Place(index);
      else
        m_Steppers.push_back(m_Rows.Start(e, m_Row));
    }
  }

  void Move(uint32_t index) {
    const Edge& e = m_Edges[index];
    State& st = m_State[index];
    m_Delta[static_cast<size_t>(st.column)] -= e.dir;
    if (m_Row > st.last) {
      --m_Live;
      return;
    }
    Place(index);
  }

  const std::vector<Edge>& m_Edges;
  int m_Width;
  int m_Across;
  int m_Down;
  bool m_EvenOdd;
  Rows m_Rows;
  int64_t m_Columns;
  int64_t m_Pitch;
  int64_t m_Base;
  int64_t m_First = 0;
  int64_t m_End = 0;
  int64_t m_Row = 0;
  size_t m_Next = 0;
  int64_t m_Live = 0;
  bool m_Narrow = false;
  int m_Shift = 0;
  std::vector<uint32_t> m_Order;
  // Edges that move to another column at most sample rows, stepped from row to row; they add to m_Step at each.
  std::vector<Active> m_Steppers;
  std::vector<int32_t> m_Step;
  std::vector<State> m_State;
  std::vector<std::vector<uint32_t>> m_Due;
  std::vector<int32_t> m_Delta;
  std::vector<int32_t> m_Count;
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

}  // namespace

void CairoFill(cairo_t* cr, size_t points) {
  if (points <= g_wholeEdges.load() || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !WholePixelMove(cr)) {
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

  // An anti-aliased fill samples as many of the 15 rows of a pixel as its bound allows, and beyond that a grid of
  // points as fine as the bound allows; an aliased one samples the centre of each pixel.
  int samples = 0, across = 1, down = 1;
  if (smooth) {
    double crossings = 0;
    for (const Edge& e : edges) {
      const double from = std::max<double>(double(e.y1) / kOne, top),
                   to = std::min<double>(double(e.y2) / kOne, bottom);
      if (to > from) crossings += to - from + 1;
    }
    const double bound = g_samples.load();
    for (int n : {kSubrows, 5, 3, 1}) {
      if (crossings * n <= bound) {
        samples = n;
        break;
      }
    }
    static const int kGrids[][2] = {{4, 5}, {4, 3}, {2, 3}, {2, 1}, {1, 1}};
    for (const auto& grid : kGrids) {
      if (samples) break;
      across = grid[0];
      down = grid[1];
      if (GridFiller::Cost(edges, width, height, across, down) <= bound) break;
    }
  }
  std::unique_ptr<Filler> sampled;
  std::unique_ptr<GridFiller> grid;
  if (samples) {
    sampled.reset(new Filler(std::move(edges), x0, width, evenOdd));
    sampled->StartSmooth(y0, samples);
  } else {
    grid.reset(new GridFiller(edges, x0, y0, width, height, across, down, evenOdd));
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  const int bandRows = static_cast<int>(std::clamp<size_t>(kBandBytes / static_cast<size_t>(stride), 1, height));
  std::vector<uint8_t> band(static_cast<size_t>(stride) * static_cast<size_t>(bandRows));
  for (int y = 0; y < height; y += bandRows) {
    const int rows = std::min(bandRows, height - y);
    bool any = false;
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = band.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
      const bool covered = sampled ? sampled->SmoothRow(row) : grid->Row(row);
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
