// Halftone regions that ask for much composing: grids whose cells all land on one place, grids too costly to
// compose, the work limit of a decode, and halftone regions decoded in steps under a pause object.
#include "tvcodec/jbig2/jbig2_halftone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "jbig2_encoder.h"
#include "jbig2_test_util.h"
#include "recording_heap.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_jbig2.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

using jbig2test::Bytes;
using jbig2test::Concat;
using jbig2test::Page;
using jbig2test::Picture;
using jbig2test::RecordingModule;

namespace {

// Two patterns of 255 x 255 pixels: a lattice of dots and diagonal lines.
std::vector<Picture> LargePatterns() {
  Picture dots(255, 255), lines(255, 255);
  for (int32_t y = 0; y < 255; ++y) {
    for (int32_t x = 0; x < 255; ++x) {
      dots.Set(x, y, x % 4 == 0 && y % 3 == 0);
      lines.Set(x, y, (x + y) % 7 == 0);
    }
  }
  return {dots, lines};
}

// One halftone region of the pages below: its place on the page, size, grid and combination operator.
struct Region {
  int32_t x, y;
  uint32_t w, h;
  uint32_t cells;
  int32_t gx, gy;
  uint16_t rx;
  uint8_t op;
};

// A stand-alone file of one page of 1024 x 1024 with a dictionary of the large patterns and the halftone regions
// (ORed onto the page, each keeping the dictionary for the next), each a grid of cells x cells with the vector (rx, 0)
// and every gray value 0, coded as MMR; the bytes given follow the end of the page.
Bytes HalftoneFile(const std::vector<Region>& regions, const Bytes& trailer = {}) {
  static const Bytes dictionary = jbig2test::PatternDictData(LargePatterns());
  std::vector<Bytes> segments = {jbig2test::Segment(0, 48, jbig2test::PageInfo(1024, 1024)),
                                 jbig2test::Segment(1, 16, dictionary)};
  uint32_t number = 2;
  for (const Region& r : regions) {
    const Bytes data =
        jbig2test::HalftoneRegionData(r.w, r.h, r.x, r.y, 0, static_cast<uint8_t>(1 | r.op << 4), r.cells, r.cells,
                                      r.gx, r.gy, r.rx, 0, jbig2test::MmrZeroGrayScale(r.cells, 1));
    // Every region but the last keeps the dictionary for the next.
    const bool last = &r == &regions.back();
    segments.push_back(jbig2test::Segment(number++, 22, data, {1}, 1, 0, last ? 0 : 2));
  }
  segments.push_back(jbig2test::Segment(number, 49, {}));
  segments.push_back(trailer);
  return jbig2test::FileFromStream(Concat(segments));
}

// The page those regions give when every cell lies on one place: there pattern 0 is composed once (OR, AND,
// REPLACE) or as many times as there are cells (XOR, XNOR), which an even count undoes.
Page OnePlacePage(const std::vector<Region>& regions) {
  const Picture pattern = LargePatterns()[0];
  Page page;
  page.width = page.height = 1024;
  page.rows.assign(128 * 1024, 0);
  for (const Region& r : regions) {
    const bool odd = (static_cast<uint64_t>(r.cells) * r.cells) % 2 == 1;
    if ((r.op == JBIG2_COMPOSE_XOR || r.op == JBIG2_COMPOSE_XNOR) && !odd) continue;
    // The region is white but where the pattern lies on it once.
    for (int32_t y = 0; y < 255; ++y) {
      for (int32_t x = 0; x < 255; ++x) {
        const int32_t rx = (r.gx >> 8) + x, ry = (r.gy >> 8) + y;
        if (rx < 0 || ry < 0 || rx >= static_cast<int32_t>(r.w) || ry >= static_cast<int32_t>(r.h)) continue;
        const int p = pattern.Get(x, y);
        const int v = r.op == JBIG2_COMPOSE_AND ? 0 : r.op == JBIG2_COMPOSE_XNOR ? !p : p;
        const int32_t px = r.x + rx, py = r.y + ry;
        if (v) page.rows[static_cast<size_t>(py) * 128 + px / 8] |= static_cast<uint8_t>(0x80 >> (px % 8));
      }
    }
  }
  return page;
}

// A grid of 4096 x 4096 cells on one place of a region as large as the page, composed by REPLACE.
const std::vector<Region> kOnePlace = {{0, 0, 1024, 1024, 4096, 100 * 256, 200 * 256, 0, JBIG2_COMPOSE_REPLACE}};
// The same on 2048 x 2048 cells, composed by OR.
const std::vector<Region> kOnePlaceSmaller = {{0, 0, 1024, 1024, 2048, 100 * 256, 200 * 256, 0, JBIG2_COMPOSE_OR}};
// Eight regions over one dictionary, each of cells x cells on one place (one fewer each way where the count is
// odd), with every operator.
std::vector<Region> EightRegions(uint32_t cells) {
  return {{0, 0, 256, 256, cells, 0, 0, 0, JBIG2_COMPOSE_OR},
          {256, 0, 256, 256, cells, 10 * 256, 0, 0, JBIG2_COMPOSE_AND},
          {512, 0, 256, 256, cells, 0, 20 * 256, 0, JBIG2_COMPOSE_XOR},
          {768, 0, 256, 256, cells - 1, 0, 0, 0, JBIG2_COMPOSE_XOR},
          {0, 256, 256, 256, cells - 1, 0, 0, 0, JBIG2_COMPOSE_XNOR},
          {256, 256, 256, 256, cells, 0, 0, 0, JBIG2_COMPOSE_XNOR},
          {512, 512, 512, 512, cells, 300 * 256, 300 * 256, 0, JBIG2_COMPOSE_REPLACE},
          {0, 512, 512, 512, cells, -30 * 256, -40 * 256, 0, JBIG2_COMPOSE_OR}};
}
// A million cells a region.
const std::vector<Region> kEightRegions = EightRegions(1024);
// 256 cells a region: a seed of the fuzz target that composes every operator quickly under the sanitizers.
const std::vector<Region> kEightSmallRegions = EightRegions(16);
// 2048 x 2048 cells a pixel apart: none shares a place, and composing them all passes the work limit.
const std::vector<Region> kSpread = {{0, 0, 1024, 1024, 2048, -300 * 256, -300 * 256, 256, JBIG2_COMPOSE_OR}};

// The fixture files are these streams; the 2048-cell one ends with a byte that the fuzz target reads as "decode
// progressively".
struct Fixture {
  const char* name;
  const std::vector<Region>* regions;
  Bytes trailer;
};
const Fixture kFixtures[] = {{"halftone-one-place.jb2", &kOnePlace, {}},
                             {"halftone-one-place-2048.jb2", &kOnePlaceSmaller, {0x02}},
                             {"halftone-eight-regions.jb2", &kEightSmallRegions, {}},
                             {"halftone-spread.jb2", &kSpread, {}}};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Far more than these decodes take, far less than composing every cell took.
constexpr double kGenerousSeconds = 20;

TEST(Jbig2HalftoneWork, TheFixturesAreTheFilesMadeHere) {
  for (const Fixture& f : kFixtures) {
    std::vector<unsigned char> file;
    ASSERT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/jbig2/" + f.name, &file)) << f.name;
    EXPECT_TRUE(file == HalftoneFile(*f.regions, f.trailer)) << f.name;
  }
}

TEST(Jbig2HalftoneWork, CellsOnOnePlaceDecodeToWhatShowsThere) {
  // Sixteen million cells of 255 x 255 pixels on one place, then eight regions of a million cells each: each
  // place gets the patterns that show there, at once.
  for (const std::vector<Region>* regions : {&kOnePlace, &kEightRegions, &kEightSmallRegions}) {
    RecordingModule module;
    Page page;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, HalftoneFile(*regions), &page))
        << (module.errors.empty() ? "" : module.errors.back());
    EXPECT_LT(Seconds(start), kGenerousSeconds) << regions->size() << " regions";
    EXPECT_TRUE(page == OnePlacePage(*regions)) << regions->size() << " regions";
    EXPECT_EQ(0, module.live);
  }
}

