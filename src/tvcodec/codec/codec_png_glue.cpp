#include "tvcodec/codec/codec_png_glue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_pushinput.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

namespace {

// The largest block libpng gets. Its own needs stay near 8 MB (rows of its million-pixel width limit, chunks up
// to its chunk limit); only a chunk that claims a huge length asks for more, and libpng then reserves that much
// before it finds the stream too short, as a warning rather than an error.
constexpr png_alloc_size_t kLargestLibpngBlock = 64u << 20;

png_voidp Codec_PngAlloc(png_structp, png_alloc_size_t size) {
  if (size > kLargestLibpngBlock) return nullptr;
  return TV_Alloc(static_cast<uint32_t>(size), 1, 0);
}

void Codec_PngFree(png_structp, png_voidp pointer) {
  if (pointer) TV_Free(pointer, 0);
}

// Copies at most `limit` - 1 bytes of `text` (of `length` bytes) into a zeroed field of `limit` bytes.
void CopyIntoField(char* field, size_t limit, const char* text, size_t length) {
  std::memset(field, 0, limit);
  if (text) std::memcpy(field, text, std::min(length, limit - 1));
}

// The first min(length of key, length of name) bytes of the key equal the start of the name.
bool KeyMatches(const char* key, const char* name) {
  const size_t n = std::min(std::strlen(key), std::strlen(name));
  return std::memcmp(key, name, n) == 0;
}

}  // namespace

png_structp Codec_PngCreateReadStruct() {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Codec_PngWarning, nullptr, Codec_PngAlloc,
                                  Codec_PngFree);
}

png_structp Codec_PngCreateWriteStruct() {
  return png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Codec_PngWarning, nullptr, Codec_PngAlloc,
                                   Codec_PngFree);
}

void Codec_PngSetError(char* text, const char* message) { Codec_SetLastError(text, message); }

void Codec_PngError(png_structp png, png_const_charp message) {
  char* text = static_cast<char*>(png_get_error_ptr(png));
  if (text) Codec_PngSetError(text, message);
  png_longjmp(png, 1);
}

void Codec_PngWarning(png_structp, png_const_charp) {}

void Codec_PngReadData(png_structp png, png_bytep data, size_t length) {
  CCodec_PngReadSource* source = static_cast<CCodec_PngReadSource*>(png_get_io_ptr(png));
  if (!source || !source->m_pFile) png_error(png, "Read Error, Not Enough Buffer");
  if (length == 0) return;
  // Every byte asked for must lie in the stream, at an offset the source can count.
  const uint64_t end = static_cast<uint64_t>(source->m_Offset) + length;
  const int64_t size = source->m_pFile->GetSize();
  if (end > 0xFFFFFFFFu || size < 0 || end > static_cast<uint64_t>(size) ||
      !source->m_pFile->ReadBlock(data, static_cast<int64_t>(source->m_Offset), length))
    png_error(png, "Read Error, Not Enough Buffer");
  source->m_Offset = static_cast<uint32_t>(end);
}

void Codec_PngWriteData(png_structp png, png_bytep data, size_t length) {
  ITV_FileWrite* file = static_cast<ITV_FileWrite*>(png_get_io_ptr(png));
  if (!file || !file->WriteBlock(data, length)) png_error(png, "Write Error, Not Enough Buffer");
}

void Codec_PngFlushData(png_structp png) {
  ITV_FileWrite* file = static_cast<ITV_FileWrite*>(png_get_io_ptr(png));
  if (!file || !file->Flush()) png_error(png, "Flush Error");
}

double Codec_PngFileGamma(png_structp png, png_infop info) {
  if (png_get_valid(png, info, PNG_INFO_sRGB)) return CODEC_PNG_DEFAULT_FILE_GAMMA;
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) return gamma;
  return CODEC_PNG_DEFAULT_FILE_GAMMA;
}

png_uint_16 Codec_PngScreenLevel(png_uint_16 value, int depth, double file_gamma, double screen_gamma) {
  const double max = static_cast<double>((1u << depth) - 1);
  double level = std::min(static_cast<double>(value), max) / max;
  const double product = file_gamma * screen_gamma;
  if (product < 1.0 - 0.05 || product > 1.0 + 0.05) level = std::pow(level, 1.0 / product);
  const double scaled = std::floor(level * 255.0 + 0.5);
  if (!(scaled > 0)) return 0;
  return scaled >= 255 ? 255 : static_cast<png_uint_16>(scaled);
}

void Codec_PngLoadAttribute(png_structp png, png_infop info, CTV_ImageAttribute* attribute) {
  if (!attribute) return;
  attribute->m_nXDPI = static_cast<int32_t>(png_get_x_pixels_per_meter(png, info));
  attribute->m_nYDPI = static_cast<int32_t>(png_get_y_pixels_per_meter(png, info));
  png_uint_32 res_x = 0;
  png_uint_32 res_y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  attribute->m_wDPIUnit = png_get_pHYs(png, info, &res_x, &res_y, &unit) && unit == PNG_RESOLUTION_METER
                              ? TV_RESUNIT_METER
                              : TV_RESUNIT_NONE;

  // The time text holds 19 characters: a longer text, or a year above 9999, is cut to the field.
  png_timep time = nullptr;
  const bool has_time = png_get_tIME(png, info, &time) != 0 && time;
  if (has_time) {
    char formatted[64];
    const int n = std::snprintf(formatted, sizeof(formatted), "%4d:%2d:%2d %2d:%2d:%2d", time->year, time->month,
                                time->day, time->hour, time->minute, time->second);
    CopyIntoField(attribute->m_strTime, TV_IMAGE_TIME_SIZE, formatted, n > 0 ? static_cast<size_t>(n) : 0);
  }

  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count && texts; ++i) {
    const png_text& chunk = texts[i];
    if (!chunk.key) continue;
    const size_t length = chunk.compression > PNG_TEXT_COMPRESSION_zTXt ? chunk.itxt_length : chunk.text_length;
    if (KeyMatches(chunk.key, "Time")) {
      if (!has_time) CopyIntoField(attribute->m_strTime, TV_IMAGE_TIME_SIZE, chunk.text, chunk.text ? length : 0);
    } else if (KeyMatches(chunk.key, "Author")) {
      attribute->m_strAuthor.Load(reinterpret_cast<const uint8_t*>(chunk.text),
                                  chunk.text ? static_cast<int32_t>(std::min<size_t>(length, 0x7FFFFFFF)) : 0);
    }
  }
}
