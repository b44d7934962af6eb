// Random figures against their plain twins, the input choosing the road, the twin and every number of the figure:
// a figure drawn through a far point, under a scale from 1e-7 to 1e7, with a subpath that is not a number, turned,
// or sheared must look like its twin (through near points, the plain figure, the figure alone, the figure under
// the turn or shear alone) on the GDI display and printer drivers, each with GDI+ loaded and without it, and on the
// PostScript driver, whose job Ghostscript runs; a figure whose picture differs stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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
#include "tvge/ghostscript_pages.h"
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

// The figure and its twin, each on a page of its own, written by the PostScript driver into a printer's job, and
// the job run by Ghostscript; false when it could not be run (no Ghostscript, or an interpreter's error, which
// is the driver's fault: the run stops).
bool PostScriptPages(const twin::Figure& figure, const twin::Figure& twin_figure, CTV_Font* font,
                     std::vector<std::vector<uint32_t>>* pages) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = device.height = kSize;
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(3);
  HDC hdc = standin::CreateTestDC(device);
  {
    CPSDocumentSettings settings;
    settings.resolution = 72;
    CPSPrinterDriver driver;
    if (driver.Init(hdc, 3, 0, &settings)) {
      driver.StartRendering();
      for (const twin::Figure* f : {&figure, &twin_figure}) {
        driver.StartPage();
        driver.SaveState();
        twin::DrawFigure(&driver, font, *f, kSize, kSize);
        driver.RestoreState(false);
        driver.EndPage();
      }
      driver.EndRendering();
    }
  }
  const std::string job = standin::PassthroughData(hdc);
  DeleteDC(hdc);
  if (!pstest::HaveGhostscript()) return false;
  std::vector<pstest::Image> images;
  std::string messages;
  if (!pstest::RunGhostscriptPagesAt(job, kSize, kSize, 72, 60, &images, &messages) || images.size() != 2) {
    std::fprintf(stderr, "the PostScript job did not run: %s\n", messages.c_str());
    std::abort();
  }
  pages->clear();
  for (const pstest::Image& image : images) {
    if (image.width != kSize || image.height != kSize) std::abort();
    pages->push_back(image.pixels);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int road = data[0] % 5;
  const int kind = data[1] % 6;
  twin::ByteSource source(data + 2, size - 2);
  const twin::Figure plain = twin::RandomFigure(source, kSize, kSize);
  twin::Figure figure, twin_figure;
  switch (kind) {
    case 0:
      if (!twin::FarTwins(plain, source, kSize, kSize, &figure, &twin_figure)) return 0;
      break;
    case 1:
      figure = twin::Scaled(plain, source.LogUniform(1e-7, 1e7), source.Int(-100, 100), source.Int(-100, 100));
      twin_figure = plain;
      break;
    case 2:
      figure = twin::WithBadSubpath(plain, source);
      twin_figure = plain;
      break;
    case 3:
      // Turned and scaled: the plain figure.
      twin_figure = twin::WithoutText(plain);
      figure = twin::Transformed(twin_figure, twin::RandomTurn(source, 0));
      break;
    case 4: {
      // Turned and sheared, under a scale from 1e-7 to 1e7: the figure under the turn and shear alone.
      twin_figure = twin::Transformed(plain, twin::RandomTurn(source, 1));
      figure = twin::Scaled(twin_figure, source.LogUniform(1e-7, 1e7), source.Int(-100, 100), source.Int(-100, 100));
      break;
    }
    default: {
      // Turned and sheared, through a far point: through near points under the same matrix.
      const twin::Figure solid = twin::Solid(plain);
      twin::Figure far, near;
      if (!twin::FarTwins(solid, source, kSize, kSize, &far, &near)) return 0;
      const CTV_Matrix matrix = twin::RandomTurn(source, 1);
      figure = twin::Transformed(far, matrix);
      twin_figure = twin::Transformed(near, matrix);
      break;
    }
  }
  Engine& engine = TheEngine();
  if (!engine.Use(road == 1 || road == 3)) return 0;
  std::vector<std::vector<uint32_t>> pages;
  if (road == 4) {
    if (!PostScriptPages(figure, twin_figure, engine.font, &pages)) return 0;
  } else {
    const bool printer = road >= 2;
    pages.push_back(Draw(figure, printer, engine.font));
    pages.push_back(Draw(twin_figure, printer, engine.font));
  }
  // A dashed stroke led in from a far point on a road of whole pixels (GDI draws the dashed pens of the display
  // without GDI+ and of the printer either way): its dash ends may each move by a pixel (see twin::Compare), judged
  // within a pixel of where the pens run.
  std::vector<uint32_t> pens;
  const bool whole_pixels = road == 0 || road == 2 || road == 3;
  if (kind == 0 && whole_pixels) {
    const twin::Figure dashed = twin::Pens(twin_figure, true);
    if (!dashed.shapes.empty()) pens = Draw(dashed, road >= 2, nullptr);
  }
  // On the roads that cairo rasterises aliased, a figure cut in two at a far point may keep a gap of a pixel between
  // its stretches that its twin of one figure fills, where its pens run (see twin::Compare).
  std::vector<uint32_t> gap_pens;
  if ((kind == 0 || kind == 5) && road != 4) {
    const twin::Figure stroked = twin::Pens(twin_figure, false);
    if (!stroked.shapes.empty()) gap_pens = Draw(stroked, road >= 2, nullptr);
  }
  const twin::Comparison c = twin::Compare(pages[0], pages[1], kSize, kSize, pens.empty() ? nullptr : &pens, kPaper,
                                           gap_pens.empty() ? nullptr : &gap_pens);
  // GDI draws on whole pixels (and draws a printer's solid paths with GDI+ loaded too): where float numbers put a
  // point a hair either side of a half, the point, and an edge of a glyph with it, moves by a pixel, and the
  // fuzzer finds such figures.
  if (!c.Alike(road == 1 ? 5 : 10)) {
    std::fprintf(stderr, "road %d, twin %d: %s\n%s", road, kind, c.Describe().c_str(), twin::Describe(figure).c_str());
    std::abort();
  }
  return 0;
}
