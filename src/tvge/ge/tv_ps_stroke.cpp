// Strokes of the PostScript renderer as an interpreter can draw them. A pen wider than any page is written as wide
// as one that covers a page, and a miter join that would reach farther than that is bevelled. An interpreter draws
// dashes one at a time, so that a dashed line to a point far beyond the page would keep it busy for minutes: a
// dashed stroke with points beyond a bound around the clip box is written clipped to that bound, and each piece
// starts in the phase the dash pattern has where the line enters the bound. Dashes that would be more than a
// million, and dashed pens wider than any page, are drawn solid.
#include <cmath>

#include "tvge/ge/tv_path_clip.h"
#include "tvge/ge/tv_ps_path_walk.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_ps_textbuf.h"

namespace {

// In device pixels: the widest stroke written, the farthest its miter joins reach (as a width times the miter
// limit), the widest stroke written dashed, and how far the bound of a dashed stroke lies beyond its reach around
// the clip box.
constexpr double kMaxStrokeWidth = 131072;
constexpr double kMaxMiterLength = 262144;
constexpr double kMaxDashedWidth = 65536;
constexpr double kBoundMargin = 1024;
// A piece of a clipped dashed stroke starts with a stretch of line outside the bound that brings the dash pattern
// into phase; a pattern longer than this many device pixels is dashed here instead (its dashes are then few).
constexpr double kMaxLeadIn = 65536;
constexpr double kMaxDashes = 1e6;
// Curves are split this many times at most where they cross the bound, and flattened to this many device pixels
// where their length is measured.
constexpr int kMaxSplits = 24;
constexpr int kMaxFlattening = 10;
constexpr double kFlatness = 0.25;

using Point = TV_ClipPoint;
using Box = TV_ClipBound;

// The dash pattern as the interpreter reads it: an odd count of entries repeats, so that dashes and gaps swap.
struct DashPattern {
  CTV_ArrayTemplate<double> entries;
  double period = 0;
  double phase = 0;

  // False when the entries cannot be kept.
  bool Set(const CTV_GraphStateData& s, int32_t count) {
    entries.RemoveAll();
    period = 0;
    for (int round = 0; round < (count % 2 ? 2 : 1); ++round) {
      for (int32_t i = 0; i < count; ++i) {
        const double v = TV_PSWrittenValue(s.m_DashArray[i]);
        if (!entries.Add(v)) return false;
        period += v;
      }
    }
    phase = TV_PSWrittenValue(s.m_DashPhase);
    return period > 0;
  }
};

// The bound of a dashed stroke of the width (device pixels) and miter limit: the clip box, widened by the
// stroke's reach and a margin.
Box BoundOf(const TV_RECT& clip, double width, double miter) {
  const double reach = width / 2 * std::fmax(miter, 1.5) + kBoundMargin;
  return Box{clip.left - reach, clip.top - reach, clip.right + reach, clip.bottom + reach};
}

// Writes a stroke's path in user space clipped to a bound in device space, each piece starting where the path
// enters the bound; without a buffer it only measures the length it would write. The dashes are the
// interpreter's (each piece led in by a stretch outside the bound that brings the pattern into phase), or, given
// a pattern to dash with here, written as pieces of their own for a solid stroke.
class ClippedStroke {
 public:
  enum class Dashes { kInterpreter, kHere };

  ClippedStroke(const CTV_Matrix* matrix, const Box& bound, const DashPattern& pattern, Dashes dashes,
                CTV_PSTextBuf* buf, int32_t tail_room)
      : m_pMatrix(matrix), m_Bound(bound), m_Pattern(pattern), m_Dashes(dashes), m_pBuf(buf), m_TailRoom(tail_room) {}

  void AddPath(const CTV_PathData* path);
  // The segments of the path, as TV_PSWalkPath reads it.
  void Figure();
  void Lose();
  void Move(const float* xy);
  void Line(const float* xy, bool close);
  void Curve(const float* xy, bool close);
  // The length written, in user units, and whether the bound cut anything off.
  double Written() const { return m_Written; }
  bool Clipped() const { return m_Clipped; }