TEST(Jbig2HalftoneWork, TheFuzzTargetsMemoryHoldsBothGrids) {
  // Under the JBIG2 fuzz target's 32 MB the gray values of 4096 x 4096 cells and of 2048 x 2048 cells (a bit a
  // cell, 2 MB and 512 KB) are held, and the regions composed.
  RecordingModule module;
  for (const std::vector<Region>* regions : {&kOnePlace, &kOnePlaceSmaller}) {
    CJBig2_MemoryBudget capped(&module, 32u << 20);
    Page page;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&capped, HalftoneFile(*regions), &page));
    EXPECT_LT(Seconds(start), kGenerousSeconds);
    EXPECT_TRUE(page == OnePlacePage(*regions));
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2HalftoneWork, ARegionPastTheWorkLimitIsRefused) {
  // Four million cells a pixel apart, each of 255 rows: composing them would take six times the limit, and no
  // cell hides another. The region is refused before anything is composed, with its own result and message.
  RecordingModule module;
  Page page;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(JBIG2_ERROR_LIMIT, jbig2test::DecodeFileWithContext(&module, HalftoneFile(kSpread), &page));
  EXPECT_LT(Seconds(start), kGenerousSeconds);
  EXPECT_TRUE(module.HasError("halftone region segment : composing the cells takes too much work."));
  ASSERT_EQ(1024, page.height);
  for (uint8_t b : page.rows) ASSERT_EQ(0, b);
  EXPECT_EQ(0, module.live);
}

