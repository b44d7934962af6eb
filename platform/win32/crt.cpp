// C runtime helpers over char16_t text and the bounded printf-style formatters with the platform's rules.
#include "winapi/crt.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

template <typename Ch>
Ch AsciiLower(Ch c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + ('a' - 'A')) : c;
}

template <typename Ch>
Ch AsciiUpper(Ch c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - ('a' - 'A')) : c;
}

}  // namespace

size_t wcslen(const char16_t* str) {
  const char16_t* p = str;
  while (*p) ++p;
  return static_cast<size_t>(p - str);
}

const char16_t* wcschr(const char16_t* str, char16_t ch) {
  for (;; ++str) {
    if (*str == ch) return str;
    if (*str == 0) return nullptr;
  }
}

char16_t* wcschr(char16_t* str, char16_t ch) {
  return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(str), ch));
}

const char16_t* wcsstr(const char16_t* str, const char16_t* find) {
  const char16_t first = find[0];
  if (first == 0) return str;
  for (; *str; ++str) {
    if (*str != first) continue;
    size_t i = 1;
    while (find[i] && str[i] == find[i]) ++i;
    if (find[i] == 0) return str;
    if (str[i] == 0) return nullptr;  // the rest of str is shorter than find
  }
  return nullptr;
}

char16_t* wcsstr(char16_t* str, const char16_t* find) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(str), find));
}

int _wcsicmp(const char16_t* str1, const char16_t* str2) {
  if (!str1 || !str2) return _NLSCMPERROR;
  for (;; ++str1, ++str2) {
    const int a = AsciiLower(*str1);
    const int b = AsciiLower(*str2);
    if (a != b || a == 0) return a - b;
  }
}

char16_t* _wcsupr(char16_t* str) {
  if (!str) return nullptr;
  for (char16_t* p = str; *p; ++p) *p = AsciiUpper(*p);
  return str;
}

char* _strlwr(char* str) {
  if (!str) return nullptr;
  for (char* p = str; *p; ++p) *p = AsciiLower(*p);
  return str;
}

