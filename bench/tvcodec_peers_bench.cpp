// The codec layer's own decoders beside the library a user would otherwise pick, both timed in this process on
// the same input and producing the same output:
// - GIF: the GIF module decoding every frame of the outside material's GIFs, of a large generated animated GIF and
//   of a 1024 x 768 photo-like frame (plain and interlaced), each row copied into a frame buffer, beside giflib
//   reading the same frames line by line (DGifGetLine) into a frame buffer; in megapixels per second;
// - CCITT fax: the fax module's line decoder over the strip of a generated A4 page at 300 dpi (2480 x 3508, text),
//   Group 4, Group 3 one-dimensional and Group 3 two-dimensional, every line copied into a page buffer, beside
//   libtiff's TIFFReadEncodedStrip of the same strip; in megapixels per second;
// - LZW: the Flate module's LZW decode of a TIFF LZW strip, and the LZW decoder by itself into a kept buffer,
//   beside libtiff decoding that strip into a kept buffer; in megabytes per second of output, with the page
//   faults per decode;
// - BMP: the BMP module over generated 24-bit, 8-bit, 16-bit bit-field, 32-bit and RLE8 files, every row copied
//   into a bitmap-sized buffer, beside a plain memcpy of the decoded pixels (the ceiling).
// Each pair checks once that both sides give the same pixels and skips with an error when they do not.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_faults.h"
#include "tvcodec/codec/codec_bmp.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_gif.h"
#include "tvcodec/codec/codec_lzw.h"
#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

namespace {

typedef std::vector<uint8_t> Bytes;

bool ReadWholeFile(const std::string& path, Bytes* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out->insert(out->end(), chunk, chunk + n);
  std::fclose(file);
  return true;
}

void SetMpixRate(benchmark::State& state, double pixels) {
  state.counters["Mpix/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}


// ---------------------------------------------------------------------------------------------------------------
// GIF

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct GifFrameSpec {
  int left, top, width, height;
  bool interlace;
  bool local_palette;
  std::vector<GifPixelType> pixels;
};

// A file of the given frames over a 256-colour global palette, written by giflib's encoder.
Bytes WriteGif(int screen_width, int screen_height, const std::vector<GifFrameSpec>& frames) {
  Bytes file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendGifBytes, &error);
  if (!gif) return Bytes();
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i / 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  ColorMapObject* local = GifMakeMapObject(256, colours);
  bool ok = map && local && EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map) == GIF_OK;
  if (ok && frames.size() > 1) {
    // The looping application extension of animated files.
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof(netscape), netscape) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof(loop), loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  for (const GifFrameSpec& frame : frames) {
    if (!ok) break;
    if (frames.size() > 1) {
      const GifByteType control[4] = {0x05, 4, 0, 0};  // 40 ms, transparent index 0
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace,
                                frame.local_palette ? local : nullptr) == GIF_OK;
    // Interlaced frames go out pass by pass.
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (frame.interlace ? 4 : 1); ++pass)
      for (int y = frame.interlace ? starts[pass] : 0; ok && y < frame.height; y += frame.interlace ? steps[pass] : 1)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(frame.pixels.data()) + static_cast<size_t>(y) * frame.width,
                         frame.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  GifFreeMapObject(local);
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok) return Bytes();
  return file;
}

// Photo-like indices: smooth ramps with two bits of noise.
GifFrameSpec PhotoFrame(int width, int height, bool interlace) {
  GifFrameSpec frame = {0, 0, width, height, interlace, false, {}};
  frame.pixels.resize(static_cast<size_t>(width) * height);
  uint32_t x = 3;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width; ++i) {
      x = x * 1103515245u + 12345u;
      frame.pixels[static_cast<size_t>(y) * width + i] = static_cast<GifPixelType>((i + y) / 6 + (x >> 30));
    }
  return frame;
}

