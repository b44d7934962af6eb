// Resources of the program and of built-in modules, found in the tables that tv_embed_resources compiles.
#include "winapi/resource.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "builtin_modules.h"
#include "standin/resource.h"
#include "text_utf.h"
#include "winapi/error.h"

// The program's table, defined by the source that tv_embed_resources generates; absent in a program without
// resources.
extern "C" const standin::ResourceTable tv_program_resources __attribute__((weak));

// The resources of the built-in resource modules, compiled into the library by tv_embed_resources.
extern "C" const standin::ResourceTable tv_winhlp32_resources;

namespace {

// The map from module handle to its resource table, with the mutex that guards every look-up and
// change of it.
struct ResourceState {
  std::mutex mutex;
  std::map<HMODULE, const standin::ResourceTable*> modules;
};

ResourceState& State() {
  // Allocated once and never freed, so the state stays usable by calls made while static objects
  // are being destroyed at exit.
  static ResourceState* state = new ResourceState;
  return *state;
}

// A null module means the program itself. Any other handle must have been attached through
// AttachResources, else the result is null.
const standin::ResourceTable* TableOf(HMODULE module) {
  if (!module) return standin::ProgramResources();
  ResourceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.modules.find(module);
  return it == s.modules.end() ? nullptr : it->second;
}

// A type or name as the caller gives it: a number, "#number", or a text.
struct Key {
  bool isNumber;
  uint16_t number;
  std::u16string text;
};

// An IS_INTRESOURCE value carries the number in the pointer's low word. A "#" followed only by
// decimal digits up to 65535 is a number too: "#106" gives 106. "#", "#12a" and "#70000" stay
// texts, because the loop stops once n passes 0xFFFF and the check after it rejects that value.
Key KeyOf(LPCWSTR value) {
  if (IS_INTRESOURCE(value)) return Key{true, static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(value)), u""};
  std::u16string text(value);
  if (text.size() > 1 && text[0] == u'#') {
    uint32_t n = 0;
    size_t i = 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n <= 0xFFFF; ++i) n = n * 10 + (text[i] - u'0');
    if (i == text.size() && n <= 0xFFFF) return Key{true, static_cast<uint16_t>(n), u""};
  }
  return Key{false, 0, text};
}

// A number key matches only entries named by number (text null). A text key matches only entries
// with a text name, compared without regard to case, so "#106" and 106 find the same entry.
bool Matches(const Key& key, const char16_t* text, uint16_t number) {
  if (key.isNumber) return !text && number == key.number;
  return text && standin_internal::EqualNoCase(key.text, std::u16string(text));
}

// The entry that a handle names, when it belongs to the module's table.
const standin::Resource* EntryOf(HMODULE module, HRSRC handle) {
  // Handles are pointers into a table. The linear scan accepts one only when it points exactly at
  // one of this module's entries, so a handle found in one module is refused by another.
  const standin::ResourceTable* table = TableOf(module);
  const standin::Resource* entry = reinterpret_cast<const standin::Resource*>(handle);
  if (!table || !entry) return nullptr;
  for (uint32_t i = 0; i < table->count; ++i) {
    if (&table->resources[i] == entry) return entry;
  }
  return nullptr;
}

}  // namespace

namespace standin {

// The weak symbol's address is null when no generated table is linked in.
const ResourceTable* ProgramResources() { return &tv_program_resources ? &tv_program_resources : nullptr; }

// A null table detaches the module. Attaching again replaces the earlier table.
void AttachResources(HMODULE module, const ResourceTable* table) {
  ResourceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (table) {
    s.modules[module] = table;
  } else {
    s.modules.erase(module);
  }
}

}  // namespace standin

namespace standin_internal {

const ResourceModule* BuiltinResourceModules(size_t* count) {
  // The help program of the Windows folder, for its hand cursor (106).
  static const ResourceModule kModules[] = {{"WINHLP32.EXE", &tv_winhlp32_resources}};
  *count = sizeof(kModules) / sizeof(kModules[0]);
  return kModules;
}

}  // namespace standin_internal

// A module with no table gives ERROR_RESOURCE_DATA_NOT_FOUND. A null name or type is reported as
// the one that is missing.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  const standin::ResourceTable* table = TableOf(hModule);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (!lpName || !lpType) {
    SetLastError(lpType ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  Key type = KeyOf(lpType);
  Key name = KeyOf(lpName);
  bool typeSeen = false;
  // Entries are searched in table order and the first match wins. typeSeen tells a missing type
  // apart from a missing name under a type that is present.
  for (uint32_t i = 0; i < table->count; ++i) {
    const standin::Resource& r = table->resources[i];
    if (!Matches(type, r.typeName, r.typeId)) continue;
    typeSeen = true;
    if (Matches(name, r.name, r.id)) return reinterpret_cast<HRSRC>(const_cast<standin::Resource*>(&r));
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const standin::Resource* entry = EntryOf(hModule, hResInfo);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The data stays in the table, so the pointer itself serves as the HGLOBAL, and LockResource
  // gives it back unchanged.
  return const_cast<unsigned char*>(entry->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const standin::Resource* entry = EntryOf(hModule, hResInfo);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return entry->size;
}

BOOL WINAPI FreeResource(HGLOBAL hResData) {
  (void)hResData;
  // Nothing was allocated, so there is nothing to free.
  return FALSE;
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An empty string is written first, so every later failure leaves the buffer terminated.
  if (cchBufferMax > 0) lpBuffer[0] = 0;
  if (uID > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  HMODULE module = reinterpret_cast<HMODULE>(hInstance);
  // Strings live in blocks of sixteen: block (uID >> 4) + 1 holds entry uID & 15. For example, uID
  // 35 is entry 3 of block 3.
  HRSRC block = FindResourceW(module, MAKEINTRESOURCEW((uID >> 4) + 1), RT_STRING);
  if (!block) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(LoadResource(module, block));
  DWORD size = SizeofResource(module, block);
  // Walk to the entry, each a WORD length and its units; a block cut short has no more strings.
  size_t offset = 0;
  size_t length = 0;
  // Entries before the wanted one are skipped by their little-endian lengths. Each bound is
  // checked against the bytes remaining, so offset plus length never passes the block.
  for (UINT i = 0; i <= (uID & 15); ++i) {
    if (offset + 2 > size) return 0;
    length = static_cast<size_t>(p[offset] | (p[offset + 1] << 8));
    offset += 2;
    if (length * 2 > size - offset) return 0;
    if (i < (uID & 15)) offset += length * 2;
  }
  // A zero-length entry counts as absent.
  if (length == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // With a buffer size of zero, a pointer to the string inside the resource is written into
  // lpBuffer, and its length in units is returned.
  if (cchBufferMax == 0) {
    const char16_t* text = reinterpret_cast<const char16_t*>(p + offset);
    std::memcpy(lpBuffer, &text, sizeof(text));
    return static_cast<int>(length);
  }
  // One unit is kept for the terminator: a 10-unit string copied into a buffer of 5 gives 4 units
  // and returns 4.
  size_t n = length < static_cast<size_t>(cchBufferMax - 1) ? length : static_cast<size_t>(cchBufferMax - 1);
  std::memcpy(lpBuffer, p + offset, n * 2);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}
