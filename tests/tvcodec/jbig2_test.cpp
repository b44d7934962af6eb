// The JBIG2 module over the outside streams and over streams built here: whole and progressive decoding, the
// page and segment rules, and what hostile or cut-short input gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "jbig2_encoder.h"
#include "jbig2_text_encoder.h"
#include "jbig2_test_util.h"
#include "png_test_util.h"
#include "recording_heap.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_jbig2.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcodec/jbig2/jbig2_halftone.h"
#include "tvcodec/jbig2/jbig2_symbol.h"
#include "tvcrt/tv_memstream.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

using jbig2test::AlwaysPause;
using jbig2test::Bytes;
using jbig2test::Concat;
using jbig2test::Page;
using jbig2test::RecordingModule;

namespace {

// The streams made of generic regions only, each decoding to the reference page.
const char* const kGenericStreams[] = {
    "bitmap.jbig2",
    "bitmap-template1.jbig2",
    "bitmap-template2.jbig2",
    "bitmap-template3.jbig2",
    "bitmap-tpgdon.jbig2",
    "bitmap-template1-tpgdon.jbig2",
    "bitmap-template2-tpgdon.jbig2",
    "bitmap-template3-tpgdon.jbig2",
    "bitmap-customat.jbig2",
    "bitmap-customat-tpgdon.jbig2",
    "bitmap-template1-customat.jbig2",
    "bitmap-template1-customat-tpgdon.jbig2",
    "bitmap-template2-customat.jbig2",
    "bitmap-template2-customat-tpgdon.jbig2",
    "bitmap-template3-customat.jbig2",
    "bitmap-template3-customat-tpgdon.jbig2",
    "bitmap-mmr.jbig2",
    "bitmap-stripe.jbig2",
    "bitmap-stripe-single.jbig2",
    "bitmap-stripe-single-no-end-of-stripe.jbig2",
    "bitmap-stripe-last-implicit.jbig2",
    "bitmap-stripe-initially-unknown-height.jbig2",
    "bitmap-initially-unknown-size.jbig2",
    "bitmap-randomaccess.jbig2",
    "bitmap-p32-eof.jbig2",
    "bitmap-composite-and-xnor.jbig2",
    "bitmap-composite-or-xor-replace.jbig2",
    "bitmap-trailing-7fff-stripped.jbig2",
    "bitmap-trailing-7fff-stripped-harder.jbig2",
};

bool IsGenericStream(const std::string& name) {
  for (const char* s : kGenericStreams)
    if (name == s) return true;
  return false;
}

std::vector<std::string> AllStreams() {
  std::vector<std::string> names;
  const std::string dir = jbig2test::StreamDir();
  for (const char* s : kGenericStreams) names.push_back(s);
  // The rest of the folder, found by listing it.
  std::vector<unsigned char> unused;
  if (FILE* ls = popen(("ls " + dir + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof(line), ls)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jbig2") == 0 && !IsGenericStream(name))
        names.push_back(name);
    }
    pclose(ls);
  }
  return names;
}

// A memory file over the bytes (the stream keeps its own reference until Release).
ITV_FileRead* MemoryFile(const Bytes& bytes) {
  return TV_CreateMemoryStream(const_cast<uint8_t*>(bytes.data()), bytes.size(), false, nullptr);
}

bool DecodeFileBytes(CCodec_Jbig2Module* module, const Bytes& bytes, Page* page) {
  ITV_FileRead* file = MemoryFile(bytes);
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
  const bool ok = module->DecodeFile(file, &w, &h, &pitch, &buf);
  file->Release();
  if (ok) {
    *page = jbig2test::PageFromBuffer(buf, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                      static_cast<int32_t>(pitch), false);
    TV_Free(buf, 0);
  }
  return ok;
}

// Starts a progressive decode of the file's bytes; the page outputs as StartDecodeFile gives them.
struct FileStart {
  int32_t status = 0;
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
};
FileStart StartFile(CCodec_Jbig2Module* module, CJbig2ProgressiveContext* context, const Bytes& bytes,
                    ITV_Pause* pause) {
  FileStart r;
  ITV_FileRead* file = MemoryFile(bytes);
  r.status = module->StartDecodeFile(context, file, &r.w, &r.h, &r.pitch, &r.buf, pause);
  file->Release();
  return r;
}

bool DecodeEmbedded(CCodec_Jbig2Module* module, const Bytes& stream, const Bytes& globals, uint32_t w, uint32_t h,
                    Page* page) {
  const uint32_t pitch = ((w + 31) / 32) * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(pitch) * h + 1, 0xEE);
  const bool ok = module->Decode(w, h, stream.data(), static_cast<uint32_t>(stream.size()),
                                 globals.empty() ? nullptr : globals.data(), static_cast<uint32_t>(globals.size()),
                                 buf.data(), pitch);
  EXPECT_EQ(0xEE, buf.back()) << "written past the buffer";
  if (ok)
    *page = jbig2test::PageFromBuffer(buf.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                      static_cast<int32_t>(pitch), true);
  return ok;
}

// An MMR generic region of the picture.
// The picture coded by the fax module's Group 4 encoder (1 black), as MMR data.
Bytes MmrData(const jbig2test::Picture& p) {
  const int32_t pitch = (p.width + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * p.height, 0xFF);
  for (int32_t yy = 0; yy < p.height; ++yy)
    for (int32_t xx = 0; xx < p.width; ++xx)
      if (p.Get(xx, yy)) rows[yy * pitch + xx / 8] &= static_cast<uint8_t>(~(0x80 >> (xx % 8)));
  CCodec_FaxModule fax;
  uint8_t* coded = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(fax.Encode(rows.data(), p.width, p.height, pitch, coded, size));
  const Bytes data(coded, coded + size);
  TV_Free(coded, 0);
  return data;
}

Bytes MmrRegion(const jbig2test::Picture& p, int32_t x, int32_t y, uint8_t op) {
  return jbig2test::GenericRegionData(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), x, y, op, 1,
                                      {}, MmrData(p));
}

Bytes ArithRegion(const jbig2test::Picture& p, int32_t x, int32_t y, uint8_t op, int tmpl = 0, bool tpgdon = false) {
  return jbig2test::GenericRegionData(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), x, y, op,
                                      static_cast<uint8_t>(tmpl << 1 | (tpgdon ? 8 : 0)), jbig2test::NominalAT(tmpl),
                                      jbig2test::EncodeGenericRegion(p, tmpl, tpgdon));
}

class Jbig2Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    TV_REQUIRE_TESTDATA();
    ASSERT_TRUE(jbig2test::LoadReferencePage(&reference_));
  }
  CCodec_Jbig2Module module_;
  Page reference_;
};

TEST_F(Jbig2Streams, GenericRegionStreamsDecodeToTheReferencePage) {
  for (const char* name : kGenericStreams) {
    const Bytes file = jbig2test::ReadStream(name);
    ASSERT_FALSE(file.empty()) << name;
    Page page;
    ASSERT_TRUE(DecodeFileBytes(&module_, file, &page)) << name;
    EXPECT_EQ(0, jbig2test::CountDifferences(reference_, page)) << name;
    // A sequential file's segments decode the same way as an embedded stream into a caller's buffer.
    if (file[8] & 1) {
      Page embedded;
      ASSERT_TRUE(DecodeEmbedded(&module_, jbig2test::EmbeddedFromFile(file), {}, 399, 400, &embedded)) << name;
      EXPECT_EQ(0, jbig2test::CountDifferences(reference_, embedded)) << name;
    }
  }
}

TEST_F(Jbig2Streams, EveryOtherStreamDecodesToTheReferencePage) {
  int decoded = 0;
  for (const std::string& name : AllStreams()) {
    if (IsGenericStream(name) || name == "annex-h.jbig2") continue;
    const Bytes file = jbig2test::ReadStream(name);
    Page page;
    ASSERT_TRUE(DecodeFileBytes(&module_, file, &page)) << name;
    EXPECT_EQ(0, jbig2test::CountDifferences(reference_, page)) << name;
    // Every third sequential file also as an embedded stream into a caller's buffer.
    if ((file[8] & 1) && decoded % 3 == 0) {
      Page embedded;
      ASSERT_TRUE(DecodeEmbedded(&module_, jbig2test::EmbeddedFromFile(file), {}, 399, 400, &embedded)) << name;
      EXPECT_EQ(0, jbig2test::CountDifferences(reference_, embedded)) << name;
    }
    ++decoded;
  }
  EXPECT_GT(decoded, 75);
}