// An animation as screen captures and cartoons are made: a full first frame of flat shapes over an ordered-dither
// gradient, then frames that redraw moving rectangles of the screen, some with their own palette.
Bytes AnimatedGif() {
  const int width = 800, height = 600, frame_count = 24;
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  auto pixel = [&](int x, int y, int t) {
    const int dx = x - 400 - static_cast<int>(150 * std::cos(t * 0.26)), dy = y - 300 - static_cast<int>(100 * std::sin(t * 0.26));
    if (dx * dx + dy * dy < 90 * 90) return static_cast<GifPixelType>(200 + (t % 8));
    if (std::abs(x - 120 - t * 20) < 40 && std::abs(y - 450) < 60) return static_cast<GifPixelType>(240);
    const int level = (x + y) * 64 / (width + height);
    return static_cast<GifPixelType>(level * 2 + (kBayer[y & 3][x & 3] > (x * 16 / width) ? 1 : 0));
  };
  std::vector<GifFrameSpec> frames;
  for (int t = 0; t < frame_count; ++t) {
    GifFrameSpec frame;
    if (t == 0) {
      frame = {0, 0, width, height, false, false, {}};
    } else {
      const int w = 320 + (t % 5) * 40, h = 240 + (t % 3) * 30;
      frame = {(t * 37) % (width - w), (t * 53) % (height - h), w, h, t % 6 == 3, t % 4 == 1, {}};
    }
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        frame.pixels[static_cast<size_t>(y) * frame.width + x] = pixel(frame.left + x, frame.top + y, t);
    frames.push_back(frame);
  }
  return WriteGif(width, height, frames);
}

const char* const kSharedGifs[] = {"triangle-001.gif", "video-001.5bpp.gif", "video-001.gif",
                                   "video-001.interlaced.gif", "video-005.gray.gif"};

// The file of a GIF benchmark argument: 0 to 4 the outside GIFs, 5 the animation, 6 and 7 the photo-like frame
// plain and interlaced. Empty when it cannot be had.
const Bytes& GifFile(int64_t which, std::string* label) {
  static Bytes files[8];
  static bool made[8];
  if (which < 5) {
    *label = kSharedGifs[which];
  } else {
    *label = which == 5 ? "animated 800x600x24" : which == 6 ? "photo 1024x768" : "photo 1024x768 interlaced";
  }
  if (!made[which]) {
    made[which] = true;
    if (which < 5) {
      ReadWholeFile(std::string(TV_TESTDATA_DIR) + "/gif/" + kSharedGifs[which], &files[which]);
    } else if (which == 5) {
      files[which] = AnimatedGif();
    } else {
      files[which] = WriteGif(1024, 768, {PhotoFrame(1024, 768, which == 7)});
    }
  }
  return files[which];
}

struct GifMemoryInput {
  const Bytes* file;
  size_t at;
};

int ReadGifMemory(GifFileType* gif, GifByteType* data, int length) {
  GifMemoryInput* input = static_cast<GifMemoryInput*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(length), input->file->size() - input->at);
  std::memcpy(data, input->file->data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

// Every frame as giflib decodes it; false when giflib fails.
bool GiflibFrames(const Bytes& file, std::vector<Bytes>* frames, double* pixels) {
  GifMemoryInput input = {&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadGifMemory, &error);
  const bool ok = gif && DGifSlurp(gif) == GIF_OK;
  if (ok) {
    *pixels = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const size_t size = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
      *pixels += static_cast<double>(size);
      if (frames) frames->push_back(Bytes(image.RasterBits, image.RasterBits + size));
    }
  }
  if (gif) DGifCloseFile(gif, &error);
  return ok;
}

