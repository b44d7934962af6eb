// Device contexts, bitmaps and objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "gdi_fixture.h"

namespace {

using gditest::MakeHeader;
using gditest::MemoryDC;

// A new memory context can't be asked for its bitmap directly, so the test swaps a 1x1 probe in
// and reads the BITMAP of whatever came out.
TEST(GdiDC, ANewMemoryDCHoldsAOneByOneMonochromeBitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  // The way a driver reads what a memory context holds: select a bitmap in to get the previous one.
  HBITMAP probe = CreateBitmap(1, 1, 1, 1, nullptr);
  HGDIOBJ held = SelectObject(dc, probe);
  ASSERT_NE(held, nullptr);
  BITMAP bm;
  ASSERT_EQ(GetObjectA(held, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Putting the held bitmap back hands the probe out again, and only then can DeleteObject free
  // it, since a selected object refuses deletion.
  EXPECT_EQ(SelectObject(dc, held), probe);
  EXPECT_TRUE(DeleteObject(probe));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiDC, ACompatibleBitmapTakesTheFormatOfWhatTheContextDrawsInto) {
  HDC fresh = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(fresh, 10, 5);
  BITMAP bm;
  ASSERT_EQ(GetObjectW(mono, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 10);
  // 10 pixels at 1 bit make 10 bits, which is 2 bytes, and 2 is already a whole WORD.
  EXPECT_EQ(bm.bmWidthBytes, 2);  // rows of device-dependent bitmaps are WORD-aligned
  // A compatible bitmap exposes no pixel pointer; only DIB sections fill bmBits.
  EXPECT_EQ(bm.bmBits, nullptr);

  // MemoryDC selects a 32-bit DIB section, so a bitmap compatible with this context takes 32 bits
  // per pixel rather than the monochrome of a fresh one.
  MemoryDC colour(4, 4, 0);
  HBITMAP deep = CreateCompatibleBitmap(colour.dc, 3, 3);
  ASSERT_EQ(GetObjectA(deep, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmBitsPixel, 32);

  HDC screen = standin::CreateDisplayDC();
  HBITMAP fromScreen = CreateCompatibleBitmap(screen, 3, 3);
  ASSERT_EQ(GetObjectA(fromScreen, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmBitsPixel, 32);

  // New bitmaps start zeroed.
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // deep has no bits pointer, so its pixels are read back through ReadBitmapPixels.
  ASSERT_TRUE(standin::ReadBitmapPixels(deep, &w, &h, &pixels));
  for (uint32_t p : pixels) EXPECT_EQ(p, 0u);
  for (HBITMAP b : {mono, deep, fromScreen}) EXPECT_TRUE(DeleteObject(b));
  DeleteDC(fresh);
  DeleteDC(screen);
}

TEST(GdiDC, DibSectionDescribesItselfWithItsOwnRowOrder) {
  gditest::Dib d = MakeHeader(5, -3, 24);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, d.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(bits, nullptr);
  // Stride(5, 24) is ((5*24 + 31) / 32) * 4, which is 16 bytes a row, so 48 bytes over 3 rows must
  // all be zero.
  for (size_t i = 0; i < gditest::Stride(5, 24) * 3; ++i) EXPECT_EQ(static_cast<uint8_t*>(bits)[i], 0);
  // With a zero size and null buffer, GetObjectA returns the size it would fill, which is the full
  // DIBSECTION.
  EXPECT_EQ(GetObjectA(section, 0, nullptr), static_cast<int>(sizeof(DIBSECTION)));
  DIBSECTION ds;
  ASSERT_EQ(GetObjectA(section, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(ds.dsBm.bmHeight, 3);  // reported positive
  EXPECT_EQ(ds.dsBmih.biHeight, -3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  BITMAP bm;
  // A buffer only as large as BITMAP gets the shorter description, and one of 4 bytes gets
  // nothing.
  EXPECT_EQ(GetObjectA(section, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(GetObjectA(section, 4, &bm), 0);
  DeleteObject(section);
}

// Each case is a depth, compression or colour usage that CreateDIBSection turns down, clearing the
// bits out-parameter and setting ERROR_INVALID_PARAMETER.
TEST(GdiDC, RefusesWhatItCannotDo) {
  struct Case {
    int bpp;
    DWORD compression;
    UINT usage;
  } cases[] = {{4, BI_RGB, DIB_RGB_COLORS}, {16, BI_RGB, DIB_RGB_COLORS}, {32, BI_BITFIELDS, DIB_RGB_COLORS},
               {8, BI_RLE8, DIB_RGB_COLORS}, {8, BI_RGB, DIB_PAL_COLORS}};
  for (const Case& c : cases) {
    gditest::Dib d = MakeHeader(4, 4, c.bpp);
    d.header.biCompression = c.compression;
    // Starting bits as non-null proves the failing call writes null into it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, d.info(), c.usage, &bits, nullptr, 0), nullptr) << c.bpp;
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // 0x7FFFFFFF squared times 4 bytes per pixel is far beyond any addressable size, so the section
  // is refused.
  gditest::Dib huge = MakeHeader(0x7FFFFFFF, 0x7FFFFFFF, 32);
  EXPECT_EQ(CreateDIBSection(nullptr, huge.info(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  // 100000 x 100000 pixels at 4 bytes each is 40 billion bytes.
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 16, nullptr), nullptr);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(0x1234)), 0u);
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  EXPECT_FALSE(DeleteDC(nullptr));
}

TEST(GdiDC, ObjectsSelectedIntoAContextAreNotDeletedUnderIt) {
  MemoryDC m(2, 2, 0);
  // The fixture's bitmap is selected into m.dc, so it cannot be deleted while it is there.
  EXPECT_FALSE(DeleteObject(m.bitmap));
  HDC other = CreateCompatibleDC(nullptr);
  // A bitmap held by one context is refused by a second, which returns null.
  EXPECT_EQ(SelectObject(other, m.bitmap), nullptr);  // one context at a time
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ oldBrush = SelectObject(m.dc, brush);
  EXPECT_EQ(GetObjectType(oldBrush), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));
  // Selecting the default back returns the brush, which is no longer held, so deletion now
  // succeeds and the handle stops naming an object.
  EXPECT_EQ(SelectObject(m.dc, oldBrush), brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(brush), 0u);
  // Bitmaps go only into memory contexts.
  HDC screen = standin::CreateDisplayDC();
  HBITMAP b = CreateBitmap(2, 2, 1, 32, nullptr);
  // A display context has no bitmap to swap, so selecting one fails.
  EXPECT_EQ(SelectObject(screen, b), nullptr);
  EXPECT_TRUE(DeleteObject(b));
  // Stock objects survive deletion.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  // Deleting a stock object reports success yet leaves it whole.
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetObjectType(white), static_cast<DWORD>(OBJ_BRUSH));
  LOGBRUSH lb;
  ASSERT_EQ(GetObjectA(white, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(255, 255, 255));
  DeleteDC(other);
  DeleteDC(screen);
}

TEST(GdiDC, SaveAndRestoreBringBackModeClipAndSelections) {
  MemoryDC m(8, 8, 0);
  EXPECT_EQ(GetStretchBltMode(m.dc), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(m.dc, HALFTONE), BLACKONWHITE);
  // SaveDC returns the new depth of the save stack, starting at 1.
  EXPECT_EQ(SaveDC(m.dc), 1);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  HGDIOBJ old = SelectObject(m.dc, brush);
  EXPECT_EQ(SetStretchBltMode(m.dc, COLORONCOLOR), HALFTONE);
  EXPECT_EQ(IntersectClipRect(m.dc, 1, 1, 3, 3), SIMPLEREGION);
  EXPECT_EQ(SaveDC(m.dc), 2);
  EXPECT_EQ(SetStretchBltMode(m.dc, WHITEONBLACK), COLORONCOLOR);
  // -1 pops only the latest save, bringing back the COLORONCOLOR mode and the 1..3 clip set before
  // it.
  EXPECT_TRUE(RestoreDC(m.dc, -1));
  EXPECT_EQ(GetStretchBltMode(m.dc), COLORONCOLOR);
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 3);
  // The brush is still selected, deleted only when no state holds it any more.
  EXPECT_FALSE(DeleteObject(brush));
  // Restoring level 1 unwinds every later save, so the mode is HALFTONE, the clip is the whole 8x8
  // bitmap again, and the default brush is reselected.
  EXPECT_TRUE(RestoreDC(m.dc, 1));
  EXPECT_EQ(GetStretchBltMode(m.dc), HALFTONE);
  EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 8);
  // old is already selected after the restore, so selecting it again returns itself.
  EXPECT_EQ(SelectObject(m.dc, old), old);
  EXPECT_TRUE(DeleteObject(brush));
  // The stack is empty after restoring level 1, so that level is gone, and 0 is never a valid
  // level.
  EXPECT_FALSE(RestoreDC(m.dc, 1));
  EXPECT_FALSE(RestoreDC(m.dc, 0));
  // 9 is outside the stretch modes, so the call fails with 0 and leaves the mode unchanged.
  EXPECT_EQ(SetStretchBltMode(m.dc, 9), 0);
}

TEST(GdiDC, KindsReportTheirTypeAndTechnology) {
  struct Case {
    standin::DeviceKind kind;
    DWORD type;
    int technology;
  } cases[] = {{standin::DeviceKind::Display, OBJ_DC, DT_RASDISPLAY},
               {standin::DeviceKind::RasterPrinter, OBJ_DC, DT_RASPRINTER},
               {standin::DeviceKind::Plotter, OBJ_DC, DT_PLOTTER},
               {standin::DeviceKind::Metafile, OBJ_METADC, DT_METAFILE},
               {standin::DeviceKind::EnhancedMetafile, OBJ_ENHMETADC, DT_RASDISPLAY}};
  // Each device kind is built at 200x100 pixels and 100 dpi, and the enhanced metafile still
  // reports raster display technology.
  for (const Case& c : cases) {
    standin::TestDevice device;
    device.kind = c.kind;
    device.width = 200;
    device.height = 100;
    device.dpiX = device.dpiY = 100;
    HDC dc = standin::CreateTestDC(device);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), c.type);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), c.technology);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 200);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 100);
    // 200 pixels at 100 dpi is 2 inches, or 50.8 mm, rounded to 51; 100 pixels is 25.4 mm, giving
    // 25.
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 51);  // 2 inches
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 25);
    // Every kind in the table reports 24 bits per pixel, whatever its technology.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);
    // A memory context compatible with the device reports the device, not its bitmap.
    HDC memory = CreateCompatibleDC(dc);
    EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 200);
    DeleteDC(memory);
    DeleteDC(dc);
  }
}

