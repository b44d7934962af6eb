// The tool-tip control and its framework wrapper: tools, relayed mouse messages, the delays, and a control of a
// modal dialog that relays its own messages from PreTranslateMessage.
#include <afxcmn.h>
#include <gtest/gtest.h>

#include <string>

#include "afx_test_util.h"
#include "standin/user.h"

namespace {

// Each test gets a popup owner window whose tip has one tool, id 1, over the owner rectangle
// (10,10)-(60,40). Mouse moves reach the tip only through RelayEvent, not through real input. Time
// moves only through standin::AdvanceTimers, so the delays can be checked to the millisecond.
// Visibility is read from the tip window itself. The last test instead runs a modal dialog whose
// label makes its own tip when it is subclassed, and drives it through an IdleScript.
const char16_t kOwnerClass[] = u"AfxToolTipTestOwner";

// SetUp registers the class before CreateEx, then creates the tip once its owner exists; TearDown
// destroys them in the reverse order.
class ToolTipTest : public afxtest::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
      afxtest::RegisterPlainClass(kOwnerClass);
    ASSERT_TRUE(owner.CreateEx(0, kOwnerClass, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(tip.Create(&owner));
    // Owner client coordinates: (20,20) lies inside this tool and (100,80) outside it, the two
    // points Move is called with throughout.
    RECT tool{10, 10, 60, 40};
    ASSERT_TRUE(tip.AddTool(&owner, u"Tool text", &tool, 1));
  }
  void TearDown() override {
    tip.DestroyWindow();
    owner.DestroyWindow();
    FrameworkTest::TearDown();
  }
  void Move(int x, int y) {
    // Fields in order: window, message, wParam, lParam, time 0, and pt; the point is given both
    // packed in lParam and as pt.
    MSG m{owner.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), 0, {x, y}};
    tip.RelayEvent(&m);
  }
  // IsWindowVisible returns a BOOL, so comparing it with FALSE yields a plain bool.
  bool Shown() { return IsWindowVisible(tip.m_hWnd) != FALSE; }

  CWnd owner;
  CToolTipCtrl tip;
};

TEST_F(ToolTipTest, ShowsTheToolTextAfterTheInitialDelayAndHidesWhenTheMouseLeaves) {
  EXPECT_EQ(tip.GetToolCount(), 1);
  CString text;
  tip.GetText(text, &owner, 1);
  EXPECT_TRUE(text == u"Tool text");
  EXPECT_FALSE(Shown());
  Move(20, 20);
  // 400 ms is short of the initial delay; the 200 ms that follow bring the total to 600 ms, past
  // it.
  standin::AdvanceTimers(400);
  EXPECT_FALSE(Shown()) << "the initial delay is half a second";
  standin::AdvanceTimers(200);
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(afxtest::TextOf(tip.m_hWnd) == u"Tool text");
  EXPECT_NE(GetActiveWindow(), tip.m_hWnd) << "a tip does not take the activation";
  // Leaving the tool hides the tip at once, and the extra 1000 ms show it does not come back.
  Move(100, 80);
  EXPECT_FALSE(Shown());
  standin::AdvanceTimers(1000);
  EXPECT_FALSE(Shown());
}

TEST_F(ToolTipTest, ButtonPressesAndThePopUpDelayHideTheTip) {
  Move(20, 20);
  standin::AdvanceTimers(600);
  ASSERT_TRUE(Shown());
  MSG down{owner.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20), 0, {20, 20}};
  tip.RelayEvent(&down);
  EXPECT_FALSE(Shown());
  // After the press, even a 600 ms rest inside the tool does not show the tip again.
  Move(21, 20);
  standin::AdvanceTimers(600);
  EXPECT_FALSE(Shown()) << "no tip again until the mouse has left the tool";
  Move(100, 80);
  Move(20, 20);
  standin::AdvanceTimers(600);
  ASSERT_TRUE(Shown());
  // 600 ms plus 5000 ms is past ten times the 500 ms initial delay, so the pop-up delay has run
  // out.
  standin::AdvanceTimers(5000);
  EXPECT_FALSE(Shown()) << "the pop-up delay is ten times the initial one";
}

