// The user-interface language: the language ids, the table of languages with their display names and file
// names, the table of per-language pictures, the choice of the language at start-up (from the registry or the
// system's user-interface language) with its write-back, and the current language's code and display name.
//
// Ids: 49001 is the built-in language (the string table and dialog templates, no file); 49002 to 49039 are the
// 38 languages with enciphered files, 49102 to 49139 the same languages with plain files. 49011 (English) has a
// row and a file but is always taken as the built-in language.
#ifndef APP_APP_LANGUAGE_H
#define APP_APP_LANGUAGE_H

#include <cstdint>

#include "tvcrt/tv_basic_wstring.h"

#define LANGID_BUILTIN 49001
#define LANGID_ARABIC 49002
#define LANGID_ENGLISH 49011
#define LANGID_FIRST_PLAIN 49102
#define LANGID_LAST_PLAIN 49139

struct LanguageEntry {
  uint16_t m_LangId;
  const char16_t* m_DisplayName;
  const char16_t* m_FileName;
};
extern const LanguageEntry g_LanguageTable[76];

struct LanguagePngEntry {
  uint16_t m_LangId;
  uint32_t m_Key;
  uint32_t m_PngId;
};
extern const LanguagePngEntry g_LanguagePngTable[14];

// The current language id (49001 before start-up) and the right-to-left flag (0 before start-up; once set it
// stays set). Only the user-interface thread touches them.
extern uint16_t g_nLangId;
extern int32_t g_bLangRightToLeft;

// The registry values that choose the language.
extern const char16_t kLanguagePrefsKey[];    // under HKEY_CURRENT_USER: "nChooseLan" and "langid"
extern const char16_t kInstallKey[];          // under HKEY_LOCAL_MACHINE: "installLangid"

// Start-up: chooses the language, loads its file and sets the right-to-left flag for Arabic.
void InitLanguage();
// The id from "nChooseLan" ("1": from "langid"), else "installLangid", else the system's language.
uint16_t ChooseLanguageId();
// The id for the system's user-interface language; 49001 for a language without a file of its own.
uint16_t GetSystemLanguageId();
// Frees the current document, makes the id current and loads its file; a language without a file of its own
// becomes the built-in one, and that choice is written back as "langid".
void ReloadLanguage(uint16_t nLangId);
// Writes "langid" as the id followed by the letter d ("49001d").
void SaveLanguageId(uint16_t nLangId);
// The file name of the first row with the id; empty when there is none.
CTV_WideString GetLanguageFileName(uint16_t nLangId);
// The registry's choice and its code ("de_de"); when the choice differs from the current language, the built-in
// language and "en_us". Always true.
bool GetCurrentLanguageCode(uint16_t& nLangId, CTV_WideString& wsCode);
// The display name of the registry's choice (49001 reads as English); "lang_en_us" for an id without a row.
CTV_WideString LookupLanguageDisplayName();

// The language whose texts the dialogs show: the current language when its file was loaded, else the built-in
// one (also when the chosen language's file could not be used). Its display name ("English" for the built-in
// language) and its picture for the key (a plain file's id shows the picture of its language; a language without
// a picture shows the English one; 0 when neither has one).
uint16_t GetShownLanguageId();
CTV_WideString GetShownLanguageDisplayName();
uint32_t GetShownLanguagePngId(uint32_t nKey);

#endif  // APP_APP_LANGUAGE_H
