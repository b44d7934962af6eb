#include "tvhal/tvhal_pixel_rows.h"

#include "tvisa/tv_isa.h"

namespace {

const TVHAL_PixelRowKernels kPlain = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

// One atomic load a call: callers ask once per row.
const TVHAL_PixelRowKernels& TVHAL_PixelRows() {
  switch (TV_ActiveIsa()) {
    case TV_Isa::Avx2:
      return TVHAL_PixelRowsAvx2();
    case TV_Isa::Sse41:
      return TVHAL_PixelRowsSse41();
    default:
      return kPlain;
  }
}
