// The Windows device and the GDI display driver: which driver a device context gets, what it reports, and the
// roads a bitmap takes onto a memory device context (GDI, GDI+, or the engine's own stretch, read-back and
// composite), checked by their calls and by the pixels they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tvcrt/failing_heap.h"
#include "tvge/gdi_test_util.h"
#include "tvge/icc_stand_in.h"
#include "tvge/ge/tv_dib_holder.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using gditest::MemoryDC;
using tvgetest::BitmapPtr;
using tvgetest::Road;
using tvgetest::RoadTaken;
using tvgetest::ScopedEngine;

// A 24-bit bitmap whose pixel (x, y) is 0x00RRGGBB = x * 0x10 << 16 | y * 0x10 << 8 | 0x80.
BitmapPtr MakeOpaque(int width, int height) {
  // MakeBitmap can give back an empty pointer, which callers test with ASSERT_TRUE, so it is
  // returned unfilled. Each channel fits its byte only while the width and height are at most 16,
  // since x * 0x10 reaches 0x100 at x = 16.
  BitmapPtr bitmap = tvgetest::MakeBitmap(width, height, TVDIB_Rgb);
  if (!bitmap) return bitmap;
  // Worked example: pixel (3, 2) is 0x30 << 16 | 0x20 << 8 | 0x80 = 0x302080. Rows and columns
  // therefore differ in red and green, so a misplaced pixel shows up in the checks below.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      tvgetest::SetPixel(*bitmap, x, y, uint32_t(x * 0x10) << 16 | (y * 0x10) << 8 | 0x80);
  return bitmap;
}

// A test device of the kind. Made out of line: g++ mistakes the inlined copy of the printer answers' map for a
// read of uninitialised memory.
__attribute__((noinline)) standin::TestDevice MakeDevice(standin::DeviceKind kind) {
  // Only the kind is set here. Callers fill in the answers, the reference technology and the other
  // fields afterwards, on the copy this returns.
  standin::TestDevice device;
  device.kind = kind;
  return device;
}

TEST(WindowsDevice, ContextsGetTheDriverOfTheirKind) {
  ScopedEngine engine;
  struct Case {
    standin::DeviceKind kind;
    int referenceTechnology;
    int deviceClass;
  } cases[] = {
      {standin::DeviceKind::Display, DT_RASDISPLAY, TVDC_DISPLAY},
      {standin::DeviceKind::Metafile, DT_RASDISPLAY, TVDC_DISPLAY},
      {standin::DeviceKind::EnhancedMetafile, DT_RASDISPLAY, TVDC_PRINTER},
      {standin::DeviceKind::Plotter, DT_RASDISPLAY, TVDC_PRINTER},
      {standin::DeviceKind::RasterPrinter, DT_RASDISPLAY, TVDC_PRINTER},
  };
  for (const Case& c : cases) {
    // Every kind gets the same display reference technology and PostScript answers of level 0. The
    // table therefore shows the class chosen by kind alone: display and plain metafile contexts
    // get the display class, and the other three get the printer class.
    standin::TestDevice device = MakeDevice(c.kind);
    device.referenceTechnology = c.referenceTechnology;
    device.answers = standin::PostScriptAnswers(0);
    HDC hdc = standin::CreateTestDC(device);
    ASSERT_NE(hdc, nullptr);
    // CreateDriver hands the caller a new driver. The loop deletes it before deleting the DC it
    // wraps.
    ITV_RenderDeviceDriver* driver = CTV_WindowsDevice::CreateDriver(hdc, 0);
    // Printers, plotters and enhanced metafiles that take no PostScript get the GDI printer driver.
    ASSERT_NE(driver, nullptr) << static_cast<int>(c.kind);
    EXPECT_EQ(driver->GetDeviceCaps(TVDC_DEVICE_CLASS), c.deviceClass) << static_cast<int>(c.kind);
    // The driver keeps the very HDC it was made for.
    EXPECT_EQ(driver->GetDeviceContext(), static_cast<void*>(hdc));
    delete driver;
    DeleteDC(hdc);
  }
  // A CTV_WindowsDevice built on a memory DC makes its own driver, and here it reports the display
  // class.
  MemoryDC memory(8, 8, 0);
  CTV_WindowsDevice device(memory.dc);
  ASSERT_NE(device.GetDeviceDriver(), nullptr);
  EXPECT_EQ(device.GetDeviceClass(), TVDC_DISPLAY);
}

TEST(WindowsDevice, PrintersAreProbedForTheirPostScriptLevel) {
  struct Case {
    const char* name;
    std::vector<int> supported;
    int featureResult;
    int level;
    int identifyResult;
    int expected;
  } cases[] = {
      {"feature query answers 3", {GET_PS_FEATURESETTING}, 1, 3, 1, 3},
      {"feature query answers 0", {GET_PS_FEATURESETTING}, 1, 0, 1, 2},
      {"feature query answers -1", {GET_PS_FEATURESETTING}, 1, -1, 1, 2},
      {"no escape at all", {}, 1, 3, 1, 0},
      {"PostScript data only", {POSTSCRIPT_DATA}, 1, 3, 1, 2},
      {"identify refused", {POSTSCRIPT_IDENTIFY, GET_PS_FEATURESETTING}, 0, 3, 0, 2},
      {"identify, then the feature query", {POSTSCRIPT_IDENTIFY, GET_PS_FEATURESETTING}, 0, 3, 1, 2},
      {"identify without the feature query", {POSTSCRIPT_IDENTIFY}, 1, 3, 1, 2},
  };
  // Each case sets which escapes the printer claims, the results of the feature and identify
  // escapes, and the level the feature query reports. In this table a feature answer of 3 is taken
  // as it is, a printer with no escape at all gets 0, and every other case that claims some
  // PostScript escape gets 2. That includes answers of 0 and -1.
  for (const Case& c : cases) {
    standin::TestDevice device = MakeDevice(standin::DeviceKind::RasterPrinter);
    device.answers.supported = c.supported;
    device.answers.featureResult = c.featureResult;
    device.answers.features = {{FEATURESETTING_PSLEVEL, c.level}};
    device.answers.identifyResult = c.identifyResult;
    HDC hdc = standin::CreateTestDC(device);
    ASSERT_NE(hdc, nullptr);
    EXPECT_EQ(CTV_WindowsDevice::GetPostScriptLevel(hdc), c.expected) << c.name;
    DeleteDC(hdc);
  }
  // Anything but a raster printer is no PostScript printer.
  standin::TestDevice device = MakeDevice(standin::DeviceKind::Plotter);
  // One device is reused with level-3 answers, and only its kind changes. Both the plotter and the
  // display still report 0.
  device.answers = standin::PostScriptAnswers(3);
  for (standin::DeviceKind kind : {standin::DeviceKind::Plotter, standin::DeviceKind::Display}) {
    device.kind = kind;
    HDC hdc = standin::CreateTestDC(device);
    EXPECT_EQ(CTV_WindowsDevice::GetPostScriptLevel(hdc), 0);
    DeleteDC(hdc);
  }
}

