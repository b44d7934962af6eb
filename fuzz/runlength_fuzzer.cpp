// The RunLength line decoder over outside bytes, in its buffer form and its stream form: the first two bytes
// choose the line width and the number of lines, the rest is the coded stream.
#include <cstdint>
#include <cstdlib>

#include "tvcodec/codec/codec_basic.h"
#include "tvcrt/tv_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFFFF) return 0;
  static CCodec_BasicModule module;
  const int32_t width = data[0] + 1;
  const int32_t height = data[1] + 1;
  const uint8_t* src = data + 2;
  const uint32_t src_size = static_cast<uint32_t>(size - 2);
  ICodec_ScanlineDecoder* decoder = module.CreateRunLengthDecoder(src, src_size, width, height, 1, 8);
  if (decoder) {
    for (int32_t line = 0; line < height; ++line) decoder->GetScanline(line);
    decoder->GetScanline(0);
    delete decoder;
  }
  ITV_MemoryStream* stream = TV_CreateMemoryStream(const_cast<uint8_t*>(src), src_size);
  if (!stream) return 0;
  decoder = module.CreateRunLengthDecoder(static_cast<ITV_FileRead*>(stream), width, height, 1, 8);
  if (decoder) {
    for (int32_t line = 0; line < height; ++line) decoder->GetScanline(line);
    decoder->GetScanline(height / 3);
    decoder->GetSrcOffset();
    delete decoder;
  }
  stream->Release();
  return 0;
}
