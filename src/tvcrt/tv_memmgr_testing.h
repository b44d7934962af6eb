// Test-only seam: replaces the default manager's system table so that tests can make allocations fail.
// Production code never calls it; the default manager is otherwise fixed for the life of the process.
#ifndef TVCRT_TV_MEMMGR_TESTING_H
#define TVCRT_TV_MEMMGR_TESTING_H

#include "tvcrt/tv_memmgr.h"

// Installs table (null restores the C runtime table) and returns the table it replaces.
TVMem_SystemMgr* TVMem_Testing_SetDefaultSystemMgr(TVMem_SystemMgr* table);

#endif  // TVCRT_TV_MEMMGR_TESTING_H
