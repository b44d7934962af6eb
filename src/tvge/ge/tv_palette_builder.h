// Reduction of a colour bitmap to 256 colours: a histogram of colours cut to 4 bits per channel, the most frequent
// 256 as the palette, every other colour mapped to its nearest palette entry.
#ifndef TVGE_GE_TV_PALETTE_BUILDER_H
#define TVGE_GE_TV_PALETTE_BUILDER_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CTV_DIBSource;

// A colour of 4 bits per channel, index (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4), back to its red, green
// and blue (each a multiple of 16).
void TV_Split12BitColor(uint32_t index, uint8_t* red, uint8_t* green, uint8_t* blue);

class CTV_PaletteBuilder : public CTV_Object {
 public:
  CTV_PaletteBuilder();
  ~CTV_PaletteBuilder();

  // Counts every pixel of the whole 24- or 32-bpp RGB source, sorts the colours by frequency and chooses the
  // palette; false when the lists cannot be allocated or the source is of another depth.
  bool Build(const CTV_DIBSource* src);

  // The palette slot of a 12-bit colour that Build counted, or -1 for a colour it did not see.
  int32_t GetSlot(uint32_t color_index) const;

  const uint32_t* GetPalette() const { return m_pPalette; }
  int32_t GetColorCount() const { return m_nColors; }

  // Frees the lists and the palette.
  void Free();

 private:
  CTV_PaletteBuilder(const CTV_PaletteBuilder&) = delete;
  CTV_PaletteBuilder& operator=(const CTV_PaletteBuilder&) = delete;

  uint32_t* m_pPalette;
  uint32_t* m_pColors;  // the colours that occur, by sorted position
  uint32_t* m_pCounts;  // their counts; after the palette is chosen, each position's palette slot
  int32_t m_nColors;
  int32_t* m_pSlotOfColor;  // the slot of each 12-bit colour, -1 for colours that do not occur
};

// Palette reduction of a source area into 8-bit indices (rows pitch bytes apart) and a 256-entry palette; the
// colours are counted over the whole source. False on a failed allocation.
bool TV_ConvertTo8bppPaletteNoIcc(uint8_t* dest_buf, int32_t dest_pitch, int32_t width, int32_t height,
                                  const CTV_DIBSource* src, int32_t src_left, int32_t src_top, uint32_t* dest_palette);

#endif  // TVGE_GE_TV_PALETTE_BUILDER_H
