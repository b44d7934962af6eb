// Device contexts. A device context draws into a 32-bit (or, for memory contexts, the selected bitmap's) pixel
// surface through its clip region, keeps the state SaveDC saves, and traces the GDI calls made on it.
//
// Other GDI areas build on this: CreateSurfaceDC gives a device context over a caller-owned 32-bit surface (window
// contexts); DCState is where per-context drawing state lives (the selected pen and font sit in its slots; text
// colour, background mode, layout and the like are added to it, and SaveDC/RestoreDC carry whatever it holds);
// ClipRects, Target and Trace are what a drawing call uses.
#ifndef TV_PLATFORM_WIN32_GDI_DC_H
#define TV_PLATFORM_WIN32_GDI_DC_H

#include <string>
#include <vector>

#include "gdi_bitmap.h"
#include "gdi_object.h"
#include "gdi_path.h"
#include "gdi_region.h"
#include "gdi_surface.h"
#include "standin/printer.h"
#include "standin/trace_log.h"
#include "winapi/error.h"

namespace gdi {

enum class DCKind { Display, Memory, RasterPrinter, Plotter, Metafile, EnhancedMetafile };

// What GetDeviceCaps reports of the device behind a context.
struct DeviceInfo {
  int technology = DT_RASDISPLAY;
  int width = 0;  // HORZRES, pixels
  int height = 0;
  int bitsPerPixel = 32;
  int dpiX = 96;
  int dpiY = 96;
  int horzSizeMm = 0;
  int vertSizeMm = 0;
  bool printer = false;  // page sizes (PHYSICAL*) and escapes
};

// The device of the screen, from the system settings.
DeviceInfo ScreenDevice();

// Slots of the objects selected into a context.
enum Slot { kSlotPen, kSlotBrush, kSlotFont, kSlotBitmap, kSlotPalette, kSlotCount };
// The slot an object type is selected into, or -1.
int SlotOfType(DWORD type);

// The state SaveDC saves and RestoreDC brings back.
struct DCState {
  Object* selected[kSlotCount] = {};
  bool hasClip = false;  // false: no clip region (the whole surface)
  Region clip;           // device pixels
  int stretchMode = BLACKONWHITE;
  // Paths: the one being recorded or finished, the polygon fill mode and the miter limit of joins.
  PathRecord path;
  int polyFillMode = ALTERNATE;
  float miterLimit = 10.0f;
  // Colours of monochrome conversions in bitmap transfers: a 0 bit becomes the text colour and a 1 bit the
  // background colour, and colour pixels equal to the background colour become 1 bits.
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  // Text and lines: background mode, text alignment, the current position, and the layout (LAYOUT_RTL mirrors
  // the horizontal axis of every drawing call).
  int bkMode = 2;  // OPAQUE
  UINT textAlign = 0;
  POINT position = {0, 0};
  DWORD layout = 0;
};

class DC : public Object {
 public:
  explicit DC(DCKind kind);
  ~DC() override;

  DCKind kind;
  DeviceInfo device;
  DCState state;
  std::vector<DCState> saved;  // SaveDC stack, oldest first

  // The surface drawn into: the selected bitmap's for a memory context, else the context's own. A selected
  // bitmap's memory is cleared first when it is still unsettled.
  const Surface* Target() const;
  // The same surface for its size, format and address only: an unsettled bitmap stays so.
  const Surface* TargetShape() const;
  // The selected bitmap of a memory context, or null.
  const Bitmap* SelectedBitmap() const;
  // The context's own surface, and its memory when the context owns it.
  Surface own;
  std::vector<uint8_t> ownPixels;

  // The effective clip, in device pixels: the surface, less what the clip region leaves out.
  std::vector<RECT> ClipRects() const;
  // Their bounding box (empty when nothing is visible).
  RECT ClipBounds() const;

  // Appends a call to the trace (printf-style text, e.g. "FillRect(0,0,4,4,0x00ff00)") once a test has asked for
  // the context's calls (standin::ClearDCTrace); until then a call costs only the look at `tracing`.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  standin::TraceLog trace;
  bool tracing = false;

  // Printers: the answers to escapes, and the record of every escape sent.
  standin::PrinterAnswers answers;
  std::vector<standin::EscapeRecord> escapes;
  std::string passthrough;

  // Changes the selection of a slot in the current state, keeping the objects' selection counts.
  void Select(int slot, Object* object);
};

// Right-to-left layout: a rectangle [x, x + width) of the context's logical space becomes the device's
// [W - x - width, W - x), W being the surface's width; left to right it stays.
bool Mirrored(const DC& dc);
int MirrorLeft(const DC& dc, int x, int width);
// The pixel transfer as the device sees it: the destination mirrored in a right-to-left context, and the image
// with it unless the operation carries NOMIRRORBITMAP.
struct BlitRequest;
BlitRequest ForLayout(const DC& dc, const BlitRequest& request);

// A short name of an object type for traces ("brush", "bitmap", ...).
const char* TypeName(DWORD type);

// Whether objects of a type are device contexts.
inline bool IsContextType(DWORD type) {
  return type == OBJ_DC || type == OBJ_MEMDC || type == OBJ_METADC || type == OBJ_ENHMETADC;
}
// The live device context of a handle, or null.
DC* LookupDC(HDC hdc);
// The same, setting the last error to ERROR_INVALID_HANDLE when there is none.
inline DC* FindDC(HDC hdc) {
  DC* dc = LookupDC(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// A new device context of the given kind (not Memory) over a caller-owned 32-bit surface of `width` x `height`
// pixels, `stride` bytes apart, first row at the top. The caller keeps the memory alive until DeleteDC or until
// RetargetSurfaceDC points the context elsewhere.
HDC CreateSurfaceDC(DCKind kind, uint8_t* pixels, int width, int height, size_t stride, const DeviceInfo& device);
bool RetargetSurfaceDC(HDC hdc, uint8_t* pixels, int width, int height, size_t stride);

// A device context of the given kind over a surface of its own, filled with `fill` (0xXXRRGGBB); null when memory
// runs out.
HDC CreateOwnSurfaceDC(DCKind kind, int width, int height, uint32_t fill, const DeviceInfo& device);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_DC_H
