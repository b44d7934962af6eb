// What a long stroke holds of its path and its line state (see stroke_path.h).
#include "stroke_path.h"

#include <cmath>

#include "standin/cairo_stroke.h"
#include "standin/matrix_stretch.h"

namespace standin {
namespace stroke {

// Steps from header to header by each element's length, which counts its points too, and counts
// each element that is not a move: lines, curves and closings alike.
size_t SegmentCount(const cairo_path_t* path) {
  size_t count = 0;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length)
    if (path->data[i].header.type != CAIRO_PATH_MOVE_TO) ++count;
  return count;
}

// Points are kept as indices into cairo's data, so `out` reads that path through `out->data` and
// needs it for as long as `out` is used.
void Parse(const cairo_path_t* in, size_t segments, Path* out) {
  out->data = in->data;
  out->segments.reserve(segments);
  bool open = false;
  uint32_t start = 0;
  // An element's points follow its header, so a curve's end is d[3] and its two control points lie
  // just before it, where Sequence::Control finds them.
  auto point = [&](const cairo_path_data_t& d) { return static_cast<uint32_t>(&d - in->data); };
  auto begin = [&] {
    const uint32_t first = static_cast<uint32_t>(out->segments.size());
    out->figures.push_back(Figure{start, first, first, false});
    open = true;
  };
  // Only an open figure gets its end set; a move followed by another move leaves a figure whose
  // last equals its first, which has no segments.
  auto finish = [&] {
    if (open) out->figures.back().last = static_cast<uint32_t>(out->segments.size());
    open = false;
  };
  for (int i = 0; i < in->num_data; i += in->data[i].header.length) {
    const cairo_path_data_t* d = &in->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        finish();
        start = point(d[1]);
        begin();
        break;
      case CAIRO_PATH_LINE_TO:
        // After a closing, a figure goes on from the closed figure's first point.
        if (!open) begin();
        out->segments.push_back(Segment{point(d[1]), false});
        break;
      case CAIRO_PATH_CURVE_TO:
        if (!open) begin();
        out->segments.push_back(Segment{point(d[3]), true});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        // A closing with no open figure begins an empty figure at the last start, so two closings
        // in a row add a closed figure with no segments.
        if (!open) begin();
        out->figures.back().closed = true;
        finish();
        break;
    }
  }
  finish();
}

// A triangle made of move A, line B, line C and close has two segments of its own, and C differs
// from A, so its size is 3 and segment 2 is the line back to A. If C were A, the size would stay
// 2.
Sequence::Sequence(const Path& path, const Figure& figure) : m_Path(path), m_Figure(figure) {
  m_Own = figure.last - figure.first;
  m_Size = m_Own;
  if (figure.closed && m_Own > 0 && !Same(path.At(path.segments[figure.last - 1].end), path.At(figure.start)))
    ++m_Size;
}

bool Sequence::Degenerate(uint32_t k) const {
  const Point s = Start(k);
  if (!Curve(k)) return Same(s, End(k));
  return Same(s, Control(k, 0)) && Same(s, Control(k, 1)) && Same(s, End(k));
}

// The first control point that is not on the start gives a curve's direction, falling back to the
// end; a degenerate segment yields (0, 0).
Point Sequence::StartDirection(uint32_t k) const {
  const Point s = Start(k);
  Point to = End(k);
  if (Curve(k)) to = !Same(Control(k, 0), s) ? Control(k, 0) : !Same(Control(k, 1), s) ? Control(k, 1) : End(k);
  return Point{to.x - s.x, to.y - s.y};
}

Point Sequence::EndDirection(uint32_t k) const {
  const Point e = End(k);
  Point from = Start(k);
  if (Curve(k)) from = !Same(Control(k, 1), e) ? Control(k, 1) : !Same(Control(k, 0), e) ? Control(k, 0) : Start(k);
  return Point{e.x - from.x, e.y - from.y};
}

