// Snapshots of a program's windows: once a window has painted and the queue waits with nothing to do, its
// picture and texts are written, and it is closed when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform_test_util.h"
#include "standin/session.h"
#include "standin/user.h"

namespace {

LRESULT CALLBACK SnapProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProcW(hwnd, m, w, l);
}

class SnapshotTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::SetPresentation(standin::Presentation::kOffscreen);
    saved_ = standin::GetSnapshotSettings();
    WNDCLASSW wc{};
    wc.lpfnWndProc = SnapProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    wc.lpszClassName = u"TvSnapPanel";
    RegisterClassW(&wc);
  }
  void TearDown() override { standin::SetSnapshotSettings(saved_); }

  // A window with a caption and one label, shown.
  static HWND Show() {
    HWND top = CreateWindowExW(0, u"TvSnapPanel", u"Caf\u00e9 \"one\"", WS_POPUP | WS_CAPTION | WS_VISIBLE, 30, 40, 160,
                               90, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"Static", u"Line 1\nLine 2", WS_CHILD | WS_VISIBLE, 5, 6, 120, 40, top,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), nullptr, nullptr);
    return top;
  }

  // Runs the queue as a program's main loop does, until WM_QUIT; answers its code.
  static int RunLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    return static_cast<int>(msg.wParam);
  }

  standin::SnapshotSettings saved_;
};

TEST_F(SnapshotTest, PictureAndTextsOnceAndThenClosed) {
  tvtest::TempDir dir;
  standin::SnapshotSettings settings;
  settings.folder = dir.path() + "/shots";
  settings.closeAfterPaint = true;
  standin::SetSnapshotSettings(settings);
  HWND top = Show();
  standin::Picture expected;
  ASSERT_TRUE(standin::TakePicture(top, &expected));
  RECT label{};
  GetWindowRect(GetDlgItem(top, 1001), &label);
  EXPECT_EQ(7, RunLoop());
  EXPECT_FALSE(IsWindow(top));

  std::vector<std::string> files = tvtest::ListDir(settings.folder);
  ASSERT_EQ(2u, files.size());
  const std::string base = settings.folder + "/" + files[0].substr(0, files[0].size() - 4);
  EXPECT_EQ(files[0].substr(0, 7), "window-");
  standin::Picture written;
  ASSERT_TRUE(standin::ReadPng(base + ".png", &written));
  EXPECT_EQ(expected.width, written.width);
  EXPECT_EQ(expected.height, written.height);
  EXPECT_TRUE(expected.pixels == written.pixels);
  EXPECT_EQ("TvSnapPanel 0 \"Caf\xc3\xa9 \\\"one\\\"\" 30 40 160 90\n"
            "  Static 1001 \"Line 1\\nLine 2\" " + std::to_string(label.left) + " " + std::to_string(label.top) +
                " 120 40\n",
            tvtest::ReadText(base + ".txt"));
}

TEST_F(SnapshotTest, CloseWithoutPictures) {
  standin::SnapshotSettings settings;
  settings.closeAfterPaint = true;
  standin::SetSnapshotSettings(settings);
  HWND top = Show();
  EXPECT_EQ(7, RunLoop());
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(SnapshotTest, PicturesWithoutClosing) {
  tvtest::TempDir dir;
  standin::SnapshotSettings settings;
  settings.folder = dir.path();
  standin::SetSnapshotSettings(settings);
  HWND top = Show();
  // Nothing closes the window: the wait finds nothing more to do and the stand-in ends the loop.
  RunLoop();
  EXPECT_TRUE(IsWindow(top));
  EXPECT_EQ(2u, tvtest::ListDir(dir.path()).size());
  DestroyWindow(top);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// What TV_CLOSE_AFTER_PAINT gives: the usual words for yes and no in any case, and a refusal (said) of anything
// else.
struct CloseSetting {
  const char* value;
  bool usable;
  bool close;
};
const CloseSetting kCloseSettings[] = {
    {"1", true, true},     {"yes", true, true},    {"True", true, true},   {"ON", true, true},
    {"0", true, false},    {"no", true, false},    {"FALSE", true, false}, {"off", true, false},
    {"", true, false},     {"maybe", false, false}, {"2", false, false},   {"yes please", false, false},
};

// The environment is read once per process, so each value is tried in a process of its own.
TEST(SnapshotEnvironment, CloseAfterPaintTakesTheUsualWordsAndRefusesOthers) {
  for (const CloseSetting& c : kCloseSettings) {
    EXPECT_EQ(0, tvtest::RunSelf("SnapshotEnvironmentChild.*",
                                 {{"TV_SNAPSHOT_TEST_CHILD", "1"}, {"TV_CLOSE_AFTER_PAINT", c.value}}))
        << c.value;
  }
}

// The process of the test above; it does nothing when run on its own.
TEST(SnapshotEnvironmentChild, ReadsTheSetting) {
  if (!std::getenv("TV_SNAPSHOT_TEST_CHILD")) GTEST_SKIP() << "runs as a second process of the snapshot test";
  const std::string value = std::getenv("TV_CLOSE_AFTER_PAINT") ? std::getenv("TV_CLOSE_AFTER_PAINT") : "";
  const CloseSetting* setting = nullptr;
  for (const CloseSetting& c : kCloseSettings) {
    if (value == c.value) setting = &c;
  }
  ASSERT_NE(nullptr, setting) << value;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(setting->usable, standin::SnapshotSettingsUsable());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(setting->close, standin::GetSnapshotSettings().closeAfterPaint);
  EXPECT_EQ(setting->usable ? std::string()
                            : "window stand-in: TV_CLOSE_AFTER_PAINT=" + value +
                                  " is neither a yes (1, yes, true, on) nor a no (0, no, false, off)\n",
            said);
}

// The temporary files that snapshots of killed runs left in the folder are removed by the next run that writes
// there, but only where their writer is gone: one that a writer still holds locked stays, and so does every file
// that is not a snapshot's temporary file.
TEST_F(SnapshotTest, TemporariesOfKilledRunsAreRemovedWhereTheirWriterIsGone) {
  tvtest::TempDir dir;
  const std::string folder = dir.path() + "/shots";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  const std::vector<std::string> abandoned = {"window-01.png.tmp-AbC123", "window-107.txt.tmp-q1w2e3"};
  const std::vector<std::string> kept = {"window-02.png.tmp-LiVe12", "notes.txt.tmp-abcdef", "window-1x.png.tmp-abcdef",
                                         "window-03.png.tmp-abc"};
  for (const std::string& name : abandoned) ASSERT_TRUE(tvtest::WriteText(folder + "/" + name, "cut"));
  for (const std::string& name : kept) ASSERT_TRUE(tvtest::WriteText(folder + "/" + name, "mine"));
  // The writer of the first kept file is still at work.
  const int writing = open((folder + "/" + kept[0]).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(0, flock(writing, LOCK_EX));

  standin::SnapshotSettings settings;
  settings.folder = folder;
  settings.closeAfterPaint = true;
  standin::SetSnapshotSettings(settings);
  Show();
  EXPECT_EQ(7, RunLoop());
  close(writing);

  std::vector<std::string> expected = kept;
  for (const std::string& name : tvtest::ListDir(folder)) {
    if (name.compare(0, 7, "window-") == 0 && name.find(".tmp-") == std::string::npos) expected.push_back(name);
  }
  EXPECT_EQ(kept.size() + 2, expected.size()) << "the snapshot's picture and texts";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, tvtest::ListDir(folder));
}

}  // namespace
