// The own JBIG2 decoder beside jbig2dec's library, in megapixels of page per second, each decoding the same
// stream from memory to a page:
// - the outside generic-region streams (399 x 400 pages: the nominal templates, typical prediction, AT pixels
//   placed elsewhere, MMR, stripes, random access, composition), as stand-alone files;
// - a generated A4 page at 300 dpi (2480 x 3508) with the look of a text page, as one embedded generic region:
//   template 0, template 0 with typical prediction, template 2, and MMR;
// - the outside halftone streams (10-bit gray values arithmetic and MMR, grids);
// - the outside text pages in symbol mode: a symbol dictionary and a text region (dictionaries arithmetic and
//   Huffman, refinement and aggregation of symbols, refinement of instances, every corner, transposed placement,
//   custom tables), those that jbig2dec decodes as we do;
// - a generated A4 text page at 300 dpi: one symbol dictionary of 80 glyph-like symbols and one text region of
//   some 11,000 instances in lines;
// - generated A4 text pages at 300 dpi as scanning encoders write them: 300 glyph classes and some 4,500
//   instances on baselines, arithmetic (plain, with refined instances, with a second dictionary of refinements
//   and aggregates) and Huffman (collective bitmaps uncompressed and MMR).
// Run by hand: build/gcc/bench/jbig2_bench. Each pair of results (Own / Jbig2dec with the same argument) gives the
// ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_jbig2.h"
#include "tvcodec/jbig2_encoder.h"
#include "tvcodec/jbig2_text_encoder.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

extern "C" {
#include <jbig2.h>
}

namespace {

using jbig2test::Bytes;

const char* const kStreams[] = {
    "bitmap.jbig2",
    "bitmap-template1.jbig2",
    "bitmap-template2.jbig2",
    "bitmap-template3.jbig2",
    "bitmap-tpgdon.jbig2",
    "bitmap-customat.jbig2",
    "bitmap-mmr.jbig2",
    "bitmap-stripe.jbig2",
    "bitmap-randomaccess.jbig2",
    "bitmap-composite-or-xor-replace.jbig2",
    "bitmap-halftone.jbig2",
    "bitmap-halftone-10bpp.jbig2",
    "bitmap-halftone-10bpp-mmr.jbig2",
    "bitmap-halftone-grid.jbig2",
};

// The text pages in symbol mode, less those jbig2dec gets wrong (reused coding contexts, Huffman refinement).
const char* const kSymbolStreams[] = {
    "bitmap-symbol.jbig2",
    "bitmap-symbol-32bit-arithint.jbig2",
    "bitmap-symbol-big-segmentid.jbig2",
    "bitmap-symbol-empty.jbig2",
    "bitmap-symbol-global.jbig2",
    "bitmap-symbol-negative-sbdsoffset.jbig2",
    "bitmap-symbol-refine.jbig2",
    "bitmap-symbol-symbolrefine-textrefine.jbig2",
    "bitmap-symbol-symbolrefine-textrefine-export.jbig2",
    "bitmap-symbol-symbolrefineone.jbig2",
    "bitmap-symbol-symbolrefineone-customat.jbig2",
    "bitmap-symbol-symbolrefineone-template1.jbig2",
    "bitmap-symbol-symbolrefineseveral.jbig2",
    "bitmap-symbol-symhuff-texthuff.jbig2",
    "bitmap-symbol-symhuff-texthuffB10B13.jbig2",
    "bitmap-symbol-symhuffB5B3-texthuffB7B9B12.jbig2",
    "bitmap-symbol-symhuffcustom-texthuffcustom.jbig2",
    "bitmap-symbol-symhuffuncompressed-texthuff.jbig2",
    "bitmap-symbol-textbottomleft.jbig2",
    "bitmap-symbol-textbottomlefttranspose.jbig2",
    "bitmap-symbol-textbottomright.jbig2",
    "bitmap-symbol-textbottomrighttranspose.jbig2",
    "bitmap-symbol-textcomposite.jbig2",
    "bitmap-symbol-texthuff-runcodes32-34.jbig2",
    "bitmap-symbol-texthuff-trailingsymbols.jbig2",
    "bitmap-symbol-textrefine.jbig2",
    "bitmap-symbol-textrefine-customat.jbig2",
    "bitmap-symbol-textrefine-negative-delta-width.jbig2",
    "bitmap-symbol-texttopright.jbig2",
    "bitmap-symbol-texttoprighttranspose.jbig2",
    "bitmap-symbol-texttranspose.jbig2",
    "bitmap-composite-and-xnor-text.jbig2",
    "bitmap-composite-or-xor-replace-text.jbig2",
};

Bytes ReadStream(const char* name) {
  Bytes data;
  const std::string path = std::string(TV_TESTDATA_DIR) + "/jbig2/" + name;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
  }
  return data;
}

