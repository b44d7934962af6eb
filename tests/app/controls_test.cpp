// The application's own controls in a dialog: the mail link (address, font, size, colours, hand cursor, tool tip,
// click), the owner-drawn link button, the letter-refusing edit field and the colour button; the links' error
// report, the opening of web addresses and the registry reader behind it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afx/afx_test_util.h"
#include "app/app_controls.h"
#include "app/app_hyperlink.h"
#include "app/app_langfile.h"
#include "app_test_util.h"
#include "dialog_steps.h"
#include "standin/dialog.h"
#include "standin/resource.h"
#include "standin/shell.h"
#include "standin/user.h"

// A bitmap resource 1363 of another module, for the colour button's tinted face (tests/app/resources.cmake).
extern "C" const standin::ResourceTable app_test_face_resources;

namespace {

using tvtest::U16;
// The argument vector of a recorded launch, with the program's name first.
typedef std::vector<std::string> Args;

// The test dialog's template and control IDs, as DoDataExchange and the tests look the controls
// up.
enum {
  IDD_CONTROLS = 300,
  IDC_MAIL = 301,
  IDC_EMPTY = 302,
  IDC_RIGHT = 303,
  IDC_CENTRE = 304,
  IDC_TWO_LINES = 305,
  IDC_MIDDLE = 306,
  IDC_LINK_BUTTON = 310,
  IDC_PHONE = 320,
  IDC_COLOUR = 330,
  IDC_PLAIN = 331,
};

// The test dialog: each control attached to its class; `beforeAttach` runs before the controls are attached.
class CControlsDlg : public CDialog {
 public:
  CControlsDlg() : CDialog(IDD_CONTROLS) {}

  // Records the six links' template rectangles before CDialog::OnInitDialog runs DoDataExchange,
  // which attaches the controls and may resize them; the sizing test compares against these.
  virtual BOOL OnInitDialog() {
    for (int id : {IDC_MAIL, IDC_EMPTY, IDC_RIGHT, IDC_CENTRE, IDC_TWO_LINES, IDC_MIDDLE}) {
      RECT r{};
      ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
      // Converts the two corners from screen to dialog client coordinates.
      MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      templateRect[id] = r;
    }
    if (beforeAttach) beforeAttach(*this);
    return CDialog::OnInitDialog();
  }

  virtual void DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_MAIL, mail);
    DDX_Control(pDX, IDC_EMPTY, empty);
    DDX_Control(pDX, IDC_RIGHT, right);
    DDX_Control(pDX, IDC_CENTRE, centre);
    DDX_Control(pDX, IDC_TWO_LINES, twoLines);
    DDX_Control(pDX, IDC_MIDDLE, middle);
    DDX_Control(pDX, IDC_LINK_BUTTON, linkButton);
    DDX_Control(pDX, IDC_PHONE, phone);
    DDX_Control(pDX, IDC_COLOUR, colour);
  }

  void OnLinkButton() { ++linkButtonClicks; }

  CTVHyperLink mail, empty, right, centre, twoLines, middle;
  CHpperLinkCtr linkButton;
  CPhoneEdit phone;
  CColorButton colour;
  // May be left empty; OnInitDialog checks it before calling.
  std::function<void(CControlsDlg&)> beforeAttach;
  std::map<int, RECT> templateRect;
  // Counted through the message map's BN_CLICKED entry for IDC_LINK_BUTTON.
  int linkButtonClicks = 0;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CControlsDlg, CDialog)
ON_BN_CLICKED(IDC_LINK_BUTTON, &CControlsDlg::OnLinkButton)
END_MESSAGE_MAP()