TEST(WindowsDevice, AMemoryContextReportsItsSelectedBitmap) {
  ScopedEngine engine;
  MemoryDC memory(37, 23, 0);  // a top-down DIB section
  CTV_WindowsDevice device(memory.dc);
  EXPECT_EQ(device.GetWidth(), 37);
  EXPECT_EQ(device.GetHeight(), 23);
  // The bit depth is that of the selected 32-bit DIB section.
  EXPECT_EQ(device.GetBPP(), 32);
  EXPECT_EQ(device.GetRenderCaps(), 0x33u);  // reads back, draws bitmaps, and GDI+ is there
  // With no clip set, the clip box is the whole 37 x 23 bitmap.
  const TV_RECT box = device.GetClipBox();
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 37);
  EXPECT_EQ(box.bottom, 23);
  // The bitmap selected before is selected again.
  EXPECT_EQ(GetCurrentObject(memory.dc, OBJ_BITMAP), static_cast<HGDIOBJ>(memory.bitmap));

  HDC screen = standin::CreateDisplayDC();
  CTV_WindowsDevice display(screen);
  // A display DC reports the screen size from the system settings, since no bitmap is selected
  // into it.
  const standin::SystemSettings settings = standin::GetSystemSettings();
  EXPECT_EQ(display.GetWidth(), settings.screenWidth);
  EXPECT_EQ(display.GetHeight(), settings.screenHeight);
  DeleteDC(screen);
}

TEST(WindowsDevice, TheStretchModeAfterConstructionFollowsTheWindowsVersion) {
  MemoryDC memory(8, 8, 0);
  for (DWORD major : {4u, 5u, 6u}) {
    ScopedEngine::Options options;
    options.majorVersion = major;
    // Each engine is made with a given Windows major version. BLACKONWHITE is set first, so the
    // mode read afterwards can only come from the constructor: 5 and 6 get HALFTONE and 4 gets
    // COLORONCOLOR.
    ScopedEngine engine(options);
    SetStretchBltMode(memory.dc, BLACKONWHITE);
    CTV_WindowsDevice device(memory.dc);
    EXPECT_EQ(GetStretchBltMode(memory.dc), major >= 5 ? HALFTONE : COLORONCOLOR) << major;
  }
  // Without an engine module there is no platform data and no halftone, and no GDI+: alpha bitmaps are composited.
  SetStretchBltMode(memory.dc, BLACKONWHITE);
  CTV_WindowsDevice device(memory.dc);
  EXPECT_EQ(GetStretchBltMode(memory.dc), COLORONCOLOR);
  // The caps fall from 0x33 to 0x03 once GDI+ is gone.
  EXPECT_EQ(device.GetRenderCaps(), 0x03u);
  BitmapPtr argb = tvgetest::MakeArgb(2, 2, 0xFF00FF00);
  ASSERT_TRUE(argb);
  tvgetest::ClearTraces(memory.dc);
  // The destination at (1, 1), 4 x 4, covers pixels 1 to 4, so (2, 2) is inside and gets the
  // opaque green unchanged.
  ASSERT_TRUE(device.StretchDIBits(argb.get(), 1, 1, 4, 4));
  EXPECT_EQ(RoadTaken(memory.dc), Road::Composite);
  EXPECT_EQ(memory.At(2, 2), 0x00FF00u);
}

TEST(DisplayDriver, AnOpaqueBitmapGoesToGdiStretchDIBits) {
  // Versions 4 and 6 expect the same calls. The mode is thus picked on each draw from the scale,
  // not taken from what the constructor set.
  for (DWORD major : {4u, 6u}) {
    ScopedEngine::Options options;
    options.majorVersion = major;
    ScopedEngine engine(options);
    MemoryDC memory(20, 20, 0xFFFFFF);
    CTV_WindowsDevice device(memory.dc);
    BitmapPtr bitmap = MakeOpaque(4, 3);
    ASSERT_TRUE(bitmap);

    // At its own size GDI averages (HALFTONE), whatever the version.
    tvgetest::ClearTraces(memory.dc);
    // At unit scale the trace shows destination (2, 5) of 4 x 3 and the whole 4 x 3 source. The
    // header is 4 x -3 x 24, a top-down 24-bit DIB, and the raster operation is SRCCOPY. Mode 4 is
    // HALFTONE.
    ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 2, 5, 4, 3));
    EXPECT_EQ(RoadTaken(memory.dc), Road::Gdi);
    std::vector<std::string> trace = standin::DCTrace(memory.dc);
    EXPECT_EQ(tvgetest::Calls(trace, "SetStretchBltMode"), std::vector<std::string>{"SetStretchBltMode(4)"});
    EXPECT_EQ(tvgetest::Calls(trace, "StretchDIBits"),
              std::vector<std::string>{"StretchDIBits(2,5,4,3,0,0,4,3,4x-3x24,0,0x00cc0020)"});
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(memory.At(2 + x, 5 + y), tvgetest::GetPixel(*bitmap, x, y));
    // (1, 5) lies just left of the destination, which starts at x = 2. (6, 7) lies just right of
    // its last column, 5. Both stay white.
    EXPECT_EQ(memory.At(1, 5), 0xFFFFFFu);
    EXPECT_EQ(memory.At(6, 7), 0xFFFFFFu);

    // At twice the width and the height (four times the area) it repeats whole pixels (COLORONCOLOR).
    tvgetest::ClearTraces(memory.dc);
    // 8 x 6 is 48 pixels against the bitmap's 12, four times the area. Mode 3 (COLORONCOLOR) then
    // copies each source pixel into a 2 x 2 block, which the x / 2, y / 2 lookup checks.
    ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 0, 0, 8, 6));
    trace = standin::DCTrace(memory.dc);
    EXPECT_EQ(tvgetest::Calls(trace, "SetStretchBltMode"), std::vector<std::string>{"SetStretchBltMode(3)"});
    // Every destination pixel is compared, so any averaging at block edges would fail here.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(memory.At(x, y), tvgetest::GetPixel(*bitmap, x / 2, y / 2));

    // A little less than four times the area is averaged again.
    tvgetest::ClearTraces(memory.dc);
    // 8 x 5 is 40 pixels, under the 48 of four times the area, so mode 4 comes back.
    ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 0, 0, 8, 5));
    EXPECT_EQ(tvgetest::Calls(standin::DCTrace(memory.dc), "SetStretchBltMode"),
              std::vector<std::string>{"SetStretchBltMode(4)"});
  }
}

