#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "gif_test_util.h"
#include "png_test_util.h"
#include "tvcodec/codec/codec_gif.h"
#include "tvcodec/codec/codec_manager.h"

namespace {

using giftest::Bytes;
using giftest::Decode;
using giftest::Decoded;
using giftest::GifFile;
using giftest::GifFrame;
using giftest::MakeGif;

Bytes Ramp(int width, int height, int colours) {
  Bytes pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint8_t>((x * 3 + y * 7 + x * y) % colours));
  return pixels;
}

// The frame's rows 0 to height - 1 as delivered, joined.
Bytes FramePixels(const giftest::FrameOut& frame, int height) {
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    auto row = frame.rows.find(y);
    if (row == frame.rows.end()) return Bytes();
    pixels.insert(pixels.end(), row->second.begin(), row->second.end());
  }
  return pixels;
}

// Every frame equals giflib's decoding, whole and with the data given in pieces.
void ExpectMatchesReference(CCodec_GifModule* module, const Bytes& file, const std::string& name) {
  giftest::Reference reference;
  ASSERT_TRUE(giftest::ReferenceDecode(file, &reference)) << name;
  const Decoded whole = Decode(module, file);
  ASSERT_EQ(1, whole.scan_result) << name << ": " << whole.error;
  EXPECT_EQ(reference.width, whole.width) << name;
  EXPECT_EQ(reference.height, whole.height) << name;
  ASSERT_EQ(reference.frames.size(), whole.frames.size()) << name;
  for (size_t i = 0; i < whole.frames.size(); ++i) {
    const giftest::FrameOut& f = whole.frames[i];
    const giftest::Reference::Frame& r = reference.frames[i];
    ASSERT_EQ(1, f.result) << name << " frame " << i << ": " << whole.error;
    EXPECT_EQ(r.left, f.left);
    EXPECT_EQ(r.top, f.top);
    EXPECT_EQ(r.left + r.width, f.right);
    EXPECT_EQ(r.top + r.height, f.bottom);
    EXPECT_EQ(r.interlace ? 1 : 0, f.interlace);
    EXPECT_EQ(r.pixels, FramePixels(f, r.height)) << name << " frame " << i;
  }
  for (size_t piece : {size_t{1}, size_t{7}, size_t{300}}) {
    const Decoded d = Decode(module, file, piece, piece);
    ASSERT_EQ(whole.frames.size(), d.frames.size()) << name << " in pieces of " << piece;
    for (size_t i = 0; i < d.frames.size(); ++i) {
      EXPECT_EQ(whole.frames[i].result, d.frames[i].result) << name << " " << piece;
      EXPECT_EQ(whole.frames[i].order, d.frames[i].order) << name << " " << piece;
      EXPECT_EQ(whole.frames[i].rows, d.frames[i].rows) << name << " " << piece;
    }
  }
}

TEST(GifModule, RealFilesMatchGiflib) {
  TV_REQUIRE_TESTDATA();
  CCodec_GifModule module;
  const std::string dir = tvtest::TestdataDir() + "/gif/";
  for (const char* name : {"triangle-001.gif", "video-001.gif", "video-001.5bpp.gif", "video-001.interlaced.gif",
                           "video-005.gray.gif"})
    ExpectMatchesReference(&module, pngtest::Load(dir + name), name);
}

TEST(GifModule, BuiltFilesMatchGiflib) {
  CCodec_GifModule module;
  GifFile g;
  g.width = 40;
  g.height = 30;
  g.global_palette.assign(256 * 3, 0);
  for (size_t i = 0; i < g.global_palette.size(); ++i) g.global_palette[i] = static_cast<uint8_t>(i);
  GifFrame plain;
  plain.width = 40;
  plain.height = 30;
  plain.code_size = 8;
  plain.pixels = Ramp(40, 30, 256);
  GifFrame interlaced = plain;
  interlaced.left = 5;
  interlaced.top = 7;
  interlaced.width = 33;
  interlaced.height = 23;
  interlaced.interlace = true;
  interlaced.code_size = 3;
  interlaced.pixels = Ramp(33, 23, 8);
  interlaced.local_palette.assign(8 * 3, 9);
  GifFrame tiny = plain;
  tiny.width = 3;
  tiny.height = 3;
  tiny.interlace = true;
  tiny.code_size = 2;
  tiny.pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  g.frames = {plain, interlaced, tiny};
  ExpectMatchesReference(&module, MakeGif(g), "built");

  const Decoded d = Decode(&module, MakeGif(g));
  ASSERT_EQ(3u, d.frames.size());
  EXPECT_EQ(interlaced.local_palette, d.frames[1].palette);
  EXPECT_TRUE(d.frames[0].palette.empty());
  EXPECT_EQ(g.global_palette, d.palette);
  // A frame of three interlaced rows: passes 1 and 2 would start beyond it, so row 2 comes second.
  EXPECT_EQ((std::vector<int32_t>{0, 2, 1}), d.frames[2].order);
  EXPECT_EQ((Bytes{3, 3, 3}), d.frames[2].rows.at(2));
}