// The settings are process-wide, and EXPECT failures do not stop the test, so the reset at the end
// always runs and later tests see the defaults.
TEST(GdiDC, ScreenValuesComeFromTheSystemSettings) {
  standin::SystemSettings s = standin::GetSystemSettings();
  s.screenWidth = 640;
  s.screenHeight = 480;
  s.screenDpiX = s.screenDpiY = 144;
  standin::SetSystemSettings(s);
  // A memory context made from no device takes its capabilities from the screen settings.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 144);
  EXPECT_EQ(GetDeviceCaps(memory, TECHNOLOGY), DT_RASDISPLAY);
  DeleteDC(memory);
  standin::ResetSystemSettings();
}

TEST(GdiDC, TraceRecordsTheCallsMadeOnAContext) {
  MemoryDC m(4, 4, 0);
  // Nothing is recorded until a test asks for the calls.
  SetStretchBltMode(m.dc, COLORONCOLOR);
  EXPECT_TRUE(standin::DCTrace(m.dc).empty());
  // Clearing the trace starts recording afresh, so only the two calls below are listed.
  standin::ClearDCTrace(m.dc);
  SetStretchBltMode(m.dc, HALFTONE);
  RECT r = {0, 0, 2, 2};
  FillRect(m.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  std::vector<std::string> trace = standin::DCTrace(m.dc);
  ASSERT_EQ(trace.size(), 2u);
  // HALFTONE is recorded by its value, 4.
  EXPECT_EQ(trace[0], "SetStretchBltMode(4)");
  // FillRect is logged with its rectangle corners and the brush colour in hex.
  EXPECT_EQ(trace[1], "FillRect(0,0,2,2,0x000000)");
}

TEST(GdiDC, HandlesOfLiveObjectsAreFoundAndOthersRefused) {
  // Enough objects for the table to grow several times, then every third one deleted, then the rest.
  std::vector<HBRUSH> brushes;
  for (int i = 0; i < 5000; ++i) {
    brushes.push_back(CreateSolidBrush(static_cast<COLORREF>(i)));
    ASSERT_NE(brushes.back(), nullptr);
  }
  // Every third brush, 1667 of the 5000, is freed, leaving holes all through the handle table.
  for (size_t i = 0; i < brushes.size(); i += 3) ASSERT_TRUE(DeleteObject(brushes[i]));
  for (size_t i = 0; i < brushes.size(); ++i) {
    EXPECT_EQ(GetObjectType(brushes[i]), i % 3 == 0 ? 0u : static_cast<DWORD>(OBJ_BRUSH)) << i;
    LOGBRUSH description = {};
    if (i % 3 != 0) {
      ASSERT_EQ(GetObjectA(brushes[i], sizeof(description), &description), static_cast<int>(sizeof(description)));
      EXPECT_EQ(description.lbColor, static_cast<COLORREF>(i));
    }
  }
  // A handle already deleted fails a second deletion, while each survivor is freed now.
  for (size_t i = 0; i < brushes.size(); ++i) EXPECT_EQ(DeleteObject(brushes[i]), i % 3 != 0) << i;
  for (HBRUSH brush : brushes) EXPECT_EQ(GetObjectType(brush), 0u);
  // An arbitrary handle value reports type 0 rather than matching some slot.
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234560))), 0u);
}

