// The fax decoders over outside bytes: the first three bytes choose the scheme, the options and the width; the
// rest is the coded stream. Every line is read, then the whole-image Group 4 decode runs over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tvcodec/codec/codec_fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0xFFFFFF) return 0;
  static CCodec_FaxModule module;
  const int32_t K = (data[0] & 3) == 0 ? -1 : (data[0] & 3) - 1;
  const bool eol = data[0] & 4;
  const bool align = data[0] & 8;
  const bool black = data[0] & 16;
  const int32_t width = (data[1] | (data[2] & 7) << 8) + 1;
  const int32_t height = (data[2] >> 3) * 8 + 1;
  const uint8_t* src = data + 3;
  const uint32_t src_size = static_cast<uint32_t>(size - 3);
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(src, src_size, width, height, K, eol, align, black, 0, 0, 1);
  if (decoder) {
    for (int32_t line = 0; line < height; ++line) decoder->GetScanline(line);
    decoder->GetScanline(0);
    decoder->GetSrcOffset();
    delete decoder;
  }
  const int32_t pitch = (width + 7) / 8;
  std::vector<uint8_t> image(static_cast<size_t>(pitch) * height);
  int32_t bitpos = 0;
  Codec_FaxG4Decode(nullptr, src, src_size, &bitpos, image.data(), width, height, pitch);
  return 0;
}
