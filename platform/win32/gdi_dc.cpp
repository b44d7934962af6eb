// Device contexts: creation, state (SaveDC/RestoreDC, selected objects, stretch mode), device capabilities and
// clipping.
#include "gdi_dc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>

#include "standin/system.h"
#include "winapi/error.h"

namespace gdi {

namespace {

// The trace keeps the most recent calls; older ones fall off so that a long-lived context stays bounded.
const size_t kTraceLimit = 65536;

// Maps the context kind to the object type GetObjectType reports; any kind not listed counts as
// OBJ_DC.
DWORD TypeOfKind(DCKind kind) {
  switch (kind) {
    case DCKind::Memory:
      return OBJ_MEMDC;
    case DCKind::Metafile:
      return OBJ_METADC;
    case DCKind::EnhancedMetafile:
      return OBJ_ENHMETADC;
    default:
      return OBJ_DC;
  }
}

// The stock objects a new context starts with, by slot (pens, fonts and palettes exist once their areas add them).
const int kDefaultStock[kSlotCount] = {7 /* BLACK_PEN */, WHITE_BRUSH, 13 /* SYSTEM_FONT */, -1,
                                       15 /* DEFAULT_PALETTE */};

}  // namespace

// Gives the word used in trace lines such as SelectObject(brush); unknown types read as object.
const char* TypeName(DWORD type) {
  switch (type) {
    case OBJ_PEN:
      return "pen";
    case OBJ_BRUSH:
      return "brush";
    case OBJ_FONT:
      return "font";
    case OBJ_BITMAP:
      return "bitmap";
    case OBJ_REGION:
      return "region";
    case OBJ_PAL:
      return "palette";
    case OBJ_EXTPEN:
      return "extpen";
    default:
      return "object";
  }
}

// The device used when CreateCompatibleDC gets no reference context: a raster display sized and
// scaled from the system settings.
DeviceInfo ScreenDevice() {
  standin::SystemSettings s = standin::GetSystemSettings();
  DeviceInfo d;
  d.technology = DT_RASDISPLAY;
  d.width = s.screenWidth;
  d.height = s.screenHeight;
  d.bitsPerPixel = s.screenBitsPerPixel;
  d.dpiX = s.screenDpiX;
  d.dpiY = s.screenDpiY;
  return d;
}

// Pens and extended pens share one slot; regions and every other type get -1, so SelectObject has
// to deal with regions before it asks for a slot.
int SlotOfType(DWORD type) {
  switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return kSlotPen;
    case OBJ_BRUSH:
      return kSlotBrush;
    case OBJ_FONT:
      return kSlotFont;
    case OBJ_BITMAP:
      return kSlotBitmap;
    case OBJ_PAL:
      return kSlotPalette;
    default:
      return -1;
  }
}

// Every slot goes through Select so that the stock objects are counted as selected like any other;
// memory contexts hold the monochrome stock bitmap in the bitmap slot instead of its default, and
// a slot whose default is -1 starts empty.
DC::DC(DCKind k) : Object(TypeOfKind(k)), kind(k), trace(kTraceLimit, 512) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    Object* object = kDefaultStock[slot] >= 0 ? Stock(kDefaultStock[slot]) : nullptr;
    if (slot == kSlotBitmap && kind == DCKind::Memory) object = DefaultBitmap();
    Select(slot, object);
  }
}

// Objects held by saved states are let go as saved selections, then the current ones as current
// selections; each slot is emptied before its object is dropped so the state never points at an
// object the drop may have destroyed.
DC::~DC() {
  for (DCState& s : saved)
    for (Object* object : s.selected) DropSelection(object, true);
  for (Object*& object : state.selected) {
    Object* gone = object;
    object = nullptr;
    DropSelection(gone, false);
  }
}

// Reselecting the same object returns early, leaving its counts untouched; otherwise the new
// object is counted before the old one is let go.
void DC::Select(int slot, Object* object) {
  Object* previous = state.selected[slot];
  if (previous == object) return;
  AddSelection(object, false);
  state.selected[slot] = object;
  DropSelection(previous, false);
}

// Only memory contexts hold a bitmap, so every other kind yields null here.
const Bitmap* DC::SelectedBitmap() const {
  return kind == DCKind::Memory ? static_cast<const Bitmap*>(state.selected[kSlotBitmap]) : nullptr;
}

// Gives the surface's shape without settling a fresh bitmap, for sizes and clipping; anything that
// touches pixels goes through Target instead.
const Surface* DC::TargetShape() const {
  if (kind == DCKind::Memory) {
    const Bitmap* bitmap = SelectedBitmap();
    return bitmap ? &bitmap->surface : nullptr;
  }
  return own.Valid() ? &own : nullptr;
}

