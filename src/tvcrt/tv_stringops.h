// Workers on the shared string record, written once for 8-bit and 16-bit characters. Only the two string units
// include this; the string classes call these for everything their two kinds do alike.
#ifndef TVCRT_TV_STRINGOPS_H
#define TVCRT_TV_STRINGOPS_H

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include <windows.h>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_memmgr.h"

namespace tv_string {

constexpr int32_t kMaxLength = INT32_MAX;

template <typename Ch>
struct Traits;

template <>
struct Traits<char> {
  static CTV_StringData* Create(int32_t n) { return CTV_StringData::Create(n); }
  static char* Chars(CTV_StringData* d) { return d->GetChars(); }
};

template <>
struct Traits<char16_t> {
  static CTV_StringData* Create(int32_t n) { return CTV_StringData::CreateWide(n); }
  static char16_t* Chars(CTV_StringData* d) { return d->GetUnits(); }
};

template <typename Ch>
Ch* Chars(CTV_StringData* d) {
  return Traits<Ch>::Chars(d);
}

template <typename Ch>
void CopyChars(Ch* dst, const Ch* src, int32_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(Ch));
}

template <typename Ch>
void MoveChars(Ch* dst, const Ch* src, int32_t n) {
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(Ch));
}

// A private record with a copy of the data; false, with the shared record untouched, if it cannot be allocated.
template <typename Ch>
bool CopyBeforeWrite(CTV_StringData*& data) {
  if (!data || data->m_nRefs <= 1) return true;
  const int32_t len = data->m_nDataLength;
  CTV_StringData* copy = Traits<Ch>::Create(len);
  if (!copy) return false;
  CopyChars(Chars<Ch>(copy), Chars<Ch>(data), len + 1);
  data->m_nRefs--;
  data = copy;
  return true;
}

template <typename Ch>
void Release(CTV_StringData*& data) {
  if (data) data->Release();
  data = nullptr;
}

template <typename Ch>
void AllocBeforeWrite(CTV_StringData*& data, int32_t n) {
  if (data && data->m_nRefs <= 1 && data->m_nAllocLength >= n) return;
  Release<Ch>(data);
  data = Traits<Ch>::Create(n);
}

// Replaces the contents with len characters of str; the string is empty if they cannot be allocated. The text
// may lie inside the string's own record.
template <typename Ch>
void AssignCopy(CTV_StringData*& data, int32_t len, const Ch* str) {
  if (data && data->m_nRefs <= 1 && data->m_nAllocLength >= len) {
    MoveChars(Chars<Ch>(data), str, len);
  } else {
    CTV_StringData* fresh = Traits<Ch>::Create(len);
    if (fresh) CopyChars(Chars<Ch>(fresh), str, len);
    Release<Ch>(data);
    data = fresh;
  }
  if (!data) return;
  data->m_nDataLength = len;
  Chars<Ch>(data)[len] = 0;
}

// A new record of exactly len1 + len2 characters replaces the current one; false (nothing changed) if it
// cannot be allocated or the length does not fit.
template <typename Ch>
bool ConcatCopy(CTV_StringData*& data, int32_t len1, const Ch* str1, int32_t len2, const Ch* str2) {
  if (len1 < 0 || len2 < 0 || len1 > kMaxLength - len2) return false;
  const int32_t len = len1 + len2;
  if (len == 0) {
    Release<Ch>(data);
    return true;
  }
  CTV_StringData* fresh = Traits<Ch>::Create(len);
  if (!fresh) return false;
  Ch* out = Chars<Ch>(fresh);
  CopyChars(out, str1, len1);
  CopyChars(out + len1, str2, len2);
  Release<Ch>(data);
  data = fresh;
  return true;
}

// The one growth path of appending; growth is exact.
template <typename Ch>
void ConcatInPlace(CTV_StringData*& data, int32_t len, const Ch* str) {
  if (len <= 0 || !str) return;
  if (!data) {
    ConcatCopy<Ch>(data, 0, nullptr, len, str);
    return;
  }
  const int32_t old = data->m_nDataLength;
  if (data->m_nRefs <= 1 && len <= data->m_nAllocLength - old) {
    Ch* chars = Chars<Ch>(data);
    MoveChars(chars + old, str, len);
    data->m_nDataLength = old + len;
    chars[old + len] = 0;
    return;
  }
  ConcatCopy<Ch>(data, old, Chars<Ch>(data), len, str);
}

