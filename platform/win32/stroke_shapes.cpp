// Aliased long strokes drawn by cairo in pieces whose union is the stroke (see stroke_shapes.h).
#include "stroke_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "coverage_rows.h"
#include "standin/cairo_stroke.h"

namespace standin {
namespace stroke {

namespace {

// A figure is cut only where a place to cut it, and a stretch of it that shows its cap alone, lie within this many
// pieces' segments of where they are looked for.
constexpr size_t kSearchPieces = 8;
// Memory of the coverage gathered from the pieces, per band.
constexpr size_t kBandBytes = size_t(1) << 22;

class Cutter {
 public:
  Cutter(const Path& path, const Pen& pen, size_t size, std::vector<Piece>* pieces)
      : m_Path(path), m_Pen(pen), m_Size(static_cast<uint32_t>(std::max<size_t>(1, size))), m_Pieces(pieces) {}

  void Make() {
    for (uint32_t f = 0; f < m_Path.figures.size(); ++f) {
      const Sequence sequence(m_Path, m_Path.figures[f]);
      if (sequence.size() <= m_Size || !CutFigure(f, sequence)) Keep(f, sequence.size());
    }
    Flush();
  }

 private:
  // Whole figures gather into pieces of up to m_Size segments.
  void Keep(uint32_t figure, uint32_t segments) {
    if (m_Batch.figures && m_BatchSegments + segments > m_Size) Flush();
    if (!m_Batch.figures) {
      m_Batch = Piece();
      m_Batch.figure = figure;
      m_Batch.dashOffset = m_Pen.dashOffset;
      m_Batch.box = Box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      m_BatchSegments = 0;
    }
    ++m_Batch.figures;
    m_BatchSegments += segments;
    const Figure& f = m_Path.figures[figure];
    m_Batch.box.Add(m_Path.At(f.start));
    for (uint32_t k = f.first; k < f.last; ++k) {
      const Segment& segment = m_Path.segments[k];
      if (segment.curve) {
        m_Batch.box.Add(m_Path.At(segment.end - 2));
        m_Batch.box.Add(m_Path.At(segment.end - 1));
      }
      m_Batch.box.Add(m_Path.At(segment.end));
    }
  }
  void Flush() {
    if (!m_Batch.figures) return;
    Grow(&m_Batch.box);
    m_Pieces->push_back(m_Batch);
    m_Batch.figures = 0;
  }

  void Grow(Box* box) const {
    box->left -= m_Pen.reach;
    box->top -= m_Pen.reach;
    box->right += m_Pen.reach;
    box->bottom += m_Pen.reach;
  }

  Piece Run(uint32_t figure, const Sequence& s, uint32_t from, uint32_t count, bool flat, double dashOffset) const {
    Piece piece = Piece();
    piece.figure = figure;
    piece.from = from;
    piece.count = count;
    piece.flat = flat;
    piece.dashOffset = dashOffset;
    const Point start = s.Start(from);
    piece.box = Box{start.x, start.y, start.x, start.y};
    for (uint32_t k = from; k < from + count; ++k) {
      if (s.Curve(k)) {
        piece.box.Add(s.Control(k, 0));
        piece.box.Add(s.Control(k, 1));
      }
      piece.box.Add(s.End(k));
    }
    Grow(&piece.box);
    return piece;
  }

  // Cuts a long figure into runs (false when it is to be drawn whole).
  bool CutFigure(uint32_t figure, const Sequence& s) {
    Flush();
    const size_t before = m_Pieces->size();
    if (!CutRuns(figure, s)) {
      m_Pieces->resize(before);
      return false;
    }
    return true;
  }

  // The segments both runs on either side of a cut draw: [from, to].
  struct Cut {
    uint32_t from;
    uint32_t to;
  };

