// The codec layer's hot paths, each beside a peer library doing the same work:
// - the per-pixel colour paths that the engine runs over whole rows: the table-driven CMYK conversion and the ICC
//   module's row translation, beside Little CMS called directly on the same rows;
// - PNG decoding in megapixels per second: the PNG module's pull decoder driven as the picture control drives it,
//   beside plain libpng reading rows of the same file with the same transforms, on large generated photo-like
//   images (RGB, and RGB with alpha and no background chunk);
// - stream decoding in bytes per second: the Flate module's whole-buffer decode beside zlib's own uncompress of
//   the same stream, and its line decoder with a PNG predictor;
// - JPEG decoding in megapixels per second: the JPEG module's line decoder at full size and at a quarter, beside
//   the JPEG library reading the same file by itself, and the module's encoder; JPEG 2000 decoding of the outside
//   material's codestream beside OpenJPEG decoding it by itself into the same interleaved blue, green, red bytes;
// The own GIF, BMP, fax and LZW decoders are measured beside their peers in tvcodec_peers_bench.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench_faults.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_jpx.h"
#include "tvcodec/codec/codec_png.h"
#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_dib.h"

#include <jpeglib.h>
#include <openjpeg.h>

namespace {

// The number of pixels per row in the colour benchmarks. Items processed are counted in these
// pixels, so the rates read as pixels per second.
constexpr int kRowPixels = 4096;

// A row of CMYK pixels that all differ, so the one-entry cache never answers.
std::vector<uint8_t> VariedCmykRow() {
  std::vector<uint8_t> row(kRowPixels * 4);
  // Each byte takes bits 16 to 23 of the next generator state, so consecutive pixels vary rather
  // than repeat.
  uint32_t x = 12345;
  for (uint8_t& v : row) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return row;
}

// The CMYK profile of the outside material; false (and the benchmark skipped) when it is missing.
bool LoadCmykProfile(benchmark::State& state, std::vector<uint8_t>* bytes) {
  // TV_TESTDATA_DIR comes from the build. A missing profile skips the benchmark instead of failing
  // it.
  const std::string path = std::string(TV_TESTDATA_DIR) + "/icc/default_cmyk.icc";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    state.SkipWithError("default_cmyk.icc not found (TV_TESTDATA_DIR)");
    return false;
  }
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes->push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return true;
}

// Times one row conversion, CMYK in and B, G, R out, over the varied row.
template <class Convert>
void TimeCmykRows(benchmark::State& state, Convert convert) {
  const std::vector<uint8_t> row = VariedCmykRow();
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    // The output row is reused on every iteration. ClobberMemory keeps its stores from being
    // optimised away.
    convert(out.data(), row.data());
    benchmark::ClobberMemory();
  }
  // Iterations times 4096 pixels, so a 4096-pixel row counts 4096 items per call.
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}

void BM_Codec_CmykToRgbTable_Varied(benchmark::State& state) {
  TimeCmykRows(state, [](uint8_t* out, const uint8_t* row) {
    // Passing out+2, out+1, out sends the first result to byte 2 and the third to byte 0. This
    // gives the blue, green, red layout that the ICC module and Little CMS produce.
    for (int i = 0; i < kRowPixels; ++i, row += 4, out += 3)
      Codec_CmykToRgbTable(row[0], row[1], row[2], row[3], out + 2, out + 1, out);
  });
}
BENCHMARK(BM_Codec_CmykToRgbTable_Varied);

void BM_Codec_CmykToRgbTable_EqualRun(benchmark::State& state) {
  std::vector<uint8_t> out(kRowPixels * 3);
  for (auto _ : state) {
    uint8_t* d = out.data();
    // Every pixel has the same CMYK value, so each call repeats the previous call's input. This is
    // the counterpart to the varied row.
    for (int i = 0; i < kRowPixels; ++i, d += 3) Codec_CmykToRgbTable(10, 200, 30, 40, d + 2, d + 1, d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels);
}
BENCHMARK(BM_Codec_CmykToRgbTable_EqualRun);

void BM_IccModule_TranslateScanline_CmykToBgr(benchmark::State& state) {
  std::vector<uint8_t> profile;
  if (!LoadCmykProfile(state, &profile)) return;
  CCodec_IccModule module;
  CCodec_IccTransform* transform =
      module.CreateTransform_sRGB(profile.data(), static_cast<uint32_t>(profile.size()), 4, 0, 0);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  TimeCmykRows(state, [&](uint8_t* out, const uint8_t* row) {
    module.TranslateScanline(transform, out, row, kRowPixels);
  });
  // The transform is released after timing. The early return above happens before one exists.
  module.DestroyTransform(transform);
}
BENCHMARK(BM_IccModule_TranslateScanline_CmykToBgr);

// The peer: Little CMS with its own allocator, the same profile and formats.
void BM_LittleCms_DoTransform_CmykToBgr(benchmark::State& state) {
  std::vector<uint8_t> profile;
  if (!LoadCmykProfile(state, &profile)) return;
  // Both profiles can be closed once the transform exists. Intent 0 is perceptual, and the output
  // layout is BGR, matching the module's.
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_BGR_8, 0, 0);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  if (!transform) {
    state.SkipWithError("no transform");
    return;
  }
  TimeCmykRows(state, [&](uint8_t* out, const uint8_t* row) { cmsDoTransform(transform, row, out, kRowPixels); });
  cmsDeleteTransform(transform);
}
BENCHMARK(BM_LittleCms_DoTransform_CmykToBgr);

