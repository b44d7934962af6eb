#include "tvge/ge/tv_ps_renderer.h"

#include <cmath>
#include <cstring>

#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_ps_path_walk.h"
#include "tvge/ge/tv_ps_textbuf.h"

const char kTVPSProlog[] =
    "\nsave\n"
    "/im/initmatrix load def\n"
    "/n/newpath load def/m/moveto load def/l/lineto load def/c/curveto load def/h/closepath load def\n"
    "/f/fill load def/F/eofill load def/s/stroke load def/W/clip load def/W*/eoclip load def\n"
    "/rg/setrgbcolor load def/k/setcmykcolor load def\n"
    "/J/setlinecap load def/j/setlinejoin load def/w/setlinewidth load def/M/setmiterlimit load def/d/setdash load "
    "def\n"
    "/q/gsave load def/Q/grestore load def/iM/imagemask load def\n"
    "/Tj/show load def/TjX/xshow load def/TjXY/xyshow load def/Ff/findfont load def/Fs/scalefont load def/Sf/"
    "selectfont load def\n"
    "/cm/concat load def/Cm/currentmatrix load def/mx/matrix load def/sm/setmatrix load def\n";

namespace {

// The alpha flag word: bits 8 to 15 name CMYK colours, whose alphas then travel in the word.
bool IsCmykFlag(int alpha_flag) { return ((alpha_flag >> 8) & 0xFF) != 0; }
int FillAlpha(uint32_t color, int alpha_flag) {
  return IsCmykFlag(alpha_flag) ? (alpha_flag & 0xFF) : static_cast<int>(color >> 24);
}
int StrokeAlpha(uint32_t color, int alpha_flag) {
  return IsCmykFlag(alpha_flag) ? ((alpha_flag >> 16) & 0xFF) : static_cast<int>(color >> 24);
}

uint32_t ReverseBytes(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The box a transformed float rectangle covers, in whole device pixels.
TV_RECT OuterBox(CTV_FloatRect rect, const CTV_Matrix* matrix) {
  if (matrix) matrix->TransformRect(rect);
  return rect.GetOuterRect();
}

// Writes a path's segments, and gathers the box of the points written when asked.
struct PathWriter {
  PathWriter(CTV_PSTextBuf& text, CTV_FloatRect* box, int32_t tail_room)
      : buf(text), bounds(box), room(tail_room), figure(text.GetMark()) {}

  void Figure() { figure = buf.GetMark(); }
  void Lose() { buf.CutBack(figure); }
  void Move(const float* xy) {
    Bound(xy, 1);
    const int32_t segment = buf.GetSize();
    buf << xy[0] << " " << xy[1] << " m ";
    buf.FitLine(segment, room);
  }
  void Line(const float* xy, bool close) {
    Bound(xy, 1);
    const int32_t segment = buf.GetSize();
    buf << xy[0] << " " << xy[1] << (close ? " l h " : " l ");
    // A segment that would make its line too long for a spooler starts a new one, with room kept for what may
    // follow the path on its last line.
    buf.FitLine(segment, room);
  }
  void Curve(const float* xy, bool close) {
    Bound(xy, 3);
    const int32_t segment = buf.GetSize();
    buf << xy[0] << " " << xy[1] << " " << xy[2] << " " << xy[3] << " " << xy[4] << " " << xy[5];
    // A curve ends its line.
    buf.FitLine(segment, 4);
    buf << (close ? " c h\n" : " c\n");
  }
  void Bound(const float* xy, int n) {
    if (!bounds) return;
    for (int k = 0; k < n; ++k) {
      if (has_bounds) {
        bounds->UpdateRect(xy[k * 2], xy[k * 2 + 1]);
      } else {
        *bounds = CTV_FloatRect(xy[k * 2], xy[k * 2 + 1], xy[k * 2], xy[k * 2 + 1]);
        has_bounds = true;
      }
    }
  }

  CTV_PSTextBuf& buf;
  CTV_FloatRect* bounds;
  int32_t room;
  CTV_PSTextBuf::Mark figure;
  bool has_bounds = false;
};

}  // namespace

// An interpreter refuses a dash array whose entries are all zero or one with a negative entry; such a line is drawn
// solid, as the engine's other roads draw it.
int32_t CTV_PSRenderer::WrittenDashCount(const CTV_GraphStateData& s) {
  if (!s.m_DashArray || s.m_DashCount <= 0) return 0;
  bool dash = false;
  for (int32_t i = 0; i < s.m_DashCount; ++i) {
    const float v = s.m_DashArray[i];
    if (TV_PSWritesZero(v)) continue;
    if (v < 0) return 0;
    dash = true;
  }
  return dash ? s.m_DashCount : 0;
}

bool CTV_PSRenderer::SameDashes(const CTV_GraphStateData& a, const CTV_GraphStateData& b) {
  const int32_t count = WrittenDashCount(a);
  if (count != WrittenDashCount(b)) return false;
  if (a.m_DashPhase != b.m_DashPhase) return false;
  return count == 0 ||
         std::memcmp(a.m_DashArray, b.m_DashArray, sizeof(float) * static_cast<size_t>(count)) == 0;
}

CTV_PSRenderer::CTV_PSRenderer()
    : m_pOutput(nullptr),
      m_PSLevel(0),
      m_bGraphStateSet(false),
      m_bCmykOutput(false),
      m_bColorSet(false),
      m_LastColor(0),
      m_ClipBox{0, 0, 0, 0},
      m_bInited(false),
      m_FaceIds(16),
      m_nFaceIds(0),
      m_Column(0),
      m_bDocument(false),
      m_bTrailerWritten(false) {}

CTV_PSRenderer::~CTV_PSRenderer() { ClearType3Fonts(); }

void CTV_PSRenderer::AppendMatrix(CTV_PSTextBuf& buf, const CTV_Matrix& m) {
  buf << "[";
  buf.AppendScale(m.a) << " ";
  buf.AppendScale(m.b) << " ";
  buf.AppendScale(m.c) << " ";
  buf.AppendScale(m.d) << " " << m.e << " " << m.f << "]";
}

bool CTV_PSRenderer::IsFiniteMatrix(const CTV_Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
         std::isfinite(m.f);
}

void CTV_PSRenderer::ClearType3Fonts() {
  for (int i = 0; i < m_PSFontList.GetSize(); ++i) delete m_PSFontList[i];
  m_PSFontList.RemoveAll();
  m_GlyphTable.Clear();
  m_FaceIds.RemoveAll();
  m_nFaceIds = 0;
}

void CTV_PSRenderer::Init(ITV_PSOutput* output, int ps_level, int width, int height, int cmyk_output) {
  m_pOutput = output;
  m_PSLevel = ps_level;
  m_bCmykOutput = cmyk_output != 0;
  m_ClipBox = TV_RECT{0, 0, width, height};
}

void CTV_PSRenderer::Output(const char* text, int32_t length) {
  if (length <= 0) return;
  if (m_pOutput) m_pOutput->OutputPS(text, length);
  // A line ends with a line feed (ASCII85 text ends its lines with CR LF).
  const void* feed = memrchr(text, '\n', static_cast<size_t>(length));
  if (feed) {
    m_Column = length - static_cast<int32_t>(static_cast<const char*>(feed) - text) - 1;
    return;
  }
  m_Column = m_Column + length < TV_PS_MAX_LINE * 2 ? m_Column + length : TV_PS_MAX_LINE * 2;
}

void CTV_PSRenderer::Write(const char* text) { Output(text, static_cast<int32_t>(std::strlen(text))); }

void CTV_PSRenderer::Write(const CTV_PSTextBuf& text) { Output(text.GetText(), text.GetSize()); }

bool CTV_PSRenderer::StartRendering() {
  if (m_bInited) return true;
  Write(kTVPSProlog);
  m_bInited = true;
  return true;
}

void CTV_PSRenderer::EndRendering() {
  WriteTrailer();
  if (m_bInited) {
    Write("\nrestore\n");
    // The restore discards the fonts defined inside the prolog's save.
    ClearType3Fonts();
  }
  m_bInited = false;
}

void CTV_PSRenderer::SaveState() {
  StartRendering();
  Write("q\n");
  m_ClipBoxStack.Add(m_ClipBox);
}

void CTV_PSRenderer::RestoreState(bool keep_saved) {
  StartRendering();
  const int size = m_ClipBoxStack.GetSize();
  if (size <= 0) return;
  Write(keep_saved ? "Q\nq\n" : "Q\n");
  // The line state and colour written since may have been restored away.
  m_bGraphStateSet = false;
  m_bColorSet = false;
  m_ClipBox = m_ClipBoxStack[size - 1];
  if (!keep_saved) m_ClipBoxStack.SetSize(size - 1);
}

void CTV_PSRenderer::OutputPath(const CTV_PathData* path, const CTV_Matrix* object_to_device) {
  StartRendering();
  if (!path) return;
  CTV_PSTextBuf buf(m_Column);
  AppendPath(buf, path, object_to_device);
  Write(buf);
}

void CTV_PSRenderer::AppendPath(CTV_PSTextBuf& buf, const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                CTV_FloatRect* bounds) {
  const int32_t count = path->GetPointCount();
  buf.EstimateSize(buf.GetSize() + (count < 0x7FFFFFFF / 10 - buf.GetSize() ? count * 10 : 0));
  PathWriter writer(buf, bounds, kPathTailRoom);
  TV_PSWalkPath(path, object_to_device, writer);
  if (bounds && !writer.has_bounds) *bounds = CTV_FloatRect();
}

bool CTV_PSRenderer::StageFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, CTV_PathStage* stage,
                               const CTV_PathStage* stroke_stage) const {
  TV_StageRequest request;
  request.stroke_stage = stroke_stage;
  request.path = path;
  request.matrix = object_to_device;
  request.clip = m_ClipBox;
  request.road = &kTVRoadPostScript;
  return stage->Run(request);
}

