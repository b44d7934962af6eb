// CWnd: attaching objects to windows, the framework's window procedure and creation hook, message-map
// dispatch, reflection, the modal loop, and the window operations.
#include "afx_state.h"

using afx_internal::S;

// Every window attached through the framework routes its messages here. A handle with no permanent
// object goes straight to the system default procedure, so messages before attachment or after
// detachment never reach an object.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
  if (wnd == nullptr) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  // The message is the one being handled until the object is done with it.
  afx_internal::State& s = S();
  // The outer current message is saved and restored around the call. A handler that sends another
  // message therefore leaves Default and AfxGetCurrentMessage seeing the outer message again once
  // the nested send returns.
  MSG saved = s.current;
  s.current = MSG{hWnd, nMsg, wParam, lParam, 0, {0, 0}};
  // dispatchDepth counts how deeply calls through this procedure are nested. It is decremented on
  // the same path, so each entry pairs with an exit whenever WindowProc returns normally.
  ++s.dispatchDepth;
  LRESULT result = wnd->WindowProc(nMsg, wParam, lParam);
  // Checking the map after WindowProc tells whether OnNcDestroy already detached the object. If it
  // did, the handle no longer maps to wnd, and the detach and PostNcDestroy below are not
  // repeated.
  if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == wnd) {
    // A class that handled WM_NCDESTROY without the framework's own handler: the object still lets go.
    if (wnd->m_pfnSuper != nullptr) ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
    wnd->m_pfnSuper = nullptr;
    wnd->Detach();
    // Detach runs first, so the object is out of the map when PostNcDestroy runs. Nothing after
    // this line touches wnd.
    wnd->PostNcDestroy();
  }
  --s.dispatchDepth;
  s.current = saved;
  return result;
}

// The creation hook: the object waiting to be attached takes the first window made after it was named, before
// that window's procedure sees any message.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  afx_internal::State& s = S();
  // windowInit is cleared on the first creation the hook sees. Windows that the new window creates
  // during its own creation are therefore not attached to the same object.
  if (code == HCBT_CREATEWND && s.windowInit != nullptr) {
    CWnd* wnd = s.windowInit;
    s.windowInit = nullptr;
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    // Attach fails if the object already has a handle or the handle already has an object. In that
    // case the window keeps its class procedure untouched.
    if (wnd->Attach(hWnd)) {
      wnd->PreSubclassWindow();
      WNDPROC previous = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
      // If the class procedure already is AfxWndProc, m_pfnSuper stays null. DefWindowProc then
      // goes to DefWindowProcW instead of calling back into AfxWndProc.
      if (previous != &AfxWndProc) wnd->m_pfnSuper = previous;
    }
  }
  // The hook is chained in every case, including other codes and when no object is waiting.
  return ::CallNextHookEx(s.cbtHook, code, wParam, lParam);
}

namespace afx_internal {

void HookWindowCreate(CWnd* wnd) {
  State& s = S();
  // The hook is installed once and kept. Later creations only set windowInit.
  if (s.cbtHook == nullptr) s.cbtHook = ::SetWindowsHookExW(WH_CBT, &AfxCbtFilterHook, nullptr, 0);
  s.windowInit = wnd;
}

// Only the waiting object is cleared; the hook stays installed. With windowInit null, it passes
// every event along unchanged.
void UnhookWindowCreate() { S().windowInit = nullptr; }

}  // namespace afx_internal

// The pointer refers to the shared state's record. Its contents change with each message
// AfxWndProc enters and are restored when it leaves.
const MSG* AfxGetCurrentMessage() { return &S().current; }

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // Only an object that owns its handle in the permanent map destroys the window. Temporary
  // wrappers from FromHandle, and objects already detached, leave the window alone.
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
    // The window goes with its object; its messages meanwhile reach only what is left of the object.
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    // Destruction normally ends with OnNcDestroy detaching, which nulls m_hWnd. This Detach covers
    // a window that was already gone, or whose WM_NCDESTROY never reached this object.
    if (m_hWnd != nullptr) Detach();
  }
}

