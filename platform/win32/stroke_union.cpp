// Anti-aliased long strokes drawn as the union of their outline's pieces (see stroke_union.h).
#include "stroke_union.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "coverage_rows.h"
#include "stroke_outline.h"

namespace standin {
namespace stroke {

namespace {

using coverage::kStripRows;
using coverage::Span;

// Mask memory per band, and the most strips of a band.
constexpr size_t kBandBytes = size_t(1) << 22;
constexpr int64_t kMostBandStrips = 8;
static_assert(kMostBandStrips <= 64, "a band's strips are marked in 64 bits");
// Stretches added to a strip before its tiles are looked at again, beyond those it holds; and the least a row
// gathers before uniting them with the rest.
constexpr size_t kLookAfter = 4096;
constexpr size_t kRowGather = 16;

// Pieces a band has taken, so that a piece the path makes again (a zigzag whose points repeat) is taken once: each
// piece of a few corners is remembered by its corners, up to a bound.
class SeenPieces {
 public:
  // Whether a piece of these corners was taken before; remembers it when not, while there is room.
  bool Seen(const Point* p, size_t n) {
    if (n > kMostCorners) return false;
    uint64_t hash = 1469598103934665603ull ^ n;
    for (size_t i = 0; i < n; ++i) {
      for (double v : {p[i].x, p[i].y}) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
        hash ^= hash >> 29;
      }
    }
    // Open addressing over a table twice as large as what it remembers; 0 marks a free slot.
    hash |= 1;
    if (m_Keys.empty()) {
      m_Keys.assign(kSlots, 0);
      m_At.assign(kSlots, 0);
    }
    size_t slot = static_cast<size_t>(hash >> 40) & (kSlots - 1);
    for (; m_Keys[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
      if (m_Keys[slot] != hash) continue;
      const double* held = &m_Corners[m_At[slot]];
      if (held[0] != double(n)) continue;
      bool same = true;
      for (size_t i = 0; same && i < n; ++i) same = held[1 + 2 * i] == p[i].x && held[2 + 2 * i] == p[i].y;
      if (same) return true;
    }
    if (m_Remembered < kMostRemembered) {
      ++m_Remembered;
      m_Keys[slot] = hash;
      m_At[slot] = static_cast<uint32_t>(m_Corners.size());
      m_Corners.push_back(double(n));
      for (size_t i = 0; i < n; ++i) {
        m_Corners.push_back(p[i].x);
        m_Corners.push_back(p[i].y);
      }
    }
    return false;
  }

  void Clear() {
    if (m_Remembered) std::fill(m_Keys.begin(), m_Keys.end(), 0);
    m_Remembered = 0;
    m_Corners.clear();
  }

 private:
  static constexpr size_t kMostCorners = 8;
  static constexpr size_t kMostRemembered = size_t(1) << 16;
  static constexpr size_t kSlots = 2 * kMostRemembered;
  std::vector<uint64_t> m_Keys;
  std::vector<uint32_t> m_At;
  size_t m_Remembered = 0;
  std::vector<double> m_Corners;
};

// The strips of pixel rows [top, top + count * kStripRows) of the device, across columns [left, left + width).
class Band : public PieceSink {
 public:
  Band(double left, int width, double stripBound, bool passOver)
      : m_Left(left),
        m_Width(width),
        m_Right(double(width) + 1),
        m_Tiles((width + kStripRows - 1) / kStripRows),
        m_Bound(stripBound),
        m_PassOver(passOver),
        m_Pixels(width),
        m_Low(static_cast<size_t>(coverage::StripRowsAt(0))),
        m_High(static_cast<size_t>(coverage::StripRowsAt(0))) {}