// count characters from start in a new record of count + extra characters, into dest.
template <typename Ch>
void AllocCopy(CTV_StringData* data, CTV_StringData*& dest, int32_t count, int32_t start, int32_t extra) {
  Release<Ch>(dest);
  if (count < 0 || extra < 0 || count > kMaxLength - extra) return;
  const int32_t len = count + extra;
  dest = Traits<Ch>::Create(len);
  if (dest) CopyChars(Chars<Ch>(dest), Chars<Ch>(data) + start, count);
}

// Clamps (first, count) to the string as Mid does; false when the result is empty.
inline bool ClampRange(int32_t length, int32_t& first, int32_t& count) {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first > length) return false;
  if (count > length - first) count = length - first;
  return count > 0;
}

template <typename Ch>
int32_t Delete(CTV_StringData*& data, int32_t index, int32_t count) {
  if (!data) return 0;
  const int32_t len = data->m_nDataLength;
  if (index < 0) index = 0;
  if (count <= 0 || index >= len) return len;
  if (!CopyBeforeWrite<Ch>(data)) return len;
  Ch* chars = Chars<Ch>(data);
  if (count < len - index) {
    MoveChars(chars + index, chars + index + count, len - index - count + 1);
    data->m_nDataLength = len - count;
  } else {
    data->m_nDataLength = index;
    chars[index] = 0;
  }
  return data->m_nDataLength;
}

template <typename Ch>
int32_t Remove(CTV_StringData*& data, Ch ch) {
  if (!data) return 0;
  const int32_t len = data->m_nDataLength;
  int32_t first = 0;
  while (first < len && Chars<Ch>(data)[first] != ch) ++first;
  if (first == len) return 0;
  if (!CopyBeforeWrite<Ch>(data)) return 0;
  Ch* chars = Chars<Ch>(data);
  int32_t kept = first;
  for (int32_t i = first; i < len; ++i)
    if (chars[i] != ch) chars[kept++] = chars[i];
  chars[kept] = 0;
  data->m_nDataLength = kept;
  return len - kept;
}

template <typename Ch>
Ch* GetBuffer(CTV_StringData*& data, int32_t min_len) {
  if (!data) {
    data = Traits<Ch>::Create(min_len);
    if (!data) return nullptr;
    data->m_nDataLength = 0;
    Chars<Ch>(data)[0] = 0;
    return Chars<Ch>(data);
  }
  if (data->m_nRefs <= 1 && data->m_nAllocLength >= min_len) return Chars<Ch>(data);
  const int32_t len = data->m_nDataLength;
  CTV_StringData* fresh = Traits<Ch>::Create(min_len > len ? min_len : len);
  if (!fresh) return nullptr;
  CopyChars(Chars<Ch>(fresh), Chars<Ch>(data), len + 1);
  fresh->m_nDataLength = len;
  Release<Ch>(data);
  data = fresh;
  return Chars<Ch>(data);
}

template <typename Ch>
void ReleaseBuffer(CTV_StringData*& data, int32_t new_len, const char* file) {
  if (!data) return;
  if (!CopyBeforeWrite<Ch>(data)) return;
  Ch* chars = Chars<Ch>(data);
  if (new_len == -1) {
    new_len = 0;
    while (new_len < data->m_nAllocLength && chars[new_len]) ++new_len;
  }
  if (new_len == 0) {
    Release<Ch>(data);
    return;
  }
  if (!TV_ASSERT_TEXT(new_len <= data->m_nAllocLength, "nNewLength <= m_pData->m_nAllocLength", file)) return;
  if (new_len < 0) return;
  data->m_nDataLength = new_len;
  chars[new_len] = 0;
}

// The first occurrence of needle in hay, by lengths; null for an empty or longer needle. The result is that of
// a plain left-to-right scan; 8-bit candidates are found with memchr.
template <typename Ch>
const Ch* Search(const Ch* hay, int32_t hay_len, const Ch* needle, int32_t needle_len) {
  if (needle_len <= 0 || hay_len < needle_len) return nullptr;
  const Ch first = needle[0];
  const Ch* last = hay + (hay_len - needle_len);
  for (const Ch* p = hay; p <= last; ++p) {
    if constexpr (sizeof(Ch) == 1) {
      p = static_cast<const Ch*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
      if (!p) return nullptr;
    } else if (*p != first) {
      continue;
    }
    if (std::memcmp(p + 1, needle + 1, static_cast<size_t>(needle_len - 1) * sizeof(Ch)) == 0) return p;
  }
  return nullptr;
}

