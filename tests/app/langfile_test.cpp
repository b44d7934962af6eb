// Language files: where they lie, how they are read and deciphered, and what their lookups answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app_test_util.h"
#include "tvcrt/tv_xml.h"

namespace {

using tvtest::U16;
using tvtest::U8;

class LangFileTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeLanguageDocument(); }

  std::string PathOf(uint16_t id) { return U8(GetLanguageFilePath(id)); }

  tvtest::ScopedProgramFolder program_;
};

TEST_F(LangFileTest, PathBesideTheProgram) {
  EXPECT_EQ(program_.folder() + "/lang/de_de/lang_de_de.xml", PathOf(49016));
  EXPECT_EQ(program_.folder() + "/lang/de_de/mts_lang_de_de.xml", PathOf(49116));
  EXPECT_EQ(program_.folder() + "/lang/cz_cz/lang_cz_cz.xml", PathOf(49006));
  EXPECT_EQ(program_.folder() + "/lang/es_la/mts_lang_es_la.xml", PathOf(49139));
  EXPECT_EQ("", PathOf(49001));
  EXPECT_EQ("", PathOf(49040));
  CTV_WideString path;
  EXPECT_EQ(kLangFileNoRow, MakeLanguageFilePath(49001, path));
  EXPECT_EQ(kLangFilePath, MakeLanguageFilePath(49011, path));
}

TEST_F(LangFileTest, PathThatDoesNotFitIsNone) {
  // 259 units fit with the NUL; the place of the German file adds 26 units to the program's folder.
  const std::u16string suffix = u"/lang/de_de/lang_de_de.xml";
  for (size_t folderLength : {size_t(200), size_t(259 - suffix.size()), size_t(260 - suffix.size()), size_t(300)}) {
    std::u16string program = u"/" + std::u16string(folderLength - 1, u'x') + u"/app";
    standin::SetModuleFileName(program.c_str());
    CTV_WideString path;
    LangFilePathResult result = MakeLanguageFilePath(49016, path);
    if (folderLength + suffix.size() < MAX_PATH) {
      EXPECT_EQ(kLangFilePath, result) << folderLength;
      EXPECT_EQ(folderLength + suffix.size(), static_cast<size_t>(path.GetLength()));
    } else {
      EXPECT_EQ(kLangFileTooLong, result) << folderLength;
      EXPECT_TRUE(path.IsEmpty());
      EXPECT_TRUE(GetLanguageFilePath(49016).IsEmpty());
    }
  }
}

TEST_F(LangFileTest, PlainAndEncipheredFiles) {
  const std::string plain = tvtest::PlainLanguageFile();
  const std::string enciphered = tvtest::EncipheredLanguageFile();
  ASSERT_FALSE(plain.empty());
  ASSERT_NE(plain, enciphered);

  struct Case {
    uint16_t id;
    const std::string* bytes;
    bool loads;
  } cases[] = {
      {49116, &plain, true},        // a plain file under a plain name
      {49016, &enciphered, true},   // an enciphered file under its name
      {49016 + 1, &plain, false},   // plain bytes under an enciphered name are deciphered into nonsense
      {49117, &enciphered, false},  // enciphered bytes under a plain name are not deciphered
  };
  for (const Case& c : cases) {
    std::string path = PathOf(c.id);
    tvtest::ScopedProgramFolder::Put(path, *c.bytes);
    CXML_Element* document = LoadLanguageFile(GetLanguageFilePath(c.id));
    EXPECT_EQ(c.loads, document != nullptr) << path;
    if (document) {
      EXPECT_EQ(u"Tavrin Leser", U16(LookupLangText(document, APP_LANG_SECTION, "Strings", CTV_WideString(u"1201"),
                                                    CTV_WideString(), "text")));
    }
    delete document;
  }
}

TEST_F(LangFileTest, UnreadableFilesGiveNoDocument) {
  EXPECT_EQ(nullptr, LoadLanguageFile(GetLanguageFilePath(49116)));  // missing
  tvtest::ScopedProgramFolder::Put(PathOf(49116), "");
  EXPECT_EQ(nullptr, LoadLanguageFile(GetLanguageFilePath(49116)));  // empty
  tvtest::ScopedProgramFolder::Put(PathOf(49116), "just text, no element");
  EXPECT_EQ(nullptr, LoadLanguageFile(GetLanguageFilePath(49116)));  // no document in it
  // A file above the size limit is not read at all.
  tvtest::ScopedProgramFolder::Put(PathOf(49118), tvtest::PlainLanguageFile());
  std::filesystem::resize_file(PathOf(49118), APP_LANG_FILE_MAX_SIZE + 1ull);
  EXPECT_EQ(nullptr, LoadLanguageFile(GetLanguageFilePath(49118)));
  EXPECT_EQ(nullptr, LoadLanguageFile(CTV_WideString(u"")));
}

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document_ = tvtest::ParsedLanguageFile();
    ASSERT_NE(nullptr, document_);
  }
  void TearDown() override { delete document_; }

  std::u16string Lookup(const char* section, const char* category, const char16_t* id, const char16_t* subId,
                        const char* request) {
    return U16(LookupLangText(document_, section, category, CTV_WideString(id), CTV_WideString(subId), request));
  }

  CXML_Element* document_ = nullptr;
};

