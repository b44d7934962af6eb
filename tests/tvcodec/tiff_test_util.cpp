/*
 * Drives the TIFF codec module the way its callers do, over memory streams, and provides reference
 * pictures to compare it with: libtiff reading and writing through an in-memory client file, and
 * libpng reading PNG files. DecodeFrame opens a Decoder, asks for the frame count and frame
 * information, makes a bitmap of the reported size, and decodes into it. It records the module's
 * last error at the first step that fails. ToBgra, LibtiffBgra and PngBgra all produce blue,
 * green, red, alpha bytes, so their outputs compare byte for byte. MemoryTiff gives libtiff its
 * own address as the client handle, so it must outlive every TIFF* it opens.
 */
#include "tiff_test_util.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "tvcrt/tv_stream.h"

namespace tifftest {

Bitmap MakeBitmap(int32_t width, int32_t height, TVDIB_Format format) {
  Bitmap bitmap(new CTV_DIBitmap);
  // Null either when the object cannot be allocated or when Create fails; the caller cannot tell
  // which.
  if (!bitmap || !bitmap->Create(width, height, format)) return nullptr;
  return bitmap;
}

Decoder::Decoder(ICodec_TiffModule* module, const Bytes& file) : module_(module), file_(file) {
  // The bytes are first copied into file_, so the stream reads the decoder's own buffer. If the
  // stream cannot be made, context_ stays null and ok() is false.
  stream_ = TV_CreateMemoryStream(file_.data(), file_.size(), false);
  if (stream_) context_ = module_->CreateDecoder(stream_);
}

Decoder::~Decoder() {
  // The context is destroyed before the stream it was created over is released.
  module_->DestroyDecoder(context_);
  if (stream_) stream_->Release();
}

Frame DecodeFrame(ICodec_TiffModule* module, const Bytes& file, int32_t frame, TVDIB_Format format,
                  CTV_ImageAttribute* attribute) {
  Frame out;
  Decoder decoder(module, file);
  out.opened = decoder.ok();
  // A failed open returns with only the module's error set; frames, info and the sizes stay at
  // their defaults.
  if (!out.opened) {
    out.error = module->GetLastError();
    return out;
  }
  module->GetFrames(decoder.context(), out.frames);
  out.info = module->GetFrameInfo(decoder.context(), frame, out.width, out.height, out.components, out.bpc, attribute);
  if (!out.info) {
    out.error = module->GetLastError();
    return out;
  }
  out.bitmap = MakeBitmap(out.width, out.height, format);
  // A bitmap that cannot be made returns with decoded false and an empty error, because the module
  // played no part in that failure.
  if (!out.bitmap) return out;
  out.decoded = module->Decode(decoder.context(), out.bitmap.get());
  if (!out.decoded) out.error = module->GetLastError();
  return out;
}

Bytes ToBgra(const CTV_DIBitmap* bitmap) {
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  const int32_t bpp = bitmap->GetBPP();
  Bytes out;
  out.reserve(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bitmap->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t argb = 0;
      if (bpp == 1) {
        // One bit per pixel, most significant bit first. For example, pixel 10 is bit 5 of byte 1,
        // which is (row[1] >> 5) & 1.
        argb = bitmap->GetPaletteEntry((row[x / 8] >> (7 - x % 8)) & 1);
      } else if (bpp == 8) {
        argb = bitmap->GetPaletteEntry(row[x]);
      } else {
        // Other depths are read as bytes stored blue, green, red and, for TVDIB_Argb only, alpha;
        // every other format gets alpha 255.
        const uint8_t* p = row + x * (bpp / 8);
        const uint32_t alpha = bitmap->GetFormat() == TVDIB_Argb ? p[3] : 255;
        argb = alpha << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      }
      // The ARGB value is written low byte first, which gives blue, green, red, alpha.
      out.push_back(static_cast<uint8_t>(argb));
      out.push_back(static_cast<uint8_t>(argb >> 8));
      out.push_back(static_cast<uint8_t>(argb >> 16));
      out.push_back(static_cast<uint8_t>(argb >> 24));
    }
  }
  return out;
}

TIFF* MemoryTiff::Open(const char* mode) {
  // Every open starts at byte 0. The handle is this object, which the static procedures cast back.
  offset_ = 0;
  return TIFFClientOpen("memory", mode, static_cast<thandle_t>(static_cast<void*>(this)), Read, Write, Seek, Close,
                        Size, nullptr, nullptr);
}