// A window's rectangle in the dialog's client area.
RECT Placement(HWND dialog, HWND control) {
  // Zero-initialised, so a failed GetWindowRect yields an empty rectangle instead of garbage.
  RECT r{};
  ::GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// How many pixels of a window show exactly this colour (a Windows colour value 0x00BBGGRR).
int CountColour(HWND hwnd, COLORREF colour) {
  standin::Picture picture;
  // -1 when no picture can be taken, so both EXPECT_GT(…, 0) and EXPECT_EQ(0, …) then fail.
  if (!standin::TakePicture(hwnd, &picture)) return -1;
  // Reorders a COLORREF 0x00BBGGRR into the picture's 0x00RRGGBB; for example, 0x00EE0000 becomes
  // 0x000000EE.
  uint32_t rgb = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  int count = 0;
  for (uint32_t p : picture.pixels) count += p == rgb;
  return count;
}

// The text extent of a text in a window's font.
SIZE TextExtent(HWND hwnd, const std::u16string& text) {
  HDC dc = GetDC(hwnd);
  // Measures in the font the control reports through WM_GETFONT, as it draws; the previous object
  // is restored before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return size;
}

class ControlsTest : public afxtest::FrameworkTest {
 protected:
  void SetUp() override {
    afxtest::FrameworkTest::SetUp();
    // Drops launches left from earlier tests before recording starts; TearDown stops, drains again
    // and clears the opener.
    standin::TakeLaunches();
    standin::RecordLaunches(true);
  }
  void TearDown() override {
    standin::RecordLaunches(false);
    standin::TakeLaunches();
    standin::SetOpener(nullptr);
    afxtest::FrameworkTest::TearDown();
  }

  // Runs the dialog; `look` sees it once it is shown, then it is closed.
  static void Run(CControlsDlg& dialog, const tvtest::DialogStep& look) { RunSteps(dialog, {look}); }
  // The steps run in order on the shown dialog, which is then closed with IDOK.
  static void RunSteps(CControlsDlg& dialog, const std::vector<tvtest::DialogStep>& steps) {
    EXPECT_EQ(IDOK, tvtest::RunDialogSteps(dialog, steps));
  }
};

TEST_F(ControlsTest, MailLinkTakesItsAddressFromTheTextOrShowsIt) {
  CControlsDlg dialog;
  // Runs before attachment, so the control with an empty template text has an address when it is
  // attached.
  dialog.beforeAttach = [](CControlsDlg& d) { d.empty.SetURL(u"given@tavrin.example"); };
  Run(dialog, [&](HWND) {
    // A static with a text and no address takes the text as its address.
    EXPECT_EQ(u"support@tavrin.example", std::u16string(dialog.mail.GetURL().GetString()));
    // One with an empty text and an address shows the address.
    EXPECT_EQ(u"given@tavrin.example", afxtest::TextOf(dialog.empty.m_hWnd));
    // Statics report clicks only with SS_NOTIFY, so the link sets it.
    EXPECT_NE(0u, dialog.mail.GetStyle() & SS_NOTIFY);
    // Its font is the dialog's, underlined.
    LOGFONTW own{}, dialogFont{};
    ASSERT_TRUE(dialog.mail.GetFont() != nullptr);
    dialog.mail.GetFont()->GetLogFont(&own);
    dialog.GetFont()->GetLogFont(&dialogFont);
    EXPECT_EQ(TRUE, own.lfUnderline);
    EXPECT_EQ(dialogFont.lfHeight, own.lfHeight);
    EXPECT_EQ(std::u16string(dialogFont.lfFaceName), std::u16string(own.lfFaceName));
    // The tool tip holds one tool, 1, with the address.
    EXPECT_EQ(1, dialog.mail.m_ToolTip.GetToolCount());
    CString tip;
    dialog.mail.m_ToolTip.GetText(tip, &dialog.mail, 1);
    EXPECT_EQ(u"support@tavrin.example", std::u16string(tip.GetString()));
    // SetURL also replaces the text of tool 1.
    dialog.mail.SetURL(u"other@tavrin.example");
    dialog.mail.m_ToolTip.GetText(tip, &dialog.mail, 1);
    EXPECT_EQ(u"other@tavrin.example", std::u16string(tip.GetString()));
  });
}

TEST_F(ControlsTest, MailLinkIsSizedToItsText) {
  CControlsDlg dialog;
  Run(dialog, [&](HWND hwnd) {
    struct Case {
      int id;
      const char16_t* line;  // the widest line
      // Number of lines, for the expected height.
      int lines;
    } cases[] = {{IDC_MAIL, u"support@tavrin.example", 1},
                 {IDC_RIGHT, u"right@tavrin.example", 1},
                 {IDC_CENTRE, u"centre@tavrin.example", 1},
                 {IDC_TWO_LINES, u"second, longer line", 2},
                 {IDC_MIDDLE, u"middle@tavrin.example", 1}};
    for (const Case& c : cases) {
      HWND control = GetDlgItem(hwnd, c.id);
      SIZE text = TextExtent(control, c.line);
      RECT was = dialog.templateRect[c.id];
      RECT now = Placement(hwnd, control);
      DWORD style = GetWindowLongW(control, GWL_STYLE);
      // The width becomes exactly the widest line's extent.
      EXPECT_EQ(text.cx, now.right - now.left) << c.id;
      if (style & SS_CENTERIMAGE) {
        // Shrunk by half the difference, rounded towards zero, at the top and at the bottom.
        int shrink = ((was.bottom - was.top) - text.cy) / 2;
        EXPECT_EQ(was.top + shrink, now.top) << c.id;
        EXPECT_EQ(was.bottom - shrink, now.bottom) << c.id;
      } else {
        EXPECT_EQ(was.top, now.top) << c.id;
        // Height is the line height times the number of lines.
        EXPECT_EQ(text.cy * c.lines, now.bottom - now.top) << c.id;
      }
      if (style & SS_RIGHT) {
        EXPECT_EQ(was.right, now.right) << c.id;
      } else if (style & SS_CENTER) {
        // Same halving for width; a 100-wide template and a 71-wide text move the left edge in by
        // 14.
        int shrink = ((was.right - was.left) - text.cx) / 2;
        EXPECT_EQ(was.left + shrink, now.left) << c.id;
      } else {
        EXPECT_EQ(was.left, now.left) << c.id;
      }
    }
    // Without auto-size a new address leaves the window as it is.
    dialog.mail.SetAutoSize(FALSE);
    RECT before = Placement(hwnd, dialog.mail.m_hWnd);
    dialog.mail.SetWindowText(u"a much longer address than before@tavrin.example");
    dialog.mail.SetURL(u"x@y.example");
    RECT after = Placement(hwnd, dialog.mail.m_hWnd);
    EXPECT_EQ(before.right, after.right);
    EXPECT_FALSE(dialog.mail.GetAutoSize());
  });
}

TEST_F(ControlsTest, MailLinkColours) {
  CControlsDlg dialog;
  RunSteps(dialog, {[&](HWND) {
    CTVHyperLink& link = dialog.mail;
    EXPECT_EQ(0x00EE0000u, link.GetLinkColour());
    EXPECT_EQ(0x008B1A55u, link.GetVisitedColour());
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), link.GetHoverColour());
    // The text is drawn in the link colour on the dialog's own background.
    EXPECT_GT(CountColour(link.m_hWnd, 0x00EE0000), 0);
    link.SetVisited(TRUE);
    EXPECT_TRUE(link.GetVisited());
    EXPECT_GT(CountColour(link.m_hWnd, 0x008B1A55), 0);
    // In the visited state no pixel is left in the link colour.
    EXPECT_EQ(0, CountColour(link.m_hWnd, 0x00EE0000));
    // While the mouse is over it, the hover colour; it takes the mouse until the pointer leaves.
    standin::MoveMouse(link.m_hWnd, POINT{3, 3});
  }, [&](HWND) {
    CTVHyperLink& link = dialog.mail;
    // The link holds the capture while the pointer is over it, so it sees the pointer leave.
    EXPECT_EQ(link.m_hWnd, GetCapture());
    EXPECT_GT(CountColour(link.m_hWnd, link.GetHoverColour()), 0);
    // Hover takes precedence over the visited colour.
    EXPECT_EQ(0, CountColour(link.m_hWnd, 0x008B1A55));
    standin::MoveMouse(link.m_hWnd, POINT{-20, 3});
  }, [&](HWND) {
    CTVHyperLink& link = dialog.mail;
    // The pointer at x = -20 is outside, so the capture is released and the visited colour
    // returns.
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_GT(CountColour(link.m_hWnd, 0x008B1A55), 0);
    // Hover colours: 0xFFFFFFFF is the system highlight colour, any other value stands.
    struct Case {
      COLORREF given, used;
    } cases[] = {{0xFFFFFFFF, GetSysColor(COLOR_HIGHLIGHT)}, {0x00123456, 0x00123456}, {0, 0}};
    for (const Case& c : cases) {
      link.SetColours(0x00010203, 0x00040506, c.given);
      EXPECT_EQ(0x00010203u, link.GetLinkColour());
      EXPECT_EQ(0x00040506u, link.GetVisitedColour());
      EXPECT_EQ(c.used, link.GetHoverColour());
    }
    // Without the underline the font is plain.
    link.SetUnderline(FALSE);
    LOGFONTW lf{};
    link.GetFont()->GetLogFont(&lf);
    EXPECT_EQ(FALSE, lf.lfUnderline);
    EXPECT_FALSE(link.GetUnderline());
  }});
}

