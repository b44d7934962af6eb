// Helpers of the stream-codec tests: the outside TIFF files' raw strips and pixels through libtiff, and a small
// LZW encoder to make streams of known shape.
#ifndef TESTS_TVCODEC_CODEC_TEST_UTIL_H
#define TESTS_TVCODEC_CODEC_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

class ICodec_ScanlineDecoder;

namespace codectest {

typedef std::vector<uint8_t> Bytes;

// One strip of a TIFF file: its coded bytes as stored and libtiff's decoding of them.
struct TiffStrip {
  Bytes raw;
  Bytes decoded;
};

struct TiffFile {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows_per_strip = 0;
  uint16_t compression = 0;
  uint16_t predictor = 1;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t fill_order = 1;
  uint32_t t4_options = 0;
  uint16_t photometric = 0;
  std::vector<TiffStrip> strips;
};

// False when libtiff cannot read the file.
bool ReadTiff(const std::string& path, TiffFile* out);

// LZW codes of `data` (a clear code first, the end code last); early_change 1 widens the codes one code sooner.
Bytes LzwEncode(const Bytes& data, int early_change);

// The decoder's lines from 0, `line_bytes` of each, until it gives none.
std::vector<Bytes> ReadLines(ICodec_ScanlineDecoder* decoder, size_t line_bytes);

// A repeatable pseudo-random byte sequence.
Bytes Noise(size_t size, uint32_t seed);

}  // namespace codectest

#endif  // TESTS_TVCODEC_CODEC_TEST_UTIL_H
