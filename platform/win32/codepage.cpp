// Code-page conversion over iconv. iconv does the mapping; this layer adds the Windows calling conventions
// (length -1, size queries, last-error values) and replaces what iconv refuses by the code page's default
// character, one replacement per undefined character or invalid sequence, so that a conversion never fails for
// its content.
#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "standin/codepage.h"
#include "winapi/codepage.h"
#include "winapi/error.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UTF-16 text is handed to iconv as UTF-16LE in place");

namespace {

enum PageKind { kDoubleByte932, kDoubleByte936, kDoubleByte949, kDoubleByte950, kUtf8 };

struct PageInfo {
  UINT number;
  const char* iconvName;
  PageKind kind;
};

const PageInfo kCodePages[] = {
    {932, "CP932", kDoubleByte932}, {936, "CP936", kDoubleByte936}, {949, "CP949", kDoubleByte949},
    {950, "CP950", kDoubleByte950}, {CP_UTF8, "UTF-8", kUtf8},
};

// Constant-initialised, so it is valid during static start-up and exit.
std::atomic<UINT> g_ansiCodePage{CP_UTF8};

const PageInfo* FindCodePage(UINT number) {
  if (number == CP_ACP) number = g_ansiCodePage.load(std::memory_order_relaxed);
  for (const PageInfo& page : kCodePages)
    if (page.number == number) return &page;
  return nullptr;
}

bool IsLeadByte(PageKind kind, uint8_t b) {
  switch (kind) {
    case kDoubleByte932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case kDoubleByte936:
    case kDoubleByte949:
    case kDoubleByte950:
      return b >= 0x81 && b <= 0xFE;
    case kUtf8:
      break;
  }
  return false;
}

bool IsTrailByte(PageKind kind, uint8_t b) {
  switch (kind) {
    case kDoubleByte932:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    case kDoubleByte936:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
    case kDoubleByte949:
      return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
    case kDoubleByte950:
      return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    case kUtf8:
      break;
  }
  return false;
}

// The length of the longest prefix of s that could begin a well-formed UTF-8 sequence, at least 1: the bytes
// that one replacement character stands for.
size_t Utf8InvalidLength(const uint8_t* s, size_t n) {
  uint8_t lead = s[0];
  size_t need;
  if (lead >= 0xC2 && lead <= 0xDF)
    need = 1;
  else if (lead >= 0xE0 && lead <= 0xEF)
    need = 2;
  else if (lead >= 0xF0 && lead <= 0xF4)
    need = 3;
  else
    return 1;
  for (size_t k = 1; k <= need; ++k) {
    if (k >= n) return k;
    uint8_t low = 0x80, high = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (s[k] < low || s[k] > high) return k;
  }
  // A complete sequence that iconv still refused (it cannot happen with glibc): replace it whole.
  return need + 1 < n ? need + 1 : n;
}

// Bytes of 8-bit input that one default character replaces, at least 1.
size_t MultiByteInvalidLength(PageKind kind, const uint8_t* s, size_t n) {
  if (kind == kUtf8) return Utf8InvalidLength(s, n);
  if (n >= 2 && IsLeadByte(kind, s[0]) && IsTrailByte(kind, s[1])) return 2;
  return 1;
}

// Bytes of UTF-16LE input that one default character replaces: a surrogate pair whole, any other unit alone.
size_t WideInvalidLength(const uint8_t* s, size_t n) {
  if (n < 4) return n < 2 ? n : 2;
  unsigned first = s[0] | (s[1] << 8), second = s[2] | (s[3] << 8);
  bool pair = first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF;
  return pair ? 4 : 2;
}

// Where converted bytes go: into the caller's buffer while they fit, or only counted when there is none.
class Sink {
 public:
  Sink(uint8_t* out, size_t capacity, size_t limit) : out_(out), capacity_(capacity), limit_(limit) {}