TEST_F(ToolTipTest, UpdatedTextDeletedToolsAndDeactivation) {
  tip.UpdateTipText(u"mailto:someone@example.com", &owner, 1);
  CString text;
  tip.GetText(text, &owner, 1);
  EXPECT_TRUE(text == u"mailto:someone@example.com");
  // While deactivated, the usual move and 600 ms rest inside the tool show nothing.
  tip.Activate(FALSE);
  Move(20, 20);
  standin::AdvanceTimers(600);
  EXPECT_FALSE(Shown());
  tip.Activate(TRUE);
  // The mouse leaves and re-enters so the tip can show again after reactivation.
  Move(100, 80);
  Move(20, 20);
  standin::AdvanceTimers(600);
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(afxtest::TextOf(tip.m_hWnd) == u"mailto:someone@example.com");
  // Deleting the only tool empties the count and leaves no tip on screen.
  tip.DelTool(&owner, 1);
  EXPECT_EQ(tip.GetToolCount(), 0);
  EXPECT_FALSE(Shown());
  // Messages other than the mouse's are ignored.
  MSG key{owner.m_hWnd, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  tip.RelayEvent(&key);
}

TEST_F(ToolTipTest, WholeWindowToolAndStringResourceText) {
  CWnd child;
  ASSERT_TRUE(child.CreateEx(0, kOwnerClass, u"", WS_CHILD | WS_VISIBLE, 100, 10, 50, 50, owner.m_hWnd, nullptr));
  // A tool for the whole child window, whose text is string 7 of the resources rather than literal
  // text.
  ASSERT_TRUE(tip.AddTool(&child, 7u));
  EXPECT_EQ(tip.GetToolCount(), 2);
  CString text;
  tip.GetText(text, &child);
  EXPECT_TRUE(text == u"seven");
  // Only lParam places the mouse, at (45,45) inside the child's 50-by-50 client area; pt is left
  // at zero.
  MSG m{child.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(45, 45), 0, {0, 0}};
  tip.RelayEvent(&m);
  standin::AdvanceTimers(600);
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(afxtest::TextOf(tip.m_hWnd) == u"seven");
  child.DestroyWindow();
}

// A label of a dialog that carries its own tip and relays its messages to it, as a link control does.
class TippedLabel : public CStatic {
 public:
  CToolTipCtrl tip;
  // Every message of the label goes to its tip before normal handling; the base result is
  // returned, so relaying never consumes a message.
  BOOL PreTranslateMessage(MSG* pMsg) {
    tip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
  }

 protected:
  // DDX_Control subclasses the static, which calls this, so the tip and its tool 1 over the client
  // rectangle exist before the dialog is shown.
  void PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    tip.Create(this);
    CRect r;
    GetClientRect(&r);
    tip.AddTool(this, u"Write to us", &r, 1);
  }
};

class TippedDialog : public CDialog {
 public:
  TippedDialog() : CDialog(100) {}
  TippedLabel link;

 protected:
  void DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, 1004, link); }
};

TEST_F(ToolTipTest, ControlOfAModalDialogRelaysFromPreTranslateMessage) {
  TippedDialog dlg;
  bool shown = false;
  std::u16string text;
  // The first step puts the pointer at (3,3) inside the label; the second reads the tip before
  // EndDialog, because afterwards its window no longer exists.
  afxtest::IdleScript script({
      [&] { standin::MoveMouse(dlg.link.m_hWnd, POINT{3, 3}); },
      [&] {
        standin::AdvanceTimers(600);
        shown = IsWindowVisible(dlg.link.tip.m_hWnd) != FALSE;
        text = afxtest::TextOf(dlg.link.tip.m_hWnd);
        dlg.EndDialog(IDOK);
      },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(text == u"Write to us");
  // After DoModal returns, the label's tip has no window left.
  EXPECT_EQ(dlg.link.tip.m_hWnd, nullptr) << "the tip, owned by the dialog, went with it";
}

}  // namespace
