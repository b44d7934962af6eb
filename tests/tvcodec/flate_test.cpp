#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "common/test_support.h"
#include "recording_heap.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_lzw.h"

namespace {

using codectest::Bytes;
using codectest::Noise;

// Text-like data that compresses well.
Bytes Compressible(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("the quick brown fox "[i % 20] + (i / 997) % 3);
  return bytes;
}

Bytes ZlibCompress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(Z_OK, compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())));
  out.resize(size);
  return out;
}

struct Decoded {
  int64_t result = 0;
  Bytes data;
  bool null_buffer = true;
};

Decoded Decode(bool lzw, const Bytes& src, bool early, int32_t predictor = 1, int32_t colors = 1, int32_t bpc = 8,
               int32_t columns = 1, uint32_t estimate = 0) {
  CCodec_FlateModule module;
  Decoded out;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  out.result = module.FlateOrLZWDecode(lzw, src.data(), static_cast<uint32_t>(src.size()), early, predictor, colors,
                                       bpc, columns, estimate, buffer, size);
  out.null_buffer = buffer == nullptr;
  if (buffer) {
    out.data.assign(buffer, buffer + size);
    TV_Free(buffer, 0);
  }
  return out;
}

Bytes Encode(const Bytes& src, int32_t predictor = 1, int32_t colors = 1, int32_t bpc = 8, int32_t columns = 1) {
  CCodec_FlateModule module;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  EXPECT_TRUE(module.EncodeWithPredictor(src.data(), static_cast<uint32_t>(src.size()), predictor, colors, bpc,
                                         columns, buffer, size));
  Bytes out(buffer, buffer + size);
  TV_Free(buffer, 0);
  return out;
}

TEST(FlateEncode, EmptySourceGivesCompleteEmptyStream) {
  const Bytes coded = Encode({});
  ASSERT_EQ(8u, coded.size());
  uLongf size = 16;
  Bytes out(16);
  EXPECT_EQ(Z_OK, uncompress(out.data(), &size, coded.data(), static_cast<uLong>(coded.size())));
  EXPECT_EQ(0u, size);
}

TEST(FlateDecode, RoundTripsSmallAndLargeSources) {
  // Sources below and above 10240 bytes take different paths; incompressible data stays above it.
  for (size_t size : {1u, 100u, 5000u, 40000u, 3000000u}) {
    for (bool noisy : {false, true}) {
      const Bytes data = noisy ? Noise(size, static_cast<uint32_t>(size)) : Compressible(size);
      const Bytes coded = Encode(data);
      ASSERT_FALSE(coded.empty());
      for (uint32_t estimate : {0u, 1u, static_cast<uint32_t>(size)}) {
        const Decoded decoded = Decode(false, coded, false, 1, 1, 8, 1, estimate);
        EXPECT_EQ(data, decoded.data) << size << " bytes, estimate " << estimate;
        EXPECT_EQ(static_cast<int64_t>(coded.size()), decoded.result);
      }
    }
  }
}

// A buffer handed out as the decode filled it has a 0 after the data, whatever the memory held before: one
// buffer for a small source (kept at its size, and shrunk to the data), one block of a large source.
TEST(FlateDecode, ZeroAfterTheData) {
  const struct {
    Bytes data;
    uint32_t estimate;
  } cases[] = {{Noise(5000, 1), 6000}, {Noise(5000, 2), 0}, {Compressible(3000), 20000}, {Noise(40000, 3), 0}};
  for (const auto& c : cases) {
    const Bytes coded = Encode(c.data);
    tvtest::RecordingHeap heap;
    heap.FillWith(0xA5);
    CCodec_FlateModule module;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    module.FlateOrLZWDecode(false, coded.data(), static_cast<uint32_t>(coded.size()), false, 1, 1, 8, 1, c.estimate,
                            buffer, size);
    ASSERT_NE(nullptr, buffer);
    ASSERT_EQ(c.data, Bytes(buffer, buffer + size));
    EXPECT_EQ(0, buffer[size]) << c.data.size() << " bytes, estimate " << c.estimate;
    TV_Free(buffer, 0);
  }
}

