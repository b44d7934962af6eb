// Windows of the framework outside dialogs: the creation hook, message-map dispatch with unpacked parameters,
// Default, subclassing, style changes, the object's end with its window, command routing to the application,
// run-time classes and dynamic creation, and PreTranslateMessage along a modal dialog's tree.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx_test_util.h"
#include "standin/user.h"

namespace {

const char16_t kClass[] = u"AfxMsgMapTestWindow";

// The class procedure of the test windows: it records what reaches it (after the framework).
std::vector<UINT> g_classSaw;

// Every message is appended before default handling, including those sent during creation. Tests
// therefore clear g_classSaw just before the step they check.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  g_classSaw.push_back(m);
  return DefWindowProcW(hwnd, m, w, l);
}

// Each test that creates windows of kClass calls this first, so the class is there whatever order
// the tests run in.
void RegisterTestClass() { afxtest::RegisterPlainClass(kClass, RecordingProc); }

// Each handler copies its unpacked parameters into a public field, so a test reads back what the
// framework passed right after SendMessage returns.
class ProbeWindow : public CWnd {
 public:
  // Set while WM_NCCREATE and WM_CREATE are handled: true when the permanent map already gives
  // this object for m_hWnd, which means the object was attached before its first message.
  bool ncCreateAttached = false;
  bool createAttached = false;
  // Returned by OnCreate once the base has agreed; -1 makes CreateEx fail, and 0 lets creation go
  // on.
  int createAnswer = 0;
  CPoint mouse{0, 0};
  UINT mouseFlags = 0;
  UINT keyChar = 0, keyRepeat = 0, keyFlags = 0;
  HWND oldFocus = nullptr;
  UINT hitTest = 0, cursorMessage = 0;
  int timers = 0;
  int menuCommands = 0;
  bool posted = false;
  bool destroyed = false;
  // A count rather than a flag, so a test can see PostNcDestroy ran exactly once.
  int ncDestroyed = 0;

 protected:
  BOOL OnNcCreate(LPCREATESTRUCT cs) {
    ncCreateAttached = FromHandlePermanent(m_hWnd) == this;
    return CWnd::OnNcCreate(cs);
  }
  int OnCreate(LPCREATESTRUCT cs) {
    createAttached = FromHandlePermanent(m_hWnd) == this;
    // A refusal from the base wins; otherwise createAnswer decides.
    if (CWnd::OnCreate(cs) == -1) return -1;
    return createAnswer;
  }
  void OnMouseMove(UINT nFlags, CPoint point) {
    mouseFlags = nFlags;
    mouse = point;
  }
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    keyChar = nChar;
    keyRepeat = nRepCnt;
    keyFlags = nFlags;
  }
  void OnSetFocus(CWnd* pOldWnd) {
    // pOldWnd is null when no window had the focus; only the handle is kept, because the test
    // compares it with the plain handle of the other window.
    oldFocus = pOldWnd != nullptr ? pOldWnd->m_hWnd : nullptr;
    CWnd::OnSetFocus(pOldWnd);
  }
  BOOL OnSetCursor(CWnd*, UINT nHitTest, UINT message) {
    hitTest = nHitTest;
    cursorMessage = message;
    // TRUE tells the sender the cursor was dealt with.
    return TRUE;
  }
  void OnTimer(UINT_PTR id) {
    // Only timer 9 counts: at 100 ms and an advance of 250 ms it ticks at 100 and 200, giving 2.
    if (id == 9) ++timers;
  }
  // Packs both parameters into one number: wParam 4 and lParam 2 give 4 * 10 + 2 = 42.
  LRESULT OnAnswer(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w * 10 + static_cast<WPARAM>(l)); }
  // Without Default, WM_SETTEXT would stop here and the window's text would not change; the test
  // reads the text back after SetWindowText.
  LRESULT OnSetTextDefault(WPARAM, LPARAM) {
    // The original message, whatever the handler got, is what Default hands on.
    return Default();
  }
  // Reached by WM_COMMAND with id 4000 through the ON_COMMAND entry.
  void OnMenuCommand() { ++menuCommands; }
  void OnDestroy() {
    destroyed = true;
    CWnd::OnDestroy();
  }
  // Counts without calling the base. The count is checked after a normal DestroyWindow, after a
  // creation refused by OnCreate and after DestroyWindow on the bare handle.
  void PostNcDestroy() { ++ncDestroyed; }
  DECLARE_MESSAGE_MAP()
};