// The streams whose page jbig2dec 0.19 (Debian's libjbig2dec0) gets wrong, each with the reason; the own decoder
// gives the reference page for every one of them (above).
struct Jbig2decMiss {
  const char* name;
  const char* reason;
};
const Jbig2decMiss kJbig2decMisses[] = {
    {"bitmap-refine.jbig2", "intermediate generic regions are not implemented (its report: NYI)"},
    {"bitmap-refine-customat.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-customat-tpgron.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-lossless.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-refine.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-template1.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-template1-tpgron.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-refine-tpgron.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-composite-and-xnor-refine.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-composite-or-xor-replace-refine.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-trailing-7fff-stripped-harder-refine.jbig2", "intermediate generic regions are not implemented"},
    {"bitmap-halftone-refine.jbig2", "a refinement of an intermediate halftone region finds no reference"},
    {"bitmap-refine-page-subrect.jbig2", "a refinement of the page takes its reference from the page's corner, not "
                                         "from under the region"},
    {"bitmap-halftone-composite.jbig2", "halftone combination operators other than OR and the default pixel"},
    {"bitmap-symbol-context-reuse.jbig2", "reusing a dictionary's coding contexts is not implemented (NYI)"},
    {"bitmap-symbol-context-reuse-refagg.jbig2", "reusing a dictionary's coding contexts is not implemented"},
    {"bitmap-symbol-context-reuse-huffman-refagg.jbig2", "reusing a dictionary's coding contexts is not implemented"},
    {"bitmap-symbol-manyrefs.jbig2", "a text region drawing on five dictionaries comes out wrong"},
    {"bitmap-symbol-symhuffrefineone.jbig2", "Huffman-coded refinement in a symbol dictionary"},
    {"bitmap-symbol-symhuffrefineseveral.jbig2", "Huffman symbol ID table of a refined dictionary fails to build"},
    {"bitmap-symbol-symhuffrefine-textrefine.jbig2", "Huffman symbol ID run-code table fails to build"},
    {"bitmap-symbol-symhuffrefine-textrefine-export.jbig2", "Huffman symbol ID run-code table fails to build"},
    {"bitmap-symbol-texthuffrefine.jbig2", "Huffman refinement of text instances (unpopulated table entry)"},
    {"bitmap-symbol-texthuffrefineB15.jbig2", "Huffman refinement of text instances (unpopulated table entry)"},
    {"bitmap-symbol-texthuffrefinecustom.jbig2", "Huffman refinement of text instances with custom tables"},
    {"bitmap-symbol-texthuffrefinecustomdims.jbig2", "Huffman refinement of text instances (unpopulated table entry)"},
    {"bitmap-symbol-texthuffrefinecustompos.jbig2", "Huffman refinement of text instances (unpopulated table entry)"},
    {"bitmap-symbol-texthuffrefinecustompos-global.jbig2", "Huffman refinement of text instances"},
    {"bitmap-symbol-texthuffrefinecustomposdims.jbig2", "Huffman refinement of text instances with custom tables"},
    {"bitmap-symbol-texthuffrefinecustomsize.jbig2", "Huffman refinement of text instances (unpopulated table entry)"},
};

TEST_F(Jbig2Streams, EveryStreamDecodesAsJbig2decDecodesIt) {
  int same = 0;
  for (const std::string& name : AllStreams()) {
    const char* miss = nullptr;
    for (const Jbig2decMiss& m : kJbig2decMisses)
      if (name == m.name) miss = m.reason;
    const Bytes file = jbig2test::ReadStream(name);
    Page ours, theirs;
    RecordingModule module;
    ASSERT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, file, &ours)) << name;
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(file, false, {}, &theirs)) << name;
    if (miss) continue;
    EXPECT_EQ(0, jbig2test::CountDifferences(ours, theirs)) << name;
    ++same;
  }
  EXPECT_GT(same, 75);
}

// Whether the bitmap's pixels equal the picture's (black where the gray level is below half) at an offset.
void ExpectPicture(const CJBig2_Image* image, const char* png, int32_t x0 = 0, int32_t width = -1) {
  pngtest::Image picture;
  ASSERT_TRUE(pngtest::ReferenceDecode(pngtest::Load(jbig2test::StreamDir() + "annex-h/" + png), PNG_FORMAT_GRAY,
                                       nullptr, &picture))
      << png;
  ASSERT_TRUE(image && image->m_pData) << png;
  if (width < 0) width = picture.width;
  ASSERT_EQ(width, image->m_nWidth) << png;
  ASSERT_EQ(picture.height, image->m_nHeight) << png;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < width; ++x)
      ASSERT_EQ(picture.pixels[static_cast<size_t>(y) * picture.width + x0 + x] < 128 ? 1 : 0, image->GetPixel(x, y))
          << png << " at " << x << "," << y;
}

TEST_F(Jbig2Streams, AnnexHDecodesWithItsPictures) {
  // The stream of T.88 Annex H: its first page (the decoder decodes first pages) holds two symbol dictionaries,
  // a text region, a generic region and a halftone region over a pattern dictionary.
  const Bytes file = jbig2test::ReadStream("annex-h.jbig2");
  RecordingModule module;
  CJBig2_Context* context = CJBig2_Context::CreateContext(&module, nullptr, 0, file.data(),
                                                          static_cast<uint32_t>(file.size()), JBIG2_FILE_STREAM,
                                                          nullptr);
  // Paused after every segment, the dictionaries are looked at while they are kept: segment 2 is retired (kept
  // until memory is wanted) once segment 3, the only one to use it, marks it as no longer needed.
  AlwaysPause pause;
  CJBig2_Image* page = nullptr;
  context->GetFirstPage(&page, &pause);
  bool sawSymbols = false, sawPatterns = false, released = false;
  while (context->GetProcessingStatus() == JBIG2_STATUS_TOBECONTINUED) {
    const CJBig2_Segment* dict = context->FindSegmentByNumber(2);
    if (dict && dict->m_Result.sd && !sawSymbols) {
      ASSERT_EQ(2u, dict->m_Result.sd->SDNUMEXSYMS);
      ExpectPicture(dict->m_Result.sd->SDEXSYMS[0], "annex-h-c.png");
      ExpectPicture(dict->m_Result.sd->SDEXSYMS[1], "annex-h-a.png");
      sawSymbols = true;
    }
    if (sawSymbols && dict && dict->m_bRetired && dict->m_Result.sd) released = true;
    const CJBig2_Segment* patterns = context->FindSegmentByNumber(5);
    if (patterns && patterns->m_Result.pd && !sawPatterns) {
      const CJBig2_PatternDict* pd = patterns->m_Result.pd;
      ASSERT_GT(pd->NUMPATS, 1u);
      const int32_t pw = pd->HDPATS[0]->m_nWidth;
      EXPECT_EQ(64, pw * static_cast<int32_t>(pd->NUMPATS));
      for (uint32_t i = 0; i < pd->NUMPATS; ++i)
        ExpectPicture(pd->HDPATS[i], "annex-h-pattern.png", pw * static_cast<int32_t>(i), pw);
      sawPatterns = true;
    }
    context->Continue(&pause);
  }
  EXPECT_EQ(JBIG2_STATUS_FINISHED, context->GetProcessingStatus());
  EXPECT_TRUE(sawSymbols && sawPatterns && released);
  ASSERT_TRUE(page && page->m_pData);
  EXPECT_EQ(64, page->m_nWidth);
  EXPECT_EQ(56, page->m_nHeight);
  // The global dictionary (page 0) stays.
  const CJBig2_Segment* global = context->FindSegmentByNumber(0);
  ASSERT_TRUE(global && global->m_Result.sd);
  ASSERT_EQ(1u, global->m_Result.sd->SDNUMEXSYMS);
  ExpectPicture(global->m_Result.sd->SDEXSYMS[0], "annex-h-p.png");
  // The generic region lies at (4, 11); the halftone region covers (16, 15) to (47, 50) of it.
  CJBig2_Image* background = page->SubImage(4, 11, 54, 44);
  pngtest::Image picture;
  ASSERT_TRUE(pngtest::ReferenceDecode(pngtest::Load(jbig2test::StreamDir() + "annex-h/annex-h-background.png"),
                                       PNG_FORMAT_GRAY, nullptr, &picture));
  for (int32_t y = 0; y < 44; ++y)
    for (int32_t x = 0; x < 54; ++x) {
      const bool underHalftone = x + 4 >= 16 && x + 4 < 48 && y + 11 >= 15 && y + 11 < 51;
      if (underHalftone) continue;
      ASSERT_EQ(picture.pixels[static_cast<size_t>(y) * 54 + x] < 128 ? 1 : 0, background->GetPixel(x, y))
          << x << "," << y;
    }
  delete background;
  CJBig2_Context::DestroyContext(context);
  delete page;
  EXPECT_EQ(0, module.live);
}

// Decodes through the progressive calls with a pause object that always asks to pause.
bool DecodeProgressively(CCodec_Jbig2Module* module, const Bytes& stream, uint32_t w, uint32_t h, Page* page,
                         int* steps) {
  const uint32_t pitch = ((w + 31) / 32) * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(pitch) * h);
  CJbig2ProgressiveContext* context = module->CreateContext();
  AlwaysPause pause;
  int32_t status = module->StartDecode(context, w, h, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                       0, buf.data(), pitch, &pause);
  *steps = 1;
  while (status == JBIG2_DECODE_TOBECONTINUED) {
    status = module->ContinueDecode(context, &pause);
    ++*steps;
  }
  module->DestroyContext(context);
  if (status != JBIG2_DECODE_FINISHED) return false;
  *page = jbig2test::PageFromBuffer(buf.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                    static_cast<int32_t>(pitch), true);
  return true;
}

