// Heap objects placed through an optional allocator: with one, the object's memory comes from it and goes back
// to it; without one, from the default memory manager through CTV_Object's operators.
#ifndef TVCRT_TV_OBJECTALLOC_H
#define TVCRT_TV_OBJECTALLOC_H

#include <new>
#include <type_traits>
#include <utility>

#include "tvcrt/tv_memmgr.h"

// The new object, or null when memory runs out (no constructor runs then).
template <class T, class... Args>
T* TV_NewObject(ITV_Allocator* pAllocator, Args&&... args) {
  static_assert(std::is_base_of<CTV_Object, T>::value, "placed objects derive from CTV_Object");
  if (!pAllocator) return new T(std::forward<Args>(args)...);
  void* memory = TV_AllocatorAlloc(sizeof(T), pAllocator);
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by TV_NewObject with the same allocator.
template <class T>
void TV_DeleteObject(T* object, ITV_Allocator* pAllocator) {
  if (!pAllocator) {
    delete object;
    return;
  }
  object->~T();
  pAllocator->m_Free(pAllocator, object);
}

#endif  // TVCRT_TV_OBJECTALLOC_H
