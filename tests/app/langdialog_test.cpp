// Dialog localisation: texts and positions from the language file, scaling at other resolutions, the
// enlargement without a language file, and the right-to-left layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afx/afx_test_util.h"
#include "app/app_langdialog.h"
#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app_test_util.h"
#include "standin/system.h"
#include "standin/user.h"
#include "tvcrt/tv_xml.h"

namespace {

using tvtest::U16;

// A control's rectangle in its dialog's client area: left, top, width, height.
std::vector<int> Placement(HWND dialog, HWND control) {
  RECT r = afxtest::ScreenRect(control);
  POINT p = {r.left, r.top};
  ScreenToClient(dialog, &p);
  return {p.x, p.y, r.right - r.left, r.bottom - r.top};
}

std::vector<int> Size(HWND hwnd) {
  RECT r = afxtest::ScreenRect(hwnd);
  return {r.right - r.left, r.bottom - r.top};
}

// The test dialog: remembers the dialog's size and each control's placement as the template made them, before
// the localisation changes them.
class CTestDialog : public CLangDialog {
 public:
  explicit CTestDialog(LPCWSTR lpszTemplateName) : CLangDialog(lpszTemplateName, nullptr) {}

  BOOL OnInitDialog() override {
    templateSize_ = Size(m_hWnd);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      templatePlacement_[::GetDlgCtrlID(child)] = Placement(m_hWnd, child);
    }
    return CLangDialog::OnInitDialog();
  }

  std::vector<int> templateSize_;
  std::map<int, std::vector<int>> templatePlacement_;
};

class LangDialogTest : public afxtest::FrameworkTest {
 protected:
  void SetUp() override {
    afxtest::FrameworkTest::SetUp();
    g_bLangRightToLeft = 0;
  }
  void TearDown() override {
    FreeLanguageDocument();
    g_bLangRightToLeft = 0;
    standin::ResetSystemSettings();
    afxtest::FrameworkTest::TearDown();
  }

  void LoadDocument() {
    g_pLangDocument = tvtest::ParsedLanguageFile();
    ASSERT_NE(nullptr, g_pLangDocument);
  }

  void SetDpi(int dpi) {
    standin::SystemSettings settings = standin::GetSystemSettings();
    settings.screenDpiX = dpi;
    settings.screenDpiY = dpi;
    standin::SetSystemSettings(settings);
  }

  // Runs the dialog; `look` sees it once it is shown, then it is closed.
  void Run(CTestDialog& dialog, const std::function<void(HWND)>& look) {
    afxtest::IdleScript script({[&] {
      look(dialog.m_hWnd);
      dialog.EndDialog(IDOK);
    }});
    EXPECT_EQ(IDOK, dialog.DoModal());
  }

  static std::vector<int> Placement(HWND dialog, int id) { return ::Placement(dialog, GetDlgItem(dialog, id)); }

  // Compares a picture of the window with the expected one in tests/data/app.
  static void ExpectPicture(HWND hwnd, const std::string& name) {
    standin::Picture picture;
    ASSERT_TRUE(standin::TakePicture(hwnd, &picture));
    tvtest::ExpectPicture(picture, name);
  }
};

TEST_F(LangDialogTest, TextsAndPositionsFromTheFile) {
  LoadDocument();
  CTestDialog dialog(MAKEINTRESOURCEW(100));
  Run(dialog, [&](HWND hwnd) {
    EXPECT_EQ(u"\u00DCber Tavrin Leser", afxtest::TextOf(hwnd));
    RECT r = afxtest::ScreenRect(hwnd);
    EXPECT_EQ((std::vector<int>{10, 20, 300, 200}), (std::vector<int>{r.left, r.top, r.right - r.left, r.bottom - r.top}));
    EXPECT_EQ(u"OK", afxtest::TextOf(GetDlgItem(hwnd, IDOK)));
    EXPECT_EQ((std::vector<int>{10, 20, 75, 23}), Placement(hwnd, IDOK));
    EXPECT_EQ(u"Version 7.0 (de)", afxtest::TextOf(GetDlgItem(hwnd, 1001)));
    EXPECT_EQ(u"direct", afxtest::TextOf(GetDlgItem(hwnd, 1003)));
    // A text holding the separator is cut there; the numbers after it do not place the control.
    EXPECT_EQ(u"Zeile 1\nZeile 2", afxtest::TextOf(GetDlgItem(hwnd, 1004)));
    // An element with a placement but no text changes nothing.
    EXPECT_EQ(u"Copyright", afxtest::TextOf(GetDlgItem(hwnd, 1002)));
    EXPECT_EQ(dialog.templatePlacement_[1002], Placement(hwnd, 1002));
    ExpectPicture(hwnd, "dialog_96dpi.png");
  });
}

