// The plain row kernels and the choice of the kernels in use.
#include "gdi_mask_rows.h"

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

// By level; the tables are constants, so this is set before any code runs.
const MaskRowKernels* const kKernels[] = {&kMaskRowsPlain, &kMaskRowsSse41, &kMaskRowsAvx2};

}  // namespace

const MaskRowKernels* MaskRowsAt(TV_Isa level) {
  if (static_cast<int>(level) > static_cast<int>(TV_MachineIsa())) return nullptr;
  return kKernels[static_cast<int>(level)];
}

const MaskRowKernels& MaskRows() { return *kKernels[static_cast<int>(TV_ActiveIsa())]; }

}  // namespace gdi
