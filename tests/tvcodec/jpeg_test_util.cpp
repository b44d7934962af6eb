/*
 * Test helpers for the JPEG module. The JPEG library decodes and encodes in memory to give
 * reference pixels and files of known shape, and reads back the header markers it saves. The
 * module's own line decoder is read into the same tight-row Image, so MeanDifference can compare
 * the two. In decoding and marker reading, a library error longjmps back to a setjmp in the same
 * function, which destroys the decompressor and returns failure.
 */
#include "jpeg_test_util.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "common/test_support.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_scanline.h"

namespace jpegtest {

namespace {

// The error manager is the first member, so the library's err pointer, cast back to ErrorJump,
// also reaches the jump buffer.
struct ErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces the library's default error exit, which would end the process, by a jump back to setjmp
// with value 1.
void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
// Drops warnings and trace messages, so damaged files print nothing.
void Quiet(j_common_ptr, int) {}

}  // namespace

std::vector<std::string> TestdataJpegs() {
  std::vector<std::string> files;
  // Without outside test material the list stays empty.
  if (tvtest::TestdataDir().empty()) return files;
  const std::string dir = tvtest::TestdataDir() + "/jpeg";
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    // Only names longer than the suffix and ending in ".jpeg" are kept: "a.jpeg" is, while ".jpeg"
    // alone and "a.jpg" are not.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".jpeg") files.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir gives no fixed order; sorting keeps the tests' order stable.
  std::sort(files.begin(), files.end());
  return files;
}

bool ReferenceDecode(const Bytes& file, int out_space, unsigned scale_denom, Image* out) {
  jpeg_decompress_struct cinfo;
  ErrorJump err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpOnError;
  err.mgr.emit_message = Quiet;
  // Nonzero when JumpOnError fires from any library call below.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  // A negative out_space keeps the colour space chosen by the header read.
  if (out_space >= 0) cinfo.out_color_space = static_cast<J_COLOR_SPACE>(out_space);
  cinfo.scale_num = 1;
  // The output is scaled by 1/scale_denom, and output_width is read after the start: 640 wide at
  // denominator 8 gives 80.
  cinfo.scale_denom = scale_denom;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int32_t>(cinfo.output_width);
  out->height = static_cast<int32_t>(cinfo.output_height);
  out->components = cinfo.output_components;
  const size_t row_bytes = static_cast<size_t>(out->width) * out->components;
  out->pixels.assign(row_bytes * out->height, 0);
  // Each call writes one row straight into its place in the tight buffer and advances
  // output_scanline.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + row_bytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

Bytes ReferenceEncode(const Image& image, const WriteOptions& options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // No jump is set up here, so an error takes the library's default exit.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and sets size as it writes; the bytes are copied out and the
  // buffer freed at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = image.components;
  cinfo.in_color_space = static_cast<J_COLOR_SPACE>(options.in_space);
  // in_color_space must be set before jpeg_set_defaults, which derives its defaults from it. The
  // settings after it override those defaults.
  jpeg_set_defaults(&cinfo);
  if (options.jpeg_space >= 0) jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(options.jpeg_space));
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.restart_in_rows = static_cast<int>(options.restart_rows);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers go after jpeg_start_compress and before the first scanline.
  for (const auto& marker : options.markers)
    jpeg_write_marker(&cinfo, marker.first, marker.second.data(), static_cast<unsigned>(marker.second.size()));
  const size_t row_bytes = static_cast<size_t>(image.width) * image.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library's row type is not const; compression only reads the rows.
    JSAMPROW row = const_cast<uint8_t*>(image.pixels.data()) + row_bytes * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

std::vector<std::pair<int, Bytes>> SavedMarkers(const Bytes& file) {
  std::vector<std::pair<int, Bytes>> markers;
  jpeg_decompress_struct cinfo;
  ErrorJump err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpOnError;
  // A header the library cannot read yields an empty list, because markers are only collected
  // after the header read.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return markers;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  // COM and the sixteen APPn markers are saved whole, up to 0xFFFF bytes each; other markers are
  // not in marker_list.
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    markers.emplace_back(m->marker, Bytes(m->data, m->data + m->data_length));
  jpeg_destroy_decompress(&cinfo);
  return markers;
}

bool ModuleDecode(ICodec_JpegModule* module, const Bytes& file, int32_t color_transform, int32_t dest_width,
                  int32_t dest_height, Image* out) {
  // The decoder works over the copy's bytes, which live until the decoder is deleted.
  Bytes copy = file;
  int32_t width = 0, height = 0, components = 0, bpc = 0, transform = 0;
  if (!module->LoadInfo(copy.data(), static_cast<uint32_t>(copy.size()), &width, &height, &components, &bpc,
                        &transform, nullptr, nullptr, nullptr))
    return false;
  ICodec_ScanlineDecoder* decoder = module->CreateDecoder(copy.data(), static_cast<uint32_t>(copy.size()), width,
                                                          height, components, color_transform);
  if (!decoder) return false;
  // After DownScale, GetWidth and GetHeight report the reduced size; dest_width 0 keeps the full
  // size.
  if (dest_width != 0) decoder->DownScale(dest_width, dest_height);
  out->width = decoder->GetWidth();
  out->height = decoder->GetHeight();
  out->components = decoder->CountComponents();
  const size_t row_bytes = static_cast<size_t>(out->width) * out->components;
  out->pixels.assign(row_bytes * out->height, 0);
  bool ok = true;
  // Stops at the first missing line, leaving the remaining rows zero.
  for (int32_t y = 0; y < out->height && ok; ++y) {
    const uint8_t* line = decoder->GetScanline(y);
    if (!line) ok = false;
    else std::memcpy(out->pixels.data() + row_bytes * y, line, row_bytes);
  }
  delete decoder;
  return ok;
}

Image Pattern(int32_t width, int32_t height, int32_t components) {
  Image image;
  image.width = width;
  image.height = height;
  image.components = components;
  image.pixels.resize(static_cast<size_t>(width) * height * components);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < components; ++c) {
        // Alternate 16 x 16 squares add 40. The ramp is folded into 0..214, so 300 becomes 129,
        // and the sum stays at most 254.
        const int edge = ((x / 16 + y / 16) % 2) * 40;
        const int ramp = (x * (c + 1) * 3 + y * (3 - c % 3) * 2) % 430;
        image.pixels[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>((ramp < 215 ? ramp : 429 - ramp) + edge);
      }
  return image;
}

double MeanDifference(const Image& a, const Image& b) {
  // Images of different sizes, or empty ones, give a value far above any real mean byte
  // difference, which is at most 255.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

}  // namespace jpegtest