// A region of 16 cells of a 64 x 64 pattern, 64 pixels apart at a multiple of 64: each costs 64 rows of one word.
Bytes SixteenCellRegion(int32_t x) {
  return jbig2test::HalftoneRegionData(256, 256, x, 0, 0, 0x01, 4, 4, 0, 0, 64 * 256, 0,
                                       jbig2test::MmrZeroGrayScale(4, 1));
}

TEST(Jbig2HalftoneWork, TheLimitHoldsForTheWholeDecode) {
  // The page's filling takes 2048 of work (256 rows of 8 words), the dictionary 8320 (its 128 x 64 pixels decoded,
  // two patterns of 64 rows cut), each region 3092 (its bitmap of 256 rows of 4 words made and composed, its grid's
  // 4 rows looked through four times, its gray values' 4 rows of MMR, 16 cells of 64 rows of a word): a limit of
  // 16552 takes both, one less refuses the second's cells, and one below 13460 the first's.
  std::vector<Picture> patterns(2, Picture(64, 64));
  for (int32_t y = 0; y < 64; ++y) patterns[0].Set(y, y, 1);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(512, 256)),
                               jbig2test::Segment(1, 16, jbig2test::PatternDictData(patterns)),
                               jbig2test::Segment(2, 22, SixteenCellRegion(0), {1}, 1, 0, 2),
                               jbig2test::Segment(3, 22, SixteenCellRegion(256), {1}), jbig2test::Segment(4, 49, {})});
  struct Row {
    uint64_t limit;
    int32_t ret;
    int regionsDrawn;
  } rows[] = {{16552, JBIG2_SUCCESS, 2},
              {16551, JBIG2_ERROR_LIMIT, 1},
              {13459, JBIG2_ERROR_LIMIT, 0},
              {CJBig2_Context::kWorkLimit, JBIG2_SUCCESS, 2}};
  for (const Row& row : rows) {
    RecordingModule module;
    std::vector<uint8_t> buf(64 * 256);
    CJBig2_Context* context = CJBig2_Context::CreateContext(
        &module, nullptr, 0, stream.data(), static_cast<uint32_t>(stream.size()), JBIG2_EMBED_STREAM, nullptr);
    context->SetWorkLimit(row.limit);
    EXPECT_EQ(row.ret, context->GetFirstPage(buf.data(), 512, 256, 64, nullptr)) << row.limit;
    CJBig2_Context::DestroyContext(context);
    const Page page = jbig2test::PageFromBuffer(buf.data(), 512, 256, 64, false);
    // Each region drawn puts its sixteen diagonals on the page.
    int drawn = 0;
    for (int32_t r = 0; r < 2; ++r) drawn += page.Get(256 * r + 63, 63);
    EXPECT_EQ(row.regionsDrawn, drawn) << row.limit;
    EXPECT_EQ(row.ret == JBIG2_ERROR_LIMIT,
              module.HasError("halftone region segment : composing the cells takes too much work."))
        << row.limit;
    EXPECT_EQ(0, module.live);
  }
}