// The ON_WM_ entries give unpacked parameters, the ON_MESSAGE entries give raw wParam and lParam,
// and ON_COMMAND matches one command id.
BEGIN_MESSAGE_MAP(ProbeWindow, CWnd)
  ON_WM_NCCREATE()
  ON_WM_CREATE()
  ON_WM_MOUSEMOVE()
  ON_WM_KEYDOWN()
  ON_WM_SETFOCUS()
  ON_WM_SETCURSOR()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_USER + 1, &ProbeWindow::OnAnswer)
  ON_MESSAGE(WM_SETTEXT, &ProbeWindow::OnSetTextDefault)
  ON_COMMAND(4000, &ProbeWindow::OnMenuCommand)
END_MESSAGE_MAP()

using MessageMapTest = afxtest::FrameworkTest;

TEST_F(MessageMapTest, CreationHookAttachesBeforeTheFirstMessage) {
  RegisterTestClass();
  g_classSaw.clear();
  ProbeWindow w;
  ASSERT_TRUE(w.CreateEx(0, kClass, u"Probe", WS_POPUP, 0, 0, 50, 40, nullptr, nullptr));
  EXPECT_TRUE(w.ncCreateAttached);
  EXPECT_TRUE(w.createAttached);
  ASSERT_FALSE(g_classSaw.empty());
  // The class procedure's first message is WM_NCCREATE, while OnNcCreate already saw the object
  // attached, so the framework ran first and passed the message on.
  EXPECT_EQ(g_classSaw.front(), static_cast<UINT>(WM_NCCREATE)) << "the class procedure comes after the framework";
  EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  EXPECT_TRUE(afxtest::TextOf(w.m_hWnd) == u"Probe");
  // Destruction runs OnDestroy, then PostNcDestroy, then leaves m_hWnd null.
  w.DestroyWindow();
  EXPECT_TRUE(w.destroyed);
  EXPECT_EQ(w.ncDestroyed, 1);
  EXPECT_EQ(w.m_hWnd, nullptr);

  ProbeWindow refused;
  // OnCreate returns -1, so creation fails, yet PostNcDestroy still runs once for the window that
  // was made and then destroyed.
  refused.createAnswer = -1;
  EXPECT_FALSE(refused.CreateEx(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(refused.m_hWnd, nullptr);
  EXPECT_EQ(refused.ncDestroyed, 1);
  ProbeWindow noClass;
  EXPECT_FALSE(noClass.CreateEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
}

TEST_F(MessageMapTest, HandlersGetTheMessageParametersUnpacked) {
  RegisterTestClass();
  ProbeWindow w;
  ASSERT_TRUE(w.CreateEx(0, kClass, u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr, nullptr));
  // The low word 0xFFFB is read as signed, giving x = -5.
  w.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, 7));
  EXPECT_EQ(w.mouse, CPoint(-5, 7)) << "coordinates are signed";
  EXPECT_EQ(w.mouseFlags, static_cast<UINT>(MK_LBUTTON));
  // The low word of lParam is the repeat count (3) and the high word is the flags (0x10).
  w.SendMessage(WM_KEYDOWN, 'Q', MAKELPARAM(3, 0x10));
  EXPECT_EQ(w.keyChar, static_cast<UINT>('Q'));
  EXPECT_EQ(w.keyRepeat, 3u);
  EXPECT_EQ(w.keyFlags, 0x10u);
  EXPECT_EQ(w.SendMessage(WM_USER + 1, 4, 2), 42);
  // The hit-test code is the low word and the triggering message is the high word.
  w.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(w.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(w.hitTest, static_cast<UINT>(HTCLIENT));
  EXPECT_EQ(w.cursorMessage, static_cast<UINT>(WM_MOUSEMOVE));
  w.SendMessage(WM_COMMAND, 4000, 0);
  EXPECT_EQ(w.menuCommands, 1);
  EXPECT_EQ(w.SetTimer(9, 100), 9u);
  // 250 ms at a 100 ms interval is two ticks.
  standin::AdvanceTimers(250);
  EXPECT_EQ(w.timers, 2);
  w.KillTimer(9);
  // Default hands WM_SETTEXT on as it came.
  w.SetWindowText(u"given");
  EXPECT_TRUE(afxtest::TextOf(w.m_hWnd) == u"given");
  // A window without an object of its own appears as a temporary one.
  HWND other = CreateWindowExW(0, kClass, u"", WS_POPUP | WS_VISIBLE, 60, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  SetFocus(other);
  w.SetFocus();
  EXPECT_EQ(w.oldFocus, other);
  EXPECT_EQ(CWnd::FromHandlePermanent(other), nullptr);
  DestroyWindow(other);
  w.DestroyWindow();
}

TEST_F(MessageMapTest, SubclassingRoutesAnExistingWindowThroughTheObject) {
  RegisterTestClass();
  HWND hwnd = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  struct Sub : public CWnd {
    std::vector<UINT> preSubclassSaw;
    void PreSubclassWindow() {
      // Still the window's own procedure: the message does not pass through this object.
      g_classSaw.clear();
      // Sent while the window still has its class procedure, before the framework's is installed.
      SendMessage(WM_USER + 1, 1, 1);
      preSubclassSaw = g_classSaw;
    }
  } sub;
  ASSERT_TRUE(sub.SubclassWindow(hwnd));
  EXPECT_EQ(sub.preSubclassSaw, std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AfxWndProc));
  g_classSaw.clear();
  SendMessageW(hwnd, WM_USER + 2, 0, 0);
  EXPECT_EQ(g_classSaw, std::vector<UINT>{WM_USER + 2}) << "what the map leaves reaches the previous procedure";
  CWnd second;
  EXPECT_FALSE(second.SubclassWindow(hwnd)) << "a window has one object";
  // Gives back the handle, puts RecordingProc back and drops the permanent mapping.
  EXPECT_EQ(sub.UnsubclassWindow(), hwnd);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  EXPECT_FALSE(second.SubclassWindow(nullptr));
  DestroyWindow(hwnd);
}

TEST_F(MessageMapTest, ModifyStyleAnswersWhetherTheStyleChanged) {
  RegisterTestClass();
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, kClass, u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
  // TRUE only when a bit actually changes; the same request again returns FALSE.
  EXPECT_TRUE(w.ModifyStyle(0, BS_OWNERDRAW));
  EXPECT_EQ(w.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_FALSE(w.ModifyStyle(0, BS_OWNERDRAW));
  g_classSaw.clear();
  // SWP_FRAMECHANGED makes ModifyStyleEx call SetWindowPos, which shows up as
  // WM_WINDOWPOSCHANGING.
  EXPECT_TRUE(w.ModifyStyleEx(0, WS_EX_LAYOUTRTL, SWP_FRAMECHANGED));
  EXPECT_TRUE(w.GetExStyle() & WS_EX_LAYOUTRTL);
  bool moved = false;
  for (UINT m : g_classSaw) moved = moved || m == WM_WINDOWPOSCHANGING;
  EXPECT_TRUE(moved) << "frame flags go to SetWindowPos";
  EXPECT_TRUE(w.ModifyStyleEx(WS_EX_LAYOUTRTL, 0));
  EXPECT_FALSE(w.GetExStyle() & WS_EX_LAYOUTRTL);
}

TEST_F(MessageMapTest, ObjectAndWindowEndTogether) {
  RegisterTestClass();
  HWND hwnd;
  {
    CWnd w;
    ASSERT_TRUE(w.CreateEx(0, kClass, u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
    hwnd = w.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(hwnd)) << "an object takes its window with it";
  ProbeWindow w;
  ASSERT_TRUE(w.CreateEx(0, kClass, u"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
  hwnd = w.m_hWnd;
  // Destroying by handle, not through the object, must still detach it.
  DestroyWindow(hwnd);
  EXPECT_EQ(w.m_hWnd, nullptr) << "a window destroyed on its own lets its object go";
  EXPECT_EQ(w.ncDestroyed, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

// An application object with the help command in its map, as the application's own has.
class HelpApp : public CWinApp {
 public:
  HelpApp() : CWinApp(u"Help test") {}
  int helps = 0;
  // Counts HELP_CONTEXT requests; the ID_HELP entry in the map sends the command to
  // CWinApp::OnHelp, which arrives here.
  void WinHelp(DWORD_PTR, UINT nCmd) {
    if (nCmd == HELP_CONTEXT) ++helps;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HelpApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

TEST_F(MessageMapTest, DialogCommandsItDoesNotHandleGoOnToTheApplication) {
  // Constructing the object makes it the current application until its destructor runs.
  HelpApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_TRUE(AfxGetAppName() == CString(u"Help test"));
  // The ID_HELP button of template 101 has no handler in CDialog, so the click is routed on to the
  // application.
  CDialog dlg(101);
  afxtest::IdleScript script({
      [&] {
        HWND help = GetDlgItem(dlg.m_hWnd, ID_HELP);
        RECT r;
        GetClientRect(help, &r);
        standin::Click(help, POINT{r.right / 2, r.bottom / 2});
      },
      [&] { dlg.EndDialog(IDOK); },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(app.helps, 1);
  // Returns TRUE when the map handles the id; an id missing from the map gives FALSE.
  EXPECT_TRUE(app.OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(app.helps, 2);
  EXPECT_FALSE(app.OnCmdMsg(ID_HELP + 1, CN_COMMAND, nullptr, nullptr));
}

TEST_F(MessageMapTest, ApplicationObjectRegistersAndUnregistersItself) {
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    HelpApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    // The application is also the current thread object, and it has no main window yet.
    EXPECT_EQ(AfxGetThread(), &app);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

class DynButton : public CButton {
  DECLARE_DYNCREATE(DynButton)
};
IMPLEMENT_DYNCREATE(DynButton, CButton)

TEST(RuntimeClassTest, DynamicCreationAndKinds) {
  CRuntimeClass* c = RUNTIME_CLASS(DynButton);
  EXPECT_STREQ(c->m_lpszClassName, "DynButton");
  EXPECT_EQ(c->m_nObjectSize, static_cast<int>(sizeof(DynButton)));
  // A new object of the registered size; the test deletes it.
  CObject* made = c->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRuntimeClass(), c);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CButton)));
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(made->IsKindOf(RUNTIME_CLASS(CStatic)));
  // The pointer comes back unchanged when the kind matches and null otherwise.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CButton, made), static_cast<CButton*>(static_cast<DynButton*>(made)));
  EXPECT_EQ(DYNAMIC_DOWNCAST(CEdit, made), nullptr);
  delete made;
  EXPECT_EQ(RUNTIME_CLASS(CButton)->CreateObject(), nullptr) << "a class without DYNCREATE makes nothing";
  // A null class is never a base.
  EXPECT_FALSE(c->IsDerivedFrom(nullptr));
}

// A control that sees its messages before they are dispatched, as a control that relays to a tool tip does.
class WatchingEdit : public CEdit {
 public:
  std::vector<UINT> seen;
  // Records the message and then lets the base decide, so messages are still handled as usual.
  BOOL PreTranslateMessage(MSG* pMsg) {
    seen.push_back(pMsg->message);
    return CEdit::PreTranslateMessage(pMsg);
  }
};

class WatchingDialog : public CDialog {
 public:
  WatchingDialog() : CDialog(100) {}
  WatchingEdit edit;
  int changes = 0;

 protected:
  BOOL OnInitDialog() {
    CDialog::OnInitDialog();
    // Routes control 1002 of template 100 through edit, and the subclassing result becomes
    // OnInitDialog's.
    return edit.SubclassDlgItem(1002, this);
  }
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WatchingDialog, CDialog)
  ON_EN_CHANGE(1002, &WatchingDialog::OnChange)
END_MESSAGE_MAP()

TEST_F(MessageMapTest, ModalLoopWalksPreTranslateMessageFromTheControlUp) {
  WatchingDialog dlg;
  afxtest::IdleScript script({
      [&] {
        // Moves the mouse over the edit and types two characters.
        standin::MoveMouse(dlg.edit.m_hWnd, POINT{3, 3});
        standin::Type(u"12");
      },
      [&] { dlg.EndDialog(IDCANCEL); },
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  auto count = [&](UINT m) { return std::count(dlg.edit.seen.begin(), dlg.edit.seen.end(), m); };
  EXPECT_GE(count(WM_MOUSEMOVE), 1);
  // Each typed character gives one WM_KEYDOWN and one WM_CHAR through the edit, so "12" gives 2 of
  // each.
  EXPECT_EQ(count(WM_KEYDOWN), 2);
  EXPECT_EQ(count(WM_CHAR), 2);
  EXPECT_EQ(dlg.changes, 2) << "ON_EN_CHANGE reaches the dialog";
}

}  // namespace
