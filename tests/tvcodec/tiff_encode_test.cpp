// The TIFF encoder: bitmaps written as directories, read back through libtiff (tags and samples) and through the
// module's own decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/test_support.h"
#include "tiff_test_util.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcrt/tv_stream.h"

namespace {

using tifftest::Bytes;

// A bitmap of the format filled with a seeded pattern (every byte of every row, palette entries included).
tifftest::Bitmap Pattern(int32_t width, int32_t height, TVDIB_Format format, bool palette, uint32_t seed) {
  // Returns null when the bitmap cannot be made, so callers assert on the result before using it;
  // the same width, height, format, palette flag and seed always give the same bytes.
  tifftest::Bitmap bitmap = tifftest::MakeBitmap(width, height, format);
  if (!bitmap) return nullptr;
  // The seed is scaled and offset before use, so seeds 1, 2, 3 start far apart and the patterns of
  // neighbouring test cases do not resemble one another.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state]() {
    // A linear congruential step that wraps modulo 2^32 through unsigned overflow; the byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat with a short
    // period.
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    // Every byte up to the pitch is filled, the row padding too, so the pixels beyond the width
    // are random; ExpectedSamples reads only the bytes that hold pixels.
    for (int32_t i = 0; i < bitmap->GetPitch(); ++i) row[i] = next();
  }
  if (palette) {
    // Entries get alpha 0xFF because a TIFF colour map holds only red, green and blue, so only
    // opaque entries can come back unchanged.
    for (int32_t i = 0; i < bitmap->GetPaletteSize(); ++i)
      bitmap->SetPaletteEntry(i, 0xFF000000u | static_cast<uint32_t>(next()) << 16 | next() << 8 | next());
  }
  return bitmap;
}

// Encodes the bitmaps into a new memory stream and returns the file; empty on failure.
Bytes Encode(ICodec_TiffModule* module, const std::vector<const CTV_DIBSource*>& sources,
             const std::vector<CTV_ImageAttribute*>& attributes = {}) {
  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  if (!stream) return {};
  // With no attributes given, the module receives a null pointer rather than the data of an empty
  // vector.
  const bool ok = module->EncodeFrames(stream, sources.data(), static_cast<int32_t>(sources.size()),
                                       attributes.empty() ? nullptr : attributes.data());
  Bytes file;
  // An empty result stands for failure, whether EncodeFrames returned false or wrote nothing.
  if (ok && stream->GetSize() > 0) file.assign(stream->GetBuffer(), stream->GetBuffer() + stream->GetSize());
  stream->Release();
  return file;
}

// What libtiff reads of one directory.
struct Tags {
  // TIFFGetField leaves its output untouched when the directory lacks the tag, so these zero
  // starts mean that the tag is absent.
  uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, orientation = 0, compression = 0, predictor = 0;
  uint16_t inkset = 0;
  std::vector<uint16_t> extra;
  bool has_map = false;
  std::vector<uint16_t> map;  // red, green, blue
  // 0xFFFFFFFF marks a missing SubfileType tag, because 0 is a real value that single-frame files
  // are expected to carry.
  uint32_t subfile = 0xFFFFFFFF;
  bool has_page = false;
  uint16_t page = 0, pages = 0;
  uint16_t unit = 0;
  float xres = 0, yres = 0;
  std::string software, datetime;
  uint32_t rows_per_strip = 0;
  Bytes samples_data;  // the decoded samples, rows back to back
};