TEST_F(Jbig2Streams, ProgressiveDecodingPausedAfterEveryRowGivesTheWholePage) {
  for (const char* name : kGenericStreams) {
    const Bytes file = jbig2test::ReadStream(name);
    if (!(file[8] & 1)) continue;
    int steps = 0;
    Page page;
    ASSERT_TRUE(DecodeProgressively(&module_, jbig2test::EmbeddedFromFile(file), 399, 400, &page, &steps)) << name;
    EXPECT_EQ(0, jbig2test::CountDifferences(reference_, page)) << name;
    // Pauses come between rows of arithmetic-coded regions, not only between segments.
    if (std::string(name) == "bitmap.jbig2") {
      EXPECT_GE(steps, 400) << name;
    }
  }
}

TEST_F(Jbig2Streams, ProgressiveFileDecodingHandsTheBufferOverAtTheFirstPause) {
  for (const char* name : kGenericStreams) {
    const Bytes file = jbig2test::ReadStream(name);
    CJbig2ProgressiveContext* context = module_.CreateContext();
    AlwaysPause pause;
    const FileStart start = StartFile(&module_, context, file, &pause);
    int32_t status = start.status;
    const uint32_t w = start.w, h = start.h, pitch = start.pitch;
    uint8_t* buf = start.buf;
    // The page exists whenever the call comes back, even for a random-access file paused in its headers.
    ASSERT_TRUE(buf) << name;
    const uint8_t* first = buf;
    while (status == JBIG2_DECODE_TOBECONTINUED) status = module_.ContinueDecode(context, &pause);
    module_.DestroyContext(context);
    EXPECT_EQ(first, buf);
    const Page page = jbig2test::PageFromBuffer(buf, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                                static_cast<int32_t>(pitch), false);
    if (std::string(name) == "bitmap-stripe-initially-unknown-height.jbig2") {
      // A striped page of unknown height cannot grow once handed over: the decode fails when the second stripe
      // needs more rows, and the buffer keeps the first stripe.
      EXPECT_EQ(JBIG2_DECODE_FAILED, status);
      ASSERT_EQ(100u, h);
      for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 399; ++x) ASSERT_EQ(reference_.Get(x, y), page.Get(x, y));
    } else {
      EXPECT_EQ(JBIG2_DECODE_FINISHED, status) << name;
      EXPECT_EQ(0, jbig2test::CountDifferences(reference_, page)) << name;
    }
    TV_Free(buf, 0);
  }
}

// Decodes every prefix of the stream (every step-th one past its first 64 bytes) as a file, and some as an
// embedded stream; none may crash or leak.
void DecodePrefixes(CCodec_Jbig2Module* module, const Bytes& file, size_t step, const char* name) {
  for (size_t n = 0; n < file.size(); n += n < 64 ? 1 : step) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    Page page;
    RecordingModule recording;
    jbig2test::DecodeFileWithContext(&recording, prefix, &page);
    ASSERT_EQ(0, recording.live) << name << " prefix " << n;
    if ((file[8] & 1) && n % 16 == 0) DecodeEmbedded(module, jbig2test::EmbeddedFromFile(prefix), {}, 399, 400, &page);
  }
}

TEST_F(Jbig2Streams, EveryPrefixOfAStreamFailsCleanly) {
  DecodePrefixes(&module_, jbig2test::ReadStream("bitmap-mmr.jbig2"), 1, "bitmap-mmr.jbig2");
  DecodePrefixes(&module_, jbig2test::ReadStream("bitmap-randomaccess.jbig2"), 8, "bitmap-randomaccess.jbig2");
  DecodePrefixes(&module_, jbig2test::ReadStream("bitmap.jbig2"), 8, "bitmap.jbig2");
  // Small streams of every shape, every prefix: template 0 with typical prediction, a striped page of unknown
  // height, a region of unknown length.
  const jbig2test::Picture p = jbig2test::TextLikePicture(48, 40, 8);
  Bytes unknown = jbig2test::GenericRegionData(48, 40, 0, 0, 0, 8, jbig2test::NominalAT(0),
                                               jbig2test::EncodeGenericRegion(p, 0, true));
  jbig2test::PutBE32(&unknown, 40);
  const Bytes streams[] = {
      jbig2test::GenericPageStream(p, 0, true),
      Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(48, 0xFFFFFFFF, 0, 0x8000 | 20)),
              jbig2test::Segment(1, 38, ArithRegion(jbig2test::TextLikePicture(48, 20, 1), 0, 0, 0, 1)),
              jbig2test::Segment(2, 50, {0, 0, 0, 19}),
              jbig2test::Segment(3, 38, ArithRegion(jbig2test::TextLikePicture(48, 20, 2), 0, 20, 2, 3)),
              jbig2test::Segment(4, 49, {})}),
      Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(48, 40)),
              jbig2test::Segment(1, 38, unknown, {}, 1, 0xFFFFFFFF)}),
  };
  for (const Bytes& stream : streams) DecodePrefixes(&module_, jbig2test::FileFromStream(stream), 1, "built");
}

TEST_F(Jbig2Streams, CorruptedStreamsFailCleanly) {
  uint32_t seed = 1;
  for (const char* name : {"bitmap.jbig2", "bitmap-mmr.jbig2", "bitmap-stripe.jbig2", "bitmap-template2-tpgdon.jbig2"}) {
    const Bytes file = jbig2test::ReadStream(name);
    for (int iter = 0; iter < 25; ++iter) {
      Bytes bad = file;
      for (int k = 0; k < 1 + iter % 4; ++k) {
        seed = seed * 1103515245 + 12345;
        bad[13 + (seed >> 8) % (bad.size() - 13)] ^= static_cast<uint8_t>(1 + (seed >> 20) % 255);
      }
      Page page;
      RecordingModule recording;
      jbig2test::DecodeFileWithContext(&recording, bad, &page);
      ASSERT_EQ(0, recording.live) << name << " iteration " << iter;
    }
  }
}

TEST(Jbig2Module, OneBlackPixelGivesTheInvertedEmbeddedOutput) {
  jbig2test::Picture p(1, 1);
  p.Set(0, 0, 1);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(40, 3)),
                               jbig2test::Segment(1, 38, ArithRegion(p, 0, 0, 0)), jbig2test::Segment(2, 49, {})});
  CCodec_Jbig2Module module;
  std::vector<uint8_t> buf(8 * 3);
  ASSERT_TRUE(module.Decode(40, 3, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0, buf.data(), 8));
  EXPECT_EQ(0x7F, buf[0]);
  for (size_t i = 1; i < buf.size(); ++i) EXPECT_EQ(0xFF, buf[i]) << i;
}

TEST(Jbig2Module, CallerBuffersMustHoldWholeWordRows) {
  CCodec_Jbig2Module module;
  const Bytes stream = jbig2test::Segment(0, 48, jbig2test::PageInfo(40, 3));
  std::vector<uint8_t> buf(64 * 3);
  struct Case {
    uint32_t w, h, pitch;
    bool ok;
  } cases[] = {{40, 3, 8, true}, {40, 3, 6, false}, {40, 3, 4, false}, {40, 3, 10, false}, {40, 3, 12, true},
               {0, 3, 8, false}, {40, 0, 8, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.ok, module.Decode(c.w, c.h, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0,
                                  buf.data(), c.pitch))
        << c.pitch;
    CJbig2ProgressiveContext* context = module.CreateContext();
    const int32_t status = module.StartDecode(context, c.w, c.h, stream.data(), static_cast<uint32_t>(stream.size()),
                                              nullptr, 0, buf.data(), c.pitch, nullptr);
    EXPECT_EQ(c.ok ? JBIG2_DECODE_FINISHED : JBIG2_DECODE_FAILED, status) << c.pitch;
    module.DestroyContext(context);
  }
}

// A file that claims a size above what the module accepts; nothing may be read or allocated for it.
class HugeFile : public ITV_FileRead {
 public:
  void Release() override {}
  size_t ReadBlock(void*, size_t) override { return 0; }
  int64_t GetPosition() override { return 0; }
  bool IsEOF() override { return true; }
  int64_t GetSize() override { return 0x10000001; }
  bool SetRange(int64_t, int64_t) override { return false; }
  void ClearRange() override {}
  bool ReadBlock(void*, int64_t, size_t) override {
    ++reads;
    return false;
  }
  int reads = 0;
};

TEST(Jbig2Module, FilesAboveTheLimitAndMissingContextsAreRefused) {
  CCodec_Jbig2Module module;
  HugeFile file;
  tvtest::RecordingHeap heap;
  uint32_t w, h, pitch;
  uint8_t* buf = nullptr;
  EXPECT_FALSE(module.DecodeFile(&file, &w, &h, &pitch, &buf));
  CJbig2ProgressiveContext* context = module.CreateContext();
  EXPECT_EQ(JBIG2_DECODE_FAILED, module.StartDecodeFile(context, &file, &w, &h, &pitch, &buf, nullptr));
  module.DestroyContext(context);
  EXPECT_EQ(0, file.reads);
  EXPECT_LT(heap.largest(), 0x10000000u);
  EXPECT_EQ(JBIG2_DECODE_NO_CONTEXT, module.StartDecodeFile(nullptr, &file, &w, &h, &pitch, &buf, nullptr));
  EXPECT_EQ(JBIG2_DECODE_NO_CONTEXT, module.StartDecode(nullptr, 8, 8, nullptr, 0, nullptr, 0, nullptr, 4, nullptr));
  EXPECT_EQ(JBIG2_DECODE_NO_CONTEXT, module.ContinueDecode(nullptr, nullptr));
  module.DestroyContext(nullptr);
}

