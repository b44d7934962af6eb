#include "standin/trace_log.h"

#include <cstdio>
#include <cstring>

namespace standin {

namespace {

enum class Kind { Literal, Signed, Unsigned, Char, Double, String, Pointer, Unknown };

// One conversion of a format: from its '%' to past its conversion character, with the length modifier in
// between. An unknown conversion ends what is read of the format.
struct Conversion {
  Kind kind = Kind::Unknown;
  const char* start = nullptr;
  const char* length = nullptr;  // the length modifier, up to `letter`
  const char* letter = nullptr;  // the conversion character
  const char* end = nullptr;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Conversion Parse(const char* p) {
  Conversion c;
  c.start = p++;
  if (*p == '%') {
    c.kind = Kind::Literal;
    c.length = c.letter = p;
    c.end = p + 1;
    return c;
  }
  while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
  while (IsDigit(*p)) ++p;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p;
  }
  c.length = p;
  if (*p == 'h' || *p == 'l') {
    if (p[1] == *p) ++p;
    ++p;
  } else if (*p == 'j' || *p == 'z' || *p == 't') {
    ++p;
  }
  c.letter = p;
  switch (*p) {
    case 'd':
    case 'i':
      c.kind = Kind::Signed;
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      c.kind = Kind::Unsigned;
      break;
    case 'c':
      c.kind = Kind::Char;
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      c.kind = Kind::Double;
      break;
    case 's':
      c.kind = Kind::String;
      break;
    case 'p':
      c.kind = Kind::Pointer;
      break;
    default:
      c.kind = Kind::Unknown;
      break;
  }
  c.end = *p ? p + 1 : p;
  return c;
}

// The length modifier as written: "", "hh", "h", "l", "ll", "j", "z" or "t".
bool Modifier(const Conversion& c, const char* name) {
  const size_t n = std::strlen(name);
  return static_cast<size_t>(c.letter - c.length) == n && std::strncmp(c.length, name, n) == 0;
}

int64_t ReadSigned(const Conversion& c, va_list& args) {
  if (Modifier(c, "hh")) return static_cast<signed char>(va_arg(args, int));
  if (Modifier(c, "h")) return static_cast<short>(va_arg(args, int));
  if (Modifier(c, "l")) return va_arg(args, long);
  if (Modifier(c, "ll")) return va_arg(args, long long);
  if (Modifier(c, "j")) return va_arg(args, intmax_t);
  if (Modifier(c, "z") || Modifier(c, "t")) return va_arg(args, ptrdiff_t);
  return va_arg(args, int);
}

uint64_t ReadUnsigned(const Conversion& c, va_list& args) {
  if (Modifier(c, "hh")) return static_cast<unsigned char>(va_arg(args, unsigned));
  if (Modifier(c, "h")) return static_cast<unsigned short>(va_arg(args, unsigned));
  if (Modifier(c, "l")) return va_arg(args, unsigned long);
  if (Modifier(c, "ll")) return va_arg(args, unsigned long long);
  if (Modifier(c, "j")) return va_arg(args, uintmax_t);
  if (Modifier(c, "z") || Modifier(c, "t")) return va_arg(args, size_t);
  return va_arg(args, unsigned);
}

// A string argument that was a null pointer.
constexpr uint64_t kNullString = ~uint64_t(0);

// Appends the value formatted by the conversion, its length modifier replaced where the value is stored wider.
template <class T>
void Append(std::string* out, const Conversion& c, const char* modifier, T value) {
  std::string spec(c.start, c.length);
  spec += modifier;
  spec.push_back(*c.letter);
  char text[128];
  const int n = std::snprintf(text, sizeof(text), spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(text)) {
    out->append(text, static_cast<size_t>(n));
    return;
  }
  std::string wide(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), spec.c_str(), value);
  out->append(wide.data(), static_cast<size_t>(n));
}

double AsDouble(uint64_t word) {
  double v;
  std::memcpy(&v, &word, sizeof(v));
  return v;
}

uint64_t AsWord(double v) {
  uint64_t word;
  std::memcpy(&word, &v, sizeof(word));
  return word;
}

// The text of one record whose argument words start at `at`.
std::string Format(const char* format, const std::deque<uint64_t>& words, size_t at) {
  std::string out;
  const char* p = format;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      out += p;
      break;
    }
    out.append(p, percent);
    const Conversion c = Parse(percent);
    switch (c.kind) {
      case Kind::Literal:
        out.push_back('%');
        break;
      case Kind::Signed:
        Append(&out, c, "ll", static_cast<long long>(words[at++]));
        break;
      case Kind::Unsigned:
        Append(&out, c, "ll", static_cast<unsigned long long>(words[at++]));
        break;
      case Kind::Char:
        Append(&out, c, "", static_cast<int>(words[at++]));
        break;
      case Kind::Double:
        Append(&out, c, "", AsDouble(words[at++]));
        break;
      case Kind::Pointer:
        Append(&out, c, "", reinterpret_cast<void*>(static_cast<uintptr_t>(words[at++])));
        break;
      case Kind::String: {
        const uint64_t length = words[at++];
        if (length == kNullString) {
          Append(&out, c, "", "(null)");
          break;
        }
        std::string text(static_cast<size_t>(length), '\0');
        for (size_t i = 0; i < text.size(); i += 8) {
          const uint64_t word = words[at++];
          std::memcpy(&text[i], &word, text.size() - i < 8 ? text.size() - i : 8);
        }
        Append(&out, c, "", text.c_str());
        break;
      }
      case Kind::Unknown:
        out += percent;
        return out;
    }
    p = c.end;
  }
  return out;
}

}  // namespace

