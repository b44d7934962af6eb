// The PNG module's pull decoder over outside bytes. The file's last byte picks the output requests and whether
// ReadHeader applies them; every row of every pass is read into a buffer of exactly the row size the decoder
// reports, then an earlier row (which starts the read over) and the whole image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_png.h"

namespace {

// Work and memory stay bounded: larger images are only opened.
constexpr int64_t kMaxPixels = 1 << 22;
constexpr int64_t kMaxImageBytes = 16 << 20;

void ApplyRequests(ICodec_PngDecoder* decoder, uint32_t bits) {
  if (bits & 0x001) decoder->SetStrip16();
  if (bits & 0x002) decoder->SetStripAlpha();
  if (bits & 0x004) decoder->SetExpandGray();
  if (bits & 0x008) decoder->SetPaletteToRgb();
  if (bits & 0x010) decoder->SetGrayToRgb();
  if (bits & 0x020) decoder->SetBgr();
  if (bits & 0x040) decoder->SetSwapAlpha();
  if (bits & 0x080) decoder->SetSwap16();
  if (bits & 0x100) decoder->SetFiller(static_cast<int32_t>(bits >> 9) & 1, 0xFF);
  if (bits & 0x400) decoder->SetTrnsToAlpha();
  if (bits & 0x800) decoder->SetBackground(0x80FF4020u);
  decoder->SetScreenGamma(bits & 0x1000 ? 1.0 : 2.2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  static CCodec_PngModule module;
  CTV_ImageAttribute attribute;
  ICodec_PngDecoder* decoder = module.CreateDecoder(data, static_cast<uint32_t>(size), &attribute);
  if (!decoder) return 0;
  const uint32_t bits = size > 1 ? static_cast<uint32_t>(data[size - 1]) * 0x2F3u + data[size - 2] : 0;
  ApplyRequests(decoder, bits);
  const int32_t passes = decoder->GetNumberOfPasses();
  if (bits & 0x2000) decoder->ReadHeader();
  const int64_t width = decoder->GetWidth();
  const int64_t height = decoder->GetHeight();
  const int64_t row_bytes = decoder->GetRowBytes();
  if (width * height <= kMaxPixels && row_bytes * height <= kMaxImageBytes && row_bytes > 0) {
    std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
    bool ok = true;
    for (int32_t pass = 0; ok && pass < passes; ++pass)
      for (int32_t line = 0; ok && line < height; ++line) ok = decoder->ReadScanline(pass, line, row.data());
    if (ok && height > 1) decoder->ReadScanline(0, 0, row.data());
    decoder->ReadImage();
  }
  delete decoder;
  return 0;
}