TEST(Jbig2Module, IsHeldByTheModuleManager) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->m_pJbig2Module);
  jbig2test::Picture p(16, 2);
  p.Set(3, 1, 1);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(16, 2)),
                               jbig2test::Segment(1, 38, MmrRegion(p, 0, 0, 0))});
  std::vector<uint8_t> buf(8);
  EXPECT_TRUE(manager->m_pJbig2Module->Decode(16, 2, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                                              0, buf.data(), 4));
  EXPECT_EQ(0xEF, buf[4]);
  CCodec_ModuleManager::Destroy(manager);
}

TEST(Jbig2Module, PauseAtOnceStopsBeforeTheFirstSegment) {
  jbig2test::Picture p(30, 5);
  p.Set(2, 2, 1);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(30, 5)),
                               jbig2test::Segment(1, 38, ArithRegion(p, 0, 0, 0))});
  CCodec_Jbig2Module module;
  std::vector<uint8_t> buf(4 * 5, 0x55);
  CJbig2ProgressiveContext* context = module.CreateContext();
  AlwaysPause pause;
  EXPECT_EQ(JBIG2_DECODE_TOBECONTINUED, module.StartDecode(context, 30, 5, stream.data(),
                                                           static_cast<uint32_t>(stream.size()), nullptr, 0,
                                                           buf.data(), 4, &pause));
  EXPECT_EQ(1, pause.asked);
  // Nothing was decoded: the buffer is cleared, not yet filled or inverted.
  for (uint8_t b : buf) EXPECT_EQ(0, b);
  int32_t status;
  while ((status = module.ContinueDecode(context, nullptr)) == JBIG2_DECODE_TOBECONTINUED) {
  }
  EXPECT_EQ(JBIG2_DECODE_FINISHED, status);
  EXPECT_EQ(0xDF, buf[2 * 4]);
  module.DestroyContext(context);
}

TEST(Jbig2Module, DestroyingPausedDecodesFreesEverythingOnce) {
  const jbig2test::Picture p = jbig2test::TextLikePicture(120, 90, 3);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(120, 90)),
                               jbig2test::Segment(1, 38, ArithRegion(p, 0, 0, 0)), jbig2test::Segment(2, 49, {})});
  const Bytes file = jbig2test::FileFromStream(stream);
  CCodec_Jbig2Module module;
  for (int stopAfter = 1; stopAfter < 6; ++stopAfter) {
    tvtest::RecordingHeap heap;
    {
      AlwaysPause pause;
      CJbig2ProgressiveContext* context = module.CreateContext();
      FileStart start = StartFile(&module, context, file, &pause);
      for (int i = 1; i < stopAfter && start.status == JBIG2_DECODE_TOBECONTINUED; ++i)
        start.status = module.ContinueDecode(context, &pause);
      EXPECT_EQ(JBIG2_DECODE_TOBECONTINUED, start.status);
      module.DestroyContext(context);
      // The page's pixels were handed over; they are the caller's to free.
      ASSERT_TRUE(start.buf);
      TV_Free(start.buf, 0);
    }
    {
      AlwaysPause pause;
      std::vector<uint8_t> buf(16 * 90);
      CJbig2ProgressiveContext* context = module.CreateContext();
      int32_t status = module.StartDecode(context, 120, 90, stream.data(), static_cast<uint32_t>(stream.size()),
                                          nullptr, 0, buf.data(), 16, &pause);
      for (int i = 1; i < stopAfter && status == JBIG2_DECODE_TOBECONTINUED; ++i)
        status = module.ContinueDecode(context, &pause);
      module.DestroyContext(context);
    }
    EXPECT_EQ(0, heap.live()) << stopAfter;
  }
}

TEST(Jbig2Module, AStripedPageHandedOverCannotGrow) {
  const jbig2test::Picture stripe = jbig2test::TextLikePicture(64, 16, 4);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(64, 0xFFFFFFFF, 0, 0x8000 | 16)),
                               jbig2test::Segment(1, 38, ArithRegion(stripe, 0, 0, 0)),
                               jbig2test::Segment(2, 38, ArithRegion(stripe, 0, 16, 0)),
                               jbig2test::Segment(3, 49, {})});
  const Bytes file = jbig2test::FileFromStream(stream);
  CCodec_Jbig2Module module;
  // At once, the page grows to hold both stripes.
  Page page;
  ASSERT_TRUE(DecodeFileBytes(&module, file, &page));
  EXPECT_EQ(32, page.height);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(stripe.Get(x, y % 16), page.Get(x, y));
  // Progressively, the 16-row page is handed over at the first pause; the second stripe would need it to grow,
  // so the decode fails and the buffer the caller holds stays valid with the first stripe in it.
  tvtest::RecordingHeap heap;
  AlwaysPause pause;
  CJbig2ProgressiveContext* context = module.CreateContext();
  FileStart start = StartFile(&module, context, file, &pause);
  ASSERT_TRUE(start.buf);
  EXPECT_EQ(16u, start.h);
  while (start.status == JBIG2_DECODE_TOBECONTINUED) start.status = module.ContinueDecode(context, &pause);
  EXPECT_EQ(JBIG2_DECODE_FAILED, start.status);
  module.DestroyContext(context);
  const Page first = jbig2test::PageFromBuffer(start.buf, 64, 16, static_cast<int32_t>(start.pitch), false);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(stripe.Get(x, y), first.Get(x, y));
  TV_Free(start.buf, 0);
  EXPECT_EQ(0, heap.live());
}

// Decodes an embedded stream through a context with a recording module.
int32_t DecodeStream(RecordingModule* module, const Bytes& stream, uint32_t w, uint32_t h, Page* page,
                     const Bytes& globals = {}) {
  const uint32_t pitch = ((w + 31) / 32) * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(pitch) * h);
  CJBig2_Context* context = CJBig2_Context::CreateContext(
      module, globals.empty() ? nullptr : globals.data(), static_cast<uint32_t>(globals.size()), stream.data(),
      static_cast<uint32_t>(stream.size()), JBIG2_EMBED_STREAM, nullptr);
  const int32_t ret = context->GetFirstPage(buf.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                            static_cast<int32_t>(pitch), nullptr);
  CJBig2_Context::DestroyContext(context);
  *page = jbig2test::PageFromBuffer(buf.data(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                    static_cast<int32_t>(pitch), false);
  return ret;
}

// A segment header written byte by byte.
Bytes RawHeader(uint32_t number, uint8_t flags, const Bytes& countAndRefs, const Bytes& page, uint32_t length) {
  Bytes out;
  jbig2test::PutBE32(&out, number);
  out.push_back(flags);
  out.insert(out.end(), countAndRefs.begin(), countAndRefs.end());
  out.insert(out.end(), page.begin(), page.end());
  jbig2test::PutBE32(&out, length);
  return out;
}

TEST(Jbig2Segments, ReferredToCountsAndNumberWidths) {
  const Bytes page = jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 8));
  auto longForm = [](uint32_t count, uint32_t number) {
    Bytes refs;
    jbig2test::PutBE32(&refs, 0xE0000000u | count);
    refs.insert(refs.end(), (count + 8) / 8, 0);
    const int width = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    for (uint32_t i = 0; i < count; ++i) refs.insert(refs.end(), static_cast<size_t>(width), 0);
    return refs;
  };
  struct Case {
    uint32_t number;
    uint32_t count;
    int32_t ret;
    const char* message;
  } cases[] = {
      {300, 64, JBIG2_SUCCESS, nullptr},
      {300, 65, JBIG2_ERROR_LIMIT, "Too many referred segments."},
      {256, 3, JBIG2_SUCCESS, nullptr},
      {257, 3, JBIG2_SUCCESS, nullptr},
      {65537, 3, JBIG2_SUCCESS, nullptr},
  };
  for (const Case& c : cases) {
    // An extension segment (skipped) referring to segment 0, then the end of the page: a wrong width of the
    // referred-to numbers would shift everything after.
    const Bytes seg = RawHeader(c.number, 62, longForm(c.count, c.number), {1}, 2);
    const Bytes stream = Concat({page, seg, {0xAA, 0xBB}, jbig2test::Segment(c.number + 1, 49, {})});
    RecordingModule module;
    Page out;
    EXPECT_EQ(c.ret, DecodeStream(&module, stream, 8, 8, &out)) << c.number << " " << c.count;
    if (c.message) {
      EXPECT_TRUE(module.HasError(c.message));
    }
    EXPECT_EQ(0, module.live);
  }
  // A segment that refers to itself.
  RecordingModule module;
  Page out;
  const Bytes self = Concat({page, RawHeader(5, 62, {0x20, 5}, {1}, 0)});
  EXPECT_EQ(JBIG2_ERROR_TOO_SHORT, DecodeStream(&module, self, 8, 8, &out));
  EXPECT_TRUE(module.HasError("The referred segment number is greater than this segment number."));
  EXPECT_TRUE(module.HasError("header too short."));
}

