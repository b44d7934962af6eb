#include "app/app_language.h"

#include <afxwin.h>

#include <cstdio>

#include "app/app_langfile.h"
#include "app/app_utils.h"
#include "app/main_app.h"

// The 38 languages with files: id, display name and the code inside their file names.
#define TV_APP_LANGUAGES(X)                                \
  X(49002, u"Arabic", u"ar_ae")                            \
  X(49003, u"Bulgarian", u"bg_bg")                         \
  X(49004, u"Hungarian", u"hu_hu")                         \
  X(49005, u"Catalan", u"ca_es")                           \
  X(49006, u"Czech", u"cz_cz")                             \
  X(49007, u"Chinese-Simplified", u"zh_cn")                \
  X(49008, u"Chinese-Traditional", u"tw_cn")               \
  X(49009, u"Danish", u"da_dk")                            \
  X(49010, u"Dutch", u"nl_nl")                             \
  X(49011, u"English", u"en_us")                           \
  X(49012, u"Estonian", u"et_ee")                          \
  X(49013, u"Finnish", u"fi_fi")                           \
  X(49014, u"French", u"fr_fr")                            \
  X(49015, u"Galician", u"gl_es")                          \
  X(49016, u"German", u"de_de")                            \
  X(49017, u"Greek", u"el_gr")                             \
  X(49018, u"Italian", u"it_it")                           \
  X(49019, u"Korean", u"ko_kr")                            \
  X(49020, u"Latvian", u"lv_lv")                           \
  X(49021, u"Lithuanian", u"lt_lt")                        \
  X(49022, u"Norwegian", u"nb_no")                         \
  X(49023, u"Polish", u"pl_pl")                            \
  X(49024, u"Portuguese", u"pt_pt")                        \
  X(49025, u"Portuguese_Brazilian", u"pt_br")              \
  X(49026, u"Romanian", u"ro_ro")                          \
  X(49027, u"Russian", u"ru_ru")                           \
  X(49028, u"Slovenian", u"sl_si")                         \
  X(49029, u"Spanish", u"es_es")                           \
  X(49030, u"Swedish", u"sv_se")                           \
  X(49031, u"Turkish", u"tr_tr")                           \
  X(49032, u"Hebrew", u"he_il")                            \
  X(49033, u"Japanese", u"jp_jp")                          \
  X(49034, u"Thai", u"th_th")                              \
  X(49035, u"Valencian", u"va_es")                         \
  X(49036, u"Ireland", u"ga_ie")                           \
  X(49037, u"Hong Kong", u"hk_cn")                         \
  X(49038, u"Serbian", u"sr_rs")                           \
  X(49039, u"Spanish_Latin American", u"es_la")

// Enciphered files first, then the plain ones (id + 100, "mts_" before the name).
#define TV_APP_ENCIPHERED_ROW(id, name, code) {id, name, u"lang_" code u".xml"},
#define TV_APP_PLAIN_ROW(id, name, code) {id + 100, name, u"mts_lang_" code u".xml"},

const LanguageEntry g_LanguageTable[76] = {
    TV_APP_LANGUAGES(TV_APP_ENCIPHERED_ROW) TV_APP_LANGUAGES(TV_APP_PLAIN_ROW)};

const LanguagePngEntry g_LanguagePngTable[14] = {
    {49001, 5, 1111}, {49007, 5, 1112}, {49011, 5, 1111}, {49008, 5, 1123}, {49019, 5, 1119},
    {49033, 5, 1118}, {49014, 5, 1115}, {49016, 5, 1113}, {49025, 5, 1121}, {49027, 5, 1122},
    {49039, 5, 1114}, {49010, 5, 1120}, {49018, 5, 1117}, {49037, 5, 1116},
};

uint16_t g_nLangId = LANGID_BUILTIN;
int32_t g_bLangRightToLeft = 0;

const char16_t kLanguagePrefsKey[] = u"Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages";
const char16_t kInstallKey[] = u"Software\\Tavrin Software\\Tavrin Reader";