// Returns false only when the file cannot be opened or has no directory `frame`; a row that fails
// to decode stops the reading and leaves samples_data short, so the later comparison fails rather
// than this call.
bool ReadTags(const Bytes& file, int32_t frame, Tags* tags) {
  tifftest::MemoryTiff memory(file);
  TIFF* tiff = memory.Open("r");
  if (!tiff) return false;
  // Directories count from 0, as the frame numbers passed in do.
  if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(frame))) {
    TIFFClose(tiff);
    return false;
  }
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &tags->samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &tags->bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags->photometric);
  TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &tags->planar);
  TIFFGetField(tiff, TIFFTAG_ORIENTATION, &tags->orientation);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &tags->compression);
  TIFFGetField(tiff, TIFFTAG_PREDICTOR, &tags->predictor);
  TIFFGetField(tiff, TIFFTAG_INKSET, &tags->inkset);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &tags->rows_per_strip);
  uint16_t count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &extra)) tags->extra.assign(extra, extra + count);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    tags->has_map = true;
    // Each colour-map channel holds 2^bits entries, 2 for a 1-bit file and 256 for an 8-bit one;
    // this needs tags->bits, which is read above, so the order of these reads matters.
    const size_t n = size_t{1} << tags->bits;
    tags->map.insert(tags->map.end(), red, red + n);
    tags->map.insert(tags->map.end(), green, green + n);
    tags->map.insert(tags->map.end(), blue, blue + n);
  }
  TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &tags->subfile);
  // The return value is kept apart from the numbers because page numbers themselves could be zero.
  tags->has_page = TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &tags->page, &tags->pages) != 0;
  TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &tags->unit);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &tags->xres);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &tags->yres);
  const char* text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &text)) tags->software = text;
  if (TIFFGetField(tiff, TIFFTAG_DATETIME, &text)) tags->datetime = text;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // TIFFScanlineSize gives the packed bytes of a row: a 37-pixel 1-bit row takes 5 bytes and an
  // 8-bit RGB one 111. Only sample plane 0 is read, which fits the contiguous files the encoder is
  // expected to write.
  Bytes line(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) break;
    tags->samples_data.insert(tags->samples_data.end(), line.begin(), line.end());
  }
  TIFFClose(tiff);
  return true;
}

// The samples libtiff should read back for a bitmap: rows of red-first pixels without padding.
Bytes ExpectedSamples(const CTV_DIBitmap* bitmap, uint16_t samples) {
  Bytes out;
  const int32_t width = bitmap->GetWidth();
  const int32_t bpp = bitmap->GetBPP();
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
    const uint8_t* row = bitmap->GetScanline(y);
    if (bpp <= 8) {
      // Bitmaps of 8 bits or fewer are copied as stored, without the row padding: (37 * 1 + 7) / 8
      // = 5 bytes for a 1-bit row of 37 pixels.
      out.insert(out.end(), row, row + (width * bpp + 7) / 8);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      // bpp / 8 gives 3 bytes a pixel for 24-bit bitmaps and 4 for 32-bit ones.
      const uint8_t* p = row + x * (bpp / 8);
      if (bitmap->IsCmykImage()) {
        // CMYK inks are written in the order they are stored, with no swap.
        out.insert(out.end(), p, p + 4);
      } else {
        // Bitmaps keep blue first, while TIFF stores red first, hence the reversed order.
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (samples == 4) out.push_back(p[3]);
      }
    }
  }
  return out;
}

struct RoundTrip {
  TVDIB_Format format;
  bool palette;
  uint16_t samples;
  uint16_t photometric;
  uint16_t compression;
  // Differs from `format` where the module has no scanline path for the layout: 8-bit gray and
  // CMYK come back as ARGB.
  TVDIB_Format decode_as;  // the bitmap the module decodes the file into
};

const RoundTrip kRoundTrips[] = {
    {TVDIB_1bppRgb, false, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, TVDIB_1bppRgb},
    {TVDIB_1bppRgb, true, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, TVDIB_1bppRgb},
    {TVDIB_8bppRgb, true, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, TVDIB_8bppRgb},
    {TVDIB_8bppRgb, false, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, TVDIB_Argb},
    {TVDIB_Rgb, false, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, TVDIB_Rgb},
    {TVDIB_Rgb32, false, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, TVDIB_Rgb32},
    {TVDIB_Argb, false, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, TVDIB_Argb},
    {TVDIB_Cmyk, false, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, TVDIB_Argb},
};