  // The first cut from `target` on whose shared segments reach along the path twice as far as the pen reaches
  // from it, so that what only the run before it draws and what only the run after it draws lie apart wherever
  // the path does not come back on itself: each join, and each place where neighbouring segments' strokes meet,
  // lies whole within one run. Segments too short for that within a piece's count of them are shared as they are:
  // their strokes cross one another as the path's own do. With dashes that do not end flat, the shared segments
  // start and end in gaps, so that neither run ends within a dash. Cuts end before segment `end`, within the
  // search.
  bool FindCut(const Sequence& s, const std::vector<double>& phase, uint32_t target, uint32_t end, Cut* cut) const {
    const bool gaps = !phase.empty() && m_Pen.cap != CAIRO_LINE_CAP_BUTT;
    const uint32_t stop = static_cast<uint32_t>(std::min<size_t>(end, target + size_t(kSearchPieces) * m_Size));
    uint32_t from = target;
    if (gaps)
      while (from < stop && !InGap(m_Pen, phase[from], m_Margin)) ++from;
    double length = 0;
    for (uint32_t to = from; to < stop; ++to) {
      const Point a = s.Start(to);
      const Point b = s.End(to);
      length += std::hypot(b.x - a.x, b.y - a.y);
      const bool apart = length >= 2 * m_Pen.reach || to - from + 1 >= m_Size;
      if (apart && (!gaps || InGap(m_Pen, phase[to + 1], m_Margin))) {
        *cut = Cut{from, to};
        return true;
      }
    }
    return false;
  }

  // The dash phase where each segment starts, and where the figure ends, as cairo steps along the segments; false
  // when the figure is not to be cut: it has curves, or it is closed and its first point lies in no gap.
  bool Phases(const Sequence& s, bool closed, std::vector<double>* phase) const {
    const uint32_t n = s.size();
    std::vector<double>& p = *phase;
    p.resize(n + 1);
    p[0] = std::fmod(m_Pen.dashOffset, m_Pen.period);
    if (p[0] < 0) p[0] += m_Pen.period;
    for (uint32_t k = 0; k < n; ++k) {
      if (s.Curve(k)) return false;
      const Point a = s.Start(k);
      const Point b = s.End(k);
      p[k + 1] = std::fmod(p[k] + UserLength(m_Pen, b.x - a.x, b.y - a.y), m_Pen.period);
    }
    return !closed || (InGap(m_Pen, p[0], m_Margin) && InGap(m_Pen, p[n], m_Margin));
  }

  // A solid figure's runs end flat within the segments they share; an open figure's caps other than flat ones are
  // drawn apart. A closed figure's last run goes round past its first point to the first cut. A dashed figure's
  // runs start their dashes where the figure has come to; curves are not measured here, so figures with curves are
  // drawn whole, and so are closed figures unless their first point lies in a gap both where the figure starts and
  // where it comes back to it, where they are cut as open figures.
  bool CutRuns(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    const bool dashed = !m_Pen.pattern.empty();
    const bool closed = m_Path.figures[figure].closed;
    std::vector<double> phase;
    if (dashed && !Phases(s, closed, &phase)) return false;
    const bool round = closed && !dashed;
    std::vector<Cut> cuts;
    Cut cut;
    for (uint32_t target = round ? 0 : m_Size; target < n && FindCut(s, phase, target, n - 1, &cut);
         target = cut.to + m_Size)
      cuts.push_back(cut);
    if (cuts.size() < (round ? 2 : 1)) return false;
    auto run = [&](uint32_t from, uint32_t to) {
      m_Pieces->push_back(Run(figure, s, from, to - from + 1, !dashed, dashed ? phase[from] : 0));
    };
    if (round) {
      for (size_t i = 0; i + 1 < cuts.size(); ++i) run(cuts[i].from, cuts[i + 1].to);
      run(cuts.back().from, n + cuts.front().to);
      return true;
    }
    uint32_t from = 0;
    for (const Cut& c : cuts) {
      run(from, c.to);
      from = c.from;
    }
    run(from, n - 1);
    return dashed || m_Pen.cap == CAIRO_LINE_CAP_BUTT || (StartCap(figure, s) && EndCap(figure, s));
  }

