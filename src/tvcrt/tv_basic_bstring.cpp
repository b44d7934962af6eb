// The 8-bit string, its view and allocator-owned form, the shared record, and the number formatters.
#include "tvcrt/tv_basic_bstring.h"

#include <windows.h>

#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_atoi.h"
#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_stringops.h"

namespace {

// The file name passed with every assertion report from this file.
const char kFile[] = "tv_basic_bstring";

using namespace tv_string;

}  // namespace

// ---- The shared record ----

CTV_StringData* CTV_StringData::Create(int32_t n) {
  // A length of zero or less gives no record: an empty string holds a null record instead.
  if (n <= 0) return nullptr;
  // n + 13 cannot wrap in 32 bits; TV_Alloc refuses what is beyond its limit.
  void* block = TV_Alloc(static_cast<uint32_t>(n) + 13u, 1, 0);
  if (!block) return nullptr;
  CTV_StringData* data = static_cast<CTV_StringData*>(block);
  data->m_nRefs = 1;
  data->m_nDataLength = n;
  data->m_nAllocLength = n;
  // Only the terminator is written; the n characters are left for the caller to fill.
  data->GetChars()[n] = 0;
  return data;
}

CTV_StringData* CTV_StringData::CreateWide(int32_t n) {
  // Bounds n so that 2n + 14 stays within int32.
  if (n <= 0 || n > (INT32_MAX - 14) / 2) return nullptr;
  void* block = TV_Alloc(2u * static_cast<uint32_t>(n) + 14u, 1, 0);
  if (!block) return nullptr;
  CTV_StringData* data = static_cast<CTV_StringData*>(block);
  data->m_nRefs = 1;
  data->m_nDataLength = n;
  data->m_nAllocLength = n;
  data->GetUnits()[n] = 0;
  return data;
}

void CTV_StringData::Release() {
  // Frees the block when the count reaches zero, so the caller must not touch the record after
  // this call.
  if (--m_nRefs <= 0) TV_Free(this, 0);
}

// ---- The view ----

CTV_ByteStringC::CTV_ByteStringC(const char* str) : m_Ptr(str), m_Length(ClampedLength(str)) {}

CTV_ByteStringC::CTV_ByteStringC(const char* str, int32_t len) : m_Ptr(str), m_Length(len) {
  // A length of -1 asks for the measured length. Any other negative length, or a null pointer,
  // gives an empty view.
  if (len == -1) {
    m_Length = ClampedLength(str);
  } else if (len < 0 || !str) {
    m_Length = 0;
  }
}

CTV_ByteStringC::CTV_ByteStringC(const CTV_ByteString& str) : m_Ptr(nullptr), m_Length(str.GetLength()) {
  // An empty string gives a null pointer rather than its buffer.
  if (m_Length) m_Ptr = str.GetCStr();
}

bool CTV_ByteStringC::operator==(const CTV_ByteStringC& other) const {
  // Lengths are compared first, so the memory comparison only ever runs over equal lengths.
  return m_Length == other.m_Length &&
         TV_memcmp32(m_Ptr, other.m_Ptr, static_cast<uint32_t>(m_Length)) == 0;
}

// ---- Construction and assignment ----

CTV_ByteString::CTV_ByteString(const char* str, int32_t len) : m_pData(nullptr) {
  // A negative length means the text is measured up to its terminator.
  if (len < 0) len = ClampedLength(str);
  if (len > 0 && str) tv_string::ConcatCopy<char>(m_pData, 0, nullptr, len, str);
}

CTV_ByteString::CTV_ByteString(const uint8_t* str, int32_t len) : m_pData(nullptr) {
  if (len > 0 && str) tv_string::ConcatCopy<char>(m_pData, 0, nullptr, len, reinterpret_cast<const char*>(str));
}

CTV_ByteString::CTV_ByteString(const CTV_ByteStringC& str) : m_pData(nullptr) {
  if (str.GetLength() > 0) tv_string::ConcatCopy<char>(m_pData, 0, nullptr, str.GetLength(), str.GetCStr());
}

