#include "registry_hive.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "random_bytes.h"
#include "text_utf.h"

namespace standin_internal {

RegKey::~RegKey() {
  // The keys below are taken out of their parents into one list and freed from there, each with no keys left
  // below it, so that no destructor calls another however deep the tree is.
  std::vector<std::unique_ptr<RegKey>> doomed;
  for (auto& entry : subkeys) doomed.push_back(std::move(entry.second));
  subkeys.clear();
  while (!doomed.empty()) {
    std::unique_ptr<RegKey> key = std::move(doomed.back());
    doomed.pop_back();
    for (auto& entry : key->subkeys) doomed.push_back(std::move(entry.second));
    key->subkeys.clear();
  }
}

RegKey* RegKey::FindSubkey(const std::u16string& name) const {
  auto it = subkeys.find(FoldCase(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(const std::u16string& name) {
  std::unique_ptr<RegKey>& slot = subkeys[FoldCase(name)];
  if (!slot) {
    slot.reset(new RegKey);
    slot->name = name;
  }
  return slot.get();
}

bool RegValue::Holds(uint32_t otherType, const uint8_t* bytes, size_t size) const {
  return type == otherType && data.size() == size && (size == 0 || std::memcmp(data.data(), bytes, size) == 0);
}

namespace {

// The key of the name hash, drawn once per process: names built to fall on one slot of the index under a hash that
// anyone can compute would make each value of a crafted hive file cost a walk over all the others. Without random
// bytes from the kernel the key comes from what differs between runs (the clock, the process, where the key lies).
struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

const HashKey& NameHashKey() {
  static const HashKey key = [] {
    HashKey made{};
    if (!RandomBytes(&made, sizeof(made))) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      made.k0 = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                (static_cast<uint64_t>(getpid()) << 40);
      made.k1 = reinterpret_cast<uintptr_t>(&made) ^ 0x9E3779B97F4A7C15ull;
    }
    return made;
  }();
  return key;
}

inline uint64_t RotateLeft(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round over the four words of its state.
inline void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = RotateLeft(v1, 13);
  v1 ^= v0;
  v0 = RotateLeft(v0, 32);
  v2 += v3;
  v3 = RotateLeft(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = RotateLeft(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = RotateLeft(v1, 17);
  v1 ^= v2;
  v2 = RotateLeft(v2, 32);
}

// SipHash-1-3 under the process's key over the case-folded units of a name, each unit two bytes little-endian.
uint64_t NameHash(const std::u16string& name) {
  const HashKey& key = NameHashKey();
  uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
  uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
  uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
  const size_t bytes = name.size() * 2;
  size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    const uint64_t m = static_cast<uint64_t>(FoldCase(name[i])) | static_cast<uint64_t>(FoldCase(name[i + 1])) << 16 |
                       static_cast<uint64_t>(FoldCase(name[i + 2])) << 32 |
                       static_cast<uint64_t>(FoldCase(name[i + 3])) << 48;
    v3 ^= m;
    SipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(bytes & 0xFF) << 56;
  for (int shift = 0; i < name.size(); ++i, shift += 16) last |= static_cast<uint64_t>(FoldCase(name[i])) << shift;
  v3 ^= last;
  SipRound(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

size_t RegKey::FindSlot(const std::u16string& name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0 || (hashes_[slot - 1] == hash && EqualNoCase(values[slot - 1].name, name))) return i;
  }
}

void RegKey::GrowIndex() {
  if (slots_.size() >= 2 * (values.size() + 1)) return;
  std::vector<uint32_t> bigger(slots_.empty() ? 16 : slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (size_t v = 0; v < values.size(); ++v) {
    size_t i = static_cast<size_t>(hashes_[v]) & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = static_cast<uint32_t>(v + 1);
  }
  slots_.swap(bigger);
}

size_t RegKey::IndexProbes() const {
  const size_t mask = slots_.size() - 1;
  size_t probes = 0;
  for (size_t v = 0; v < values.size(); ++v) {
    for (size_t i = static_cast<size_t>(hashes_[v]) & mask;; i = (i + 1) & mask) {
      ++probes;
      if (slots_[i] == v + 1) break;
    }
  }
  return probes;
}

RegValue* RegKey::FindValue(const std::u16string& name) {
  if (slots_.empty()) return nullptr;
  const uint32_t slot = slots_[FindSlot(name, NameHash(name))];
  return slot == 0 ? nullptr : &values[slot - 1];
}

bool RegKey::SetValue(const std::u16string& name, uint32_t type, const uint8_t* data, size_t size) {
  RegValue* existing = FindValue(name);
  if (existing && existing->Holds(type, data, size)) return false;
  RegValue value;
  value.name = name;
  value.type = type;
  value.data.assign(data, data + size);
  PutValue(std::move(value));
  return true;
}

RegValue* RegKey::PutValue(RegValue&& value) {
  // A key holds fewer values than a hive file could ever name; past that the index could not count them.
  if (values.size() >= UINT32_MAX - 1) return nullptr;
  GrowIndex();
  const uint64_t hash = NameHash(value.name);
  const size_t i = FindSlot(value.name, hash);
  if (slots_[i] == 0) {
    slots_[i] = static_cast<uint32_t>(values.size() + 1);
    hashes_.push_back(hash);
    values.push_back(std::move(value));
    RegValue& added = values.back();
    added.line = kNoLine;
    added.changed = false;
    return &added;
  }
  RegValue& v = values[slots_[i] - 1];
  v.type = value.type;
  v.data = std::move(value.data);
  v.changed = v.line != kNoLine;
  return &v;
}

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHex(std::string* out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out->push_back(kHex[(value >> (4 * i)) & 0xF]);
}

void AppendCodePoint(std::string* out, uint32_t cp) {
  char16_t units[2];
  size_t n = 1;
  if (cp >= 0x10000) {
    units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    n = 2;
  } else {
    units[0] = static_cast<char16_t>(cp);
  }
  out->append(Utf16ToUtf8(units, n));
}

// Walks UTF-16 text as code points; a lone surrogate comes back as itself with lone set.
template <typename Fn>
void ForEachCodePoint(const char16_t* s, size_t n, Fn fn) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      fn(0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00), false);
      ++i;
    } else {
      fn(c, c >= 0xD800 && c <= 0xDFFF);
    }
  }
}

void AppendQuoted(std::string* out, const char16_t* s, size_t n) {
  out->push_back('"');
  ForEachCodePoint(s, n, [out](uint32_t c, bool lone) {
    if (c == '\\') {
      out->append("\\\\");
    } else if (c == '"') {
      out->append("\\\"");
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c == '\r') {
      out->append("\\r");
    } else if (c == '\t') {
      out->append("\\t");
    } else if (lone || c < 0x20 || c == 0x7F) {
      out->append("\\u");
      AppendHex(out, c, 4);
    } else {
      AppendCodePoint(out, c);
    }
  });
  out->push_back('"');
}

void AppendKeyName(std::string* out, const std::u16string& name) {
  ForEachCodePoint(name.data(), name.size(), [out](uint32_t c, bool lone) {
    if (lone || c < 0x20 || c == 0x7F || c == '%') {
      out->push_back('%');
      AppendHex(out, c, 4);
    } else {
      AppendCodePoint(out, c);
    }
  });
}

// A REG_SZ or REG_EXPAND_SZ holds its text exactly when its bytes are whole UTF-16 units ending in the one NUL.
bool IsPlainText(const std::vector<uint8_t>& data) {
  if (data.size() < 2 || (data.size() & 1)) return false;
  size_t units = data.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    bool zero = data[2 * i] == 0 && data[2 * i + 1] == 0;
    if (zero != (i == units - 1)) return false;
  }
  return true;
}

std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return text;
}

uint64_t LittleEndian(const std::vector<uint8_t>& data) {
  uint64_t v = 0;
  for (size_t i = data.size(); i > 0; --i) v = (v << 8) | data[i - 1];
  return v;
}

void AppendValue(std::string* out, const RegValue& v) {
  if (v.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, v.name.data(), v.name.size());
  }
  out->push_back('=');
  if ((v.type == 1 || v.type == 2) && IsPlainText(v.data)) {
    out->append(v.type == 1 ? "sz:" : "expand_sz:");
    std::u16string text = UnitsOf(v.data);
    AppendQuoted(out, text.data(), text.size() - 1);
  } else if (v.type == 4 && v.data.size() == 4) {
    out->append("dword:");
    AppendHex(out, LittleEndian(v.data), 8);
  } else if (v.type == 11 && v.data.size() == 8) {
    out->append("qword:");
    AppendHex(out, LittleEndian(v.data), 16);
  } else {
    out->append("hex(");
    out->append(std::to_string(v.type));
    out->append("):");
    for (size_t i = 0; i < v.data.size(); ++i) {
      if (i) out->push_back(',');
      AppendHex(out, v.data[i], 2);
    }
  }
}