  // The first segment at or after `from`, and before `end`, that has a length; `end` when none.
  uint32_t NextWithLength(const Sequence& s, uint32_t from, uint32_t end) const {
    while (from < end && s.Degenerate(from)) ++from;
    return from;
  }

  // The figure's first cap: a run from its start, drawn with the pen's caps, kept on the cap's side of a line
  // square to the start that lies beyond every pixel of the cap and short of every pixel of the cap at the run's
  // end. A curve's cap is taken to reach as far as the cap can reach from its point in any direction.
  bool StartCap(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    const uint32_t first = NextWithLength(s, 0, n);
    if (first >= n) return false;
    const Point start = s.Start(0);
    const Point normal = SquareNormal(m_Pen, s.StartDirection(first));
    const double cap = s.Curve(first) ? m_Pen.capReach : 0;
    const uint32_t end = static_cast<uint32_t>(std::min<size_t>(n, first + size_t(kSearchPieces) * m_Size));
    for (uint32_t k = first; k < end; ++k) {
      const Point p = s.End(k);
      if ((p.x - start.x) * normal.x + (p.y - start.y) * normal.y >= cap + m_Pen.capReach + 3) {
        m_Pieces->push_back(CapRun(Run(figure, s, 0, k + 1, false, 0), start, normal, cap));
        return true;
      }
    }
    return false;
  }
  bool EndCap(uint32_t figure, const Sequence& s) {
    const uint32_t n = s.size();
    uint32_t last = n;
    while (last > 0 && s.Degenerate(last - 1)) --last;
    if (last == 0) return false;
    --last;
    const Point end = s.End(n - 1);
    Point normal = SquareNormal(m_Pen, s.EndDirection(last));
    normal = Point{-normal.x, -normal.y};
    const double cap = s.Curve(last) ? m_Pen.capReach : 0;
    const uint32_t stop = last > kSearchPieces * m_Size ? last - kSearchPieces * m_Size : 0;
    for (uint32_t k = last + 1; k-- > stop;) {
      const Point p = s.Start(k);
      if ((p.x - end.x) * normal.x + (p.y - end.y) * normal.y >= cap + m_Pen.capReach + 3) {
        m_Pieces->push_back(CapRun(Run(figure, s, k, n - k, false, 0), end, normal, cap));
        return true;
      }
    }
    return false;
  }
  // Pixels wholly on the cap's side of the line stay whole under an anti-aliased clip: the line lies a pixel's
  // diagonal and a little beyond the cap.
  static Piece CapRun(Piece piece, const Point& at, const Point& normal, double cap) {
    piece.capOnly = true;
    piece.normal = normal;
    piece.edge = Point{at.x + (cap + 1.5) * normal.x, at.y + (cap + 1.5) * normal.y};
    return piece;
  }