bool CTV_PSRenderer::SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) {
  StartRendering();
  if (!path) return false;
  CTV_PathStage& stage = m_FillStage;
  if (!StageFill(path, object_to_device, &stage)) return false;
  CTV_PSTextBuf buf(m_Column);
  CTV_FloatRect bounds;
  AppendPath(buf, stage.Path(), stage.Matrix(), &bounds);
  m_ClipBox.Intersect(bounds.GetOuterRect());
  buf << ((fill_mode & 3) == 2 ? "W n\n" : "W* n\n");
  Write(buf);
  return true;
}

bool CTV_PSRenderer::SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                        const CTV_GraphStateData* graph_state) {
  StartRendering();
  if (!path || !graph_state) return false;
  CTV_PSTextBuf buf(m_Column);
  if ((object_to_device && !IsFiniteMatrix(*object_to_device)) || std::isnan(graph_state->m_LineWidth)) {
    // A matrix with a value that is not a number loses every figure of the path, and a line width that is not
    // one strokes nothing: the clip holds nothing.
    m_ClipBox = TV_RECT{0, 0, 0, 0};
    Write("n W n\n");
    return true;
  }
  StrokePlan& plan = m_StrokePlan;
  if (!PlanStroke(path, object_to_device, *graph_state, &plan)) return false;
  AppendStrokeSpace(buf, object_to_device, plan);
  AppendStrokePath(buf, plan);
  // The box of the path as written, whose numbers the stage brought within the interpreter's reach.
  m_ClipBox.Intersect(
      OuterBox(plan.stage.Path()->GetBoundingBox(plan.user.m_LineWidth, plan.user.m_MiterLimit), object_to_device));
  buf << (object_to_device ? "strokepath W n sm\n" : "strokepath W n\n");
  Write(buf);
  return true;
}