TEST(GifModule, InterlacedRowOrderAndOnlyRowsOfTheFrame) {
  CCodec_GifModule module;
  GifFile g;
  g.height = 10;
  GifFrame f;
  f.height = 10;
  f.interlace = true;
  f.pixels = Ramp(4, 10, 4);
  g.frames = {f};
  Decoded d = Decode(&module, MakeGif(g));
  ASSERT_EQ(1u, d.frames.size());
  ASSERT_EQ(1, d.frames[0].result) << d.error;
  // The end code right behind the last pixels ends the frame with the last row.
  EXPECT_EQ((std::vector<int32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}), d.frames[0].order);
  EXPECT_EQ(f.pixels, FramePixels(d.frames[0], 10));
  g.frames[0].interlace = false;
  d = Decode(&module, MakeGif(g));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), d.frames[0].order);
  // With the end code in a sub-block of its own, the full last row goes out once: the row number that follows
  // it, the frame height, never reaches the callback. Clear, four codes of colour 1 (three of 3 bits, one of 4),
  // then the end code.
  GifFrame one;
  one.height = 1;
  one.data = {2, 0x4C, 0x12, 1, 0x05, 0};
  g.frames = {one};
  d = Decode(&module, MakeGif(g));
  ASSERT_EQ(1, d.frames[0].result) << d.error;
  EXPECT_EQ((std::vector<int32_t>{0}), d.frames[0].order);
  EXPECT_EQ((Bytes{1, 1, 1, 1}), d.frames[0].rows.at(0));
  // Data for rows beyond the frame, plain or interlaced: only the frame's rows go out.
  for (bool interlace : {false, true}) {
    GifFrame longer;
    longer.height = 3;
    longer.interlace = interlace;
    longer.data = giftest::LzwSubBlocks(Ramp(4, 6, 4), 2);
    g.frames = {longer};
    d = Decode(&module, MakeGif(g));
    ASSERT_EQ(1, d.frames[0].result) << d.error;
    EXPECT_EQ(interlace ? (std::vector<int32_t>{0, 2, 1}) : (std::vector<int32_t>{0, 1, 2}), d.frames[0].order);
  }
}

TEST(GifModule, SignatureAndScan) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  g.frames = {f};
  g.version = 'X';  // the fifth byte is not looked at
  Decoded d = Decode(&module, MakeGif(g));
  EXPECT_EQ(1, d.header_result);
  EXPECT_EQ(1, d.frame_count);
  for (size_t at : {size_t{0}, size_t{3}, size_t{5}}) {
    Bytes file = MakeGif(g);
    file[at] = 'x';
    d = Decode(&module, file);
    EXPECT_EQ(0, d.header_result);
    EXPECT_EQ("Not A Gif Image", d.error);
  }
  // A frame reaching beyond the screen is dropped; the next one is kept.
  GifFrame wide = f;
  wide.left = 1;
  g.frames = {wide, f};
  d = Decode(&module, MakeGif(g));
  ASSERT_EQ(1, d.frame_count);
  EXPECT_EQ(f.pixels, FramePixels(d.frames[0], 3));
  // Without a trailer, the end of the input ends the scan; unknown bytes between records are passed over.
  g.frames = {f, f};
  g.trailer = false;
  g.records_before = {{0x00, 0x99}, {0x21, 0xFF, 3, 'a', 'b', 'c', 0}};
  d = Decode(&module, MakeGif(g));
  EXPECT_EQ(1, d.scan_result);
  EXPECT_EQ(2, d.frame_count);
  EXPECT_EQ(1, d.frames[1].result);
}

// Input that ends between records, with nothing left, ends the scan as if the trailer had come.
TEST(GifModule, ScanEndsWhereTheInputEndsBetweenRecords) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  g.frames = {f, f};
  const Bytes file = MakeGif(g);
  const Bytes first = MakeGif([&] {
    GifFile one = g;
    one.frames = {f};
    one.trailer = false;
    return one;
  }());
  CGifContext* context = module.Start(nullptr);
  ASSERT_NE(nullptr, context);
  module.Input(context, file.data(), static_cast<uint32_t>(first.size()));
  int32_t w, h, n, bg, count = -1;
  void* palette;
  ASSERT_EQ(1, module.ReadHeader(context, &w, &h, &n, &palette, &bg, 0));
  EXPECT_EQ(1, module.LoadFrameInfo(context, &count));
  EXPECT_EQ(1, count);
  module.Input(context, file.data() + first.size(), static_cast<uint32_t>(file.size() - first.size()));
  EXPECT_EQ(1, module.LoadFrameInfo(context, &count));
  EXPECT_EQ(1, count);
  module.Finish(context);
}

