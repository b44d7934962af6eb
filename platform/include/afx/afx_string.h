// CString: the framework's string of UTF-16 text. A value type: copies are independent, the text always ends
// with a NUL unit, and a length counts UTF-16 units. Indexes outside the text are answered safely (an empty
// result or no change) rather than trusted.
#ifndef TV_AFX_STRING_H
#define TV_AFX_STRING_H

#include <windows.h>

#include <cstdarg>
#include <string>

class CString {
 public:
  CString() = default;
  CString(const CString& other) = default;
  CString(CString&& other) noexcept = default;
  CString(LPCWSTR text);  // NOLINT: converts as the framework's does
  CString(LPCWSTR text, int length);
  CString(WCHAR ch, int repeat = 1);
  ~CString() = default;

  CString& operator=(const CString& other) = default;
  CString& operator=(CString&& other) noexcept = default;
  CString& operator=(LPCWSTR text);
  CString& operator=(WCHAR ch);

  CString& operator+=(const CString& other);
  CString& operator+=(LPCWSTR text);
  CString& operator+=(WCHAR ch);

  int GetLength() const { return static_cast<int>(str_.size()); }
  BOOL IsEmpty() const { return str_.empty(); }
  void Empty() { str_.clear(); }
  LPCWSTR GetString() const { return str_.c_str(); }
  operator LPCWSTR() const { return str_.c_str(); }  // NOLINT: the framework's implicit conversion

  // The unit at an index; 0 for an index outside the text.
  WCHAR GetAt(int index) const;
  WCHAR operator[](int index) const { return GetAt(index); }
  // Replaces the unit at an index inside the text; an index outside changes nothing.
  void SetAt(int index, WCHAR ch);

  void SetString(LPCWSTR text);
  void SetString(LPCWSTR text, int length);
  void Append(LPCWSTR text);
  void Append(LPCWSTR text, int length);
  void AppendChar(WCHAR ch);

  // A writable buffer of at least minLength units (and the current text) plus a NUL; ReleaseBuffer ends the
  // writing: with -1 the text runs to the first NUL, otherwise it is cut to (at most) the given length.
  LPWSTR GetBuffer();
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // Comparison of UTF-16 units as unsigned numbers: below 0, 0 or above 0; CompareNoCase folds 'A'-'Z' only.
  int Compare(LPCWSTR text) const;
  int CompareNoCase(LPCWSTR text) const;

  // Searches answer the index of the first match at or after start, or -1.
  int Find(WCHAR ch, int start = 0) const;
  int Find(LPCWSTR text, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  int FindOneOf(LPCWSTR chars) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // Case changes touch 'A'-'Z' and 'a'-'z' only.
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();

  // Edits answer the number of replacements, the new length or the units removed.
  int Replace(WCHAR oldChar, WCHAR newChar);
  int Replace(LPCWSTR oldText, LPCWSTR newText);
  int Insert(int index, LPCWSTR text);
  int Insert(int index, WCHAR ch);
  int Delete(int index, int count = 1);
  int Remove(WCHAR ch);

  // printf-style formatting of the C runtime's wide formatter (%s is UTF-16 text; a CString argument goes as
  // GetString()). A format the formatter refuses leaves the string empty.
  void Format(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);

  // The string resource of that number from the framework's resource module (or the module given); FALSE, with
  // the string left empty, when there is none.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id);

 private:
  std::u16string str_;
};

typedef CString CStringW;

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCWSTR b);
CString operator+(LPCWSTR a, const CString& b);
CString operator+(const CString& a, WCHAR b);
CString operator+(WCHAR a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCWSTR b);
bool operator==(LPCWSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCWSTR b);
bool operator!=(LPCWSTR a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator>=(const CString& a, const CString& b);

#endif  // TV_AFX_STRING_H
