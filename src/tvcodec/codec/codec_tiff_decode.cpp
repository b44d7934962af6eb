// Decoding a TIFF frame into a bitmap: 32-bit bitmaps through libtiff's RGBA reader, whose CMYK pixels go through
// the CMYK hook; 1-bit, 8-bit palette and 24-bit RGB frames scanline by scanline.
#include <cstddef>
#include <cstring>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_tiff_context.h"
#include "tvcodec/codec/codec_tiff_swap.h"
#include "tvge/ge/tv_dib.h"

namespace {

// Pixels converted in one go by the RGBA reader's own store routines.
constexpr uint32_t kChunkPixels = 1024;

// The RGBA reader's state with what our store routines need; libtiff hands the state back to them, so they find
// the rest behind it.
struct RgbaReader {
  TIFFRGBAImage image;
  CTiffContext* context;
  uint8_t* cmyk;  // kChunkPixels CMYK pixels gathered for conversion
  uint8_t* bgr;   // their colours as the ICC transform writes them
};
static_assert(offsetof(RgbaReader, image) == 0, "the reader state comes first");

RgbaReader* ReaderOf(TIFFRGBAImage* image) { return reinterpret_cast<RgbaReader*>(image); }

// A pixel as the RGBA reader's raster holds it: red in the low byte, alpha in the high byte.
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Converts `count` gathered CMYK pixels into raster pixels: through the frame's embedded profile in one call when
// there is a transform, otherwise pixel by pixel through the CMYK hook.
void ConvertCmyk(RgbaReader* reader, uint32_t count, uint32_t* out) {
  CTiffContext* context = reader->context;
  CCodec_IccTransform* transform = context->GetIccTransform();
  const uint8_t* cmyk = reader->cmyk;
  if (transform && context->GetIccModule()) {
    context->GetIccModule()->TranslateScanline(transform, reader->bgr, cmyk, static_cast<int32_t>(count));
    const uint8_t* bgr = reader->bgr;
    for (uint32_t i = 0; i < count; ++i, bgr += 3) out[i] = Pack(bgr[2], bgr[1], bgr[0], 255);
    return;
  }
  for (uint32_t i = 0; i < count; ++i, cmyk += 4) {
    uint8_t r = 0, g = 0, b = 0;
    Codec_TiffCmykToRgb(context, cmyk[0], cmyk[1], cmyk[2], cmyk[3], &r, &g, &b);
    out[i] = Pack(r, g, b, 255);
  }
}

// The store routines receive w x h pixels of 8-bit samples; after each row the raster moves on by w + toskew
// pixels (toskew is negative when rows go upwards) and the samples by w + fromskew pixels.
void PutCmykContig(TIFFRGBAImage* image, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                   int32_t toskew, unsigned char* samples) {
  RgbaReader* reader = ReaderOf(image);
  const uint32_t spp = image->samplesperpixel;
  for (; h > 0; --h) {
    for (uint32_t done = 0; done < w;) {
      const uint32_t count = w - done < kChunkPixels ? w - done : kChunkPixels;
      const uint8_t* from = samples + static_cast<size_t>(done) * spp;
      if (spp == 4) {
        std::memcpy(reader->cmyk, from, static_cast<size_t>(count) * 4);
      } else {
        for (uint32_t i = 0; i < count; ++i) std::memcpy(reader->cmyk + 4 * i, from + static_cast<size_t>(i) * spp, 4);
      }
      ConvertCmyk(reader, count, raster + done);
      done += count;
    }
    raster += static_cast<ptrdiff_t>(w) + toskew;
    samples += (static_cast<ptrdiff_t>(w) + fromskew) * spp;
  }
}

// Separate planes: the reader hands the cyan, magenta, yellow and black planes in the places of red, green, blue
// and alpha.
void PutCmykSeparate(TIFFRGBAImage* image, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h,
                     int32_t fromskew, int32_t toskew, unsigned char* c, unsigned char* m, unsigned char* y,
                     unsigned char* k) {
  RgbaReader* reader = ReaderOf(image);
  for (; h > 0; --h) {
    for (uint32_t done = 0; done < w;) {
      const uint32_t count = w - done < kChunkPixels ? w - done : kChunkPixels;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* pixel = reader->cmyk + 4 * i;
        pixel[0] = c[done + i];
        pixel[1] = m[done + i];
        pixel[2] = y[done + i];
        pixel[3] = k ? k[done + i] : 0;
      }
      ConvertCmyk(reader, count, raster + done);
      done += count;
    }
    raster += static_cast<ptrdiff_t>(w) + toskew;
    const ptrdiff_t step = static_cast<ptrdiff_t>(w) + fromskew;
    c += step;
    m += step;
    y += step;
    if (k) k += step;
  }
}

