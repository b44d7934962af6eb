// UTF-16 to UTF-8 for the stand-ins' own use (names and paths handed to POSIX calls or matched as bytes).
#ifndef TV_PLATFORM_WIN32_TEXT_UTF_H
#define TV_PLATFORM_WIN32_TEXT_UTF_H

#include <string>

namespace standin_internal {

// Converts NUL-terminated UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_TEXT_UTF_H
