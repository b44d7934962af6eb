// The GDI+ stand-in's registration and its test hooks.
//
// The stand-in is a library of its own (platform_gdiplus). A program that wants GDI+ calls RegisterGdiplus once at
// start-up, before anything loads "GDIPLUS.DLL"; until then LoadLibrary does not find it, as on a system without
// GDI+.
#ifndef TV_STANDIN_GDIPLUS_H
#define TV_STANDIN_GDIPLUS_H

#include <string>
#include <vector>

#include "winapi/types.h"

namespace standin {

// Registers "GDIPLUS.DLL" with its 78 entry points in the module table (again, when a test replaced it); returns
// the module handle.
HMODULE RegisterGdiplus();

// The GDI+ calls made so far (the latest 10000), oldest first, each as text with its arguments: "GdipSetInterpolationMode(3)",
// "GdipDrawImagePointsI(0,0;100,0;0,50)". A call that does not answer Ok carries its status after '=':
// "GdipCreatePath2()=6".
std::vector<std::string> GdiplusTrace();
void ClearGdiplusTrace();

// How many graphics and images made through the stand-in are not yet deleted or disposed of.
int GdiplusLiveObjects();

}  // namespace standin

#endif  // TV_STANDIN_GDIPLUS_H
