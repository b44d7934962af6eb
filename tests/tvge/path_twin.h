// Figures drawn on a road against their plain twins. A figure is a few shapes (fills under either rule, solid
// and dashed strokes, a fill and a stroke of one path, fill and stroke clips, curves, text); its twins draw the
// same picture by other numbers: the figure through a point far off the page against the same figure through near
// points on the same lines, the figure under a scaling matrix against the plain figure, the figure with a subpath
// that is not a number against the figure alone. Two pictures are alike when every pixel that differs lies within
// a pixel of an edge of the twin, they are few beside the twin's edges, and each is an edge moved by a pixel rather
// than ink one picture has and the other lacks. Used by the tests and by a fuzz target,
// so free of any test framework.
#ifndef TESTS_TVGE_PATH_TWIN_H
#define TESTS_TVGE_PATH_TWIN_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_render_device.h"

namespace twin {

// Where random choices come from: a seeded generator, or the bytes of a fuzzer's input (0 once they run out).
class Source {
 public:
  virtual ~Source() = default;
  virtual uint32_t Next() = 0;
  // A number in [low, high), an integer in [low, high], a choice that is true with the chance.
  double Uniform(double low, double high) { return low + (high - low) * (Next() / 4294967296.0); }
  double LogUniform(double low, double high);
  int Int(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1)); }
  bool Chance(double p) { return Next() / 4294967296.0 < p; }
};

class SeededSource : public Source {
 public:
  explicit SeededSource(uint32_t seed) : m_Random(seed) {}
  uint32_t Next() override { return static_cast<uint32_t>(m_Random()); }

 private:
  std::mt19937 m_Random;
};

class ByteSource : public Source {
 public:
  ByteSource(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}
  uint32_t Next() override;

 private:
  const uint8_t* m_pData;
  size_t m_Size;
  size_t m_At = 0;
};

struct Pt {
  float x, y;
  int32_t flag;
};

struct Line {
  float width = 1;
  int cap = 0, join = 0;
  float miter = 10;
  std::vector<float> dashes;
  float phase = 0;
};

struct Shape {
  enum Kind { kFill, kStroke, kFillStroke, kFillClip, kStrokeClip, kText };
  Kind kind = kFill;
  // The path (or, for text, the first glyph's origin) in user space, y down.
  std::vector<Pt> points;
  int rule = 1;  // 1 alternate, 2 winding
  Line line;
  uint32_t fill = 0xFF000000, stroke = 0xFF000000;
  // Text: the characters, their size (user units) and origins (user space), one a character.
  std::string text;
  float size = 12;
  std::vector<Pt> origins;
  bool Dashed() const;
};

struct Figure {
  std::vector<Shape> shapes;
  // User space to device pixels.
  CTV_Matrix matrix;
};

// Draws the figure: each shape in turn; a clip clips a fill of the whole page in its colour, within a saved state;
// text goes to the driver, or where it shows none as its glyphs' outlines. A null font leaves text out.
void DrawFigure(ITV_RenderDeviceDriver* driver, CTV_Font* font, const Figure& figure, int width, int height);

// A random figure of 1 to 4 shapes on a page of the size, in device pixels (no matrix).
Figure RandomFigure(Source& source, int width, int height);

// The figure with one point of one shape far off the page (up to 1e37 away) and its twin through near points on
// the same lines; false when the figure has no point that can go far, or the lines the point chosen lies on pass no
// point of whole pixels near enough the page for a twin.
bool FarTwins(const Figure& plain, Source& source, int width, int height, Figure* far, Figure* near);
// The points with the far point at `index` of the subpath [start, end) replaced by the points where its lines
// leave a box a little beyond the page (beyond any pen's reach, within the bound the stage cuts paths at), joined
// around the box's side that faces the far point (one of them for the first or last point of an open subpath).
// Each of them is moved on along its line to where the line passes nearest a point of whole pixels; how far the
// farthest of them then lies from one, in *miss when asked.
std::vector<Pt> Near(const std::vector<Pt>& points, size_t start, size_t end, size_t index, bool closed, int width,
                     int height, double* miss = nullptr);
