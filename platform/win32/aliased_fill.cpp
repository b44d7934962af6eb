// Aliased fills of any number of edges, row by row (see aliased_fill.h).
#include "aliased_fill.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace aliased {

namespace {

__extension__ typedef __int128 Wide;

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

// An edge crossing the pixel rows, stepped from one to the next: at the current row it crosses at x (fixed point),
// with `rem` (from 0 to den) of the next unit gone; each row moves it by step, stepRem.
struct Active {
  int64_t x, rem, step, stepRem, den;
  int64_t last;  // the last row it crosses
  int dir;
  // Without a branch: whether the remainder carries follows no pattern that a branch could be foretold by.
  void Advance() {
    rem += stepRem;
    const int64_t carry = rem >= den;
    x += step + carry;
    rem -= den & -carry;
  }
};

// Pixel row s has its centres at s * kOne + kOne / 2. An edge crosses the rows from the first whose centres lie at
// or below its top to the last whose centres lie above its bottom; its x there is read a unit above the centres
// (kRead), as cairo reads it, and rounded down.
constexpr int64_t kRead = kOne / 2 - 1;
int64_t FirstRow(int64_t y) { return FloorDivide<int64_t>(y - kOne / 2 + kOne - 1, kOne); }
int64_t LastRow(int64_t y) { return FloorDivide<int64_t>(y - kOne / 2 - 1, kOne); }

// The edge at row s, made ready to step to the next; in 64 bits (T) where the coordinates are small enough for
// every product to fit.
template <class T = Wide>
Active Start(const Edge& e, int64_t s) {
  const int64_t dx = e.x2 - e.x1, dy = e.y2 - e.y1;
  const T num = (T(s) * kOne + kRead - T(e.y1)) * dx;
  Active a;
  a.den = dy;
  const int64_t q = static_cast<int64_t>(FloorDivide<T>(num, a.den));
  a.x = e.x1 + q;
  a.rem = static_cast<int64_t>(num - T(q) * a.den);
  const T step = T(kOne) * dx;
  a.step = static_cast<int64_t>(FloorDivide<T>(step, a.den));
  a.stepRem = static_cast<int64_t>(step - T(a.step) * a.den);
  a.last = LastRow(e.y2);
  a.dir = e.dir;
  return a;
}

bool Inside(int winding, bool evenOdd) { return evenOdd ? (winding & 1) != 0 : winding != 0; }

}  // namespace

struct CentreFiller::State {
  State(const std::vector<Edge>& edges, int left, int top, int width, int height, bool evenOdd, bool plain)
      : m_Edges(edges),
        m_EvenOdd(evenOdd),
        m_Plain(plain),
        m_Columns(width),
        m_Base(static_cast<int64_t>(left) * kOne + kOne / 2) {
    m_Row = m_First = m_BandEnd = top;
    m_End = m_First + height;
    m_Line = static_cast<size_t>(m_Columns) + 1;
    m_BandRows = static_cast<int64_t>(std::clamp<size_t>(kBandCells / m_Line, 1, kMostBandRows));
    m_Due.resize(static_cast<size_t>((m_End - m_First) / m_BandRows) + 1);
    m_Held.assign(m_Line, 0);
    m_Change.assign(m_Line * static_cast<size_t>(m_BandRows), 0);
    m_Step.assign(m_Line * static_cast<size_t>(m_BandRows), 0);
    // Products of two coordinates fit in 64 bits where the coordinates stay within 2^24 units.
    const int64_t small = int64_t(1) << 24;
    m_Narrow = std::abs(m_Base) < small && static_cast<int64_t>(top + height) * kOne < small &&
               std::abs(static_cast<int64_t>(top) * kOne) < small;
    for (const Edge& e : m_Edges)
      m_Narrow = m_Narrow && std::max({std::abs(e.x1), std::abs(e.x2), std::abs(e.y1), std::abs(e.y2)}) < small;
  }

