// JBIG2 streams that place one large number wherever the format lets it stand: the instances of a text region
// (drawn onto the page, into a region bitmap, refined, or aggregated into a symbol), generic regions with and
// without coded data, refinement regions, the new symbols of a dictionary, the patterns of a dictionary and the
// cells of a halftone grid. Each decode ends within 2 s of CPU and 200 MB, refused with a message that names what
// asked for too much; the same shapes with ordinary numbers decode to jbig2dec's page.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "jbig2_encoder.h"
#include "jbig2_test_util.h"
#include "jbig2_text_encoder.h"
#include "tvcodec/codec/codec_jbig2.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

using jbig2test::Bytes;
using jbig2test::Concat;
using jbig2test::MQEncoder;
using jbig2test::Page;
using jbig2test::Picture;
using jbig2test::RecordingModule;

namespace {

// A symbol of w x h: a frame and a diagonal, so that instances show where they overlap.
Picture Frame(int32_t w, int32_t h) {
  Picture p(w, h);
  for (int32_t x = 0; x < w; ++x) {
    p.Set(x, 0, 1);
    p.Set(x, h - 1, 1);
    p.Set(x, x * h / w, 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    p.Set(0, y, 1);
    p.Set(w - 1, y, 1);
  }
  return p;
}

typedef std::vector<MQEncoder::Context> Contexts;

bool IsWhite(const Picture& p) {
  for (uint8_t v : p.pixels)
    if (v) return false;
  return true;
}

// A picture's pixels coded as a generic region (template 0, its nominal AT pixels, no typical prediction) or as
// the refinement (template 0, nominal AT pixels) of itself, through the caller's contexts. Every pixel of a white
// picture has context 0 in both, which the test writer need not work out pixel by pixel.
void CodeGeneric(MQEncoder* enc, Contexts* gb, const Picture& p) {
  if (!IsWhite(p)) return jbig2test::EncodeGenericRows(enc, gb, p);
  for (size_t i = 0; i < p.pixels.size(); ++i) enc->Encode(&(*gb)[0], 0);
}

void CodeRefinement(MQEncoder* enc, Contexts* gr, const Picture& p) {
  if (!IsWhite(p)) return jbig2test::textpage::EncodeRefinement(enc, gr, p, p, 0, 0);
  for (size_t i = 0; i < p.pixels.size(); ++i) enc->Encode(&(*gr)[0], 0);
}

Bytes GenericData(const Picture& p) {
  Contexts gb(65536);
  MQEncoder enc;
  CodeGeneric(&enc, &gb, p);
  return enc.Finish();
}

// A symbol dictionary (arithmetic coding, generic template 0) declaring `count` new symbols, all the picture and
// all exported, whose data hold the first `coded` of them (a decoder that refuses to go on never reads the rest);
// `empty` export runs of no symbols come first, and when there are any the data end with them.
Bytes SymbolDictionary(const Picture& p, uint32_t count, uint32_t coded, uint32_t empty = 0) {
  Bytes out = {0x00, 0x00};
  const Bytes at = jbig2test::NominalAT(0);
  out.insert(out.end(), at.begin(), at.end());
  jbig2test::PutBE32(&out, count);
  jbig2test::PutBE32(&out, count);
  Contexts iadh(512), iadw(512), iaex(512), gb(65536);
  MQEncoder enc;
  jbig2test::EncodeInteger(&enc, &iadh, false, p.height);
  for (uint32_t i = 0; i < coded; ++i) {
    jbig2test::EncodeInteger(&enc, &iadw, false, i ? 0 : p.width);
    CodeGeneric(&enc, &gb, p);
  }
  if (coded == count) {
    jbig2test::EncodeInteger(&enc, &iadw, true, 0);
    for (uint32_t i = 0; i < empty; ++i) jbig2test::EncodeInteger(&enc, &iaex, false, 0);
    if (!empty) {
      jbig2test::EncodeInteger(&enc, &iaex, false, 0);
      jbig2test::EncodeInteger(&enc, &iaex, false, static_cast<int32_t>(count));
    }
  }
  const Bytes data = enc.Finish();
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The instances of one strip coded into a text region's or an aggregate's coder, top-left corner at T 0: the
// first at S 0, each next one ds pixels past the end of the one before; the symbol IDs of idBits bits; each
// refined to itself (the deltas 0) when the region refines.
struct StripCoder {
  explicit StripCoder(MQEncoder* e) : enc(e) {}
  MQEncoder* enc;
  Contexts iadt = Contexts(512), iafs = Contexts(512), iads = Contexts(512), iari = Contexts(512),
           iardw = Contexts(512), iardh = Contexts(512), iardx = Contexts(512), iardy = Contexts(512),
           gr = Contexts(8192), iaid;
  void Code(uint32_t instances, int32_t ds, int idBits, uint32_t id, bool refinable, bool refined,
            const Picture& symbol) {
    iaid.assign(size_t{1} << idBits, {});
    jbig2test::EncodeInteger(enc, &iadt, false, 0);
    jbig2test::EncodeInteger(enc, &iadt, false, 0);
    for (uint32_t i = 0; i < instances; ++i) {
      jbig2test::EncodeInteger(enc, i ? &iads : &iafs, false, i ? ds : 0);
      jbig2test::textpage::EncodeId(enc, &iaid, idBits, id);
      if (!refinable) continue;
      jbig2test::EncodeInteger(enc, &iari, false, refined ? 1 : 0);
      if (!refined) continue;
      for (Contexts* cx : {&iardw, &iardh, &iardx, &iardy}) jbig2test::EncodeInteger(enc, cx, false, 0);
      CodeRefinement(enc, &gr, symbol);
    }
    jbig2test::EncodeInteger(enc, &iads, true, 0);
  }
};

// How a text region draws its instances.
enum class TextKind { kOntoThePage, kIntoItsBitmap, kRefined };

// A text region of w x h at the top left placing the first of `symbols` symbols `instances` times, each ds pixels
// past the last: ORed onto the page, XORed into the region's bitmap, or ORed and refined; `padding` zero bytes
// follow its coded data.
Bytes TextRegionData(uint32_t w, uint32_t h, const Picture& symbol, uint32_t instances, int32_t ds, TextKind kind,
                     uint32_t symbols = 1, size_t padding = 0) {
  Bytes text = jbig2test::RegionInfo(w, h, 0, 0, 0);
  const bool refine = kind == TextKind::kRefined;
  // Top-left corner; XOR or OR; refinement template 0 with its nominal AT pixels.
  const uint16_t flags =
      static_cast<uint16_t>((refine ? 2 : 0) | 1 << 4 | (kind == TextKind::kIntoItsBitmap ? 2 : 0) << 7);
  text.insert(text.end(), {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)});
  if (refine) text.insert(text.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  jbig2test::PutBE32(&text, instances);
  MQEncoder enc;
  StripCoder strip(&enc);
  strip.Code(instances, ds, jbig2test::textpage::CodeLength(symbols), 0, refine, refine, symbol);
  const Bytes coded = enc.Finish();
  text.insert(text.end(), coded.begin(), coded.end());
  text.insert(text.end(), padding, 0x00);
  return text;
}

// A page of w x h, a dictionary of the symbol and the text region over the page.
Bytes TextStream(uint32_t w, uint32_t h, const Picture& symbol, uint32_t instances, int32_t ds, TextKind kind,
                 size_t padding = 0) {
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
                 jbig2test::Segment(1, 0, SymbolDictionary(symbol, 1, 1), {}, 1, 0, 1),
                 jbig2test::Segment(2, 6, TextRegionData(w, h, symbol, instances, ds, kind, 1, padding), {1}),
                 jbig2test::Segment(3, 49, {})});
}

// A page of w x h showing one symbol aggregated from `instances` instances of the symbol, each ds pixels past the
// last: a dictionary of the symbol, a dictionary of the aggregate, and a text region placing it.
Bytes AggregateStream(uint32_t w, uint32_t h, const Picture& symbol, uint32_t instances, int32_t ds) {
  // Refinement and aggregate coding, generic template 0 and refinement template 0 with their nominal AT pixels;
  // one new symbol, exported.
  Bytes dict = {0x00, 0x02};
  const Bytes at = jbig2test::NominalAT(0);
  dict.insert(dict.end(), at.begin(), at.end());
  dict.insert(dict.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  jbig2test::PutBE32(&dict, 1);
  jbig2test::PutBE32(&dict, 1);
  MQEncoder enc;
  Contexts iadh(512), iadw(512), iaai(512), iaex(512);
  jbig2test::EncodeInteger(&enc, &iadh, false, static_cast<int32_t>(h));
  jbig2test::EncodeInteger(&enc, &iadw, false, static_cast<int32_t>(w));
  jbig2test::EncodeInteger(&enc, &iaai, false, static_cast<int32_t>(instances));
  // The aggregate's instances refer to the input symbol among one input and one new symbol.
  StripCoder strip(&enc);
  strip.Code(instances, ds, 1, 0, true, false, symbol);
  jbig2test::EncodeInteger(&enc, &iadw, true, 0);
  jbig2test::EncodeInteger(&enc, &iaex, false, 1);
  jbig2test::EncodeInteger(&enc, &iaex, false, 1);
  const Bytes coded = enc.Finish();
  dict.insert(dict.end(), coded.begin(), coded.end());
  // The text region places the aggregate once at the top left.
  Bytes text = jbig2test::RegionInfo(w, h, 0, 0, 0);
  text.insert(text.end(), {0x00, 1 << 4});
  jbig2test::PutBE32(&text, 1);
  MQEncoder place;
  StripCoder one(&place);
  one.Code(1, 0, 0, 0, false, false, symbol);
  const Bytes placed = place.Finish();
  text.insert(text.end(), placed.begin(), placed.end());
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
                 jbig2test::Segment(1, 0, SymbolDictionary(symbol, 1, 1), {}, 1, 0, 1),
                 jbig2test::Segment(2, 0, dict, {1}, 1, 0, 1), jbig2test::Segment(3, 6, text, {2}),
                 jbig2test::Segment(4, 49, {})});
}