TEST(TiffEncode, RoundTripsKeepThePixels) {
  CCodec_TiffModule module;
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format << (c.palette ? " with palette" : ""));
    // The format value serves as the seed, so each case gets its own pattern.
    tifftest::Bitmap source = Pattern(37, 9, c.format, c.palette, static_cast<uint32_t>(c.format));
    ASSERT_TRUE(source);
    const Bytes file = Encode(&module, {source.get()});
    ASSERT_FALSE(file.empty()) << module.GetLastError();

    Tags tags;
    ASSERT_TRUE(ReadTags(file, 0, &tags));
    EXPECT_EQ(c.samples, tags.samples);
    // Formats whose low byte is 1, the one-bit ones here, are expected to be written with 1 bit a
    // sample; all the others with 8.
    EXPECT_EQ((c.format & 0xFF) == 1 ? 1 : 8, tags.bits);
    EXPECT_EQ(c.photometric, tags.photometric);
    EXPECT_EQ(PLANARCONFIG_CONTIG, tags.planar);
    EXPECT_EQ(ORIENTATION_TOPLEFT, tags.orientation);
    EXPECT_EQ(c.compression, tags.compression);
    // LZW files are expected to carry the horizontal predictor; PackBits files carry none, read as
    // 0.
    EXPECT_EQ(c.compression == COMPRESSION_LZW ? PREDICTOR_HORIZONTAL : 0, tags.predictor);
    // Only ARGB is expected to write an extra sample, as unassociated alpha; TVDIB_Rgb32 writes
    // three samples and no ExtraSamples tag.
    EXPECT_EQ(c.format == TVDIB_Argb ? std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA} : std::vector<uint16_t>{},
              tags.extra);
    EXPECT_EQ(c.photometric == PHOTOMETRIC_SEPARATED ? INKSET_CMYK : 0, tags.inkset);
    // A lone frame is expected to be SubfileType 0 with no PageNumber, unlike the pages of a
    // multi-frame file.
    EXPECT_EQ(0u, tags.subfile);
    EXPECT_FALSE(tags.has_page);
    EXPECT_GT(tags.rows_per_strip, 0u);
    EXPECT_EQ(ExpectedSamples(source.get(), c.samples), tags.samples_data);
    // ASSERT rather than EXPECT, so the loop below never indexes a map that is not there.
    ASSERT_EQ(c.palette, tags.has_map);
    if (c.palette) {
      const size_t n = tags.map.size() / 3;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t argb = source->GetPaletteEntry(static_cast<int32_t>(i));
        // An 8-bit channel goes into the high byte of the 16-bit map entry: 0x12 is expected as
        // 0x1200.
        EXPECT_EQ((argb >> 16 & 0xFF) << 8, tags.map[i]);
        EXPECT_EQ((argb >> 8 & 0xFF) << 8, tags.map[n + i]);
        EXPECT_EQ((argb & 0xFF) << 8, tags.map[2 * n + i]);
      }
    }

    tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, c.decode_as);
    ASSERT_TRUE(frame.decoded) << frame.error;
    Bytes expected = tifftest::ToBgra(source.get());
    // CMYK decoded into ARGB goes through Codec_CmykToRgbTable, so the expected pixels are made
    // from the raw inks through the same table, each with alpha 255.
    if (c.format == TVDIB_Cmyk) {
      Bytes inks;
      for (int32_t y = 0; y < source->GetHeight(); ++y)
        inks.insert(inks.end(), source->GetScanline(y), source->GetScanline(y) + 4 * source->GetWidth());
      expected.clear();
      for (size_t i = 0; i < inks.size(); i += 4) {
        uint8_t r = 0, g = 0, b = 0;
        Codec_CmykToRgbTable(inks[i], inks[i + 1], inks[i + 2], inks[i + 3], &r, &g, &b);
        expected.insert(expected.end(), {b, g, r, 255});
      }
    }
    EXPECT_EQ(expected, tifftest::ToBgra(frame.bitmap.get()));
  }
}

