// Message boxes: the dialog of its own that MessageBoxW and MessageBoxIndirectW show, with the buttons, the
// default button, the keys, right-aligned right-to-left text and the user icon; the test hook; and the
// framework's AfxMessageBox with the application's name as caption.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx_test_util.h"
#include "common/picture_scale.h"
#include "standin/dialog.h"
#include "standin/environment.h"
#include "standin/system.h"
#include "standin/user.h"

namespace {

struct Seen {
  standin::MessageBoxCall call;
  std::u16string shownText;
  std::vector<int> buttons;
  int defaultButton = 0;
  DWORD textStyle = 0;
  DWORD textExStyle = 0;
  bool ownerEnabled = true;
  standin::Picture picture;
  standin::Picture icon;
};

struct Recorder {
  int answer = 0;
  std::vector<Seen> seen;
  bool picture = false;

  static int Hook(const standin::MessageBoxCall& call, void* self) {
    Recorder* r = static_cast<Recorder*>(self);
    Seen s;
    s.call = call;
    s.shownText = afxtest::TextOf(call.textWindow);
    for (HWND c = GetWindow(call.box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      char16_t cls[16] = {};
      GetClassNameW(c, cls, 16);
      if (std::u16string(cls) == u"Button") s.buttons.push_back(GetDlgCtrlID(c));
    }
    LRESULT def = SendMessageW(call.box, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) s.defaultButton = LOWORD(def);
    s.textStyle = static_cast<DWORD>(GetWindowLongW(call.textWindow, GWL_STYLE));
    s.textExStyle = static_cast<DWORD>(GetWindowLongW(call.textWindow, GWL_EXSTYLE));
    if (call.owner != nullptr) s.ownerEnabled = IsWindowEnabled(call.owner) != FALSE;
    if (r->picture) standin::TakePicture(call.textWindow, &s.picture);
    for (HWND c = GetWindow(call.box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW) standin::TakePicture(c, &s.icon);
    }
    r->seen.push_back(s);
    return r->answer;
  }
  Recorder() { standin::SetMessageBoxHook(&Recorder::Hook, this); }
  ~Recorder() { standin::SetMessageBoxHook(nullptr, nullptr); }
};

using MessageBoxTest = afxtest::FrameworkTest;

// The indirect form of a box with the buttons of a type and the test program's icon.
MSGBOXPARAMSW BoxWithTheTestIcon(const char16_t* text, const char16_t* caption, UINT type) {
  MSGBOXPARAMSW p{};
  p.cbSize = sizeof(p);
  p.hInstance = GetModuleHandleW(nullptr);
  p.lpszText = text;
  p.lpszCaption = caption;
  p.dwStyle = type | MB_USERICON;
  p.lpszIcon = MAKEINTRESOURCEW(128);
  return p;
}

TEST_F(MessageBoxTest, ButtonsAndDefaultButtonOfEachType) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultButton;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON4, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
      {MB_OK | MB_HELP, {IDOK, IDHELP}, IDOK},
  };
  Recorder recorder;
  recorder.answer = 1234;
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), 1234) << "the hook's answer is the box's";
    ASSERT_FALSE(recorder.seen.empty());
    EXPECT_EQ(recorder.seen.back().buttons, c.buttons) << "type " << c.type;
    EXPECT_EQ(recorder.seen.back().defaultButton, c.defaultButton) << "type " << c.type;
  }
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 7), 0) << "unknown type flags";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageBoxTest, CallIsSeenAsGivenWithTheDefaultCaption) {
  Recorder recorder;
  recorder.answer = IDOK;
  MessageBoxW(nullptr, u"Unable to open hyperlink:", nullptr, MB_ICONEXCLAMATION);
  ASSERT_EQ(recorder.seen.size(), 1u);
  const standin::MessageBoxCall& call = recorder.seen[0].call;
  EXPECT_TRUE(call.text == u"Unable to open hyperlink:");
  EXPECT_TRUE(call.caption == u"Error");
  EXPECT_EQ(call.style, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_TRUE(recorder.seen[0].shownText == u"Unable to open hyperlink:");
  EXPECT_FALSE(IsWindow(call.box)) << "the box is gone once answered";
}

TEST_F(MessageBoxTest, RightAlignedRightToLeftText) {
  Recorder recorder;
  recorder.answer = IDOK;
  recorder.picture = true;
  MessageBoxW(nullptr, u"\u0645\u0631\u062d\u0628\u0627", u"RTL", MB_OK);
  MessageBoxW(nullptr, u"\u0645\u0631\u062d\u0628\u0627", u"RTL", MB_OK | MB_RTLREADING | MB_RIGHT);
  ASSERT_EQ(recorder.seen.size(), 2u);
  const Seen& plain = recorder.seen[0];
  const Seen& rtl = recorder.seen[1];
  EXPECT_EQ(plain.textStyle & SS_TYPEMASK, static_cast<DWORD>(SS_LEFT));
  EXPECT_FALSE(plain.textExStyle & WS_EX_RTLREADING);
  EXPECT_EQ(rtl.textStyle & SS_TYPEMASK, static_cast<DWORD>(SS_RIGHT));
  EXPECT_TRUE(rtl.textExStyle & WS_EX_RTLREADING);
  // Where the text's ink lies across the text window: at the left edge, or at the right edge.
  auto inkSpan = [](const standin::Picture& p, int* first, int* last) {
    *first = p.width;
    *last = -1;
    uint32_t back = p.At(0, 0);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) != back) {
          *first = std::min(*first, x);
          *last = std::max(*last, x);
        }
  };
  int first, last;
  inkSpan(plain.picture, &first, &last);
  ASSERT_GE(last, 0);
  EXPECT_LT(first, 3);
  inkSpan(rtl.picture, &first, &last);
  ASSERT_GE(last, 0);
  EXPECT_GT(last, rtl.picture.width - 4);
}

