// The PNG module's push decoding over outside bytes, fed in pieces whose size the file's last byte picks, asking
// for the colour type that the byte before it picks. Each row's buffer is exactly as wide as the widest delivered
// row (four 8-bit samples a pixel).
#include <cstdint>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_png.h"

namespace {

constexpr int64_t kMaxPixels = 1 << 22;

struct State {
  int32_t wanted;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

bool Header(void* user, int32_t width, int32_t height, int32_t, int32_t, int32_t* color_type, double* gamma) {
  State* state = static_cast<State*>(user);
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPixels) return false;
  state->width = width;
  state->height = height;
  state->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  *color_type = state->wanted;
  *gamma = state->wanted & 8 ? 1.0 : 2.2;
  return true;
}

bool AskBuffer(void* user, int32_t line, uint8_t** buffer) {
  State* state = static_cast<State*>(user);
  if (line < 0 || line >= state->height) return false;
  *buffer = line % 5 == 4 ? nullptr : state->pixels.data() + static_cast<size_t>(line) * state->width * 4;
  return true;
}

void Completed(void*, int32_t, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static CCodec_PngModule module;
  module.ReadHeaderCallback = Header;
  module.AskScanlineBufCallback = AskBuffer;
  module.FillScanlineBufCompletedCallback = Completed;
  State state;
  state.wanted = data[size - 2] % 16;
  const size_t piece = 1 + data[size - 1] * 37u;
  CTV_ImageAttribute attribute;
  CPngProgressiveContext* context = module.StartProgressive(&state);
  if (!context) return 0;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (!module.InputProgressive(context, data + at, static_cast<uint32_t>(n), &attribute)) break;
  }
  module.FinishProgressive(context);
  return 0;
}