  // Starts on strips [first, first + count), keeping the memory of the strips before.
  void Reset(int64_t first, int64_t count) {
    m_FirstStrip = first;
    m_Count = static_cast<size_t>(count);
    if (m_Strips.size() < m_Count) m_Strips.resize(m_Count);
    for (size_t i = 0; i < m_Count; ++i) {
      Strip& strip = m_Strips[i];
      strip.level = 0;
      strip.rows.resize(static_cast<size_t>(coverage::StripRowsAt(0)));
      for (Row& row : strip.rows) row.Clear();
      strip.count = strip.added = 0;
      strip.work = 0;
      strip.full.assign(static_cast<size_t>(m_Tiles), 0);
      strip.allFull = false;
    }
    m_Seen.Clear();
    m_SumsStale = true;
  }

  bool Valid() const { return m_Pixels.Valid(); }

  void Piece(const Point* p, size_t n) override {
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      top = std::min(top, p[i].y);
      bottom = std::max(bottom, p[i].y);
    }
    if (!(bottom > top)) return;
    const int64_t last = m_FirstStrip + static_cast<int64_t>(m_Count) - 1;
    const int64_t from = std::max(m_FirstStrip, static_cast<int64_t>(std::floor(std::max(top, -1e15) / kStripRows)));
    const int64_t to = std::min(last, static_cast<int64_t>(std::floor(std::min(bottom, 1e15) / kStripRows)));
    if (m_PassOver) {
      // Nothing to change where every tile it reaches in the band's rows is full.
      double low, high;
      Reach(p, n, double(from * kStripRows), double((to + 1) * kStripRows), &low, &high);
      if (!(high >= low) || Full(from - m_FirstStrip, to - m_FirstStrip, low - m_Left - 1, high - m_Left + 1)) return;
    }
    // The strips where it may still change something; none where it was taken before.
    uint64_t strips = 0;
    for (int64_t s = from; s <= to; ++s)
      if (!PassedOver(m_Strips[static_cast<size_t>(s - m_FirstStrip)], s, p, n))
        strips |= uint64_t(1) << (s - m_FirstStrip);
    if (strips == 0) return;
    if (m_Seen.Seen(p, n)) return;
    for (int64_t s = from; s <= to; ++s)
      if (strips & (uint64_t(1) << (s - m_FirstStrip)))
        Add(&m_Strips[static_cast<size_t>(s - m_FirstStrip)], s, p, n, top, bottom);
  }

  bool Wants(double top, double bottom) const override {
    if (!m_PassOver) return true;
    const int64_t last = m_FirstStrip + static_cast<int64_t>(m_Count) - 1;
    const int64_t from = std::max(m_FirstStrip, static_cast<int64_t>(std::floor(std::max(top, -1e15) / kStripRows)));
    const int64_t to = std::min(last, static_cast<int64_t>(std::floor(std::min(bottom, 1e15) / kStripRows)));
    for (int64_t s = from; s <= to; ++s)
      if (!m_Strips[static_cast<size_t>(s - m_FirstStrip)].allFull) return true;
    return false;
  }

