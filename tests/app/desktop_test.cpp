// The program on a desktop as people have it: a window manager (openbox) runs on the display (the CTest entry
// app_tests_x11_desktop starts a virtual display for it), the keyboard is a layout of one script alone, and the test
// types and clicks through XTest as a person does, with raw key codes. What the desktop's other programs see is
// read from the display: the titles and kinds of the windows, which program they belong to, and their stacking.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_test_util.h"
#include "common/display_probe.h"
#include "program_run.h"

namespace {

// Another program takes the clipboard and ends, so that the clipboard holds nothing until the program copies.
void EmptyClipboard() {
  tvtest::ClipboardPeer other;
  other.Offer("-");
}

// Whether the manager stacks a window above another.
bool Above(tvtest::DesktopView& view, unsigned long upper, unsigned long lower) {
  return view.StackedAbove(upper, lower, true);
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A keyboard of one layout, and the letters its keys AC01, AC02 and AC03 (A, S and D on the US layout) type.
struct Layout {
  const char* layout;
  const char* letters;
};

// In the focused field of the program, empty: three letters typed on the layout alone, then Ctrl+A and Ctrl+X (the
// clipboard holds them), Ctrl+V twice, Ctrl+A and Ctrl+C (the clipboard holds them twice, so both pastes were
// taken before the clipboard is emptied), Ctrl+Z (one paste undone), and Ctrl+A and Ctrl+C into an empty
// clipboard; the field is emptied again.
void CheckShortcuts(tvtest::KeyboardPeer& keyboard, const Layout& layout) {
  SCOPED_TRACE(layout.layout);
  ASSERT_TRUE(keyboard.UseLayout(layout.layout)) << "setxkbmap";
  auto code = [&](const char* name) {
    const unsigned c = keyboard.CodeOfKeyName(name);
    EXPECT_NE(0u, c) << name;
    return c;
  };
  for (const char* name : {"AC01", "AC02", "AC03"}) {
    const unsigned c = code(name);
    keyboard.Press(c);
    keyboard.Release(c);
  }
  keyboard.Sync();
  const unsigned keyA = code("AC01"), keyC = code("AB03"), keyV = code("AB04"), keyX = code("AB02"),
                 keyZ = code("AB01");
  keyboard.ChordOfCode({XK_Control_L}, keyA);
  keyboard.ChordOfCode({XK_Control_L}, keyX);
  EXPECT_EQ(layout.letters, tvtest::ClipboardWhen(layout.letters)) << "Ctrl+A, Ctrl+X";
  keyboard.ChordOfCode({XK_Control_L}, keyV);
  keyboard.ChordOfCode({XK_Control_L}, keyV);
  keyboard.ChordOfCode({XK_Control_L}, keyA);
  keyboard.ChordOfCode({XK_Control_L}, keyC);
  const std::string twice = std::string(layout.letters) + layout.letters;
  EXPECT_EQ(twice, tvtest::ClipboardWhen(twice)) << "Ctrl+V twice, Ctrl+A, Ctrl+C";
  keyboard.ChordOfCode({XK_Control_L}, keyZ);
  EmptyClipboard();
  keyboard.ChordOfCode({XK_Control_L}, keyA);
  keyboard.ChordOfCode({XK_Control_L}, keyC);
  EXPECT_EQ(layout.letters, tvtest::ClipboardWhen(layout.letters)) << "Ctrl+Z, Ctrl+A, Ctrl+C";
  keyboard.ChordOfCode({XK_Control_L}, keyA);
  keyboard.Type({XK_BackSpace});
}

TEST(ProgramDesktopX11Test, DialogsAndMessageBoxesUnderAWindowManager) {
  const char* display = std::getenv("DISPLAY");
  const char* openbox = std::getenv("TV_WINDOW_MANAGER");
  if (display == nullptr || *display == 0 || openbox == nullptr || *openbox == 0)
    GTEST_SKIP() << "no X display with a window manager; the CTest entry app_tests_x11_desktop runs this";
  tvtest::WindowManagerPeer manager(openbox);
  std::string why;
  ASSERT_TRUE(manager.Running(&why)) << why;
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  tvtest::StartedProgram program;
  ASSERT_TRUE(tvtest::StartProgram({{"TV_REGISTRY_DIR", tvtest::MakeRegistry(folder, tvtest::ChoiceOf("49002"))},
                                    {"TV_PRESENTATION", "x11"},
                                    {"TV_SNAPSHOT_DIR", ""},
                                    {"TV_CLOSE_AFTER_PAINT", ""}},
                                   TV_PROGRAM_FILE, false, {}, &program));

  // The Arabic about dialog: its title as the manager shows it, in UTF-8 and in the older property; a dialog of
  // this program and process, which cannot be resized.
  const unsigned long about = view.WaitForClient({}, tvtest::Pause);
  ASSERT_NE(0u, about);
  const std::string title = "\xd8\xad\xd9\x88\xd9\x84 Tavrin Reader";
  EXPECT_EQ(title, view.Utf8Property(about, "_NET_WM_NAME"));
  EXPECT_EQ(title, view.WmName(about));
  EXPECT_EQ((std::vector<std::string>{"tavrin", "Tavrin"}), view.Class(about));
  EXPECT_EQ(static_cast<long>(program.pid), view.Cardinal(about, "_NET_WM_PID"));
  EXPECT_EQ(std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"}, view.AtomNames(about, "_NET_WM_WINDOW_TYPE"));
  int x = 0, y = 0, width = 0, height = 0, minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  ASSERT_TRUE(view.Geometry(about, &x, &y, &width, &height));
  EXPECT_TRUE(view.SizeLimits(about, &minWidth, &minHeight, &maxWidth, &maxHeight));
  EXPECT_EQ((std::vector<int>{width, height, width, height}),
            (std::vector<int>{minWidth, minHeight, maxWidth, maxHeight}));
  ASSERT_TRUE(view.WaitUntilActive(about, tvtest::Pause));
  keyboard.Type({XK_Return});
  const unsigned long registration = view.WaitForClient({about}, tvtest::Pause);
  ASSERT_NE(0u, registration);
  ASSERT_TRUE(view.WaitUntilActive(registration, tvtest::Pause));

  // The shortcuts in the name field, on keyboards of one layout without Latin letters.
  for (const Layout& layout : {Layout{"ru", "\xd1\x84\xd1\x8b\xd0\xb2"}, Layout{"gr", "\xce\xb1\xcf\x83\xce\xb4"}})
    CheckShortcuts(keyboard, layout);
  ASSERT_TRUE(keyboard.UseLayout("us"));

  // An address that is not one: Return brings the message box, owned by the dialog and modal.
  keyboard.Type({XK_Tab});
  keyboard.TypeLatin1("not an address");
  keyboard.Type({XK_Return});
  const unsigned long box = view.WaitForClient({about, registration}, tvtest::Pause);
  ASSERT_NE(0u, box);
  EXPECT_EQ(registration, view.TransientFor(box));
  EXPECT_TRUE(Contains(view.AtomNames(box, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
  EXPECT_EQ(std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"}, view.AtomNames(box, "_NET_WM_WINDOW_TYPE"));
  EXPECT_TRUE(Above(view, box, registration));
  EXPECT_TRUE(view.WaitUntilActive(box, tvtest::Pause));

  // Clicks on the dialog's caption, away from the box: the box stays above the dialog all the while.
  int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
  ASSERT_TRUE(view.Geometry(registration, &x, &y, &width, &height));
  ASSERT_TRUE(view.Geometry(box, &boxX, &boxY, &boxWidth, &boxHeight));
  const int clickX = x + width / 2, clickY = y + 8;
  ASSERT_LT(clickY, boxY) << "the box covers the dialog's caption";
  for (int click = 0; click < 2; ++click) {
    view.Click(clickX, clickY);
    for (int turn = 0; turn < 15; ++turn) {
      ASSERT_TRUE(Above(view, box, registration)) << "click " << click << ", after " << turn * 20 << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(view.WaitUntilActive(box, tvtest::Pause)) << "click " << click;
  }

  // Return ends the box; the dialog takes the keys again, in the address field.
  keyboard.Type({XK_Return});
  for (int turn = 0; turn < 200 && view.Manages(box); ++turn) tvtest::Pause();
  EXPECT_FALSE(view.Manages(box));
  EXPECT_TRUE(view.WaitUntilActive(registration, tvtest::Pause));
  const std::string address = "someone@example.com";
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.TypeLatin1(address);
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ(address, tvtest::ClipboardWhen(address));
  keyboard.Type({XK_Escape});
  const tvtest::ProgramRun run = tvtest::FinishProgram(program);
  EXPECT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
}

}  // namespace
