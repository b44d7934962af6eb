// Profile bytes as an image would carry them: the ICC module reads their colour space, builds direct and cached
// transforms from them and runs pixels and single colours through what it built.
#include <cstdint>
#include <cstring>

#include "tvcodec/codec/codec_icc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  CCodec_IccModule* module = new CCodec_IccModule;
  if (!module) return 0;

  const uint32_t space = module->GetProfileColorSpace(data, length);
  const int32_t components = space == CODEC_ICC_CS_CMYK ? 4 : space == CODEC_ICC_CS_GRAY ? 1 : 3;
  const int32_t intent = size > 0 ? data[size - 1] % 4 : 0;

  // Room for 16 pixels of any format a transform may have (up to 15 components of 8 bytes).
  static uint8_t pixels[16 * 15 * 8];
  static uint8_t out[16 * 15 * 8];
  for (size_t i = 0; i < sizeof(pixels); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
  const float colour[16] = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, -0.5f};
  float result[16];

  CCodec_IccTransform* direct = module->CreateTransform_sRGB(data, length, components, intent, 0x400);
  if (direct) {
    module->TranslateScanline(direct, out, pixels, 16);
    module->Translate(direct, colour, result);
    module->DestroyTransform(direct);
  }

  CCodec_IccProfileDesc src = {};
  src.m_nColorSpace = space;
  src.m_nKind = CODEC_ICC_PROFILE_DATA;
  src.m_pProfileData = data;
  src.m_dwProfileSize = length;
  CCodec_IccProfileDesc dst = {};
  dst.m_nColorSpace = CODEC_ICC_CS_RGB;
  dst.m_nKind = CODEC_ICC_PROFILE_BUILTIN;
  CCodec_IccTransform* cached = module->CreateTransform(&src, &dst, nullptr, static_cast<uint32_t>(intent), 0, 0, 0);
  if (cached) {
    module->TranslateScanline(cached, out, pixels, 16);
    module->Translate(cached, colour, result);
  }
  delete module;
  return 0;
}
