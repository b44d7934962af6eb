// CString: UTF-16 text as a value.
#include "afx/afx_string.h"

#include <algorithm>
#include <vector>

#include "afx/afx_app.h"
#include "text_utf.h"

namespace {

size_t Length(LPCWSTR text) { return standin_internal::WideLength(text); }

// Only ASCII letters change case; every other code unit is returned as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
// Counts the space and the control units from tab (9) to carriage return (13) as white space.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Compares code unit values until the first difference or a shared zero, so text after an embedded
// zero is never read. With fold, "ABC" against "abd" reaches 'c' < 'd' and gives -1.
int CompareUnits(const char16_t* a, const char16_t* b, bool fold) {
  for (;; ++a, ++b) {
    char16_t x = fold ? Lower(*a) : *a;
    char16_t y = fold ? Lower(*b) : *b;
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// A count from the caller cut to what the text has: negative counts are 0.
size_t Clamp(int value, size_t most) { return value <= 0 ? 0 : std::min(static_cast<size_t>(value), most); }

}  // namespace

// A null pointer yields an empty string.
CString::CString(LPCWSTR text) {
  if (text != nullptr) str_.assign(text, Length(text));
}

// Copies exactly length units, zeros included; a null pointer or a length of 0 or less gives an
// empty string.
CString::CString(LPCWSTR text, int length) {
  if (text != nullptr && length > 0) str_.assign(text, static_cast<size_t>(length));
}

// A repeat count of 0 or less gives an empty string.
CString::CString(WCHAR ch, int repeat) {
  if (repeat > 0) str_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCWSTR text) {
  SetString(text);
  return *this;
}

CString& CString::operator=(WCHAR ch) {
  str_.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const CString& other) {
  str_ += other.str_;
  return *this;
}

CString& CString::operator+=(LPCWSTR text) {
  Append(text);
  return *this;
}

CString& CString::operator+=(WCHAR ch) {
  str_.push_back(ch);
  return *this;
}

// An index outside the string answers 0 rather than failing.
WCHAR CString::GetAt(int index) const {
  return index >= 0 && static_cast<size_t>(index) < str_.size() ? str_[static_cast<size_t>(index)] : 0;
}

// An index outside the string is ignored.
void CString::SetAt(int index, WCHAR ch) {
  if (index >= 0 && static_cast<size_t>(index) < str_.size()) str_[static_cast<size_t>(index)] = ch;
}

void CString::SetString(LPCWSTR text) {
  // The text may lie inside this string's own buffer.
  std::u16string copy = text != nullptr ? std::u16string(text, Length(text)) : std::u16string();
  str_.swap(copy);
}

void CString::SetString(LPCWSTR text, int length) {
  std::u16string copy = text != nullptr && length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
  str_.swap(copy);
}

// The temporary is built before the append, so text that points into this string is read before
// str_ can reallocate.
void CString::Append(LPCWSTR text) {
  if (text != nullptr) str_ += std::u16string(text, Length(text));
}

void CString::Append(LPCWSTR text, int length) {
  if (text != nullptr && length > 0) str_ += std::u16string(text, static_cast<size_t>(length));
}

void CString::AppendChar(WCHAR ch) { str_.push_back(ch); }

// The pointer is valid only until the string next changes; the length stays the same until
// ReleaseBuffer.
LPWSTR CString::GetBuffer() { return &str_[0]; }

// Grows the string with zero units up to minLength but never shrinks it.
LPWSTR CString::GetBuffer(int minLength) {
  if (minLength > 0 && static_cast<size_t>(minLength) > str_.size()) str_.resize(static_cast<size_t>(minLength));
  return &str_[0];
}

// Sets the exact size, padding with zero units or cutting.
LPWSTR CString::GetBufferSetLength(int length) {
  str_.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return &str_[0];
}

// A negative length cuts at the first zero unit: a 10-unit buffer holding "abc" then zeros becomes
// 3 long. A length above the current size cannot grow the string.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    size_t n = 0;
    while (n < str_.size() && str_[n] != 0) ++n;
    str_.resize(n);
  } else {
    str_.resize(std::min(static_cast<size_t>(newLength), str_.size()));
  }
}

// A null pointer compares as the empty string.
int CString::Compare(LPCWSTR text) const { return CompareUnits(str_.c_str(), text != nullptr ? text : u"", false); }

int CString::CompareNoCase(LPCWSTR text) const {
  return CompareUnits(str_.c_str(), text != nullptr ? text : u"", true);
}

