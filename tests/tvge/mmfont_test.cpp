// The built-in multiple-master fonts stay whole at every weight and width: every glyph, drawn through the engine's
// glyph paths and through FreeType's own instances, keeps the topology of its regular outline. No contour crosses
// itself or another (which shows as white slivers where the outline loops back), none turns inside out (a closed
// counter), and none moves into or out of another. Separate pieces of a glyph (the strokes of a double acute, the
// I and J of the ligature, an accent and its letter) keep at least half their regular gap, so that they never
// merge into one blot at text sizes.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"

namespace {

struct Point {
  double x, y;
};

// An outline as closed polylines, curves cut into short chords.
using Polyline = std::vector<Point>;
using Outline = std::vector<Polyline>;

constexpr int kPiecesPerCurve = 16;

void AddCurve(Polyline* line, Point c1, Point c2, Point to) {
  const Point from = line->back();
  for (int k = 1; k <= kPiecesPerCurve; ++k) {
    const double t = static_cast<double>(k) / kPiecesPerCurve, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    line->push_back({a * from.x + b * c1.x + c * c2.x + d * to.x, a * from.y + b * c1.y + c * c2.y + d * to.y});
  }
}

// The contours of an engine glyph path.
Outline FromPath(const CTV_PathData& path) {
  Outline outline;
  for (int32_t i = 0; i < path.GetPointCount(); ++i) {
    const int flag = path.GetFlag(i) & ~TVPATH_CLOSE;
    const Point p = {path.GetPointX(i), path.GetPointY(i)};
    if (flag == TVPATH_MOVE || outline.empty()) {
      outline.push_back({p});
    } else if (flag == TVPATH_BEZIER && i + 2 < path.GetPointCount()) {
      AddCurve(&outline.back(), p, {path.GetPointX(i + 1), path.GetPointY(i + 1)},
               {path.GetPointX(i + 2), path.GetPointY(i + 2)});
      i += 2;
    } else {
      outline.back().push_back(p);
    }
  }
  return outline;
}

// The contours of a FreeType outline.
Outline FromFreeType(FT_Outline* ft) {
  Outline outline;
  FT_Outline_Funcs funcs = {};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<Outline*>(user)->push_back({{static_cast<double>(to->x), static_cast<double>(to->y)}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<Outline*>(user)->back().push_back({static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
    Polyline* line = &static_cast<Outline*>(user)->back();
    const Point from = line->back();
    const Point c = {static_cast<double>(control->x), static_cast<double>(control->y)};
    const Point end = {static_cast<double>(to->x), static_cast<double>(to->y)};
    AddCurve(line, {from.x + (c.x - from.x) * 2 / 3, from.y + (c.y - from.y) * 2 / 3},
             {end.x + (c.x - end.x) * 2 / 3, end.y + (c.y - end.y) * 2 / 3}, end);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    AddCurve(&static_cast<Outline*>(user)->back(), {static_cast<double>(c1->x), static_cast<double>(c1->y)},
             {static_cast<double>(c2->x), static_cast<double>(c2->y)},
             {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  FT_Outline_Decompose(ft, &funcs, &outline);
  return outline;
}

double Cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Pairs of contours (smaller index first, a contour with itself too) whose chords cross properly. Chords that
// only touch, as neighbours do at their shared end, do not count.
std::set<std::pair<size_t, size_t>> CrossingContours(const Outline& outline) {
  struct Chord {
    Point a, b;
    size_t contour;
    double minX, maxX, minY, maxY;
  };
  std::vector<Chord> chords;
  for (size_t c = 0; c < outline.size(); ++c) {
    const Polyline& line = outline[c];
    for (size_t i = 0; i < line.size(); ++i) {
      const Point a = line[i], b = line[(i + 1) % line.size()];
      chords.push_back({a, b, c, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
    }
  }
  std::sort(chords.begin(), chords.end(), [](const Chord& l, const Chord& r) { return l.minX < r.minX; });
  std::set<std::pair<size_t, size_t>> found;
  for (size_t i = 0; i < chords.size(); ++i) {
    const Chord& p = chords[i];
    for (size_t j = i + 1; j < chords.size() && chords[j].minX < p.maxX; ++j) {
      const Chord& q = chords[j];
      if (q.maxY <= p.minY || q.minY >= p.maxY) continue;
      const double o1 = Cross(p.a, p.b, q.a), o2 = Cross(p.a, p.b, q.b);
      const double o3 = Cross(q.a, q.b, p.a), o4 = Cross(q.a, q.b, p.b);
      if (o1 * o2 < 0 && o3 * o4 < 0) found.insert({std::min(p.contour, q.contour), std::max(p.contour, q.contour)});
    }
  }
  return found;
}

double SignedArea(const Polyline& line) {
  double twice = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const Point a = line[i], b = line[(i + 1) % line.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// For each contour, the contours that hold its first point.
std::vector<std::set<size_t>> Holders(const Outline& outline) {
  std::vector<std::set<size_t>> holders(outline.size());
  for (size_t c = 0; c < outline.size(); ++c) {
    if (outline[c].empty()) continue;
    const Point p = outline[c][0];
    for (size_t d = 0; d < outline.size(); ++d) {
      if (d == c) continue;
      bool inside = false;
      const Polyline& line = outline[d];
      for (size_t i = 0; i < line.size(); ++i) {
        const Point a = line[i], b = line[(i + 1) % line.size()];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
      }
      if (inside) holders[c].insert(d);
    }
  }
  return holders;
}

// What an instance of a glyph must keep from its regular outline.
class Topology {
 public:
  explicit Topology(const Outline& regular) : crossings_(CrossingContours(regular)), holders_(Holders(regular)) {
    for (const Polyline& line : regular) positive_.push_back(SignedArea(line) > 0);
    for (const auto& pair : crossings_) {
      overlapping_.insert(pair.first);
      overlapping_.insert(pair.second);
    }
  }

  // The faults of an instance, empty when it is whole.
  std::string Faults(const Outline& instance) const {
    std::ostringstream faults;
    if (instance.size() != positive_.size()) {
      faults << instance.size() << " contours instead of " << positive_.size() << "; ";
      return faults.str();
    }
    for (const auto& pair : CrossingContours(instance)) {
      if (crossings_.count(pair)) continue;
      if (pair.first == pair.second)
        faults << "contour " << pair.first << " crosses itself; ";
      else
        faults << "contours " << pair.first << " and " << pair.second << " cross; ";
    }
    for (size_t c = 0; c < instance.size(); ++c) {
      if ((SignedArea(instance[c]) > 0) != positive_[c]) faults << "contour " << c << " turned inside out; ";
    }
    const std::vector<std::set<size_t>> holders = Holders(instance);
    for (size_t c = 0; c < instance.size(); ++c) {
      if (!overlapping_.count(c) && holders[c] != holders_[c]) faults << "contour " << c << " moved; ";
    }
    return faults.str();
  }

 private:
  std::set<std::pair<size_t, size_t>> crossings_;
  std::vector<std::set<size_t>> holders_;
  std::vector<bool> positive_;
  std::set<size_t> overlapping_;
};

TEST(OutlineTopology, FindsCrossingsTurnedAndMovedContours) {
  const Polyline square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Polyline hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  const Topology regular({square, hole});
  EXPECT_EQ(regular.Faults({square, hole}), "");
  // A hole that grew through the outer contour.
  EXPECT_NE(regular.Faults({square, {{3, 3}, {3, 12}, {7, 12}, {7, 3}}}).find("contours 0 and 1 cross"),
            std::string::npos);
  // A hole shrunk past nothing, turned the other way round.
  EXPECT_NE(regular.Faults({square, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}}).find("contour 1 turned inside out"),
            std::string::npos);
  // An outer contour that loops over itself (a bow tie).
  EXPECT_NE(regular.Faults({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, hole}).find("contour 0 crosses itself"),
            std::string::npos);
  // A hole that left its outline.
  EXPECT_NE(regular.Faults({square, {{13, 3}, {13, 7}, {17, 7}, {17, 3}}}).find("contour 1 moved"),
            std::string::npos);
  // Neighbouring chords that share an end, and contours that only touch, are whole.
  EXPECT_EQ(regular.Faults({square, {{3, 3}, {3, 10}, {7, 10}, {7, 3}}}), "");
  // Contours that cross in the regular outline may go on crossing.
  const Polyline bar = {{-5, 4}, {15, 4}, {15, 6}, {-5, 6}};
  const Topology overlapping({square, bar});
  EXPECT_EQ(overlapping.Faults({square, {{-5, 3}, {15, 3}, {15, 7}, {-5, 7}}}), "");
}

// Pairs of contours (smaller index first) with white between them: pieces of ink side by side, or a piece of ink
// in the counter of another. A counter and the ink around it, two counters side by side (ink between them) and
// contours that cross are no such pair. An even number of holders makes a piece of ink, an odd number a counter.
std::vector<std::pair<size_t, size_t>> SeparatePieces(const Outline& outline) {
  const std::set<std::pair<size_t, size_t>> crossing = CrossingContours(outline);
  const std::vector<std::set<size_t>> holders = Holders(outline);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t c = 0; c < outline.size(); ++c) {
    for (size_t d = c + 1; d < outline.size(); ++d) {
      if (crossing.count({c, d})) continue;
      const std::set<size_t>& hc = holders[c];
      const std::set<size_t>& hd = holders[d];
      std::set<size_t> insideC = hc, insideD = hd;
      insideC.insert(c);
      insideD.insert(d);
      const bool sideBySide = hc == hd && hc.size() % 2 == 0;
      const bool inCounter = (hd == insideC && hc.size() % 2 == 1) || (hc == insideD && hd.size() % 2 == 1);
      if (sideBySide || inCounter) pairs.push_back({c, d});
    }
  }
  return pairs;
}

double PointSegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::min(std::max(t, 0.0), 1.0);
  const double ex = p.x - a.x - dx * t, ey = p.y - a.y - dy * t;
  return std::sqrt(ex * ex + ey * ey);
}

// The least distance from the corners of one polyline to the chords of another, if nearer than `nearest`. The
// corner nearest the other's box goes first, and corners (and chords) whose box lies farther than the nearest
// distance found so far are passed over.
double CornersToChords(const Polyline& corners, const Polyline& chords, double nearest) {
  const size_t count = chords.size();
  if (count == 0 || corners.empty()) return nearest;
  const Point* chord = chords.data();
  double minX = chord[0].x, maxX = minX, minY = chord[0].y, maxY = minY;
  for (size_t i = 1; i < count; ++i) {
    minX = std::min(minX, chord[i].x);
    maxX = std::max(maxX, chord[i].x);
    minY = std::min(minY, chord[i].y);
    maxY = std::max(maxY, chord[i].y);
  }
  auto outside = [&](Point p) {
    const double outX = std::max(std::max(minX - p.x, p.x - maxX), 0.0);
    const double outY = std::max(std::max(minY - p.y, p.y - maxY), 0.0);
    return std::sqrt(outX * outX + outY * outY);
  };
  size_t first = 0;
  for (size_t k = 1; k < corners.size(); ++k)
    if (outside(corners[k]) < outside(corners[first])) first = k;
  auto visit = [&](Point p) {
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
      const Point a = chord[j], b = chord[i];
      if (std::min(a.x, b.x) - p.x >= nearest || p.x - std::max(a.x, b.x) >= nearest ||
          std::min(a.y, b.y) - p.y >= nearest || p.y - std::max(a.y, b.y) >= nearest)
        continue;
      nearest = std::min(nearest, PointSegmentDistance(p, a, b));
    }
  };
  visit(corners[first]);
  for (size_t k = 0; k < corners.size(); ++k)
    if (k != first && outside(corners[k]) < nearest) visit(corners[k]);
  return nearest;
}

// The gap between two contours that do not cross.
double Gap(const Polyline& one, const Polyline& other) {
  return CornersToChords(other, one, CornersToChords(one, other, std::numeric_limits<double>::infinity()));
}

TEST(OutlineGaps, FindsSeparatePiecesAndTheGapsBetweenThem) {
  const Polyline square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Polyline hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  const Polyline dot = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  const Polyline beside = {{14, 2}, {20, 2}, {20, 8}, {14, 8}};
  const Polyline otherHole = {{8, 1}, {8, 2}, {9, 2}, {9, 1}};
  // A square with a counter, a dot in the counter, a square beside it, and a second counter.
  const auto pairs = SeparatePieces({square, hole, dot, beside, otherHole});
  const std::vector<std::pair<size_t, size_t>> expected = {{0, 3}, {1, 2}};
  EXPECT_EQ(pairs, expected);
  EXPECT_DOUBLE_EQ(Gap(square, beside), 4);
  EXPECT_DOUBLE_EQ(Gap(hole, dot), 1);
  // A corner nearest the middle of the other's chord.
  EXPECT_DOUBLE_EQ(Gap(square, {{15, 5}, {20, 0}, {20, 10}}), 5);
  // Pieces that overlap are no separate pieces.
  EXPECT_TRUE(SeparatePieces({square, {{5, 5}, {15, 5}, {15, 6}, {5, 6}}}).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// The fonts

struct MultipleMasterFont {
  const char* family;
  uint32_t requestFlags;  // what makes the mapper choose it
};

const MultipleMasterFont kFonts[] = {{"Tavrin Serif", 0x2}, {"Tavrin Sans", 0}};

std::string GlyphName(FT_Face face, FT_UInt glyph) {
  char name[64] = {};
  if (FT_Get_Glyph_Name(face, glyph, name, sizeof(name)) != 0) return std::to_string(glyph);
  return name;
}

class MultipleMasterFontTest : public ::testing::TestWithParam<MultipleMasterFont> {
 protected:
  void SetUp() override {
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    CTV_FontSubstitute found;
    face_ = CTV_GEModule::Get()->GetFontMgr()->GetMapper()->FindSubstFont("Unknown Font", false,
                                                                          GetParam().requestFlags, 0, 0, 0, &found);
    ASSERT_NE(face_, nullptr);
    ASSERT_EQ(found.m_Family, GetParam().family);
    ASSERT_NE(found.m_SubstFlags & TVFONT_SUBST_MM, 0u);
    FT_MM_Var* mm = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(face_, &mm), 0);
    ASSERT_EQ(mm->num_axis, 2u);
    for (int axis = 0; axis < 2; ++axis) {
      min_[axis] = mm->axis[axis].minimum / 65536;
      def_[axis] = mm->axis[axis].def / 65536;
      max_[axis] = mm->axis[axis].maximum / 65536;
    }
    FT_Done_MM_Var(CTV_GEModule::Get()->GetFontMgr()->GetFTLibrary(), mm);
    font_.reset(new CTV_Font);
    font_->face = face_;
    font_->sharedFace = 1;
    substitute_ = new CTV_FontSubstitute(found);
    font_->substitute = substitute_;
  }
  void TearDown() override {
    font_.reset();
    CTV_GEModule::Destroy();
  }

  // The glyph's path from the engine at a weight and a destination width (0: the default width).
  bool EnginePath(FT_UInt glyph, int weight, int width, Outline* outline) {
    substitute_->m_Weight = weight;
    std::unique_ptr<CTV_PathData> path(font_->LoadGlyphPath(glyph, width));
    if (!path) return false;
    *outline = FromPath(*path);
    return true;
  }

  // The advance the engine fits to a width coordinate, per mille of an em: a destination width that asks the
  // engine for that end of the width axis.
  int AdvanceAt(FT_UInt glyph, int weight, int width) {
    SetCoordinates(weight, width);
    EXPECT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH), 0);
    return static_cast<int>(face_->glyph->metrics.horiAdvance * 1000 / face_->units_per_EM);
  }

  // FreeType answers -1 when the instance is the one already set.
  void SetCoordinates(long weight, long width) {
    FT_Long coords[2] = {weight, width};
    const FT_Error error = FT_Set_MM_Design_Coordinates(face_, 2, coords);
    EXPECT_TRUE(error == 0 || error == -1) << error;
  }

  FT_Face face_ = nullptr;                      // the mapper's
  std::unique_ptr<CTV_Font> font_;              // shares the face
  CTV_FontSubstitute* substitute_ = nullptr;  // owned by font_
  long min_[2] = {}, def_[2] = {}, max_[2] = {};
};

// Every glyph through the engine's glyph paths: the ends of the weight axis, the weights of bold requests, and
// each at both ends of the width axis and at its default.
TEST_P(MultipleMasterFontTest, EngineGlyphsKeepTheirRegularTopology) {
  std::vector<int> weights = {static_cast<int>(min_[0]), 700, 800, static_cast<int>(max_[0])};
  weights.erase(std::remove_if(weights.begin(), weights.end(), [&](int w) { return w > max_[0]; }), weights.end());
  std::sort(weights.begin(), weights.end());
  weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
  int faulty = 0, checked = 0;
  std::ostringstream report;
  for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face_->num_glyphs); ++glyph) {
    Outline regular;
    if (!EnginePath(glyph, 0, 0, &regular)) continue;
    const Topology topology(regular);
    for (int weight : weights) {
      const int widths[] = {0, AdvanceAt(glyph, weight, min_[1]), AdvanceAt(glyph, weight, max_[1])};
      for (int width : widths) {
        Outline instance;
        ASSERT_TRUE(EnginePath(glyph, weight, width, &instance)) << GlyphName(face_, glyph);
        ++checked;
        const std::string faults = topology.Faults(instance);
        if (faults.empty()) continue;
        if (++faulty <= 20)
          report << GlyphName(face_, glyph) << " at weight " << weight << ", width " << width << ": " << faults
                 << "\n";
      }
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(faulty, 0) << report.str();
}

// Every glyph through FreeType's own instances over the design space: the corners (the masters), the middle of
// each side and the regular weight, at the regular and every hundred between the weight axis ends.
TEST_P(MultipleMasterFontTest, FreeTypeInstancesKeepTheRegularTopology) {
  std::vector<long> weights = {min_[0], def_[0], max_[0]};
  for (long w = 100; w < 1000; w += 100)
    if (w > min_[0] && w < max_[0]) weights.push_back(w);
  const long widths[] = {min_[1], def_[1], max_[1]};
  int faulty = 0, checked = 0;
  std::ostringstream report;
  for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face_->num_glyphs); ++glyph) {
    SetCoordinates(def_[0], def_[1]);
    ASSERT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE), 0);
    const Outline regular = FromFreeType(&face_->glyph->outline);
    const Topology topology(regular);
    for (long weight : weights) {
      for (long width : widths) {
        SetCoordinates(weight, width);
        ASSERT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE), 0);
        ++checked;
        const std::string faults = topology.Faults(FromFreeType(&face_->glyph->outline));
        if (faults.empty()) continue;
        if (++faulty <= 20)
          report << GlyphName(face_, glyph) << " at " << weight << ", " << width << ": " << faults << "\n";
      }
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(faulty, 0) << report.str();
}

// Every glyph with separate pieces through the engine's glyph paths: at every hundred of weight from one end of the
// axis to the other (900 past the serif's end, clamped to it) and the regular, each at both ends, the middle and
// the quarters of the width axis, no two pieces come nearer than half their gap in the regular at that width.
TEST_P(MultipleMasterFontTest, EngineGlyphsKeepHalfTheGapsBetweenTheirPieces) {
  std::vector<int> weights = {static_cast<int>(min_[0]), static_cast<int>(def_[0]), static_cast<int>(max_[0]), 900};
  for (int w = 100; w < 1000; w += 100)
    if (w > min_[0] && w < max_[0]) weights.push_back(w);
  std::sort(weights.begin(), weights.end());
  weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
  const long widths[] = {min_[1], (min_[1] + def_[1]) / 2, def_[1], (def_[1] + max_[1]) / 2, max_[1]};
  struct Fault {
    double share;
    std::string text;
  };
  std::vector<Fault> faults;
  int glyphs = 0, measured = 0;
  double least = std::numeric_limits<double>::infinity();
  std::string leastAt;
  for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face_->num_glyphs); ++glyph) {
    Outline regular;
    if (!EnginePath(glyph, 0, 0, &regular)) continue;
    const std::vector<std::pair<size_t, size_t>> pairs = SeparatePieces(regular);
    if (pairs.empty()) continue;
    ++glyphs;
    for (long width : widths) {
      Outline regularAtWidth;
      ASSERT_TRUE(EnginePath(glyph, 0, AdvanceAt(glyph, def_[0], width), &regularAtWidth)) << GlyphName(face_, glyph);
      ASSERT_EQ(regularAtWidth.size(), regular.size()) << GlyphName(face_, glyph);
      for (int weight : weights) {
        Outline instance;
        ASSERT_TRUE(EnginePath(glyph, weight, AdvanceAt(glyph, weight, width), &instance)) << GlyphName(face_, glyph);
        ASSERT_EQ(instance.size(), regular.size()) << GlyphName(face_, glyph);
        for (const auto& pair : pairs) {
          ++measured;
          // Per mille of an em: font units.
          const double was = 1000 * Gap(regularAtWidth[pair.first], regularAtWidth[pair.second]);
          const double now = 1000 * Gap(instance[pair.first], instance[pair.second]);
          const double share = was > 0 ? now / was : 1;
          if (share >= least && now >= was / 2) continue;
          std::ostringstream text;
          text << GlyphName(face_, glyph) << " contours " << pair.first << " and " << pair.second << " at weight "
               << weight << ", width " << width << ": " << now << " units apart, " << was << " at the regular";
          if (share < least) {
            least = share;
            leastAt = text.str();
          }
          if (now < was / 2) faults.push_back({share, text.str()});
        }
      }
    }
  }
  std::sort(faults.begin(), faults.end(), [](const Fault& l, const Fault& r) { return l.share < r.share; });
  std::ostringstream report;
  for (size_t i = 0; i < faults.size() && i < 20; ++i) report << faults[i].text << "\n";
  EXPECT_GT(glyphs, 100);
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " pairs too near, the nearest first:\n" << report.str();
  RecordProperty("Nearest", leastAt + " (" + std::to_string(measured) + " gaps measured)");
}

INSTANTIATE_TEST_SUITE_P(BuiltinFonts, MultipleMasterFontTest, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<MultipleMasterFont>& info) {
                           return std::string(info.param.requestFlags & 0x2 ? "Serif" : "Sans");
                         });

}  // namespace