 private:
  Point Device(const Point& p) const {
    if (!m_pMatrix) return p;
    const CTV_Matrix& m = *m_pMatrix;
    return Point{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }
  void Cut() {
    m_Cut = true;
    m_Clipped = true;
  }
  void MoveTo(const Point& p);
  void LineTo(const Point& q);
  void CurveTo(const Point c[4], int splits);
  void Close();
  // A piece starts at p, its length from the start of its subpath, in the direction (dx, dy).
  void StartPiece(const Point& p, double along, double dx, double dy);
  // Draws on from the current point to p, the segment being the given length.
  void DrawLine(const Point& p, double length);
  void DrawCurve(const Point c[4]);
  // The curve's length in user units, and its flattening (drawn with DrawLine).
  double CurveLength(const Point c[4], int depth = 0) const;
  void FlattenCurve(const Point c[4], int depth);
  void Write(const Point& p, const char* op);
  void WriteCurve(const Point c[4]);

  // Dashing here: the pattern's state at a length along a subpath, and the dashes of a stretch of line.
  void StartDashes(double along);

  const CTV_Matrix* m_pMatrix;
  Box m_Bound;
  const DashPattern& m_Pattern;
  Dashes m_Dashes;
  CTV_PSTextBuf* m_pBuf;
  int32_t m_TailRoom;
  double m_Written = 0;
  bool m_Clipped = false;
  // Where the current figure began in the text, and the length written before it: a figure that is lost is taken
  // back.
  CTV_PSTextBuf::Mark m_Figure = {0, 0, 0};
  double m_FigureWritten = 0;

  // The subpath: its start, the current point (user space) and its length from the start; whether the written
  // path is at the current point, and whether the subpath was cut by the bound.
  Point m_Start = {0, 0};
  Point m_Current = {0, 0};
  double m_Along = 0;
  bool m_Drawing = false;
  bool m_Cut = false;

  // Dashing here: where the written pen is, the pattern entry, what is left of it, and whether it is a dash.
  Point m_Pen = {0, 0};
  int m_Entry = 0;
  double m_Left = 0;
  bool m_On = false;
};

void ClippedStroke::AddPath(const CTV_PathData* path) { TV_PSWalkPath(path, nullptr, *this); }

void ClippedStroke::Figure() {
  if (m_pBuf) m_Figure = m_pBuf->GetMark();
  m_FigureWritten = m_Written;
}

void ClippedStroke::Lose() {
  if (m_pBuf) m_pBuf->CutBack(m_Figure);
  m_Written = m_FigureWritten;
  m_Drawing = false;
}

void ClippedStroke::Move(const float* xy) { MoveTo(Point{xy[0], xy[1]}); }

void ClippedStroke::Line(const float* xy, bool close) {
  LineTo(Point{xy[0], xy[1]});
  if (close) Close();
}

void ClippedStroke::Curve(const float* xy, bool close) {
  const Point curve[4] = {m_Current, {xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
  CurveTo(curve, 0);
  if (close) Close();
}

void ClippedStroke::MoveTo(const Point& p) {
  m_Start = m_Current = p;
  m_Along = 0;
  m_Cut = false;
  m_Drawing = m_Bound.Holds(Device(p));
  if (m_Drawing) StartPiece(p, 0, 0, 0);
}

void ClippedStroke::LineTo(const Point& q) {
  const double length = TV_ClipDistance(m_Current, q);
  double t0, t1;
  if (!TV_ClipSegment(m_Bound, Device(m_Current), Device(q), &t0, &t1)) {
    m_Drawing = false;
    Cut();
  } else {
    if (!m_Drawing || t0 > 0) {
      if (t0 > 0) Cut();
      StartPiece(TV_ClipLerp(m_Current, q, t0), m_Along + t0 * length, q.x - m_Current.x, q.y - m_Current.y);
    }
    DrawLine(t1 >= 1 ? q : TV_ClipLerp(m_Current, q, t1), (t1 - t0) * length);
    m_Drawing = t1 >= 1;
    if (!m_Drawing) Cut();
  }
  m_Along += length;
  m_Current = q;
}

void ClippedStroke::CurveTo(const Point c[4], int splits) {
  const Point d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  bool inside = true, left = true, right = true, above = true, below = true;
  for (const Point& p : d) {
    inside = inside && m_Bound.Holds(p);
    left = left && p.x < m_Bound.left;
    right = right && p.x > m_Bound.right;
    above = above && p.y < m_Bound.top;
    below = below && p.y > m_Bound.bottom;
  }
  if (inside) {
    // A curve within the bound stays a curve (its control points hold it).
    if (!m_Drawing) StartPiece(c[0], m_Along, c[1].x - c[0].x, c[1].y - c[0].y);
    DrawCurve(c);
    m_Drawing = true;
    m_Along += CurveLength(c);
  } else if (left || right || above || below) {
    // So is a curve wholly beyond one side.
    m_Drawing = false;
    Cut();
    m_Along += CurveLength(c);
  } else if (splits < kMaxSplits) {
    Point first[4], second[4];
    TV_SplitCurve(c, first, second);
    CurveTo(first, splits + 1);
    CurveTo(second, splits + 1);
  } else {
    LineTo(c[3]);
  }
  m_Current = c[3];
}

void ClippedStroke::Close() {
  if (!m_Cut && m_Drawing && m_Dashes == Dashes::kInterpreter) {
    // A figure within the bound is closed as it was; the subpath that follows starts again at its start.
    if (m_pBuf) *m_pBuf << "h ";
    m_Written += TV_ClipDistance(m_Current, m_Start);
  } else {
    LineTo(m_Start);
    m_Drawing = false;
  }
  m_Current = m_Start;
  m_Along = 0;
  m_Cut = false;
}

void ClippedStroke::StartPiece(const Point& p, double along, double dx, double dy) {
  if (m_Dashes == Dashes::kHere) {
    m_Pen = p;
    StartDashes(along);
    if (m_On) Write(p, "m");
    return;
  }
  // The interpreter starts the pattern afresh at each subpath: a stretch of line as long as the pattern has run
  // by here (less whole periods), from outside the bound along the line's way in, brings it into phase.
  const double lead = along > 0 && m_Pattern.period > 0 ? std::fmod(along, m_Pattern.period) : 0;
  const double norm = std::hypot(dx, dy);
  if (lead > 0 && norm > 0) {
    Write(Point{p.x - dx / norm * lead, p.y - dy / norm * lead}, "m");
    Write(p, "l");
    return;
  }
  Write(p, "m");
}

void ClippedStroke::DrawLine(const Point& p, double length) {
  m_Written += length;
  if (m_Dashes == Dashes::kInterpreter) {
    Write(p, "l");
    return;
  }
  // Along the line, the pattern's entries end one after another; each dash is a subpath of its own.
  const Point from = m_Pen;
  double done = 0;
  while (length - done > m_Left) {
    done += m_Left;
    const Point at = TV_ClipLerp(from, p, done / length);
    Write(at, m_On ? "l" : "m");
    m_Entry = (m_Entry + 1) % m_Pattern.entries.GetSize();
    m_Left = m_Pattern.entries[m_Entry];
    m_On = m_Entry % 2 == 0;
  }
  m_Left -= length - done;
  if (m_On) Write(p, "l");
  m_Pen = p;
}

void ClippedStroke::DrawCurve(const Point c[4]) {
  if (m_Dashes == Dashes::kInterpreter) {
    WriteCurve(c);
    m_Written += CurveLength(c);
    return;
  }
  FlattenCurve(c, 0);
}

double ClippedStroke::CurveLength(const Point c[4], int depth) const {
  const Point d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  const double chord = TV_ClipDistance(d[0], d[3]);
  const double hull = TV_ClipDistance(d[0], d[1]) + TV_ClipDistance(d[1], d[2]) + TV_ClipDistance(d[2], d[3]);
  if (depth >= kMaxFlattening || hull - chord <= kFlatness)
    return (TV_ClipDistance(c[0], c[3]) + TV_ClipDistance(c[0], c[1]) + TV_ClipDistance(c[1], c[2]) + TV_ClipDistance(c[2], c[3])) / 2;
  Point first[4], second[4];
  TV_SplitCurve(c, first, second);
  return CurveLength(first, depth + 1) + CurveLength(second, depth + 1);
}

void ClippedStroke::FlattenCurve(const Point c[4], int depth) {
  const Point d[4] = {Device(c[0]), Device(c[1]), Device(c[2]), Device(c[3])};
  const double chord = TV_ClipDistance(d[0], d[3]);
  const double hull = TV_ClipDistance(d[0], d[1]) + TV_ClipDistance(d[1], d[2]) + TV_ClipDistance(d[2], d[3]);
  if (depth >= kMaxFlattening || hull - chord <= kFlatness) {
    DrawLine(c[3], TV_ClipDistance(c[0], c[3]));
    return;
  }
  Point first[4], second[4];
  TV_SplitCurve(c, first, second);
  FlattenCurve(first, depth + 1);
  FlattenCurve(second, depth + 1);
}

void ClippedStroke::StartDashes(double along) {
  const int count = m_Pattern.entries.GetSize();
  double at = std::fmod(m_Pattern.phase + along, m_Pattern.period);
  if (at < 0) at += m_Pattern.period;
  m_Entry = 0;
  while (m_Entry < count - 1 && at >= m_Pattern.entries[m_Entry]) at -= m_Pattern.entries[m_Entry++];
  m_Left = m_Pattern.entries[m_Entry] - at;
  m_On = m_Entry % 2 == 0;
}

void ClippedStroke::Write(const Point& p, const char* op) {
  if (!m_pBuf) return;
  const int32_t segment = m_pBuf->GetSize();
  *m_pBuf << static_cast<float>(p.x) << " " << static_cast<float>(p.y) << " " << op << " ";
  m_pBuf->FitLine(segment, m_TailRoom);
}

void ClippedStroke::WriteCurve(const Point c[4]) {
  if (!m_pBuf) return;
  const int32_t segment = m_pBuf->GetSize();
  for (int k = 1; k < 4; ++k)
    *m_pBuf << static_cast<float>(c[k].x) << " " << static_cast<float>(c[k].y) << (k < 3 ? " " : "");
  // A curve ends its line.
  m_pBuf->FitLine(segment, 4);
  *m_pBuf << " c\n";
}

}  // namespace

CTV_PSRenderer::StrokeRoad CTV_PSRenderer::PlanStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                                      const CTV_GraphStateData& graph_state,
                                                      CTV_GraphStateData* written) {
  written->Copy(graph_state);
  const double stretch = MatrixStretch(object_to_device);
  double width = std::fabs(TV_PSWrittenValue(graph_state.m_LineWidth)) * stretch;
  if (width > kMaxStrokeWidth) {
    written->m_LineWidth = static_cast<float>(kMaxStrokeWidth / stretch);
    width = kMaxStrokeWidth;
  }
  double miter = WrittenMiterLimit(graph_state.m_MiterLimit);
  if (miter * width > kMaxMiterLength) miter = std::fmax(1.0, kMaxMiterLength / width);
  written->m_MiterLimit = static_cast<float>(miter);

  // A solid stroke with points beyond its bound is clipped to it.
  auto solid_road = [&] {
    return TV_PathLeavesBound(path, object_to_device, BoundOf(m_ClipBox, width, miter)) ? StrokeRoad::kSolidClipped
                                                                                         : StrokeRoad::kAsIs;
  };
  const int32_t dashes = WrittenDashCount(graph_state);
  if (dashes == 0) return solid_road();
  auto solid = [&] {
    written->m_DashCount = 0;
    return solid_road();
  };
  if (width > kMaxDashedWidth) return solid();
  DashPattern pattern;
  if (!pattern.Set(graph_state, dashes)) return solid();

  ClippedStroke clipped(object_to_device, BoundOf(m_ClipBox, width, miter), pattern,
                        ClippedStroke::Dashes::kInterpreter, nullptr, 0);
  clipped.AddPath(path);
  if (clipped.Written() / pattern.period > kMaxDashes) return solid();
  // Nothing reaches beyond the bound: the path goes out as it is.
  if (!clipped.Clipped()) return StrokeRoad::kAsIs;
  if (pattern.period * stretch > kMaxLeadIn) {
    written->m_DashCount = 0;
    return StrokeRoad::kDashedHere;
  }
  return StrokeRoad::kClipped;
}

void CTV_PSRenderer::AppendStrokePath(CTV_PSTextBuf& buf, const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                      const CTV_GraphStateData& graph_state, const CTV_GraphStateData& written,
                                      StrokeRoad road) {
  if (road == StrokeRoad::kAsIs) {
    AppendPath(buf, path, nullptr);
    return;
  }
  const double stretch = MatrixStretch(object_to_device);
  const double width = std::fabs(TV_PSWrittenValue(written.m_LineWidth)) * stretch;
  if (road == StrokeRoad::kSolidClipped) {
    CTV_PathData clipped;
    const bool made = TV_ClipPathToBound(path, object_to_device, BoundOf(m_ClipBox, width, written.m_MiterLimit),
                                         false, &clipped);
    AppendPath(buf, made ? &clipped : path, nullptr);
    return;
  }
  DashPattern pattern;
  if (!pattern.Set(graph_state, WrittenDashCount(graph_state))) return;
  ClippedStroke stroke(
      object_to_device, BoundOf(m_ClipBox, width, written.m_MiterLimit), pattern,
      road == StrokeRoad::kDashedHere ? ClippedStroke::Dashes::kHere : ClippedStroke::Dashes::kInterpreter, &buf,
      kPathTailRoom);
  stroke.AddPath(path);
}

bool CTV_PSRenderer::ClipFillPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                  CTV_PathData* out) const {
  const Box bound = BoundOf(m_ClipBox, 0, 1);
  return TV_PathLeavesBound(path, object_to_device, bound) &&
         TV_ClipPathToBound(path, object_to_device, bound, true, out);
}
