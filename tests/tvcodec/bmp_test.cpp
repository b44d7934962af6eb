#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_test_util.h"
#include "png_test_util.h"
#include "common/test_support.h"
#include "tvcodec/codec/codec_bmp.h"
#include "tvcodec/codec/codec_manager.h"

namespace {

using bmptest::BmpFixture;
using bmptest::Bytes;
using bmptest::Decode;
using bmptest::Decoded;
using bmptest::MakeBmp;
using bmptest::PaddedRows;

std::vector<uint32_t> GrayPalette(uint32_t entries) {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < entries; ++i) palette.push_back(i * 0x010101u);
  return palette;
}

// A 2 x 3 8-bit image whose row r holds the indices 10 r + 1, 10 r + 2 (row 0 stored first in the file).
BmpFixture SmallEightBit(int32_t height_sign) {
  BmpFixture f;
  f.height = 3 * height_sign;
  f.palette = GrayPalette(256);
  f.pixels = PaddedRows({{1, 2}, {11, 12}, {21, 22}});
  return f;
}

TEST(BmpModule, RowOrderFollowsTheHeightSign) {
  CCodec_BmpModule module;
  const Decoded up = Decode(&module, MakeBmp(SmallEightBit(1)));
  ASSERT_EQ(1, up.result) << up.error;
  EXPECT_EQ(0, up.top_down);
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), up.order);
  EXPECT_EQ(1, up.rows.at(2)[0]);  // the first stored row is the bottom one
  const Decoded down = Decode(&module, MakeBmp(SmallEightBit(-1)));
  ASSERT_EQ(1, down.result) << down.error;
  EXPECT_EQ(1, down.top_down);
  EXPECT_EQ(3, down.height);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), down.order);
  EXPECT_EQ((Bytes{21, 22, 0, 0}), down.rows.at(2));
  EXPECT_EQ(1, down.components);
  EXPECT_EQ(256u, down.palette.size());
  EXPECT_EQ(TV_RESUNIT_METER, down.attribute.m_wDPIUnit);
  EXPECT_EQ(2835, down.attribute.m_nXDPI);
  EXPECT_EQ(1417, down.attribute.m_nYDPI);
  EXPECT_EQ(0u, down.attribute.m_nBmpCompressType);
}

TEST(BmpModule, PaletteSizesAndDataOffset) {
  CCodec_BmpModule module;
  BmpFixture f = SmallEightBit(-1);
  f.palette = GrayPalette(16);
  f.colors_used = 16;
  Decoded d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  // The 16 entries of the file, then black up to the 256 that 8-bit pixels can index.
  std::vector<uint32_t> padded = GrayPalette(16);
  padded.resize(256, 0);
  EXPECT_EQ(padded, d.palette);
  EXPECT_EQ(14u + 40 + 64, d.data_position);
  // A data offset pointing into the palette is raised to its end.
  f.data_offset = 14 + 40 + 8;
  Bytes file = MakeBmp(f);
  file.insert(file.begin() + 14 + 40 + 64, f.pixels.begin(), f.pixels.end());
  d = Decode(&module, file);
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ(14u + 40 + 64, d.data_position);
  EXPECT_EQ((Bytes{21, 22, 0, 0}), d.rows.at(2));
  // The OS/2 header: 3-byte palette entries, always bottom-up.
  BmpFixture core;
  core.header_size = 12;
  core.bpp = 1;
  core.width = 10;
  core.height = 1;
  core.palette = {0x112233, 0x445566};
  core.pixels = PaddedRows({{0xA5, 0x80}});
  d = Decode(&module, MakeBmp(core));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((std::vector<uint32_t>{0x112233, 0x445566}), d.palette);
  EXPECT_EQ(14u + 12 + 6, d.data_position);
  EXPECT_EQ((Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0}), d.rows.at(0));
}