// A page of w x h and `count` immediate generic regions over it (template 0, ORed), each the picture with its
// coded data, or without any when `coded` is false.
Bytes GenericStream(uint32_t w, uint32_t h, const Picture& picture, uint32_t count, bool coded) {
  std::vector<Bytes> segments = {jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h))};
  const Bytes data = coded ? GenericData(picture) : Bytes();
  for (uint32_t i = 0; i < count; ++i) {
    const Bytes region = jbig2test::GenericRegionData(static_cast<uint32_t>(picture.width),
                                                      static_cast<uint32_t>(picture.height), static_cast<int32_t>(i),
                                                      static_cast<int32_t>(i), 0, 0, jbig2test::NominalAT(0), data);
    segments.push_back(jbig2test::Segment(i + 1, 38, region));
  }
  segments.push_back(jbig2test::Segment(count + 1, 49, {}));
  return Concat(segments);
}

// `count` page information segments of a page of w x h, then a generic region of the picture at the top left.
Bytes PagesStream(uint32_t w, uint32_t h, const Picture& picture, uint32_t count) {
  std::vector<Bytes> segments;
  for (uint32_t i = 0; i < count; ++i) segments.push_back(jbig2test::Segment(i, 48, jbig2test::PageInfo(w, h)));
  segments.push_back(jbig2test::Segment(
      count, 38,
      jbig2test::GenericRegionData(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height), 0, 0,
                                   0, 0, jbig2test::NominalAT(0), GenericData(picture))));
  segments.push_back(jbig2test::Segment(count + 1, 49, {}));
  return Concat(segments);
}

