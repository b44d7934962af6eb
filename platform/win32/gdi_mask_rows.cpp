// The plain row kernels and the choice of the kernels in use.
#include "gdi_mask_rows.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace gdi {

namespace {

// Clears the bytes of a mask row past its pixels, to the end of its last block.
void ClearPadding(uint8_t* mask, int count) {
  std::memset(mask + count, 0, MaskStride(count) - static_cast<size_t>(count));
}

int MaskRunsPlain(uint8_t* mask, int count, int32_t* bounds) {
  int runs = 0;
  int x = 0;
  while (x < count) {
    // Uncovered stretches are passed over eight bytes at a time where they start on a multiple of eight.
    uint64_t word;
    if ((x & 7) == 0 && (std::memcpy(&word, mask + x, sizeof(word)), word == 0)) {
      x += 8;
      continue;
    }
    if (mask[x] == 0) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < count && mask[x] != 0) mask[x++] = 0;
    bounds[2 * runs] = start;
    bounds[2 * runs + 1] = x;
    ++runs;
  }
  ClearPadding(mask, count);
  return runs;
}

void PaintMask32Plain(uint8_t* mask, size_t maskStride, int count, int rows, uint8_t* out, ptrdiff_t outStride,
                      uint32_t pixel) {
  for (int r = 0; r < rows; ++r, mask += maskStride, out += outStride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out);
    for (int x = 0; x < count; ++x) {
      if (mask[x] == 0) continue;
      row[x] = pixel;
      mask[x] = 0;
    }
    ClearPadding(mask, count);
  }
}

}  // namespace

const MaskRowKernels kMaskRowsPlain = {MaskRunsPlain, PaintMask32Plain};

namespace {

SimdLevel MachineLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // The compiler's runtime checks that the system saves the wide registers as well as the CPUID bit.
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
#endif
  return SimdLevel::Plain;
}

SimdLevel SettingCap() {
  const char* value = std::getenv("TV_SIMD_LEVEL");
  if (value && std::strcmp(value, "plain") == 0) return SimdLevel::Plain;
  if (value && std::strcmp(value, "sse41") == 0) return SimdLevel::Sse41;
  return SimdLevel::Avx2;
}

SimdLevel Lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

// By level; the tables are constants, so this is set before any code runs.
const MaskRowKernels* const kKernels[] = {&kMaskRowsPlain, &kMaskRowsSse41, &kMaskRowsAvx2};

SimdLevel Machine() {
  static const SimdLevel machine = MachineLevel();
  return machine;
}

// The level in use: -1 until first use.
std::atomic<int> g_level{-1};

}  // namespace

const MaskRowKernels* MaskRowsAt(SimdLevel level) {
  if (static_cast<int>(level) > static_cast<int>(Machine())) return nullptr;
  return kKernels[static_cast<int>(level)];
}

const MaskRowKernels& MaskRows() {
  int level = g_level.load(std::memory_order_acquire);
  if (level < 0) {
    int expected = -1;
    g_level.compare_exchange_strong(expected, static_cast<int>(Lower(Machine(), SettingCap())),
                                    std::memory_order_acq_rel);
    level = g_level.load(std::memory_order_acquire);
  }
  return *kKernels[level];
}

SimdLevel UseMaskRowsForTesting(SimdLevel level) {
  MaskRows();
  return static_cast<SimdLevel>(g_level.exchange(static_cast<int>(Lower(level, Machine())), std::memory_order_acq_rel));
}

}  // namespace gdi
