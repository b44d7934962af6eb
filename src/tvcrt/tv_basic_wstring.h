// The libraries' UTF-16 string: the same shared, copy-on-write record as the 8-bit string with 16-bit units,
// the view CTV_WideStringC and the allocator-owned CTV_WideStringL.
//
// As with the 8-bit string, the reference count is not atomic, and nothing raises: an allocation that fails
// leaves a string empty (a construction or assignment) or unchanged (an edit).
#ifndef TVCRT_TV_BASIC_WSTRING_H
#define TVCRT_TV_BASIC_WSTRING_H

#include <cstdarg>
#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_memmgr.h"

class CTV_WideString;

// A view of UTF-16 text: a pointer and a length in units. It owns nothing; the text need not be terminated.
class CTV_WideStringC {
 public:
  CTV_WideStringC() : m_Ptr(nullptr), m_Length(0) {}
  // Length by wcslen; 0 for a null text.
  CTV_WideStringC(const char16_t* str);
  // A length of -1 runs to the terminating NUL; any other negative length gives an empty view.
  CTV_WideStringC(const char16_t* str, int32_t len);
  // The string's units and length; for an empty string a static empty text (never null) and 0.
  CTV_WideStringC(const CTV_WideString& str);

  bool operator==(const CTV_WideStringC& other) const;
  bool operator!=(const CTV_WideStringC& other) const { return !(*this == other); }

  const char16_t* GetPtr() const { return m_Ptr; }
  int32_t GetLength() const { return m_Length; }
  bool IsEmpty() const { return m_Length == 0; }

 private:
  const char16_t* m_Ptr;
  int32_t m_Length;
};

// The reference-counted, copy-on-write UTF-16 string. A null record is the empty string; a record holding 0
// units counts as empty too.
class CTV_WideString {
 public:
  CTV_WideString() : m_pData(nullptr) {}
  // A negative length means wcslen (0 for a null text); length 0 gives the empty string.
  CTV_WideString(const char16_t* str, int32_t len = -1);
  CTV_WideString(const CTV_WideStringC& str);
  // The concatenation of two views in one new record.
  CTV_WideString(const CTV_WideStringC& str1, const CTV_WideStringC& str2);
  // Shares the other's record.
  CTV_WideString(const CTV_WideString& other);
  CTV_WideString(CTV_WideString&& other) noexcept : m_pData(other.m_pData) { other.m_pData = nullptr; }
  ~CTV_WideString();

  const CTV_WideString& operator=(const char16_t* str);
  const CTV_WideString& operator=(const CTV_WideString& other);
  CTV_WideString& operator=(CTV_WideString&& other) noexcept;

  // Appending, with the exact growth of the 8-bit string; a failed growth keeps the old contents.
  const CTV_WideString& operator+=(char16_t ch);
  const CTV_WideString& operator+=(const char16_t* str);
  const CTV_WideString& operator+=(const CTV_WideString& str);

  int32_t GetLength() const { return m_pData ? m_pData->m_nDataLength : 0; }
  bool IsEmpty() const { return GetLength() == 0; }
  void Empty();

  // The units, NUL-terminated; an empty text for an empty string. Valid until the string changes.
  const char16_t* GetPtr() const;
  // The unit at index; 0 for an empty string. The index is not tested.
  char16_t GetAt(int32_t index) const { return m_pData ? m_pData->GetUnits()[index] : 0; }

  // An empty string equals a view of length 0; otherwise equal lengths and units.
  bool Equal(const CTV_WideStringC& str) const;

  // 0 against a null or empty text when empty (-1 against any other); else units as unsigned values up to the
  // first difference or the text's NUL: -1, 0 or 1.
  int32_t Compare(const char16_t* str) const;
  // Empty against non-empty is -1 and the reverse 1; else units as unsigned values over the shorter length,
  // then the shorter string is smaller.
  int32_t Compare(const CTV_WideString& str) const;
  // Case-blind for 'A'...'Z' only; an empty string is -1 against a non-empty text and 0 otherwise.
  int32_t CompareNoCase(const char16_t* str) const;

  // Searches give unit indexes, -1 when not found. The start must not be negative.
  // The text from start up to an embedded NUL; an empty text finds start itself, a null text nothing.
  int32_t Find(const char16_t* sub, int32_t start = 0) const;
  // The unit from start, stopping at an embedded NUL.
  int32_t Find(char16_t ch, int32_t start = 0) const;

