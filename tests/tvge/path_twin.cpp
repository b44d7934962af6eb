#include "tvge/path_twin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_textcharpos.h"

namespace twin {

double Source::LogUniform(double low, double high) { return std::exp(Uniform(std::log(low), std::log(high))); }

uint32_t ByteSource::Next() {
  uint32_t value = 0;
  for (int k = 0; k < 4; ++k) value = value << 8 | (m_At < m_Size ? m_pData[m_At++] : 0);
  return value;
}

bool Shape::Dashed() const {
  return (kind == kStroke || kind == kFillStroke || kind == kStrokeClip) && !line.dashes.empty();
}

namespace {

CTV_PathData MakePath(const std::vector<Pt>& points) {
  CTV_PathData path;
  if (!path.SetPointCount(static_cast<int32_t>(points.size()))) return path;
  for (size_t i = 0; i < points.size(); ++i)
    path.SetPoint(static_cast<int32_t>(i), points[i].x, points[i].y, points[i].flag);
  return path;
}

void SetLine(CTV_GraphStateData* state, const Line& line) {
  state->m_LineWidth = line.width;
  state->m_LineCap = line.cap;
  state->m_LineJoin = line.join;
  state->m_MiterLimit = line.miter;
  state->m_DashPhase = line.phase;
  if (!line.dashes.empty()) {
    state->m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(line.dashes.size()), sizeof(float), 0));
    if (!state->m_DashArray) return;
    state->m_DashCount = static_cast<int32_t>(line.dashes.size());
    std::copy(line.dashes.begin(), line.dashes.end(), state->m_DashArray);
  }
}

void FillPage(ITV_RenderDeviceDriver* driver, uint32_t color, int width, int height) {
  CTV_PathData page;
  page.AppendRect(0, static_cast<float>(height), static_cast<float>(width), 0);
  driver->DrawPath(&page, nullptr, nullptr, color, 0, 2, 0, nullptr, 0);
}

void DrawText(ITV_RenderDeviceDriver* driver, CTV_Font* font, const Shape& shape, const CTV_Matrix& matrix) {
  // The text space has y up: the origins are given with y down, in user space.
  const CTV_Matrix text(matrix.a, matrix.b, -matrix.c, -matrix.d, matrix.e, matrix.f);
  std::vector<CTV_TextCharPos> chars(std::min(shape.text.size(), shape.origins.size()));
  for (size_t i = 0; i < chars.size(); ++i) {
    chars[i].m_GlyphIndex = FT_Get_Char_Index(font->face, static_cast<FT_ULong>(shape.text[i]));
    chars[i].m_OriginX = shape.origins[i].x;
    chars[i].m_OriginY = -shape.origins[i].y;
    chars[i].m_FontCharWidth = 600;
  }
  if (driver->DrawDeviceText(static_cast<int>(chars.size()), chars.data(), font, nullptr, &text, shape.size, shape.fill,
                             0, nullptr))
    return;
  // The driver shows no text: the glyphs' outlines, filled.
  CTV_FontCache* cache = CTV_GEModule::Get() ? CTV_GEModule::Get()->GetFontCache() : nullptr;
  CTV_FaceCache* faces = cache ? cache->GetCachedFace(font) : nullptr;
  if (!faces) return;
  for (const CTV_TextCharPos& c : chars) {
    const CTV_PathData* outline = faces->LoadGlyphPath(font, c.m_GlyphIndex, c.m_FontCharWidth);
    if (!outline) continue;
    CTV_PathData glyph(*outline);
    const CTV_Matrix place(shape.size, 0, 0, shape.size, c.m_OriginX, c.m_OriginY);
    glyph.Transform(&place);
    driver->DrawPath(&glyph, &text, nullptr, shape.fill, 0, 2, 0, nullptr, 0);
  }
  cache->ReleaseCachedFace(font);
}

}  // namespace