// 4000 × 3000 gives 12 megapixels per decode, the figure SetRate divides by time.
constexpr uint32_t kPngWidth = 4000;
constexpr uint32_t kPngHeight = 3000;

typedef std::vector<uint8_t> Bytes;

// libpng's write callback: each chunk it emits is appended to the Bytes vector registered as the
// io pointer.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output goes to memory, so libpng's flush has nothing to do.
void FlushNothing(png_structp) {}

// Smooth shapes of several sizes with a little grain, as a photograph has; alpha falls off towards the edges.
void PhotoRow(uint32_t y, bool alpha, uint8_t* row) {
  // Noise is seeded from y alone, so a given row and alpha flag always produce the same bytes.
  uint32_t noise = y * 2654435761u + 1;
  const int channels = alpha ? 4 : 3;
  for (uint32_t x = 0; x < kPngWidth; ++x) {
    const double fx = x / 4000.0;
    const double fy = y / 3000.0;
    for (int c = 0; c < 3; ++c) {
      const double v = 120 + 70 * std::sin(6.0 * fx + 4.0 * fy + c) + 35 * std::cos(23.0 * fx - 17.0 * fy + 2 * c) +
                       12 * std::sin(140.0 * fx * fy + c);
      noise = noise * 1103515245u + 12345u;
      // The grain is one of eight steps from −3.5 to +3.5, added before the value is clamped to
      // 0..255 and truncated.
      const double grain = static_cast<double>((noise >> 16) & 7) - 3.5;
      row[x * channels + c] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, v + grain)));
    }
    if (alpha) {
      const double dx = fx - 0.5;
      const double dy = fy - 0.5;
      // The opacity is 255·(1.6 − 3r), where r is the distance from the centre in unit
      // coordinates. At r ≤ 0.2 the result is 255 or more and is clamped to fully opaque. It
      // reaches 0 at r ≈ 0.53, so the corners (r ≈ 0.71) are fully transparent.
      const double a = 255.0 * (1.6 - 3.0 * std::sqrt(dx * dx + dy * dy));
      row[x * 4 + 3] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, a)));
    }
  }
}

