/*
 * These helpers serve the PNG tests. They find test files, read a file's chunks directly with
 * libpng, and decode it with libpng's simplified API as a reference. They also drive the module's
 * pull and push decoders the way a caller would, and write small PNGs from a fixture. All libpng
 * input and output goes through memory callbacks on a Bytes vector. Decoded results are Image
 * values, which the two MaxDifference functions compare sample by sample.
 */
#include "png_test_util.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/test_support.h"

namespace pngtest {

namespace {

// Lists the regular .png files directly inside folder, sorted so runs see a fixed order. A missing
// folder sets the error_code and gives an empty list instead of throwing.
std::vector<std::string> PngsIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Holds the read position in a borrowed file and lives on the caller's stack during one
// png_read_info.
struct MemoryReader {
  const Bytes* file;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // A read past the end raises png_error, which jumps back to the setjmp in ReadFileInfo before
  // anything is copied.
  if (reader->offset + length > reader->file->size()) png_error(png, "short");
  std::memcpy(data, reader->file->data() + reader->offset, length);
  reader->offset += length;
}

// A sample of the file's depth and gamma as an 8-bit level for a screen of gamma 2.2.
uint8_t ScreenLevel(png_uint_16 value, int depth, double file_gamma) {
  double level = value / static_cast<double>((1u << depth) - 1);
  const double product = file_gamma * 2.2;
  if (std::fabs(product - 1.0) > 0.05) level = std::pow(level, 1.0 / product);
  return static_cast<uint8_t>(std::floor(level * 255.0 + 0.5));
}

int32_t ChannelsOfFormat(png_uint_32 format) { return static_cast<int32_t>(PNG_IMAGE_SAMPLE_CHANNELS(format)); }

// Gives the samples per pixel for each PNG colour type, with 0 for unknown types. Palette counts
// 3, the RGB it expands to, and MakePng maps palette to gray to get one index sample per pixel.
int32_t ChannelsOfColorType(int32_t color_type) {
  switch (color_type) {
    case 0:
      return 1;
    case 4:
      return 2;
    case 2:
    case 3:
      return 3;
    case 6:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// Returns an empty list when no test data folder is configured, so loops over the result do
// nothing.
std::vector<std::string> TestdataPngs() {
  if (tvtest::TestdataDir().empty()) return {};
  return PngsIn(tvtest::TestdataDir() + "/png");
}

std::vector<std::string> InvalidPngs() {
  if (tvtest::TestdataDir().empty()) return {};
  return PngsIn(tvtest::TestdataDir() + "/png/invalid");
}

Bytes Load(const std::string& path) {
  Bytes bytes;
  tvtest::ReadFile(path, &bytes);
  return bytes;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Reads the chunks before the image data with png_read_info and copies what the tests check into
// info. It returns false when libpng cannot be set up or the file is short or malformed, in which
// case info may be partly filled.
bool ReadFileInfo(const Bytes& file, FileInfo* info) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop header = png ? png_create_info_struct(png) : nullptr;
  if (!header) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader = {&file, 0};
  // The setjmp must come before the first libpng call that can raise an error. On an error, both
  // structs are destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &header, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, header);
  info->color_type = png_get_color_type(png, header);
  info->bit_depth = png_get_bit_depth(png, header);
  info->interlaced = png_get_interlace_type(png, header) != PNG_INTERLACE_NONE;
  info->has_trns = png_get_valid(png, header, PNG_INFO_tRNS) != 0;
  png_color_16p background = nullptr;
  // raw_background is the bKGD sample as stored: an index for palette files, and levels at the
  // file depth otherwise.
  info->has_background = png_get_bKGD(png, header, &background) != 0 && background;
  if (info->has_background) info->raw_background = *background;
  png_colorp entries = nullptr;
  int entry_count = 0;
  if (png_get_PLTE(png, header, &entries, &entry_count)) info->palette.assign(entries, entries + entry_count);
  info->has_phys = png_get_pHYs(png, header, &info->res_x, &info->res_y, &info->res_unit) != 0;
  png_textp texts = nullptr;
  int text_count = 0;
  png_get_text(png, header, &texts, &text_count);
  for (int i = 0; i < text_count; ++i) info->texts.push_back({texts[i].key, texts[i].text ? texts[i].text : ""});
  // Without an sRGB chunk, a gAMA chunk replaces the default. The default, 0.45455, is near 1/2.2,
  // so ScreenLevel leaves levels linear.
  double gamma = 0.45455;
  if (!png_get_valid(png, header, PNG_INFO_sRGB)) png_get_gAMA(png, header, &gamma);
  // Holds the background as 8-bit screen levels at gamma 2.2. A palette index past the entries
  // leaves it unset.
  if (info->has_background) {
    if (info->color_type == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int count = 0;
      png_get_PLTE(png, header, &palette, &count);
      if (background->index < count) {
        const png_color entry = palette[background->index];
        info->background = {ScreenLevel(entry.red, 8, gamma), ScreenLevel(entry.green, 8, gamma),
                            ScreenLevel(entry.blue, 8, gamma)};
      }
    } else if (info->color_type & PNG_COLOR_MASK_COLOR) {
      info->background = {ScreenLevel(background->red, info->bit_depth, gamma),
                          ScreenLevel(background->green, info->bit_depth, gamma),
                          ScreenLevel(background->blue, info->bit_depth, gamma)};
    } else {
      const uint8_t gray = ScreenLevel(background->gray, info->bit_depth, gamma);
      info->background = {gray, gray, gray};
    }
  }
  png_destroy_read_struct(&png, &header, nullptr);
  return true;
}

// Decodes with libpng into the requested simplified format and composites on background when the
// format drops alpha and one is given. The buffer is PNG_IMAGE_SIZE bytes with stride 0, meaning
// rows without padding.
bool ReferenceDecode(const Bytes& file, png_uint_32 format, const png_color* background, Image* out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = format;
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  out->channels = ChannelsOfFormat(format);
  out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, background, out->pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Chooses transforms from the file's colour type before ReadHeader, asking for 8-bit gray, BGR, or
// BGR with alpha. After ReadHeader, the output must be colour type 0, 2 or 6 at depth 8 with
// tightly packed rows, or the function returns false without reading.
bool PullLikePictureControl(ICodec_PngModule* module, const Bytes& file, PullMode mode, Image* out) {
  ICodec_PngDecoder* decoder = module->CreateDecoder(file.data(), static_cast<uint32_t>(file.size()), nullptr);
  if (!decoder) return false;
  bool ok = true;
  // Read before ReadHeader, which changes the colour type the decoder reports.
  const int32_t file_type = decoder->GetColorType();
  decoder->SetStrip16();
  switch (file_type) {
    case 0:
      decoder->SetExpandGray();
      break;
    case 2:
    case 3:
      decoder->SetPaletteToRgb();
      decoder->SetBgr();
      break;
    case 4:
    case 6:
      decoder->SetExpandGray();
      decoder->SetGrayToRgb();
      decoder->SetBgr();
      break;
    default:
      ok = false;
  }
  decoder->SetScreenGamma(2.2);
  const int32_t passes = decoder->GetNumberOfPasses();
  decoder->ReadHeader();
  out->width = decoder->GetWidth();
  out->height = decoder->GetHeight();
  out->color_type = decoder->GetColorType();
  out->channels = ChannelsOfColorType(out->color_type);
  const int32_t row_bytes = decoder->GetRowBytes();
  // Requiring row bytes of exactly width times channels rejects padding and any depth left above
  // 8.
  ok = ok && (out->color_type == 0 || out->color_type == 2 || out->color_type == 6) &&
       row_bytes == out->width * out->channels && decoder->GetBitDepth() == 8;
  if (ok) {
    out->pixels.assign(static_cast<size_t>(row_bytes) * out->height, 0);
    // kRows reads every line of every pass into its place in pixels. kWholeImage copies the single
    // buffer returned by ReadImage.
    if (mode == PullMode::kRows) {
      for (int32_t pass = 0; ok && pass < passes; ++pass)
        for (int32_t line = 0; ok && line < out->height; ++line)
          ok = decoder->ReadScanline(pass, line, out->pixels.data() + static_cast<size_t>(line) * row_bytes);
    } else {
      const uint8_t* image = decoder->ReadImage();
      ok = image != nullptr;
      if (ok) std::memcpy(out->pixels.data(), image, out->pixels.size());
    }
  }
  delete decoder;
  return ok;
}

namespace {

// Shared by the three push callbacks through the user pointer. It holds the wanted output colour
// type, the target image and the counts checked after decoding.
struct PushState {
  int32_t wanted;
  Image* out;
  int headers = 0;
  int completions = 0;
  int passes = 0;
};

// Accepts only 8 bits per channel and a reported gamma of exactly 1.0, then asks for the wanted
// colour type and screen gamma 2.2. The image is sized without padding, and returning false
// refuses the file.
bool PushHeader(void* user, int32_t width, int32_t height, int32_t bpc, int32_t passes, int32_t* color_type,
                double* gamma) {
  PushState* state = static_cast<PushState*>(user);
  ++state->headers;
  if (bpc != 8 || *gamma != 1.0) return false;
  state->passes = passes;
  *color_type = state->wanted;
  *gamma = 2.2;
  state->out->width = width;
  state->out->height = height;
  state->out->color_type = state->wanted;
  state->out->channels = ChannelsOfColorType(state->wanted);
  state->out->pixels.assign(static_cast<size_t>(width) * height * state->out->channels, 0);
  return true;
}

// Gives the module the row's place in the image. Lines outside the height get no buffer and are
// refused.
bool PushAskBuffer(void* user, int32_t line, uint8_t** buffer) {
  PushState* state = static_cast<PushState*>(user);
  if (line < 0 || line >= state->out->height) return false;
  *buffer = state->out->pixels.data() + static_cast<size_t>(line) * state->out->width * state->out->channels;
  return true;
}

void PushCompleted(void* user, int32_t, int32_t) { ++static_cast<PushState*>(user)->completions; }

}  // namespace

// Feeds the file in pieces of piece bytes and stops at the first piece the module refuses.
// FinishProgressive is called whenever a context was created, even after a failure.
bool PushDecode(CCodec_PngModule* module, const Bytes& file, size_t piece, int32_t wanted, Image* out) {
  PushState state = {wanted, out};
  module->ReadHeaderCallback = PushHeader;
  module->AskScanlineBufCallback = PushAskBuffer;
  module->FillScanlineBufCompletedCallback = PushCompleted;
  CPngProgressiveContext* context = module->StartProgressive(&state);
  if (!context) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < file.size(); at += piece) {
    const size_t size = std::min(piece, file.size() - at);
    ok = module->InputProgressive(context, file.data() + at, static_cast<uint32_t>(size), nullptr);
  }
  module->FinishProgressive(context);
  // libpng leaves out the passes that hold no pixels of a narrow image; the others complete every row.
  return ok && state.headers == 1 && state.completions >= out->height && state.completions % out->height == 0 &&
         state.completions <= state.passes * out->height;
}

namespace {

// Appends each block libpng writes to the vector passed as the io pointer. FlushNothing is
// supplied because libpng's default flush would treat that pointer as a FILE.
void WriteToVector(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

}  // namespace

namespace {

// The libpng part of MakePng, kept apart so that no container lives in the frame that setjmp returns to.
bool WritePng(const PngFixture& fixture, png_bytepp rows, png_textp texts, int text_count, png_colorp palette,
              Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // On any libpng error, both structs are freed and false is returned. out may already hold some
  // bytes, which MakePng then clears.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WriteToVector, FlushNothing);
  png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bit_depth, fixture.color_type,
               fixture.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has 1 << bit_depth entries, for example 16 at depth 4, taken from the front of
  // MakePng's 256.
  if (fixture.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1 << fixture.bit_depth);
  if (fixture.has_time) png_set_tIME(png, info, &fixture.time);
  if (text_count > 0) png_set_text(png, info, texts, text_count);
  if (fixture.has_phys) png_set_pHYs(png, info, fixture.res_x, fixture.res_y, fixture.res_unit);
  png_write_info(png, info);
  // With Adam7 this returns 7, and each pass is given every full row; libpng takes the pixels each
  // pass needs.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < fixture.height; ++y) png_write_row(png, rows[y]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Bytes MakePng(const PngFixture& fixture) {
  // Row bytes round the bits up. For example, width 5 gray at depth 4 is (20 + 7) / 8 = 3 bytes.
  const int channels = ChannelsOfColorType(fixture.color_type == 3 ? 0 : fixture.color_type);
  const size_t row_bytes = (static_cast<size_t>(fixture.width) * channels * fixture.bit_depth + 7) / 8;
  std::vector<Bytes> rows(fixture.height, Bytes(row_bytes));
  std::vector<png_bytep> row_pointers;
  for (uint32_t y = 0; y < fixture.height; ++y) {
    // Each byte is y*37 + i*11 + 5 cut to a byte, for example 16 at row 0, byte 1. Sample values
    // therefore depend on depth and packing.
    for (size_t i = 0; i < row_bytes; ++i) rows[y][i] = static_cast<uint8_t>(y * 37 + i * 11 + 5);
    row_pointers.push_back(rows[y].data());
  }
  // The texts point into the fixture's strings, which outlive the write.
  std::vector<png_text> texts(fixture.texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    std::memset(&texts[i], 0, sizeof(png_text));
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(fixture.texts[i].first.c_str());
    texts[i].text = const_cast<char*>(fixture.texts[i].second.c_str());
    texts[i].text_length = fixture.texts[i].second.size();
  }
  png_color palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
  Bytes out;
  // A failed write gives an empty vector rather than a partial file.
  if (!WritePng(fixture, row_pointers.data(), texts.data(), static_cast<int>(texts.size()), palette, &out)) out.clear();
  return out;
}

// Returns the largest absolute sample difference, or -1 when size, channel count or buffer length
// differ.
int MaxDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
    return -1;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

// Compares only the first channels of each pixel, so RGB and RGBA images can be compared on
// colour. Returns -1 when the sizes differ or either image has fewer channels.
int MaxDifferenceOfChannels(const Image& a, const Image& b, int32_t channels) {
  if (a.width != b.width || a.height != b.height || a.channels < channels || b.channels < channels) return -1;
  int worst = 0;
  const size_t pixels = static_cast<size_t>(a.width) * a.height;
  for (size_t p = 0; p < pixels; ++p)
    for (int32_t c = 0; c < channels; ++c)
      worst = std::max(worst, std::abs(a.pixels[p * a.channels + c] - b.pixels[p * b.channels + c]));
  return worst;
}

}  // namespace pngtest
