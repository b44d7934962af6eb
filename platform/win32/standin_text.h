// Text helpers shared by the registry, resource, environment and shell stand-ins: UTF-16 <-> UTF-8 at the
// POSIX boundary, and the case-insensitive comparison that Windows uses for registry and resource names.
#ifndef TV_PLATFORM_WIN32_STANDIN_TEXT_H
#define TV_PLATFORM_WIN32_STANDIN_TEXT_H

#include <cstddef>
#include <string>

namespace tvstandin {

// Length of a NUL-terminated UTF-16 text; 0 for null.
size_t WideLength(const char16_t* text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const char16_t* text, size_t length);
inline std::string ToUtf8(const std::u16string& text) { return ToUtf8(text.data(), text.size()); }
inline std::string ToUtf8(const char16_t* text) { return ToUtf8(text, WideLength(text)); }

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string ToUtf16(const char* text, size_t length);
inline std::u16string ToUtf16(const std::string& text) { return ToUtf16(text.data(), text.size()); }

// Upper-case form of one UTF-16 unit for name comparison: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters; every other unit stands for itself.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(const std::u16string& text);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace tvstandin

#endif  // TV_PLATFORM_WIN32_STANDIN_TEXT_H