// A page of w x h holding the picture, then `count` immediate refinement regions of it over the page (template 0
// with its nominal AT pixels, replacing), each coded as the picture itself against the page under it.
Bytes RefinementStream(uint32_t w, uint32_t h, const Picture& picture, uint32_t count) {
  std::vector<Bytes> segments = {
      jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
      jbig2test::Segment(
          1, 38, jbig2test::GenericRegionData(w, h, 0, 0, 0, 0, jbig2test::NominalAT(0), GenericData(picture)))};
  Contexts gr(8192);
  MQEncoder enc;
  CodeRefinement(&enc, &gr, picture);
  const Bytes coded = enc.Finish();
  for (uint32_t i = 0; i < count; ++i) {
    Bytes region = jbig2test::RegionInfo(w, h, 0, 0, JBIG2_COMPOSE_REPLACE);
    region.insert(region.end(), {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    region.insert(region.end(), coded.begin(), coded.end());
    segments.push_back(jbig2test::Segment(i + 2, 42, region));
  }
  segments.push_back(jbig2test::Segment(count + 2, 49, {}));
  return Concat(segments);
}

// A page of w x h and a dictionary declaring one new symbol whose data hold `classes` height classes without any.
Bytes EmptyClassesStream(uint32_t w, uint32_t h, uint32_t classes) {
  Bytes dict = {0x00, 0x00};
  const Bytes at = jbig2test::NominalAT(0);
  dict.insert(dict.end(), at.begin(), at.end());
  jbig2test::PutBE32(&dict, 1);
  jbig2test::PutBE32(&dict, 1);
  Contexts iadh(512), iadw(512);
  MQEncoder enc;
  for (uint32_t i = 0; i < classes; ++i) {
    jbig2test::EncodeInteger(&enc, &iadh, false, 0);
    jbig2test::EncodeInteger(&enc, &iadw, true, 0);
  }
  const Bytes data = enc.Finish();
  dict.insert(dict.end(), data.begin(), data.end());
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)), jbig2test::Segment(1, 0, dict, {}, 1, 0, 1),
                 jbig2test::Segment(2, 49, {})});
}