TEST(TiffEncode, ThreeBitmapsMakeThreePages) {
  CCodec_TiffModule module;
  tifftest::Bitmap a = Pattern(5, 4, TVDIB_Rgb, false, 1);
  tifftest::Bitmap b = Pattern(7, 3, TVDIB_8bppRgb, true, 2);
  tifftest::Bitmap c = Pattern(9, 2, TVDIB_1bppRgb, false, 3);
  const Bytes file = Encode(&module, {a.get(), b.get(), c.get()});
  ASSERT_FALSE(file.empty()) << module.GetLastError();
  for (int32_t page = 0; page < 3; ++page) {
    Tags tags;
    ASSERT_TRUE(ReadTags(file, page, &tags)) << page;
    // In a file of several frames every directory is expected to be a page, numbered from 1 with
    // the total of 3.
    EXPECT_EQ(static_cast<uint32_t>(FILETYPE_PAGE), tags.subfile);
    ASSERT_TRUE(tags.has_page);
    EXPECT_EQ(page + 1, tags.page);
    EXPECT_EQ(3, tags.pages);
  }
  tifftest::Decoder decoder(&module, file);
  ASSERT_TRUE(decoder.ok());
  int32_t frames = 0;
  module.GetFrames(decoder.context(), frames);
  EXPECT_EQ(3, frames);
  const CTV_DIBitmap* sources[] = {a.get(), b.get(), c.get()};
  const TVDIB_Format formats[] = {TVDIB_Rgb, TVDIB_8bppRgb, TVDIB_1bppRgb};
  for (int32_t page = 0; page < 3; ++page) {
    // Each page is decoded into its source's own format, so the comparison covers the palette and
    // one-bit paths as well as RGB.
    tifftest::Frame frame = tifftest::DecodeFrame(&module, file, page, formats[page]);
    ASSERT_TRUE(frame.decoded) << frame.error;
    EXPECT_EQ(tifftest::ToBgra(sources[page]), tifftest::ToBgra(frame.bitmap.get())) << page;
  }
}

// Frames added one by one beyond the count announced carry no page numbers.
TEST(TiffEncode, FramesBeyondTheCountHaveNoPageNumber) {
  CCodec_TiffModule module;
  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  ASSERT_NE(nullptr, stream);
  // Two frames are announced; the third frame below goes past that count.
  CTiffContext* context = module.CreateEncoder(stream, 2);
  ASSERT_NE(nullptr, context);
  tifftest::Bitmap bitmap = Pattern(3, 3, TVDIB_Rgb, false, 9);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(module.EncodeFrame(context, bitmap.get(), nullptr)) << i;
  module.DestroyEncoder(context);
  const Bytes file(stream->GetBuffer(), stream->GetBuffer() + stream->GetSize());
  stream->Release();
  const struct {
    bool has_page;
    uint16_t page;
    uint32_t subfile;
  } expected[] = {{true, 1, FILETYPE_PAGE}, {true, 2, FILETYPE_PAGE}, {false, 0, 0xFFFFFFFF}};
  for (int32_t frame = 0; frame < 3; ++frame) {
    Tags tags;
    ASSERT_TRUE(ReadTags(file, frame, &tags));
    EXPECT_EQ(expected[frame].has_page, tags.has_page) << frame;
    EXPECT_EQ(expected[frame].page, tags.page) << frame;
    EXPECT_EQ(expected[frame].subfile, tags.subfile) << frame;
  }
}

