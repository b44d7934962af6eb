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
std::atomic<bool> g_plain{false};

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
  // Without a branch: whether the remainder carries follows no pattern that a branch could be foretold by.
  void Advance() {
    rem += stepRem;
    const int64_t carry = rem >= den;
    x += step + carry;
    rem -= den & -carry;
  }
};

// The sample rows, numbered from 0: row s lies at (s * pitch + offset) / scale fixed-point units. An edge crosses
// the rows from the first at or below its top to the last above its bottom; its x there is rounded down from
// (x * scale * round2 + bias) / (scale * round2), bias being half a unit when x is rounded to the nearest.
struct Rows {
  int64_t pitch, offset, scale;
  bool nearest;

  // Coordinates within the limit (2^31 units) times 15 fit in 64 bits.
  int64_t First(int64_t y) const { return FloorDivide<int64_t>(y * scale - offset + pitch - 1, pitch); }
  int64_t Last(int64_t y) const { return FloorDivide<int64_t>(y * scale - offset - 1, pitch); }

  // The edge at sample row s, made ready to step to the next; in 64 bits (T) where the coordinates are small enough
  // for every product to fit.
  template <class T = Wide>
  Active Start(const Edge& e, int64_t s) const {
    const int64_t dx = e.x2 - e.x1, dy = (e.y2 - e.y1) * scale;
    const int64_t twice = nearest ? 2 : 1;
    const T num = (T(s) * pitch + offset - T(e.y1) * scale) * dx * twice + (nearest ? dy : 0);
    Active a;
    a.den = dy * twice;
    const int64_t q = static_cast<int64_t>(FloorDivide<T>(num, a.den));
    a.x = e.x1 + q;
    a.rem = static_cast<int64_t>(num - T(q) * a.den);
    const T step = T(pitch) * dx * twice;
    a.step = static_cast<int64_t>(FloorDivide<T>(step, a.den));
    a.stepRem = static_cast<int64_t>(step - T(a.step) * a.den);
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
  // `edges` are ordered by their tops.
  Filler(const std::vector<Edge>& edges, int left, int width, bool evenOdd)
      : m_Edges(edges), m_Left(left), m_Width(width), m_EvenOdd(evenOdd) {}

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

  const std::vector<Edge>& m_Edges;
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
// the centre for an aliased fill): a sample is covered where the fill rule holds for the edges left of it, an edge
// at a sample row lying left of the samples at or right of its x there (rounded down).
//
// The sample rows are taken in bands of a few, edge by edge: each edge that crosses a band is read once for it and
// adds its direction, in each row of the band, to the column of samples it has just passed; the band's rows are
// then resolved one by one under the fill rule. A steep edge, one that spans many more rows than columns, stays in
// its column from row to row and is only seen in the bands where it moves or ends: it costs the columns it crosses
// (a division each). Any other edge is stepped from row to row and costs the rows it spans (an addition each). The
// plain form (for tests) finds every edge's column at every sample row by division.
class GridFiller {
 public:
  // `edges` are ordered by their tops.
  GridFiller(const std::vector<Edge>& edges, int left, int top, int width, int height, int across, int down,
             bool evenOdd, bool plain)
      : m_Edges(edges),
        m_Width(width),
        m_Across(across),
        m_Down(down),
        m_EvenOdd(evenOdd),
        m_Plain(plain),
        m_Rows{kOne * (kSubrows / down), kOne * (kSubrows / down) / 2, kSubrows, false},
        m_Columns(static_cast<int64_t>(width) * across),
        m_Pitch(kOne / across),
        m_Base(static_cast<int64_t>(left) * kOne + kOne / across / 2) {
    m_Row = m_First = m_BandEnd = m_Rows.First(static_cast<int64_t>(top) * kOne);
    m_End = m_First + static_cast<int64_t>(height) * down;
    while ((int64_t(1) << m_Shift) < m_Pitch) ++m_Shift;
    while ((1 << m_AcrossShift) < across) ++m_AcrossShift;
    m_Line = static_cast<size_t>(m_Columns) + 1;
    m_BandRows = static_cast<int64_t>(std::clamp<size_t>(kBandCells / m_Line, 1, kMostBandRows));
    m_Due.resize(static_cast<size_t>((m_End - m_First) / m_BandRows) + 1);
    m_Held.assign(m_Line, 0);
    m_Change.assign(m_Line * static_cast<size_t>(m_BandRows), 0);
    m_Step.assign(m_Line * static_cast<size_t>(m_BandRows), 0);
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
      if (m_Row == m_BandEnd) Band();
      if (m_Touched) {
        touched = true;
        Resolve(static_cast<size_t>(m_Row - m_BandStart));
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
  // Cells (two 32-bit counts each) of a band, and its most rows.
  static constexpr size_t kBandCells = size_t(1) << 15;
  static constexpr size_t kMostBandRows = 64;

  // A steep edge in its column, due to move or end at sample row `next`; rows are counted from the first sample row
  // of the box, and an edge that goes on past the box is taken to end at its last row.
  struct Steep {
    uint32_t index;
    int32_t dir;
    int32_t column;  // the column of samples it has just passed, -1 before it enters
    int32_t last;    // the last sample row it crosses
    int32_t next;
  };

  // The edge's x at sample row s (rounded down, in fixed point); in 64 bits where the coordinates are small
  // enough for every product to fit.
  template <class T>
  int64_t X(const Edge& e, int64_t s) const {
    const T num = (T(s) * m_Rows.pitch + m_Rows.offset - T(e.y1) * m_Rows.scale) * (e.x2 - e.x1);
    return e.x1 + static_cast<int64_t>(FloorDivide<T>(num, T(e.y2 - e.y1) * m_Rows.scale));
  }
  int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - m_Base + m_Pitch - 1) >> m_Shift, 0, m_Columns); }

  // The first sample row after s where the edge may be in another column: x at row s' is
  // x1 + floor((s' * pitch - start) * dx / den).
  template <class T>
  int64_t NextMove(const Edge& e, int64_t column, int64_t last, int64_t s) const {
    const int64_t dx = e.x2 - e.x1;
    const T den = T(e.y2 - e.y1) * m_Rows.scale;
    const T start = T(e.y1) * m_Rows.scale - m_Rows.offset;
    T least;  // the least s' * pitch - start at which it moves
    if (dx > 0 && column < m_Columns) {
      // x passes the column's last sample: x >= base + pitch * column + 1.
      least = CeilDivide<T>(T(m_Base + m_Pitch * column + 1 - e.x1) * den, T(dx));
    } else if (dx < 0 && column > 0) {
      // x comes back to the previous column's sample: x <= base + pitch * (column - 1).
      least = FloorDivide<T>(-(T(m_Base + m_Pitch * (column - 1) - e.x1 + 1) * den), T(-dx)) + 1;
    } else {
      return last + 1;
    }
    const T row = CeilDivide<T>(least + start, T(m_Rows.pitch));
    if (row > T(last)) return last + 1;
    return std::max<int64_t>(static_cast<int64_t>(row), s + 1);
  }

  // Adds a direction to the samples from a column on, at a row of the band: from then on (held), or at that row
  // alone.
  void Change(int64_t s, int64_t column, int32_t dir) {
    m_Change[static_cast<size_t>(s - m_BandStart) * m_Line + static_cast<size_t>(column)] += dir;
  }

  // Moves a steep edge through the band from row st->next, where it enters, moves or ends; false once it has
  // ended.
  template <class T>
  bool Walk(Steep* st) {
    const Edge& e = m_Edges[st->index];
    const int64_t last = m_First + st->last;
    int64_t s = m_First + st->next, column = st->column;
    while (s < m_BandEnd) {
      if (column >= 0) Change(s, column, -st->dir);
      if (s > last) return false;
      column = Column(X<T>(e, s));
      Change(s, column, st->dir);
      s = NextMove<T>(e, column, last, s);
    }
    st->column = static_cast<int32_t>(column);
    st->next = static_cast<int32_t>(s - m_First);
    return s < m_End;
  }
  bool Walk(Steep* st) { return m_Narrow ? Walk<int64_t>(st) : Walk<Wide>(st); }

  // Keeps a steep edge for the band where it next moves or ends, in that band's last block (a new one when full).
  void Keep(const Steep& st) {
    Due& due = m_Due[static_cast<size_t>(st.next / m_BandRows)];
    if (due.blocks.empty() || due.filled == kBlock) {
      if (m_Free.empty()) {
        m_Free.push_back(static_cast<uint32_t>(m_Blocks.size()));
        m_Blocks.emplace_back(new Steep[kBlock]);
      }
      due.blocks.push_back(m_Free.back());
      m_Free.pop_back();
      due.filled = 0;
    }
    m_Blocks[due.blocks.back()][due.filled++] = st;
    ++m_Steep;
  }

  // Steps an edge through its rows within the band; false once it has ended.
  bool StepThrough(Active* a, int64_t from) {
    int32_t* cells = m_Step.data() + static_cast<size_t>(from - m_BandStart) * m_Line;
    const int64_t to = std::min(a->last, m_BandEnd - 1);
    for (int64_t s = from; s <= to; ++s, cells += m_Line) {
      cells[Column(a->x)] += a->dir;
      a->Advance();
    }
    return a->last >= m_BandEnd;
  }

  // Adds the edges' directions to the cells of the next band.
  void Band() {
    m_BandStart = m_Row;
    m_BandEnd = std::min(m_Row + m_BandRows, m_End);
    m_Touched = m_Steep > 0 || !m_Steppers.empty();
    if (m_Plain) {
      PlainBand();
      return;
    }
    // Steep edges due in this band, each walked through it and kept for the band where it next moves or ends.
    // Their blocks go back for later bands.
    Due due;
    std::swap(due, m_Due[static_cast<size_t>((m_BandStart - m_First) / m_BandRows)]);
    for (size_t b = 0; b < due.blocks.size(); ++b) {
      Steep* block = m_Blocks[due.blocks[b]].get();
      const size_t n = b + 1 < due.blocks.size() ? kBlock : due.filled;
      m_Steep -= static_cast<int64_t>(n);
      for (size_t i = 0; i < n; ++i)
        if (Walk(&block[i])) Keep(block[i]);
      m_Free.push_back(due.blocks[b]);
    }
    // The other edges, stepped through the band.
    size_t kept = 0;
    for (size_t i = 0; i < m_Steppers.size(); ++i) {
      Active a = m_Steppers[i];
      if (StepThrough(&a, m_BandStart)) m_Steppers[kept++] = a;
    }
    m_Steppers.resize(kept);
    // Edges that start within the band (or above the first), room made for all of them at once (growing as a
    // vector grows).
    size_t end = m_Next;
    while (end < m_Edges.size() && m_Rows.First(m_Edges[end].y1) < m_BandEnd) ++end;
    const size_t room = m_Steppers.size() + (end - m_Next);
    if (room > m_Steppers.capacity()) m_Steppers.reserve(std::max(room, 2 * m_Steppers.capacity()));
    for (; m_Next < end; ++m_Next) {
      const uint32_t index = static_cast<uint32_t>(m_Next);
      const Edge& e = m_Edges[index];
      const int64_t from = std::max(m_Rows.First(e.y1), m_BandStart), last = m_Rows.Last(e.y2);
      if (last < from) continue;
      m_Touched = true;
      const double columns = std::fabs(double(e.x2 - e.x1)) / m_Pitch, rows = double(last - from + 1);
      if (columns * 16 < rows) {
        Steep st{index, e.dir, -1, static_cast<int32_t>(std::min(last, m_End) - m_First),
                 static_cast<int32_t>(from - m_First)};
        if (Walk(&st)) Keep(st);
      } else {
        Active a = m_Narrow ? m_Rows.Start<int64_t>(e, from) : m_Rows.Start(e, from);
        if (StepThrough(&a, from)) m_Steppers.push_back(a);
      }
    }
  }

  // The plain form: each edge's column at each row of the band, by division.
  void PlainBand() {
    while (m_Next < m_Edges.size() && m_Rows.First(m_Edges[m_Next].y1) < m_BandEnd) ++m_Next;
    for (int64_t s = m_BandStart; s < m_BandEnd; ++s) {
      int32_t* cells = m_Step.data() + static_cast<size_t>(s - m_BandStart) * m_Line;
      for (size_t i = 0; i < m_Next; ++i) {
        const Edge& e = m_Edges[i];
        if (m_Rows.First(e.y1) > s || m_Rows.Last(e.y2) < s) continue;
        m_Touched = true;
        cells[Column(X<Wide>(e, s))] += e.dir;
      }
    }
  }

  // Counts the covered samples of the band's row r into the pixels, and clears its cells.
  void Resolve(size_t r) {
    int32_t* change = m_Change.data() + r * m_Line;
    int32_t* step = m_Step.data() + r * m_Line;
    int32_t* held = m_Held.data();
    int winding = 0;
    for (size_t c = 0; c < static_cast<size_t>(m_Columns); ++c) {
      held[c] += change[c];
      winding += held[c] + step[c];
      change[c] = step[c] = 0;
      if (Inside(winding, m_EvenOdd)) ++m_Count[c >> m_AcrossShift];
    }
    held[m_Columns] += change[m_Columns];
    change[m_Columns] = step[m_Columns] = 0;
  }

  const std::vector<Edge>& m_Edges;
  int m_Width;
  int m_Across;
  int m_Down;
  bool m_EvenOdd;
  bool m_Plain;
  Rows m_Rows;
  int64_t m_Columns;
  int64_t m_Pitch;
  int64_t m_Base;
  int64_t m_First = 0;
  int64_t m_End = 0;
  int64_t m_Row = 0;
  int64_t m_BandRows = 1;
  int64_t m_BandStart = 0;
  int64_t m_BandEnd = 0;
  bool m_Touched = false;
  size_t m_Next = 0;
  bool m_Narrow = false;
  int m_Shift = 0;
  int m_AcrossShift = 0;
  size_t m_Line = 0;
  // Steep edges by the band where they next move or end, in blocks of kBlock (the last filled so far), and how
  // many are kept in all; the blocks are shared by all bands, those of bands done free for bands to come.
  static constexpr size_t kBlock = 2048;
  struct Due {
    std::vector<uint32_t> blocks;
    size_t filled = 0;
  };
  std::vector<Due> m_Due;
  int64_t m_Steep = 0;
  std::vector<std::unique_ptr<Steep[]>> m_Blocks;
  std::vector<uint32_t> m_Free;
  // The other edges, each at the first row of the next band.
  std::vector<Active> m_Steppers;
  // The band's cells, a line of m_Line a sample row: directions added from a row on (m_Change, gathered into m_Held
  // as the rows are resolved) and at a row alone (m_Step).
  std::vector<int32_t> m_Change;
  std::vector<int32_t> m_Step;
  std::vector<int32_t> m_Held;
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

// The edges of a taken path, in the taken context's user space and ordered by their tops, with their bounds, the
// fill's rule, and how it is sampled: on `samples` rows a pixel, or (none) on a grid of across x down points.
struct CairoLongFill::Plan {
  std::vector<Edge> edges;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool evenOdd = false;
  int samples = 0, across = 1, down = 1;

  // The pixels the edges and an area (in the taken context's user space) both reach; false when none.
  bool Box(double x1, double y1, double x2, double y2, int* left, int* top, int* width, int* height) const {
    const double l = std::max(std::floor(x1), std::floor(double(minX) / kOne));
    const double t = std::max(std::floor(y1), std::floor(double(minY) / kOne));
    const double r = std::min(std::ceil(x2), std::ceil(double(maxX) / kOne) + 1);
    const double b = std::min(std::ceil(y2), std::ceil(double(maxY) / kOne) + 1);
    if (edges.empty() || !(r > l && b > t)) return false;
    *left = static_cast<int>(l);
    *top = static_cast<int>(t);
    *width = static_cast<int>(r - l);
    *height = static_cast<int>(b - t);
    return true;
  }

  // An anti-aliased fill samples as many of the 15 rows of a pixel as its bound allows over the box, and beyond
  // that a grid of points as fine as the bound allows; an aliased one samples the centre of each pixel.
  void Choose(bool smooth, int width, int top, int height) {
    samples = 0;
    across = down = 1;
    if (!smooth) return;
    const double bottom = double(top) + height;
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
        return;
      }
    }
    static const int kGrids[][2] = {{4, 5}, {4, 3}, {2, 3}, {2, 1}, {1, 1}};
    for (const auto& grid : kGrids) {
      across = grid[0];
      down = grid[1];
      if (GridFiller::Cost(edges, width, height, across, down) <= bound) return;
    }
  }
};

