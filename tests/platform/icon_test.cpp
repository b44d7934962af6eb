// Bitmaps, icons and cursors from resources, and the modules that carry them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform_test_util.h"
#include "standin/gdi.h"
#include "standin/resource.h"
#include "standin/system.h"

namespace {

// Results of ReadIconPixels: size, hot spot and pixels row by row, top first. The hot spot starts
// at -1, -1, so an unset one does not look like a real (0, 0).
struct Picture {
  int width = 0;
  int height = 0;
  POINT hotspot = {-1, -1};
  std::vector<uint32_t> pixels;
};

Picture PictureOf(HICON icon) {
  Picture p;
  // EXPECT rather than ASSERT, so a failed read is reported and the caller still gets a picture
  // back, with default values.
  EXPECT_TRUE(standin::ReadIconPixels(icon, &p.width, &p.height, &p.hotspot, &p.pixels));
  return p;
}

TEST(IconTest, SystemCursorsAreSharedAndHaveTheirHotSpot) {
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_NE(nullptr, hand);
  // System cursors are shared, so loading the same one twice gives the same handle.
  EXPECT_EQ(hand, LoadCursorW(nullptr, IDC_HAND));
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(nullptr, arrow);
  EXPECT_NE(hand, arrow);
  EXPECT_NE(nullptr, LoadCursorW(nullptr, IDC_IBEAM));
  EXPECT_EQ(nullptr, LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));

  Picture p = PictureOf(hand);
  EXPECT_EQ(32, p.width);
  EXPECT_EQ(32, p.height);
  EXPECT_EQ(5, p.hotspot.x);
  EXPECT_EQ(0, p.hotspot.y);
  // Index 5 is row 0, column 5: the hot spot (5, 0) lies on the opaque black outline.
  EXPECT_EQ(0xFF000000u, p.pixels[5]);   // the outline at the finger's tip
  EXPECT_EQ(0u, p.pixels[0]);            // transparent around it
  // 32 * 3 + 6 is row 3, column 6, inside the finger.
  EXPECT_EQ(0xFFFFFFFFu, p.pixels[32 * 3 + 6]);  // white inside the finger

  // A shared cursor survives being destroyed.
  EXPECT_TRUE(DestroyCursor(hand));
  // After DestroyCursor on a shared cursor its pixels can still be read.
  EXPECT_TRUE(standin::ReadIconPixels(hand, nullptr, nullptr, nullptr, nullptr));
}