char* _itoa(int value, char* buffer, int radix) {
  if (!buffer) return nullptr;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  char digits[33];
  int n = 0;
  const bool negative = radix == 10 && value < 0;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (negative) magnitude = 0u - magnitude;
  do {
    const uint32_t d = magnitude % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  char* out = buffer;
  if (negative) *out++ = '-';
  while (n) *out++ = digits[--n];
  *out = 0;
  return buffer;
}

namespace {

// The output of one formatting call: writes what fits into count characters and counts everything produced
// until the total passes count, after which only the overflow matters. Without a buffer it only measures.
template <typename Ch>
class Sink {
 public:
  Sink(Ch* buffer, size_t count) : m_buf(buffer), m_cap(count), m_measuring(buffer == nullptr) {}

  bool Measuring() const { return m_measuring; }
  bool Overflowed() const { return !m_measuring && m_len > m_cap; }
  size_t Length() const { return m_len; }
  // Characters that can still be stored before the output overflows.
  size_t Room() const { return m_len >= m_cap ? 0 : m_cap - m_len; }

  void Put(Ch c) {
    if (m_measuring) {
      ++m_len;
      return;
    }
    if (m_len < m_cap) m_buf[m_len] = c;
    if (m_len <= m_cap) ++m_len;
  }
  void Repeat(Ch c, size_t n) {
    if (m_measuring) {
      m_len += n;
      return;
    }
    if (n > Room() + 1) n = Room() + 1;
    while (n--) Put(c);
  }
  // Text of the output's own width.
  void Write(const Ch* s, size_t n) {
    if (m_measuring) {
      m_len += n;
      return;
    }
    const size_t take = n > Room() ? Room() : n;
    if (take) std::memcpy(m_buf + m_len, s, take * sizeof(Ch));
    if (n > take)
      m_len = m_cap + 1;
    else
      m_len += n;
  }
  // 8-bit text: widened byte by byte into 16-bit output.
  void PutNarrow(const char* s, size_t n) {
    if constexpr (sizeof(Ch) == 1) {
      Write(s, n);
    } else {
      if (m_measuring) {
        m_len += n;
        return;
      }
      if (n > Room() + 1) n = Room() + 1;
      for (size_t i = 0; i < n; ++i) Put(static_cast<Ch>(static_cast<unsigned char>(s[i])));
    }
  }
  // 16-bit text: narrowed unit by unit into 8-bit output (units above 0xFF become '?').
  void PutWide(const char16_t* s, size_t n) {
    if constexpr (sizeof(Ch) > 1) {
      Write(s, n);
    } else {
      if (m_measuring) {
        m_len += n;
        return;
      }
      if (n > Room() + 1) n = Room() + 1;
      for (size_t i = 0; i < n; ++i) Put(static_cast<Ch>(s[i] > 0xFF ? '?' : s[i]));
    }
  }

 private:
  Ch* m_buf;
  size_t m_cap;
  size_t m_len = 0;
  bool m_measuring;
};

// The caller's arguments, walked by one formatting call.
struct ArgList {
  va_list ap;
};

// One conversion, parsed as the string formatters' size estimate parses it.
struct Directive {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;  // -1: none
  enum Size { kDefault, kShort, kLong, kInt64 } size = kDefault;
  bool sizeSeen = false;
};

size_t NarrowLength(const char* s, int precision) {
  if (precision < 0) return std::strlen(s);
  const void* end = std::memchr(s, 0, static_cast<size_t>(precision));
  return end ? static_cast<size_t>(static_cast<const char*>(end) - s) : static_cast<size_t>(precision);
}

size_t WideLength(const char16_t* s, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
  return n;
}

template <typename Ch>
void PadBefore(Sink<Ch>& out, const Directive& dir, size_t len) {
  if (!dir.left && dir.width > 0 && static_cast<size_t>(dir.width) > len)
    out.Repeat(static_cast<Ch>(dir.zero ? '0' : ' '), static_cast<size_t>(dir.width) - len);
}

template <typename Ch>
void PadAfter(Sink<Ch>& out, const Directive& dir, size_t len) {
  if (dir.left && dir.width > 0 && static_cast<size_t>(dir.width) > len)
    out.Repeat(static_cast<Ch>(' '), static_cast<size_t>(dir.width) - len);
}

// Builds the C library's conversion for one number: flags, width and precision (each cut to what can still be
// stored, plus one so that an overflow stays an overflow), the size and the conversion character.
template <typename Ch>
void NumberFormat(char* fmt, const Sink<Ch>& out, const Directive& dir, const char* size, char conv) {
  const size_t limit = out.Measuring() ? static_cast<size_t>(INT_MAX) : out.Room() + 1;
  auto cut = [limit](int v) { return static_cast<size_t>(v) > limit ? static_cast<int>(limit) : v; };
  char* p = fmt;
  *p++ = '%';
  if (dir.left) *p++ = '-';
  if (dir.plus) *p++ = '+';
  if (dir.space) *p++ = ' ';
  if (dir.zero) *p++ = '0';
  if (dir.alt) *p++ = '#';
  if (dir.width > 0) p += std::snprintf(p, 12, "%d", cut(dir.width));
  if (dir.precision >= 0) p += std::snprintf(p, 13, ".%d", cut(dir.precision));
  while (*size) *p++ = *size++;
  *p++ = conv;
  *p = 0;
}

// Formats one number with the C library and passes the text on, storing no more than the output can take.
template <typename Ch, typename T>
bool EmitNumber(Sink<Ch>& out, const char* fmt, T value) {
  if (out.Measuring()) {
    const int n = std::snprintf(nullptr, 0, fmt, value);
    if (n < 0) return false;
    out.Repeat(' ', static_cast<size_t>(n));
    return true;
  }
  char local[512];
  const int n = std::snprintf(local, sizeof local, fmt, value);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof local) {
    out.PutNarrow(local, static_cast<size_t>(n));
    return true;
  }
  // Longer than the local buffer: the width and precision were already cut to the room left, so this is
  // bounded by the output's own size.
  size_t take = static_cast<size_t>(n);
  if (take > out.Room() + 1) take = out.Room() + 1;
  std::vector<char> text(take + 1);
  std::snprintf(text.data(), text.size(), fmt, value);
  out.PutNarrow(text.data(), take);
  return true;
}

// Reads a run of decimal digits with 32-bit wrapping, as the string formatters' size estimate does.
template <typename Ch>
int ReadNumber(const Ch*& p) {
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int>(v);
}

// One integer conversion: bits holds the argument's value at its size (sign-extended for 64-bit, the low 32 or
// 16 bits otherwise), read as signed for "d" and "i".
template <typename Ch>
void EmitInteger(Sink<Ch>& out, const Directive& dir, char conv, uint64_t bits) {
  const bool is_signed = conv == 'd' || conv == 'i';
  bool negative = false;
  uint64_t magnitude = bits;
  if (is_signed) {
    int64_t value;
    if (dir.size == Directive::kInt64)
      value = static_cast<int64_t>(bits);
    else if (dir.size == Directive::kShort)
      value = static_cast<int16_t>(bits);
    else
      value = static_cast<int32_t>(bits);
    negative = value < 0;
    magnitude = negative ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  }
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digit_set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  char* end = digits + sizeof digits;
  char* first = end;
  // Precision 0 with the value 0 prints no digits at all. Constant divisors keep this to multiplications.
  if (base == 10) {
    uint64_t m = magnitude;
    for (; m > 0xFFFFFFFFu; m /= 10) *--first = static_cast<char>('0' + m % 10);
    for (uint32_t m32 = static_cast<uint32_t>(m); m32; m32 /= 10) *--first = static_cast<char>('0' + m32 % 10);
  } else {
    const unsigned shift = base == 16 ? 4 : 3;
    for (uint64_t m = magnitude; m; m >>= shift) *--first = digit_set[m & (base - 1)];
  }
  const int n = static_cast<int>(end - first);
  const size_t min_digits = dir.precision >= 0 ? static_cast<size_t>(dir.precision) : 1;
  size_t zeros = min_digits > static_cast<size_t>(n) ? min_digits - static_cast<size_t>(n) : 0;
  // "#" with "o" makes the first digit a 0.
  if (dir.alt && base == 8 && zeros == 0 && (n == 0 || *first != '0')) zeros = 1;
  char prefix[2];
  size_t prefix_len = 0;
  if (negative)
    prefix[prefix_len++] = '-';
  else if (is_signed && dir.plus)
    prefix[prefix_len++] = '+';
  else if (is_signed && dir.space)
    prefix[prefix_len++] = ' ';
  if (dir.alt && base == 16 && magnitude) {
    prefix[prefix_len++] = '0';
    prefix[prefix_len++] = conv;
  }
  size_t len = prefix_len + zeros + static_cast<size_t>(n);
  const size_t width = dir.width > 0 ? static_cast<size_t>(dir.width) : 0;
  size_t pad = width > len ? width - len : 0;
  if (!dir.left && dir.zero && dir.precision < 0) {
    zeros += pad;  // zero padding goes between the sign or prefix and the digits
    pad = 0;
  }
  if (!dir.left) out.Repeat(static_cast<Ch>(' '), pad);
  out.PutNarrow(prefix, prefix_len);
  out.Repeat(static_cast<Ch>('0'), zeros);
  out.PutNarrow(first, static_cast<size_t>(n));
  if (dir.left) out.Repeat(static_cast<Ch>(' '), pad);
}

constexpr long long kOverflow = -1;
constexpr long long kRefused = -2;

// The formatter behind all four entry points. Returns the full length, kOverflow when the text would not fit in
// the output (which then holds what fitted), or kRefused.
template <typename Ch>
long long FormatInto(Sink<Ch>& out, const Ch* format, ArgList& args) {
  const bool wideOutput = sizeof(Ch) > 1;
  const Ch* p = format;
  while (*p) {
    if (*p != '%') {
      const Ch* run = p;
      while (*p && *p != '%') ++p;
      out.Write(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;
    if (*p == '%') {
      out.Put(*p++);
      continue;
    }
    Directive dir;
    bool widthFromArg = false;
    for (;; ++p) {
      if (*p == '#') {
        dir.alt = true;
      } else if (*p == '*') {
        dir.width = va_arg(args.ap, int);
        widthFromArg = dir.width != 0;
      } else if (*p == '-') {
        dir.left = true;
      } else if (*p == '+') {
        dir.plus = true;
      } else if (*p == '0') {
        dir.zero = true;
      } else if (*p == ' ') {
        dir.space = true;
      } else {
        break;
      }
    }
    if (!widthFromArg) dir.width = ReadNumber(p);
    if (dir.width < 0) {
      // A negative width from "*" means left-justified.
      dir.left = true;
      dir.width = dir.width == INT_MIN ? INT_MAX : -dir.width;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        dir.precision = va_arg(args.ap, int);
        ++p;
      } else {
        dir.precision = ReadNumber(p);
      }
      if (dir.precision < 0) dir.precision = -1;
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      dir.size = Directive::kInt64;
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      dir.size = Directive::kInt64;
      p += 2;
    } else if (*p == 'h') {
      dir.size = Directive::kShort;
      ++p;
    } else if (*p == 'l') {
      dir.size = Directive::kLong;
      ++p;
    } else if (*p == 'F' || *p == 'L' || *p == 'N') {
      ++p;
    }
    const Ch conv = *p;
    if (conv == 0) break;
    ++p;
    char fmt[48];
    switch (conv) {
      case 'c':
      case 'C': {
        const int value = va_arg(args.ap, int);
        // Own width for "c", the other for "C"; "h" and "l" force 8-bit and 16-bit.
        bool wide = (conv == 'c') == wideOutput;
        if (dir.size == Directive::kShort) wide = false;
        if (dir.size == Directive::kLong) wide = true;
        PadBefore(out, dir, 1);
        if (wide) {
          const char16_t unit = static_cast<char16_t>(value);
          out.PutWide(&unit, 1);
        } else {
          const char byte = static_cast<char>(value);
          out.PutNarrow(&byte, 1);
        }
        PadAfter(out, dir, 1);
        break;
      }
      case 's':
      case 'S': {
        const void* text = va_arg(args.ap, const void*);
        bool wide = (conv == 's') == wideOutput;
        if (dir.size == Directive::kShort) wide = false;
        if (dir.size == Directive::kLong) wide = true;
        if (!text) {
          wide = false;
          text = "(null)";
        }
        if (wide) {
          const char16_t* s = static_cast<const char16_t*>(text);
          const size_t n = WideLength(s, dir.precision);
          PadBefore(out, dir, n);
          out.PutWide(s, n);
          PadAfter(out, dir, n);
        } else {
          const char* s = static_cast<const char*>(text);
          const size_t n = NarrowLength(s, dir.precision);
          PadBefore(out, dir, n);
          out.PutNarrow(s, n);
          PadAfter(out, dir, n);
        }
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t bits;
        if (dir.size == Directive::kInt64) {
          bits = static_cast<uint64_t>(va_arg(args.ap, long long));
        } else {
          bits = static_cast<uint32_t>(va_arg(args.ap, int));
          if (dir.size == Directive::kShort) bits &= 0xFFFFu;
        }
        EmitInteger(out, dir, static_cast<char>(conv), bits);
        break;
      }
      case 'p': {
        const void* pointer = va_arg(args.ap, const void*);
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%016llX",
                                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
        PadBefore(out, dir, static_cast<size_t>(n));
        out.PutNarrow(digits, static_cast<size_t>(n));
        PadAfter(out, dir, static_cast<size_t>(n));
        break;
      }
      case 'n':
        // Writing through a pointer taken from the arguments is never done.
        return kRefused;
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        NumberFormat(fmt, out, dir, "", static_cast<char>(conv));
        if (!EmitNumber(out, fmt, va_arg(args.ap, double))) return kRefused;
        break;
      }
      default:
        out.Put(conv);
        break;
    }
  }
  if (out.Overflowed()) return kOverflow;
  if (out.Length() > static_cast<size_t>(INT_MAX)) return kRefused;
  return static_cast<long long>(out.Length());
}

// The platform's bounded contract over FormatInto: a terminating NUL when there is room, -1 when the text does
// not fit or a conversion is refused (a refused call leaves an empty output), the full length when measuring.
template <typename Ch>
int Format(Ch* buffer, size_t count, const Ch* format, va_list args) {
  if (!format || (!buffer && count)) return -1;
  Sink<Ch> out(buffer, count);
  ArgList list;
  va_copy(list.ap, args);
  const long long n = FormatInto(out, format, list);
  va_end(list.ap);
  if (n == kRefused && buffer && count) buffer[0] = 0;  // an overflow keeps what fitted; a refusal keeps nothing
  if (n < 0) return -1;
  if (buffer && static_cast<size_t>(n) < count) buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return Format(buffer, count, format, args);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Format(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
  return Format(buffer, count, format, args);
}

int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Format(buffer, count, format, args);
  va_end(args);
  return n;
}
