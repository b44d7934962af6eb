// The TIFF module beside plain libtiff reading the same files from memory, in megapixels per second:
// - the RGBA path: the module's decode into a 32-bit bitmap (libtiff's RGBA reader, red and blue exchanged after)
//   beside TIFFReadRGBAImageOriented into a raster, for an LZW-coded RGB photo-like image, its tiled copy, a CMYK
//   copy (the module converts through the CMYK table, libtiff by its own formula) and the outside material's
//   video-001.tiff;
// - the scanline path: the module's decode into a 24-bit bitmap beside TIFFReadScanline into one row buffer;
// - the encoder: the module's EncodeFrames of a 24-bit bitmap beside libtiff writing the same rows with the same
//   tags.
// Both sides open the file anew in every iteration, as a caller does.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_tiff.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

namespace {

// Builds test TIFF images in memory through libtiff, then times the module and plain libtiff on
// the same bytes. PhotoRgb makes one 2000 × 1500 RGB source. WriteFile encodes it as strips, tiles
// or CMYK through MemoryFile, whose static callbacks let TIFFClientOpen read and write a growing
// byte vector. FileOf caches the three generated files and the file read from disk under indices 0
// to 3, which are also the benchmark arguments and the indices of kNames. Decode benchmarks add
// width × height on each pass and encode benchmarks add the fixed image size; either sum becomes a
// Mpix/s rate counter.
typedef std::vector<uint8_t> Bytes;

// Every generated file and both encoders share this size: 3,000,000 pixels, so the 24-bit source
// holds 9,000,000 bytes.
constexpr uint32_t kWidth = 2000;
constexpr uint32_t kHeight = 1500;

// A file in memory for libtiff's own reading and writing.
struct MemoryFile {
  // The file's bytes. Writes past the end grow the vector, so an empty vector starts a new file.
  Bytes data;
  // Position of the next read or write. Open resets it to 0, so one object can be opened again on
  // every iteration.
  uint64_t offset = 0;

  // libtiff passes back the handle given to TIFFClientOpen, and Open sets that handle to this
  // object.
  static MemoryFile* Self(thandle_t h) { return static_cast<MemoryFile*>(static_cast<void*>(h)); }
  static tmsize_t Read(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile* f = Self(h);
    // At or past the end, or for a request of zero or less, nothing is copied and 0 is returned.
    if (f->offset >= f->data.size() || size <= 0) return 0;
    // A read near the end is cut short: with 100 bytes left and 4096 asked, 100 are copied and
    // returned.
    const size_t n = std::min<size_t>(static_cast<size_t>(size), f->data.size() - f->offset);
    std::memcpy(buffer, f->data.data() + f->offset, n);
    f->offset += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t Write(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile* f = Self(h);
    const size_t end = f->offset + static_cast<size_t>(size);
    // A write past the end, including one after a seek beyond it, grows the vector first, and
    // resize zero-fills any gap.
    if (end > f->data.size()) f->data.resize(end);
    std::memcpy(f->data.data() + f->offset, buffer, static_cast<size_t>(size));
    f->offset = end;
    return size;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    MemoryFile* f = Self(h);
    // Any other whence leaves the position unchanged. The return value is the position after the
    // move.
    if (whence == SEEK_SET) f->offset = offset;
    if (whence == SEEK_CUR) f->offset += offset;
    if (whence == SEEK_END) f->offset = f->data.size() + offset;
    return f->offset;
  }
  // There is nothing to release, because the bytes stay in the vector after TIFFClose, where
  // callers read them.
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return Self(h)->data.size(); }

  // The two null arguments are the map and unmap callbacks.
  TIFF* Open(const char* mode) {
    offset = 0;
    return TIFFClientOpen("memory", mode, static_cast<thandle_t>(static_cast<void*>(this)), Read, Write, Seek, Close,
                          Size, nullptr, nullptr);
  }
};

// Smooth colour fields with some noise, like a photograph: LZW with the horizontal predictor finds some runs.
Bytes PhotoRgb() {
  Bytes rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  // The fixed seed makes every call produce the same image.
  uint32_t noise = 1;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // This is a linear congruential step. Bits 16 to 18 give 0..7, which is shifted to -4..3.
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 7) - 4;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      // Red varies slowly along both axes and green only down the rows. 128 ± 100 plus noise stays
      // within 24..231, so the clamp never acts on red.
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x * 0.01 + y * 0.003)) + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 90 * std::cos(y * 0.013)) + n, 0, 255));
      // Blue is a diagonal ramp. x + y is at most 3497, so (x + y) / 14 runs 0..249 and % 256
      // never wraps. At x = y = 0 with noise -4, the clamp lifts -4 to 0.
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>((x + y) / 14 % 256) + n, 0, 255));
    }
  }
  return rgb;
}