TEST_F(ControlsTest, MailLinkShowsTheHandOfTheHelpProgram) {
  CControlsDlg dialog;
  RunSteps(dialog, {[&](HWND) {
    HCURSOR own = dialog.mail.GetLinkCursor();
    ASSERT_NE(nullptr, own);
    // The Windows folder's help program holds it as cursor 106; the control keeps a copy of its own.
    char16_t folder[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);
    HMODULE help = LoadLibraryW((std::u16string(folder) + u"/winhlp32.exe").c_str());
    ASSERT_NE(nullptr, help);
    HCURSOR hand = LoadCursorW(help, MAKEINTRESOURCEW(106));
    ASSERT_NE(nullptr, hand);
    // A different handle with the same size, hot spot and pixels shows the control keeps a copy.
    EXPECT_NE(hand, own);
    int w1, h1, w2, h2;
    POINT hot1, hot2;
    std::vector<uint32_t> p1, p2;
    ASSERT_TRUE(standin::ReadIconPixels(hand, &w1, &h1, &hot1, &p1));
    ASSERT_TRUE(standin::ReadIconPixels(own, &w2, &h2, &hot2, &p2));
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(hot1.x, hot2.x);
    EXPECT_EQ(hot1.y, hot2.y);
    EXPECT_TRUE(p1 == p2);
    FreeLibrary(help);
    // The pointer over the link shows it.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    standin::MoveMouse(dialog.mail.m_hWnd, POINT{2, 2});
  }, [&](HWND) {
    EXPECT_EQ(dialog.mail.GetLinkCursor(), standin::CurrentCursor());
    standin::MoveMouse(dialog.mail.m_hWnd, POINT{-50, 2});
  }, [&](HWND) {
    // A cursor of the caller's replaces it; a null one brings the hand back.
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    dialog.empty.SetLinkCursor(arrow);
    EXPECT_EQ(arrow, dialog.empty.GetLinkCursor());
    // The stored handle is cleared directly before the null call; the result must still be a
    // cursor.
    dialog.empty.m_hLinkCursor = nullptr;
    dialog.empty.SetLinkCursor(nullptr);
    EXPECT_NE(nullptr, dialog.empty.GetLinkCursor());
  }});
}

