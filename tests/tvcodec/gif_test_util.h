// Helpers of the GIF module tests: the module driven the way a caller drives it, frame data given in pieces, a
// GIF writer with its own LZW encoder for files of known shape, and giflib as the reference decoder.
#ifndef TESTS_TVCODEC_GIF_TEST_UTIL_H
#define TESTS_TVCODEC_GIF_TEST_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_gif.h"

namespace giftest {

typedef std::vector<uint8_t> Bytes;

struct FrameOut {
  int32_t result = 0;
  uint32_t position = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Bytes palette;
  int32_t delay = 0, user_input = 0, transparent = 0, disposal = 0, interlace = 0;
  std::vector<int32_t> order;
  std::map<int32_t, Bytes> rows;
  CTV_ImageAttribute attribute;
};

struct Decoded {
  int32_t header_result = 0;
  int32_t scan_result = 0;
  std::string error;
  int32_t width = 0, height = 0, background = 0;
  Bytes palette;
  int32_t frame_count = 0;
  std::vector<uint32_t> frame_positions;  // as the scan reported them to the palette callback's frames
  std::vector<FrameOut> frames;
};

// Reads the header with the file's bytes given `header_piece` at a time, scans the records with the rest given
// at once, then decodes every frame with its data given `piece` bytes at a time (0: all at once).
Decoded Decode(CCodec_GifModule* module, const Bytes& file, size_t piece = 0, size_t header_piece = 0);

// The GIF LZW code stream of `pixels` with minimum code size `code_size`, as sub-blocks ended by a zero size.
// With `clear_when_full` a clear code follows a full table, otherwise coding goes on with 12-bit codes.
Bytes LzwSubBlocks(const Bytes& pixels, int code_size, bool clear_when_full = true, bool end_code = true);

struct GifFrame {
  uint16_t left = 0, top = 0, width = 4, height = 3;
  Bytes local_palette;  // red, green, blue; a power of two entries, or empty
  bool interlace = false;
  bool has_control = false;
  uint8_t control_flags = 0;
  uint16_t delay = 0;
  uint8_t transparent = 0;
  int code_size = 2;
  Bytes pixels;  // rows top-down; written in interlaced order when interlaced
  Bytes data;    // the sub-blocks as given, instead of coding the pixels
};

struct GifFile {
  char version = '9';
  uint16_t width = 4, height = 3;
  Bytes global_palette = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
  uint8_t background = 1;
  uint8_t aspect = 0;
  std::vector<Bytes> records_before;  // written before the frames as they are
  std::vector<GifFrame> frames;
  bool trailer = true;
};
Bytes MakeGif(const GifFile& file);

// A comment extension record holding `text`.
Bytes CommentRecord(const std::string& text);

// giflib's decoding: the screen and each frame's rectangle and de-interlaced pixels; false when it refuses.
struct Reference {
  int width = 0, height = 0;
  struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    Bytes pixels;
  };
  std::vector<Frame> frames;
};
bool ReferenceDecode(const Bytes& file, Reference* out);

}  // namespace giftest

#endif  // TESTS_TVCODEC_GIF_TEST_UTIL_H