// The headers of the segments, the end of the file, then their data: the random-access organisation of the
// same segments (each with a short header and a one-byte page association).
Bytes RandomAccessFile(const std::vector<Bytes>& segments) {
  Bytes headers = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1}, data;
  uint32_t last = 0;
  for (const Bytes& s : segments) {
    last = static_cast<uint32_t>(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3];
    const size_t refs = s[5] >> 5, width = last <= 256 ? 1 : last <= 65536 ? 2 : 4;
    const size_t header = 6 + refs * width + 1 + 4;
    headers.insert(headers.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(header));
    data.insert(data.end(), s.begin() + static_cast<std::ptrdiff_t>(header), s.end());
  }
  const Bytes end = jbig2test::Segment(last + 1, 51, {}, {}, 0);
  return Concat({headers, end, data});
}

// A stand-alone file decoded through the progressive calls under a pause object that always asks to pause, in at
// most `most` calls (0: to the end), the decode then destroyed: its last status, the calls made and the page handed
// over, which the caller frees.
struct SteppedFile {
  int32_t status = 0;
  int calls = 0;
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
};

SteppedFile DecodeFileInSteps(CCodec_Jbig2Module* module, const Bytes& file, int most) {
  SteppedFile out;
  CJbig2ProgressiveContext* context = module->CreateContext();
  jbig2test::AlwaysPause pause;
  ITV_FileRead* read = TV_CreateMemoryStream(const_cast<uint8_t*>(file.data()), file.size(), false, nullptr);
  out.status = module->StartDecodeFile(context, read, &out.w, &out.h, &out.pitch, &out.buf, &pause);
  read->Release();
  for (out.calls = 1; out.status == JBIG2_DECODE_TOBECONTINUED && (!most || out.calls < most); ++out.calls)
    out.status = module->ContinueDecode(context, &pause);
  module->DestroyContext(context);
  return out;
}

TEST(Jbig2HalftoneWork, PausedDecodingComposesAHalftoneRegionInSteps) {
  // A region of 16384 cells of 32 x 32 pixels, gray values of eight patterns, under a pause object that always
  // asks to pause: the composing comes back many times, in the sequential and the random-access organisation,
  // in the caller's buffer and in the module's, and the page is the one decoding at once gives.
  std::vector<Picture> patterns(8, Picture(32, 32));
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) patterns[static_cast<size_t>(i)].Set(x, y, (x * (i + 1) + y * 3) % 11 < i + 1);
  std::vector<uint32_t> values(128 * 128);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>((i * 7 + i / 128 * 3) % 8);
  const Bytes region =
      jbig2test::HalftoneRegionData(900, 900, 10, 20, 0, 2 << 4, 128, 128, -20 * 256, 256 * 256, 5 * 256, 2 * 256,
                                    jbig2test::EncodeGrayScale(values, 128, 128, 3, 0));
  const std::vector<Bytes> segments = {jbig2test::Segment(0, 48, jbig2test::PageInfo(920, 920)),
                                       jbig2test::Segment(1, 16, jbig2test::PatternDictData(patterns)),
                                       jbig2test::Segment(2, 22, region, {1}), jbig2test::Segment(3, 49, {})};
  const Bytes stream = Concat(segments);
  CCodec_Jbig2Module module;
  const uint32_t pitch = 116;
  std::vector<uint8_t> whole(pitch * 920);
  ASSERT_TRUE(
      module.Decode(920, 920, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0, whole.data(), pitch));
  const Page expected = jbig2test::PageFromBuffer(whole.data(), 920, 920, pitch, true);
  // Every cell lies on the region: the composing takes at least 16384 x 32 words, a step of work and a pattern
  // at a time.
  const int atLeast = static_cast<int>(16384 * 32 / (CJBig2_HalftoneRegionProc::kPauseStep + 64));
  {
    std::vector<uint8_t> buf(pitch * 920);
    CJbig2ProgressiveContext* context = module.CreateContext();
    jbig2test::AlwaysPause pause;
    int32_t status = module.StartDecode(context, 920, 920, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                        0, buf.data(), pitch, &pause);
    int calls = 1;
    for (; status == JBIG2_DECODE_TOBECONTINUED; ++calls) status = module.ContinueDecode(context, &pause);
    module.DestroyContext(context);
    EXPECT_EQ(JBIG2_DECODE_FINISHED, status);
    EXPECT_GE(calls, atLeast);
    EXPECT_TRUE(jbig2test::PageFromBuffer(buf.data(), 920, 920, pitch, true) == expected);
  }
  for (const Bytes& file : {jbig2test::FileFromStream(stream), RandomAccessFile(segments)}) {
    const SteppedFile stepped = DecodeFileInSteps(&module, file, 0);
    EXPECT_EQ(JBIG2_DECODE_FINISHED, stepped.status) << (file[8] ? "sequential" : "random access");
    EXPECT_GE(stepped.calls, atLeast) << (file[8] ? "sequential" : "random access");
    ASSERT_TRUE(stepped.buf);
    EXPECT_TRUE(jbig2test::PageFromBuffer(stepped.buf, static_cast<int32_t>(stepped.w), static_cast<int32_t>(stepped.h),
                                          static_cast<int32_t>(stepped.pitch), false) == expected);
    TV_Free(stepped.buf, 0);
  }
}