TEST_F(ControlsTest, MailLinkToolTipSeesTheMouse) {
  CControlsDlg dialog;
  Run(dialog, [&](HWND) {
    HWND tip = dialog.mail.m_ToolTip.m_hWnd;
    ASSERT_NE(nullptr, tip);
    EXPECT_FALSE(IsWindowVisible(tip));
    // The control's messages pass its PreTranslateMessage on their way from the dialog's loop.
    MSG move{dialog.mail.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), 0, {3, 3}};
    // Returns FALSE, so the move still goes on to the control after being relayed to the tip.
    EXPECT_FALSE(dialog.mail.PreTranslateMessage(&move));
    standin::AdvanceTimers(1000);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(u"support@tavrin.example", afxtest::TextOf(tip));
    // Hides the tip before the dialog is closed.
    dialog.mail.m_ToolTip.Pop();
  });
}

TEST_F(ControlsTest, MailLinkClickOpensTheMailClientWithTheEncodedAddress) {
  CControlsDlg dialog;
  // The address mixes a non-ASCII letter, a space, '+', '?' and '&', all of which must be encoded.
  dialog.beforeAttach = [](CControlsDlg& d) { d.empty.SetURL(u"J\u00fcrgen Smith+x?y&z@tavrin.example"); };
  RunSteps(dialog, {[&](HWND) {
    standin::Click(dialog.mail.m_hWnd, POINT{2, 2});
    standin::Click(dialog.empty.m_hWnd, POINT{2, 2});
  }, [&](HWND) {
    std::vector<standin::Launch> launches = standin::TakeLaunches();
    ASSERT_EQ(2u, launches.size());
    // rfind finds no '/' for a bare name; npos + 1 wraps to 0, and the whole name is compared.
    EXPECT_EQ("xdg-open", launches[0].program.substr(launches[0].program.rfind('/') + 1));
    EXPECT_EQ((Args{"xdg-open", "mailto:support@tavrin.example"}), launches[0].arguments);
    // Each byte is encoded: the letter's two UTF-8 bytes become %C3%BC, a space %20, '+' %2B, '?'
    // %3F and '&' %26; '@' is kept.
    EXPECT_EQ((Args{"xdg-open", "mailto:J%C3%BCrgen%20Smith%2Bx%3Fy%26z@tavrin.example"}), launches[1].arguments);
    // A click does not mark the link visited.
    EXPECT_FALSE(dialog.mail.GetVisited());
  }});
}

