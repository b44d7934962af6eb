// The TIFF module on damaged input and under memory failures, its client procedures at the edges of the stream,
// and the reads that hand out what the file holds (raw strips, tags).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/test_support.h"
#include "recording_heap.h"
#include "tiff_test_util.h"
#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_tiff_context.h"
#include "tvcrt/tv_stream.h"

namespace {

using tifftest::Bytes;

// The result of ReadFile is not checked, so a file that cannot be read goes on through the tests
// as whatever bytes ReadFile left behind.
Bytes Load(const std::string& path) {
  Bytes bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

// The outside TIFF files and the build's fixtures, by path.
std::vector<std::string> AllTiffs() {
  // Passing an error_code keeps directory_iterator from throwing, so a missing or unreadable
  // directory adds no paths. The outside material is matched on ".tiff" and the fixtures on
  // ".tif", both case-sensitive.
  std::vector<std::string> paths;
  std::error_code error;
  if (!tvtest::TestdataDir().empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(tvtest::TestdataDir() + "/tiff", error))
      if (entry.path().extension() == ".tiff") paths.push_back(entry.path().string());
  }
  if (!tifftest::FixturesDir().empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(tifftest::FixturesDir(), error))
      if (entry.path().extension() == ".tif") paths.push_back(entry.path().string());
  }
  // Sorting fixes the order of the files, and with it which draws of the shared random sequence in
  // CorruptedFiles fall on which file, so the same damage repeats from run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Every frame of the file through every way the module reads it. Failures must leave a message.
void ReadEverything(ICodec_TiffModule* module, const Bytes& file) {
  // When the decoder cannot even be made, a message is only required if a stream was created. A
  // decoder that fails on the file's contents must still say why.
  tifftest::Decoder decoder(module, file);
  if (!decoder.ok()) {
    if (decoder.has_stream()) {
      EXPECT_STRNE("", module->GetLastError());
    }
    return;
  }
  int32_t frames = 0;
  // If GetFrames fails, frames stays 0 and the loop below does nothing.
  module->GetFrames(decoder.context(), frames);
  // At most four frames are read, which keeps the run time of the damaged-file tests bounded on
  // multi-page files.
  for (int32_t frame = 0; frame < frames && frame < 4; ++frame) {
    CTV_ExifInfo exif;
    CTV_ImageAttribute attribute;
    // The attribute points at a local ExifInfo, so GetFrameInfo has somewhere to put the file's
    // EXIF fields while it fills the attribute.
    attribute.m_pExifInfo = &exif;
    int32_t width = 0, height = 0, components = 0, bpc = 0;
    if (!module->GetFrameInfo(decoder.context(), frame, width, height, components, bpc, &attribute)) {
      EXPECT_STRNE("", module->GetLastError());
      continue;
    }
    // The product is taken in 64 bits so that large damaged sizes cannot overflow. Frames over
    // 1<<20 = 1,048,576 pixels (for example 1024 x 1025) skip both the decodes and the raw read.
    if (static_cast<int64_t>(width) * height > (1 << 20)) continue;
    for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb, TVDIB_8bppRgb, TVDIB_1bppRgb}) {
      tifftest::Bitmap bitmap = tifftest::MakeBitmap(width, height, format);
      // MakeBitmap may give no bitmap for a size and format; that format is skipped and not
      // counted as a failure.
      if (!bitmap) continue;
      // Decode selects nothing: the frame of the last GetFrameInfo is decoded.
      module->GetFrameInfo(decoder.context(), frame, width, height, components, bpc, nullptr);
      if (!module->Decode(decoder.context(), bitmap.get())) {
        EXPECT_STRNE("", module->GetLastError()) << "format " << format;
      }
    }
    uint8_t* raw = nullptr;
    uint32_t size = 0;
    if (module->ReadRawData(decoder.context(), frame, raw, size)) {
      // ReadRawData hands the caller a buffer, and the caller gives it back with TV_Free.
      TV_Free(raw, 0);
    } else {
      EXPECT_STRNE("", module->GetLastError());
    }
  }
}