namespace {

const LanguageEntry* FindLanguage(uint16_t nLangId) {
  for (const LanguageEntry& entry : g_LanguageTable) {
    if (entry.m_LangId == nLangId) return &entry;
  }
  return nullptr;
}

// Tells the user, once, that the chosen language's file is not used and why; the texts are then the built-in
// English ones.
void SayLanguageFileUnused(uint16_t nLangId, const CTV_WideString& wsFile, const char* reason) {
  const LanguageEntry* entry = FindLanguage(nLangId);
  const CTV_ByteString bsName = CTV_WideString(entry ? entry->m_DisplayName : u"").UTF8Encode();
  const CTV_ByteString bsFile = wsFile.UTF8Encode();
  std::fprintf(stderr, "%s (%u): the language file %s cannot be used: %s; the texts are shown in English\n",
               bsName.GetCStr(), static_cast<unsigned>(nLangId), bsFile.GetCStr(), reason);
}

// The picture of a language for the key, else the English one; 0 when neither has one.
uint32_t FindLanguagePng(uint16_t nLangId, uint32_t nKey) {
  for (const LanguagePngEntry& entry : g_LanguagePngTable) {
    if (entry.m_LangId == nLangId && entry.m_Key == nKey) return entry.m_PngId;
  }
  for (const LanguagePngEntry& entry : g_LanguagePngTable) {
    if (entry.m_LangId == LANGID_ENGLISH && entry.m_Key == nKey) return entry.m_PngId;
  }
  return 0;
}

}  // namespace

uint16_t GetSystemLanguageId() {
  const LANGID language = GetSystemDefaultUILanguage();
  if (language == 1028 || language == 31748) return 49008;
  if (language == 3076 || language == 5124) return 49037;
  // Valencian, and Serbian in each of its scripts and countries (Croatian and Bosnian share its primary language).
  if (language == 0x0803) return 49035;
  switch (language) {
    case 0x081A: case 0x0C1A: case 0x181A: case 0x1C1A: case 0x241A: case 0x281A: case 0x2C1A: case 0x301A:
      return 49038;
    default:
      break;
  }
  // Every other language of the table by its primary language; a language without a file of its own (English
  // among them) is the built-in one.
  static const struct {
    uint16_t primary;
    uint16_t langId;
  } kPrimary[] = {
      {0x01, 49002},  // Arabic
      {0x02, 49003},  // Bulgarian
      {0x03, 49005},  // Catalan
      {0x04, 49007},  // Chinese
      {0x05, 49006},  // Czech
      {0x06, 49009},  // Danish
      {0x07, 49016},  // German
      {0x08, 49017},  // Greek
      {0x0A, 49039},  // Spanish
      {0x0B, 49013},  // Finnish
      {0x0C, 49014},  // French
      {0x0D, 49032},  // Hebrew
      {0x0E, 49004},  // Hungarian
      {0x10, 49018},  // Italian
      {0x11, 49033},  // Japanese
      {0x12, 49019},  // Korean
      {0x13, 49010},  // Dutch
      {0x14, 49022},  // Norwegian
      {0x15, 49023},  // Polish
      {0x16, 49025},  // Portuguese
      {0x18, 49026},  // Romanian
      {0x19, 49027},  // Russian
      {0x1D, 49030},  // Swedish
      {0x1E, 49034},  // Thai
      {0x1F, 49031},  // Turkish
      {0x24, 49028},  // Slovenian
      {0x25, 49012},  // Estonian
      {0x26, 49020},  // Latvian
      {0x27, 49021},  // Lithuanian
      {0x3C, 49036},  // Irish
      {0x56, 49015},  // Galician
  };
  for (const auto& row : kPrimary) {
    if (row.primary == PRIMARYLANGID(language)) return row.langId;
  }
  return LANGID_BUILTIN;
}

CTV_WideString GetLanguageFileName(uint16_t nLangId) {
  const LanguageEntry* entry = FindLanguage(nLangId);
  return entry ? CTV_WideString(entry->m_FileName) : CTV_WideString();
}

uint16_t ChooseLanguageId() {
  CString strId = RegReadString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"nChooseLan");
  if (strId.IsEmpty()) {
    strId = RegReadString(HKEY_LOCAL_MACHINE, kInstallKey, u"installLangid");
  } else if (strId == u"1") {
    strId = RegReadString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"langid");
  }
  // The number's low 16 bits; a text without leading digits reads as 0.
  uint16_t nLangId = static_cast<uint16_t>(static_cast<uint32_t>(_wtoi(strId.GetString())));
  if (nLangId == 0) nLangId = GetSystemLanguageId();
  return nLangId;
}

void SaveLanguageId(uint16_t nLangId) {
  CTV_WideString wsText;
  wsText.Format(u"%ud", static_cast<unsigned>(nLangId));
  RegWriteString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"langid", wsText.GetPtr());
}