void DrawFigure(ITV_RenderDeviceDriver* driver, CTV_Font* font, const Figure& figure, int width, int height) {
  for (const Shape& shape : figure.shapes) {
    const CTV_PathData path = MakePath(shape.points);
    CTV_GraphStateData state;
    SetLine(&state, shape.line);
    const CTV_Matrix* m = &figure.matrix;
    switch (shape.kind) {
      case Shape::kFill:
        driver->DrawPath(&path, m, nullptr, shape.fill, 0, shape.rule, 0, nullptr, 0);
        break;
      case Shape::kStroke:
        driver->DrawPath(&path, m, &state, 0, shape.stroke, 0, 0, nullptr, 0);
        break;
      case Shape::kFillStroke:
        driver->DrawPath(&path, m, &state, shape.fill, shape.stroke, shape.rule, 0, nullptr, 0);
        break;
      case Shape::kFillClip:
        driver->SaveState();
        driver->SetClip_PathFill(&path, m, shape.rule);
        FillPage(driver, shape.fill, width, height);
        driver->RestoreState(false);
        break;
      case Shape::kStrokeClip:
        driver->SaveState();
        driver->SetClip_PathStroke(&path, m, &state);
        FillPage(driver, shape.fill, width, height);
        driver->RestoreState(false);
        break;
      case Shape::kText:
        if (font) DrawText(driver, font, shape, figure.matrix);
        break;
    }
  }
}

namespace {

// Colours far enough from the paper and from each other to tell edges apart.
constexpr uint32_t kColors[] = {0xFF000000, 0xFFC00000, 0xFF0000C0, 0xFF008000, 0xFF806000, 0xFF8000A0, 0xFF007080};

uint32_t RandomColor(Source& source) { return kColors[source.Int(0, sizeof(kColors) / sizeof(kColors[0]) - 1)]; }

// A coordinate on a grid of 1/64 pixel set a third of a step off the whole pixels: two points are the same or
// farther apart than float numbers under any scale move them (a point on a line back onto itself is drawn apart
// from one a hair off it), and none lies on a half pixel, which a road of whole numbers rounds a hair either way.
float OnGrid(double v) { return static_cast<float>((std::round(v * 64) + 1.0 / 3) / 64); }

// A subpath of n segments on the page, some of them curves.
void AddSubpath(Source& source, int width, int height, bool closed, std::vector<Pt>* points) {
  auto x = [&] { return OnGrid(source.Uniform(-width / 8.0, width * 9 / 8.0)); };
  auto y = [&] { return OnGrid(source.Uniform(-height / 8.0, height * 9 / 8.0)); };
  points->push_back({x(), y(), TVPATH_MOVE});
  const int segments = source.Int(closed ? 2 : 1, 5);
  for (int k = 0; k < segments; ++k) {
    if (source.Chance(0.3)) {
      for (int c = 0; c < 3; ++c) points->push_back({x(), y(), TVPATH_BEZIER});
    } else {
      points->push_back({x(), y(), TVPATH_LINE});
    }
  }
  if (closed) points->back().flag |= TVPATH_CLOSE;
}

Line RandomLine(Source& source, bool dashed) {
  Line line;
  line.width = static_cast<float>(source.Uniform(1, 6));
  line.cap = source.Int(0, 2);
  line.join = source.Int(0, 2);
  line.miter = source.Chance(0.5) ? 10.0f : 2.0f;
  if (dashed) {
    // Whole numbers, gaps wider than the pen: every road repeats the same period.
    const int pairs = source.Int(1, 2);
    const int gap_least = static_cast<int>(std::ceil(line.width)) + 1;
    for (int k = 0; k < pairs; ++k) {
      line.dashes.push_back(static_cast<float>(source.Int(3, 9)));
      line.dashes.push_back(static_cast<float>(source.Int(gap_least, gap_least + 6)));
    }
    line.phase = static_cast<float>(source.Int(0, 6));
  }
  return line;
}

}  // namespace

Figure RandomFigure(Source& source, int width, int height) {
  Figure figure;
  const int count = source.Int(1, 4);
  for (int i = 0; i < count; ++i) {
    Shape shape;
    shape.kind = static_cast<Shape::Kind>(source.Int(0, 5));
    shape.fill = RandomColor(source);
    shape.stroke = RandomColor(source);
    shape.rule = source.Int(1, 2);
    if (shape.kind == Shape::kText) {
      static const char kLetters[] = "HAMWXEK";
      shape.size = static_cast<float>(source.Uniform(10, 24));
      const float x0 = OnGrid(source.Uniform(-4, width - 20)), y0 = OnGrid(source.Uniform(12, height));
      const int letters = source.Int(1, 4);
      for (int k = 0; k < letters; ++k) {
        shape.text.push_back(kLetters[source.Int(0, 6)]);
        shape.origins.push_back({OnGrid(x0 + k * shape.size * 0.7), y0, 0});
      }
    } else {
      const bool stroked =
          shape.kind == Shape::kStroke || shape.kind == Shape::kFillStroke || shape.kind == Shape::kStrokeClip;
      shape.line = RandomLine(source, stroked && source.Chance(0.5));
      const int subpaths = source.Chance(0.3) ? 2 : 1;
      for (int k = 0; k < subpaths; ++k)
        AddSubpath(source, width, height, !stroked || source.Chance(0.4), &shape.points);
    }
    figure.shapes.push_back(shape);
  }
  return figure;
}