TEST(DisplayDriver, AnArgbBitmapGoesThroughGdiplusOrIsComposited) {
  // GDI+ with one name hidden is no GDI+: the engine stretches, reads back and composites itself.
  for (const char* hidden : {static_cast<const char*>(nullptr), "GdipDrawImagePointsI"}) {
    ScopedEngine::Options options;
    options.hiddenName = hidden;
    ScopedEngine engine(options);
    // Hiding a single entry point must make the engine report no GDI+ at all, not a partial one.
    ASSERT_EQ(engine.HasGdiplus(), hidden == nullptr);
    MemoryDC memory(12, 12, 0x204060);
    CTV_WindowsDevice device(memory.dc);
    // The caps follow the same split: 0x33 with GDI+ and 0x03 without.
    EXPECT_EQ(device.GetRenderCaps(), hidden ? 0x03u : 0x33u);
    BitmapPtr bitmap = tvgetest::MakeArgb(4, 4, 0x80FF0000);
    ASSERT_TRUE(bitmap);
    // One opaque green corner gives an exact check at (4, 4), beside the half-transparent red
    // elsewhere.
    tvgetest::SetPixel(*bitmap, 0, 0, 0xFF00FF00);
    tvgetest::ClearTraces(memory.dc);
    // The destination at (4, 4), 4 x 4, covers pixels 4 to 7. Columns 3 and 8 are just outside it.
    ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 4, 4, 4, 4));
    if (hidden) {
      EXPECT_EQ(RoadTaken(memory.dc), Road::Composite);
      // The pixels of a 32-bit DIB section are composited where they lie, neither read back nor written.
      EXPECT_FALSE(tvgetest::Called(standin::DCTrace(memory.dc), "SetDIBitsToDevice"));
      EXPECT_FALSE(tvgetest::Called(standin::DCTrace(memory.dc), "BitBlt"));
    } else {
      EXPECT_EQ(RoadTaken(memory.dc), Road::Gdiplus);
      const std::vector<std::string> gdiplus = standin::GdiplusTrace();
      // The three points are the destination's top-left, top-right and bottom-left corners: (4,
      // 4), (4 + 4, 4) and (4, 4 + 4).
      EXPECT_EQ(tvgetest::Calls(gdiplus, "GdipDrawImagePointsI"),
                std::vector<std::string>{"GdipDrawImagePointsI(4,4;8,4;4,8)"});
      // The GDI+ bitmap is 4 x 4 with a stride of 16 (4 pixels times 4 bytes) in
      // PixelFormat32bppARGB, built over the bitmap's own scanlines.
      EXPECT_TRUE(tvgetest::Called(gdiplus, "GdipCreateBitmapFromScan0(4,4,16,0x26200a,scan0)"));
      // Page unit 2 is UnitPixel, so the points are taken as device pixels.
      EXPECT_TRUE(tvgetest::Called(gdiplus, "GdipSetPageUnit(2)"));
      // Every GDI+ object made for the draw must be released again.
      EXPECT_EQ(standin::GdiplusLiveObjects(), 0);
    }
    // Both roads leave the same pixels: straight alpha over the device, nothing outside the destination.
    EXPECT_EQ(memory.At(4, 4), 0x00FF00u);
    // A tolerance of 1 allows for rounding of the half-alpha red, which differs between the two
    // roads.
    EXPECT_TRUE(tvgetest::Near(memory.At(6, 6), tvgetest::Over(0x80FF0000, 0x204060), 1))
        << std::hex << memory.At(6, 6);
    EXPECT_EQ(memory.At(3, 6), 0x204060u);
    EXPECT_EQ(memory.At(8, 6), 0x204060u);
  }
}