// Calls visit(key, path, isRoot) for the root and every key below it, each before the keys below it and these in
// the order of their folded names, with the key's path as the file writes it. One path is kept and cut back as
// the walk goes up, and the walk keeps its own list of the keys it is in: neither the memory nor the stack grows
// with more than the depth of the tree.
template <typename Visit>
void ForEachKey(const RegKey& root, Visit visit) {
  struct Level {
    const RegKey* key;
    std::map<std::u16string, std::unique_ptr<RegKey>>::const_iterator next;  // the next key below it to visit
    size_t pathLength;                                                       // the length of its path
  };
  std::string path;
  visit(root, path, true);
  std::vector<Level> levels{{&root, root.subkeys.begin(), 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.key->subkeys.end()) {
      levels.pop_back();
      continue;
    }
    const RegKey& key = *level.next->second;
    ++level.next;
    path.resize(level.pathLength);
    if (levels.size() > 1) path.push_back('\\');
    AppendKeyName(&path, key.name);
    visit(key, path, false);
    levels.push_back(Level{&key, key.subkeys.begin(), path.size()});
  }
}

void AppendKeys(std::string* out, const RegKey& root) {
  ForEachKey(root, [out](const RegKey& key, const std::string& path, bool isRoot) {
    if (key.values.empty() && (!key.subkeys.empty() || isRoot)) return;
    out->push_back('\n');
    out->push_back('[');
    out->append(path);
    out->append("]\n");
    for (const RegValue& v : key.values) {
      AppendValue(out, v);
      out->push_back('\n');
    }
  });
}

