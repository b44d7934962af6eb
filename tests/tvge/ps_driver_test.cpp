// The PostScript printer driver: the pass-through escapes that carry the job, what the driver reports, the clip it
// takes from the device context, the operations it refuses, document mode, and how the Windows device installs it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi_fixture.h"
#include "tvcrt/failing_heap.h"
#include "tvge/dib_test_util.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ps_test_util.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using pstest::Count;
using pstest::ExpectCleanJob;
using pstest::TestPrinter;

TEST(PSOutput, JobsGoOutInEscapesOfAtMost1024Bytes) {
  TestPrinter printer(100, 100);
  CPSOutput output(printer.dc());
  ASSERT_TRUE(output.Init());
  std::string text;
  for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
  output.OutputPS(text.data(), 2500);
  EXPECT_EQ(printer.EscapeCounts(), (std::vector<int>{1024, 1024, 452}));
  EXPECT_EQ(printer.Job(), text);
  // Each escape is a 16-bit count and the data, sent as PASSTHROUGH (19).
  const std::vector<standin::EscapeRecord> log = standin::EscapeLog(printer.dc());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].escape, 19);
  EXPECT_EQ(log[0].input.size(), 1026u);
  EXPECT_EQ(log[2].input.size(), 454u);
  // A negative length runs to the text's end; nothing is sent for an empty text.
  printer.Clear();
  output.OutputPS("abc", -1);
  output.OutputPS("", 0);
  output.OutputPS("xyz", 0);
  EXPECT_EQ(printer.EscapeCounts(), std::vector<int>{3});
  EXPECT_EQ(printer.Job(), "abc");
}

TEST(PSOutput, WithoutItsBufferOrWithAStreamNoEscapeIsSent) {
  TestPrinter printer(100, 100);
  CPSOutput unready(printer.dc());
  unready.OutputPS("abc", 3);
  EXPECT_TRUE(standin::EscapeLog(printer.dc()).empty());

  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  ASSERT_NE(stream, nullptr);
  ITV_FileStream* retained = stream->Retain();
  CPSOutput* to_stream = new CPSOutput(static_cast<ITV_StreamWrite*>(stream));
  ASSERT_NE(to_stream, nullptr);
  to_stream->OutputPS("%!PS\n", -1);
  to_stream->OutputPS("showpage\n", 9);
  to_stream->Release();
  ASSERT_EQ(retained->GetSize(), 14);
  uint8_t bytes[14];
  ASSERT_TRUE(retained->ReadBlock(bytes, 0, 14));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 14), "%!PS\nshowpage\n");
  retained->Release();
}

TEST(PSPrinterDriver, ReportsThePrinterItDrawsOn) {
  pstest::ScopedCodecEngine engine;
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.answers = standin::PostScriptAnswers(3);
  device.bitsPerPixel = 1;
  HDC hdc = standin::CreateTestDC(device);
  for (int cmyk : {0, 1}) {
    CPSPrinterDriver driver;
    ASSERT_TRUE(driver.Init(hdc, 3, cmyk));
    EXPECT_EQ(driver.GetDeviceCaps(1), 2);
    EXPECT_EQ(driver.GetDeviceCaps(2), 850);
    EXPECT_EQ(driver.GetDeviceCaps(3), 1100);
    EXPECT_EQ(driver.GetDeviceCaps(4), 1);
    EXPECT_EQ(driver.GetDeviceCaps(5), GetDeviceCaps(hdc, HORZSIZE));
    EXPECT_EQ(driver.GetDeviceCaps(6), GetDeviceCaps(hdc, VERTSIZE));
    EXPECT_EQ(driver.GetDeviceCaps(7), cmyk ? 514 : 2);
    EXPECT_EQ(driver.GetDeviceCaps(8), 0);
    EXPECT_TRUE(driver.IsPSPrintDriver());
    EXPECT_EQ(driver.GetDeviceContext(), static_cast<void*>(hdc));
    // Without a clip region the clip box is the page and nothing is written.
    TV_RECT box;
    ASSERT_TRUE(driver.GetClipBox(&box));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 850);
    EXPECT_EQ(box.bottom, 1100);
    EXPECT_EQ(standin::PassthroughData(hdc), "");
  }
  DeleteDC(hdc);
}

