// Writing a bitmap as one TIFF directory: its layout, resolution, author and time, page numbering and
// compression, then its rows.
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_tiff_context.h"
#include "tvcodec/codec/codec_tiff_swap.h"
#include "tvge/ge/tv_dib.h"

namespace {

// How a bitmap format is stored: samples per pixel, bits per sample, photometric interpretation (0 for the
// palette-or-gray choice of 1- and 8-bit formats), and how many bytes of each bitmap pixel a sample row takes.
struct TiffLayout {
  uint16_t samples;
  uint16_t bitsPerSample;
  uint16_t photometric;
  bool alpha;        // a fourth sample of unassociated alpha
  bool swapRedBlue;  // bitmap pixels are blue first, TIFF pixels red first
  uint32_t bytesPerPixel;
};

// The layouts of the formats a TIFF file can hold; false for the masks and for 1- and 8-bit CMYK, which have no
// colours of their own to write. A separate alpha mask (0x208, 0x218, 0x620) is not written.
bool LayoutOf(TVDIB_Format format, TiffLayout* layout) {
  switch (format) {
    case TVDIB_1bppRgb:
      *layout = {1, 1, 0, false, false, 0};
      return true;
    case TVDIB_8bppRgb:
    case TVDIB_8bppRgba:
      *layout = {1, 8, 0, false, false, 1};
      return true;
    case TVDIB_Rgb:
    case TVDIB_Rgba:
      *layout = {3, 8, PHOTOMETRIC_RGB, false, true, 3};
      return true;
    case TVDIB_Rgb32:
      *layout = {3, 8, PHOTOMETRIC_RGB, false, true, 4};
      return true;
    case TVDIB_Argb:
      *layout = {4, 8, PHOTOMETRIC_RGB, true, true, 4};
      return true;
    case TVDIB_Cmyk:
    case TVDIB_Cmyka:
      *layout = {4, 8, PHOTOMETRIC_SEPARATED, false, false, 4};
      return true;
    default:
      return false;
  }
}

// TIFF's resolution units count from 1: none, inch, centimetre. Metres are written as centimetres; a unit that is
// none of the four is written as none.
void TiffResolution(uint32_t unit, float& x, float& y, uint16_t& tiffUnit) {
  switch (unit) {
    case TV_RESUNIT_INCH:
      tiffUnit = RESUNIT_INCH;
      break;
    case TV_RESUNIT_CENTIMETER:
      tiffUnit = RESUNIT_CENTIMETER;
      break;
    case TV_RESUNIT_METER:
      tiffUnit = RESUNIT_CENTIMETER;
      x /= 100;
      y /= 100;
      break;
    default:
      tiffUnit = RESUNIT_NONE;
      break;
  }
}

void SetResolution(TIFF* tiff, const CTV_ImageAttribute* attribute) {
  float x = 72.0f;
  float y = 72.0f;
  uint32_t unit = TV_RESUNIT_INCH;
  if (attribute->m_nXDPI != -1 && attribute->m_nYDPI != -1) {
    x = static_cast<float>(attribute->m_nXDPI);
    y = static_cast<float>(attribute->m_nYDPI);
    unit = attribute->m_wDPIUnit;
  } else if (CTV_ExifInfo* exif = attribute->m_pExifInfo) {
    void* value = nullptr;
    if (exif->GetInfo(TIFFTAG_RESOLUTIONUNIT, value) && value) unit = *static_cast<const uint16_t*>(value);
    if (exif->GetInfo(TIFFTAG_XRESOLUTION, value) && value) x = *static_cast<const float*>(value);
    if (exif->GetInfo(TIFFTAG_YRESOLUTION, value) && value) y = *static_cast<const float*>(value);
  }
  uint16_t tiffUnit = RESUNIT_INCH;
  TiffResolution(unit, x, y, tiffUnit);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, tiffUnit);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(x));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(y));
}

}  // namespace

bool CTiffContext::EncodeFrame(const CTV_DIBSource* source, CTV_ImageAttribute* attribute) {
  TiffLayout layout;
  if (!source || !LayoutOf(source->GetFormat(), &layout)) {
    SetError("Bitmap format not supported");
    return false;
  }
  const int32_t width = source->GetWidth();
  const int32_t height = source->GetHeight();
  const uint32_t* palette = source->GetPalette();
  uint16_t photometric = layout.photometric;
  if (!photometric) photometric = palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK;

  TIFF* tiff = m_pTiff;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  if (layout.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<uint32_t>(-1)));

  if (attribute) {
    SetResolution(tiff, attribute);
    if (!attribute->m_strAuthor.IsEmpty()) TIFFSetField(tiff, TIFFTAG_SOFTWARE, attribute->m_strAuthor.GetCStr());
    char time[TV_IMAGE_TIME_SIZE];
    std::memcpy(time, attribute->m_strTime, sizeof(time));
    time[sizeof(time) - 1] = 0;
    TIFFSetField(tiff, TIFFTAG_DATETIME, time);
  }

  uint16_t* colorMap = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE) {
    const uint32_t entries = 1u << layout.bitsPerSample;
    colorMap = static_cast<uint16_t*>(TV_Alloc(entries * 3, sizeof(uint16_t), 0));
    if (!colorMap) {
      SetError("No space for the colour map");
      return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t argb = palette[i];
      colorMap[i] = static_cast<uint16_t>((argb >> 16 & 0xFF) << 8);
      colorMap[entries + i] = static_cast<uint16_t>((argb >> 8 & 0xFF) << 8);
      colorMap[2 * entries + i] = static_cast<uint16_t>((argb & 0xFF) << 8);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, colorMap, colorMap + entries, colorMap + 2 * entries);
    TV_Free(colorMap, 0);
  }

  if (m_FrameCount == 1) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
  } else if (m_FramesWritten < m_FrameCount) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(m_FramesWritten + 1),
                 static_cast<uint16_t>(m_FrameCount));
  }

  if (layout.bitsPerSample == 1) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  } else {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }

  const int32_t pitch = source->GetPitch();
  uint8_t* row = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(pitch), 1, 0));
  if (!row) {
    SetError("No space for the row buffer");
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* scan = source->GetScanline(y);
    if (!scan) {
      TV_Free(row, 0);
      SetError("Bitmap row missing");
      return false;
    }
    if (layout.swapRedBlue && layout.bytesPerPixel == layout.samples) {
      // Blue, green, red (and alpha) become red, green, blue (and alpha).
      std::memcpy(row, scan, static_cast<size_t>(width) * layout.bytesPerPixel);
      if (layout.samples == 4)
        Codec_SwapRedBlue32(row, static_cast<size_t>(width));
      else
        Codec_SwapRedBlue24(row, static_cast<size_t>(width));
    } else if (layout.swapRedBlue) {
      // The fourth byte of a pixel without alpha is dropped.
      uint8_t* out = row;
      for (int32_t x = 0; x < width; ++x, scan += layout.bytesPerPixel, out += layout.samples) {
        out[0] = scan[2];
        out[1] = scan[1];
        out[2] = scan[0];
        if (layout.alpha) out[3] = scan[3];
      }
    } else {
      std::memcpy(row, scan, static_cast<size_t>(pitch));
    }
    if (TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0) == -1) {
      TV_Free(row, 0);
      SetError("Scanline writing failed");
      return false;
    }
  }
  TV_Free(row, 0);
  if (!TIFFWriteDirectory(tiff)) {
    SetError("Directory writing failed");
    return false;
  }
  ++m_FramesWritten;
  return true;
}
