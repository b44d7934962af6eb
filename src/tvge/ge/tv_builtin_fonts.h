// The sixteen built-in standard fonts compiled into the engine (see tools/tv_builtin_fonts.py): the fourteen
// standard PostScript faces in their standard order, then the serif and sans multiple-master fonts.
#ifndef TVGE_GE_TV_BUILTIN_FONTS_H
#define TVGE_GE_TV_BUILTIN_FONTS_H

#include <cstdint>

// The bytes of built-in font `index` (0 to 15); false for another index.
bool TV_GetBuiltinFont(uint32_t index, const uint8_t** data, uint32_t* size);

#endif  // TVGE_GE_TV_BUILTIN_FONTS_H