TEST(Jbig2Segments, PageRulesAndUnknownTypes) {
  jbig2test::Picture dot(8, 1);
  dot.Set(1, 0, 1);
  const Bytes region = jbig2test::Segment(1, 38, MmrRegion(dot, 0, 0, 0));
  {
    // A region before any page information fails with a syntax error.
    RecordingModule module;
    Page out;
    EXPECT_EQ(JBIG2_ERROR_FATAL, DecodeStream(&module, region, 8, 1, &out));
    EXPECT_TRUE(module.HasError("segment syntax error."));
  }
  {
    // Types 5 and 63 are passed over through their data length; an end of page ends the page, whatever follows;
    // a stream may end with up to 10 unread bytes.
    RecordingModule module;
    Page out;
    const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1)),
                                 jbig2test::Segment(2, 5, {1, 2, 3}), jbig2test::Segment(3, 63, {9}), region,
                                 jbig2test::Segment(4, 49, {}), {0xFF, 0xFF, 0xFF, 0xFF}});
    EXPECT_EQ(JBIG2_SUCCESS, DecodeStream(&module, stream, 8, 1, &out));
    EXPECT_EQ(0x40, out.rows[0]);
    const Bytes tail = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1)), region, Bytes(10, 0x33)});
    EXPECT_EQ(JBIG2_SUCCESS, DecodeStream(&module, tail, 8, 1, &out));
    EXPECT_EQ(0x40, out.rows[0]);
  }
  {
    // An empty embedded stream fails.
    CCodec_Jbig2Module module;
    uint8_t buf[4];
    const uint8_t none = 0;
    EXPECT_FALSE(module.Decode(8, 1, &none, 0, nullptr, 0, buf, 4));
  }
  {
    // A page of unknown height without the striping flag is treated as striped, with a warning.
    RecordingModule module;
    Page out;
    const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 0xFFFFFFFF, 0, 4)), region});
    const Bytes file = jbig2test::FileFromStream(stream);
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, file, &out));
    ASSERT_EQ(1u, module.warnings.size());
    EXPECT_EQ("page height = 0xffffffff buf stripe field is 0", module.warnings[0]);
    EXPECT_EQ(4, out.height);
  }
}

TEST(Jbig2Segments, FileHeaders) {
  const Bytes stream = jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 2));
  struct Case {
    Bytes file;
    int32_t ret;
    const char* message;
  } cases[] = {
      {Concat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1}, stream}), JBIG2_SUCCESS, nullptr},
      // Flags bit 1: no page count, the next byte begins the first segment header.
      {Concat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x03}, stream}), JBIG2_SUCCESS, nullptr},
      {Concat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0B, 0x03}, stream}), JBIG2_ERROR_FILE_FORMAT,
       "not jbig2 file"},
      {{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A}, JBIG2_ERROR_TOO_SHORT, "file header too short."},
      {{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A}, JBIG2_ERROR_TOO_SHORT, "file header too short."},
      {{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0}, JBIG2_ERROR_TOO_SHORT, "file header too short."},
  };
  for (const Case& c : cases) {
    RecordingModule module;
    Page out;
    EXPECT_EQ(c.ret, jbig2test::DecodeFileWithContext(&module, c.file, &out));
    if (c.message) {
      EXPECT_TRUE(module.HasError(c.message)) << c.message;
    } else {
      EXPECT_EQ(2, out.height);
    }
  }
}

TEST(Jbig2Segments, TheCallersBufferKeepsItsSize) {
  // The page says 8 x 8 and black; the caller's 40 x 2 buffer is filled black and neither grows nor shrinks.
  const Bytes stream = jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 8, 4));
  CCodec_Jbig2Module module;
  std::vector<uint8_t> buf(8 * 2 + 4, 0x11);
  ASSERT_TRUE(module.Decode(40, 2, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0, buf.data(), 8));
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(0, buf[i]);
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(0x11, buf[i]);
  // A page information segment cut short.
  RecordingModule recording;
  Page out;
  const Bytes info = jbig2test::PageInfo(8, 8);
  const Bytes cut = jbig2test::Segment(0, 48, Bytes(info.begin(), info.end() - 1));
  EXPECT_EQ(JBIG2_ERROR_TOO_SHORT, DecodeStream(&recording, cut, 8, 8, &out));
  EXPECT_TRUE(recording.HasError("segment data too short."));
}

TEST(Jbig2Segments, TheSegmentCountIsCapped) {
  Bytes stream = jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1));
  for (uint32_t i = 1; i <= 0x10000; ++i) {
    const Bytes seg = jbig2test::Segment(i, 62, {});
    stream.insert(stream.end(), seg.begin(), seg.end());
  }
  RecordingModule module;
  Page out;
  EXPECT_EQ(JBIG2_ERROR_LIMIT, DecodeStream(&module, stream, 8, 1, &out));
  EXPECT_TRUE(module.HasError("Too many segments."));
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Segments, RandomAccessDataLengthsAreClampedToTheStream) {
  // Headers first: a page and a generic region whose data length passes the end of the file.
  jbig2test::Picture dot(8, 1);
  dot.Set(0, 0, 1);
  const Bytes region = MmrRegion(dot, 0, 0, 0);
  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1};
  const Bytes page = jbig2test::PageInfo(8, 1);
  for (uint32_t length : {static_cast<uint32_t>(region.size()), 0x7FFFFFFFu, 0xFFFFFFF0u}) {
    Bytes f = file;
    const Bytes h0 = RawHeader(0, 48, {0}, {1}, static_cast<uint32_t>(page.size()));
    const Bytes h1 = RawHeader(1, 38, {0}, {1}, length);
    const Bytes h2 = RawHeader(2, 51, {0}, {0}, 0);
    f = Concat({f, h0, h1, h2, page, region});
    RecordingModule module;
    Page out;
    EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, f, &out)) << length;
    EXPECT_EQ(1, out.Get(0, 0));
    EXPECT_EQ(0, module.live);
  }
}

TEST(Jbig2Segments, AStripedPageGrowsToTheLowestRegion) {
  jbig2test::Picture p(20, 20);
  for (int32_t y = 0; y < 20; ++y) p.Set(y, y, 1);
  // Stripe size 64, default pixel black; a region at y = 100 with height 20 grows the page to 120 rows.
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(40, 0xFFFFFFFF, 4, 0x8000 | 64)),
                               jbig2test::Segment(1, 38, ArithRegion(p, 5, 100, 4)), jbig2test::Segment(2, 49, {})});
  RecordingModule module;
  Page out;
  EXPECT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(&module, jbig2test::FileFromStream(stream), &out));
  ASSERT_EQ(120, out.height);
  EXPECT_EQ(1, out.Get(0, 70));
  EXPECT_EQ(1, out.Get(5, 100));
  EXPECT_EQ(0, out.Get(6, 100));
  EXPECT_EQ(1, out.Get(4, 119));
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Segments, TablesSegments) {
  // HTOOB 1, HTPS 2, HTRS 3, HTLOW 0, HTHIGH 10, lines (1, 3) and (2, 2), lower, upper and out-of-band lines.
  const Bytes table = {0x23, 0, 0, 0, 0, 0, 0, 0, 10, 0x4D, 0x3F, 0xC0};
  RecordingModule module;
  Page out;
  const Bytes good = Concat({jbig2test::Segment(0, 53, table), jbig2test::Segment(1, 48, jbig2test::PageInfo(8, 1))});
  EXPECT_EQ(JBIG2_SUCCESS, DecodeStream(&module, good, 8, 1, &out));
  const Bytes cut = Concat({jbig2test::Segment(0, 53, Bytes(table.begin(), table.begin() + 9)),
                            jbig2test::Segment(1, 48, jbig2test::PageInfo(8, 1))});
  EXPECT_EQ(JBIG2_ERROR_FATAL, DecodeStream(&module, cut, 8, 1, &out));
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Segments, GlobalSegments) {
  jbig2test::Picture dot(8, 1);
  dot.Set(7, 0, 1);
  const Bytes stream = Concat({jbig2test::Segment(1, 48, jbig2test::PageInfo(8, 1)),
                               jbig2test::Segment(2, 38, MmrRegion(dot, 0, 0, 0))});
  const Bytes table = {0x23, 0, 0, 0, 0, 0, 0, 0, 10, 0x4D, 0x3F, 0xC0};
  CCodec_Jbig2Module module;
  Page page;
  EXPECT_TRUE(DecodeEmbedded(&module, stream, jbig2test::Segment(0, 53, table, {}, 0), 8, 1, &page));
  EXPECT_EQ(0x01, page.rows[0]);
  // A global stream that fails fails the decode.
  EXPECT_FALSE(DecodeEmbedded(&module, stream, jbig2test::Segment(0, 53, {0x23, 0}, {}, 0), 8, 1, &page));
  // Global data of zero size build no global context.
  uint8_t buf[4];
  EXPECT_TRUE(module.Decode(8, 1, stream.data(), static_cast<uint32_t>(stream.size()), table.data(), 0, buf, 4));
}