tmsize_t MemoryTiff::Read(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff* self = static_cast<MemoryTiff*>(static_cast<void*>(handle));
  // Nothing is read at or past the end, or for a non-positive size. Otherwise the copy is clamped
  // to what remains, so a request for 10 bytes with 4 left returns 4.
  if (self->offset_ >= self->data_.size() || size <= 0) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(size), self->data_.size() - self->offset_);
  std::memcpy(buffer, self->data_.data() + self->offset_, count);
  self->offset_ += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemoryTiff::Write(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff* self = static_cast<MemoryTiff*>(static_cast<void*>(handle));
  if (size <= 0) return 0;
  const size_t end = self->offset_ + static_cast<size_t>(size);
  // A write after a seek past the end grows the buffer, and the resize zero-fills the gap.
  if (end > self->data_.size()) self->data_.resize(end);
  std::memcpy(self->data_.data() + self->offset_, buffer, static_cast<size_t>(size));
  self->offset_ = end;
  return size;
}

toff_t MemoryTiff::Seek(thandle_t handle, toff_t offset, int whence) {
  MemoryTiff* self = static_cast<MemoryTiff*>(static_cast<void*>(handle));
  // An unknown whence leaves the offset as it was; the current offset is returned either way.
  if (whence == SEEK_SET) self->offset_ = offset;
  if (whence == SEEK_CUR) self->offset_ += offset;
  if (whence == SEEK_END) self->offset_ = self->data_.size() + offset;
  return self->offset_;
}

// Nothing to release: the bytes stay in data_ so bytes() can return them after TIFFClose.
int MemoryTiff::Close(thandle_t) { return 0; }

toff_t MemoryTiff::Size(thandle_t handle) { return static_cast<MemoryTiff*>(static_cast<void*>(handle))->data_.size(); }

Bytes WriteTiff(const std::function<bool(TIFF*)>& fill) {
  MemoryTiff file;
  TIFF* tiff = file.Open("w");
  if (!tiff) return {};
  const bool ok = fill(tiff);
  // TIFFClose writes out what libtiff still holds, so the bytes are taken only afterwards. A
  // failing fill yields no bytes at all.
  TIFFClose(tiff);
  return ok ? file.bytes() : Bytes();
}

bool LibtiffBgra(const Bytes& file, int32_t frame, Bytes* out, uint32_t* width, uint32_t* height) {
  MemoryTiff memory(file);
  TIFF* tiff = memory.Open("r");
  if (!tiff) return false;
  // The frame is the directory index. Width and height are written straight into the caller's
  // variables, so they may already be set when false is returned.
  bool ok = TIFFSetDirectory(tiff, static_cast<tdir_t>(frame)) && TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, height);
  std::vector<uint32_t> raster;
  if (ok) {
    raster.resize(static_cast<size_t>(*width) * *height);
    // The final 1 makes libtiff stop at the first error instead of returning a partial raster.
    ok = TIFFReadRGBAImageOriented(tiff, *width, *height, raster.data(), ORIENTATION_TOPLEFT, 1) != 0;
  }
  // Closed on both paths, before the result is judged.
  TIFFClose(tiff);
  if (!ok) return false;
  out->clear();
  // The TIFFGet macros unpack each packed raster pixel, and the pushes put its channels in blue,
  // green, red, alpha order.
  for (uint32_t pixel : raster) {
    out->push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
    out->push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
    out->push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
    out->push_back(static_cast<uint8_t>(TIFFGetA(pixel)));
  }
  return true;
}

bool PngBgra(const std::string& path, Bytes* out, uint32_t* width, uint32_t* height) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is set after begin_read and before PNG_IMAGE_SIZE, which depends on it, so the
  // buffer holds four bytes per pixel.
  image.format = PNG_FORMAT_BGRA;
  out->assign(PNG_IMAGE_SIZE(image), 0);
  *width = image.width;
  *height = image.height;
  // A row stride of 0 lets libpng use the natural stride of the chosen format. The image is freed
  // whatever the result.
  const bool ok = png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The folder is fixed by the build through the TV_TIFF_FIXTURES_DIR macro.
std::string FixturesDir() { return TV_TIFF_FIXTURES_DIR; }

}  // namespace tifftest