// Reading: a cursor over one line.
struct Cursor {
  const char* p;
  const char* end;
  bool AtEnd() const { return p >= end; }
  bool Eat(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool EatWord(const char* w) {
    size_t n = std::strlen(w);
    if (static_cast<size_t>(end - p) >= n && std::memcmp(p, w, n) == 0) {
      p += n;
      return true;
    }
    return false;
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHex(Cursor* c, int digits, uint32_t* out) {
  if (c->end - c->p < digits) return false;
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(c->p[i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  c->p += digits;
  *out = v;
  return true;
}

// One strictly formed UTF-8 sequence as UTF-16 units.
bool ReadUtf8(Cursor* c, std::u16string* out) {
  size_t pos = 0;
  if (!standin_internal::ReadUtf8(c->p, static_cast<size_t>(c->end - c->p), &pos, out)) return false;
  c->p += pos;
  return true;
}

bool ReadQuoted(Cursor* c, std::u16string* out) {
  if (!c->Eat('"')) return false;
  while (!c->AtEnd()) {
    char ch = *c->p;
    if (ch == '"') {
      ++c->p;
      return true;
    }
    if (ch == '\\') {
      ++c->p;
      if (c->AtEnd()) return false;
      char e = *c->p++;
      uint32_t u;
      switch (e) {
        case '\\': out->push_back(u'\\'); break;
        case '"': out->push_back(u'"'); break;
        case 'n': out->push_back(u'\n'); break;
        case 'r': out->push_back(u'\r'); break;
        case 't': out->push_back(u'\t'); break;
        case 'u':
          if (!ReadHex(c, 4, &u)) return false;
          out->push_back(static_cast<char16_t>(u));
          break;
        default: return false;
      }
    } else if (!ReadUtf8(c, out)) {
      return false;
    }
  }
  return false;
}

// A key path as its names; false when it cannot be read, also when it is deeper than the registry allows (found
// at the first name too many, so that a path of any length costs no more than that).
bool ReadKeyPath(const char* p, const char* end, std::vector<std::u16string>* path) {
  Cursor c{p, end};
  std::u16string name;
  while (!c.AtEnd()) {
    if (*c.p == '\\') {
      if (name.empty() || name.size() > kMaxKeyNameLength || path->size() == kMaxKeyDepth) return false;
      path->push_back(name);
      name.clear();
      ++c.p;
    } else if (*c.p == '%') {
      ++c.p;
      uint32_t u;
      if (!ReadHex(&c, 4, &u)) return false;
      name.push_back(static_cast<char16_t>(u));
    } else if (!ReadUtf8(&c, &name)) {
      return false;
    }
  }
  if (name.empty()) return path->empty() && p == end;
  if (name.size() > kMaxKeyNameLength || path->size() == kMaxKeyDepth) return false;
  path->push_back(name);
  return true;
}

void SkipSpaces(Cursor* c) {
  while (!c->AtEnd() && (*c->p == ' ' || *c->p == '\t')) ++c->p;
}

void PutLittleEndian(std::vector<uint8_t>* data, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) data->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool ReadValueLine(Cursor c, RegKey* key, size_t line) {
  RegValue v;
  if (!c.Eat('@') && !ReadQuoted(&c, &v.name)) return false;
  if (v.name.size() > kMaxValueNameLength) return false;
  if (!c.Eat('=')) return false;
  bool expand = false;
  bool quad = false;
  if (c.EatWord("sz:") || (expand = c.EatWord("expand_sz:"))) {
    v.type = expand ? 2 : 1;
    std::u16string text;
    if (!ReadQuoted(&c, &text)) return false;
    text.push_back(u'\0');
    for (char16_t u : text) PutLittleEndian(&v.data, u, 2);
  } else if (c.EatWord("dword:") || (quad = c.EatWord("qword:"))) {
    bool q = quad;
    int digits = 0;
    uint64_t value = 0;
    while (!c.AtEnd() && HexDigit(*c.p) >= 0 && digits < (q ? 16 : 8)) {
      value = (value << 4) | static_cast<uint64_t>(HexDigit(*c.p++));
      ++digits;
    }
    if (digits == 0) return false;
    v.type = q ? 11 : 4;
    PutLittleEndian(&v.data, value, q ? 8 : 4);
  } else if (c.EatWord("hex(")) {
    uint64_t type = 0;
    int digits = 0;
    while (!c.AtEnd() && *c.p >= '0' && *c.p <= '9' && digits < 10) {
      type = type * 10 + static_cast<uint64_t>(*c.p++ - '0');
      ++digits;
    }
    if (digits == 0 || type > 0xFFFFFFFFu || !c.EatWord("):")) return false;
    v.type = static_cast<uint32_t>(type);
    SkipSpaces(&c);
    while (!c.AtEnd()) {
      uint32_t byte;
      if (!ReadHex(&c, 2, &byte)) return false;
      v.data.push_back(static_cast<uint8_t>(byte));
      SkipSpaces(&c);
      if (c.AtEnd()) break;
      if (!c.Eat(',')) return false;
      SkipSpaces(&c);
    }
  } else {
    return false;
  }
  SkipSpaces(&c);
  if (!c.AtEnd()) return false;
  RegValue* stored = key->PutValue(std::move(v));
  if (!stored) return false;
  stored->line = line;
  stored->changed = false;
  return true;
}

}  // namespace

std::string SerializeHive(const RegKey& root, const char* hiveName) {
  std::string out = "; Registry hive ";
  out.append(hiveName);
  out.append(
      ".\n; [key path], then one value a line: \"name\"=type:data, @ for the unnamed value.\n"
      "; Types: sz, expand_sz, dword, qword, and hex(type) for the bytes of any type.\n");
  AppendKeys(&out, root);
  return out;
}

namespace {

// One line of a hive file: [begin, end) without its line break, which runs to next (the next line's start).
struct TextLine {
  const char* begin;
  const char* end;
  const char* next;
};

// Calls fn(index, line) for each line of the text, after a byte-order mark at its start.
template <typename Fn>
void ForEachLine(const char* text, size_t size, Fn fn) {
  const char* p = text;
  const char* end = text + size;
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  for (size_t index = 0; p < end; ++index) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    TextLine line{p, lineEnd ? lineEnd : end, lineEnd ? lineEnd + 1 : end};
    fn(index, line);
    p = line.next;
  }
}

// The line break a line ends with ("\r\n", "\n", or none at the end of the file).
std::string LineBreakOf(const TextLine& line) {
  if (line.next == line.end) return std::string();
  return line.end > line.begin && line.end[-1] == '\r' ? "\r\n" : "\n";
}

struct Rewrite {
  std::vector<std::pair<size_t, const RegValue*>> changed;  // values whose line is written anew
  std::vector<std::pair<size_t, const RegKey*>> extended;   // keys of the file with new values after a line
  std::vector<std::pair<std::string, const RegKey*>> added;  // keys not in the file, with their paths
};

void Collect(const RegKey& root, Rewrite* rw) {
  ForEachKey(root, [rw](const RegKey& key, const std::string& path, bool isRoot) {
    bool hasNew = false;
    for (const RegValue& v : key.values) {
      if (v.line == kNoLine) {
        hasNew = true;
      } else if (v.changed) {
        rw->changed.emplace_back(v.line, &v);
      }
    }
    if (key.lastLine != kNoLine) {
      if (hasNew) rw->extended.emplace_back(key.lastLine, &key);
    } else if (hasNew || (!isRoot && key.subkeys.empty())) {
      rw->added.emplace_back(path, &key);
    }
  });
}

}  // namespace

std::string RewriteHive(const RegKey& root, const std::string& original, const char* hiveName) {
  if (original.empty()) return SerializeHive(root, hiveName);
  Rewrite rw;
  Collect(root, &rw);
  std::sort(rw.changed.begin(), rw.changed.end());
  std::sort(rw.extended.begin(), rw.extended.end());

  std::string out;
  out.reserve(original.size() + 64);
  if (original.size() >= 3 && std::memcmp(original.data(), "\xEF\xBB\xBF", 3) == 0) out.append(original, 0, 3);
  size_t nextChanged = 0;
  size_t nextExtended = 0;
  ForEachLine(original.data(), original.size(), [&](size_t index, const TextLine& line) {
    if (nextChanged < rw.changed.size() && rw.changed[nextChanged].first == index) {
      // The value's line anew, with the indentation and the line break it had.
      const char* text = line.begin;
      while (text < line.end && (*text == ' ' || *text == '\t')) ++text;
      out.append(line.begin, text);
      AppendValue(&out, *rw.changed[nextChanged++].second);
      out.append(LineBreakOf(line));
    } else {
      out.append(line.begin, line.next);
    }
    while (nextExtended < rw.extended.size() && rw.extended[nextExtended].first == index) {
      std::string lineBreak = LineBreakOf(line);
      if (lineBreak.empty()) {
        lineBreak = "\n";
        out.append(lineBreak);
      }
      for (const RegValue& v : rw.extended[nextExtended].second->values) {
        if (v.line != kNoLine) continue;
        AppendValue(&out, v);
        out.append(lineBreak);
      }
      ++nextExtended;
    }
  });
  if (!rw.added.empty() && !out.empty() && out.back() != '\n') out.push_back('\n');
  for (const auto& entry : rw.added) {
    out.append("\n[");
    out.append(entry.first);
    out.append("]\n");
    for (const RegValue& v : entry.second->values) {
      AppendValue(&out, v);
      out.push_back('\n');
    }
  }
  return out;
}

namespace {

// Whether bytes without a byte-order mark are UTF-16, and in which order: text of the registry's form starts with a
// character of the ASCII range and breaks lines with one, each of which is a unit with a zero byte in UTF-16.
bool UnmarkedUtf16(const std::string& bytes, bool* little) {
  if (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0')) {
    *little = bytes[1] == '\0';
    return true;
  }
  const size_t lineBreak = bytes.find('\n');
  if (lineBreak == std::string::npos) return false;
  if (lineBreak % 2 == 0 && lineBreak + 1 < bytes.size() && bytes[lineBreak + 1] == '\0') {
    *little = true;
    return true;
  }
  if (lineBreak % 2 == 1 && bytes[lineBreak - 1] == '\0') {
    *little = false;
    return true;
  }
  return false;
}

// Appends a code point as UTF-8; a lone surrogate as the three bytes its number would take, which no reading of
// UTF-8 accepts (the line that holds it cannot be read) and EncodeHiveText turns back into the same unit.
void AppendCodePoint(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void DecodeHiveText(const std::string& bytes, std::string* text, HiveEncoding* encoding) {
  const bool little =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
  const bool big =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF;
  bool unmarkedLittle = false;
  if (!little && !big && !UnmarkedUtf16(bytes, &unmarkedLittle)) {
    *text = bytes;
    *encoding = HiveEncoding::kUtf8;
    return;
  }
  const bool inLittle = little || (!big && unmarkedLittle);
  // The byte-order mark becomes UTF-8's, which the reading passes over and a rewrite keeps.
  text->clear();
  text->reserve(bytes.size() + bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  auto unitAt = [&bytes, inLittle](size_t i) {
    const unsigned first = static_cast<unsigned char>(bytes[2 * i]);
    const unsigned second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return inLittle ? first | second << 8 : second | first << 8;
  };
  for (size_t i = 0; i < units; ++i) {
    const unsigned unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const unsigned next = unitAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), text);
        ++i;
        continue;
      }
    }
    AppendCodePoint(unit, text);
  }
  // A last byte without its pair stands as U+FFFD, which leaves its line unread, and a rewrite writes whole.
  if (bytes.size() % 2 != 0) AppendCodePoint(0xFFFD, text);
  *encoding = inLittle ? HiveEncoding::kUtf16Little : HiveEncoding::kUtf16Big;
}

std::string EncodeHiveText(const std::string& text, HiveEncoding encoding) {
  if (encoding == HiveEncoding::kUtf8) return text;
  const bool little = encoding == HiveEncoding::kUtf16Little;
  std::u16string units;
  units.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (ReadUtf8(text.data(), text.size(), &pos, &units)) continue;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    if (at[0] == 0xED && pos + 2 < text.size() && (at[1] & 0xE0) == 0xA0 && (at[2] & 0xC0) == 0x80) {
      // A lone surrogate that the file held.
      units.push_back(static_cast<char16_t>(0xD000 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F)));
      pos += 3;
    } else {
      units.push_back(u'\uFFFD');
      ++pos;
    }
  }
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes.push_back(little ? low : high);
    bytes.push_back(little ? high : low);
  }
  return bytes;
}

void ParseHive(const char* text, size_t size, RegKey* root, std::vector<size_t>* badLines) {
  RegKey* current = nullptr;
  ForEachLine(text, size, [&](size_t index, const TextLine& line) {
    const char* s = line.begin;
    const char* e = line.end;
    while (s < e && (*s == ' ' || *s == '\t')) ++s;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    if (s == e || *s == ';' || *s == '#') return;
    bool ok = false;
    if (*s == '[') {
      std::vector<std::u16string> path;
      current = nullptr;
      if (e - s >= 2 && e[-1] == ']' && ReadKeyPath(s + 1, e - 1, &path)) {
        current = root;
        for (const std::u16string& name : path) current = current->AddSubkey(name);
        current->lastLine = index;
        ok = true;
      }
    } else if (current) {
      ok = ReadValueLine(Cursor{s, e}, current, index);
      if (ok) current->lastLine = index;
    }
    if (!ok && badLines) badLines->push_back(index + 1);
  });
}

}  // namespace standin_internal
