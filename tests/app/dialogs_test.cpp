// The program's dialogs in the test program (with the test's strings for their addresses): the about dialog's
// texts and links, and the registration dialog's e-mail check, telephone field and shared font.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "afx/afx_test_util.h"
#include "app/about_dlg.h"
#include "app/app_controls.h"
#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app/register_dlg.h"
#include "app_test_util.h"
#include "dialog_steps.h"
#include "standin/dialog.h"
#include "standin/shell.h"
#include "standin/user.h"

namespace {

typedef std::vector<std::string> Args;

// Each test starts with no launches left over and launch recording on. Every message box is
// answered with IDOK without being shown and is kept in boxes_, in the order asked, for the steps
// to check. TearDown undoes this in reverse and also clears any opener a test set.
class DialogsTest : public tvtest::BuiltInLanguageTest {
 protected:
  void SetUp() override {
    tvtest::BuiltInLanguageTest::SetUp();
    // Taking the launches empties the record, so a step's count sees only what its own click
    // launched.
    standin::TakeLaunches();
    standin::RecordLaunches(true);
    // The hook lambda captures nothing, so the fixture reaches it through the `self` pointer given
    // with it; answering IDOK lets the dialog go on as if the box were confirmed.
    standin::SetMessageBoxHook(
        [](const standin::MessageBoxCall& call, void* self) {
          static_cast<DialogsTest*>(self)->boxes_.push_back(call);
          return IDOK;
        },
        this);
  }
  void TearDown() override {
    // The hook goes first, so no box asked for during teardown can push into a fixture that is
    // being taken down.
    standin::SetMessageBoxHook(nullptr, nullptr);
    standin::RecordLaunches(false);
    standin::TakeLaunches();
    // Tests that point the opener elsewhere rely on this to restore the default for the next test.
    standin::SetOpener(nullptr);
    tvtest::BuiltInLanguageTest::TearDown();
  }

  tvtest::ScopedRegistry registry_;
  // Tests compare counts here, e.g. one box after a bad address and still one after a good one.
  std::vector<standin::MessageBoxCall> boxes_;
};

// Each click is handled by the dialog's loop before the next step runs, so that step can take the
// launch the click made.
TEST_F(DialogsTest, AboutDialogTextsAndLinks) {
  CAboutDlg dialog;
  INT_PTR result = tvtest::RunDialogSteps(
      dialog, {[&](HWND hwnd) {
                 EXPECT_EQ(u"About Tavrin Reader", afxtest::TextOf(hwnd));
                 EXPECT_EQ(u"Tavrin Reader", afxtest::TextOf(GetDlgItem(hwnd, IDC_APP_NAME)));
                 EXPECT_EQ(u"Version 7.0", afxtest::TextOf(GetDlgItem(hwnd, IDC_VERSION)));
                 EXPECT_EQ(u"Copyright", afxtest::TextOf(GetDlgItem(hwnd, IDC_COPYRIGHT)));
                 EXPECT_EQ(u"English", afxtest::TextOf(GetDlgItem(hwnd, IDC_LANGUAGE_NAME)));
                 // The mail link shows its text as written, with a space, a plus sign and a
                 // non-ASCII letter; the launch checked below carries the percent-encoded UTF-8
                 // form.
                 EXPECT_EQ(u"Anna M\u00fcller+news@tavrin.example", afxtest::TextOf(dialog.m_MailLink.m_hWnd));
                 EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, IDOK));
                 // The point is in the link's client coordinates, just inside its top-left corner.
                 standin::Click(dialog.m_WebLink.m_hWnd, POINT{3, 3});
               },
               [&](HWND) {
                 std::vector<standin::Launch> launches = standin::TakeLaunches();
                 ASSERT_EQ(1u, launches.size());
                 // The web address reaches the opener as it stands, with its space and quotes
                 // unescaped.
                 EXPECT_EQ((Args{"xdg-open", "https://tavrin.example/reader/?q=a b&c=\"d\""}), launches[0].arguments);
                 standin::Click(dialog.m_MailLink.m_hWnd, POINT{3, 3});
               },
               [&](HWND) {
                 std::vector<standin::Launch> launches = standin::TakeLaunches();
                 ASSERT_EQ(1u, launches.size());
                 EXPECT_EQ((Args{"xdg-open", "mailto:Anna%20M%C3%BCller%2Bnews@tavrin.example"}),
                           launches[0].arguments);
                 // Both links launched, so neither asked for a message box.
                 EXPECT_TRUE(boxes_.empty());
               }});
  // No step closed the dialog, so the script's last step ended it with the default IDOK.
  EXPECT_EQ(IDOK, result);
}