// Output that outgrows its buffer is not copied again and again: a small source with a tiny estimate or none, and
// a large source with a tiny estimate. Reallocations are counted and the sizes they ask for added up, so that the
// bound holds whatever the allocator copies.
TEST(FlateDecode, GrowingOutputIsNotCopiedOverAndOver) {
  const struct {
    size_t zeros;
    uint32_t estimate;
  } cases[] = {{9000000, 1}, {9000000, 0}, {20000000, 1}};
  for (const auto& c : cases) {
    const Bytes coded = ZlibCompress(Bytes(c.zeros, 0));
    ASSERT_EQ(c.zeros > 10000000, coded.size() >= 10240) << c.zeros;
    tvtest::RecordingHeap heap;
    CCodec_FlateModule module;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    module.FlateOrLZWDecode(false, coded.data(), static_cast<uint32_t>(coded.size()), false, 1, 1, 8, 1, c.estimate,
                            buffer, size);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(c.zeros, size);
    EXPECT_LE(heap.reallocations(), 40) << c.zeros << " zeros, estimate " << c.estimate;
    EXPECT_LE(heap.reallocated_bytes(), 4 * static_cast<uint64_t>(c.zeros) + (1u << 20))
        << c.zeros << " zeros, estimate " << c.estimate;
    TV_Free(buffer, 0);
  }
}

// The whole-buffer decode hands out at most its limit: output of exactly the limit comes out whole, one byte more
// than the limit gives a null buffer. Small and large sources, with and without an estimate.
TEST(FlateDecode, OutputStopsAtTheLimit) {
  for (const Bytes& data : {Compressible(5000), Noise(3000, 7), Compressible(3000000), Noise(40000, 8)}) {
    const Bytes coded = Encode(data);
    for (uint32_t estimate : {0u, 1u, 25000u}) {
      for (uint64_t limit : {data.size() - 1, data.size(), data.size() + 1}) {
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        const uint32_t consumed = Codec_FlateDecodeToBuffer(coded.data(), static_cast<uint32_t>(coded.size()),
                                                            estimate, limit, buffer, size);
        const std::string what = std::to_string(data.size()) + " bytes, estimate " + std::to_string(estimate) +
                                 ", limit " + std::to_string(limit);
        if (limit < data.size()) {
          EXPECT_EQ(nullptr, buffer) << what;
          EXPECT_EQ(0u, size) << what;
        } else {
          ASSERT_NE(nullptr, buffer) << what;
          EXPECT_EQ(data, Bytes(buffer, buffer + size)) << what;
          EXPECT_EQ(coded.size(), consumed) << what;
        }
        if (buffer) TV_Free(buffer, 0);
      }
    }
  }
}

// The decode holds no more memory than its output (twice it at most, as the buffer grows) or its limit, whichever
// is less, and a megabyte: a source of about 38 KB that decodes to 4 MB (zeros with a random byte every 400) under
// limits of 2, 4 and 16 MB, with and without an estimate, and one of 1 KB decoding to 1 MB of zeros.
TEST(FlateDecode, MemoryStaysNearTheOutputOrTheLimit) {
  Bytes sparse(4000000, 0);
  std::mt19937 rng(7);
  for (size_t i = 0; i < sparse.size(); i += 400) sparse[i] = static_cast<uint8_t>(rng());
  const Bytes large = ZlibCompress(sparse);
  const Bytes small = ZlibCompress(Bytes(1000000, 0));
  const struct {
    const Bytes* coded;
    size_t bytes;
    uint64_t limit;
    uint32_t estimate;
  } cases[] = {{&large, 4000000, 2u << 20, 0},
               {&large, 4000000, 4u << 20, 0},
               {&large, 4000000, 16u << 20, 0},
               {&large, 4000000, 4u << 20, 1000},
               {&small, 1000000, 4u << 20, 0}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.bytes) + " bytes from " + std::to_string(c.coded->size()) +
                             ", limit " + std::to_string(c.limit) + ", estimate " + std::to_string(c.estimate);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    uint64_t peak = 0;
    {
      tvtest::RecordingHeap heap;
      Codec_FlateDecodeToBuffer(c.coded->data(), static_cast<uint32_t>(c.coded->size()), c.estimate, c.limit, buffer,
                                size);
      peak = heap.peak_bytes();
    }
    EXPECT_EQ(c.bytes <= c.limit ? c.bytes : 0u, size) << what;
    EXPECT_LE(peak, std::min<uint64_t>(2 * c.bytes, c.limit) + (1u << 20)) << what;
    if (buffer) TV_Free(buffer, 0);
  }
}