// A page of w x h and a dictionary declaring `count` new symbols, the picture each, the first `coded` of them in
// its data (after `empty` export runs of none), then a text region placing the first at the top left.
Bytes SymbolsStream(uint32_t w, uint32_t h, const Picture& picture, uint32_t count, uint32_t coded,
                    uint32_t empty = 0) {
  Bytes text = jbig2test::RegionInfo(w, h, 0, 0, 0);
  text.insert(text.end(), {0x00, 1 << 4});
  jbig2test::PutBE32(&text, 1);
  MQEncoder enc;
  StripCoder strip(&enc);
  strip.Code(1, 0, jbig2test::textpage::CodeLength(count), 0, false, false, picture);
  const Bytes data = enc.Finish();
  text.insert(text.end(), data.begin(), data.end());
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
                 jbig2test::Segment(1, 0, SymbolDictionary(picture, count, coded, empty), {}, 1, 0, 1),
                 jbig2test::Segment(2, 6, text, {1}), jbig2test::Segment(3, 49, {})});
}

// Four patterns of 16 x 16: stripes 2, 3, 4 and 5 pixels apart.
std::vector<Picture> Patterns() {
  std::vector<Picture> patterns(4, Picture(16, 16));
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) patterns[static_cast<size_t>(i)].Set(x, y, (x + y) % (i + 2) == 0);
  return patterns;
}

// A page of w x h, a pattern dictionary and a halftone region over the page whose grid of cells x rows cells (rows
// 0: as many as cells), the cells a pixel apart from the top left, draws pattern 0 in each (its gray values coded
// as MMR); a grid of one column lies wholly at (-100, -100), off the region, its gray values (arithmetic coding)
// left out, as no decoder reads them. The dictionary is the four patterns, or when `patterns` is not 4 only its
// header, declaring that many patterns of 255 x 255 (which no decoder reads on).
Bytes HalftoneStream(uint32_t w, uint32_t h, uint32_t patterns, uint32_t cells, uint32_t rows = 0) {
  Bytes dict;
  if (patterns == 4) {
    dict = jbig2test::PatternDictData(Patterns());
  } else {
    dict = {0x00, 255, 255};
    jbig2test::PutBE32(&dict, patterns - 1);
    dict.insert(dict.end(), {0x00, 0x00, 0xFF, 0xAC});
  }
  const bool column = rows != 0;
  rows = column ? rows : cells;
  const int32_t origin = column ? -100 * 256 : 0;
  const Bytes region =
      jbig2test::HalftoneRegionData(w, h, 0, 0, 0, column ? 0x00 : 0x01, cells, rows, origin, origin, column ? 0 : 256,
                                    0, column ? Bytes() : jbig2test::MmrZeroGrayScale(rows, 2));
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)), jbig2test::Segment(1, 16, dict),
                 jbig2test::Segment(2, 22, region, {1}), jbig2test::Segment(3, 49, {})});
}

// The CPU time a decode held by its bounds may take: 2 s optimised; the sanitizers make the same work about three
// times slower, where a bound that is lost costs tens of seconds all the same.
constexpr double kBoundSeconds = tvtest::kSanitized ? 6.0 : 2.0;

// A decode of a stand-alone file through a decoding context, every allocation held to 200 MB: its result, page,
// messages and the CPU time it took.
struct Outcome {
  int32_t result = 0;
  Page page;
  std::vector<std::string> errors;
  double seconds = 0;
  bool HasError(const std::string& text) const {
    for (const std::string& e : errors)
      if (e == text) return true;
    return false;
  }
};

Outcome Decode(const Bytes& file) {
  RecordingModule module;
  CJBig2_MemoryBudget capped(&module, 200u << 20);
  Outcome out;
  const std::clock_t start = std::clock();
  out.result = jbig2test::DecodeFileWithContext(&capped, file, &out.page);
  out.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  out.errors = module.errors;
  EXPECT_EQ(0, module.live);
  return out;
}

// The hostile streams and their messages; the same shapes with ordinary numbers.
struct Case {
  const char* name;
  Bytes hostile;
  int32_t result;
  const char* message;
  Bytes ordinary;
};