TEST_F(DialogsTest, AboutDialogTellsWhenTheSiteCannotBeOpened) {
  // With the opener missing, the click fails: a box explains why, and nothing is recorded as
  // launched.
  standin::SetOpener("/nonexistent/opener");
  CAboutDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) { standin::Click(dialog.m_WebLink.m_hWnd, POINT{3, 3}); },
                                  [&](HWND) {
                                    ASSERT_EQ(1u, boxes_.size());
                                    EXPECT_EQ(u"Unable to open hyperlink:\n\nThere is no application associated "
                                              u"with the given filename extension.",
                                              boxes_[0].text);
                                    EXPECT_TRUE(standin::TakeLaunches().empty());
                                  }});
}

// Without a browser or a mail program the desktop's opener fails (xdg-open ends with status 3): each link says
// that it cannot be opened, in the program's own words.
TEST_F(DialogsTest, AboutDialogTellsWhenNothingOpensItsLinks) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string opener = folder.File("xdg-open");
  tvtest::TempFolder::Put(opener, "#!/bin/sh\nexit 3\n");
  // The script must be executable for the opener to run it and end with its status.
  ASSERT_EQ(0, chmod(opener.c_str(), 0755));
  standin::SetOpener(opener.c_str());
  standin::RecordLaunches(false);
  const std::u16string said =
      u"Unable to open hyperlink:\n\nThere is no application associated with the given filename extension.";
  CAboutDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) { standin::Click(dialog.m_WebLink.m_hWnd, POINT{3, 3}); },
                                  [&](HWND) {
                                    ASSERT_EQ(1u, boxes_.size());
                                    EXPECT_EQ(said, boxes_[0].text);
                                    standin::Click(dialog.m_MailLink.m_hWnd, POINT{3, 3});
                                  },
                                  [&](HWND) {
                                    // Boxes accumulate over the test, so the mail link's message
                                    // is the second one.
                                    ASSERT_EQ(2u, boxes_.size());
                                    EXPECT_EQ(said, boxes_[1].text);
                                  }});
}

TEST_F(DialogsTest, AboutDialogInTheLanguageOfTheFile) {
  std::string xml =
      "<L><Reader><Strings><S id=\"1202\" text=\"Version 7.0 (de)\"/></Strings>"
      "<Dialogs><D id=\"110\" text=\"&#xDC;ber\"><C id=\"1005\" text=\"Sprache:\"/></D></Dialogs></Reader></L>";
  // The file holds only a version string and the title and one label of the dialog; every other
  // text, such as the application name checked below, keeps the template's text.
  g_pLangDocument = ParseLanguageData(reinterpret_cast<uint8_t*>(&xml[0]), static_cast<uint32_t>(xml.size()), true);
  ASSERT_NE(nullptr, g_pLangDocument);
  CAboutDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND hwnd) {
                           EXPECT_EQ(u"\u00dcber", afxtest::TextOf(hwnd));
                           EXPECT_EQ(u"Sprache:", afxtest::TextOf(GetDlgItem(hwnd, IDC_LANGUAGE_LABEL)));
                           EXPECT_EQ(u"Version 7.0 (de)", afxtest::TextOf(GetDlgItem(hwnd, IDC_VERSION)));
                           EXPECT_EQ(u"Tavrin Reader", afxtest::TextOf(GetDlgItem(hwnd, IDC_APP_NAME)));
                         }});
  // This comes after RunDialogSteps, whose failures are only EXPECTs, so the document is freed
  // even when a check fails.
  FreeLanguageDocument();
}

