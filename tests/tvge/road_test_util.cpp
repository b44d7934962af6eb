/*
 * Draws a list of drawings on one road and reads each back as pixels. GdiPages gives each drawing
 * its own device context and engine driver. PostScriptJob renders all the drawings as pages of one
 * PostScript document. Pages picks between the two and runs the PostScript job through
 * Ghostscript. Every drawing runs between SaveState and RestoreState, with the optional `after`
 * drawing outside them. A page that cannot be read comes back white, so the result keeps one page
 * per drawing.
 */
#include "tvge/road_test_util.h"

#include <gtest/gtest.h>

#include <memory>

#include "tvge/gdi_test_util.h"
#include "tvge/ps_test_util.h"
#include "tvge/windows/tv_ps_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace roadtest {

const Road kRoads[5] = {Road::kDisplay, Road::kDisplayGdiplus, Road::kPrinter, Road::kPrinterGdiplus,
                        Road::kPostScript};

std::string RoadName(Road road) {
  switch (road) {
    case Road::kDisplay:
      return "GDI display";
    case Road::kDisplayGdiplus:
      return "GDI display with GDI+";
    case Road::kPrinter:
      return "GDI printer";
    case Road::kPrinterGdiplus:
      return "GDI printer with GDI+";
    // Any value other than the four GDI roads is named PostScript.
    default:
      return "PostScript";
  }
}

std::vector<Page> GdiPages(const std::vector<Draw>& draws, Road road, int width, int height, const Draw& after) {
  const bool printer = road == Road::kPrinter || road == Road::kPrinterGdiplus;
  const bool gdiplus = road == Road::kDisplayGdiplus || road == Road::kPrinterGdiplus;
  const std::string name = RoadName(road);
  tvgetest::ScopedEngine::Options options;
  options.gdiplus = gdiplus;
  tvgetest::ScopedEngine engine(options);
  EXPECT_EQ(engine.HasGdiplus(), gdiplus);
  const pstest::StandardFont font(4);
  EXPECT_NE(font.font(), nullptr);
  std::vector<Page> pages;
  for (const Draw& draw : draws) {
    std::unique_ptr<gditest::MemoryDC> memory;
    HDC hdc;
    // A printer DC is made for each page and deleted after its pixels are read; a display page is
    // a memory DC owned by `memory` and freed at the end of the iteration.
    if (printer) {
      hdc = standin::CreateTestDC(pstest::PrinterDevice(width, height, 0));
    } else {
      memory = std::make_unique<gditest::MemoryDC>(width, height, kPaper);
      hdc = memory->dc;
    }
    {
      CTV_WindowsDevice device(hdc);
      ITV_RenderDeviceDriver* driver = device.GetDeviceDriver();
      EXPECT_NE(driver, nullptr) << name;
      if (driver) {
        driver->SaveState();
        draw({driver, font.font()});
        driver->RestoreState(false);
        if (after) after({driver, font.font()});
      }
    }
    Page page;
    int w = 0, h = 0;
    const bool read = standin::ReadDCPixels(hdc, &w, &h, &page);
    if (printer) DeleteDC(hdc);
    EXPECT_TRUE(read && w == width && h == height) << name;
    // A failed or mis-sized read still yields a white page, so pages stays one per drawing.
    if (!read || w != width || h != height) page.assign(static_cast<size_t>(width) * height, kPaper);
    pages.push_back(std::move(page));
  }
  return pages;
}

std::string PostScriptJob(const std::vector<Draw>& draws, int width, int height, const Draw& after) {
  pstest::ScopedCodecEngine engine;
  const pstest::StandardFont font(4);
  EXPECT_NE(font.font(), nullptr);
  HDC hdc = standin::CreateTestDC(pstest::PrinterDevice(width, height, 3));
  {
    CPSDocumentSettings settings;
    // 72 matches the resolution Pages asks Ghostscript for, so one PostScript point is one pixel.
    settings.resolution = 72;
    CPSPrinterDriver driver;
    EXPECT_TRUE(driver.Init(hdc, 3, 0, &settings));
    driver.StartRendering();
    for (const Draw& draw : draws) {
      driver.StartPage();
      driver.SaveState();
      draw({&driver, font.font()});
      driver.RestoreState(false);
      if (after) after({&driver, font.font()});
      driver.EndPage();
    }
    driver.EndRendering();
  }
  // The job is taken from the DC before the DC is deleted.
  const std::string job = standin::PassthroughData(hdc);
  DeleteDC(hdc);
  return job;
}

std::vector<Page> Pages(Road road, const std::vector<Draw>& draws, int width, int height, const Draw& after,
                        int seconds, bool also_2400) {
  if (road != Road::kPostScript) return GdiPages(draws, road, width, height, after);
  // Pages start white, so any that Ghostscript does not return stay white.
  std::vector<Page> pages(draws.size(), Page(static_cast<size_t>(width) * height, kPaper));
  if (!pstest::HaveGhostscript()) {
    // Outside CI, a missing Ghostscript passes silently with white pages.
    if (tvtest::UnderCI()) ADD_FAILURE() << "Ghostscript (gs) is needed to run the PostScript jobs";
    return pages;
  }
  const std::string job = PostScriptJob(draws, width, height, after);
  std::vector<pstest::Image> images;
  std::string messages;
  EXPECT_TRUE(pstest::RunGhostscriptPagesAt(job, width, height, 72, seconds, &images, &messages)) << messages;
  EXPECT_EQ(images.size(), draws.size()) << "the job stopped early";
  for (size_t i = 0; i < images.size() && i < pages.size(); ++i) {
    EXPECT_TRUE(images[i].width == width && images[i].height == height);
    if (images[i].width == width && images[i].height == height) pages[i] = images[i].pixels;
  }
  if (also_2400) {
    // Only success is checked here; no images are kept.
    EXPECT_TRUE(pstest::RunGhostscriptPagesAt(job, width, height, 2400, seconds, nullptr, &messages))
        << "at 2400 pixels per inch: " << messages;
  }
  return pages;
}

}  // namespace roadtest