TEST(TiffEncode, ResolutionAuthorAndTime) {
  CCodec_TiffModule module;
  tifftest::Bitmap bitmap = Pattern(2, 2, TVDIB_Rgb, false, 4);
  struct Case {
    int32_t x, y;
    uint16_t unit;
    bool exif;  // the store holds a unit and resolutions
    uint16_t tiff_unit;
    float tiff_x, tiff_y;
  } cases[] = {
      {-1, -1, TV_RESUNIT_INCH, false, RESUNIT_INCH, 72, 72},
      {-1, 300, TV_RESUNIT_INCH, false, RESUNIT_INCH, 72, 72},
      {300, 200, TV_RESUNIT_INCH, false, RESUNIT_INCH, 300, 200},
      {40, 50, TV_RESUNIT_CENTIMETER, false, RESUNIT_CENTIMETER, 40, 50},
      {4000, 5000, TV_RESUNIT_METER, false, RESUNIT_CENTIMETER, 40, 50},
      {10, 20, TV_RESUNIT_NONE, false, RESUNIT_NONE, 10, 20},
      {-1, -1, TV_RESUNIT_INCH, true, RESUNIT_CENTIMETER, 118, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " unit " << c.unit << (c.exif ? " exif" : ""));
    CTV_ExifInfo exif;
    if (c.exif) {
      // These buffers are handed to the store and not freed here.
      uint16_t* unit = static_cast<uint16_t*>(TV_Alloc(sizeof(uint16_t), 1, 0));
      float* x = static_cast<float*>(TV_Alloc(sizeof(float), 1, 0));
      float* y = static_cast<float*>(TV_Alloc(sizeof(float), 1, 0));
      ASSERT_TRUE(unit && x && y);
      *unit = TV_RESUNIT_CENTIMETER;
      *x = 118;
      *y = 59;
      exif.SetTiffTag(TIFFTAG_RESOLUTIONUNIT, unit);
      exif.SetTiffTag(TIFFTAG_XRESOLUTION, x);
      exif.SetTiffTag(TIFFTAG_YRESOLUTION, y);
    }
    CTV_ImageAttribute attribute;
    attribute.m_nXDPI = c.x;
    attribute.m_nYDPI = c.y;
    attribute.m_wDPIUnit = c.unit;
    attribute.m_pExifInfo = &exif;
    attribute.m_strAuthor = "someone";
    std::memcpy(attribute.m_strTime, "2024:02:29 13:45:01", TV_IMAGE_TIME_SIZE);
    std::vector<CTV_ImageAttribute*> attributes = {&attribute};
    const Bytes file = Encode(&module, {bitmap.get()}, attributes);
    ASSERT_FALSE(file.empty()) << module.GetLastError();
    Tags tags;
    ASSERT_TRUE(ReadTags(file, 0, &tags));
    EXPECT_EQ(c.tiff_unit, tags.unit);
    EXPECT_FLOAT_EQ(c.tiff_x, tags.xres);
    EXPECT_FLOAT_EQ(c.tiff_y, tags.yres);
    EXPECT_EQ("someone", tags.software);
    EXPECT_EQ("2024:02:29 13:45:01", tags.datetime);

    // Reading the frame back gives the attribute's unit and resolution.
    CTV_ImageAttribute read;
    ASSERT_TRUE(tifftest::DecodeFrame(&module, file, 0, TVDIB_Rgb, &read).decoded);
    // The test expects each TV unit to be one below the TIFF value: RESUNIT_CENTIMETER, which is
    // 3, reads back as 2.
    EXPECT_EQ(c.tiff_unit - 1, read.m_wDPIUnit);
    // The float resolution is expected back truncated toward zero, so 118.0 gives 118.
    EXPECT_EQ(static_cast<int32_t>(c.tiff_x), read.m_nXDPI);
    EXPECT_EQ(static_cast<int32_t>(c.tiff_y), read.m_nYDPI);
  }

  // Without an attribute the file has no resolution of ours, no author and no time.
  const Bytes file = Encode(&module, {bitmap.get()});
  Tags tags;
  ASSERT_TRUE(ReadTags(file, 0, &tags));
  // With no attribute the strings in Tags stay empty, because neither tag is written.
  EXPECT_EQ("", tags.software);
  EXPECT_EQ("", tags.datetime);
}

