// Helpers of the BMP module tests: the module driven the way a caller drives it, its input given in pieces, and
// small BMP files built to order.
#ifndef TESTS_TVCODEC_BMP_TEST_UTIL_H
#define TESTS_TVCODEC_BMP_TEST_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_bmp.h"

namespace bmptest {

typedef std::vector<uint8_t> Bytes;

struct Decoded {
  // 1 done, 0 failure, 2 the input ran out before the image was done.
  int32_t result = 0;
  std::string error;
  int32_t width = 0;
  int32_t height = 0;
  int32_t top_down = 0;
  int32_t components = 0;
  std::vector<uint32_t> palette;
  CTV_ImageAttribute attribute;
  uint32_t data_position = 0;
  // Row numbers in the order of delivery, and each row's last delivery (output row bytes each).
  std::vector<int32_t> order;
  std::map<int32_t, Bytes> rows;
};

// Decodes `file`, giving the module `piece` more bytes each time it asks for more (0: everything at once).
// With `refuse_position` the position callback refuses.
Decoded Decode(CCodec_BmpModule* module, const Bytes& file, size_t piece = 0, bool refuse_position = false);

// A BMP file: the 14-byte file header (data offset `data_offset`, or right behind the palette or masks when 0),
// an information header of `header_size` bytes (12, 40, 108 or 124), the palette (4 bytes an entry, 3 with the
// 12-byte header), the masks when given, and the pixel data.
struct BmpFixture {
  uint32_t header_size = 40;
  int32_t width = 2;
  int32_t height = 3;
  uint16_t planes = 1;
  uint16_t bpp = 8;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  int32_t x_resolution = 2835;
  int32_t y_resolution = 1417;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> masks;
  uint32_t data_offset = 0;
  Bytes pixels;
};
Bytes MakeBmp(const BmpFixture& fixture);

// Uncompressed rows of `row_bytes` bytes (padded to 32-bit words) with the given content.
Bytes PaddedRows(const std::vector<Bytes>& rows);

}  // namespace bmptest

#endif  // TESTS_TVCODEC_BMP_TEST_UTIL_H