TEST(Jbig2Segments, RegionsOfUnknownLengthEndAtTheirMarker) {
  const jbig2test::Picture p = jbig2test::TextLikePicture(77, 40, 6);
  for (bool mmr : {false, true}) {
    // The region info says 60 rows; the row count after the marker says 40.
    Bytes region = mmr ? MmrRegion(p, 0, 0, 0) : ArithRegion(p, 0, 0, 0);
    region[7] = 60;
    if (mmr) {
      region.push_back(0);
      region.push_back(0);
    }
    jbig2test::PutBE32(&region, 40);
    const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(77, 40)),
                                 jbig2test::Segment(1, 38, region, {}, 1, 0xFFFFFFFF),
                                 jbig2test::Segment(2, 49, {})});
    RecordingModule module;
    Page out;
    EXPECT_EQ(JBIG2_SUCCESS, DecodeStream(&module, stream, 77, 40, &out)) << mmr;
    int64_t diff = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 77; ++x) diff += out.Get(x, y) != p.Get(x, y);
    EXPECT_EQ(0, diff) << mmr;
    // Without the marker the end cannot be found.
    Bytes cut = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(77, 40)),
                        jbig2test::Segment(1, 38, Bytes(region.begin(), region.end() - 6), {}, 1, 0xFFFFFFFF)});
    EXPECT_EQ(JBIG2_ERROR_TOO_SHORT, DecodeStream(&module, cut, 77, 40, &out)) << mmr;
  }
}

// An immediate generic region wholly off the page changes none of its pixels and is not decoded: no bitmap is
// made for it (a few coded bytes declared a region far away that took seconds to decode). One that reaches the
// page is decoded and drawn; a page that grows to hold its regions grows for one off to its side all the same.
TEST(Jbig2Segments, RegionsWhollyOffThePageAreNotDecoded) {
  jbig2test::Picture wide(8000, 200);
  for (int32_t y = 0; y < 200; ++y) {
    wide.Set(0, y, 1);
    wide.Set(y * 7 % 8000, y, 1);
    wide.Set(7999, y, 1);
  }
  jbig2test::Picture small(9, 5);
  small.Set(3, 2, 1);
  const Bytes drawn = jbig2test::Segment(1, 38, ArithRegion(small, 10, 10, 0));
  const struct {
    const char* name;
    int32_t x, y;
    bool off;
  } kCases[] = {
      {"26 million pixels to the right", 26000000, 0, true},
      {"just right of the page", 77, 0, true},
      {"left of the page", -8000, 0, true},
      {"above the page", 0, -200, true},
      {"below the page", 0, 40, true},
      {"far below the page", 0, 26000000, true},
      {"reaching the page from the left", -7999, 0, false},
      {"reaching the page from above", 0, -199, false},
  };
  const Bytes page_info = jbig2test::Segment(0, 48, jbig2test::PageInfo(77, 40));
  RecordingModule module;
  Page plain;
  ASSERT_EQ(JBIG2_SUCCESS, DecodeStream(&module, Concat({page_info, drawn}), 77, 40, &plain));
  for (const auto& c : kCases) {
    const Bytes region = jbig2test::Segment(2, 38, ArithRegion(wide, c.x, c.y, 0));
    Page page;
    uint64_t largest = 0;
    {
      tvtest::RecordingHeap heap;
      ASSERT_EQ(JBIG2_SUCCESS, DecodeStream(&module, Concat({page_info, drawn, region}), 77, 40, &page)) << c.name;
      largest = heap.largest();
    }
    if (c.off) {
      EXPECT_TRUE(page == plain) << c.name;
      EXPECT_LT(largest, 100000u) << c.name;
    } else {
      EXPECT_FALSE(page == plain) << c.name;
      EXPECT_GE(largest, 200000u) << c.name;
    }
  }
  // A striped page of unknown height grows to the bottom of a region off to its right.
  const Bytes striped = jbig2test::Segment(0, 48, jbig2test::PageInfo(77, 0xFFFFFFFF, 0, 0x8000 | 40));
  Page grown;
  ASSERT_EQ(JBIG2_SUCCESS, jbig2test::DecodeFileWithContext(
                               &module,
                               jbig2test::FileFromStream(Concat(
                                   {striped, drawn, jbig2test::Segment(2, 38, ArithRegion(wide, 26000000, 50, 0)),
                                    jbig2test::Segment(3, 49, {})})),
                               &grown));
  EXPECT_EQ(250, grown.height);
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Segments, MemoryIsCapped) {
  // Intermediate regions are kept; each all-white 80000 x 1000 region is 10 MB from a few coded bytes, and the
  // decode's memory limit stops the 26th.
  jbig2test::Picture white(80000, 1000);
  const Bytes region = ArithRegion(white, 0, 0, 0, 0, true);
  Bytes stream = jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 8));
  for (uint32_t i = 1; i <= 40; ++i) {
    const Bytes seg = jbig2test::Segment(i, 36, region);
    stream.insert(stream.end(), seg.begin(), seg.end());
  }
  RecordingModule module;
  tvtest::RecordingHeap heap;
  Page out;
  EXPECT_NE(JBIG2_SUCCESS, DecodeStream(&module, stream, 8, 8, &out));
  EXPECT_LT(heap.largest(), 0x1000000u);
  EXPECT_EQ(0, module.live);
  // A page beyond the bitmap limits is refused.
  const Bytes huge = jbig2test::FileFromStream(jbig2test::Segment(0, 48, jbig2test::PageInfo(40000, 40000)));
  EXPECT_EQ(JBIG2_ERROR_LIMIT, jbig2test::DecodeFileWithContext(&module, huge, &out));
}

}  // namespace

namespace {

// Symbol dictionary data (arithmetic, no refinement): flags, SDAT for the template, the counts, coded data.
Bytes SymbolDictData(uint16_t flags, uint32_t exported, uint32_t fresh, const Bytes& coded) {
  Bytes out = {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)};
  const int tmpl = (flags >> 10) & 3;
  const Bytes at = jbig2test::NominalAT(tmpl);
  out.insert(out.end(), at.begin(), at.end());
  jbig2test::PutBE32(&out, exported);
  jbig2test::PutBE32(&out, fresh);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

TEST(Jbig2Dictionaries, KeptContextsSmallerThanNeededAreCopiedAndTheRestZeroed) {
  // Dictionary 1 (template 1, 8192 contexts) keeps its contexts; dictionary 2 (template 0, 65536) continues
  // from them.
  const Bytes empty = {0xFF, 0xAC};
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1)),
                               jbig2test::Segment(1, 0, SymbolDictData(0x0200 | (1 << 10), 0, 0, empty)),
                               jbig2test::Segment(2, 0, SymbolDictData(0x0100 | 0x0200, 0, 0, empty), {1})});
  RecordingModule module;
  Page out;
  EXPECT_EQ(JBIG2_SUCCESS, DecodeStream(&module, stream, 8, 1, &out));
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Dictionaries, AnInputSymbolWithoutPixelsIsExportedAsSuch) {
  // Dictionary 1: one symbol of height 1 and width 0 (no pixels), exported. Dictionary 2 exports it again.
  jbig2test::MQEncoder a;
  std::vector<jbig2test::MQEncoder::Context> iadh(512), iadw(512), iaex(512);
  jbig2test::EncodeInteger(&a, &iadh, false, 1);
  jbig2test::EncodeInteger(&a, &iadw, false, 0);
  jbig2test::EncodeInteger(&a, &iadw, true, 0);
  jbig2test::EncodeInteger(&a, &iaex, false, 0);
  jbig2test::EncodeInteger(&a, &iaex, false, 1);
  jbig2test::MQEncoder b;
  std::vector<jbig2test::MQEncoder::Context> bex(512);
  jbig2test::EncodeInteger(&b, &bex, false, 0);
  jbig2test::EncodeInteger(&b, &bex, false, 1);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1)),
                               jbig2test::Segment(1, 0, SymbolDictData(0, 1, 1, a.Finish())),
                               jbig2test::Segment(2, 0, SymbolDictData(0, 1, 0, b.Finish()), {1}),
                               jbig2test::Segment(3, 62, {})});
  RecordingModule module;
  const uint32_t pitch = 4;
  std::vector<uint8_t> buf(pitch);
  CJBig2_Context* context = CJBig2_Context::CreateContext(&module, nullptr, 0, stream.data(),
                                                          static_cast<uint32_t>(stream.size()), JBIG2_EMBED_STREAM,
                                                          nullptr);
  EXPECT_EQ(JBIG2_SUCCESS, context->GetFirstPage(buf.data(), 8, 1, static_cast<int32_t>(pitch), nullptr))
      << (module.errors.empty() ? "" : module.errors.back());
  const CJBig2_Segment* seg = context->FindSegmentByNumber(2);
  ASSERT_TRUE(seg && seg->m_Result.sd);
  ASSERT_EQ(1u, seg->m_Result.sd->SDNUMEXSYMS);
  EXPECT_EQ(nullptr, seg->m_Result.sd->SDEXSYMS[0]);
  CJBig2_Context::DestroyContext(context);
  EXPECT_EQ(0, module.live);
}

