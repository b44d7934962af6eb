// The stock objects, made on first request and never deleted. Each GDI area adds its own stock objects to the
// table below (pens, fonts and palettes at their Windows indices).
#include <new>

#include "gdi_bitmap.h"
#include "gdi_brush.h"
#include "gdi_font.h"
#include "gdi_pen.h"
#include "gdi_object.h"

namespace gdi {

namespace {

const int kStockCount = 20;

Object* MakeStock(int index) {
  switch (index) {
    case WHITE_BRUSH:
      return new (std::nothrow) Brush(BS_SOLID, RGB(255, 255, 255));
    case LTGRAY_BRUSH:
      return new (std::nothrow) Brush(BS_SOLID, RGB(192, 192, 192));
    case GRAY_BRUSH:
      return new (std::nothrow) Brush(BS_SOLID, RGB(128, 128, 128));
    case DKGRAY_BRUSH:
      return new (std::nothrow) Brush(BS_SOLID, RGB(64, 64, 64));
    case BLACK_BRUSH:
      return new (std::nothrow) Brush(BS_SOLID, RGB(0, 0, 0));
    case NULL_BRUSH:
      return new (std::nothrow) Brush(BS_NULL, 0);
    default:
      if (Object* pen = MakeStockPen(index)) return pen;
      return MakeStockFont(index);
  }
}

}  // namespace

Object* Stock(int index) {
  if (index < 0 || index >= kStockCount) return nullptr;
  Guard hold(Lock());
  static Object** table = new Object*[kStockCount]();
  if (!table[index]) {
    Object* object = MakeStock(index);
    if (!object) return nullptr;
    object->stock = true;
    if (!Register(object)) return nullptr;
    table[index] = object;
  }
  return table[index];
}

Bitmap* DefaultBitmap() {
  Guard hold(Lock());
  static Bitmap* bitmap = [] {
    Bitmap* b = Bitmap::Create(1, 1, 1, false, true, MonoPalette());
    if (b) {
      b->stock = true;
      if (!Register(b)) b = nullptr;
    }
    return b;
  }();
  return bitmap;
}

}  // namespace gdi