TEST_F(LangDialogTest, PositionsScaleWithTheScreen) {
  SetDpi(120);
  LoadDocument();
  CTestDialog dialog(MAKEINTRESOURCEW(100));
  Run(dialog, [&](HWND hwnd) {
    RECT r = afxtest::ScreenRect(hwnd);
    EXPECT_EQ((std::vector<int>{12, 25, 375, 250}), (std::vector<int>{r.left, r.top, r.right - r.left, r.bottom - r.top}));
    EXPECT_EQ((std::vector<int>{12, 25, 93, 28}), Placement(hwnd, IDOK));
    ExpectPicture(hwnd, "dialog_120dpi.png");
  });
}

// A dialog that its language file places off a 1024 x 768 screen, or makes larger than the screen, is brought
// back on it: pulled in from the right and bottom edges, its top-left corner on the screen. A placement on the
// screen is kept.
TEST_F(LangDialogTest, DialogPlacedOffTheScreenIsKeptOnIt) {
  struct Case {
    const char* placement;
    int dpi;
    std::vector<int> expected;  // left, top, width, height
  } cases[] = {
      {"left=\"1700\" top=\"900\" width=\"300\" height=\"200\"", 96, {724, 568, 300, 200}},
      {"left=\"1700\" top=\"900\" width=\"300\" height=\"200\"", 120, {649, 518, 375, 250}},
      {"left=\"900\" top=\"10\" width=\"300\" height=\"200\"", 96, {724, 10, 300, 200}},
      {"left=\"900\" top=\"10\" width=\"2000\" height=\"900\"", 96, {0, 0, 2000, 900}},
      {"left=\"10\" top=\"20\" width=\"300\" height=\"200\"", 96, {10, 20, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.placement) + " at " + std::to_string(c.dpi) + " DPI");
    standin::SystemSettings settings = standin::GetSystemSettings();
    settings.screenWidth = 1024;
    settings.screenHeight = 768;
    settings.screenDpiX = settings.screenDpiY = c.dpi;
    standin::SetSystemSettings(settings);
    std::string xml = std::string("<L><Reader><Dialogs><D id=\"100\" text=\"Versetzt\" ") + c.placement +
                      "/></Dialogs></Reader></L>";
    g_pLangDocument = ParseLanguageData(reinterpret_cast<uint8_t*>(&xml[0]), static_cast<uint32_t>(xml.size()), true);
    ASSERT_NE(nullptr, g_pLangDocument);
    CTestDialog dialog(MAKEINTRESOURCEW(100));
    Run(dialog, [&](HWND hwnd) {
      EXPECT_EQ(u"Versetzt", afxtest::TextOf(hwnd));
      RECT r = afxtest::ScreenRect(hwnd);
      EXPECT_EQ(c.expected, (std::vector<int>{r.left, r.top, r.right - r.left, r.bottom - r.top}));
    });
    FreeLanguageDocument();
  }
}

TEST_F(LangDialogTest, DialogsByName) {
  LoadDocument();
  CTestDialog named(u"AboutBox");
  Run(named, [](HWND hwnd) { EXPECT_EQ(u"Benannt", afxtest::TextOf(hwnd)); });
  // A name longer than 31 characters is not looked up: the template's texts stay.
  CTestDialog longName(u"ADialogWhoseResourceNameIsLongerThan31");
  Run(longName, [](HWND hwnd) {
    EXPECT_EQ(u"About Tavrin Reader", afxtest::TextOf(hwnd));
    EXPECT_EQ(u"Version 7.0", afxtest::TextOf(GetDlgItem(hwnd, 1001)));
  });
}