void ReloadLanguage(uint16_t nLangId) {
  FreeLanguageDocument();
  g_nLangId = nLangId > LANGID_BUILTIN ? nLangId : LANGID_BUILTIN;
  CTV_WideString wsPath;
  LangFilePathResult result = MakeLanguageFilePath(nLangId, wsPath);
  if (result != kLangFileNoRow && g_nLangId != LANGID_ENGLISH) {
    // A file that is missing, or whose path would not fit, leaves the built-in texts and the registry as it is.
    if (result == kLangFileTooLong || _waccess(wsPath.GetPtr(), 0) != 0) g_nLangId = LANGID_BUILTIN;
    if (result == kLangFilePath) {
      LangFileProblem problem = kLangFileUsable;
      g_pLangDocument = LoadLanguageFile(wsPath, &problem);
      if (!g_pLangDocument) {
        SayLanguageFileUnused(nLangId, wsPath, DescribeLangFileProblem(problem, wsPath.Find(u"mts_") >= 0));
      }
    } else {
      SayLanguageFileUnused(nLangId, GetLanguageFileName(nLangId), "its path beside the program is too long");
    }
    return;
  }
  // No file of its own (no row, or English): the built-in language, and the choice is written back.
  g_nLangId = LANGID_BUILTIN;
  SaveLanguageId(LANGID_BUILTIN);
}

void InitLanguage() {
  uint16_t nLangId = ChooseLanguageId();
  ReloadLanguage(nLangId);
  // The chosen id decides, so the layout is right to left even when the Arabic file is missing.
  if (nLangId == LANGID_ARABIC) g_bLangRightToLeft = 1;
}

bool GetCurrentLanguageCode(uint16_t& nLangId, CTV_WideString& wsCode) {
  nLangId = ChooseLanguageId();
  if (g_nLangId != nLangId) {
    nLangId = LANGID_BUILTIN;
    wsCode = u"en_us";
  }
  CTV_WideString wsName = GetLanguageFileName(nLangId);
  if (wsName.IsEmpty()) wsName = u"lang_en_us.xml";
  CTV_WideString wsStem = wsName;
  int32_t index = wsStem.Find(u".xml");
  if (index >= 0) wsStem = wsStem.Left(index);
  const char16_t* prefix = wsName.Find(u"mts") >= 0 ? u"mts_lang_" : u"lang_";
  index = wsStem.Find(prefix);
  wsCode = index >= 0 ? wsStem.Mid(index + static_cast<int32_t>(wcslen(prefix))) : wsStem;
  return true;
}

CTV_WideString LookupLanguageDisplayName() {
  uint16_t nLangId = ChooseLanguageId();
  if (nLangId == LANGID_BUILTIN) nLangId = LANGID_ENGLISH;
  const LanguageEntry* entry = FindLanguage(nLangId);
  return CTV_WideString(entry ? entry->m_DisplayName : u"lang_en_us");
}

CTV_WideString CMainApp::GetLanguageCode() {
  uint16_t nLangId = 0;
  CTV_WideString wsCode = u"en_us";
  GetCurrentLanguageCode(nLangId, wsCode);
  if (wsCode.IsEmpty()) wsCode = u"en_us";
  return wsCode;
}

CTV_WideString CMainApp::GetLanguageDisplayName() { return LookupLanguageDisplayName(); }

uint32_t CMainApp::GetLanguagePngId(uint32_t nKey) {
  uint16_t nLangId = 0;
  CTV_WideString wsCode = u"en_us";
  GetCurrentLanguageCode(nLangId, wsCode);
  return FindLanguagePng(nLangId, nKey);
}

uint16_t GetShownLanguageId() { return g_pLangDocument ? g_nLangId : static_cast<uint16_t>(LANGID_BUILTIN); }

CTV_WideString GetShownLanguageDisplayName() {
  uint16_t nLangId = GetShownLanguageId();
  if (nLangId == LANGID_BUILTIN) nLangId = LANGID_ENGLISH;
  const LanguageEntry* entry = FindLanguage(nLangId);
  return CTV_WideString(entry ? entry->m_DisplayName : u"English");
}

uint32_t GetShownLanguagePngId(uint32_t nKey) {
  uint16_t nLangId = GetShownLanguageId();
  // A language's plain file shows the picture of the same language.
  if (nLangId >= LANGID_FIRST_PLAIN && nLangId <= LANGID_LAST_PLAIN) nLangId = static_cast<uint16_t>(nLangId - 100);
  return FindLanguagePng(nLangId, nKey);
}
