// The C runtime's UTF-16 helpers: _wcsdup, _wtoi and _waccess.
#include "afx/wide_crt.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "text_utf.h"

// Returns a malloc'd copy including the terminating zero, so the caller releases it with free;
// null input gives null, and a failed allocation sets ENOMEM.
char16_t* _wcsdup(const char16_t* str) {
  if (str == nullptr) return nullptr;
  size_t n = standin_internal::WideLength(str) + 1;
  char16_t* copy = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(copy, str, n * sizeof(char16_t));
  return copy;
}

int _wtoi(const char16_t* str) {
  if (str == nullptr) return 0;
  const char16_t* p = str;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  // Spaces and \t through \r are skipped first, one sign may follow, and digits stop at the first
  // other character, so "  -12ab" gives -12 and "" gives 0.
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  // Accumulated as a magnitude with a ceiling just past INT_MIN's, so the sum never overflows.
  const unsigned long long limit = static_cast<unsigned long long>(INT_MAX) + 1;
  unsigned long long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - u'0');
    if (value > limit) value = limit + 1;
  }
  // For "-2147483648" the magnitude equals limit and gives INT_MIN; "99999999999" is held at limit
  // + 1 and becomes INT_MAX.
  if (negative) return value >= limit ? INT_MIN : -static_cast<int>(value);
  return value > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int _waccess(const char16_t* path, int mode) {
  // Only the bits 2 (write) and 4 (read) may be set; 0 asks only whether the path exists.
  if (path == nullptr || (mode & ~6) != 0) {
    errno = EINVAL;
    return -1;
  }
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(standin_internal::Utf16ToUtf8(path).c_str(), how) == 0 ? 0 : -1;
}