  const Path& m_Path;
  const Pen& m_Pen;
  const uint32_t m_Size;
  std::vector<Piece>* m_Pieces;
  // How near the end of a gap a point may lie and still count as in it: far more than the dashes' phase drifts
  // between the pieces' reckoning and cairo's.
  const double m_Margin = 1e-6 * m_Pen.period;
  Piece m_Batch = Piece();
  uint32_t m_BatchSegments = 0;
};

// Adds the piece's path to cr, whose matrix is the identity, device pixel (originX, originY) being its origin.
void AddPiece(cairo_t* cr, const Path& path, const Piece& piece, double originX, double originY) {
  auto to = [&](const Point& p) { return Point{p.x - originX, p.y - originY}; };
  auto move = [&](const Point& p) {
    const Point q = to(p);
    cairo_move_to(cr, q.x, q.y);
  };
  auto line = [&](const Point& p) {
    const Point q = to(p);
    cairo_line_to(cr, q.x, q.y);
  };
  auto curve = [&](uint32_t end) {
    const Point a = to(path.At(end - 2)), b = to(path.At(end - 1)), c = to(path.At(end));
    cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
  };
  if (piece.figures) {
    for (uint32_t f = piece.figure; f < piece.figure + piece.figures; ++f) {
      const Figure& figure = path.figures[f];
      move(path.At(figure.start));
      for (uint32_t k = figure.first; k < figure.last; ++k) {
        if (path.segments[k].curve)
          curve(path.segments[k].end);
        else
          line(path.At(path.segments[k].end));
      }
      if (figure.closed) cairo_close_path(cr);
    }
    return;
  }
  const Sequence s(path, path.figures[piece.figure]);
  move(s.Start(piece.from));
  for (uint32_t k = piece.from; k < piece.from + piece.count; ++k) {
    if (s.Curve(k))
      curve(s.At(k).end);
    else
      line(s.End(k));
  }
}

// The corners of the area (on cr, the path's device pixel (originX, originY) its origin) on the kept side of a cap
// run's line.
std::vector<Point> CapArea(const Piece& piece, const Box& area, double originX, double originY) {
  std::vector<Point> corners = {
      {area.left, area.top}, {area.right, area.top}, {area.right, area.bottom}, {area.left, area.bottom}};
  const Point edge{piece.edge.x - originX, piece.edge.y - originY};
  auto side = [&](const Point& p) { return (p.x - edge.x) * piece.normal.x + (p.y - edge.y) * piece.normal.y; };
  std::vector<Point> kept;
  for (size_t i = 0; i < corners.size(); ++i) {
    const Point& a = corners[i];
    const Point& b = corners[(i + 1) % corners.size()];
    const double sa = side(a), sb = side(b);
    if (sa <= 0) kept.push_back(a);
    if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
      const double t = sa / (sa - sb);
      kept.push_back(Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  }
  return kept;
}

// Strokes one piece on cr (set up with the pen, the path's device pixel (originX, originY) its origin), within the
// area (on cr).
void StrokePiece(cairo_t* cr, const Pen& pen, const Path& path, const Piece& piece, double originX, double originY,
                 const Box& area) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  if (piece.capOnly) {
    const std::vector<Point> kept = CapArea(piece, area, originX, originY);
    if (kept.size() < 3) {
      cairo_restore(cr);
      return;
    }
    cairo_move_to(cr, kept[0].x, kept[0].y);
    for (size_t i = 1; i < kept.size(); ++i) cairo_line_to(cr, kept[i].x, kept[i].y);
    cairo_close_path(cr);
    cairo_clip(cr);
  }
  AddPiece(cr, path, piece, originX, originY);
  cairo_matrix_t m = pen.matrix;
  m.x0 -= originX;
  m.y0 -= originY;
  cairo_set_matrix(cr, &m);
  cairo_set_line_cap(cr, piece.flat ? CAIRO_LINE_CAP_BUTT : pen.cap);
  if (!pen.dashes.empty()) cairo_set_dash(cr, pen.dashes.data(), static_cast<int>(pen.dashes.size()), piece.dashOffset);
  if (pen.turned || pen.antialias == CAIRO_ANTIALIAS_NONE) {
    // Under a quarter turn, or an aliased piece's figures each on its own (standin/cairo_stroke.h).
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_path_t* device = cairo_copy_path(cr);
    cairo_restore(cr);
    cairo_stroke_detail::StrokeDevicePath(cr, device, pen.turned);
    cairo_path_destroy(device);
  } else {
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// A band's pixels in tiles, each marked full once all its pixels are covered wholly: nothing drawn after changes
// them.
class Tiles {
 public:
  static constexpr int kSide = 16;

  Tiles(int width, int rows)
      : m_Width(width),
        m_Rows(rows),
        m_Columns((width + kSide - 1) / kSide),
        m_Strips((rows + kSide - 1) / kSide),
        m_Full(static_cast<size_t>(m_Columns) * static_cast<size_t>(m_Strips), 0) {}

  bool Valid() const { return m_Full.size() == static_cast<size_t>(m_Columns) * static_cast<size_t>(m_Strips); }
  void Clear() { std::fill(m_Full.begin(), m_Full.end(), 0); }
  int Columns() const { return m_Columns; }
  int Strips() const { return m_Strips; }
  // The marks of the tiles of strip s (a row of tiles).
  const uint8_t* Strip(int s) const { return &m_Full[static_cast<size_t>(s) * static_cast<size_t>(m_Columns)]; }

  // Marks full the tiles all of whose pixels (x, y) `covered(x, y)` finds covered wholly.
  template <class Covered>
  void Mark(Covered covered) {
    for (int s = 0; s < m_Strips; ++s) {
      const int y0 = s * kSide, y1 = std::min(m_Rows, y0 + kSide);
      for (int t = 0; t < m_Columns; ++t) {
        uint8_t& full = m_Full[static_cast<size_t>(s) * static_cast<size_t>(m_Columns) + static_cast<size_t>(t)];
        if (full) continue;
        const int x0 = t * kSide, x1 = std::min(m_Width, x0 + kSide);
        bool all = true;
        for (int y = y0; all && y < y1; ++y)
          for (int x = x0; all && x < x1; ++x) all = covered(x, y);
        full = all;
      }
    }
  }

 private:
  const int m_Width;
  const int m_Rows;
  const int m_Columns;
  const int m_Strips;
  std::vector<uint8_t> m_Full;
};

// The tiles of a band of aliased coverage all of whose pixels are set. An undashed run's segment whose every pixel,
// joins and ends included, would fall on such tiles changes nothing: the run is drawn without it, ending flat
// where it is left out (such an end, as the join it stands for, lies within full tiles too), and a stroke whose
// segments cross the page again and again costs, once the page is covered, what it takes to look at its tiles.
class SetTiles {
 public:
  static constexpr int kTileSide = Tiles::kSide;

  SetTiles(int width, int rows) : m_Width(width), m_Rows(rows), m_Tiles(width, rows) {}

  bool Valid() const { return m_Tiles.Valid(); }
  void Clear() {
    m_Tiles.Clear();
    m_Work = 0;
    m_Drawn.clear();
  }

  // A segment as a run draws it: its points, and those its joins reach to (the point before it and the point after
  // it), or none where the run ends flat.
  struct Stretch {
    double v[8];
    bool operator==(const Stretch& o) const { return std::equal(v, v + 8, o.v); }
  };
  static Stretch Segment(const Point* before, const Point& from, const Point& to, const Point* after) {
    // Adding 0 makes -0 and 0 one, as they compare.
    return Stretch{{before ? before->x + 0.0 : HUGE_VAL, before ? before->y + 0.0 : HUGE_VAL, from.x + 0.0,
                    from.y + 0.0, to.x + 0.0, to.y + 0.0, after ? after->x + 0.0 : HUGE_VAL,
                    after ? after->y + 0.0 : HUGE_VAL}};
  }
  // Whether the segment was drawn so on the band, with its joins: a stroke that goes over its own segments again
  // (a zigzag whose points repeat) need not draw them again, however few of the tiles fill.
  bool Seen(const Stretch& d) const { return m_Drawn.count(d) != 0; }
  void Remember(const Stretch& d) {
    if (m_Drawn.size() < kMostRemembered) m_Drawn.insert(d);
  }

  // Counts the pixels drawn since the tiles were last looked at; true when it is time to look again.
  bool Drawn(double pixels) {
    m_Work += pixels;
    return m_Work >= double(m_Width) * m_Rows / 8;
  }

  // Marks full the tiles all of whose pixels are set in the band's A8 memory.
  void Settle(const uint8_t* data, size_t stride) {
    m_Work = 0;
    m_Tiles.Mark([&](int x, int y) { return data[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] == 255; });
  }

  // The strips [*first, *last] of the band that pixels within `reach` of the segment from a to b (band pixels) lie
  // in; false when none do.
  bool Reach(const Point& a, const Point& b, double reach, int* first, int* last) const {
    const double top = std::min(a.y, b.y) - reach, bottom = std::max(a.y, b.y) + reach;
    if (!(top < m_Rows && bottom >= 0)) return false;
    *first = static_cast<int>(std::max(0.0, std::floor(top / kTileSide)));
    *last = static_cast<int>(std::min<double>(m_Tiles.Strips() - 1, std::floor(bottom / kTileSide)));
    return true;
  }

  // Whether the pixels of strip s within `reach` of the segment all lie in full tiles.
  bool Filled(const Point& a, const Point& b, double reach, int s) const {
    // The segment's stretch within reach of the strip's rows, and its reach across them.
    const double y0 = s * kTileSide - reach, y1 = (s + 1) * kTileSide + reach;
    double left, right;
    if (a.y == b.y) {
      left = std::min(a.x, b.x);
      right = std::max(a.x, b.x);
    } else {
      const double t0 = std::max(0.0, std::min(1.0, (y0 - a.y) / (b.y - a.y)));
      const double t1 = std::max(0.0, std::min(1.0, (y1 - a.y) / (b.y - a.y)));
      const double x0 = a.x + t0 * (b.x - a.x), x1 = a.x + t1 * (b.x - a.x);
      left = std::min(x0, x1);
      right = std::max(x0, x1);
    }
    left -= reach;
    right += reach;
    if (!(left < m_Width && right >= 0)) return left <= right;
    const int from = static_cast<int>(std::max(0.0, std::floor(left / kTileSide)));
    const int to = static_cast<int>(std::min<double>(m_Tiles.Columns() - 1, std::floor(right / kTileSide)));
    const uint8_t* full = m_Tiles.Strip(s);
    for (int t = from; t <= to; ++t)
      if (!full[t]) return false;
    return true;
  }

  int Strips() const { return m_Tiles.Strips(); }

 private:
  const int m_Width;
  const int m_Rows;
  struct Hash {
    size_t operator()(const Stretch& d) const {
      uint64_t h = 1469598103934665603ull;
      for (double v : d.v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
        h ^= h >> 29;
      }
      return static_cast<size_t>(h);
    }
  };
  // The most segments remembered on a band.
  static constexpr size_t kMostRemembered = size_t(1) << 16;
  Tiles m_Tiles;
  double m_Work = 0;
  std::unordered_set<Stretch, Hash> m_Drawn;
};

// Strokes an undashed run of an aliased stroke onto a band of gathered coverage (Gather) but where it lies within
// full tiles. Strips of tiles where the same segments reach tiles not full are drawn together, within their rows
// alone (a clip on whole pixels keeps the aliased pixels within it as they are): there each stretch of such
// consecutive segments is drawn, the others left out. Counts what it draws, and looks at the tiles again when it is
// time.
void StrokeRunPassingOver(cairo_t* target, cairo_surface_t* gathered, const Pen& pen, const Path& path,
                          const Piece& piece, double originX, double originY, const Box& local, SetTiles* tiles) {
  const Sequence s(path, path.figures[piece.figure]);
  const double reach = pen.reach + pen.capReach + 2;
  const uint32_t count = piece.count;
  // Curves reach beyond their ends: a run with curves is drawn whole.
  for (uint32_t k = 0; k < count; ++k) {
    if (s.Curve(piece.from + k)) {
      StrokePiece(target, pen, path, piece, originX, originY, local);
      return;
    }
  }
  // The strips the run reaches, and for each segment and strip whether it reaches a tile not full there.
  int first = INT32_MAX, last = -1;
  for (uint32_t k = 0; k < count; ++k) {
    const Point a = s.Start(piece.from + k), b = s.End(piece.from + k);
    int f, l;
    if (tiles->Reach(Point{a.x - originX, a.y - originY}, Point{b.x - originX, b.y - originY}, reach, &f, &l)) {
      first = std::min(first, f);
      last = std::max(last, l);
    }
  }
  if (last < first) return;
  const size_t span = static_cast<size_t>(last - first + 1);
  std::vector<uint8_t> open(span * count, 0);
  // Per segment: how the run draws it, and whether that can be told (it and its neighbours have length).
  std::vector<SetTiles::Stretch> keys(count);
  std::vector<uint8_t> known(count, 0);
  double drawn = 0;
  bool passed = false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = piece.from + k;
    const Point a = s.Start(at), b = s.End(at);
    const Point before = s.Start(at + s.size() - 1), after = s.End(at + 1);
    known[k] = !s.Degenerate(at) && (k == 0 || !s.Degenerate(at - 1)) && (k + 1 == count || !s.Degenerate(at + 1));
    keys[k] = SetTiles::Segment(k ? &before : nullptr, a, b, k + 1 < count ? &after : nullptr);
    const Point a0{a.x - originX, a.y - originY}, b0{b.x - originX, b.y - originY};
    int f, l;
    if (!tiles->Reach(a0, b0, reach, &f, &l) || (known[k] && tiles->Seen(keys[k]))) {
      passed = true;
      continue;
    }
    bool any = false;
    for (int t = f; t <= l; ++t) {
      if (!tiles->Filled(a0, b0, reach, t))
        open[static_cast<size_t>(t - first) * count + k] = any = true;
      else
        passed = true;
    }
    if (any) drawn += (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1) * (2 * pen.halfWidth + 1);
  }
  // Once the run is drawn, each of its segments lies on the band as the run draws it: where it is drawn, with its
  // neighbours where they are drawn too (both reach tiles not full in the same strips: the same stretch draws them,
  // and the join between them); elsewhere on full tiles, or as drawn before.
  for (uint32_t k = 0; k < count; ++k)
    if (known[k]) tiles->Remember(keys[k]);
  const bool settle = tiles->Drawn(drawn);
  if (!passed) {
    // Nothing to pass over: the run as it is.
    StrokePiece(target, pen, path, piece, originX, originY, local);
    first = last + 1;
  }
  const int strips = tiles->Strips();
  for (size_t from = 0; first <= last && from < span;) {
    const uint8_t* column = &open[from * count];
    size_t to = from + 1;
    while (to < span && std::equal(column, column + count, &open[to * count])) ++to;
    const size_t next = to;
    if (std::find(column, column + count, 1) == column + count) {
      from = next;
      continue;
    }
    const bool clip = !(first == 0 && from == 0 && to == span && last == strips - 1);
    if (clip) {
      cairo_save(target);
      cairo_identity_matrix(target);
      const double top = (first + double(from)) * SetTiles::kTileSide;
      const double bottom = std::min(local.bottom, (first + double(to)) * SetTiles::kTileSide);
      cairo_rectangle(target, 0, top, local.right, bottom - top);
      cairo_clip(target);
    }
    Piece part = piece;
    for (uint32_t k = 0; k < count;) {
      if (!column[k]) {
        ++k;
        continue;
      }
      uint32_t end = k + 1;
      while (end < count && column[end]) ++end;
      part.from = piece.from + k;
      part.count = end - k;
      StrokePiece(target, pen, path, part, originX, originY, local);
      k = end;
    }
    if (clip) cairo_restore(target);
    from = next;
  }
  if (settle) {
    cairo_surface_flush(gathered);
    tiles->Settle(cairo_image_surface_get_data(gathered),
                  static_cast<size_t>(cairo_image_surface_get_stride(gathered)));
  }
}

// Gathers the coverage of the pieces over the area band by band, and paints cr's source through it; the path's
// device pixel (x, y) lies at (x - dx, y - dy) on cr. Undashed runs pass over what lies within pixels set already
// (with `passOver`).
void Gather(cairo_t* cr, const Pen& pen, const Path& path, const std::vector<Piece>& pieces, Box area, double dx,
            double dy, bool passOver) {
  Box covered{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const Piece& piece : pieces) {
    covered.Add(Point{piece.box.left, piece.box.top});
    covered.Add(Point{piece.box.right, piece.box.bottom});
  }
  area.left = std::floor(std::max(area.left, covered.left));
  area.top = std::floor(std::max(area.top, covered.top));
  area.right = std::ceil(std::min(area.right, covered.right));
  area.bottom = std::ceil(std::min(area.bottom, covered.bottom));
  if (!(area.right > area.left && area.bottom > area.top)) return;
  const int width = static_cast<int>(area.right - area.left);
  const int height = static_cast<int>(area.bottom - area.top);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  if (stride <= 0) return;
  const int rows = static_cast<int>(std::max<size_t>(1, std::min<size_t>(height, kBandBytes / size_t(stride))));
  cairo_surface_t* gathered = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
  if (!coverage::CoverageImageMade(cr, gathered)) return;
  uint8_t* sum = cairo_image_surface_get_data(gathered);
  const size_t stepSum = static_cast<size_t>(cairo_image_surface_get_stride(gathered));
  const bool runsPassOver = pen.pattern.empty() && passOver;
  SetTiles tiles(width, rows);
  for (int top = 0; top < height; top += rows) {
    const double originX = area.left, originY = area.top + top;
    const Box band{originX, originY, area.right, originY + rows};
    const Box local{0, 0, double(width), double(rows)};
    cairo_surface_flush(gathered);
    std::memset(sum, 0, stepSum * static_cast<size_t>(rows));
    cairo_surface_mark_dirty(gathered);
    // Aliased coverage gathers as a union: a pixel two pieces cover is covered.
    cairo_t* target = cairo_create(gathered);
    SetPen(target, pen, originX, originY);
    tiles.Clear();
    for (const Piece& piece : pieces) {
      if (!piece.box.Meets(band)) continue;
      if (runsPassOver && !piece.figures && !piece.capOnly)
        StrokeRunPassingOver(target, gathered, pen, path, piece, originX, originY, local, &tiles);
      else
        StrokePiece(target, pen, path, piece, originX, originY, local);
    }
    cairo_destroy(target);
    cairo_surface_flush(gathered);
    cairo_surface_mark_dirty(gathered);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    coverage::PaintCoverage(cr, sum, width, rows, static_cast<int>(stepSum), originX - dx, originY - dy);
    cairo_restore(cr);
  }
  cairo_surface_destroy(gathered);
}

}  // namespace

void CutIntoPieces(const Path& path, const Pen& pen, size_t pieceSegments, std::vector<Piece>* pieces) {
  pieces->reserve(path.segments.size() / std::max<size_t>(1, pieceSegments) + path.figures.size() / 4 + 4);
  Cutter(path, pen, pieceSegments, pieces).Make();
}

void DrawPieces(cairo_t* cr, const Pen& pen, const Path& path, const std::vector<Piece>& pieces, const Box& area,
                double dx, double dy, bool passOver) {
  double r, g, b, a;
  const bool opaque = cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
                      cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) == CAIRO_STATUS_SUCCESS && a >= 1;
  if (opaque && !pen.pattern.empty()) {
    // An opaque colour covers a pixel twice as it covers it once: the pieces are drawn one after another in place.
    const Box shown{area.left - dx, area.top - dy, area.right - dx, area.bottom - dy};
    cairo_save(cr);
    for (const Piece& piece : pieces)
      if (piece.box.Meets(area)) StrokePiece(cr, pen, path, piece, dx, dy, shown);
    cairo_restore(cr);
    return;
  }
  Gather(cr, pen, path, pieces, area, dx, dy, passOver);
}

}  // namespace stroke
}  // namespace standin