TEST(BmpModule, FourBitsAndSixteenBits) {
  CCodec_BmpModule module;
  BmpFixture f;
  f.bpp = 4;
  f.width = 3;
  f.height = -1;
  f.palette = GrayPalette(16);
  f.pixels = PaddedRows({{0x12, 0x30}});
  Decoded d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{1, 2, 3, 0}), d.rows.at(0));

  // 5-5-5 without bit fields, 5-6-5 with them, each channel at the top of its byte.
  f = BmpFixture();
  f.bpp = 16;
  f.width = 2;
  f.height = -1;
  f.pixels = PaddedRows({{0x1F, 0x00, 0x00, 0x7C}});
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ(3, d.components);
  EXPECT_EQ((Bytes{0xF8, 0, 0, 0, 0, 0xF8, 0, 0}), d.rows.at(0));
  f.compression = 3;
  f.masks = {0xF800, 0x07E0, 0x001F};
  f.pixels = PaddedRows({{0xE0, 0x07, 0x00, 0xF8}});
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{0, 0xFC, 0, 0, 0, 0xF8, 0, 0}), d.rows.at(0));
  EXPECT_EQ(3u, d.attribute.m_nBmpCompressType);
  // Masks wider than a byte still give a defined result.
  f.masks = {0xF000, 0x0C00, 0x03FF};
  f.pixels = PaddedRows({{0xFF, 0x03, 0x00, 0xF0}});
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ(0xFF, d.rows.at(0)[0]);

  // Masks in any order, each read by its own place and width: red in the low bits, blue in the high ones.
  f.masks = {0x001F, 0x07E0, 0xF800};
  f.pixels = PaddedRows({{0x1F, 0x00, 0x00, 0xF8}});
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{0, 0, 0xF8, 0xF8, 0, 0, 0, 0}), d.rows.at(0));
  f.masks = {0x03E0, 0x7C00, 0x001F};
  f.pixels = PaddedRows({{0x00, 0x7C, 0xE0, 0x03}});
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{0, 0xF8, 0, 0, 0, 0xF8, 0, 0}), d.rows.at(0));

  // 32 bits with bit fields in the usual byte order: the bytes as stored.
  f.bpp = 32;
  f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  f.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ(4, d.components);
  EXPECT_EQ(f.pixels, d.rows.at(0));
  // In another order (red, green, blue from the high byte down): blue, green, red as the masks say, and a fourth
  // byte of 0.
  f.masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
  f.pixels = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{0x22, 0x33, 0x44, 0, 0x66, 0x77, 0x88, 0}), d.rows.at(0));
}

TEST(BmpModule, LargeHeaders) {
  CCodec_BmpModule module;
  for (uint32_t size : {108u, 124u}) {
    BmpFixture f = SmallEightBit(1);
    f.header_size = size;
    const Decoded d = Decode(&module, MakeBmp(f));
    ASSERT_EQ(1, d.result) << size << d.error;
    EXPECT_EQ((Bytes{1, 2, 0, 0}), d.rows.at(2));
    f.colors_used = 256;
    EXPECT_EQ("Unsupported Bmp File", Decode(&module, MakeBmp(f)).error);
    f.colors_used = 0;
    f.planes = 2;
    EXPECT_EQ("Unsupported Bmp File", Decode(&module, MakeBmp(f)).error);
    BmpFixture fields;
    fields.header_size = size;
    fields.bpp = 32;
    fields.compression = 3;
    fields.masks = {0xFF0000, 0xFF00, 0xFF};
    fields.pixels.assign(24, 0);
    EXPECT_EQ("Unsupported Bmp File", Decode(&module, MakeBmp(fields)).error);
  }
}

// RLE data of a 4 x 10 8-bit image.
BmpFixture Rle8(const Bytes& data, int32_t width = 4, int32_t height = 10) {
  BmpFixture f;
  f.width = width;
  f.height = height;
  f.compression = 1;
  f.palette = GrayPalette(256);
  f.pixels = data;
  return f;
}