// Threads that make, look up and delete objects all at once keep the table of live objects whole: each finds its
// own objects and every one is deleted once.
TEST(GdiDC, ObjectsMadeAndDeletedOnManyThreadsAtOnceStayTheirOwn) {
  constexpr int kThreads = 6;
  // Each thread counts into its own slot, so no two threads write the same int.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&failures, t]() {
      std::vector<HBRUSH> mine;
      // 20000 brushes in batches of 64 make 312 full batches, leaving 32 for the loop after it.
      for (int i = 0; i < 20000; ++i) {
        // Each thread's brush colour is its own index, so finding another thread's colour through
        // the handle counts as a failure.
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(t));
        LOGBRUSH description = {};
        if (!brush || GetObjectA(brush, sizeof(description), &description) != static_cast<int>(sizeof(description)) ||
            description.lbColor != static_cast<COLORREF>(t))
          ++failures[t];
        mine.push_back(brush);
        if (mine.size() == 64) {
          for (HBRUSH b : mine)
            if (!DeleteObject(b)) ++failures[t];
          mine.clear();
        }
      }
      for (HBRUSH b : mine)
        if (!DeleteObject(b)) ++failures[t];
    });
  for (std::thread& thread : threads) thread.join();
  // Comparing the whole vector names every thread that failed.
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
