// "GDI32.DLL" as a built-in module: the entry points programs bind from it by name.
#include "builtin_modules.h"
#include "winapi/error.h"
#include "winapi/gdi.h"

HANDLE WINAPI AddFontMemResourceEx(PVOID fontData, DWORD size, PVOID reserved, DWORD* fontCount) {
  (void)reserved;
  if (fontCount) *fontCount = 0;
  if (!fontData || size == 0 || !fontCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Fonts from memory would join the font list of the text stand-in, which takes none from here.
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

BOOL WINAPI RemoveFontMemResourceEx(HANDLE fontHandle) {
  (void)fontHandle;
  // No handle from AddFontMemResourceEx exists to remove.
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace standin_internal {

const standin::ModuleExport* Gdi32Exports(size_t* count) {
  static const standin::ModuleExport exports[] = {
      {"AddFontMemResourceEx", standin::AsFarProc(&AddFontMemResourceEx)},
      {"RemoveFontMemResourceEx", standin::AsFarProc(&RemoveFontMemResourceEx)},
  };
  *count = sizeof(exports) / sizeof(exports[0]);
  return exports;
}

}  // namespace standin_internal
