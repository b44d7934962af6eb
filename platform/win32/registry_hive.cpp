#include "registry_hive.h"

#include <cstring>

#include "text_utf.h"

namespace standin_internal {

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

RegValue* RegKey::FindValue(const std::u16string& name) {
  for (RegValue& v : values) {
    if (EqualNoCase(v.name, name)) return &v;
  }
  return nullptr;
}

void RegKey::SetValue(const std::u16string& name, uint32_t type, const uint8_t* data, size_t size) {
  RegValue* v = FindValue(name);
  if (!v) {
    values.emplace_back();
    v = &values.back();
    v->name = name;
  }
  v->type = type;
  v->data.assign(data, data + size);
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
  out->push_back('\n');
}

void AppendKey(std::string* out, const RegKey& key, const std::string& path, bool isRoot) {
  if (!key.values.empty() || (key.subkeys.empty() && !isRoot)) {
    out->push_back('\n');
    out->push_back('[');
    out->append(path);
    out->append("]\n");
    for (const RegValue& v : key.values) AppendValue(out, v);
  }
  for (const auto& entry : key.subkeys) {
    std::string child = path;
    if (!isRoot) child.push_back('\\');
    AppendKeyName(&child, entry.second->name);
    AppendKey(out, *entry.second, child, false);
  }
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

bool ReadKeyPath(const char* p, const char* end, std::vector<std::u16string>* path) {
  Cursor c{p, end};
  std::u16string name;
  while (!c.AtEnd()) {
    if (*c.p == '\\') {
      if (name.empty() || name.size() > kMaxKeyNameLength) return false;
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
  if (name.size() > kMaxKeyNameLength) return false;
  path->push_back(name);
  return true;
}

void SkipSpaces(Cursor* c) {
  while (!c->AtEnd() && (*c->p == ' ' || *c->p == '\t')) ++c->p;
}

void PutLittleEndian(std::vector<uint8_t>* data, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) data->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool ReadValueLine(Cursor c, RegKey* key) {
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
  key->SetValue(v.name, v.type, v.data.data(), v.data.size());
  return true;
}

}  // namespace

std::string SerializeHive(const RegKey& root, const char* hiveName) {
  std::string out = "; Registry hive ";
  out.append(hiveName);
  out.append(
      ".\n; [key path], then one value a line: \"name\"=type:data, @ for the unnamed value.\n"
      "; Types: sz, expand_sz, dword, qword, and hex(type) for the bytes of any type.\n");
  AppendKey(&out, root, std::string(), true);
  return out;
}

void ParseHive(const char* text, size_t size, RegKey* root, std::vector<size_t>* badLines) {
  const char* p = text;
  const char* end = text + size;
  RegKey* current = nullptr;
  size_t lineNumber = 0;
  // A byte-order mark at the start is allowed.
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    ++lineNumber;
    const char* s = p;
    const char* e = lineEnd;
    p = lineEnd < end ? lineEnd + 1 : end;
    while (s < e && (*s == ' ' || *s == '\t')) ++s;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    if (s == e || *s == ';' || *s == '#') continue;
    bool ok = false;
    if (*s == '[') {
      std::vector<std::u16string> path;
      current = nullptr;
      if (e - s >= 2 && e[-1] == ']' && ReadKeyPath(s + 1, e - 1, &path)) {
        current = root;
        for (const std::u16string& name : path) current = current->AddSubkey(name);
        ok = true;
      }
    } else if (current) {
      ok = ReadValueLine(Cursor{s, e}, current);
    }
    if (!ok && badLines) badLines->push_back(lineNumber);
  }
}

}  // namespace standin_internal
