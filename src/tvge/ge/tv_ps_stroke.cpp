// Strokes of the PostScript renderer as an interpreter can draw them. The line state is written as the
// interpreter's limits allow: a pen wider than any page as wide as one that covers a page, a miter join that would
// reach farther than that bevelled. The path goes through the engine's stage, which clips it to a bound around the
// clip box and leads in or draws the dashes it cannot leave to the interpreter. The stroke is written in user space
// after the matrix, as the other drawings are, unless that space would leave its numbers too few digits (six decimals,
// at most 2^31): it is then written in a user space scaled to the device's size, its matrix divided by as much.
#include <cmath>

#include "tvge/ge/tv_path_stage.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_ps_textbuf.h"

namespace {

// The shortest pattern, in device pixels as an interpreter measures it, that is left to the interpreter to dash
// when it is longer the way the matrix stretches most: twice the length below which Ghostscript was seen to draw
// the line solid.
constexpr double kFinestPattern = 2;

}  // namespace

bool CTV_PSRenderer::PlanStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                const CTV_GraphStateData& graph_state, StrokePlan* plan) {
  const TV_RoadLimits& road = kTVRoadPostScript;
  const double stretch = TV_MatrixStretch(object_to_device);
  const double scale = UserScale(object_to_device);
  plan->scale = scale;
  CTV_GraphStateData& written = plan->written;
  CTV_GraphStateData& user = plan->user;
  // The stage takes the dashes from their pattern: the user state holds none.
  user.m_LineCap = graph_state.m_LineCap;
  user.m_LineJoin = graph_state.m_LineJoin;
  user.m_LineWidth = graph_state.m_LineWidth;
  user.m_DashPhase = graph_state.m_DashPhase;
  double width = std::fabs(TV_PSWrittenValue(graph_state.m_LineWidth * scale) / scale) * stretch;
  if (width > road.max_stroke_width) {
    user.m_LineWidth = static_cast<float>(road.max_stroke_width / stretch);
    width = road.max_stroke_width;
  }
  double miter = WrittenMiterLimit(graph_state.m_MiterLimit);
  if (miter * width > road.max_miter_length) miter = std::fmax(1.0, road.max_miter_length / width);
  user.m_MiterLimit = static_cast<float>(miter);

  // The state as written, in the scaled user space.
  written.Copy(graph_state);
  written.m_MiterLimit = user.m_MiterLimit;
  written.m_LineWidth = static_cast<float>(user.m_LineWidth * scale);
  written.m_DashPhase = static_cast<float>(graph_state.m_DashPhase * scale);
  for (int32_t i = 0; i < written.m_DashCount && written.m_DashArray; ++i)
    written.m_DashArray[i] = static_cast<float>(graph_state.m_DashArray[i] * scale);
  const int32_t count = WrittenDashCount(written);

  // The pattern as the interpreter reads it, in user units: an odd count of entries repeats, so that dashes and
  // gaps swap.
  if (plan->entries.GetSize()) plan->entries.RemoveAll();
  TV_RoadDashes dashes;
  for (int round = 0; count > 0 && round < (count % 2 ? 2 : 1); ++round) {
    for (int32_t i = 0; i < count; ++i) {
      if (!plan->entries.Add(TV_PSWrittenValue(written.m_DashArray[i]) / scale)) return false;
    }
  }
  dashes.entries = plan->entries.GetData();
  dashes.count = plan->entries.GetSize();
  dashes.phase = TV_PSWrittenValue(written.m_DashPhase) / scale;
  // An interpreter draws a thin line solid when its pattern, measured by the mean of the most and the least the
  // matrix stretches a length, is shorter than about a pixel: under a matrix that stretches one way far more than
  // the other, a pattern of many pixels along a line the way it stretches most. Such a stroke is dashed by the
  // stage, its dashes subpaths the interpreter strokes solid.
  double period = 0;
  for (int32_t i = 0; i < count; ++i) period += TV_PSWrittenValue(written.m_DashArray[i]) / scale;
  const double mean = std::sqrt(stretch * TV_MatrixLeastStretch(object_to_device));
  dashes.refused = count > 0 && !(period * mean >= kFinestPattern) && period * stretch >= kFinestPattern;

  TV_StageRequest request;
  request.path = path;
  request.matrix = object_to_device;
  request.stroke = &user;
  request.dashes = count > 0 ? &dashes : nullptr;
  request.clip = m_ClipBox;
  request.road = &road;
  if (!plan->stage.Run(request)) return false;
  if (!plan->stage.RoadDashes()) written.m_DashCount = 0;
  return true;
}

void CTV_PSRenderer::AppendStrokeSpace(CTV_PSTextBuf& buf, const CTV_Matrix* object_to_device, const StrokePlan& plan) {
  AppendGraphState(buf, &plan.written);
  if (!object_to_device) return;
  const CTV_Matrix& m = *object_to_device;
  const float k = static_cast<float>(plan.scale);
  buf << "mx Cm ";
  AppendMatrix(buf, CTV_Matrix(m.a / k, m.b / k, m.c / k, m.d / k, m.e, m.f));
  buf << "cm ";
}

void CTV_PSRenderer::AppendStrokePath(CTV_PSTextBuf& buf, const StrokePlan& plan) {
  const float k = static_cast<float>(plan.scale);
  const CTV_Matrix scaled(k, 0, 0, k, 0, 0);
  AppendPath(buf, plan.stage.Path(), plan.scale != 1 ? &scaled : nullptr);
}
