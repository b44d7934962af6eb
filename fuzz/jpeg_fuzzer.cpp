// The JPEG module over outside bytes: the information reader with ICC profile and attribute, the line decoder
// (scaled by a factor that the file's last byte picks) read from top to bottom and once more from an earlier
// line, and the pull-style context fed in pieces.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_memmgr.h"

namespace {

// Work stays bounded: larger images are only opened.
constexpr int64_t kMaxPixels = 1 << 22;

void PullInPieces(CCodec_JpegModule* module, const uint8_t* data, size_t size, size_t piece) {
  CJpegProgressiveContext* context = module->StartProgressive();
  if (!context) return;
  std::vector<uint8_t> input;
  size_t given = 0;
  auto feed = [&]() -> bool {
    if (given >= size) return false;
    uint8_t* left = nullptr;
    const uint32_t unread = module->GetAvailInput(context, &left);
    std::vector<uint8_t> next(left, left + unread);
    const size_t n = std::min(piece, size - given);
    next.insert(next.end(), data + given, data + given + n);
    given += n;
    input.swap(next);
    module->InputProgressive(context, input.data(), static_cast<uint32_t>(input.size()));
    return true;
  };
  feed();
  int32_t width = 0, height = 0, components = 0;
  CTV_ImageAttribute attribute;
  int32_t status;
  while ((status = module->ReadHeader(context, &width, &height, &components, &attribute)) ==
             CODEC_JPEG_HEADER_NEED_DATA &&
         feed()) {
  }
  if (status == CODEC_JPEG_HEADER_READ && static_cast<int64_t>(width) * height <= kMaxPixels) {
    bool started = false;
    while (!(started = module->StartScanline(context, 1)) && feed()) {
    }
    if (started) {
      std::vector<uint8_t> row(static_cast<size_t>(width) * 16 + 16);
      for (int32_t y = 0; y < height; ++y) {
        bool ok = false;
        while (!(ok = module->ReadScanline(context, row.data())) && feed()) {
        }
        if (!ok) break;
      }
    }
  }
  module->FinishProgressive(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFFFF) return 0;
  static CCodec_JpegModule module;
  const uint32_t length = static_cast<uint32_t>(size);

  CTV_ExifInfo exif;
  CTV_ImageAttribute attribute;
  attribute.m_pExifInfo = &exif;
  int32_t width = 0, height = 0, components = 0, bpc = 0, transform = 0;
  uint8_t* icc = nullptr;
  uint32_t icc_length = 0;
  const bool info = module.LoadInfo(data, length, &width, &height, &components, &bpc, &transform, &icc,
                                    &icc_length, &attribute);
  if (icc) TV_Free(icc, 0);

  if (info && static_cast<int64_t>(width) * height <= kMaxPixels) {
    // The line decoder writes an EOI marker into the data it is given.
    std::vector<uint8_t> copy(data, data + size);
    ICodec_ScanlineDecoder* decoder =
        module.CreateDecoder(copy.data(), length, width, height, components, data[size - 1] & 1);
    if (decoder) {
      const int32_t factor = 1 << (data[size - 1] >> 1 & 3);
      if (factor > 1) decoder->DownScale(width / factor, height / factor);
      const int32_t lines = decoder->GetHeight();
      for (int32_t y = 0; y < lines; ++y)
        if (!decoder->GetScanline(y)) break;
      decoder->GetScanline(lines / 2);
      decoder->GetSrcOffset();
      delete decoder;
    }
  }
  PullInPieces(&module, data, size, 1 + data[size - 2] % 200 * 16);
  return 0;
}
