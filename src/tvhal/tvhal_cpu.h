// The processor check that gates the SIMD compositors: the feature level that CPUID leaf 1 reports, and its
// comparison with a required level's flag. Plain x86-64 code, safe to call on any processor.
#ifndef TVHAL_TVHAL_CPU_H
#define TVHAL_TVHAL_CPU_H

#include <cstdint>

// Executes CPUID with EAX = regs[0] and ECX = 0; stores EAX, EBX, ECX, EDX into regs[0..3].
void TVHAL_ExecuteCpuid(int32_t regs[4]);

// Fills regs with {leaf, 0, 0, 0} and executes CPUID.
void TVHAL_Cpuid(int32_t leaf, int32_t regs[4]);

// The level of the last feature that the processor reports, in the order MMX (1), SSE, SSE2, SSE3, SSSE3,
// SSE4.1, SSE4.2 (7), AES, AVX (9); 0 when none.
int32_t TVHAL_GetCpuFeatureLevel();

// 1 when the flag of the processor's level is at least minFlag (compared unsigned), else 0. The engine passes 0x40
// (SSE4.2). The level is the processor's (read once: it cannot change while the process runs, and CPUID costs
// microseconds under a hypervisor) as the instruction-set choice of tvisa/tv_isa.h lets vector code see it: with
// the plain level no more than SSE2, x86-64's baseline; with the SSE4.1 level nothing from AVX on.
int32_t TVHAL_CheckCpuFeatureLevel(uint32_t minFlag);

#endif  // TVHAL_TVHAL_CPU_H
