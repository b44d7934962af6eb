// Windows of the framework: CWnd, the C++ object of a window, and the dialog and control classes built on it.
//
// A CWnd is attached to a window either when the framework creates the window (it is attached before the window
// procedure sees WM_NCCREATE, so the object's message map handles the whole life of the window) or by
// subclassing an existing window (SubclassWindow, SubclassDlgItem, DDX_Control). From then on every message of
// the window goes through WindowProc: OnWndMsg looks it up in the object's message map, and what no entry
// handles goes to DefWindowProc, the window's previous procedure (or the default one). Default() hands the
// message being handled to DefWindowProc as it came.
//
// Message reflection: a parent hands WM_COMMAND notifications, WM_CTLCOLOR* and WM_DRAWITEM of a child control
// that has a CWnd to that child first (OnChildNotify), so a control class can handle its own notifications with
// ON_CONTROL_REFLECT, ON_WM_CTLCOLOR_REFLECT or DrawItem; what the child does not take goes to the parent's own
// handlers.
#ifndef TV_AFX_WND_H
#define TV_AFX_WND_H

#include <windows.h>

#include "afx/afx_gdi.h"
#include "afx/afx_msgmap.h"
#include "afx/afx_string.h"
#include "afx/afx_types.h"

class CDataExchange;

// The framework's names of the creation structure (UTF-16 text throughout).
typedef CREATESTRUCTW CREATESTRUCT;
typedef LPCREATESTRUCTW LPCREATESTRUCT;

// State bits of a CWnd (m_nFlags).
#define WF_MODALLOOP 0x0001
#define WF_CONTINUEMODAL 0x0002
// RunModalLoop options.
#define MLF_NOIDLEMSG 0x0001
#define MLF_SHOWONIDLE 0x0004
#define MSGF_DIALOGBOX 0

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  // A window still attached is destroyed with its object.
  virtual ~CWnd();

  // The object of a window: the attached one, or a temporary one (see afx_gdi.h on temporaries); null for
  // a null handle.
  static CWnd* FromHandle(HWND hWnd);
  // The attached object only, or null.
  static CWnd* FromHandlePermanent(HWND hWnd);
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Attaches the object and routes the window's messages through it; the window's previous procedure becomes
  // the default handling. FALSE for a null or already attached window.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  // Creation: the object is attached before the window's first message. FALSE when the window was not made.
  BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  virtual BOOL DestroyWindow();

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual void PreSubclassWindow();
  virtual void PostNcDestroy();
  virtual void DoDataExchange(CDataExchange* pDX);
  LRESULT Default();
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // Hands the message being handled to the child's OnChildNotify.
  BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
  static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
  // PreTranslateMessage of the message's window and of each parent up to (and including) hWndStop.
  static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
  // Moves data between the controls and the object (DoDataExchange); FALSE when validation failed.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Modal loops (dialogs): runs the queue until EndModalLoop and answers its result; -1 when WM_QUIT came,
  // which is posted again for the loop outside.
  virtual int RunModalLoop(DWORD dwFlags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int nResult);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  // Styles. Modify* add and remove bits and answer whether the style changed; with nFlags, SetWindowPos is
  // called with those flags (and no move, size, order or activation change) so that the frame follows.
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  static BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
  static BOOL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);

  // Text.
  void SetWindowText(LPCWSTR lpszString);
  int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const;
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
  CFont* GetFont() const;

  // Placement.
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;
  void ClientToScreen(LPPOINT lpPoint) const;
  void ClientToScreen(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const;
  void ScreenToClient(LPRECT lpRect) const;
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  // Centres the window over its owner (or the given window), or over the screen when it has none.
  void CenterWindow(CWnd* pAlternateOwner = nullptr);

  // State.
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  void SetDlgItemText(int nID, LPCWSTR lpszString);
  int GetDlgItemText(int nID, CString& rString) const;
  static CWnd* GetActiveWindow();
  static CWnd* GetDesktopWindow();

  // Painting.
  void Invalidate(BOOL bErase = TRUE);
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
  void ValidateRect(LPCRECT lpRect);
  void UpdateWindow();
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hrgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* pDC);

  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);

  // A message box owned by this window; the caption defaults to the application's name.
  int MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption = nullptr, UINT nType = MB_OK);

  // Default handlers of the message-map entries: each hands its message to Default().
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  BOOL OnNcCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnDestroy();
  // Detaches the object after the default handling, then calls PostNcDestroy.
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* pDC);
  // Reflects the message to the control first; the control's answer wins when it gives a brush.
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  // Reflects the message to the control first.
  void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
  void OnSize(UINT nType, int cx, int cy);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnSetFocus(CWnd* pOldWnd);
  void OnKillFocus(CWnd* pNewWnd);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  void OnMouseMove(UINT nFlags, CPoint point);
  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnLButtonUp(UINT nFlags, CPoint point);
  void OnLButtonDblClk(UINT nFlags, CPoint point);
  void OnRButtonDown(UINT nFlags, CPoint point);
  void OnRButtonUp(UINT nFlags, CPoint point);
  void OnMouseHover(UINT nFlags, CPoint point);
  void OnMouseLeave();
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnTimer(UINT_PTR nIDEvent);

  UINT m_nFlags = 0;

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the window's previous procedure
  int m_nModalResult = -1;

  DECLARE_MESSAGE_MAP()

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK AfxCbtFilterHook(int, WPARAM, LPARAM);
};