// The libpng part of MakePhoto, apart from the containers.
bool WritePhoto(bool alpha, png_bytep row, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by longjmp to this point. The caller then receives false, and `out` may
  // hold a partial file, which Photo clears.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, FlushNothing);
  // 8-bit samples, no interlacing, and no gamma chunk, so readers fall back on their own assumed
  // file gamma.
  png_set_IHDR(png, info, kPngWidth, kPngHeight, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < kPngHeight; ++y) {
    PhotoRow(y, alpha, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Each variant is generated once, on first use, and kept for the process. If generation fails the
// file stays empty, which callers treat as "no image", and the next call tries again.
const Bytes& Photo(bool alpha) {
  static Bytes files[2];
  Bytes& file = files[alpha ? 1 : 0];
  if (file.empty()) {
    // Four bytes per pixel fits both the RGB and the RGBA row.
    std::vector<uint8_t> row(kPngWidth * 4);
    if (!WritePhoto(alpha, row.data(), &file)) file.clear();
  }
  return file;
}

// The 12-megapixel count per iteration is turned into a rate by the framework, giving megapixels
// per second.
void SetRate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kPngWidth * static_cast<double>(kPngHeight) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// The picture control's way: its requests, screen gamma 2.2, every row straight into a bitmap-sized buffer.
bool DecodeWithModule(CCodec_PngModule& module, const Bytes& file, std::vector<uint8_t>& pixels) {
  ICodec_PngDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), nullptr);
  if (!decoder) return false;
  const int32_t color_type = decoder->GetColorType();
  decoder->SetStrip16();
  // Colour types 2 (RGB) and 3 (palette) get palette expansion. All other types have grey expanded
  // to RGB.
  if (color_type == 2 || color_type == 3) {
    decoder->SetPaletteToRgb();
  } else {
    decoder->SetExpandGray();
    decoder->SetGrayToRgb();
  }
  decoder->SetBgr();
  decoder->SetScreenGamma(2.2);
  const int32_t passes = decoder->GetNumberOfPasses();
  decoder->ReadHeader();
  const int32_t height = decoder->GetHeight();
  // Rows are padded to a multiple of 4 bytes. A 4000-pixel RGB row is 12000 bytes and stays as it
  // is, while a 4001-pixel row of 12003 bytes becomes 12004.
  const size_t pitch = (static_cast<size_t>(decoder->GetRowBytes()) + 3) / 4 * 4;
  // The whole padded image must fit the caller's buffer before any row is written. The
  // 4-bytes-per-pixel buffer fits both variants.
  bool ok = pitch * height <= pixels.size();
  // Every pass writes all rows at the same offsets. With a non-interlaced file there is one pass.
  for (int32_t pass = 0; ok && pass < passes; ++pass)
    for (int32_t line = 0; ok && line < height; ++line)
      ok = decoder->ReadScanline(pass, line, pixels.data() + pitch * line);
  delete decoder;
  return ok;
}

// The read cursor that libpng's read callback advances through the in-memory file.
struct MemoryReader {
  const Bytes* file;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error longjmps back to DecodeWithLibpng's setjmp, so a request past the end fails the
  // decode rather than copying beyond the data.
  if (reader->offset + length > reader->file->size()) png_error(png, "short");
  std::memcpy(data, reader->file->data() + reader->offset, length);
  reader->offset += length;
}

// Plain libpng with the transforms the module applies for these files: 16-bit cut, blue first, gamma 2.2 for a
// file without gamma of its own.
bool DecodeWithLibpng(const Bytes& file, png_bytep pixels, size_t capacity) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader = {&file, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  // Returns the number of passes to read, which is 1 for these non-interlaced files.
  const int passes = png_set_interlace_handling(png);
  png_set_strip_16(png);
  png_set_bgr(png);
  // The screen gamma is 2.2. The 0.45455 is used as the file's gamma only when the file declares
  // none, which is the case for the generated photos.
  png_set_gamma(png, 2.2, 0.45455);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t pitch = (png_get_rowbytes(png, info) + 3) / 4 * 4;
  if (pitch * height > capacity) png_error(png, "too large");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 line = 0; line < height; ++line) png_read_row(png, pixels + pitch * line, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_PngModule(benchmark::State& state) {
  // The photo is generated on the first call, before the timed loop, so its cost is not measured.
  const Bytes& file = Photo(state.range(0) != 0);
  if (file.empty()) return state.SkipWithError("no image");
  CCodec_PngModule module;
  // One buffer, allocated outside the loop and large enough for RGBA, is reused by every decode.
  std::vector<uint8_t> pixels(static_cast<size_t>(kPngWidth) * 4 * kPngHeight);
  for (auto _ : state) {
    if (!DecodeWithModule(module, file, pixels)) return state.SkipWithError(module.GetLastError());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_PngModule)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngPlainLibpng(benchmark::State& state) {
  const Bytes& file = Photo(state.range(0) != 0);
  if (file.empty()) return state.SkipWithError("no image");
  std::vector<uint8_t> pixels(static_cast<size_t>(kPngWidth) * 4 * kPngHeight);
  for (auto _ : state) {
    if (!DecodeWithLibpng(file, pixels.data(), pixels.size())) return state.SkipWithError("libpng failed");
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_PngPlainLibpng)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// An image of 2048 x 1024 RGB bytes. 0: photo-like, smooth ramps with a little noise, compressible as real images
// are (the stream is about as long as the image); 1: screen-like, flat areas and specks of text (the stream is
// a small fraction of it).
std::vector<uint8_t> StreamImage(int64_t kind = 0) {
  // 2048 × 1024 pixels at 3 bytes each is 6,291,456 bytes.
  std::vector<uint8_t> image(2048 * 1024 * 3);
  uint32_t x = 99;
  for (size_t i = 0; i < image.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const size_t pixel = i / 3;
    const uint32_t col = static_cast<uint32_t>(pixel % 2048), row = static_cast<uint32_t>(pixel / 2048);
    if (kind == 0) {
      // This is a ramp across columns and rows, with a per-channel offset and 3 bits of noise,
      // wrapping at 256.
      image[i] = static_cast<uint8_t>(col / 9 + row / 5 + (i % 3) * 40 + ((x >> 16) & 7));
    } else {
      // Text specks fall in every third 14-row band. They skip every fifth 7-pixel cell, and about
      // one sample in five within the rest is a speck.
      const bool text = (row / 14) % 3 == 1 && (col / 7) % 5 != 4 && ((x >> 16) % 5 == 0);
      // Elsewhere the value is flat within each 256 × 128 block and per channel, with the low 4
      // bits cleared.
      image[i] = text ? 20 : static_cast<uint8_t>(((col / 256) * 40 + (row / 128) * 20 + (i % 3) * 60) & 0xF0);
    }
  }
  return image;
}

const char* StreamLabel(int64_t kind) { return kind ? "flat areas" : "photo"; }

void BM_FlateModule_Decode(benchmark::State& state) {
  const std::vector<uint8_t> image = StreamImage(state.range(0));
  state.SetLabel(StreamLabel(state.range(0)));
  CCodec_FlateModule module;
  uint8_t* coded = nullptr;
  uint32_t coded_size = 0;
  // The stream is encoded once before timing. The module allocates it, and it is released with
  // TV_Free after the loop.
  if (!module.Encode(image.data(), static_cast<uint32_t>(image.size()), coded, coded_size)) {
    state.SkipWithError("encoding failed");
    return;
  }
  // The difference in PageFaults() across the timed loop is passed to SetFaultsPerDecode, so the
  // fault count includes the output allocations.
  const int64_t faults = PageFaults();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    // The module allocates a new output on every call, and it is freed just after. Allocation is
    // therefore part of each timed decode.
    module.FlateOrLZWDecode(false, coded, coded_size, false, 1, 1, 8, 1, 0, out, out_size);
    benchmark::DoNotOptimize(out);
    TV_Free(out, 0);
  }
  SetFaultsPerDecode(state, PageFaults() - faults);
  TV_Free(coded, 0);
  // Throughput counts decoded image bytes, not the compressed length, so both stream kinds are
  // compared on output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_FlateModule_Decode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Zlib_Uncompress(benchmark::State& state) {
  const std::vector<uint8_t> image = StreamImage(state.range(0));
  state.SetLabel(StreamLabel(state.range(0)));
  // compressBound gives the worst-case size. compress then sets coded_size to the actual length
  // used by uncompress.
  std::vector<uint8_t> coded(compressBound(static_cast<uLong>(image.size())));
  uLongf coded_size = static_cast<uLongf>(coded.size());
  compress(coded.data(), &coded_size, image.data(), static_cast<uLong>(image.size()));
  // Unlike the module, the output buffer here is allocated once and reused.
  std::vector<uint8_t> out(image.size());
  const int64_t faults = PageFaults();
  for (auto _ : state) {
    // This is reset on every iteration, because uncompress overwrites it with the length it
    // produced.
    uLongf out_size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &out_size, coded.data(), coded_size);
    benchmark::DoNotOptimize(out.data());
  }
  SetFaultsPerDecode(state, PageFaults() - faults);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_Zlib_Uncompress)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Line by line with the PNG Paeth predictor, as an image stream with predictor 15 is read.
void BM_FlateModule_LineDecoderPng(benchmark::State& state) {
  const std::vector<uint8_t> image = StreamImage();
  CCodec_FlateModule module;
  uint8_t* coded = nullptr;
  uint32_t coded_size = 0;
  if (!module.EncodeWithPredictor(image.data(), static_cast<uint32_t>(image.size()), 14, 3, 8, 2048, coded,
                                  coded_size)) {
    state.SkipWithError("encoding failed");
    return;
  }
  for (auto _ : state) {
    // A new decoder is created inside the timed loop, and all 1024 lines are pulled in order, as a
    // reader of an image stream would.
    ICodec_ScanlineDecoder* decoder = module.CreateDecoder(coded, coded_size, 2048, 1024, 3, 8, 15, 3, 8, 2048);
    for (int32_t line = 0; line < 1024; ++line) benchmark::DoNotOptimize(decoder->GetScanline(line));
    delete decoder;
  }
  TV_Free(coded, 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_FlateModule_LineDecoderPng)->Unit(benchmark::kMillisecond);

// A photo-like 2048 x 1536 picture in blue, green, red order: smooth gradients, a few shapes and grain.
constexpr int kJpegWidth = 2048;
constexpr int kJpegHeight = 1536;

// Pixels are three bytes each in blue, green, red order. Each byte gets the same noise of −8..7,
// taken from the top 4 generator bits.
void FillPhotoLike(CTV_DIBitmap* bitmap) {
  uint32_t grain = 7;
  for (int y = 0; y < kJpegHeight; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < kJpegWidth; ++x) {
      grain = grain * 1103515245u + 12345u;
      const int noise = static_cast<int>(grain >> 28) - 8;
      // A disc of radius 400 around (900, 700) adds 60 to the first byte and subtracts 60 from the
      // third.
      const double d = std::hypot(x - 900.0, y - 700.0);
      const int disc = d < 400 ? 60 : 0;
      // The first channel ramps across the width from 0 to 127 (x = 2047 gives 2047·255/2048/2 =
      // 127), plus the disc and the noise.
      row[x * 3] = static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / kJpegWidth / 2 + disc + noise)));
      row[x * 3 + 1] = static_cast<uint8_t>(std::min(255, std::max(0, y * 200 / kJpegHeight + noise)));
      row[x * 3 + 2] = static_cast<uint8_t>(std::min(255, std::max(0, 128 + static_cast<int>(80 * std::sin(x / 90.0)) - disc + noise)));
    }
  }
}

