// The modules that the module table registers itself when it is first used.
#ifndef TV_PLATFORM_WIN32_BUILTIN_MODULES_H
#define TV_PLATFORM_WIN32_BUILTIN_MODULES_H

#include <cstddef>

#include "standin/module.h"
#include "standin/resource.h"

namespace standin_internal {

// The entry points of "GDI32.DLL" that programs bind by name.
const standin::ModuleExport* Gdi32Exports(size_t* count);

// Modules that hold resources only ("WINHLP32.EXE" with the hand cursor 106), each with its table.
struct ResourceModule {
  const char* fileName;
  const standin::ResourceTable* table;
};
const ResourceModule* BuiltinResourceModules(size_t* count);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_BUILTIN_MODULES_H
