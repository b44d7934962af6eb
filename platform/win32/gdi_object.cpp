#include "gdi_object.h"

#include <unordered_set>

namespace gdi {

namespace {

struct Table {
  std::recursive_mutex lock;
  std::unordered_set<Object*> live;
};

Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

void DeleteIfUnused(Object* object) {
  if (object->deletePending && object->selectedNow == 0 && object->selectedSaved == 0) delete object;
}

}  // namespace

std::recursive_mutex& Lock() { return TheTable().lock; }

HGDIOBJ Register(Object* object) {
  if (!object) return nullptr;
  Guard hold(Lock());
  TheTable().live.insert(object);
  return reinterpret_cast<HGDIOBJ>(object);
}

Object* Lookup(HGDIOBJ handle, DWORD type) {
  if (!handle) return nullptr;
  Guard hold(Lock());
  Table& table = TheTable();
  auto found = table.live.find(reinterpret_cast<Object*>(handle));
  if (found == table.live.end()) return nullptr;
  if (type && (*found)->type() != type) return nullptr;
  return *found;
}

void Destroy(Object* object) {
  if (!object || object->stock) return;
  Guard hold(Lock());
  TheTable().live.erase(object);
  object->deletePending = true;
  DeleteIfUnused(object);
}

void AddSelection(Object* object, bool saved) {
  if (!object) return;
  if (saved)
    ++object->selectedSaved;
  else
    ++object->selectedNow;
}

void DropSelection(Object* object, bool saved) {
  if (!object) return;
  if (saved)
    --object->selectedSaved;
  else
    --object->selectedNow;
  DeleteIfUnused(object);
}

}  // namespace gdi