// Settling first makes a deferred bitmap read as zeros; RunBlit calls SettleAroundPixels before
// this when its transfer overwrites the whole bitmap, so nothing is left to clear here.
const Surface* DC::Target() const {
  if (const Bitmap* bitmap = SelectedBitmap()) bitmap->Settle();
  return TargetShape();
}

// The clip is always cut to the surface bounds; with no valid surface the list is empty, which
// RunBlit treats as nothing to draw.
std::vector<RECT> DC::ClipRects() const {
  const Surface* target = TargetShape();
  if (!target || !target->Valid()) return {};
  const Region whole = Region::FromRect(0, 0, target->width, target->height);
  if (!state.hasClip) return whole.Rects();
  return Region::Combine(state.clip, whole, RGN_AND).Rects();
}

// The bounding box of the clipped rectangles; a clip that misses the surface gives the empty box
// {0,0,0,0}.
RECT DC::ClipBounds() const {
  RECT box = {0, 0, 0, 0};
  if (!state.hasClip) {
    // The whole surface.
    const Surface* target = TargetShape();
    if (target && target->Valid()) box = RECT{0, 0, target->width, target->height};
    return box;
  }
  bool first = true;
  for (const RECT& r : ClipRects()) {
    if (first) {
      box = r;
      first = false;
      continue;
    }
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

void DC::Trace(const char* format, ...) {
  if (!tracing) return;
  va_list args;
  va_start(args, format);
  trace.Add(0, format, args);
  va_end(args);
}

DC* LookupDC(HDC hdc) {
  Object* object = Lookup(hdc);
  return object && IsContextType(object->type()) ? static_cast<DC*>(object) : nullptr;
}

namespace {

// A new context of a kind that draws into a surface of its own (not a memory context); null when memory runs out.
DC* NewSurfaceDC(DCKind kind, const DeviceInfo& device) {
  DC* dc = new (std::nothrow) DC(kind);
  if (!dc) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dc->device = device;
  return dc;
}

// Every surface context is 32 bits per pixel, top-down; the pixels stay where the caller or
// ownPixels keeps them.
void PointSurface(DC* dc, uint8_t* pixels, int width, int height, size_t stride) {
  dc->own.bits = pixels;
  dc->own.width = width;
  dc->own.height = height;
  dc->own.stride = stride;
  dc->own.bpp = 32;
  dc->own.topDown = true;
}

// Memory contexts are refused because their surface is the selected bitmap; the stride must hold 4
// bytes per pixel, so width 100 needs at least 400.
bool SurfaceArgumentsValid(DCKind kind, const uint8_t* pixels, int width, int height, size_t stride) {
  return kind != DCKind::Memory && pixels && width > 0 && height > 0 && stride >= static_cast<size_t>(width) * 4;
}

}  // namespace

// The arguments are checked before the lock is taken, so a refused call never touches shared
// state.
HDC CreateSurfaceDC(DCKind kind, uint8_t* pixels, int width, int height, size_t stride, const DeviceInfo& device) {
  if (!SurfaceArgumentsValid(kind, pixels, width, height, stride)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Guard hold(Lock());
  DC* dc = NewSurfaceDC(kind, device);
  if (!dc) return nullptr;
  PointSurface(dc, pixels, width, height, stride);
  return reinterpret_cast<HDC>(Register(dc));
}

bool RetargetSurfaceDC(HDC hdc, uint8_t* pixels, int width, int height, size_t stride) {
  Guard hold(Lock());
  DC* dc = LookupDC(hdc);
  if (!dc || !SurfaceArgumentsValid(dc->kind, pixels, width, height, stride)) return false;
  // Any buffer the context allocated itself is released, since the surface will point at the
  // caller's pixels from now on; a failed check above leaves the context unchanged.
  dc->ownPixels.clear();
  PointSurface(dc, pixels, width, height, stride);
  return true;
}

HDC CreateOwnSurfaceDC(DCKind kind, int width, int height, uint32_t fill, const DeviceInfo& device) {
  // Each side must be between 1 and 65536 pixels.
  if (kind == DCKind::Memory || width <= 0 || height <= 0 || width > 0x10000 || height > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Guard hold(Lock());
  DC* dc = NewSurfaceDC(kind, device);
  if (!dc) return nullptr;
  const size_t stride = static_cast<size_t>(width) * 4;
  dc->ownPixels.resize(stride * static_cast<size_t>(height));
  uint32_t* p = reinterpret_cast<uint32_t*>(dc->ownPixels.data());
  std::fill(p, p + static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  PointSurface(dc, dc->ownPixels.data(), width, height, stride);
  return reinterpret_cast<HDC>(Register(dc));
}

}  // namespace gdi

using gdi::DC;
using gdi::Guard;
using gdi::Lock;

using gdi::FindDC;

namespace {

int EffectiveComplexity(const DC& dc) {
  if (!dc.state.hasClip) {
    const gdi::Surface* target = dc.TargetShape();
    return target && target->Valid() ? SIMPLEREGION : NULLREGION;
  }
  const std::vector<RECT> rects = dc.ClipRects();
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Rounds pixels * 25.4 / dpi to nearest: 1920 pixels at 96 dpi gives (487680 + 480) / 960 = 508.
int MillimetresOf(int pixels, int dpi) {
  if (dpi <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(pixels) * 254 + dpi * 5) / (static_cast<int64_t>(dpi) * 10));
}

}  // namespace

// The new memory context copies the reference context's device, or the screen's when no reference
// is given, and starts with the 1x1 stock bitmap.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  Guard hold(Lock());
  gdi::DeviceInfo device;
  if (hdc) {
    DC* reference = FindDC(hdc);
    if (!reference) return nullptr;
    device = reference->device;
  } else {
    device = gdi::ScreenDevice();
  }
  DC* dc = new (std::nothrow) DC(gdi::DCKind::Memory);
  if (!dc) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dc->device = device;
  return reinterpret_cast<HDC>(gdi::Register(dc));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return FALSE;
  gdi::Destroy(dc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  dc->Trace("GetDeviceCaps(%d)", index);
  const gdi::DeviceInfo& d = dc->device;
  switch (index) {
    case TECHNOLOGY:
      return d.technology;
    case HORZSIZE:
      return d.horzSizeMm ? d.horzSizeMm : MillimetresOf(d.width, d.dpiX);
    case VERTSIZE:
      return d.vertSizeMm ? d.vertSizeMm : MillimetresOf(d.height, d.dpiY);
    case HORZRES:
      return d.width;
    case VERTRES:
      return d.height;
    case BITSPIXEL:
      return d.bitsPerPixel;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // Palette sizes for indexed formats: 8 bits gives 256, 1 bit gives 2; deeper formats report
      // -1.
      return d.bitsPerPixel <= 8 ? 1 << d.bitsPerPixel : -1;
    case CLIPCAPS:
      return CP_RECTANGLE;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
      return d.dpiX;
    case LOGPIXELSY:
      return d.dpiY;
    case PHYSICALWIDTH:
      // Physical page sizes are reported for printers only; other devices give 0.
      return d.printer ? d.width : 0;
    case PHYSICALHEIGHT:
      return d.printer ? d.height : 0;
    case DESKTOPHORZRES:
      return d.technology == DT_RASDISPLAY ? d.width : 0;
    case DESKTOPVERTRES:
      return d.technology == DT_RASDISPLAY ? d.height : 0;
    default:
      return 0;
  }
}

// The state is copied onto the stack and each of its objects is counted again as a saved
// selection, so an object held only by a saved state is kept; the result is the new depth, 1 for
// the first save.
int WINAPI SaveDC(HDC hdc) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  for (gdi::Object* object : dc->state.selected) gdi::AddSelection(object, true);
  const int level = static_cast<int>(dc->saved.size());
  dc->Trace("SaveDC() = %d", level);
  return level;
}

BOOL WINAPI RestoreDC(HDC hdc, int savedDC) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("RestoreDC(%d)", savedDC);
  const int depth = static_cast<int>(dc->saved.size());
  // A negative value counts back from the newest save: at depth 3, -1 gives level 3, -3 gives
  // level 1, and -4 gives 0, which is refused.
  const int level = savedDC < 0 ? depth + 1 + savedDC : savedDC;
  if (savedDC == 0 || level < 1 || level > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied out before the saved stack is shrunk below it.
  gdi::DCState restored = dc->saved[level - 1];
  // The restored state's objects become current before anything is let go, so none is deleted on the way.
  for (gdi::Object* object : restored.selected) gdi::AddSelection(object, false);
  gdi::DCState previous = dc->state;
  dc->state = restored;
  // The restored state and every newer one are released as saved selections; the restored state's
  // objects were already counted as current above, so they stay alive.
  for (int i = level - 1; i < depth; ++i)
    for (gdi::Object* object : dc->saved[i].selected) gdi::DropSelection(object, true);
  dc->saved.resize(level - 1);
  // The state that was current is let go last, once the restored state holds its own objects.
  for (gdi::Object* object : previous.selected) gdi::DropSelection(object, false);
  return TRUE;
}

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  dc->Trace("SetStretchBltMode(%d)", mode);
  // Modes outside BLACKONWHITE to HALFTONE are refused with 0 and the mode stays as it was.
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->state.stretchMode;
  dc->state.stretchMode = mode;
  return previous;
}

int WINAPI GetStretchBltMode(HDC hdc) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  return dc ? dc->state.stretchMode : 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  Guard hold(Lock());
  gdi::Object* found = gdi::Lookup(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->type();
}

int WINAPI SelectClipRgn(HDC hdc, HRGN region) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return ERROR;
  // A null region removes the clip, after which drawing reaches the whole surface.
  if (!region) {
    dc->Trace("SelectClipRgn(null)");
    dc->state.hasClip = false;
    dc->state.clip = gdi::Region();
    return SIMPLEREGION;
  }
  auto* r = gdi::LookupAs<gdi::RegionObject>(region, OBJ_REGION);
  if (!r) {
    dc->Trace("SelectClipRgn(invalid)");
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  const RECT box = r->region.Bounds();
  dc->Trace("SelectClipRgn(%d,%d,%d,%d;%zu)", box.left, box.top, box.right, box.bottom, r->region.Rects().size());
  dc->state.hasClip = true;
  dc->state.clip = r->region;  // the context keeps its own copy
  return EffectiveComplexity(*dc);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return ERROR;
  dc->Trace("IntersectClipRect(%d,%d,%d,%d)", left, top, right, bottom);
  // The corners are put in order, so an inverted rectangle clips like the upright one; the width
  // is taken in 64 bits and capped at INT32_MAX, as is the right edge.
  const int width = static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t(std::max(left, right)) - std::min(left, right)));
  const int x0 = gdi::MirrorLeft(*dc, std::min(left, right), width);
  const gdi::Region rect = gdi::Region::FromRect(x0, std::min(top, bottom), static_cast<int>(std::min<int64_t>(
                                                     INT32_MAX, int64_t(x0) + width)), std::max(top, bottom));
  // The first clip is the rectangle itself, not cut to the surface; ClipRects does that cut when
  // drawing.
  if (dc->state.hasClip) {
    dc->state.clip = gdi::Region::Combine(dc->state.clip, rect, RGN_AND);
  } else {
    dc->state.hasClip = true;
    dc->state.clip = rect;
  }
  return EffectiveComplexity(*dc);
}

