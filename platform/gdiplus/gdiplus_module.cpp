// "GDIPLUS.DLL": its registration in the module table, start-up, the register of live objects and the call trace.
// The state is built on first use and never destroyed.
#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gdiplus_internal.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "standin/trace_log.h"

namespace gdip {

namespace {

constexpr size_t kTraceLimit = 10000;

// One mutex guards the register, the trace and the start-up flag together. Every function here
// holds it for all of its work, so a trace line is never written while the register is half
// changed, and calls from several threads are serialised.
struct State {
  std::mutex lock;
  // Keys are the pointers as the caller holds them, each with the kind it was added as. A lookup
  // under another kind fails, so a pen passed where a brush is wanted is refused.
  std::map<const void*, Kind> live;
  standin::TraceLog trace{kTraceLimit, 256};  // the latest kTraceLimit calls
  // Set by MarkStarted and never cleared here.
  bool started = false;
};

// The state is heap-allocated and never deleted, so calls made while other static objects are
// being destroyed at exit still find it. The function-local static is constructed once, even when
// several threads arrive together.
State& Shared() {
  static State* state = new State;
  return *state;
}

}  // namespace

// Overwrites any entry already held for the same pointer, so an address reused after a deletion
// takes the new object's kind.
void Add(const void* object, Kind kind) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.live[object] = kind;
}

// Leaves the register unchanged and answers false when the pointer is absent or registered as
// another kind. Callers delete only after true, so a second delete of the same pointer, or a
// delete through the wrong kind, is answered with InvalidParameter and frees nothing.
bool Remove(const void* object, Kind kind) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.live.find(object);
  if (it == s.live.end() || it->second != kind) return false;
  s.live.erase(it);
  return true;
}

// Null is refused before the lock is taken.
bool IsLive(const void* object, Kind kind) {
  if (!object) return false;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.live.find(object);
  return it != s.live.end() && it->second == kind;
}

// The void pointer is first read as the interface base and only then cast down, the same
// base-to-derived step as the Find template, so it names the object that was registered.
GraphicsObject* FindGraphics(const void* object) {
  return IsLive(object, Kind::Graphics)
             ? static_cast<GraphicsObject*>(const_cast<GpGraphics*>(static_cast<const GpGraphics*>(object)))
             : nullptr;
}

// Bitmaps are looked up through GpImage, the base the image calls receive.
BitmapObject* FindBitmap(const void* object) {
  return IsLive(object, Kind::Bitmap)
             ? static_cast<BitmapObject*>(const_cast<GpImage*>(static_cast<const GpImage*>(object)))
             : nullptr;
}

// Counts every kind together.
int LiveCount() {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return static_cast<int>(s.live.size());
}

bool Started() {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.started;
}

void MarkStarted() {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.started = true;
}

// The arguments are formatted while the lock is held, so lines from concurrent calls never mix.
// The status comes back unchanged, which lets callers write return Traced(...).
Status Traced(Status status, const char* format, ...) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  va_list args;
  va_start(args, format);
  s.trace.Add(static_cast<int>(status), format, args);
  va_end(args);
  return status;
}

}  // namespace gdip

using namespace Gdiplus;

// Checks run in order: null token or input, then the version, then the missing output. Each
// failure returns before *token is written or the start-up state is changed.
extern "C" Status WINAPI Gdiplus::GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                                 GdiplusStartupOutput* output) {
  if (!token || !input) return gdip::Traced(InvalidParameter, "GdiplusStartup()");
  const unsigned version = input->GdiplusVersion;
  // Only versions 1 to 3 are accepted. For example, 4 answers UnsupportedGdiplusVersion and 0 does
  // too.
  if (version < 1 || version > 3) return gdip::Traced(UnsupportedGdiplusVersion, "GdiplusStartup(%u)", version);
  // Without its background thread GDI+ hands the caller the hooks that run the thread's work instead.
  if (input->SuppressBackgroundThread && !output) return gdip::Traced(InvalidParameter, "GdiplusStartup(%u)", version);
  // The hooks are cleared whenever output is given, whether or not the background thread was
  // suppressed.
  if (output) {
    output->NotificationHook = nullptr;
    output->NotificationUnhook = nullptr;
  }
  // Nothing runs in the background, so the hooks have nothing to do; callers that ask for them get none.
  static std::atomic<ULONG_PTR> tokens{0};
  *token = ++tokens;
  // Tokens start at 1 and rise with each successful call, so none is ever 0. A repeated start-up
  // succeeds again and leaves the flag set.
  gdip::MarkStarted();
  return gdip::Traced(Ok, "GdiplusStartup(%u)", version);
}

