// How the GDI and GDI+ stand-ins have cairo stroke their paths, and walk the straight lines of a path.
//
// cairo strokes a path of only horizontal and vertical lines with miter joins and flat or square caps, under a
// matrix that keeps the axes, as boxes, one a segment, each reaching half the line width past the segment's joins
// to make the corners. Where a segment at a join is shorter than that half width, the box of the segment before it
// reaches past its end and the box of the segment after it reaches back past its start: the stroke covers pixels
// its outline does not (an L stroked wider than its arms covers the corner inside the L whole). Such a figure (an
// anti-aliased stroke: the path that holds it) is stroked under a quarter turn of cairo's matrix, which leaves the
// outline where it was and has cairo build it as it builds every other stroke.
//
// Every other stroke cairo builds as one outline of all its figures, and its aliased rasteriser fills a gap of one
// pixel between two stretches of one outline along a row of pixels: dashes a pixel apart, drawn as figures of their
// own, would run together as soon as one figure of the path (a slanted line, a curve, a figure under the quarter
// turn) kept cairo from drawing boxes. An aliased stroke's figures are therefore stroked each on its own, but for
// those cairo draws as boxes, which are stroked together: each figure covers the pixels it covers alone, and the
// stroke is their union. A figure without joins (a single segment) draws no join: it is stroked with miter joins,
// so that a straight line is drawn as boxes whatever the pen's joins.
#ifndef TV_STANDIN_CAIRO_STROKE_H
#define TV_STANDIN_CAIRO_STROKE_H

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// How a figure (or a whole path, in device space) runs: whether every segment is a straight line, horizontal or
// vertical; whether a segment shorter than the reach lies at a join of its figure (a figure of two segments or
// more, the closing one counted); and whether the figure has joins at all.
struct Course {
  bool rectilinear = true;
  bool shortAtJoin = false;
  bool joined = false;
};

inline Course CourseOf(const cairo_path_t* path, double reach) {
  Course course;
  double x = 0, y = 0, startX = 0, startY = 0;
  int segments = 0;
  bool shortSegment = false;
  // Closes the figure walked so far.
  auto figureDone = [&]() {
    if (segments > 1) {
      course.joined = true;
      if (shortSegment) course.shortAtJoin = true;
    }
    segments = 0;
    shortSegment = false;
  };
  auto segment = [&](double toX, double toY) {
    if (toX != x && toY != y) course.rectilinear = false;
    if (std::fabs(toX - x) + std::fabs(toY - y) < reach) shortSegment = true;
    ++segments;
    x = toX;
    y = toY;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        figureDone();
        x = startX = d[1].point.x;
        y = startY = d[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        segment(d[1].point.x, d[1].point.y);
        break;
      case CAIRO_PATH_CURVE_TO:
        // A curve is stroked as many short lines joined.
        course.rectilinear = false;
        segments += 2;
        x = d[3].point.x;
        y = d[3].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        segment(startX, startY);
        break;
    }
  }
  figureDone();
  if (!course.rectilinear) course.shortAtJoin = false;
  return course;
}

// Half the line width of cr in device pixels, along the wider of the axes.
inline double HalfWidth(cairo_t* cr) {
  double wx = cairo_get_line_width(cr), wy = 0, hx = 0, hy = wx;
  cairo_user_to_device_distance(cr, &wx, &wy);
  cairo_user_to_device_distance(cr, &hx, &hy);
  return std::max(std::hypot(wx, wy), std::hypot(hx, hy)) / 2;
}

// Whether cr strokes the path (in device space) under a quarter turn: a path of horizontal and vertical lines joined
// by miters, some at a join shorter than half the line width.
inline bool NeedsQuarterTurn(cairo_t* cr, const cairo_path_t* path) {
  if (cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER || path->status != CAIRO_STATUS_SUCCESS) return false;
  const Course course = CourseOf(path, HalfWidth(cr));
  return course.rectilinear && course.shortAtJoin;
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

// The part [from, to) of a path's data: whole elements, from a move on.
inline cairo_path_t PartOf(const cairo_path_t* path, int from, int to) {
  cairo_path_t part;
  part.status = path->status;
  part.data = path->data + from;
  part.num_data = to - from;
  return part;
}

// Makes the path (in device space) cr's current path.
inline void SetDevicePath(cairo_t* cr, const cairo_path_t* path) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_restore(cr);
}

