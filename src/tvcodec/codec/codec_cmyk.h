// Table-driven CMYK to RGB conversion: the system's default for CMYK pixels, colours and palette entries when no
// ICC transform is in use.
#ifndef TVCODEC_CODEC_CODEC_CMYK_H
#define TVCODEC_CODEC_CODEC_CMYK_H

#include <cstdint>

class CTiffContext;

// The grid: 9 indices per ink, entry ((c * 9 + m) * 9 + y) * 9 + k holding R, G, B; index i stands for the ink
// value 32 * i.
#define CODEC_CMYK_GRID_SIZE 9
#define CODEC_CMYK_GRID_ENTRIES 6561  // 9 x 9 x 9 x 9
extern const uint8_t g_Codec_CmykGrid[CODEC_CMYK_GRID_ENTRIES * 3];

// Converts one CMYK pixel (0 = no ink) by interpolation in the grid and writes all three outputs. The last input
// and its result are remembered per thread, so a run of equal pixels costs one comparison each.
void Codec_CmykToRgbTable(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* R, uint8_t* G, uint8_t* B);

// The TIFF reader's CMYK hook, called for the CMYK pixels of a frame with the frame's context: through the frame's
// embedded profile when the context holds a transform of it, otherwise through the table. Returns nonzero when it
// wrote the outputs; a null context writes nothing and returns 0.
int32_t Codec_TiffCmykToRgb(CTiffContext* context, uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* R,
                            uint8_t* G, uint8_t* B);

#endif  // TVCODEC_CODEC_CODEC_CMYK_H
