// The UTF-16 string, its view and allocator-owned form.
#include "tvcrt/tv_basic_wstring.h"

#include <windows.h>

#include <cstring>

#include "tvcrt/tv_atoi.h"
#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_stringops.h"

namespace {

const char kFile[] = "tv_basic_wstring";

// What an empty string hands on as text.
const char16_t kEmptyText[1] = {0};

using tv_string::ClampedLength;
using tv_string::kMaxLength;

// The range covers the allocated units plus the terminator slot. With m_nAllocLength 4, any
// address in the 10 bytes from the first unit counts as inside.
bool PointsInto(const char16_t* text, const CTV_StringData* data) {
  const uintptr_t t = reinterpret_cast<uintptr_t>(text);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data->GetUnits());
  const uintptr_t end = begin + (static_cast<uintptr_t>(data->m_nAllocLength) + 1) * sizeof(char16_t);
  return t >= begin && t < end;
}

}  // namespace

// ---- The view ----

CTV_WideStringC::CTV_WideStringC(const char16_t* str) : m_Ptr(str), m_Length(ClampedLength(str)) {}

// A null pointer or a negative length other than -1 keeps the pointer but gives length 0.
CTV_WideStringC::CTV_WideStringC(const char16_t* str, int32_t len) : m_Ptr(str), m_Length(len) {
  if (len == -1) {
    m_Length = ClampedLength(str);
  } else if (len < 0 || !str) {
    m_Length = 0;
  }
}

CTV_WideStringC::CTV_WideStringC(const CTV_WideString& str) : m_Ptr(str.GetPtr()), m_Length(str.GetLength()) {}

bool CTV_WideStringC::operator==(const CTV_WideStringC& other) const {
  // Lengths are tested first, then every unit byte by byte, including embedded NULs.
  return m_Length == other.m_Length &&
         TV_memcmp32(m_Ptr, other.m_Ptr, static_cast<uint32_t>(m_Length) * 2u) == 0;
}

// ---- Construction and assignment ----

CTV_WideString::CTV_WideString(const char16_t* str, int32_t len) : m_pData(nullptr) {
  // For length 0 or a null text nothing is allocated, and m_pData stays null.
  if (len < 0) len = ClampedLength(str);
  if (len > 0 && str) tv_string::ConcatCopy<char16_t>(m_pData, 0, nullptr, len, str);
}

CTV_WideString::CTV_WideString(const CTV_WideStringC& str) : m_pData(nullptr) {
  if (str.GetLength() > 0) tv_string::ConcatCopy<char16_t>(m_pData, 0, nullptr, str.GetLength(), str.GetPtr());
}

CTV_WideString::CTV_WideString(const CTV_WideStringC& str1, const CTV_WideStringC& str2) : m_pData(nullptr) {
  tv_string::ConcatCopy<char16_t>(m_pData, str1.GetLength(), str1.GetPtr(), str2.GetLength(), str2.GetPtr());
}

CTV_WideString::CTV_WideString(const CTV_WideString& other) : m_pData(other.m_pData) {
  if (m_pData) m_pData->m_nRefs++;
}

CTV_WideString::~CTV_WideString() { tv_string::Release<char16_t>(m_pData); }

void CTV_WideString::Empty() { tv_string::Release<char16_t>(m_pData); }

const CTV_WideString& CTV_WideString::operator=(const char16_t* str) {
  // A null or empty text releases the record instead of allocating one.
  if (!str || !*str)
    Empty();
  else
    AssignCopy(ClampedLength(str), str);
  return *this;
}

const CTV_WideString& CTV_WideString::operator=(const CTV_WideString& other) {
  // The same record, including self-assignment and two null records, needs no work. Since the
  // records differ, releasing ours first cannot free the other's.
  if (m_pData == other.m_pData) return *this;
  // An empty other may still hold a record of 0 units, which is not shared; ours is released
  // instead.
  if (other.IsEmpty()) {
    Empty();
  } else {
    tv_string::Release<char16_t>(m_pData);
    m_pData = other.m_pData;
    m_pData->m_nRefs++;
  }
  return *this;
}