// An ARGB bitmap over the device's own pixels is drawn as a copy of them would be: its pixels are read before any
// is written.
TEST(DisplayDriver, AnArgbBitmapOverTheDevicesOwnPixelsIsDrawnAsFromACopy) {
  // Hiding the GDI+ draw sends ARGB down the engine's composite road. There the source and
  // destination buffers can be one and the same.
  ScopedEngine::Options options;
  options.hiddenName = "GdipDrawImagePointsI";
  ScopedEngine engine(options);
  MemoryDC own(16, 16, 0), other(16, 16, 0);
  // Both DCs start from the same pattern: index + 1 times an odd 32-bit multiplier. Multiplying by
  // an odd number is one-to-one modulo 2^32, so none of the 256 values repeats, and any pixel read
  // after it was overwritten would show.
  for (int i = 0; i < 16 * 16; ++i) own.pixels[i] = other.pixels[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
  CTV_DIBitmap view;
  // view wraps own's pixel memory directly, with a stride of 64 = 16 pixels times 4 bytes. Drawing
  // it onto own.dc therefore reads the very pixels it writes.
  ASSERT_TRUE(view.Create(16, 16, TVDIB_Argb, reinterpret_cast<uint8_t*>(own.pixels), 64));
  BitmapPtr copy = tvgetest::MakeBitmap(16, 16, TVDIB_Argb);
  ASSERT_TRUE(copy);
  // copy holds the same values in separate memory. Drawn onto other, it gives the result expected
  // of the aliased draw.
  for (int y = 0; y < 16; ++y) std::memcpy(copy->GetScanline(y), view.GetScanline(y), 64);
  {
    // Each device lives only in its block, so both draws are finished before the buffers are
    // compared.
    CTV_WindowsDevice device(own.dc);
    // The offset (3, 2) shifts the destination against its own source. A draw that wrote before
    // reading would pick up pixels already changed.
    ASSERT_TRUE(device.StretchDIBits(&view, 3, 2, 16, 16));
  }
  {
    CTV_WindowsDevice device(other.dc);
    ASSERT_TRUE(device.StretchDIBits(copy.get(), 3, 2, 16, 16));
  }
  // Every one of the 256 pixels must match, not just a sample.
  for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(own.pixels[i], other.pixels[i]) << i;
}

// Colours through a transform that swaps red and blue.
class SwapRedBlueIcc : public tvgetest::ScanlineIccModule {
 public:
  // The first and third bytes of each 3-byte pixel are swapped and the middle byte is kept, so red
  // 0xFF0000 comes out as 0x0000FF.
  void TranslateScanline(CCodec_IccTransform*, uint8_t* dest, const uint8_t* src, int32_t pixels) override {
    for (int32_t i = 0; i < pixels; ++i) {
      const uint8_t b = src[i * 3], g = src[i * 3 + 1], r = src[i * 3 + 2];
      dest[i * 3] = r;
      dest[i * 3 + 1] = g;
      dest[i * 3 + 2] = b;
    }
  }
};

TEST(DisplayDriver, AnIccTransformKeepsArgbOffGdiplus) {
  // GDI+ is registered before the engine is made, so TV_GetGdiplusExt is non-null. The ARGB case
  // below thus keeps off GDI+ even though GDI+ is present.
  standin::RegisterGdiplus();
  SwapRedBlueIcc icc;
  tvgetest::EngineWithIccModule engine(&icc);
  ASSERT_TRUE(engine.ok());
  ASSERT_NE(TV_GetGdiplusExt(), nullptr);
  // TranslateScanline above never looks at its transform argument. Any non-null pointer is enough
  // to ask for colour translation.
  CCodec_IccTransform* transform = reinterpret_cast<CCodec_IccTransform*>(uintptr_t(1));
  MemoryDC memory(8, 8, 0x000000);
  CTV_WindowsDevice device(memory.dc);
  BitmapPtr argb = tvgetest::MakeArgb(4, 4, 0xFFFF0000);
  BitmapPtr opaque = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  ASSERT_TRUE(argb && opaque);
  opaque->Clear(0xFFFF0000);
  struct Case {
    const CTV_DIBitmap* bitmap;
    Road road;
  } cases[] = {{argb.get(), Road::Composite}, {opaque.get(), Road::Gdi}};
  for (const Case& c : cases) {
    // The device is cleared on each pass so the second case cannot pass on the first case's
    // pixels.
    for (int i = 0; i < 8 * 8; ++i) memory.pixels[i] = 0;
    tvgetest::ClearTraces(memory.dc);
    ASSERT_TRUE(device.StretchDIBits(c.bitmap, 2, 2, 4, 4, 0, transform));
    EXPECT_EQ(RoadTaken(memory.dc), c.road);
    // (3, 3) lies inside the destination, which covers 2 to 5, while (1, 1) lies outside and stays
    // black.
    EXPECT_EQ(memory.At(3, 3), 0x0000FFu) << std::hex << memory.At(3, 3);
    EXPECT_EQ(memory.At(1, 1), 0x000000u);
  }
}

TEST(DisplayDriver, GdiplusInterpolationFollowsTheEnlargement) {
  ScopedEngine engine;
  // A width of 420 leaves room for the mirrored case, which reaches x = 400.
  MemoryDC memory(420, 220, 0);
  CTV_WindowsDevice device(memory.dc);
  BitmapPtr bitmap = tvgetest::MakeArgb(100, 100, 0xFF3366CC);
  ASSERT_TRUE(bitmap);
  // At 200 x 200, twice the bitmap's 100, the mode is 3 (bilinear). At 199 x 200 or at unit size
  // it is 2 (high quality). The mirrored case's second point is 400 + (-200) - 1 = 199.
  struct Case {
    int left, width, height;
    const char* mode;
    const char* points;
  } cases[] = {
      {0, 200, 200, "GdipSetInterpolationMode(3)", "GdipDrawImagePointsI(0,0;200,0;0,200)"},
      {0, 199, 200, "GdipSetInterpolationMode(2)", "GdipDrawImagePointsI(0,0;199,0;0,200)"},
      {0, 100, 100, "GdipSetInterpolationMode(2)", "GdipDrawImagePointsI(0,0;100,0;0,100)"},
      // A negative width mirrors: the parallelogram runs from the left edge leftward, one pixel further.
      {400, -200, 200, "GdipSetInterpolationMode(3)", "GdipDrawImagePointsI(400,0;199,0;400,200)"},
  };
  for (const Case& c : cases) {
    tvgetest::ClearTraces(memory.dc);
    ASSERT_TRUE(device.StretchDIBits(bitmap.get(), c.left, 0, c.width, c.height));
    const std::vector<std::string> trace = standin::GdiplusTrace();
    // Exactly one interpolation call and one draw call must appear for each draw.
    EXPECT_EQ(tvgetest::Calls(trace, "GdipSetInterpolationMode"), std::vector<std::string>{c.mode}) << c.points;
    EXPECT_EQ(tvgetest::Calls(trace, "GdipDrawImagePointsI"), std::vector<std::string>{c.points});
  }
}

TEST(DisplayDriver, GdiplusMirrorsANegativeWidth) {
  ScopedEngine engine;
  MemoryDC memory(20, 4, 0);
  CTV_WindowsDevice device(memory.dc);
  // Left half red, right half blue.
  BitmapPtr bitmap = tvgetest::MakeArgb(4, 1, 0xFFFF0000);
  ASSERT_TRUE(bitmap);
  tvgetest::SetPixel(*bitmap, 2, 0, 0xFF0000FF);
  tvgetest::SetPixel(*bitmap, 3, 0, 0xFF0000FF);
  // Drawing from x = 18 with a width of -16 mirrors the bitmap. The red left half lands near the
  // right end and the blue right half near the left, so (3, 2) is blue and (16, 2) is red.
  ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 18, 0, -16, 4));
  EXPECT_EQ(memory.At(3, 2), 0x0000FFu);
  EXPECT_EQ(memory.At(16, 2), 0xFF0000u);
}

TEST(DisplayDriver, StretchFlagsAndVeryWideDestinationsTakeTheEngineRoad) {
  ScopedEngine engine;
  // GDI+ is present, so each Composite in the table comes from the flag or the size and not from a
  // lack of GDI+.
  ASSERT_TRUE(engine.HasGdiplus());
  MemoryDC memory(64, 8, 0x000000);
  CTV_WindowsDevice device(memory.dc);
  BitmapPtr argb = tvgetest::MakeArgb(4, 2, 0xFF808080);
  BitmapPtr opaque = MakeOpaque(4, 2);
  ASSERT_TRUE(argb && opaque);
  // In this table any stretch flag sends both kinds of bitmap to the engine, and so does a width
  // or height beyond 10000 in either sign. Exactly 10000 stays on GDI+ for ARGB and on GDI for
  // opaque bitmaps.
  struct Case {
    const char* name;
    const CTV_DIBitmap* bitmap;
    int left, width, height;
    uint32_t flags;
    Road road;
  } cases[] = {
      {"ARGB, a stretch flag", argb.get(), 0, 8, 8, TVDIB_STRETCH_BILINEAR, Road::Composite},
      {"opaque, a stretch flag", opaque.get(), 0, 8, 8, TVDIB_STRETCH_NOSMOOTH, Road::Composite},
      {"ARGB, 10001 wide", argb.get(), 0, 10001, 8, 0, Road::Composite},
      {"ARGB, -10001 wide", argb.get(), 64, -10001, 8, 0, Road::Composite},
      {"ARGB, 10001 high", argb.get(), 0, 8, 10001, 0, Road::Composite},
      {"ARGB, 10000 wide", argb.get(), 0, 10000, 8, 0, Road::Gdiplus},
      {"ARGB, -10000 wide", argb.get(), 64, -10000, 8, 0, Road::Gdiplus},
      {"opaque, 10001 wide", opaque.get(), 0, 10001, 8, 0, Road::Composite},
      {"opaque, -10001 wide", opaque.get(), 64, -10001, 8, 0, Road::Composite},
      {"opaque, 10000 wide", opaque.get(), 0, 10000, 8, 0, Road::Gdi},
  };
  for (const Case& c : cases) {
    tvgetest::ClearTraces(memory.dc);
    ASSERT_TRUE(device.StretchDIBits(c.bitmap, c.left, 0, c.width, c.height, c.flags)) << c.name;
    EXPECT_EQ(RoadTaken(memory.dc), c.road) << c.name;
  }
  // The 10001-wide draw of grey 0x808080 must still fill the whole 64-wide device. Every seventh
  // column is sampled.
  ASSERT_TRUE(device.StretchDIBits(argb.get(), 0, 0, 10001, 8));
  for (int x = 0; x < 64; x += 7) EXPECT_EQ(memory.At(x, 3), 0x808080u) << x;
  {
    // On a device-dependent bitmap the engine road reads back and writes only the visible part: one write of the
    // clip box's size, in the device's 32 bits.
    HBITMAP ddb = CreateBitmap(64, 8, 1, 32, nullptr);
    HDC ddc = CreateCompatibleDC(nullptr);
    // The previous bitmap is kept so the DDB can be selected out before it is deleted.
    HGDIOBJ previous = SelectObject(ddc, ddb);
    {
      CTV_WindowsDevice ddb_device(ddc);
      tvgetest::ClearTraces(ddc);
      // The trace holds a single SetDIBitsToDevice of 64 x 8 at (0, 0), with a top-down 32-bit
      // header. That is the clip box's size, not the 10001-wide destination's.
      ASSERT_TRUE(ddb_device.StretchDIBits(argb.get(), 0, 0, 10001, 8));
      EXPECT_EQ(RoadTaken(ddc), Road::Composite);
      EXPECT_EQ(tvgetest::Calls(standin::DCTrace(ddc), "SetDIBitsToDevice"),
                std::vector<std::string>{"SetDIBitsToDevice(0,0,64,8,0,0,0,8,64x-8x32,0)"});
    }
    // The DDB is selected out first, then the DC and the bitmap are deleted.
    SelectObject(ddc, previous);
    DeleteDC(ddc);
    DeleteObject(ddb);
  }
  // An opaque bitmap on the engine road is written as it is, mirrored by a negative width.
  ASSERT_TRUE(device.StretchDIBits(opaque.get(), 64, 0, -64, 8, TVDIB_STRETCH_NOSMOOTH));
  EXPECT_EQ(memory.At(63, 0), tvgetest::GetPixel(*opaque, 0, 0));
  EXPECT_EQ(memory.At(0, 7), tvgetest::GetPixel(*opaque, 3, 1));
}

