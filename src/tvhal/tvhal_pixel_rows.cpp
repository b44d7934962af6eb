#include "tvhal/tvhal_pixel_rows.h"

#include "tvhal/tvhal_isa.h"

namespace {

const TVHAL_PixelRowKernels kPlain = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

// One atomic load a call: callers ask once per row.
const TVHAL_PixelRowKernels& TVHAL_PixelRows() {
  switch (TVHAL_ActiveIsa()) {
    case TVHAL_Isa::Avx2:
      return TVHAL_PixelRowsAvx2();
    case TVHAL_Isa::Sse41:
      return TVHAL_PixelRowsSse41();
    default:
      return kPlain;
  }
}