// A start equal to the length is accepted and simply finds nothing.
int CString::Find(WCHAR ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) > str_.size()) return -1;
  size_t at = str_.find(ch, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

// An empty search text is found at start itself: Find(u"", 2) on "abc" gives 2.
int CString::Find(LPCWSTR text, int start) const {
  if (text == nullptr || start < 0 || static_cast<size_t>(start) > str_.size()) return -1;
  size_t at = str_.find(text, static_cast<size_t>(start), Length(text));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
  size_t at = str_.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

// An empty set of characters finds nothing and gives -1.
int CString::FindOneOf(LPCWSTR chars) const {
  if (chars == nullptr) return -1;
  size_t at = str_.find_first_of(chars, 0, Length(chars));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

// A negative count gives an empty string; a count beyond the length gives the whole string.
CString CString::Left(int count) const {
  CString r;
  r.str_ = str_.substr(0, Clamp(count, str_.size()));
  return r;
}

// GetLength is never less than what remains after first, so this takes the rest of the string.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Both values are clamped: "abcdef".Mid(2, 10) gives "cdef", and Mid(-1, 2) gives "ab".
CString CString::Mid(int first, int count) const {
  size_t from = Clamp(first, str_.size());
  CString r;
  r.str_ = str_.substr(from, Clamp(count, str_.size() - from));
  return r;
}

// "abcdef".Right(2) starts at 6 - 2 = 4 and gives "ef".
CString CString::Right(int count) const {
  size_t n = Clamp(count, str_.size());
  CString r;
  r.str_ = str_.substr(str_.size() - n);
  return r;
}

CString& CString::MakeUpper() {
  for (char16_t& c : str_) c = Upper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char16_t& c : str_) c = Lower(c);
  return *this;
}

CString& CString::Trim() {
  TrimRight();
  return TrimLeft();
}

CString& CString::TrimLeft() {
  size_t n = 0;
  while (n < str_.size() && IsSpace(str_[n])) ++n;
  str_.erase(0, n);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = str_.size();
  while (n > 0 && IsSpace(str_[n - 1])) --n;
  str_.resize(n);
  return *this;
}

// Every match is counted, even when oldChar equals newChar.
int CString::Replace(WCHAR oldChar, WCHAR newChar) {
  int count = 0;
  for (char16_t& c : str_) {
    if (c == oldChar) {
      c = newChar;
      ++count;
    }
  }
  return count;
}

// Matches are replaced left to right without overlap: "aaa" with "aa" to "b" gives "ba" and a
// count of 1. An empty old text changes nothing, and a null new text removes the matches.
int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
  size_t oldLength = Length(oldText);
  if (oldLength == 0) return 0;
  std::u16string replacement = newText != nullptr ? std::u16string(newText, Length(newText)) : std::u16string();
  std::u16string needle(oldText, oldLength);
  std::u16string out;
  int count = 0;
  size_t from = 0;
  for (size_t at; (at = str_.find(needle, from)) != std::u16string::npos; from = at + oldLength) {
    out.append(str_, from, at - from);
    out += replacement;
    ++count;
  }
  out.append(str_, from, std::u16string::npos);
  str_.swap(out);
  return count;
}

// An index past the end appends; a negative index inserts at the front. Returns the new length.
int CString::Insert(int index, LPCWSTR text) {
  size_t at = Clamp(index, str_.size());
  if (text != nullptr) str_.insert(at, std::u16string(text, Length(text)));
  return GetLength();
}

int CString::Insert(int index, WCHAR ch) {
  str_.insert(Clamp(index, str_.size()), 1, ch);
  return GetLength();
}

// "abcdef".Delete(4, 10) removes "ef" and returns 4.
int CString::Delete(int index, int count) {
  size_t at = Clamp(index, str_.size());
  str_.erase(at, Clamp(count, str_.size() - at));
  return GetLength();
}

// Returns how many units were removed.
int CString::Remove(WCHAR ch) {
  size_t before = str_.size();
  str_.erase(std::remove(str_.begin(), str_.end(), ch), str_.end());
  return static_cast<int>(before - str_.size());
}

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// The size is measured on a copy of args because a va_list can be consumed only once; _vsnwprintf
// with no buffer answers the length needed. The string is cleared first, so a bad format or empty
// output leaves it empty, and the buffer has one more unit for the terminator.
void CString::FormatV(LPCWSTR format, va_list args) {
  str_.clear();
  if (format == nullptr) return;
  va_list measure;
  va_copy(measure, args);
  int n = _vsnwprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return;
  std::vector<char16_t> buffer(static_cast<size_t>(n) + 1);
  int written = _vsnwprintf(buffer.data(), buffer.size(), format, args);
  if (written >= 0) str_.assign(buffer.data(), static_cast<size_t>(written));
}

// Formatting into a separate string and then appending keeps this string's own text intact, so
// arguments may point into it.
void CString::AppendFormat(LPCWSTR format, ...) {
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  str_ += more.str_;
}

BOOL CString::LoadString(UINT id) { return LoadString(AfxGetResourceHandle(), id); }

// A missing or empty string leaves this string empty and returns FALSE; the table's text is copied
// by the length n, not up to a terminator.
BOOL CString::LoadString(HINSTANCE instance, UINT id) {
  str_.clear();
  // With no buffer size the string table answers the address of the string itself.
  const char16_t* text = nullptr;
  int n = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || text == nullptr) return FALSE;
  str_.assign(text, static_cast<size_t>(n));
  return TRUE;
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, LPCWSTR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(LPCWSTR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, WCHAR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(WCHAR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

// Compare reads b only up to its first zero unit, so the length test is what separates strings
// that match up to an embedded zero.
bool operator==(const CString& a, const CString& b) {
  return a.GetLength() == b.GetLength() && a.Compare(b.GetString()) == 0;
}
// A null pointer is equal to an empty string.
bool operator==(const CString& a, LPCWSTR b) { return a.Compare(b) == 0; }
bool operator==(LPCWSTR a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
bool operator!=(LPCWSTR a, const CString& b) { return !(a == b); }
// Ordering is by code unit value and is case-sensitive, so "Z" sorts before "a".
bool operator<(const CString& a, const CString& b) { return a.Compare(b.GetString()) < 0; }
bool operator>(const CString& a, const CString& b) { return a.Compare(b.GetString()) > 0; }
bool operator<=(const CString& a, const CString& b) { return a.Compare(b.GetString()) <= 0; }
bool operator>=(const CString& a, const CString& b) { return a.Compare(b.GetString()) >= 0; }