namespace {

// The box the near points are put on: far enough beyond the page that what is drawn between them stays off it (the
// widest pen's reach), and near enough that the twin lies within the bound the stage cuts paths at (64 pixels and
// the pen's reach beyond the page), so that the twin is drawn uncut. A near point moved on along its line to a
// point of whole pixels moves at most kNearSlide pixels.
constexpr double kNearBox = 36;
constexpr int kNearSlide = 20;
// How near a near point must come to a point of whole pixels (the stage puts its cuts as near).
constexpr double kNearMiss = 1.0 / 64;

struct NearBox {
  double left, top, right, bottom;
  // Where the line from p (within the box) toward q leaves it.
  Pt Leaving(const Pt& p, double qx, double qy) const {
    const double dx = qx - p.x, dy = qy - p.y;
    double t = 1;
    if (dx > 0) t = std::fmin(t, (right - p.x) / dx);
    if (dx < 0) t = std::fmin(t, (left - p.x) / dx);
    if (dy > 0) t = std::fmin(t, (bottom - p.y) / dy);
    if (dy < 0) t = std::fmin(t, (top - p.y) / dy);
    return Pt{static_cast<float>(p.x + dx * t), static_cast<float>(p.y + dy * t), TVPATH_LINE};
  }
  // The point moved on along the line from p through it, away from p, by at most kNearSlide pixels, to where the
  // line passes nearest a point of whole pixels, as a road of whole numbers rounds it to.
  static Pt Whole(const Pt& p, const Pt& at, double* worst) {
    const double dx = at.x - static_cast<double>(p.x), dy = at.y - static_cast<double>(p.y);
    double x = at.x, y = at.y;
    const bool along_x = std::fabs(dx) >= std::fabs(dy);
    const double main = along_x ? dx : dy, other = along_x ? dy : dx;
    const double main0 = along_x ? x : y, other0 = along_x ? y : x;
    const double step = main > 0 ? 1 : -1;
    double best = 1, best_main = main0, best_other = other0;
    for (int k = 0; k < kNearSlide && main != 0; ++k) {
      const double m = (step > 0 ? std::ceil(main0) : std::floor(main0)) + step * k;
      const double o = other0 + (m - main0) / main * other;
      if (std::fabs(o - std::round(o)) < best) {
        best = std::fabs(o - std::round(o));
        best_main = m;
        best_other = o;
      }
    }
    x = along_x ? best_main : best_other;
    y = along_x ? best_other : best_main;
    *worst = std::fmax(*worst, best);
    return Pt{static_cast<float>(x), static_cast<float>(y), TVPATH_LINE};
  }
  // A point's place along the box's edges, from 0 at the top left corner clockwise, 1 an edge.
  double Along(const Pt& p) const {
    const double ex = std::fabs(p.x - left), wx = std::fabs(p.x - right);
    const double ny = std::fabs(p.y - top), sy = std::fabs(p.y - bottom);
    const double least = std::fmin(std::fmin(ex, wx), std::fmin(ny, sy));
    if (least == ny) return (p.x - left) / (right - left);
    if (least == wx) return 1 + (p.y - top) / (bottom - top);
    if (least == sy) return 2 + (right - p.x) / (right - left);
    return 3 + (bottom - p.y) / (bottom - top);
  }
  Pt Corner(int k) const {
    switch (k & 3) {
      case 0:
        return Pt{static_cast<float>(left), static_cast<float>(top), TVPATH_LINE};
      case 1:
        return Pt{static_cast<float>(right), static_cast<float>(top), TVPATH_LINE};
      case 2:
        return Pt{static_cast<float>(right), static_cast<float>(bottom), TVPATH_LINE};
      default:
        return Pt{static_cast<float>(left), static_cast<float>(bottom), TVPATH_LINE};
    }
  }
  // The corners on the way along the box from `from` to `to` around the side that faces the far point.
  std::vector<Pt> Detour(const Pt& from, const Pt& to, double fx, double fy) const {
    const double a = Along(from), b = Along(to);
    auto side = [&](double x, double y) { return (to.x - from.x) * (y - from.y) - (to.y - from.y) * (x - from.x); };
    const bool far_side = side(fx, fy) > 0;
    // Clockwise from a to b, then the other way.
    std::vector<Pt> clockwise, counter;
    const double end = b >= a ? b : b + 4;
    for (int k = static_cast<int>(std::floor(a)) + 1; k < end; ++k) clockwise.push_back(Corner(k));
    const double back = b <= a ? b : b - 4;
    for (int k = static_cast<int>(std::ceil(a)) - 1; k > back; --k) counter.push_back(Corner(k));
    for (const Pt& c : clockwise) {
      if ((side(c.x, c.y) > 0) != far_side) return counter;
    }
    return clockwise;
  }
};

// The subpaths of a shape's points: [start, end) ranges.
std::vector<std::pair<size_t, size_t>> Subpaths(const std::vector<Pt>& points) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t i = 0; i < points.size(); ++i) {
    if ((points[i].flag & TVPATH_MOVE) == TVPATH_MOVE || i == 0) ranges.push_back({i, i + 1});
    ranges.back().second = i + 1;
  }
  return ranges;
}

