// The engine's vector path (a flat array of points tagged as moves, lines or Bézier points, with a close bit)
// and the line state of strokes.
#ifndef TVGE_GE_TV_PATH_H
#define TVGE_GE_TV_PATH_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

// Point flags. A move starts a subpath, a line runs from the previous point, and three Bézier points (two
// control points, then the end point) make a cubic segment; the close bit marks the last point of a closed
// subpath (3 = line and close).
enum : int32_t {
  TVPATH_CLOSE = 1,
  TVPATH_LINE = 2,
  TVPATH_BEZIER = 4,
  TVPATH_MOVE = 6,
};

struct TV_PATHPOINT {
  float m_PointX;
  float m_PointY;
  int32_t m_Flag;
};
static_assert(sizeof(TV_PATHPOINT) == 12, "a path point is 12 bytes");

class CTV_PathData : public CTV_Object {
 public:
  // An empty path whose blocks come from the allocator (null: the default memory manager).
  explicit CTV_PathData(ITV_Allocator* allocator = nullptr);

  // A copy with the same allocator and exactly the source's points; without them when allocation fails.
  CTV_PathData(const CTV_PathData& src);
  ~CTV_PathData();

  int32_t GetPointCount() const { return m_PointCount; }
  TV_PATHPOINT* GetPoints() const { return m_pPoints; }
  float GetPointX(int32_t index) const { return m_pPoints[index].m_PointX; }
  float GetPointY(int32_t index) const { return m_pPoints[index].m_PointY; }
  int32_t GetFlag(int32_t index) const { return m_pPoints[index].m_Flag; }
  void SetPoint(int32_t index, float x, float y, int32_t flag) {
    m_pPoints[index].m_PointX = x;
    m_pPoints[index].m_PointY = y;
    m_pPoints[index].m_Flag = flag;
  }

  // The path holds n points; the array is reallocated (contents lost) only when it is too small.
  bool SetPointCount(int32_t n);

  // Capacity of at least n points, keeping the points.
  bool AllocPointCount(int32_t n);

  // The count grows by n; the new points are uninitialised.
  bool AddPointCount(int32_t n);

  // The count becomes n when it was larger.
  void TrimPoints(int32_t n);

  // Appends the closed rectangle (x1, y1) (x1, y2) (x2, y2) (x2, y1) (x1, y1).
  bool AppendRect(float x1, float y1, float x2, float y2);

  // The box of every point, control points included; all zero for an empty path.
  CTV_FloatRect GetBoundingBox() const;

  // The box of the stroke outline at distance line_width from the centre line.
  CTV_FloatRect GetBoundingBox(float line_width, float miter_limit) const;

  // Transforms every point in place; null does nothing.
  void Transform(const CTV_Matrix* matrix);

  // Whether the path is one axis-aligned rectangle.
  bool IsRect() const;

  // Whether the path, transformed by the matrix (null: none), is an axis-aligned rectangle; gives the
  // rectangle when asked.
  bool IsRect(const CTV_Matrix* matrix, CTV_FloatRect* rect) const;

 private:
  CTV_PathData& operator=(const CTV_PathData&) = delete;

  TV_PATHPOINT* AllocPoints(int32_t count) const;
  void FreePoints(TV_PATHPOINT* points) const;

  int32_t m_PointCount;
  TV_PATHPOINT* m_pPoints;
  int32_t m_AllocCount;
  ITV_Allocator* m_pAllocator;
};

class CTV_GraphStateData : public CTV_Object {
 public:
  CTV_GraphStateData();
  ~CTV_GraphStateData();

  // Takes every value of the source with a dash array of its own (none when it cannot be allocated).
  void Copy(const CTV_GraphStateData& src);

  int32_t m_LineCap;
  int32_t m_DashCount;
  float* m_DashArray;
  float m_DashPhase;
  int32_t m_LineJoin;
  float m_MiterLimit;
  float m_LineWidth;

 private:
  CTV_GraphStateData(const CTV_GraphStateData&) = delete;
  CTV_GraphStateData& operator=(const CTV_GraphStateData&) = delete;
};

#endif  // TVGE_GE_TV_PATH_H