TEST(GifModule, GraphicControlGoesToTheNextFrameOnly) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  GifFrame controlled = f;
  controlled.has_control = true;
  controlled.control_flags = 1 | 2 | (2 << 2);
  controlled.delay = 0x1234;
  controlled.transparent = 3;
  // A control that a second one replaces, and one that a plain-text record takes.
  g.records_before = {{0x21, 0xF9, 4, 0x1C, 9, 0, 1, 0},
                      {0x21, 0x01, 12, 0, 0, 0, 0, 4, 0, 3, 0, 1, 1, 0, 1, 2, 'h', 'i', 0}};
  g.records_before.insert(g.records_before.begin() + 1, Bytes{0x21, 0xF9, 4, 0x1C, 9, 0, 1, 0});
  g.frames = {f, controlled, f};
  Decoded d = Decode(&module, MakeGif(g));
  ASSERT_EQ(3u, d.frames.size());
  EXPECT_EQ(0, d.frames[0].delay);
  EXPECT_EQ(-1, d.frames[0].transparent);
  EXPECT_EQ(0, d.frames[0].disposal);
  EXPECT_EQ(0x1234, d.frames[1].delay);
  EXPECT_EQ(1, d.frames[1].user_input);
  EXPECT_EQ(3, d.frames[1].transparent);
  EXPECT_EQ(2, d.frames[1].disposal);
  EXPECT_EQ(-1, d.frames[2].transparent);
  // Without a plain-text record the pending control reaches the first frame; a second control replaces it.
  g.records_before = {{0x21, 0xF9, 4, 0x00, 9, 0, 1, 0}, {0x21, 0xF9, 4, 0x05, 7, 0, 2, 0}};
  d = Decode(&module, MakeGif(g));
  EXPECT_EQ(7, d.frames[0].delay);
  EXPECT_EQ(2, d.frames[0].transparent);
  EXPECT_EQ(1, d.frames[0].disposal);
}

TEST(GifModule, CommentFillsAuthorAndTime) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.left = 0;
  f.pixels = Ramp(4, 3, 4);
  g.aspect = 49;
  g.frames = {f};
  std::string block = std::string(1, '\x05') + "Alice" + std::string(1, '\x14') + "2026:12:14 10:00:00";
  block.push_back('\0');
  g.records_before = {giftest::CommentRecord("first"), giftest::CommentRecord(block)};
  Decoded d = Decode(&module, MakeGif(g));
  ASSERT_EQ(1, d.frames[0].result);
  const CTV_ImageAttribute& a = d.frames[0].attribute;
  EXPECT_STREQ("Alice", a.m_strAuthor.GetCStr());
  EXPECT_STREQ("2026:12:14 10:00:00", a.m_strTime);
  EXPECT_FLOAT_EQ(49.0f, a.m_fAspectRatio);
  // 21 bytes or fewer leave the attribute alone; a length beyond the comment reads nothing outside it.
  g.records_before = {giftest::CommentRecord(block.substr(0, 21))};
  d = Decode(&module, MakeGif(g));
  EXPECT_TRUE(d.frames[0].attribute.m_strAuthor.IsEmpty());
  g.records_before = {giftest::CommentRecord(std::string(1, '\xF0') + std::string(30, 'x'))};
  d = Decode(&module, MakeGif(g));
  EXPECT_EQ(1, d.frames[0].result);
  EXPECT_STREQ("", d.frames[0].attribute.m_strTime);
}

TEST(GifModule, LzwTableFullWithoutClearCode) {
  CCodec_GifModule module;
  GifFile g;
  g.width = 200;
  g.height = 100;
  g.global_palette.assign(16 * 3, 7);
  GifFrame f;
  f.width = 200;
  f.height = 100;
  f.code_size = 4;
  Bytes pixels;
  uint32_t x = 5;
  for (int i = 0; i < 200 * 100; ++i) {
    x = x * 1103515245u + 12345u;
    pixels.push_back(static_cast<uint8_t>((x >> 16) % 16));
  }
  f.pixels = pixels;
  f.data = giftest::LzwSubBlocks(pixels, 4, false);
  g.frames = {f};
  ExpectMatchesReference(&module, MakeGif(g), "full table");
  const Decoded d = Decode(&module, MakeGif(g));
  EXPECT_EQ(pixels, FramePixels(d.frames[0], 100));
}

