// Text helpers of the stand-ins: UTF-16 <-> UTF-8 for names and paths handed to POSIX calls or matched as bytes,
// and the case-insensitive comparison that Windows uses for registry and resource names.
#ifndef TV_PLATFORM_WIN32_TEXT_UTF_H
#define TV_PLATFORM_WIN32_TEXT_UTF_H

#include <cstddef>
#include <string>

namespace standin_internal {

// Length of a NUL-terminated UTF-16 text; 0 for null.
size_t WideLength(const char16_t* text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. The pointer form reads up to the NUL (null: "").
std::string Utf16ToUtf8(const char16_t* text, size_t length);
inline std::string Utf16ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }
inline std::string Utf16ToUtf8(const char16_t* text) { return Utf16ToUtf8(text, WideLength(text)); }

// Reads the strictly formed UTF-8 sequence at text[*pos], appends its UTF-16 units and moves *pos past it; false,
// with nothing read, for a malformed or cut sequence.
bool ReadUtf8(const char* text, size_t length, size_t* pos, std::u16string* out);

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* text, size_t length);
inline std::u16string Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

// Upper-case form of one UTF-16 unit for name comparison: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters; every other unit stands for itself.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(const std::u16string& text);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_TEXT_UTF_H
