// Localised strings with the string table as fallback, and the localised message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afx_test_util.h"
#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app_test_util.h"
#include "standin/dialog.h"
#include "tvcrt/tv_xml.h"

namespace {

using tvtest::U16;

// Each test starts with no language document, left-to-right reading and no message box hook, and
// TearDown puts those globals back so a later test does not inherit them.
class LangStringTest : public afxtest::FrameworkTest {
 protected:
  void TearDown() override {
    FreeLanguageDocument();
    g_bLangRightToLeft = 0;
    standin::SetMessageBoxHook(nullptr, nullptr);
    afxtest::FrameworkTest::TearDown();
  }
  void LoadDocument() {
    g_pLangDocument = tvtest::ParsedLanguageFile();
    ASSERT_NE(nullptr, g_pLangDocument);
  }
  // Records each message box and answers it with OK.
  void RecordMessageBoxes() {
    // The hook is a captureless lambda, so the fixture travels as the context pointer; answering
    // IDOK is what each LangMessageBox call below must return.
    standin::SetMessageBoxHook(
        [](const standin::MessageBoxCall& call, void* self) {
          static_cast<LangStringTest*>(self)->boxes_.push_back(call);
          return IDOK;
        },
        this);
  }

  std::vector<standin::MessageBoxCall> boxes_;
};

TEST_F(LangStringTest, DocumentThenStringTable) {
  // Without a document every string is the string table's.
  EXPECT_EQ(u"Tavrin Reader", U16(GetLangString(APP_LANG_SECTION, 1201)));
  // An id with no row in the string table gives an empty string, not an error.
  EXPECT_EQ(u"", U16(GetLangString(APP_LANG_SECTION, 1299)));

  // From here the document's texts win, and the string table fills in where the document has no
  // usable text.
  LoadDocument();
  struct Case {
    const char* section;
    uint32_t id;
    const char16_t* text;
  } cases[] = {
      {"Reader", 1201, u"Tavrin Leser"},
      {"Other", 1201, u"Falscher Abschnitt"},
      {"Reader", 1202, u"Version 7.0"},  // an empty text in the file: the string table's
      {"Reader", 1203, u"Copyright"},    // no item: the string table's
      {"Reader", 1299, u""},             // neither
      {"Reader", 1300, u"A\tB\nC"},
      {"", 1201, u"Tavrin Reader"},      // no section: the string table's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(c.text), U16(GetLangString(c.section, c.id))) << c.section << " " << c.id;
  }
}

TEST_F(LangStringTest, MessageBoxesReadRightToLeftWhenTheLanguageDoes) {
  RecordMessageBoxes();
  const UINT kRtl = MB_RTLREADING | MB_RIGHT;
  EXPECT_EQ(IDOK, LangMessageBox(nullptr, u"text", u"caption", MB_OKCANCEL | MB_ICONEXCLAMATION));
  // Setting the flag must add right-to-left reading and right alignment to the styles the caller
  // passed.
  g_bLangRightToLeft = 1;
  EXPECT_EQ(IDOK, LangMessageBox(nullptr, u"text", u"caption", MB_OKCANCEL | MB_ICONEXCLAMATION));
  // The icon id 0x12345 keeps only its low 16 bits in the box, so it shows as 0x2345.
  EXPECT_EQ(IDOK, LangMessageBoxIndirect(CString(u"indirect"), CString(u"title"), MB_OK, 0x12345));
  g_bLangRightToLeft = 0;
  EXPECT_EQ(IDOK, LangMessageBoxIndirect(CString(u"indirect"), CString(u"title"), MB_YESNO, 128));

  // Boxes are recorded in call order: the first keeps its style untouched, and the indirect ones
  // always gain MB_USERICON.
  ASSERT_EQ(4u, boxes_.size());
  EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION), boxes_[0].style);
  EXPECT_EQ(u"text", boxes_[0].text);
  EXPECT_EQ(u"caption", boxes_[0].caption);
  EXPECT_EQ(MB_OKCANCEL | MB_ICONEXCLAMATION | kRtl, boxes_[1].style);
  EXPECT_EQ(MB_OK | MB_USERICON | kRtl, boxes_[2].style);
  EXPECT_EQ(u"indirect", boxes_[2].text);
  EXPECT_EQ(u"title", boxes_[2].caption);
  EXPECT_EQ(MAKEINTRESOURCEW(0x2345), boxes_[2].icon);
  EXPECT_EQ(0u, boxes_[2].contextHelpId);
  // The indirect box is sent with no owner, context help or language of its own.
  EXPECT_EQ(0u, boxes_[2].languageId);
  EXPECT_EQ(nullptr, boxes_[2].owner);
  EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_USERICON), boxes_[3].style);
  EXPECT_EQ(MAKEINTRESOURCEW(128), boxes_[3].icon);
}

}  // namespace