// Made once: the test writer takes a while over large pictures under the sanitizers. The hostile shapes draw white
// symbols and regions, which cost as much to draw as any and little to write.
const std::vector<Case>& Cases() {
  static const Picture white(256, 256), frame = Frame(256, 256), little(64, 64), large(2040, 2040),
                                        page = Frame(256, 256);
  static const std::vector<Case> cases = {
      {"instances ORed onto the page", TextStream(256, 256, white, 30000, -255, TextKind::kOntoThePage),
       JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 30000 instances in a region of 256 x 256 takes too much work.",
       TextStream(256, 256, frame, 3, -250, TextKind::kOntoThePage)},
      {"instances XORed into the region's bitmap", TextStream(256, 256, white, 30000, -255, TextKind::kIntoItsBitmap),
       JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 30000 instances in a region of 256 x 256 takes too much work.",
       TextStream(256, 256, frame, 3, -250, TextKind::kIntoItsBitmap)},
      {"instances placed off the region", TextStream(256, 256, frame, 1000000, 1000, TextKind::kOntoThePage, 8000),
       JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 1000000 instances in a region of 256 x 256 takes too much "
       "work.",
       TextStream(256, 256, frame, 3, -250, TextKind::kOntoThePage)},
      {"refined instances", TextStream(256, 256, little, 1000, -63, TextKind::kRefined), JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 1000 instances in a region of 256 x 256 takes too much work.",
       TextStream(256, 256, frame, 3, -250, TextKind::kRefined)},
      {"instances aggregated into one symbol", AggregateStream(256, 256, white, 30000, -255), JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 30000 instances in a region of 256 x 256 takes too much work.",
       AggregateStream(256, 256, frame, 3, -250)},
      {"page information segments", PagesStream(2000, 2000, frame, 1000), JBIG2_ERROR_LIMIT,
       "page information segment : filling a page of 2000 x 2000 pixels takes too much work.",
       PagesStream(2000, 2000, frame, 1)},
      {"generic regions without coded data", GenericStream(2040, 2040, large, 25, false), JBIG2_ERROR_FATAL,
       "Generic region decoding procedure: coded data end before row 16\n", GenericStream(2040, 2040, frame, 2, true)},
      {"generic regions with coded data", GenericStream(1024, 1024, Picture(1024, 1024), 300, true), JBIG2_ERROR_LIMIT,
       "Generic region decoding procedure: decoding 1024 x 1024 pixels takes too much work.",
       GenericStream(1024, 1024, frame, 2, true)},
      {"refinement regions", RefinementStream(256, 256, white, 300), JBIG2_ERROR_LIMIT,
       "Generic refinement region decoding procedure: decoding 256 x 256 pixels takes too much work.",
       RefinementStream(256, 256, page, 2)},
      {"new symbols of a dictionary", SymbolsStream(256, 256, white, 30000, 100), JBIG2_ERROR_LIMIT,
       "symbol dictionary decoding procedure (arith): decoding 30000 new symbols takes too much work.",
       SymbolsStream(1000, 1000, frame, 3, 3)},
      {"height classes of a dictionary", EmptyClassesStream(256, 256, 1000), JBIG2_ERROR_FATAL,
       "symbol dictionary decoding procedure (arith): more height classes than symbols.",
       SymbolsStream(256, 256, frame, 3, 3)},
      {"export runs of a dictionary", SymbolsStream(256, 256, frame, 3, 3, 1000), JBIG2_ERROR_FATAL,
       "symbol dictionary decoding procedure (arith): more export runs than symbols.",
       SymbolsStream(256, 256, frame, 3, 3)},
      {"patterns of a dictionary", HalftoneStream(1000, 1000, 65536, 4), JBIG2_ERROR_LIMIT,
       "pattern dictionary decoding procedure: decoding 65536 patterns of 255 x 255 takes too much work.",
       HalftoneStream(1000, 1000, 4, 4)},
      {"cells of a halftone grid", HalftoneStream(1000, 1000, 4, 4096), JBIG2_ERROR_LIMIT,
       "halftone region segment : composing the cells takes too much work.", HalftoneStream(1000, 1000, 4, 60)},
      {"rows of a halftone grid", HalftoneStream(1000, 1000, 4, 1, 1 << 24), JBIG2_ERROR_LIMIT,
       "halftone region decoding procedure: a grid of 1 x 16777216 cells takes too much work.",
       HalftoneStream(1000, 1000, 4, 60)},
  };
  return cases;
}

TEST(Jbig2Bounds, EachLargeNumberIsRefusedWithinItsBounds) {
  for (const Case& c : Cases()) {
    const Outcome out = Decode(jbig2test::FileFromStream(c.hostile));
    EXPECT_EQ(c.result, out.result) << c.name << ", " << c.hostile.size() << " bytes"
                                    << (out.errors.empty() ? "" : ": " + out.errors.back());
    EXPECT_TRUE(out.HasError(c.message)) << c.name << (out.errors.empty() ? "" : ": " + out.errors.back());
    EXPECT_LT(out.seconds, kBoundSeconds) << c.name;
  }
}

TEST(Jbig2Bounds, TheSameShapesWithOrdinaryNumbersDecodeAsJbig2decDecodesThem) {
  for (const Case& c : Cases()) {
    const Bytes file = jbig2test::FileFromStream(c.ordinary);
    const Outcome out = Decode(file);
    ASSERT_EQ(JBIG2_SUCCESS, out.result) << c.name << (out.errors.empty() ? "" : ": " + out.errors.back());
    Page theirs;
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(file, false, {}, &theirs)) << c.name;
    EXPECT_TRUE(out.page == theirs) << c.name << ": " << jbig2test::CountDifferences(out.page, theirs)
                                    << " pixels differ";
    // The page is not blank: the shapes draw.
    bool drawn = false;
    for (uint8_t b : theirs.rows) drawn = drawn || b;
    EXPECT_TRUE(drawn) << c.name;
  }
}