TEST_F(LookupTest, Strings) {
  struct Case {
    const char* section;
    const char16_t* id;
    const char16_t* text;
  } cases[] = {
      {"Reader", u"1201", u"Tavrin Leser"},
      {"Other", u"1201", u"Falscher Abschnitt"},
      {"Reader", u"1202", u""},
      {"Reader", u"1300", u"A\tB\nC"},
      {"Reader", u"1301", u"x\\qy\\nz"},
      {"Reader", u"1302", u"<&> \u263A"},
      {"Reader", u"abc", u"by name"},
      {"Reader", u"ABC", u"by name"},
      {"Reader", u"9999", u""},
      {"Reader", u"", u""},
      {"reader", u"1201", u""},
      {"Nope", u"1201", u""},
      {"", u"1201", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(c.text), Lookup(c.section, "Strings", c.id, u"", "text")) << c.section;
  }
  EXPECT_EQ(u"", Lookup("Reader", "Nope", u"1201", u"", "text"));
  EXPECT_EQ(u"", Lookup("Reader", "", u"1201", u"", "text"));
  EXPECT_EQ(nullptr, FindChildByTag(document_, "reader"));
  EXPECT_NE(nullptr, FindChildByTag(document_, "Reader"));
  EXPECT_EQ(nullptr, FindChildByTag(nullptr, "Reader"));
  EXPECT_EQ(nullptr, FindChildById(nullptr, CTV_WideString(u"1")));
}

TEST_F(LookupTest, DialogsAndControls) {
  struct Case {
    const char16_t* dialog;
    const char16_t* control;
    const char* request;
    const char16_t* answer;
  } cases[] = {
      {u"100", u"0", "All Attrib", u"\u00DCber Tavrin Leser|||10|||20|||300|||200|||"},
      {u"100", u"", "all attrib", u"\u00DCber Tavrin Leser|||10|||20|||300|||200|||"},
      {u"100", u"0", "text", u"\u00DCber Tavrin Leser"},
      {u"100", u"1", "All Attrib", u"OK|||10|||20|||75|||23|||"},
      {u"100", u"1", "text", u"OK"},
      {u"100", u"1001", "All Attrib", u"Version 7.0 (de)"},  // no placement: the text alone
      {u"100", u"1003", "text", u"direct"},                  // direct children before the subtrees
      {u"100", u"1002", "All Attrib", u""},                  // placement without text: the text alone
      {u"100", u"1004", "text", u"Zeile 1\nZeile 2|||nicht|||0|||0|||10|||10|||"},
      {u"100", u"4242", "All Attrib", u""},
      {u"200", u"0", "All Attrib", u"|||10|||20|||75|||23|||"},  // a dialog item without text
      {u"AboutBox", u"0", "All Attrib", u"Benannt"},
      {u"aboutbox", u"0", "text", u"Benannt"},
      {u"300", u"0", "All Attrib", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(c.answer), Lookup("Reader", "Dialogs", c.dialog, c.control, c.request))
        << tvtest::U8(CTV_WideString(c.dialog)) << "/" << tvtest::U8(CTV_WideString(c.control));
  }
}

// How long a language file takes to be read and asked for string 1201, which must be there with its text.
double SecondsToRead(std::string xml) {
  const auto start = std::chrono::steady_clock::now();
  CXML_Element* document =
      ParseLanguageData(reinterpret_cast<uint8_t*>(&xml[0]), static_cast<uint32_t>(xml.size()), true);
  EXPECT_NE(nullptr, document);
  EXPECT_EQ(u"Many", U16(LookupLangText(document, APP_LANG_SECTION, "Strings", CTV_WideString(u"1201"),
                                        CTV_WideString(), "text")));
  delete document;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LangFileSize, AStringOfManyAttributesIsReadInLinearTime) {
  // One string of 60,000 attributes before its id and text (0.8 MB, a twentieth of what a language file may hold):
  // each attribute was compared with every one before it, which took seconds. Now it is read about as fast
  // as the same attributes spread over strings of sixteen each; the bound is generous, and the comparisons pass it
  // far.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language name=\"x\"><Reader><Strings>";
  const std::string tail = " id=\"1201\" text=\"Many\"/></Strings></Reader></Language>";
  std::string one = head + "<String", spread = head;
  for (int i = 0; i < 60000; ++i) {
    const std::string attribute = " a" + std::to_string(i) + "=\"\"";
    one += attribute;
    if (i % 16 == 0) spread += i ? "/><String" : "<String";
    spread += attribute;
  }
  const double baseline = SecondsToRead(spread + tail);
  EXPECT_LT(SecondsToRead(one + tail), 10 * baseline + 1) << "spread over strings: " << baseline << " s";
}

TEST(UnescapeTest, Table) {
  struct Case {
    const char16_t* text;
    const char16_t* result;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"A\\tB\\nC", u"A\tB\nC"},
      {u"x\\qy\\nz", u"x\\qy\\nz"},      // everything from the first other backslash stays
      {u"a\\nb\\qc\\td", u"a\nb\\qc\\td"},
      {u"end\\", u"end\\"},
      {u"\\n\\t\\n", u"\n\t\n"},
      {u"\\\\t", u"\\\\t"},
      {u"a\\nb\\", u"a\nb\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(c.result), U16(UnescapeLangText(CTV_WideString(c.text))));
  }
}

}  // namespace
