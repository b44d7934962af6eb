// Modal dialogs of the framework: a form from a dialog template run offscreen with scripted clicks and typing,
// message-map entries and reflected messages reaching their handlers, the picture the controls paint, the
// creation hook (WM_NCCREATE reaches the dialog's own handler, which can lay the dialog out right to left),
// the dialog keys, owners, and the ways a modal loop ends.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "afx_test_util.h"
#include "common/test_support.h"
#include "standin/environment.h"
#include "standin/user.h"

namespace {

constexpr int IDC_LABEL = 1001;
constexpr int IDC_NAME = 1002;
constexpr int IDC_DRAWN = 1003;
constexpr int IDC_LINK = 1004;

// A label that colours itself through the reflected WM_CTLCOLOR.
class RedLabel : public CStatic {
 public:
  int colours = 0;
  UINT lastKind = 99;

 protected:
  HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) {
    ++colours;
    lastKind = nCtlColor;
    pDC->SetTextColor(RGB(200, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RedLabel, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// A label that takes its own click notification.
class LinkLabel : public CStatic {
 public:
  int clicks = 0;

 protected:
  void OnClicked() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LinkLabel, CStatic)
  ON_CONTROL_REFLECT(STN_CLICKED, &LinkLabel::OnClicked)
END_MESSAGE_MAP()

// An owner-drawn button: white text on blue; it hears of its own clicks and lets its parent hear of them too.
class DrawnButton : public CButton {
 public:
  int draws = 0;
  int reflectedClicks = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) {
    ++draws;
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect r(dis->rcItem);
    dc->FillSolidRect(&r, RGB(0, 0, 160));
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    CString text;
    GetWindowText(text);
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

 protected:
  BOOL OnReflectedClick() {
    ++reflectedClicks;
    return FALSE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DrawnButton, CButton)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, &DrawnButton::OnReflectedClick)
END_MESSAGE_MAP()

// An edit field that refuses Latin letters.
class DigitsEdit : public CEdit {
 protected:
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if ((nChar >= 'a' && nChar <= 'z') || (nChar >= 'A' && nChar <= 'Z')) return;
    CEdit::OnChar(nChar, nRepCnt, nFlags);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DigitsEdit, CEdit)
  ON_WM_CHAR()
END_MESSAGE_MAP()

class FormDialog : public CDialog {
 public:
  explicit FormDialog(UINT id = 100, CWnd* parent = nullptr) : CDialog(id, parent) {}
  explicit FormDialog(LPCWSTR name) : CDialog(name) {}

  RedLabel label;
  DigitsEdit edit;
  DrawnButton drawn;
  LinkLabel link;
  bool addRtl = false;
  bool ncCreateSawObject = false;
  int initDialogs = 0;
  int endInInit = 0;
  int drawnClicks = 0;
  int linkParentClicks = 0;
  CString typed;

 protected:
  void DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LABEL, label);
    DDX_Control(pDX, IDC_NAME, edit);
    DDX_Control(pDX, IDC_DRAWN, drawn);
    DDX_Control(pDX, IDC_LINK, link);
  }
  BOOL OnInitDialog() {
    CDialog::OnInitDialog();
    ++initDialogs;
    if (endInInit != 0) EndDialog(endInInit);
    return TRUE;
  }
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT cs) {
    ncCreateSawObject = CWnd::FromHandlePermanent(m_hWnd) == this;
    if (!CDialog::OnNcCreate(cs)) return FALSE;
    if (addRtl && !(cs->dwExStyle & WS_EX_LAYOUTRTL)) ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    return TRUE;
  }
  afx_msg void OnDrawnClicked() { ++drawnClicks; }
  afx_msg void OnLinkClicked() { ++linkParentClicks; }
  void OnOK() {
    edit.GetWindowText(typed);
    CDialog::OnOK();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormDialog, CDialog)
  ON_WM_NCCREATE()
  ON_BN_CLICKED(IDC_DRAWN, &FormDialog::OnDrawnClicked)
  ON_STN_CLICKED(IDC_LINK, &FormDialog::OnLinkClicked)
END_MESSAGE_MAP()

POINT Inside(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return POINT{r.right / 2, r.bottom / 2};
}

void ClickButton(HWND dialog, int id) { standin::Click(GetDlgItem(dialog, id), Inside(GetDlgItem(dialog, id))); }

bool SamePicture(const standin::Picture& a, const standin::Picture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

using DialogTest = afxtest::FrameworkTest;

TEST_F(DialogTest, FormTakesClicksAndTypingPaintsItsControlsAndAnswersOk) {
  FormDialog dlg;
  HWND hwnd = nullptr;
  standin::Picture picture;
  afxtest::IdleScript script({
      [&] {
        hwnd = dlg.m_hWnd;
        standin::Click(dlg.drawn.m_hWnd, Inside(dlg.drawn.m_hWnd));
      },
      [&] { standin::Click(dlg.link.m_hWnd, Inside(dlg.link.m_hWnd)); },
      [&] {
        standin::Click(dlg.edit.m_hWnd, Inside(dlg.edit.m_hWnd));
        standin::Type(u"4a2B7");
      },
      [&] {
        ASSERT_TRUE(standin::TakePicture(dlg.m_hWnd, &picture));
        ClickButton(dlg.m_hWnd, IDOK);
      },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(script.stepsRun(), 4u);
  EXPECT_TRUE(dlg.typed == u"427") << "letters are refused by the edit field's own WM_CHAR handler";

  // The creation hook attached the object before WM_NCCREATE; the template's controls were subclassed.
  EXPECT_TRUE(dlg.ncCreateSawObject);
  EXPECT_EQ(dlg.initDialogs, 1);
  // Reflection: the owner-drawn button drew itself, the label coloured itself, each control had its own click
  // first; the _EX handler let the dialog hear of the button's click, the plain one kept the label's to itself.
  EXPECT_GE(dlg.drawn.draws, 1);
  EXPECT_GE(dlg.label.colours, 1);
  EXPECT_EQ(dlg.label.lastKind, static_cast<UINT>(CTLCOLOR_STATIC));
  EXPECT_EQ(dlg.drawn.reflectedClicks, 1);
  EXPECT_EQ(dlg.drawnClicks, 1);
  EXPECT_EQ(dlg.link.clicks, 1);
  EXPECT_EQ(dlg.linkParentClicks, 0);
  // The dialog is gone and every object has let go of its window.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.edit.m_hWnd, nullptr);
  EXPECT_EQ(dlg.drawn.m_hWnd, nullptr);

  // What the controls show, against the expected picture.
  ASSERT_GT(picture.width, 0);
  std::string expectedPath = tvtest::FixturesDir() + "/afx/form.png";
  const char* update = std::getenv("TV_UPDATE_PICTURES");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(standin::WritePng(picture, expectedPath));
  }
  standin::Picture expected;
  ASSERT_TRUE(standin::ReadPng(expectedPath, &expected)) << expectedPath;
  EXPECT_TRUE(SamePicture(picture, expected)) << "rewrite with TV_UPDATE_PICTURES=1 after checking the change";
}

TEST_F(DialogTest, NcCreateHandlerThatAddsRightToLeftLayoutMirrorsTheDialog) {
  FormDialog dlg;
  dlg.addRtl = true;
  DWORD dialogEx = 0, labelEx = 0;
  RECT window{}, label{}, ok{}, templateX{7, 0, 0, 0};
  POINT clientOrigin{0, 0};
  afxtest::IdleScript script({[&] {
    dialogEx = dlg.GetExStyle();
    labelEx = dlg.label.GetExStyle();
    window = afxtest::ScreenRect(dlg.m_hWnd);
    ClientToScreen(dlg.m_hWnd, &clientOrigin);
    label = afxtest::ScreenRect(dlg.label.m_hWnd);
    ok = afxtest::ScreenRect(GetDlgItem(dlg.m_hWnd, IDOK));
    MapDialogRect(dlg.m_hWnd, &templateX);
    ClickButton(dlg.m_hWnd, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dialogEx & WS_EX_LAYOUTRTL);
  EXPECT_TRUE(labelEx & WS_EX_LAYOUTRTL) << "controls made after WM_NCCREATE inherit the layout";
  // Seen on the screen the template's left is the right: the client origin is the client area's right edge, the
  // label stands 7 dialog units left of it, and the OK button is near the left edge.
  int middle = (window.left + window.right) / 2;
  EXPECT_GT(clientOrigin.x, middle);
  EXPECT_EQ(clientOrigin.x - label.right, templateX.left);
  EXPECT_GT(label.left, middle);
  EXPECT_LT(ok.right, middle);
}

TEST_F(DialogTest, WithoutTheHandlerTheLayoutStaysLeftToRight) {
  FormDialog dlg;
  RECT label{}, client{};
  afxtest::IdleScript script({[&] {
    GetClientRect(dlg.m_hWnd, &client);
    POINT origin{0, 0};
    ClientToScreen(dlg.m_hWnd, &origin);
    label = afxtest::ScreenRect(dlg.label.m_hWnd);
    OffsetRect(&label, -origin.x, -origin.y);
    EXPECT_FALSE(dlg.GetExStyle() & WS_EX_LAYOUTRTL);
    ClickButton(dlg.m_hWnd, IDCANCEL);
  }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_LT(label.right, client.right / 2);
}

TEST_F(DialogTest, DialogKeysChooseTheDefaultButtonAndCancel) {
  struct Case {
    UINT key;
    INT_PTR expected;
  } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
  for (const Case& c : cases) {
    FormDialog dlg;
    afxtest::IdleScript script({[&] { standin::PressKey(c.key); }});
    EXPECT_EQ(dlg.DoModal(), c.expected) << "key " << c.key;
  }
}

// The caption's close box and Alt+F4 end a dialog as Escape does, as cancelled; the close box of a right-to-left
// dialog is at its caption's left end.
TEST_F(DialogTest, CloseBoxAndAltF4CancelTheDialog) {
  struct Case {
    const char* what;
    bool rightToLeft;
    void (*act)(HWND);
  } cases[] = {
      {"Alt+F4", false, [](HWND) { afxtest::PressAltF4(); }},
      {"Alt+F4, right to left", true, [](HWND) { afxtest::PressAltF4(); }},
      {"the close box", false, [](HWND d) { standin::Click(d, afxtest::CloseBoxPoint(d)); }},
      {"the close box, right to left", true, [](HWND d) { standin::Click(d, afxtest::CloseBoxPoint(d)); }},
  };
  for (const Case& c : cases) {
    FormDialog dlg;
    dlg.addRtl = c.rightToLeft;
    bool up = false;
    afxtest::IdleScript script({[&] {
      up = IsWindowVisible(dlg.m_hWnd) != FALSE;
      c.act(dlg.m_hWnd);
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(up) << c.what;
  }
}

// The close box shows pressed while the button is held on it, and the button let go beside it closes nothing; nor
// does F4 without Alt.
TEST_F(DialogTest, CloseBoxPressedAndLetGoBesideItClosesNothing) {
  FormDialog dlg;
  standin::Picture before, pressed, after;
  POINT box{}, beside{};
  bool upAfter = false;
  afxtest::IdleScript script({
      [&] {
        standin::TakePicture(dlg.m_hWnd, &before);
        box = afxtest::CloseBoxPoint(dlg.m_hWnd);
        beside = POINT{box.x - 60, box.y};
        standin::MouseDown(dlg.m_hWnd, box);
      },
      [&] {
        standin::TakePicture(dlg.m_hWnd, &pressed);
        standin::MouseUp(dlg.m_hWnd, beside);
        standin::PressKey(VK_F4);
      },
      [&] {
        upAfter = IsWindowVisible(dlg.m_hWnd) != FALSE;
        standin::TakePicture(dlg.m_hWnd, &after);
        ClickButton(dlg.m_hWnd, IDOK);
      },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(upAfter);
  ASSERT_GT(before.width, 0);
  // Only the close box changes while it is pressed, and it is drawn as before once it is let go.
  ASSERT_EQ(before.pixels.size(), pressed.pixels.size());
  int changed = 0, outside = 0;
  const int frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  const int boxLeft = before.width - frame - GetSystemMetrics(SM_CXSIZE);
  for (size_t i = 0; i < before.pixels.size(); ++i) {
    if (before.pixels[i] == pressed.pixels[i]) continue;
    const int x = static_cast<int>(i % before.width), y = static_cast<int>(i / before.width);
    ++changed;
    if (x < boxLeft || x >= before.width - frame || y < frame || y >= frame + caption) ++outside;
  }
  EXPECT_GT(changed, 20);
  EXPECT_EQ(0, outside);
  EXPECT_TRUE(SamePicture(before, after));
}

TEST_F(DialogTest, TabMovesTheFocusAlongTheTabStops) {
  FormDialog dlg;
  int first = 0, second = 0, back = 0;
  afxtest::IdleScript script({
      [&] {
        first = GetDlgCtrlID(GetFocus());
        standin::PressKey(VK_TAB);
      },
      [&] {
        second = GetDlgCtrlID(GetFocus());
        standin::PressKey(VK_TAB);
      },
      [&] {
        back = GetDlgCtrlID(GetFocus());
        ClickButton(dlg.m_hWnd, IDOK);
      },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(first, IDC_NAME) << "OnInitDialog's TRUE gives the first tab stop the focus";
  EXPECT_EQ(second, IDC_DRAWN);
  EXPECT_EQ(back, IDCANCEL) << "the label without WS_TABSTOP is passed over";
}

TEST_F(DialogTest, TemplateFontAndDialogUnits) {
  FormDialog dlg;
  HGDIOBJ font = nullptr;
  HGDIOBJ editFont = nullptr;
  LOGFONTW lf{};
  RECT client{}, units{0, 0, 200, 80};
  afxtest::IdleScript script({[&] {
    font = dlg.GetFont()->m_hObject;
    editFont = dlg.edit.GetFont()->m_hObject;
    GetObjectW(font, sizeof(lf), &lf);
    GetClientRect(dlg.m_hWnd, &client);
    MapDialogRect(dlg.m_hWnd, &units);
    ClickButton(dlg.m_hWnd, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(editFont, font) << "every control gets the dialog's font";
  EXPECT_EQ(lf.lfHeight, -11) << "8 points at 96 pixels per inch";
  EXPECT_EQ(client.right, units.right) << "the template's size is in dialog units of its font";
  EXPECT_EQ(client.bottom, units.bottom);
  EXPECT_EQ(GetObjectType(font), 0u) << "the template's font goes with the dialog";
}

TEST_F(DialogTest, TemplateByNameAndMissingTemplate) {
  FormDialog named(u"Named");
  afxtest::IdleScript script({[&] { ClickButton(named.m_hWnd, IDCANCEL); }});
  EXPECT_EQ(named.DoModal(), IDCANCEL);
  EXPECT_EQ(named.initDialogs, 1);

  FormDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(missing.initDialogs, 0);
}

TEST_F(DialogTest, EndDialogInOnInitDialogAnswersWithoutALoop) {
  FormDialog dlg;
  dlg.endInInit = 77;
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, QuitEndsTheModalLoopAndIsPostedAgain) {
  CWinApp app(u"Quit test");
  FormDialog dlg;
  afxtest::IdleScript script({[] { PostQuitMessage(5); }});
  EXPECT_EQ(dlg.DoModal(), -1);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(app.ExitInstance(), 5) << "the exit code is the code of the quit that ended the loop";
}

// A pop-up dialog stays on a screen smaller than itself: its top-left corner, where its caption starts, is on it;
// one placed over the screen's right and bottom edges is pulled back in. Moved off the screen after it was made,
// DM_REPOSITION brings it back the same way.
TEST_F(DialogTest, DialogIsKeptOnTheScreen) {
  struct Case {
    int screenWidth, screenHeight;
    int ownerX, ownerY;  // the owner whose client area the template's position counts from
    bool atTopLeft;      // else at the bottom-right corner
  };
  const Case cases[] = {{120, 60, 0, 0, true}, {800, 600, 700, 560, false}};
  afxtest::RegisterPlainClass(u"AfxDialogTestOwner");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    standin::SetSystemMetric(SM_CXSCREEN, c.screenWidth);
    standin::SetSystemMetric(SM_CYSCREEN, c.screenHeight);
    HWND owner = CreateWindowExW(0, u"AfxDialogTestOwner", u"", WS_POPUP, c.ownerX, c.ownerY, 50, 20, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), owner, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    for (bool moved : {false, true}) {
      SCOPED_TRACE(moved ? "moved off the screen, then DM_REPOSITION" : "made");
      if (moved) {
        SetWindowPos(dialog, nullptr, c.screenWidth + 50, c.screenHeight + 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(0, SendMessageW(dialog, DM_REPOSITION, 0, 0));
      }
      const RECT r = afxtest::ScreenRect(dialog);
      ASSERT_GT(r.right - r.left, 120);
      if (c.atTopLeft) {
        EXPECT_EQ(0, r.left);
        EXPECT_EQ(0, r.top);
      } else {
        EXPECT_EQ(c.screenWidth, r.right);
        EXPECT_EQ(c.screenHeight, r.bottom);
      }
    }
    DestroyWindow(dialog);
    DestroyWindow(owner);
  }
  standin::ResetSystemMetrics();
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheDialogRunsAndTheDialogIsCentredOverIt) {
  afxtest::RegisterPlainClass(u"AfxDialogTestOwner");
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, u"AfxDialogTestOwner", u"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr,
                             nullptr));
  CDialog dlg(101, &owner);
  BOOL enabledMeanwhile = TRUE;
  RECT box{};
  afxtest::IdleScript script({[&] {
    enabledMeanwhile = owner.IsWindowEnabled();
    box = afxtest::ScreenRect(dlg.m_hWnd);
    ClickButton(dlg.m_hWnd, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_NEAR((box.left + box.right) / 2, 400, 1);
  EXPECT_NEAR((box.top + box.bottom) / 2, 300, 1);
  owner.DestroyWindow();
}

}  // namespace