// Letters, digits, '_', '-', '.' and '@' are kept; every other UTF-8 byte is percent-encoded, and
// the empty address yields the prefix alone.
TEST(MailtoTest, KeepsTheCharactersOfMailAddressesAndEncodesTheRest) {
  struct Case {
    const char16_t* address;
    const char16_t* mailto;
  } cases[] = {
      {u"support@tavrin.example", u"mailto:support@tavrin.example"},
      {u"a_b-c.d@e.f", u"mailto:a_b-c.d@e.f"},
      {u"", u"mailto:"},
      {u"x y\"z%@w", u"mailto:x%20y%22z%25@w"},
      {u"\u00e9@\u4e2d", u"mailto:%C3%A9@%E4%B8%AD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(c.mailto), U16(MakeMailtoAddress(CTV_WideString(c.address))));
  }
}

TEST_F(ControlsTest, LinkButtonDrawsItsCaptionAsALink) {
  CControlsDlg dialog;
  CHpperLinkCtr& button = dialog.linkButton;
  RunSteps(dialog, {[&](HWND) {
    // Masks out the button type and expects owner drawing.
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), button.GetStyle() & BS_TYPEMASK);
    EXPECT_GT(CountColour(button.m_hWnd, 0x00FF0000), 0);
    EXPECT_EQ(0, CountColour(button.m_hWnd, 0x00EE0000));
    // The pointer over it takes the mouse; leaving lets it go.
    standin::MoveMouse(button.m_hWnd, POINT{2, 2});
  }, [&](HWND) {
    EXPECT_EQ(button.m_hWnd, GetCapture());
    // m_nState holds the hover, visited and focus flags the button draws from.
    EXPECT_NE(0u, button.m_nState & CHpperLinkCtr::kOver);
    standin::MoveMouse(button.m_hWnd, POINT{2, 40});
  }, [&](HWND) {
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0u, button.m_nState & CHpperLinkCtr::kOver);
    // A click tells the dialog and draws every later caption in the visited colour.
    standin::Click(button.m_hWnd, POINT{2, 2});
  }, [&](HWND hwnd) {
    EXPECT_EQ(1, dialog.linkButtonClicks);
    EXPECT_NE(0u, button.m_nState & CHpperLinkCtr::kVisited);
    // Forces a repaint so the picture shows the visited state.
    button.Invalidate();
    EXPECT_GT(CountColour(button.m_hWnd, 0x00EE0000), 0);
    EXPECT_EQ(0, CountColour(button.m_hWnd, 0x00FF0000));
    // Focus: a focus rectangle round the caption while it has it.
    EXPECT_EQ(button.m_hWnd, GetFocus());
    EXPECT_NE(0u, button.m_nState & CHpperLinkCtr::kFocus);
    ::SetFocus(GetDlgItem(hwnd, IDOK));
    EXPECT_EQ(0u, button.m_nState & CHpperLinkCtr::kFocus);
  }});
}

TEST_F(ControlsTest, PhoneFieldRefusesLatinLetters) {
  CControlsDlg dialog;
  // The letters' ASCII neighbours ('@', '[', '`', '{') and accented letters pass, Latin letters
  // are refused, and a backspace still edits: "12\b3" leaves "13".
  struct Case {
    const char16_t* typed;
    const char16_t* text;  // the field's text afterwards, starting empty
  } cases[] = {
      {u"a", u""}, {u"z", u""}, {u"A", u""}, {u"Z", u""}, {u"Hello", u""},
      {u"0", u"0"}, {u"+49 (30) 1234-5", u"+49 (30) 1234-5"}, {u"12ab34", u"1234"},
      {u"@[`{", u"@[`{"}, {u"\u00e9\u00c4", u"\u00e9\u00c4"}, {u"12\b3", u"13"},
  };
  std::vector<tvtest::DialogStep> steps;
  for (const Case& c : cases) {
    // Each case is typed in one step and checked in the next, so the check sees the text after the
    // typed characters were handled.
    steps.push_back([&dialog, &c](HWND) {
      ::SetWindowTextW(dialog.phone.m_hWnd, u"");
      ::SetFocus(dialog.phone.m_hWnd);
      standin::Type(c.typed);
    });
    steps.push_back([&dialog, &c, &cases](HWND) {
      // The case's index, found from its address within the array.
      EXPECT_EQ(std::u16string(c.text), afxtest::TextOf(dialog.phone.m_hWnd)) << "case " << (&c - cases);
    });
  }
  // Put in by other means, letters stay.
  steps.push_back([&dialog](HWND) {
    ::SetWindowTextW(dialog.phone.m_hWnd, u"abc");
    // SetWindowText bypasses the typing filter.
    EXPECT_EQ(u"abc", afxtest::TextOf(dialog.phone.m_hWnd));
  });
  RunSteps(dialog, steps);
}