TEST(BmpModule, Rle8) {
  CCodec_BmpModule module;
  // Three full rows, then half a row and the end of the bitmap: rows 9, 8, 7 and the partial row 6.
  Decoded d = Decode(&module, MakeBmp(Rle8({4, 1, 0, 0, 4, 2, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 2, 9, 0, 1})));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((std::vector<int32_t>{9, 8, 7, 6}), d.order);
  EXPECT_EQ((Bytes{1, 1, 1, 1}), d.rows.at(9));
  EXPECT_EQ((Bytes{5, 6, 7, 8}), d.rows.at(7));
  EXPECT_EQ((Bytes{9, 9, 0, 0}), d.rows.at(6));
  EXPECT_EQ(1u, d.attribute.m_nBmpCompressType);
  // A delta with dy 1 after two pixels delivers that row with them and starts the next empty, at column 3.
  d = Decode(&module, MakeBmp(Rle8({2, 7, 0, 2, 1, 1, 1, 5, 0, 1}, 4, 2)));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((std::vector<int32_t>{1, 0}), d.order);
  EXPECT_EQ((Bytes{7, 7, 0, 0}), d.rows.at(1));
  EXPECT_EQ((Bytes{0, 0, 0, 5}), d.rows.at(0));
  // A delta that skips rows delivers them empty.
  d = Decode(&module, MakeBmp(Rle8({1, 3, 0, 2, 0, 2, 1, 4, 0, 1}, 4, 3)));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), d.order);
  EXPECT_EQ((Bytes{3, 0, 0, 0}), d.rows.at(2));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), d.rows.at(1));
  EXPECT_EQ((Bytes{0, 4, 0, 0}), d.rows.at(0));
}

TEST(BmpModule, Rle4RunsToTheEndOfTheRow) {
  CCodec_BmpModule module;
  BmpFixture f = Rle8({}, 4, 2);
  f.compression = 2;
  f.bpp = 4;
  f.palette = GrayPalette(16);
  // An absolute run of 4 and an encoded run of 4, each exactly one row.
  f.pixels = {0, 4, 0x12, 0x34, 0, 0, 4, 0x56, 0, 1};
  Decoded d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{1, 2, 3, 4}), d.rows.at(1));
  EXPECT_EQ((Bytes{5, 6, 5, 6}), d.rows.at(0));
  EXPECT_EQ(2u, d.attribute.m_nBmpCompressType);
  // A run one pixel longer than the row whose bytes still fit the source row is cut short of the row's end.
  f.width = 9;
  f.pixels = {13, 0x77, 0, 1};
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ((Bytes{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0}), d.rows.at(1));
  // A run whose bytes cannot fit is an error.
  f.pixels = {20, 0x77, 0, 1};
  EXPECT_EQ("The Bmp File Is Corrupt", Decode(&module, MakeBmp(f)).error);
  // A run from the very end of a row writes nothing outside it.
  f.width = 20;
  f.pixels = {20, 0x11, 2, 0x22, 0, 1};
  d = Decode(&module, MakeBmp(f));
  ASSERT_EQ(1, d.result) << d.error;
  EXPECT_EQ(0x1, d.rows.at(1)[19]);
}

// A run-length encoder of a picture of palette indices (rows top to bottom, index 0 where nothing is drawn) that
// uses every command: encoded runs (of one index, or at 4 bits of two alternating ones), absolute runs, deltas
// over stretches of 0 (also across rows and further than 255 pixels), ends of line and the end of the bitmap.
Bytes EncodeRle(const std::vector<Bytes>& picture, int32_t width, bool four_bits) {
  const int32_t height = static_cast<int32_t>(picture.size());
  // Pixels in file order: the bottom row first.
  auto at = [&](int32_t x, int32_t y) { return picture[static_cast<size_t>(height - 1 - y)][static_cast<size_t>(x)]; };
  Bytes out;
  int32_t x = 0, y = 0;
  for (;;) {
    // The next drawn pixel from (x, y) on in file order.
    int32_t nx = x, ny = y;
    while (ny < height && at(nx, ny) == 0) {
      if (++nx == width) {
        nx = 0;
        ++ny;
      }
    }
    if (ny == height) break;
    if (ny > y && nx < x) {
      out.insert(out.end(), {0, 0});
      x = 0;
      ++y;
      continue;
    }
    if (ny > y || nx - x >= 4) {
      while (x < nx || y < ny) {
        const int32_t dx = std::min(nx - x, 255), dy = std::min(ny - y, 255);
        out.insert(out.end(), {0, 2, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)});
        x += dx;
        y += dy;
      }
    }
    // A stretch of the row from x: an encoded run where the pixels repeat (at 4 bits, alternate between the first
    // two), an absolute run of three or more, or a short encoded run at the end of the row.
    const Bytes& row = picture[static_cast<size_t>(height - 1 - y)];
    const int32_t left = std::min(width - x, 255);
    int32_t repeat = 1;
    while (repeat < left && row[x + repeat] == row[x + (four_bits ? repeat % 2 : 0)]) ++repeat;
    if (repeat >= 3 || left < 3) {
      const uint8_t value = four_bits ? static_cast<uint8_t>(row[x] << 4 | (repeat > 1 ? row[x + 1] : 0)) : row[x];
      out.insert(out.end(), {static_cast<uint8_t>(repeat), value});
      x += repeat;
    } else {
      const int32_t count = std::min(left, 3 + (x * 7 + y) % 40);
      out.insert(out.end(), {0, static_cast<uint8_t>(count)});
      Bytes data;
      for (int32_t i = 0; i < count; ++i) {
        if (!four_bits) {
          data.push_back(row[x + i]);
        } else if (i % 2 == 0) {
          data.push_back(static_cast<uint8_t>(row[x + i] << 4));
        } else {
          data.back() |= row[x + i];
        }
      }
      if (data.size() % 2) data.push_back(0);
      out.insert(out.end(), data.begin(), data.end());
      x += count;
    }
    if (x == width) {
      out.insert(out.end(), {0, 0});
      x = 0;
      ++y;
    }
  }
  out.insert(out.end(), {0, 1});
  return out;
}