TEST(IconTest, HandCursorOfTheHelpProgramInTheWindowsFolder) {
  // As a program borrows it: load the module by its path, copy the cursor, free the module.
  tvtest::TempDir windows;
  standin::SystemSettings settings = standin::GetSystemSettings();
  // The Windows directory is pointed at an empty temporary folder, and winhlp32.exe is then loaded
  // from there.
  settings.windowsDirectory = windows.path();
  standin::SetSystemSettings(settings);
  char16_t folder[MAX_PATH];
  UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::u16string path = std::u16string(folder, length) + u"/winhlp32.exe";
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, module);
  // The module handle is used as the instance for cursor 106.
  HCURSOR cursor = LoadCursorW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(106));
  ASSERT_NE(nullptr, cursor);
  // CopyIcon gives a new handle whose pixels outlive FreeLibrary on the module it came from.
  HCURSOR copy = CopyIcon(cursor);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(cursor, copy);
  EXPECT_TRUE(FreeLibrary(module));

  Picture borrowed = PictureOf(copy);
  Picture system = PictureOf(LoadCursorW(nullptr, IDC_HAND));
  // The borrowed cursor has the same picture as the system hand.
  EXPECT_EQ(system.pixels, borrowed.pixels);
  EXPECT_EQ(5, borrowed.hotspot.x);
  EXPECT_TRUE(DestroyCursor(copy));
  // Unlike the shared system cursor, a copy is gone once destroyed: its pixels can no longer be
  // read and a second destroy fails.
  EXPECT_FALSE(standin::ReadIconPixels(copy, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(DestroyCursor(copy));
  // The system settings changed above are put back for the tests that follow.
  standin::ResetSystemSettings();
}

TEST(IconTest, ProgramIconPicksTheImageNearestTheSystemSize) {
  HINSTANCE program = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
  HICON icon = LoadIconW(program, MAKEINTRESOURCEW(128));
  ASSERT_NE(nullptr, icon);
  // Loading the program's icon again gives the same handle.
  EXPECT_EQ(icon, LoadIconW(program, MAKEINTRESOURCEW(128)));
  Picture p = PictureOf(icon);
  EXPECT_EQ(32, p.width);
  // The icon reports a hot spot at its centre, 16 of 32.
  EXPECT_EQ(16, p.hotspot.x);
  EXPECT_EQ(0xFF00FF00u, p.pixels[0]);
  EXPECT_EQ(nullptr, LoadIconW(program, MAKEINTRESOURCEW(129)));
  // The system has no icons of its own.
  EXPECT_EQ(nullptr, LoadIconW(nullptr, MAKEINTRESOURCEW(128)));

  ICONINFO info = {};
  // GetIconInfo hands back colour and mask bitmaps that the caller must delete, which is done
  // below.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  EXPECT_EQ(16u, info.xHotspot);
  int w = 0;
  int h = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(standin::ReadBitmapPixels(info.hbmColor, &w, &h, &pixels));
  EXPECT_EQ(32, w);
  EXPECT_EQ(32, h);
  EXPECT_EQ(0x00FF00u, pixels[0] & 0xFFFFFFu);
  ASSERT_TRUE(standin::ReadBitmapPixels(info.hbmMask, &w, &h, &pixels));
  EXPECT_EQ(32, w);
  // A black mask pixel marks an opaque pixel of the icon.
  EXPECT_EQ(0x000000u, pixels[0] & 0xFFFFFFu);  // opaque
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // The program's own cursor 106, with its own hot spot (5, 3) and red first pixel, differs from
  // the one in winhlp32.exe.
  HCURSOR cursor = LoadCursorW(program, MAKEINTRESOURCEW(106));
  ASSERT_NE(nullptr, cursor);
  p = PictureOf(cursor);
  EXPECT_EQ(5, p.hotspot.x);
  EXPECT_EQ(3, p.hotspot.y);
  EXPECT_EQ(0xFFFF0000u, p.pixels[0]);
}

TEST(IconTest, BitmapsOfEveryDepthLoadUpright) {
  struct Case {
    UINT id;
    int width;
    int height;
    // Expected colours as 0xRRGGBB, row by row with the top row first, whatever row order the
    // resource stores.
    std::vector<uint32_t> rgb;  // top row first
  };
  const Case cases[] = {
      {1363, 4, 2, {0xFF7800, 0xC3783C, 0x877878, 0x4B78B4, 0xFF0000, 0xC3003C, 0x870078, 0x4B00B4}},
      {1364, 3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF, 0x000000, 0xFF0000}},
      {1365, 2, 1, {0xFFFFFF, 0xFF0000}},
      {1366, 9, 1, {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
  };
  HINSTANCE program = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
  for (const Case& c : cases) {
    HBITMAP bitmap = LoadBitmapW(program, MAKEINTRESOURCEW(c.id));
    ASSERT_NE(nullptr, bitmap) << c.id;
    int w = 0;
    int h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(standin::ReadBitmapPixels(bitmap, &w, &h, &pixels));
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    // The top byte is masked off, so only colour is compared.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    EXPECT_EQ(c.rgb, pixels) << c.id;
    BITMAP info = {};
    EXPECT_EQ(static_cast<int>(sizeof(info)), GetObjectW(bitmap, sizeof(info), &info));
    // Every bitmap loads at 32 bits per pixel, whatever depth its resource has.
    EXPECT_EQ(32, info.bmBitsPixel);
    DeleteObject(bitmap);
  }
  // A missing resource id gives null.
  EXPECT_EQ(nullptr, LoadBitmapW(program, MAKEINTRESOURCEW(1367)));
  // The system has no bitmaps of its own.
  EXPECT_EQ(nullptr, LoadBitmapW(nullptr, MAKEINTRESOURCEW(1363)));
}

TEST(IconTest, ProgramModuleHandleReachesTheProgramsResourcesAndFile) {
  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(nullptr, program);
  EXPECT_EQ(program, GetModuleHandleW(nullptr));
  EXPECT_NE(nullptr, FindResourceW(program, MAKEINTRESOURCEW(1111), u"PNG"));
  char16_t buffer[64];
  // The string resource 1201 is 13 characters long, and LoadStringW returns that length.
  EXPECT_EQ(13, LoadStringW(reinterpret_cast<HINSTANCE>(program), 1201, buffer, 64));
  char16_t byHandle[MAX_PATH * 4];
  char16_t byNull[MAX_PATH * 4];
  EXPECT_GT(GetModuleFileNameW(program, byHandle, MAX_PATH * 4), 0u);
  EXPECT_GT(GetModuleFileNameW(nullptr, byNull, MAX_PATH * 4), 0u);
  // The file name found by handle and by null must be the same program file.
  EXPECT_EQ(std::u16string(byNull), std::u16string(byHandle));

  // A full path finds a module that is loaded, and the name of one that is not gives null with
  // ERROR_MOD_NOT_FOUND.
  EXPECT_NE(nullptr, GetModuleHandleW(u"C:\\Windows\\system32\\gdi32.dll"));
  EXPECT_EQ(nullptr, GetModuleHandleW(u"no-such-module.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

}  // namespace