bool IsCurvePoint(const Pt& p) { return (p.flag & TVPATH_MOVE) == TVPATH_BEZIER; }

// The phase as a length within one period, from 0 up to the period.
double PhaseWithin(double phase, double period) {
  const double within = std::fmod(phase, period);
  return within < 0 ? within + period : within;
}

}  // namespace

bool FarTwins(const Figure& plain, Source& source, int width, int height, Figure* far, Figure* near) {
  struct Candidate {
    size_t shape, start, end, index;
    bool closed, first_only, last_only;
  };
  std::vector<Candidate> candidates;
  for (size_t s = 0; s < plain.shapes.size(); ++s) {
    const Shape& shape = plain.shapes[s];
    if (shape.kind == Shape::kText) continue;
    // A dashed stroke's pattern after a far point has run so far that no number keeps its phase; a pattern before
    // it, or led in from a point not too far, keeps it.
    const bool dashed = shape.Dashed();
    if (dashed && shape.kind == Shape::kFillStroke) continue;
    const bool polygon =
        shape.kind == Shape::kFill || shape.kind == Shape::kFillClip || shape.kind == Shape::kFillStroke;
    for (const auto& range : Subpaths(shape.points)) {
      const size_t start = range.first, end = range.second;
      if (end - start < 2) continue;
      const bool closed = polygon || (shape.points[end - 1].flag & TVPATH_CLOSE);
      if (dashed && closed) continue;
      for (size_t i = start; i < end; ++i) {
        // The point's lines in and out are lines, not curves.
        if (IsCurvePoint(shape.points[i])) continue;
        const size_t next = i + 1 < end ? i + 1 : start;
        if ((i + 1 < end || closed) && IsCurvePoint(shape.points[next])) continue;
        if (i == end - 1 && closed && (shape.points[i].flag & TVPATH_CLOSE) == 0 && !polygon) continue;
        const bool first = i == start, last = i == end - 1;
        if (dashed && !first && !last) continue;
        candidates.push_back({s, start, end, i, closed, dashed && first, dashed && last});
      }
    }
  }
  if (candidates.empty()) return false;
  // A road of whole numbers rounds a near point that lies off the points of whole pixels, which turns its lines:
  // such a twin is no twin. The lines a far point chosen lies on may pass no such point near enough the page:
  // another is chosen, a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const Candidate& c = candidates[static_cast<size_t>(source.Int(0, static_cast<int>(candidates.size()) - 1))];
    const Shape& shape = plain.shapes[c.shape];
    // GDI moves a point that repeats the one before it a pixel right, so that its line of no length marks a pixel:
    // the line from there to the far point turns with it, by as much as the far point is near, and GDI+ does not
    // move it. A far point after such a point has no twin through near points.
    const size_t before = c.index > c.start ? c.index - 1 : c.end - 1;
    const bool line_in = c.index > c.start || c.closed;
    if (line_in && before > c.start && shape.points[before].x == shape.points[before - 1].x &&
        shape.points[before].y == shape.points[before - 1].y)
      continue;
    const Pt v = shape.points[c.index];
    // The far point: up to 1e37 away (a dashed stroke led in from it: up to 1e6, where its length keeps its digits).
    double distance = source.LogUniform(1e4, c.first_only ? 1e6 : 1e37);
    const double angle = source.Uniform(0, 2 * M_PI);
    double fx = v.x + std::cos(angle) * distance, fy = v.y + std::sin(angle) * distance;
    // The end of an open subpath: its line runs on from the point within toward the angle, through the point of
    // whole pixels nearest where it leaves the near box, to the far point; a dashed stroke's pattern, led in from
    // there, runs whole periods to that point.
    const bool open_end = !c.closed && (c.index == c.start || c.index == c.end - 1);
    const bool single = c.start == 0 && c.end == shape.points.size();
    double restart = 0;
    float twin_phase = 0;
    Pt whole = {0, 0, TVPATH_LINE};
    if (open_end) {
      const Pt& inner = shape.points[c.index == c.start ? c.index + 1 : c.index - 1];
      const NearBox box = {-kNearBox, -kNearBox, width + kNearBox, height + kNearBox};
      const Pt leaving = box.Leaving(inner, inner.x + std::cos(angle) * 1e6, inner.y + std::sin(angle) * 1e6);
      whole = Pt{std::round(leaving.x), std::round(leaving.y), TVPATH_LINE};
      const double ux = whole.x - static_cast<double>(inner.x), uy = whole.y - static_cast<double>(inner.y);
      const double length = std::hypot(ux, uy);
      if (!(length > 0)) continue;
      if (c.first_only) {
        double period = 0;
        for (float d : shape.line.dashes) period += d;
        distance = std::round(distance / period) * period;
        // A stroke of this subpath alone: the pattern runs on from the phase to the start of a period at the near
        // point, where the twin starts it afresh (a phase of a whole period). A road whose pen ignores the phase
        // then draws both with its pen (the figure led in), along the same points of whole pixels; a twin with a
        // phase it would dash itself, along the exact lines, whose lengths differ from those between points of
        // whole pixels by up to a pixel each, more for curves: by a few pixels after a few lines, the dashes of
        // the two would part. A pen whose caps lengthen each dash draws a phase below half its width as that half
        // width on GDI+, where the twin's period would not: no twin fits every road, another point is chosen.
        restart = single ? PhaseWithin(shape.line.phase, period) : 0;
        if (restart > 0 && restart < std::fabs(shape.line.width) / 2 && shape.line.cap != 0) continue;
        distance -= restart;
        if (restart > 0) twin_phase = static_cast<float>(period);
      }
      fx = whole.x + ux / length * distance;
      fy = whole.y + uy / length * distance;
    }
    const Pt f = {static_cast<float>(fx), static_cast<float>(fy), v.flag};
    *far = plain;
    far->shapes[c.shape].points[c.index] = f;
    *near = plain;
    std::vector<Pt>& points = near->shapes[c.shape].points;
    double miss = 0;
    points = Near(far->shapes[c.shape].points, c.start, c.end, c.index, c.closed, width, height, &miss);
    if (open_end) {
      const int32_t flag = points[c.index].flag;
      points[c.index] = whole;
      points[c.index].flag = flag;
      miss = 0;
      if (restart > 0) near->shapes[c.shape].line.phase = twin_phase;
    }
    if (miss < kNearMiss) return true;
  }
  return false;
}