TEST(DisplayDriver, DrawingKeepsToTheClipBox) {
  ScopedEngine engine;
  MemoryDC memory(16, 16, 0xFFFFFF);
  // The clip is set before the device is made, and the device's GetClipBox reports it unchanged.
  IntersectClipRect(memory.dc, 4, 4, 12, 10);
  CTV_WindowsDevice device(memory.dc);
  const TV_RECT box = device.GetClipBox();
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.top, 4);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 10);
  BitmapPtr opaque = MakeOpaque(4, 4);
  BitmapPtr argb = tvgetest::MakeArgb(4, 4, 0xFF102030);
  ASSERT_TRUE(opaque && argb);
  // The three cases are GDI, GDI+ and the engine composite, which NOSMOOTH forces. Each draws over
  // the full 16 x 16 device and must leave every pixel outside (4, 4)-(12, 10) white.
  struct Case {
    const CTV_DIBitmap* bitmap;
    uint32_t flags;
    Road road;
  } cases[] = {{opaque.get(), 0, Road::Gdi},
               {argb.get(), 0, Road::Gdiplus},
               {argb.get(), TVDIB_STRETCH_NOSMOOTH, Road::Composite}};
  for (const Case& c : cases) {
    for (int i = 0; i < 16 * 16; ++i) memory.pixels[i] = 0xFFFFFF;
    tvgetest::ClearTraces(memory.dc);
    ASSERT_TRUE(device.StretchDIBits(c.bitmap, 0, 0, 16, 16, c.flags));
    EXPECT_EQ(RoadTaken(memory.dc), c.road);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 4 && x < 12 && y >= 4 && y < 10;
        if (!inside) {
          ASSERT_EQ(memory.At(x, y), 0xFFFFFFu) << x << "," << y;
        }
      }
    }
    // Each road must also have drawn something inside the clip.
    EXPECT_NE(memory.At(5, 5), 0xFFFFFFu);
  }
  // A destination wholly outside the clip box succeeds without a call.
  tvgetest::ClearTraces(memory.dc);
  // The destination (12, 0)-(16, 4) lies right of the clip box's right edge at 12. The call
  // returns true, takes no road and makes no GDI+ call.
  EXPECT_TRUE(device.StretchDIBits(argb.get(), 12, 0, 4, 4));
  EXPECT_EQ(RoadTaken(memory.dc), Road::None);
  EXPECT_FALSE(tvgetest::Called(standin::GdiplusTrace(), "Gdip"));
}

TEST(DisplayDriver, ReadingBackGivesOpaquePixelsInTheBitmapsFormat) {
  ScopedEngine engine;
  MemoryDC memory(8, 4, 0x000000);
  // Only row 1 gets a pattern: pixel (x, 1) has red 0x10 * x, green 0x55 and blue 0xAA. Row 2
  // stays black.
  for (int x = 0; x < 8; ++x) memory.pixels[8 + x] = 0x10 * x << 16 | 0x55 << 8 | 0xAA;
  CGdiDisplayDriver driver(memory.dc);
  for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb, TVDIB_Rgb32, TVDIB_8bppRgb}) {
    BitmapPtr bitmap = tvgetest::MakeBitmap(4, 2, format);
    ASSERT_TRUE(bitmap);
    // The ARGB target starts fully transparent, so the alpha checks below show that the read sets
    // it.
    if (format == TVDIB_Argb) bitmap->Clear(0x00000000);
    // A 4 x 2 block is read from device (2, 1), so bitmap column x is device column x + 2. For x =
    // 0 that gives 0x200000 | 0x5500 | 0xAA = 0x2055AA.
    ASSERT_TRUE(driver.GetDIBits(bitmap.get(), 2, 1, nullptr, nullptr)) << std::hex << format;
    for (int x = 0; x < 4; ++x) {
      const uint32_t expected = 0x10 * (x + 2) << 16 | 0x55 << 8 | 0xAA;
      if (format == TVDIB_8bppRgb) {
        // Gray from the colour.
        const uint32_t gray = (30 * (0x10 * (x + 2)) + 59 * 0x55 + 11 * 0xAA) / 100;
        EXPECT_TRUE(tvgetest::Near(tvgetest::GetPixel(*bitmap, x, 0), gray, 1));
      } else {
        EXPECT_EQ(tvgetest::GetPixel(*bitmap, x, 0) & 0xFFFFFF, expected) << std::hex << format;
      }
      if (format == TVDIB_Argb) {
        // Both read rows come back opaque, including row 2, which was read from black device
        // pixels.
        EXPECT_EQ(tvgetest::GetPixel(*bitmap, x, 0) >> 24, 0xFFu);
        EXPECT_EQ(tvgetest::GetPixel(*bitmap, x, 1) >> 24, 0xFFu);
      }
    }
  }
}