// Returns the permanent object if there is one. Otherwise it returns a temporary wrapper from
// tempWindows, made on the first request and reused for the same handle. The modal loop's idle
// step frees temporaries, so callers must not keep the pointer past the current message.
CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
  auto& temp = S().tempWindows;
  auto it = temp.find(hWnd);
  if (it != temp.end()) return it->second;
  CWnd* wnd = new CWnd;
  if (wnd == nullptr) return nullptr;
  // The wrapper's handle is set directly rather than through Attach. It never enters the permanent
  // map, so AfxWndProc never dispatches to it.
  wnd->m_hWnd = hWnd;
  temp[hWnd] = wnd;
  return wnd;
}

// Looks only in the permanent map, so a handle that has only a temporary wrapper yields null.
CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  auto& map = S().windows;
  auto it = map.find(hWnd);
  return it != map.end() ? it->second : nullptr;
}

BOOL CWnd::Attach(HWND hWndNew) {
  // Refuses a null handle, an object that already has a window, or a window already owned. Each
  // handle thus maps to at most one object, and each object holds at most one handle.
  if (hWndNew == nullptr || m_hWnd != nullptr || FromHandlePermanent(hWndNew) != nullptr) return FALSE;
  S().windows[hWndNew] = this;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h != nullptr) {
    auto& map = S().windows;
    auto it = map.find(h);
    // The entry is erased only if it points at this object, so detaching a temporary wrapper
    // leaves the real owner's entry in place. m_hWnd is cleared in every case, and the old handle
    // is returned (null if there was none).
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attach comes before PreSubclassWindow and the procedure swap. AfxWndProc therefore already
  // finds the object when the first message arrives through it.
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  if (m_hWnd != hWnd) return FALSE;  // PreSubclassWindow destroyed the window
  WNDPROC previous =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A null previous procedure means the swap did not take effect, so the attachment is undone and
  // the window is left as it was.
  if (previous == nullptr) {
    Detach();
    return FALSE;
  }
  if (previous != &AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr) return FALSE;
  // pParent must have a window. GetDlgItem finds the control by its ID among that parent's
  // children.
  HWND control = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
  return control != nullptr && SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow() {
  // The saved procedure is put back only when there is one. A window whose class procedure is
  // AfxWndProc keeps it, and with no object in the map its messages then go to DefWindowProcW.
  if (m_hWnd != nullptr && m_pfnSuper != nullptr)
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, LPVOID lpParam) {
  // WS_CHILD is always added, and the rectangle becomes a position and size. For example, rect
  // {10,20,110,70} gives x 10, y 20, width 100, height 50. nID travels as the child identifier in
  // the HMENU slot.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // An object creates at most one window. A call while it is already attached fails without
  // creating anything.
  if (m_hWnd != nullptr) return FALSE;
  // The hook is armed immediately before CreateWindowExW and disarmed after. Otherwise windowInit
  // would take whatever window is created next.
  afx_internal::HookWindowCreate(this);
  HWND hWnd = ::CreateWindowExW(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                                nIDorHMenu, AfxGetInstanceHandle(), lpParam);
  // This runs even on success. The hook clears windowInit itself when it sees the window, so this
  // only matters when it did not.
  afx_internal::UnhookWindowCreate();
  if (hWnd == nullptr) return FALSE;
  // A window whose class procedure made it before the hook could see it is attached now.
  if (m_hWnd != hWnd && !SubclassWindow(hWnd)) return FALSE;
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  // Only asks the system to destroy the window. The object is detached later, when WM_NCDESTROY
  // passes through AfxWndProc and OnNcDestroy.
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Messages the map does not take fall to DefWindowProc, which for subclassed windows means the
  // saved procedure.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // WM_COMMAND is not looked up in the message map here. It is routed through OnCommand and the
  // command maps, and a handled command answers 1.
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult != nullptr) *pResult = 1;
    return TRUE;
  }
  // Every WM_CTLCOLOR* message is one WM_CTLCOLOR entry, with the kind of control as a parameter.
  UINT lookup = message;
  UINT ctlType = 0;
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    lookup = WM_CTLCOLOR;
    // ctlType is the offset from WM_CTLCOLORMSGBOX within the consecutive range. WM_CTLCOLORMSGBOX
    // gives 0, and each following kind gives the next number.
    ctlType = message - WM_CTLCOLORMSGBOX;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), lookup, 0, 0);
  // Entries match on the message alone, with zeros for the other two keys. An entry with another
  // signature counts as no handler, so the message goes to the default.
  if (e == nullptr || e->nSig != AfxSig_msg) return FALSE;
  // The handler gets the raw parameters, with the control kind as its fourth argument. Its return
  // value becomes the message result.
  LRESULT result = e->pfn(this, wParam, lParam, ctlType);
  if (pResult != nullptr) *pResult = result;
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The saved procedure is called through CallWindowProcW. Without one, the system default runs,
  // never AfxWndProc again.
  if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  // Replays the message AfxWndProc is handling, which is why the On handlers need no message
  // arguments to pass on. It is only meaningful inside a dispatch, since otherwise current holds
  // the record saved before the outermost one.
  const MSG& m = S().current;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT nID = LOWORD(wParam);
  // The control handle in lParam separates menu and accelerator commands (null) from control
  // notifications, whose code is the high word of wParam. For example, ID 1001 with a click code
  // from an attached button goes first to that button's OnChildNotify. Only if the button declines
  // does it reach this window's OnCmdMsg with (1001, code).
  HWND control = reinterpret_cast<HWND>(lParam);
  int nCode = HIWORD(wParam);
  if (control == nullptr) {
    // Menus and accelerators: plain commands.
    nCode = CN_COMMAND;
  } else if (CWnd* child = FromHandlePermanent(control)) {
    // The control has the first say on its own notification.
    if (child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The base class hands every notification to the reflection tables. A control class can override
  // this to take notifications before its parent does.
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    int code = HIWORD(wParam);
    // Reflected commands go to the control's own command maps with ID 0. The code packs the
    // notification code in the low word and the reflected message number in the high word.
    if (!CCmdTarget::OnCmdMsg(0, MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND), nullptr, nullptr)) return FALSE;
    if (pResult != nullptr) *pResult = 1;
    return TRUE;
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // Reflected entries are keyed as WM_REFLECT_BASE plus the original message, so the control's
    // own map can handle what its parent received.
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
    if (e == nullptr || e->nSig != AfxSig_reflect) return FALSE;
    HBRUSH brush = reinterpret_cast<HBRUSH>(e->pfn(this, wParam, lParam, message - WM_CTLCOLORMSGBOX));
    // No brush: the parent's own handling goes on.
    if (brush == nullptr) return FALSE;
    if (pResult != nullptr) *pResult = reinterpret_cast<LRESULT>(brush);
    return TRUE;
  }
  if (message == WM_DRAWITEM) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + WM_DRAWITEM, 0, 0);
    if (e == nullptr || e->nSig != AfxSig_reflect) return FALSE;
    // The draw handler's return value is ignored. A matching entry always answers TRUE, so the
    // parent does not draw the item itself.
    e->pfn(this, wParam, lParam, 0);
    if (pResult != nullptr) *pResult = TRUE;
    return TRUE;
  }
  return FALSE;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
  // Replays the message AfxWndProc is currently handling to this object, as if it were a child
  // notification.
  const MSG& m = S().current;
  return OnChildNotify(m.message, m.wParam, m.lParam, pResult);
}

BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
  // A child with no permanent object cannot take reflection, so the caller handles the message
  // itself.
  CWnd* child = FromHandlePermanent(hWndChild);
  return child != nullptr && child->SendChildNotifyLastMsg(pResult);
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  // Walks from the message's window up the parent chain, giving each attached object a
  // PreTranslateMessage. The walk stops after offering hWndStop, or at the top if hWndStop is not
  // on the chain. A thread message with a null hwnd is offered to nobody.
  for (HWND h = pMsg->hwnd; h != nullptr; h = ::GetParent(h)) {
    CWnd* wnd = FromHandlePermanent(h);
    if (wnd != nullptr && wnd->PreTranslateMessage(pMsg)) return TRUE;
    if (h == hWndStop) break;
  }
  return FALSE;
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  // bSaveAndValidate sets the direction of every exchange in DoDataExchange. The result is false
  // once any exchange called Fail, for example for a missing control ID.
  return !dx.m_bFailed;
}

int CWnd::RunModalLoop(DWORD dwFlags) {
  afx_internal::State& s = S();
  // The loop pumps until EndModalLoop clears WF_CONTINUEMODAL or the window is detached. It
  // returns what EndModalLoop stored, or -1 on WM_QUIT or a GetMessageW error.
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  // The deferred show applies only to a window that starts hidden. A window already visible is
  // never shown again by the loop.
  bool showIdle = (dwFlags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
  HWND parent = ::GetParent(m_hWnd);
  while (ContinueModal() && m_hWnd != nullptr) {
    MSG peek;
    // PM_NOREMOVE only tests whether a message is waiting. GetMessageW below takes it, and blocks
    // once idle work is done and the queue is empty.
    if (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      // Idle: the window appears the first time, the owner hears of the idle time, temporaries go.
      if (showIdle) {
        showIdle = false;
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        // continue tests the queue again, since showing and painting may have queued messages,
        // before any idle notice is sent.
        continue;
      }
      if ((dwFlags & MLF_NOIDLEMSG) == 0 && parent != nullptr)
        ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      afx_internal::FreeTemporaries();
      // Idle work may have ended the loop or destroyed the window. Checking here avoids blocking
      // in GetMessageW for a loop that is already over.
      if (!ContinueModal() || m_hWnd == nullptr) break;
    }
    // The message is read into the shared state's pumped record rather than a local.
    MSG& msg = s.pumped;
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // WM_QUIT ends every loop: it goes on to the loop outside, and the modal loop answers -1.
      if (got == 0) {
        // Re-posting the exit code hands WM_QUIT to the loop outside, which would otherwise never
        // see it because this loop consumed it.
        s.quitCode = static_cast<int>(msg.wParam);
        ::PostQuitMessage(s.quitCode);
      }
      m_nFlags &= ~static_cast<UINT>(WF_MODALLOOP | WF_CONTINUEMODAL);
      m_nModalResult = -1;
      return -1;
    }
    // A message that some window on the chain up to this one pretranslates is consumed. Every
    // other message is translated and dispatched normally.
    if (!WalkPreTranslateTree(m_hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  m_nFlags &= ~static_cast<UINT>(WF_MODALLOOP | WF_CONTINUEMODAL);
  return m_nModalResult;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int nResult) {
  // The result is stored even when no loop is running. The flag is cleared, and the wake-up
  // posted, only while a loop is active.
  m_nModalResult = nResult;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    // Wakes the loop should it be waiting.
    PostMessage(WM_NULL);
  }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {

BOOL ModifyStyleBits(HWND hWnd, int index, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
  // Bits in both dwAdd and dwRemove end up set. If the style is unchanged, for example 0x10 with
  // remove 0x10 and add 0x10, nothing is written and FALSE is returned.
  DWORD changed = (style & ~dwRemove) | dwAdd;
  if (changed == style) return FALSE;
  ::SetWindowLongW(hWnd, index, static_cast<LONG>(changed));
  if (nFlags != 0)
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyStyleBits(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyStyleBits(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}
BOOL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyStyleBits(hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}
BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyStyleBits(hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

void CWnd::SetWindowText(LPCWSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }
int CWnd::GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}
void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  if (n <= 0) {
    rString.Empty();
    return;
  }
  // The string is sized from the length, then set to the count actually copied. It is emptied if
  // nothing was copied.
  LPWSTR buffer = rString.GetBufferSetLength(n);
  int got = ::GetWindowTextW(m_hWnd, buffer, n + 1);
  rString.ReleaseBuffer(got > 0 ? got : 0);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont != nullptr ? pFont->m_hObject : nullptr), bRedraw);
}
CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
// A RECT is mapped as its two corner POINTs, which the layout of RECT allows. The same holds for
// ScreenToClient below.
void CWnd::ClientToScreen(LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ScreenToClient(LPRECT lpRect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}
BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  bool child = (GetStyle() & WS_CHILD) != 0;
  // Centers on pAlternateOwner if one is given. Otherwise a child centers on its parent's client
  // area, and a top-level window centers on its owner. A top-level window with no visible owner
  // centers on the primary screen.
  HWND center = pAlternateOwner != nullptr ? pAlternateOwner->m_hWnd
                                           : (child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT screen = area;
  if (child) {
    // A child with no parent is left where it is.
    if (center == nullptr) return;
    ::GetClientRect(center, &area);
  } else if (center != nullptr && ::IsWindowVisible(center)) {
    ::GetWindowRect(center, &area);
  }
  RECT own;
  ::GetWindowRect(m_hWnd, &own);
  int width = own.right - own.left, height = own.bottom - own.top;
  // For example, an area 1920 wide and a window 400 wide give x = 960 - 200 = 760.
  int x = (area.left + area.right) / 2 - width / 2;
  int y = (area.top + area.bottom) / 2 - height / 2;
  if (!child) {
    // A top-level window stays on the screen where it can.
    if (x + width > screen.right) x = screen.right - width;
    if (y + height > screen.bottom) y = screen.bottom - height;
    // Left and top are clamped last, so a window larger than the screen is pinned at the screen's
    // top-left corner.
    if (x < screen.left) x = screen.left;
    if (y < screen.top) y = screen.top;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
// These return the previous or current holder wrapped by FromHandle, possibly as a temporary. They
// return null when there is none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetDlgItemText(int nID, LPCWSTR lpszString) { ::SetDlgItemTextW(m_hWnd, nID, lpszString); }
int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  HWND item = ::GetDlgItem(m_hWnd, nID);
  // A missing ID leaves rString empty and returns 0. Otherwise the text is read through the
  // control's wrapper.
  if (item == nullptr) return 0;
  FromHandle(item)->GetWindowText(rString);
  return rString.GetLength();
}
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags) {
  return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
// A null pointer releases nothing and returns 0.
int CWnd::ReleaseDC(CDC* pDC) { return pDC != nullptr ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType) {
  // A null caption falls back to the application name.
  return ::MessageBoxW(m_hWnd, lpszText, lpszCaption != nullptr ? lpszCaption : AfxGetAppName(), nType);
}

// Each default handler replays the current message through Default. An override that calls the
// base therefore keeps the earlier procedure's behavior.
int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
BOOL CWnd::OnNcCreate(LPCREATESTRUCTW) { return static_cast<BOOL>(Default()); }
void CWnd::OnDestroy() { Default(); }

void CWnd::OnNcDestroy() {
  HWND hWnd = m_hWnd;
  // The previous procedure does its own clean-up first; then the window stops going through the framework.
  Default();
  // The procedure is put back only if it is still AfxWndProc, so a procedure installed over it
  // later is left in place.
  if (hWnd != nullptr && m_pfnSuper != nullptr &&
      ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  // Once detached, AfxWndProc finds no object for the handle and skips its own clean-up.
  Detach();
  PostNcDestroy();
}

void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
  LRESULT result = 0;
  // A control that handles its reflected color message supplies the brush. Otherwise the message
  // goes to the default procedure.
  if (pWnd != nullptr && pWnd->m_hWnd != nullptr && ReflectLastMsg(pWnd->m_hWnd, &result))
    return reinterpret_cast<HBRUSH>(result);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
  // The draw structure names the control to draw, and reflection is tried without wanting a
  // result.
  if (lpDrawItemStruct != nullptr && ReflectLastMsg(lpDrawItemStruct->hwndItem)) return;
  Default();
}

void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND control = m_pDlgWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
  // A missing dialog or control ID marks the exchange failed and returns null.
  if (control == nullptr) Fail();
  return control;
}

void CDataExchange::Fail() { m_bFailed = TRUE; }

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // A control that is already attached is left as it is, so repeated UpdateData calls subclass it
  // only once.
  if (rControl.m_hWnd != nullptr) return;
  HWND control = pDX->PrepareCtrl(nIDC);
  if (control != nullptr && !rControl.SubclassWindow(control)) pDX->Fail();
}