std::vector<Pt> Near(const std::vector<Pt>& points, size_t start, size_t end, size_t index, bool closed, int width,
                     int height, double* miss) {
  double worst = 0;
  const NearBox box = {-kNearBox, -kNearBox, width + kNearBox, height + kNearBox};
  const Pt& f = points[index];
  const bool open_first = !closed && index == start, open_last = !closed && index == end - 1;
  const Pt& prev = points[index > start ? index - 1 : end - 1];
  const Pt& next = points[index + 1 < end ? index + 1 : start];
  std::vector<Pt> in;
  if (open_first) {
    in.push_back(NearBox::Whole(next, box.Leaving(next, f.x, f.y), &worst));
  } else if (open_last) {
    in.push_back(NearBox::Whole(prev, box.Leaving(prev, f.x, f.y), &worst));
  } else {
    const Pt b = box.Leaving(prev, f.x, f.y), a = box.Leaving(next, f.x, f.y);
    in.push_back(NearBox::Whole(prev, b, &worst));
    for (const Pt& corner : box.Detour(b, a, f.x, f.y)) in.push_back(corner);
    // A spike out to the far point and back along one line leaves the box at one point: taken once, as a line of
    // no length there is one GDI marks with a pixel that the far point's figure lacks.
    const Pt back = NearBox::Whole(next, a, &worst);
    if (back.x != in.back().x || back.y != in.back().y) in.push_back(back);
  }
  for (Pt& p : in) p.flag = TVPATH_LINE;
  if ((f.flag & TVPATH_MOVE) == TVPATH_MOVE) in.front().flag = TVPATH_MOVE;
  if (f.flag & TVPATH_CLOSE) in.back().flag |= TVPATH_CLOSE;
  std::vector<Pt> near = points;
  near.erase(near.begin() + static_cast<std::ptrdiff_t>(index));
  near.insert(near.begin() + static_cast<std::ptrdiff_t>(index), in.begin(), in.end());
  if (miss) *miss = worst;
  return near;
}

