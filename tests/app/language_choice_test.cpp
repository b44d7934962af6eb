// The choice of the language at start-up from a temporary registry, its write-back, and the accessors of the
// current language.
#include <gtest/gtest.h>

#include <string>

#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app/app_utils.h"
#include "app/main_app.h"
#include "app_test_util.h"
#include "standin/security.h"

namespace {

using tvtest::U16;
using tvtest::U8;

// Each test starts from the built-in language id, a cleared right-to-left flag and a system UI
// language of 0x0409, and tear-down frees any loaded language document and clears the same
// globals, so no test sees what an earlier one chose or loaded.
class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nLangId = LANGID_BUILTIN;
    g_bLangRightToLeft = 0;
    standin::SetUILanguage(0x0409);
  }
  void TearDown() override {
    FreeLanguageDocument();
    g_nLangId = LANGID_BUILTIN;
    g_bLangRightToLeft = 0;
    standin::SetUILanguage(0);
  }

  void SetChoice(const char16_t* name, const char16_t* text) {
    // An ASSERT inside a void helper only returns from the helper, so a failed write ends the
    // set-up step but the calling test body still runs on.
    ASSERT_EQ(1, RegWriteString(HKEY_CURRENT_USER, kLanguagePrefsKey, name, text));
  }
  void SetInstalled(const char16_t* text) {
    // The machine-wide install value is written with the effective user switched to 0 and restored
    // right after, so the rest of the test runs as the ordinary user.
    standin::SetEffectiveUser(0);
    ASSERT_EQ(1, RegWriteString(HKEY_LOCAL_MACHINE, kInstallKey, u"installLangid", text));
    standin::ResetEffectiveUser();
  }
  std::u16string Langid() {
    // Reads back the value that InitLanguage may write; an empty result in the tests means nothing
    // was written.
    CString text = RegReadString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"langid");
    return std::u16string(text.GetString(), text.GetLength());
  }
  // Puts the test language file where the id's file lies, enciphered unless the id's file is a plain one.
  void PutFile(uint16_t id) {
    // Plain ids are the enciphered ids plus 100 (49102 to 49139), so 49132 or 49111 gets the plain
    // file and 49016 the enciphered one.
    std::string bytes = id > 49100 ? tvtest::PlainLanguageFile() : tvtest::EncipheredLanguageFile();
    tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(id)), bytes);
  }
  std::u16string AppTitleFromDocument() {
    // Callers assert g_pLangDocument is non-null first, because the lookup runs on the loaded
    // document.
    return U16(LookupLangText(g_pLangDocument, APP_LANG_SECTION, "Strings", CTV_WideString(u"1201"),
                              CTV_WideString(), "text"));
  }

  tvtest::ScopedRegistry registry_;
  tvtest::ScopedProgramFolder program_;
};

// With only the machine-wide install value set and its file present, that id is loaded and no
// per-user langid is written back.
TEST_F(LanguageChoiceTest, InstalledLanguageWithItsFile) {
  SetInstalled(u"49016");
  PutFile(49016);
  InitLanguage();
  EXPECT_EQ(49016, g_nLangId);
  ASSERT_NE(nullptr, g_pLangDocument);
  EXPECT_EQ(u"Tavrin Leser", AppTitleFromDocument());
  EXPECT_EQ(u"", Langid());
  EXPECT_EQ(0, g_bLangRightToLeft);
}

TEST_F(LanguageChoiceTest, ChoiceInLangid) {
  // The trailing "x" is ignored when the number is read, and InitLanguage writes the choice back
  // as "49001d", which reads as 49001 again.
  SetChoice(u"nChooseLan", u"1");
  SetChoice(u"langid", u"49001x");
  EXPECT_EQ(49001, ChooseLanguageId());
  InitLanguage();
  EXPECT_EQ(49001, g_nLangId);
  EXPECT_EQ(nullptr, g_pLangDocument);
  EXPECT_EQ(u"49001d", Langid());
  // The written text reads back as the same choice.
  EXPECT_EQ(49001, ChooseLanguageId());
}

TEST_F(LanguageChoiceTest, EnglishIsTheBuiltInLanguage) {
  // 49011 chooses English, and even with its file present the result is the built-in 49001 with no
  // document, written back as "49001d".
  SetChoice(u"nChooseLan", u"49011");
  PutFile(49011);
  InitLanguage();
  EXPECT_EQ(49001, g_nLangId);
  EXPECT_EQ(nullptr, g_pLangDocument);
  EXPECT_EQ(u"49001d", Langid());
  CMainApp app;
  EXPECT_EQ(u"en_us", U16(app.GetLanguageCode()));
  EXPECT_EQ(u"English", U16(LookupLanguageDisplayName()));
  EXPECT_EQ(u"English", U16(app.GetLanguageDisplayName()));
  EXPECT_EQ(1111u, app.GetLanguagePngId(5));
}

TEST_F(LanguageChoiceTest, ArabicWithoutItsFile) {
  // Arabic without its file falls back to 49001 yet still sets the right-to-left flag, and writes
  // nothing back.
  SetChoice(u"nChooseLan", u"49002");
  InitLanguage();
  EXPECT_EQ(49001, g_nLangId);
  EXPECT_EQ(nullptr, g_pLangDocument);
  EXPECT_EQ(1, g_bLangRightToLeft);
  EXPECT_EQ(u"", Langid());
}

