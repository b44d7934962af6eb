// The table of modules built into the program. LoadLibrary finds a module by the last component of the path it
// is given (after '/' or '\'), without regard to case; the handle is the module's record, which lives as long as
// the process. The table is built on first use and never destroyed, so it answers during static start-up and
// exit as well.
#include <mutex>
#include <string>
#include <vector>

#include "builtin_modules.h"
#include "standin/module.h"
#include "text_utf.h"
#include "winapi/error.h"
#include "winapi/module.h"

namespace {

// One entry point of a module. Hidden entries are skipped by GetProcAddress but keep their place,
// so HideExport can bring them back.
struct Export {
  std::string name;
  FARPROC proc;
  bool hidden;
};

// The record whose address is the HMODULE. context is handed back by ModuleContext. hidden makes
// LoadLibrary fail with ERROR_MOD_NOT_FOUND, while FindModule and GetProcAddress still see the
// module. loadCount is successful loads minus frees.
struct Module {
  std::string name;  // as registered
  std::vector<Export> exports;
  void* context = nullptr;
  bool hidden = false;
  int loadCount = 0;
};

struct ModuleTable {
  std::mutex lock;
  std::vector<Module*> modules;  // records are never freed: their addresses are the handles
};

// Only ASCII A to Z are folded, so "gdi32.dll" matches "GDI32.DLL", but any other byte must match
// exactly.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "C:\lib/Foo.dll" gives "Foo.dll". A path ending in a separator gives an empty name, which
// RegisterLocked refuses.
std::string LastComponent(const char* path) {
  std::string p(path);
  size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

Module* FindLocked(ModuleTable& table, const std::string& name) {
  for (Module* m : table.modules)
    if (SameNameNoCase(m->name, name)) return m;
  return nullptr;
}

// Compares addresses instead of dereferencing the handle, so a value that is no record's address
// gives null.
Module* ValidLocked(ModuleTable& table, HMODULE handle) {
  for (Module* m : table.modules)
    if (reinterpret_cast<HMODULE>(m) == handle) return m;
  return nullptr;
}

// Registering a name already present replaces that record's exports and context but keeps its
// address, hidden flag and load count, so handles given out earlier stay valid. Exports with a
// null name are dropped.
HMODULE RegisterLocked(ModuleTable& table, const char* fileName, const standin::ModuleExport* exports, size_t count,
                       void* context) {
  std::string name = LastComponent(fileName);
  if (name.empty()) return nullptr;
  Module* m = FindLocked(table, name);
  if (!m) {
    m = new Module;
    m->name = name;
    table.modules.push_back(m);
  }
  m->exports.clear();
  for (size_t i = 0; i < count; ++i)
    if (exports[i].name) m->exports.push_back({exports[i].name, exports[i].proc, false});
  m->context = context;
  return reinterpret_cast<HMODULE>(m);
}

// The first call registers GDI32.DLL and each built-in resource module, attaching its resources to
// the new handle. The static initialiser runs once, even with concurrent first callers.
ModuleTable& Table() {
  static ModuleTable* table = [] {
    ModuleTable* t = new ModuleTable;
    size_t count = 0;
    const standin::ModuleExport* exports = standin_internal::Gdi32Exports(&count);
    RegisterLocked(*t, "GDI32.DLL", exports, count, nullptr);
    const standin_internal::ResourceModule* resourceModules = standin_internal::BuiltinResourceModules(&count);
    for (size_t i = 0; i < count; ++i) {
      HMODULE module = RegisterLocked(*t, resourceModules[i].fileName, nullptr, 0, nullptr);
      standin::AttachResources(module, resourceModules[i].table);
    }
    return t;
  }();
  return *table;
}

// Matching is by last path component, so "x/gdi32.dll" finds GDI32.DLL. Each successful load adds
// one to loadCount, which FreeLibrary takes back.
HMODULE Load(const std::string& path) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = FindLocked(table, LastComponent(path.c_str()));
  if (!m || m->hidden) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++m->loadCount;
  return reinterpret_cast<HMODULE>(m);
}

}  // namespace

namespace standin {

// A null fileName, or a nonzero count with no array, is refused before the table is touched.
HMODULE RegisterModule(const char* fileName, const ModuleExport* exports, size_t count, void* context) {
  if (!fileName || (count && !exports)) return nullptr;
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  return RegisterLocked(table, fileName, exports, count, context);
}

HMODULE FindModule(const char* path) {
  if (!path) return nullptr;
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  return reinterpret_cast<HMODULE>(FindLocked(table, LastComponent(path)));
}

void* ModuleContext(HMODULE module) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = ValidLocked(table, module);
  return m ? m->context : nullptr;
}

int ModuleLoadCount(HMODULE module) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = ValidLocked(table, module);
  return m ? m->loadCount : 0;
}

// Hiding changes only the flag: the record and its handle stay, so handles already given out keep
// working.
void HideModule(const char* fileName, bool hidden) {
  if (!fileName) return;
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  if (Module* m = FindLocked(table, LastComponent(fileName))) m->hidden = hidden;
}

void HideExport(const char* fileName, const char* procName, bool hidden) {
  if (!fileName || !procName) return;
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  if (Module* m = FindLocked(table, LastComponent(fileName)))
    for (Export& e : m->exports)
      if (e.name == procName) e.hidden = hidden;
}

// Clears every hidden flag, on modules and exports alike.
void UnhideAllModules() {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  for (Module* m : table.modules) {
    m->hidden = false;
    for (Export& e : m->exports) e.hidden = false;
  }
}

}  // namespace standin

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(fileName);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(standin_internal::Utf16ToUtf8(fileName));
}

// Lookup is by exact, case-sensitive name among the module's unhidden exports, and the first match
// wins.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = ValidLocked(table, module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An ordinal (a value below 0x10000 in place of a name) names no entry of a built-in module.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  for (const Export& e : m->exports)
    if (!e.hidden && e.name == procName) return e.proc;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// A free without a matching load fails, so loadCount never drops below zero.
BOOL WINAPI FreeLibrary(HMODULE module) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = ValidLocked(table, module);
  if (!m || m->loadCount <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A built-in module is part of the program image: it is never unmapped, only its count goes down.
  --m->loadCount;
  return TRUE;
}
