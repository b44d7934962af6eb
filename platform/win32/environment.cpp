// The program's file, the Windows folder, the user-interface language, the version and the system metrics.
#include "winapi/environment.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "standin/environment.h"
#include "standin/module.h"
#include "standin/resource.h"
#include "standin/system.h"
#include "text_utf.h"
#include "winapi/error.h"

namespace {

// Process-wide settings guarded by mutex: a file name given by SetModuleFileName, a UI language
// override where 0 means none, and metric values from SetSystemMetric keyed by SM_ index, which
// take precedence over the defaults.
struct EnvironmentState {
  std::mutex mutex;
  bool hasModuleFileName = false;
  std::u16string moduleFileName;
  LANGID uiLanguage = 0;
  std::map<int, int> metrics;
};

EnvironmentState& State() {
  // Allocated once and never destroyed, so calls made while static objects are torn down at exit
  // still find a live mutex and map.
  static EnvironmentState* state = new EnvironmentState;
  return *state;
}

// Copies a text with its NUL when it fits; answers the length copied, or the size needed with the NUL.
UINT CopyOut(const std::u16string& text, LPWSTR buffer, UINT size) {
  // size must exceed the length to leave room for the NUL. For a 4-character text, size 4 answers
  // 5 and copies nothing; size 5 copies 5 units and answers 4.
  if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return static_cast<UINT>(text.size());
}

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    // readlink adds no NUL and answers the full buffer size when the path may be cut off, so only
    // a shorter answer counts as complete. Otherwise the buffer doubles from 256 up to 65536; past
    // that, as on any error, an empty path is answered.
    ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return std::string();
    path.resize(path.size() * 2);
  }
}

// Language identifiers of locale names: the language alone (with its usual sub-language) or with its region.
struct LocaleLanguage {
  const char* name;
  LANGID id;
};