TEST(PSPrinterDriver, TheContextsClipRegionBecomesTheFirstClip) {
  pstest::ScopedCodecEngine engine;
  TestPrinter printer(200, 100);
  HRGN region = CreateRectRgn(10, 10, 30, 20);
  HRGN second = CreateRectRgn(50, 40, 60, 90);
  HRGN third = CreateRectRgn(100, 92, 120, 98);
  CombineRgn(region, region, second, RGN_OR);
  CombineRgn(region, region, third, RGN_OR);
  ASSERT_EQ(SelectClipRgn(printer.dc(), region), COMPLEXREGION);
  CPSPrinterDriver driver;
  ASSERT_TRUE(driver.Init(printer.dc(), 3, 0));
  const std::string job = printer.Job();
  const std::string prolog = kTVPSProlog;
  ASSERT_EQ(job.compare(0, prolog.size(), prolog), 0);
  // One path of three closed rectangles (fifteen points), clipped with the winding rule.
  const std::string clip = job.substr(prolog.size());
  EXPECT_EQ(Count(clip, " m "), 3);
  EXPECT_EQ(Count(clip, " l "), 12);
  EXPECT_EQ(Count(clip, " l h "), 3);
  EXPECT_EQ(clip.substr(clip.size() - 4), "W n\n");
  EXPECT_NE(clip.find("10 20 m 10 10 l 30 10 l 30 20 l 10 20 l h "), std::string::npos) << clip;
  TV_RECT box;
  ASSERT_TRUE(driver.GetClipBox(&box));
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 120);
  EXPECT_EQ(box.bottom, 98);
  // The clip holds on the page: a fill of the whole page shows only inside the rectangles.
  CTV_PathData page;
  page.AppendRect(0, 0, 200, 100);
  driver.StartRendering();
  driver.StartPage();
  ASSERT_TRUE(driver.DrawPath(&page, nullptr, nullptr, 0xFF0000FF, 0, 2, 0, nullptr, 0));
  driver.EndPage();
  driver.EndRendering();
  DeleteObject(region);
  DeleteObject(second);
  DeleteObject(third);
  pstest::Image image;
  std::string messages;
  if (!pstest::HaveGhostscript()) return ExpectCleanJob(printer.Job(), 200, 100);
  ASSERT_TRUE(pstest::RunGhostscript(printer.Job(), 200, 100, &image, &messages)) << messages;
  EXPECT_EQ(image.At(20, 15), 0x0000FFu);
  EXPECT_EQ(image.At(55, 60), 0x0000FFu);
  EXPECT_EQ(image.At(110, 95), 0x0000FFu);
  EXPECT_EQ(image.At(40, 15), 0xFFFFFFu);
  EXPECT_EQ(image.At(150, 60), 0xFFFFFFu);
}

TEST(PSPrinterDriver, RegionDataAreReadNoFurtherThanTheirSize) {
  // A header that counts a thousand rectangles in data that hold two.
  std::vector<uint8_t> bytes(sizeof(RGNDATAHEADER) + 2 * sizeof(RECT) + 3, 0);
  RGNDATAHEADER header = {};
  header.dwSize = sizeof(RGNDATAHEADER);
  header.iType = RDH_RECTANGLES;
  header.nCount = 1000;
  std::memcpy(bytes.data(), &header, sizeof(header));
  const int32_t rects[8] = {1, 2, 3, 4, 10, 20, 30, 40};
  std::memcpy(bytes.data() + sizeof(header), rects, sizeof(rects));
  const RGNDATA* data = reinterpret_cast<const RGNDATA*>(bytes.data());
  CTV_PathData path;
  TV_AppendRegionRects(data, static_cast<uint32_t>(bytes.size()), &path);
  ASSERT_EQ(path.GetPointCount(), 10);
  // Each rectangle from its left bottom corner, closed.
  EXPECT_EQ(path.GetPointX(0), 1);
  EXPECT_EQ(path.GetPointY(0), 4);
  EXPECT_EQ(path.GetPointX(7), 30);
  EXPECT_EQ(path.GetPointY(7), 20);
  EXPECT_EQ(path.GetFlag(9), TVPATH_LINE | TVPATH_CLOSE);
  // Data shorter than the header give nothing.
  CTV_PathData none;
  TV_AppendRegionRects(data, sizeof(RGNDATAHEADER) - 1, &none);
  TV_AppendRegionRects(nullptr, 100, &none);
  EXPECT_EQ(none.GetPointCount(), 0);
}

