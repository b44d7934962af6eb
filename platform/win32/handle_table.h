// The process's table of kernel handles, shared by the stand-ins that hand out HANDLE values (files and any
// other kernel object). A handle names a reference-counted object: a call in progress keeps its object alive
// while another thread closes the handle.
#ifndef TV_PLATFORM_WIN32_HANDLE_TABLE_H
#define TV_PLATFORM_WIN32_HANDLE_TABLE_H

#include <memory>

#include "winapi/types.h"

namespace tvwin {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Enters an object and returns its new handle (a nonzero multiple of 4, never INVALID_HANDLE_VALUE), or null
// when memory runs out.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a handle that is not open.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleOf(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// Forgets a handle; false when it was not open. The object goes when its last user lets it go.
bool RemoveHandle(HANDLE handle);

}  // namespace tvwin

#endif  // TV_PLATFORM_WIN32_HANDLE_TABLE_H