TEST(TiffEncode, FormatsWithoutColoursAreRefused) {
  CCodec_TiffModule module;
  // Masks and CMYK formats other than 32-bit are expected to be refused, each with an error
  // message set.
  for (TVDIB_Format format : {TVDIB_1bppMask, TVDIB_8bppMask, TVDIB_1bppCmyk, TVDIB_8bppCmyk, TVDIB_8bppCmyka}) {
    tifftest::Bitmap bitmap = Pattern(4, 4, format, false, 5);
    ASSERT_TRUE(bitmap) << format;
    EXPECT_TRUE(Encode(&module, {bitmap.get()}).empty()) << format;
    EXPECT_STRNE("", module.GetLastError());
  }
  EXPECT_TRUE(Encode(&module, {}).empty());
  // A null stream gives no encoder.
  EXPECT_EQ(nullptr, module.CreateEncoder(nullptr, 1));
}

// A frame that cannot be written ends the file: EncodeFrame destroys its context, EncodeFrames destroys its own
// context once whichever frame failed.
TEST(TiffEncode, FailedFramesFreeTheContextOnce) {
  CCodec_TiffModule module;
  tifftest::Bitmap good = Pattern(4, 4, TVDIB_Rgb, false, 6);
  tifftest::Bitmap mask = Pattern(4, 4, TVDIB_8bppMask, false, 7);
  // The bad frame is placed first, in the middle and last in turn, so each point of failure in
  // EncodeFrames is run.
  for (size_t bad = 0; bad < 3; ++bad) {
    std::vector<const CTV_DIBSource*> sources = {good.get(), good.get(), good.get()};
    sources[bad] = mask.get();
    EXPECT_TRUE(Encode(&module, sources).empty()) << bad;
  }

  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  ASSERT_NE(nullptr, stream);
  CTiffContext* context = module.CreateEncoder(stream, 2);
  ASSERT_NE(nullptr, context);
  ASSERT_TRUE(module.EncodeFrame(context, good.get(), nullptr));
  // No DestroyEncoder follows, because the failed EncodeFrame has already destroyed the context;
  // only the stream remains for the test to release.
  EXPECT_FALSE(module.EncodeFrame(context, mask.get(), nullptr));
  stream->Release();
}

// A real file on disk, written through a file stream and read by libtiff's own file access.
TEST(TiffEncode, FileOnDisk) {
  CCodec_TiffModule module;
  char path[] = "/tmp/tiff_encode_XXXXXX";
  // mkstemp creates a file of unique name from the template; the descriptor is closed at once
  // because only the path is needed.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ITV_FileStream* stream = TV_CreateFileStream(path, 2);
  ASSERT_NE(nullptr, stream);
  tifftest::Bitmap bitmap = Pattern(50, 20, TVDIB_Argb, false, 8);
  const CTV_DIBSource* sources[] = {bitmap.get()};
  EXPECT_TRUE(module.EncodeFrames(stream, sources, 1, nullptr)) << module.GetLastError();
  // The stream is released before libtiff opens the path, so the encoder's writing is over when
  // the file is read.
  stream->Release();
  TIFF* tiff = TIFFOpen(path, "r");
  ASSERT_NE(nullptr, tiff);
  uint32_t width = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  EXPECT_EQ(50u, width);
  TIFFClose(tiff);
  Bytes file;
  ASSERT_TRUE(tvtest::ReadFile(path, &file));
  // The file is removed once its bytes are in memory; the decode below works on those bytes.
  std::remove(path);
  tifftest::Frame frame = tifftest::DecodeFrame(&module, file, 0, TVDIB_Argb);
  ASSERT_TRUE(frame.decoded) << frame.error;
  EXPECT_EQ(tifftest::ToBgra(bitmap.get()), tifftest::ToBgra(frame.bitmap.get()));
}

}  // namespace