TEST_F(ControlsTest, ColourButtonKeepsTheStandardLookWithoutItsFace) {
  CControlsDlg dialog;
  Run(dialog, [&](HWND hwnd) {
    ::SetFocus(GetDlgItem(hwnd, IDOK));
    standin::Picture colour, plain;
    ASSERT_TRUE(standin::TakePicture(dialog.colour.m_hWnd, &colour));
    ASSERT_TRUE(standin::TakePicture(GetDlgItem(hwnd, IDC_PLAIN), &plain));
    EXPECT_EQ(plain.width, colour.width);
    // Without its face, the button matches a plain button pixel for pixel.
    EXPECT_TRUE(plain.pixels == colour.pixels);
  });
  // CreateObject succeeds only for a class declared dynamically creatable; the object must also
  // report its name and derive from CButton.
  CObject* made = RUNTIME_CLASS(CColorButton)->CreateObject();
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("CColorButton", made->GetRuntimeClass()->m_lpszClassName);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CButton)));
  delete made;
}

TEST_F(ControlsTest, ColourButtonPaintsItsTintedFaceWhenTheFaceLoads) {
  CControlsDlg dialog;
  CFont font;
  Run(dialog, [&](HWND hwnd) {
    ::SetFocus(GetDlgItem(hwnd, IDOK));
    LOGFONTW lf{};
    dialog.GetFont()->GetLogFont(&lf);
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    // The global font is set only while the picture is taken, and reset to null afterwards.
    g_pSharedDialogFont = &font;
    // A chosen module handle with the face resources attached; the resource handle points to it so
    // the button loads its face from there, and both are undone in reverse order.
    HMODULE faces = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7A7E0000));
    standin::AttachResources(faces, &app_test_face_resources);
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(faces);
    dialog.colour.Invalidate();
    standin::Picture picture;
    ASSERT_TRUE(standin::TakePicture(dialog.colour.m_hWnd, &picture));
    AfxSetResourceHandle(saved);
    standin::AttachResources(faces, nullptr);
    g_pSharedDialogFont = nullptr;
    // The tint inside the etched edge, the caption in the context's default black.
    EXPECT_EQ(0xF4DAF4u, picture.At(picture.width / 2, 3));
    EXPECT_EQ(0xF4DAF4u, picture.At(3, picture.height / 2));
    int black = 0;
    for (uint32_t p : picture.pixels) black += p == 0;
    EXPECT_GT(black, 0);
    EXPECT_NE(picture.At(0, 0), 0xF4DAF4u);
  });
}

class LinkErrorTest : public afxtest::FrameworkTest {
 protected:
  void TearDown() override {
    // Frees any document a test put in g_pLangDocument, so a file's strings do not reach later
    // tests.
    FreeLanguageDocument();
    standin::SetMessageBoxHook(nullptr, nullptr);
    afxtest::FrameworkTest::TearDown();
  }
  // The message box of ReportError(code): its text and style.
  static standin::MessageBoxCall Report(int code) {
    standin::MessageBoxCall seen;
    // A captureless lambda converts to the hook's function pointer, so the result travels through
    // the void* argument; returning IDOK dismisses the box.
    standin::SetMessageBoxHook(
        [](const standin::MessageBoxCall& call, void* out) {
          *static_cast<standin::MessageBoxCall*>(out) = call;
          return IDOK;
        },
        &seen);
    // An unattached link: ReportError needs no window.
    CTVHyperLink link;
    link.ReportError(code);
    standin::SetMessageBoxHook(nullptr, nullptr);
    return seen;
  }
};

TEST_F(LinkErrorTest, HeadingAndTheTextOfTheCode) {
  const std::u16string heading = u"Unable to open hyperlink:\n\n";
  struct Case {
    int code;
    const char16_t* text;
  } cases[] = {
      {0, u"The operating system is out of memory or resources."},
      {2, u"The specified file was not found."},
      {3, u"The specified path was not found."},
      {5, u"The operating system denied access to the specified file."},
      {8, u"There was not enough memory to complete the operation."},
      {11, u"The .EXE file is invalid(non-Win32 .EXE or error in .EXE image)."},
      {26, u"A sharing violation occurred. "},
      {27, u"The filename association is incomplete or invalid."},
      {28, u"The DDE transaction could not be completed because the request timed out."},
      {29, u"The DDE transaction failed."},
      {30, u"The DDE transaction could not be completed,\nbecause other DDE transactions were being processed."},
      {31, u"There is no application associated with the given filename extension."},
      {32, u"The specified dynamic-link library was not found."},
      {40, u"Unknown Error (40) occurred."},
      {-7, u"Unknown Error (-7) occurred."},
  };
  for (const Case& c : cases) {
    standin::MessageBoxCall call = Report(c.code);
    EXPECT_EQ(heading + c.text, call.text) << c.code;
    // Only the icon bits of the style are compared.
    EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), call.style & MB_ICONMASK) << c.code;
  }
}

