// The engine's Windows platform data: whether GDI should halftone, the GDI+ flat interface bound at run time, and
// the DirectWrite record. The engine module builds it at creation and deletes it with itself; GDI+ stays loaded
// and started for the life of the process.
#ifndef TVGE_WINDOWS_TV_WIN32_PLATFORM_H
#define TVGE_WINDOWS_TV_WIN32_PLATFORM_H

#include <gdiplus.h>
#include <windows.h>

#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/windows/tv_dwrite_ext.h"

class CTV_DIBitmap;
class CTV_GraphStateData;
class CTV_PathData;

// The positions of the GDI+ entry points in CGdiplusExt's table, in the order they are bound.
enum TVGdip_FuncId {
  FuncId_GdipCreatePath2,
  FuncId_GdipSetPenDashStyle,
  FuncId_GdipSetPenDashArray,
  FuncId_GdipSetPenDashCap197819,
  FuncId_GdipSetPenLineJoin,
  FuncId_GdipSetPenWidth,
  FuncId_GdipCreateFromHDC,
  FuncId_GdipSetPageUnit,
  FuncId_GdipSetSmoothingMode,
  FuncId_GdipCreateSolidFill,
  FuncId_GdipFillPath,
  FuncId_GdipDeleteBrush,
  FuncId_GdipCreatePen1,
  FuncId_GdipSetPenMiterLimit,
  FuncId_GdipDrawPath,
  FuncId_GdipDeletePen,
  FuncId_GdipDeletePath,
  FuncId_GdipDeleteGraphics,
  FuncId_GdipCreateBitmapFromFileICM,
  FuncId_GdipCreateBitmapFromStreamICM,
  FuncId_GdipGetImageHeight,
  FuncId_GdipGetImageWidth,
  FuncId_GdipGetImagePixelFormat,
  FuncId_GdipBitmapLockBits,
  FuncId_GdipGetImagePaletteSize,
  FuncId_GdipGetImagePalette,
  FuncId_GdipBitmapUnlockBits,
  FuncId_GdipDisposeImage,
  FuncId_GdipFillRectangle,
  FuncId_GdipCreateBitmapFromScan0,
  FuncId_GdipSetImagePalette,
  FuncId_GdipSetInterpolationMode,
  FuncId_GdipDrawImagePointsI,
  FuncId_GdipCreateBitmapFromGdiDib,
  FuncId_GdiplusStartup,
  FuncId_GdipDrawLineI,
  FuncId_GdipResetClip,
  FuncId_GdipCreatePath,
  FuncId_GdipAddPathPath,
  FuncId_GdipSetPathFillMode,
  FuncId_GdipSetClipPath,
  FuncId_GdipGetClip,
  FuncId_GdipCreateRegion,
  FuncId_GdipGetClipBoundsI,
  FuncId_GdipSetClipRegion,
  FuncId_GdipWidenPath,
  FuncId_GdipAddPathLine,
  FuncId_GdipAddPathRectangle,
  FuncId_GdipDeleteRegion,
  FuncId_GdipGetDC,
  FuncId_GdipReleaseDC,
  FuncId_GdipSetPenLineCap197819,
  FuncId_GdipSetPenDashOffset,
  FuncId_GdipResetPath,
  FuncId_GdipCreateRegionPath,
  FuncId_GdipCreateFont,
  FuncId_GdipGetFontSize,
  FuncId_GdipCreateFontFamilyFromName,
  FuncId_GdipSetTextRenderingHint,
  FuncId_GdipDrawDriverString,
  FuncId_GdipCreateMatrix2,
  FuncId_GdipDeleteMatrix,
  FuncId_GdipSetWorldTransform,
  FuncId_GdipResetWorldTransform,
  FuncId_GdipDeleteFontFamily,
  FuncId_GdipDeleteFont,
  FuncId_GdipNewPrivateFontCollection,
  FuncId_GdipDeletePrivateFontCollection,
  FuncId_GdipPrivateAddMemoryFont,
  FuncId_GdipGetFontCollectionFamilyList,
  FuncId_GdipGetFontCollectionFamilyCount,
  FuncId_GdipSetTextContrast,
  FuncId_GdipSetPixelOffsetMode,
  FuncId_GdipGetImageGraphicsContext,
  FuncId_GdipDrawImageI,
  FuncId_GdipDrawImageRectI,
  FuncId_GdipDrawString,
  FuncId_GdipSetPenTransform,
  TVGdip_FuncCount
};

// The names GetProcAddress looks up, indexed by TVGdip_FuncId.
extern const char* const g_GdipFuncNames[TVGdip_FuncCount];

class CGdiplusExt : public CTV_Object {
 public:
  CGdiplusExt();
  ~CGdiplusExt();

  // Loads "GDIPLUS.DLL" from the system folder, binds its 78 entry points and starts it; then binds the memory
  // font calls of GDI32. Any missing name, or a start-up that fails, leaves GDI+ unloaded for good.
  void Load();

  // Whether GDI+ is loaded: the library was found, every name resolved and it started.
  bool IsAvailable() const { return m_hModule != nullptr; }

  // Draws a bitmap through GDI+ onto (left, top, width, height) of the device context (a negative size mirrors);
  // the clip rectangle is left to the context's own clip region. Always true: what GDI+ reports is not the
  // caller's concern.
  bool StretchDIBits(HDC hdc, const CTV_DIBitmap* bitmap, int left, int top, int width, int height, const TV_RECT* clip,
                     uint32_t flags) const;