TEST_F(LanguageChoiceTest, PlainHebrewFile) {
  SetChoice(u"nChooseLan", u"49132");
  PutFile(49132);
  InitLanguage();
  EXPECT_EQ(49132, g_nLangId);
  ASSERT_NE(nullptr, g_pLangDocument);
  EXPECT_EQ(u"Tavrin Leser", AppTitleFromDocument());
  EXPECT_EQ(0, g_bLangRightToLeft);
  CMainApp app;
  EXPECT_EQ(u"he_il", U16(app.GetLanguageCode()));
  EXPECT_EQ(u"Hebrew", U16(app.GetLanguageDisplayName()));
}

TEST_F(LanguageChoiceTest, PlainEnglishFileIsAnyLanguage) {
  // Unlike 49011, the plain English 49111 keeps its own id and loads its document, while the
  // language code stays en_us.
  SetChoice(u"nChooseLan", u"49111");
  PutFile(49111);
  InitLanguage();
  EXPECT_EQ(49111, g_nLangId);
  EXPECT_NE(nullptr, g_pLangDocument);
  EXPECT_EQ(u"", Langid());
  CMainApp app;
  EXPECT_EQ(u"en_us", U16(app.GetLanguageCode()));
}

TEST_F(LanguageChoiceTest, SystemLanguageWhenTheRegistryIsSilent) {
  // With no choice stored, system language 0x0C0A maps to 49039.
  standin::SetUILanguage(0x0C0A);
  EXPECT_EQ(49039, ChooseLanguageId());
  EXPECT_EQ(u"lang_es_la.xml", U16(GetLanguageFileName(ChooseLanguageId())));

  // Letters only, numbers that vanish in 16 bits and values too long to read all leave it to the system.
  const std::u16string tooLong(70, u'4');
  for (const char16_t* text : {u"abc", u"65536", u" x49016", tooLong.c_str()}) {
    SetChoice(u"nChooseLan", text);
    EXPECT_EQ(49039, ChooseLanguageId()) << U8(CTV_WideString(text));
  }
  // A number beyond 16 bits counts by its low 16 bits.
  SetChoice(u"nChooseLan", u"114552");
  EXPECT_EQ(49016, ChooseLanguageId());
}

TEST_F(LanguageChoiceTest, FileThatCannotBeReadKeepsTheChoice) {
  SetChoice(u"nChooseLan", u"49016");
  // A file that is present but unreadable keeps the chosen id 49016 and its code and picture, with
  // no document loaded.
  tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(49016)), "not a language file");
  InitLanguage();
  EXPECT_EQ(49016, g_nLangId);
  EXPECT_EQ(nullptr, g_pLangDocument);
  EXPECT_EQ(u"", Langid());
  CMainApp app;
  EXPECT_EQ(u"de_de", U16(app.GetLanguageCode()));
  EXPECT_EQ(1113u, app.GetLanguagePngId(5));
}

TEST_F(LanguageChoiceTest, PathThatDoesNotFitCountsAsMissing) {
  SetChoice(u"nChooseLan", u"49016");
  // A folder name of 240 characters makes the file path too long, which is handled like a missing
  // file: back to 49001.
  std::u16string program = u"/" + std::u16string(240, u'x') + u"/app";
  standin::SetModuleFileName(program.c_str());
  InitLanguage();
  EXPECT_EQ(49001, g_nLangId);
  EXPECT_EQ(nullptr, g_pLangDocument);
  EXPECT_EQ(u"", Langid());
}

TEST_F(LanguageChoiceTest, PictureOfTheCurrentLanguage) {
  CMainApp app;
  struct Case {
    const char16_t* choice;
    uint16_t file;
    uint32_t key;
    uint32_t png;
  } cases[] = {
      {u"49016", 49016, 5, 1113}, {u"49009", 49009, 5, 1111}, {u"49016", 49016, 3, 0},
      {u"49037", 49037, 5, 1116}, {u"49001", 0, 5, 1111},     {u"49009", 49009, 3, 0},
  };
  // Key 3 yields no picture (0) for every language tried, and 49001 with no file gives 1111.
  for (const Case& c : cases) {
    SetChoice(u"nChooseLan", c.choice);
    if (c.file) PutFile(c.file);
    InitLanguage();
    EXPECT_EQ(c.png, app.GetLanguagePngId(c.key)) << U8(CTV_WideString(c.choice));
  }
  // A registry that no longer matches the current language reports the built-in language.
  SetChoice(u"nChooseLan", u"49016");
  PutFile(49016);
  InitLanguage();
  // The picture and code follow the registry again, which now disagrees with the loaded 49016, so
  // they report the built-in language, while LookupLanguageDisplayName reads the new choice 49014
  // and says French.
  SetChoice(u"nChooseLan", u"49014");
  EXPECT_EQ(1111u, app.GetLanguagePngId(5));
  EXPECT_EQ(u"en_us", U16(app.GetLanguageCode()));
  EXPECT_EQ(u"French", U16(LookupLanguageDisplayName()));
}

TEST_F(LanguageChoiceTest, ReloadKeepsTheRightToLeftFlag) {
  SetChoice(u"nChooseLan", u"49002");
  InitLanguage();
  ASSERT_EQ(1, g_bLangRightToLeft);
  PutFile(49016);
  // Reloading another language leaves the flag set by the earlier Arabic choice.
  ReloadLanguage(49016);
  EXPECT_EQ(49016, g_nLangId);
  EXPECT_NE(nullptr, g_pLangDocument);
  EXPECT_EQ(1, g_bLangRightToLeft);
  // Neither Hebrew nor the plain Arabic file set the flag.
  g_bLangRightToLeft = 0;
  for (const char16_t* choice : {u"49032", u"49102"}) {
    SetChoice(u"nChooseLan", choice);
    InitLanguage();
    EXPECT_EQ(0, g_bLangRightToLeft);
  }
}

}  // namespace