TEST(Jbig2HalftoneWork, DestroyingADecodePausedInAHalftoneRegionFreesEverything) {
  const Bytes file = HalftoneFile(kEightRegions);
  CCodec_Jbig2Module module;
  tvtest::RecordingHeap heap;
  for (int stopAfter : {1, 9}) {
    const SteppedFile stepped = DecodeFileInSteps(&module, file, stopAfter);
    EXPECT_EQ(JBIG2_DECODE_TOBECONTINUED, stepped.status) << stopAfter;
    TV_Free(stepped.buf, 0);
  }
  EXPECT_EQ(0, heap.live());
}

// One bit plane of gray values in MMR coding: the Group 4 codes of the picture's rows, then the end-of-block code
// after the last byte.
Bytes MmrPlane(const Picture& picture) {
  const size_t stride = (static_cast<size_t>(picture.width) + 7) / 8;
  // The fax encoder reads bit 1 as white.
  std::vector<uint8_t> rows(stride * picture.height, 0xFF);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = &picture.pixels[static_cast<size_t>(y) * picture.width];
    uint8_t* out = &rows[static_cast<size_t>(y) * stride];
    for (int32_t x = 0; x < picture.width; ++x)
      if (in[x]) out[x / 8] = static_cast<uint8_t>(out[x / 8] & ~(0x80 >> (x % 8)));
  }
  CCodec_FaxModule fax;
  uint8_t* coded = nullptr;
  uint32_t size = 0;
  if (!fax.Encode(rows.data(), picture.width, picture.height, static_cast<int32_t>(stride), coded, size)) return {};
  Bytes out(coded, coded + size);
  TV_Free(coded, 0);
  out.insert(out.end(), {0x00, 0x10, 0x01});
  return out;
}

// A Letter page of 8.5 x 11 inches at 600 or 1200 dots per inch coded as one halftone region whose grid has a cell
// per 600th of an inch: 5100 x 6600 cells (33.7 million) of 1 x 1 or 2 x 2 pixels, two patterns, the gray values
// those of a text-like picture in one bit plane. The stand-alone file.
Bytes HalftoneLetterPage(int32_t cell) {
  constexpr int32_t kGridW = 5100, kGridH = 6600;
  static const Bytes gray = MmrPlane(jbig2test::TextLikePicture(kGridW, kGridH, 600));
  // 1 x 1: white and black; 2 x 2: a dot at the top left and a falling diagonal.
  std::vector<Picture> patterns(2, Picture(cell, cell));
  patterns[1].Set(0, 0, 1);
  if (cell == 2) {
    patterns[0].Set(0, 0, 1);
    patterns[1].Set(1, 1, 1);
  }
  const uint32_t w = static_cast<uint32_t>(kGridW * cell), h = static_cast<uint32_t>(kGridH * cell);
  const Bytes region = jbig2test::HalftoneRegionData(w, h, 0, 0, 0, 0x01, kGridW, kGridH, 0, 0,
                                                     static_cast<uint16_t>(256 * cell), 0, gray);
  return jbig2test::FileFromStream(Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
                                           jbig2test::Segment(1, 16, jbig2test::PatternDictData(patterns)),
                                           jbig2test::Segment(2, 22, region, {1}), jbig2test::Segment(3, 49, {})}));
}