// Samples as the RGBA reader hands them to store routines, read as 8-bit values: 8-bit samples as they are, 16-bit
// samples (native byte order) reduced to the nearest of 256 levels, as the reader's own routines reduce them.
struct Samples8 {
  static constexpr size_t kBytes = 1;
  static uint32_t At(const unsigned char* samples, size_t index) { return samples[index]; }
};
struct Samples16 {
  static constexpr size_t kBytes = 2;
  static uint32_t At(const unsigned char* samples, size_t index) {
    uint16_t value = 0;
    std::memcpy(&value, samples + index * 2, 2);
    return (value + 128u) / 257u;
  }
};

// Colours with unassociated alpha are kept as they are: the bitmap's alpha is not premultiplied either.
template <typename Samples>
void PutStraightAlphaContig(TIFFRGBAImage* image, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h,
                            int32_t fromskew, int32_t toskew, unsigned char* samples) {
  const size_t spp = image->samplesperpixel;
  for (; h > 0; --h) {
    size_t at = 0;
    for (uint32_t i = 0; i < w; ++i, at += spp) {
      raster[i] = Pack(Samples::At(samples, at), Samples::At(samples, at + 1), Samples::At(samples, at + 2),
                       Samples::At(samples, at + 3));
    }
    raster += static_cast<ptrdiff_t>(w) + toskew;
    samples += (static_cast<ptrdiff_t>(w) + fromskew) * static_cast<ptrdiff_t>(spp * Samples::kBytes);
  }
}

template <typename Samples>
void PutStraightAlphaSeparate(TIFFRGBAImage*, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h,
                              int32_t fromskew, int32_t toskew, unsigned char* r, unsigned char* g, unsigned char* b,
                              unsigned char* a) {
  for (; h > 0; --h) {
    for (uint32_t i = 0; i < w; ++i) {
      raster[i] = Pack(Samples::At(r, i), Samples::At(g, i), Samples::At(b, i), a ? Samples::At(a, i) : 255);
    }
    raster += static_cast<ptrdiff_t>(w) + toskew;
    const ptrdiff_t step = (static_cast<ptrdiff_t>(w) + fromskew) * static_cast<ptrdiff_t>(Samples::kBytes);
    r += step;
    g += step;
    b += step;
    if (a) a += step;
  }
}

// A palette entry from a colour map's 16-bit values: their high bytes.
uint32_t MapEntry(const uint16_t* red, const uint16_t* green, const uint16_t* blue, uint32_t index) {
  return 0xFF000000u | static_cast<uint32_t>(red[index] >> 8) << 16 | static_cast<uint32_t>(green[index] >> 8) << 8 |
         static_cast<uint32_t>(blue[index] >> 8);
}

}  // namespace

