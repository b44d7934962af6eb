// Real windows on the X display a person has, whatever its size and colours (the CTest entries platform_tests_x11*
// run these under virtual displays of several screens): the screen's size, windows that lie partly off the
// screen, requests the display refuses, and the clipboard shared with the other programs of the display.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/display_probe.h"
#include "standin/user.h"
#include "text_utf.h"
#include "user_internal.h"

namespace {

LRESULT CALLBACK BandsProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    // Coloured bands and a grey ramp, so that a picture shows where each part of the window went.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    for (int x = 0; x < client.right; x += 10) {
      const int i = x / 10;
      HBRUSH brush = CreateSolidBrush(i % 2 ? RGB(i * 12 % 256, 90, 200) : RGB(i * 8 % 256, i * 8 % 256, i * 8 % 256));
      RECT band{x, 0, x + 10, client.bottom};
      FillRect(dc, &band, brush);
      DeleteObject(brush);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// A window that stays when asked to close, counting the times it was asked.
int g_closesRefused = 0;

LRESULT CALLBACK KeepsOnCloseProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLOSE) {
    ++g_closesRefused;
    return 0;
  }
  return BandsProc(hwnd, m, w, l);
}

// Another program destroys the X window of this process that shows, as tools that kill windows do: false while
// none shows yet.
bool DestroyShownWindowFromOutside() {
  tvtest::DesktopView view;
  const std::vector<unsigned long> shown = view.WindowsOf(static_cast<long>(getpid()));
  if (shown.size() != 1) return false;
  view.Destroy(shown[0]);
  return true;
}

class X11DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display; the CTest entries platform_tests_x11* run this";
    facts_ = tvtest::ProbeDisplay();
    ASSERT_TRUE(facts_.open);
    ASSERT_TRUE(standin::SetPresentation(standin::Presentation::kX11));
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = BandsProc;
      wc.lpszClassName = u"TvBands";
      ASSERT_NE(RegisterClassW(&wc), 0);
      wc.lpfnWndProc = KeepsOnCloseProc;
      wc.lpszClassName = u"TvKeepsOnClose";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
  }
  void TearDown() override { standin::SetPresentation(standin::Presentation::kOffscreen); }
  tvtest::DisplayFacts facts_;
};