Figure Scaled(const Figure& plain, double scale, double dx, double dy) {
  Figure scaled = plain;
  auto place = [&](Pt& p) {
    p.x = static_cast<float>((p.x - dx) / scale);
    p.y = static_cast<float>((p.y - dy) / scale);
  };
  for (Shape& shape : scaled.shapes) {
    for (Pt& p : shape.points) place(p);
    for (Pt& p : shape.origins) place(p);
    shape.size = static_cast<float>(shape.size / scale);
    shape.line.width = static_cast<float>(shape.line.width / scale);
    shape.line.phase = static_cast<float>(shape.line.phase / scale);
    for (float& d : shape.line.dashes) d = static_cast<float>(d / scale);
  }
  // The scaling first, then the figure's own matrix.
  const CTV_Matrix& m = plain.matrix;
  scaled.matrix =
      CTV_Matrix(static_cast<float>(scale * m.a), static_cast<float>(scale * m.b), static_cast<float>(scale * m.c),
                 static_cast<float>(scale * m.d), static_cast<float>(m.a * dx + m.c * dy + m.e),
                 static_cast<float>(m.b * dx + m.d * dy + m.f));
  return scaled;
}

CTV_Matrix RandomTurn(Source& source, double shear) {
  const double angle = source.Uniform(0, 2 * M_PI), scale = source.LogUniform(0.5, 2);
  const double k = source.Uniform(-shear, shear);
  // Turned about the page's middle (64 pixels square or more), sheared along x by k first.
  const double a = scale * std::cos(angle), b = scale * std::sin(angle), c = -b + k * a, d = a + k * b;
  const double e = 32 - (a * 32 + c * 32), f = 32 - (b * 32 + d * 32);
  return CTV_Matrix(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d),
                    static_cast<float>(e), static_cast<float>(f));
}

Figure Transformed(const Figure& plain, const CTV_Matrix& matrix) {
  Figure turned = plain;
  const double a = matrix.a, b = matrix.b, c = matrix.c, d = matrix.d, e = matrix.e, f = matrix.f;
  const double det = a * d - b * c;
  const double scale = std::sqrt(std::fabs(det));
  auto place = [&](Pt& p) {
    const double x = p.x - e, y = p.y - f;
    p.x = static_cast<float>((d * x - c * y) / det);
    p.y = static_cast<float>((a * y - b * x) / det);
  };
  for (Shape& shape : turned.shapes) {
    for (Pt& p : shape.points) place(p);
    for (Pt& p : shape.origins) place(p);
    shape.size = static_cast<float>(shape.size / scale);
    shape.line.width = static_cast<float>(shape.line.width / scale);
    shape.line.phase = static_cast<float>(shape.line.phase / scale);
    for (float& v : shape.line.dashes) v = static_cast<float>(v / scale);
  }
  turned.matrix = matrix;
  return turned;
}

Figure WithoutText(const Figure& figure) {
  Figure rest = figure;
  rest.shapes.clear();
  for (const Shape& shape : figure.shapes)
    if (shape.kind != Shape::kText) rest.shapes.push_back(shape);
  return rest;
}

