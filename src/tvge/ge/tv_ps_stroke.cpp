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

using Box = TV_ClipBound;

// The dash pattern as the interpreter reads it: an odd count of entries repeats, so that dashes and gaps swap.
// False when the entries cannot be kept.
bool SetWrittenPattern(TV_DashPattern* pattern, const CTV_GraphStateData& s, int32_t count) {
  pattern->entries.RemoveAll();
  pattern->period = 0;
  for (int round = 0; round < (count % 2 ? 2 : 1); ++round) {
    for (int32_t i = 0; i < count; ++i) {
      const double v = TV_PSWrittenValue(s.m_DashArray[i]);
      if (!pattern->entries.Add(v)) return false;
      pattern->period += v;
    }
  }
  pattern->phase = TV_PSWrittenValue(s.m_DashPhase);
  return pattern->period > 0;
}

// The bound of a dashed stroke of the width (device pixels) and miter limit: the clip box, widened by the
// stroke's reach and a margin.
Box BoundOf(const TV_RECT& clip, double width, double miter) {
  // A hairline reaches no farther than its pixel, whatever its miter limit (an infinite one times 0 is no number).
  const double reach = (width > 0 ? width / 2 * std::fmax(miter, 1.5) : 0) + kBoundMargin;
  return Box{clip.left - reach, clip.top - reach, clip.right + reach, clip.bottom + reach};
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
  TV_DashPattern pattern;
  if (!SetWrittenPattern(&pattern, graph_state, dashes)) return solid();

  CTV_ClippedStroke clipped(object_to_device, BoundOf(m_ClipBox, width, miter), pattern,
                        CTV_ClippedStroke::Dashes::kInterpreter, nullptr, 0);
  clipped.AddPath(path);
  // Each period of the pattern holds a dash for every two of its entries.
  if (clipped.Written() / pattern.period * static_cast<double>(pattern.entries.GetSize() / 2) > kMaxDashes)
    return solid();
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
  TV_DashPattern pattern;
  if (!SetWrittenPattern(&pattern, graph_state, WrittenDashCount(graph_state))) return;
  CTV_ClippedStroke stroke(
      object_to_device, BoundOf(m_ClipBox, width, written.m_MiterLimit), pattern,
      road == StrokeRoad::kDashedHere ? CTV_ClippedStroke::Dashes::kHere : CTV_ClippedStroke::Dashes::kInterpreter, &buf,
      kPathTailRoom);
  stroke.AddPath(path);
}

bool CTV_PSRenderer::ClipFillPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                  CTV_PathData* out) const {
  const Box bound = BoundOf(m_ClipBox, 0, 1);
  return TV_PathLeavesBound(path, object_to_device, bound) &&
         TV_ClipPathToBound(path, object_to_device, bound, true, out);
}
