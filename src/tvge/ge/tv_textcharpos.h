// One positioned glyph of a text run, as the drivers receive it: the glyph, its origin in the text matrix's space,
// the advance the glyph should have and an optional matrix that reshapes its outline.
#ifndef TVGE_GE_TV_TEXTCHARPOS_H
#define TVGE_GE_TV_TEXTCHARPOS_H

#include <cstdint>

class CTV_TextCharPos {
 public:
  uint32_t m_GlyphIndex = 0;
  float m_OriginX = 0;
  float m_OriginY = 0;
  // The width the glyph should have, in thousandths of the em (multiple-master instances are fitted to it).
  int32_t m_FontCharWidth = 0;
  // Nonzero when the outline is to be transformed by the adjust matrix (a, b, c, d) before it is drawn.
  int32_t m_bGlyphAdjust = 0;
  float m_AdjustMatrix[4] = {0, 0, 0, 0};
};

#endif  // TVGE_GE_TV_TEXTCHARPOS_H
