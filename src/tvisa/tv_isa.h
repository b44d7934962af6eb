// The one choice of the instruction sets that vector code may use, asked by every layer: the row compositors, the
// engine, the codecs, the crypto products and the platform's path fills. It is what the processor and the system
// offer, capped by the setting TV_SIMD_LEVEL (environment: "plain", "sse41" or "avx2" in any letter case; unset,
// empty or "avx512" caps nothing, and so does any other value, which is said on standard error), so that every path
// can be run on a machine that has the fastest one. Tests change the cap in-process with TV_SetIsaForTesting.
//
// The levels, each including those below it:
//   Plain   no vector code beyond x86-64's baseline;
//   Sse41   the 128-bit kernels (the SIMD compositors where the processor has SSE4.2) and the BMI2/ADX products;
//   Avx2    the 256-bit kernels as well;
//   Avx512  the AVX-512 IFMA exponentiation and the 512-bit stretch kernels as well, which only an uncapped choice
//           allows.
#ifndef TVISA_TV_ISA_H
#define TVISA_TV_ISA_H

#include <cstdint>

enum class TV_Isa : int32_t { Plain = 0, Sse41 = 1, Avx2 = 2, Avx512 = 3 };

// What a vector version needs of the processor; each belongs to the lowest level that allows it.
enum class TV_CpuFeature : int32_t {
  Sse41,       // level Sse41
  Avx2,        // level Avx2 (and the system saving the 256-bit registers)
  Bmi2Adx,     // level Sse41: BMI2 and ADX together
  Avx512Ifma,  // level Avx512: AVX-512 F, VL and IFMA, and the system saving the 512-bit registers
  Avx512Bw,    // level Avx512: AVX-512 F, BW and VL, and the system saving the 512-bit registers
};

// Whether the processor and the system offer the feature, whatever the cap; found once.
bool TV_MachineHas(TV_CpuFeature feature);

// The cap: the setting's level (Avx512 when it caps nothing) until a test changes it.
TV_Isa TV_IsaCap();

// Whether vector code needing the feature may run: the machine has it and the cap reaches its level.
bool TV_IsaAllows(TV_CpuFeature feature);

// The level of the 128- and 256-bit kernel families: Avx2, Sse41 or Plain, the highest that is allowed. It costs
// a load or two, so a family asks for each call (or each row) and keeps no table of its own.
TV_Isa TV_ActiveIsa();

// The same without the cap: the levels whose kernels this machine can run (tests compare each of them).
TV_Isa TV_MachineIsa();

// Tests only: makes `cap` the cap and returns the one it replaces.
TV_Isa TV_SetIsaForTesting(TV_Isa cap);

// The cap a value of TV_SIMD_LEVEL gives (null for an unset setting): the level it names, in any letter case
// ("sse4.1" is "sse41"); an empty value, "avx512" and any value that is not a level cap nothing. The first use of
// the cap says once on standard error that the setting's value is not a level, with the values accepted.
TV_Isa TV_IsaCapOfSetting(const char* value);

// "plain", "sse41", "avx2" or "avx512".
const char* TV_IsaName(TV_Isa isa);

#endif  // TVISA_TV_ISA_H
