// What windows draw: frames and captions, backgrounds and the built-in controls, over device contexts of the
// GDI stand-in.
#include <windows.h>

#include "user_internal.h"

namespace tvuser {

HDC OpenWindowDC(Window*, bool, const RECT*) { return nullptr; }
HDC OpenScreenDC() { return nullptr; }
bool CloseOpenedDC(HDC) { return false; }
LRESULT DefaultControlColors(UINT, HDC) { return 0; }
void PaintFrame(Window*) {}
bool EraseBackground(Window*, HDC) { return false; }
void PaintStatic(Window*, HDC) {}
void PaintButton(Window*, HDC) {}
void PaintEdit(Window*, HDC) {}

}  // namespace tvuser

HBRUSH WINAPI GetSysColorBrush(int) { return nullptr; }