// Pictures with drawn stretches between long ones of index 0 decode from their run-length files as from their
// plain files, row for row, every skipped pixel 0.
TEST(BmpModule, RunLengthFilesDecodeAsTheirPlainTwins) {
  const struct {
    int32_t width, height;
    bool four_bits;
  } kCases[] = {{1, 1, false}, {7, 5, false}, {37, 40, false}, {300, 20, false}, {600, 300, false},
                {1, 1, true},  {7, 5, true},  {37, 40, true},  {300, 20, true},  {600, 300, true}};
  for (const auto& c : kCases) {
    uint32_t seed = static_cast<uint32_t>(c.width * 131 + c.height * 7 + c.four_bits);
    auto next = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    const uint8_t top = c.four_bits ? 15 : 255;
    std::vector<Bytes> picture(static_cast<size_t>(c.height), Bytes(static_cast<size_t>(c.width), 0));
    for (Bytes& row : picture) {
      // A few drawn stretches a row, some rows left empty: runs of one index, of two, and of noise.
      const uint32_t stretches = next() % 4;
      for (uint32_t s = 0; s < stretches; ++s) {
        const int32_t start = static_cast<int32_t>(next() % static_cast<uint32_t>(c.width));
        const int32_t length = std::min(c.width - start, static_cast<int32_t>(1 + next() % 300));
        const uint32_t kind = next() % 3;
        const uint8_t a = static_cast<uint8_t>(1 + next() % top), b = static_cast<uint8_t>(1 + next() % top);
        for (int32_t i = 0; i < length; ++i)
          row[static_cast<size_t>(start + i)] = kind == 0   ? a
                                                : kind == 1 ? (i % 2 ? b : a)
                                                            : static_cast<uint8_t>(next() % (top + 1u));
      }
    }
    BmpFixture rle;
    rle.width = c.width;
    rle.height = c.height;
    rle.bpp = c.four_bits ? 4 : 8;
    rle.compression = c.four_bits ? 2 : 1;
    rle.palette = GrayPalette(c.four_bits ? 16 : 256);
    rle.pixels = EncodeRle(picture, c.width, c.four_bits);
    BmpFixture plain = rle;
    plain.compression = 0;
    std::vector<Bytes> stored(picture.rbegin(), picture.rend());
    if (c.four_bits) {
      for (Bytes& row : stored) {
        Bytes packed((row.size() + 1) / 2, 0);
        for (size_t i = 0; i < row.size(); ++i) packed[i / 2] |= static_cast<uint8_t>(i % 2 ? row[i] : row[i] << 4);
        row = packed;
      }
    }
    plain.pixels = PaddedRows(stored);
    CCodec_BmpModule module;
    const Decoded from_rle = Decode(&module, MakeBmp(rle));
    const Decoded from_plain = Decode(&module, MakeBmp(plain));
    const std::string name =
        std::to_string(c.width) + " x " + std::to_string(c.height) + (c.four_bits ? " RLE4" : " RLE8");
    ASSERT_EQ(1, from_rle.result) << name << ": " << from_rle.error;
    ASSERT_EQ(1, from_plain.result) << name << ": " << from_plain.error;
    ASSERT_EQ(static_cast<size_t>(c.height), from_plain.rows.size()) << name;
    // The rows after the end of the bitmap are not delivered; they are all 0.
    for (const auto& row : from_rle.rows)
      EXPECT_EQ(from_plain.rows.at(row.first), row.second) << name << " row " << row.first;
    for (const auto& row : from_plain.rows) {
      if (!from_rle.rows.count(row.first)) {
        EXPECT_EQ(Bytes(row.second.size(), 0), row.second) << name << " row " << row.first;
      }
    }
    EXPECT_GT(from_rle.rows.size(), 0u) << name;
  }
}