TEST_F(LinkErrorTest, TextsFromTheLanguageFileAreNoFormats) {
  // From the results, 1245 gives the heading, 1241 the text of code 31 and 1244 the unknown-code
  // text; the escaped \n turns into a newline.
  std::string xml =
      "<L><Reader><Strings>"
      "<S id=\"1245\" text=\"Link:\\n\"/>"
      "<S id=\"1241\" text=\"Keine Anwendung %s\"/>"
      "<S id=\"1244\" text=\"Fehler %s %n (%d) %d\"/>"
      "</Strings></Reader></L>";
  g_pLangDocument = ParseLanguageData(reinterpret_cast<uint8_t*>(&xml[0]), static_cast<uint32_t>(xml.size()), true);
  ASSERT_NE(nullptr, g_pLangDocument);
  EXPECT_EQ(u"Link:\nKeine Anwendung %s", Report(31).text);
  // Only the first %d takes the code; %s, %n and the second %d stay as text, so a file's string is
  // never used as a format.
  EXPECT_EQ(u"Link:\nFehler %s %n (40) %d", Report(40).text);
  // A string the file lacks comes from the string table.
  EXPECT_EQ(u"Link:\nThe DDE transaction failed.", Report(29).text);
}

class GotoUrlTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // "true" as opener starts and exits, and every launch is recorded; registry_ keeps the test's
    // keys out of later tests.
    standin::SetOpener("true");
  }
  // The browser of HTML files in the registry: the class of ".htm" and its open command.
  static void SetBrowser(const char16_t* command) {
    // The default value of ".htm" names the class, and the class's open command gives the browser.
    RegWriteDefault(u".htm", u"TvTestPage");
    RegWriteDefault(u"TvTestPage\\shell\\open\\command", command);
  }
  static void RegWriteDefault(const char16_t* path, const char16_t* text) {
    std::u16string value(text);
    // The size in bytes includes the terminating NUL: (length + 1) × 2.
    tvtest::WriteRegistryValue(HKEY_CLASSES_ROOT, path, nullptr, REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  }
  tvtest::ScopedRegistry registry_;
};

TEST_F(GotoUrlTest, WebAddressGoesToTheOpenerAsOneArgument) {
  const char16_t* url = u"https://tavrin.example/a b;c&d=\"e\"|$(f)";
  // A result above 32 means success.
  EXPECT_GT(CTVHyperLink::GotoURL(nullptr, url, SW_SHOW, FALSE), 32);
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(1u, launches.size());
  // Spaces, quotes and shell characters arrive as one unchanged argument.
  EXPECT_EQ((Args{"true", "https://tavrin.example/a b;c&d=\"e\"|$(f)"}), launches[0].arguments);
}

TEST_F(GotoUrlTest, OnlyWebAndMailAddressesAreOpened) {
  SetBrowser(u"true \"%1\"");
  const char16_t* refused[] = {u"file:///etc/passwd", u"javascript:alert(1)", u"ftp://tavrin.example/",
                               u"/usr/bin/xterm",     u"C:\\Windows\\x.exe", u"",
                               u"httpx://a",          u"http"};
  for (const char16_t* url : refused) {
    EXPECT_EQ(SE_ERR_NOASSOC, CTVHyperLink::GotoURL(nullptr, url, SW_SHOW, FALSE));
    EXPECT_EQ(SE_ERR_NOASSOC, CTVHyperLink::GotoURL(nullptr, url, SW_SHOW, TRUE));
  }
  EXPECT_EQ(SE_ERR_NOASSOC, CTVHyperLink::GotoURL(nullptr, nullptr, SW_SHOW, FALSE));
  EXPECT_TRUE(standin::TakeLaunches().empty());
  // Scheme matching ignores case.
  for (const char16_t* url : {u"HTTP://a.example/", u"Https://a.example/", u"MailTo:a@b.example"}) {
    EXPECT_GT(CTVHyperLink::GotoURL(nullptr, url, SW_SHOW, FALSE), 32);
  }
  EXPECT_EQ(3u, standin::TakeLaunches().size());
}

