// The libraries' 8-bit string: one pointer to reference-counted, copy-on-write string data, with the non-owning
// view CTV_ByteStringC that every operation accepts and the allocator-owned CTV_ByteStringL. Also the number
// formatters TV_itoa and TV_ftoa, the byte-sequence search TV_strstr and decimal parsing.
//
// Shared string data changes its reference count without atomic operations: strings that share data belong to
// one thread at a time. Nothing here raises: an allocation that fails leaves a string empty (a construction or
// assignment) or unchanged (an edit), and the operations report it through their results.
#ifndef TVCRT_TV_BASIC_BSTRING_H
#define TVCRT_TV_BASIC_BSTRING_H

#include <cstdarg>
#include <cstdint>

#include "tvcrt/tv_memmgr.h"

// The record that strings share: three counts followed by the characters (8-bit for byte strings, 16-bit for
// wide ones) and a NUL after the data. Capacity is exactly what was asked for; it is never rounded up.
struct CTV_StringData {
  int32_t m_nRefs;         // 1 on creation; one more for each string that shares the record
  int32_t m_nDataLength;   // characters in use
  int32_t m_nAllocLength;  // characters that fit, not counting the terminator

  // A record of n 8-bit characters (one block of n + 13 bytes), both lengths n, a NUL after the n-th character;
  // the characters themselves are not cleared. Null for n <= 0 and on allocation failure.
  static CTV_StringData* Create(int32_t n);
  // The same with 16-bit characters (one block of 2n + 14 bytes).
  static CTV_StringData* CreateWide(int32_t n);

  // Drops one reference and frees the block when none is left.
  void Release();

  char* GetChars() { return reinterpret_cast<char*>(this + 1); }
  const char* GetChars() const { return reinterpret_cast<const char*>(this + 1); }
  char16_t* GetUnits() { return reinterpret_cast<char16_t*>(this + 1); }
  const char16_t* GetUnits() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(CTV_StringData) == 12, "the characters follow the three counts directly");

class CTV_ByteString;
class CTV_CharMap;
class CTV_WideString;

// A view of 8-bit text: a pointer (may be null) and a length. It owns nothing and is valid only while the text
// it points at lives; the text need not be NUL-terminated.
class CTV_ByteStringC {
 public:
  CTV_ByteStringC() : m_Ptr(nullptr), m_Length(0) {}
  // Length by strlen; 0 for a null text.
  CTV_ByteStringC(const char* str);
  // A length of -1 runs to the terminating NUL; any other negative length gives an empty view.
  CTV_ByteStringC(const char* str, int32_t len);
  CTV_ByteStringC(const uint8_t* str, int32_t len) : CTV_ByteStringC(reinterpret_cast<const char*>(str), len) {}
  // The string's characters and length; null and 0 for an empty string.
  CTV_ByteStringC(const CTV_ByteString& str);

  // Equal lengths and equal bytes.
  bool operator==(const CTV_ByteStringC& other) const;
  bool operator!=(const CTV_ByteStringC& other) const { return !(*this == other); }

  const char* GetCStr() const { return m_Ptr; }
  const uint8_t* GetPtr() const { return reinterpret_cast<const uint8_t*>(m_Ptr); }
  int32_t GetLength() const { return m_Length; }
  bool IsEmpty() const { return m_Length == 0; }

 private:
  const char* m_Ptr;
  int32_t m_Length;
};

// The reference-counted, copy-on-write 8-bit string. A null record is the empty string; a record holding 0
// characters counts as empty too.
class CTV_ByteString {
 public:
  CTV_ByteString() : m_pData(nullptr) {}
  // A negative length means strlen (0 for a null text); length 0 gives the empty string.
  CTV_ByteString(const char* str, int32_t len = -1);
  // A length below 1 gives the empty string.
  CTV_ByteString(const uint8_t* str, int32_t len);
  CTV_ByteString(const CTV_ByteStringC& str);
  // The concatenation of two views in one new record.
  CTV_ByteString(const CTV_ByteStringC& str1, const CTV_ByteStringC& str2);
  // Shares the other's record.
  CTV_ByteString(const CTV_ByteString& other);
  CTV_ByteString(CTV_ByteString&& other) noexcept : m_pData(other.m_pData) { other.m_pData = nullptr; }
  ~CTV_ByteString();