TEST_F(DialogsTest, RegistrationChecksTheAddressAndRefusesLettersInTheNumber) {
  // The dialog is on the heap so the test can delete it while still running, and then check that
  // the shared font was released.
  CRegisterDlg* dialog = new CRegisterDlg;
  // Captured by reference: the first step finds the e-mail field and the later steps use it.
  HWND email = nullptr;
  INT_PTR result = tvtest::RunDialogSteps(
      *dialog,
      {[&](HWND hwnd) {
         // The controls' font is shared with the colour button while the dialog is open.
         EXPECT_EQ(&dialog->m_Font, g_pSharedDialogFont);
         EXPECT_EQ(dialog->m_Font.m_hObject, reinterpret_cast<HGDIOBJ>(
                                                  SendMessageW(dialog->m_RegisterButton.m_hWnd, WM_GETFONT, 0, 0)));
         EXPECT_TRUE(CWnd::FromHandlePermanent(GetDlgItem(hwnd, IDOK))->IsKindOf(RUNTIME_CLASS(CColorButton)));
         email = GetDlgItem(hwnd, IDC_REG_EMAIL);
         ::SetFocus(GetDlgItem(hwnd, IDC_REG_PHONE));
         // Only the letters are refused; digits, the plus sign and the spaces stay, which gives
         // "+49 30 1234".
         standin::Type(u"+49 30 12ab34");
       },
       [&](HWND hwnd) {
         EXPECT_EQ(u"+49 30 1234", afxtest::TextOf(GetDlgItem(hwnd, IDC_REG_PHONE)));
         ::SetWindowTextW(email, u"not an address");
         standin::Click(dialog->m_RegisterButton.m_hWnd, POINT{3, 3});
       },
       [&](HWND hwnd) {
         // The dialog stays, says why and puts the focus on the address.
         ASSERT_EQ(1u, boxes_.size());
         EXPECT_EQ(u"The e-mail address is not valid.", boxes_[0].text);
         // MB_ICONMASK keeps only the icon bits of the box's style.
         EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), boxes_[0].style & MB_ICONMASK);
         EXPECT_TRUE(IsWindow(hwnd));
         EXPECT_EQ(email, GetFocus());
         ::SetWindowTextW(email, u"anna@tavrin.example");
         // The valid address makes the button end the dialog with IDOK before the script's last
         // step runs.
         standin::Click(dialog->m_RegisterButton.m_hWnd, POINT{3, 3});
       }},
      IDCANCEL);
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(1u, boxes_.size());
  delete dialog;
  // Deleting the dialog clears the shared font pointer.
  EXPECT_EQ(nullptr, g_pSharedDialogFont);
}

// The registration fields scroll (ES_AUTOHSCROLL): a long address is kept whole, as typed, and registered. Pasted
// text reaches the telephone field, which refuses only typed letters.
TEST_F(DialogsTest, RegistrationFieldsKeepLongTextAndTakePastedText) {
  CRegisterDlg* dialog = new CRegisterDlg;
  const std::u16string address = u"christopher.alexander.worthington@mail.example.co.uk";
  INT_PTR result = tvtest::RunDialogSteps(
      *dialog,
      {[&](HWND hwnd) {
         ::SetFocus(GetDlgItem(hwnd, IDC_REG_EMAIL));
         // The address is wider than the field, so only its scrolling keeps every typed character.
         standin::Type(address.c_str());
       },
       [&](HWND hwnd) {
         EXPECT_EQ(address, afxtest::TextOf(GetDlgItem(hwnd, IDC_REG_EMAIL)));
         HWND name = GetDlgItem(hwnd, IDC_REG_NAME);
         ::SetWindowTextW(name, u"0800 TAVRIN");
         ::SetFocus(name);
         // With Control held, typing "a" then "c" selects the whole name field and copies it.
         standin::KeyDown(VK_CONTROL);
         standin::Type(u"ac");
         standin::KeyUp(VK_CONTROL);
       },
       [&](HWND hwnd) {
         ::SetFocus(GetDlgItem(hwnd, IDC_REG_PHONE));
         // These typed letters are refused, but the pasted text below keeps its letters.
         standin::Type(u"ab");
         standin::KeyDown(VK_CONTROL);
         standin::Type(u"v");
         standin::KeyUp(VK_CONTROL);
       },
       [&](HWND hwnd) {
         EXPECT_EQ(u"0800 TAVRIN", afxtest::TextOf(GetDlgItem(hwnd, IDC_REG_PHONE)));
         standin::Click(dialog->m_RegisterButton.m_hWnd, POINT{3, 3});
       }},
      IDCANCEL);
  EXPECT_EQ(IDOK, result);
  // No box means the long address was accepted as valid.
  EXPECT_TRUE(boxes_.empty());
  delete dialog;
}

}  // namespace
