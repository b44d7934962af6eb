// The BMP module over outside bytes, given in pieces whose size the file's last byte picks; the pixel data are
// taken from the position the decoder asks for. Every delivered row must lie inside the image. Images of more than
// kMaxPixels pixels are only opened.
#include <cstdint>
#include <cstdlib>

#include "tvcodec/codec/codec_bmp.h"

namespace {

// Work stays bounded: larger images are only opened.
constexpr int64_t kMaxPixels = 1 << 22;

struct State {
  int32_t height = 0;
  bool asked = false;
  uint32_t position = 0;
};

bool Position(void* user, uint32_t position) {
  State* state = static_cast<State*>(user);
  state->asked = true;
  state->position = position;
  return true;
}

void Row(void* user, int32_t row, uint8_t*) {
  const State* state = static_cast<const State*>(user);
  if (row < 0 || row >= state->height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static CCodec_BmpModule module;
  module.InputImagePositionCallback = Position;
  module.ReadScanlineCallback = Row;
  const size_t piece = 1 + data[size - 1] * 13u;
  State state;
  CBmpContext* context = module.Start(&state);
  if (!context) return 0;
  size_t offset = 0;
  size_t given = 0;
  auto feed = [&]() {
    const size_t avail = module.GetAvailInput(context, nullptr);
    size_t start = offset + given - avail;
    if (state.asked) {
      state.asked = false;
      start = state.position;
    }
    if (start >= size || (avail > 0 && start + avail >= size)) return false;
    const size_t n = avail + piece < size - start ? avail + piece : size - start;
    module.Input(context, data + start, static_cast<uint32_t>(n));
    offset = start;
    given = n;
    return true;
  };
  int32_t width = 0, topDown = 0, components = 0, entries = 0;
  uint32_t* palette = nullptr;
  int32_t result;
  while ((result = module.ReadHeader(context, &width, &state.height, &topDown, &components, &entries, &palette,
                                     nullptr)) == 2) {
    if (!feed()) break;
  }
  if (result == 1 && static_cast<int64_t>(width) * state.height <= kMaxPixels) {
    while (module.LoadImage(context) == 2) {
      if (!feed()) break;
    }
  }
  module.Finish(context);
  return 0;
}
