// The modules that the module table registers itself when it is first used.
#ifndef TV_PLATFORM_WIN32_BUILTIN_MODULES_H
#define TV_PLATFORM_WIN32_BUILTIN_MODULES_H

#include <cstddef>

#include "standin/module.h"

namespace standin_internal {

// The entry points of "GDI32.DLL" that programs bind by name.
const standin::ModuleExport* Gdi32Exports(size_t* count);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_BUILTIN_MODULES_H