CTV_ByteString::CTV_ByteString(const CTV_ByteStringC& str1, const CTV_ByteStringC& str2) : m_pData(nullptr) {
  tv_string::ConcatCopy<char>(m_pData, str1.GetLength(), str1.GetCStr(), str2.GetLength(), str2.GetCStr());
}

CTV_ByteString::CTV_ByteString(const CTV_ByteString& other) : m_pData(other.m_pData) {
  // Copying shares the record and only raises its count; edits unshare it first through
  // CopyBeforeWrite.
  if (m_pData) m_pData->m_nRefs++;
}

CTV_ByteString::~CTV_ByteString() { Release<char>(m_pData); }

void CTV_ByteString::Empty() { Release<char>(m_pData); }

const CTV_ByteString& CTV_ByteString::operator=(const char* str) {
  if (!str || !*str)
    Empty();
  else
    AssignCopy(ClampedLength(str), str);
  return *this;
}

const CTV_ByteString& CTV_ByteString::operator=(const CTV_ByteStringC& str) {
  if (str.GetLength() == 0)
    Empty();
  else
    AssignCopy(str.GetLength(), str.GetCStr());
  return *this;
}

const CTV_ByteString& CTV_ByteString::operator=(const CTV_ByteString& other) {
  // The same record, including both null, needs nothing. Releasing first could otherwise free the
  // record just before sharing it.
  if (m_pData == other.m_pData) return *this;
  if (other.IsEmpty()) {
    Empty();
  } else {
    Release<char>(m_pData);
    m_pData = other.m_pData;
    m_pData->m_nRefs++;
  }
  return *this;
}

CTV_ByteString& CTV_ByteString::operator=(CTV_ByteString&& other) noexcept {
  // Guards against self-move, where releasing first would free the very record being taken over.
  if (this != &other) {
    Release<char>(m_pData);
    m_pData = other.m_pData;
    other.m_pData = nullptr;
  }
  return *this;
}

void CTV_ByteString::Load(const uint8_t* bytes, int32_t len) {
  CTV_StringData* old = m_pData;
  m_pData = nullptr;
  if (len > 0 && bytes) tv_string::ConcatCopy<char>(m_pData, 0, nullptr, len, reinterpret_cast<const char*>(bytes));
  Release<char>(old);  // after the copy: the bytes may be this string's own
}

// ---- Appending ----

const CTV_ByteString& CTV_ByteString::operator+=(const char* str) {
  if (str) ConcatInPlace(ClampedLength(str), str);
  return *this;
}

const CTV_ByteString& CTV_ByteString::operator+=(char ch) {
  // Appends the single byte from the stack; it needs no terminator because the length is passed.
  ConcatInPlace(1, &ch);
  return *this;
}

const CTV_ByteString& CTV_ByteString::operator+=(const CTV_ByteString& str) {
  // The length comes from the record, so embedded zero bytes are appended too.
  if (str.m_pData) ConcatInPlace(str.m_pData->m_nDataLength, str.m_pData->GetChars());
  return *this;
}

const CTV_ByteString& CTV_ByteString::operator+=(const CTV_ByteStringC& str) {
  ConcatInPlace(str.GetLength(), str.GetCStr());
  return *this;
}

CTV_ByteString operator+(const CTV_ByteString& str1, const CTV_ByteString& str2) {
  return CTV_ByteString(CTV_ByteStringC(str1), CTV_ByteStringC(str2));
}

// ---- Comparison ----

bool CTV_ByteString::Equal(const CTV_ByteStringC& str) const {
  // An empty string equals only an empty view. With a record, the lengths must match before the
  // bytes are compared.
  if (IsEmpty()) return str.GetLength() == 0;
  return m_pData->m_nDataLength == str.GetLength() &&
         TV_memcmp32(m_pData->GetChars(), str.GetCStr(), static_cast<uint32_t>(str.GetLength())) == 0;
}

bool CTV_ByteString::operator==(const char* str) const { return Equal(CTV_ByteStringC(str)); }

