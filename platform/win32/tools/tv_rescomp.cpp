// tv_rescomp LIST OUTPUT SYMBOL: compiles a program's resources into a C++ source that defines the resource
// table SYMBOL (a standin::ResourceTable). LIST holds one resource a line, "KIND<TAB>ID<TAB>FILE":
//   STRINGS - <file>   a string table: lines `<number> "<text>"` ('#' starts a comment line)
//   BITMAP <id> <file> a BMP file, kept without its file header (RT_BITMAP)
//   ICON <id> <file>   an icon file: one RT_ICON per image and an RT_GROUP_ICON directory under <id>
//   CURSOR <id> <file> a cursor file: one RT_CURSOR per image (hot spot first) and an RT_GROUP_CURSOR under <id>
//   DIALOG <id> <file> a dialog source, compiled to an extended template (RT_DIALOG)
//   RCDATA, MANIFEST, HTML <id> <file>   the file as it is, under RT_RCDATA, RT_MANIFEST or RT_HTML
//   PNG <id> <file>    a PNG file as it is, under the type named "PNG"
//   <name> or #<n> <id> <file>           the file as it is, under that named or numbered type
// An id is a number (0 to 65535, also written #n) or a name (kept in upper case). The formats are described in
// platform/include/winapi/resource.h.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text_utf.h"

namespace {

// Every error of the tool ends here with exit status 1, so callers go on using a value only after
// it has been checked.
[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "tv_rescomp: %s: %s\n", where.c_str(), message.c_str());
  std::exit(1);
}

// This reads the whole file as bytes. An empty file gives an empty vector, and callers check the
// size they need.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot be read");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// These read little-endian values without a bounds check: at + 1 (for Le32, at + 3) must lie
// inside d.
uint32_t Le16(const std::vector<uint8_t>& d, size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) { return Le16(d, at) | (Le16(d, at + 2) << 16); }
// Put16 appends the low byte first and drops bits above 16, so 0x1234 becomes 34 12. Put32 writes
// two such halves, low half first.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// UTF-8 to UTF-16, strictly.
bool Utf8ToUtf16(const std::string& s, std::u16string* out) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (!standin_internal::ReadUtf8(s.data(), s.size(), &pos, out)) return false;
  }
  return true;
}

// Reads a quoted text at s[*pos] with the escapes \\ \" \n \t \r \uXXXX.
bool ReadQuoted(const std::string& s, size_t* pos, std::u16string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  std::string run;
  size_t i = *pos + 1;
  auto flush = [&]() {
    bool ok = Utf8ToUtf16(run, out);
    run.clear();
    return ok;
  };
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      run.push_back(s[i++]);
      continue;
    }
    // The run is flushed before the escape so that the units stay in order. A backslash as the
    // last character fails.
    if (!flush() || i + 1 >= s.size()) return false;
    char e = s[i + 1];
    i += 2;
    if (e == '\\') out->push_back(u'\\');
    else if (e == '"') out->push_back(u'"');
    else if (e == 'n') out->push_back(u'\n');
    else if (e == 't') out->push_back(u'\t');
    else if (e == 'r') out->push_back(u'\r');
    else if (e == 'u' && i + 4 <= s.size()) {
      char* end = nullptr;
      std::string hex = s.substr(i, 4);
      unsigned long v = std::strtoul(hex.c_str(), &end, 16);
      if (*end) return false;
      out->push_back(static_cast<char16_t>(v));
      i += 4;
    } else {
      return false;
    }
  }
  // Reaching the end of the line without a closing quote fails.
  if (i >= s.size() || !flush()) return false;
  *pos = i + 1;
  return true;
}

// One resource to emit. The type and the id are each either a name or, when the name is empty, a
// number.
struct Entry {
  std::u16string typeName;  // empty: typeId
  uint16_t typeId = 0;
  std::u16string name;  // empty: id
  uint16_t id = 0;
  std::vector<uint8_t> data;
};