Figure Solid(const Figure& figure) {
  Figure solid = figure;
  for (Shape& shape : solid.shapes) {
    shape.line.dashes.clear();
    shape.line.phase = 0;
  }
  return solid;
}

Figure WithBadSubpath(const Figure& plain, Source& source) {
  Figure bad = plain;
  if (bad.shapes.empty()) return bad;
  Shape& shape = bad.shapes[static_cast<size_t>(source.Int(0, static_cast<int>(bad.shapes.size()) - 1))];
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  const float value = kBad[source.Int(0, 2)];
  if (shape.kind == Shape::kText) {
    const size_t at = static_cast<size_t>(source.Int(0, static_cast<int>(shape.origins.size())));
    Pt origin = shape.origins.empty() ? Pt{10, 20, 0} : shape.origins[std::min(at, shape.origins.size() - 1)];
    (source.Chance(0.5) ? origin.x : origin.y) = value;
    shape.origins.insert(shape.origins.begin() + static_cast<std::ptrdiff_t>(std::min(at, shape.origins.size())),
                         origin);
    shape.text.insert(shape.text.begin() + static_cast<std::ptrdiff_t>(std::min(at, shape.text.size())), 'H');
    return bad;
  }
  // A triangle across the page, one of its coordinates replaced.
  std::vector<Pt> subpath = {{10, 10, TVPATH_MOVE}, {60, 20, TVPATH_LINE}, {30, 50, TVPATH_LINE | TVPATH_CLOSE}};
  Pt& hit = subpath[static_cast<size_t>(source.Int(0, 2))];
  (source.Chance(0.5) ? hit.x : hit.y) = value;
  const auto ranges = Subpaths(shape.points);
  const size_t which = static_cast<size_t>(source.Int(0, static_cast<int>(ranges.size())));
  const size_t at = which < ranges.size() ? ranges[which].first : shape.points.size();
  shape.points.insert(shape.points.begin() + static_cast<std::ptrdiff_t>(at), subpath.begin(), subpath.end());
  return bad;
}

std::string Comparison::Describe() const {
  char text[320];
  std::snprintf(text, sizeof(text),
                "%d pixels differ, %d of them away from the twin's %d edge pixels, %d not an edge moved by a pixel "
                "(%d of those together), %d an edge moved along a dashed pen, %d a gap of a pixel filled",
                differing, away, edges, unmatched, blob, along, gaps);
  return text;
}

Figure Pens(const Figure& figure, bool dashed_only) {
  Figure pens = figure;
  pens.shapes.clear();
  for (const Shape& shape : figure.shapes) {
    const bool stroked = shape.kind == Shape::kStroke || shape.kind == Shape::kFillStroke ||
                         shape.kind == Shape::kStrokeClip;
    if (!stroked || (dashed_only && !shape.Dashed())) continue;
    Shape pen = shape;
    pen.kind = Shape::kStroke;
    pen.stroke = 0xFF000000;
    pen.line.dashes.clear();
    pen.line.phase = 0;
    pens.shapes.push_back(pen);
  }
  return pens;
}

