// Random figures against their plain twins, the input choosing the road, the twin and every number of the figure:
// a figure drawn through a far point, under a scale from 1e-7 to 1e7, or with a subpath that is not a number must
// look like its twin (through near points, the plain figure, the figure alone) on the GDI display and printer
// drivers, each with GDI+ loaded and without it; a figure whose picture differs stops the run. On the PostScript
// driver the job is written, and the dashes a stroke hands the interpreter stay bounded by the stage.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gdi_fixture.h"
#include "standin/gdi.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "standin/printer.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/path_twin.h"
#include "tvge/windows/tv_ps_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

constexpr int kSize = 64;
constexpr uint32_t kPaper = 0xFFFFFF;

// The engine with GDI+ loaded or without it, made again when the input asks for the other, and a standard font.
struct Engine {
  int gdiplus = -1;
  CTV_Font* font = nullptr;
  ITV_MemoryStream* file = nullptr;

  bool Use(bool with_gdiplus) {
    if (gdiplus == static_cast<int>(with_gdiplus)) return true;
    Drop();
    standin::RegisterGdiplus();
    standin::HideModule("GDIPLUS.DLL", !with_gdiplus);
    CTV_GEModule::Create();
    gdiplus = with_gdiplus;
    if (!CTV_GEModule::Get()) return false;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, 4)) {
      file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
      font = new CTV_Font;
      if (font && file && !font->LoadFile(file)) {
        delete font;
        font = nullptr;
      }
    }
    return true;
  }
  void Drop() {
    delete font;
    font = nullptr;
    if (file) file->Release();
    file = nullptr;
    if (gdiplus >= 0) CTV_GEModule::Destroy();
  }
};

Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

// The figure on a fresh page of the GDI display or printer driver; its pixels (0x00RRGGBB).
std::vector<uint32_t> Draw(const twin::Figure& figure, bool printer, CTV_Font* font) {
  std::unique_ptr<gditest::MemoryDC> memory;
  HDC hdc;
  if (printer) {
    standin::TestDevice device;
    device.kind = standin::DeviceKind::RasterPrinter;
    device.width = device.height = kSize;
    device.dpiX = device.dpiY = 72;
    device.answers = standin::PostScriptAnswers(0);
    hdc = standin::CreateTestDC(device);
  } else {
    memory.reset(new gditest::MemoryDC(kSize, kSize, kPaper));
    hdc = memory->dc;
  }
  {
    CTV_WindowsDevice device(hdc);
    if (ITV_RenderDeviceDriver* driver = device.GetDeviceDriver()) twin::DrawFigure(driver, font, figure, kSize, kSize);
  }
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!standin::ReadDCPixels(hdc, &width, &height, &pixels) || width != kSize || height != kSize)
    pixels.assign(static_cast<size_t>(kSize) * kSize, kPaper);
  if (printer) DeleteDC(hdc);
  return pixels;
}

// The figure written by the PostScript driver into a printer's job.
void Write(const twin::Figure& figure, CTV_Font* font) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = device.height = kSize;
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(3);
  HDC hdc = standin::CreateTestDC(device);
  {
    CPSPrinterDriver driver;
    if (driver.Init(hdc, 3, 0)) {
      driver.StartRendering();
      twin::DrawFigure(&driver, font, figure, kSize, kSize);
      driver.EndRendering();
    }
  }
  DeleteDC(hdc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int road = data[0] % 5;
  const int kind = data[1] % 3;
  twin::ByteSource source(data + 2, size - 2);
  const twin::Figure plain = twin::RandomFigure(source, kSize, kSize);
  twin::Figure figure, twin_figure;
  if (kind == 0) {
    if (!twin::FarTwins(plain, source, kSize, kSize, &figure, &twin_figure)) return 0;
  } else if (kind == 1) {
    figure = twin::Scaled(plain, source.LogUniform(1e-7, 1e7), source.Int(-100, 100), source.Int(-100, 100));
    twin_figure = plain;
  } else {
    figure = twin::WithBadSubpath(plain, source);
    twin_figure = plain;
  }
  Engine& engine = TheEngine();
  if (!engine.Use(road == 1 || road == 3)) return 0;
  if (road == 4) {
    Write(figure, engine.font);
    return 0;
  }
  const bool printer = road >= 2;
  const twin::Comparison c =
      twin::Compare(Draw(figure, printer, engine.font), Draw(twin_figure, printer, engine.font), kSize, kSize);
  // GDI draws on whole pixels (and draws a printer's solid paths with GDI+ loaded too): where float numbers put a
  // point a hair either side of a half, the point, and an edge of a glyph with it, moves by a pixel, and the
  // fuzzer finds such figures.
  if (!c.Alike(road == 1 ? 5 : 10)) {
    std::fprintf(stderr, "road %d, twin %d: %s\n%s", road, kind, c.Describe().c_str(), twin::Describe(figure).c_str());
    std::abort();
  }
  return 0;
}