  // The alpha of the pixel rows [top, bottom) of the device (within the band's strips) into mask, a row each
  // `stride` bytes.
  void Write(int64_t top, int64_t bottom, uint8_t* mask, size_t stride) {
    std::vector<float> above(static_cast<size_t>(m_Width)), below(static_cast<size_t>(m_Width));
    for (size_t i = 0; i < m_Count; ++i) {
      Strip& strip = m_Strips[i];
      const int64_t s = m_FirstStrip + static_cast<int64_t>(i);
      const int64_t stripTop = s * kStripRows;
      if (stripTop + kStripRows <= top || stripTop >= bottom) continue;
      for (Row& row : strip.rows) Unite(&row);
      const coverage::Rows rows(strip.level);
      const int64_t first = FirstRow(strip, s);
      int64_t aboveRow = INT64_MIN, belowRow = INT64_MIN;
      for (int64_t r = std::max(top, stripTop); r < std::min(bottom, stripTop + kStripRows); ++r) {
        uint8_t* out = mask + static_cast<size_t>(r - top) * stride;
        if (rows.level.perPixel) {
          const float weight = 1.0f / float(rows.level.perPixel);
          const int64_t j = rows.OfPixelRow(r) - first;
          for (int k = 0; k < rows.level.perPixel; ++k) AddRow(strip, static_cast<size_t>(j + k), weight);
          m_Pixels.Take(below.data());
          coverage::WriteAlpha(below.data(), m_Width, out);
          continue;
        }
        // Pixel rows a sample row: those between take the sample rows about them, those above the strip's first
        // take that one.
        const coverage::Blend blend = coverage::BlendOf(r, rows.level.every, stripTop + rows.level.every - 1);
        if (blend.above != aboveRow) {
          if (blend.above == belowRow) {
            above.swap(below);
          } else {
            AddRow(strip, static_cast<size_t>(rows.OfPixelRow(blend.above) - first), 1.0f);
            m_Pixels.Take(above.data());
          }
          aboveRow = blend.above;
          belowRow = INT64_MIN;
        }
        if (blend.below != belowRow) {
          if (blend.below == blend.above) {
            below = above;
          } else {
            AddRow(strip, static_cast<size_t>(rows.OfPixelRow(blend.below) - first), 1.0f);
            m_Pixels.Take(below.data());
          }
          belowRow = blend.below;
        }
        coverage::WriteAlpha(above.data(), below.data(), blend.towardsBelow, m_Width, out);
      }
    }
  }

 private:
  // A sample row's stretches, united (sorted and apart: a gap between any two): all but the last, and the last on
  // its own, where a path that runs on across the row adds the next. Stretches that come before the last are
  // gathered after those united, and united with them now and then.
  struct Row {
    std::vector<Span> spans;
    uint32_t united = 0;  // of `spans`, the first so many; the rest gathered
    Span last{0, -1};     // none where it ends before it starts

    bool Empty() const { return last.right < last.left; }
    void Clear() {
      spans.clear();
      united = 0;
      last = Span{0, -1};
    }
    size_t Size() const { return spans.size() + (Empty() ? 0 : 1); }
    // The stretches, united (once Unite has run).
    template <class Use>
    void ForEach(Use use) const {
      for (const Span& span : spans) use(span);
      if (!Empty()) use(last);
    }
  };

  // A strip's sample rows at its level, each with its stretches; and its tiles.
  struct Strip {
    int level = 0;
    std::vector<Row> rows;
    size_t count = 0;     // stretches held, in all rows
    size_t added = 0;     // stretches added since the tiles were last looked at
    double work = 0;      // stretches added in all
    std::vector<uint8_t> full;
    bool allFull = false;
  };

  // The first sample row of strip s at its level.
  static int64_t FirstRow(const Strip& strip, int64_t s) {
    return coverage::Rows(strip.level).FirstAtOrBelow(double(s * kStripRows));
  }

  // Adds the stretches of a sample row of the strip to the pixel row.
  void AddRow(const Strip& strip, size_t r, float weight) {
    strip.rows[r].ForEach([&](const Span& span) { m_Pixels.Add(span.left, span.right, weight); });
  }

  // Adds a stretch to a row's; the number of stretches the row holds more.
  ptrdiff_t Insert(Row* row, double left, double right) {
    Span& last = row->last;
    if (row->Empty()) {
      last = Span{left, right};
      return 1;
    }
    // Stretches of a path that runs on across the row come in order: after the last, or on it.
    if (left > last.right) {
      Unite(row);
      row->spans.push_back(last);
      ++row->united;
      last = Span{left, right};
      return 1;
    }
    if (left >= last.left) {
      last.right = std::max(last.right, right);
      return 0;
    }
    // Before the last: gathered, and united with the rest once there are enough of them.
    row->spans.push_back(Span{left, right});
    const size_t gathered = row->spans.size() - row->united;
    if (gathered >= std::max<size_t>(kRowGather, row->united / 2)) return Unite(row) + 1;
    return 1;
  }

