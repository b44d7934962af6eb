// The process-wide memory manager: a thin layer over a table of system allocation functions, with an optional
// extender told of every request and an optional out-of-memory callback. Every heap block of the libraries comes
// from here, directly or through an ITV_Allocator.
#ifndef TVCRT_TV_MEMMGR_H
#define TVCRT_TV_MEMMGR_H

#include <cstddef>
#include <cstdint>

struct TVMem_Manager;

// Flag bit 0: the caller handles failure, so a failed request returns null without the out-of-memory callback.
#define TV_ALLOC_MAYFAIL 1u

// The system allocation table.
struct TVMem_SystemMgr {
  void* (*Alloc)(TVMem_SystemMgr* table, uint32_t size, uint32_t flags);
  void* (*AllocDebug)(TVMem_SystemMgr* table, uint32_t size, uint32_t flags, const char* file, int32_t line);
  void* (*Realloc)(TVMem_SystemMgr* table, void* pointer, uint32_t size, uint32_t flags);
  void* (*ReallocDebug)(TVMem_SystemMgr* table, void* pointer, uint32_t size, uint32_t flags, const char* file,
                        int32_t line);
  void (*Reserved1)();  // never called by the manager
  void (*Reserved2)();  // never called by the manager
  void (*Free)(TVMem_SystemMgr* table, void* pointer, uint32_t flags);
  void* user;
};

// The optional hook table; each is told of a request after (or, for a release, before) the system table acts.
struct TVMem_Extender {
  void (*OnAlloc)(TVMem_Manager* mgr, void* result, uint32_t size, uint32_t flags);
  void (*OnAllocDebug)(TVMem_Manager* mgr, void* result, uint32_t size, uint32_t flags, const char* file,
                       int32_t line);
  void (*OnRealloc)(TVMem_Manager* mgr, void* pointer, void* result, uint32_t size, uint32_t flags);
  void (*OnReallocDebug)(TVMem_Manager* mgr, void* pointer, void* result, uint32_t size, uint32_t flags,
                         const char* file, int32_t line);
  void (*OnFree)(TVMem_Manager* mgr, void* pointer, uint32_t flags);
};

// The optional allocator that containers, buffers, strings, streams and the XML tree accept; null everywhere
// means the default memory manager.
struct ITV_Allocator {
  void* (*m_AllocDebug)(ITV_Allocator* self, uint32_t size, const char* file, int32_t line);
  void* (*m_Alloc)(ITV_Allocator* self, uint32_t size);
  void* (*m_ReallocDebug)(ITV_Allocator* self, void* pointer, uint32_t size, const char* file, int32_t line);
  void* (*m_Realloc)(ITV_Allocator* self, void* pointer, uint32_t size);
  void (*m_Free)(ITV_Allocator* self, void* pointer);
};

// A manager's own allocator: the five slots followed by the manager they forward to.
struct TVMem_DefaultAllocator {
  ITV_Allocator m_Allocator;
  TVMem_Manager* m_pMgr;
};

typedef void (*TVMem_OutOfMemoryCallback)(TVMem_Manager* mgr, void* param);

struct TVMem_Manager {
  TVMem_SystemMgr* m_pSystemMgr;
  TVMem_Extender* m_pExtender;
  TVMem_OutOfMemoryCallback m_pOutOfMemory;
  void* m_pOutOfMemoryParam;
  TVMem_DefaultAllocator m_DefaultAllocator;
};

// Operations on a given manager.
void* TVMem_ManagerAlloc(TVMem_Manager* mgr, uint32_t size, uint32_t flags);
void* TVMem_ManagerAllocDebug(TVMem_Manager* mgr, uint32_t size, uint32_t flags, const char* file, int32_t line);
void* TVMem_ManagerRealloc(TVMem_Manager* mgr, void* pointer, uint32_t size, uint32_t flags);
void* TVMem_ManagerReallocDebug(TVMem_Manager* mgr, void* pointer, uint32_t size, uint32_t flags,
                                const char* file, int32_t line);
void TVMem_ManagerFree(TVMem_Manager* mgr, void* pointer, uint32_t flags);
void TVMem_OnOutOfMemory(TVMem_Manager* mgr);

// The default system table's functions (C runtime heap).
void* TVMem_SysAlloc(TVMem_SystemMgr* table, uint32_t size, uint32_t flags);
void* TVMem_SysRealloc(TVMem_SystemMgr* table, void* pointer, uint32_t size, uint32_t flags);
void TVMem_SysFree(TVMem_SystemMgr* table, void* pointer, uint32_t flags);

// The default allocator's slots: each forwards to its manager with flags 0.
void* TVMem_DefaultAllocator_AllocDebug(ITV_Allocator* self, uint32_t size, const char* file, int32_t line);
void* TVMem_DefaultAllocator_Alloc(ITV_Allocator* self, uint32_t size);
void* TVMem_DefaultAllocator_ReallocDebug(ITV_Allocator* self, void* pointer, uint32_t size, const char* file,
                                          int32_t line);
void* TVMem_DefaultAllocator_Realloc(ITV_Allocator* self, void* pointer, uint32_t size);
void TVMem_DefaultAllocator_Free(ITV_Allocator* self, void* pointer);

// Calls on the default manager: the ones the rest of the system uses.
TVMem_Manager* TVMem_GetDefaultManager();
bool TVMem_CheckSize(uint32_t count, uint32_t unit, uint32_t flags);
void* TV_Alloc(uint32_t count, uint32_t unit, uint32_t flags);
void* TV_Realloc(void* pointer, uint32_t count, uint32_t unit, uint32_t flags);
void TV_Free(void* pointer, uint32_t flags);

// Byte-size forms without the size test, for the allocation hooks of the outside libraries. Their sizes arrive
// as size_t; a size above 0xFFFFFFFF is refused (null), never truncated.
void* TVMem_DefaultAlloc(size_t size, uint32_t flags);
void* TVMem_DefaultRealloc(void* pointer, size_t size, uint32_t flags);

// Allocation through an optional allocator (null: the default manager, flags 0).
void* TV_AllocatorAlloc(uint32_t size, ITV_Allocator* allocator);
void* TV_AllocatorRealloc(void* pointer, uint32_t size, ITV_Allocator* allocator);
void TV_AllocatorFree(void* pointer, ITV_Allocator* allocator);

// The empty base of the libraries' heap classes: its operator new returns null on failure and raises nothing.
class CTV_Object {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* pointer) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void operator delete[](void* pointer) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}
};

#endif  // TVCRT_TV_MEMMGR_H