  // Fills and strokes an engine path through GDI+ on the device context: the matrix (null: identity) maps it onto
  // device pixels, the graph state (null: no stroke) describes the stroke, the colours are ARGB, and the fill mode
  // gives the fill rule (bits 0x03: 0 none, 1 alternate, 2 winding) and bits 0x04 (keep the smoothing mode), 0x40
  // (no minimum pen width), 0x200 (no smoothing) and kTVGdipStrokeAsOne. A dashed stroke's subpaths may each start
  // at an offset of their own into the pattern (in user units, as TV_GdipDashPattern gives it; null: at the pen's).
  // False when GDI should draw the path instead.
  bool DrawPath(HDC hdc, const CTV_PathData* path, const CTV_Matrix* matrix, const CTV_GraphStateData* graph_state,
                uint32_t fill_argb, uint32_t stroke_argb, int fill_mode, const float* dash_offsets = nullptr) const;
  // A fill mode bit of DrawPath: the subpaths are the dashes of one stroke, stroked in one call as one union
  // (otherwise each subpath is stroked on its own).
  static constexpr int kTVGdipStrokeAsOne = 0x100000;

  // The bound entry point, as its own type.
  template <class F>
  F Function(TVGdip_FuncId id) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m_Functions[id]));
  }

  FARPROC m_Functions[TVGdip_FuncCount];
  HANDLE(WINAPI* m_pAddFontMemResourceEx)(PVOID, DWORD, PVOID, DWORD*);
  BOOL(WINAPI* m_pRemoveFontMemResourceEx)(HANDLE);
  HMODULE m_hModule;
  HMODULE m_GdiModule;

 private:
  CGdiplusExt(const CGdiplusExt&) = delete;
  CGdiplusExt& operator=(const CGdiplusExt&) = delete;
};

// Calls a bound GDI+ entry point through its own type.
#define TV_GDIP(ext, name) (ext).Function<decltype(&Gdiplus::name)>(FuncId_##name)

// A GDI+ pen for the line state under the matrix (null: identity) in an ARGB colour: its width in user units, unless
// no_minimum is set at least one device pixel across every line it draws (a pixel where the matrix stretches least;
// see TV_GdipHairlineOnDevice for the pens that are not drawn so), caps, join, miter limit, and the
// dash pattern in pen widths (pairs whose dash or gap is empty merged into their neighbours, dashes lengthened by round
// and square caps); a pattern of gaps alone shows nothing, and its pen is transparent. Null when it cannot be made.
Gdiplus::GpPen* TV_CreateGdipPen(const CGdiplusExt& gdiplus, const CTV_GraphStateData& graph_state,
                                 const CTV_Matrix* matrix, uint32_t argb, int no_minimum);

// The width of the GDI+ pen of the line state under the matrix, in user units, as TV_CreateGdipPen makes it.
float TV_GdipPenWidth(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum);

// The dash pattern a GDI+ pen of the line state draws, in user units, as pairs of dash and gap without what round
// and square caps add to them, and where the pen starts it; dashed is cleared for a pen that draws no dashes (a
// solid one, or one of gaps alone). False when memory runs out.
bool TV_GdipDashPattern(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum,
                        CTV_ArrayTemplate<double>* entries, double* phase, bool* dashed);

// Whether a stroke of the line state under the matrix is a hairline that GDI+ draws in device pixels, one pixel
// wide: under a matrix that stretches one way more than another (and unless no_minimum is set), a pen thinner than a
// pixel across some line, where a pen in user units widened to a pixel across that line would draw the line the
// matrix makes thickest farther from its thickness than a hairline does (a pen within a pixel every way, or one the
// matrix squashes to a small part of its width one way). Its points go to GDI+ mapped by the matrix, and its dashes
// are drawn by the path stage.
bool TV_GdipHairlineOnDevice(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum);

// A GDI+ solid brush of the ARGB colour, or null.
Gdiplus::GpSolidFill* TV_CreateGdipSolidFill(const CGdiplusExt& gdiplus, uint32_t argb);

// Looks at the pairs of the first three points (1, 2), (0, 2), (0, 1), in this order, for one whose points lie
// closer than 1.5 device pixels under the matrix (null: identity): gives the pair's index (0, 1 or 2, also the
// index of the third point) and its first point.
bool TV_FindNearPointPair(const Gdiplus::PointF* points, const CTV_Matrix* matrix, int* pair_index,
                          Gdiplus::PointF* first);

// Makes a GDI+ bitmap over the source rectangle of the engine bitmap's pixels (read in place), draws it onto the
// parallelogram of (left, top, width, height) and disposes of it. Formats without a GDI+ counterpart draw
// nothing.
void TV_CreateGdipBitmap(const CGdiplusExt& gdiplus, Gdiplus::GpGraphics* graphics, const CTV_DIBitmap* bitmap,
                         const TV_RECT& src, int left, int top, int width, int height);

class CWin32Platform : public CTV_Object {
 public:
  CWin32Platform();
  ~CWin32Platform();

  // Set on Windows 5 and later: GDI stretches in HALFTONE mode.
  int32_t m_bHalftone;
  CGdiplusExt m_GdiplusExt;
  CDWriteExt m_DWriteExt;

 private:
  CWin32Platform(const CWin32Platform&) = delete;
  CWin32Platform& operator=(const CWin32Platform&) = delete;
};

// The engine module's platform data; null without an engine module or platform data.
CWin32Platform* TV_GetWin32Platform();

// The loaded GDI+ of the engine's platform data; null when GDI+ is not loaded.
const CGdiplusExt* TV_GetGdiplusExt();

#endif  // TVGE_WINDOWS_TV_WIN32_PLATFORM_H