TEST(PSPrinterDriver, RefusesBlendsAndTransparentBitmaps) {
  pstest::ScopedCodecEngine engine;
  TestPrinter printer(100, 100);
  CPSPrinterDriver driver;
  ASSERT_TRUE(driver.Init(printer.dc(), 3, 0));
  driver.StartRendering();
  printer.Clear();
  tvgetest::BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  ASSERT_TRUE(bitmap);
  CTV_PathData path;
  path.AppendRect(0, 0, 10, 10);
  const CTV_Matrix unit(4, 0, 0, 4, 0, 0);
  void* handle = &driver;
  const TV_RECT src = {0, 0, 4, 4};
  EXPECT_FALSE(driver.StartDIBits(bitmap.get(), 254, 0, &unit, 0, handle, 0, nullptr, 0));
  EXPECT_FALSE(driver.StartDIBits(bitmap.get(), 255, 0, &unit, 0, handle, 0, nullptr, 1));
  EXPECT_FALSE(driver.SetDIBits(bitmap.get(), 0, &src, 0, 0, 3, 0, nullptr));
  EXPECT_FALSE(driver.StretchDIBits(bitmap.get(), 0, 0, 0, 8, 8, &src, 0, 0, nullptr, 2));
  EXPECT_FALSE(driver.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr, 1));
  EXPECT_FALSE(driver.FillRect(&src, 0xFF000000, 0, nullptr, 0));
  EXPECT_FALSE(driver.DrawCosmeticLine(0, 0, 5, 5, 0xFF000000, 0, nullptr, 0));
  EXPECT_FALSE(driver.GetDIBits(bitmap.get(), 0, 0, nullptr, nullptr));
  EXPECT_EQ(printer.Job(), "");
  // An opaque bitmap through a matrix is drawn in one call: nothing is left to continue.
  EXPECT_TRUE(driver.StartDIBits(bitmap.get(), 255, 0, &unit, 0, handle, 0, nullptr, 0));
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(printer.Job().find("[4 0 0 4 0 0]cm 4 4 8["), std::string::npos);
}

TEST(PSPrinterDriver, APageIsFramedBySavedStates) {
  pstest::ScopedCodecEngine engine;
  TestPrinter printer(100, 100);
  CPSPrinterDriver driver;
  ASSERT_TRUE(driver.Init(printer.dc(), 3, 0));
  ASSERT_TRUE(driver.StartRendering());
  driver.StartPage();
  CTV_PathData path;
  path.AppendRect(10, 10, 50, 50);
  CTV_GraphStateData state;
  state.m_LineWidth = 3;
  ASSERT_TRUE(driver.DrawPath(&path, nullptr, &state, 0xFFFFFF00, 0xFF000000, 1, 0, nullptr, 0));
  ASSERT_TRUE(driver.SetClip_PathStroke(&path, nullptr, &state));
  driver.EndPage();
  driver.EndRendering();
  const std::string job = printer.Job();
  EXPECT_EQ(job.compare(0, 648, kTVPSProlog), 0);
  EXPECT_EQ(job.substr(648, 2), "q\n");
  EXPECT_EQ(job.substr(job.size() - 11), "Q\n\nrestore\n");
  ExpectCleanJob(job, 100, 100);
}

