/*
 * Picks the instruction set once: the lower of what the processor and operating system support and
 * the TV_SIMD_LEVEL cap, cached in g_active. A test override may replace it and bumps
 * g_generation.
 */
#include "tvhal/tvhal_isa.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

TVHAL_Isa DetectMachineIsa() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // The compiler's runtime checks the OS's register saving for AVX2 as well as the CPUID bit.
  if (__builtin_cpu_supports("avx2")) return TVHAL_Isa::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return TVHAL_Isa::Sse41;
#endif
  return TVHAL_Isa::Plain;
}

// An unset, empty or unknown value caps nothing: Avx2 is the top level, so Lower keeps the
// machine's choice.
TVHAL_Isa SettingCap() {
  const char* value = std::getenv("TV_SIMD_LEVEL");
  if (value == nullptr || *value == '\0') return TVHAL_Isa::Avx2;
  if (std::strcmp(value, "plain") == 0) return TVHAL_Isa::Plain;
  if (std::strcmp(value, "sse41") == 0) return TVHAL_Isa::Sse41;
  return TVHAL_Isa::Avx2;
}

// The enum order Plain < Sse41 < Avx2 makes the smaller value the weaker set.
TVHAL_Isa Lower(TVHAL_Isa a, TVHAL_Isa b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b; }

// -1 until first use; then the active level. Written again only by the test override.
std::atomic<int32_t> g_active{-1};
std::atomic<uint32_t> g_generation{1};

}  // namespace

TVHAL_Isa TVHAL_MachineIsa() {
  static const TVHAL_Isa machine = DetectMachineIsa();
  return machine;
}

TVHAL_Isa TVHAL_ActiveIsa() {
  int32_t active = g_active.load(std::memory_order_acquire);
  if (active < 0) {
    const int32_t chosen = static_cast<int32_t>(Lower(TVHAL_MachineIsa(), SettingCap()));
    int32_t expected = -1;
    // Racing first callers may each compute a choice; only the first exchange stores, and the
    // reload returns whichever value won.
    g_active.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel);
    active = g_active.load(std::memory_order_acquire);
  }
  return static_cast<TVHAL_Isa>(active);
}

uint32_t TVHAL_IsaGeneration() {
  // Makes the first choice before reading the count, so a table built now matches the active set.
  TVHAL_ActiveIsa();
  return g_generation.load(std::memory_order_acquire);
}

TVHAL_Isa TVHAL_SetIsaForTesting(TVHAL_Isa isa) {
  const TVHAL_Isa previous = TVHAL_ActiveIsa();
  // Capped at the machine's set, so a test cannot pick kernels this processor lacks.
  g_active.store(static_cast<int32_t>(Lower(isa, TVHAL_MachineIsa())), std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

const char* TVHAL_IsaName(TVHAL_Isa isa) {
  switch (isa) {
    case TVHAL_Isa::Avx2:
      return "avx2";
    case TVHAL_Isa::Sse41:
      return "sse41";
    default:
      return "plain";
  }
}