// Outside sources of about a hundred kilobytes that decode to 100 MB (zlib, zeros) and 230 MB (an LZW chain)
// stop at a limit of a megabyte with nothing handed out, having read only the start of the source.
TEST(FlateDecode, BombsStopAtTheLimit) {
  Bytes zeros;
  ASSERT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/flate/zeros-100mb.zlib", &zeros));
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  const uint32_t consumed =
      Codec_FlateDecodeToBuffer(zeros.data(), static_cast<uint32_t>(zeros.size()), 0, 1u << 20, buffer, size);
  EXPECT_EQ(nullptr, buffer);
  EXPECT_LT(consumed, zeros.size() / 10);
  if (buffer) TV_Free(buffer, 0);

  Bytes chain;
  ASSERT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/flate/chain-230mb-early.lzw", &chain));
  CLZWDecoder decoder;
  uint64_t count = 0;
  uint32_t chain_size = static_cast<uint32_t>(chain.size());
  buffer = nullptr;
  EXPECT_EQ(CLZWDecoder::kOutputFull, decoder.DecodeToBuffer(buffer, count, 1u << 20, chain.data(), chain_size, true));
  EXPECT_EQ(nullptr, buffer);
  if (buffer) TV_Free(buffer, 0);
}

TEST(FlateDecode, TruncatedOrDamagedStreamsGiveTheirPrefix) {
  const Bytes data = Compressible(200000);
  const Bytes coded = ZlibCompress(Noise(200, 1));
  for (const Bytes& source : {ZlibCompress(data), coded}) {
    const Bytes cut(source.begin(), source.begin() + source.size() / 2);
    const Decoded decoded = Decode(false, cut, false);
    ASSERT_FALSE(decoded.null_buffer);
    EXPECT_GT(decoded.result, 0);
    EXPECT_LE(decoded.result, static_cast<int64_t>(cut.size()));
  }
  const Bytes cut = ZlibCompress(data);
  const Decoded prefix = Decode(false, Bytes(cut.begin(), cut.begin() + cut.size() / 2), false);
  ASSERT_GT(prefix.data.size(), 0u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + prefix.data.size()), prefix.data);
  // Garbage does not start a stream: nothing decoded.
  const Decoded garbage = Decode(false, Bytes{1, 2, 3, 4}, false);
  EXPECT_TRUE(garbage.data.empty());
}

TEST(LzwDecode, RoundTripsWithBothEarlyChanges) {
  for (size_t size : {1u, 50u, 3000u, 100000u}) {
    for (int early : {0, 1}) {
      const Bytes data = size > 3000 ? Compressible(size) : Noise(size, 5);
      const Bytes coded = codectest::LzwEncode(data, early);
      const Decoded decoded = Decode(true, coded, early != 0);
      EXPECT_EQ(data, decoded.data) << size << " early " << early;
      EXPECT_EQ(static_cast<int64_t>(coded.size()), decoded.result);
    }
  }
}

TEST(LzwDecode, EarlyChangeWidensOneCodeSooner) {
  // Enough distinct pairs to pass the switch to 10 bits: the two settings read the same codes differently.
  const Bytes data = Noise(2000, 9);
  const Bytes late = codectest::LzwEncode(data, 0);
  const Bytes early = codectest::LzwEncode(data, 1);
  EXPECT_NE(late, early);
  EXPECT_EQ(data, Decode(true, late, false).data);
  EXPECT_EQ(data, Decode(true, early, true).data);
  EXPECT_NE(data, Decode(true, late, true).data);
}

