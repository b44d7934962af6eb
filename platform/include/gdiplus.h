// The GDI+ flat interface: the types, values and entry points of "GDIPLUS.DLL" that this system binds by name
// through GetProcAddress. The entry points are declared here for the stand-in that defines them and for code that
// wants their types (`decltype(&Gdiplus::GdipCreateFromHDC)`); a program that may run without GDI+ does not call
// them directly.
//
// The stand-in (platform/gdiplus) draws for real: start-up, graphics over a device context (its clip, page unit,
// interpolation, pixel-offset and smoothing modes, world transform), bitmaps over caller memory with palettes,
// drawing an image onto a parallelogram, paths filled with solid brushes and stroked with pens (width, caps, joins,
// miter limit, dashes), matrices, and releasing all of these. Every other entry point exists and answers
// NotImplemented.
#ifndef TV_PLATFORM_GDIPLUS_H
#define TV_PLATFORM_GDIPLUS_H

#include "winapi/types.h"
#include "winapi/gdi.h"

// Only ever passed by pointer, to GdipCreateBitmapFromStreamICM, so no definition is needed here.
struct IStream;

namespace Gdiplus {

typedef float REAL;
// A colour packed as alpha in bits 24 to 31, then red, green and blue down to bit 0: 0xFF0000FF is
// opaque blue.
typedef DWORD ARGB;
typedef INT PixelFormat;

// The enumerations have the width of an INT, and any INT value is one of theirs: callers of the flat interface
// may pass values that no enumerator names, and the entry points refuse them.

enum Status : INT {
  // Ok is the only success; the flat calls answer any other member when they fail.
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
// The flat calls answer GpStatus, which is Status itself, so their results compare with the
// members above directly.
typedef Status GpStatus;

enum Unit : INT {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6,
};
typedef Unit GpUnit;

enum InterpolationMode : INT {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode : INT {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};

enum SmoothingMode : INT {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};

enum TextRenderingHint : INT {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

// Alternate fills by the even-odd rule and Winding by the nonzero rule; GdipCreatePath,
// GdipCreatePath2 and GdipSetPathFillMode take this value.
enum FillMode : INT { FillModeAlternate = 0, FillModeWinding = 1 };
typedef FillMode GpFillMode;

// How GdipSetClipPath and GdipSetClipRegion merge the new area with the current clip; Replace
// drops the old clip.
enum CombineMode : INT {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};

// Each type byte given to GdipCreatePath2 holds a kind in the bits of PathPointTypePathTypeMask
// and flags above them: 0x81 is a line point that also closes its figure.
enum PathPointType : INT {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 0x07,
  PathPointTypeDashMode = 0x10,
  PathPointTypePathMarker = 0x20,
  PathPointTypeCloseSubpath = 0x80,
};

enum LineCap : INT {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
};
typedef LineCap GpLineCap;

// Unlike LineCap, DashCap has no square cap, so the value 1 names no member here.
enum DashCap : INT { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
typedef DashCap GpDashCap;

// A pen given its own dashes through GdipSetPenDashArray uses DashStyleCustom; the others are
// fixed patterns.
enum DashStyle : INT {
  DashStyleSolid = 0,
  DashStyleDash = 1,
  DashStyleDot = 2,
  DashStyleDashDot = 3,
  DashStyleDashDotDot = 4,
  DashStyleCustom = 5,
};
typedef DashStyle GpDashStyle;

// A miter join is limited by GdipSetPenMiterLimit, and a corner sharper than that limit is not
// drawn as a full miter.
enum LineJoin : INT {
  LineJoinMiter = 0,
  LineJoinBevel = 1,
  LineJoinRound = 2,
  LineJoinMiterClipped = 3,
};
typedef LineJoin GpLineJoin;

// Pixel formats: the index in the low byte, the bits per pixel in the second, flags above.
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
#define PixelFormat1bppIndexed 0x00030101
#define PixelFormat4bppIndexed 0x00030402
// Here the index is 3, the depth 8 bits, and the flags 0x03, which is Indexed and GDI.
#define PixelFormat8bppIndexed 0x00030803
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

// Palette flags.
#define PaletteFlagsHasAlpha 0x0001
#define PaletteFlagsGrayScale 0x0002
#define PaletteFlagsHalftone 0x0004

struct Point {
  INT X;
  INT Y;
};
typedef Point GpPoint;

struct PointF {
  REAL X;
  REAL Y;
};
typedef PointF GpPointF;

// A position with a width and height, not right and bottom as in RECT: RECT (10,20,30,50) is Rect
// {10,20,20,30}.
struct Rect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};
typedef Rect GpRect;

struct RectF {
  REAL X;
  REAL Y;
  REAL Width;
  REAL Height;
};
typedef RectF GpRectF;

// A palette of Count entries; the structure is allocated with room for all of them.
struct ColorPalette {
  UINT Flags;
  UINT Count;
  ARGB Entries[1];
};

// GdipBitmapLockBits fills this, and the same structure goes back to GdipBitmapUnlockBits; row y
// starts at Scan0 plus y times Stride bytes.
struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  ::Gdiplus::PixelFormat PixelFormat;
  VOID* Scan0;
  UINT_PTR Reserved;
};

enum DebugEventLevel : INT { DebugEventLevelFatal = 0, DebugEventLevelWarning = 1 };
typedef VOID(WINAPI* DebugEventProc)(DebugEventLevel level, CHAR* message);
typedef Status(WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef VOID(WINAPI* NotificationUnhookProc)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT32 GdiplusVersion;
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// The objects of the flat interface, known to callers only by pointer.
class GpGraphics {};
class GpImage {};
class GpBitmap : public GpImage {};
class GpBrush {};
class GpSolidFill : public GpBrush {};
class GpPen {};
class GpPath {};
class GpRegion {};
class GpMatrix {};
class GpFont {};
class GpFontFamily {};
class GpFontCollection {};
class GpStringFormat {};

extern "C" {

// The 78 entry points this system binds, in the order it binds them.
GpStatus WINAPI GdipCreatePath2(const GpPointF* points, const BYTE* types, INT count, GpFillMode fillMode,
                                GpPath** path);
GpStatus WINAPI GdipSetPenDashStyle(GpPen* pen, GpDashStyle dashStyle);
GpStatus WINAPI GdipSetPenDashArray(GpPen* pen, const REAL* dashes, INT count);
GpStatus WINAPI GdipSetPenDashCap197819(GpPen* pen, GpDashCap dashCap);
GpStatus WINAPI GdipSetPenLineJoin(GpPen* pen, GpLineJoin lineJoin);
GpStatus WINAPI GdipSetPenWidth(GpPen* pen, REAL width);
// The graphics draws onto that device context; it is deleted with GdipDeleteGraphics before the
// context is released.
GpStatus WINAPI GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
GpStatus WINAPI GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
GpStatus WINAPI GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode smoothingMode);
GpStatus WINAPI GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus WINAPI GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus WINAPI GdipDeleteBrush(GpBrush* brush);
// The width is measured in the unit passed, and GdipSetPenWidth changes it later.
GpStatus WINAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus WINAPI GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit);
GpStatus WINAPI GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
GpStatus WINAPI GdipDeletePen(GpPen* pen);
GpStatus WINAPI GdipDeletePath(GpPath* path);
GpStatus WINAPI GdipDeleteGraphics(GpGraphics* graphics);
GpStatus WINAPI GdipCreateBitmapFromFileICM(const WCHAR* fileName, GpBitmap** bitmap);
GpStatus WINAPI GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);
GpStatus WINAPI GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus WINAPI GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus WINAPI GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// Each lock that succeeds is paired with GdipBitmapUnlockBits on the same bitmap and BitmapData.
GpStatus WINAPI GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                                   BitmapData* lockedData);
GpStatus WINAPI GdipGetImagePaletteSize(GpImage* image, INT* size);
GpStatus WINAPI GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size);
GpStatus WINAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData);
GpStatus WINAPI GdipDisposeImage(GpImage* image);
GpStatus WINAPI GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
// scan0 is caller memory that the bitmap draws from, so it has to outlive the bitmap.
GpStatus WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                          GpBitmap** bitmap);
GpStatus WINAPI GdipSetImagePalette(GpImage* image, const ColorPalette* palette);
GpStatus WINAPI GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
// Three points give the upper-left, upper-right and lower-left corners of the target
// parallelogram, and the fourth follows from them.
GpStatus WINAPI GdipDrawImagePointsI(GpGraphics* graphics, GpImage* image, const GpPoint* points, INT count);
GpStatus WINAPI GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, VOID* bits, GpBitmap** bitmap);
// The token written here names the session that the other calls rely on; without it they may
// answer GdiplusNotInitialized.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
GpStatus WINAPI GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
GpStatus WINAPI GdipResetClip(GpGraphics* graphics);
GpStatus WINAPI GdipCreatePath(GpFillMode fillMode, GpPath** path);
GpStatus WINAPI GdipAddPathPath(GpPath* path, const GpPath* addingPath, BOOL connect);
GpStatus WINAPI GdipSetPathFillMode(GpPath* path, GpFillMode fillMode);
GpStatus WINAPI GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode combineMode);
// The clip is written into a region the caller already made with GdipCreateRegion, and the caller
// frees it with GdipDeleteRegion.
GpStatus WINAPI GdipGetClip(GpGraphics* graphics, GpRegion* region);
GpStatus WINAPI GdipCreateRegion(GpRegion** region);
GpStatus WINAPI GdipGetClipBoundsI(GpGraphics* graphics, GpRect* rect);
GpStatus WINAPI GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode combineMode);
// Replaces the path with the outline of what the pen would stroke.
GpStatus WINAPI GdipWidenPath(GpPath* path, GpPen* pen, GpMatrix* matrix, REAL flatness);
GpStatus WINAPI GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus WINAPI GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height);
GpStatus WINAPI GdipDeleteRegion(GpRegion* region);
// Between GdipGetDC and GdipReleaseDC the device context is used in place of the graphics, so
// nothing is drawn through the graphics meanwhile.
GpStatus WINAPI GdipGetDC(GpGraphics* graphics, HDC* hdc);
GpStatus WINAPI GdipReleaseDC(GpGraphics* graphics, HDC hdc);
GpStatus WINAPI GdipSetPenLineCap197819(GpPen* pen, GpLineCap startCap, GpLineCap endCap, GpDashCap dashCap);
GpStatus WINAPI GdipSetPenDashOffset(GpPen* pen, REAL offset);
GpStatus WINAPI GdipResetPath(GpPath* path);
GpStatus WINAPI GdipCreateRegionPath(GpPath* path, GpRegion** region);
GpStatus WINAPI GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, INT unit, GpFont** font);
GpStatus WINAPI GdipGetFontSize(GpFont* font, REAL* size);
GpStatus WINAPI GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection,
                                             GpFontFamily** family);
