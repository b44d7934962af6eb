// The entry points of GDI+ that this stand-in does not carry out: each exists, so that programs bind the whole
// interface, clears what it would hand out, and answers NotImplemented.
#include "gdiplus_internal.h"

using namespace Gdiplus;

namespace {

// Every entry point below routes through here: it passes NotImplemented and the format "%s()" with
// the entry point's name to gdip::Traced, so a call to GdipResetClip yields the text
// "GdipResetClip()", and it returns whatever Traced gives back as the status.
Status Refuse(const char* name) { return gdip::Traced(NotImplemented, "%s()", name); }

// Resets an out-parameter handle so that after the refusal the caller sees nullptr rather than a
// value left over from before the call; a null out pointer is skipped, so passing nullptr for the
// slot is tolerated.
template <class T>
void Clear(T** out) {
  if (out) *out = nullptr;
}

}  // namespace

// Pen setters take no action on the pen, so its state stays exactly as the caller had it.
extern "C" GpStatus WINAPI Gdiplus::GdipSetPenDashStyle(GpPen*, GpDashStyle) { return Refuse("GdipSetPenDashStyle"); }

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenDashCap197819(GpPen*, GpDashCap) {
  return Refuse("GdipSetPenDashCap197819");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenWidth(GpPen*, REAL) { return Refuse("GdipSetPenWidth"); }

// Creation calls that hand out an object clear the out slot first and allocate nothing, so there
// is nothing for the caller to delete afterwards.
extern "C" GpStatus WINAPI Gdiplus::GdipCreateBitmapFromFileICM(const WCHAR*, GpBitmap** bitmap) {
  Clear(bitmap);
  return Refuse("GdipCreateBitmapFromFileICM");
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreateBitmapFromStreamICM(IStream*, GpBitmap** bitmap) {
  Clear(bitmap);
  return Refuse("GdipCreateBitmapFromStreamICM");
}

// Query calls with plain value outputs, like this UINT*, leave the output untouched; a caller must
// check the status rather than read the variable, which keeps whatever it held before.
extern "C" GpStatus WINAPI Gdiplus::GdipGetImageHeight(GpImage*, UINT*) { return Refuse("GdipGetImageHeight"); }

extern "C" GpStatus WINAPI Gdiplus::GdipGetImageWidth(GpImage*, UINT*) { return Refuse("GdipGetImageWidth"); }

extern "C" GpStatus WINAPI Gdiplus::GdipGetImagePixelFormat(GpImage*, PixelFormat*) {
  return Refuse("GdipGetImagePixelFormat");
}

// Because locking never succeeds, no BitmapData is filled in, and the matching
// GdipBitmapUnlockBits below refuses as well.
extern "C" GpStatus WINAPI Gdiplus::GdipBitmapLockBits(GpBitmap*, const GpRect*, UINT, PixelFormat, BitmapData*) {
  return Refuse("GdipBitmapLockBits");
}

extern "C" GpStatus WINAPI Gdiplus::GdipGetImagePaletteSize(GpImage*, INT*) {
  return Refuse("GdipGetImagePaletteSize");
}

// The caller's ColorPalette buffer and its size argument are ignored, and nothing is written into
// the buffer.
extern "C" GpStatus WINAPI Gdiplus::GdipGetImagePalette(GpImage*, ColorPalette*, INT) {
  return Refuse("GdipGetImagePalette");
}

extern "C" GpStatus WINAPI Gdiplus::GdipBitmapUnlockBits(GpBitmap*, BitmapData*) {
  return Refuse("GdipBitmapUnlockBits");
}

extern "C" GpStatus WINAPI Gdiplus::GdipFillRectangle(GpGraphics*, GpBrush*, REAL, REAL, REAL, REAL) {
  return Refuse("GdipFillRectangle");
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreateBitmapFromGdiDib(const BITMAPINFO*, VOID*, GpBitmap** bitmap) {
  Clear(bitmap);
  return Refuse("GdipCreateBitmapFromGdiDib");
}

extern "C" GpStatus WINAPI Gdiplus::GdipResetClip(GpGraphics*) { return Refuse("GdipResetClip"); }

extern "C" GpStatus WINAPI Gdiplus::GdipCreatePath(GpFillMode, GpPath** path) {
  Clear(path);
  return Refuse("GdipCreatePath");
}

extern "C" GpStatus WINAPI Gdiplus::GdipAddPathPath(GpPath*, const GpPath*, BOOL) { return Refuse("GdipAddPathPath"); }

extern "C" GpStatus WINAPI Gdiplus::GdipSetClipPath(GpGraphics*, GpPath*, CombineMode) {
  return Refuse("GdipSetClipPath");
}

// The region passed in is not updated with the current clip and keeps its prior contents.
extern "C" GpStatus WINAPI Gdiplus::GdipGetClip(GpGraphics*, GpRegion*) { return Refuse("GdipGetClip"); }

extern "C" GpStatus WINAPI Gdiplus::GdipCreateRegion(GpRegion** region) {
  Clear(region);
  return Refuse("GdipCreateRegion");
}

extern "C" GpStatus WINAPI Gdiplus::GdipGetClipBoundsI(GpGraphics*, GpRect*) { return Refuse("GdipGetClipBoundsI"); }

extern "C" GpStatus WINAPI Gdiplus::GdipSetClipRegion(GpGraphics*, GpRegion*, CombineMode) {
  return Refuse("GdipSetClipRegion");
}

extern "C" GpStatus WINAPI Gdiplus::GdipWidenPath(GpPath*, GpPen*, GpMatrix*, REAL) { return Refuse("GdipWidenPath"); }

extern "C" GpStatus WINAPI Gdiplus::GdipAddPathLine(GpPath*, REAL, REAL, REAL, REAL) {
  return Refuse("GdipAddPathLine");
}

extern "C" GpStatus WINAPI Gdiplus::GdipAddPathRectangle(GpPath*, REAL, REAL, REAL, REAL) {
  return Refuse("GdipAddPathRectangle");
}

// Deleting releases nothing and leaves the region pointer as the caller passed it.
extern "C" GpStatus WINAPI Gdiplus::GdipDeleteRegion(GpRegion*) { return Refuse("GdipDeleteRegion"); }

// No device context is written to the HDC out-parameter, and GdipReleaseDC below refuses likewise,
// so no DC is ever obtained or released through this pair.
extern "C" GpStatus WINAPI Gdiplus::GdipGetDC(GpGraphics*, HDC*) { return Refuse("GdipGetDC"); }

extern "C" GpStatus WINAPI Gdiplus::GdipReleaseDC(GpGraphics*, HDC) { return Refuse("GdipReleaseDC"); }

extern "C" GpStatus WINAPI Gdiplus::GdipResetPath(GpPath*) { return Refuse("GdipResetPath"); }

extern "C" GpStatus WINAPI Gdiplus::GdipCreateRegionPath(GpPath*, GpRegion** region) {
  Clear(region);
  return Refuse("GdipCreateRegionPath");
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreateFont(const GpFontFamily*, REAL, INT, INT, GpFont** font) {
  Clear(font);
  return Refuse("GdipCreateFont");
}

extern "C" GpStatus WINAPI Gdiplus::GdipGetFontSize(GpFont*, REAL*) { return Refuse("GdipGetFontSize"); }

extern "C" GpStatus WINAPI Gdiplus::GdipCreateFontFamilyFromName(const WCHAR*, GpFontCollection*,
                                                                 GpFontFamily** family) {
  Clear(family);
  return Refuse("GdipCreateFontFamilyFromName");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetTextRenderingHint(GpGraphics*, TextRenderingHint) {
  return Refuse("GdipSetTextRenderingHint");
}

extern "C" GpStatus WINAPI Gdiplus::GdipDrawDriverString(GpGraphics*, const UINT16*, INT, const GpFont*, const GpBrush*,
                                                         const PointF*, INT, const GpMatrix*) {
  return Refuse("GdipDrawDriverString");
}

extern "C" GpStatus WINAPI Gdiplus::GdipResetWorldTransform(GpGraphics*) { return Refuse("GdipResetWorldTransform"); }

extern "C" GpStatus WINAPI Gdiplus::GdipDeleteFontFamily(GpFontFamily*) { return Refuse("GdipDeleteFontFamily"); }

extern "C" GpStatus WINAPI Gdiplus::GdipDeleteFont(GpFont*) { return Refuse("GdipDeleteFont"); }

extern "C" GpStatus WINAPI Gdiplus::GdipNewPrivateFontCollection(GpFontCollection** collection) {
  Clear(collection);
  return Refuse("GdipNewPrivateFontCollection");
}

// Unlike the other delete calls, this one receives the handle by address and clears it, so the
// caller's variable reads nullptr afterwards even though nothing was freed.
extern "C" GpStatus WINAPI Gdiplus::GdipDeletePrivateFontCollection(GpFontCollection** collection) {
  Clear(collection);
  return Refuse("GdipDeletePrivateFontCollection");
}

extern "C" GpStatus WINAPI Gdiplus::GdipPrivateAddMemoryFont(GpFontCollection*, const void*, INT) {
  return Refuse("GdipPrivateAddMemoryFont");
}

// Neither the family array nor the count pointer is written, so the caller's buffers keep their
// prior contents.
extern "C" GpStatus WINAPI Gdiplus::GdipGetFontCollectionFamilyList(GpFontCollection*, INT, GpFontFamily**, INT*) {
  return Refuse("GdipGetFontCollectionFamilyList");
}

extern "C" GpStatus WINAPI Gdiplus::GdipGetFontCollectionFamilyCount(GpFontCollection*, INT*) {
  return Refuse("GdipGetFontCollectionFamilyCount");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetTextContrast(GpGraphics*, UINT) { return Refuse("GdipSetTextContrast"); }

// The graphics out slot is cleared to nullptr; the drawing entry points below, such as
// GdipDrawImageI, refuse no matter which graphics they receive.
extern "C" GpStatus WINAPI Gdiplus::GdipGetImageGraphicsContext(GpImage*, GpGraphics** graphics) {
  Clear(graphics);
  return Refuse("GdipGetImageGraphicsContext");
}

extern "C" GpStatus WINAPI Gdiplus::GdipDrawImageI(GpGraphics*, GpImage*, INT, INT) { return Refuse("GdipDrawImageI"); }

extern "C" GpStatus WINAPI Gdiplus::GdipDrawImageRectI(GpGraphics*, GpImage*, INT, INT, INT, INT) {
  return Refuse("GdipDrawImageRectI");
}

// Like GdipDrawDriverString above, text drawing ignores all of its arguments, including the string
// length and layout rectangle, and renders nothing.
extern "C" GpStatus WINAPI Gdiplus::GdipDrawString(GpGraphics*, const WCHAR*, INT, const GpFont*, const RectF*,
                                                   const GpStringFormat*, const GpBrush*) {
  return Refuse("GdipDrawString");
}

// The matrix is not applied to the pen, and neither the pen nor the matrix is changed.
extern "C" GpStatus WINAPI Gdiplus::GdipSetPenTransform(GpPen*, GpMatrix*) { return Refuse("GdipSetPenTransform"); }
