#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_path_stage.h"

namespace {

struct Point {
  float x, y;
  int flag;
};

void Fill(CTV_PathData& path, const std::vector<Point>& points) {
  ASSERT_TRUE(path.SetPointCount(static_cast<int>(points.size())));
  for (size_t i = 0; i < points.size(); ++i) path.SetPoint(static_cast<int>(i), points[i].x, points[i].y, points[i].flag);
}

void ExpectRect(const CTV_FloatRect& r, float left, float right, float bottom, float top) {
  EXPECT_FLOAT_EQ(r.left, left);
  EXPECT_FLOAT_EQ(r.right, right);
  EXPECT_FLOAT_EQ(r.bottom, bottom);
  EXPECT_FLOAT_EQ(r.top, top);
}

TEST(PathData, PointCounts) {
  CTV_PathData path;
  EXPECT_EQ(path.GetPointCount(), 0);
  EXPECT_TRUE(path.SetPointCount(0));
  ASSERT_TRUE(path.SetPointCount(4));
  path.SetPoint(0, 1, 2, TVPATH_MOVE);
  TV_PATHPOINT* first = path.GetPoints();
  // Shrinking and growing within the capacity keeps the array.
  EXPECT_TRUE(path.SetPointCount(2));
  EXPECT_TRUE(path.SetPointCount(4));
  EXPECT_EQ(path.GetPoints(), first);
  EXPECT_EQ(path.GetPointX(0), 1);

  // AllocPointCount keeps the points; AddPointCount grows the count.
  ASSERT_TRUE(path.AllocPointCount(100));
  EXPECT_EQ(path.GetPointCount(), 4);
  EXPECT_EQ(path.GetPointY(0), 2);
  ASSERT_TRUE(path.AddPointCount(3));
  EXPECT_EQ(path.GetPointCount(), 7);
  EXPECT_EQ(path.GetFlag(0), TVPATH_MOVE);

  path.TrimPoints(10);
  EXPECT_EQ(path.GetPointCount(), 7);
  path.TrimPoints(5);
  EXPECT_EQ(path.GetPointCount(), 5);

  EXPECT_FALSE(path.SetPointCount(-1));
  EXPECT_FALSE(path.AddPointCount(-1));
  EXPECT_FALSE(path.AddPointCount(0x7FFFFFFF));
  EXPECT_EQ(path.GetPointCount(), 5);
  // A count past what can be allocated empties the path.
  EXPECT_FALSE(path.SetPointCount(0x7FFFFFFF));
  EXPECT_EQ(path.GetPointCount(), 0);
  EXPECT_EQ(path.GetPoints(), nullptr);
}

// An allocator that counts its live blocks.
struct CountingAllocator {
  ITV_Allocator table;
  int live = 0;

