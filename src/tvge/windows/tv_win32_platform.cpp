/*
 * Binds GDI+ at run time, draws device-independent bitmaps through it, and holds the Win32
 * platform data of the GE module. Load resolves each name of g_GdipFuncNames into the matching
 * slot of m_Functions, starts GDI+, and binds two GDI32 font functions; a missing name or a failed
 * start leaves GDI+ counted as absent. StretchDIBits picks an interpolation mode and hands the
 * bitmap to TV_CreateGdipBitmap, which wraps the source rows as a GDI+ bitmap and draws it onto a
 * parallelogram. InitPlatform makes the CWin32Platform, loads GDI+ into it and installs the GDI
 * font info, and DestroyPlatform deletes it.
 */
#include "tvge/windows/tv_win32_platform.h"

#include "tvcrt/tv_basic_bstring.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_systemfontinfo.h"
#include "tvge/ge/tv_stretch_engine.h"

using namespace Gdiplus;

// Position i names the export that Load stores in m_Functions[i]; names are looked up exactly as
// written, so order and spelling decide which slot each entry fills.
const char* const g_GdipFuncNames[TVGdip_FuncCount] = {
    "GdipCreatePath2",
    "GdipSetPenDashStyle",
    "GdipSetPenDashArray",
    "GdipSetPenDashCap197819",
    "GdipSetPenLineJoin",
    "GdipSetPenWidth",
    "GdipCreateFromHDC",
    "GdipSetPageUnit",
    "GdipSetSmoothingMode",
    "GdipCreateSolidFill",
    "GdipFillPath",
    "GdipDeleteBrush",
    "GdipCreatePen1",
    "GdipSetPenMiterLimit",
    "GdipDrawPath",
    "GdipDeletePen",
    "GdipDeletePath",
    "GdipDeleteGraphics",
    "GdipCreateBitmapFromFileICM",
    "GdipCreateBitmapFromStreamICM",
    "GdipGetImageHeight",
    "GdipGetImageWidth",
    "GdipGetImagePixelFormat",
    "GdipBitmapLockBits",
    "GdipGetImagePaletteSize",
    "GdipGetImagePalette",
    "GdipBitmapUnlockBits",
    "GdipDisposeImage",
    "GdipFillRectangle",
    "GdipCreateBitmapFromScan0",
    "GdipSetImagePalette",
    "GdipSetInterpolationMode",
    "GdipDrawImagePointsI",
    "GdipCreateBitmapFromGdiDib",
    "GdiplusStartup",
    "GdipDrawLineI",
    "GdipResetClip",
    "GdipCreatePath",
    "GdipAddPathPath",
    "GdipSetPathFillMode",
    "GdipSetClipPath",
    "GdipGetClip",
    "GdipCreateRegion",
    "GdipGetClipBoundsI",
    "GdipSetClipRegion",
    "GdipWidenPath",
    "GdipAddPathLine",
    "GdipAddPathRectangle",
    "GdipDeleteRegion",
    "GdipGetDC",
    "GdipReleaseDC",
    "GdipSetPenLineCap197819",
    "GdipSetPenDashOffset",
    "GdipResetPath",
    "GdipCreateRegionPath",
    "GdipCreateFont",
    "GdipGetFontSize",
    "GdipCreateFontFamilyFromName",
    "GdipSetTextRenderingHint",
    "GdipDrawDriverString",
    "GdipCreateMatrix2",
    "GdipDeleteMatrix",
    "GdipSetWorldTransform",
    "GdipResetWorldTransform",
    "GdipDeleteFontFamily",
    "GdipDeleteFont",
    "GdipNewPrivateFontCollection",
    "GdipDeletePrivateFontCollection",
    "GdipPrivateAddMemoryFont",
    "GdipGetFontCollectionFamilyList",
    "GdipGetFontCollectionFamilyCount",
    "GdipSetTextContrast",
    "GdipSetPixelOffsetMode",
    "GdipGetImageGraphicsContext",
    "GdipDrawImageI",
    "GdipDrawImageRectI",
    "GdipDrawString",
    "GdipSetPenTransform",
};

CGdiplusExt::CGdiplusExt()
    : m_pAddFontMemResourceEx(nullptr), m_pRemoveFontMemResourceEx(nullptr), m_hModule(nullptr), m_GdiModule(nullptr) {
  // Every slot stays null until Load binds it.
  for (FARPROC& function : m_Functions) function = nullptr;
}

// GDI+ stays loaded and started, and GDI32 bound, for the life of the process.
CGdiplusExt::~CGdiplusExt() {}

