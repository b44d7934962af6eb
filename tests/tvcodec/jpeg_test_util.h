// Helpers of the JPEG module tests: the JPEG library itself as the reference decoder and as a writer of files of
// known shape, and the module's line decoder read from top to bottom.
#ifndef TESTS_TVCODEC_JPEG_TEST_UTIL_H
#define TESTS_TVCODEC_JPEG_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ICodec_JpegModule;

namespace jpegtest {

typedef std::vector<uint8_t> Bytes;

// Tight rows of width x components bytes.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  Bytes pixels;
};

// The JPEG files of the outside material's jpeg folder, sorted; empty without it.
std::vector<std::string> TestdataJpegs();

// The library's own decoding; out_space -1 keeps its default output colour space.
bool ReferenceDecode(const Bytes& file, int out_space, unsigned scale_denom, Image* out);

// A file written by the library from tight rows.
struct WriteOptions {
  int in_space = 2;      // JCS_RGB
  int jpeg_space = -1;   // the library's default for the input space
  int quality = 90;
  unsigned restart_rows = 0;  // a restart marker every so many MCU rows; 0: none
  bool progressive = false;
  std::vector<std::pair<int, Bytes>> markers;  // written after the start, in order
};
Bytes ReferenceEncode(const Image& image, const WriteOptions& options);

// Every marker of the file's header as the library saves it: (marker code, data).
std::vector<std::pair<int, Bytes>> SavedMarkers(const Bytes& file);

// The module's line decoder over a copy of the file, downscaled when dest_width is not 0, read from line 0 to
// the last; false when no decoder is made or a line is missing.
bool ModuleDecode(ICodec_JpegModule* module, const Bytes& file, int32_t color_transform, int32_t dest_width,
                  int32_t dest_height, Image* out);

// A test picture: smooth gradients with some edges.
Image Pattern(int32_t width, int32_t height, int32_t components);

// Mean absolute difference of two images of one size.
double MeanDifference(const Image& a, const Image& b);

}  // namespace jpegtest

#endif  // TESTS_TVCODEC_JPEG_TEST_UTIL_H