TEST_F(MessageBoxTest, IndirectFormTakesItsOwnSizeAndTheUserIcon) {
  Recorder recorder;
  recorder.answer = IDOK;
  MSGBOXPARAMSW p = BoxWithTheTestIcon(u"text", u"caption", MB_OK);
  EXPECT_EQ(MessageBoxIndirectW(&p), IDOK);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].call.instance, p.hInstance);
  EXPECT_EQ(recorder.seen[0].call.icon, p.lpszIcon);
  // The icon is drawn at its size of 32 pixels: the test icon's opaque green corner.
  const standin::Picture& icon = recorder.seen[0].icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.At(0, 0), 0x00FF00u);
  p.cbSize = 40;
  EXPECT_EQ(MessageBoxIndirectW(&p), 0) << "only this build's own structure size is taken";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MessageBoxIndirectW(nullptr), 0);
}

TEST_F(MessageBoxTest, KeysAndClicksAnswerARunningBox) {
  struct Case {
    UINT type;
    std::vector<UINT> keys;
    int clickAfter;  // a button clicked when the keys did not end the box, or 0
    int expected;
  } cases[] = {
      {MB_OK, {VK_ESCAPE}, 0, IDOK},
      {MB_OKCANCEL, {VK_ESCAPE}, 0, IDCANCEL},
      {MB_YESNO, {VK_ESCAPE}, IDNO, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, 0, IDNO},
      {MB_YESNOCANCEL, {VK_TAB, VK_RETURN}, 0, IDNO},
      {MB_RETRYCANCEL, {}, IDRETRY, IDRETRY},
  };
  for (const Case& c : cases) {
    HWND box = nullptr;
    auto click = [&] {
      HWND button = GetDlgItem(box, c.clickAfter);
      RECT r;
      GetClientRect(button, &r);
      standin::Click(button, POINT{r.right / 2, r.bottom / 2});
    };
    // Each turn of the script gives the box input; one that gives none would let the loop end with WM_QUIT.
    afxtest::IdleScript script({
        [&] {
          box = GetActiveWindow();
          for (UINT key : c.keys) standin::PressKey(key);
          if (c.keys.empty()) click();
        },
        [&] {
          if (c.clickAfter != 0) click();
        },
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"question", u"caption", c.type), c.expected) << "type " << c.type;
    EXPECT_FALSE(IsWindow(box));
    Drain();
  }
}

// The caption's close box and Alt+F4 answer a box as Escape does: Cancel where the box has it, OK where it has OK
// alone, and nothing where it has neither (the box then waits for one of its buttons).
TEST_F(MessageBoxTest, CloseBoxAndAltF4AnswerAsEscapeDoes) {
  struct Case {
    UINT type;
    int expected;  // 0: the box stays, and its No button ends it
  } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL}, {MB_YESNO, 0}};
  struct Way {
    const char* what;
    void (*act)(HWND);
  } ways[] = {
      {"Alt+F4", [](HWND) { afxtest::PressAltF4(); }},
      {"the close box", [](HWND box) { standin::Click(box, afxtest::CloseBoxPoint(box)); }},
  };
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      HWND box = nullptr;
      bool stayed = false;
      afxtest::IdleScript script({
          [&] {
            box = GetActiveWindow();
            way.act(box);
          },
          [&] {
            stayed = IsWindowVisible(box) != FALSE;
            HWND no = GetDlgItem(box, IDNO);
            RECT r;
            GetClientRect(no, &r);
            standin::Click(no, POINT{r.right / 2, r.bottom / 2});
          },
      });
      const int answer = MessageBoxW(nullptr, u"question", u"caption", c.type);
      EXPECT_EQ(c.expected != 0 ? c.expected : IDNO, answer) << way.what << ", type " << c.type;
      EXPECT_EQ(c.expected == 0, stayed) << way.what << ", type " << c.type;
      EXPECT_FALSE(IsWindow(box));
      Drain();
    }
  }
}

