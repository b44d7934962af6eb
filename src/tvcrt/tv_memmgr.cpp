/*
 * Every allocation goes through a TVMem_Manager. The request goes to the system table first. The
 * optional extender's hook then sees the request and its result, even a null one. A null result
 * without TV_ALLOC_MAYFAIL then runs the out-of-memory callback. Frees skip null and notify the
 * extender before the system table releases the block. One statically built default manager serves
 * the TV_ calls, the size_t hook forms, allocator-less ITV_Allocator calls and CTV_Object's
 * operators.
 */
#include "tvcrt/tv_memmgr.h"

#include <cstdlib>

#include "tvcrt/tv_memmgr_testing.h"

// The flags are ignored, and the C runtime heap serves the request.
void* TVMem_SysAlloc(TVMem_SystemMgr*, uint32_t size, uint32_t) { return std::malloc(size); }

void* TVMem_SysRealloc(TVMem_SystemMgr*, void* pointer, uint32_t size, uint32_t) {
  return std::realloc(pointer, size);
}

void TVMem_SysFree(TVMem_SystemMgr*, void* pointer, uint32_t) { std::free(pointer); }

namespace {

// The debug forms drop the file and line and reuse the plain calls.
void* SysAllocDebug(TVMem_SystemMgr* table, uint32_t size, uint32_t flags, const char*, int32_t) {
  return TVMem_SysAlloc(table, size, flags);
}

void* SysReallocDebug(TVMem_SystemMgr* table, void* pointer, uint32_t size, uint32_t flags, const char*,
                      int32_t) {
  return TVMem_SysRealloc(table, pointer, size, flags);
}

// The default state is static data: no start-up code runs, so it serves static initialisers of any order.
TVMem_SystemMgr g_DefaultSystemMgr = {
    TVMem_SysAlloc, SysAllocDebug, TVMem_SysRealloc, SysReallocDebug, nullptr, nullptr, TVMem_SysFree, nullptr,
};

// The default manager has no extender and no callback. Its default allocator points back at it,
// which static initialisation allows because the address is a constant.
TVMem_Manager g_DefaultManager = {
    &g_DefaultSystemMgr,
    nullptr,
    nullptr,
    nullptr,
    {{TVMem_DefaultAllocator_AllocDebug, TVMem_DefaultAllocator_Alloc, TVMem_DefaultAllocator_ReallocDebug,
      TVMem_DefaultAllocator_Realloc, TVMem_DefaultAllocator_Free},
     &g_DefaultManager},
};

// ITV_Allocator is the first member of TVMem_DefaultAllocator, so the slot table's address is the
// struct's address. This holds only for a self that came from a manager's default allocator.
inline TVMem_Manager* OwnerOf(ITV_Allocator* self) {
  return reinterpret_cast<TVMem_DefaultAllocator*>(self)->m_pMgr;
}

inline bool CallerHandlesFailure(uint32_t flags) { return (flags & TV_ALLOC_MAYFAIL) != 0; }

}  // namespace

// With no callback set, nothing happens. Either way the failed call still returns null.
void TVMem_OnOutOfMemory(TVMem_Manager* mgr) {
  if (mgr->m_pOutOfMemory) mgr->m_pOutOfMemory(mgr, mgr->m_pOutOfMemoryParam);
}

