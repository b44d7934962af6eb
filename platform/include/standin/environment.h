// Test hooks of the environment stand-in: the answers about the program's file, the Windows folder, the
// user-interface language, the system's version and the system metrics.
#ifndef TV_STANDIN_ENVIRONMENT_H
#define TV_STANDIN_ENVIRONMENT_H

#include <string>

#include "winapi/environment.h"

namespace standin {

// GetModuleFileNameW of the program answers this path from now on; null goes back to the real one.
void SetModuleFileName(const char16_t* path);

// GetWindowsDirectoryW answers this folder from now on; null goes back to the default.
void SetWindowsDirectory(const char* directory);

// GetSystemDefaultUILanguage answers this language from now on; 0 goes back to the locale's.
void SetUILanguage(LANGID language);

// The language identifier of a locale name such as "de_CH.UTF-8" or "sr_RS@latin" (0x0409 when unknown).
LANGID LanguageOfLocale(const char* locale);

// The version that GetVersionExW (and the ANSI form of the kernel stand-in) answers.
struct Version {
  DWORD major = 6;
  DWORD minor = 1;
  DWORD build = 7601;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  std::u16string servicePack = u"Service Pack 1";
  WORD servicePackMajor = 1;
  WORD servicePackMinor = 0;
  WORD suiteMask = VER_SUITE_SINGLEUSERTS;
  BYTE productType = VER_NT_WORKSTATION;
};
void SetVersion(const Version& version);
void ResetVersion();
Version GetVersion();

// GetSystemMetrics answers this value for the index from now on (for example the screen size of a real
// display); Reset brings back every default.
void SetSystemMetric(int index, int value);
void ResetSystemMetrics();

}  // namespace standin

#endif  // TV_STANDIN_ENVIRONMENT_H
