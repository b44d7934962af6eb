// Hooks: a procedure that the window system calls at fixed points of its work. The stand-in offers the
// computer-based-training hook (WH_CBT) at the creation of a window, which is what frameworks use to attach
// their own object to a window before the window procedure sees any message.
#ifndef TV_WINAPI_HOOK_H
#define TV_WINAPI_HOOK_H

#include "winapi/types.h"

DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define WH_CBT 5
#define HC_ACTION 0
#define HCBT_CREATEWND 3

// What HCBT_CREATEWND carries in lParam; wParam is the new window's handle. The window exists but has seen no
// message yet; the hook may change the creation values, and a nonzero answer stops the creation
// (CreateWindowExW then answers null).
struct tagCREATESTRUCTW;
typedef struct tagCBT_CREATEWNDW {
  struct tagCREATESTRUCTW* lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

// Installs a hook for the calling thread (the module and thread arguments are not looked at: hooks are
// per-thread and the stand-in's windows live on one thread). Only WH_CBT is offered; any other kind answers
// null with ERROR_INVALID_HOOK_FILTER. The newest hook is called first and passes on with CallNextHookEx.
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

#endif  // TV_WINAPI_HOOK_H
