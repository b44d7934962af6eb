// Test hooks of the environment stand-in: the answers about the program's file, the user-interface language and
// the system metrics. The version, the Windows folder and the screen's size are the system settings
// (standin/system.h).
#ifndef TV_STANDIN_ENVIRONMENT_H
#define TV_STANDIN_ENVIRONMENT_H

#include <string>

#include "winapi/environment.h"

namespace standin {

// GetModuleFileNameW of the program answers this path from now on; null goes back to the real one.
void SetModuleFileName(const char16_t* path);

// GetSystemDefaultUILanguage answers this language from now on; 0 goes back to the locale's.
void SetUILanguage(LANGID language);

// The language identifier of a locale name such as "de_CH.UTF-8" or "sr_RS@latin" (0x0409 when unknown).
LANGID LanguageOfLocale(const char* locale);

// GetSystemMetrics answers this value for the index from now on; Reset brings back every default (the screen's
// size from the system settings).
void SetSystemMetric(int index, int value);
void ResetSystemMetrics();

}  // namespace standin

#endif  // TV_STANDIN_ENVIRONMENT_H