// Packs 9-bit codes.
Bytes Codes9(const std::vector<uint32_t>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t code : codes) {
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(LzwDecode, ControlCodes) {
  // A, B, then the table code of "AB", then the end code; what follows is not read.
  const Bytes ended = Codes9({65, 66, 258, 257, 67, 68, 69, 70});
  const Decoded decoded = Decode(true, ended, false);
  EXPECT_EQ((Bytes{'A', 'B', 'A', 'B'}), decoded.data);
  EXPECT_EQ(5, decoded.result);  // four 9-bit codes end within the fifth byte
  // The not-yet-defined code repeats the previous string and its first byte.
  EXPECT_EQ((Bytes{'A', 'A', 'A'}), Decode(true, Codes9({65, 258, 257}), false).data);
  // A clear code resets the table: after it 258 is "CD", not "AB".
  EXPECT_EQ((Bytes{'A', 'B', 'C', 'D', 'C', 'D'}), Decode(true, Codes9({65, 66, 256, 67, 68, 258, 257}), false).data);
  // A table code with no string before it fails the decode.
  const Decoded bad = Decode(true, Codes9({258, 65, 257}), false);
  EXPECT_EQ(-1, bad.result);
  EXPECT_TRUE(bad.null_buffer);
  EXPECT_EQ(-1, Decode(true, Codes9({256, 300}), false).result);
  // Nothing decoded is a failure too.
  EXPECT_EQ(-1, Decode(true, Codes9({257}), false).result);
}

TEST(Predictors, RoundTripsThroughFlate) {
  // Odd widths, partial last rows and every sample size.
  const struct {
    int32_t colors, bpc, columns;
  } shapes[] = {{1, 1, 13}, {3, 1, 5}, {1, 2, 7}, {2, 4, 5}, {1, 8, 17}, {3, 8, 11}, {4, 8, 3}, {1, 16, 9}, {3, 16, 7}};
  for (const auto& shape : shapes) {
    for (int32_t predictor : {2, 10, 11, 12, 13, 14, 15}) {
      const size_t row = (static_cast<size_t>(shape.colors) * shape.bpc * shape.columns + 7) / 8;
      for (size_t size : {row * 9, row * 9 + row / 2 + 1}) {
        const Bytes data = Noise(size, static_cast<uint32_t>(size * 31 + predictor));
        const Bytes coded = Encode(data, predictor, shape.colors, shape.bpc, shape.columns);
        const Decoded decoded = Decode(false, coded, false, predictor, shape.colors, shape.bpc, shape.columns);
        EXPECT_EQ(data, decoded.data) << "predictor " << predictor << " colors " << shape.colors << " bpc "
                                      << shape.bpc << " columns " << shape.columns << " size " << size;
      }
    }
  }
}

TEST(Predictors, PngFilterBytes) {
  // Predictor 15 writes filter 0 rows with the bytes unchanged; a trailing partial row keeps only its data bytes.
  const Bytes data = {1, 2, 3, 4, 5, 6, 7};
  const Bytes filtered = Decode(false, Encode(data, 15, 1, 8, 3), false).data;
  EXPECT_EQ((Bytes{0, 1, 2, 3, 0, 4, 5, 6, 0, 7}), filtered);
  // Filter byte 7 copies; filter 1 adds the left byte; filter 2 the byte above.
  // A last row holding one data byte gives that byte.
  const Bytes rows = {7, 10, 20, 1, 1, 2, 2, 5, 6, 1, 5};
  EXPECT_EQ((Bytes{10, 20, 1, 3, 6, 9, 5}), Decode(false, ZlibCompress(rows), false, 12, 1, 8, 2).data);
  // Rows with unusable parameters are refused rather than divided by zero.
  EXPECT_EQ(-1, Decode(false, ZlibCompress(rows), false, 12, 0, 8, 2).result);
}

TEST(Predictors, Tiff16BitDifferencesEachComponent) {
  // Two pixels of three 16-bit samples: the second pixel's samples are differences to the first's.
  const Bytes pixels = {0x12, 0x34, 0x00, 0x10, 0xFF, 0xFF, 0x12, 0x35, 0x00, 0x0F, 0x00, 0x01};
  const Bytes coded = Encode(pixels, 2, 3, 16, 2);
  EXPECT_EQ((Bytes{0x12, 0x34, 0x00, 0x10, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x02}),
            Decode(false, coded, false).data);
  EXPECT_EQ(pixels, Decode(false, coded, false, 2, 3, 16, 2).data);
}

TEST(FlateScanlineDecoder, PredictorRowsAndRewind) {
  CCodec_FlateModule module;
  const int32_t width = 21, height = 30;  // 3 components, 8 bits: 63 bytes a line, no padding
  const Bytes image = Noise(static_cast<size_t>(width) * 3 * height, 77);
  for (int32_t predictor : {1, 2, 14, 15}) {
    // Predictor rows equal to the lines, and rows of 13 pixels that do not line up with them.
    for (int32_t columns : {0, 13}) {
      const int32_t row_columns = columns ? columns : width;
      const Bytes coded = Encode(image, predictor, 3, 8, row_columns);
      // Without row parameters the rows are the image's own.
      ICodec_ScanlineDecoder* decoder =
          columns ? module.CreateDecoder(coded.data(), static_cast<uint32_t>(coded.size()), width, height, 3, 8,
                                         predictor, 3, 8, columns)
                  : module.CreateDecoder(coded.data(), static_cast<uint32_t>(coded.size()), width, height, 3, 8,
                                         predictor, 0, 0, 0);
      ASSERT_NE(nullptr, decoder);
      const std::vector<Bytes> lines = codectest::ReadLines(decoder, 63);
      ASSERT_EQ(static_cast<size_t>(height), lines.size());
      Bytes all;
      for (const Bytes& line : lines) all.insert(all.end(), line.begin(), line.end());
      EXPECT_EQ(image, all) << "predictor " << predictor << " columns " << columns;
      EXPECT_EQ(lines, codectest::ReadLines(decoder, 63)) << "after rewinding";
      EXPECT_EQ(static_cast<int32_t>(coded.size()), decoder->GetSrcOffset());
      delete decoder;
    }
  }
}

TEST(FlateScanlineDecoder, DamagedDataGiveZeroLines) {
  CCodec_FlateModule module;
  const Bytes image = Compressible(400);
  Bytes coded = ZlibCompress(image);
  coded.resize(coded.size() / 2);
  ICodec_ScanlineDecoder* decoder =
      module.CreateDecoder(coded.data(), static_cast<uint32_t>(coded.size()), 40, 10, 1, 8, 1, 0, 0, 0);
  ASSERT_NE(nullptr, decoder);
  const uint8_t* last = decoder->GetScanline(9);
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(Bytes(40, 0), Bytes(last, last + 40));
  delete decoder;
  EXPECT_EQ(nullptr, module.CreateDecoder(coded.data(), 4, 0x7FFFFFFF, 10, 4, 8, 1, 0, 0, 0));
  EXPECT_EQ(nullptr, module.CreateDecoder(coded.data(), 4, 10, 10, 1, 8, 12, -1, 8, 4));
}

TEST(StreamEncode, ChunksMakeOneStream) {
  CCodec_FlateModule module;
  const Bytes data = Compressible(100000);
  void* stream = module.StartEncode();
  ASSERT_NE(nullptr, stream);
  Bytes coded;
  uint8_t chunk[1000];
  module.SetEncodeInput(stream, data.data(), static_cast<uint32_t>(data.size()));
  int ret = Z_OK;
  while (ret != Z_STREAM_END) {
    uint32_t size = sizeof(chunk);
    ret = module.EncodeChunk(stream, chunk, size, true);
    ASSERT_TRUE(ret == Z_OK || ret == Z_STREAM_END);
    EXPECT_EQ(sizeof(chunk) - size, module.GetEncodeAvailOut(stream));
    coded.insert(coded.end(), chunk, chunk + size);
  }
  module.EndEncode(stream);
  EXPECT_EQ(data, Decode(false, coded, false).data);
}

// Real coded strips: libtiff's raw bytes decode to libtiff's pixels.
TEST(FlateAndLzw, TiffStripsMatchLibtiff) {
  TV_REQUIRE_TESTDATA();
  int checked = 0;
  for (const char* name : {"bw-deflate.tiff", "blue-purple-pink.lzwcompressed.tiff", "video-001.tiff",
                           "video-001-16bit.tiff", "video-001-gray-16bit.tiff", "video-001-strip-64.tiff",
                           "video-001-gray.tiff", "video-001-paletted.tiff"}) {
    codectest::TiffFile tiff;
    ASSERT_TRUE(codectest::ReadTiff(tvtest::TestdataDir() + "/tiff/" + name, &tiff)) << name;
    const bool lzw = tiff.compression == 5;
    if (!lzw && tiff.compression != 8 && tiff.compression != 32946) continue;
    // libtiff hands 16-bit samples over in the machine's byte order, the predictor works on the stored order.
    if (tiff.bits == 16) continue;
    for (const codectest::TiffStrip& strip : tiff.strips) {
      const Decoded decoded = Decode(lzw, strip.raw, true, tiff.predictor == 2 ? 2 : 1, tiff.samples, tiff.bits,
                                     static_cast<int32_t>(tiff.width));
      ASSERT_GE(decoded.data.size(), strip.decoded.size()) << name;
      EXPECT_EQ(strip.decoded, Bytes(decoded.data.begin(), decoded.data.begin() + strip.decoded.size())) << name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 3);
}

}  // namespace