  // Unites a row's gathered stretches with the rest; the number of stretches the row holds more.
  ptrdiff_t Unite(Row* row) {
    std::vector<Span>& v = row->spans;
    const size_t before = v.size() + 1;
    if (row->united == v.size()) return 0;
    const auto less = [](const Span& a, const Span& b) { return a.left < b.left; };
    std::sort(v.begin() + row->united, v.end(), less);
    // Both runs in order of their left ends, merged: each stretch that reaches the one held joins it. (Of two that
    // start together, whichever comes first, the union is the same.)
    const Span* a = v.data();
    const Span* const aEnd = a + row->united;
    const Span* b = aEnd;  // at least one gathered
    const Span* const bEnd = v.data() + v.size();
    auto next = [&]() -> const Span& { return b == bEnd || (a != aEnd && !less(*b, *a)) ? *a++ : *b++; };
    m_Merged.resize(v.size());
    Span* out = m_Merged.data();
    Span held = next();
    while (a != aEnd || b != bEnd) {
      const Span& span = next();
      if (span.left <= held.right) {
        held.right = std::max(held.right, span.right);
      } else {
        *out++ = held;
        held = span;
      }
    }
    *out++ = held;
    m_Merged.resize(static_cast<size_t>(out - m_Merged.data()));
    // The last, which lies after every one of them, may reach back over some.
    Span& last = row->last;
    while (!m_Merged.empty() && m_Merged.back().right >= last.left) {
      last.left = std::min(last.left, m_Merged.back().left);
      last.right = std::max(last.right, m_Merged.back().right);
      m_Merged.pop_back();
    }
    // The row takes the united stretches, and the next uniting the row's old memory.
    v.swap(m_Merged);
    row->united = static_cast<uint32_t>(v.size());
    return static_cast<ptrdiff_t>(v.size() + 1) - static_cast<ptrdiff_t>(before);
  }

  // Whether the tiles of the strip that [low, high] (from the band's left) reaches are all full.
  bool Covered(const Strip& strip, double low, double high) const {
    if (strip.allFull) return true;
    if (!(high >= 0 && low < m_Width)) return true;  // beyond the band's columns
    const int from = static_cast<int>(std::max(0.0, low)) / kStripRows;
    const int to = static_cast<int>(std::min(double(m_Width - 1), high)) / kStripRows;
    for (int t = from; t <= to; ++t)
      if (!strip.full[static_cast<size_t>(t)]) return false;
    return true;
  }

  // The reach of a piece across the rows between heights y0 and y1: between its edges' leftmost and rightmost
  // points there (none where low > high).
  static void Reach(const Point* p, size_t n, double y0, double y1, double* low, double* high) {
    *low = HUGE_VAL;
    *high = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 == n ? 0 : i + 1];
      if (std::max(a.y, b.y) < y0 || std::min(a.y, b.y) > y1) continue;
      double xa = a.x, xb = b.x;
      if (a.y != b.y) {
        const double slope = (b.x - a.x) / (b.y - a.y);
        xa = a.x + (std::clamp(a.y, y0, y1) - a.y) * slope;
        xb = a.x + (std::clamp(b.y, y0, y1) - a.y) * slope;
      }
      *low = std::min({*low, xa, xb});
      *high = std::max({*high, xa, xb});
    }
  }

  // Whether the piece can change nothing in strip s: where it crosses the strip's rows, every tile it reaches is
  // full.
  bool PassedOver(const Strip& strip, int64_t s, const Point* p, size_t n) const {
    if (!m_PassOver) return false;
    if (strip.allFull) return true;
    const double y0 = double(s * kStripRows), y1 = y0 + kStripRows;
    double low, high;
    Reach(p, n, y0, y1, &low, &high);
    return !(high >= low) || Covered(strip, low - m_Left - 1, high - m_Left + 1);
  }