TEST(PSPrinterDriver, DocumentModeWritesAWholeDocument) {
  pstest::ScopedCodecEngine engine;
  // A Letter page at 100 pixels per inch (850 x 1100 pixels, 612 x 792 points) with margins of 25 pixels: the
  // device is the printable area within them.
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = 800;
  device.height = 1050;
  device.answers = standin::PostScriptAnswers(2);
  HDC hdc = standin::CreateTestDC(device);
  // The context's clip region belongs to a printer driver's own job, not to a document.
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  SelectClipRgn(hdc, region);
  CPSDocumentSettings settings;
  settings.resolution = 100;
  settings.marginLeft = settings.marginTop = settings.marginRight = settings.marginBottom = 25;
  {
    CPSPrinterDriver refused;
    CPSDocumentSettings no_resolution;
    EXPECT_FALSE(refused.Init(hdc, 2, 0, &no_resolution));
  }
  CPSPrinterDriver driver;
  ASSERT_TRUE(driver.Init(hdc, 2, 0, &settings));
  EXPECT_EQ(standin::PassthroughData(hdc), "");
  ASSERT_TRUE(driver.StartRendering());
  CTV_PathData square;
  square.AppendRect(100, 100, 200, 200);  // device pixels: 72 to 144 points from the top left
  for (int page = 0; page < 2; ++page) {
    driver.StartPage();
    ASSERT_TRUE(driver.DrawPath(&square, nullptr, nullptr, page ? 0xFF0000FF : 0xFFFF0000, 0, 2, 0, nullptr, 0));
    driver.EndPage();
  }
  driver.EndRendering();
  DeleteObject(region);
  const std::string job = standin::PassthroughData(hdc);
  DeleteDC(hdc);
  EXPECT_EQ(job.compare(0, 15, "%!PS-Adobe-3.0\n"), 0);
  EXPECT_NE(job.find("%%PageBoundingBox: 18 18 594 774\n"), std::string::npos);
  EXPECT_NE(job.find("<< /PageSize [612 792] /Orientation 0 >> setpagedevice\n"), std::string::npos);
  EXPECT_NE(job.find("/mysetup [ 72 100 div 0 0 -72 100 div 18 774 ] def\n"), std::string::npos);
  EXPECT_NE(job.find("%%Page: 1 1\n"), std::string::npos);
  EXPECT_NE(job.find("%%Page: 2 2\n"), std::string::npos);
  // The trailer restores the setup's save and the prolog's.
  const std::string end = "%%PageTrailer\n\n%%Trailer\nrestore\n\nrestore\n%%Pages: 2\n%%EOF\n";
  EXPECT_EQ(job.substr(job.size() - end.size()), end);
  EXPECT_EQ(Count(job, "W n"), 0);
  EXPECT_EQ(Count(job, "showpage"), 2);
  pstest::Image image;
  std::string messages;
  if (!pstest::HaveGhostscript()) return ExpectCleanJob(job, 612, 792);
  // The first page: red where the square lies, from the printable area's corner (18 points in) at 0.72 points a
  // pixel, so from 90 to 162 points.
  ASSERT_TRUE(pstest::RunGhostscript(job, 612, 792, &image, &messages)) << messages;
  EXPECT_EQ(image.At(92, 92), 0xFF0000u);
  EXPECT_EQ(image.At(160, 160), 0xFF0000u);
  EXPECT_EQ(image.At(88, 100), 0xFFFFFFu);
  EXPECT_EQ(image.At(100, 164), 0xFFFFFFu);
}

// Settings a document cannot print with are refused when the driver is made, as a missing resolution is: without
// a device context nothing would be sent, and an interpreter refuses a page of no size, of a negative size or of
// miles a side, so that the job would print nothing while every call answered true. Pages at the limits print.
TEST(PSPrinterDriver, ImpossiblePagesAreRefused) {
  pstest::ScopedCodecEngine engine;
  struct Case {
    const char* name;
    int width, height;  // the device's pixels
    bool context;
    CPSDocumentSettings settings;
    bool document;
    bool taken;
  };
  auto margins = [](int left, int top, int right, int bottom, int resolution = 72) {
    CPSDocumentSettings s;
    s.resolution = resolution;
    s.marginLeft = left;
    s.marginTop = top;
    s.marginRight = right;
    s.marginBottom = bottom;
    return s;
  };
  const Case cases[] = {
      {"no device context", 100, 100, false, {}, false, false},
      {"no device context, a document", 100, 100, false, margins(0, 0, 0, 0), true, false},
      {"a device of 0 x 0 pixels", 0, 0, true, {}, false, false},
      {"a document on a device of 0 x 0 pixels", 0, 0, true, margins(0, 0, 0, 0), true, false},
      {"margins of INT_MAX", 100, 100, true, margins(INT_MAX, INT_MAX, INT_MAX, INT_MAX), true, false},
      {"a right margin of INT_MAX", 100, 100, true, margins(0, 0, INT_MAX, 0), true, false},
      {"margins of INT_MIN", 100, 100, true, margins(INT_MIN, INT_MIN, INT_MIN, INT_MIN), true, false},
      {"a large negative top margin", 100, 100, true, margins(0, -1000000, 0, 0), true, false},
      {"a negative margin", 100, 100, true, margins(-1, 0, 0, 0), true, false},
      {"a page 201 inches wide", 14472 - 72, 100, true, margins(36, 0, 36, 0), true, false},
      {"a page of less than a point", 100, 100, true, margins(0, 0, 0, 0, INT_MAX), true, false},
      {"a page 200 inches wide", 14400 - 72, 100, true, margins(36, 0, 36, 0), true, true},
      {"a page of a point", 1, 1, true, margins(0, 0, 0, 0), true, true},
      {"no margins", 100, 100, true, margins(0, 0, 0, 0), true, true},
  };
  for (const Case& c : cases) {
    standin::TestDevice device;
    device.kind = standin::DeviceKind::RasterPrinter;
    device.width = c.width;
    device.height = c.height;
    device.dpiX = device.dpiY = 72;
    device.answers = standin::PostScriptAnswers(3);
    HDC hdc = c.context ? standin::CreateTestDC(device) : nullptr;
    std::string job;
    {
      CPSPrinterDriver driver;
      EXPECT_EQ(driver.Init(hdc, 3, 0, c.document ? &c.settings : nullptr), c.taken) << c.name;
      if (c.taken) {
        ASSERT_TRUE(driver.StartRendering()) << c.name;
        driver.StartPage();
        CTV_PathData dot;
        dot.AppendRect(0, 1, 1, 0);
        EXPECT_TRUE(driver.DrawPath(&dot, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr, 0)) << c.name;
        driver.EndPage();
        driver.EndRendering();
        job = standin::PassthroughData(hdc);
      }
    }
    if (hdc) DeleteDC(hdc);
    if (!c.taken) continue;
    ASSERT_NE(job, "") << c.name;
    // The whole job runs: a document on the media it asks for.
    if (!pstest::HaveGhostscript()) {
      ExpectCleanJob(job);
      continue;
    }
    std::string messages;
    EXPECT_TRUE(pstest::RunGhostscriptPagesAt(job, 0, 0, 72, 60, nullptr, &messages)) << c.name << ": " << messages;
  }
}

