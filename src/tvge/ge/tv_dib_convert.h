// Format conversion of bitmap pixels: indices and gray into colour, colour into gray, RGB into CMYK and back, and
// colour into 8-bit palettes chosen from the image. An ICC transform of the codec layer, when given and when the
// engine holds an ICC module, translates the colours; without one CMYK colours go through the CMYK table.
// CTV_DIBSource::CloneConvert and CTV_DIBitmap::ConvertFormat are the bitmap-level forms.
#ifndef TVGE_GE_TV_DIB_CONVERT_H
#define TVGE_GE_TV_DIB_CONVERT_H

#include <cstdint>

#include "tvge/ge/tv_dib.h"

class CCodec_IccTransform;

// Converts width x height pixels of the source from (src_left, src_top) into the destination buffer (rows
// dest_pitch bytes apart) in the destination format. For 8-bit palette destinations a 256-entry palette from
// TV_Alloc is handed back through dest_palette (also when the conversion then fails); the caller frees it with
// TV_Free. The source's separate alpha mask is not read. False for refused combinations and areas outside the
// source.
bool TV_ConvertBuffer(TVDIB_Format dest_format, uint8_t* dest_buf, int32_t dest_pitch, int32_t width, int32_t height,
                      const CTV_DIBSource* src, int32_t src_left, int32_t src_top, uint32_t** dest_palette,
                      CCodec_IccTransform* icc_transform);

// One colour to ARGB. The alpha flag word says in bits 8..15 whether the colour is CMYK (nonzero) and carries
// its alpha in bits 0..7 when bits 24..31 are nonzero, else in bits 16..23.
uint32_t TV_ColorToArgb(uint32_t color, uint32_t alpha_flag, CCodec_IccTransform* icc_transform);

#endif  // TVGE_GE_TV_DIB_CONVERT_H
