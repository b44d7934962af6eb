// Helpers of the tests that draw through the engine's Windows device: an engine module with or without GDI+, the
// calls seen by a device context and by GDI+, and ARGB bitmaps.
#ifndef TESTS_TVGE_GDI_TEST_UTIL_H
#define TESTS_TVGE_GDI_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi_fixture.h"
#include "standin/gdi.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "standin/system.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/dib_test_util.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_win32_platform.h"

namespace tvgetest {

// An engine module for the length of a test. GDI+ is registered as the program registers it at start-up; a name
// may be hidden first, and the Windows version set, before the engine loads it.
class ScopedEngine {
 public:
  struct Options {
    bool gdiplus = true;
    const char* hiddenName = nullptr;
    DWORD majorVersion = 6;
  };
  ScopedEngine() : ScopedEngine(Options()) {}
  explicit ScopedEngine(const Options& options) {
    standin::RegisterGdiplus();
    if (!options.gdiplus) standin::HideModule("GDIPLUS.DLL", true);
    if (options.hiddenName) standin::HideExport("GDIPLUS.DLL", options.hiddenName, true);
    standin::SystemSettings settings = standin::GetSystemSettings();
    settings.majorVersion = options.majorVersion;
    standin::SetSystemSettings(settings);
    CTV_GEModule::Create();
  }
  ~ScopedEngine() {
    CTV_GEModule::Destroy();
    standin::UnhideAllModules();
    standin::ResetSystemSettings();
  }
  ScopedEngine(const ScopedEngine&) = delete;
  ScopedEngine& operator=(const ScopedEngine&) = delete;

  bool HasGdiplus() const { return TV_GetGdiplusExt() != nullptr; }
};

// Whether any call in the trace starts with the name.
inline bool Called(const std::vector<std::string>& trace, const std::string& name) {
  for (const std::string& call : trace)
    if (call.compare(0, name.size(), name) == 0) return true;
  return false;
}

inline std::vector<std::string> Calls(const std::vector<std::string>& trace, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& call : trace)
    if (call.compare(0, name.size(), name) == 0) found.push_back(call);
  return found;
}

// The roads a bitmap can take to the device, told apart by the calls they make.
enum class Road { None, Gdi, Gdiplus, Composite };

inline Road RoadTaken(HDC hdc) {
  const std::vector<std::string> gdi = standin::DCTrace(hdc);
  const bool gdiplus = Called(standin::GdiplusTrace(), "GdipDrawImagePointsI");
  const bool stretch = Called(gdi, "StretchDIBits");
  const bool set = Called(gdi, "SetDIBitsToDevice");
  if (gdiplus && !stretch && !set) return Road::Gdiplus;
  if (stretch && !gdiplus && !set) return Road::Gdi;
  if (set && !gdiplus && !stretch) return Road::Composite;
  // Composited in place on the pixels of a DIB section, once the clip box showed that GDI would write them all.
  if (!gdiplus && !stretch && Called(gdi, "GetClipBox")) return Road::Composite;
  return Road::None;
}

inline void ClearTraces(HDC hdc) {
  standin::ClearDCTrace(hdc);
  standin::ClearGdiplusTrace();
}

// An ARGB bitmap of one colour (0xAARRGGBB).
inline BitmapPtr MakeArgb(int width, int height, uint32_t color) {
  BitmapPtr bitmap = MakeBitmap(width, height, TVDIB_Argb);
  if (bitmap) bitmap->Clear(color);
  return bitmap;
}

// A line state: width, cap, join, dashes with their phase, and miter limit.
struct LineState {
  float width = 1;
  int cap = 0;
  int join = 0;
  std::vector<float> dashes;
  float phase = 0;
  float miter = 10;
};

// Gives a graph state the line state; its dash array comes from the core's allocator, as the engine's do.
inline void SetLineState(CTV_GraphStateData* state, const LineState& line) {
  state->m_LineWidth = line.width;
  state->m_LineCap = line.cap;
  state->m_LineJoin = line.join;
  state->m_DashPhase = line.phase;
  state->m_MiterLimit = line.miter;
  if (line.dashes.empty()) return;
  state->m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(line.dashes.size()), sizeof(float), 0));
  if (!state->m_DashArray) return;
  state->m_DashCount = static_cast<int32_t>(line.dashes.size());
  for (size_t i = 0; i < line.dashes.size(); ++i) state->m_DashArray[i] = line.dashes[i];
}

// Straight-alpha ARGB over an opaque background, channel by channel, as 0x00RRGGBB.
inline uint32_t Over(uint32_t argb, uint32_t background) {
  const uint32_t a = argb >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (argb >> shift) & 0xFF, d = (background >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a)) / 255) << shift;
  }
  return out;
}

// Channels of two colours differ by at most the tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace tvgetest

#endif  // TESTS_TVGE_GDI_TEST_UTIL_H
