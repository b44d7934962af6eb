// The TIFF module over outside bytes: the header and frame count, then for each frame its information with an
// attribute and tag store, decoding into a 32-bit bitmap and into the scanline bitmap its samples suit, its raw
// strips and a few tags; the first frame decoded is written back through the encoder.
#include <cstdint>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_tiff.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

namespace {

// Work stays bounded: larger frames are only described.
constexpr int64_t kMaxPixels = 1 << 20;
constexpr int32_t kMaxFrames = 8;

CTV_DIBitmap* Decode(CCodec_TiffModule* module, CTiffContext* context, int32_t width, int32_t height,
                     TVDIB_Format format) {
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap) return nullptr;
  if (!bitmap->Create(width, height, format) || !module->Decode(context, bitmap)) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

void Encode(CCodec_TiffModule* module, const CTV_DIBitmap* bitmap) {
  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  if (!stream) return;
  const CTV_DIBSource* sources[] = {bitmap};
  module->EncodeFrames(stream, sources, 1, nullptr);
  stream->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFF) return 0;
  static CCodec_IccModule icc;
  static CCodec_TiffModule module(&icc);
  // The stream reads the bytes in place and never writes them.
  ITV_MemoryStream* stream = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size, false);
  if (!stream) return 0;
  CTiffContext* context = module.CreateDecoder(stream);
  if (context) {
    int32_t frames = 0;
    module.GetFrames(context, frames);
    bool encoded = false;
    for (int32_t frame = 0; frame < frames && frame < kMaxFrames; ++frame) {
      CTV_ExifInfo exif;
      CTV_ImageAttribute attribute;
      attribute.m_pExifInfo = &exif;
      int32_t width = 0, height = 0, components = 0, bpc = 0;
      if (!module.GetFrameInfo(context, frame, width, height, components, bpc, &attribute)) continue;
      if (width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxPixels) {
        CTV_DIBitmap* argb = Decode(&module, context, width, height, TVDIB_Argb);
        // Both come from 16-bit tags: their product needs more than 32 bits.
        const int64_t bits = int64_t{components} * bpc;
        const TVDIB_Format scanline = bits == 1 ? TVDIB_1bppRgb : bits <= 8 ? TVDIB_8bppRgb : TVDIB_Rgb;
        CTV_DIBitmap* other = Decode(&module, context, width, height, scanline);
        if (!encoded && (argb || other)) {
          Encode(&module, argb ? argb : other);
          encoded = true;
        }
        delete argb;
        delete other;
      }
      uint8_t* raw = nullptr;
      uint32_t rawSize = 0;
      if (module.ReadRawData(context, frame, raw, rawSize)) TV_Free(raw, 0);
      uint32_t value32 = 0;
      uint16_t value16 = 0;
      const char* text = nullptr;
      module.GetTag(context, frame, 256, &value32);
      module.GetTag(context, frame, 262, &value16);
      module.GetTag(context, frame, 305, &text);
      module.GetTag(context, frame, 320, &value32);
    }
    module.DestroyDecoder(context);
  }
  stream->Release();
  return 0;
}