  CountingAllocator() {
    table.m_AllocDebug = nullptr;
    table.m_ReallocDebug = nullptr;
    table.m_Realloc = nullptr;
    table.m_Alloc = [](ITV_Allocator* self, uint32_t size) {
      ++reinterpret_cast<CountingAllocator*>(self)->live;
      return TV_Alloc(size, 1, 0);
    };
    table.m_Free = [](ITV_Allocator* self, void* p) {
      --reinterpret_cast<CountingAllocator*>(self)->live;
      TV_Free(p, 0);
    };
  }
};

TEST(PathData, CopiesWithTheSameAllocator) {
  CountingAllocator allocator;
  {
    CTV_PathData path(&allocator.table);
    ASSERT_TRUE(path.AllocPointCount(50));
    ASSERT_TRUE(path.AppendRect(0, 0, 10, 20));
    EXPECT_EQ(allocator.live, 1);
    CTV_PathData copy(path);
    EXPECT_EQ(allocator.live, 2);
    EXPECT_EQ(copy.GetPointCount(), 5);
    EXPECT_NE(copy.GetPoints(), path.GetPoints());
    // The copy holds exactly its points: one more needs a new array.
    TV_PATHPOINT* points = copy.GetPoints();
    ASSERT_TRUE(copy.AddPointCount(1));
    EXPECT_NE(copy.GetPoints(), points);
    EXPECT_EQ(copy.GetPointX(2), 10);
    EXPECT_EQ(allocator.live, 2);
  }
  EXPECT_EQ(allocator.live, 0);
  CTV_PathData empty;
  CTV_PathData empty_copy(empty);
  EXPECT_EQ(empty_copy.GetPointCount(), 0);
}

TEST(PathData, RectanglesAndTheirBoxes) {
  CTV_PathData path;
  ASSERT_TRUE(path.AppendRect(0, 0, 10, 20));
  ASSERT_EQ(path.GetPointCount(), 5);
  const int flags[5] = {TVPATH_MOVE, TVPATH_LINE, TVPATH_LINE, TVPATH_LINE, TVPATH_LINE | TVPATH_CLOSE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(path.GetFlag(i), flags[i]);
  EXPECT_TRUE(path.IsRect());
  ExpectRect(path.GetBoundingBox(), 0, 10, 0, 20);
  CTV_FloatRect rect;
  ASSERT_TRUE(path.IsRect(nullptr, &rect));
  ExpectRect(rect, 0, 10, 0, 20);

  CTV_PathData empty;
  ExpectRect(empty.GetBoundingBox(), 0, 0, 0, 0);
  EXPECT_FALSE(empty.IsRect());
}

TEST(PathData, IsRect) {
  const int M = TVPATH_MOVE, L = TVPATH_LINE, C = TVPATH_LINE | TVPATH_CLOSE, B = TVPATH_BEZIER;
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool rect;
  } cases[] = {
      {"closed four", {{0, 0, M}, {0, 5, L}, {5, 5, L}, {5, 0, C}}, true},
      {"open four", {{0, 0, M}, {0, 5, L}, {5, 5, L}, {5, 0, L}}, false},
      {"five back to start", {{1, 1, M}, {4, 1, L}, {4, 3, L}, {1, 3, L}, {1, 1, L}}, true},
      {"five not closed", {{1, 1, M}, {4, 1, L}, {4, 3, L}, {1, 3, L}, {1, 2, L}}, false},
      {"slanted edge", {{0, 0, M}, {1, 5, L}, {5, 5, L}, {5, 0, C}}, false},
      {"Bézier corner", {{0, 0, M}, {0, 5, B}, {5, 5, L}, {5, 0, C}}, false},
      {"degenerate", {{0, 0, M}, {0, 5, L}, {0, 0, L}, {0, 5, C}}, false},
      {"three points", {{0, 0, M}, {0, 5, L}, {5, 5, C}}, false},
  };
  for (const Case& c : cases) {
    CTV_PathData path;
    Fill(path, c.points);
    EXPECT_EQ(path.IsRect(), c.rect) << c.name;
    EXPECT_EQ(path.IsRect(nullptr, nullptr), c.rect) << c.name;
  }
}

TEST(PathData, IsRectThroughAMatrix) {
  CTV_PathData path;
  ASSERT_TRUE(path.AppendRect(1, 2, 4, 6));
  CTV_FloatRect rect;
  const CTV_Matrix turn(0, 1, -1, 0, 10, 0);  // a quarter turn keeps the edges on the axes
  ASSERT_TRUE(path.IsRect(&turn, &rect));
  ExpectRect(rect, 4, 8, 1, 4);
  const CTV_Matrix scale(2, 0, 0, 3, 0, 0);
  ASSERT_TRUE(path.IsRect(&scale, &rect));
  ExpectRect(rect, 2, 8, 6, 18);
  const float c = std::sqrt(0.5f);
  const CTV_Matrix eighth(c, c, -c, c, 0, 0);
  EXPECT_FALSE(path.IsRect(&eighth, &rect));

  // Four points need no close bit here, only an axis-aligned closing edge.
  CTV_PathData open;
  Fill(open, {{0, 0, TVPATH_MOVE}, {0, 5, TVPATH_LINE}, {5, 5, TVPATH_LINE}, {5, 0, TVPATH_LINE}});
  EXPECT_TRUE(open.IsRect(&scale, nullptr));
  EXPECT_FALSE(open.IsRect());
}

TEST(PathData, TransformMovesEveryPoint) {
  CTV_PathData path;
  ASSERT_TRUE(path.AppendRect(0, 0, 1, 1));
  path.Transform(nullptr);
  EXPECT_EQ(path.GetPointX(2), 1);
  const CTV_Matrix m(2, 0, 0, 2, 5, 7);
  path.Transform(&m);
  EXPECT_EQ(path.GetPointX(2), 7);
  EXPECT_EQ(path.GetPointY(2), 9);
  EXPECT_EQ(path.GetFlag(4), TVPATH_LINE | TVPATH_CLOSE);
}

TEST(PathData, StrokeBoundingBox) {
  const int M = TVPATH_MOVE, L = TVPATH_LINE, B = TVPATH_BEZIER;
  struct Case {
    const char* name;
    std::vector<Point> points;
    float width;
    float left, right, bottom, top;
  } cases[] = {
      {"one segment", {{0, 0, M}, {10, 0, L}}, 2, -2, 12, -2, 2},
      {"vertical segment", {{3, 0, M}, {3, -10, L}}, 1, 2, 4, -11, 1},
      // Doubling back: the turning point is capped as the end of the first leg.
      {"doubling back", {{0, 0, M}, {10, 0, L}, {5, 0, L}}, 2, -2, 12, -2, 2},
      // A right angle: the outer corner of the join.
      {"corner", {{0, 0, M}, {10, 0, L}, {10, 10, L}}, 1, -1, 11, -1, 11},
      // The control points of a Bézier segment count as points.
      {"Bézier", {{0, 0, M}, {0, 30, B}, {10, 30, B}, {10, 0, B}}, 1, -1, 11, -1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTV_PathData path;
    Fill(path, c.points);
    ExpectRect(path.GetBoundingBox(c.width, 10), c.left, c.right, c.bottom, c.top);
  }

  // A diagonal segment: each end adds m -+ (n.x, -n.y) with m = e + w d / len and n = w (dy, dx) / len.
  CTV_PathData diagonal;
  Fill(diagonal, {{0, 0, M}, {3, 4, L}});
  const CTV_FloatRect box = diagonal.GetBoundingBox(5, 10);
  EXPECT_NEAR(box.left, -7, 1e-5);    // start: m = (-3, -4), n = (-4, -3): (1, -7) and (-7, -1)
  EXPECT_NEAR(box.bottom, -7, 1e-5);
  EXPECT_NEAR(box.right, 10, 1e-5);   // end: m = (6, 8), n = (4, 3): (2, 11) and (10, 5)
  EXPECT_NEAR(box.top, 11, 1e-5);
}

TEST(PathData, StrokeBoundingBoxStaysInsideThePoints) {
  // Exactly sized arrays: a trailing move, a cut-short Bézier segment, a path without a leading move.
  const int M = TVPATH_MOVE, L = TVPATH_LINE, B = TVPATH_BEZIER;
  struct Case {
    const char* name;
    std::vector<Point> points;
    float left, right, bottom, top;
  } cases[] = {
      {"trailing move", {{0, 0, M}, {10, 0, L}, {20, 20, M}}, -1, 21, -1, 21},
      {"lone move", {{5, 5, M}}, 4, 6, 4, 6},
      {"Bézier missing its end", {{0, 0, M}, {0, 10, B}, {10, 10, B}}, -1, 11, -1, 11},
      {"Bézier missing both", {{0, 0, M}, {0, 10, B}}, -1, 1, -1, 11},
      {"no leading move", {{0, 0, L}, {10, 0, L}}, -1, 11, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTV_PathData path;
    Fill(path, c.points);
    ExpectRect(path.GetBoundingBox(1, 10), c.left, c.right, c.bottom, c.top);
  }
}

TEST(GraphStateData, DefaultsAndCopies) {
  CTV_GraphStateData state;
  EXPECT_EQ(state.m_LineCap, 0);
  EXPECT_EQ(state.m_DashCount, 0);
  EXPECT_EQ(state.m_DashArray, nullptr);
  EXPECT_EQ(state.m_DashPhase, 0);
  EXPECT_EQ(state.m_LineJoin, 0);
  EXPECT_EQ(state.m_MiterLimit, 10);
  EXPECT_EQ(state.m_LineWidth, 1);

  CTV_GraphStateData copy;
  {
    CTV_GraphStateData src;
    src.m_LineCap = 2;
    src.m_LineJoin = 1;
    src.m_DashPhase = 0.5f;
    src.m_MiterLimit = 4;
    src.m_LineWidth = 3;
    src.m_DashCount = 3;
    src.m_DashArray = static_cast<float*>(TV_Alloc(3, sizeof(float), 0));
    src.m_DashArray[0] = 1;
    src.m_DashArray[1] = 2;
    src.m_DashArray[2] = 3;
    copy.Copy(src);
    EXPECT_NE(copy.m_DashArray, src.m_DashArray);
  }
  EXPECT_EQ(copy.m_LineCap, 2);
  EXPECT_EQ(copy.m_LineJoin, 1);
  EXPECT_EQ(copy.m_DashPhase, 0.5f);
  EXPECT_EQ(copy.m_MiterLimit, 4);
  EXPECT_EQ(copy.m_LineWidth, 3);
  ASSERT_EQ(copy.m_DashCount, 3);
  EXPECT_EQ(copy.m_DashArray[2], 3);

  copy.Copy(copy);
  EXPECT_EQ(copy.m_DashArray[1], 2);
  copy.Copy(state);
  EXPECT_EQ(copy.m_DashCount, 0);
  EXPECT_EQ(copy.m_DashArray, nullptr);
}

// A line from a far point, staged as a fill, a solid stroke and a dashed stroke: every point of the staged path
// lies on the line, even where the far point's coordinates leave nothing of the near point's digits.
TEST(PathStage, LinesFromFarPointsKeepTheirDirection) {
  struct Far {
    float x, y;
  };
  const Far kFar[] = {{1e30f, 1e29f}, {-1e30f, 3e29f}, {1e12f, -4e11f}, {3e9f, 3e9f}, {40, 1e12f}, {2e29f, -1e30f}};
  const double entries[] = {6, 4};
  TV_RoadDashes dashes;
  dashes.entries = entries;
  dashes.count = 2;
  dashes.device = true;
  CTV_GraphStateData state;
  for (const Far& far : kFar) {
    for (int from_far = 0; from_far < 2; ++from_far) {
      CTV_PathData path;
      path.SetPointCount(2);
      const float near_x = 30, near_y = 20;
      path.SetPoint(0, from_far ? far.x : near_x, from_far ? far.y : near_y, TVPATH_MOVE);
      path.SetPoint(1, from_far ? near_x : far.x, from_far ? near_y : far.y, TVPATH_LINE);
      const double dx = static_cast<double>(far.x) - near_x, dy = static_cast<double>(far.y) - near_y;
      const double norm = std::hypot(dx, dy);
      for (int kind = 0; kind < 3; ++kind) {
        TV_StageRequest request;
        request.path = &path;
        request.stroke = kind ? &state : nullptr;
        request.dashes = kind == 2 ? &dashes : nullptr;
        request.clip = TV_RECT{0, 0, 64, 64};
        request.road = &kTVRoadGdi;
        CTV_PathStage stage;
        ASSERT_TRUE(stage.Run(request));
        ASSERT_TRUE(stage.Staged());
        const CTV_PathData& staged = *stage.Path();
        ASSERT_GE(staged.GetPointCount(), 2);
        for (int32_t i = 0; i < staged.GetPointCount(); ++i) {
          const double x = staged.GetPointX(i) - near_x, y = staged.GetPointY(i) - near_y;
          EXPECT_LT(std::fabs(x * dy - y * dx) / norm, 0.01)
              << far.x << ", " << far.y << (from_far ? " to" : " from") << " the near point, kind " << kind
              << ", point " << i << ": " << staged.GetPointX(i) << ", " << staged.GetPointY(i);
          EXPECT_LT(std::hypot(x, y), 2000.0);
        }
      }
    }
  }
}

// A path within the bound is left to its road as it is; a subpath with a point that is not a number is dropped,
// and the rest of the path kept as it was.
TEST(PathStage, PathsWithinTheBoundStay) {
  CTV_PathData path;
  path.AppendRect(-50, -50, 110, 110);
  path.AppendRect(10, 10, 20, 20);
  TV_StageRequest request;
  request.path = &path;
  request.clip = TV_RECT{0, 0, 64, 64};
  request.road = &kTVRoadGdi;
  CTV_PathStage stage;
  ASSERT_TRUE(stage.Run(request));
  EXPECT_FALSE(stage.Staged());
  EXPECT_EQ(stage.Path(), &path);
  path.SetPoint(2, NAN, 5e9f, TVPATH_LINE);
  ASSERT_TRUE(stage.Run(request));
  ASSERT_TRUE(stage.Staged());
  ASSERT_EQ(stage.Path()->GetPointCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(stage.Path()->GetPointX(i), path.GetPointX(5 + i));
    EXPECT_EQ(stage.Path()->GetPointY(i), path.GetPointY(5 + i));
  }
}

TEST(PathStage, TurnedPathsWithinTheBoundStay) {
  // A diamond turned into a square within the bound, though the box of its points, turned, reaches beyond it.
  CTV_PathData path;
  path.SetPointCount(4);
  path.SetPoint(0, 0, -130, TVPATH_MOVE);
  path.SetPoint(1, 130, 0, TVPATH_LINE);
  path.SetPoint(2, 0, 130, TVPATH_LINE);
  path.SetPoint(3, -130, 0, TVPATH_LINE | TVPATH_CLOSE);
  const float half = static_cast<float>(std::sqrt(0.5));
  const CTV_Matrix turned(half, half, -half, half, 32, 32);
  TV_StageRequest request;
  request.path = &path;
  request.matrix = &turned;
  request.clip = TV_RECT{0, 0, 64, 64};
  request.road = &kTVRoadGdi;
  CTV_PathStage stage;
  ASSERT_TRUE(stage.Run(request));
  EXPECT_EQ(stage.Path(), &path);
  // A little larger, its corners leave the bound.
  path.SetPoint(1, 150, 0, TVPATH_LINE);
  ASSERT_TRUE(stage.Run(request));
  EXPECT_TRUE(stage.Staged());
}

TEST(PathStage, AFillTakesTheBoundOfItsStroke) {
  CTV_PathData path;
  path.AppendRect(-150, -150, 200, 200);
  TV_StageRequest fill;
  fill.path = &path;
  fill.clip = TV_RECT{0, 0, 64, 64};
  fill.road = &kTVRoadGdi;
  CTV_PathStage fill_stage, stroke_stage;
  // Alone, the fill is cut at its bound.
  ASSERT_TRUE(fill_stage.Run(fill));
  EXPECT_TRUE(fill_stage.Cut());
  // A wide stroke reaches farther: the path stays as it is for the stroke, and for the fill drawn with it.
  CTV_GraphStateData state;
  state.m_LineWidth = 200;
  TV_StageRequest stroke = fill;
  stroke.stroke = &state;
  ASSERT_TRUE(stroke_stage.Run(stroke));
  ASSERT_EQ(stroke_stage.Path(), &path);
  fill.stroke_stage = &stroke_stage;
  ASSERT_TRUE(fill_stage.Run(fill));
  EXPECT_EQ(fill_stage.Path(), &path);
  EXPECT_FALSE(fill_stage.Staged());
  // A thin stroke cuts the path: the fill is cut at its own bound.
  state.m_LineWidth = 1;
  ASSERT_TRUE(stroke_stage.Run(stroke));
  ASSERT_TRUE(stroke_stage.Cut());
  ASSERT_TRUE(fill_stage.Run(fill));
  EXPECT_TRUE(fill_stage.Cut());
}

}  // namespace
