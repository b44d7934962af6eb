/*
 * Test helpers for the stream codecs. ReadTiff gathers an image's tags and, for each strip, both
 * its stored bytes and libtiff's decoding of them. LzwEncode writes LZW codes of 9 to 12 bits,
 * packed most significant bit first. ReadLines pulls a scanline decoder's rows, and Noise makes
 * repeatable bytes from a linear congruential generator.
 */
#include "codec_test_util.h"

#include <tiffio.h>

#include <map>

#include "tvcodec/codec/codec_scanline.h"

namespace codectest {

bool ReadTiff(const std::string& path, TiffFile* out) {
  // A null handler keeps libtiff's warnings off the test output.
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return false;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &out->width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &out->height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &out->rows_per_strip);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &out->compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &out->predictor);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &out->samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &out->bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &out->fill_order);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &out->photometric);
  if (out->compression == COMPRESSION_CCITTFAX3) TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &out->t4_options);
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  bool ok = true;
  // The loop stops after the first strip that fails to read, but that strip is still appended.
  for (uint32_t s = 0; s < strips && ok; ++s) {
    TiffStrip strip;
    uint64_t* counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // libtiff owns the counts array. A file without one gives empty raw strips.
    strip.raw.resize(counts ? counts[s] : 0);
    ok = TIFFReadRawStrip(tiff, s, strip.raw.data(), static_cast<tmsize_t>(strip.raw.size())) ==
         static_cast<tmsize_t>(strip.raw.size());
    strip.decoded.resize(static_cast<size_t>(TIFFStripSize(tiff)));
    const tmsize_t got = TIFFReadEncodedStrip(tiff, s, strip.decoded.data(), static_cast<tmsize_t>(strip.decoded.size()));
    ok = ok && got > 0;
    // Keeps only the bytes libtiff produced, which can be fewer than TIFFStripSize.
    if (ok) strip.decoded.resize(static_cast<size_t>(got));
    out->strips.push_back(strip);
  }
  TIFFClose(tiff);
  return ok;
}

Bytes LzwEncode(const Bytes& data, int early_change) {
  Bytes out;
  uint32_t acc = 0;
  int acc_bits = 0;
  int width = 9;
  auto emit = [&](uint32_t code) {
    // acc holds fewer than 8 leftover bits plus one code, at most 19 bits. Emitting the first
    // clear code, 256 at width 9, pushes 0x80 and leaves one 0 bit.
    acc = (acc << width) | code;
    acc_bits += width;
    while (acc_bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (acc_bits - 8)));
      acc_bits -= 8;
    }
    acc &= (1u << acc_bits) - 1;
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  // Codes 256 and 257 are the clear and end codes, so new table entries start at 258.
  uint32_t next = 258;
  emit(256);
  int64_t prefix = -1;
  for (uint8_t byte : data) {
    if (prefix < 0) {
      prefix = byte;
      continue;
    }
    auto found = table.find({static_cast<uint32_t>(prefix), byte});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(static_cast<uint32_t>(prefix));
    table[{static_cast<uint32_t>(prefix), byte}] = next++;
    // The decoder learns each entry one code later than the encoder makes it.
    const uint32_t seen = next + static_cast<uint32_t>(early_change);
    // With early_change 0, the width grows once next reaches 513. With early_change 1, it grows
    // one entry sooner, at 512.
    if (seen == 513 || seen == 1025 || seen == 2049) ++width;
    // Near the 12-bit limit the stream restarts: a clear code in the current width, an empty
    // table, and 9-bit codes again.
    if (next + static_cast<uint32_t>(early_change) >= 4000) {
      emit(256);
      table.clear();
      next = 258;
      width = 9;
    }
    prefix = byte;
  }
  if (prefix >= 0) emit(static_cast<uint32_t>(prefix));
  emit(257);
  // Leftover bits are flushed left-aligned into a last byte. Empty data gives 18 bits of clear and
  // end codes, which is 3 bytes.
  if (acc_bits) out.push_back(static_cast<uint8_t>(acc << (8 - acc_bits)));
  return out;
}

std::vector<Bytes> ReadLines(ICodec_ScanlineDecoder* decoder, size_t line_bytes) {
  std::vector<Bytes> lines;
  for (int32_t i = 0; i < decoder->GetHeight(); ++i) {
    const uint8_t* line = decoder->GetScanline(i);
    // A null line ends the list early, so fewer than GetHeight lines can come back.
    if (!line) break;
    lines.emplace_back(line, line + line_bytes);
  }
  return lines;
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state.
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

}  // namespace codectest