// Base 0 accepts decimal, 0x hex and leading-0 octal, so "010" is 8. The whole text must be used
// and errno catches overflow. The empty check is needed because strtoll on "" succeeds with 0.
bool ParseNumber(const std::string& s, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end || errno) return false;
  *out = v;
  return true;
}

// An id: a number, "#number", or a name in upper case.
void ParseId(const std::string& where, const std::string& text, std::u16string* name, uint16_t* id) {
  std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  long long n;
  if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
    if (!ParseNumber(digits, &n) || n < 0 || n > 0xFFFF) Fail(where, "bad number " + text);
    name->clear();
    *id = static_cast<uint16_t>(n);
    return;
  }
  if (text.empty()) Fail(where, "empty id");
  std::u16string upper;
  if (!Utf8ToUtf16(text, &upper)) Fail(where, "id is not UTF-8");
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  }
  *name = upper;
  *id = 0;
}

// ---- String tables ----

void AddStrings(const std::string& path, std::map<uint32_t, std::u16string>* strings) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot be read");
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string where = path + ":" + std::to_string(lineNumber);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    size_t end = line.find_first_of(" \t", i);
    if (end == std::string::npos) Fail(where, "a number and a quoted text expected");
    long long id;
    if (!ParseNumber(line.substr(i, end - i), &id) || id < 0 || id > 0xFFFF) Fail(where, "bad string number");
    size_t q = line.find_first_not_of(" \t", end);
    std::u16string text;
    if (q == std::string::npos || !ReadQuoted(line, &q, &text)) Fail(where, "bad quoted text");
    if (line.find_first_not_of(" \t", q) != std::string::npos) Fail(where, "text after the quoted text");
    // Each string's length is stored as a 16-bit count in its block.
    if (text.size() > 0xFFFF) Fail(where, "text too long");
    if (!strings->emplace(static_cast<uint32_t>(id), text).second) Fail(where, "string number used twice");
  }
}

// Strings are grouped 16 to a block: number n goes to block n / 16 + 1 at slot n % 16. For
// example, 33 lands in block 3, slot 1. Each block is written as 16 counted strings without
// terminators, and missing slots get a 0 count. The map is ordered, so blocks come out in
// ascending order.
void AddStringBlocks(const std::map<uint32_t, std::u16string>& strings, std::vector<Entry>* entries) {
  std::map<uint32_t, std::vector<const std::u16string*>> blocks;
  for (const auto& s : strings) {
    // The + 1 makes block ids start at 1: numbers 0 to 15 go to block 1.
    std::vector<const std::u16string*>& block = blocks[s.first / 16 + 1];
    block.resize(16, nullptr);
    block[s.first % 16] = &s.second;
  }
  for (const auto& b : blocks) {
    Entry e;
    e.typeId = 6;
    e.id = static_cast<uint16_t>(b.first);
    for (const std::u16string* text : b.second) {
      // A missing slot and an empty "" text both write a lone 0 count.
      Put16(&e.data, text ? static_cast<uint32_t>(text->size()) : 0);
      if (text) {
        for (char16_t c : *text) Put16(&e.data, c);
      }
    }
    entries->push_back(std::move(e));
  }
}

// ---- Bitmaps, icons and cursors ----

std::vector<uint8_t> BitmapResource(const std::string& path) {
  // The file must hold at least the 14-byte file header and a 40-byte info header. Only the file
  // header is dropped, so the resource begins with the info header.
  std::vector<uint8_t> d = ReadFile(path);
  if (d.size() < 14 + 40 || d[0] != 'B' || d[1] != 'M') Fail(path, "not a BMP file");
  return std::vector<uint8_t>(d.begin() + 14, d.end());
}