// These values double as the FileOf indices 0, 1 and 2; index 3 is the file on disk.
enum Kind { kStrips, kTiles, kCmyk };

Bytes WriteFile(Kind kind) {
  // Built on the first call and reused by every later kind.
  static const Bytes rgb = PhotoRgb();
  MemoryFile file;
  TIFF* tiff = file.Open("w");
  const uint16_t samples = kind == kCmyk ? 4 : 3;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind == kCmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Horizontal differencing before LZW turns the slow gradients into small repeated deltas.
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  Bytes row(static_cast<size_t>(kWidth) * samples);
  // Fills row y in the file's sample layout. Only the strip path calls it; the tile path copies
  // from rgb directly.
  auto fill = [&](uint32_t y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      if (kind == kCmyk) {
        // K is 255 minus the largest channel, and C, M, Y are the remainders. For (200, 100, 50):
        // K = 55, and C, M, Y = 0, 100, 150. No channel exceeds the maximum, so these never go
        // negative.
        const uint8_t k = static_cast<uint8_t>(255 - std::max({p[0], p[1], p[2]}));
        row[4 * x] = static_cast<uint8_t>(255 - p[0] - k);
        row[4 * x + 1] = static_cast<uint8_t>(255 - p[1] - k);
        row[4 * x + 2] = static_cast<uint8_t>(255 - p[2] - k);
        row[4 * x + 3] = k;
      } else {
        std::memcpy(&row[3 * x], p, 3);
      }
    }
  };
  if (kind == kTiles) {
    // 256 is a multiple of 16, as TIFF requires for tile sides. 2000 × 1500 needs 8 × 6 = 48
    // tiles.
    const uint32_t side = 256;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    Bytes tile(static_cast<size_t>(side) * side * 3);
    for (uint32_t ty = 0; ty < kHeight; ty += side) {
      for (uint32_t tx = 0; tx < kWidth; tx += side) {
        for (uint32_t y = 0; y < side; ++y) {
          for (uint32_t x = 0; x < side; ++x) {
            // Edge tiles reach past the image; the last row of tiles covers rows 1280..1535. There
            // the last column and row are repeated instead of reading beyond rgb.
            const uint32_t sx = std::min(tx + x, kWidth - 1), sy = std::min(ty + y, kHeight - 1);
            std::memcpy(&tile[(static_cast<size_t>(y) * side + x) * 3],
                        &rgb[(static_cast<size_t>(sy) * kWidth + sx) * 3], 3);
          }
        }
        TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    // 16 rows per strip gives 94 strips for 1500 rows, and the last strip holds 12.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
    for (uint32_t y = 0; y < kHeight; ++y) {
      fill(y);
      // Rows go in increasing order, and fill rewrites the same buffer for each one.
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
  }
  // Closing flushes the last strip and the directory. After that, file.data holds the complete
  // file.
  TIFFClose(tiff);
  return file.data;
}

// Reads the sample file into memory. If the file cannot be opened, the result is empty and the
// benchmarks skip.
Bytes Outside() {
  MemoryFile file;
  FILE* f = std::fopen(TV_TESTDATA_DIR "/tiff/video-001.tiff", "rb");
  if (!f) return {};
  int c;
  while ((c = std::fgetc(f)) != EOF) file.data.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return file.data;
}

// Each file is made when a benchmark first asks for it.
const Bytes& FileOf(int64_t which) {
  // Each slot is filled at most once per run. A missing file is tried once and then stays empty.
  static Bytes files[4];
  static bool made[4] = {};
  if (!made[which]) {
    files[which] = which == 3 ? Outside() : WriteFile(static_cast<Kind>(which));
    made[which] = true;
  }
  return files[which];
}

// Labels in FileOf order, indexed by the benchmark argument.
const char* const kNames[] = {"rgb-strips", "rgb-tiles", "cmyk-strips", "video-001"};

void Module(benchmark::State& state, TVDIB_Format format) {
  // A copy of the cached file, which the streams below read.
  Bytes file = FileOf(state.range(0));
  if (file.empty()) {
    state.SkipWithError("file missing");
    return;
  }
  state.SetLabel(kNames[state.range(0)]);
  CCodec_TiffModule module;
  CTV_DIBitmap bitmap;
  int64_t pixels = 0;
  bool created = false;
  for (auto _ : state) {
    // The stream and decoder are torn down before the error check, so a failing iteration still
    // releases both.
    ITV_MemoryStream* stream = TV_CreateMemoryStream(file.data(), file.size(), false);
    CTiffContext* context = module.CreateDecoder(stream);
    int32_t width = 0, height = 0, components = 0, bpc = 0;
    // A null context short-circuits, so nothing is called on it.
    bool ok = context && module.GetFrameInfo(context, 0, width, height, components, bpc, nullptr);
    // The bitmap is allocated once, from the first good frame info, and reused. Each argument
    // names one file, so the size stays right.
    if (ok && !created) created = bitmap.Create(width, height, format);
    ok = ok && module.Decode(context, &bitmap);
    module.DestroyDecoder(context);
    stream->Release();
    if (!ok) {
      state.SkipWithError(module.GetLastError());
      return;
    }
    pixels += static_cast<int64_t>(width) * height;
  }
  // kIsRate divides the total by elapsed time. For example, 100 iterations of 3,000,000 pixels in
  // 10 s reports 30 Mpix/s.
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_TiffModule_Rgba(benchmark::State& state) { Module(state, TVDIB_Argb); }
// DenseRange(0, 3) runs all four files.
BENCHMARK(BM_TiffModule_Rgba)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_PlainLibtiff_Rgba(benchmark::State& state) {
  MemoryFile file;
  file.data = FileOf(state.range(0));
  if (file.data.empty()) {
    state.SkipWithError("file missing");
    return;
  }
  state.SetLabel(kNames[state.range(0)]);
  std::vector<uint32_t> raster;
  int64_t pixels = 0;
  for (auto _ : state) {
    TIFF* tiff = file.Open("r");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The size is the same on every iteration, so the vector reallocates only the first time.
    raster.resize(static_cast<size_t>(width) * height);
    // Top-left orientation gives rows top-down, as in the module's bitmap. The final 1 stops at
    // the first error.
    const bool ok = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 0;
    TIFFClose(tiff);
    if (!ok) {
      state.SkipWithError("libtiff failed");
      return;
    }
    pixels += static_cast<int64_t>(width) * height;
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLibtiff_Rgba)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TiffModule_Scanline(benchmark::State& state) { Module(state, TVDIB_Rgb); }
// Only the strip RGB file and the sample file are run; TIFFReadScanline cannot read the tiled
// copy.
BENCHMARK(BM_TiffModule_Scanline)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_PlainLibtiff_Scanline(benchmark::State& state) {
  MemoryFile file;
  file.data = FileOf(state.range(0));
  if (file.data.empty()) {
    state.SkipWithError("file missing");
    return;
  }
  state.SetLabel(kNames[state.range(0)]);
  int64_t pixels = 0;
  Bytes line;
  for (auto _ : state) {
    TIFF* tiff = file.Open("r");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    line.resize(static_cast<size_t>(TIFFScanlineSize(tiff)));
    bool ok = true;
    // Every row overwrites the one buffer. A return of -1 ends the loop as a failure.
    for (uint32_t y = 0; y < height && ok; ++y) ok = TIFFReadScanline(tiff, line.data(), y, 0) >= 0;
    // Keeps the decoded bytes observable, so the reads are not optimized away.
    benchmark::DoNotOptimize(line.data());
    TIFFClose(tiff);
    if (!ok) {
      state.SkipWithError("libtiff failed");
      return;
    }
    pixels += static_cast<int64_t>(width) * height;
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLibtiff_Scanline)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TiffModule_Encode(benchmark::State& state) {
  static const Bytes rgb = PhotoRgb();
  CTV_DIBitmap bitmap;
  bitmap.Create(kWidth, kHeight, TVDIB_Rgb);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.GetScanline(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      // Each pixel goes into the bitmap with its first and third bytes swapped: source (200, 100,
      // 50) is stored as 50, 100, 200.
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
  }
  CCodec_TiffModule module;
  // One frame in the source array gives a single-image file.
  const CTV_DIBSource* sources[] = {&bitmap};
  int64_t pixels = 0;
  for (auto _ : state) {
    // The encoded bytes are discarded on Release and never checked.
    ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
    const bool ok = module.EncodeFrames(stream, sources, 1, nullptr);
    stream->Release();
    if (!ok) {
      state.SkipWithError(module.GetLastError());
      return;
    }
    pixels += static_cast<int64_t>(kWidth) * kHeight;
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TiffModule_Encode)->Unit(benchmark::kMillisecond);

void BM_PlainLibtiff_Encode(benchmark::State& state) {
  static const Bytes rgb = PhotoRgb();
  int64_t pixels = 0;
  Bytes row(static_cast<size_t>(kWidth) * 3);
  for (auto _ : state) {
    // A new MemoryFile on each iteration, so every file starts from an empty vector.
    MemoryFile file;
    TIFF* tiff = file.Open("w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Requesting all ones leaves the strip height to libtiff's default.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<uint32_t>(-1)));
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    for (uint32_t y = 0; y < kHeight; ++y) {
      // The row is copied into a writable buffer because libtiff may alter the buffer it encodes
      // from.
      std::memcpy(row.data(), &rgb[static_cast<size_t>(y) * kWidth * 3], row.size());
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    pixels += static_cast<int64_t>(kWidth) * kHeight;
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLibtiff_Encode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