TEST_F(GotoUrlTest, ForcedTheBrowserOfHtmlFilesGetsTheAddressAsOneArgument) {
  const char16_t* url = u"https://tavrin.example/a b\"c\\\" d\\";
  struct Case {
    const char16_t* command;
    Args arguments;
  } cases[] = {
      {u"true --new \"%1\" --rest", {"true", "--new", "https://tavrin.example/a b\"c\\\" d\\"}},
      {u"true %1", {"true", "https://tavrin.example/a b\"c\\\" d\\"}},
      {u"true -x", {"true", "-x", "https://tavrin.example/a b\"c\\\" d\\"}},
  };
  for (const Case& c : cases) {
    SetBrowser(c.command);
    EXPECT_GT(CTVHyperLink::GotoURL(nullptr, url, SW_SHOW, TRUE), 32);
    std::vector<standin::Launch> launches = standin::TakeLaunches();
    ASSERT_EQ(1u, launches.size());
    EXPECT_EQ("true", launches[0].program.substr(launches[0].program.rfind('/') + 1));
    EXPECT_EQ(c.arguments, launches[0].arguments);
  }
}

TEST_F(GotoUrlTest, ShellFailureFallsBackToTheBrowser) {
  standin::SetOpener("/nonexistent/opener");
  SetBrowser(u"true \"%1\"");
  // Even unforced, a failing opener leads to the HTML browser.
  EXPECT_GT(CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, FALSE), 32);
  std::vector<standin::Launch> launches = standin::TakeLaunches();
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ((Args{"true", "http://tavrin.example/"}), launches[0].arguments);
}

TEST_F(GotoUrlTest, WithoutABrowserTheResultStays) {
  standin::SetOpener("/nonexistent/opener");
  intptr_t shellError = CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, FALSE);
  // Unforced, the opener's error is returned as it is, within 1 to 32.
  EXPECT_LE(shellError, 32);
  EXPECT_GT(shellError, 0);
  // Forced, with no class of HTML files: 0.
  EXPECT_EQ(0, CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, TRUE));
  // A class without a command, and a command that names no program before its placeholder.
  RegWriteDefault(u".htm", u"TvTestPage");
  EXPECT_EQ(0, CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, TRUE));
  SetBrowser(u"  \"%1\"");
  EXPECT_EQ(0, CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, TRUE));
  // A browser that cannot be started.
  SetBrowser(u"/nonexistent/browser \"%1\"");
  EXPECT_EQ(0, CTVHyperLink::GotoURL(nullptr, u"http://tavrin.example/", SW_SHOW, TRUE));
  // No launch is recorded for any of these, the failing opener included.
  EXPECT_TRUE(standin::TakeLaunches().empty());
}

TEST_F(GotoUrlTest, RegistryDefaultValues) {
  char16_t out[MAX_PATH];
  // Filled with '#' so an untouched buffer can be told apart.
  std::fill(out, out + MAX_PATH, u'#');
  EXPECT_NE(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvMissing", out));
  EXPECT_EQ(u'#', out[0]);
  RegWriteDefault(u"TvShort", u"value");
  EXPECT_EQ(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvShort", out));
  EXPECT_EQ(u"value", std::u16string(out));
  // 129 units and the NUL fit the 260 bytes; longer values give the empty text.
  RegWriteDefault(u"TvFits", std::u16string(129, u'x').c_str());
  EXPECT_EQ(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvFits", out));
  EXPECT_EQ(std::u16string(129, u'x'), std::u16string(out));
  RegWriteDefault(u"TvLong", std::u16string(200, u'y').c_str());
  EXPECT_EQ(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvLong", out));
  EXPECT_EQ(u"", std::u16string(out));
  // A key without a default value, and a value without its NUL.
  tvtest::WriteRegistryValue(HKEY_CLASSES_ROOT, u"TvNoDefault", u"named", REG_SZ, u"x", 4);
  EXPECT_EQ(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvNoDefault", out));
  EXPECT_EQ(u"", std::u16string(out));
  // 6 bytes hold "abc" with no NUL; the result is still terminated correctly.
  tvtest::WriteRegistryValue(HKEY_CLASSES_ROOT, u"TvNoNul", nullptr, REG_SZ, u"abc", 6);
  EXPECT_EQ(ERROR_SUCCESS, CTVHyperLink::GetRegKey(HKEY_CLASSES_ROOT, u"TvNoNul", out));
  EXPECT_EQ(u"abc", std::u16string(out));
}

}  // namespace