  // Whether every tile of the band's strips [first, last] (counted from its first) that [low, high] (from the
  // band's left) reaches is full, from sums of the full tiles over the band.
  bool Full(int64_t first, int64_t last, double low, double high) {
    if (!(high >= 0 && low < m_Width)) return true;
    if (m_SumsStale) {
      const size_t across = static_cast<size_t>(m_Tiles) + 1;
      m_FullSums.assign((m_Count + 1) * across, 0);
      for (size_t i = 0; i < m_Count; ++i)
        for (size_t t = 0; t + 1 < across; ++t)
          m_FullSums[(i + 1) * across + t + 1] = m_FullSums[i * across + t + 1] + m_FullSums[(i + 1) * across + t] -
                                                 m_FullSums[i * across + t] + m_Strips[i].full[t];
      m_SumsStale = false;
    }
    const size_t across = static_cast<size_t>(m_Tiles) + 1;
    const size_t t0 = static_cast<size_t>(std::max(0.0, low)) / kStripRows;
    const size_t t1 = static_cast<size_t>(std::min(double(m_Width - 1), high)) / kStripRows + 1;
    const size_t s0 = static_cast<size_t>(first), s1 = static_cast<size_t>(last) + 1;
    const uint32_t full = m_FullSums[s1 * across + t1] - m_FullSums[s0 * across + t1] - m_FullSums[s1 * across + t0] +
                          m_FullSums[s0 * across + t0];
    return full == (s1 - s0) * (t1 - t0);
  }

  // Adds the stretches of a piece (corners p[0, n) on the device, between heights top and bottom) to the sample
  // rows of strip s.
  void Add(Strip* strip, int64_t s, const Point* p, size_t n, double top, double bottom) {
    // The stretch of each sample row the piece crosses: between the edges' leftmost and rightmost crossings there.
    const coverage::Rows rows(strip->level);
    const int64_t first = FirstRow(*strip, s);
    const int64_t count = static_cast<int64_t>(strip->rows.size());
    const int64_t touchedFrom = std::max<int64_t>(rows.FirstAtOrBelow(top) - first, 0);
    const int64_t touchedTo = std::min<int64_t>(rows.FirstAtOrBelow(bottom) - first, count) - 1;
    if (touchedTo < touchedFrom) return;
    // Sample rows lie a fixed step apart.
    const double step = rows.level.perPixel ? 1.0 / rows.level.perPixel : double(rows.level.every);
    // Writes the crossings of an edge from a down to b (a.y < b.y) into `at` for the rows it crosses.
    auto crossings = [&](const Point& a, const Point& b, double* at) {
      const int64_t from = std::max<int64_t>(rows.FirstAtOrBelow(a.y) - first, touchedFrom);
      const int64_t to = std::min<int64_t>(rows.FirstAtOrBelow(b.y) - first, touchedTo + 1);
      if (from >= to) return;
      const double slope = (b.x - a.x) / (b.y - a.y);
      double x = a.x - m_Left + (rows.Height(first + from) - a.y) * slope;
      const double dx = step * slope;
      for (int64_t r = from; r < to; ++r, x += dx) at[r] = x;
    };
    // The two sides of the piece, from its top corner round either way to its bottom one: each runs down, and each
    // crosses each row once.
    size_t topCorner = 0, bottomCorner = 0;
    for (size_t i = 1; i < n; ++i) {
      if (p[i].y < p[topCorner].y) topCorner = i;
      if (p[i].y > p[bottomCorner].y) bottomCorner = i;
    }
    bool sides = true;
    for (size_t i = topCorner; sides && i != bottomCorner; i = (i + 1) % n) sides = p[(i + 1) % n].y >= p[i].y;
    for (size_t i = topCorner; sides && i != bottomCorner; i = (i + n - 1) % n) sides = p[(i + n - 1) % n].y >= p[i].y;
    if (sides) {
      for (size_t i = topCorner; i != bottomCorner; i = (i + 1) % n)
        if (p[i].y < p[(i + 1) % n].y) crossings(p[i], p[(i + 1) % n], m_Low.data());
      for (size_t i = topCorner; i != bottomCorner; i = (i + n - 1) % n)
        if (p[i].y < p[(i + n - 1) % n].y) crossings(p[i], p[(i + n - 1) % n], m_High.data());
      for (int64_t r = touchedFrom; r <= touchedTo; ++r) {
        double& low = m_Low[static_cast<size_t>(r)];
        double& high = m_High[static_cast<size_t>(r)];
        if (low > high) std::swap(low, high);
      }
    } else {
      // A piece whose sides do not run straight down (a sliver the rounding bent): the leftmost and rightmost
      // crossings of all its edges.
      std::fill(m_Low.begin() + touchedFrom, m_Low.begin() + touchedTo + 1, HUGE_VAL);
      std::fill(m_High.begin() + touchedFrom, m_High.begin() + touchedTo + 1, -HUGE_VAL);
      for (size_t i = 0; i < n; ++i) {
        Point a = p[i], b = p[i + 1 == n ? 0 : i + 1];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        m_Row.assign(static_cast<size_t>(touchedTo + 1), 0);
        const int64_t from = std::max<int64_t>(rows.FirstAtOrBelow(a.y) - first, touchedFrom);
        const int64_t to = std::min<int64_t>(rows.FirstAtOrBelow(b.y) - first, touchedTo + 1);
        crossings(a, b, m_Row.data());
        for (int64_t r = from; r < to; ++r) {
          m_Low[static_cast<size_t>(r)] = std::min(m_Low[static_cast<size_t>(r)], m_Row[static_cast<size_t>(r)]);
          m_High[static_cast<size_t>(r)] = std::max(m_High[static_cast<size_t>(r)], m_Row[static_cast<size_t>(r)]);
        }
      }
    }
    size_t added = 0;
    ptrdiff_t held = 0;
    for (int64_t r = touchedFrom; r <= touchedTo; ++r) {
      const double low = std::max(m_Low[static_cast<size_t>(r)], -1.0);
      const double high = std::min(m_High[static_cast<size_t>(r)], m_Right);
      if (!(high >= low) || high < 0 || low > m_Width) continue;
      held += Insert(&strip->rows[static_cast<size_t>(r)], low, high);
      ++added;
    }
    strip->count = static_cast<size_t>(static_cast<ptrdiff_t>(strip->count) + held);
    strip->added += added;
    strip->work += double(added);
    if (m_PassOver && strip->added > std::max(kLookAfter, strip->count)) Look(strip);
    // Past its share of the bound, the strip samples fewer rows: each coarser level may take half what the level
    // before took more.
    while (strip->level + 1 < coverage::kLevels && strip->work > m_Bound * (2 - std::ldexp(1.0, -strip->level)))
      Coarser(strip, s);
  }