// Halftone region data at (0, 0), combined by OR: flags, grid and vectors.
Bytes HalftoneData(uint32_t w, uint32_t h, uint8_t flags, uint32_t gw, uint32_t gh, int32_t gx, int32_t gy,
                   uint16_t rx, uint16_t ry, const Bytes& coded) {
  return jbig2test::HalftoneRegionData(w, h, 0, 0, 0, flags, gw, gh, gx, gy, rx, ry, coded);
}

TEST(Jbig2Halftones, PatternsWiderThan128PixelsAndGridLimits) {
  // Two patterns 200 pixels wide, coded with template 0 and the AT pixel one pattern to the left; a halftone
  // region of two cells draws pattern 1 then pattern 0.
  jbig2test::Picture collective(400, 3);
  for (int32_t x = 0; x < 400; ++x) collective.Set(x, x % 3, x >= 200 ? 1 : (x % 7 == 0));
  const int32_t at[8] = {-200, 0, -3, -1, 2, -2, -2, -2};
  Bytes dict = {0, 200, 3, 0, 0, 0, 1};
  const Bytes coded = jbig2test::EncodeGenericRegion(collective, 0, false, at);
  dict.insert(dict.end(), coded.begin(), coded.end());
  // One bit plane of two cells (values 1, 0), MMR; each plane ends with the end-of-block code.
  jbig2test::Picture plane(2, 1);
  plane.Set(0, 0, 1);
  Bytes gray = MmrRegion(plane, 0, 0, 0);
  gray.erase(gray.begin(), gray.begin() + 18);
  gray.insert(gray.end(), {0x00, 0x10, 0x01});
  const Bytes region = HalftoneData(400, 3, 0x01, 2, 1, 0, 0, 200 * 256, 0, gray);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(400, 3)), jbig2test::Segment(1, 16, dict),
                               jbig2test::Segment(2, 22, region, {1})});
  RecordingModule module;
  Page out;
  ASSERT_EQ(JBIG2_SUCCESS, DecodeStream(&module, stream, 400, 3, &out));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 400; ++x) ASSERT_EQ(collective.Get((x + 200) % 400, y), out.Get(x, y)) << x << "," << y;
  // A grid whose gray values no bitmap can hold (a billion cells, a bit plane of 128 MB) is refused before anything
  // that large is allocated: decoding them would take more work than the decode has.
  const Bytes huge =
      Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(400, 3)), jbig2test::Segment(1, 16, dict),
              jbig2test::Segment(2, 22, HalftoneData(400, 3, 0x01, 0x10000, 0x4000, 0, 0, 256, 0, gray), {1})});
  tvtest::RecordingHeap heap;
  EXPECT_EQ(JBIG2_ERROR_LIMIT, DecodeStream(&module, huge, 400, 3, &out));
  EXPECT_LT(heap.largest(), 0x100000u);
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, AGridOfNoCellsLeavesThePageAsWithoutItsRegion) {
  // A fuzz find: five halftone regions, the first with a grid of no cells but over a billion rows; the page ends
  // with a page information segment too short. The page and the result are those of the same file without that
  // first region (bytes 92 to 144, segment 2).
  TV_REQUIRE_TESTDATA();
  std::vector<uint8_t> file;
  const std::string path = tvtest::TestdataDir() + "/fuzz-finds/jbig2-halftone-grid.bin";
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_TRUE(f) << path;
  uint8_t buf[4096];
  file.assign(buf, buf + fread(buf, 1, sizeof(buf), f));
  fclose(f);
  ASSERT_EQ(885u, file.size());
  ASSERT_EQ(Bytes({0, 0, 0, 2, 0x17}), Bytes(file.begin() + 92, file.begin() + 97));
  std::vector<uint8_t> without(file);
  without.erase(without.begin() + 92, without.begin() + 145);
  RecordingModule module, plainModule;
  Page page, plain;
  const int32_t ret = jbig2test::DecodeFileWithContext(&module, file, &page);
  EXPECT_EQ(JBIG2_ERROR_TOO_SHORT, ret);
  EXPECT_EQ(jbig2test::DecodeFileWithContext(&plainModule, without, &plain), ret);
  EXPECT_EQ(399, page.width);
  EXPECT_EQ(400, page.height);
  EXPECT_TRUE(page == plain);
  EXPECT_NE(page.rows.end(), std::find_if(page.rows.begin(), page.rows.end(), [](uint8_t b) { return b != 0; }));
  EXPECT_EQ(module.errors, plainModule.errors);
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2TextRegions, InstanceCountsBeyondTheDataAreRefused) {
  Bytes text = jbig2test::GenericRegionData(8, 1, 0, 0, 0, 0, {}, {});
  text.pop_back();  // the text region flags are two bytes
  text.insert(text.end(), {0x00, 0x01, 0x00, 0x00});
  jbig2test::PutBE32(&text, 0xFFFFFFFF);
  text.insert(text.end(), 16, 0x55);
  const Bytes stream = Concat({jbig2test::Segment(0, 48, jbig2test::PageInfo(8, 1)), jbig2test::Segment(1, 6, text)});
  RecordingModule module;
  Page out;
  EXPECT_EQ(JBIG2_ERROR_FATAL, DecodeStream(&module, stream, 8, 1, &out));
  EXPECT_TRUE(module.HasError("text region segment : more instances than the data can hold."));
}

}  // namespace