bool PenOf(cairo_t* cr, const cairo_path_t* devicePath, Pen* pen) {
  cairo_get_matrix(cr, &pen->matrix);
  pen->inverse = pen->matrix;
  if (cairo_matrix_invert(&pen->inverse) != CAIRO_STATUS_SUCCESS) return false;
  pen->width = cairo_get_line_width(cr);
  pen->cap = cairo_get_line_cap(cr);
  pen->join = cairo_get_line_join(cr);
  pen->miterLimit = cairo_get_miter_limit(cr);
  pen->tolerance = cairo_get_tolerance(cr);
  pen->antialias = cairo_get_antialias(cr);
  const int count = cairo_get_dash_count(cr);
  // The array is sized before cairo_get_dash fills it; a count of 0 leaves it empty and the offset
  // at 0.
  pen->dashes.assign(static_cast<size_t>(std::max(count, 0)), 0.0);
  pen->dashOffset = 0;
  if (count > 0) cairo_get_dash(cr, pen->dashes.data(), &pen->dashOffset);
  pen->pattern = pen->dashes;
  // An odd count is repeated so that dashes and gaps alternate: {3} becomes {3, 3} with period 6,
  // and {1, 2, 3} becomes {1, 2, 3, 1, 2, 3} with period 12.
  if (pen->pattern.size() % 2) pen->pattern.insert(pen->pattern.end(), pen->dashes.begin(), pen->dashes.end());
  pen->period = 0;
  for (double dash : pen->pattern) pen->period += dash;
  if (!pen->pattern.empty() && !(pen->period > 0 && std::isfinite(pen->period))) return false;
  const cairo_matrix_t& m = pen->matrix;
  pen->halfWidth = pen->width / 2 * MatrixStretch(m.xx, m.yx, m.xy, m.yy);
  if (!std::isfinite(pen->halfWidth)) return false;
  const double square = std::sqrt(2.0);
  // The corner of a square cap lies √2 half widths out. A join reaches at least that far, or
  // miterLimit half widths with miters, plus 2 pixels.
  pen->capReach = pen->halfWidth * (pen->cap == CAIRO_LINE_CAP_SQUARE ? square : 1) + 1.0 / 64;
  pen->reach = pen->halfWidth * std::max(square, pen->join == CAIRO_LINE_JOIN_MITER ? pen->miterLimit : 1) + 2;
  pen->turned = cairo_stroke_detail::NeedsQuarterTurn(cr, devicePath);
  return true;
}

// Dashes are not set here: StrokePiece sets them with each piece's own offset.
void SetPen(cairo_t* cr, const Pen& pen, double originX, double originY) {
  cairo_matrix_t m = pen.matrix;
  m.x0 -= originX;
  m.y0 -= originY;
  cairo_set_matrix(cr, &m);
  cairo_set_line_width(cr, pen.width);
  cairo_set_line_cap(cr, pen.cap);
  cairo_set_line_join(cr, pen.join);
  cairo_set_miter_limit(cr, pen.miterLimit);
  cairo_set_tolerance(cr, pen.tolerance);
  cairo_set_antialias(cr, pen.antialias);
}

double UserLength(const Pen& pen, double dx, double dy) {
  // transform_distance ignores the translation, so only the matrix's linear part applies.
  cairo_matrix_transform_distance(&pen.inverse, &dx, &dy);
  return std::hypot(dx, dy);
}

Point SquareNormal(const Pen& pen, Point direction) {
  double ux = direction.x, uy = direction.y;
  cairo_matrix_transform_distance(&pen.inverse, &ux, &uy);
  // The transposed inverse takes normals of user space to normals on the device.
  const cairo_matrix_t& i = pen.inverse;
  const double nx = i.xx * ux + i.yx * uy, ny = i.xy * ux + i.yy * uy;
  const double length = std::hypot(nx, ny);
  return Point{nx / length, ny / length};
}

// Odd entries of the pattern are gaps. With {3, 2}, a phase of 4 lies inside the gap [3, 5] and
// counts as in it. A phase of exactly 3 sits on the gap's edge and does not. A phase past the
// period falls in the last entry.
bool InGap(const Pen& pen, double phase, double margin) {
  double edge = 0;
  for (size_t i = 0; i < pen.pattern.size(); ++i) {
    const double next = edge + pen.pattern[i];
    if (phase < next || i + 1 == pen.pattern.size())
      return i % 2 == 1 && phase - edge > margin && next - phase > margin;
    edge = next;
  }
  return false;
}

Box ClipArea(cairo_t* cr) {
  // The identity matrix makes the extents device pixels, and save/restore gives cr its own matrix
  // back.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  Box box;
  cairo_clip_extents(cr, &box.left, &box.top, &box.right, &box.bottom);
  cairo_restore(cr);
  return box;
}

}  // namespace stroke
}  // namespace standin