bool CTV_ByteString::operator==(const CTV_ByteString& other) const {
  if (IsEmpty()) return other.IsEmpty();
  if (other.IsEmpty()) return false;
  return Equal(CTV_ByteStringC(other));
}

bool CTV_ByteString::EqualNoCase(const CTV_ByteStringC& str) const {
  if (IsEmpty()) return str.GetLength() == 0;
  const int32_t len = m_pData->m_nDataLength;
  if (len != str.GetLength()) return false;
  const unsigned char* a = reinterpret_cast<const unsigned char*>(m_pData->GetChars());
  const unsigned char* b = str.GetPtr();
  for (int32_t i = 0; i < len; ++i) {
    // Folds ASCII letters only: bytes above 127 must match exactly and no locale applies.
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

int32_t CTV_ByteString::Compare(const CTV_ByteStringC& str) const {
  // An empty string sorts before any non-empty text.
  if (IsEmpty()) return str.GetLength() == 0 ? 0 : -1;
  const int32_t len1 = m_pData->m_nDataLength;
  const int32_t len2 = str.GetLength();
  // memcmp compares bytes as unsigned over the shorter length. On a tie the shorter string is
  // less, so "ab" comes before "abc".
  const int32_t n = len1 < len2 ? len1 : len2;
  const int c = n > 0 ? std::memcmp(m_pData->GetChars(), str.GetCStr(), static_cast<size_t>(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (len1 == len2) return 0;
  return len1 < len2 ? -1 : 1;
}

// ---- Search ----

int32_t CTV_ByteString::Find(char ch, int32_t start) const {
  if (!m_pData || start >= m_pData->m_nDataLength) return -1;
  const char* chars = m_pData->GetChars();
  // strchr stops at the first zero byte, so a character after an embedded zero is not found.
  const char* found = std::strchr(chars + start, ch);
  return found ? static_cast<int32_t>(found - chars) : -1;
}

int32_t CTV_ByteString::Find(const CTV_ByteStringC& sub, int32_t start) const {
  // A start equal to the length is allowed and searches the empty tail.
  if (!m_pData || start > m_pData->m_nDataLength) return -1;
  const char* chars = m_pData->GetChars();
  const char* found =
      TV_strstr(chars + start, m_pData->m_nDataLength - start, sub.GetCStr(), sub.GetLength());
  return found ? static_cast<int32_t>(found - chars) : -1;
}

int32_t CTV_ByteString::ReverseFind(char ch) const {
  if (!m_pData) return -1;
  const char* chars = m_pData->GetChars();
  // Scans backwards over the stored length, so embedded zero bytes do not cut the search short.
  for (int32_t i = m_pData->m_nDataLength - 1; i >= 0; --i)
    if (chars[i] == ch) return i;
  return -1;
}

const char* TV_strstr(const char* str1, int32_t len1, const char* str2, int32_t len2) {
  return Search<char>(str1, len1, str2, len2);
}

// ---- Substrings ----

CTV_ByteString CTV_ByteString::Left(int32_t count) const { return Mid(0, count); }

CTV_ByteString CTV_ByteString::Right(int32_t count) const {
  const int32_t len = GetLength();
  // The count is clamped to 0 ... length, so Right(99) of "abc" becomes Mid(0, 3).
  if (count < 0) count = 0;
  if (count > len) count = len;
  return Mid(len - count, count);
}

CTV_ByteString CTV_ByteString::Mid(int32_t first) const { return Mid(first, GetLength()); }

CTV_ByteString CTV_ByteString::Mid(int32_t first, int32_t count) const {
  CTV_ByteString dest;
  // An empty source, or a range that ClampRange rejects, gives the empty string.
  if (!m_pData || !ClampRange(m_pData->m_nDataLength, first, count)) return dest;
  // The whole text is shared rather than copied.
  if (first == 0 && count == m_pData->m_nDataLength) return *this;
  AllocCopy(dest, count, first, 0);
  return dest;
}

void CTV_ByteString::AllocCopy(CTV_ByteString& dest, int32_t count, int32_t start, int32_t extra) const {
  tv_string::AllocCopy<char>(m_pData, dest.m_pData, count, start, extra);
}

// ---- Edits ----

bool CTV_ByteString::CopyBeforeWrite() { return tv_string::CopyBeforeWrite<char>(m_pData); }

void CTV_ByteString::AllocBeforeWrite(int32_t n) { tv_string::AllocBeforeWrite<char>(m_pData, n); }

void CTV_ByteString::AssignCopy(int32_t len, const char* str) { tv_string::AssignCopy<char>(m_pData, len, str); }

void CTV_ByteString::ConcatCopy(int32_t len1, const char* str1, int32_t len2, const char* str2) {
  tv_string::ConcatCopy<char>(m_pData, len1, str1, len2, str2);
}

void CTV_ByteString::ConcatInPlace(int32_t len, const char* str) {
  tv_string::ConcatInPlace<char>(m_pData, len, str);
}

void CTV_ByteString::SetAt(int32_t nIndex, char ch) {
  if (!m_pData) return;
  // Each failed check is reported, and the call then returns without writing.
  if (!TV_ASSERT(nIndex >= 0, kFile)) return;
  if (!TV_ASSERT(nIndex < m_pData->m_nDataLength, kFile)) return;
  // Unshares before writing so that other strings holding the record keep the old text.
  if (!CopyBeforeWrite()) return;
  m_pData->GetChars()[nIndex] = ch;
}

int32_t CTV_ByteString::Insert(int32_t index, char ch) {
  // Makes the record private first, so growing or shifting it cannot affect other strings.
  if (!CopyBeforeWrite()) return 0;
  const int32_t len = GetLength();
  // The index is clamped to 0 ... length, so Insert(99, 'x') on "ab" appends.
  if (index < 0) index = 0;
  if (index > len) index = len;
  if (len == kMaxLength) return 0;
  // A new record of exactly one more character receives the old text and its terminator.
  if (!m_pData || m_pData->m_nAllocLength < len + 1) {
    CTV_StringData* fresh = CTV_StringData::Create(len + 1);
    if (!fresh) return 0;
    if (m_pData) CopyChars(fresh->GetChars(), m_pData->GetChars(), len);
    fresh->GetChars()[len] = 0;
    Release<char>(m_pData);
    m_pData = fresh;
  }
  char* chars = m_pData->GetChars();
  // Moves the tail together with its terminator one place right: len - index + 1 characters.
  MoveChars(chars + index + 1, chars + index, len - index + 1);
  chars[index] = ch;
  m_pData->m_nDataLength = len + 1;
  return len + 1;
}

int32_t CTV_ByteString::Delete(int32_t index, int32_t count) { return tv_string::Delete<char>(m_pData, index, count); }

int32_t CTV_ByteString::Remove(char ch) { return tv_string::Remove<char>(m_pData, ch); }

int32_t CTV_ByteString::Replace(const CTV_ByteStringC& old_str, const CTV_ByteStringC& new_str) {
  // An empty string, or an empty pattern, has nothing to replace, so 0 occurrences are reported.
  if (IsEmpty() || old_str.IsEmpty()) return 0;
  const char* chars = m_pData->GetChars();
  const int32_t len = m_pData->m_nDataLength;
  const int32_t old_len = old_str.GetLength();
  const int32_t new_len = new_str.GetLength();
  const int32_t count = CountOccurrences(chars, len, old_str.GetCStr(), old_len);
  if (count == 0) return 0;
  // Uses int64 because count times the length change can pass int32. For example, length 10 with 2
  // occurrences of "ab" replaced by "xyz" gives 12.
  const int64_t result_len = static_cast<int64_t>(len) + static_cast<int64_t>(count) * (new_len - old_len);
  // When every character is removed, the record is released rather than left at zero length.
  if (result_len == 0) {
    Empty();
    return count;
  }
  // When the result is too long, the string is left as it was and 0 is returned.
  if (result_len > kMaxLength) return 0;
  CTV_StringData* fresh = CTV_StringData::Create(static_cast<int32_t>(result_len));
  if (!fresh) return 0;
  WriteReplaced(fresh->GetChars(), chars, len, old_str.GetCStr(), old_len, new_str.GetCStr(), new_len, count);
  Release<char>(m_pData);  // after the copy: either text may lie inside this string
  m_pData = fresh;
  return count;
}

void CTV_ByteString::MakeLower() {
  if (!m_pData || !CopyBeforeWrite()) return;
  // _strlwr stops at the first zero byte, so text after an embedded zero keeps its case.
  _strlwr(m_pData->GetChars());
}

char* CTV_ByteString::GetBuffer(int32_t min_len) { return tv_string::GetBuffer<char>(m_pData, min_len); }

void CTV_ByteString::ReleaseBuffer(int32_t new_len) { tv_string::ReleaseBuffer<char>(m_pData, new_len, kFile); }

// ---- Formatting ----

void CTV_ByteString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CTV_ByteString::FormatV(const char* format, va_list args) {
  FormatRecord<char>(m_pData, format, args, kFile);
}

CTV_ByteString CTV_ByteString::FormatInteger(int32_t value, uint32_t flags) {
  char buf[32];
  // buf needs no terminator, because TV_itoa returns the length and the constructor copies exactly
  // that many characters.
  return CTV_ByteString(buf, TV_itoa(value, buf, flags));
}

int32_t TV_itoa(int32_t value, char* buffer, uint32_t flags) {
  // Zero is special-cased because the digit loop below writes nothing for it.
  if (value == 0) {
    buffer[0] = '0';
    return 1;
  }
  // Flag 1 signs the value, 2 selects hex, and 4 together with 2 gives uppercase digits. For
  // example, -26 with flag 1 gives "-26", and with flag 2 alone gives "ffffffe6".
  const char* digits = (flags & 6u) == 6u ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint32_t base = (flags & 2u) ? 16u : 10u;
  uint32_t magnitude = static_cast<uint32_t>(value);
  const bool negative = (flags & 1u) && value < 0;
  // Negating in unsigned arithmetic lets INT32_MIN give 2147483648 without overflow.
  if (negative) magnitude = 0u - magnitude;
  // Holds up to ten decimal or eight hex digits. No terminator is written into buffer.
  char text[12];
  int32_t n = 0;
  while (magnitude) {
    text[n++] = digits[magnitude % base];
    magnitude /= base;
  }
  int32_t len = 0;
  if (negative) buffer[len++] = '-';
  while (n) buffer[len++] = text[--n];
  return len;
}

int32_t TV_ftoa(float value, char* buffer) {
  // The preset "0" is the result for zero and for any value that still rounds to 0 at a scale of a
  // million, such as 1e-7.
  buffer[0] = '0';
  buffer[1] = 0;
  if (value == 0.0f) return 1;
  const bool negative = value < 0;
  const float magnitude = negative ? -value : value;
  // TVSYS_round saturates at the int32 limit and gives 0 for NaN, which defines the out-of-range results.
  int32_t scale = 1;
  int32_t v = TVSYS_round(magnitude);
  // Multiplies by ten until there are six significant digits or the scale reaches a million. For
  // example, 3.14159 reaches scale 100000 with v 314159 and prints "3.14159".
  while (v < 100000 && scale != 1000000) {
    scale *= 10;
    v = TVSYS_round(static_cast<float>(scale) * magnitude);
  }
  if (v == 0) return 1;
  int32_t len = 0;
  if (negative) buffer[len++] = '-';
  char digits[16];
  _itoa(v / scale, digits, 10);
  for (const char* d = digits; *d; ++d) buffer[len++] = *d;
  int32_t fraction = v % scale;
  if (fraction) {
    buffer[len++] = '.';
    // The loop ends once the fraction is 0, so there are no trailing zeros: 2.5 gives "2.5", not
    // "2.50000".
    for (int32_t unit = scale / 10; fraction; unit /= 10) {
      buffer[len++] = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  return len;
}

// ---- The allocator-owned string ----

void CTV_ByteStringL::Set(const CTV_ByteStringC& src, ITV_Allocator* allocator) {
  // EmptyOwned frees the old text with the allocator passed here, so it must be the allocator the
  // text was made with.
  Empty(allocator);
  if (!src.GetCStr() || src.GetLength() <= 0) return;
  void* copy = AllocOwned(src.GetCStr(), src.GetLength(), 1, allocator);
  if (!copy) return;
  m_Ptr = static_cast<char*>(copy);
  m_Length = src.GetLength();
}

void CTV_ByteStringL::Empty(ITV_Allocator* allocator) {
  // Uses a local copy because EmptyOwned takes a void*& and m_Ptr is a char*.
  void* ptr = m_Ptr;
  EmptyOwned(ptr, m_Length, allocator);
  m_Ptr = nullptr;
}

void tv_string::EmptyOwned(void*& ptr, int32_t& len, ITV_Allocator* allocator) {
  if (ptr) {
    // A null allocator means the TV_Alloc heap, matching AllocOwned.
    if (allocator)
      allocator->m_Free(allocator, ptr);
    else
      TV_Free(ptr, 0);
  }
  ptr = nullptr;
  len = 0;
}

void* tv_string::AllocOwned(const void* str, int32_t len, size_t unit, ITV_Allocator* allocator) {
  // Refuses a copy whose units plus terminator would pass 0x7FFFFFFF bytes; the 64-bit sum keeps
  // the check from wrapping.
  if (len <= 0 || static_cast<uint64_t>(len) + 1 > 0x7FFFFFFFu / unit) return nullptr;
  const uint32_t count = static_cast<uint32_t>(len) + 1u;
  void* block = allocator ? allocator->m_Alloc(allocator, count * static_cast<uint32_t>(unit))
                          : TV_Alloc(count, static_cast<uint32_t>(unit), 0);
  if (!block) return nullptr;
  std::memcpy(block, str, static_cast<size_t>(len) * unit);
  // Zeroes one whole unit as the terminator, so 16-bit text gets a 16-bit zero.
  std::memset(static_cast<char*>(block) + static_cast<size_t>(len) * unit, 0, unit);
  return block;
}

// ---- The size estimate of the formatters ----

namespace {

// The length of a text argument in characters, whichever width it has.
size_t ArgTextLength(const void* text, bool wide) {
  return wide ? TextLength(static_cast<const char16_t*>(text)) : TextLength(static_cast<const char*>(text));
}

template <typename Ch>
int32_t Estimate(const Ch*& format, va_list args) {
  // A width or precision out of range replaces the caller's format pointer with one of these
  // texts, and the returned estimate is that text's length plus one.
  static const Ch kBadWidth[] = {'B', 'a', 'd', ' ', 'w', 'i', 'd', 't', 'h', 0};
  static const Ch kBadPrecision[] = {'B', 'a', 'd', ' ', 'p', 'r', 'e', 'c', 'i', 's', 'i', 'o', 'n', 0};
  if (!format) return 0;
  const bool wide_format = sizeof(Ch) > 1;
  // total is the format's length. Each literal character adds whatever remains of the format, so n
  // plain characters estimate n(n+1)/2.
  const int64_t total = static_cast<int64_t>(TextLength(format));
  int64_t estimate = 0;
  const Ch* p = format;
  while (*p) {
    // A plain character, or "%%", adds the rest of the format: a generous over-estimate.
    if (*p != '%' || p[1] == '%') {
      estimate += total - (p - format);
      p += *p == '%' ? 2 : 1;
      continue;
    }
    ++p;
    int32_t width = 0;
    // Among the flags, '#' adds two, and '*' takes the width from the next argument in order.
    for (;; ++p) {
      if (*p == '#')
        estimate += 2;
      else if (*p == '*')
        width = va_arg(args, int);
      else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ')
        break;
    }
    // When the width is still 0, the digits are read as the width and then skipped.
    if (width == 0) {
      width = TV_StrToInt(p);
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (width < 0 || width > 0x20000) {
      format = kBadWidth;
      return 10;
    }
    int32_t precision = 0;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = TV_StrToInt(p);
        while (*p >= '0' && *p <= '9') ++p;
      }
      // The unsigned test also rejects a negative precision taken from '*'.
      if (static_cast<uint32_t>(precision) > 0x20000u) {
        format = kBadPrecision;
        return 14;
      }
    }
    bool int64 = false;
    int text_size = 0;  // -1 forces 8-bit text, 1 forces 16-bit text
    // In the size prefixes, I64 and ll read 64-bit integers, h and l force the text width for %s,
    // and F, L and N are skipped.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      int64 = true;
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      int64 = true;
      p += 2;
    } else if (*p == 'h') {
      text_size = -1;
      ++p;
    } else if (*p == 'l') {
      text_size = 1;
      ++p;
    } else if (*p == 'F' || *p == 'L' || *p == 'N') {
      ++p;
    }
    const Ch conv = *p;
    // A format that ends after '%' and its flags stops the estimate.
    if (conv == 0) break;
    ++p;
    const int64_t width_precision = static_cast<int64_t>(width) + precision;
    switch (conv) {
      case 'c':
      case 'C':
        // A character counts two, and its argument is read as int because variadic char arguments
        // are promoted.
        estimate += 2;
        (void)va_arg(args, int);
        break;
      case 's':
      case 'S': {
        const void* text = va_arg(args, const void*);
        // Without h or l, %s takes the format's own width and %S the other, so in a 16-bit format
        // %s reads 16-bit text.
        const bool wide = text_size ? text_size > 0 : ((conv == 's') == wide_format);
        // A null text counts 6 and an empty one counts 1. A nonzero precision cuts and the width
        // pads, so "hello" with %8.3s estimates 8.
        int64_t len = text ? static_cast<int64_t>(ArgTextLength(text, wide)) : 6;
        if (len < 1) len = 1;
        if (precision != 0 && precision < len) len = precision;
        if (width > len) len = width;
        estimate += len;
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // An integer counts at least 32 characters, or width plus precision when that is larger.
        estimate += width_precision > 32 ? width_precision : 32;
        // Each argument is read at its real size so that later va_arg calls stay in step.
        if (int64)
          (void)va_arg(args, long long);
        else
          (void)va_arg(args, int);
        break;
      case 'p':
        estimate += width_precision > 32 ? width_precision : 32;
        (void)va_arg(args, const void*);
        break;
      case 'n':
        (void)va_arg(args, const void*);
        break;
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        estimate += width_precision > 128 ? width_precision : 128;
        (void)va_arg(args, double);
        break;
      case 'f': {
        const double value = va_arg(args, double);
        // Since %f can print hundreds of digits for a large value, up to a width plus precision of
        // 100 the value is measured by formatting it with six extra decimals. Beyond that a fixed
        // allowance is added.
        if (width_precision > 100) {
          estimate += width_precision + 128;
        } else {
          char text[256];
          int n = _snprintf(text, sizeof text, "%*.*f", width, precision + 6, value);
          // A number longer than the measuring buffer is measured in full.
          if (n < 0) n = _snprintf(nullptr, 0, "%*.*f", width, precision + 6, value);
          if (n > 0) estimate += n;
        }
        break;
      }
      default:
        break;
    }
  }
  // Held to kMaxLength so that the estimate always fits a string length.
  return estimate > kMaxLength ? kMaxLength : static_cast<int32_t>(estimate);
}

}  // namespace

int32_t tv_string::FormatEstimate(const char*& format, va_list args) { return Estimate(format, args); }

int tv_string::BoundedFormat(char* buffer, size_t count, const char* format, va_list args) {
  // _vsnprintf returns a negative value when the text does not fit, and may then leave the buffer
  // without a terminator.
  return _vsnprintf(buffer, count, format, args);
}

int tv_string::BoundedFormat(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
  return _vsnwprintf(buffer, count, format, args);
}

int32_t tv_string::FormatEstimate(const char16_t*& format, va_list args) { return Estimate(format, args); }