TEST(DisplayDriver, AFailedReadBackIsAFailure) {
  ScopedEngine engine;
  HDC hdc = CreateCompatibleDC(nullptr);
  CGdiDisplayDriver driver(hdc);
  // The DC is deleted before the driver reads from it, so GDI has nothing to read.
  DeleteDC(hdc);  // nothing left to read
  // Both the 24-bit and the 8-bit target must report the failure instead of returning unread
  // pixels.
  for (TVDIB_Format format : {TVDIB_Rgb, TVDIB_8bppRgb}) {
    BitmapPtr bitmap = tvgetest::MakeBitmap(4, 2, format);
    ASSERT_TRUE(bitmap);
    EXPECT_FALSE(driver.GetDIBits(bitmap.get(), 0, 0, nullptr, nullptr)) << std::hex << format;
  }
}

TEST(DisplayDriver, SeparateMaskAlphaGoesToGdiplusAsArgb) {
  ScopedEngine engine;
  MemoryDC memory(8, 8, 0x000000);
  CTV_WindowsDevice device(memory.dc);
  BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgba);
  ASSERT_TRUE(bitmap);
  bitmap->Clear(0xFF00FF00);
  // BuildAlphaMask gives the Rgba bitmap a separate alpha mask. The draw still reaches GDI+, and
  // the opaque green comes through unchanged.
  ASSERT_TRUE(bitmap->BuildAlphaMask());
  tvgetest::ClearTraces(memory.dc);
  ASSERT_TRUE(device.StretchDIBits(bitmap.get(), 0, 0, 8, 8));
  EXPECT_EQ(RoadTaken(memory.dc), Road::Gdiplus);
  EXPECT_EQ(memory.At(3, 3), 0x00FF00u);
  // The GDI+ objects made for the masked bitmap are released as well.
  EXPECT_EQ(standin::GdiplusLiveObjects(), 0);
}

TEST(DisplayDriver, OneBitImagesReachGdiplusByteAligned) {
  ScopedEngine engine;
  // TV_CreateGdipBitmap is called directly with the engine's GDI+ table and a Graphics made on the
  // memory DC.
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  ASSERT_NE(gdiplus, nullptr);
  MemoryDC memory(16, 2, 0x808080);
  BitmapPtr bitmap = tvgetest::MakeBitmap(16, 1, TVDIB_1bppRgb);
  ASSERT_TRUE(bitmap);
  // Bits 1 0 1 1 0 0 1 0 | 1 1 1 1 0 0 0 0, black and white.
  bitmap->GetBuffer()[0] = 0xB2;
  bitmap->GetBuffer()[1] = 0xF0;
  Gdiplus::GpGraphics* graphics = nullptr;
  ASSERT_EQ(Gdiplus::GdipCreateFromHDC(memory.dc, &graphics), Gdiplus::Ok);
  // Nearest-neighbour at an 8 x 1 to 8 x 1 size keeps the 1-bit values as pure black and white.
  Gdiplus::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeNearestNeighbor);
  tvgetest::ClearTraces(memory.dc);
  // The source rectangle (3, 0)-(11, 1) starts three bits into the first byte. The trace expects
  // an 8 x 1 bitmap with a stride of 4 in the 1bpp indexed format, so the bits were moved to start
  // on a byte.
  TV_CreateGdipBitmap(*gdiplus, graphics, bitmap.get(), TV_RECT{3, 0, 11, 1}, 0, 0, 8, 1);
  Gdiplus::GdipDeleteGraphics(graphics);
  EXPECT_TRUE(tvgetest::Called(standin::GdiplusTrace(), "GdipCreateBitmapFromScan0(8,1,4,0x30101,scan0)"));
  for (int x = 0; x < 8; ++x) {
    // This is bit x + 3 of the row, counting from the most significant bit. For x = 0, byte 0xB2
    // shifted right by 4 is 0xB, whose low bit is 1, so white. For x = 5, byte 0xF0 shifted right
    // by 7 is 1.
    const int bit = (bitmap->GetBuffer()[(x + 3) / 8] >> (7 - (x + 3) % 8)) & 1;
    EXPECT_EQ(memory.At(x, 0), bit ? 0xFFFFFFu : 0x000000u) << x;
  }
  // Column 8 lies past the 8-pixel destination and keeps the grey.
  EXPECT_EQ(memory.At(8, 0), 0x808080u);
  EXPECT_EQ(standin::GdiplusLiveObjects(), 0);
}

TEST(DisplayDriver, StartDIBitsIsRefused) {
  ScopedEngine engine;
  MemoryDC memory(8, 8, 0);
  CGdiDisplayDriver driver(memory.dc);
  BitmapPtr bitmap = MakeOpaque(2, 2);
  void* handle = nullptr;
  const CTV_Matrix matrix(8, 0, 0, 8, 0, 0);
  // StartDIBits is refused for an opaque bitmap under a plain 8x scale matrix.
  EXPECT_FALSE(driver.StartDIBits(bitmap.get(), 255, 0, &matrix, 0, handle, 0, nullptr, 0));
  // HORZ_SIZE and an unknown index such as 99 both read 0.
  EXPECT_EQ(driver.GetDeviceCaps(TVDC_HORZ_SIZE), 0);
  EXPECT_EQ(driver.GetDeviceCaps(99), 0);
}

TEST(DisplayDriver, ClipRegionsAndSavedStates) {
  ScopedEngine engine;
  MemoryDC memory(16, 16, 0);
  CGdiDisplayDriver driver(memory.dc);
  // A fresh memory DC has no clip region to report.
  EXPECT_EQ(driver.GetClipRgn(), nullptr);  // no clip region yet
  HRGN region = CreateRectRgn(2, 3, 8, 9);
  // The caller's region is deleted right after it is set, yet the clip still reads back. The DC's
  // clip is thus not tied to that handle.
  EXPECT_TRUE(driver.SetClipRgn(region));
  EXPECT_TRUE(driver.DeleteDeviceRgn(region));
  // GetClipRgn hands back a region, which the test deletes itself.
  HRGN got = driver.GetClipRgn();
  ASSERT_NE(got, nullptr);
  RECT box;
  GetRgnBox(got, &box);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.bottom, 9);
  EXPECT_TRUE(driver.DeleteDeviceRgn(got));
  TV_RECT clip;
  // The clip box's right edge is the region's 8.
  ASSERT_TRUE(driver.GetClipBox(&clip));
  EXPECT_EQ(clip.right, 8);

  driver.SaveState();
  EXPECT_TRUE(driver.SetClipRgn(nullptr));
  ASSERT_TRUE(driver.GetClipBox(&clip));
  EXPECT_EQ(clip.right, 16);
  // RestoreState(true) restores the clip and saves it again. That is why RestoreState(false)
  // further down can return to the same clip after it is cleared a second time.
  driver.RestoreState(true);  // back to the saved clip, and saved again
  ASSERT_TRUE(driver.GetClipBox(&clip));
  EXPECT_EQ(clip.right, 8);
  EXPECT_TRUE(driver.SetClipRgn(nullptr));
  driver.RestoreState(false);
  ASSERT_TRUE(driver.GetClipBox(&clip));
  EXPECT_EQ(clip.right, 8);
}