void Quiet(void*, const char*, Jbig2Severity, uint32_t) {}

// jbig2dec's page of a stand-alone file or an embedded stream; its pixel count, 0 when none.
int64_t Jbig2decDecode(const Bytes& data, bool embedded) {
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : static_cast<Jbig2Options>(0), nullptr,
                                Quiet, nullptr);
  jbig2_data_in(ctx, data.data(), data.size());
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  int64_t pixels = 0;
  if (image) {
    pixels = static_cast<int64_t>(image->width) * image->height;
    jbig2_release_page(ctx, image);
  }
  jbig2_ctx_free(ctx);
  return pixels;
}

int64_t OwnDecodeFile(CCodec_Jbig2Module* module, const Bytes& data) {
  ITV_FileRead* file = TV_CreateMemoryStream(const_cast<uint8_t*>(data.data()), data.size(), false, nullptr);
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
  const bool ok = module->DecodeFile(file, &w, &h, &pitch, &buf);
  file->Release();
  if (!ok) return 0;
  TV_Free(buf, 0);
  return static_cast<int64_t>(w) * h;
}

void Report(benchmark::State& state, int64_t pixels) {
  if (pixels == 0) state.SkipWithError("the stream did not decode");
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

// Our decoding of a stand-alone file (a page of any size), timed.
void RunOwnFile(benchmark::State& state, const char* name) {
  state.SetLabel(name);
  const Bytes data = ReadStream(name);
  CCodec_Jbig2Module module;
  int64_t pixels = 0;
  for (auto _ : state) pixels = OwnDecodeFile(&module, data);
  Report(state, pixels);
}

void RunJbig2decFile(benchmark::State& state, const char* name) {
  state.SetLabel(name);
  const Bytes data = ReadStream(name);
  int64_t pixels = 0;
  for (auto _ : state) pixels = Jbig2decDecode(data, false);
  Report(state, pixels);
}

void BM_Jbig2_Own_Stream(benchmark::State& state) { RunOwnFile(state, kStreams[state.range(0)]); }
BENCHMARK(BM_Jbig2_Own_Stream)
    ->DenseRange(0, sizeof(kStreams) / sizeof(kStreams[0]) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_Jbig2_Jbig2dec_Stream(benchmark::State& state) { RunJbig2decFile(state, kStreams[state.range(0)]); }
BENCHMARK(BM_Jbig2_Jbig2dec_Stream)->DenseRange(0, sizeof(kStreams) / sizeof(kStreams[0]) - 1)->Unit(benchmark::kMicrosecond);

void BM_Jbig2_Own_SymbolStream(benchmark::State& state) { RunOwnFile(state, kSymbolStreams[state.range(0)]); }
BENCHMARK(BM_Jbig2_Own_SymbolStream)
    ->DenseRange(0, sizeof(kSymbolStreams) / sizeof(kSymbolStreams[0]) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_Jbig2_Jbig2dec_SymbolStream(benchmark::State& state) { RunJbig2decFile(state, kSymbolStreams[state.range(0)]); }
BENCHMARK(BM_Jbig2_Jbig2dec_SymbolStream)
    ->DenseRange(0, sizeof(kSymbolStreams) / sizeof(kSymbolStreams[0]) - 1)
    ->Unit(benchmark::kMicrosecond);

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

// The picture coded by the fax module's Group 4 encoder (1 black), as MMR data.
Bytes MmrData(const jbig2test::Picture& p) {
  const int32_t pitch = (p.width + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * p.height, 0xFF);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      if (p.Get(x, y)) rows[static_cast<size_t>(y) * pitch + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  CCodec_FaxModule fax;
  uint8_t* coded = nullptr;
  uint32_t size = 0;
  fax.Encode(rows.data(), p.width, p.height, pitch, coded, size);
  const Bytes data(coded, coded + size);
  TV_Free(coded, 0);
  return data;
}

// The generated page coded four ways: 0 template 0, 1 template 0 with typical prediction, 2 template 2, 3 MMR.
const Bytes& A4Stream(int64_t kind) {
  static Bytes streams[4];
  Bytes& s = streams[kind];
  if (!s.empty()) return s;
  static const jbig2test::Picture page = jbig2test::TextLikePicture(kA4Width, kA4Height, 2024);
  if (kind < 3) {
    s = jbig2test::GenericPageStream(page, kind == 2 ? 2 : 0, kind == 1);
    return s;
  }
  const Bytes data = MmrData(page);
  s = jbig2test::Segment(0, 48, jbig2test::PageInfo(kA4Width, kA4Height));
  const Bytes region = jbig2test::Segment(
      1, 38, jbig2test::GenericRegionData(kA4Width, kA4Height, 0, 0, 0, 1, {}, data));
  s.insert(s.end(), region.begin(), region.end());
  return s;
}

// Our decoding of an embedded stream of an A4 page into a caller's buffer, and jbig2dec's, timed.
void RunOwnA4(benchmark::State& state, const char* label, const Bytes& data) {
  state.SetLabel(label);
  CCodec_Jbig2Module module;
  const uint32_t pitch = ((kA4Width + 31) / 32) * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(pitch) * kA4Height);
  bool ok = true;
  for (auto _ : state)
    ok = module.Decode(kA4Width, kA4Height, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0, buf.data(),
                       pitch);
  Report(state, ok ? static_cast<int64_t>(kA4Width) * kA4Height : 0);
}

void RunJbig2decA4(benchmark::State& state, const char* label, const Bytes& data) {
  state.SetLabel(label);
  int64_t pixels = 0;
  for (auto _ : state) pixels = Jbig2decDecode(data, true);
  Report(state, pixels);
}

const char* const kA4Names[] = {"A4 300 dpi template 0", "A4 300 dpi template 0 TPGDON", "A4 300 dpi template 2",
                                "A4 300 dpi MMR"};

void BM_Jbig2_Own_A4(benchmark::State& state) { RunOwnA4(state, kA4Names[state.range(0)], A4Stream(state.range(0))); }
BENCHMARK(BM_Jbig2_Own_A4)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Jbig2_Jbig2dec_A4(benchmark::State& state) {
  RunJbig2decA4(state, kA4Names[state.range(0)], A4Stream(state.range(0)));
}
BENCHMARK(BM_Jbig2_Jbig2dec_A4)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

const char* const kTextPageName = "A4 300 dpi text page: symbol dictionary and text region";

const Bytes& TextPage() {
  static Bytes stream;
  if (stream.empty()) {
    jbig2test::Picture picture;
    stream = jbig2test::TextPageStream(kA4Width, kA4Height, 2024, &picture);
  }
  return stream;
}

void BM_Jbig2_Own_TextPage(benchmark::State& state) { RunOwnA4(state, kTextPageName, TextPage()); }
BENCHMARK(BM_Jbig2_Own_TextPage)->Unit(benchmark::kMillisecond);

void BM_Jbig2_Jbig2dec_TextPage(benchmark::State& state) { RunJbig2decA4(state, kTextPageName, TextPage()); }
BENCHMARK(BM_Jbig2_Jbig2dec_TextPage)->Unit(benchmark::kMillisecond);

// The generated symbol-mode pages: 0 arithmetic, 1 with refined instances, 2 with a second dictionary of
// refinements and aggregates (and refined instances), 3 Huffman with uncompressed collective bitmaps, 4 Huffman
// with MMR ones.
const char* const kSymbolPageNames[] = {
    "A4 300 dpi symbol page, arithmetic", "A4 300 dpi symbol page, arithmetic, refined instances",
    "A4 300 dpi symbol page, arithmetic, refinements and aggregates",
    "A4 300 dpi symbol page, Huffman, uncompressed bitmaps", "A4 300 dpi symbol page, Huffman, MMR bitmaps"};

const Bytes& SymbolPage(int64_t kind) {
  static Bytes streams[5];
  Bytes& s = streams[kind];
  if (s.empty()) {
    jbig2test::TextPageOptions o;
    o.refine = kind == 1 || kind == 2;
    o.refagg = kind == 2;
    o.huffman = kind >= 3;
    o.mmr = kind == 4 ? MmrData : nullptr;
    jbig2test::Picture picture;
    s = jbig2test::SymbolTextPageStream(kA4Width, kA4Height, 2025, o, &picture);
  }
  return s;
}

void BM_Jbig2_Own_SymbolPage(benchmark::State& state) {
  RunOwnA4(state, kSymbolPageNames[state.range(0)], SymbolPage(state.range(0)));
}
BENCHMARK(BM_Jbig2_Own_SymbolPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Jbig2_Jbig2dec_SymbolPage(benchmark::State& state) {
  RunJbig2decA4(state, kSymbolPageNames[state.range(0)], SymbolPage(state.range(0)));
}
BENCHMARK(BM_Jbig2_Jbig2dec_SymbolPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