void CGdiplusExt::Load() {
  char dir[MAX_PATH];
  // GetSystemDirectoryA returns 0 on failure, and when MAX_PATH is too small it returns the size
  // it needs without filling dir; both cases take the empty path.
  const UINT length = GetSystemDirectoryA(dir, MAX_PATH);
  // A folder name that does not fit leaves only the bare module name to find.
  CTV_ByteString path(length > 0 && length < MAX_PATH ? dir : "");
  path += "\\";
  path += "GDIPLUS.DLL";
  m_hModule = LoadLibraryA(path.GetCStr());
  if (!m_hModule) return;
  for (int i = 0; i < TVGdip_FuncCount; ++i) {
    m_Functions[i] = GetProcAddress(m_hModule, g_GdipFuncNames[i]);
    if (!m_Functions[i]) {
      // The library stays mapped and the entries bound so far stay; GDI+ counts as absent.
      m_hModule = nullptr;
      return;
    }
  }
  ULONG_PTR token = 0;
  // Version 1 with no debug callback, and GDI+ keeps its own background thread and external
  // codecs; the token is not kept.
  GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  if (TV_GDIP(*this, GdiplusStartup)(&token, &input, nullptr) != Ok) {
    // A GDI+ that does not start cannot draw: it counts as not loaded.
    m_hModule = nullptr;
    return;
  }
  // GDI32 is bound only after GDI+ has started; if the library or either export is missing, that
  // pointer stays null and GDI+ stays available.
  m_GdiModule = LoadLibraryA("GDI32.DLL");
  if (!m_GdiModule) return;
  m_pAddFontMemResourceEx = reinterpret_cast<decltype(m_pAddFontMemResourceEx)>(
      reinterpret_cast<void (*)()>(GetProcAddress(m_GdiModule, "AddFontMemResourceEx")));
  m_pRemoveFontMemResourceEx = reinterpret_cast<decltype(m_pRemoveFontMemResourceEx)>(
      reinterpret_cast<void (*)()>(GetProcAddress(m_GdiModule, "RemoveFontMemResourceEx")));
}