void TraceLog::Add(int status, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  m_Words.push_back(reinterpret_cast<uintptr_t>(format));
  const size_t header = m_Words.size();
  m_Words.push_back(0);
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
    const Conversion c = Parse(p);
    bool known = true;
    switch (c.kind) {
      case Kind::Literal:
        break;
      case Kind::Signed:
        m_Words.push_back(static_cast<uint64_t>(ReadSigned(c, copy)));
        break;
      case Kind::Unsigned:
        m_Words.push_back(ReadUnsigned(c, copy));
        break;
      case Kind::Char:
        m_Words.push_back(static_cast<uint64_t>(va_arg(copy, int)));
        break;
      case Kind::Double:
        m_Words.push_back(AsWord(va_arg(copy, double)));
        break;
      case Kind::Pointer:
        m_Words.push_back(reinterpret_cast<uintptr_t>(va_arg(copy, void*)));
        break;
      case Kind::String: {
        const char* text = va_arg(copy, const char*);
        if (!text) {
          m_Words.push_back(kNullString);
          break;
        }
        const size_t length = std::strlen(text);
        m_Words.push_back(length);
        for (size_t i = 0; i < length; i += 8) {
          uint64_t word = 0;
          std::memcpy(&word, text + i, length - i < 8 ? length - i : 8);
          m_Words.push_back(word);
        }
        break;
      }
      case Kind::Unknown:
        known = false;
        break;
    }
    if (!known) break;
    p = c.end;
  }
  va_end(copy);
  const uint64_t count = m_Words.size() - header + 1;
  m_Words[header] = (count << 32) | static_cast<uint32_t>(status);
  if (++m_Count <= m_Limit) return;
  // The oldest record falls off.
  const size_t oldest = static_cast<size_t>(m_Words[1] >> 32);
  for (size_t i = 0; i < oldest; ++i) m_Words.pop_front();
  --m_Count;
}

std::vector<std::string> TraceLog::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(m_Count);
  for (size_t at = 0; at < m_Words.size();) {
    const char* format = reinterpret_cast<const char*>(static_cast<uintptr_t>(m_Words[at]));
    const uint64_t header = m_Words[at + 1];
    std::string line = Format(format, m_Words, at + 2);
    if (m_Width && line.size() >= m_Width) line.resize(m_Width - 1);
    const int status = static_cast<int32_t>(static_cast<uint32_t>(header));
    if (status != 0) line += "=" + std::to_string(status);
    lines.push_back(std::move(line));
    at += static_cast<size_t>(header >> 32);
  }
  return lines;
}

void TraceLog::Clear() {
  m_Words.clear();
  m_Count = 0;
}

}  // namespace standin
