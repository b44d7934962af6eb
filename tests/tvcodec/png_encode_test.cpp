/*
 * These tests cover the PNG module's encoder. Bitmaps of several formats are filled with a byte
 * pattern and encoded to memory, to a write stream or to a path. Each result is checked twice:
 * libpng reads the chunks through the shared ReadFileInfo helper, and the module's own decoder
 * reads the samples back. EncodeToMemory turns the module's buffer into plain bytes and frees it,
 * so every test works on a vector. Failure tests check that Encode returns false and leaves a
 * specific message in GetLastError. The failures covered are refused formats, a source without
 * rows, a stream that stops taking bytes and an unwritable path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png_test_util.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

namespace {

using pngtest::Bytes;
using pngtest::FileInfo;

// Uses plain delete, matching the new in MakeBitmap, so a BitmapPtr owns the bitmap.
struct BitmapDeleter {
  void operator()(CTV_DIBitmap* bitmap) const { delete bitmap; }
};
typedef std::unique_ptr<CTV_DIBitmap, BitmapDeleter> BitmapPtr;

// A bitmap of the format whose bytes follow a pattern; with `palette`, a palette of distinct colours.
BitmapPtr MakeBitmap(int32_t width, int32_t height, TVDIB_Format format, bool palette) {
  BitmapPtr bitmap(new CTV_DIBitmap);
  // Returns null when Create fails, so every caller asserts on the pointer before use.
  if (!bitmap || !bitmap->Create(width, height, format)) return nullptr;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    // Fills the whole pitch, padding included, with y*29 + i*13 + 7 cut to a byte. For example,
    // row 1, byte 2 gives 29 + 26 + 7 = 62. Bits and bytes past the width are therefore non-zero,
    // and the comparison must ignore them.
    for (int32_t i = 0; i < bitmap->GetPitch(); ++i) row[i] = static_cast<uint8_t>(y * 29 + i * 13 + 7);
  }
  // Every entry is opaque, and entry i has i*0x010203 + 0x204060 in its low 24 bits. Entry 1 is
  // 0x214263, so neighbouring entries differ in all three channels.
  if (palette)
    for (int32_t i = 0; i < bitmap->GetPaletteSize(); ++i)
      bitmap->SetPaletteEntry(i, 0xFF000000u | static_cast<uint32_t>(i * 0x010203 + 0x204060));
  return bitmap;
}

// Encode allocates the buffer, and the bytes are copied out before TV_Free. The bytes come back
// even when Encode reports failure, which the partial-encode test relies on. The Encode result
// goes to *ok.
Bytes EncodeToMemory(CCodec_PngModule& module, const CTV_DIBSource* source, int32_t interlace,
                     CTV_ImageAttribute* attribute, bool* ok) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  *ok = module.Encode(source, buffer, size, interlace, attribute);
  // A null buffer with size 0 gives an empty vector.
  Bytes bytes(buffer, buffer + size);
  if (buffer) TV_Free(buffer, 0);
  return bytes;
}

// The rows as the decoder gives them without ReadHeader: the file's own samples.
std::vector<Bytes> RawRows(CCodec_PngModule& module, const Bytes& file) {
  std::vector<Bytes> rows;
  // There is no attribute and no ReadHeader call, so no transform is set and the rows keep the
  // file's own depth and packing.
  ICodec_PngDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), nullptr);
  if (!decoder) return rows;
  // Each row buffer has GetRowBytes bytes. Every pass reads every line into the same buffer, and
  // the test relies on the rows being whole after the last pass.
  rows.assign(static_cast<size_t>(decoder->GetHeight()), Bytes(static_cast<size_t>(decoder->GetRowBytes())));
  for (int32_t pass = 0; pass < decoder->GetNumberOfPasses(); ++pass)
    for (int32_t line = 0; line < decoder->GetHeight(); ++line)
      if (!decoder->ReadScanline(pass, line, rows[static_cast<size_t>(line)].data())) rows.clear();
  delete decoder;
  return rows;
}

// The file's samples of one source row: colours turned from blue-first to red-first, the fourth byte of 0x020
// dropped, the bits of a 1-bit row past the width cleared.
Bytes ExpectedRow(const CTV_DIBitmap& bitmap, int32_t line) {
  const uint8_t* row = bitmap.GetScanline(line);
  const int32_t width = bitmap.GetWidth();
  Bytes out;
  switch (bitmap.GetFormat()) {
    case TVDIB_1bppRgb:
    case TVDIB_1bppMask:
      out.assign(row, row + (width + 7) / 8);
      // This keeps only the top width%8 bits of the last byte. For width 13, 0xFF00 >> 5 is 0x7F8,
      // whose low byte 0xF8 keeps 5 bits.
      if (width % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (width % 8));
      break;
    case TVDIB_8bppRgb:
    case TVDIB_8bppMask:
      out.assign(row, row + width);
      break;
    // For the 24- and 32-bit formats, step is 3 or 4 bytes per pixel. Only TVDIB_Argb keeps its
    // fourth byte, as the alpha sample.
    default: {
      const int32_t step = bitmap.GetBPP() / 8;
      const bool alpha = bitmap.GetFormat() == TVDIB_Argb;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + x * step;
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (alpha) out.push_back(p[3]);
      }
    }
  }
  return out;
}

// Every supported format is tried with and without interlace on a 13x7 bitmap. The width is not a
// multiple of 8, so 1-bit rows end in a partial byte. The colour types are the PNG codes: 0 gray,
// 2 RGB, 3 palette, 6 RGB with alpha.
TEST(PngEncode, RoundTripsAndChunks) {
  const struct {
    TVDIB_Format format;
    bool palette;
    int color_type;
    int bit_depth;
  } cases[] = {
      {TVDIB_1bppRgb, false, 0, 1}, {TVDIB_1bppRgb, true, 3, 1},   {TVDIB_8bppRgb, false, 0, 8},
      {TVDIB_8bppRgb, true, 3, 8},  {TVDIB_Rgb, false, 2, 8},      {TVDIB_Rgb32, false, 2, 8},
      {TVDIB_Argb, false, 6, 8},    {TVDIB_1bppMask, false, 0, 1}, {TVDIB_8bppMask, false, 0, 8},
  };
  CCodec_PngModule module;
  for (const auto& c : cases) {
    for (int32_t interlace : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.format << " palette " << c.palette << " interlace "
                                        << interlace);
      BitmapPtr bitmap = MakeBitmap(13, 7, c.format, c.palette);
      ASSERT_TRUE(bitmap);
      bool ok = false;
      const Bytes file = EncodeToMemory(module, bitmap.get(), interlace, nullptr, &ok);
      ASSERT_TRUE(ok) << module.GetLastError();
      FileInfo info;
      ASSERT_TRUE(pngtest::ReadFileInfo(file, &info));
      EXPECT_EQ(info.color_type, c.color_type);
      EXPECT_EQ(info.bit_depth, c.bit_depth);
      EXPECT_EQ(info.interlaced, interlace != 0);
      // Every file carries a background: palette entry 0, white, or gray 1 for a 1-bit gray image.
      ASSERT_TRUE(info.has_background);
      if (c.color_type == 3) {
        EXPECT_EQ(info.raw_background.index, 0);
      } else if (c.color_type == 0) {
        // For gray, the background is the top level of the sample depth: 1 at 1 bit, 255 at 8
        // bits.
        EXPECT_EQ(info.raw_background.gray, c.bit_depth == 1 ? 1 : 255);
      } else {
        EXPECT_EQ(info.raw_background.red, 255);
        EXPECT_EQ(info.raw_background.green, 255);
        EXPECT_EQ(info.raw_background.blue, 255);
      }
      if (c.palette) {
        // The written palette has exactly the bitmap's entry count with alpha dropped. Red is
        // taken from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7.
        ASSERT_EQ(info.palette.size(), static_cast<size_t>(bitmap->GetPaletteSize()));
        for (size_t i = 0; i < info.palette.size(); ++i) {
          const uint32_t argb = bitmap->GetPalette()[i];
          EXPECT_EQ(info.palette[i].red, static_cast<uint8_t>(argb >> 16));
          EXPECT_EQ(info.palette[i].green, static_cast<uint8_t>(argb >> 8));
          EXPECT_EQ(info.palette[i].blue, static_cast<uint8_t>(argb));
        }
      } else {
        EXPECT_TRUE(info.palette.empty());
      }
      // With a null attribute, no pHYs and no text chunk is written.
      EXPECT_FALSE(info.has_phys);
      EXPECT_TRUE(info.texts.empty());
      const std::vector<Bytes> rows = RawRows(module, file);
      ASSERT_EQ(rows.size(), 7u);
      for (int32_t y = 0; y < 7; ++y) {
        Bytes row = rows[static_cast<size_t>(y)];
        // The decoder's last byte is masked the same way as in ExpectedRow, so only the 13 pixel
        // bits are compared.
        if (c.bit_depth == 1 && 13 % 8) row.back() &= static_cast<uint8_t>(0xFF00 >> (13 % 8));
        EXPECT_EQ(row, ExpectedRow(*bitmap, y)) << y;
      }
    }
  }
}

// The resolution numbers are written unchanged in both cases. Unit 3 becomes a metre-based pHYs
// and unit 1 an unknown unit. The decoder gives the DPI and unit back only for unit 3 and reports
// 0 otherwise.
TEST(PngEncode, AttributeChunks) {
  BitmapPtr bitmap = MakeBitmap(3, 2, TVDIB_Rgb, false);
  ASSERT_TRUE(bitmap);
  CCodec_PngModule module;
  const struct {
    uint16_t unit;
    const char* time;
    const char* author;
    int written_unit;
  } cases[] = {
      {3, "2024:01:02 03:04:05", "Ann Example", PNG_RESOLUTION_METER},
      {1, "", "", PNG_RESOLUTION_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    CTV_ImageAttribute attribute;
    attribute.m_nXDPI = 3780;
    attribute.m_nYDPI = 1890;
    attribute.m_wDPIUnit = c.unit;
    // m_strTime is a fixed char array that takes a C string copy, while m_strAuthor is assigned as
    // a string object.
    std::strcpy(attribute.m_strTime, c.time);
    attribute.m_strAuthor = c.author;
    bool ok = false;
    const Bytes file = EncodeToMemory(module, bitmap.get(), 0, &attribute, &ok);
    ASSERT_TRUE(ok);
    FileInfo info;
    ASSERT_TRUE(pngtest::ReadFileInfo(file, &info));
    ASSERT_TRUE(info.has_phys);
    EXPECT_EQ(info.res_x, 3780u);
    EXPECT_EQ(info.res_y, 1890u);
    EXPECT_EQ(info.res_unit, c.written_unit);
    // Both text chunks are written, also when empty.
    const std::vector<std::pair<std::string, std::string>> texts = {{"Time", c.time}, {"Author", c.author}};
    // The order matters: Time comes before Author.
    EXPECT_EQ(info.texts, texts);
    // And they come back through the decoder's attribute.
    CTV_ImageAttribute back;
    ICodec_PngDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), &back);
    ASSERT_NE(decoder, nullptr);
    delete decoder;
    EXPECT_EQ(back.m_nXDPI, c.unit == 3 ? 3780 : 0);
    EXPECT_EQ(back.m_wDPIUnit, c.unit == 3 ? 3 : 0);
    EXPECT_STREQ(back.m_strTime, c.time);
    EXPECT_STREQ(back.m_strAuthor.GetCStr(), c.author);
  }
}

// The time field is filled to its end without a terminator. The written text is expected to stop
// at 20 characters rather than run past the field.
TEST(PngEncode, TimeTextWithoutItsEndIsReadToTheField) {
  BitmapPtr bitmap = MakeBitmap(2, 2, TVDIB_8bppRgb, false);
  ASSERT_TRUE(bitmap);
  CTV_ImageAttribute attribute;
  std::memset(attribute.m_strTime, '9', sizeof(attribute.m_strTime));
  CCodec_PngModule module;
  bool ok = false;
  const Bytes file = EncodeToMemory(module, bitmap.get(), 0, &attribute, &ok);
  ASSERT_TRUE(ok);
  FileInfo info;
  ASSERT_TRUE(pngtest::ReadFileInfo(file, &info));
  ASSERT_FALSE(info.texts.empty());
  EXPECT_EQ(info.texts[0].second, std::string(20, '9'));
}

// After ReadHeader, colour type 6 is reported as 2. Each pixel is then blended on the white
// background the encoder wrote, with bytes in blue, green, red order because of SetBgr.
TEST(PngEncode, ArgbReadThroughReadHeaderIsCompositedOnWhite) {
  BitmapPtr bitmap(new CTV_DIBitmap);
  ASSERT_TRUE(bitmap->Create(4, 1, TVDIB_Argb));
  // Opaque red, transparent, half-transparent black, opaque blue.
  const uint32_t pixels[4] = {0xFFFF0000u, 0x00123456u, 0x80000000u, 0xFF0000FFu};
  // The words are in 0xAARRGGBB form and are copied as words into the bitmap's buffer.
  std::memcpy(bitmap->GetBuffer(), pixels, sizeof(pixels));
  CCodec_PngModule module;
  bool ok = false;
  const Bytes file = EncodeToMemory(module, bitmap.get(), 0, nullptr, &ok);
  ASSERT_TRUE(ok);
  ICodec_PngDecoder* decoder = module.CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), nullptr);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetColorType(), 6);
  decoder->SetBgr();
  decoder->SetScreenGamma(2.2);
  ASSERT_TRUE(decoder->ReadHeader());
  EXPECT_EQ(decoder->GetColorType(), 2);
  ASSERT_EQ(decoder->GetRowBytes(), 12);
  uint8_t row[12];
  ASSERT_TRUE(decoder->ReadScanline(0, 0, row));
  delete decoder;
  const uint8_t opaque_and_clear[] = {0, 0, 255, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(row, opaque_and_clear, 6));
  // The blend of half-transparent black on white depends on the gamma handling. Only a mid-range
  // value with equal channels is checked, not an exact number.
  EXPECT_GT(row[6], 100);
  EXPECT_LT(row[6], 255);
  EXPECT_EQ(row[6], row[7]);
  EXPECT_EQ(row[6], row[8]);
  EXPECT_EQ(row[9], 255);
  EXPECT_EQ(row[10], 0);
  EXPECT_EQ(row[11], 0);
}

// Each listed format is refused with the same message and no output bytes. A bitmap never created,
// and a null source with a null stream, also fail.
TEST(PngEncode, UnsupportedFormatsFail) {
  CCodec_PngModule module;
  for (TVDIB_Format format :
       {TVDIB_8bppRgba, TVDIB_Rgba, TVDIB_1bppCmyk, TVDIB_8bppCmyk, TVDIB_Cmyk, TVDIB_8bppCmyka, TVDIB_Cmyka}) {
    SCOPED_TRACE(format);
    BitmapPtr bitmap = MakeBitmap(3, 3, format, false);
    ASSERT_TRUE(bitmap);
    bool ok = true;
    const Bytes file = EncodeToMemory(module, bitmap.get(), 0, nullptr, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(module.GetLastError(), "Source DIB Format Error");
    EXPECT_TRUE(file.empty());
  }
  CTV_DIBitmap empty;
  bool ok = true;
  EncodeToMemory(module, &empty, 0, nullptr, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(module.Encode(nullptr, static_cast<ITV_FileWrite*>(nullptr), 0, 0, nullptr));
}

// A source whose rows are missing: the encode fails after the header was written.
class RowlessSource : public CTV_DIBSource {
 public:
  // Sets the size fields directly for a 24-bit layout with 3 bytes per pixel, without any pixel
  // memory behind them.
  RowlessSource(int32_t width, int32_t height) {
    m_Width = width;
    m_Height = height;
    m_bpp = 24;
    m_FormatFlags = 0;
    m_Pitch = width * 3;
  }
  uint8_t* GetScanline(int32_t) const override { return nullptr; }
  void DownSampleScanline(int32_t, uint8_t*, int32_t, int32_t, bool, int32_t, int32_t) const override {}
};

// The module writes the signature and header before it asks for rows. The bytes handed back
// therefore start with the PNG signature even though the encode fails.
TEST(PngEncode, FailedMemoryEncodeHandsOverWhatWasWritten) {
  RowlessSource source(5, 5);
  CCodec_PngModule module;
  bool ok = true;
  const Bytes partial = EncodeToMemory(module, &source, 0, nullptr, &ok);
  EXPECT_FALSE(ok);
  EXPECT_STREQ(module.GetLastError(), "Source DIB Format Error");
  ASSERT_GT(partial.size(), 8u);
  // png_sig_cmp returns 0 when the first 8 bytes are the PNG signature.
  EXPECT_EQ(png_sig_cmp(partial.data(), 0, 8), 0);
  // A height beyond the format's limits is refused.
  RowlessSource tall(1, 0x40000000);
  EncodeToMemory(module, &tall, 0, nullptr, &ok);
  EXPECT_FALSE(ok);
}

// A write stream that takes a number of bytes and refuses the rest.
class RefusingStream : public ITV_FileWrite {
 public:
  // Counts the bytes taken over all WriteBlock calls and ignores the offset. A block that would
  // pass the limit is refused whole. The releases field counts Release calls, so the test can see
  // whether the module took the stream over.
  explicit RefusingStream(size_t limit) : m_limit(limit) {}
  void Release() override { ++releases; }
  int64_t GetSize() override { return static_cast<int64_t>(written); }
  bool Flush() override { return true; }
  bool WriteBlock(const void*, int64_t, size_t size) override {
    if (written + size > m_limit) return false;
    written += size;
    return true;
  }
  size_t written = 0;
  int releases = 0;

 private:
  size_t m_limit;
};

// With take_over 1, the module calls Release exactly once, and with 0 never, whether the encode
// succeeds or fails. A 20x20 RGB image cannot fit in 40 bytes, so the second encode meets a
// refused write.
TEST(PngEncode, StreamFormAndARefusedWrite) {
  BitmapPtr bitmap = MakeBitmap(20, 20, TVDIB_Rgb, false);
  ASSERT_TRUE(bitmap);
  CCodec_PngModule module;
  for (int32_t take_over : {0, 1}) {
    RefusingStream full(1 << 20);
    EXPECT_TRUE(module.Encode(bitmap.get(), &full, 0, take_over, nullptr));
    EXPECT_GT(full.written, 50u);
    EXPECT_EQ(full.releases, take_over);
    RefusingStream refusing(40);
    EXPECT_FALSE(module.Encode(bitmap.get(), &refusing, 0, take_over, nullptr));
    EXPECT_STREQ(module.GetLastError(), "Write Error, Not Enough Buffer");
    EXPECT_EQ(refusing.releases, take_over);
  }
}

// The same bitmap is written through a narrow path and through a UTF-16 path in a fresh temporary
// folder. Interlace 1 reads back as 7 passes and 0 as 1, which shows the second call rewrote the
// file. The wide path is made by widening each byte, which holds for this ASCII path.
TEST(PngEncode, PathForms) {
  BitmapPtr bitmap = MakeBitmap(9, 4, TVDIB_Argb, false);
  ASSERT_TRUE(bitmap);
  CCodec_PngModule module;
  char folder[] = "/tmp/tv-png-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/out.png";
  const std::u16string wide_path(path.begin(), path.end());
  EXPECT_TRUE(module.Encode(bitmap.get(), path.c_str(), 1, nullptr));
  ICodec_PngDecoder* decoder = module.CreateDecoder(path.c_str(), nullptr);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetNumberOfPasses(), 7);
  delete decoder;
  EXPECT_TRUE(module.Encode(bitmap.get(), wide_path.c_str(), 0, nullptr));
  decoder = module.CreateDecoder(wide_path.c_str(), nullptr);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetNumberOfPasses(), 1);
  delete decoder;
  std::remove(path.c_str());
  rmdir(folder);
  EXPECT_FALSE(module.Encode(bitmap.get(), "/nonexistent/dir/out.png", 0, nullptr));
  EXPECT_STREQ(module.GetLastError(), "File Open Failed!");
  EXPECT_FALSE(module.Encode(bitmap.get(), u"/nonexistent/dir/out.png", 0, nullptr));
  EXPECT_STREQ(module.GetLastError(), "File Open Failed!");
}

}  // namespace