// Every frame through giflib's line reader into one frame buffer kept from frame to frame, as the module's rows
// are copied (each interlaced row put in its place); false when giflib fails.
bool GiflibLines(const Bytes& file, std::vector<Bytes>* frames) {
  GifMemoryInput input = {&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadGifMemory, &error);
  if (!gif) return false;
  Bytes frame;
  bool ok = true;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  while (ok && type != TERMINATE_RECORD_TYPE) {
    ok = DGifGetRecordType(gif, &type) == GIF_OK;
    if (ok && type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif) == GIF_OK;
      const int width = gif->Image.Width, height = gif->Image.Height;
      frame.resize(static_cast<size_t>(width) * height);
      if (!gif->Image.Interlace) {
        // A plain frame in one call, as DGifSlurp reads it.
        ok = DGifGetLine(gif, frame.data(), width * height) == GIF_OK;
      } else {
        // Interlaced rows come in four passes: every eighth row from 0, every eighth from 4, every fourth from 2,
        // every second from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; ok && pass < 4; ++pass) {
          for (int row = kStart[pass]; ok && row < height; row += kStep[pass])
            ok = DGifGetLine(gif, frame.data() + static_cast<size_t>(row) * width, width) == GIF_OK;
        }
      }
      if (ok && frames) frames->push_back(frame);
    } else if (ok && type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      ok = DGifGetExtension(gif, &code, &extension) == GIF_OK;
      while (ok && extension) ok = DGifGetExtensionNext(gif, &extension) == GIF_OK;
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// What the module's callbacks need: the file, the frame under way and its rows' destination.
struct GifSink {
  const Bytes* file;
  CCodec_GifModule* module;
  CGifContext* context;
  uint32_t position;
  int32_t width, height;
  Bytes* frame;
};

// The whole file is given at once, so the first unconsumed byte lies the unconsumed length before its end.
void GifSinkPosition(void* user, uint32_t* position) {
  GifSink* sink = static_cast<GifSink*>(user);
  *position = static_cast<uint32_t>(sink->file->size() - sink->module->GetAvailInput(sink->context, nullptr));
}

bool GifSinkFrame(void* user, uint32_t position, const TV_RECT* rect, int32_t, uint8_t*, int32_t, int32_t, int32_t,
                  int32_t, int32_t) {
  GifSink* sink = static_cast<GifSink*>(user);
  sink->position = position;
  sink->width = rect->right - rect->left;
  sink->height = rect->bottom - rect->top;
  sink->frame->resize(static_cast<size_t>(sink->width) * sink->height);
  return true;
}

void GifSinkRow(void* user, int32_t row, uint8_t* data) {
  GifSink* sink = static_cast<GifSink*>(user);
  if (row < 0 || row >= sink->height) return;
  std::memcpy(sink->frame->data() + static_cast<size_t>(row) * sink->width, data, static_cast<size_t>(sink->width));
}

// Every frame through the module, the way a caller with the whole file at hand drives it.
bool ModuleFrames(CCodec_GifModule& module, const Bytes& file, std::vector<Bytes>* frames) {
  Bytes frame;
  GifSink sink = {&file, &module, nullptr, 0, 0, 0, &frame};
  CGifContext* context = module.Start(&sink);
  if (!context) return false;
  sink.context = context;
  module.Input(context, file.data(), static_cast<uint32_t>(file.size()));
  int32_t width, height, entries, background, count = 0;
  void* palette;
  bool ok = module.ReadHeader(context, &width, &height, &entries, &palette, &background, 0) == 1 &&
            module.LoadFrameInfo(context, &count) == 1;
  for (int32_t i = 0; ok && i < count; ++i) {
    ok = module.LoadFrame(context, i, nullptr) == 2 && sink.position < file.size();
    if (!ok) break;
    module.Input(context, file.data() + sink.position, static_cast<uint32_t>(file.size() - sink.position));
    ok = module.LoadFrame(context, i, nullptr) == 1;
    if (frames) frames->push_back(frame);
  }
  module.Finish(context);
  return ok;
}

CCodec_GifModule* NewGifModule() {
  CCodec_GifModule* module = new CCodec_GifModule;
  if (!module) return nullptr;
  module->RecordCurrentPositionCallback = GifSinkPosition;
  module->InputRecordPositionBufCallback = GifSinkFrame;
  module->ReadScanlineCallback = GifSinkRow;
  return module;
}

void BM_GifModule(benchmark::State& state) {
  std::string label;
  const Bytes& file = GifFile(state.range(0), &label);
  state.SetLabel(label);
  std::vector<Bytes> ours, theirs;
  double pixels = 0;
  CCodec_GifModule* module = NewGifModule();
  if (file.empty() || !module || !GiflibFrames(file, &theirs, &pixels) || !ModuleFrames(*module, file, &ours) ||
      ours != theirs) {
    delete module;
    return state.SkipWithError("no file, or the module's frames differ from giflib's");
  }
  for (auto _ : state) {
    ModuleFrames(*module, file, nullptr);
    benchmark::ClobberMemory();
  }
  delete module;
  SetMpixRate(state, pixels);
}
BENCHMARK(BM_GifModule)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_Giflib(benchmark::State& state) {
  std::string label;
  const Bytes& file = GifFile(state.range(0), &label);
  state.SetLabel(label);
  double pixels = 0;
  std::vector<Bytes> slurped, lines;
  if (file.empty() || !GiflibFrames(file, &slurped, &pixels) || !GiflibLines(file, &lines) || lines != slurped)
    return state.SkipWithError("no file, or giflib's lines differ from its whole frames");
  for (auto _ : state) {
    GiflibLines(file, nullptr);
    benchmark::ClobberMemory();
  }
  SetMpixRate(state, pixels);
}
BENCHMARK(BM_Giflib)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------------------------
// TIFF strips in memory, for the fax and LZW peers

struct TiffMemory {
  Bytes data;
  uint64_t pos = 0;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
  TiffMemory* m = static_cast<TiffMemory*>(handle);
  const uint64_t n = m->pos >= m->data.size() ? 0 : std::min<uint64_t>(static_cast<uint64_t>(size), m->data.size() - m->pos);
  if (n) std::memcpy(buffer, m->data.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
  TiffMemory* m = static_cast<TiffMemory*>(handle);
  if (m->data.size() < m->pos + static_cast<uint64_t>(size)) m->data.resize(m->pos + static_cast<uint64_t>(size));
  std::memcpy(m->data.data() + m->pos, buffer, static_cast<size_t>(size));
  m->pos += static_cast<uint64_t>(size);
  return size;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  TiffMemory* m = static_cast<TiffMemory*>(handle);
  if (whence == SEEK_CUR) offset += m->pos;
  if (whence == SEEK_END) offset += m->data.size();
  m->pos = offset;
  return offset;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->data.size(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenTiff(TiffMemory* memory, const char* mode) {
  TIFFSetWarningHandler(nullptr);
  memory->pos = 0;
  return TIFFClientOpen("memory", mode, memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                        TiffUnmap);
}

// One strip of an image of rows `row_bytes` long, written by libtiff with the given compression (and, for Group 3,
// its options); the in-memory file.
TiffMemory WriteTiffStrip(const Bytes& pixels, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                          uint16_t compression, uint16_t photometric, uint32_t group3_options) {
  TiffMemory memory;
  TIFF* tiff = OpenTiff(&memory, "w");
  if (!tiff) return memory;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, group3_options);
  const bool ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(pixels.data()),
                                        static_cast<tmsize_t>(pixels.size())) >= 0;
  TIFFClose(tiff);
  if (!ok) memory.data.clear();
  return memory;
}

// The coded bytes of strip 0.
Bytes RawStrip(TiffMemory* memory) {
  Bytes raw;
  TIFF* tiff = OpenTiff(memory, "r");
  if (!tiff) return raw;
  raw.resize(static_cast<size_t>(TIFFRawStripSize(tiff, 0)));
  if (TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size())) != static_cast<tmsize_t>(raw.size()))
    raw.clear();
  TIFFClose(tiff);
  return raw;
}

