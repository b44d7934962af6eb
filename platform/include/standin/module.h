// Registration of the modules built into the program, and the test hooks over them.
//
// A stand-in library that LoadLibrary must find (a GDI+ stand-in, a resource module, ...) registers itself
// explicitly at start-up with RegisterModule; nothing is registered through static objects, which the linker may
// drop from a static library. "GDI32.DLL" is registered by the module table itself.
#ifndef TV_STANDIN_MODULE_H
#define TV_STANDIN_MODULE_H

#include <cstddef>

#include "winapi/types.h"

namespace standin {

// One named entry point of a module. The pointer is cast to FARPROC, as GetProcAddress hands it out.
struct ModuleExport {
  const char* name;
  FARPROC proc;
};

// An entry point as GetProcAddress hands it out; the caller casts it back to its own type (through
// `void (*)()`, the cast that compilers accept between unrelated function types).
template <class F>
FARPROC AsFarProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Registers (or re-registers) a module under its file name ("GDIPLUS.DLL"); the name is matched later on the
// last path component, without regard to case. The export table is copied; `context` is an opaque pointer that
// the registering library can read back from a handle (resources, per-module data). The module's handle stays
// the same across re-registration and for the life of the process. Returns the handle, or null for an empty
// name.
HMODULE RegisterModule(const char* fileName, const ModuleExport* exports, size_t count, void* context = nullptr);

// The handle of a registered module (found as LoadLibrary finds it, hidden or not), without loading it; null when
// no module of that name is registered.
HMODULE FindModule(const char* path);

// The context pointer given at registration; null for an unknown handle.
void* ModuleContext(HMODULE module);

// How many LoadLibrary calls on the module have not yet been matched by FreeLibrary.
int ModuleLoadCount(HMODULE module);

// Test hooks: a hidden module is not found by LoadLibrary; a hidden entry point is not found by GetProcAddress.
void HideModule(const char* fileName, bool hidden);
void HideExport(const char* fileName, const char* procName, bool hidden);
// Makes every module and entry point visible again.
void UnhideAllModules();

}  // namespace standin

#endif  // TV_STANDIN_MODULE_H