// Counts the rows a decode delivers and whether each came zero-filled at both ends, without copying them.
struct RowCount {
  int32_t rows = 0;
  int32_t width = 0;
  bool zero = true;
  uint32_t position = 0;
  bool asked = false;
};

// A run-length file of 224 bytes declaring 16,000,000 x 1,000,000 pixels whose 40 deltas skip 255 rows each:
// every skipped row comes zero-filled at a cost that follows what the file writes, not the declared row of 16 MB
// (the decode took half a minute when each delivered row was cleared over its whole width).
TEST(BmpModule, DeltasOverWideRowsCostWhatTheFileWrites) {
  BmpFixture f;
  f.width = 16000000;
  f.height = 1000000;
  f.compression = 1;
  f.colors_used = 2;
  f.palette = GrayPalette(2);
  for (int i = 0; i < 40; ++i) f.pixels.insert(f.pixels.end(), {0, 2, 0, 255});
  f.pixels.insert(f.pixels.end(), {0, 1});
  const Bytes file = MakeBmp(f);
  EXPECT_EQ(224u, file.size());
  CCodec_BmpModule module;
  module.InputImagePositionCallback = [](void* user, uint32_t position) {
    static_cast<RowCount*>(user)->asked = true;
    static_cast<RowCount*>(user)->position = position;
    return true;
  };
  module.ReadScanlineCallback = [](void* user, int32_t, uint8_t* data) {
    RowCount* count = static_cast<RowCount*>(user);
    if (data[0] != 0 || data[count->width - 1] != 0) count->zero = false;
    ++count->rows;
  };
  RowCount count;
  count.width = f.width;
  const auto start = std::chrono::steady_clock::now();
  CBmpContext* context = module.Start(&count);
  ASSERT_NE(nullptr, context);
  module.Input(context, file.data(), static_cast<uint32_t>(file.size()));
  int32_t width = 0, height = 0, top_down = 0, components = 0, entries = 0;
  uint32_t* palette = nullptr;
  ASSERT_EQ(1, module.ReadHeader(context, &width, &height, &top_down, &components, &entries, &palette, nullptr));
  ASSERT_EQ(2, module.LoadImage(context));
  ASSERT_TRUE(count.asked);
  module.Input(context, file.data() + count.position, static_cast<uint32_t>(file.size() - count.position));
  EXPECT_EQ(1, module.LoadImage(context)) << module.GetLastError();
  module.Finish(context);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 40 deltas of 255 rows, and the row the end of the bitmap closes.
  EXPECT_EQ(10201, count.rows);
  EXPECT_TRUE(count.zero);
  EXPECT_LT(seconds, 1.0);
}

struct ErrorCase {
  const char* name;
  BmpFixture fixture;
  const char* message;
};

