// The environment stand-in: the program's file, the Windows folder, the UI language, version and metrics.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform_test_util.h"
#include "standin/environment.h"
#include "standin/system.h"

namespace {

// Widens each byte to one char16_t, so these comparisons hold only for ASCII paths.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves whether the variable was set and copies its old value before changing it, since setenv
  // may invalidate what getenv returned. A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts the old value back, or removes a variable that was not set before.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(EnvironmentTest, ModuleFileNameIsTheRealPathAndIsCutToTheBuffer) {
  char real[4096];
  // readlink adds no terminator, so its returned length n is what bounds the path string.
  ssize_t n = readlink("/proc/self/exe", real, sizeof(real) - 1);
  ASSERT_GT(n, 0);
  std::u16string expected = Utf16(std::string(real, static_cast<size_t>(n)));

  char16_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  EXPECT_EQ(expected.size(), length);
  EXPECT_EQ(expected, std::u16string(buffer));

  // A 5-character buffer gets the first 4 characters and a terminator. The call returns the buffer
  // size, 5, with ERROR_INSUFFICIENT_BUFFER as the last error.
  char16_t small[5];
  EXPECT_EQ(5u, GetModuleFileNameW(nullptr, small, 5));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(expected.substr(0, 4), std::u16string(small));

  // A set name replaces the real path: 15 characters, returned as the length. Null clears it, so
  // later tests see the real path again.
  standin::SetModuleFileName(u"/opt/tavrin/app");
  EXPECT_EQ(15u, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
  EXPECT_EQ(u"/opt/tavrin/app", std::u16string(buffer));
  standin::SetModuleFileName(nullptr);
}

TEST(EnvironmentTest, WindowsDirectoryIsARealFolder) {
  tvtest::TempDir dir;
  std::string windows = dir.path() + "/share/windows";
  standin::SystemSettings settings = standin::GetSystemSettings();
  settings.windowsDirectory = windows;
  standin::SetSystemSettings(settings);
  char16_t buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  EXPECT_EQ(windows.size(), length);
  EXPECT_EQ(Utf16(windows), std::u16string(buffer));
  struct stat st;
  // The test never makes this folder, so this check expects the query itself to leave a real
  // directory at the set path.
  EXPECT_EQ(0, stat(windows.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // When the buffer is too small, the call returns the length plus one for the terminator and
  // leaves the buffer alone, which the 'x' in it shows.
  char16_t small[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(windows.size() + 1, GetWindowsDirectoryW(small, 4));
  EXPECT_EQ(u'x', small[0]);
  // Restores the default settings for the tests that follow.
  standin::ResetSystemSettings();
}

TEST(EnvironmentTest, UILanguageComesFromTheLocale) {
  struct Case {
    const char* locale;
    LANGID id;
  };
  // Both the region and an @modifier choose the id: sr_RS and sr_RS@latin differ. C, POSIX,
  // C.UTF-8, an unknown name and the empty string all fall back to 0x0409.
  const Case cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_CH.UTF-8", 0x0807}, {"zh_TW.UTF-8", 1028},   {"zh_HK", 3076},
      {"zh_MO.UTF-8", 5124},   {"zh_CN.GB18030", 0x0804}, {"es_ES.UTF-8", 0x0C0A}, {"es_MX", 0x080A},
      {"pt_BR.UTF-8", 0x0416}, {"pt_PT", 0x0816},       {"ja_JP.eucJP", 0x0411}, {"ko_KR", 0x0412},
      {"fr_CA", 0x0C0C},       {"fr_SN", 0x040C},       {"sr_RS", 0x281A},       {"sr_RS@latin", 0x241A},
      {"ca_ES@valencia", 0x0803}, {"C", 0x0409},        {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, standin::LanguageOfLocale(c.locale)) << c.locale;
  }

  // LC_ALL comes before LC_MESSAGES, which comes before LANG, and a set UI language comes before
  // them all. Destructors restore in reverse order, so the inner block's LC_ALL is unset again
  // before it is set below.
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  ScopedEnv messages("LC_MESSAGES", nullptr);
  {
    ScopedEnv all("LC_ALL", nullptr);
    EXPECT_EQ(0x040C, GetSystemDefaultUILanguage());
    ScopedEnv messagesSet("LC_MESSAGES", "ru_RU.UTF-8");
    EXPECT_EQ(0x0419, GetSystemDefaultUILanguage());
  }
  ScopedEnv all("LC_ALL", "it_IT.UTF-8");
  EXPECT_EQ(0x0410, GetSystemDefaultUILanguage());
  standin::SetUILanguage(0x0C0A);
  EXPECT_EQ(0x0C0A, GetSystemDefaultUILanguage());
  // 0 clears the set language, so the locale decides again.
  standin::SetUILanguage(0);
  EXPECT_EQ(0x0410, GetSystemDefaultUILanguage());
}

TEST(EnvironmentTest, VersionFillsBothStructureSizes) {
  OSVERSIONINFOEXW ex = {};
  // 284 is sizeof(OSVERSIONINFOEXW). GetVersionExW tells the two structures apart by this field,
  // and only the larger one receives wProductType.
  ex.dwOSVersionInfoSize = sizeof(ex);
  EXPECT_EQ(284u, ex.dwOSVersionInfoSize);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(6u, ex.dwMajorVersion);
  EXPECT_EQ(1u, ex.dwMinorVersion);
  EXPECT_EQ(7601u, ex.dwBuildNumber);
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), ex.dwPlatformId);
  EXPECT_EQ(u"Service Pack 1", std::u16string(ex.szCSDVersion));
  EXPECT_EQ(VER_NT_WORKSTATION, ex.wProductType);

  standin::SystemSettings server = standin::GetSystemSettings();
  server.majorVersion = 5;
  server.minorVersion = 2;
  server.buildNumber = 3790;
  server.productType = VER_NT_SERVER;
  // An empty service-pack text gives an empty szCSDVersion.
  server.csdVersion = "";
  standin::SetSystemSettings(server);
  ex = OSVERSIONINFOEXW{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(5u, ex.dwMajorVersion);
  EXPECT_EQ(2u, ex.dwMinorVersion);
  EXPECT_EQ(VER_NT_SERVER, ex.wProductType);
  EXPECT_EQ(0, ex.szCSDVersion[0]);

  OSVERSIONINFOW plain = {};
  plain.dwOSVersionInfoSize = sizeof(plain);
  EXPECT_TRUE(GetVersionExW(&plain));
  EXPECT_EQ(3790u, plain.dwBuildNumber);
  // 280 matches neither structure's size, so the call fails with ERROR_INSUFFICIENT_BUFFER.
  plain.dwOSVersionInfoSize = 280;
  EXPECT_FALSE(GetVersionExW(&plain));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  standin::ResetSystemSettings();
}

TEST(EnvironmentTest, SystemMetricsHaveDefaultsAndFollowASetScreen) {
  // Icons and SM_SERVERR2 have fixed defaults, and an unknown index such as -5 gives 0. A set
  // metric overrides one index, and the virtual screen follows the screen. ResetSystemMetrics
  // drops the overrides, so the screen height then follows the settings.
  EXPECT_EQ(0, GetSystemMetrics(SM_SERVERR2));
  EXPECT_EQ(32, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(16, GetSystemMetrics(SM_CYSMICON));
  EXPECT_EQ(0, GetSystemMetrics(-5));
  EXPECT_EQ(standin::GetSystemSettings().screenWidth, GetSystemMetrics(SM_CXSCREEN));
  standin::SetSystemMetric(SM_CXSCREEN, 1280);
  EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(1280, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  standin::SetSystemMetric(SM_SERVERR2, 1);
  EXPECT_EQ(1, GetSystemMetrics(SM_SERVERR2));
  standin::ResetSystemMetrics();
  standin::SystemSettings settings = standin::GetSystemSettings();
  settings.screenHeight = 900;
  standin::SetSystemSettings(settings);
  EXPECT_EQ(900, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(900, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  standin::ResetSystemSettings();
}

// The measures of frames, captions and their buttons follow the screen's resolution, across and down; the usual
// ones at 96 pixels per inch. Lines stay a pixel, icons their size.
TEST(EnvironmentTest, FrameMeasuresFollowTheScreensResolution) {
  // Values are expected to scale by dpi / 96 and round half up: 23 × 144 / 96 = 34.5 becomes 35,
  // and 3 × 1.5 = 4.5 becomes 5.
  const int resolutions[] = {96, 144, 192};
  struct Case {
    int index;
    int at[3];  // at each of the resolutions
  } cases[] = {
      {SM_CYCAPTION, {23, 35, 46}},   {SM_CXSIZE, {36, 54, 72}},  {SM_CYSIZE, {22, 33, 44}},
      {SM_CXDLGFRAME, {3, 5, 6}},     {SM_CYDLGFRAME, {3, 5, 6}}, {SM_CXFRAME, {4, 6, 8}},
      {SM_CYSMCAPTION, {19, 29, 38}}, {SM_CYMENU, {20, 30, 40}},  {SM_CXVSCROLL, {17, 26, 34}},
      {SM_CXMIN, {136, 204, 272}},    {SM_CXBORDER, {1, 1, 1}},   {SM_CXEDGE, {2, 2, 2}},
      {SM_CXICON, {32, 32, 32}},
  };
  // Every resolution starts from the defaults, which are put back at the end.
  const standin::SystemSettings usual = standin::GetSystemSettings();
  for (int r = 0; r < 3; ++r) {
    const int dpi = resolutions[r];
    standin::SystemSettings settings = usual;
    settings.screenDpiX = settings.screenDpiY = dpi;
    standin::SetSystemSettings(settings);
    for (const Case& c : cases) EXPECT_EQ(c.at[r], GetSystemMetrics(c.index)) << "index " << c.index << " at " << dpi;
    // Full-screen height is the screen height minus the caption at the current resolution minus
    // 40; at 96 that is screenHeight - 23 - 40.
    EXPECT_EQ(usual.screenHeight - GetSystemMetrics(SM_CYCAPTION) - 40, GetSystemMetrics(SM_CYFULLSCREEN));
  }
  // Only the horizontal resolution is raised, so SM_CXSIZE doubles to 72 while SM_CYSIZE keeps its
  // 96-dpi value of 22.
  standin::SystemSettings settings = usual;
  settings.screenDpiX = 192;
  standin::SetSystemSettings(settings);
  EXPECT_EQ(72, GetSystemMetrics(SM_CXSIZE)) << "widths follow the resolution across";
  EXPECT_EQ(22, GetSystemMetrics(SM_CYSIZE)) << "heights follow the resolution down";
  standin::SetSystemSettings(usual);
}

}  // namespace