  // Substrings: counts are clamped to the string; a result equal to the whole string shares its record.
  CTV_WideString Left(int32_t count) const;
  CTV_WideString Right(int32_t count) const;
  CTV_WideString Mid(int32_t first) const;
  CTV_WideString Mid(int32_t first, int32_t count) const;

  // Edits make the record private first. An index out of range is refused.
  void SetAt(int32_t index, char16_t ch);
  // Deletes count units from index (a negative index counts as 0) and returns the new length.
  int32_t Delete(int32_t index, int32_t count = 1);
  // Drops every occurrence of ch and returns how many there were.
  int32_t Remove(char16_t ch);
  // Replaces every non-overlapping occurrence of old_str (null or empty: nothing) by new_str (null: empty) and
  // returns how many there were; 0 with the contents unchanged if the result cannot be allocated.
  int32_t Replace(const char16_t* old_str, const char16_t* new_str);
  // Maps 'a'...'z' to 'A'...'Z' up to the first NUL.
  void MakeUpper();

  // The decimal value of the units (0 for an empty string).
  int32_t GetInteger() const;

  // A writable buffer of at least min_len units holding the current text; null for min_len 0 on an empty
  // string and when it cannot be allocated (the string then keeps its contents).
  char16_t* GetBuffer(int32_t min_len);
  // new_len units (-1: up to the first NUL; 0 empties). A length beyond the buffer is reported and refused.
  void ReleaseBuffer(int32_t new_len = -1);

  // Printf-style formatting with the rules of _vsnwprintf in <windows.h>: "%s" takes 16-bit text and "%S"
  // 8-bit text, "%I64d" a 64-bit integer, "%n" is refused and leaves the string empty. A width beyond 0x20000
  // makes the text "Bad width" and a precision beyond it "Bad precision". If the text cannot be allocated the
  // string keeps its old contents.
  void Format(const char16_t* format, ...);
  void FormatV(const char16_t* format, va_list args);

  // The units up to their terminating NUL; empty for a null pointer or a length of 0.
  static CTV_WideString FromUTF16LE(const char16_t* str, int32_t len);

  // Conversions (tv_basic_utf, tv_codepage). UTF-8 bytes (a negative length runs to the NUL; null: empty).
  static CTV_WideString FromUTF8(const char* str, int32_t len = -1);
  // The units as UTF-8.
  CTV_ByteString UTF8Encode() const;
  // Becomes the bytes read in the map's code page (null: the system code page, code page 0).
  void ConvertFrom(const CTV_ByteString& str, const CTV_CharMap* pCharMap = nullptr);
  // The bytes (a negative length runs to the NUL) read in the system code page.
  static CTV_WideString FromLocal(const char* str, int32_t len = -1);

 protected:
  bool CopyBeforeWrite();
  void AllocBeforeWrite(int32_t n);
  void AssignCopy(int32_t len, const char16_t* str);
  void ConcatCopy(int32_t len1, const char16_t* str1, int32_t len2, const char16_t* str2);
  void ConcatInPlace(int32_t len, const char16_t* str);
  void AllocCopy(CTV_WideString& dest, int32_t count, int32_t start, int32_t extra) const;

  CTV_StringData* m_pData;
};

CTV_WideString operator+(const CTV_WideString& str1, const CTV_WideString& str2);
CTV_WideString operator+(const CTV_WideString& str1, const char16_t* str2);
CTV_WideString operator+(const char16_t* str1, const CTV_WideString& str2);
CTV_WideString operator+(const CTV_WideString& str1, char16_t ch);

bool operator==(const CTV_WideString& str1, const char16_t* str2);
bool operator!=(const CTV_WideString& str1, const char16_t* str2);
bool operator==(const CTV_WideString& str1, const CTV_WideString& str2);
bool operator!=(const CTV_WideString& str1, const CTV_WideString& str2);

// A UTF-16 string owned through an optional allocator (null: the default memory manager), with no sharing. Its
// owner frees it with Empty through the same allocator; the destructor frees nothing.
struct CTV_WideStringL {
  char16_t* m_Ptr = nullptr;  // followed by a NUL unit
  int32_t m_Length = 0;

  // Empties itself, then copies a view with a non-null pointer and a length above 0; stays empty on failure.
  void Set(const CTV_WideStringC& src, ITV_Allocator* allocator);
  void Empty(ITV_Allocator* allocator);
  // Drops trailing units that occur in targets.
  void TrimRight(const char16_t* targets);
  operator CTV_WideStringC() const { return CTV_WideStringC(m_Ptr, m_Length); }
};

#endif  // TVCRT_TV_BASIC_WSTRING_H
