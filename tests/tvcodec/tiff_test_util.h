// Helpers of the TIFF module tests: the module driven the way its callers drive it over memory streams, TIFF files
// written and read back with libtiff itself, and the fixtures made at build time by libtiff's tools.
#ifndef TESTS_TVCODEC_TIFF_TEST_UTIL_H
#define TESTS_TVCODEC_TIFF_TEST_UTIL_H

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcodec/codec/codec_tiff.h"
#include "tvge/ge/tv_dib.h"

class ITV_MemoryStream;

namespace tifftest {

typedef std::vector<uint8_t> Bytes;

struct BitmapDeleter {
  void operator()(CTV_DIBitmap* bitmap) const { delete bitmap; }
};
typedef std::unique_ptr<CTV_DIBitmap, BitmapDeleter> Bitmap;

// A bitmap of the format with its own zero-filled buffer; null when it cannot be created.
Bitmap MakeBitmap(int32_t width, int32_t height, TVDIB_Format format);

// A decoder over a memory stream of the bytes, released together.
class Decoder {
 public:
  Decoder(ICodec_TiffModule* module, const Bytes& file);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  CTiffContext* context() const { return context_; }
  bool ok() const { return context_ != nullptr; }
  // False when not even the memory stream could be made.
  bool has_stream() const { return stream_ != nullptr; }

 private:
  ICodec_TiffModule* module_;
  Bytes file_;
  ITV_MemoryStream* stream_ = nullptr;
  CTiffContext* context_ = nullptr;
};

// One frame decoded as a caller does it: frame information, then a bitmap of the reported size and the given
// format, then Decode.
struct Frame {
  bool opened = false;
  bool info = false;
  bool decoded = false;
  int32_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t bpc = 0;
  Bitmap bitmap;
  std::string error;
};
Frame DecodeFrame(ICodec_TiffModule* module, const Bytes& file, int32_t frame, TVDIB_Format format,
                  CTV_ImageAttribute* attribute = nullptr);

// The pixels of a bitmap as blue, green, red, alpha bytes (palettes applied, alpha 255 where there is none).
Bytes ToBgra(const CTV_DIBitmap* bitmap);

// A file in memory that libtiff writes or reads through client procedures.
class MemoryTiff {
 public:
  MemoryTiff() = default;
  explicit MemoryTiff(const Bytes& bytes) : data_(bytes) {}
  // Opens libtiff on the bytes ("w", "r", ...); null on failure. Close with TIFFClose before taking the bytes.
  TIFF* Open(const char* mode);
  const Bytes& bytes() const { return data_; }

 private:
  static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size);
  static tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size);
  static toff_t Seek(thandle_t handle, toff_t offset, int whence);
  static int Close(thandle_t handle);
  static toff_t Size(thandle_t handle);

  Bytes data_;
  uint64_t offset_ = 0;
};

// A TIFF file written by libtiff: `fill` sets the tags and writes the data of each directory.
Bytes WriteTiff(const std::function<bool(TIFF*)>& fill);

// libtiff's own RGBA reading of a frame, top row first, as blue, green, red, alpha bytes.
bool LibtiffBgra(const Bytes& file, int32_t frame, Bytes* out, uint32_t* width, uint32_t* height);

// The reference picture of a PNG file as blue, green, red, alpha bytes.
bool PngBgra(const std::string& path, Bytes* out, uint32_t* width, uint32_t* height);

// The folder of the CMYK fixtures that the build made with libtiff's tools, or "" when the tools were missing.
std::string FixturesDir();

// Skips the test when the build could not make the fixtures (fails under CI).
#define TV_REQUIRE_TIFF_FIXTURES()               \
  TV_REQUIRE(!::tifftest::FixturesDir().empty(), \
             "the TIFF fixtures that raw2tiff and tiffcp (package libtiff-tools) make")

}  // namespace tifftest

#endif  // TESTS_TVCODEC_TIFF_TEST_UTIL_H