  const CTV_ByteString& operator=(const char* str);
  const CTV_ByteString& operator=(const CTV_ByteStringC& str);
  const CTV_ByteString& operator=(const CTV_ByteString& other);
  CTV_ByteString& operator=(CTV_ByteString&& other) noexcept;

  // Replaces the contents with a copy of len bytes (empty for len <= 0).
  void Load(const uint8_t* bytes, int32_t len);

  // Appending; nothing happens for an empty operand. Growth is exact: the capacity after an append is the new
  // length. If the growth cannot be allocated the string keeps its old contents.
  const CTV_ByteString& operator+=(const char* str);
  const CTV_ByteString& operator+=(char ch);
  const CTV_ByteString& operator+=(const CTV_ByteString& str);
  const CTV_ByteString& operator+=(const CTV_ByteStringC& str);

  int32_t GetLength() const { return m_pData ? m_pData->m_nDataLength : 0; }
  bool IsEmpty() const { return GetLength() == 0; }
  void Empty();

  // The characters, NUL-terminated; "" for an empty string. Valid until the string changes.
  const char* GetCStr() const { return m_pData ? m_pData->GetChars() : ""; }
  const uint8_t* GetPtr() const { return reinterpret_cast<const uint8_t*>(GetCStr()); }

  // The character at index as a signed 8-bit value widened to int32; 0 for an empty string. The index is not
  // tested: callers keep it within 0 ... length - 1.
  int32_t GetAt(int32_t index) const { return m_pData ? m_pData->GetChars()[index] : 0; }

  bool Equal(const CTV_ByteStringC& str) const;
  bool operator==(const char* str) const;
  bool operator!=(const char* str) const { return !(*this == str); }
  bool operator==(const CTV_ByteString& other) const;
  bool operator!=(const CTV_ByteString& other) const { return !(*this == other); }
  // Equal with only 'A'...'Z' taken as 'a'...'z'.
  bool EqualNoCase(const CTV_ByteStringC& str) const;
  // -1, 0 or 1: bytes as unsigned values over the shorter length, then the shorter string is smaller.
  int32_t Compare(const CTV_ByteStringC& str) const;

  // Searches give character indexes, -1 when not found. The start must not be negative.
  // The character from start, stopping at an embedded NUL.
  int32_t Find(char ch, int32_t start = 0) const;
  // The text from start; an empty text is never found.
  int32_t Find(const CTV_ByteStringC& sub, int32_t start = 0) const;
  // The last occurrence of the character.
  int32_t ReverseFind(char ch) const;

  // Substrings: counts are clamped to the string; a result equal to the whole string shares its record.
  CTV_ByteString Left(int32_t count) const;
  CTV_ByteString Right(int32_t count) const;
  CTV_ByteString Mid(int32_t first) const;
  CTV_ByteString Mid(int32_t first, int32_t count) const;

  // Edits make the record private first. An index out of range is reported and nothing is written.
  void SetAt(int32_t index, char ch);
  // Inserts ch at index (clamped to 0 ... length) and returns the new length; 0 if the growth cannot be
  // allocated, with the contents unchanged.
  int32_t Insert(int32_t index, char ch);
  // Deletes count characters from index (a negative index counts as 0) and returns the new length.
  int32_t Delete(int32_t index, int32_t count = 1);
  // Drops every occurrence of ch and returns how many there were.
  int32_t Remove(char ch);
  // Replaces every non-overlapping occurrence of old_str by new_str and returns how many there were; 0 with the
  // contents unchanged if the result cannot be allocated.
  int32_t Replace(const CTV_ByteStringC& old_str, const CTV_ByteStringC& new_str);
  // Maps 'A'...'Z' to 'a'...'z' up to the first NUL.
  void MakeLower();