TEST(TiffFailure, TruncatedFiles) {
  const std::vector<std::string> paths = AllTiffs();
  TV_REQUIRE(!paths.empty(),
             "TIFF files: the outside test material (CMake setting TV_TESTDATA_DIR) or the fixtures "
             "that libtiff's tools make");
  // One module serves every truncated copy of every file, so each read runs after all the failures
  // of the reads before it.
  CCodec_TiffModule module;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Bytes file = Load(path);
    // Every length up to 300 bytes (the headers and directories), then 40 lengths spread over the rest.
    std::vector<size_t> lengths;
    // For a 1000-byte file this gives lengths 0 to 299, then 25, 50, ..., 975 (1000 * i / 40 for i
    // = 1 to 39). The full length is never included, and short files get repeated lengths.
    for (size_t n = 0; n < std::min<size_t>(300, file.size()); ++n) lengths.push_back(n);
    for (size_t i = 1; i < 40; ++i) lengths.push_back(file.size() * i / 40);
    for (size_t length : lengths) ReadEverything(&module, Bytes(file.begin(), file.begin() + length));
  }
}

TEST(TiffFailure, CorruptedFiles) {
  const std::vector<std::string> paths = AllTiffs();
  TV_REQUIRE(!paths.empty(),
             "TIFF files: the outside test material (CMake setting TV_TESTDATA_DIR) or the fixtures "
             "that libtiff's tools make");
  CCodec_TiffModule module;
  // The fixed seed and the common linear congruential constants make the damage the same on every
  // run. The shift drops the low bits, which repeat with short periods in a power-of-two
  // generator.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Bytes file = Load(path);
    for (int variant = 0; variant < 24; ++variant) {
      Bytes damaged = file;
      // A few bytes changed, mostly in the header and directories where they change the most.
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int i = 0; i < changes; ++i) {
        // A coin toss limits half of the positions to the first 400 bytes, or to the whole file if
        // it is shorter.
        const size_t span = (next() & 1) ? std::min<size_t>(damaged.size(), 400) : damaged.size();
        damaged[next() % span] = static_cast<uint8_t>(next());
      }
      ReadEverything(&module, damaged);
    }
  }
}

// Each allocation of ours fails in turn: the module fails cleanly and gives back all it took.
TEST(TiffFailure, AllocationFailures) {
  // The 256 sample bytes are i * 37 kept to 8 bits. Because 37 is odd, every byte value appears
  // exactly once. Each 64-byte row is 16 pixels of 4 inks.
  const Bytes inks = [] {
    Bytes b;
    for (int i = 0; i < 64 * 4; ++i) b.push_back(static_cast<uint8_t>(i * 37));
    return b;
  }();
  // The file is a 16 x 4 CMYK image at 8 bits per sample, with resolution and Make tags so that
  // reading the frame info has values to fill in.
  const Bytes cmyk = tifftest::WriteTiff([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_MAKE, "maker");
    for (uint32_t y = 0; y < 4; ++y) {
      Bytes row(inks.begin() + y * 64, inks.begin() + (y + 1) * 64);
      // A failed scanline makes the writer lambda return false.
      if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return false;
    }
    return true;
  });
  const Bytes palette = tifftest::WriteTiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // The colour map is three tables of 256 entries (red, green, blue) in one vector of 768. Each
    // row below uses palette index 3.
    std::vector<uint16_t> map(768, 0x8000);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    Bytes row(8, 3);
    return TIFFWriteScanline(tiff, row.data(), 0, 0) >= 0 && TIFFWriteScanline(tiff, row.data(), 1, 0) >= 0;
  });
  ASSERT_FALSE(cmyk.empty());
  ASSERT_FALSE(palette.empty());

  // How many requests a clean run makes, then each one failing.
  auto run = [&](int fail) {
    tvtest::RecordingHeap heap;
    if (fail >= 0) heap.FailOnly(fail);
    {
      CCodec_TiffModule module;
      ReadEverything(&module, cmyk);
      ReadEverything(&module, palette);
      // The source is a 6 x 3 palette bitmap with entry 1 set, so the encoder has a palette to
      // write.
      tifftest::Bitmap source = tifftest::MakeBitmap(6, 3, TVDIB_8bppRgb);
      if (source) {
        source->SetPaletteEntry(1, 0xFF102030);
        CTV_ImageAttribute attribute;
        attribute.m_nXDPI = -1;
        attribute.m_nYDPI = -1;
        ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
        if (stream) {
          // Two frames are encoded from one source, and the second has a null attribute, so the
          // encoder must handle a frame without one.
          const CTV_DIBSource* sources[] = {source.get(), source.get()};
          CTV_ImageAttribute* attributes[] = {&attribute, nullptr};
          if (!module.EncodeFrames(stream, sources, 2, attributes)) {
            EXPECT_STRNE("", module.GetLastError());
          }
          stream->Release();
        }
      }
    }
    // After every run, whether it failed or not, each allocation must have been given back.
    EXPECT_EQ(0, heap.live()) << "failing request " << fail;
    return static_cast<int>(heap.allocations().size());
  };
  // The clean run counts the requests, and then each index from 0 to requests - 1 is failed once.
  // More than 10 shows that the heap really sees the module's allocations.
  const int requests = run(-1);
  EXPECT_GT(requests, 10);
  for (int fail = 0; fail < requests; ++fail) run(fail);
}