// ---------------------------------------------------------------------------------------------------------------
// CCITT fax

constexpr uint32_t kPageWidth = 2480;  // A4 at 300 dpi
constexpr uint32_t kPageHeight = 3508;
constexpr uint32_t kPageRowBytes = (kPageWidth + 7) / 8;

// A page of text: one-inch margins, lines of words in a 10-point face (glyphs of 24 x 32 pixels drawn from 52
// random shapes of 6 x 8 cells), paragraph gaps, a rule under the heading. Bit 1 is black, as TIFF stores a
// min-is-white page.
const Bytes& TextPage() {
  static Bytes page;
  if (!page.empty()) return page;
  page.assign(static_cast<size_t>(kPageRowBytes) * kPageHeight, 0);
  auto set_black = [&](uint32_t x, uint32_t y) {
    page[static_cast<size_t>(y) * kPageRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  uint8_t glyphs[52][8];
  for (auto& glyph : glyphs)
    for (uint8_t& row : glyph) row = static_cast<uint8_t>(next() & 0x3F);
  const uint32_t left = 300, right = kPageWidth - 300, top = 300, bottom = kPageHeight - 300;
  for (uint32_t x = left; x < right; ++x)
    for (uint32_t y = top + 60; y < top + 64; ++y) set_black(x, y);
  uint32_t line = 0;
  for (uint32_t y = top + 100; y + 32 < bottom; y += 50, ++line) {
    if (line % 9 == 8) continue;  // paragraph gap
    uint32_t x = left + (line % 9 == 0 ? 96 : 0);
    while (x + 24 < right) {
      const uint32_t word = 2 + next() % 8;
      for (uint32_t c = 0; c < word && x + 24 < right; ++c, x += 24) {
        const uint8_t* glyph = glyphs[next() % 52];
        for (uint32_t gy = 0; gy < 32; ++gy)
          for (uint32_t gx = 0; gx < 20; ++gx)
            if (glyph[gy / 4] & (0x20 >> (gx / 4))) set_black(x + gx, y + gy);
      }
      x += 24;
    }
  }
  return page;
}

struct FaxStrip {
  TiffMemory file;
  Bytes raw;
  int32_t K;
};

// 0: Group 4; 1: Group 3 one-dimensional; 2: Group 3 two-dimensional.
FaxStrip& PageStrip(int64_t kind) {
  static FaxStrip strips[3];
  FaxStrip& strip = strips[kind];
  if (strip.raw.empty()) {
    strip.file = WriteTiffStrip(TextPage(), kPageWidth, kPageHeight, 1, 1,
                                kind == 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE,
                                kind == 2 ? GROUP3OPT_2DENCODING : 0);
    strip.raw = RawStrip(&strip.file);
    strip.K = kind == 0 ? -1 : kind == 1 ? 0 : 1;
  }
  return strip;
}

const char* FaxLabel(int64_t kind) { return kind == 0 ? "G4" : kind == 1 ? "G3 1-D" : "G3 2-D"; }

// The page through the fax module, every line into the page buffer. The codec's white is 1; with black-is-1 its
// lines come as the min-is-white TIFF stores them.
bool FaxModulePage(CCodec_FaxModule& module, const FaxStrip& strip, uint8_t* page) {
  ICodec_ScanlineDecoder* decoder =
      module.CreateDecoder(strip.raw.data(), static_cast<uint32_t>(strip.raw.size()), kPageWidth, kPageHeight,
                           strip.K, false, false, true, 0, 0, 1);
  if (!decoder) return false;
  bool ok = true;
  for (uint32_t y = 0; y < kPageHeight && ok; ++y) {
    const uint8_t* line = decoder->GetScanline(static_cast<int32_t>(y));
    ok = line != nullptr;
    if (ok) std::memcpy(page + static_cast<size_t>(y) * kPageRowBytes, line, kPageRowBytes);
  }
  delete decoder;
  return ok;
}

bool LibtiffStrip(TIFF* tiff, uint8_t* out, size_t size) {
  return TIFFReadEncodedStrip(tiff, 0, out, static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
}

void BM_FaxModule(benchmark::State& state) {
  FaxStrip& strip = PageStrip(state.range(0));
  state.SetLabel(FaxLabel(state.range(0)));
  if (strip.raw.empty()) return state.SkipWithError("libtiff could not write the page");
  CCodec_FaxModule module;
  Bytes page(TextPage().size());
  if (!FaxModulePage(module, strip, page.data()) || page != TextPage())
    return state.SkipWithError("the module's page differs");
  for (auto _ : state) {
    FaxModulePage(module, strip, page.data());
    benchmark::ClobberMemory();
  }
  state.counters["coded_bytes"] = static_cast<double>(strip.raw.size());
  SetMpixRate(state, double{kPageWidth} * kPageHeight);
}
BENCHMARK(BM_FaxModule)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LibtiffFax(benchmark::State& state) {
  FaxStrip& strip = PageStrip(state.range(0));
  state.SetLabel(FaxLabel(state.range(0)));
  if (strip.raw.empty()) return state.SkipWithError("libtiff could not write the page");
  TIFF* tiff = OpenTiff(&strip.file, "r");
  Bytes page(TextPage().size());
  if (!tiff || !LibtiffStrip(tiff, page.data(), page.size()) || page != TextPage()) {
    if (tiff) TIFFClose(tiff);
    return state.SkipWithError("libtiff's page differs");
  }
  for (auto _ : state) {
    LibtiffStrip(tiff, page.data(), page.size());
    benchmark::ClobberMemory();
  }
  TIFFClose(tiff);
  SetMpixRate(state, double{kPageWidth} * kPageHeight);
}
BENCHMARK(BM_LibtiffFax)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// LZW

constexpr uint32_t kLzwWidth = 2048;
constexpr uint32_t kLzwHeight = 1024;

// 0: a photo-like RGB picture (short strings); 1: a screen-like picture of flat areas and text (long strings).
const Bytes& LzwPicture(int64_t kind) {
  static Bytes pictures[2];
  Bytes& picture = pictures[kind];
  if (!picture.empty()) return picture;
  picture.resize(static_cast<size_t>(kLzwWidth) * kLzwHeight * 3);
  uint32_t x = 99;
  for (size_t i = 0; i < picture.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const size_t pixel = i / 3;
    const uint32_t col = static_cast<uint32_t>(pixel % kLzwWidth), row = static_cast<uint32_t>(pixel / kLzwWidth);
    if (kind == 0) {
      picture[i] = static_cast<uint8_t>(col / 9 + row / 5 + (i % 3) * 40 + ((x >> 16) & 7));
    } else {
      const bool text = (row / 14) % 3 == 1 && (col / 7) % 5 != 4 && ((x >> 16) % 5 == 0);
      picture[i] = text ? 20 : static_cast<uint8_t>(((col / 256) * 40 + (row / 128) * 20 + (i % 3) * 60) & 0xF0);
    }
  }
  return picture;
}

struct LzwStrip {
  TiffMemory file;
  Bytes raw;
};

LzwStrip& PictureStrip(int64_t kind) {
  static LzwStrip strips[2];
  LzwStrip& strip = strips[kind];
  if (strip.raw.empty()) {
    strip.file = WriteTiffStrip(LzwPicture(kind), kLzwWidth, kLzwHeight, 8, 3, COMPRESSION_LZW, PHOTOMETRIC_RGB, 0);
    strip.raw = RawStrip(&strip.file);
  }
  return strip;
}

void BM_LzwModule(benchmark::State& state) {
  LzwStrip& strip = PictureStrip(state.range(0));
  state.SetLabel(state.range(0) ? "flat areas" : "photo");
  CCodec_FlateModule module;
  auto decode = [&](Bytes* check) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    module.FlateOrLZWDecode(true, strip.raw.data(), static_cast<uint32_t>(strip.raw.size()), true, 1, 1, 8, 1, 0,
                            out, size);
    if (check && out) check->assign(out, out + size);
    TV_Free(out, 0);
  };
  Bytes check;
  decode(&check);
  if (strip.raw.empty() || check != LzwPicture(state.range(0))) return state.SkipWithError("the module's bytes differ");
  const int64_t faults = PageFaults();
  for (auto _ : state) decode(nullptr);
  SetFaultsPerDecode(state, PageFaults() - faults);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(check.size()));
}
BENCHMARK(BM_LzwModule)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The LZW decoder by itself into a buffer kept from one decode to the next, as libtiff is measured: the module's
// decode above also hands out a new block each time, a copy of the output of its exact size.
void BM_LzwDecoder(benchmark::State& state) {
  LzwStrip& strip = PictureStrip(state.range(0));
  state.SetLabel(state.range(0) ? "flat areas" : "photo");
  const Bytes& picture = LzwPicture(state.range(0));
  CLZWDecoder* decoder = new CLZWDecoder;
  Bytes out(picture.size() + 8);
  auto decode = [&] {
    uint64_t size = out.size();
    uint32_t used = static_cast<uint32_t>(strip.raw.size());
    return decoder->Decode(out.data(), size, strip.raw.data(), used, true) == CLZWDecoder::kOk &&
           size == picture.size();
  };
  if (!decode() || !std::equal(picture.begin(), picture.end(), out.begin())) {
    delete decoder;
    return state.SkipWithError("the decoder's bytes differ");
  }
  const int64_t faults = PageFaults();
  for (auto _ : state) {
    decode();
    benchmark::ClobberMemory();
  }
  SetFaultsPerDecode(state, PageFaults() - faults);
  delete decoder;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_LzwDecoder)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_LibtiffLzw(benchmark::State& state) {
  LzwStrip& strip = PictureStrip(state.range(0));
  state.SetLabel(state.range(0) ? "flat areas" : "photo");
  TIFF* tiff = OpenTiff(&strip.file, "r");
  Bytes out(LzwPicture(state.range(0)).size());
  if (!tiff || TIFFReadEncodedStrip(tiff, 0, out.data(), static_cast<tmsize_t>(out.size())) !=
                   static_cast<tmsize_t>(out.size()) ||
      out != LzwPicture(state.range(0))) {
    if (tiff) TIFFClose(tiff);
    return state.SkipWithError("libtiff's bytes differ");
  }
  const int64_t faults = PageFaults();
  for (auto _ : state) {
    TIFFReadEncodedStrip(tiff, 0, out.data(), static_cast<tmsize_t>(out.size()));
    benchmark::ClobberMemory();
  }
  SetFaultsPerDecode(state, PageFaults() - faults);
  TIFFClose(tiff);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_LibtiffLzw)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// BMP

constexpr int32_t kBmpWidth = 2048;
constexpr int32_t kBmpHeight = 1024;

void PutLe(Bytes* file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The kinds of file: 24-bit, 8-bit palette, 16-bit 5-6-5 bit fields, 32-bit, 8-bit RLE8 of photo-like runs.
const int kBmpBits[5] = {24, 8, 16, 32, 8};
const char* const kBmpLabels[5] = {"24-bit", "8-bit", "16-bit bit fields", "32-bit", "RLE8"};

Bytes MakeBmp(int64_t kind) {
  const int bpp = kBmpBits[kind];
  const bool rle = kind == 4;
  Bytes pixels;
  uint32_t x = 7;
  const uint32_t row_bytes = (kBmpWidth * static_cast<uint32_t>(bpp) + 31) / 32 * 4;
  for (int32_t y = 0; y < kBmpHeight; ++y) {
    if (rle) {
      for (int32_t col = 0; col < kBmpWidth;) {
        x = x * 1103515245u + 12345u;
        const int32_t run = std::min<int32_t>(1 + (x >> 16) % 24, kBmpWidth - col);
        pixels.push_back(static_cast<uint8_t>(run));
        pixels.push_back(static_cast<uint8_t>(x >> 8));
        col += run;
      }
      pixels.push_back(0);
      pixels.push_back(0);
      continue;
    }
    for (uint32_t i = 0; i < row_bytes; ++i) {
      x = x * 1103515245u + 12345u;
      pixels.push_back(static_cast<uint8_t>((i + y) / 3 + (x >> 29)));
    }
  }
  if (rle) {
    pixels.push_back(0);
    pixels.push_back(1);
  }
  const uint32_t extra = bpp == 8 ? 1024 : bpp == 16 ? 12 : 0;
  Bytes file = {'B', 'M'};
  PutLe(&file, static_cast<uint32_t>(54 + extra + pixels.size()), 4);
  PutLe(&file, 0, 4);
  PutLe(&file, 54 + extra, 4);
  PutLe(&file, 40, 4);
  PutLe(&file, kBmpWidth, 4);
  PutLe(&file, kBmpHeight, 4);
  PutLe(&file, 1, 2);
  PutLe(&file, static_cast<uint32_t>(bpp), 2);
  PutLe(&file, rle ? 1 : bpp == 16 ? 3 : 0, 4);
  PutLe(&file, static_cast<uint32_t>(pixels.size()), 4);
  PutLe(&file, 2835, 4);
  PutLe(&file, 2835, 4);
  PutLe(&file, 0, 4);
  PutLe(&file, 0, 4);
  if (bpp == 16) {
    PutLe(&file, 0xF800, 4);
    PutLe(&file, 0x07E0, 4);
    PutLe(&file, 0x001F, 4);
  }
  for (uint32_t i = 0; bpp == 8 && i < 256; ++i) PutLe(&file, i * 0x010101u, 4);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

struct BmpSink {
  uint8_t* pixels;
  size_t pitch;
  uint32_t position;
};

bool BmpSinkPosition(void* user, uint32_t position) {
  static_cast<BmpSink*>(user)->position = position;
  return true;
}

void BmpSinkRow(void* user, int32_t row, uint8_t* data) {
  BmpSink* sink = static_cast<BmpSink*>(user);
  if (row >= 0 && row < kBmpHeight) std::memcpy(sink->pixels + sink->pitch * row, data, sink->pitch);
}

bool DecodeBmp(CCodec_BmpModule& module, const Bytes& file, BmpSink* sink) {
  CBmpContext* context = module.Start(sink);
  if (!context) return false;
  module.Input(context, file.data(), static_cast<uint32_t>(file.size()));
  int32_t width, height, top_down, components, entries;
  uint32_t* palette;
  bool ok = module.ReadHeader(context, &width, &height, &top_down, &components, &entries, &palette, nullptr) == 1 &&
            module.LoadImage(context) == 2 && sink->position < file.size();
  if (ok) {
    module.Input(context, file.data() + sink->position, static_cast<uint32_t>(file.size() - sink->position));
    ok = module.LoadImage(context) == 1;
  }
  module.Finish(context);
  return ok;
}

size_t BmpOutputPitch(int64_t kind) {
  const int bpp = kBmpBits[kind];
  const int out_bits = bpp <= 8 ? 8 : bpp <= 24 ? 24 : 32;
  return (kBmpWidth * static_cast<size_t>(out_bits) + 31) / 32 * 4;
}

void SetBmpRate(benchmark::State& state, int64_t kind) {
  state.SetLabel(kBmpLabels[kind]);
  SetMpixRate(state, double{kBmpWidth} * kBmpHeight);
}

void BM_BmpModule(benchmark::State& state) {
  const Bytes file = MakeBmp(state.range(0));
  CCodec_BmpModule module;
  module.InputImagePositionCallback = BmpSinkPosition;
  module.ReadScanlineCallback = BmpSinkRow;
  const size_t pitch = BmpOutputPitch(state.range(0));
  Bytes pixels(pitch * kBmpHeight);
  BmpSink sink = {pixels.data(), pitch, 0};
  for (auto _ : state) {
    if (!DecodeBmp(module, file, &sink)) return state.SkipWithError(module.GetLastError());
    benchmark::ClobberMemory();
  }
  SetBmpRate(state, state.range(0));
}
BENCHMARK(BM_BmpModule)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The ceiling: the decoded pixels copied from one bitmap-sized buffer to another.
void BM_BmpMemcpy(benchmark::State& state) {
  const size_t size = BmpOutputPitch(state.range(0)) * kBmpHeight;
  Bytes from(size, 0x5A), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  SetBmpRate(state, state.range(0));
}
BENCHMARK(BM_BmpMemcpy)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