// It reads the icon or cursor file directory: a 6-byte header of reserved 0, type (1 icon, 2
// cursor) and count, then 16-byte entries. Each image becomes its own resource, numbered from
// *nextImageId, which main keeps separately for icons and cursors across all files. The group
// resource under the given id repeats the directory as 14-byte entries that refer to those image
// numbers.
void AddIconOrCursor(const std::string& path, bool cursor, const std::u16string& name, uint16_t id,
                     uint16_t* nextImageId, std::vector<Entry>* entries) {
  std::vector<uint8_t> d = ReadFile(path);
  if (d.size() < 6 || Le16(d, 0) != 0 || Le16(d, 2) != (cursor ? 2u : 1u)) {
    Fail(path, cursor ? "not a cursor file" : "not an icon file");
  }
  uint32_t count = Le16(d, 4);
  // Directory size example: 3 images need 6 + 48 bytes.
  if (count == 0 || d.size() < 6 + 16 * count) Fail(path, "directory cut short");
  Entry group;
  group.typeId = cursor ? 12 : 14;
  group.name = name;
  group.id = id;
  Put16(&group.data, 0);
  Put16(&group.data, cursor ? 2 : 1);
  Put16(&group.data, count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = 6 + 16 * i;
    // In the file directory, a size byte of 0 means 256.
    uint32_t width = d[at] ? d[at] : 256;
    uint32_t height = d[at + 1] ? d[at + 1] : 256;
    uint32_t size = Le32(d, at + 8);
    uint32_t offset = Le32(d, at + 12);
    // The comparisons are ordered so that offset + size is never computed and cannot wrap.
    // Requiring 8 bytes lets the PNG signature test read safely.
    if (offset > d.size() || size > d.size() - offset || size < 8) Fail(path, "image outside the file");
    // Planes and bit count come from the image's own header when it is a DIB; a PNG image says 1 and 32.
    uint32_t planes = 1;
    uint32_t bits = 32;
    bool png = size >= 8 && std::memcmp(&d[offset], "\x89PNG", 4) == 0;
    // A DIB image starts with an info header whose planes and bit count sit at bytes 12 and 14.
    if (!png && size >= 16) {
      planes = Le16(d, offset + 12);
      bits = Le16(d, offset + 14);
    }
    // The 16-bit counter wraps to 0 after image 65535, and this test catches that.
    if (*nextImageId == 0) Fail(path, "too many images");
    Entry image;
    image.typeId = cursor ? 1 : 3;
    image.id = (*nextImageId)++;
    if (cursor) {
      // In a cursor file, the entry's bytes 4 to 7 hold the hot spot. They are put before the
      // image data, so the size recorded in the group includes these 4 bytes.
      Put16(&image.data, Le16(d, at + 4));
      Put16(&image.data, Le16(d, at + 6));
    }
    image.data.insert(image.data.end(), d.begin() + offset, d.begin() + offset + size);
    if (cursor) {
      Put16(&group.data, width);
      // Cursor group entries store 16-bit width and twice the height, as the cursor directory
      // format counts it.
      Put16(&group.data, height * 2);
    } else {
      // Icon group entries copy the width, height and colour-count bytes as raw bytes, so 0 still
      // means 256, followed by a zero reserved byte.
      group.data.push_back(d[at]);
      group.data.push_back(d[at + 1]);
      group.data.push_back(d[at + 2]);
      group.data.push_back(0);
    }
    Put16(&group.data, planes);
    Put16(&group.data, bits);
    Put32(&group.data, static_cast<uint32_t>(image.data.size()));
    Put16(&group.data, image.id);
    entries->push_back(std::move(image));
  }
  // The group follows its images in the entry list.
  entries->push_back(std::move(group));
}

// ---- Dialogs ----

struct Symbol {
  const char* name;
  uint32_t value;
};

