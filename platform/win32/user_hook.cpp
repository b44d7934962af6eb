// Hooks of the window system: the WH_CBT hook, called when a window has been made and before its window
// procedure sees WM_NCCREATE.
#include "user_hook.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct Hook {
  HHOOK handle;
  HOOKPROC proc;
  std::thread::id thread;
};

struct Hooks {
  std::vector<Hook> chain;  // newest first
  uintptr_t next = 0x5000;
};

Hooks& H() {
  // Built on first use and never destroyed: windows may be made during static start-up and exit.
  static Hooks* hooks = new Hooks();
  return *hooks;
}

// The hook that follows `after` on the calling thread (the first one for null), or null.
const Hook* NextHook(HHOOK after) {
  const Hooks& h = H();
  std::thread::id self = std::this_thread::get_id();
  bool passed = after == nullptr;
  for (const Hook& k : h.chain) {
    if (k.thread != self) continue;
    if (passed) return &k;
    if (k.handle == after) passed = true;
  }
  return nullptr;
}

}  // namespace

namespace tvuser {

bool CallCreateHooks(HWND hwnd, CREATESTRUCTW* cs) {
  const Hook* first = NextHook(nullptr);
  if (first == nullptr) return true;
  CBT_CREATEWNDW info{cs, nullptr};
  HOOKPROC proc = first->proc;
  return proc(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info)) == 0;
}

}  // namespace tvuser

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD) {
  if (idHook != WH_CBT) {
    SetLastError(1426);  // ERROR_INVALID_HOOK_FILTER
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(1427);  // ERROR_INVALID_FILTER_PROC
    return nullptr;
  }
  Hooks& h = H();
  HHOOK handle = reinterpret_cast<HHOOK>(h.next);
  h.next += 4;
  h.chain.insert(h.chain.begin(), Hook{handle, lpfn, std::this_thread::get_id()});
  return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  auto& chain = H().chain;
  auto it = std::find_if(chain.begin(), chain.end(), [hhk](const Hook& k) { return k.handle == hhk; });
  if (it == chain.end()) {
    SetLastError(1404);  // ERROR_INVALID_HOOK_HANDLE
    return FALSE;
  }
  chain.erase(it);
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  const Hook* next = NextHook(hhk);
  if (next == nullptr) return 0;
  HOOKPROC proc = next->proc;
  return proc(nCode, wParam, lParam);
}
