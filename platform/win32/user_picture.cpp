// Pictures of windows as a person sees them, and PNG files of pictures.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "file_replace.h"
#include "user_internal.h"

using namespace tvuser;

bool standin::TakePicture(HWND hwnd, standin::Picture* out) {
  // It fails at once for a null output or an unknown window, before any painting.
  if (out == nullptr || Find(hwnd) == nullptr) return false;
  // Pending paints are run until none is left. The bound stops a procedure that keeps invalidating
  // itself from looping for ever.
  for (int i = 0; i < 100000; ++i) {
    Window* w = NextWindowToPaint(nullptr);
    if (w == nullptr) break;
    SendPaintMessages(w);
  }
  CollectGarbage();
  // Painting may have destroyed the window, so it is looked up again.
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  Window* top = TopLevelOf(w);
  EnsureSurface(top);
  const Surface& sf = *top->surface;
  RECT tr = ScreenWindowRect(top);
  RECT wr = ScreenWindowRect(w);
  // This is the window's offset within its top-level window's surface. A top-level window at
  // (100,100) and a child at (110,130) give left 10 and topY 30.
  int left = wr.left - tr.left, topY = wr.top - tr.top;
  // No window has pixels beyond the surface's cap, whatever size it was given: the picture stops there too.
  out->width = std::max(0, std::min(static_cast<int>(wr.right - wr.left), kMaxSurfaceSide));
  out->height = std::max(0, std::min(static_cast<int>(wr.bottom - wr.top), kMaxSurfaceSide));
  // Pixels that fall outside the surface stay 0, which is black.
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
  for (int y = 0; y < out->height; ++y) {
    int sy = topY + y;
    if (sy < 0 || sy >= sf.height) continue;
    for (int x = 0; x < out->width; ++x) {
      int sx = left + x;
      if (sx < 0 || sx >= sf.width) continue;
      // The top byte is cleared, leaving 0xRRGGBB.
      out->pixels[static_cast<size_t>(y) * out->width + x] = sf.pixels[static_cast<size_t>(sy) * sf.width + sx] & 0xFFFFFF;
    }
  }
  return true;
}

bool standin_internal::WritePngFile(const standin::Picture& picture, const std::string& name, std::string* reason,
                                    const ReplaceOptions& options) {
  // Zero sizes and a pixel count that does not match width times height are refused before
  // encoding.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
    if (reason) *reason = "the picture is empty";
    return false;
  }
  std::vector<uint8_t> rgb(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    uint32_t p = picture.pixels[i];
    // Each 0xRRGGBB value is split into red, green and blue bytes, in that order.
    rgb[i * 3] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // Encoded in memory first (measured, then written), so that the file is written whole or not at all.
  png_alloc_size_t size = 0;
  std::string encoded;
  // With a null buffer, the first call only measures the encoded size.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), picture.width * 3, nullptr) != 0;
  if (ok) {
    encoded.resize(size);
    ok = png_image_write_to_memory(&image, &encoded[0], &size, 0, rgb.data(), picture.width * 3, nullptr) != 0;
    // The second call may report a smaller size than measured, so the string is cut to it.
    encoded.resize(size);
  }
  // libpng's state is freed whether or not the encoding succeeded.
  png_image_free(&image);
  if (!ok) {
    if (reason) *reason = "the picture cannot be encoded";
    return false;
  }
  return ReplaceFile(name, encoded, reason, options);
}

bool standin::WritePng(const standin::Picture& picture, const std::string& path) {
  return standin_internal::WritePngFile(picture, path, nullptr);
}

bool standin::ReadPng(const std::string& path, standin::Picture* out) {
  if (out == nullptr) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  // On every failure, out is left unchanged; it is written only after the whole image has been
  // read.
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Pictures of windows are small; anything past this is not one of ours.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return false;
  }
  // Asking for 8-bit RGB makes libpng convert whatever layout the file holds.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
  // The row stride is three bytes per pixel, with no padding.
  if (png_image_finish_read(&image, nullptr, rgb.data(), static_cast<png_int_32>(image.width * 3), nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = (static_cast<uint32_t>(rgb[i * 3]) << 16) | (static_cast<uint32_t>(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
  return true;
}