  // Marks full the tiles of the strip that every row covers wholly.
  void Look(Strip* strip) {
    strip->added = 0;
    m_Counts.assign(static_cast<size_t>(m_Tiles), 0);
    for (Row& row : strip->rows) {
      strip->count = static_cast<size_t>(static_cast<ptrdiff_t>(strip->count) + Unite(&row));
      row.ForEach([&](const Span& span) {
        // The tiles [16 t, 16 t + 16) (the last as wide as the band) that lie within the stretch.
        const int from = span.left <= 0 ? 0 : static_cast<int>(std::ceil(span.left / kStripRows));
        for (int t = from; t < m_Tiles && std::min<double>((t + 1) * kStripRows, m_Width) <= span.right; ++t)
          ++m_Counts[static_cast<size_t>(t)];
      });
    }
    const size_t rows = strip->rows.size();
    bool all = true;
    for (int t = 0; t < m_Tiles; ++t) {
      strip->full[static_cast<size_t>(t)] = m_Counts[static_cast<size_t>(t)] == rows;
      all = all && m_Counts[static_cast<size_t>(t)] == rows;
    }
    strip->allFull = all;
    m_SumsStale = true;
  }

  // Takes the strip to the next coarser level of sampling, keeping the rows that lie among its own (the tiles full
  // on them stay full).
  void Coarser(Strip* strip, int64_t s) {
    const int64_t first = FirstRow(*strip, s);
    ++strip->level;
    const coverage::Rows rows(strip->level);
    const int64_t coarseFirst = FirstRow(*strip, s);
    const size_t count = static_cast<size_t>(coverage::StripRowsAt(strip->level));
    strip->count = 0;
    for (size_t i = 0; i < count; ++i) {
      std::swap(strip->rows[i], strip->rows[static_cast<size_t>(rows.Finer(coarseFirst + static_cast<int64_t>(i)) - first)]);
      strip->count += strip->rows[i].Size();
    }
    strip->rows.resize(count);
  }

