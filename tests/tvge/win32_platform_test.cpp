// The engine's Windows platform data: the halftone flag from the Windows version, and GDI+ bound by name from
// the system folder and started, or absent as a whole.
#include <gtest/gtest.h>

#include <vector>

#include "tvcrt/failing_heap.h"
#include "tvge/gdi_test_util.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using tvgetest::ScopedEngine;

TEST(Win32Platform, TheEngineModuleLoadsAndStartsGdiplus) {
  ScopedEngine engine;
  CWin32Platform* platform = TV_GetWin32Platform();
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->m_bHalftone, 1);
  const CGdiplusExt& gdiplus = platform->m_GdiplusExt;
  ASSERT_TRUE(gdiplus.IsAvailable());
  EXPECT_EQ(gdiplus.m_hModule, standin::FindModule("GDIPLUS.DLL"));
  for (int i = 0; i < TVGdip_FuncCount; ++i) EXPECT_NE(gdiplus.m_Functions[i], nullptr) << g_GdipFuncNames[i];
  // Entries are indexed by FuncId, so each slot must hold the export found under the same name in
  // the loaded module.
  EXPECT_EQ(gdiplus.m_Functions[FuncId_GdipCreateFromHDC], GetProcAddress(gdiplus.m_hModule, "GdipCreateFromHDC"));
  EXPECT_TRUE(tvgetest::Called(standin::GdiplusTrace(), "GdiplusStartup(1)"));
  // GDI32's memory font calls are bound too, though nothing calls them.
  EXPECT_NE(gdiplus.m_GdiModule, nullptr);
  EXPECT_NE(gdiplus.m_pAddFontMemResourceEx, nullptr);
  EXPECT_NE(gdiplus.m_pRemoveFontMemResourceEx, nullptr);
  EXPECT_TRUE(engine.HasGdiplus());
}

// The engine never frees the library it loaded, so the module's load count ends exactly one above
// its value before the engine was made.
TEST(Win32Platform, GdiplusStaysLoadedWhenTheEngineGoes) {
  HMODULE module = standin::RegisterGdiplus();
  const int before = standin::ModuleLoadCount(module);
  {
    ScopedEngine engine;
    ASSERT_TRUE(engine.HasGdiplus());
  }
  EXPECT_EQ(CTV_GEModule::Get(), nullptr);
  EXPECT_EQ(standin::ModuleLoadCount(module), before + 1);
}

// Each pass hides one name; binding stops at the first name that fails, so later slots are never
// filled.
TEST(Win32Platform, AnyMissingNameLeavesGdiplusUnloaded) {
  gditest::MemoryDC memory(4, 4, 0x000000);
  tvgetest::BitmapPtr argb = tvgetest::MakeArgb(2, 2, 0x80FFFFFF);
  ASSERT_TRUE(argb);
  for (int i = 0; i < TVGdip_FuncCount; ++i) {
    ScopedEngine::Options options;
    options.hiddenName = g_GdipFuncNames[i];
    ScopedEngine engine(options);
    CWin32Platform* platform = TV_GetWin32Platform();
    ASSERT_NE(platform, nullptr);
    EXPECT_FALSE(platform->m_GdiplusExt.IsAvailable()) << g_GdipFuncNames[i];
    EXPECT_EQ(TV_GetGdiplusExt(), nullptr);
    // The entries before the missing one stay bound; the library stays mapped.
    if (i > 0) {
      // Binding runs in table order: for i = 3, slots 0 to 2 hold addresses and slot 3 stays null.
      EXPECT_NE(platform->m_GdiplusExt.m_Functions[i - 1], nullptr);
    }
    EXPECT_EQ(platform->m_GdiplusExt.m_Functions[i], nullptr);
    // Alpha bitmaps are then composited by the engine.
    CTV_WindowsDevice device(memory.dc);
    // Without GDI+ the device reports these render caps and takes the engine's own composite path
    // for ARGB sources.
    EXPECT_EQ(device.GetRenderCaps(), 0x03u);
    tvgetest::ClearTraces(memory.dc);
    ASSERT_TRUE(device.StretchDIBits(argb.get(), 1, 1, 2, 2));
    EXPECT_EQ(tvgetest::RoadTaken(memory.dc), tvgetest::Road::Composite) << g_GdipFuncNames[i];
  }
  // With GDI+ switched off entirely, the platform data is still created.
  ScopedEngine::Options options;
  options.gdiplus = false;
  ScopedEngine engine(options);
  ASSERT_NE(TV_GetWin32Platform(), nullptr);
  EXPECT_FALSE(engine.HasGdiplus());
}

Gdiplus::Status WINAPI FailingStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput*,
                                      Gdiplus::GdiplusStartupOutput*) {
  *token = 0;
  return Gdiplus::GenericError;
}

TEST(Win32Platform, AGdiplusThatDoesNotStartCountsAsNotLoaded) {
  // A GDI+ whose every name resolves but whose start-up fails.
  HMODULE real = standin::RegisterGdiplus();
  std::vector<standin::ModuleExport> exports;
  for (const char* name : g_GdipFuncNames) exports.push_back({name, GetProcAddress(real, name)});
  // Only start-up is replaced; every other export is the real one, so the failure comes from
  // start-up alone.
  exports[FuncId_GdiplusStartup].proc = standin::AsFarProc(&FailingStartup);
  standin::RegisterModule("GDIPLUS.DLL", exports.data(), exports.size());
  CTV_GEModule::Create();
  EXPECT_EQ(TV_GetGdiplusExt(), nullptr);
  CTV_GEModule::Destroy();
  // The real GDI+ is registered again so that later tests find a working library.
  standin::RegisterGdiplus();
}

// m_bHalftone follows the major version: 4 gives 0, while 5 and 10 give 1.
TEST(Win32Platform, HalftoneFromWindowsFiveOn) {
  struct Case {
    DWORD major;
    int halftone;
  } cases[] = {{4, 0}, {5, 1}, {10, 1}};
  for (const Case& c : cases) {
    ScopedEngine::Options options;
    options.majorVersion = c.major;
    ScopedEngine engine(options);
    ASSERT_NE(TV_GetWin32Platform(), nullptr);
    EXPECT_EQ(TV_GetWin32Platform()->m_bHalftone, c.halftone) << c.major;
  }
}

TEST(Win32Platform, WithoutMemoryForThePlatformDataTheEngineRunsWithoutIt) {
  standin::RegisterGdiplus();
  {
    // The engine module itself is the one allocation allowed.
    tvtest::ScopedFailingHeap heap(1);
    CTV_GEModule::Create();
  }
  ASSERT_NE(CTV_GEModule::Get(), nullptr);
  EXPECT_EQ(TV_GetWin32Platform(), nullptr);
  EXPECT_EQ(TV_GetGdiplusExt(), nullptr);
  // Destroy must cope with a module whose platform data is null.
  CTV_GEModule::Destroy();
}

}  // namespace
