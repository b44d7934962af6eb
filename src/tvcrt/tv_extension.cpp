#include "tvcrt/tv_extension.h"

#include <cstring>

#include "tvcrt/tv_assert.h"

namespace {
const char kFile[] = "tv_extension";
}

// For areas that do not overlap, a word-then-byte copy and the C library's copy leave the same bytes; the
// library's is faster on every size.
void* TV_memcpy32(void* dst, const void* src, uint32_t count) {
  if (count == 0) return dst;
  if (!TV_ASSERT(dst != NULL && src != NULL, kFile)) return dst;
  std::memcpy(dst, src, count);
  return dst;
}

int32_t TV_memcmp32(const void* buf1, const void* buf2, uint32_t count) {
  if (count == 0) return 0;
  if (!TV_ASSERT(buf1 != NULL && buf2 != NULL, kFile)) return 0;
  const uint8_t* a = static_cast<const uint8_t*>(buf1);
  const uint8_t* b = static_cast<const uint8_t*>(buf2);
  // Skip the equal prefix eight bytes at a time, then find the first unequal byte.
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if (wa != wb) break;
  }
  for (; i < count; ++i) {
    if (a[i] != b[i]) return static_cast<int8_t>(a[i]) - static_cast<int8_t>(b[i]);
  }
  return 0;
}

void* TV_memset32(void* dst, uint32_t value, uint32_t count) {
  if (count == 0) return dst;
  if (!TV_ASSERT(dst != NULL, kFile)) return dst;
  uint8_t* p = static_cast<uint8_t*>(dst);
  const uint8_t low = static_cast<uint8_t>(value);
  if (value == low * 0x01010101u) {
    std::memset(p, low, count);
    return dst;
  }
  // A value whose bytes differ: the head and the tail take the low byte, the words between the whole value.
  uint32_t head = 4 - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 3);
  if (head > count) head = count;
  std::memset(p, low, head);
  uint32_t words = (count - head) / 4;
  uint8_t* q = p + head;
  for (uint32_t i = 0; i < words; ++i, q += 4) std::memcpy(q, &value, 4);
  std::memset(q, low, (count - head) % 4);
  return dst;
}

void* TV_memset8(void* dst, uint8_t value, uint32_t count) {
  if (count == 0) return dst;
  if (!TV_ASSERT(dst != NULL, kFile)) return dst;
  std::memset(dst, value, count);
  return dst;
}

// Backwards bytes when the destination lies inside the source area, forwards words or bytes otherwise: every
// case leaves what a correct overlapping move leaves, which the C library's move does fastest.
void* TV_memmove32(void* dst, const void* src, uint32_t count) {
  if (count == 0) return dst;
  if (!TV_ASSERT(dst != NULL && src != NULL, kFile)) return dst;
  std::memmove(dst, src, count);
  return dst;
}
