// The Flate module over outside bytes: the first four bytes choose the predictor, its rows and the image shape,
// the rest is the coded stream. The line decoder reads every line, then an earlier one (which rewinds); the
// whole-buffer decode runs with the same predictor.
#include <cstdint>
#include <cstdlib>

#include "tvcodec/codec/codec_flate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 0xFFFFFF) return 0;
  static CCodec_FlateModule module;
  static const int32_t kPredictors[8] = {1, 2, 10, 11, 12, 13, 14, 15};
  static const int32_t kBits[6] = {1, 2, 4, 8, 16, 3};
  const int32_t predictor = kPredictors[data[0] & 7];
  const int32_t comps = (data[0] >> 3 & 3) + 1;
  const int32_t bpc = kBits[(data[0] >> 5) % 6];
  const int32_t width = data[1] + 1;
  const int32_t height = data[2] % 64 + 1;
  // Row parameters of their own now and then: 0 means the image's.
  const int32_t columns = data[3] & 1 ? (data[3] >> 1) + 1 : 0;
  const uint8_t* src = data + 4;
  const uint32_t src_size = static_cast<uint32_t>(size - 4);
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(src, src_size, width, height, comps, bpc, predictor,
                                                         columns ? comps : 0, columns ? bpc : 0, columns);
  if (decoder) {
    for (int32_t line = 0; line < height; ++line) decoder->GetScanline(line);
    decoder->GetScanline(height / 2);
    decoder->GetSrcOffset();
    delete decoder;
  }
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  module.FlateOrLZWDecode(false, src, src_size, false, predictor, comps, bpc, columns ? columns : width,
                          data[3] & 2 ? src_size : 0, out, out_size);
  if (out) TV_Free(out, 0);
  return 0;
}