TEST(GifModule, DataWithoutEndCodeEndAtTheZeroSize) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  f.data = giftest::LzwSubBlocks(f.pixels, 2, true, false);
  g.frames = {f};
  for (size_t piece : {size_t{0}, size_t{1}}) {
    const Decoded d = Decode(&module, MakeGif(g), piece);
    ASSERT_EQ(1u, d.frames.size());
    EXPECT_EQ(1, d.frames[0].result) << piece;
    EXPECT_EQ(f.pixels, FramePixels(d.frames[0], 3)) << piece;
  }
}

TEST(GifModule, Failures) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  g.frames = {f};
  // Code sizes outside 2 to 8 give 0 and leave the last-error text alone.
  for (int size : {1, 9}) {
    GifFile bad = g;
    bad.frames[0].data = giftest::LzwSubBlocks(f.pixels, 2);
    bad.frames[0].code_size = size;
    const Decoded d = Decode(&module, MakeGif(bad));
    ASSERT_EQ(1u, d.frames.size());
    EXPECT_EQ(0, d.frames[0].result);
    EXPECT_STREQ("", module.GetLastError());
  }
  // A frame without data.
  GifFile empty = g;
  empty.frames[0].data = {0};
  Decoded d = Decode(&module, MakeGif(empty));
  EXPECT_EQ(0, d.frames[0].result);
  EXPECT_EQ("Decode Image Data Error", d.error);
  // A refused frame.
  module.RecordCurrentPositionCallback = nullptr;
  CGifContext* context = module.Start(nullptr);
  const Bytes file = MakeGif(g);
  module.Input(context, file.data(), static_cast<uint32_t>(file.size()));
  int32_t w, h, n, bg, count;
  void* palette;
  ASSERT_EQ(1, module.ReadHeader(context, &w, &h, &n, &palette, &bg, 0));
  ASSERT_EQ(1, module.LoadFrameInfo(context, &count));
  module.InputRecordPositionBufCallback = [](void*, uint32_t, const TV_RECT*, int32_t, uint8_t*, int32_t, int32_t,
                                             int32_t, int32_t, int32_t) { return false; };
  EXPECT_EQ(0, module.LoadFrame(context, 0, nullptr));
  EXPECT_STREQ("Error Read Record Position Data", module.GetLastError());
  EXPECT_EQ(0, module.LoadFrame(context, 1, nullptr));
  EXPECT_EQ(0, module.LoadFrame(context, -1, nullptr));
  module.Finish(context);
  // An image descriptor before any header.
  context = module.Start(nullptr);
  const Bytes records(file.begin() + 6 + 7 + 12, file.end());
  module.Input(context, records.data(), static_cast<uint32_t>(records.size()));
  EXPECT_EQ(0, module.LoadFrameInfo(context, &count));
  EXPECT_STREQ("No Image Header Info", module.GetLastError());
  module.Finish(context);
  // Corrupt codes: a code far beyond the table after the first fails or decodes, but never runs away.
  GifFile corrupt = g;
  corrupt.frames[0].data = {4, 0x04, 0xFF, 0xFF, 0xFF, 0};
  d = Decode(&module, MakeGif(corrupt));
  EXPECT_EQ(1u, d.frames.size());
}

// Every prefix of a file stops cleanly: asking for more, ending the scan early, or failing.
TEST(GifModule, TruncatedFilesStopCleanly) {
  CCodec_GifModule module;
  GifFile g;
  GifFrame f;
  f.pixels = Ramp(4, 3, 4);
  f.has_control = true;
  GifFrame i = f;
  i.interlace = true;
  i.local_palette.assign(12, 1);
  g.frames = {f, i};
  g.records_before = {giftest::CommentRecord("note")};
  const Bytes file = MakeGif(g);
  for (size_t size = 0; size < file.size(); ++size) {
    const Decoded d = Decode(&module, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)));
    EXPECT_LE(d.frames.size(), 2u);
  }
}

TEST(GifModule, TheManagerHoldsIt) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, manager);
  ASSERT_NE(nullptr, manager->m_pGifModule);
  EXPECT_STREQ("", manager->m_pGifModule->GetLastError());
  CGifContext* context = manager->m_pGifModule->Start(nullptr);
  ASSERT_NE(nullptr, context);
  uint8_t* avail = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(0u, manager->m_pGifModule->GetAvailInput(context, &avail));
  EXPECT_EQ(nullptr, avail);
  manager->m_pGifModule->Finish(context);
  manager->m_pGifModule->Finish(nullptr);
  CCodec_ModuleManager::Destroy(manager);
}

}  // namespace