// The figure under a matrix scaling it by the scale about the origin and moving it by (dx, dy), then by its own
// matrix: every number of it in that matrix's user space.
Figure Scaled(const Figure& plain, double scale, double dx, double dy);
// A matrix turning a figure by any angle about the middle of a page of 64 pixels, scaling it by 1/2 to 2 and, when
// the shear is not 0, shearing it by up to that along x.
CTV_Matrix RandomTurn(Source& source, double shear);
// The figure of device pixels (no matrix) under the matrix: its points mapped back through the matrix, its lengths
// (widths, dashes, sizes) divided by the matrix's mean scale. Under a matrix that only turns and scales it draws as
// the plain figure does but for its text, which turns with it.
Figure Transformed(const Figure& plain, const CTV_Matrix& matrix);
// The figure without its text (text turns with its matrix, where the plain figure's stays upright), and with its
// strokes solid (the phase of a dashed stroke's twin through near points is found along its lines on the device,
// which a shear measures otherwise than user space).
Figure WithoutText(const Figure& figure);
Figure Solid(const Figure& figure);
// The figure with a subpath (or a glyph) that has a coordinate that is not a finite number.
Figure WithBadSubpath(const Figure& plain, Source& source);

// How a picture differs from its twin (0x00RRGGBB pixels, row by row). A pixel that differs is an edge moved by a
// pixel when its colour in the picture lies within a pixel of it in the twin and its colour in the twin within a
// pixel of it in the picture: a road of whole numbers rounds points that float numbers put a hair either side of a
// half, which moves an edge, or a whole line, by a pixel. Any other differing pixel is ink missing or added: a dash,
// a join, a line or a cap that one picture has and the other lacks. Beyond the page's border a pixel may have any
// colour: a pixel on the border may be an edge moved onto the page from just beyond it.
struct Comparison {
  int differing = 0;  // pixels whose colours differ
  int along = 0;      // of those, edges moved by a pixel where a pen runs (see Compare), not held to the limit
  int away = 0;       // of those, the ones farther than a pixel from every edge of the twin (and off the border)
  int edges = 0;      // the twin's edge pixels
  int gaps = 0;       // of those, gaps of a pixel along a row that the twin fills (see Compare), not held to any limit
  int unmatched = 0;  // of the differing pixels, the ones that are not an edge moved by a pixel
  int blob = 0;       // the most of those touching one another (ink missing or added)
  // Every differing pixel near an edge, at most a few percent of the edges' pixels (5% and at least 8 unless said
  // otherwise), and no ink missing or added beyond a lone pixel or two where edges meet.
  static constexpr int kMostUnmatched = 2;
  bool Alike(int percent = 5) const {
    const int most = edges * percent / 100;
    return away == 0 && differing - along - gaps <= (most > 8 ? most : 8) && unmatched <= kMostUnmatched && blob <= 1;
  }
  std::string Describe() const;
};
//
// A road of whole pixels puts the end of a dash that a far point leads in where the cut on the stage's bound,
// snapped to whole pixels, sends it, and the twin's where its near point, rounded, sends it: along a long line led
// in, each dash end moves by a pixel, up to every dash on the page. Given a picture of where such dashed pens run
// (`pens`: any pixel not of the paper colour), the differing pixels that are an edge moved by a pixel within a
// pixel of a pen are counted in `along` and left out of the limit; a dash, join or line missing or added is still
// ink missing or added, and counted as such.
//
// The aliased rasteriser beneath the GDI and GDI+ stand-ins fills a gap of one pixel along a row between two
// stretches of one outline, and not between two figures stroked each on its own: a figure the stage cuts in two, at
// a far point, shows a gap of a pixel between its two stretches where its twin, one figure through near points,
// fills it. Given the pixels where the figure's pens run (`gap_pens`: any pixel not of the paper colour), a differing
// pixel on them that lies between two pixels of one colour other than the paper in both pictures, and has that
// colour in the twin, is counted in `gaps` and left out of every limit. (A gap the picture fills and its twin keeps,
// a line a pixel wide missing or added, or a seam of a pixel through a fill away from every pen, is not.)
Comparison Compare(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& twin, int width, int height,
                   const std::vector<uint32_t>* pens = nullptr, uint32_t paper = 0xFFFFFF,
                   const std::vector<uint32_t>* gap_pens = nullptr);
// The figure's strokes (and stroke clips), or its dashed ones alone, solid and in black: where their pens run.
Figure Pens(const Figure& figure, bool dashed_only);

// The figure as text, to tell a failing case.
std::string Describe(const Figure& figure);

}  // namespace twin

#endif  // TESTS_TVGE_PATH_TWIN_H
