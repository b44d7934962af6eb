/*
 * Converts text between UTF-16 and UTF-8, measures zero-terminated wide strings, and compares
 * strings case-insensitively. Utf8ToUtf16 decodes one strict sequence at a time through ReadUtf8
 * and puts U+FFFD in place of each rejected byte. Utf16ToUtf8 joins surrogate pairs and turns lone
 * surrogates into U+FFFD. FoldCase maps lowercase letters of Latin, Greek and Cyrillic to their
 * single-unit uppercase forms, and EqualNoCase compares strings after folding each unit.
 */
#include "text_utf.h"

#include <cstdint>

namespace standin_internal {

size_t WideLength(const char16_t* text) {
  // A null pointer counts as an empty string.
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

namespace {

// The code point must not exceed 0x10FFFF. For example, U+00E9 is encoded as 0xC3 0xA9.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A stray surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

// Decodes one sequence at *pos. On success it advances *pos and appends one or two units; on
// false, *pos and out are left untouched.
bool ReadUtf8(const char* text, size_t length, size_t* pos, std::u16string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text) + *pos;
  size_t left = length - *pos;
  if (left == 0) return false;
  uint32_t c = s[0];
  size_t extra;
  uint32_t min;
  if (c < 0x80) {
    extra = 0;
    min = 0;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    c &= 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    c &= 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    c &= 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // The sequence needs more bytes than remain, so it is treated as truncated.
  if (extra >= left) return false;
  for (size_t k = 1; k <= extra; ++k) {
    if ((s[k] & 0xC0) != 0x80) return false;
    c = (c << 6) | (s[k] & 0x3F);
  }
  // This rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values past 0x10FFFF
  // (from lead bytes F5 to F7) and encoded surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *pos += extra + 1;
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
  return true;
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    // Each rejected byte yields one U+FFFD and skips only that byte. A 3-byte sequence cut to E2
    // 82 therefore gives two replacements.
    if (!ReadUtf8(text, length, &i, &out)) {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

char16_t FoldCase(char16_t c) {
  // Only lowercase maps, to uppercase. The division sign 0xF7, dotless i 0x131 and final sigma
  // 0x3C2 are left as they are, and ÿ 0xFF becomes 0x178.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // In these ranges capitals are even and small letters odd, so clearing bit 0 folds them: 0x101
  // gives 0x100. The next range pairs the other way: 0x13A gives 0x139.
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return static_cast<char16_t>(c & ~1u);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c & ~1u);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x3AC && c <= 0x3AF) {
    static const char16_t kTonos[] = {0x386, 0x388, 0x389, 0x38A};
    return kTonos[c - 0x3AC];
  }
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // Cyrillic 0x450 to 0x45F fold to 0x400 to 0x40F.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string FoldCase(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldCase(c);
  return out;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace standin_internal