  // False when the output does not fit the buffer or exceeds the largest result the interface can report.
  bool Put(const uint8_t* bytes, size_t n) {
    if (n > limit_ - size_) return false;
    if (out_) {
      if (n > capacity_ - size_) return false;
      std::memcpy(out_ + size_, bytes, n);
    }
    size_ += n;
    return true;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t limit_;
  size_t size_ = 0;
};

enum ConvertResult { kConverted, kNoRoom, kUnavailable };

// Converts the whole input with a fresh iconv descriptor (descriptors are not shared between threads),
// replacing what iconv refuses with the substitute.
ConvertResult Convert(const char* to, const char* from, const uint8_t* input, size_t inputSize,
                      size_t (*invalidLength)(PageKind, const uint8_t*, size_t), PageKind kind,
                      const uint8_t* substitute, size_t substituteSize, Sink* sink, bool* usedDefault) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return kUnavailable;
  ConvertResult result = kConverted;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(input));
  size_t inLeft = inputSize;
  uint8_t chunk[1024];
  while (inLeft > 0) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof(chunk);
    size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    int error = rc == static_cast<size_t>(-1) ? errno : 0;
    if (!sink->Put(chunk, sizeof(chunk) - outLeft)) {
      result = kNoRoom;
      break;
    }
    if (error == EILSEQ || error == EINVAL) {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(in);
      size_t skip = invalidLength(kind, at, inLeft);
      in += skip;
      inLeft -= skip;
      if (usedDefault) *usedDefault = true;
      if (!sink->Put(substitute, substituteSize)) {
        result = kNoRoom;
        break;
      }
    } else if (error != 0 && error != E2BIG) {
      result = kUnavailable;
      break;
    }
  }
  iconv_close(cd);
  return result;
}

size_t WideInvalidLengthOf(PageKind, const uint8_t* s, size_t n) { return WideInvalidLength(s, n); }

const uint8_t kUtf8Replacement[] = {0xEF, 0xBF, 0xBD};  // U+FFFD
const uint8_t kUtf16Replacement[] = {0xFD, 0xFF};       // U+FFFD, little-endian
const uint8_t kUtf16MiddleDot[] = {0xFB, 0x30};         // U+30FB, little-endian
const uint8_t kQuestionMark[] = {'?'};

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

BOOL TVStandin_SetACP(UINT codePage) {
  if (codePage == CP_ACP) return FALSE;
  for (const PageInfo& page : kCodePages) {
    if (page.number == codePage) {
      g_ansiCodePage.store(codePage, std::memory_order_relaxed);
      return TRUE;
    }
  }
  return FALSE;
}

UINT WINAPI GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return Fail(ERROR_INVALID_PARAMETER);
  const PageInfo* page = FindCodePage(CodePage);
  if (!page) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags != 0) return Fail(ERROR_INVALID_FLAGS);

  size_t inputSize = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  const uint8_t* substitute = page->kind == kUtf8 ? kUtf16Replacement : kUtf16MiddleDot;
  Sink sink(cchWideChar > 0 ? reinterpret_cast<uint8_t*>(lpWideCharStr) : nullptr,
            2 * static_cast<size_t>(cchWideChar), 2 * static_cast<size_t>(INT_MAX));
  ConvertResult result = Convert("UTF-16LE", page->iconvName, reinterpret_cast<const uint8_t*>(lpMultiByteStr),
                                 inputSize, MultiByteInvalidLength, page->kind, substitute, 2, &sink, nullptr);
  if (result == kUnavailable) return Fail(ERROR_INVALID_PARAMETER);
  if (result == kNoRoom) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<int>(sink.size() / 2);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return Fail(ERROR_INVALID_PARAMETER);
  const PageInfo* page = FindCodePage(CodePage);
  if (!page) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags != 0) return Fail(ERROR_INVALID_FLAGS);
  if (page->kind == kUtf8 && (lpDefaultChar || lpUsedDefaultChar)) return Fail(ERROR_INVALID_PARAMETER);

  size_t units = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[units] != 0) ++units;
    ++units;
  } else {
    units = static_cast<size_t>(cchWideChar);
  }

  const uint8_t* substitute = kQuestionMark;
  size_t substituteSize = 1;
  uint8_t callerDefault[2];
  if (page->kind == kUtf8) {
    substitute = kUtf8Replacement;
    substituteSize = sizeof(kUtf8Replacement);
  } else if (lpDefaultChar) {
    callerDefault[0] = static_cast<uint8_t>(lpDefaultChar[0]);
    callerDefault[1] = static_cast<uint8_t>(lpDefaultChar[0] ? lpDefaultChar[1] : 0);
    substitute = callerDefault;
    substituteSize = IsLeadByte(page->kind, callerDefault[0]) && IsTrailByte(page->kind, callerDefault[1]) ? 2 : 1;
  }

  bool usedDefault = false;
  Sink sink(cbMultiByte > 0 ? reinterpret_cast<uint8_t*>(lpMultiByteStr) : nullptr,
            static_cast<size_t>(cbMultiByte), static_cast<size_t>(INT_MAX));
  ConvertResult result = Convert(page->iconvName, "UTF-16LE", reinterpret_cast<const uint8_t*>(lpWideCharStr),
                                 2 * units, WideInvalidLengthOf, page->kind, substitute, substituteSize, &sink,
                                 &usedDefault);
  if (result == kUnavailable) return Fail(ERROR_INVALID_PARAMETER);
  if (result == kNoRoom) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return static_cast<int>(sink.size());
}