namespace {

// Keeps each export's own signature until AsFarProc converts it, so one helper serves functions of
// every type.
template <class F>
standin::ModuleExport Entry(const char* name, F* function) {
  return {name, standin::AsFarProc(function)};
}

}  // namespace

namespace standin {

// The table is a function-local static built once; every call hands RegisterModule the same array.
HMODULE RegisterGdiplus() {
  static const ModuleExport exports[] = {
      Entry("GdipCreatePath2", &GdipCreatePath2),
      Entry("GdipSetPenDashStyle", &GdipSetPenDashStyle),
      Entry("GdipSetPenDashArray", &GdipSetPenDashArray),
      Entry("GdipSetPenDashCap197819", &GdipSetPenDashCap197819),
      Entry("GdipSetPenLineJoin", &GdipSetPenLineJoin),
      Entry("GdipSetPenWidth", &GdipSetPenWidth),
      Entry("GdipCreateFromHDC", &GdipCreateFromHDC),
      Entry("GdipSetPageUnit", &GdipSetPageUnit),
      Entry("GdipSetSmoothingMode", &GdipSetSmoothingMode),
      Entry("GdipCreateSolidFill", &GdipCreateSolidFill),
      Entry("GdipFillPath", &GdipFillPath),
      Entry("GdipDeleteBrush", &GdipDeleteBrush),
      Entry("GdipCreatePen1", &GdipCreatePen1),
      Entry("GdipSetPenMiterLimit", &GdipSetPenMiterLimit),
      Entry("GdipDrawPath", &GdipDrawPath),
      Entry("GdipDeletePen", &GdipDeletePen),
      Entry("GdipDeletePath", &GdipDeletePath),
      Entry("GdipDeleteGraphics", &GdipDeleteGraphics),
      Entry("GdipCreateBitmapFromFileICM", &GdipCreateBitmapFromFileICM),
      Entry("GdipCreateBitmapFromStreamICM", &GdipCreateBitmapFromStreamICM),
      Entry("GdipGetImageHeight", &GdipGetImageHeight),
      Entry("GdipGetImageWidth", &GdipGetImageWidth),
      Entry("GdipGetImagePixelFormat", &GdipGetImagePixelFormat),
      Entry("GdipBitmapLockBits", &GdipBitmapLockBits),
      Entry("GdipGetImagePaletteSize", &GdipGetImagePaletteSize),
      Entry("GdipGetImagePalette", &GdipGetImagePalette),
      Entry("GdipBitmapUnlockBits", &GdipBitmapUnlockBits),
      Entry("GdipDisposeImage", &GdipDisposeImage),
      Entry("GdipFillRectangle", &GdipFillRectangle),
      Entry("GdipCreateBitmapFromScan0", &GdipCreateBitmapFromScan0),
      Entry("GdipSetImagePalette", &GdipSetImagePalette),
      Entry("GdipSetInterpolationMode", &GdipSetInterpolationMode),
      Entry("GdipDrawImagePointsI", &GdipDrawImagePointsI),
      Entry("GdipCreateBitmapFromGdiDib", &GdipCreateBitmapFromGdiDib),
      Entry("GdiplusStartup", &GdiplusStartup),
      Entry("GdipDrawLineI", &GdipDrawLineI),
      Entry("GdipResetClip", &GdipResetClip),
      Entry("GdipCreatePath", &GdipCreatePath),
      Entry("GdipAddPathPath", &GdipAddPathPath),
      Entry("GdipSetPathFillMode", &GdipSetPathFillMode),
      Entry("GdipSetClipPath", &GdipSetClipPath),
      Entry("GdipGetClip", &GdipGetClip),
      Entry("GdipCreateRegion", &GdipCreateRegion),
      Entry("GdipGetClipBoundsI", &GdipGetClipBoundsI),
      Entry("GdipSetClipRegion", &GdipSetClipRegion),
      Entry("GdipWidenPath", &GdipWidenPath),
      Entry("GdipAddPathLine", &GdipAddPathLine),
      Entry("GdipAddPathRectangle", &GdipAddPathRectangle),
      Entry("GdipDeleteRegion", &GdipDeleteRegion),
      Entry("GdipGetDC", &GdipGetDC),
      Entry("GdipReleaseDC", &GdipReleaseDC),
      Entry("GdipSetPenLineCap197819", &GdipSetPenLineCap197819),
      Entry("GdipSetPenDashOffset", &GdipSetPenDashOffset),
      Entry("GdipResetPath", &GdipResetPath),
      Entry("GdipCreateRegionPath", &GdipCreateRegionPath),
      Entry("GdipCreateFont", &GdipCreateFont),
      Entry("GdipGetFontSize", &GdipGetFontSize),
      Entry("GdipCreateFontFamilyFromName", &GdipCreateFontFamilyFromName),
      Entry("GdipSetTextRenderingHint", &GdipSetTextRenderingHint),
      Entry("GdipDrawDriverString", &GdipDrawDriverString),
      Entry("GdipCreateMatrix2", &GdipCreateMatrix2),
      Entry("GdipDeleteMatrix", &GdipDeleteMatrix),
      Entry("GdipSetWorldTransform", &GdipSetWorldTransform),
      Entry("GdipResetWorldTransform", &GdipResetWorldTransform),
      Entry("GdipDeleteFontFamily", &GdipDeleteFontFamily),
      Entry("GdipDeleteFont", &GdipDeleteFont),
      Entry("GdipNewPrivateFontCollection", &GdipNewPrivateFontCollection),
      Entry("GdipDeletePrivateFontCollection", &GdipDeletePrivateFontCollection),
      Entry("GdipPrivateAddMemoryFont", &GdipPrivateAddMemoryFont),
      Entry("GdipGetFontCollectionFamilyList", &GdipGetFontCollectionFamilyList),
      Entry("GdipGetFontCollectionFamilyCount", &GdipGetFontCollectionFamilyCount),
      Entry("GdipSetTextContrast", &GdipSetTextContrast),
      Entry("GdipSetPixelOffsetMode", &GdipSetPixelOffsetMode),
      Entry("GdipGetImageGraphicsContext", &GdipGetImageGraphicsContext),
      Entry("GdipDrawImageI", &GdipDrawImageI),
      Entry("GdipDrawImageRectI", &GdipDrawImageRectI),
      Entry("GdipDrawString", &GdipDrawString),
      Entry("GdipSetPenTransform", &GdipSetPenTransform),
  };
  // Adding or removing an entry without updating this count stops the build.
  static_assert(sizeof(exports) / sizeof(exports[0]) == 78, "GDI+ exports the 78 entry points programs bind");
  return RegisterModule("GDIPLUS.DLL", exports, sizeof(exports) / sizeof(exports[0]));
}

// The lines come back by value, so later calls do not change what the caller holds.
std::vector<std::string> GdiplusTrace() {
  gdip::State& s = gdip::Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.trace.Lines();
}

// Only the trace is emptied; live objects and the start-up flag stay as they are.
void ClearGdiplusTrace() {
  gdip::State& s = gdip::Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.trace.Clear();
}

// Takes the lock through LiveCount, so the count is consistent with concurrent Add and Remove.
int GdiplusLiveObjects() { return gdip::LiveCount(); }

}  // namespace standin