// A PostScript printer of level 3 unless asked; made out of line, as the other device tests make theirs.
__attribute__((noinline)) standin::TestDevice PSPrinter(int level) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = 200;
  device.height = 100;
  device.answers = standin::PostScriptAnswers(level);
  return device;
}

TEST(PSPrinterDriver, TheWindowsDeviceInstallsItForPostScriptPrinters) {
  pstest::ScopedCodecEngine engine;
  tvgetest::BitmapPtr gray = tvgetest::MakeBitmap(64, 32, TVDIB_8bppRgb);
  ASSERT_TRUE(gray);
  gray->Clear(0xFF808080);
  for (int level : {2, 3}) {
    HDC hdc = standin::CreateTestDC(PSPrinter(level));
    CTV_WindowsDevice device(hdc);
    ASSERT_NE(device.GetDeviceDriver(), nullptr);
    EXPECT_TRUE(device.GetDeviceDriver()->IsPSPrintDriver());
    EXPECT_EQ(device.GetDeviceClass(), TVDC_PRINTER);
    EXPECT_EQ(device.GetWidth(), 200);
    // The probed level chooses the compression.
    ASSERT_TRUE(device.StretchDIBits(gray.get(), 0, 0, 64, 32));
    const std::string job = standin::PassthroughData(hdc);
    EXPECT_NE(job.find(level == 3 ? "/FlateDecode filter " : "/RunLengthDecode filter "), std::string::npos) << level;
    ExpectCleanJob(job, 200, 100);
    DeleteDC(hdc);
  }
  // Forced PostScript on any context, at the level given.
  gditest::MemoryDC memory(8, 8, 0);
  CTV_WindowsDevice forced(memory.dc, 1, 1, 3);
  EXPECT_EQ(forced.IsForcePS(), 1);
  ASSERT_NE(forced.GetDeviceDriver(), nullptr);
  EXPECT_TRUE(forced.GetDeviceDriver()->IsPSPrintDriver());
  EXPECT_EQ(forced.GetRenderCaps(), 0x202u);
}

TEST(PSPrinterDriver, ADriverWhoseOutputCannotBeMadeIsNotInstalled) {
  pstest::ScopedCodecEngine engine;
  tvgetest::BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  ASSERT_TRUE(bitmap);
  for (bool forced : {false, true}) {
    HDC hdc = standin::CreateTestDC(PSPrinter(3));
    // Allow more and more allocations: every device made before the driver is whole has no driver at all.
    int failures = 0;
    for (int successes = 0; successes < 64; ++successes) {
      standin::ClearEscapeLog(hdc);
      std::optional<CTV_WindowsDevice> device;
      {
        tvtest::ScopedFailingHeap heap(successes);
        if (forced)
          device.emplace(hdc, 0, 1, 3);
        else
          device.emplace(hdc);
      }
      if (!device->GetDeviceDriver()) {
        ++failures;
        EXPECT_FALSE(device->StretchDIBits(bitmap.get(), 0, 0, 4, 4));
        EXPECT_EQ(standin::PassthroughData(hdc), "");
        continue;
      }
      // The first device that has a driver draws.
      EXPECT_TRUE(device->StretchDIBits(bitmap.get(), 0, 0, 4, 4));
      EXPECT_NE(standin::PassthroughData(hdc).find("colorimage"), std::string::npos);
      break;
    }
    // The driver, its output and the output's escape buffer: three allocations, each of which can fail.
    EXPECT_GE(failures, 3) << forced;
    DeleteDC(hdc);
  }
}

}  // namespace