Comparison Compare(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& twin, int width, int height,
                   const std::vector<uint32_t>* pens, uint32_t paper, const std::vector<uint32_t>* gap_pens) {
  auto differ = [](uint32_t p, uint32_t q) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
      if (d > 64 || d < -64) return true;
    }
    return false;
  };
  auto at = [&](const std::vector<uint32_t>& page, int x, int y) { return page[static_cast<size_t>(y) * width + x]; };
  // Whether a pixel within a pixel of (x, y) has the colour. Beyond the page's border a pixel may have any: an
  // edge just off the page, moved by a pixel, shows on the border alone.
  auto near = [&](const std::vector<uint32_t>& page, int x, int y, uint32_t color) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= width || v >= height || !differ(at(page, u, v), color)) return true;
      }
    }
    return false;
  };
  // Whether (x, y) lies where a pen of gap_pens runs, between two pixels of one colour other than the paper along
  // its row in both pictures, and has that colour in the twin (and not in the picture).
  auto row_gap = [&](int x, int y) {
    if (!gap_pens || gap_pens->size() != twin.size() || !differ(at(*gap_pens, x, y), paper)) return false;
    if (x < 1 || x >= width - 1) return false;
    const uint32_t left = at(picture, x - 1, y);
    if (!differ(left, paper) || differ(left, at(picture, x + 1, y)) || differ(left, at(twin, x - 1, y)) ||
        differ(left, at(twin, x + 1, y)))
      return false;
    return !differ(at(twin, x, y), left);
  };
  // The twin's edge pixels: those with a neighbour of another colour.
  std::vector<uint8_t> edge(static_cast<size_t>(width) * height, 0);
  Comparison c;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool is_edge = false;
      for (int dy = -1; dy <= 1 && !is_edge; ++dy) {
        for (int dx = -1; dx <= 1 && !is_edge; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= width || v >= height) continue;
          is_edge = differ(at(twin, x, y), at(twin, u, v));
        }
      }
      edge[static_cast<size_t>(y) * width + x] = is_edge;
      c.edges += is_edge;
    }
  }
  // The differing pixels that are not an edge moved by a pixel, marked.
  std::vector<uint8_t> unmatched(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t mine = at(picture, x, y), theirs = at(twin, x, y);
      if (!differ(mine, theirs)) continue;
      ++c.differing;
      if (row_gap(x, y)) {
        ++c.gaps;
        continue;
      }
      // On the border, the twin's edge may lie just beyond the page.
      bool near_edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      for (int dy = -1; dy <= 1 && !near_edge; ++dy) {
        for (int dx = -1; dx <= 1 && !near_edge; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= width || v >= height) continue;
          near_edge = edge[static_cast<size_t>(v) * width + u] != 0;
        }
      }
      c.away += !near_edge;
      if (!near(twin, x, y, mine) || !near(picture, x, y, theirs)) {
        unmatched[static_cast<size_t>(y) * width + x] = 1;
        ++c.unmatched;
      } else if (pens && pens->size() == twin.size()) {
        bool on_pen = false;
        for (int dy = -1; dy <= 1 && !on_pen; ++dy) {
          for (int dx = -1; dx <= 1 && !on_pen; ++dx) {
            const int u = x + dx, v = y + dy;
            on_pen = u >= 0 && v >= 0 && u < width && v < height && differ(at(*pens, u, v), paper);
          }
        }
        c.along += on_pen;
      }
    }
  }
  // The largest group of them touching one another, side or corner.
  std::vector<size_t> stack;
  for (size_t start = 0; start < unmatched.size(); ++start) {
    if (unmatched[start] != 1) continue;
    unmatched[start] = 2;
    stack.push_back(start);
    int size = 0;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      ++size;
      const int x = static_cast<int>(i % static_cast<size_t>(width)),
                y = static_cast<int>(i / static_cast<size_t>(width));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= width || v >= height) continue;
          const size_t j = static_cast<size_t>(v) * width + u;
          if (unmatched[j] != 1) continue;
          unmatched[j] = 2;
          stack.push_back(j);
        }
      }
    }
    c.blob = std::max(c.blob, size);
  }
  return c;
}

std::string Describe(const Figure& figure) {
  static const char* const kKinds[] = {"fill", "stroke", "fill and stroke", "fill clip", "stroke clip", "text"};
  std::string text;
  char item[160];
  const CTV_Matrix& m = figure.matrix;
  std::snprintf(item, sizeof(item), "matrix [%g %g %g %g %g %g]\n", m.a, m.b, m.c, m.d, m.e, m.f);
  text += item;
  for (const Shape& shape : figure.shapes) {
    std::snprintf(item, sizeof(item), "%s rule %d width %g cap %d join %d miter %g phase %g dashes", kKinds[shape.kind],
                  shape.rule, shape.line.width, shape.line.cap, shape.line.join, shape.line.miter, shape.line.phase);
    text += item;
    for (float d : shape.line.dashes) {
      std::snprintf(item, sizeof(item), " %g", d);
      text += item;
    }
    text += "\n ";
    for (const Pt& p : shape.points) {
      std::snprintf(item, sizeof(item), " (%.9g, %.9g; %d)", p.x, p.y, p.flag);
      text += item;
    }
    if (shape.kind == Shape::kText) {
      std::snprintf(item, sizeof(item), " \"%s\" size %g at", shape.text.c_str(), shape.size);
      text += item;
      for (const Pt& p : shape.origins) {
        std::snprintf(item, sizeof(item), " (%.9g, %.9g)", p.x, p.y);
        text += item;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace twin