// Global segments are part of the decode that holds them: what they draw and what they decode past the end of
// their data count against the decode's allowances. Global symbols that take 1,310,720 of work, the filling of the
// page of 2040 x 1000 (32,000) and a text region taking 1,032,008 (1000 instances of 256 rows of 4 words, and 8
// for the values of each and for the strip's end) pass a work limit of their sum less one, not their sum.
// A global pattern dictionary decoded wholly past the end of its data (46 patterns of 255 x 255, 2,991,150
// pixels) and a generic region without data (2,040,000 pixels) pass the one allowance of 4,194,304 pixels
// together, where the region alone does not.
TEST(Jbig2Bounds, GlobalSegmentsShareTheDecodesAllowances) {
  const Picture white(256, 256);
  Bytes patterns = {0x00, 255, 255};
  jbig2test::PutBE32(&patterns, 45);
  const Bytes symbols = jbig2test::Segment(1, 0, SymbolDictionary(white, 20, 20), {}, 0, 0, 1);
  const Bytes text =
      Concat({jbig2test::Segment(2, 48, jbig2test::PageInfo(256, 256)),
              jbig2test::Segment(3, 6, TextRegionData(256, 256, white, 1000, -255, TextKind::kOntoThePage, 20), {1})});
  const Bytes region = Concat(
      {jbig2test::Segment(2, 48, jbig2test::PageInfo(2040, 1000)),
       jbig2test::Segment(3, 38, jbig2test::GenericRegionData(2040, 1000, 0, 0, 0, 0, jbig2test::NominalAT(0), {}))});
  const Bytes none;
  const Bytes pattern_dict = jbig2test::Segment(1, 16, patterns, {}, 0);
  const struct {
    const char* name;
    const Bytes* globals;
    const Bytes* stream;
    uint64_t limit;
    int32_t result;
    const char* message;
  } kCases[] = {
      {"global symbols and a text region within the limit", &symbols, &text, 2374728, JBIG2_SUCCESS, nullptr},
      {"global symbols and a text region past the limit", &symbols, &text, 2374727, JBIG2_ERROR_LIMIT,
       "text region decoding procedure (arith): placing 1000 instances in a region of 256 x 256 takes too much work."},
      {"a region without data alone", &none, &region, CJBig2_Context::kWorkLimit, JBIG2_SUCCESS, nullptr},
      {"global patterns and a region without data", &pattern_dict, &region, CJBig2_Context::kWorkLimit,
       JBIG2_ERROR_FATAL, "Generic region decoding procedure: coded data end before row 589\n"},
  };
  for (const auto& c : kCases) {
    RecordingModule module;
    CJBig2_Context* context = CJBig2_Context::CreateContext(
        &module, c.globals->empty() ? nullptr : c.globals->data(), static_cast<uint32_t>(c.globals->size()),
        c.stream->data(), static_cast<uint32_t>(c.stream->size()), JBIG2_EMBED_STREAM, nullptr);
    ASSERT_NE(nullptr, context) << c.name;
    context->SetWorkLimit(c.limit);
    std::vector<uint8_t> buf(256 * 1000);
    EXPECT_EQ(c.result, context->GetFirstPage(buf.data(), 2040, 1000, 256, nullptr))
        << c.name << (module.errors.empty() ? "" : ": " + module.errors.back());
    CJBig2_Context::DestroyContext(context);
    if (c.message) {
      EXPECT_TRUE(module.HasError(c.message)) << c.name << (module.errors.empty() ? "" : ": " + module.errors.back());
    }
    EXPECT_EQ(0, module.live) << c.name;
  }
}

