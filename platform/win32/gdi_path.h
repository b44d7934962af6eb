// Paths recorded in device contexts, extended pens, and the drawing of what paths fill and strokes cover.
//
// A path is kept as GDI hands it out (points and point types, in the context's logical coordinates) and is
// rasterised with cairo without anti-aliasing when it is used: pixel centres lie on whole coordinates, so a
// rectangle path from (0, 0) to (10, 10) fills the 10 x 10 pixels from (0, 0), and a line from (0, 5) to (10, 5)
// paints row 5 from x = 0 to 9. One-pixel (cosmetic) strokes are drawn line by line as LineTo draws them. Strokes
// of pens wider than 65536 pixels, or with more than a million dashes along the path, draw solid; pens wider than
// cairo draws (standin/cairo_limits.h) draw as the widest it does.
#ifndef TV_PLATFORM_WIN32_GDI_PATH_H
#define TV_PLATFORM_WIN32_GDI_PATH_H

#include <cstdint>
#include <vector>

#include "gdi_object.h"
#include "winapi/gdi_draw.h"
#include "winapi/gdi_path.h"

namespace gdi {

class DC;
class Region;

// Point types of a recorded path.
enum : BYTE { kPathClose = 0x01, kPathLine = 0x02, kPathBezier = 0x04, kPathMove = 0x06 };

// How a stroke is drawn.
struct StrokeStyle {
  bool null = false;      // draws nothing
  bool cosmetic = true;   // one pixel wide, drawn line by line
  UINT lineStyle = PS_SOLID;  // cosmetic pens of CreatePen: their dash style
  double width = 1;       // device pixels
  DWORD cap = PS_ENDCAP_ROUND;
  DWORD join = PS_JOIN_ROUND;
  std::vector<double> dashes;  // dash and gap lengths in turn; empty: solid
  COLORREF color = 0;
};

struct PathRecord {
  enum class State { None, Open, Closed };
  State state = State::None;
  std::vector<POINT> points;
  std::vector<BYTE> types;
  bool newFigure = true;  // the next segment starts a figure at the current position
  // Set by WidenPath: the path stands for the area that its stroke in this style covers.
  bool widened = false;
  StrokeStyle widenedBy;
};

// A pen of ExtCreatePen.
class ExtPen : public Object {
 public:
  ExtPen() : Object(OBJ_EXTPEN) {}
  int Describe(int size, void* buffer, bool wide) const override;

  DWORD style = 0;
  DWORD width = 0;
  UINT brushStyle = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  std::vector<DWORD> entries;
};

// Whether a path bracket is open: drawing calls then record into the path instead of drawing.
bool Recording(const DC& dc);
// Recording calls: a move to the point, lines through the points, Bézier segments (three points each), and a
// closed rectangle figure.
void RecordMove(DC& dc, int x, int y);
void RecordLines(DC& dc, const POINT* points, size_t count);
void RecordBeziers(DC& dc, const POINT* points, size_t count);
void RecordRectangle(DC& dc, int left, int top, int right, int bottom);

// The stroke style of the pen selected in the context; false when none is selected.
bool SelectedStrokeStyle(const DC& dc, StrokeStyle* style);
// Strokes the lines through the points (closed: back to the first) with the selected pen when it is an extended
// pen; false, drawing nothing, for any other pen.
bool StrokeWithExtPen(DC& dc, const POINT* points, size_t count, bool closed);

// Paints the area the path fills (by the fill mode) with a colour (0x00RRGGBB), through the clip.
void FillPathArea(DC& dc, const PathRecord& path, int fillMode, uint32_t pixel);
// Paints what stroking the path in the style covers.
void StrokePathArea(DC& dc, const PathRecord& path, const StrokeStyle& style);
// The pixels of the context's surface that the path fills, as a region of device pixels; false without a
// surface.
bool PathRegion(const DC& dc, const PathRecord& path, int fillMode, Region* region);

// Tests only: whether the coverage mask kept between paths is all clear, as every path must leave it; a way to let
// it go, so that the next path makes one of just its own size; and a way to rasterise every path over the whole
// of what the clip leaves instead of over the box its points and pen reach, for drawings to compare with.
bool CoverageMaskIsClear();
void DropCoverageMask();
void RasteriseOverWholeClipForTesting(bool whole);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_PATH_H