  // A writable buffer of at least min_len characters holding the current text. Null for min_len 0 on an empty
  // string, and when the buffer cannot be allocated (the string then keeps its contents).
  char* GetBuffer(int32_t min_len);
  // Ends writing into the buffer: new_len characters (-1: up to the first NUL; 0 empties the string). A length
  // beyond the buffer is reported and refused.
  void ReleaseBuffer(int32_t new_len = -1);

  // Printf-style formatting into the string (the rules of _vsnprintf in <windows.h>: "%S" and "%ls" take 16-bit
  // text, "%I64d" a 64-bit integer, "%n" is refused and leaves the string empty). A width beyond 0x20000 makes
  // the text "Bad width" and a precision beyond it "Bad precision". If the text cannot be allocated the string
  // keeps its old contents.
  void Format(const char* format, ...);
  void FormatV(const char* format, va_list args);

  // TV_itoa of value with flags (bit 0 signed, bit 1 hexadecimal, bit 2 capital hexadecimal digits).
  static CTV_ByteString FormatInteger(int32_t value, uint32_t flags = 0);

  // Conversions (tv_basic_utf, tv_codepage). The bytes read as UTF-8.
  CTV_WideString UTF8Decode() const;
  // Becomes the wide text in the map's code page (null: the system code page, code page 0).
  void ConvertFrom(const CTV_WideString& str, const CTV_CharMap* pCharMap = nullptr);
  // The wide text (a negative length runs to the NUL) in the system code page.
  static CTV_ByteString FromUnicode(const char16_t* str, int32_t len = -1);
  static CTV_ByteString FromUnicode(const CTV_WideString& str);

 protected:
  // Makes the record private; false (the record still shared and unchanged) if the copy cannot be allocated.
  bool CopyBeforeWrite();
  // Makes sure of a private record with room for n characters, dropping the contents when a new one is needed.
  void AllocBeforeWrite(int32_t n);
  void AssignCopy(int32_t len, const char* str);
  void ConcatCopy(int32_t len1, const char* str1, int32_t len2, const char* str2);
  void ConcatInPlace(int32_t len, const char* str);
  void AllocCopy(CTV_ByteString& dest, int32_t count, int32_t start, int32_t extra) const;

  CTV_StringData* m_pData;
};

// A new string holding both.
CTV_ByteString operator+(const CTV_ByteString& str1, const CTV_ByteString& str2);

// An 8-bit string owned through an optional allocator (null: the default memory manager), with no sharing. Its
// owner frees it with Empty through the same allocator; the destructor frees nothing.
struct CTV_ByteStringL {
  char* m_Ptr = nullptr;  // followed by a NUL
  int32_t m_Length = 0;

  // Empties itself, then copies a view with a non-null pointer and a length above 0; stays empty on failure.
  void Set(const CTV_ByteStringC& src, ITV_Allocator* allocator);
  void Empty(ITV_Allocator* allocator);
  operator CTV_ByteStringC() const { return CTV_ByteStringC(m_Ptr, m_Length); }
};

// The first occurrence of str2 within str1 (lengths in bytes), or null; null for an empty or longer str2.
const char* TV_strstr(const char* str1, int32_t len1, const char* str2, int32_t len2);

// Writes value in decimal (flags bit 0: signed) or hexadecimal (bit 1; bit 2 for capital digits) without a
// terminating NUL and returns the length, at most 11. Unsigned unless bit 0 is set.
int32_t TV_itoa(int32_t value, char* buffer, uint32_t flags);

// Writes value with at most six decimals and no trailing zeros, no exponent, and returns the length; the buffer
// needs 12 bytes. Infinities and magnitudes beyond the int32 range give the int32 limit of their sign
// ("2147483647", "-2147483647"), NaN and magnitudes below 0.0000005 give "0".
int32_t TV_ftoa(float value, char* buffer);

#endif  // TVCRT_TV_BASIC_BSTRING_H