// The hook runs before the callback, so the extender sees the failure first.
void* TVMem_ManagerAlloc(TVMem_Manager* mgr, uint32_t size, uint32_t flags) {
  void* result = mgr->m_pSystemMgr->Alloc(mgr->m_pSystemMgr, size, flags);
  if (mgr->m_pExtender) mgr->m_pExtender->OnAlloc(mgr, result, size, flags);
  if (!result && !CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(mgr);
  return result;
}

void* TVMem_ManagerAllocDebug(TVMem_Manager* mgr, uint32_t size, uint32_t flags, const char* file, int32_t line) {
  void* result = mgr->m_pSystemMgr->AllocDebug(mgr->m_pSystemMgr, size, flags, file, line);
  if (mgr->m_pExtender) mgr->m_pExtender->OnAllocDebug(mgr, result, size, flags, file, line);
  if (!result && !CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(mgr);
  return result;
}

// Through the C table, a failed realloc leaves the old block valid and still owned by the caller.
void* TVMem_ManagerRealloc(TVMem_Manager* mgr, void* pointer, uint32_t size, uint32_t flags) {
  void* result = mgr->m_pSystemMgr->Realloc(mgr->m_pSystemMgr, pointer, size, flags);
  if (mgr->m_pExtender) mgr->m_pExtender->OnRealloc(mgr, pointer, result, size, flags);
  if (!result && !CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(mgr);
  return result;
}

void* TVMem_ManagerReallocDebug(TVMem_Manager* mgr, void* pointer, uint32_t size, uint32_t flags,
                                const char* file, int32_t line) {
  void* result = mgr->m_pSystemMgr->ReallocDebug(mgr->m_pSystemMgr, pointer, size, flags, file, line);
  if (mgr->m_pExtender) mgr->m_pExtender->OnReallocDebug(mgr, pointer, result, size, flags, file, line);
  if (!result && !CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(mgr);
  return result;
}

// The extender is told before the release, while the pointer still names a live block.
void TVMem_ManagerFree(TVMem_Manager* mgr, void* pointer, uint32_t flags) {
  if (!pointer) return;
  if (mgr->m_pExtender) mgr->m_pExtender->OnFree(mgr, pointer, flags);
  mgr->m_pSystemMgr->Free(mgr->m_pSystemMgr, pointer, flags);
}

// Flags 0 means that every failure through these slots runs the out-of-memory callback.
void* TVMem_DefaultAllocator_AllocDebug(ITV_Allocator* self, uint32_t size, const char* file, int32_t line) {
  return TVMem_ManagerAllocDebug(OwnerOf(self), size, 0, file, line);
}

void* TVMem_DefaultAllocator_Alloc(ITV_Allocator* self, uint32_t size) {
  return TVMem_ManagerAlloc(OwnerOf(self), size, 0);
}

void* TVMem_DefaultAllocator_ReallocDebug(ITV_Allocator* self, void* pointer, uint32_t size, const char* file,
                                          int32_t line) {
  return TVMem_ManagerReallocDebug(OwnerOf(self), pointer, size, 0, file, line);
}

void* TVMem_DefaultAllocator_Realloc(ITV_Allocator* self, void* pointer, uint32_t size) {
  return TVMem_ManagerRealloc(OwnerOf(self), pointer, size, 0);
}

void TVMem_DefaultAllocator_Free(ITV_Allocator* self, void* pointer) {
  TVMem_ManagerFree(OwnerOf(self), pointer, 0);
}

TVMem_Manager* TVMem_GetDefaultManager() { return &g_DefaultManager; }

// A zero count or unit fails quietly, without the callback. The bound keeps count·unit within 31
// bits. With unit 16, counts up to 134217727 pass, giving 2147483632 bytes.
bool TVMem_CheckSize(uint32_t count, uint32_t unit, uint32_t flags) {
  if (count == 0 || unit == 0) return false;
  if (count <= 0x7FFFFFFFu / unit) return true;
  if (!CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(&g_DefaultManager);
  return false;
}

// The size test runs before the multiplication, so count·unit cannot wrap.
void* TV_Alloc(uint32_t count, uint32_t unit, uint32_t flags) {
  if (!TVMem_CheckSize(count, unit, flags)) return nullptr;
  return TVMem_ManagerAlloc(&g_DefaultManager, count * unit, flags);
}

// A null pointer becomes a fresh allocation. A failed size test returns null and leaves the block
// untouched.
void* TV_Realloc(void* pointer, uint32_t count, uint32_t unit, uint32_t flags) {
  if (!pointer) return TV_Alloc(count, unit, flags);
  if (!TVMem_CheckSize(count, unit, flags)) return nullptr;
  return TVMem_ManagerRealloc(&g_DefaultManager, pointer, count * unit, flags);
}

void TV_Free(void* pointer, uint32_t flags) { TVMem_ManagerFree(&g_DefaultManager, pointer, flags); }

// Unlike TV_Alloc, a size of 0 is passed on to the system table.
void* TVMem_DefaultAlloc(size_t size, uint32_t flags) {
  if (size > 0xFFFFFFFFu) {
    if (!CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(&g_DefaultManager);
    return nullptr;
  }
  return TVMem_ManagerAlloc(&g_DefaultManager, static_cast<uint32_t>(size), flags);
}

void* TVMem_DefaultRealloc(void* pointer, size_t size, uint32_t flags) {
  if (!pointer) return TVMem_DefaultAlloc(size, flags);
  if (size > 0xFFFFFFFFu) {
    if (!CallerHandlesFailure(flags)) TVMem_OnOutOfMemory(&g_DefaultManager);
    return nullptr;
  }
  return TVMem_ManagerRealloc(&g_DefaultManager, pointer, static_cast<uint32_t>(size), flags);
}

// Without an allocator the size is used as a count of single bytes, so a size of 0 returns null.
void* TV_AllocatorAlloc(uint32_t size, ITV_Allocator* allocator) {
  if (!allocator) return TV_Alloc(size, 1, 0);
  return allocator->m_Alloc(allocator, size);
}

void* TV_AllocatorRealloc(void* pointer, uint32_t size, ITV_Allocator* allocator) {
  if (!allocator) return TV_Realloc(pointer, size, 1, 0);
  return allocator->m_Realloc(allocator, pointer, size);
}

void TV_AllocatorFree(void* pointer, ITV_Allocator* allocator) {
  if (!allocator) {
    TV_Free(pointer, 0);
    return;
  }
  allocator->m_Free(allocator, pointer);
}

// Because this allocation function is noexcept, a null return makes the new-expression yield null
// without running the constructor.
void* CTV_Object::operator new(size_t size) noexcept {
  if (size > 0xFFFFFFFFu) return nullptr;
  return TVMem_ManagerAlloc(&g_DefaultManager, static_cast<uint32_t>(size), 0);
}

void CTV_Object::operator delete(void* pointer) noexcept { TVMem_ManagerFree(&g_DefaultManager, pointer, 0); }

void* CTV_Object::operator new[](size_t size) noexcept { return CTV_Object::operator new(size); }

void CTV_Object::operator delete[](void* pointer) noexcept { CTV_Object::operator delete(pointer); }

// The previous table is returned so that a test can restore it.
TVMem_SystemMgr* TVMem_Testing_SetDefaultSystemMgr(TVMem_SystemMgr* table) {
  TVMem_SystemMgr* previous = g_DefaultManager.m_pSystemMgr;
  g_DefaultManager.m_pSystemMgr = table ? table : &g_DefaultSystemMgr;
  return previous;
}
