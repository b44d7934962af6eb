/*
 * Records printf-style calls cheaply and formats them only when asked. Add stores each call as one
 * record of 64-bit words in m_Words: the format's address, a header word holding the record's word
 * count and status, then the argument values. Which arguments a format takes is worked out once
 * and cached in a 64-slot table keyed by the format's address. Lines walks the records from
 * m_First and rebuilds each text with the stored words. Because only the format pointer is stored,
 * every format must stay readable for as long as the log holds its records. Past the limit, the
 * oldest record is dropped.
 */
#include "standin/trace_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace standin {

namespace {

// What one conversion reads. Literal is "%%" and takes no argument; Unknown stops both recording
// and formatting at that conversion.
enum class Kind : uint8_t { Literal, Signed, Unsigned, Char, Double, String, Pointer, Unknown };

// The most arguments one call records.
constexpr uint8_t kMaxArguments = 16;

// Formats whose arguments a log keeps worked out.
constexpr size_t kSignatures = 64;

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

// p must point at a '%'. It skips flags, width digits and precision digits, then reads an h, hh,
// l, ll, j, z or t modifier. For example, in "%-08.3lld" length points at "ll" and letter at 'd',
// and end is just past the 'd'. A '*' width is not read, so "%*d" stops at '*' as Unknown.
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
  // When the '%' ends the format, letter is the NUL. end stays on it so that callers never step
  // past the terminator.
  c.end = *p ? p + 1 : p;
  return c;
}

// Reads an argument of the conversion with the length modifier (as written, at most two letters).
int64_t ReadSigned(const char* length, va_list& args) {
  if (length[0] == 'h') return length[1] == 'h' ? static_cast<signed char>(va_arg(args, int))
                                                : static_cast<short>(va_arg(args, int));
  if (length[0] == 'l') return length[1] == 'l' ? va_arg(args, long long) : va_arg(args, long);
  if (length[0] == 'j') return va_arg(args, intmax_t);
  if (length[0] == 'z' || length[0] == 't') return va_arg(args, ptrdiff_t);
  return va_arg(args, int);
}

uint64_t ReadUnsigned(const char* length, va_list& args) {
  if (length[0] == 'h') return length[1] == 'h' ? static_cast<unsigned char>(va_arg(args, unsigned))
                                                : static_cast<unsigned short>(va_arg(args, unsigned));
  if (length[0] == 'l') return length[1] == 'l' ? va_arg(args, unsigned long long) : va_arg(args, unsigned long);
  if (length[0] == 'j') return va_arg(args, uintmax_t);
  if (length[0] == 'z' || length[0] == 't') return va_arg(args, size_t);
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
  // A first try uses a 128-byte buffer. Only when the text is longer does a second pass write into
  // a buffer of the exact size n + 1, where the extra byte holds the NUL.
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

// These copy the bits between a double and the uint64 word that stores it in the record,
// unchanged.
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

// The text of one record whose argument words are [at, end); the format is read out as it stands from a
// conversion that has no value recorded on.
std::string Format(const char* format, const std::vector<uint64_t>& words, size_t at, size_t end) {
  std::string out;
  const char* p = format;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      out += p;
      break;
    }
    out.append(p, percent);
    Conversion c = Parse(percent);
    // A conversion with no words left happens when WorkOut stopped before it, for instance past
    // sixteen arguments. That conversion and the rest of the format are then printed as written.
    if (c.kind != Kind::Literal && at >= end) c.kind = Kind::Unknown;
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
        // The length is capped by the words the record has left, so a string never reads past the
        // record.
        std::string text(static_cast<size_t>(std::min<uint64_t>(length, (end - at) * 8)), '\0');
        for (size_t i = 0; i < text.size(); i += 8) {
          const uint64_t word = words[at++];
          std::memcpy(&text[i], &word, text.size() - i < 8 ? text.size() - i : 8);
        }
        Append(&out, c, "", text.c_str());
        break;
      }
      case Kind::Unknown:
        // The rest of the format, from this '%' on, is copied verbatim and formatting ends.
        out += percent;
        return out;
    }
    p = c.end;
  }
  return out;
}

}  // namespace

// The arguments a format takes.
struct TraceLog::Signature {
  const char* format = nullptr;
  uint8_t count = 0;
  Kind kinds[kMaxArguments];
  char lengths[kMaxArguments][3];
};

