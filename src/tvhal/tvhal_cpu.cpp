#include "tvhal/tvhal_cpu.h"

#include "tvisa/tv_isa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

void TVHAL_ExecuteCpuid(int32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(static_cast<unsigned int>(regs[0]), 0u, a, b, c, d);
  regs[0] = static_cast<int32_t>(a);
  regs[1] = static_cast<int32_t>(b);
  regs[2] = static_cast<int32_t>(c);
  regs[3] = static_cast<int32_t>(d);
#else
  // No CPUID: the processor reports no feature of the level table.
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

void TVHAL_Cpuid(int32_t leaf, int32_t regs[4]) {
  regs[0] = leaf;
  regs[1] = 0;
  regs[2] = 0;
  regs[3] = 0;
  TVHAL_ExecuteCpuid(regs);
}

int32_t TVHAL_GetCpuFeatureLevel() {
  int32_t regs[4];
  TVHAL_Cpuid(1, regs);
  const uint32_t ecx = static_cast<uint32_t>(regs[2]);
  const uint32_t edx = static_cast<uint32_t>(regs[3]);
  // Features in ascending level; the last one reported wins, whatever lies below it.
  static const struct {
    bool in_ecx;
    uint32_t bit;
  } kFeatures[9] = {
      {false, 23},  // MMX
      {false, 25},  // SSE
      {false, 26},  // SSE2
      {true, 0},    // SSE3
      {true, 9},    // SSSE3
      {true, 19},   // SSE4.1
      {true, 20},   // SSE4.2
      {true, 25},   // AES
      {true, 28},   // AVX
  };
  int32_t level = 0;
  for (int32_t i = 0; i < 9; ++i) {
    const uint32_t reg = kFeatures[i].in_ecx ? ecx : edx;
    if ((reg >> kFeatures[i].bit) & 1u) level = i + 1;
  }
  return level;
}

int32_t TVHAL_CheckCpuFeatureLevel(uint32_t minFlag) {
  // The flag of level n is 1 << (n - 1); level 0 has none.
  static const uint32_t kFlags[10] = {0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100};
  static const int32_t processor = TVHAL_GetCpuFeatureLevel();
  const int32_t kSse2 = 3, kAes = 8;
  int32_t level = processor;
  switch (TV_IsaCap()) {
    case TV_Isa::Plain:
      if (level > kSse2) level = kSse2;
      break;
    case TV_Isa::Sse41:
      if (level > kAes) level = kAes;
      break;
    default:
      break;
  }
  return kFlags[level] >= minFlag ? 1 : 0;
}