TEST_F(LangDialogTest, WithoutADocumentOnlyTheScreenDecides) {
  for (int dpi : {96, 120}) {
    SetDpi(dpi);
    CTestDialog dialog(MAKEINTRESOURCEW(100));
    Run(dialog, [&](HWND hwnd) {
      EXPECT_EQ(u"About Tavrin Reader", afxtest::TextOf(hwnd));
      const double f = dpi == 96 ? 1.0 : 1.175;
      std::vector<int> size = Size(hwnd);
      EXPECT_EQ(static_cast<int>(dialog.templateSize_[0] * f), size[0]);
      EXPECT_EQ(static_cast<int>(dialog.templateSize_[1] * f), size[1]);
      // Each control's place in the client area and its size grow by the same factor.
      for (int id : {IDOK, 1001, 1002, 1003, 1004}) {
        std::vector<int> was = dialog.templatePlacement_[id];
        std::vector<int> now = Placement(hwnd, id);
        EXPECT_NEAR(was[0] * f, now[0], 1.0) << id;
        EXPECT_NEAR(was[1] * f, now[1], 1.0) << id;
        EXPECT_EQ(static_cast<int>(was[2] * f), now[2]) << id;
        EXPECT_EQ(static_cast<int>(was[3] * f), now[3]) << id;
      }
    });
  }
}

TEST_F(LangDialogTest, RightToLeftLayout) {
  g_bLangRightToLeft = 1;
  LoadDocument();
  CTestDialog dialog(MAKEINTRESOURCEW(100));
  Run(dialog, [&](HWND hwnd) {
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    ExpectPicture(hwnd, "dialog_rtl.png");
  });
}

TEST_F(LangDialogTest, RightToLeftOnlyWhereAsked) {
  struct Case {
    int32_t flag;
    WORD templateId;
    bool rtl;
  } cases[] = {{0, 100, false}, {0, 101, true}, {1, 101, true}, {1, 100, true}};
  for (const Case& c : cases) {
    g_bLangRightToLeft = c.flag;
    CTestDialog dialog(MAKEINTRESOURCEW(c.templateId));
    Run(dialog, [&](HWND hwnd) {
      EXPECT_EQ(c.rtl, (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0) << c.templateId;
    });
  }
}

TEST(SplitLangAttributesTest, Table) {
  struct Case {
    const char16_t* joined;
    const char16_t* text;
    int32_t left, top, width, height;
  } cases[] = {
      {u"", u"", -1, -1, -1, -1},
      {u"OK", u"OK", -1, -1, -1, -1},
      {u"OK|||10|||20|||75|||23|||", u"OK", 10, 20, 75, 23},
      {u"|||10|||20|||75|||23|||", u"", 10, 20, 75, 23},
      {u"OK|||0|||0|||75|||23|||", u"OK", 0, 0, 75, 23},
      {u"OK|||-1|||-5|||0|||-3|||", u"OK", -1, -1, -1, -1},
      {u"OK|||10|||20|||x75|||23|||", u"OK", 10, 20, -1, 23},
      {u"OK|||10|||20|||75", u"OK", 10, 20, -1, -1},
      {u"OK||||||20||||||", u"OK", -1, 20, -1, -1},
      {u"OK|||10|||20|||75|||23|||99|||", u"OK", 10, 20, 75, 23},
      {u"OK|||40000|||99999999999|||32768|||32767|||", u"OK", 32767, 32767, 32767, 32767},
      {u"OK| ||10", u"OK| ||10", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    CTV_WideString text;
    int32_t left = -1, top = -1, width = -1, height = -1;
    SplitLangAttributes(CTV_WideString(c.joined), text, left, top, width, height);
    EXPECT_EQ(std::u16string(c.text), U16(text));
    EXPECT_EQ((std::vector<int32_t>{c.left, c.top, c.width, c.height}),
              (std::vector<int32_t>{left, top, width, height}))
        << tvtest::U8(CTV_WideString(c.joined));
  }
}

}  // namespace