TEST(Jbig2HalftoneWork, WholeHalftonePagesDecodeAsJbig2decDecodesThem) {
  // 33.7 million cells take 13% (1 x 1) or 25% (2 x 2) of the work limit and, with the gray values, the region
  // and the page, less than the memory limit: the page decodes, to the one jbig2dec gives.
  for (int32_t cell : {1, 2}) {
    const Bytes file = HalftoneLetterPage(cell);
    RecordingModule module;
    Page ours, theirs;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, file, &ours))
        << cell << (module.errors.empty() ? "" : ": " + module.errors.back());
    const double seconds = Seconds(start);
    EXPECT_LT(seconds, kGenerousSeconds) << cell;
    EXPECT_EQ(0, module.live);
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(file, false, {}, &theirs)) << cell;
    EXPECT_EQ(5100 * cell, theirs.width);
    EXPECT_EQ(6600 * cell, theirs.height);
    // Compared whole first: counting differences pixel by pixel is slow under the sanitizers.
    if (!(ours == theirs))
      ADD_FAILURE() << cell << ": " << jbig2test::CountDifferences(ours, theirs) << " pixels differ";
  }
}

// Patterns of size x size pixels: pattern i holds stripes every (i % 7 + 2) pixels, rising or falling by i.
std::vector<Picture> StripedPatterns(uint32_t count, int32_t size) {
  std::vector<Picture> patterns(count, Picture(size, size));
  for (uint32_t i = 0; i < count; ++i)
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x)
        patterns[i].Set(x, y,
                        (x + (i % 2 ? y : size - y) + static_cast<int32_t>(i)) % static_cast<int32_t>(i % 7 + 2) == 0);
  return patterns;
}

// A page of 128 x 64 with one dictionary of four 8 x 8 patterns and two halftone regions over it, ORed side by side:
// a grid of abutting cells and a grid turned a little. The first region's retention flags are given (bit 1: the
// dictionary is still needed).
std::vector<Bytes> TwoRegionsOverOneDictionary(uint8_t retain) {
  std::vector<uint32_t> values(64);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>((i * 5 + i / 8) % 4);
  const Bytes gray = jbig2test::EncodeGrayScale(values, 8, 8, 2, 0);
  return {
      jbig2test::Segment(0, 48, jbig2test::PageInfo(128, 64)),
      jbig2test::Segment(1, 16, jbig2test::PatternDictData(StripedPatterns(4, 8))),
      jbig2test::Segment(2, 22, jbig2test::HalftoneRegionData(64, 64, 0, 0, 0, 0, 8, 8, 0, 0, 8 * 256, 0, gray), {1}, 1,
                         0, retain),
      jbig2test::Segment(
          3, 22, jbig2test::HalftoneRegionData(64, 64, 64, 0, 0, 0, 8, 8, 3 * 256, -10 * 256, 6 * 256, 2 * 256, gray),
          {1}),
      jbig2test::Segment(4, 49, {})};
}

TEST(Jbig2HalftoneWork, ARetiredDictionaryServesALaterRegion) {
  // The first region marks the dictionary as no longer needed, though the second still refers to it (files do
  // this): the page is the one the regions give when the first keeps it, and jbig2dec's, in both organisations.
  const std::vector<Bytes> keeping = TwoRegionsOverOneDictionary(2);
  RecordingModule module;
  Page kept, theirs;
  ASSERT_EQ(JBIG2_SUCCESS,
            jbig2test::DecodeFileWithContext(&module, jbig2test::FileFromStream(Concat(keeping)), &kept));
  ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(jbig2test::FileFromStream(Concat(keeping)), false, {}, &theirs));
  EXPECT_TRUE(kept == theirs);
  const std::vector<Bytes> retiring = TwoRegionsOverOneDictionary(0);
  for (const Bytes& file : {jbig2test::FileFromStream(Concat(retiring)), RandomAccessFile(retiring)}) {
    Page page;
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, file, &page))
        << (module.errors.empty() ? "" : module.errors.back());
    EXPECT_TRUE(page == kept) << (file[8] ? "sequential" : "random access");
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(file, false, {}, &theirs));
    EXPECT_TRUE(page == theirs) << (file[8] ? "sequential" : "random access");
  }
  EXPECT_EQ(0, module.live);
}