TEST(DisplayDriver, ColoursForGdi) {
  int a, r, g, b;
  TV_ArgbDecode(0x80112233, a, r, g, b);
  EXPECT_EQ(a, 0x80);
  EXPECT_EQ(r, 0x11);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x33);
  COLORREF color;
  // TV_ArgbToColorRef gives out the alpha and a COLORREF in 0x00BBGGRR order, so 0x112233 becomes
  // 0x00332211.
  TV_ArgbToColorRef(0xFF112233, a, color);
  EXPECT_EQ(a, 0xFF);
  EXPECT_EQ(color, 0x00332211u);
}

}  // namespace

namespace {

// A mask of the size whose pixel (x, y) is covered when cover(x, y) says so.
template <class Cover>
BitmapPtr MakeMask(int width, int height, TVDIB_Format format, Cover cover) {
  BitmapPtr mask = tvgetest::MakeBitmap(width, height, format);
  if (!mask) return mask;
  // A covered pixel takes 1 in a 1-bit mask and 255 in an 8-bit one. An uncovered pixel takes 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      tvgetest::SetPixel(*mask, x, y, cover(x, y) ? (format == TVDIB_1bppMask ? 1u : 255u) : 0u);
  return mask;
}

TEST(DisplayDriver, MasksArePaintedOntoTheReadBackPixels) {
  ScopedEngine engine;
  for (TVDIB_Format format : {TVDIB_1bppMask, TVDIB_8bppMask}) {
    MemoryDC memory(16, 16, 0x0000FF);
    CGdiDisplayDriver driver(memory.dc);
    // The left half of a 4 x 4 mask, drawn four times larger.
    BitmapPtr mask = MakeMask(4, 4, format, [](int x, int) { return x < 2; });
    ASSERT_TRUE(mask);
    const TV_RECT clip = {0, 0, 16, 16};
    tvgetest::ClearTraces(memory.dc);
    // The mask is painted in 0xFFFF0000 by the engine onto pixels read back from the device.
    ASSERT_TRUE(driver.StretchDIBits(mask.get(), 0xFFFF0000, 0, 0, 16, 16, &clip, 0, 0, nullptr, 0));
    EXPECT_EQ(RoadTaken(memory.dc), Road::Composite);
    EXPECT_FALSE(tvgetest::Called(standin::GdiplusTrace(), "Gdip"));  // never through GDI+
    // (3, 3) falls under the covered half, while (12, 3) keeps the blue.
    EXPECT_EQ(memory.At(3, 3), 0xFF0000u) << std::hex << format;
    EXPECT_EQ(memory.At(12, 3), 0x0000FFu) << std::hex << format;
    // Half the alpha paints half the colour.
    ASSERT_TRUE(driver.StretchDIBits(mask.get(), 0x8000FF00, 0, 0, 16, 16, &clip, 0, 0, nullptr, 0));
    EXPECT_TRUE(tvgetest::Near(memory.At(3, 3), tvgetest::Over(0x8000FF00, 0xFF0000), 1)) << std::hex
                                                                                           << memory.At(3, 3);
  }
}

TEST(DisplayDriver, SetDIBitsOfAMaskPaintsItsSourceRectangle) {
  ScopedEngine engine;
  for (uint32_t color : {0xFFFF0000u, 0x80FF0000u}) {
    for (TVDIB_Format format : {TVDIB_1bppMask, TVDIB_8bppMask}) {
      MemoryDC memory(16, 16, 0x000000);
      CGdiDisplayDriver driver(memory.dc);
      // Covered only in its lower right quarter: (4, 4)-(8, 8) of 8 x 8.
      BitmapPtr mask = MakeMask(8, 8, format, [](int x, int y) { return x >= 4 && y >= 4; });
      ASSERT_TRUE(mask);
      // src is the covered quarter. Placed at (2, 3), it lands at (2, 3)-(6, 7).
      const TV_RECT src = {4, 4, 8, 8};
      ASSERT_TRUE(driver.SetDIBits(mask.get(), color, &src, 2, 3, 0, 0, nullptr));
      // The quarter lands at (2, 3)-(6, 7), and nothing else is touched.
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
          // Over(color, 0) is the colour over black: 0xFF0000 for the opaque red, and about half
          // of it for the half-alpha red.
          const uint32_t expected = inside ? tvgetest::Over(color, 0) : 0;
          ASSERT_TRUE(tvgetest::Near(memory.At(x, y), expected, 1))
              << std::hex << color << " " << format << std::dec << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(DisplayDriver, AnOpaqueBitMaskWiderThanGdiIsPaintedAtItsOwnSize) {
  ScopedEngine engine;
  MemoryDC memory(16, 4, 0x0000FF);
  CGdiDisplayDriver driver(memory.dc);
  // At 10001 columns the mask is wider than the 10000 that GDI+ takes.
  BitmapPtr mask = MakeMask(10001, 2, TVDIB_1bppMask, [](int x, int) { return x % 2 == 0; });
  ASSERT_TRUE(mask);
  const TV_RECT src = {2, 0, 10001, 2};
  const TV_RECT clip = {0, 0, 16, 4};
  // Both calls put mask column 2 at device column 0, over rows 1 and 2. SetDIBits does it through
  // src's left of 2, and StretchDIBits through a left of -2 at the mask's own 10001 width.
  for (bool stretch : {false, true}) {
    for (int i = 0; i < 16 * 4; ++i) memory.pixels[i] = 0x0000FF;
    // Drawn at its own size, the engine's stretch hands back the mask itself, which is then painted here.
    ASSERT_TRUE(stretch ? driver.StretchDIBits(mask.get(), 0xFFFF0000, -2, 1, 10001, 2, &clip, 0, 0, nullptr, 0)
                        : driver.SetDIBits(mask.get(), 0xFFFF0000, &src, 0, 1, 0, 0, nullptr));
    // Even mask columns are covered and device x shows mask column x + 2. Columns 0 and 14 turn
    // red, column 1 stays blue, and row 0 is untouched.
    EXPECT_EQ(memory.At(0, 1), 0xFF0000u) << stretch;
    EXPECT_EQ(memory.At(1, 2), 0x0000FFu) << stretch;
    EXPECT_EQ(memory.At(14, 2), 0xFF0000u) << stretch;
    EXPECT_EQ(memory.At(0, 0), 0x0000FFu) << stretch;
  }
}

TEST(DisplayDriver, SetDIBitsCompositesAlphaAndWritesOpaqueBitmaps) {
  ScopedEngine engine;
  MemoryDC memory(8, 8, 0x000000);
  CGdiDisplayDriver driver(memory.dc);
  BitmapPtr argb = tvgetest::MakeArgb(4, 4, 0x80FFFFFF);
  BitmapPtr opaque = MakeOpaque(4, 4);
  ASSERT_TRUE(argb && opaque);
  tvgetest::SetPixel(*argb, 3, 3, 0xFF00FF00);
  // src is the lower-right 2 x 2 quarter of the 4 x 4 bitmap.
  const TV_RECT src = {2, 2, 4, 4};
  ASSERT_TRUE(driver.SetDIBits(argb.get(), 0, &src, 0, 0, 0, 0, nullptr));
  // 0x80FFFFFF over black gives about 0x808080. (1, 1) takes the opaque green set at (3, 3), and
  // (2, 2) lies outside the 2 x 2 and stays black.
  EXPECT_TRUE(tvgetest::Near(memory.At(0, 0), 0x808080, 1));
  EXPECT_EQ(memory.At(1, 1), 0x00FF00u);
  EXPECT_EQ(memory.At(2, 2), 0x000000u);
  tvgetest::ClearTraces(memory.dc);
  ASSERT_TRUE(driver.SetDIBits(opaque.get(), 0, &src, 5, 5, 0, 0, nullptr));
  // The opaque bitmap is written as it is: one SetDIBitsToDevice of 2 x 2 at (5, 5), from source x
  // 2, over all 4 scans of a top-down 24-bit header.
  EXPECT_EQ(tvgetest::Calls(standin::DCTrace(memory.dc), "SetDIBitsToDevice"),
            std::vector<std::string>{"SetDIBitsToDevice(5,5,2,2,2,0,0,4,4x-4x24,0)"});
  EXPECT_EQ(memory.At(5, 5), tvgetest::GetPixel(*opaque, 2, 2));
  EXPECT_EQ(memory.At(6, 6), tvgetest::GetPixel(*opaque, 3, 3));
  EXPECT_EQ(memory.At(7, 7), 0x000000u);
}

TEST(DisplayDriver, BitMasksPaintTheirColourThroughGdi) {
  ScopedEngine engine;
  MemoryDC memory(8, 4, 0x0000FF);
  CGdiDisplayDriver driver(memory.dc);
  BitmapPtr mask = MakeMask(4, 1, TVDIB_1bppMask, [](int x, int) { return x % 2 == 0; });
  ASSERT_TRUE(mask);
  // The holder gives GDI_StretchBitMask the form of the bitmap it takes, and its m_pBitmap must
  // not be null.
  CTV_DIBSourceHolder holder(mask.get());
  ASSERT_NE(holder.m_pBitmap, nullptr);
  // A 4 x 1 mask stretched to 8 x 4 gives each mask column two device columns. Columns 0-1 and 4-5
  // are set and columns 2-3 are clear, on every row.
  ASSERT_TRUE(driver.GDI_StretchBitMask(holder.m_pBitmap, 0, 0, 8, 4, 0xFFFF8000, 0, 0, nullptr));
  EXPECT_EQ(memory.At(0, 0), 0xFF8000u);  // a set bit takes the colour
  EXPECT_EQ(memory.At(1, 2), 0xFF8000u);
  EXPECT_EQ(memory.At(2, 0), 0x0000FFu);  // a clear bit leaves the device as it was
  EXPECT_EQ(memory.At(4, 3), 0xFF8000u);
}

}  // namespace

namespace {

// The GDI routines as a printer driver uses them.
class PrinterClassDriver : public CGdiDeviceDriver {
 public:
  // Passing TVDC_PRINTER makes the base driver report the printer class.
  explicit PrinterClassDriver(HDC hdc) : CGdiDeviceDriver(hdc, TVDC_PRINTER) {}
  // All three bitmap overrides just fail, so only the base's GDI_ routines are exercised.
  bool SetDIBits(const CTV_DIBSource*, uint32_t, const TV_RECT*, int, int, int, int, CCodec_IccTransform*) override {
    return false;
  }
  bool StretchDIBits(const CTV_DIBSource*, uint32_t, int, int, int, int, const TV_RECT*, uint32_t, int,
                     CCodec_IccTransform*, int) override {
    return false;
  }
  bool StartDIBits(const CTV_DIBSource*, int, uint32_t, const CTV_Matrix*, uint32_t, void*&, int, CCodec_IccTransform*,
                   int) override {
    return false;
  }
};

TEST(GdiDriver, PrintersGetImagesShrunkByTheEngineAndUpright) {
  ScopedEngine engine;
  standin::TestDevice device = MakeDevice(standin::DeviceKind::RasterPrinter);
  device.answers = standin::PostScriptAnswers(0);
  HDC hdc = standin::CreateTestDC(device);
  ASSERT_NE(hdc, nullptr);
  PrinterClassDriver driver(hdc);
  EXPECT_EQ(driver.GetDeviceCaps(TVDC_DEVICE_CLASS), TVDC_PRINTER);
  // The printer class reports render caps of 0x02 and the device's own pixel width.
  EXPECT_EQ(driver.GetDeviceCaps(TVDC_RENDER_CAPS), 0x02);
  EXPECT_EQ(driver.GetDeviceCaps(TVDC_PIXEL_WIDTH), device.width);

  BitmapPtr big = MakeOpaque(8, 8);
  ASSERT_TRUE(big);
  {
    CTV_DIBSourceHolder holder(big.get());
    ASSERT_NE(holder.m_pBitmap, nullptr);
    standin::ClearDCTrace(hdc);
    // An 8 x 8 image drawn at 4 x 4 reaches GDI as a 4 x 4 source with a 4 x -4 header, so it was
    // shrunk before the call.
    ASSERT_TRUE(driver.GDI_StretchDIBits(holder.m_pBitmap, 10, 10, 4, 4, 0, nullptr));
    EXPECT_EQ(tvgetest::Calls(standin::DCTrace(hdc), "StretchDIBits"),
              std::vector<std::string>{"StretchDIBits(10,10,4,4,0,0,4,4,4x-4x24,0,0x00cc0020)"});
  }
  {
    // When the engine cannot shrink the image, nothing reaches the printer.
    CTV_DIBSourceHolder holder(big.get());
    ASSERT_NE(holder.m_pBitmap, nullptr);
    standin::ClearDCTrace(hdc);
    // With the failing heap in scope the call returns false, and GDI sees no StretchDIBits.
    tvtest::ScopedFailingHeap heap;
    EXPECT_FALSE(driver.GDI_StretchDIBits(holder.m_pBitmap, 10, 10, 4, 4, 0, nullptr));
    EXPECT_FALSE(tvgetest::Called(standin::DCTrace(hdc), "StretchDIBits"));
  }
  // Unit-scale transfers arrive upright.
  BitmapPtr small = MakeOpaque(3, 2);
  ASSERT_TRUE(small);
  const TV_RECT src = {0, 0, 3, 2};
  // A 3 x 2 copy at (40, 50) is read back pixel by pixel, so a bottom-up transfer would show as
  // swapped rows.
  ASSERT_TRUE(driver.GDI_SetDIBits(small.get(), &src, 40, 50, nullptr));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(standin::DCPixel(hdc, 40 + x, 50 + y) & 0xFFFFFF, tvgetest::GetPixel(*small, x, y)) << x << "," << y;
  // The test DC is deleted after the last read of its pixels.
  DeleteDC(hdc);
}

}  // namespace