bool CTV_PSRenderer::DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                              const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                              int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform) {
  StartRendering();
  const int fill_alpha = FillAlpha(fill_color, alpha_flag);
  const int stroke_alpha = StrokeAlpha(stroke_color, alpha_flag);
  if ((fill_alpha > 0 && fill_alpha < 255) || (stroke_alpha > 0 && stroke_alpha < 255)) return false;
  if (fill_alpha == 0 && stroke_alpha == 0) return false;
  bool stroking = stroke_alpha != 0;
  if (!path || (stroking && !graph_state)) return false;
  // A matrix with a value that is not a number loses every figure of the path.
  if (object_to_device && !IsFiniteMatrix(*object_to_device)) return true;
  // A line width that is not a number strokes nothing.
  if (stroking && std::isnan(graph_state->m_LineWidth)) {
    stroking = false;
    if (fill_mode == 0 || fill_alpha == 0) return true;
  }
  const bool filling = fill_mode != 0 && fill_alpha != 0;
  StrokePlan& plan = m_StrokePlan;
  if (stroking && !PlanStroke(path, object_to_device, *graph_state, &plan)) return false;
  CTV_PathStage& fill_stage = m_FillStage;
  if (filling && !StageFill(path, object_to_device, &fill_stage, stroking ? &plan.stage : nullptr)) return false;
  // The fill's operator by its rule: alone, before a stroke, or within the stroke's path.
  static const char* const kFill[3][3] = {{"", "F", "f"}, {"\n", "F\n", "f\n"}, {"", "q F Q ", "q f Q "}};
  const int rule = (fill_mode & 3) == 3 ? 0 : fill_mode & 3;
  // The whole operation goes out in one piece. A path filled and stroked as it is is written once, in the
  // stroke's user space; otherwise the fill (in device space) goes first, on its own.
  CTV_PSTextBuf buf(m_Column);
  // A path that at most lost subpaths that are not numbers is the same for its fill and its stroke.
  const bool shared = stroking && filling &&
                      ((!plan.stage.Staged() && !fill_stage.Staged()) ||
                       (plan.stage.Staged() && fill_stage.Staged() && !plan.stage.Cut() && !fill_stage.Cut()));
  if (filling && !shared) {
    AppendPath(buf, fill_stage.Path(), fill_stage.Matrix());
    AppendColor(buf, fill_color, alpha_flag, icc_transform);
    buf << kFill[stroking ? 1 : 0][rule];
  }
  if (stroking) {
    AppendStrokeSpace(buf, object_to_device, plan);
    AppendStrokePath(buf, plan);
    if (shared) {
      AppendColor(buf, fill_color, alpha_flag, icc_transform);
      buf << kFill[2][rule];
    }
    // The stroke's colour: CMYK colours carry it with the flag word's stroke alpha.
    AppendColor(buf, stroke_color, alpha_flag, icc_transform);
    buf << (object_to_device ? "s sm" : "s");
  }
  buf << "\n";
  Write(buf);
  return true;
}