// A page of regions each over a dictionary of its own: 24 dictionaries of 64 patterns of 16 x 16 pixels, each
// drawn by a region of 2 x 2 abutting cells that marks it as no longer needed, or keeps it; with `revisit` a last
// region draws over the first dictionary again.
Bytes RegionsOverDictionariesOfTheirOwn(bool keep, bool revisit = false) {
  std::vector<Bytes> segments = {jbig2test::Segment(0, 48, jbig2test::PageInfo(192, 128))};
  const std::vector<Picture> patterns = StripedPatterns(64, 16);
  for (uint32_t k = 0; k < 24; ++k) {
    std::vector<Picture> own(patterns.begin() + k % 3, patterns.end());
    own.insert(own.end(), patterns.begin(), patterns.begin() + k % 3);
    const std::vector<uint32_t> values = {k % 64, (k * 7 + 1) % 64, (k * 13 + 2) % 64, (k * 29 + 3) % 64};
    const Bytes region =
        jbig2test::HalftoneRegionData(32, 32, static_cast<int32_t>(k % 6) * 32, static_cast<int32_t>(k / 6) * 32, 0,
                                      0x04, 2, 2, 0, 0, 16 * 256, 0, jbig2test::EncodeGrayScale(values, 2, 2, 6, 2));
    segments.push_back(jbig2test::Segment(1 + 2 * k, 16, jbig2test::PatternDictData(own)));
    segments.push_back(jbig2test::Segment(2 + 2 * k, 22, region, {1 + 2 * k}, 1, 0, keep ? 2 : 0));
  }
  if (revisit) {
    const std::vector<uint32_t> values = {1, 2, 3, 4};
    segments.push_back(jbig2test::Segment(49, 22,
                                          jbig2test::HalftoneRegionData(32, 32, 0, 0, 0, 0x04, 2, 2, 0, 0, 16 * 256, 0,
                                                                        jbig2test::EncodeGrayScale(values, 2, 2, 6, 2)),
                                          {1}, 1, 0, 0));
  }
  segments.push_back(jbig2test::Segment(revisit ? 50 : 49, 49, {}));
  return jbig2test::FileFromStream(Concat(segments));
}

TEST(Jbig2HalftoneWork, RetiredDictionariesAreGivenUpWhenMemoryRunsShort) {
  // Holding every dictionary takes about 270 KB, one at a time about 90 KB. Under a limit of 160 KB the page decodes
  // when each region marks its dictionary as no longer needed (the retired ones are given up as memory is wanted),
  // to the page decoding without the limit gives; when each region keeps its dictionary, the limit is passed.
  const Bytes retiring = RegionsOverDictionariesOfTheirOwn(false), keeping = RegionsOverDictionariesOfTheirOwn(true);
  RecordingModule module;
  Page whole, page;
  ASSERT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, keeping, &whole));
  {
    CJBig2_MemoryBudget capped(&module, 160000);
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&capped, retiring, &page));
    EXPECT_TRUE(page == whole);
  }
  {
    CJBig2_MemoryBudget capped(&module, 160000);
    EXPECT_NE(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&capped, keeping, &page));
  }
  EXPECT_EQ(0, module.live);
}

// What a decode that runs out of its memory says: that the limit was passed, once, and of a region that refers to
// a dictionary given up for memory (against the flags that marked it as no longer needed), that it was.
TEST(Jbig2HalftoneWork, MemoryShortfallsSayWhatHappened) {
  const struct {
    const char* name;
    bool keep, revisit;
    const char* message;
  } kCases[] = {
      {"every dictionary kept", true, false, "the decode needs more memory than its limit allows"},
      {"a dictionary given up and referred to again", false, true,
       "halftone region segment : refered to segment 1 was released for memory"},
  };
  for (const auto& c : kCases) {
    RecordingModule module;
    {
      CJBig2_MemoryBudget capped(&module, 160000);
      Page page;
      EXPECT_NE(JBIG2_SUCCESS,
                jbig2test::DecodeFileWithContext(&capped, RegionsOverDictionariesOfTheirOwn(c.keep, c.revisit), &page))
          << c.name;
    }
    EXPECT_EQ(std::vector<std::string>{c.message}, module.errors) << c.name;
    EXPECT_EQ(0, module.live) << c.name;
  }
  // Without the limit the revisiting page decodes.
  RecordingModule module;
  Page page;
  EXPECT_EQ(JBIG2_SUCCESS,
            jbig2test::DecodeFileWithContext(&module, RegionsOverDictionariesOfTheirOwn(false, true), &page));
}

}  // namespace