// Strokes cr's current path with miter joins, which draw as the pen's own where the path has no joins.
inline void StrokeWithMiters(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Strokes an aliased path (in device space; cr's current path) figure by figure, as said above. Where cr's source
// is an opaque colour, each figure is drawn in place, a pixel covered twice as once; otherwise their coverage is
// gathered first and the source painted through it once.
inline void StrokeFiguresApart(cairo_t* cr, const cairo_path_t* path) {
  const double reach = HalfWidth(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const bool boxes = cairo_get_line_cap(cr) != CAIRO_LINE_CAP_ROUND && m.xy == 0 && m.yx == 0;
  const bool miters = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER;
  // The figures stroked together as boxes, and the others, to be stroked one by one.
  struct Part {
    int from, to;
    Course course;
  };
  std::vector<Part> boxed, apart;
  for (int from = 0; from < path->num_data;) {
    int to = from + path->data[from].header.length;
    while (to < path->num_data && path->data[to].header.type != CAIRO_PATH_MOVE_TO)
      to += path->data[to].header.length;
    // A move alone draws nothing.
    if (to - from > 2) {
      const cairo_path_t figure = PartOf(path, from, to);
      const Course course = CourseOf(&figure, reach);
      const bool box = boxes && course.rectilinear && !course.shortAtJoin && (miters || !course.joined);
      (box ? boxed : apart).push_back({from, to, course});
    }
    from = to;
  }
  // One call strokes figures that are all drawn as boxes, or a figure alone, as they are drawn apart.
  if (apart.empty() || (apart.size() == 1 && boxed.empty())) {
    const Course* course = apart.empty() ? nullptr : &apart[0].course;
    if (course && miters && course->rectilinear && course->shortAtJoin)
      StrokeUnderQuarterTurn(cr, path);
    else if (!miters && !(course && course->joined))
      StrokeWithMiters(cr);
    else
      cairo_stroke(cr);
    cairo_new_path(cr);
    return;
  }
  double red = 0, green = 0, blue = 0, alpha = 0;
  const cairo_operator_t op = cairo_get_operator(cr);
  const bool opaque = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) ==
                          CAIRO_STATUS_SUCCESS &&
                      alpha >= 1 && (op == CAIRO_OPERATOR_OVER || op == CAIRO_OPERATOR_SOURCE);
  if (!opaque) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
  if (!boxed.empty()) {
    std::vector<cairo_path_data_t> together;
    for (const Part& part : boxed) together.insert(together.end(), path->data + part.from, path->data + part.to);
    const cairo_path_t figures = {CAIRO_STATUS_SUCCESS, together.data(), static_cast<int>(together.size())};
    SetDevicePath(cr, &figures);
    StrokeWithMiters(cr);
  }
  for (const Part& part : apart) {
    const cairo_path_t figure = PartOf(path, part.from, part.to);
    const Course& course = part.course;
    if (miters && course.rectilinear && course.shortAtJoin) {
      StrokeUnderQuarterTurn(cr, &figure);
      continue;
    }
    SetDevicePath(cr, &figure);
    if (!miters && !course.joined)
      StrokeWithMiters(cr);
    else
      cairo_stroke(cr);
  }
  if (!opaque) {
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
  }
  cairo_new_path(cr);
}

// Strokes cr's current path, whose copy in device space is `path`: an aliased stroke figure by figure
// (StrokeFiguresApart), an anti-aliased one whole, under a quarter turn where `turned` says the path needs one.
// Clears the path.
inline void StrokeDevicePath(cairo_t* cr, const cairo_path_t* path, bool turned) {
  if (path->status != CAIRO_STATUS_SUCCESS)
    cairo_stroke(cr);
  else if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE)
    StrokeFiguresApart(cr, path);
  else if (turned)
    StrokeUnderQuarterTurn(cr, path);
  else
    cairo_stroke(cr);
}

}  // namespace cairo_stroke_detail

// cairo_stroke, with a path of horizontal and vertical lines joined by miters, some at a join shorter than half the
// line width, stroked under a quarter turn, and an aliased stroke's figures stroked each on its own (see above).
inline void CairoStroke(cairo_t* cr) {
  const bool aliased = cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE;
  if (!aliased && cairo_get_line_join(cr) != CAIRO_LINE_JOIN_MITER) {
    cairo_stroke(cr);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_restore(cr);
  cairo_stroke_detail::StrokeDevicePath(cr, path, !aliased && cairo_stroke_detail::NeedsQuarterTurn(cr, path));
  cairo_path_destroy(path);
}

}  // namespace standin

#endif  // TV_STANDIN_CAIRO_STROKE_H
