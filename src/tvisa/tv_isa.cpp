#include "tvisa/tv_isa.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

constexpr int kFeatures = static_cast<int>(TV_CpuFeature::Avx512Bw) + 1;

// What the processor and the system offer: each feature, and the highest level of the kernel families.
struct Machine {
  bool has[kFeatures];
  TV_Isa isa;
};

#if defined(__x86_64__)

bool HasBmi2Adx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (ebx & kBmi2) && (ebx & kAdx);
}

// Whether the processor has AVX-512 F, VL and the other bits of CPUID leaf 7's EBX in `bits`, and the system saves
// the vector registers (XCR0: SSE, AVX, opmask and both halves of the upper registers).
bool HasAvx512(unsigned bits) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kAvx512f = 1u << 16, kAvx512Vl = 1u << 31;
  bits |= kAvx512f | kAvx512Vl;
  if ((ebx & bits) != bits) return false;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27))) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  return (xcr0 & 0xE6) == 0xE6;
}

Machine DetectMachine() {
  Machine machine = {};
  __builtin_cpu_init();
  // The compiler's runtime checks that the system saves the 256-bit registers as well as the CPUID bit.
  machine.has[static_cast<int>(TV_CpuFeature::Sse41)] = __builtin_cpu_supports("sse4.1");
  machine.has[static_cast<int>(TV_CpuFeature::Avx2)] = __builtin_cpu_supports("avx2");
  machine.has[static_cast<int>(TV_CpuFeature::Bmi2Adx)] = HasBmi2Adx();
  machine.has[static_cast<int>(TV_CpuFeature::Avx512Ifma)] = HasAvx512(1u << 21);
  machine.has[static_cast<int>(TV_CpuFeature::Avx512Bw)] = HasAvx512(1u << 30);
  machine.isa = machine.has[static_cast<int>(TV_CpuFeature::Avx2)]    ? TV_Isa::Avx2
                : machine.has[static_cast<int>(TV_CpuFeature::Sse41)] ? TV_Isa::Sse41
                                                                      : TV_Isa::Plain;
  return machine;
}

#else

Machine DetectMachine() { return Machine{{}, TV_Isa::Plain}; }

#endif

const Machine& TheMachine() {
  static const Machine machine = DetectMachine();
  return machine;
}

// The level that allows each feature, in the order of TV_CpuFeature.
constexpr TV_Isa kFeatureLevel[kFeatures] = {TV_Isa::Sse41, TV_Isa::Avx2, TV_Isa::Sse41, TV_Isa::Avx512,
                                             TV_Isa::Avx512};

// -1 until the setting is read at first use; then the cap. Written again only by the test override.
std::atomic<int32_t> g_cap{-1};

// The values of the setting, in any letter case, and the cap each gives.
struct Setting {
  const char* value;
  TV_Isa cap;
};
constexpr Setting kSettings[] = {{"", TV_Isa::Avx512},      {"plain", TV_Isa::Plain}, {"sse41", TV_Isa::Sse41},
                                 {"sse4.1", TV_Isa::Sse41}, {"avx2", TV_Isa::Avx2},   {"avx512", TV_Isa::Avx512}};

// The entry of a value of the setting; null for a value that is none of them.
const Setting* FindSetting(const char* value) {
  for (const Setting& setting : kSettings)
    if (strcasecmp(value, setting.value) == 0) return &setting;
  return nullptr;
}

}  // namespace

TV_Isa TV_IsaCapOfSetting(const char* value) {
  const Setting* setting = value != nullptr ? FindSetting(value) : nullptr;
  return setting != nullptr ? setting->cap : TV_Isa::Avx512;
}

TV_Isa TV_IsaCap() {
  int32_t cap = g_cap.load(std::memory_order_acquire);
  if (cap < 0) {
    const char* value = std::getenv("TV_SIMD_LEVEL");
    const int32_t setting = static_cast<int32_t>(TV_IsaCapOfSetting(value));
    int32_t expected = -1;
    // Only the first reader of the setting says that its value is not one of the levels, so it is said once.
    if (g_cap.compare_exchange_strong(expected, setting, std::memory_order_acq_rel) && value != nullptr &&
        FindSetting(value) == nullptr) {
      std::fprintf(stderr,
                   "TV_SIMD_LEVEL: \"%s\" is none of plain, sse41 (or sse4.1), avx2 and avx512, in any letter case; "
                   "the instruction sets are not capped\n",
                   value);
    }
    cap = g_cap.load(std::memory_order_acquire);
  }
  return static_cast<TV_Isa>(cap);
}

bool TV_MachineHas(TV_CpuFeature feature) { return TheMachine().has[static_cast<int>(feature)]; }

bool TV_IsaAllows(TV_CpuFeature feature) {
  return TV_MachineHas(feature) && TV_IsaCap() >= kFeatureLevel[static_cast<int>(feature)];
}

TV_Isa TV_MachineIsa() { return TheMachine().isa; }

TV_Isa TV_ActiveIsa() { return std::min(TV_MachineIsa(), TV_IsaCap()); }

TV_Isa TV_SetIsaForTesting(TV_Isa cap) {
  const TV_Isa previous = TV_IsaCap();
  g_cap.store(static_cast<int32_t>(cap), std::memory_order_release);
  return previous;
}

const char* TV_IsaName(TV_Isa isa) {
  switch (isa) {
    case TV_Isa::Avx512:
      return "avx512";
    case TV_Isa::Avx2:
      return "avx2";
    case TV_Isa::Sse41:
      return "sse41";
    default:
      return "plain";
  }
}
