// Brush objects: solid colours and the null (hollow) brush.
#ifndef TV_PLATFORM_WIN32_GDI_BRUSH_H
#define TV_PLATFORM_WIN32_GDI_BRUSH_H

#include "gdi_object.h"

namespace gdi {

class Brush : public Object {
 public:
  Brush(UINT style, COLORREF color) : Object(OBJ_BRUSH), style(style), color(color & 0xFFFFFF) {}
  int Describe(int size, void* buffer, bool wide) const override;

  UINT style;      // BS_SOLID or BS_NULL
  COLORREF color;  // 0x00BBGGRR
};

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_BRUSH_H
