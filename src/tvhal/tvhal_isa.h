// The instruction set that the vector kernels of the library run with: AVX2, SSE4.1 or plain code, chosen once
// from what the processor offers. Every kernel family keeps one plain version that states the arithmetic and
// faster versions in *_sse41.cpp and *_avx2.cpp sources that give the same bytes; a family fills its table of
// function pointers from TVHAL_ActiveIsa() and refills it when TVHAL_IsaGeneration() changes.
//
// The setting TV_SIMD_LEVEL (environment: "plain", "sse41" or "avx2") caps the choice, so every path can be run on
// a machine that has the fastest one; tests switch paths in-process with TVHAL_SetIsaForTesting.
#ifndef TVHAL_TVHAL_ISA_H
#define TVHAL_TVHAL_ISA_H

#include <cstdint>

enum class TVHAL_Isa : int32_t { Plain = 0, Sse41 = 1, Avx2 = 2 };

// What the processor and the operating system support (AVX2 needs the OS to save the wide registers).
TVHAL_Isa TVHAL_MachineIsa();

// The instruction set kernels use: the machine's, capped by TV_SIMD_LEVEL and by a test override.
TVHAL_Isa TVHAL_ActiveIsa();

// Counts the changes of the active instruction set; a kernel table built under another count is rebuilt.
uint32_t TVHAL_IsaGeneration();

// Tests only: makes `isa` (capped at the machine's) the active instruction set and returns the previous one.
TVHAL_Isa TVHAL_SetIsaForTesting(TVHAL_Isa isa);

// "plain", "sse41" or "avx2".
const char* TVHAL_IsaName(TVHAL_Isa isa);

#endif  // TVHAL_TVHAL_ISA_H