void CTV_PSRenderer::SetGraphState(const CTV_GraphStateData* graph_state) {
  StartRendering();
  if (!graph_state) return;
  CTV_PSTextBuf buf(m_Column);
  AppendGraphState(buf, graph_state);
  Write(buf);
}

void CTV_PSRenderer::AppendGraphState(CTV_PSTextBuf& buf, const CTV_GraphStateData* graph_state) {
  const CTV_GraphStateData& s = *graph_state;
  const CTV_GraphStateData& last = m_CurGraphState;
  const int cap = WrittenCapOrJoin(s.m_LineCap);
  if (!m_bGraphStateSet || WrittenCapOrJoin(last.m_LineCap) != cap) buf << cap << " J\n";
  if (!m_bGraphStateSet || !SameDashes(last, s)) {
    buf << "[";
    const int32_t dashes = WrittenDashCount(s);
    for (int32_t i = 0; i < dashes; ++i) {
      const int32_t dash = buf.GetSize();
      buf << s.m_DashArray[i] << " ";
      buf.FitLine(dash, TV_PS_NUMBER_MAX);
    }
    buf << "]" << s.m_DashPhase << " d\n";
  }
  const int join = WrittenCapOrJoin(s.m_LineJoin);
  if (!m_bGraphStateSet || WrittenCapOrJoin(last.m_LineJoin) != join) buf << join << " j\n";
  if (!m_bGraphStateSet || last.m_LineWidth != s.m_LineWidth) buf << s.m_LineWidth << " w\n";
  const float miter = WrittenMiterLimit(s.m_MiterLimit);
  if (!m_bGraphStateSet || WrittenMiterLimit(last.m_MiterLimit) != miter) buf << miter << " M\n";
  if (&s != &m_CurGraphState) m_CurGraphState.Copy(s);
  m_bGraphStateSet = true;
}

void CTV_PSRenderer::SetColor(uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform) {
  StartRendering();
  CTV_PSTextBuf buf(m_Column);
  AppendColor(buf, color, alpha_flag, icc_transform);
  Write(buf);
}

void CTV_PSRenderer::AppendColor(CTV_PSTextBuf& buf, uint32_t color, int alpha_flag,
                                 CCodec_IccTransform* icc_transform) {
  bool cmyk = IsCmykFlag(alpha_flag);
  CCodec_ModuleManager* codec = CTV_GEModule::Get() ? CTV_GEModule::Get()->GetCodecModule() : nullptr;
  ICodec_IccModule* icc = codec ? codec->m_pIccModule : nullptr;
  if (icc_transform && icc) {
    // One pixel in place: RGB as blue, green, red bytes; CMYK as cyan, magenta, yellow, black.
    uint32_t pixel = cmyk ? ReverseBytes(color) : color;
    uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    icc->TranslateScanline(icc_transform, bytes, bytes, 1);
    std::memcpy(&pixel, bytes, 4);
    color = m_bCmykOutput ? ReverseBytes(pixel) : pixel;
    cmyk = m_bCmykOutput;
  }
  const bool output_space = cmyk == m_bCmykOutput;
  if (output_space && m_bColorSet && color == m_LastColor) return;
  if (cmyk) {
    buf << static_cast<int>(color >> 24) / 255.0 << " " << static_cast<int>((color >> 16) & 0xFF) / 255.0 << " "
        << static_cast<int>((color >> 8) & 0xFF) / 255.0 << " " << static_cast<int>(color & 0xFF) / 255.0 << " k\n";
  } else {
    buf << static_cast<int>((color >> 16) & 0xFF) / 255.0 << " " << static_cast<int>((color >> 8) & 0xFF) / 255.0 << " "
        << static_cast<int>(color & 0xFF) / 255.0 << " rg\n";
  }
  // A colour of the other space replaces the remembered one in the printer's state: the next colour is written
  // whatever it is.
  if (output_space) m_LastColor = color;
  m_bColorSet = output_space;
}