const LocaleLanguage kLocaleLanguages[] = {
    {"af", 0x0436},    {"ar", 0x0401},    {"ar_AE", 0x3801}, {"ar_EG", 0x0C01}, {"ar_SA", 0x0401},
    {"az", 0x042C},    {"be", 0x0423},    {"bg", 0x0402},    {"bn", 0x0445},    {"bs", 0x141A},
    {"ca", 0x0403},    {"ca_ES@valencia", 0x0803},           {"cs", 0x0405},    {"cy", 0x0452},
    {"da", 0x0406},    {"de", 0x0407},    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de_LI", 0x1407},
    {"de_LU", 0x1007}, {"el", 0x0408},    {"en", 0x0409},    {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_NZ", 0x1409}, {"en_ZA", 0x1C09},
    {"es", 0x0C0A},    {"es_AR", 0x2C0A}, {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_MX", 0x080A},
    {"es_US", 0x540A}, {"et", 0x0425},    {"eu", 0x042D},    {"fa", 0x0429},    {"fi", 0x040B},
    {"fo", 0x0438},    {"fr", 0x040C},    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},
    {"fr_LU", 0x140C}, {"ga", 0x083C},    {"gl", 0x0456},    {"he", 0x040D},    {"hi", 0x0439},
    {"hr", 0x041A},    {"hu", 0x040E},    {"hy", 0x042B},    {"id", 0x0421},    {"is", 0x040F},
    {"it", 0x0410},    {"it_CH", 0x0810}, {"ja", 0x0411},    {"ka", 0x0437},    {"kk", 0x043F},
    {"ko", 0x0412},    {"lt", 0x0427},    {"lv", 0x0426},    {"mk", 0x042F},    {"ms", 0x043E},
    {"mt", 0x043A},    {"nb", 0x0414},    {"nl", 0x0413},    {"nl_BE", 0x0813}, {"nn", 0x0814},
    {"no", 0x0414},    {"pl", 0x0415},    {"pt", 0x0816},    {"pt_BR", 0x0416}, {"ro", 0x0418},
    {"ru", 0x0419},    {"sk", 0x041B},    {"sl", 0x0424},    {"sq", 0x041C},    {"sr", 0x281A},
    {"sr@latin", 0x241A},                 {"sv", 0x041D},    {"sv_FI", 0x081D}, {"sw", 0x0441},
    {"ta", 0x0449},    {"th", 0x041E},    {"tr", 0x041F},    {"uk", 0x0422},    {"ur", 0x0420},
    {"vi", 0x042A},    {"zh", 0x0804},    {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404},
    {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

LANGID LookupLocale(const std::string& name) {
  // Exact, case-sensitive match over the whole table; answers 0 when the name is not listed.
  for (const LocaleLanguage& l : kLocaleLanguages) {
    if (name == l.name) return l.id;
  }
  return 0;
}

// The measures of windows' frames, captions, their buttons, menus and scroll bars, in pixels at 96 pixels per
// inch; the screen's resolution scales them (across for the widths, down for the heights). Lines (borders, edges)
// stay a pixel wide, as they are drawn.
struct FrameMeasure {
  int index;
  int at96;
  bool across;
};
constexpr FrameMeasure kFrameMeasures[] = {
    {SM_CXVSCROLL, 17, true},    {SM_CXHTHUMB, 17, true},    {SM_CXHSCROLL, 17, true},    {SM_CYHSCROLL, 17, false},
    {SM_CYVTHUMB, 17, false},    {SM_CYVSCROLL, 17, false},  {SM_CYCAPTION, 23, false},   {SM_CXDLGFRAME, 3, true},
    {SM_CYDLGFRAME, 3, false},   {SM_CYMENU, 20, false},     {SM_CXMIN, 136, true},       {SM_CYMIN, 39, false},
    {SM_CXSIZE, 36, true},       {SM_CYSIZE, 22, false},     {SM_CXFRAME, 4, true},       {SM_CYFRAME, 4, false},
    {SM_CYSMCAPTION, 19, false}, {SM_CXMENUCHECK, 15, true}, {SM_CYMENUCHECK, 15, false},
};

int DefaultMetric(int index) {
  for (const FrameMeasure& m : kFrameMeasures) {
    if (m.index != index) continue;
    int dpiX = 96, dpiY = 96;
    standin::GetScreenDpi(&dpiX, &dpiY);
    const long long dpi = m.across ? dpiX : dpiY;
    // Rounds to the nearest pixel by adding half of 96 before dividing: 17 at 144 dpi gives (2448
    // + 48) / 96 = 26, and at 120 dpi gives 2088 / 96 = 21. A non-positive dpi keeps the 96-dpi
    // value, and the result is capped at INT_MAX.
    return dpi > 0 ? static_cast<int>(std::min<long long>((m.at96 * dpi + 48) / 96, INT_MAX)) : m.at96;
  }
  // For measures not in the table, the screen's size comes from the system settings and the rest
  // are fixed values; any unknown index gives 0.
  switch (index) {
    case SM_CXSCREEN: return standin::GetSystemSettings().screenWidth;
    case SM_CYSCREEN: return standin::GetSystemSettings().screenHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

}  // namespace

void standin::SetModuleFileName(const char16_t* path) {
  EnvironmentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A null path clears the stored name, so GetModuleFileNameW goes back to the executable's real
  // path; there an empty path has the same effect.
  s.hasModuleFileName = path != nullptr;
  s.moduleFileName = path ? path : u"";
}

void standin::SetUILanguage(LANGID language) {
  EnvironmentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A value of 0 removes the override, so GetSystemDefaultUILanguage reads the environment again.
  s.uiLanguage = language;
}

LANGID standin::LanguageOfLocale(const char* locale) {
  if (!locale) return 0x0409;
  // language[_REGION][.codeset][@modifier]
  std::string text(locale);
  std::string modifier;
  // The modifier is cut off first because it may follow the codeset: "ca_ES.UTF-8@valencia" leaves
  // text "ca_ES", language "ca" and modifier "@valencia".
  size_t at = text.find('@');
  if (at != std::string::npos) {
    modifier = text.substr(at);
    text.erase(at);
  }
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.erase(dot);
  std::string language = text.substr(0, text.find('_'));
  LANGID id = 0;
  // Lookups go from most to least specific. "ca_ES@valencia" matches directly; "de_DE.UTF-8"
  // misses "de_DE" and falls back to "de"; a null or unlisted locale answers 0x0409.
  if (!modifier.empty()) {
    id = LookupLocale(text + modifier);
    if (!id) id = LookupLocale(language + modifier);
  }
  if (!id) id = LookupLocale(text);
  if (!id) id = LookupLocale(language);
  return id ? id : 0x0409;
}

LANGID WINAPI GetSystemDefaultUILanguage() {
  {
    EnvironmentState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.uiLanguage) return s.uiLanguage;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides, even when its locale is unlisted and so maps to
    // 0x0409; later variables are not consulted.
    if (value && *value) return standin::LanguageOfLocale(value);
  }
  return 0x0409;
}

// The program as a module of the module table, under its file's name, with its resources; made on first use.
HMODULE ProgramModule() {
  // The lambda runs once, on the first call, under the language's thread-safe initialization of
  // local statics; later calls return the same handle.
  static HMODULE module = [] {
    std::string path = ExecutablePath();
    // When no '/' is found, rfind gives npos and adding 1 wraps to 0, so the whole path is kept.
    // An empty path gives an empty name and the fixed fallback.
    std::string name = path.substr(path.rfind('/') + 1);
    HMODULE handle = standin::RegisterModule(name.empty() ? "PROGRAM.EXE" : name.c_str(), nullptr, 0);
    standin::AttachResources(handle, standin::ProgramResources());
    return handle;
  }();
  return module;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  // A null name stands for the program itself. Other names are looked up in the module table in
  // their UTF-8 form, and an unknown name sets ERROR_MOD_NOT_FOUND.
  if (!lpModuleName) return ProgramModule();
  HMODULE module = standin::FindModule(standin_internal::Utf16ToUtf8(lpModuleName).c_str());
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  // Only a null handle or the program's own module is answered.
  if (hModule && hModule != ProgramModule()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::u16string path;
  {
    EnvironmentState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.hasModuleFileName) path = s.moduleFileName;
  }
  // A stored name is used when it is non-empty; otherwise the executable's path is converted to
  // UTF-16.
  if (path.empty()) {
    std::string real = ExecutablePath();
    if (real.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path = standin_internal::Utf8ToUtf16(real);
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The path fits only with room for the NUL. For a 10-character path, nSize 11 copies all of it
  // and answers 10; nSize 10 copies 9 characters plus a NUL and answers 10 with
  // ERROR_INSUFFICIENT_BUFFER.
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(char16_t));
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  std::string directory = standin::GetSystemSettings().windowsDirectory;
  // The folder is real: it is made on first request, as the system's own folder always exists.
  if (!standin::EnsureDirectory(directory)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // Answers as CopyOut does: the length without the NUL on success, or the size needed including
  // the NUL when uSize is too small or the buffer is null.
  return CopyOut(standin_internal::Utf8ToUtf16(directory), lpBuffer, uSize);
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  // The size field must name one of the two known layouts; any other value fails before anything
  // is written.
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  standin::SystemSettings v = standin::GetSystemSettings();
  lpVersionInformation->dwMajorVersion = v.majorVersion;
  lpVersionInformation->dwMinorVersion = v.minorVersion;
  lpVersionInformation->dwBuildNumber = v.buildNumber;
  lpVersionInformation->dwPlatformId = v.platformId;
  std::u16string servicePack = standin_internal::Utf8ToUtf16(v.csdVersion);
  size_t n = servicePack.size() < 127 ? servicePack.size() : 127;
  // The whole field is zeroed and at most 127 characters are copied, so the text ends with a NUL
  // within its 128 elements.
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof(lpVersionInformation->szCSDVersion));
  std::memcpy(lpVersionInformation->szCSDVersion, servicePack.data(), n * sizeof(char16_t));
  // Only the extended layout has these fields; writing them into the shorter one would run past
  // the caller's structure.
  if (size == sizeof(OSVERSIONINFOEXW)) {
    OSVERSIONINFOEXW* ex = reinterpret_cast<OSVERSIONINFOEXW*>(lpVersionInformation);
    ex->wServicePackMajor = v.servicePackMajor;
    ex->wServicePackMinor = v.servicePackMinor;
    ex->wSuiteMask = v.suiteMask;
    ex->wProductType = v.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

void standin::SetSystemMetric(int index, int value) {
  EnvironmentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An override replaces any earlier value for its index; ResetSystemMetrics drops them all so the
  // defaults apply again.
  s.metrics[index] = value;
}

void standin::ResetSystemMetrics() {
  EnvironmentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.metrics.clear();
}

int WINAPI GetSystemMetrics(int nIndex) {
  EnvironmentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Reads another index with its override honoured. The lock is already held, so this must not
  // call GetSystemMetrics.
  auto value = [&s](int index) {
    auto it = s.metrics.find(index);
    return it != s.metrics.end() ? it->second : DefaultMetric(index);
  };
  auto set = s.metrics.find(nIndex);
  if (set != s.metrics.end()) return set->second;
  // The measures that follow from the screen's size follow a size that was set.
  switch (nIndex) {
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN: return value(SM_CXSCREEN);
    case SM_CYVIRTUALSCREEN: return value(SM_CYSCREEN);
    // Derived measures follow set values: with a screen height of 768 and the default caption of
    // 23 at 96 dpi, this gives 768 - 23 - 40 = 705.
    case SM_CYFULLSCREEN: return value(SM_CYSCREEN) - value(SM_CYCAPTION) - 40;
    default: return DefaultMetric(nIndex);
  }
}