  bool Row(uint8_t* row) {
    if (m_Row == m_BandEnd) Band();
    const bool any = m_Touched && Resolve(static_cast<size_t>(m_Row - m_BandStart), row);
    ++m_Row;
    return any;
  }

 private:
  // Cells of a band, and its most rows.
  static constexpr size_t kBandCells = size_t(1) << 15;
  // What an edge adds to a cell besides its direction, so that a cell tells whether any edge lies in it.
  static constexpr int64_t kEdge = int64_t(1) << 32;
  static constexpr size_t kMostBandRows = 64;

  // A steep edge in its column, due to move or end at row `next`; rows are counted from the first row of the box,
  // and an edge that goes on past the box is taken to end at its last row.
  struct Steep {
    uint32_t index;
    int32_t dir;
    int32_t column;  // the column of centres it has just passed, -1 before it enters
    int32_t last;    // the last row it crosses
    int32_t next;
  };

  // The edge's x at row s (rounded down, in fixed point); in 64 bits where the coordinates are small enough for
  // every product to fit.
  template <class T>
  int64_t X(const Edge& e, int64_t s) const {
    const T num = (T(s) * kOne + kRead - T(e.y1)) * (e.x2 - e.x1);
    return e.x1 + static_cast<int64_t>(FloorDivide<T>(num, T(e.y2 - e.y1)));
  }
  int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - m_Base + kOne - 1) >> 8, 0, m_Columns); }

  // The first row after s where the edge may be in another column: x at row s' is
  // x1 + floor((s' * kOne - start) * dx / den).
  template <class T>
  int64_t NextMove(const Edge& e, int64_t column, int64_t last, int64_t s) const {
    const int64_t dx = e.x2 - e.x1;
    const T den = T(e.y2 - e.y1);
    const T start = T(e.y1) - kRead;
    T least;  // the least s' * kOne - start at which it moves
    if (dx > 0 && column < m_Columns) {
      // x passes the column's centre: x >= base + kOne * column + 1.
      least = CeilDivide<T>(T(m_Base + kOne * column + 1 - e.x1) * den, T(dx));
    } else if (dx < 0 && column > 0) {
      // x comes back to the previous column's centre: x <= base + kOne * (column - 1).
      least = FloorDivide<T>(-(T(m_Base + kOne * (column - 1) - e.x1 + 1) * den), T(-dx)) + 1;
    } else {
      return last + 1;
    }
    const T row = CeilDivide<T>(least + start, T(kOne));
    if (row > T(last)) return last + 1;
    return std::max<int64_t>(static_cast<int64_t>(row), s + 1);
  }

  // Adds a direction to the centres from a column on, at a row of the band, from then on.
  void Change(int64_t s, int64_t column, int64_t dir) {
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
      if (column >= 0) Change(s, column, -(st->dir + kEdge));
      if (s > last) return false;
      column = Column(X<T>(e, s));
      Change(s, column, st->dir + kEdge);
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
    int64_t* cells = m_Step.data() + static_cast<size_t>(from - m_BandStart) * m_Line;
    const int64_t to = std::min(a->last, m_BandEnd - 1);
    for (int64_t s = from; s <= to; ++s, cells += m_Line) {
      cells[Column(a->x)] += a->dir + kEdge;
      a->Advance();
    }
    return a->last >= m_BandEnd;
  }

  // Adds the edges' directions to the cells of the next band.
  void Band() {
    m_BandStart = m_Row;
    m_BandEnd = std::min(m_Row + m_BandRows, m_End);
    // Rows below edges that go on past the box's last row still hold their directions.
    m_Touched = m_Touched || m_Steep > 0 || !m_Steppers.empty();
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
    while (end < m_Edges.size() && FirstRow(m_Edges[end].y1) < m_BandEnd) ++end;
    const size_t room = m_Steppers.size() + (end - m_Next);
    if (room > m_Steppers.capacity()) m_Steppers.reserve(std::max(room, 2 * m_Steppers.capacity()));
    for (; m_Next < end; ++m_Next) {
      const uint32_t index = static_cast<uint32_t>(m_Next);
      const Edge& e = m_Edges[index];
      const int64_t from = std::max(FirstRow(e.y1), m_BandStart), last = LastRow(e.y2);
      if (last < from) continue;
      m_Touched = true;
      const double columns = std::fabs(double(e.x2 - e.x1)) / kOne, rows = double(last - from + 1);
      if (columns * 16 < rows) {
        Steep st{index, e.dir, -1, static_cast<int32_t>(std::min(last, m_End) - m_First),
                 static_cast<int32_t>(from - m_First)};
        if (Walk(&st)) Keep(st);
      } else {
        Active a = m_Narrow ? Start<int64_t>(e, from) : Start(e, from);
        if (StepThrough(&a, from)) m_Steppers.push_back(a);
      }
    }
  }

  // The plain form: each edge's column at each row of the band, by division.
  void PlainBand() {
    while (m_Next < m_Edges.size() && FirstRow(m_Edges[m_Next].y1) < m_BandEnd) ++m_Next;
    for (int64_t s = m_BandStart; s < m_BandEnd; ++s) {
      int64_t* cells = m_Step.data() + static_cast<size_t>(s - m_BandStart) * m_Line;
      for (size_t i = 0; i < m_Next; ++i) {
        const Edge& e = m_Edges[i];
        if (FirstRow(e.y1) > s || LastRow(e.y2) < s) continue;
        m_Touched = true;
        cells[Column(X<Wide>(e, s))] += e.dir + kEdge;
      }
    }
  }

  // Writes the covered centres of the band's row r into row, and clears its cells; whether any is covered. cairo
  // ends a span only where the next edge lies more than a pixel on: a centre outside is covered where edges cross
  // the row at its column and at the next.
  bool Resolve(size_t r, uint8_t* row) {
    int64_t* change = m_Change.data() + r * m_Line;
    int64_t* step = m_Step.data() + r * m_Line;
    int64_t* held = m_Held.data();
    int winding = 0;
    uint8_t any = 0;
    bool crossed = false;  // whether edges cross the row at the last column
    for (size_t c = 0; c <= static_cast<size_t>(m_Columns); ++c) {
      held[c] += change[c];
      const int64_t cell = held[c] + step[c];
      change[c] = step[c] = 0;
      const int32_t dir = static_cast<int32_t>(static_cast<uint32_t>(cell));
      const bool crosses = cell != dir;
      if (c > 0 && crossed && crosses) any |= row[c - 1] = 255;
      crossed = crosses;
      if (c == static_cast<size_t>(m_Columns)) break;
      winding += dir;
      any |= row[c] = Inside(winding, m_EvenOdd) ? 255 : 0;
    }
    return any != 0;
  }

  const std::vector<Edge>& m_Edges;
  bool m_EvenOdd;
  bool m_Plain;
  int64_t m_Columns;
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
  // The band's cells, a line of m_Line a row, each the sum of its edges' directions and kEdge an edge: directions
  // added from a row on (m_Change, gathered into m_Held as
  // the rows are resolved) and at a row alone (m_Step).
  std::vector<int64_t> m_Change;
  std::vector<int64_t> m_Step;
  std::vector<int64_t> m_Held;
};

// The rows are resolved a column wider on either side, so that the columns next to the box's tell edges beyond it,
// which are kept at its sides, from edges at them.
CentreFiller::CentreFiller(const std::vector<Edge>& edges, int left, int top, int width, int height, bool evenOdd,
                           bool plain)
    : m_State(new State(edges, left - 1, top, width + 2, height, evenOdd, plain)),
      m_Wider(static_cast<size_t>(width) + 2) {}

CentreFiller::~CentreFiller() = default;

bool CentreFiller::Row(uint8_t* row) {
  if (!m_State->Row(m_Wider.data())) return false;
  std::copy(m_Wider.begin() + 1, m_Wider.end() - 1, row);
  return true;
}

}  // namespace aliased
}  // namespace standin