std::vector<ErrorCase> ErrorCases() {
  std::vector<ErrorCase> cases;
  auto add = [&](const char* name, void (*change)(BmpFixture*), const char* message) {
    BmpFixture f = SmallEightBit(1);
    change(&f);
    cases.push_back({name, f, message});
  };
  add("header size 20", [](BmpFixture* f) { f->header_size = 20; }, "Unsupported Bmp File");
  add("3 bits", [](BmpFixture* f) { f->bpp = 3; }, "The Bmp File Is Corrupt");
  add("too many colours", [](BmpFixture* f) { f->colors_used = 257; }, "The Bmp File Is Corrupt");
  add("width 0", [](BmpFixture* f) { f->width = 0; }, "The Bmp File Is Corrupt");
  add("negative width", [](BmpFixture* f) { f->width = -4; }, "The Bmp File Is Corrupt");
  add("compression 4", [](BmpFixture* f) { f->compression = 4; }, "The Bmp File Is Corrupt");
  add("bit fields at 8 bits", [](BmpFixture* f) { f->compression = 3; }, "The Bmp File Is Corrupt");
  add("height without a positive value", [](BmpFixture* f) { f->height = INT32_MIN; }, "The Bmp File Is Corrupt");
  add("rows too wide to hold", [](BmpFixture* f) { f->width = 0x7FFFFFFF; }, "Out Of Memory");
  add("overlapping masks",
      [](BmpFixture* f) {
        f->bpp = 16;
        f->compression = 3;
        f->palette.clear();
        f->masks = {0xF800, 0x0FE0, 0x001F};
      },
      "The Bitfield Bmp File Is Corrupt");
  add("RLE8 run beyond the row", [](BmpFixture* f) { *f = Rle8({5, 1, 0, 1}); }, "The Bmp File Is Corrupt");
  add("RLE8 absolute run beyond the row", [](BmpFixture* f) { *f = Rle8({0, 5, 1, 2, 3, 4, 5, 0}); },
      "The Bmp File Is Corrupt");
  add("RLE8 end of line after the last row", [](BmpFixture* f) { *f = Rle8({0, 0, 0, 0}, 4, 1); },
      "The Bmp File Is Corrupt");
  add("RLE8 delta beyond the row", [](BmpFixture* f) { *f = Rle8({0, 2, 4, 0}); },
      "The Bmp File Is Corrupt Or Not Supported");
  add("RLE8 delta beyond the image", [](BmpFixture* f) { *f = Rle8({0, 2, 0, 10}); },
      "The Bmp File Is Corrupt Or Not Supported");
  // Run-length data at a depth they do not code.
  add("RLE8 at 4 bits a pixel",
      [](BmpFixture* f) {
        *f = Rle8({0, 2, 3, 0, 2, 1}, 3, 2);
        f->bpp = 4;
        f->palette = GrayPalette(16);
      },
      "The Bmp File Is Corrupt");
  add("RLE4 at 8 bits a pixel",
      [](BmpFixture* f) {
        *f = Rle8({2, 0x12, 0, 1}, 4, 1);
        f->compression = 2;
      },
      "The Bmp File Is Corrupt");
  add("RLE8 at 1 bit a pixel",
      [](BmpFixture* f) {
        *f = Rle8({2, 1, 0, 1}, 4, 1);
        f->bpp = 1;
        f->palette = GrayPalette(2);
      },
      "The Bmp File Is Corrupt");
  return cases;
}

TEST(BmpModule, FailuresCarryTheirMessage) {
  CCodec_BmpModule module;
  for (const ErrorCase& c : ErrorCases()) {
    const Decoded d = Decode(&module, MakeBmp(c.fixture));
    EXPECT_EQ(0, d.result) << c.name;
    EXPECT_EQ(c.message, d.error) << c.name;
  }
  Bytes file = MakeBmp(SmallEightBit(1));
  file[1] = 'A';
  EXPECT_EQ("Not A Bmp Image", Decode(&module, file).error);
  const Decoded refused = Decode(&module, MakeBmp(SmallEightBit(1)), 0, true);
  EXPECT_EQ(0, refused.result);
  EXPECT_EQ("The Bmp File Is Corrupt, Unexpected Stream Offset", refused.error);
  // The text stays after later successes.
  ASSERT_EQ(1, Decode(&module, MakeBmp(SmallEightBit(1))).result);
  EXPECT_STREQ("The Bmp File Is Corrupt, Unexpected Stream Offset", module.GetLastError());
}

TEST(BmpModule, LoadImageAfterTheEndFails) {
  CCodec_BmpModule module;
  const Bytes file = MakeBmp(SmallEightBit(1));
  module.InputImagePositionCallback = [](void*, uint32_t) { return true; };
  module.ReadScanlineCallback = nullptr;
  CBmpContext* context = module.Start(nullptr);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(0u, module.GetAvailInput(context, nullptr));
  module.Input(context, file.data(), static_cast<uint32_t>(file.size()));
  int32_t w, h, t, c, n;
  uint32_t* palette;
  ASSERT_EQ(1, module.ReadHeader(context, &w, &h, &t, &c, &n, &palette, nullptr));
  uint8_t* avail = nullptr;
  EXPECT_EQ(file.size() - (14 + 40 + 1024), module.GetAvailInput(context, &avail));
  EXPECT_EQ(file.data() + 14 + 40 + 1024, avail);
  EXPECT_EQ(2, module.LoadImage(context));
  module.Input(context, file.data() + 14 + 40 + 1024, 12);
  EXPECT_EQ(1, module.LoadImage(context));
  EXPECT_EQ(0, module.LoadImage(context));
  EXPECT_STREQ("Any Uncontrol Error", module.GetLastError());
  module.Finish(context);
  module.Finish(nullptr);
}