GpStatus WINAPI GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint mode);
GpStatus WINAPI GdipDrawDriverString(GpGraphics* graphics, const UINT16* text, INT length, const GpFont* font,
                                     const GpBrush* brush, const PointF* positions, INT flags,
                                     const GpMatrix* matrix);
// A point (x,y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy): with m11 = m22 = 2, m12 = m21 =
// 0 and dx = 10, dy = 0, the point (3,4) becomes (16,8).
GpStatus WINAPI GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus WINAPI GdipDeleteMatrix(GpMatrix* matrix);
GpStatus WINAPI GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus WINAPI GdipResetWorldTransform(GpGraphics* graphics);
GpStatus WINAPI GdipDeleteFontFamily(GpFontFamily* family);
GpStatus WINAPI GdipDeleteFont(GpFont* font);
GpStatus WINAPI GdipNewPrivateFontCollection(GpFontCollection** collection);
// Takes the address of the caller's pointer, not the pointer itself.
GpStatus WINAPI GdipDeletePrivateFontCollection(GpFontCollection** collection);
GpStatus WINAPI GdipPrivateAddMemoryFont(GpFontCollection* collection, const void* memory, INT length);
// numSought is the room in families, and numFound receives how many were written;
// GdipGetFontCollectionFamilyCount gives the room needed.
GpStatus WINAPI GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT numSought,
                                                GpFontFamily* families[], INT* numFound);
GpStatus WINAPI GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* numFound);
GpStatus WINAPI GdipSetTextContrast(GpGraphics* graphics, UINT contrast);
GpStatus WINAPI GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus WINAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus WINAPI GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
GpStatus WINAPI GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
// length counts the UTF-16 units of text, and -1 reads text up to its terminating zero.
GpStatus WINAPI GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                               const RectF* layoutRect, const GpStringFormat* format, const GpBrush* brush);
GpStatus WINAPI GdipSetPenTransform(GpPen* pen, GpMatrix* matrix);

}  // extern "C"

}  // namespace Gdiplus

#endif  // TV_PLATFORM_GDIPLUS_H