// A decode in steps asks its pause object between segments; a text region is one segment. A white symbol of
// 1000 x 1000 pixels placed 100,000 times onto a page of 1000 x 500, in a region padded to a kilobyte (seconds of
// composing, in one step, before the work was bounded), is refused within a step of well under a second.
TEST(Jbig2Bounds, NoStepOfADecodeInStepsRunsLong) {
  const Bytes file =
      jbig2test::FileFromStream(TextStream(1000, 500, Picture(1000, 1000), 100000, -999, TextKind::kOntoThePage, 1000));
  EXPECT_TRUE(Decode(file).HasError(
      "text region decoding procedure (arith): placing 100000 instances in a region of 1000 x 500 takes too much "
      "work."));
  CCodec_Jbig2Module module;
  CJbig2ProgressiveContext* context = module.CreateContext();
  ASSERT_NE(nullptr, context);
  jbig2test::AlwaysPause pause;
  ITV_FileRead* read = TV_CreateMemoryStream(const_cast<uint8_t*>(file.data()), file.size(), false, nullptr);
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
  double longest = 0;
  int steps = 0;
  int32_t status = JBIG2_DECODE_TOBECONTINUED;
  for (; status == JBIG2_DECODE_TOBECONTINUED && steps < 1000; ++steps) {
    const std::clock_t start = std::clock();
    status = steps ? module.ContinueDecode(context, &pause)
                   : module.StartDecodeFile(context, read, &w, &h, &pitch, &buf, &pause);
    longest = std::max(longest, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  read->Release();
  module.DestroyContext(context);
  if (buf) TV_Free(buf, 0);
  EXPECT_EQ(JBIG2_DECODE_FAILED, status);
  EXPECT_GE(steps, 2);
  EXPECT_GE(pause.asked, 1);
  EXPECT_LT(longest, 1.0);
}

// The fixtures that seed the JBIG2 fuzz target with these shapes: a white symbol of 2000 x 2000 placed 30,000
// times onto a page of its size (182 bytes), and 600,000 times in a region padded to 823 bytes; 25 and 100
// generic regions of 2040 x 2040 without coded data (979 bytes and 3.7 KB); and the first of them again, ending
// with a byte that the fuzz target reads as "decode in steps".
struct Seed {
  const char* name;
  Bytes file;
};

std::vector<Seed> Seeds() {
  const Picture symbol(2000, 2000), region(2040, 2040);
  const Bytes text = jbig2test::FileFromStream(TextStream(2000, 2000, symbol, 30000, -1999, TextKind::kOntoThePage));
  Bytes stepped = text;
  stepped.push_back(0x02);
  return {
      {"text-30000-instances.jb2", text},
      {"text-600000-instances.jb2",
       jbig2test::FileFromStream(TextStream(2000, 2000, symbol, 600000, -1999, TextKind::kOntoThePage, 600))},
      {"text-30000-instances-in-steps.jb2", stepped},
      {"generic-25-regions-without-data.jb2", jbig2test::FileFromStream(GenericStream(2040, 2040, region, 25, false))},
      {"generic-100-regions-without-data.jb2",
       jbig2test::FileFromStream(GenericStream(2040, 2040, region, 100, false))}};
}

TEST(Jbig2Bounds, TheFixturesAreTheFilesMadeHere) {
  for (const Seed& seed : Seeds()) {
    std::vector<unsigned char> file;
    ASSERT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/jbig2/" + seed.name, &file)) << seed.name;
    EXPECT_TRUE(file == seed.file) << seed.name;
  }
}

// Ordinary pages whose regions' coded data compress so well that the decoder makes many of their last decisions
// after it has read ahead into the end of their data, which the one allowance of a decode for decoding past the end
// lets through: a nearly blank A4 page at 300 dpi coded as one region with typical prediction (a dotted line, then
// 3400 rows each predicted whole by one decision), and a page 9920 pixels wide coded in 64 stripes of 32 rows, each
// white but for a dot. Each decodes as jbig2dec decodes it.
// A page of `stripes` generic regions of width x rows, one under the other, each white but for a mark at row
// `mark` from column 5 on: a dot, or a dotted line.
Bytes StripedPage(int32_t width, int32_t rows, int32_t stripes, bool tpgdon, int32_t mark, bool dotted) {
  Picture stripe(width, rows);
  for (int32_t x = 5; x < width; x += dotted ? 3 : width) stripe.Set(x, mark, 1);
  const Bytes coded = jbig2test::EncodeGenericRegion(stripe, 0, tpgdon);
  std::vector<Bytes> segments = {
      jbig2test::Segment(0, 48, jbig2test::PageInfo(static_cast<uint32_t>(width), static_cast<uint32_t>(rows * stripes)))};
  for (int32_t i = 0; i < stripes; ++i)
    segments.push_back(jbig2test::Segment(
        static_cast<uint32_t>(i + 1), 38,
        jbig2test::GenericRegionData(static_cast<uint32_t>(width), static_cast<uint32_t>(rows), 0, i * rows, 0,
                                     tpgdon ? 0x08 : 0x00, jbig2test::NominalAT(0), coded)));
  segments.push_back(jbig2test::Segment(static_cast<uint32_t>(stripes + 1), 49, {}));
  return jbig2test::FileFromStream(Concat(segments));
}

TEST(Jbig2Bounds, PagesWhoseDataEndInWellCompressedWhiteDecodeAsJbig2decDecodesThem) {
  const struct {
    const char* name;
    Bytes file;
    int32_t mark;
  } kCases[] = {{"a nearly blank A4 page of predicted rows", StripedPage(2480, 3508, 1, true, 100, true), 100},
                {"64 stripes of white", StripedPage(9920, 32, 64, false, 5, false), 5}};
  for (const auto& c : kCases) {
    const Outcome out = Decode(c.file);
    ASSERT_EQ(JBIG2_SUCCESS, out.result) << c.name << (out.errors.empty() ? "" : ": " + out.errors.back());
    Page theirs;
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(c.file, false, {}, &theirs)) << c.name;
    EXPECT_TRUE(out.page == theirs) << c.name;
    EXPECT_EQ(1, out.page.Get(5, c.mark)) << c.name;
  }
}

// A page screened by one-pixel dots `spacing` pixels apart across and down, each dot an instance of a text region
// (one strip a row of dots), as an encoder that makes a symbol of every connected component codes a regular tint.
Bytes ScreenStream(uint32_t w, uint32_t h, int32_t spacing) {
  Picture dot(1, 1);
  dot.Set(0, 0, 1);
  MQEncoder enc;
  Contexts iadt(512), iafs(512), iads(512);
  uint32_t instances = 0;
  jbig2test::EncodeInteger(&enc, &iadt, false, 0);
  for (int32_t y = 0; y < static_cast<int32_t>(h); y += spacing) {
    jbig2test::EncodeInteger(&enc, &iadt, false, y ? spacing : 0);
    jbig2test::EncodeInteger(&enc, &iafs, false, 0);
    for (int32_t x = spacing; x < static_cast<int32_t>(w); x += spacing)
      jbig2test::EncodeInteger(&enc, &iads, false, spacing);
    jbig2test::EncodeInteger(&enc, &iads, true, 0);
    instances += (w + static_cast<uint32_t>(spacing) - 1) / static_cast<uint32_t>(spacing);
  }
  Bytes text = jbig2test::RegionInfo(w, h, 0, 0, 0);
  text.insert(text.end(), {0x00, 1 << 4});
  jbig2test::PutBE32(&text, instances);
  const Bytes coded = enc.Finish();
  text.insert(text.end(), coded.begin(), coded.end());
  return Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(w, h)),
                 jbig2test::Segment(1, 0, SymbolDictionary(dot, 1, 1), {}, 1, 0, 1),
                 jbig2test::Segment(2, 6, text, {1}), jbig2test::Segment(3, 49, {})});
}