// Every fixture and every real file decodes the same whole, byte by byte and in pieces; each of its prefixes
// stops cleanly asking for more, or fails.
TEST(BmpModule, PiecesEqualWholeAndPrefixesStopCleanly) {
  CCodec_BmpModule module;
  std::vector<Bytes> files = {MakeBmp(SmallEightBit(1)),
                              MakeBmp(Rle8({4, 1, 0, 0, 4, 2, 0, 0, 0, 4, 5, 6, 7, 8, 0, 0, 2, 9, 0, 1}))};
  if (!tvtest::TestdataDir().empty()) {
    for (const char* name : {"video-001.bmp", "yellow_rose-small.bmp"})
      files.push_back(pngtest::Load(tvtest::TestdataDir() + "/bmp/" + name));
  }
  for (const Bytes& file : files) {
    const Decoded whole = Decode(&module, file);
    ASSERT_EQ(1, whole.result) << whole.error;
    for (size_t piece : {size_t{1}, size_t{7}, size_t{100}}) {
      const Decoded d = Decode(&module, file, piece);
      EXPECT_EQ(1, d.result) << piece;
      EXPECT_EQ(whole.order, d.order) << piece;
      EXPECT_EQ(whole.rows, d.rows) << piece;
    }
    const size_t step = file.size() > 300 ? file.size() / 97 : 1;
    for (size_t size = 0; size < file.size(); size += step) {
      const Decoded d = Decode(&module, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)));
      EXPECT_NE(1, d.result) << size;
    }
  }
}

TEST(BmpModule, RealFilesMatchTheirReferences) {
  TV_REQUIRE_TESTDATA();
  CCodec_BmpModule module;
  for (const char* name : {"video-001", "yellow_rose-small"}) {
    const std::string base = tvtest::TestdataDir() + "/bmp/" + name;
    const Decoded d = Decode(&module, pngtest::Load(base + ".bmp"));
    ASSERT_EQ(1, d.result) << name << d.error;
    pngtest::Image reference;
    ASSERT_TRUE(pngtest::ReferenceDecode(pngtest::Load(base + ".png"), PNG_FORMAT_BGR, nullptr, &reference));
    ASSERT_EQ(reference.width, d.width);
    ASSERT_EQ(reference.height, d.height);
    ASSERT_EQ(static_cast<size_t>(d.height), d.rows.size());
    for (int32_t y = 0; y < d.height; ++y) {
      const Bytes& row = d.rows.at(y);
      for (int32_t x = 0; x < d.width; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          ASSERT_EQ(reference.pixels[(static_cast<size_t>(y) * d.width + x) * 3 + c], row[x * d.components + c])
              << name << " at " << x << "," << y;
        }
      }
    }
  }
  // The other two carry headers of 124 bytes with a palette size or bit fields, which this decoder refuses.
  for (const char* name : {"colormap.bmp", "yellow_rose-small-v5.bmp"})
    EXPECT_EQ("Unsupported Bmp File", Decode(&module, pngtest::Load(tvtest::TestdataDir() + "/bmp/" + name)).error);
}

TEST(BmpModule, TheManagerHoldsIt) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(nullptr, manager);
  ASSERT_NE(nullptr, manager->m_pBmpModule);
  EXPECT_STREQ("", manager->m_pBmpModule->GetLastError());
  CBmpContext* context = manager->m_pBmpModule->Start(nullptr);
  ASSERT_NE(nullptr, context);
  int32_t w, h, t, c, n;
  uint32_t* palette;
  EXPECT_EQ(2, manager->m_pBmpModule->ReadHeader(context, &w, &h, &t, &c, &n, &palette, nullptr));
  manager->m_pBmpModule->Finish(context);
  CCodec_ModuleManager::Destroy(manager);
}

}  // namespace
