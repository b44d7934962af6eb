// The GDI side of the engine's vector drawing: pens and brushes for engine line states and colours, engine paths
// replayed as GDI paths, and the clipping of lines to a rectangle.
#ifndef TVGE_WINDOWS_TV_GDI_PATH_H
#define TVGE_WINDOWS_TV_GDI_PATH_H

#include <windows.h>

#include <cstdint>

#include "tvcrt/tv_geometry.h"

class CTV_GraphStateData;
class CTV_PathData;

// A geometric pen for the line state under the matrix (null: identity) in an ARGB colour: its width scaled by
// the matrix and at least one pixel, its caps and joins, and its dash lengths in device pixels (the dash phase is
// not used). Owned by the caller; null when it cannot be made.
HPEN TV_CreateGdiPen(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, uint32_t argb);

// A solid brush of an ARGB colour (its alpha is not used).
HBRUSH TV_CreateGdiBrush(uint32_t argb);

// Makes the path, transformed by the matrix (null: identity) and rounded to whole pixels, the device context's
// current GDI path. A zero-length line still marks a pixel: its end moves one pixel to the right.
void TV_SetPathToDC(const CTV_PathData* path, const CTV_Matrix* matrix, HDC hdc);

// The number of dash entries of a line state: 0 for a solid line (none, or no array).
int32_t TV_DashCount(const CTV_GraphStateData& graph_state);

// Whether the matrix only translates (a = 1, b = 0, c = 0, d = 1 exactly).
bool TV_IsTranslationMatrix(const CTV_Matrix& matrix);

// Clips the segment (x1, y1)-(x2, y2) against the rectangle as a polygon edge (Liang-Barsky): writes the corner
// the edge turns around when it comes from a corner region, the point where it enters the rectangle and the
// point where it leaves it (or the corner it passes outside). Returns the number of points written, 0 to 3.
int TV_ClipLine(float x1, float y1, float x2, float y2, float left, float top, float right, float bottom, float* xs,
                float* ys);

#endif  // TVGE_WINDOWS_TV_GDI_PATH_H