// These are the names a dialog expression may use. Value scans the table in order and takes the
// first match.
const Symbol kSymbols[] = {
    {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
    {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
    {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80},
    {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400},
    {"WS_EX_RIGHT", 0x1000}, {"WS_EX_RTLREADING", 0x2000}, {"WS_EX_LEFTSCROLLBAR", 0x4000},
    {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
    {"WS_EX_LAYOUTRTL", 0x400000},
    {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
    {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
    {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
    {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
    {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
    {"BS_USERBUTTON", 0x8}, {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
    {"BS_TEXT", 0x0}, {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200},
    {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00},
    {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
    {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
    {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
    {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
    {"SS_BITMAP", 0xE}, {"SS_ENHMETAFILE", 0xF}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11},
    {"SS_ETCHEDFRAME", 0x12}, {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
    {"SS_RIGHTJUST", 0x400}, {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000},
    {"SS_PATHELLIPSIS", 0x8000}, {"SS_WORDELLIPSIS", 0xC000},
    {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
    {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
    {"ES_NUMBER", 0x2000},
    {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
    {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
    {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
    {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
    {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"LBS_STANDARD", 0xA00003},
    {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
    {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80}, {"CBS_SORT", 0x100},
    {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
    {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000},
    {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
    {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7},
    {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF},
};

// The order matters: index k is written as class atom 0x80 + k, so BUTTON is 0x80 and COMBOBOX is
// 0x85.
const char* const kControlClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

// It holds the current "file:line" used in errors and the names set by define statements.
struct DialogCompiler {
  std::string where;
  std::map<std::string, uint32_t> defines;

  // It ORs together the terms between '|' characters. Each term is a number, a define (checked
  // before kSymbols, so a define can shadow a symbol) or a symbol. For example, "WS_CHILD|0x4"
  // gives 0x40000004. Negative numbers keep their two's-complement bits, so -1 gives 0xFFFFFFFF.
  // An empty term, as in "A||B", fails as an unknown name.
  uint32_t Value(const std::string& expr) {
    uint32_t result = 0;
    size_t start = 0;
    while (start <= expr.size()) {
      size_t bar = expr.find('|', start);
      if (bar == std::string::npos) bar = expr.size();
      std::string term = expr.substr(start, bar - start);
      long long n;
      if (ParseNumber(term, &n)) {
        if (n < -2147483648LL || n > 0xFFFFFFFFLL) Fail(where, "number out of range: " + term);
        result |= static_cast<uint32_t>(n);
      } else if (defines.count(term)) {
        result |= defines[term];
      } else {
        bool found = false;
        for (const Symbol& s : kSymbols) {
          if (term == s.name) {
            result |= s.value;
            found = true;
            break;
          }
        }
        if (!found) Fail(where, "unknown name " + term);
      }
      start = bar + 1;
    }
    return result;
  }

  // Dialog coordinates are signed 16-bit values.
  int16_t Coordinate(const std::string& expr) {
    long long n;
    if (!ParseNumber(expr, &n) || n < -32768 || n > 32767) Fail(where, "bad coordinate " + expr);
    return static_cast<int16_t>(n);
  }
};

// Splits a statement into its keyword, plain words (quoted texts kept as "...") and key=value attributes.
struct Statement {
  std::vector<std::string> words;
  std::map<std::string, std::string> attrs;
};

// Tokens split on spaces and tabs outside quotes. Inside quotes, a backslash skips the next
// character so that \" does not end the quote. A token that contains '=' and does not start with a
// quote is an attribute split at its first '='. So text="a b=c" is one attribute whose value is "a
// b=c" with its quotes.
Statement Split(const std::string& where, const std::string& line) {
  Statement st;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    size_t start = i;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\' && quoted) {
        i += 2;
        continue;
      }
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    if (quoted) Fail(where, "unclosed quote");
    std::string token = line.substr(start, i - start);
    size_t eq = token.find('=');
    if (eq != std::string::npos && token[0] != '"') {
      if (!st.attrs.emplace(token.substr(0, eq), token.substr(eq + 1)).second) Fail(where, "attribute given twice");
    } else {
      st.words.push_back(token);
    }
  }
  return st;
}

// The token must be exactly one quoted text, with nothing after the closing quote.
std::u16string Quoted(const std::string& where, const std::string& token) {
  std::u16string text;
  size_t pos = 0;
  if (!ReadQuoted(token, &pos, &text) || pos != token.size()) Fail(where, "bad quoted text " + token);
  return text;
}

// The units are written followed by a 0 terminator.
void PutText(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t c : text) Put16(out, c);
  Put16(out, 0);
}

// A menu or class name: a number (0xFFFF then the number) or a text; absent is a lone 0.
void PutRef(std::vector<uint8_t>* out, DialogCompiler& c, const std::string& value, bool isName) {
  if (value.empty()) {
    Put16(out, 0);
    return;
  }
  long long n;
  if (!isName && ParseNumber(value, &n)) {
    if (n < 0 || n > 0xFFFF) Fail(c.where, "number out of range: " + value);
    Put16(out, 0xFFFF);
    Put16(out, static_cast<uint32_t>(n));
    return;
  }
  std::u16string text;
  if (!value.empty() && value[0] == '"') {
    text = Quoted(c.where, value);
  } else if (!Utf8ToUtf16(value, &text)) {
    Fail(c.where, "name is not UTF-8");
  }
  PutText(out, text);
}

// out starts at the template's first byte, so this pads to a 4-byte boundary measured from the
// template start.
void Align4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

// It compiles a dialog source into an extended template. Every line is one statement: define,
// dialog (which must come before any other except define), caption, font or control. Each
// attribute a statement uses is removed from it, so anything left over is reported as unknown.
// Controls are built into separate buffers and appended after the header, each aligned to 4 bytes.
std::vector<uint8_t> CompileDialog(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot be read");
  DialogCompiler c;
  bool haveDialog = false;
  uint32_t style = 0, exStyle = 0, help = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, windowClass;
  std::u16string caption, face;
  bool haveFont = false;
  uint32_t points = 0, weight = 0, italic = 0, charset = 0;
  std::vector<std::vector<uint8_t>> items;
  std::string line;
  int lineNumber = 0;
  auto attr = [&](Statement& st, const char* key, std::string* out) {
    auto it = st.attrs.find(key);
    if (it == st.attrs.end()) return false;
    *out = it->second;
    st.attrs.erase(it);
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    c.where = path + ":" + std::to_string(lineNumber);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    Statement st = Split(c.where, line);
    std::string keyword = st.words.empty() ? std::string() : st.words[0];
    std::string v;
    if (keyword == "define") {
      long long n;
      // A define is truncated to 32 bits and applies only to the lines after it.
      if (st.words.size() != 3 || !st.attrs.empty() || !ParseNumber(st.words[2], &n)) {
        Fail(c.where, "define NAME NUMBER expected");
      }
      c.defines[st.words[1]] = static_cast<uint32_t>(n);
      continue;
    }
    if (keyword != "dialog" && !haveDialog) Fail(c.where, "the dialog statement comes first");
    if (keyword == "dialog") {
      if (haveDialog || st.words.size() != 1) Fail(c.where, "one dialog statement with attributes expected");
      haveDialog = true;
      if (!attr(st, "cx", &v)) Fail(c.where, "cx= is required");
      cx = c.Coordinate(v);
      if (!attr(st, "cy", &v)) Fail(c.where, "cy= is required");
      cy = c.Coordinate(v);
      if (attr(st, "x", &v)) x = c.Coordinate(v);
      if (attr(st, "y", &v)) y = c.Coordinate(v);
      if (attr(st, "style", &v)) style = c.Value(v);
      if (attr(st, "exstyle", &v)) exStyle = c.Value(v);
      if (attr(st, "help", &v)) help = c.Value(v);
      // Menu and class are kept as written and encoded only at the end, through PutRef.
      attr(st, "menu", &menu);
      attr(st, "class", &windowClass);
    } else if (keyword == "caption") {
      if (st.words.size() != 2 || !st.attrs.empty()) Fail(c.where, "caption \"text\" expected");
      caption = Quoted(c.where, st.words[1]);
    } else if (keyword == "font") {
      long long n;
      if (st.words.size() != 3 || !ParseNumber(st.words[1], &n) || n < 0 || n > 0xFFFF) {
        Fail(c.where, "font <points> \"<face>\" expected");
      }
      haveFont = true;
      points = static_cast<uint32_t>(n);
      face = Quoted(c.where, st.words[2]);
      // Each value is masked to its field width: 16 bits for weight, one byte each for italic and
      // charset.
      if (attr(st, "weight", &v)) weight = c.Value(v) & 0xFFFF;
      if (attr(st, "italic", &v)) italic = c.Value(v) & 0xFF;
      if (attr(st, "charset", &v)) charset = c.Value(v) & 0xFF;
    } else if (keyword == "control") {
      if (st.words.size() != 1) Fail(c.where, "control takes attributes only");
      std::vector<uint8_t> item;
      std::string cls, text, data;
      if (!attr(st, "class", &cls)) Fail(c.where, "class= is required");
      uint32_t itemStyle = 0, itemEx = 0, itemHelp = 0, id = 0;
      int16_t ix = 0, iy = 0, icx = 0, icy = 0;
      if (attr(st, "id", &v)) id = c.Value(v);
      if (attr(st, "style", &v)) itemStyle = c.Value(v);
      if (attr(st, "exstyle", &v)) itemEx = c.Value(v);
      if (attr(st, "help", &v)) itemHelp = c.Value(v);
      if (attr(st, "x", &v)) ix = c.Coordinate(v);
      if (attr(st, "y", &v)) iy = c.Coordinate(v);
      if (attr(st, "cx", &v)) icx = c.Coordinate(v);
      if (attr(st, "cy", &v)) icy = c.Coordinate(v);
      attr(st, "text", &text);
      attr(st, "data", &data);
      Put32(&item, itemHelp);
      Put32(&item, itemEx);
      Put32(&item, itemStyle);
      Put16(&item, static_cast<uint16_t>(ix));
      Put16(&item, static_cast<uint16_t>(iy));
      Put16(&item, static_cast<uint16_t>(icx));
      Put16(&item, static_cast<uint16_t>(icy));
      Put32(&item, id);
      // The class is matched against the predefined names in ASCII upper case. Any other class is
      // written as given, with its case kept.
      std::string upper = cls;
      for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      }
      bool predefined = false;
      for (uint32_t k = 0; k < 6; ++k) {
        if (upper == kControlClasses[k]) {
          Put16(&item, 0xFFFF);
          Put16(&item, 0x80 + k);
          predefined = true;
        }
      }
      if (!predefined) PutRef(&item, c, cls, true);
      // "#n" writes the number as an ordinal, such as the id of an image shown by a static
      // control. Any other text must be quoted, and an absent text gives an empty string.
      if (!text.empty() && text[0] == '#') {
        long long n;
        if (!ParseNumber(text.substr(1), &n) || n < 0 || n > 0xFFFF) Fail(c.where, "bad text number " + text);
        Put16(&item, 0xFFFF);
        Put16(&item, static_cast<uint32_t>(n));
      } else {
        PutText(&item, text.empty() ? std::u16string() : Quoted(c.where, text));
      }
      // data= is a list of hex bytes separated by commas, written without 0x. For example,
      // data=1,ff,0a gives 01 FF 0A. "0x" is put in front so that ParseNumber reads hex. An empty
      // piece fails, and so does any value above ff.
      std::vector<uint8_t> extra;
      size_t pos = 0;
      while (pos < data.size()) {
        size_t comma = data.find(',', pos);
        if (comma == std::string::npos) comma = data.size();
        long long b;
        if (!ParseNumber("0x" + data.substr(pos, comma - pos), &b) || b < 0 || b > 255) Fail(c.where, "bad data");
        extra.push_back(static_cast<uint8_t>(b));
        pos = comma + 1;
      }
      if (extra.size() > 0xFFFF) Fail(c.where, "too much creation data");
      Put16(&item, static_cast<uint32_t>(extra.size()));
      item.insert(item.end(), extra.begin(), extra.end());
      items.push_back(std::move(item));
    } else {
      Fail(c.where, "unknown statement " + keyword);
    }
    // This runs after the statement has taken its attributes, so any attribute left over is one
    // the statement does not know.
    if (!st.attrs.empty()) Fail(c.where, "unknown attribute " + st.attrs.begin()->first);
  }
  if (!haveDialog) Fail(path, "no dialog statement");
  // The control count is stored in a 16-bit field.
  if (items.size() > 0xFFFF) Fail(path, "too many controls");
  // A font statement sets DS_SETFONT, and the font block is written only when that bit is set. So
  // DS_SETFONT given without a font fails.
  if (haveFont && !(style & 0x40)) style |= 0x40;
  if ((style & 0x40) && !haveFont) Fail(path, "DS_SETFONT needs a font statement");
  std::vector<uint8_t> out;
  // Version 1 followed by 0xFFFF marks the extended template form.
  Put16(&out, 1);
  Put16(&out, 0xFFFF);
  Put32(&out, help);
  Put32(&out, exStyle);
  Put32(&out, style);
  Put16(&out, static_cast<uint32_t>(items.size()));
  Put16(&out, static_cast<uint16_t>(x));
  Put16(&out, static_cast<uint16_t>(y));
  Put16(&out, static_cast<uint16_t>(cx));
  Put16(&out, static_cast<uint16_t>(cy));
  PutRef(&out, c, menu, false);
  PutRef(&out, c, windowClass, true);
  PutText(&out, caption);
  if (style & 0x40) {
    Put16(&out, points);
    Put16(&out, weight);
    out.push_back(static_cast<uint8_t>(italic));
    out.push_back(static_cast<uint8_t>(charset));
    PutText(&out, face);
  }
  for (const std::vector<uint8_t>& item : items) {
    Align4(&out);
    out.insert(out.end(), item.begin(), item.end());
  }
  return out;
}

// ---- Output ----

std::string WideArray(const std::u16string& text) {
  std::ostringstream s;
  s << "{";
  for (char16_t ch : text) s << "0x" << std::hex << static_cast<unsigned>(ch) << std::dec << ", ";
  s << "0}";
  return s.str();
}

std::string KeyText(const std::u16string& name, uint16_t id) {
  std::string key = name.empty() ? "#" + std::to_string(id) : std::string();
  for (char16_t ch : name) key += ch < 0x80 ? std::string(1, static_cast<char>(ch)) : "\\u" + std::to_string(ch);
  return key;
}

// It generates a C++ source. Every entry i gets kData<i>, and kType<i> and kName<i> when it has
// those names. Then row i of kResources points at them, and the extern "C" table gets the entry
// count. Zero-length arrays are not allowed in C++, so empty data gets a lone 0 byte while its
// size stays 0. An empty list likewise gets one null row while the count stays 0.
void Write(const std::string& output, const std::string& symbol, const std::string& listPath,
           const std::vector<Entry>& entries) {
  std::ostringstream s;
  s << "// Resources compiled by tv_rescomp from " << listPath << ".\n";
  s << "#include \"standin/resource.h\"\n\nnamespace {\n\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.typeName.empty()) s << "const char16_t kType" << i << "[] = " << WideArray(e.typeName) << ";\n";
    if (!e.name.empty()) s << "const char16_t kName" << i << "[] = " << WideArray(e.name) << ";\n";
    s << "alignas(8) const unsigned char kData" << i << "[] = {";
    for (size_t k = 0; k < e.data.size(); ++k) {
      // The bytes are written 24 to a line.
      if (k % 24 == 0) s << "\n   ";
      s << " " << static_cast<unsigned>(e.data[k]) << ",";
    }
    if (e.data.empty()) s << "0";
    s << "};\n";
  }
  s << "\nconst standin::Resource kResources[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    s << "    {" << (e.typeName.empty() ? std::string("nullptr") : "kType" + std::to_string(i)) << ", " << e.typeId
      << ", " << (e.name.empty() ? std::string("nullptr") : "kName" + std::to_string(i)) << ", " << e.id << ", 0, kData"
      << i << ", " << e.data.size() << "},\n";
  }
  if (entries.empty()) s << "    {nullptr, 0, nullptr, 0, 0, nullptr, 0},\n";
  s << "};\n\n}  // namespace\n\n";
  s << "extern \"C\" const standin::ResourceTable " << symbol << " = {kResources, " << entries.size() << "};\n";
  std::string text = s.str();
  // Leave an unchanged output alone, so that nothing that depends on it is built again.
  std::ifstream old(output, std::ios::binary);
  if (old && std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()) == text) return;
  // Any failure of the stream is reported only after the text has been written.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail(output, "cannot be written");
}

}  // namespace

// It reads the list line by line and builds the entries in list order. String tables are gathered
// across all STRINGS lines and added after all other entries. Duplicates are checked last, and
// only then is the output written, so a failing run leaves the old output file as it was. A wrong
// argument count exits with status 2, and every other error exits with 1 through Fail.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tv_rescomp LIST OUTPUT SYMBOL\n");
    return 2;
  }
  std::string listPath = argv[1];
  std::ifstream list(listPath);
  if (!list) Fail(listPath, "cannot be read");
  std::vector<Entry> entries;
  std::map<uint32_t, std::u16string> strings;
  uint16_t nextIcon = 1;
  uint16_t nextCursor = 1;
  std::string line;
  int lineNumber = 0;
  while (std::getline(list, line)) {
    ++lineNumber;
    // A blank line is skipped. Every other line needs two tabs, and FILE is everything after the
    // second tab.
    if (line.empty()) continue;
    std::string where = listPath + ":" + std::to_string(lineNumber);
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) Fail(where, "KIND<TAB>ID<TAB>FILE expected");
    std::string kind = line.substr(0, t1);
    std::string id = line.substr(t1 + 1, t2 - t1 - 1);
    std::string file = line.substr(t2 + 1);
    // The id column of a STRINGS line is not read.
    if (kind == "STRINGS") {
      AddStrings(file, &strings);
      continue;
    }
    Entry e;
    // Icons and cursors use this parsed id as the name of their group.
    ParseId(where, id, &e.name, &e.id);
    if (kind == "ICON" || kind == "CURSOR") {
      bool cursor = kind == "CURSOR";
      AddIconOrCursor(file, cursor, e.name, e.id, cursor ? &nextCursor : &nextIcon, &entries);
      continue;
    }
    if (kind == "BITMAP") {
      e.typeId = 2;
      e.data = BitmapResource(file);
    } else if (kind == "DIALOG") {
      e.typeId = 5;
      e.data = CompileDialog(file);
    } else if (kind == "RCDATA" || kind == "MANIFEST" || kind == "HTML") {
      e.typeId = kind == "RCDATA" ? 10 : kind == "MANIFEST" ? 24 : 23;
      e.data = ReadFile(file);
    } else {
      // Any other kind names the type itself, as a name such as "PNG" or as a number such as
      // "#300". The PNG type also has its 8-byte signature checked.
      ParseId(where, kind, &e.typeName, &e.typeId);
      e.data = ReadFile(file);
      if (kind == "PNG" && (e.data.size() < 8 || std::memcmp(e.data.data(), "\x89PNG\r\n\x1a\n", 8) != 0)) {
        Fail(file, "not a PNG file");
      }
    }
    entries.push_back(std::move(e));
  }
  AddStringBlocks(strings, &entries);
  // One resource per type and name.
  std::map<std::string, bool> seen;
  for (const Entry& e : entries) {
    std::string key = KeyText(e.typeName, e.typeId) + "/" + KeyText(e.name, e.id);
    if (!seen.emplace(key, true).second) Fail(listPath, "resource given twice: " + key);
  }
  Write(argv[2], argv[3], listPath, entries);
  return 0;
}