// Works out the arguments a format takes, up to a conversion the record does not take or kMaxArguments of them.
void TraceLog::WorkOut(const char* format, Signature* s) {
  s->format = format;
  s->count = 0;
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
    const Conversion c = Parse(p);
    if (c.kind == Kind::Unknown || s->count == kMaxArguments) break;
    p = c.end;
    if (c.kind == Kind::Literal) continue;
    s->kinds[s->count] = c.kind;
    const size_t n = static_cast<size_t>(c.letter - c.length);
    std::memset(s->lengths[s->count], 0, 3);
    // At most two modifier characters are copied, which is the longest modifier Parse accepts.
    std::memcpy(s->lengths[s->count], c.length, n < 2 ? n : 2);
    ++s->count;
  }
}

// limit is the most records kept, and width cuts each line in Lines (0: no cut).
TraceLog::TraceLog(size_t limit, size_t width) : m_Limit(limit), m_Width(width) {}

TraceLog::~TraceLog() = default;

void TraceLog::Add(int status, const char* format, va_list args) {
  // Formats are string literals: their address names them.
  if (!m_Signatures) m_Signatures.reset(new (std::nothrow) Signature[kSignatures]);
  Signature* found = nullptr;
  Signature scratch;
  if (m_Signatures) {
    // The address is multiplied by an odd 64-bit constant and the top 6 bits pick the slot. Two
    // formats that land in the same slot replace each other, and the comparison below then works
    // one out again.
    const uint64_t hash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(format)) * 0x9E3779B97F4A7C15ull;
    found = &m_Signatures[hash >> 58];
  } else {
    found = &scratch;
  }
  if (found->format != format) WorkOut(format, found);
  const Signature& signature = *found;
  va_list copy;
  // The copy is consumed so that the caller's list stays unread.
  va_copy(copy, args);
  const size_t start = m_Words.size();
  m_Words.push_back(reinterpret_cast<uintptr_t>(format));
  // This is a placeholder for the header word, which is filled once the record's size is known.
  m_Words.push_back(0);
  for (uint8_t i = 0; i < signature.count; ++i) {
    switch (signature.kinds[i]) {
      case Kind::Signed:
        m_Words.push_back(static_cast<uint64_t>(ReadSigned(signature.lengths[i], copy)));
        break;
      case Kind::Unsigned:
        m_Words.push_back(ReadUnsigned(signature.lengths[i], copy));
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
        for (size_t at = 0; at < length; at += 8) {
          uint64_t word = 0;
          std::memcpy(&word, text + at, length - at < 8 ? length - at : 8);
          m_Words.push_back(word);
        }
        break;
      }
      // Literal and Unknown are never stored in a signature, so they read nothing.
      default:
        break;
    }
  }
  va_end(copy);
  const uint64_t count = m_Words.size() - start;
  // The upper 32 bits hold the record's word count, including the format and header words, and the
  // lower 32 bits hold the status. For example, "%d %s" with 5 and "hello" gives 5 words: format,
  // header, 5, the length 5, and one data word.
  m_Words[start + 1] = (count << 32) | static_cast<uint32_t>(status);
  // m_Count counts the records kept from m_First on.
  if (++m_Count <= m_Limit) return;
  // The oldest record falls off; the words of fallen records are given back once they are most of the memory.
  m_First += static_cast<size_t>(m_Words[m_First + 1] >> 32);
  --m_Count;
  // The vector is compacted only past 4096 dropped words, and only when these are more than half
  // of it. For example, with 10000 words and m_First at 6000, the first 6000 are erased, so the
  // erase cost is spread over many Adds.
  if (m_First > 4096 && m_First * 2 > m_Words.size()) {
    m_Words.erase(m_Words.begin(), m_Words.begin() + static_cast<ptrdiff_t>(m_First));
    m_First = 0;
  }
}

// It steps from record to record by each header's word count, starting at the oldest kept record.
std::vector<std::string> TraceLog::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(m_Count);
  for (size_t at = m_First; at < m_Words.size();) {
    const char* format = reinterpret_cast<const char*>(static_cast<uintptr_t>(m_Words[at]));
    const uint64_t header = m_Words[at + 1];
    std::string line = Format(format, m_Words, at + 2, at + static_cast<size_t>(header >> 32));
    // A line of width characters or more is cut to width - 1, before the status is appended. For
    // example, with width 80 a 100-character line keeps 79.
    if (m_Width && line.size() >= m_Width) line.resize(m_Width - 1);
    // The low 32 bits are read back as signed, so a status of -1 prints "=-1", and 0 adds nothing.
    const int status = static_cast<int32_t>(static_cast<uint32_t>(header));
    if (status != 0) line += "=" + std::to_string(status);
    lines.push_back(std::move(line));
    at += static_cast<size_t>(header >> 32);
  }
  return lines;
}

// It drops every record but keeps the cached signatures.
void TraceLog::Clear() {
  m_Words.clear();
  m_First = 0;
  m_Count = 0;
}

}  // namespace standin
