// Paths on device contexts: a bracket (BeginPath .. EndPath) records the lines and Bézier curves drawn into it
// instead of drawing them; the finished path is then filled, stroked, widened into the area its stroke covers, or
// made the clip. Extended pens carry the width, end caps, joins and dash lengths that strokes use.
#ifndef TV_WINAPI_GDI_PATH_H
#define TV_WINAPI_GDI_PATH_H

#include "winapi/gdi.h"

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

// Extended pen styles: the line style in the low bits (PS_SOLID .. PS_INSIDEFRAME of gdi_draw.h, or one of
// these), then the end cap, the join and the pen type.
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

typedef struct tagEXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  DWORD elpStyleEntry[1];
} EXTLOGPEN, *PEXTLOGPEN, *LPEXTLOGPEN;

// A pen of the style, width (device pixels; 1 for cosmetic pens) and solid or null brush. With PS_USERSTYLE the
// dash and gap lengths alternate in `styleEntries` (1 to 16 entries, 32 bits each); otherwise count is 0 and the
// entries null.
HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* styleEntries);

BOOL WINAPI BeginPath(HDC hdc);
BOOL WINAPI EndPath(HDC hdc);
BOOL WINAPI CloseFigure(HDC hdc);
// Cubic Bézier segments from the current position: three points (two control points and the end) per segment.
BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* points, DWORD count);

// These take the finished path (after EndPath) and discard it, except WidenPath, which replaces it by the area
// that stroking it with the selected pen would paint.
BOOL WINAPI FillPath(HDC hdc);
BOOL WINAPI StrokePath(HDC hdc);
BOOL WINAPI StrokeAndFillPath(HDC hdc);
BOOL WINAPI WidenPath(HDC hdc);
BOOL WINAPI SelectClipPath(HDC hdc, int mode);

// ALTERNATE or WINDING; returns the previous mode, 0 on failure.
int WINAPI SetPolyFillMode(HDC hdc, int mode);
// The longest miter, as a multiple of the pen width, that a miter join may reach before it is bevelled.
BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old);

#endif  // TV_WINAPI_GDI_PATH_H
