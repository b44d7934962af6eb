#include "handle_table.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "winapi/error.h"
#include "winapi/file.h"

namespace tvwin {

namespace {

struct HandleTable {
  std::mutex mutex;
  uintptr_t next = 4;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

// Built on first use and never destroyed, so handles work during static start-up and exit.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  try {
    // Handle values grow in steps of 4 and skip any value still in use after the counter wraps.
    uintptr_t value;
    do {
      value = table.next;
      table.next += 4;
      if (table.next == 0) table.next = 4;
    } while (table.objects.count(value) != 0);
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return nullptr;
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  HandleTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
  }
  // The object may be destroyed here, outside the table's lock.
  return true;
}

}  // namespace tvwin

BOOL WINAPI CloseHandle(HANDLE object) {
  if (!tvwin::RemoveHandle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
