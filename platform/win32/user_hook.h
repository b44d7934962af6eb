// The window system's side of the hooks of winapi/hook.h.
#ifndef TV_PLATFORM_WIN32_USER_HOOK_H
#define TV_PLATFORM_WIN32_USER_HOOK_H

#include <windows.h>

namespace tvuser {

// Runs the calling thread's WH_CBT hooks for a window that has just been made; false when one of them vetoes
// its creation.
bool CallCreateHooks(HWND hwnd, CREATESTRUCTW* cs);

}  // namespace tvuser

#endif  // TV_PLATFORM_WIN32_USER_HOOK_H
