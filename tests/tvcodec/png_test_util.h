// Helpers of the PNG module tests: the outside PNG files, libpng's simplified API as the reference decoder, and
// the module driven the way its callers drive it.
#ifndef TESTS_TVCODEC_PNG_TEST_UTIL_H
#define TESTS_TVCODEC_PNG_TEST_UTIL_H

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_png.h"

namespace pngtest {

typedef std::vector<uint8_t> Bytes;

// A decoded image with tight rows of width x channels bytes.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t color_type = -1;  // as delivered
  Bytes pixels;
};

// The PNG files of the outside test material's png folder (not those of invalid/), sorted; empty without it.
std::vector<std::string> TestdataPngs();
// The files of png/invalid/.
std::vector<std::string> InvalidPngs();
Bytes Load(const std::string& path);
std::string BaseName(const std::string& path);

// The file's own colour type, bit depth, interlace method and background chunk, the background as the 8-bit
// levels of a screen of gamma 2.2.
struct FileInfo {
  int color_type = -1;
  int bit_depth = 0;
  bool interlaced = false;
  bool has_trns = false;
  bool has_background = false;
  png_color background = {0, 0, 0};
  // The chunks as stored.
  png_color_16 raw_background = {};
  std::vector<png_color> palette;
  bool has_phys = false;
  png_uint_32 res_x = 0;
  png_uint_32 res_y = 0;
  int res_unit = -1;
  std::vector<std::pair<std::string, std::string>> texts;  // keyword, text
};
bool ReadFileInfo(const Bytes& file, FileInfo* info);

// libpng's simplified API into one of its formats (PNG_FORMAT_GRAY, _GA, _BGR, _BGRA), composited on the
// background when one is given; false when it refuses the file.
bool ReferenceDecode(const Bytes& file, png_uint_32 format, const png_color* background, Image* out);

// The module's pull decoder with the requests of the application's picture control and screen gamma 2.2.
enum class PullMode { kRows, kWholeImage };
bool PullLikePictureControl(ICodec_PngModule* module, const Bytes& file, PullMode mode, Image* out);

// Push decoding in pieces of `piece` bytes, asking for colour type `wanted` and screen gamma 2.2.
bool PushDecode(CCodec_PngModule* module, const Bytes& file, size_t piece, int32_t wanted, Image* out);

// A small PNG made with libpng's writer: a pattern of pixels, and the chunks asked for.
struct PngFixture {
  uint32_t width = 5;
  uint32_t height = 4;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB;
  bool interlace = false;
  bool has_time = false;
  png_time time = {};
  std::vector<std::pair<std::string, std::string>> texts;  // keyword, text
  bool has_phys = false;
  png_uint_32 res_x = 0;
  png_uint_32 res_y = 0;
  int res_unit = PNG_RESOLUTION_UNKNOWN;
};
Bytes MakePng(const PngFixture& fixture);

// The largest difference of two images of equal size, or -1 when their sizes differ.
int MaxDifference(const Image& a, const Image& b);
// The same over the first `channels` channels of each pixel, for images whose channel counts may differ.
int MaxDifferenceOfChannels(const Image& a, const Image& b, int32_t channels);

}  // namespace pngtest

#endif  // TESTS_TVCODEC_PNG_TEST_UTIL_H