bool CGdiplusExt::StretchDIBits(HDC hdc, const CTV_DIBitmap* bitmap, int left, int top, int width, int height,
                                const TV_RECT* /*clip*/, uint32_t flags) const {
  // Reports success whether or not anything was drawn: nothing is drawn when GDI+ is unavailable,
  // there is no bitmap, or the conversion fails, and the clip is not applied.
  if (!IsAvailable() || !bitmap) return true;
  // Alpha kept in a separate mask has no GDI+ counterpart: such bitmaps are drawn from an ARGB copy.
  CTV_DIBitmap* converted = nullptr;
  const TVDIB_Format format = bitmap->GetFormat();
  if (format == TVDIB_8bppRgba || format == TVDIB_Rgba) {
    converted = bitmap->CloneConvert(TVDIB_Argb);
    if (!converted) return true;
    bitmap = converted;
  }
  GpGraphics* graphics = nullptr;
  TV_GDIP(*this, GdipCreateFromHDC)(hdc, &graphics);
  TV_GDIP(*this, GdipSetPageUnit)(graphics, UnitPixel);
  // Sizes are made positive in 64 bits so negating INT_MIN cannot overflow. Example: a 100 by 50
  // bitmap drawn 250 wide and -120 high gives 250 and 120; since 100 <= 125 and 50 <= 60 it uses
  // bilinear, while a width of 130 would pick high quality.
  const int64_t abs_width = width < 0 ? -int64_t(width) : width;
  const int64_t abs_height = height < 0 ? -int64_t(height) : height;
  InterpolationMode mode;
  if (flags & TVDIB_STRETCH_NOSMOOTH)
    mode = InterpolationModeNearestNeighbor;
  else if (bitmap->GetWidth() <= abs_width / 2 && bitmap->GetHeight() <= abs_height / 2)
    mode = InterpolationModeBilinear;  // enlarged at least twice in both directions
  else
    mode = InterpolationModeHighQuality;
  TV_GDIP(*this, GdipSetInterpolationMode)(graphics, mode);
  // The whole bitmap is the source.
  const TV_RECT src = {0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
  TV_CreateGdipBitmap(*this, graphics, bitmap, src, left, top, width, height);
  TV_GDIP(*this, GdipDeleteGraphics)(graphics);
  delete converted;
  return true;
}

void TV_CreateGdipBitmap(const CGdiplusExt& gdiplus, GpGraphics* graphics, const CTV_DIBitmap* bitmap,
                         const TV_RECT& src, int left, int top, int width, int height) {
  const int sw = src.right - src.left;
  const int sh = src.bottom - src.top;
  // Example: src.left 13 starts 5 bits into byte 1, so the area is cloned into a bitmap whose rows
  // begin at bit 0 and drawn from origin 0,0 with the same destination.
  if (bitmap->GetBPP() == 1 && (src.left % 8) != 0) {
    // GDI+ reads whole bytes of a row: a 1-bpp area that starts inside a byte is drawn from a byte-aligned copy.
    CTV_DIBitmap* clone = bitmap->Clone(&src);
    if (!clone) return;
    TV_CreateGdipBitmap(gdiplus, graphics, clone, TV_RECT{0, 0, sw, sh}, left, top, width, height);
    delete clone;
    return;
  }
  PixelFormat pixel_format;
  switch (bitmap->GetFormat()) {
    case TVDIB_1bppRgb:
      pixel_format = PixelFormat1bppIndexed;
      break;
    case TVDIB_8bppRgb:
      pixel_format = PixelFormat8bppIndexed;
      break;
    case TVDIB_Rgb:
      pixel_format = PixelFormat24bppRGB;
      break;
    case TVDIB_Rgb32:
      pixel_format = PixelFormat32bppRGB;
      break;
    case TVDIB_Argb:
      pixel_format = PixelFormat32bppARGB;
      break;
    // Any other format, TVDIB_8bppRgba and TVDIB_Rgba included, returns without drawing.
    default:
      return;
  }
  // The first source pixel lies left times bits per pixel over 8 bytes into row top. Example: 24
  // bpp, left 10, top 3, pitch 400 gives 30 + 1200 = 1230 bytes.
  uint8_t* scan0 = bitmap->GetBuffer() + static_cast<intptr_t>(src.left) * bitmap->GetBPP() / 8 +
                   static_cast<intptr_t>(src.top) * bitmap->GetPitch();
  GpBitmap* image = nullptr;
  // The source pitch is passed, so each GDI+ row starts where the matching source row starts.
  TV_GDIP(gdiplus, GdipCreateBitmapFromScan0)(sw, sh, bitmap->GetPitch(), pixel_format, scan0, &image);
  if (!image) return;
  if (pixel_format == PixelFormat8bppIndexed) {
    // A palette of 256 entries: the header's one entry and 255 more right behind it.
    struct {
      ColorPalette header;
      ARGB more[255];
    } palette;
    palette.header.Flags = 0;
    palette.header.Count = 256;
    ARGB* entries = palette.header.Entries;
    // All 256 entries are read from the bitmap, whatever the size of its own palette.
    for (int i = 0; i < 256; ++i) entries[i] = bitmap->GetPaletteEntry(i);
    TV_GDIP(gdiplus, GdipSetImagePalette)(image, &palette.header);
  }
  // The parallelogram's corners; a negative size reaches one pixel further, and mirrors the image.
  const int w = width < 0 ? width - 1 : width;
  const int h = height < 0 ? height - 1 : height;
  const Point points[3] = {{left, top}, {left + w, top}, {left, top + h}};
  TV_GDIP(gdiplus, GdipDrawImagePointsI)(graphics, image, points, 3);
  TV_GDIP(gdiplus, GdipDisposeImage)(image);
}

// Halftone stays off until InitPlatform reads the system version.
CWin32Platform::CWin32Platform() : m_bHalftone(0) {}

// The DirectWrite part goes first; the GDI+ part leaves GDI+ as it is.
CWin32Platform::~CWin32Platform() {}

// Null when there is no GE module.
CWin32Platform* TV_GetWin32Platform() {
  CTV_GEModule* module = CTV_GEModule::Get();
  return module ? module->GetPlatformData() : nullptr;
}

const CGdiplusExt* TV_GetGdiplusExt() {
  CWin32Platform* platform = TV_GetWin32Platform();
  // Null when there is no platform data or its GDI+ part is unavailable.
  return platform && platform->m_GdiplusExt.IsAvailable() ? &platform->m_GdiplusExt : nullptr;
}

void CTV_GEModule::InitPlatform() {
  CWin32Platform* platform = new CWin32Platform;
  if (!platform) return;
  // The structure starts zeroed, so a failed GetVersionExA leaves major version 0 and halftone
  // off; major version 5 or above turns it on.
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  GetVersionExA(&version);
  platform->m_bHalftone = version.dwMajorVersion >= 5;
  platform->m_GdiplusExt.Load();
  // The platform data is stored before the font info is installed; if there is no font manager at
  // this point, no GDI font info is installed.
  m_pPlatformData = platform;
  if (m_pFontMgr) m_pFontMgr->SetSystemFontInfo(TV_CreateDefaultFontInfo());
}

void CTV_GEModule::DestroyPlatform() {
  delete m_pPlatformData;
  m_pPlatformData = nullptr;
}