namespace {

// The page of one text region as T.88 6.4.5 places its instances, pixel by pixel: the region filled with its
// default pixel, each instance at its reference corner combined into the region, the region combined into the
// page (white) at its place; what falls outside the region or the page is dropped.
struct PlainInstance {
  uint32_t id;
  int64_t s, t;  // SI before the corner's adjustment, TI
};

jbig2test::Picture PlainTextPage(int32_t pw, int32_t ph, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                                 uint32_t regionOp, uint32_t op, bool defPixel, uint32_t corner, bool transposed,
                                 const std::vector<jbig2test::Picture>& symbols, const std::vector<PlainInstance>& in) {
  auto combine = [](int d, int v, uint32_t o) {
    switch (o) {
      case 0: return d | v;
      case 1: return d & v;
      case 2: return d ^ v;
      case 3: return (d ^ v) ^ 1;
      default: return v;
    }
  };
  jbig2test::Picture region(rw, rh);
  for (uint8_t& p : region.pixels) p = defPixel;
  for (const PlainInstance& i : in) {
    const jbig2test::Picture& g = symbols[i.id];
    const bool right = corner == 2 || corner == 3, bottom = corner == 0 || corner == 2;
    const int64_t x = transposed ? (right ? i.t - g.width + 1 : i.t) : (right ? i.s - g.width + 1 : i.s);
    const int64_t y = transposed ? (bottom ? i.s - g.height + 1 : i.s) : (bottom ? i.t - g.height + 1 : i.t);
    for (int32_t yy = 0; yy < g.height; ++yy)
      for (int32_t xx = 0; xx < g.width; ++xx) {
        const int64_t px = x + xx, py = y + yy;
        if (px < 0 || py < 0 || px >= rw || py >= rh) continue;
        region.Set(static_cast<int32_t>(px), static_cast<int32_t>(py),
                   combine(region.Get(static_cast<int32_t>(px), static_cast<int32_t>(py)), g.Get(xx, yy), op));
      }
  }
  jbig2test::Picture page(pw, ph);
  for (int32_t yy = 0; yy < rh; ++yy)
    for (int32_t xx = 0; xx < rw; ++xx) {
      const int32_t px = rx + xx, py = ry + yy;
      if (px < 0 || py < 0 || px >= pw || py >= ph) continue;
      page.Set(px, py, combine(page.Get(px, py), region.Get(xx, yy), regionOp));
    }
  return page;
}

TEST(Jbig2TextRegions, InstancesArePlacedAsThePlainProcedurePlacesThem) {
  // Seeded text regions: symbols of every width around the word sizes, every corner, transposed or not, each
  // instance operator and default pixel, strips, S offsets, instances running off every edge of the region, and
  // regions lying across every edge of the page with each region operator (the OR of white regions goes onto
  // the page directly). Each page is the one the plain procedure gives.
  uint32_t seed = 4321;
  auto rnd = [&seed](uint32_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed % n;
  };
  for (int iter = 0; iter < 300; ++iter) {
    std::vector<jbig2test::Picture> symbols;
    const uint32_t count = 2 + rnd(8);
    for (uint32_t i = 0; i < count; ++i) {
      static const int32_t kWidths[] = {1, 7, 8, 9, 31, 32, 33, 57, 58, 64, 65, 90};
      jbig2test::Picture g(rnd(3) ? 1 + static_cast<int32_t>(rnd(20)) : kWidths[rnd(12)],
                           1 + static_cast<int32_t>(rnd(18)));
      for (uint8_t& p : g.pixels) p = rnd(3) == 0;
      symbols.push_back(g);
    }
    std::stable_sort(symbols.begin(), symbols.end(), [](const jbig2test::Picture& a, const jbig2test::Picture& b) {
      return a.height != b.height ? a.height < b.height : a.width < b.width;
    });
    std::vector<jbig2test::textpage::NewSymbol> news;
    for (const jbig2test::Picture& g : symbols) news.push_back(jbig2test::textpage::NewSymbol{g, 0, 0, {0, 0}});
    const int32_t pw = 20 + static_cast<int32_t>(rnd(140)), ph = 10 + static_cast<int32_t>(rnd(90));
    const int32_t rw = 1 + static_cast<int32_t>(rnd(160)), rh = 1 + static_cast<int32_t>(rnd(100));
    const int32_t rx = static_cast<int32_t>(rnd(pw + 40)) - 30, ry = static_cast<int32_t>(rnd(ph + 30)) - 20;
    // Every fourth region is white ORed with OR instances, which go onto the page straight.
    const bool direct = iter % 4 == 0;
    const uint32_t regionOp = direct ? 0 : rnd(5), op = direct ? 0 : rnd(4);
    const bool defPixel = direct ? false : rnd(2);
    const uint32_t corner = rnd(4), logStrips = rnd(4), strips = 1u << logStrips;
    const bool transposed = rnd(2);
    const int32_t dsOffset = static_cast<int32_t>(rnd(32)) - 16;

    jbig2test::MQEncoder enc;
    std::vector<jbig2test::MQEncoder::Context> iadt(512), iafs(512), iads(512), iait(512);
    const int codeLen = jbig2test::textpage::CodeLength(count);
    std::vector<jbig2test::MQEncoder::Context> iaid(size_t{1} << codeLen);
    std::vector<PlainInstance> instances;
    int64_t stripT = 0, firstS = 0;
    const int32_t dt0 = static_cast<int32_t>(rnd(5));
    jbig2test::EncodeInteger(&enc, &iadt, false, dt0);
    stripT = -static_cast<int64_t>(dt0) * strips;
    const int nStrips = 1 + static_cast<int>(rnd(5));
    for (int k = 0; k < nStrips; ++k) {
      const int32_t dt = static_cast<int32_t>(rnd(12)) - 2;
      jbig2test::EncodeInteger(&enc, &iadt, false, dt);
      stripT += static_cast<int64_t>(dt) * strips;
      const int n = 1 + static_cast<int>(rnd(8));
      int64_t curS = 0;
      for (int i = 0; i < n; ++i) {
        if (i == 0) {
          const int32_t fs = static_cast<int32_t>(rnd(80)) - 30;
          jbig2test::EncodeInteger(&enc, &iafs, false, fs);
          firstS += fs;
          curS = firstS;
        } else {
          const int32_t ds = static_cast<int32_t>(rnd(30)) - 10;
          jbig2test::EncodeInteger(&enc, &iads, false, ds);
          curS += ds + dsOffset;
        }
        const int32_t curT = static_cast<int32_t>(rnd(strips));
        if (strips > 1) jbig2test::EncodeInteger(&enc, &iait, false, curT);
        const uint32_t id = rnd(count);
        jbig2test::textpage::EncodeId(&enc, &iaid, codeLen, id);
        const jbig2test::Picture& g = symbols[id];
        // The cursor before and after the instance (T.88 6.4.5 steps x to xiv).
        if (!transposed && (corner == 2 || corner == 3)) curS += g.width - 1;
        if (transposed && (corner == 0 || corner == 2)) curS += g.height - 1;
        instances.push_back(PlainInstance{id, curS, stripT + curT});
        if (!transposed && (corner == 0 || corner == 1)) curS += g.width - 1;
        if (transposed && (corner == 1 || corner == 3)) curS += g.height - 1;
      }
      jbig2test::EncodeInteger(&enc, &iads, true, 0);
    }
    Bytes text = jbig2test::RegionInfo(static_cast<uint32_t>(rw), static_cast<uint32_t>(rh), rx, ry,
                                       static_cast<uint8_t>(regionOp));
    const uint32_t flags = logStrips << 2 | corner << 4 | (transposed ? 1u : 0u) << 6 | op << 7 |
                           (defPixel ? 1u : 0u) << 9 | (static_cast<uint32_t>(dsOffset) & 0x1F) << 10;
    text.push_back(static_cast<uint8_t>(flags >> 8));
    text.push_back(static_cast<uint8_t>(flags));
    jbig2test::PutBE32(&text, static_cast<uint32_t>(instances.size()));
    const Bytes coded = enc.Finish();
    text.insert(text.end(), coded.begin(), coded.end());
    const Bytes stream = Concat(
        {jbig2test::Segment(0, 48, jbig2test::PageInfo(static_cast<uint32_t>(pw), static_cast<uint32_t>(ph))),
         jbig2test::Segment(1, 0, jbig2test::textpage::DictionaryData(news, symbols, 0, false, false, nullptr), {}, 1,
                            0, 1),
         jbig2test::Segment(2, 6, text, {1}), jbig2test::Segment(3, 49, {})});
    const jbig2test::Picture expected = PlainTextPage(pw, ph, rx, ry, rw, rh, regionOp, op, defPixel, corner,
                                                      transposed, symbols, instances);
    CCodec_Jbig2Module module;
    Page page;
    ASSERT_TRUE(DecodeEmbedded(&module, stream, {}, static_cast<uint32_t>(pw), static_cast<uint32_t>(ph), &page))
        << "iteration " << iter;
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x)
        ASSERT_EQ(expected.Get(x, y), page.Get(x, y))
            << "iteration " << iter << " at " << x << "," << y << ": corner " << corner << " transposed "
            << transposed << " op " << op << " region op " << regionOp << " default " << defPixel;
  }
}

TEST(Jbig2TextRegions, AGeneratedTextPageDecodesToItsPicture) {
  jbig2test::Picture picture;
  const Bytes stream = jbig2test::TextPageStream(600, 300, 77, &picture);
  CCodec_Jbig2Module module;
  Page page;
  ASSERT_TRUE(DecodeEmbedded(&module, stream, {}, 600, 300, &page));
  int64_t diff = 0, black = 0;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 600; ++x) {
      diff += page.Get(x, y) != picture.Get(x, y);
      black += picture.Get(x, y);
    }
  EXPECT_EQ(0, diff);
  EXPECT_GT(black, 5000);
  Page theirs;
  ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(stream, true, {}, &theirs));
  EXPECT_EQ(0, jbig2test::CountDifferences(page, theirs));
}

TEST(Jbig2TextRegions, GeneratedSymbolModePagesDecodeToTheirPictures) {
  // Pages as scanning encoders write them: a dictionary of glyph classes and a text region of their instances
  // on baselines, in either coding, with refined instances, a second dictionary of refinements and aggregates,
  // and MMR collective bitmaps; each decodes to its picture, and as jbig2dec decodes it where jbig2dec reads
  // Huffman refinement (its misses above).
  struct Case {
    const char* name;
    jbig2test::TextPageOptions options;
    bool jbig2dec;
  };
  auto make = [](bool huffman, bool refine, bool refagg, bool mmr) {
    jbig2test::TextPageOptions o;
    o.huffman = huffman;
    o.refine = refine;
    o.refagg = refagg;
    o.classes = 120;
    o.mmr = mmr ? MmrData : nullptr;
    return o;
  };
  const Case cases[] = {
      {"arithmetic", make(false, false, false, false), true},
      {"arithmetic, refined instances", make(false, true, false, false), true},
      {"arithmetic, refinements and aggregates", make(false, true, true, false), true},
      {"huffman, uncompressed bitmaps", make(true, false, false, false), true},
      {"huffman, MMR bitmaps", make(true, false, false, true), true},
      {"huffman, refined instances", make(true, true, false, true), false},
      {"huffman, refinements", make(true, true, true, false), false},
  };
  for (const Case& c : cases) {
    jbig2test::Picture picture;
    const Bytes stream = jbig2test::SymbolTextPageStream(900, 500, 31, c.options, &picture);
    CCodec_Jbig2Module module;
    Page page;
    ASSERT_TRUE(DecodeEmbedded(&module, stream, {}, 900, 500, &page)) << c.name;
    int64_t diff = 0, black = 0;
    for (int32_t y = 0; y < 500; ++y)
      for (int32_t x = 0; x < 900; ++x) {
        diff += page.Get(x, y) != picture.Get(x, y);
        black += picture.Get(x, y);
      }
    EXPECT_EQ(0, diff) << c.name;
    EXPECT_GT(black, 20000) << c.name;
    if (!c.jbig2dec) continue;
    Page theirs;
    ASSERT_TRUE(jbig2test::DecodeWithJbig2dec(stream, true, {}, &theirs)) << c.name;
    EXPECT_EQ(0, jbig2test::CountDifferences(page, theirs)) << c.name;
  }
}

}  // namespace