CTV_WideString& CTV_WideString::operator=(CTV_WideString&& other) noexcept {
  if (this != &other) {
    // Without the self test, a self-move would release the record and then keep a pointer to it.
    tv_string::Release<char16_t>(m_pData);
    m_pData = other.m_pData;
    other.m_pData = nullptr;
  }
  return *this;
}

const char16_t* CTV_WideString::GetPtr() const { return m_pData ? m_pData->GetUnits() : kEmptyText; }

// ---- Appending and concatenation ----

const CTV_WideString& CTV_WideString::operator+=(char16_t ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

const CTV_WideString& CTV_WideString::operator+=(const char16_t* str) {
  if (str) ConcatInPlace(ClampedLength(str), str);
  return *this;
}

const CTV_WideString& CTV_WideString::operator+=(const CTV_WideString& str) {
  // The record's length is used, so units after an embedded NUL are appended too.
  if (str.m_pData) ConcatInPlace(str.m_pData->m_nDataLength, str.m_pData->GetUnits());
  return *this;
}

CTV_WideString operator+(const CTV_WideString& str1, const CTV_WideString& str2) {
  return CTV_WideString(CTV_WideStringC(str1), CTV_WideStringC(str2));
}

CTV_WideString operator+(const CTV_WideString& str1, const char16_t* str2) {
  return CTV_WideString(CTV_WideStringC(str1), CTV_WideStringC(str2));
}

CTV_WideString operator+(const char16_t* str1, const CTV_WideString& str2) {
  return CTV_WideString(CTV_WideStringC(str1), CTV_WideStringC(str2));
}

CTV_WideString operator+(const CTV_WideString& str1, char16_t ch) {
  return CTV_WideString(CTV_WideStringC(str1), CTV_WideStringC(&ch, 1));
}

// ---- Comparison ----

bool CTV_WideString::Equal(const CTV_WideStringC& str) const {
  // An empty string equals any view of length 0, whatever its pointer.
  if (IsEmpty()) return str.GetLength() == 0;
  return m_pData->m_nDataLength == str.GetLength() &&
         TV_memcmp32(m_pData->GetUnits(), str.GetPtr(), static_cast<uint32_t>(str.GetLength()) * 2u) == 0;
}

bool operator==(const CTV_WideString& str1, const char16_t* str2) { return str1.Equal(CTV_WideStringC(str2)); }

bool operator!=(const CTV_WideString& str1, const char16_t* str2) { return !str1.Equal(CTV_WideStringC(str2)); }

bool operator==(const CTV_WideString& str1, const CTV_WideString& str2) {
  return str1.Equal(CTV_WideStringC(str2));
}

bool operator!=(const CTV_WideString& str1, const CTV_WideString& str2) { return !(str1 == str2); }

int32_t CTV_WideString::Compare(const char16_t* str) const {
  // The walk stops at our first NUL or at the first difference and then compares those units. For
  // "ab" against "abc", index 2 gives 0 < 'c', so the result is -1.
  if (IsEmpty()) return (!str || !*str) ? 0 : -1;
  const char16_t* a = m_pData->GetUnits();
  const char16_t* b = str ? str : kEmptyText;
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int32_t CTV_WideString::Compare(const CTV_WideString& str) const {
  if (IsEmpty()) return str.IsEmpty() ? 0 : -1;
  if (str.IsEmpty()) return 1;
  const int32_t len1 = m_pData->m_nDataLength;
  const int32_t len2 = str.m_pData->m_nDataLength;
  const int32_t n = len1 < len2 ? len1 : len2;
  const char16_t* a = m_pData->GetUnits();
  const char16_t* b = str.m_pData->GetUnits();
  // For "abc" against "ab", the first two units match, and the longer length gives 1.
  for (int32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (len1 == len2) return 0;
  return len1 < len2 ? -1 : 1;
}

int32_t CTV_WideString::CompareNoCase(const char16_t* str) const {
  if (IsEmpty()) return (str && *str) ? -1 : 0;
  return _wcsicmp(m_pData->GetUnits(), str ? str : kEmptyText);
}

// ---- Search ----

int32_t CTV_WideString::Find(const char16_t* sub, int32_t start) const {
  // A start equal to the length is allowed here, so an empty sub finds the end. The character
  // search needs start below the length.
  if (!m_pData || !sub || start > m_pData->m_nDataLength) return -1;
  const char16_t* units = m_pData->GetUnits();
  const char16_t* found = wcsstr(units + start, sub);
  return found ? static_cast<int32_t>(found - units) : -1;
}

int32_t CTV_WideString::Find(char16_t ch, int32_t start) const {
  if (!m_pData || start >= m_pData->m_nDataLength) return -1;
  const char16_t* units = m_pData->GetUnits();
  const char16_t* found = wcschr(units + start, ch);
  return found ? static_cast<int32_t>(found - units) : -1;
}

// ---- Substrings ----

CTV_WideString CTV_WideString::Left(int32_t count) const { return Mid(0, count); }

CTV_WideString CTV_WideString::Right(int32_t count) const {
  const int32_t len = GetLength();
  if (count < 0) count = 0;
  // Length 5 with count 7 becomes Mid(0, 5), which shares the record.
  if (count > len) count = len;
  return Mid(len - count, count);
}

CTV_WideString CTV_WideString::Mid(int32_t first) const { return Mid(first, GetLength()); }

CTV_WideString CTV_WideString::Mid(int32_t first, int32_t count) const {
  CTV_WideString dest;
  // ClampRange adjusts first and count in place; a false result gives an empty string.
  if (!m_pData || !tv_string::ClampRange(m_pData->m_nDataLength, first, count)) return dest;
  // A range covering the whole string hands back this record instead of copying.
  if (first == 0 && count == m_pData->m_nDataLength) return *this;
  AllocCopy(dest, count, first, 0);
  return dest;
}

void CTV_WideString::AllocCopy(CTV_WideString& dest, int32_t count, int32_t start, int32_t extra) const {
  tv_string::AllocCopy<char16_t>(m_pData, dest.m_pData, count, start, extra);
}

// ---- Edits ----

bool CTV_WideString::CopyBeforeWrite() { return tv_string::CopyBeforeWrite<char16_t>(m_pData); }

void CTV_WideString::AllocBeforeWrite(int32_t n) { tv_string::AllocBeforeWrite<char16_t>(m_pData, n); }

void CTV_WideString::AssignCopy(int32_t len, const char16_t* str) {
  tv_string::AssignCopy<char16_t>(m_pData, len, str);
}

void CTV_WideString::ConcatCopy(int32_t len1, const char16_t* str1, int32_t len2, const char16_t* str2) {
  tv_string::ConcatCopy<char16_t>(m_pData, len1, str1, len2, str2);
}

void CTV_WideString::ConcatInPlace(int32_t len, const char16_t* str) {
  tv_string::ConcatInPlace<char16_t>(m_pData, len, str);
}

void CTV_WideString::SetAt(int32_t index, char16_t ch) {
  if (!m_pData || index < 0 || index >= m_pData->m_nDataLength) return;
  // If a private copy cannot be made, the string stays unchanged.
  if (!CopyBeforeWrite()) return;
  m_pData->GetUnits()[index] = ch;
}

int32_t CTV_WideString::Delete(int32_t index, int32_t count) {
  return tv_string::Delete<char16_t>(m_pData, index, count);
}

int32_t CTV_WideString::Remove(char16_t ch) { return tv_string::Remove<char16_t>(m_pData, ch); }

int32_t CTV_WideString::Replace(const char16_t* old_str, const char16_t* new_str) {
  // An empty old text would match at every position, so it is refused.
  if (IsEmpty() || !old_str || !*old_str) return 0;
  if (!new_str) new_str = kEmptyText;
  const int32_t old_len = ClampedLength(old_str);
  const int32_t new_len = ClampedLength(new_str);
  const char16_t* units = m_pData->GetUnits();
  const int32_t len = m_pData->m_nDataLength;
  // The old text holds no NUL, so a search by lengths finds exactly what a search segment by segment between
  // embedded NULs finds.
  const int32_t count = tv_string::CountOccurrences(units, len, old_str, old_len);
  if (count == 0) return 0;
  // The arithmetic is done in 64 bits so count times the growth cannot overflow. Length 10 with 3
  // hits of 2 units replaced by 5 gives 19.
  const int64_t result_len = static_cast<int64_t>(len) + static_cast<int64_t>(count) * (new_len - old_len);
  if (result_len > kMaxLength) return 0;
  const bool shared = m_pData->m_nRefs > 1;
  const bool aliased = PointsInto(old_str, m_pData) || PointsInto(new_str, m_pData);
  CTV_StringData* target = m_pData;
  // A new record is needed in three cases. Others share the old one. Either argument points into
  // it, so writing would overwrite text still to be read. The text grows, so writes would overtake
  // reads. Otherwise writes never pass reads and the edit is done in place.
  if (shared || aliased || new_len > old_len) {
    // A new record with the capacity the string would have after being made private and grown: its own (or,
    // when shared, its length), or exactly the new length when that is larger.
    int32_t capacity = shared ? len : m_pData->m_nAllocLength;
    if (capacity < result_len) capacity = static_cast<int32_t>(result_len);
    target = CTV_StringData::CreateWide(capacity);
    if (!target) return 0;
  }
  // The units are still read from the old record, so it is released only after this write.
  tv_string::WriteReplaced(target->GetUnits(), units, len, old_str, old_len, new_str, new_len, count);
  target->m_nDataLength = static_cast<int32_t>(result_len);
  // The terminator fits: a new record's capacity is at least result_len, and in place result_len
  // is at most len.
  target->GetUnits()[result_len] = 0;
  if (target != m_pData) {
    tv_string::Release<char16_t>(m_pData);
    m_pData = target;
  }
  return count;
}

void CTV_WideString::MakeUpper() {
  if (!m_pData || !CopyBeforeWrite()) return;
  // _wcsupr stops at the first NUL, so units after an embedded NUL keep their case.
  _wcsupr(m_pData->GetUnits());
}

int32_t CTV_WideString::GetInteger() const { return m_pData ? TVSYS_wtoi(m_pData->GetUnits()) : 0; }

char16_t* CTV_WideString::GetBuffer(int32_t min_len) { return tv_string::GetBuffer<char16_t>(m_pData, min_len); }

void CTV_WideString::ReleaseBuffer(int32_t new_len) {
  tv_string::ReleaseBuffer<char16_t>(m_pData, new_len, kFile);
}

// ---- Formatting and conversion ----

void CTV_WideString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CTV_WideString::FormatV(const char16_t* format, va_list args) {
  tv_string::FormatRecord<char16_t>(m_pData, format, args, kFile);
}

CTV_WideString CTV_WideString::FromUTF16LE(const char16_t* str, int32_t len) {
  // Apart from 0, len is ignored and the text is measured to its NUL. len 2 with "abcd" still
  // gives all four units.
  if (!str || len == 0) return CTV_WideString();
  return CTV_WideString(str, -1);
}

// ---- The allocator-owned string ----

void CTV_WideStringL::Set(const CTV_WideStringC& src, ITV_Allocator* allocator) {
  // The old text is freed through the given allocator before validation, so an invalid source
  // still leaves the string empty.
  Empty(allocator);
  if (!src.GetPtr() || src.GetLength() <= 0) return;
  void* copy = tv_string::AllocOwned(src.GetPtr(), src.GetLength(), sizeof(char16_t), allocator);
  if (!copy) return;
  m_Ptr = static_cast<char16_t*>(copy);
  m_Length = src.GetLength();
}

void CTV_WideStringL::Empty(ITV_Allocator* allocator) {
  void* ptr = m_Ptr;
  tv_string::EmptyOwned(ptr, m_Length, allocator);
  m_Ptr = nullptr;
}

void CTV_WideStringL::TrimRight(const char16_t* targets) {
  if (!targets || !*targets || !m_Ptr || m_Length <= 0) return;
  int32_t len = m_Length;
  while (len > 0 && wcschr(targets, m_Ptr[len - 1])) --len;
  if (len == m_Length) return;
  // The buffer is owned and never shared, so the new terminator is written in place.
  m_Ptr[len] = 0;
  m_Length = len;
}