// A stream of 100 bytes and the client procedures over it.
class ClientProcedures : public testing::Test {
 protected:
  void SetUp() override {
    // Each byte equals its index, so any byte that is read shows the position it came from.
    for (int i = 0; i < 100; ++i) bytes_[i] = static_cast<uint8_t>(i);
    stream_ = TV_CreateMemoryStream(bytes_, sizeof(bytes_), false);
    ASSERT_NE(nullptr, stream_);
    // A writer's context: it reads through the stream's read side and writes through its write side.
    context_ = new CTiffContext(nullptr, stream_, nullptr, error_);
    ASSERT_NE(nullptr, context_);
  }
  void TearDown() override {
    // The context is deleted before the stream is released because the context reads and writes
    // through that stream.
    delete context_;
    stream_->Release();
  }
  // The client procedures take the context pointer itself as their handle.
  thandle_t handle() { return static_cast<thandle_t>(static_cast<void*>(context_)); }

  uint8_t bytes_[100];
  // The error buffer starts zeroed, so it holds an empty message until something writes one.
  char error_[CODEC_LAST_ERROR_SIZE] = {};
  ITV_MemoryStream* stream_ = nullptr;
  CTiffContext* context_ = nullptr;
};

TEST_F(ClientProcedures, ShortReadReportsItsCount) {
  uint8_t buffer[32] = {};
  // Reading 32 bytes at position 90 returns 10, the count actually read, not an error. A further
  // read at the end returns 0.
  EXPECT_EQ(90u, CTiffContext::SeekProc(handle(), 90, SEEK_SET));
  EXPECT_EQ(10, CTiffContext::ReadProc(handle(), buffer, sizeof(buffer)));
  EXPECT_EQ(90, buffer[0]);
  EXPECT_EQ(99, buffer[9]);
  EXPECT_EQ(0, CTiffContext::ReadProc(handle(), buffer, sizeof(buffer)));
  EXPECT_EQ(0u, CTiffContext::SeekProc(handle(), 0, SEEK_SET));
  EXPECT_EQ(32, CTiffContext::ReadProc(handle(), buffer, sizeof(buffer)));
  EXPECT_EQ(31, buffer[31]);
  EXPECT_EQ(100u, CTiffContext::SizeProc(handle()));
}

TEST_F(ClientProcedures, SeekFromTheEndAddsTheOffset) {
  // toff_t is unsigned, so the negative offsets are passed wrapped and taken back as signed: 100 -
  // 10 = 90. Seeking 10 past the end is allowed and gives 110, and then 110 - 5 from the current
  // position gives 105.
  EXPECT_EQ(100u, CTiffContext::SeekProc(handle(), 0, SEEK_END));
  EXPECT_EQ(90u, CTiffContext::SeekProc(handle(), static_cast<toff_t>(-10), SEEK_END));
  EXPECT_EQ(110u, CTiffContext::SeekProc(handle(), 10, SEEK_END));
  EXPECT_EQ(105u, CTiffContext::SeekProc(handle(), static_cast<toff_t>(-5), SEEK_CUR));
  // Before the start, and unknown origins, fail and keep the position.
  EXPECT_EQ(static_cast<toff_t>(-1), CTiffContext::SeekProc(handle(), static_cast<toff_t>(-200), SEEK_END));
  EXPECT_EQ(static_cast<toff_t>(-1), CTiffContext::SeekProc(handle(), 0, 7));
  EXPECT_EQ(105u, CTiffContext::SeekProc(handle(), 0, SEEK_CUR));
}

TEST_F(ClientProcedures, OffsetsBeyondFourGigabytes) {
  // far is 4294967297. The procedures keep full 64-bit positions past the stream's end, so adding
  // 2 gives 4294967299.
  const toff_t far = (toff_t{1} << 32) + 1;
  EXPECT_EQ(far, CTiffContext::SeekProc(handle(), far, SEEK_SET));
  EXPECT_EQ(far + 2, CTiffContext::SeekProc(handle(), 2, SEEK_CUR));
  uint8_t buffer[4];
  EXPECT_EQ(0, CTiffContext::ReadProc(handle(), buffer, sizeof(buffer)));
  // A stream that cannot write there refuses the write instead of writing at the offset's low 32 bits.
  EXPECT_EQ(0, CTiffContext::WriteProc(handle(), buffer, sizeof(buffer)));
  // The low 32 bits of 2^32 + 3 are 3, so a truncated offset would have overwritten this byte.
  EXPECT_EQ(3, bytes_[3]);
  EXPECT_EQ(100, stream_->GetSize());
}

