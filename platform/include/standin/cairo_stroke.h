// How the GDI and GDI+ stand-ins have cairo stroke their paths, and walk the straight lines of a path.
//
// cairo strokes a path of only horizontal and vertical lines with miter joins as boxes, one a segment, each
// reaching half the line width past the segment's joins to make the corners. Where a segment is shorter than that
// half width, the box of the segment before it reaches past its end and the box of the segment after it reaches
// back past its start: the stroke covers pixels its outline does not (an L stroked wider than its arms covers the
// corner inside the L whole). Such a path is stroked under a quarter turn of cairo's matrix, which leaves the
// outline where it was and has cairo build it as it builds every other stroke.
#ifndef TV_STANDIN_CAIRO_STROKE_H
#define TV_STANDIN_CAIRO_STROKE_H

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace standin {

// Walks the straight segments of a path: move(x, y) where a figure starts, line(toX, toY) for each segment, the
// closing ones included. Stops with false at a curve, or where line answers false.
template <class Move, class Line>
bool ForEachLine(const cairo_path_t* path, Move move, Line line) {
  double startX = 0, startY = 0;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        startX = d[1].point.x;
        startY = d[1].point.y;
        move(startX, startY);
        break;
      case CAIRO_PATH_LINE_TO:
        if (!line(d[1].point.x, d[1].point.y)) return false;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!line(startX, startY)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

namespace cairo_stroke_detail {

// Whether the path (in device space) has only straight segments, each horizontal or vertical, and one of them is
// shorter than `reach`.
inline bool RectilinearWithShortSegment(const cairo_path_t* path, double reach) {
  bool shortSegment = false;
  double x = 0, y = 0;
  const bool rectilinear = ForEachLine(
      path,
      [&](double toX, double toY) {
        x = toX;
        y = toY;
      },
      [&](double toX, double toY) {
        if (toX != x && toY != y) return false;
        if (std::fabs(toX - x) + std::fabs(toY - y) < reach) shortSegment = true;
        x = toX;
        y = toY;
        return true;
      });
  return rectilinear && shortSegment;
}

// Whether cr strokes the path (its current path, in device space) under a quarter turn: a path of horizontal and
// vertical lines joined by miters, some shorter than half the line width.
inline bool NeedsQuarterTurn(cairo_t* cr, const cairo_path_t* path) {
  if (cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER || path->status != CAIRO_STATUS_SUCCESS) return false;
  // Half the line width in device pixels, along the wider of the axes.
  double wx = cairo_get_line_width(cr), wy = 0, hx = 0, hy = wx;
  cairo_user_to_device_distance(cr, &wx, &wy);
  cairo_user_to_device_distance(cr, &hx, &hy);
  const double reach = std::max(std::hypot(wx, wy), std::hypot(hx, hy)) / 2;
  return RectilinearWithShortSegment(path, reach);
}

// Strokes the path (in device space) under a quarter turn of cr's matrix, in place of cr's current path.
inline void StrokeUnderQuarterTurn(cairo_t* cr, const cairo_path_t* path) {
  // The quarter turn (x, y) -> (-y, x) comes first; the path's device points are mapped back through both.
  cairo_save(cr);
  cairo_matrix_t quarter;
  cairo_matrix_init(&quarter, 0, 1, -1, 0, 0, 0);
  cairo_transform(cr, &quarter);
  cairo_new_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    double x = 0, y = 0;
    if (d->header.type != CAIRO_PATH_CLOSE_PATH) {
      x = d[1].point.x;
      y = d[1].point.y;
      cairo_device_to_user(cr, &x, &y);
    }
    if (d->header.type == CAIRO_PATH_MOVE_TO)
      cairo_move_to(cr, x, y);
    else if (d->header.type == CAIRO_PATH_LINE_TO)
      cairo_line_to(cr, x, y);
    else
      cairo_close_path(cr);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace cairo_stroke_detail

// cairo_stroke, with a path of horizontal and vertical lines joined by miters, some shorter than half the line
// width, stroked under a quarter turn (see above).
inline void CairoStroke(cairo_t* cr) {
  if (cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER) {
    cairo_stroke(cr);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_restore(cr);
  if (cairo_stroke_detail::NeedsQuarterTurn(cr, path))
    cairo_stroke_detail::StrokeUnderQuarterTurn(cr, path);
  else
    cairo_stroke(cr);
  cairo_path_destroy(path);
}

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_STROKE_H
