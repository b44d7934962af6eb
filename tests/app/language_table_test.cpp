// The language tables and the system language's map.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/app_language.h"
#include "standin/environment.h"

namespace {

std::u16string Str(const CTV_WideString& s) { return std::u16string(s.GetPtr(), s.GetLength()); }

// Rows 0 to 37 hold the enciphered ids 49002 to 49039; rows 38 to 75 repeat them at id + 100 with
// the same display name and the file name prefixed by "mts_".
TEST(LanguageTableTest, RowsAndFileNames) {
  EXPECT_EQ(49002, g_LanguageTable[0].m_LangId);
  EXPECT_EQ(49039, g_LanguageTable[37].m_LangId);
  EXPECT_EQ(49102, g_LanguageTable[38].m_LangId);
  EXPECT_EQ(49139, g_LanguageTable[75].m_LangId);
  for (int i = 0; i < 38; ++i) {
    const LanguageEntry& plain = g_LanguageTable[38 + i];
    const LanguageEntry& enciphered = g_LanguageTable[i];
    EXPECT_EQ(49002 + i, enciphered.m_LangId);
    EXPECT_EQ(enciphered.m_LangId + 100, plain.m_LangId);
    EXPECT_EQ(std::u16string(enciphered.m_DisplayName), std::u16string(plain.m_DisplayName));
    EXPECT_EQ(u"mts_" + std::u16string(enciphered.m_FileName), std::u16string(plain.m_FileName));
  }
  struct Case {
    uint16_t id;
    const char16_t* file;
  } cases[] = {
      {49016, u"lang_de_de.xml"},     {49116, u"mts_lang_de_de.xml"}, {49111, u"mts_lang_en_us.xml"},
      {49006, u"lang_cz_cz.xml"},     {49008, u"lang_tw_cn.xml"},     {49033, u"lang_jp_jp.xml"},
      {49037, u"lang_hk_cn.xml"},     {49035, u"lang_va_es.xml"},     {49139, u"mts_lang_es_la.xml"},
      {49001, u""},                   {49040, u""},                   {49101, u""},
      {0, u""},                       {49140, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(c.file), Str(GetLanguageFileName(c.id))) << c.id;
  EXPECT_EQ(std::u16string(u"Spanish_Latin American"), std::u16string(g_LanguageTable[37].m_DisplayName));
  EXPECT_EQ(std::u16string(u"Hong Kong"), std::u16string(g_LanguageTable[35].m_DisplayName));
}

// Several system ids share one language id, such as 0x0404 and 0x7C04 both giving 49008, and
// regional variants of one language fold together.
TEST(LanguageTableTest, SystemLanguageMap) {
  struct Case {
    LANGID system;
    uint16_t id;
  } cases[] = {
      {0x0404, 49008}, {0x7C04, 49008}, {0x0C04, 49037}, {0x1404, 49037}, {0x0804, 49007}, {0x0004, 49007},
      {0x0407, 49016}, {0x0807, 49016}, {0x0C0A, 49039}, {0x040A, 49039}, {0x040C, 49014}, {0x0410, 49018},
      {0x0411, 49033}, {0x0412, 49019}, {0x0413, 49010}, {0x0416, 49025}, {0x0816, 49025}, {0x0419, 49027},
      // English is the built-in language, and so is every language without a file.
      {0x0409, 49001}, {0x0809, 49001}, {0x041A, 49001}, {0x0429, 49001},
      // Every other language that the program names has its own id.
      {0x0401, 49002}, {0x3801, 49002}, {0x0402, 49003}, {0x040E, 49004}, {0x0403, 49005}, {0x0405, 49006},
      {0x0406, 49009}, {0x0425, 49012}, {0x040B, 49013}, {0x0456, 49015}, {0x0408, 49017}, {0x0426, 49020},
      {0x0427, 49021}, {0x0414, 49022}, {0x0814, 49022}, {0x0415, 49023}, {0x0418, 49026}, {0x0424, 49028},
      {0x041D, 49030}, {0x041F, 49031}, {0x040D, 49032}, {0x041E, 49034}, {0x0803, 49035}, {0x083C, 49036},
      {0x281A, 49038}, {0x241A, 49038}, {0x0C1A, 49038},
  };
  for (const Case& c : cases) {
    standin::SetUILanguage(c.system);
    EXPECT_EQ(c.id, GetSystemLanguageId()) << std::hex << c.system;
  }
  // The UI language is global to the process, so it is put back to 0 for the tests that follow.
  standin::SetUILanguage(0);
}

// Without a set system UI language, the LC_ALL locale decides: its language and region, and
// modifiers such as @valencia or @latin, pick the id, and "C" or English give 49001.
TEST(LanguageTableTest, LocaleOfTheEnvironmentChoosesTheLanguage) {
  // The locales of the languages the program ships (German, French, Arabic) and of the others it names.
  struct Case {
    const char* locale;
    uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", 49016}, {"fr_FR.UTF-8", 49014}, {"ar_AE.UTF-8", 49002}, {"ar_EG.UTF-8", 49002},
      {"he_IL.UTF-8", 49032}, {"ru_RU.UTF-8", 49027}, {"ja_JP.UTF-8", 49033}, {"zh_TW.UTF-8", 49008},
      {"zh_HK.UTF-8", 49037}, {"ca_ES.UTF-8@valencia", 49035}, {"sr_RS@latin", 49038}, {"ga_IE.UTF-8", 49036},
      {"en_US.UTF-8", 49001}, {"C", 49001},
  };
  const char* saved = std::getenv("LC_ALL");
  // The value is copied at once, because setenv may overwrite the storage that getenv's pointer
  // refers to.
  const std::string old = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(c.id, GetSystemLanguageId()) << c.locale;
  }
  // Restores LC_ALL exactly, unsetting it when it was absent, so later tests see the original
  // environment.
  if (saved) {
    setenv("LC_ALL", old.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// Every entry uses key 5 with a picture id from 1111 to 1123; this matches key 3 giving 0 in the
// choice tests.
TEST(LanguageTableTest, PictureTable) {
  for (const LanguagePngEntry& entry : g_LanguagePngTable) {
    EXPECT_EQ(5u, entry.m_Key);
    EXPECT_GE(entry.m_PngId, 1111u);
    EXPECT_LE(entry.m_PngId, 1123u);
  }
  EXPECT_EQ(49001, g_LanguagePngTable[0].m_LangId);
  EXPECT_EQ(1113u, g_LanguagePngTable[7].m_PngId);
}

}  // namespace