// Files whose strips lie beyond their end: the strip data cannot be read, and raw data is refused before anything
// of the claimed size is allocated.
TEST(TiffFailure, ByteCountsBeyondTheFile) {
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    // This writes a 4 x 4 grey image in one LZW strip, so the directory holds a single byte count.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4u);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    Bytes row(4, 9);
    for (uint32_t y = 0; y < 4; ++y)
      if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return false;
    return true;
  });
  ASSERT_GT(file.size(), 8u);
  // The directory is parsed by copying raw bytes, which matches the file's little-endian order on
  // a little-endian host.
  ASSERT_EQ('I', file[0]);
  // The StripByteCounts entry of the first directory, its one value held in the entry.
  Bytes damaged = file;
  uint32_t ifd = 0;
  // Bytes 4 to 7 hold the offset of the first directory. The directory starts with a 2-byte entry
  // count, and each entry is 12 bytes: tag, type, count, then the value.
  std::memcpy(&ifd, &damaged[4], 4);
  uint16_t entries = 0;
  std::memcpy(&entries, &damaged[ifd], 2);
  bool patched = false;
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t* entry = &damaged[ifd + 2 + 12 * i];
    uint16_t tag = 0;
    std::memcpy(&tag, entry, 2);
    if (tag != TIFFTAG_STRIPBYTECOUNTS) continue;
    // The patch makes the type LONG and sets the value to 0x7FFFFFF0 (2147483632). With a count of
    // 1 the value sits in the entry itself, at offset 8. Every matching entry is patched.
    const uint32_t huge = 0x7FFFFFF0;
    const uint16_t type = TIFF_LONG;
    std::memcpy(entry + 2, &type, 2);
    std::memcpy(entry + 8, &huge, 4);
    patched = true;
  }
  ASSERT_TRUE(patched);

  CCodec_TiffModule module;
  // The heap starts recording only after the file has been written, so only decoding is measured.
  // The largest request must stay under 1 MiB, far below the claimed byte count.
  tvtest::RecordingHeap heap;
  tifftest::Decoder decoder(&module, damaged);
  ASSERT_TRUE(decoder.ok());
  uint8_t* raw = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(module.ReadRawData(decoder.context(), 0, raw, size));
  EXPECT_EQ(nullptr, raw);
  EXPECT_STRNE("", module.GetLastError());
  EXPECT_LT(heap.largest(), 1u << 20);
  ReadEverything(&module, damaged);
}

TEST(TiffFailure, RawDataIsTheCodedStrips) {
  TV_REQUIRE_TESTDATA();
  CCodec_TiffModule module;
  for (const char* name : {"video-001-strip-64.tiff", "video-001-tile-64x64.tiff", "bw-gopher_ccittGroup4.tiff"}) {
    SCOPED_TRACE(name);
    // The three files are a striped image, a tiled image and a CCITT Group 4 image, so raw data is
    // checked for strips, tiles and a bilevel coding.
    const Bytes file = Load(tvtest::TestdataDir() + "/tiff/" + name);
    Bytes expected;
    {
      tifftest::MemoryTiff memory(file);
      TIFF* tiff = memory.Open("r");
      ASSERT_NE(nullptr, tiff);
      const bool tiled = TIFFIsTiled(tiff);
      // libtiff gives the expected bytes: every strip or tile, read raw and joined in order.
      const uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
      for (uint32_t i = 0; i < pieces; ++i) {
        Bytes piece(static_cast<size_t>(TIFFGetStrileByteCount(tiff, i)));
        if (tiled)
          TIFFReadRawTile(tiff, i, piece.data(), static_cast<tmsize_t>(piece.size()));
        else
          TIFFReadRawStrip(tiff, i, piece.data(), static_cast<tmsize_t>(piece.size()));
        expected.insert(expected.end(), piece.begin(), piece.end());
      }
      TIFFClose(tiff);
    }
    tifftest::Decoder decoder(&module, file);
    ASSERT_TRUE(decoder.ok());
    uint8_t* raw = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(module.ReadRawData(decoder.context(), 0, raw, size)) << module.GetLastError();
    EXPECT_EQ(expected, Bytes(raw, raw + size));
    TV_Free(raw, 0);
    // Room asked for behind the data comes as zeros.
    size = 16;
    ASSERT_TRUE(module.ReadRawData(decoder.context(), 0, raw, size));
    ASSERT_EQ(expected.size() + 16, size);
    EXPECT_EQ(expected, Bytes(raw, raw + expected.size()));
    EXPECT_EQ(Bytes(16, 0), Bytes(raw + expected.size(), raw + size));
    TV_Free(raw, 0);
    // These files have only one frame, so frame 1 is refused.
    EXPECT_FALSE(module.ReadRawData(decoder.context(), 1, raw, size));
  }
}

