// The framework's own state: the module state, the message being handled and the one being pumped, the window
// being created, and the maps from handles to the wrappers that stand for them (permanent ones attached by the
// program, temporary ones that FromHandle makes and idle time frees). Built on first use, never destroyed.
#ifndef TV_PLATFORM_AFX_STATE_H
#define TV_PLATFORM_AFX_STATE_H

#include <map>
#include <unordered_map>
#include <utility>

#include "afxwin.h"

namespace afx_internal {

struct State {
  AFX_MODULE_STATE module;
  MSG current{};              // the message the innermost AfxWndProc is handling
  MSG pumped{};               // the last message a framework loop took from the queue
  int quitCode = 0;           // the code of the last WM_QUIT a framework loop took
  int dispatchDepth = 0;      // AfxWndProc calls on the stack
  CWnd* windowInit = nullptr; // the object to attach to the next window made
  HHOOK cbtHook = nullptr;
  bool controlContainer = false;

  std::unordered_map<HWND, CWnd*> windows;
  std::unordered_map<HWND, CWnd*> tempWindows;
  std::unordered_map<HDC, CDC*> dcs;
  std::unordered_map<HDC, CDC*> tempDcs;
  std::unordered_map<HGDIOBJ, CGdiObject*> gdiObjects;
  std::map<std::pair<HGDIOBJ, const CRuntimeClass*>, CGdiObject*> tempGdiObjects;
};

State& S();

// A temporary wrapper of class T for a GDI object without a permanent one of that class.
template <class T>
T* GdiFromHandle(HGDIOBJ handle) {
  if (handle == nullptr) return nullptr;
  State& s = S();
  auto found = s.gdiObjects.find(handle);
  if (found != s.gdiObjects.end() && found->second->IsKindOf(T::GetThisClass())) return static_cast<T*>(found->second);
  auto key = std::make_pair(handle, static_cast<const CRuntimeClass*>(T::GetThisClass()));
  auto temp = s.tempGdiObjects.find(key);
  if (temp != s.tempGdiObjects.end()) return static_cast<T*>(temp->second);
  T* object = new T;
  if (object == nullptr) return nullptr;
  object->m_hObject = handle;
  s.tempGdiObjects[key] = object;
  return object;
}

// Frees the temporary wrappers (without their handles), unless a message handler is running and may still
// hold one.
void FreeTemporaries();

// Makes sure the framework's creation hook is installed on this thread.
void HookWindowCreate(CWnd* wnd);
void UnhookWindowCreate();

}  // namespace afx_internal

#endif  // TV_PLATFORM_AFX_STATE_H