TEST_F(X11DisplayTest, ScreenIsTheDisplays) {
  EXPECT_EQ(facts_.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(facts_.height, GetSystemMetrics(SM_CYSCREEN));
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(facts_.width, GetDeviceCaps(screen, HORZRES));
  ReleaseDC(nullptr, screen);
  // Offscreen the stand-in's own screen is back.
  standin::SetPresentation(standin::Presentation::kOffscreen);
  EXPECT_EQ(1920, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(1080, GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(X11DisplayTest, WindowPartlyOffTheScreenIsReadBackWhole) {
  const POINT places[] = {{facts_.width - 60, facts_.height - 40}, {-50, -30}, {facts_.width - 199, 10}};
  for (const POINT& at : places) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    HWND top = CreateWindowExW(0, u"TvBands", u"", WS_POPUP | WS_VISIBLE, at.x, at.y, 200, 120, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    standin::RunUntilIdle();
    testing::internal::CaptureStderr();
    standin::Picture own, shown;
    ASSERT_TRUE(standin::TakePicture(top, &own));
    const bool read = standin::ReadBackDisplayed(top, &shown);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read) << said;
    EXPECT_EQ("", said);
    std::string why;
    EXPECT_TRUE(tvtest::PicturesMatch(shown, own, tvtest::ReadBackTolerance(facts_.depth), &why)) << why;
    EXPECT_GT(tvtest::DistinctColours(shown), 8);
    DestroyWindow(top);
  }
}

// A window manager that puts a window into a frame of its own and shows the frame some time later: the window is
// read back once it shows, whole, and nothing is said of a refusal meanwhile.
TEST_F(X11DisplayTest, WindowThatShowsLateIsReadBackOnceItShows) {
  HWND top =
      CreateWindowExW(0, u"TvBands", u"", WS_POPUP | WS_VISIBLE, 40, 30, 200, 120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  standin::Picture own, shown;
  ASSERT_TRUE(standin::ReadBackDisplayed(top, &shown));
  ASSERT_TRUE(standin::TakePicture(top, &own));
  tvtest::DesktopView view;
  const std::vector<unsigned long> windows = view.WindowsOf(static_cast<long>(getpid()));
  ASSERT_EQ(1u, windows.size());
  testing::internal::CaptureStderr();
  bool read = false;
  {
    tvtest::LateFrame frame(windows[0], 400);
    ASSERT_TRUE(frame.Framed());
    read = standin::ReadBackDisplayed(top, &shown);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(read);
  EXPECT_EQ("", said);
  std::string why;
  EXPECT_TRUE(tvtest::PicturesMatch(shown, own, tvtest::ReadBackTolerance(facts_.depth), &why)) << why;
  DestroyWindow(top);
  standin::RunUntilIdle();
}

TEST_F(X11DisplayTest, RefusedRequestIsReportedAndTheProgramGoesOn) {
  testing::internal::CaptureStderr();
  tvtest::MakeDisplayRefuseARequest();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("window stand-in: the display refused a request: BadWindow")) << said;
}

TEST_F(X11DisplayTest, ClipboardIsSharedWithOtherPrograms) {
  HWND top = CreateWindowExW(0, u"TvBands", u"", WS_POPUP | WS_VISIBLE, 20, 20, 240, 60, nullptr, nullptr, nullptr,
                             nullptr);
  HWND edit = CreateWindowExW(0, u"Edit", u"gr\u00fc\u00dfe", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200,
                              22, top, nullptr, nullptr, nullptr);
  SetFocus(edit);
  standin::RunUntilIdle();
  // Copied here, asked for by another program.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  standin::KeyDown(VK_CONTROL);
  standin::Type(u"c");
  standin::KeyUp(VK_CONTROL);
  {
    tvtest::ClipboardPeer other;
    std::string text;
    ASSERT_TRUE(other.Ask(&text, [] { standin::RunUntilIdle(); }));
    EXPECT_EQ("gr\xc3\xbc\xc3\x9f" "e", text);
  }
  // Copied in another program, pasted here.
  {
    tvtest::ClipboardPeer other;
    ASSERT_TRUE(other.Offer("from \xe2\x80\x9c" "elsewhere\xe2\x80\x9d"));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    standin::KeyDown(VK_CONTROL);
    standin::Type(u"v");
    standin::KeyUp(VK_CONTROL);
    char16_t buffer[64];
    GetWindowTextW(edit, buffer, 64);
    EXPECT_EQ(std::u16string(u"from \u201celsewhere\u201d"), buffer);
  }
  DestroyWindow(top);
}

// Windows whose X windows another program destroys: two that close as the default procedure closes them, each
// shown before, then one that stays when asked to close, which keeps no X window until it is shown again and then
// gets a new one that shows its pixels.
void DestroyWindowsFromOutside(int depth) {
  standin::Picture own, shown;
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    HWND closes = CreateWindowExW(0, u"TvBands", u"", WS_POPUP | WS_VISIBLE, 30, 30, 200, 120, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(closes, nullptr);
    ASSERT_TRUE(standin::ReadBackDisplayed(closes, &shown));
    ASSERT_TRUE(DestroyShownWindowFromOutside());
    for (int turn = 0; turn < 200 && IsWindow(closes); ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(IsWindow(closes)) << "not closed in two seconds";
  }
  g_closesRefused = 0;
  HWND keeps = CreateWindowExW(0, u"TvKeepsOnClose", u"", WS_POPUP | WS_VISIBLE, 30, 30, 200, 120, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(keeps, nullptr);
  EXPECT_TRUE(standin::ReadBackDisplayed(keeps, &shown));
  EXPECT_TRUE(DestroyShownWindowFromOutside());
  for (int turn = 0; turn < 200 && g_closesRefused == 0; ++turn) {
    standin::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(1, g_closesRefused);
  EXPECT_TRUE(IsWindowVisible(keeps));
  EXPECT_FALSE(standin::ReadBackDisplayed(keeps, &shown));
  ShowWindow(keeps, SW_HIDE);
  ShowWindow(keeps, SW_SHOW);
  standin::RunUntilIdle();
  EXPECT_TRUE(standin::TakePicture(keeps, &own));
  // Reading back waits for the display's answers, so that any refusal of an earlier request has been said by now.
  EXPECT_TRUE(standin::ReadBackDisplayed(keeps, &shown));
  std::string why;
  EXPECT_TRUE(tvtest::PicturesMatch(shown, own, tvtest::ReadBackTolerance(depth), &why)) << why;
  DestroyWindow(keeps);
  standin::RunUntilIdle();
}

// Another program destroys a window's X window, as tools that kill windows do: the window is closed as by the
// window manager's close button, and the next window shows on the display. No request of the process names the
// window gone.
TEST_F(X11DisplayTest, WindowThatAnotherProgramDestroysIsClosed) {
  testing::internal::CaptureStderr();
  DestroyWindowsFromOutside(facts_.depth);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// What the display's other programs (a window manager among them) are told of the windows: their titles in UTF-8
// and in the older property, and that a window owned by another belongs with it and is modal while its owner is
// disabled. A click on the disabled owner raises that window above one that covered it, and activates it.
TEST_F(X11DisplayTest, OwnedWindowBelongsWithItsOwnerAndComesForward) {
  HWND owner = CreateWindowExW(0, u"TvBands", u"tv owner", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  EnableWindow(owner, FALSE);
  HWND popup = CreateWindowExW(0, u"TvBands", u"tv popup \u0444\u03b1", WS_POPUP | WS_VISIBLE, 120, 80, 120, 80,
                               owner, nullptr, nullptr, nullptr);
  HWND other = CreateWindowExW(0, u"TvBands", u"tv other", WS_POPUP | WS_VISIBLE, 100, 60, 200, 150, nullptr,
                               nullptr, nullptr, nullptr);
  standin::RunUntilIdle();
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  auto find = [&](const std::string& title) {
    for (unsigned long window : view.RootStacking())
      if (view.Utf8Property(window, "_NET_WM_NAME") == title) return window;
    return 0ul;
  };
  const unsigned long ownerX = find("tv owner"), otherX = find("tv other");
  const std::string title = "tv popup \xd1\x84\xce\xb1";
  const unsigned long popupX = find(title);
  ASSERT_NE(0u, ownerX);
  ASSERT_NE(0u, popupX);
  ASSERT_NE(0u, otherX);
  EXPECT_EQ(title, view.WmName(popupX));
  EXPECT_EQ(ownerX, view.TransientFor(popupX));
  EXPECT_EQ(std::vector<std::string>{"_NET_WM_STATE_MODAL"}, view.AtomNames(popupX, "_NET_WM_STATE"));
  EXPECT_EQ(std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"}, view.AtomNames(popupX, "_NET_WM_WINDOW_TYPE"));
  EXPECT_EQ(0u, view.TransientFor(otherX));
  EXPECT_TRUE(view.AtomNames(otherX, "_NET_WM_STATE").empty());
  auto popupAbove = [&] {
    const std::vector<unsigned long> order = view.RootStacking();
    return std::find(order.begin(), order.end(), popupX) > std::find(order.begin(), order.end(), otherX);
  };
  ASSERT_FALSE(popupAbove());
  ASSERT_TRUE(standin::SendDisplayClick(owner, POINT{5, 5}));
  for (int turn = 0; turn < 200 && !popupAbove(); ++turn) {
    standin::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(popupAbove());
  EXPECT_EQ(popup, GetActiveWindow());
  DestroyWindow(other);
  DestroyWindow(popup);
  DestroyWindow(owner);
  standin::RunUntilIdle();
}

// A window is active while the program has the keyboard: another program that takes it leaves no window of the
// program active and none with the focus (a field shows no caret); given back, the window is active again.
TEST_F(X11DisplayTest, TheActiveWindowFollowsTheKeyboard) {
  HWND top = CreateWindowExW(0, u"TvBands", u"tv keyboard", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 300, 120,
                             nullptr, nullptr, nullptr, nullptr);
  HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, top, nullptr,
                               nullptr, nullptr);
  SetFocus(field);
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  unsigned long shown = 0;
  auto pumpUntil = [](auto condition) {
    for (int turn = 0; turn < 300 && !condition(); ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  ASSERT_TRUE(pumpUntil([&] {
    const std::vector<unsigned long> windows = view.WindowsOf(static_cast<long>(getpid()));
    shown = windows.size() == 1 ? windows[0] : 0;
    return shown != 0 && view.FocusWindow() == shown;
  }));
  EXPECT_EQ(top, GetActiveWindow());
  EXPECT_EQ(field, GetFocus());
  {
    // Shift, pressed while the window has the keyboard, is let go of in the other program: it is not held when the
    // window is active again.
    tvtest::KeyboardPeer keyboard;
    const unsigned shift = keyboard.KeyFor(XK_Shift_L).code;
    keyboard.Press(shift);
    keyboard.Sync();
    EXPECT_TRUE(pumpUntil([] { return GetKeyState(VK_SHIFT) < 0; })) << "Shift is not held";
    tvtest::BareClient other(facts_.width - 220, facts_.height - 120, 200, 100);
    ASSERT_TRUE(other.Shown());
    other.TakeFocus();
    keyboard.Release(shift);
    keyboard.Sync();
    EXPECT_TRUE(pumpUntil([] { return GetActiveWindow() == nullptr; })) << "the window stayed active";
    EXPECT_EQ(nullptr, GetFocus());
    ASSERT_TRUE(keyboard.Focus(shown));
    EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == top; })) << "the window did not become active again";
    EXPECT_EQ(top, GetFocus());
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "Shift is held still";
  }
  DestroyWindow(top);
  standin::RunUntilIdle();
}

// Windows activated one after the other before the display's answers are read: the last one activated has the
// keyboard and stays the active one, the display's word of the earlier ones' focus being past.
TEST_F(X11DisplayTest, TheWindowActivatedLastKeepsTheKeyboard) {
  HWND first = CreateWindowExW(0, u"TvBands", u"tv first", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  HWND second = CreateWindowExW(0, u"TvBands", u"tv second", WS_POPUP | WS_VISIBLE, 300, 40, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  // Both show, and the second, activated last, has the keyboard, before the activations go: each puts the keyboard
  // on its window.
  auto secondHasTheKeyboard = [&] { return view.Utf8Property(view.FocusWindow(), "_NET_WM_NAME") == "tv second"; };
  for (int turn = 0; turn < 300 && !secondHasTheKeyboard(); ++turn) {
    standin::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(secondHasTheKeyboard());
  for (int round = 0; round < 5; ++round) {
    SetActiveWindow(first);
    SetActiveWindow(second);
  }
  for (int turn = 0; turn < 50; ++turn) {
    standin::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(second, GetActiveWindow());
  EXPECT_TRUE(secondHasTheKeyboard());
  DestroyWindow(first);
  DestroyWindow(second);
  standin::RunUntilIdle();
}

// The keyboard the program held is the display's again (keys follow the pointer) a second after the program's
// windows went: the last one destroyed, or the active one hidden over windows that are all disabled. Until then
// the program holds it, for the keys typed before its next window shows.
TEST_F(X11DisplayTest, TheKeyboardIsGivenBackASecondAfterTheWindowsWent) {
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "the last window destroyed" : "the active window hidden over a disabled one");
    HWND owner = nullptr;
    if (!destroyed) {
      owner = CreateWindowExW(0, u"TvBands", u"tv disabled", WS_POPUP | WS_VISIBLE, 40, 200, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
      EnableWindow(owner, FALSE);
    }
    HWND top = CreateWindowExW(0, u"TvBands", u"tv going", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, owner, nullptr,
                               nullptr, nullptr);
    auto hasTheKeyboard = [&] { return view.Utf8Property(view.FocusWindow(), "_NET_WM_NAME") == "tv going"; };
    for (int turn = 0; turn < 300 && !hasTheKeyboard(); ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(hasTheKeyboard());
    const auto start = std::chrono::steady_clock::now();
    if (destroyed) {
      DestroyWindow(top);
    } else {
      ShowWindow(top, SW_HIDE);
    }
    EXPECT_NE(tvtest::DesktopView::kFocusFollowsPointer, view.FocusWindow()) << "given back at once";
    while (view.FocusWindow() != tvtest::DesktopView::kFocusFollowsPointer &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(tvtest::DesktopView::kFocusFollowsPointer, view.FocusWindow()) << "the program holds the keyboard";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "given back too soon";
    if (!destroyed) DestroyWindow(top);
    if (owner != nullptr) DestroyWindow(owner);
    standin::RunUntilIdle();
  }
}

// The unseen window that holds the keyboard between the program's windows is a window of the display as any:
// another program may destroy it. The next times a window goes the keys are held all the same, and no request of the
// program names the window gone.
TEST_F(X11DisplayTest, AKeeperOfTheKeyboardThatAnotherProgramDestroysIsMadeAnew) {
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  auto pumpUntil = [](auto condition) {
    for (int turn = 0; turn < 300 && !condition(); ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  testing::internal::CaptureStderr();
  unsigned long keeper = 0;
  for (int round = 0; round < 3; ++round) {
    HWND top = CreateWindowExW(0, u"TvBands", u"tv going", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return view.Utf8Property(view.FocusWindow(), "_NET_WM_NAME") == "tv going"; }));
    if (keeper != 0) view.Destroy(keeper);
    DestroyWindow(top);
    keeper = view.FocusWindow();
    EXPECT_NE(tvtest::DesktopView::kFocusFollowsPointer, keeper) << "nobody holds the keyboard";
    EXPECT_NE(0u, keeper);
    standin::RunUntilIdle();
  }
  EXPECT_TRUE(pumpUntil([&] { return view.FocusWindow() == tvtest::DesktopView::kFocusFollowsPointer; }));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// Under a window manager that holds back the program's requests to activate a window, the program passes the
// keyboard among its windows itself: a box shown over its window that has the keyboard takes it, the window,
// disabled under its box and given the keyboard (as a manager's focus command gives it), passes it to the box, and
// the window has it again once the box went. The keys typed go to the box, not to the disabled window, which takes
// none.
TEST_F(X11DisplayTest, TheBoxOverADisabledWindowTakesTheKeyboard) {
  const tvtest::ManagerThatHoldsBack manager;
  ASSERT_TRUE(manager.Runs());
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  tvtest::KeyboardPeer keyboard;
  auto pumpUntil = [](auto condition) {
    for (int turn = 0; turn < 300 && !condition(); ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  // The X window shown under a title.
  auto shownAs = [&](const char* title) {
    unsigned long found = 0;
    pumpUntil([&] {
      for (unsigned long w : view.WindowsOf(static_cast<long>(getpid())))
        if (view.Utf8Property(w, "_NET_WM_NAME") == title && keyboard.Shown(w)) found = w;
      return found != 0;
    });
    return found;
  };
  HWND owner = CreateWindowExW(0, u"TvBands", u"tv owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 300, 160,
                               nullptr, nullptr, nullptr, nullptr);
  const unsigned long shownOwner = shownAs("tv owner");
  ASSERT_NE(0u, shownOwner);
  ASSERT_TRUE(keyboard.Focus(shownOwner));
  ASSERT_TRUE(pumpUntil([&] { return GetActiveWindow() == owner; }));
  HWND box = CreateWindowExW(0, u"TvBands", u"tv box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 80, 80, 200, 100, owner,
                             nullptr, nullptr, nullptr);
  EnableWindow(owner, FALSE);
  const unsigned long shownBox = shownAs("tv box");
  ASSERT_NE(0u, shownBox);
  EXPECT_TRUE(pumpUntil([&] { return view.FocusWindow() == shownBox; })) << "the box shown has not the keyboard";
  EXPECT_EQ(box, GetActiveWindow());
  ASSERT_TRUE(keyboard.Focus(shownOwner));
  EXPECT_TRUE(pumpUntil([&] { return view.FocusWindow() == shownBox; })) << "the disabled window keeps the keyboard";
  EXPECT_EQ(box, GetActiveWindow());
  EnableWindow(owner, TRUE);
  DestroyWindow(box);
  EXPECT_TRUE(pumpUntil([&] { return view.FocusWindow() == shownOwner; })) << "the window has not the keyboard again";
  EXPECT_EQ(owner, GetActiveWindow());
  DestroyWindow(owner);
  standin::RunUntilIdle();
}

TEST_F(X11DisplayTest, LargeClipboardTextIsPastedWholeOrCutToWhatTheFieldTakes) {
  // Texts that other programs send in parts, as they do large ones, or whole beyond one read of 128 KiB. Of any
  // text the first 128 KiB are kept, cut before a character split there; the field takes its first 32767 units.
  // A text sent in parts is taken to its empty end when all of it is kept, and left once nothing more is.
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string euro = "\xe2\x82\xac";
  const std::string mixed = repeat("gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x9cx\xe2\x80\x9d \xf0\x9f\x98\x80 ", 400);
  const std::string digits = repeat("0123456789", 5000);
  struct Case {
    const char* what;
    std::string text;
    size_t partBytes;  // 0: sent whole
    std::string kept;
    int finished;  // texts sent in parts to their end: the two pastes, or none
  } cases[] = {
      {"in parts that split characters", mixed, 1001, mixed, 2},
      {"in parts, longer than the field", digits, 8000, digits, 2},
      {"in parts, longer than is kept", repeat(euro, 70000), 30000, repeat(euro, 43690), 0},
      {"in parts larger than one read", repeat(euro, 70000), 150000, repeat(euro, 43690), 0},
      {"whole, longer than one read", repeat(euro, 70000), 0, repeat(euro, 43690), 0},
  };
  HWND top = CreateWindowExW(0, u"TvBands", u"", WS_POPUP | WS_VISIBLE, 20, 20, 240, 60, nullptr, nullptr, nullptr,
                             nullptr);
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 22, top, nullptr,
                              nullptr, nullptr);
  SetFocus(edit);
  standin::RunUntilIdle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::ClipboardPeer other;
    ASSERT_TRUE(other.Offer(c.text, c.partBytes));
    std::u16string got;
    ASSERT_TRUE(tvuser::GetClipboardText(&got));
    EXPECT_TRUE(got == standin_internal::Utf8ToUtf16(c.kept)) << got.size() << " units";
    SetWindowTextW(edit, u"");
    standin::KeyDown(VK_CONTROL);
    standin::Type(u"v");
    standin::KeyUp(VK_CONTROL);
    std::vector<char16_t> buffer(40000);
    GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_TRUE(std::u16string(buffer.data()) == got.substr(0, 32767)) << std::u16string(buffer.data()).size();
    if (c.partBytes != 0) {
      EXPECT_EQ(c.finished, other.PartsFinished());
    }
  }
  DestroyWindow(top);
}

}  // namespace