// The encoded file is cached for the process at quality 85. If creation or encoding fails it stays
// empty, and the next call tries again.
const std::vector<uint8_t>& PhotoJpeg() {
  static std::vector<uint8_t> file;
  if (file.empty()) {
    CTV_DIBitmap bitmap;
    if (!bitmap.Create(kJpegWidth, kJpegHeight, TVDIB_Rgb)) return file;
    FillPhotoLike(&bitmap);
    CCodec_JpegModule module;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (module.Encode(&bitmap, &buffer, &size, 85, nullptr, 0, nullptr)) {
      file.assign(buffer, buffer + size);
      TV_Free(buffer, 0);
    }
  }
  return file;
}

void BM_JpegModule_LineDecoder(benchmark::State& state) {
  // The file is copied once before timing, so the decoders read from this local vector.
  std::vector<uint8_t> file = PhotoJpeg();
  CCodec_JpegModule module;
  const int32_t scale = static_cast<int32_t>(state.range(0));
  int64_t pixels = 0;
  for (auto _ : state) {
    ICodec_ScanlineDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()),
                                                           kJpegWidth, kJpegHeight, 3, 1);
    if (!decoder) {
      state.SkipWithError("no decoder");
      return;
    }
    // At scale 4 the output is 512 × 384. GetHeight is read after the downscale, so the loop pulls
    // only the scaled rows.
    if (scale > 1) decoder->DownScale(kJpegWidth / scale, kJpegHeight / scale);
    for (int32_t y = 0; y < decoder->GetHeight(); ++y) benchmark::DoNotOptimize(decoder->GetScanline(y));
    delete decoder;
    // Full-size pixels are counted even when downscaled, so at scale 4 the rate measures source
    // pixels per second.
    pixels += int64_t{kJpegWidth} * kJpegHeight;
  }
  // kIsRate divides the pixel total by elapsed time, giving megapixels per second.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegModule_LineDecoder)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PlainLibjpeg_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& file = PhotoJpeg();
  // A single row buffer takes every scanline, one line per read call.
  std::vector<uint8_t> row(kJpegWidth * 3);
  int64_t pixels = 0;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // With the library's standard error manager, a decoding error ends the process instead of
    // returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows = row.data();
      jpeg_read_scanlines(&cinfo, &rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    pixels += int64_t{kJpegWidth} * kJpegHeight;
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLibjpeg_Decode)->Unit(benchmark::kMillisecond);