bool CTiffContext::Decode(CTV_DIBitmap* bitmap) {
  if (!bitmap || !bitmap->GetBuffer()) {
    SetError("No bitmap");
    return false;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(m_pTiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(m_pTiff, TIFFTAG_IMAGELENGTH, &height);
  if (static_cast<uint32_t>(bitmap->GetWidth()) != width || static_cast<uint32_t>(bitmap->GetHeight()) != height) {
    SetError("Bitmap size does not match the frame");
    return false;
  }
  // Masks have no colours to give, and CMYK bitmaps would receive RGB bytes as inks.
  if (bitmap->GetFormatFlags() & (TVDIB_FLAG_MASK | TVDIB_FLAG_CMYK)) {
    SetError("Bitmap format not supported");
    return false;
  }
  // Reading the frame's data leaves libtiff's state behind it: selecting the frame again reads its directory anew.
  m_FreshFrame = -1;
  if (bitmap->GetBPP() == 32) return DecodeRgba(bitmap);
  return DecodeScanlines(bitmap);
}

bool CTiffContext::DecodeRgba(CTV_DIBitmap* bitmap) {
  const uint32_t width = static_cast<uint32_t>(bitmap->GetWidth());
  const uint32_t height = static_cast<uint32_t>(bitmap->GetHeight());
  // The frame's rows come in the order the file stores them: the reader is asked for the file's own orientation.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(m_pTiff, TIFFTAG_ORIENTATION, &orientation);

  RgbaReader reader;
  std::memset(static_cast<void*>(&reader), 0, sizeof(reader));
  char message[1024] = {};
  if (!TIFFRGBAImageOK(m_pTiff, message) || !TIFFRGBAImageBegin(&reader.image, m_pTiff, 1, message)) {
    SetError(message);
    return false;
  }
  reader.image.req_orientation = orientation;
  reader.context = this;

  // The raster is the bitmap itself when its rows lie back to back, else a block that is copied row by row.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  uint32_t* raster = nullptr;
  uint8_t* block = nullptr;
  bool ok = false;
  if (static_cast<size_t>(bitmap->GetPitch()) == rowBytes) {
    raster = reinterpret_cast<uint32_t*>(bitmap->GetBuffer());
  } else if (rowBytes * height <= 0x7FFFFFFF) {
    block = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(rowBytes * height), 1, 0));
    raster = reinterpret_cast<uint32_t*>(block);
  }

  const bool eightBits = reader.image.bitspersample == 8 && reader.image.samplesperpixel >= 4;
  bool buffers = true;
  if (eightBits && reader.image.photometric == PHOTOMETRIC_SEPARATED) {
    reader.cmyk = static_cast<uint8_t*>(TV_Alloc(kChunkPixels, 7, 0));
    buffers = reader.cmyk != nullptr;
    if (buffers) reader.bgr = reader.cmyk + 4 * kChunkPixels;
    if (reader.image.isContig)
      reader.image.put.contig = PutCmykContig;
    else
      reader.image.put.separate = PutCmykSeparate;
  } else if (reader.image.photometric == PHOTOMETRIC_RGB && reader.image.alpha == EXTRASAMPLE_UNASSALPHA &&
             reader.image.samplesperpixel >= 4 &&
             (reader.image.bitspersample == 8 || reader.image.bitspersample == 16)) {
    const bool sixteen = reader.image.bitspersample == 16;
    if (reader.image.isContig)
      reader.image.put.contig = sixteen ? PutStraightAlphaContig<Samples16> : PutStraightAlphaContig<Samples8>;
    else
      reader.image.put.separate = sixteen ? PutStraightAlphaSeparate<Samples16> : PutStraightAlphaSeparate<Samples8>;
  }

  if (!raster || !buffers) {
    SetError("No space for the RGBA raster");
  } else {
    ok = TIFFRGBAImageGet(&reader.image, raster, width, height) != 0;
    if (!ok) SetError("RGBA reading failed");
  }
  TIFFRGBAImageEnd(&reader.image);
  if (reader.cmyk) TV_Free(reader.cmyk, 0);

  if (ok) {
    for (uint32_t row = 0; row < height; ++row) {
      uint32_t* line = reinterpret_cast<uint32_t*>(bitmap->GetScanline(static_cast<int32_t>(row)));
      if (block) std::memcpy(line, block + rowBytes * row, rowBytes);
      // The raster's R, G, B, A bytes become the bitmap's B, G, R, A.
      Codec_SwapRedBlue32(reinterpret_cast<uint8_t*>(line), width);
    }
  }
  if (block) TV_Free(block, 0);
  return ok;
}