// Non-overlapping occurrences of needle (not empty) in hay, left to right.
template <typename Ch>
int32_t CountOccurrences(const Ch* hay, int32_t hay_len, const Ch* needle, int32_t needle_len) {
  int32_t count = 0;
  const Ch* end = hay + hay_len;
  for (const Ch* p = hay; (p = Search<Ch>(p, static_cast<int32_t>(end - p), needle, needle_len)); p += needle_len)
    ++count;
  return count;
}

// Writes hay with its first count occurrences of needle replaced by text. out may be hay itself when text is
// no longer than needle (the write position then never passes the read position).
template <typename Ch>
void WriteReplaced(Ch* out, const Ch* hay, int32_t hay_len, const Ch* needle, int32_t needle_len, const Ch* text,
                   int32_t text_len, int32_t count) {
  const Ch* end = hay + hay_len;
  const Ch* p = hay;
  for (int32_t i = 0; i < count; ++i) {
    const Ch* hit = Search<Ch>(p, static_cast<int32_t>(end - p), needle, needle_len);
    const int32_t before = static_cast<int32_t>(hit - p);
    MoveChars(out, p, before);
    CopyChars(out + before, text, text_len);
    out += before + text_len;
    p = hit + needle_len;
  }
  MoveChars(out, p, static_cast<int32_t>(end - p));
}

inline size_t TextLength(const char* s) { return std::strlen(s); }
inline size_t TextLength(const char16_t* s) { return wcslen(s); }

// Saturating length of a C text.
template <typename Ch>
int32_t ClampedLength(const Ch* s) {
  if (!s) return 0;
  const size_t n = TextLength(s);
  return n > static_cast<size_t>(kMaxLength) ? kMaxLength : static_cast<int32_t>(n);
}

// The allocator-owned strings free their characters through one routine.
void EmptyOwned(void*& ptr, int32_t& len, ITV_Allocator* allocator);

// Copies len characters of str (plus a NUL) through the allocator; null on failure.
void* AllocOwned(const void* str, int32_t len, size_t unit, ITV_Allocator* allocator);

// The size estimate of the printf-style formatters, over 8-bit or 16-bit format text; args is the caller's
// own copy. An over-long width or precision replaces format by "Bad width" or "Bad precision".
int32_t FormatEstimate(const char*& format, va_list args);
int32_t FormatEstimate(const char16_t*& format, va_list args);

// The platform's bounded formatter for each width (-1 when the text does not fit or is refused; a null buffer
// with count 0 measures).
int BoundedFormat(char* buffer, size_t count, const char* format, va_list args);
int BoundedFormat(char16_t* buffer, size_t count, const char16_t* format, va_list args);

// FormatV of both string kinds: the text is written into a record of its own (so that arguments pointing into
// the string stay intact), sized by the estimate and, should the estimate fall short, by an exact measurement.
// False when the record cannot be allocated; result is then untouched.
template <typename Ch>
bool FormatRecord(CTV_StringData*& result, const Ch* format, va_list args, const char* file) {
  va_list walk;
  va_copy(walk, args);
  const int32_t estimate = FormatEstimate(format, walk);
  va_end(walk);
  CTV_StringData* data = nullptr;
  Ch* buf = GetBuffer<Ch>(data, estimate);
  if (!buf) {
    if (estimate > 0) return false;
    Release<Ch>(result);
    return true;
  }
  va_copy(walk, args);
  const int written = BoundedFormat(buf, static_cast<size_t>(estimate) + 1, format, walk);
  va_end(walk);
  if (written < 0 || written > estimate) {
    // Longer than estimated (a text of exactly estimate + 1 characters fits without its NUL): measure it exactly
    // and write it again. A refused conversion measures -1 and leaves the buffer empty.
    va_copy(walk, args);
    const int needed = BoundedFormat(static_cast<Ch*>(nullptr), 0, format, walk);
    va_end(walk);
    if (needed > estimate) {
      buf = GetBuffer<Ch>(data, needed);
      if (!buf) {
        Release<Ch>(data);
        return false;
      }
      va_copy(walk, args);
      BoundedFormat(buf, static_cast<size_t>(needed) + 1, format, walk);
      va_end(walk);
    }
  }
  ReleaseBuffer<Ch>(data, -1, file);
  Release<Ch>(result);
  result = data;
  return true;
}

}  // namespace tv_string

#endif  // TVCRT_TV_STRINGOPS_H