TEST(TiffFailure, TagsOfOneValueOnly) {
  const Bytes file = tifftest::WriteTiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "writer");
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 96.0);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 1, 2);
    Bytes row(12, 1);
    return TIFFWriteScanline(tiff, row.data(), 0, 0) >= 0;
  });
  CCodec_TiffModule module;
  tifftest::Decoder decoder(&module, file);
  ASSERT_TRUE(decoder.ok());
  uint32_t width = 0;
  // Each tag is written in its own type: uint32 for the width, uint16 for the bits, float for the
  // resolution, and a char pointer for the string.
  EXPECT_EQ(1, module.GetTag(decoder.context(), 0, TIFFTAG_IMAGEWIDTH, &width));
  EXPECT_EQ(3u, width);
  uint16_t bits = 0;
  EXPECT_EQ(1, module.GetTag(decoder.context(), 0, TIFFTAG_BITSPERSAMPLE, &bits));
  EXPECT_EQ(8, bits);
  float resolution = 0;
  EXPECT_EQ(1, module.GetTag(decoder.context(), 0, TIFFTAG_XRESOLUTION, &resolution));
  EXPECT_FLOAT_EQ(96.0f, resolution);
  const char* software = nullptr;
  EXPECT_EQ(1, module.GetTag(decoder.context(), 0, TIFFTAG_SOFTWARE, &software));
  ASSERT_NE(nullptr, software);
  EXPECT_STREQ("writer", software);
  // A tag that the frame lacks still reports the frame as selected and leaves the value alone.
  uint16_t unit = 77;
  EXPECT_EQ(1, module.GetTag(decoder.context(), 0, TIFFTAG_RESOLUTIONUNIT, &unit));

  // Tags of a count and an array, or of several values, are refused without writing anything.
  uint8_t canary[64];
  // Any byte the refused reads write would change the 0xAB fill.
  std::memset(canary, 0xAB, sizeof(canary));
  const uint16_t refused[] = {TIFFTAG_EXTRASAMPLES,
                              TIFFTAG_PAGENUMBER,
                              TIFFTAG_COLORMAP,
                              TIFFTAG_STRIPOFFSETS,
                              TIFFTAG_ICCPROFILE,
                              TIFFTAG_REFERENCEBLACKWHITE,
                              65000};
  for (uint16_t tag : refused) {
    // Unlike RESOLUTIONUNIT above, which returns 1 although it is absent, every tag in this list
    // returns 0 and sets a message.
    EXPECT_EQ(0, module.GetTag(decoder.context(), 0, tag, canary)) << tag;
    EXPECT_STRNE("", module.GetLastError());
  }
  EXPECT_EQ(Bytes(64, 0xAB), Bytes(canary, canary + 64));
  // A frame that does not exist and a null output are both refused.
  EXPECT_EQ(0, module.GetTag(decoder.context(), 1, TIFFTAG_IMAGEWIDTH, &width));
  EXPECT_EQ(0, module.GetTag(decoder.context(), 0, TIFFTAG_IMAGEWIDTH, nullptr));
}

TEST(TiffFailure, NotTiffFiles) {
  CCodec_TiffModule module;
  // The inputs are: empty; the byte order mark alone; a little-endian header pointing to a
  // directory at 8 with nothing there; a big-endian header with directory offset 0; and 64 bytes
  // of text.
  const Bytes inputs[] = {{}, {'I', 'I'}, {'I', 'I', 42, 0, 8, 0, 0, 0}, {'M', 'M', 0, 42, 0, 0, 0, 0}, Bytes(64, 'x')};
  for (const Bytes& input : inputs) {
    tifftest::Decoder decoder(&module, input);
    EXPECT_FALSE(decoder.ok()) << input.size();
    EXPECT_STRNE("", module.GetLastError());
  }
  // A null stream gives no decoder. A null context leaves the frame count at its old value of 5,
  // and destroying a null decoder must be harmless.
  EXPECT_EQ(nullptr, module.CreateDecoder(nullptr));
  int32_t frames = 5;
  module.GetFrames(nullptr, frames);
  EXPECT_EQ(5, frames);
  module.DestroyDecoder(nullptr);
}

}  // namespace
