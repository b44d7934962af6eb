// LZW decoding over outside bytes: the first byte chooses the early change and the predictor, the rest is the
// coded stream.
#include <cstdint>
#include <cstdlib>

#include "tvcodec/codec/codec_flate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFFFF) return 0;
  static CCodec_FlateModule module;
  static const int32_t kPredictors[4] = {1, 2, 12, 14};
  static const int32_t kBits[4] = {1, 4, 8, 16};
  const bool early = data[0] & 1;
  const int32_t predictor = kPredictors[data[0] >> 1 & 3];
  const int32_t colors = (data[0] >> 3 & 3) + 1;
  const int32_t bpc = kBits[data[0] >> 5 & 3];
  const int32_t columns = (data[0] >> 7) * 40 + 7;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  module.FlateOrLZWDecode(true, data + 1, static_cast<uint32_t>(size - 1), early, predictor, colors, bpc, columns, 0,
                          out, out_size);
  if (out) TV_Free(out, 0);
  return 0;
}
