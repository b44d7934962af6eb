// The module table, the version and the system folder.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "standin/module.h"
#include "standin/system.h"
#include "windows.h"

namespace {

// Distinct return values let a test tell which fake an entry address leads to.
int FakeStartup() { return 7; }
int FakeOther() { return 8; }

class ModuleTest : public testing::Test {
 protected:
  // Each test starts with GDIPLUS.DLL registered with two entries; TearDown undoes any hiding so a
  // hidden module or entry cannot leak into later tests.
  void SetUp() override {
    const standin::ModuleExport exports[] = {{"GdiplusStartup", standin::AsFarProc(&FakeStartup)},
                                             {"GdipCreatePath2", standin::AsFarProc(&FakeOther)}};
    standin::RegisterModule("GDIPLUS.DLL", exports, 2);
  }
  void TearDown() override { standin::UnhideAllModules(); }
};

TEST_F(ModuleTest, FindsAModuleByTheLastPathComponentWithoutRegardToCase) {
  char dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(dir, MAX_PATH), 0u);
  // Four spellings, the system folder path, a bare lowercase name, a slash path in mixed case and
  // a backslash path, must all answer the same handle as the first.
  const std::string paths[] = {std::string(dir) + "\\" + "GDIPLUS.DLL", "gdiplus.dll", "/some/where/GdiPlus.Dll",
                               "C:\\Windows\\system32\\gdiplus.DLL"};
  HMODULE first = nullptr;
  for (const std::string& path : paths) {
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_NE(m, nullptr) << path;
    if (!first) first = m;
    EXPECT_EQ(m, first) << path;
  }
  // The wide-character name gives the same handle and counts as a fifth load.
  EXPECT_EQ(LoadLibraryW(u"C:\\x\\GDIPLUS.dll"), first);
  FARPROC p = GetProcAddress(first, "GdiplusStartup");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(p))(), 7);
  // Four loads from the loop plus the wide one make five, so five FreeLibrary calls succeed and a
  // sixth fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(standin::ModuleLoadCount(first), 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTest, UnknownNamesAndHandlesAreRefused) {
  EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The last path component must match whole: a name with a further suffix is not trimmed to a
  // known module.
  EXPECT_EQ(LoadLibraryA("GDIPLUS.DLL.bak"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  int local = 0;
  // The address of a local is not a handle the table gave out, so the lookup is refused with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&local), "GdiplusStartup"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HMODULE m = LoadLibraryA("GDIPLUS.DLL");
  EXPECT_EQ(GetProcAddress(m, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // A small integer in place of a name is an ordinal, and no entry is answered for ordinal 3.
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(3))), nullptr);
  FreeLibrary(m);
}

TEST_F(ModuleTest, AHiddenModuleOrEntryIsNotFound) {
  // Hiding goes by name without regard to case, like loading.
  standin::HideModule("gdiplus.dll", true);
  EXPECT_EQ(LoadLibraryA("GDIPLUS.DLL"), nullptr);
  standin::HideModule("gdiplus.dll", false);
  HMODULE m = LoadLibraryA("GDIPLUS.DLL");
  ASSERT_NE(m, nullptr);
  standin::HideExport("GDIPLUS.DLL", "GdipCreatePath2", true);
  EXPECT_EQ(GetProcAddress(m, "GdipCreatePath2"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(m, "GdiplusStartup"), nullptr);
  // Unhiding restores the entry on the handle already held, without loading again.
  standin::UnhideAllModules();
  EXPECT_NE(GetProcAddress(m, "GdipCreatePath2"), nullptr);
  FreeLibrary(m);
}

// Registering again under a path with the same last component answers the same handle, stores the
// new context and drops the old entries, so GdiplusStartup is gone and Only is found.
TEST_F(ModuleTest, ReRegistrationKeepsTheHandleAndReplacesTheEntries) {
  HMODULE before = standin::FindModule("GDIPLUS.DLL");
  int context = 0;
  const standin::ModuleExport one[] = {{"Only", standin::AsFarProc(&FakeOther)}};
  EXPECT_EQ(standin::RegisterModule("x/GDIPLUS.DLL", one, 1, &context), before);
  EXPECT_EQ(standin::ModuleContext(before), &context);
  HMODULE m = LoadLibraryA("GDIPLUS.DLL");
  EXPECT_EQ(GetProcAddress(m, "GdiplusStartup"), nullptr);
  EXPECT_NE(GetProcAddress(m, "Only"), nullptr);
  FreeLibrary(m);
}

TEST(Gdi32Module, BindsTheFontEntriesAndTheyRefuse) {
  HMODULE gdi32 = LoadLibraryA("GDI32.DLL");
  ASSERT_NE(gdi32, nullptr);
  FARPROC add = GetProcAddress(gdi32, "AddFontMemResourceEx");
  FARPROC remove = GetProcAddress(gdi32, "RemoveFontMemResourceEx");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(remove, nullptr);
  typedef HANDLE(WINAPI * AddFn)(PVOID, DWORD, PVOID, DWORD*);
  AddFn addFn = reinterpret_cast<AddFn>(reinterpret_cast<void (*)()>(add));
  // Sixteen zero bytes are not a font; count starts at 5 so the test can see the call clear it to
  // 0.
  unsigned char font[16] = {0};
  DWORD count = 5;
  EXPECT_EQ(addFn(font, sizeof(font), nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(RemoveFontMemResourceEx(nullptr));
}

TEST(SystemValues, VersionAnswersTheConfiguredValues) {
  standin::SystemSettings s = standin::GetSystemSettings();
  s.majorVersion = 5;
  s.minorVersion = 2;
  s.buildNumber = 3790;
  s.csdVersion = "Service Pack 2";
  standin::SetSystemSettings(s);
  OSVERSIONINFOA info;
  // Filling with 0xCC shows the checked fields were written by the call rather than left at zero.
  std::memset(&info, 0xCC, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 2u);
  EXPECT_EQ(info.dwBuildNumber, 3790u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
  // A size other than that of OSVERSIONINFOA is refused with ERROR_INVALID_PARAMETER.
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  standin::ResetSystemSettings();
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExA(&info));
  // After the reset the default major version, 6, is answered again.
  EXPECT_EQ(info.dwMajorVersion, 6u);
}

TEST(SystemValues, SystemDirectoryIsARealFolderAndHonoursTheBufferSize) {
  standin::SystemSettings s = standin::GetSystemSettings();
  const std::string dir = testing::TempDir() + "standin-root/windows/system32";
  s.systemDirectory = dir;
  standin::SetSystemSettings(s);
  char small[4];
  // Too small a buffer answers the size needed including the terminating null, so a 30-character
  // path answers 31; success answers the length without it.
  EXPECT_EQ(GetSystemDirectoryA(small, sizeof(small)), dir.size() + 1);
  EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), dir.size() + 1);
  char buffer[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(buffer, MAX_PATH), dir.size());
  EXPECT_EQ(std::string(buffer), dir);
  struct stat st;
  // The configured folder must exist on disk, not only be answered as a name.
  EXPECT_EQ(stat(buffer, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  standin::ResetSystemSettings();
}

}  // namespace