// Ordinary pages whose regions draw each pixel of the page several times, from data that compress well: a page of
// 1024 x 1024 screened by a dot every other pixel across and down (262,144 instances, 8 times the page's pixels of
// work, in 1.3 KB), and a page of the same size coded once and refined four times over. Each decodes as jbig2dec
// decodes it.
TEST(Jbig2Bounds, PagesDrawingEachPixelManyTimesDecodeAsJbig2decDecodesThem) {
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"a page screened by a dot every other pixel", jbig2test::FileFromStream(ScreenStream(1024, 1024, 2))},
      {"a page refined four times", jbig2test::FileFromStream(RefinementStream(1024, 1024, Frame(1024, 1024), 4))}};
  for (const auto& c : kCases) {
    const Outcome out = Decode(c.file);
    ASSERT_EQ(JBIG2_SUCCESS, out.result) << c.name << (out.errors.empty() ? "" : ": " + out.errors.back());
    Page theirs;
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(c.file, false, {}, &theirs)) << c.name;
    EXPECT_TRUE(out.page == theirs) << c.name << ": " << jbig2test::CountDifferences(out.page, theirs)
                                    << " pixels differ";
    EXPECT_EQ(1, out.page.Get(1022, 1022)) << c.name;
    EXPECT_LT(out.seconds, kBoundSeconds) << c.name;
  }
}

// A work limit given to the module holds for every decode it makes, whole or embedded: an ordinary text page (a
// frame placed three times) decodes under the decoder's own limit, not under one of 1000; 0 gives the decoder's own
// back.
TEST(Jbig2Bounds, TheModulesWorkLimitHoldsForEachDecodeItMakes) {
  const Bytes stream = TextStream(256, 256, Frame(256, 256), 3, -250, TextKind::kOntoThePage);
  const Bytes file = jbig2test::FileFromStream(stream);
  CCodec_Jbig2Module module;
  for (uint64_t limit : {uint64_t{0}, uint64_t{1000}, uint64_t{0}}) {
    module.SetWorkLimit(limit);
    ITV_FileRead* read = TV_CreateMemoryStream(const_cast<uint8_t*>(file.data()), file.size(), false, nullptr);
    uint32_t w = 0, h = 0, pitch = 0;
    uint8_t* buf = nullptr;
    EXPECT_EQ(limit == 0, module.DecodeFile(read, &w, &h, &pitch, &buf)) << limit;
    read->Release();
    if (buf) TV_Free(buf, 0);
    std::vector<uint8_t> page(32 * 256);
    EXPECT_EQ(limit == 0, module.Decode(256, 256, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0,
                                        page.data(), 32))
        << limit;
  }
}

}  // namespace