LRESULT CALLBACK HelpOwnerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_HELP) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 1);
    return TRUE;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(MessageBoxTest, OwnerIsDisabledMeanwhileAndHelpGoesToIt) {
  afxtest::RegisterPlainClass(u"AfxMessageBoxOwner", HelpOwnerProc);
  HWND owner = CreateWindowExW(0, u"AfxMessageBoxOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HWND box = nullptr;
  BOOL enabledMeanwhile = TRUE;
  afxtest::IdleScript script({
      [&] {
        box = GetActiveWindow();
        enabledMeanwhile = IsWindowEnabled(owner);
        HWND help = GetDlgItem(box, IDHELP);
        standin::Click(help, POINT{5, 5});
      },
      [&] { standin::PressKey(VK_ESCAPE); },
  });
  EXPECT_EQ(MessageBoxW(owner, u"text", u"caption", MB_OK | MB_HELP), IDOK);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The box ended by a key gives the owner the activation and the keyboard back.
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);
  EXPECT_EQ(GetWindowLongPtrW(owner, GWLP_USERDATA), 1) << "Help tells the owner and keeps the box";
  DestroyWindow(owner);
}

// A box centred over an owner at the screen's bottom-right corner is pulled back onto the screen.
TEST_F(MessageBoxTest, BoxOverAnOwnerAtTheScreensEdgeStaysOnTheScreen) {
  standin::SetSystemMetric(SM_CXSCREEN, 800);
  standin::SetSystemMetric(SM_CYSCREEN, 600);
  afxtest::RegisterPlainClass(u"AfxMessageBoxCorner");
  HWND owner = CreateWindowExW(0, u"AfxMessageBoxCorner", u"", WS_POPUP | WS_VISIBLE, 760, 570, 40, 30, nullptr,
                               nullptr, nullptr, nullptr);
  RECT box{};
  afxtest::IdleScript script({[&] {
    box = afxtest::ScreenRect(GetActiveWindow());
    standin::PressKey(VK_ESCAPE);
  }});
  EXPECT_EQ(MessageBoxW(owner, u"a message wider than the owner", u"caption", MB_OK), IDOK);
  EXPECT_EQ(800, box.right);
  EXPECT_EQ(600, box.bottom);
  DestroyWindow(owner);
  standin::ResetSystemMetrics();
}

// A box shown at twice the usual resolution is the usual box twice as large: its frame, caption and close box, its
// icon, the margins, the buttons and their labels whole; at the usual resolution its buttons keep their 75 x 23
// pixels. Its text is shorter than the row of buttons, which sets its width: a text's width at a size is the
// font's, not twice its width at half the size.
TEST_F(MessageBoxTest, ABoxAtTwiceTheResolutionIsTheUsualBoxTwiceAsLarge) {
  struct Shown {
    standin::Picture box;
    RECT button{};
  };
  std::vector<Shown> shown;
  standin::SetMessageBoxHook(
      [](const standin::MessageBoxCall& call, void* seen) {
        Shown s;
        standin::TakePicture(call.box, &s.box);
        GetClientRect(GetDlgItem(call.box, IDOK), &s.button);
        static_cast<std::vector<Shown>*>(seen)->push_back(s);
        return IDOK;
      },
      &shown);
  const standin::SystemSettings usual = standin::GetSystemSettings();
  for (int dpi : {96, 192}) {
    standin::SystemSettings settings = usual;
    settings.screenDpiX = settings.screenDpiY = dpi;
    standin::SetSystemSettings(settings);
    MSGBOXPARAMSW p = BoxWithTheTestIcon(u"Nicht g\u00fcltig.", u"Tavrin Reader", MB_OKCANCEL);
    EXPECT_EQ(MessageBoxIndirectW(&p), IDOK);
  }
  standin::SetSystemSettings(usual);
  standin::SetMessageBoxHook(nullptr, nullptr);
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(75, shown[0].button.right);
  EXPECT_EQ(23, shown[0].button.bottom);
  EXPECT_EQ("", tvtest::TwiceAsLarge(shown[0].box, shown[1].box));
}

TEST_F(MessageBoxTest, AfxMessageBoxTakesTheApplicationsNameAsCaption) {
  Recorder recorder;
  recorder.answer = IDYES;
  {
    CWinApp app(u"Tavrin Reader");
    EXPECT_EQ(AfxMessageBox(u"Continue?", MB_YESNO | MB_ICONQUESTION), IDYES);
    free(const_cast<LPWSTR>(app.m_pszAppName));
    app.m_pszAppName = _wcsdup(u"Renamed");
    EXPECT_EQ(AfxMessageBox(7u, MB_OK), IDYES);
  }
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_TRUE(recorder.seen[0].call.caption == u"Tavrin Reader");
  EXPECT_EQ(recorder.seen[0].call.style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_TRUE(recorder.seen[1].call.caption == u"Renamed") << "the name the program put in place";
  EXPECT_TRUE(recorder.seen[1].call.text == u"seven") << "the string resource";
}

}  // namespace