void BM_JpegModule_Encode(benchmark::State& state) {
  CTV_DIBitmap bitmap;
  if (!bitmap.Create(kJpegWidth, kJpegHeight, TVDIB_Rgb)) return;
  FillPhotoLike(&bitmap);
  CCodec_JpegModule module;
  int64_t pixels = 0;
  for (auto _ : state) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // The buffer is freed only when encoding succeeds. Pixels are counted on every iteration.
    if (module.Encode(&bitmap, &buffer, &size, 85, nullptr, 0, nullptr)) TV_Free(buffer, 0);
    pixels += int64_t{kJpegWidth} * kJpegHeight;
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegModule_Encode)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> JpxCodestream() {
  std::vector<uint8_t> file;
  // The path is built by joining adjacent string literals. A missing file yields an empty vector,
  // which the callers skip on.
  FILE* f = std::fopen(TV_TESTDATA_DIR "/jpx/goodstuff.j2k", "rb");
  if (!f) return file;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) file.insert(file.end(), chunk, chunk + n);
  std::fclose(f);
  return file;
}

void BM_JpxModule_Decode(benchmark::State& state) {
  const std::vector<uint8_t> file = JpxCodestream();
  if (file.empty()) {
    state.SkipWithError("outside test material not found");
    return;
  }
  CCodec_JpxModule module;
  std::vector<uint8_t> out;
  const uint8_t offsets[3] = {2, 1, 0};
  int64_t pixels = 0;
  for (auto _ : state) {
    // Each iteration creates, queries, decodes and destroys its own context, so setup is timed
    // along with the decode.
    CJpxContext* context = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), 0);
    uint32_t width = 0, height = 0;
    module.GetImageInfo(context, &width, &height, nullptr, nullptr, nullptr);
    // The output buffer reaches its full size on the first iteration and is not reallocated
    // afterwards. Its row pitch is width × 3.
    out.resize(static_cast<size_t>(width) * height * 3);
    if (!module.Decode(context, out.data(), static_cast<int32_t>(width * 3), 0, offsets))
      state.SkipWithError("decode failed");
    module.DestroyDecoder(context);
    pixels += int64_t{width} * height;
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpxModule_Decode)->Unit(benchmark::kMillisecond);