// The handler functions of the message-map entries (see afx/afx_msgmap.h): each checks the member function's
// signature, unpacks the message's parameters for it and forms the result.
#define TV_AFX_HANDLER(kind, signature)                                                    \
  template <auto F>                                                                        \
  LRESULT AfxMsg_##kind(CCmdTarget* target, WPARAM wParam, LPARAM lParam, UINT extra) {     \
    typedef typename AfxMemberOf<decltype(F)>::Class C;                                    \
    static_assert(std::is_same<decltype(F), signature>::value, "handler of another signature"); \
    C* self = static_cast<C*>(target);                                                     \
    (void)wParam;                                                                          \
    (void)lParam;                                                                          \
    (void)extra;
#define TV_AFX_HANDLER_END }

TV_AFX_HANDLER(void, void (C::*)())
  (self->*F)();
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(create, int (C::*)(LPCREATESTRUCTW))
  return (self->*F)(reinterpret_cast<LPCREATESTRUCTW>(lParam));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(nccreate, BOOL (C::*)(LPCREATESTRUCTW))
  return (self->*F)(reinterpret_cast<LPCREATESTRUCTW>(lParam));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(erasebkgnd, BOOL (C::*)(CDC*))
  return (self->*F)(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(ctlcolor, HBRUSH (C::*)(CDC*, CWnd*, UINT))
  return reinterpret_cast<LRESULT>(
      (self->*F)(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), extra));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(drawitem, void (C::*)(int, LPDRAWITEMSTRUCT))
  (self->*F)(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  return TRUE;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(size, void (C::*)(UINT, int, int))
  (self->*F)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(showwindow, void (C::*)(BOOL, UINT))
  (self->*F)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(focus, void (C::*)(CWnd*))
  (self->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(setcursor, BOOL (C::*)(CWnd*, UINT, UINT))
  return (self->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
                    static_cast<UINT>(static_cast<short>(LOWORD(lParam))), HIWORD(lParam));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(mouse, void (C::*)(UINT, CPoint))
  (self->*F)(static_cast<UINT>(wParam), CPoint(lParam));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(key, void (C::*)(UINT, UINT, UINT))
  (self->*F)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(timer, void (C::*)(UINT_PTR))
  (self->*F)(static_cast<UINT_PTR>(wParam));
  return 0;
TV_AFX_HANDLER_END
TV_AFX_HANDLER(lwl, LRESULT (C::*)(WPARAM, LPARAM))
  return (self->*F)(wParam, lParam);
TV_AFX_HANDLER_END
TV_AFX_HANDLER(ctlcolor_reflect, HBRUSH (C::*)(CDC*, UINT))
  return reinterpret_cast<LRESULT>((self->*F)(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), extra));
TV_AFX_HANDLER_END
TV_AFX_HANDLER(drawitem_reflect, void (C::*)(LPDRAWITEMSTRUCT))
  (self->*F)(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  return TRUE;
TV_AFX_HANDLER_END

#undef TV_AFX_HANDLER
#undef TV_AFX_HANDLER_END

// The window procedure of every window that has a CWnd.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The message being handled by the innermost AfxWndProc on this thread (or being pumped by a framework loop).
const MSG* AfxGetCurrentMessage();

// Data exchange between a dialog's controls and its object (DoDataExchange).
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // The control of that identifier; null (and the exchange failed) when the dialog has none.
  HWND PrepareCtrl(int nIDC);
  void Fail();
  BOOL m_bFailed = FALSE;
};

// Attaches the object to the dialog's control of that identifier the first time (subclassing it).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// A modal dialog from a dialog template of the framework's resource module.
class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  virtual ~CDialog();

  // Creates the dialog (owned by the parent given, else the application's main window), disables its owner,
  // runs the modal loop until EndDialog and answers EndDialog's result; -1 when the dialog could not be made or
  // WM_QUIT ended the loop.
  virtual INT_PTR DoModal();
  // Ends the modal loop with the result; the dialog is hidden, then destroyed by DoModal.
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  void SetDefID(UINT nID);
  DWORD GetDefID() const;

  LPCWSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)

 public:
  CStatic() = default;
  virtual ~CStatic();
  BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff);
  // Owner-drawn statics (SS_OWNERDRAW) draw here; the default draws nothing.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)

 public:
  CButton() = default;
  virtual ~CButton();
  BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  // Owner-drawn buttons (BS_OWNERDRAW) draw here; the default draws nothing.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  UINT GetState() const;
  void SetState(BOOL bHighlight);
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)

 public:
  CEdit() = default;
  virtual ~CEdit();
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  void GetSel(int& nStartChar, int& nEndChar) const;
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
};

#endif  // TV_AFX_WND_H
