/*
 * Memory primitives that check their pointers and then call the C library, a Mersenne-twister
 * generator, and a Base64 decoder. Each memory routine returns at once on a zero count; on a null
 * pointer it reports through TV_ASSERT and returns without touching memory. A generator context is
 * seeded by TV_Random_MT_Start, renewed in place by TV_Random_MT_Generate whenever its words run
 * out, and freed by TV_Random_MT_Close. The string forms of Decode call the raw Decode twice,
 * first to count and then to write.
 */
#include "tvcrt/tv_extension.h"

#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"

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
  // Words are loaded through memcpy, which allows any alignment; the first unequal word stops the
  // loop, and the byte loop then finds the differing byte inside it.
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
  // A value of one repeated byte, such as 0x41414141, is a plain byte fill.
  if (value == low * 0x01010101u) {
    std::memset(p, low, count);
    return dst;
  }
  // A value whose bytes differ: the head and the tail take the low byte, the words between the whole value.
  uint32_t head = 4 - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 3);
  // With p aligned and count 10: a 4-byte head, (10 - 4) / 4 = 1 word and a 2-byte tail; count 3
  // cuts the head to 3 and leaves no words.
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

namespace {

// The generator's context: the next state word to hand out (kMTWords asks for a regeneration), the seeded
// flag, and the state.
constexpr uint32_t kMTWords = 848;
constexpr uint32_t kMTMiddle = 456;
constexpr uint32_t kMTMatrix = 0x9908B0DFu;
constexpr uint32_t kMTUpperMask = 0x80000000u;
constexpr uint32_t kMTLowerMask = 0x7FFFFFFFu;

struct TV_MTContext {
  uint32_t mti;
  uint32_t bHaveSeed;
  uint32_t mt[kMTWords];
};
static_assert(sizeof(TV_MTContext) == 3400, "the generator context is 850 32-bit words");

uint32_t MTTwist(uint32_t upper, uint32_t lower, uint32_t far) {
  uint32_t y = (upper & kMTUpperMask) | (lower & kMTLowerMask);
  return far ^ (y >> 1) ^ ((y & 1) ? kMTMatrix : 0);
}

void MTRegenerate(uint32_t* mt) {
  // The in-place twist runs in three stretches so that every index stays in the array. With 848 -
  // 456 = 392, words 0 to 391 take their far word 456 ahead, and words 392 to 846 take one 392
  // behind, which is already renewed. The last word pairs with the renewed word 0.
  uint32_t i = 0;
  for (; i < kMTWords - kMTMiddle; ++i) mt[i] = MTTwist(mt[i], mt[i + 1], mt[i + kMTMiddle]);
  for (; i < kMTWords - 1; ++i) mt[i] = MTTwist(mt[i], mt[i + 1], mt[i - (kMTWords - kMTMiddle)]);
  mt[kMTWords - 1] = MTTwist(mt[kMTWords - 1], mt[0], mt[kMTMiddle - 1]);
}

}  // namespace

void* TV_Random_MT_Start(uint32_t seed) {
  TV_MTContext* context = static_cast<TV_MTContext*>(TV_Alloc(1, sizeof(TV_MTContext), 0));
  if (!context) return nullptr;
  uint32_t* mt = context->mt;
  mt[0] = seed;
  // Each word follows from the previous one and its index, so one 32-bit seed fixes all 848 words.
  for (uint32_t i = 1; i < kMTWords; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
  // mti at kMTWords makes the first Generate renew the state before handing out a word.
  context->mti = kMTWords;
  context->bHaveSeed = 1;
  return context;
}

uint32_t TV_Random_MT_Generate(void* pContext) {
  if (!TV_ASSERT(pContext != NULL, kFile)) return 0;
  TV_MTContext* context = static_cast<TV_MTContext*>(pContext);
  if (context->mti >= kMTWords) {
    if (context->mti > kMTWords && !context->bHaveSeed) return 0;
    MTRegenerate(context->mt);
    context->mti = 0;
  }
  uint32_t y = context->mt[context->mti++];
  // Tempering mixes the word's bits on the way out; the stored state is left as it was.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void TV_Random_MT_Close(void* pContext) {
  if (!TV_ASSERT(pContext != NULL, kFile)) return;
  TV_Free(pContext, 0);
}

namespace {

// The RFC 4648 alphabet, indexed by a unit's low 7 bits; 0xFF marks everything else.
constexpr uint8_t kBase64Values[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 62,   0xFF, 0xFF, 0xFF, 63,    //
    52,   53,   54,   55,   56,   57,   58,   59,   60,   61,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0xFF, 0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,    //
    15,   16,   17,   18,   19,   20,   21,   22,   23,   24,   25,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0xFF, 26,   27,   28,   29,   30,   31,   32,   33,   34,   35,   36,   37,   38,   39,   40,    //
    41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
};

// Masking to 7 bits keeps every unit inside the 128-entry table, so a unit such as 0x0141 is
// looked up as 0x41.
uint8_t Base64Lookup(char16_t unit) { return kBase64Values[unit & 0x7F]; }

}  // namespace

CTV_Base64Decoder::CTV_Base64Decoder(char16_t wPadding) : m_pLookup(&Base64Lookup), m_wPadding(wPadding) {}

int32_t CTV_Base64Decoder::Decode(const char16_t* pSrc, int32_t nSrcLen, uint8_t* pDst) {
  if (!TV_ASSERT(pSrc != NULL, kFile)) return 0;
  if (nSrcLen < 1) return 0;
  while (nSrcLen > 0 && pSrc[nSrcLen - 1] == m_wPadding) --nSrcLen;
  if (nSrcLen == 0) return 0;
  const int32_t rest = nSrcLen % 4;
  // Each full group of four units gives 3 bytes, and a rest of 1, 2 or 3 units gives 1, 1 or 2: 10
  // units give 2 * 3 + 1 = 7 bytes, and 7 units give 3 + 2 = 5.
  const int32_t total = nSrcLen / 4 * 3 + (rest == 3 ? 2 : rest > 0 ? 1 : 0);
  if (!pDst) return total;

  uint8_t* out = pDst;
  for (int32_t i = 0; i < nSrcLen; i += 4) {
    const int32_t units = nSrcLen - i < 4 ? nSrcLen - i : 4;
    uint32_t d[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < units; ++k) d[k] = m_pLookup(pSrc[i + k]);
    *out++ = static_cast<uint8_t>((d[0] << 2) | (d[1] >> 4));
    if (units >= 3) *out++ = static_cast<uint8_t>((d[1] << 4) | (d[2] >> 2));
    if (units == 4) *out++ = static_cast<uint8_t>((d[2] << 6) | d[3]);
  }
  return static_cast<int32_t>(out - pDst);
}

int32_t CTV_Base64Decoder::Decode(const CTV_WideStringC& src, CTV_ByteString& dst) {
  if (src.GetLength() < 1) return 0;
  const int32_t count = Decode(src.GetPtr(), src.GetLength(), nullptr);
  if (count <= 0) return 0;
  char* buffer = dst.GetBuffer(count);
  if (!buffer) return 0;
  Decode(src.GetPtr(), src.GetLength(), reinterpret_cast<uint8_t*>(buffer));
  // Both calls see the same input, so the second writes exactly count bytes.
  dst.ReleaseBuffer(count);
  return count;
}

int32_t CTV_Base64Decoder::Decode(const CTV_ByteStringC& src, CTV_ByteString& dst) {
  // For ASCII input each byte becomes one unit.
  const CTV_WideString text = CTV_WideString::FromUTF8(src.GetCStr(), src.GetLength());
  return Decode(CTV_WideStringC(text), dst);
}