  const double m_Left;
  const int m_Width;
  const double m_Right;
  const int m_Tiles;
  int64_t m_FirstStrip = 0;
  size_t m_Count = 0;
  std::vector<Strip> m_Strips;
  const double m_Bound;
  const bool m_PassOver;
  coverage::PixelRow m_Pixels;
  SeenPieces m_Seen;
  // Sums of the full tiles of the band's strips: of strips [0, i) and tiles [0, t) at i * (tiles + 1) + t.
  std::vector<uint32_t> m_FullSums;
  bool m_SumsStale = true;
  // A piece's crossings of each sample row of a strip, by its two sides (leftmost and rightmost), and by one edge.
  std::vector<double> m_Low;
  std::vector<double> m_High;
  std::vector<double> m_Row;
  // The tiles' counts of rows that cover them wholly, and a row's stretches as they are united.
  std::vector<size_t> m_Counts;
  std::vector<Span> m_Merged;
};

}  // namespace

double StripBound(double rows, double samples) {
  return samples / std::max(1.0, std::ceil(rows / kStripRows));
}

void DrawUnion(cairo_t* cr, const Path& path, const Pen& pen, const Box& bounds, Box area, double dx, double dy,
               double stripBound, bool passOver) {
  area.left = std::floor(std::max(area.left, bounds.left));
  area.top = std::floor(std::max(area.top, bounds.top));
  area.right = std::ceil(std::min(area.right, bounds.right));
  area.bottom = std::ceil(std::min(area.bottom, bounds.bottom));
  if (!(area.right > area.left && area.bottom > area.top)) return;
  const int width = static_cast<int>(area.right - area.left);
  const int64_t top = static_cast<int64_t>(area.top), bottom = static_cast<int64_t>(area.bottom);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  if (stride <= 0) return;
  // Bands of whole strips, as many as the memory allows.
  const int64_t strips = std::clamp<int64_t>(
      static_cast<int64_t>(kBandBytes / static_cast<size_t>(stride)) / kStripRows, 1, kMostBandStrips);
  const int64_t firstStrip = static_cast<int64_t>(std::floor(double(top) / kStripRows));
  const int64_t lastStrip = static_cast<int64_t>(std::floor(double(bottom - 1) / kStripRows));
  const int maskRows = static_cast<int>(strips * kStripRows);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, maskRows);
  if (!coverage::CoverageImageMade(cr, mask)) return;
  uint8_t* data = cairo_image_surface_get_data(mask);
  const size_t maskStride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
  Band band(area.left, width, stripBound, passOver);
  for (int64_t s = firstStrip; s <= lastStrip && band.Valid(); s += strips) {
    const int64_t count = std::min(strips, lastStrip - s + 1);
    band.Reset(s, count);
    MakeOutline(path, pen, double(s * kStripRows), double((s + count) * kStripRows), &band);
    const int64_t from = std::max(top, s * kStripRows), to = std::min(bottom, (s + count) * kStripRows);
    cairo_surface_flush(mask);
    band.Write(from, to, data, maskStride);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, area.left - dx, double(from) - dy, width, double(to - from));
    cairo_clip(cr);
    coverage::PaintCoverage(cr, data, width, static_cast<int>(to - from), static_cast<int>(maskStride), area.left - dx,
                            double(from) - dy);
    cairo_restore(cr);
  }
  cairo_surface_destroy(mask);
}

}  // namespace stroke
}  // namespace standin