void CTV_PSRenderer::StartDocument(float width, float height, float left, float top, float right, float bottom,
                                   int landscape, int resolution, int copies) {
  auto rounded = [](float v) { return static_cast<int>(TVSYS_SaturateToInt(static_cast<double>(v) + 0.5)); };
  // The medium: the page as it is, or turned a quarter for a landscape page, which the device matrix turns
  // onto it. Boxes are given on the medium.
  const float media_width = landscape ? height : width;
  const float media_height = landscape ? width : height;
  CTV_PSTextBuf buf;
  buf << "%!PS-Adobe-3.0\n%%Creator: Tavrin 2-D Graphic Engine.\n%%LanguageLevel: " << (m_PSLevel >= 3 ? 3 : 2)
      << "\n%%Pages: (atend)\n%%BoundingBox: 0 0 " << rounded(media_width) << " " << rounded(media_height) << "\n";
  buf << "%%Orientation: " << (landscape ? "Landscape" : "Portrait") << "\n";
  buf << "%%PageOrder: Ascend\n%%DocumentData: Clean7Bit\n%%EndComments\n\n";
  buf << "%%BeginDefaults\n%%PageBoundingBox: ";
  if (landscape)
    buf << rounded(top) << " " << rounded(left) << " " << rounded(height - bottom) << " " << rounded(width - right);
  else
    buf << rounded(left) << " " << rounded(bottom) << " " << rounded(width - right) << " " << rounded(height - top);
  buf << "\n"
      << (landscape ? "%%ViewingOrientation: 0 1 -1 0\n" : "%%ViewingOrientation: 1 0 0 1\n")
      << "%%EndDefaults\n\n%%BeginProlog\n";
  Write(buf);
  m_bDocument = true;
  m_bTrailerWritten = false;
  StartRendering();
  Write("%%EndProlog\n\n%%BeginSetup\nsave\n1 setlinecap 1 setlinejoin\n");
  buf.Clear();
  buf << "<< /PageSize [" << rounded(media_width) << " " << rounded(media_height)
      << "] /Orientation 0 >> setpagedevice\n";
  buf << "/mysetup [ ";
  if (landscape)
    buf << "0 72 " << resolution << " div 72 " << resolution << " div 0 " << top << " " << left;
  else
    buf << "72 " << resolution << " div 0 0 -72 " << resolution << " div " << left << " " << height - top;
  buf << " ] def\n";
  // A count below 1 would print nothing at all; it prints once.
  if (copies > 1) {
    buf << "\n%%BeginNonPPDFeature: NumCopies " << copies << "\n<< /NumCopies " << copies
        << " >> setpagedevice\n%%EndNonPPDFeature\n\n";
  }
  Write(buf);
  Write("%%EndSetup\n");
}

void CTV_PSRenderer::StartPage(int page_index) {
  CTV_PSTextBuf buf;
  buf << "%%Page: " << page_index + 1 << " " << page_index + 1 << "\n";
  Write(buf);
  // A page stands alone: it is enclosed in save and restore, and sets every line state and colour and defines
  // every glyph it uses.
  ClearType3Fonts();
  m_bGraphStateSet = false;
  m_bColorSet = false;
  Write("%%EndPageComments\nsave\n%%BeginPageSetup\nmysetup concat\n%%EndPageSetup\n");
}

void CTV_PSRenderer::EndPage() {
  Write("showpage\nrestore\n%%PageTrailer\n\n");
  // The restore took the page's fonts and graphics state with it.
  ClearType3Fonts();
  m_bGraphStateSet = false;
  m_bColorSet = false;
}

void CTV_PSRenderer::WriteTrailer() {
  if (!m_bDocument || m_bTrailerWritten) return;
  // The trailer closes the setup's save; the prolog's follows.
  Write("%%Trailer\nrestore\n");
  m_bTrailerWritten = true;
}

void CTV_PSRenderer::EndDocument(int page_count) {
  WriteTrailer();
  EndRendering();
  CTV_PSTextBuf buf;
  buf << "%%Pages: " << page_count << "\n%%EOF\n";
  Write(buf);
  m_bDocument = false;
}