bool CTiffContext::DecodeScanlines(CTV_DIBitmap* bitmap) {
  const int32_t bpp = bitmap->GetBPP();
  uint16_t bitsPerSample = 1;
  uint16_t samples = 1;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_PLANARCONFIG, &planar);
  const uint32_t bits = static_cast<uint32_t>(bitsPerSample) * samples;
  if (bits == 0 || bits > 24) {
    SetError("Sample layout not supported");
    return false;
  }
  if (TIFFIsTiled(m_pTiff)) {
    SetError("Tiled images decode into 32-bit bitmaps only");
    return false;
  }
  if (!TIFFGetField(m_pTiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
    SetError("Missing PhotometricInterpretation");
    return false;
  }
  if ((bpp == 8 && photometric != PHOTOMETRIC_PALETTE) || (bpp == 24 && photometric != PHOTOMETRIC_RGB) ||
      (bpp != 1 && bpp != 8 && bpp != 24) || planar == PLANARCONFIG_SEPARATE) {
    SetError("Frame does not match the bitmap");
    return false;
  }
  // Each path takes one layout: 1 sample of 1 bit; 1 sample of 4 or 8 bits with a colour map; 3 samples of 8 bits.
  const bool oneBit = bits == 1 && bpp == 1;
  const bool palette = bits > 1 && bits <= 8 && bpp == 8 && samples == 1 && (bitsPerSample == 4 || bitsPerSample == 8);
  const bool rgb = bits > 8 && bpp == 24 && samples == 3 && bitsPerSample == 8;
  if (!oneBit && !palette && !rgb) {
    SetError("Frame does not match the bitmap");
    return false;
  }
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  const bool hasMap = TIFFGetField(m_pTiff, TIFFTAG_COLORMAP, &red, &green, &blue) && red && green && blue;
  if ((palette || photometric == PHOTOMETRIC_PALETTE) && !hasMap) {
    SetError("Palette image without ColorMap");
    return false;
  }

  const uint64_t lineSize = TIFFScanlineSize64(m_pTiff);
  if (lineSize == 0 || lineSize > 0x7FFFFFFF) {
    SetError("Scanline size not supported");
    return false;
  }
  // Rows that fit into the bitmap's rows are read straight into them (and 24-bit pixels turned around in place);
  // 4-bit rows, and rows longer than the bitmap's, go through a buffer.
  const size_t pitch = static_cast<size_t>(bitmap->GetPitch());
  const bool direct = lineSize <= pitch && !(palette && bitsPerSample == 4);
  uint8_t* line = nullptr;
  if (!direct) {
    line = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(lineSize), 1, 0));
    if (!line) {
      SetError("No space for scanline buffer");
      return false;
    }
  }

  if (oneBit && photometric == PHOTOMETRIC_PALETTE) {
    // A two-colour palette image keeps its colours.
    bitmap->SetPaletteEntry(0, MapEntry(red, green, blue, 0));
    bitmap->SetPaletteEntry(1, MapEntry(red, green, blue, 1));
  } else if (oneBit) {
    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    bitmap->SetPaletteEntry(0, minIsWhite ? 0xFFFFFFFFu : 0xFF000000u);
    bitmap->SetPaletteEntry(1, minIsWhite ? 0xFF000000u : 0xFFFFFFFFu);
  } else if (palette) {
    const uint32_t entries = 1u << bitsPerSample;
    for (uint32_t i = 0; i < entries; ++i)
      bitmap->SetPaletteEntry(static_cast<int32_t>(i), MapEntry(red, green, blue, i));
  }

  const uint32_t width = static_cast<uint32_t>(bitmap->GetWidth());
  const size_t copy = lineSize < pitch ? static_cast<size_t>(lineSize) : pitch;
  const int32_t height = bitmap->GetHeight();
  bool ok = true;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* dest = bitmap->GetScanline(row);
    if (TIFFReadScanline(m_pTiff, direct ? dest : line, static_cast<uint32_t>(row), 0) < 0) {
      SetError("Scanline reading failed");
      ok = false;
      break;
    }
    if (rgb) {
      const size_t pixels = copy / 3 < width ? copy / 3 : width;
      if (direct) {
        Codec_SwapRedBlue24(dest, pixels);
      } else {
        for (size_t x = 0; x < pixels; ++x) {
          dest[3 * x] = line[3 * x + 2];
          dest[3 * x + 1] = line[3 * x + 1];
          dest[3 * x + 2] = line[3 * x];
        }
      }
    } else if (palette && bitsPerSample == 4) {
      const size_t pixels = width < pitch ? width : pitch;
      for (size_t x = 0; x < pixels && x / 2 < lineSize; ++x)
        dest[x] = (x & 1) ? (line[x / 2] & 0x0F) : (line[x / 2] >> 4);
    } else if (!direct) {
      std::memcpy(dest, line, copy);
    }
  }
  if (line) TV_Free(line, 0);
  return ok;
}
