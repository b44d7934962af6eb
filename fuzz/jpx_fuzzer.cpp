// The JPEG 2000 module over outside bytes: the image description, then the decode in steps with a pause object
// that asks to pause every other step, with and without the colour-space flag that the first byte picks.
#include <cstdint>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_jpx.h"
#include "tvge/ge/tv_dib.h"

namespace {

// Work stays bounded, so that the target runs hundreds of inputs a second: larger images are only opened.
constexpr uint64_t kMaxSamples = 1 << 18;

class EveryOtherStep : public ITV_Pause {
 public:
  bool NeedToPause() override { return (++m_Steps & 1) != 0; }

 private:
  uint32_t m_Steps = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFFFF) return 0;
  static CCodec_JpxModule module;
  CJpxContext* context = module.CreateDecoder(data, static_cast<uint32_t>(size), data[0] & 1);
  if (!context) return 0;
  uint32_t width = 0, height = 0, components = 0, space = 0;
  CTV_ImageAttribute attribute;
  module.GetImageInfo(context, &width, &height, &components, &space, &attribute);
  // The channels GetImageInfo reports are those StartDecode delivers, each at its own byte of the pixel.
  const uint64_t channels = components;
  if (channels > 0 && channels <= 256 && static_cast<uint64_t>(width) * height * channels <= kMaxSamples) {
    const int32_t pitch = static_cast<int32_t>(width * channels);
    std::vector<uint8_t> destination(static_cast<size_t>(pitch) * height);
    std::vector<uint8_t> offsets(channels);
    for (uint32_t i = 0; i < channels; ++i) offsets[i] = static_cast<uint8_t>(i);
    if (module.StartDecode(context, destination.data(), pitch, 0, offsets.data())) {
      EveryOtherStep pause;
      while (module.ContinueDecode(context, &pause) == CODEC_JPX_PAUSED) {
      }
    }
  }
  module.DestroyDecoder(context);
  return 0;
}