CairoLongFill::CairoLongFill(std::unique_ptr<Plan> plan) : m_Plan(std::move(plan)) {}

CairoLongFill::~CairoLongFill() = default;

std::unique_ptr<CairoLongFill> TakeLongFill(cairo_t* cr, size_t points, const cairo_rectangle_t* area) {
  if (points <= g_wholeEdges.load() || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !WholePixelMove(cr))
    return nullptr;
  std::unique_ptr<CairoLongFill::Plan> plan(new CairoLongFill::Plan);
  std::vector<Edge>& edges = plan->edges;
  edges.reserve(points + 1);
  {
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    if (flat->status == CAIRO_STATUS_SUCCESS) Gather(flat, &edges);
    cairo_path_destroy(flat);
  }
  cairo_new_path(cr);
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y1 < b.y1; });
  if (!edges.empty()) {
    plan->minX = plan->maxX = edges[0].x1;
    plan->minY = edges[0].y1;
    plan->maxY = edges[0].y2;
  }
  for (const Edge& e : edges) {
    plan->minX = std::min({plan->minX, e.x1, e.x2});
    plan->maxX = std::max({plan->maxX, e.x1, e.x2});
    plan->minY = std::min(plan->minY, e.y1);
    plan->maxY = std::max(plan->maxY, e.y2);
  }
  plan->evenOdd = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD;
  double x1, y1, x2, y2;
  if (area) {
    x1 = area->x;
    y1 = area->y;
    x2 = area->x + area->width;
    y2 = area->y + area->height;
  } else {
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  }
  int left, top, width, height;
  if (plan->Box(x1, y1, x2, y2, &left, &top, &width, &height))
    plan->Choose(cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE, width, top, height);
  return std::unique_ptr<CairoLongFill>(new CairoLongFill(std::move(plan)));
}