// The read cursor over the codestream that the OpenJPEG stream callbacks share, recreated for each
// decode.
struct JpxMemory {
  const std::vector<uint8_t>* data;
  size_t pos;
};

void BM_PlainOpenJpeg_Decode(benchmark::State& state) {
  const std::vector<uint8_t> file = JpxCodestream();
  if (file.empty()) {
    state.SkipWithError("outside test material not found");
    return;
  }
  std::vector<uint8_t> out;
  int64_t pixels = 0;
  for (auto _ : state) {
    JpxMemory memory{&file, 0};
    // OPJ_TRUE makes this an input stream. It is built and destroyed on every iteration.
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, file.size());
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T count, void* user) -> OPJ_SIZE_T {
      JpxMemory* m = static_cast<JpxMemory*>(user);
      // (OPJ_SIZE_T)-1 is OpenJPEG's end-of-stream signal, returned once the cursor reaches the
      // end.
      if (m->pos >= m->data->size()) return static_cast<OPJ_SIZE_T>(-1);
      // Copies the smaller of the request and the bytes remaining, and advances the cursor by that
      // amount.
      const size_t n = std::min(count, m->data->size() - m->pos);
      std::memcpy(buffer, m->data->data() + m->pos, n);
      m->pos += n;
      return n;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T count, void* user) -> OPJ_OFF_T {
      static_cast<JpxMemory*>(user)->pos += static_cast<size_t>(count);
      return count;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T offset, void* user) -> OPJ_BOOL {
      // Sets the cursor to the absolute offset OpenJPEG asks for.
      static_cast<JpxMemory*>(user)->pos = static_cast<size_t>(offset);
      return OPJ_TRUE;
    });
    // OPJ_CODEC_J2K reads a bare codestream, not a JP2 container.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* image = nullptr;
    // Decoding runs only after the header is read. Output is built only when the image has at
    // least three components.
    if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) && image->numcomps >= 3) {
      // The same output as the module's: 8-bit samples interleaved blue, green, red.
      const uint32_t width = image->x1 - image->x0, height = image->y1 - image->y0;
      out.resize(static_cast<size_t>(width) * height * 3);
      for (uint32_t c = 0; c < 3; ++c) {
        const OPJ_INT32* samples = image->comps[c].data;
        // Component c lands at byte 2 − c of each 3-byte pixel, so component 0 is written last in
        // each pixel.
        uint8_t* dest = out.data() + (2 - c);
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, dest += 3)
          *dest = static_cast<uint8_t>(std::min(255, std::max(0, samples[i])));
      }
      benchmark::DoNotOptimize(out.data());
      // Pixels are counted only for successful decodes, so failures lower the reported rate.
      pixels += int64_t{width} * height;
    }
    // Image, codec and stream are released on every iteration, so their teardown is part of the
    // timing.
    if (image) opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainOpenJpeg_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