int WINAPI GetClipBox(HDC hdc, LPRECT rect) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc || !rect) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  dc->Trace("GetClipBox()");
  *rect = dc->ClipBounds();
  // The box is passed through MirrorLeft and its width kept.
  const LONG left = gdi::MirrorLeft(*dc, rect->left, rect->right - rect->left);
  rect->right = left + (rect->right - rect->left);
  rect->left = left;
  return EffectiveComplexity(*dc);
}

int WINAPI GetClipRgn(HDC hdc, HRGN region) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return -1;
  dc->Trace("GetClipRgn()");
  auto* r = gdi::LookupAs<gdi::RegionObject>(region, OBJ_REGION);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Without a clip the region given is left as it was and 0 tells the caller so.
  if (!dc->state.hasClip) return 0;
  r->region = dc->state.clip;
  return 1;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return nullptr;
  gdi::Object* found = gdi::Lookup(object);
  if (!found) {
    dc->Trace("SelectObject(invalid)");
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Regions take no slot: selecting one sets the clip, and its complexity code comes back in place
  // of a handle.
  if (found->type() == OBJ_REGION) {
    const int complexity = SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(complexity));
  }
  dc->Trace("SelectObject(%s)", gdi::TypeName(found->type()));
  const int slot = gdi::SlotOfType(found->type());
  if (slot < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  gdi::Object* previous = dc->state.selected[slot];
  // Reselecting the bitmap already held here passes because found equals previous.
  if (slot == gdi::kSlotBitmap) {
    // Bitmaps go only into memory contexts, and (the stock bitmap apart) into one context at a time.
    if (dc->kind != gdi::DCKind::Memory || (found != previous && !found->stock && found->selectedNow > 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  dc->Select(slot, found);
  return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  Guard hold(Lock());
  gdi::Object* found = gdi::Lookup(object);
  // Contexts are destroyed with DeleteDC and refused here.
  if (!found || gdi::IsContextType(found->type())) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects report success and stay alive.
  if (found->stock) return TRUE;
  // An object selected into a device context cannot be deleted; one that only a saved state still holds goes
  // when that state is let go.
  if (found->selectedNow > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::Destroy(found);
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  Guard hold(Lock());
  return reinterpret_cast<HGDIOBJ>(gdi::Stock(index));
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
  Guard hold(Lock());
  gdi::Object* found = gdi::Lookup(object);
  // A negative size is refused before Describe; a null buffer asks for the size needed.
  if (!found || size < 0) {
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->Describe(size, buffer, false);
}

int WINAPI GetObjectW(HANDLE object, int size, LPVOID buffer) {
  Guard hold(Lock());
  gdi::Object* found = gdi::Lookup(object);
  if (!found || size < 0) {
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->Describe(size, buffer, true);
}