void CairoLongFill::Fill(cairo_t* cr, int dx, int dy) const {
  cairo_new_path(cr);
  const Plan& plan = *m_Plan;
  // The pixels the edges and the clip both reach, in the taken context's pixels.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  int x0, y0, width, height;
  if (!plan.Box(cx1 + dx, cy1 + dy, cx2 + dx, cy2 + dy, &x0, &y0, &width, &height)) return;
  std::unique_ptr<Filler> sampled;
  std::unique_ptr<GridFiller> grid;
  if (plan.samples) {
    sampled.reset(new Filler(plan.edges, x0, width, plan.evenOdd));
    sampled->StartSmooth(y0, plan.samples);
  } else {
    grid.reset(new GridFiller(plan.edges, x0, y0, width, height, plan.across, plan.down, plan.evenOdd, g_plain.load()));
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
    cairo_mask_surface(cr, mask, x0 - dx, y0 + y - dy);
    cairo_surface_destroy(mask);
  }
}

void CairoFill(cairo_t* cr, size_t points) {
  const std::unique_ptr<CairoLongFill> fill = TakeLongFill(cr, points);
  if (fill)
    fill->Fill(cr, 0, 0);
  else
    cairo_fill(cr);
}

void SetLongFillForTesting(size_t wholeEdges, double samples) {
  g_wholeEdges = wholeEdges ? wholeEdges : kLongFillEdges;
  g_samples = samples > 0 ? samples : kLongFillSamples;
}

void SetLongFillPlainForTesting(bool plain) { g_plain = plain; }

}  // namespace standin
