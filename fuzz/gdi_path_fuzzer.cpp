// Engine paths of hostile points, flags, matrices and line states (widths, dashes, phases, miter limits) drawn by
// the GDI drivers on a memory device context and on a printer page, each with GDI+ loaded and without it, with
// fill and stroke clip paths and clipped lines. The input is a fixed head (choices, matrix, line state, colours,
// fill mode, a line) and then points of 9 bytes each (x, y as floats and a flag byte).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "standin/gdi.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_windows_device.h"
#include "windows.h"

namespace {

struct Head {
  // 1: printer page, 2: fill clip, 4: stroke clip, 8: clipped line, 16: rectangle, 32: no matrix, 64: no line
  // state, 128: without GDI+
  uint8_t choices;
  uint8_t cap, join, dash_count;
  float matrix[6];
  float width, miter, phase;
  float dashes[8];
  uint32_t fill, stroke;
  int32_t fill_mode;
  float line[4];
};

constexpr int kSize = 48;
constexpr size_t kMaxPoints = 256;

// The engine with GDI+ loaded or without it, made again when the input asks for the other.
bool Engine(bool gdiplus) {
  static int loaded = -1;
  if (loaded == static_cast<int>(gdiplus)) return true;
  if (loaded >= 0) CTV_GEModule::Destroy();
  standin::RegisterGdiplus();
  standin::HideModule("GDIPLUS.DLL", !gdiplus);
  CTV_GEModule::Create();
  loaded = gdiplus;
  return CTV_GEModule::Get() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(Head)) return 0;
  Head h;
  std::memcpy(&h, data, sizeof(h));
  if (!Engine((h.choices & 128) == 0)) return 0;
  const size_t count = std::min((size - sizeof(h)) / 9, kMaxPoints);
  CTV_PathData path;
  if (!path.SetPointCount(static_cast<int32_t>(count))) return 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + sizeof(h) + i * 9;
    float x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 4, 4);
    path.SetPoint(static_cast<int32_t>(i), x, y, p[8] & 7);
  }
  CTV_GraphStateData state;
  state.m_LineCap = h.cap % 4;
  state.m_LineJoin = h.join % 4;
  state.m_LineWidth = h.width;
  state.m_MiterLimit = h.miter;
  state.m_DashPhase = h.phase;
  const int dash_count = h.dash_count % 9;
  if (dash_count) {
    state.m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(dash_count), sizeof(float), 0));
    if (state.m_DashArray) {
      state.m_DashCount = dash_count;
      std::memcpy(state.m_DashArray, h.dashes, sizeof(float) * static_cast<size_t>(dash_count));
    }
  }
  const CTV_Matrix matrix(h.matrix[0], h.matrix[1], h.matrix[2], h.matrix[3], h.matrix[4], h.matrix[5]);

  HDC dc;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  if (h.choices & 1) {
    standin::TestDevice printer;
    printer.width = printer.height = kSize;
    printer.answers = standin::PostScriptAnswers(0);
    dc = standin::CreateTestDC(printer);
  } else {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kSize, kSize);
    previous = SelectObject(dc, bitmap);
  }
  {
    CTV_WindowsDevice device(dc);
    CGdiDeviceDriver* driver = static_cast<CGdiDeviceDriver*>(device.GetDeviceDriver());
    if (driver) {
      driver->SaveState();
      if (h.choices & 2) driver->SetClip_PathFill(&path, &matrix, h.fill_mode);
      if (h.choices & 4) driver->SetClip_PathStroke(&path, &matrix, &state);
      driver->DrawPath(&path, (h.choices & 32) ? nullptr : &matrix, (h.choices & 64) ? nullptr : &state, h.fill,
                       h.stroke, h.fill_mode, 0, nullptr, 0);
      if (h.choices & 8) driver->DrawLine(h.line[0], h.line[1], h.line[2], h.line[3]);
      if (h.choices & 16) {
        const TV_RECT rect = {TVSYS_SaturateToInt(h.line[0]) % 100, TVSYS_SaturateToInt(h.line[1]) % 100,
                              TVSYS_SaturateToInt(h.line[2]) % 100, TVSYS_SaturateToInt(h.line[3]) % 100};
        driver->FillRect(&rect, h.fill, 0, nullptr, 0);
      }
      driver->RestoreState(false);
    }
  }
  if (bitmap) {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return 0;
}
