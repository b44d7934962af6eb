// The control classes: CStatic, CButton and CEdit over the built-in control windows, and CToolTipCtrl.
#include <afxcmn.h>

#include "afx_state.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

namespace {

// The reflected WM_DRAWITEM of an owner-drawn control goes to its DrawItem.
template <class Control>
BOOL DrawItemOrReflect(Control* control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Other messages go to the base class's OnChildNotify, called by name, because a virtual call
  // would come back to the control's own override and recurse.
  if (message != WM_DRAWITEM) return control->CWnd::OnChildNotify(message, wParam, lParam, pResult);
  control->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  // A result of TRUE tells the sender of WM_DRAWITEM that the item was drawn.
  if (pResult != nullptr) *pResult = TRUE;
  return TRUE;
}

}  // namespace

CStatic::~CStatic() = default;

BOOL CStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(u"Static", lpszText, dwStyle, rect, pParentWnd, nID);
}

// This is empty, so an owner-drawn static draws nothing unless a subclass overrides it.
void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return DrawItemOrReflect(this, message, wParam, lParam, pResult);
}

CButton::~CButton() = default;

BOOL CButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(u"Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return DrawItemOrReflect(this, message, wParam, lParam, pResult);
}

UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }

void CButton::SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(bHighlight)); }

CEdit::~CEdit() = default;

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(u"Edit", nullptr, dwStyle, rect, pParentWnd, nID);
}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
  DWORD start = 0, end = 0;
  // EM_GETSEL writes the start and end through the two pointers into DWORDs, which are then
  // narrowed to int.
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  nStartChar = static_cast<int>(start);
  nEndChar = static_cast<int>(end);
}

// The third argument is ignored.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), static_cast<LPARAM>(nEndChar));
}

CToolTipCtrl::~CToolTipCtrl() = default;

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
  // This registers the common control classes, including the tooltip class. If it fails, no window
  // is created.
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  if (!::InitCommonControlsEx(&init)) return FALSE;
  // WS_POPUP is always added. The parent's handle becomes the tooltip's owner.
  return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, nullptr, nullptr);
}

// The structure is zeroed first, so its rect and text start empty. An ID of 0 makes the window
// itself the tool: uId holds its handle, hwnd holds its parent, and TTF_IDISHWND is set. Any other
// ID names a tool by the pair of window and ID.
void CToolTipCtrl::FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
  ti = TOOLINFOW{};
  ti.cbSize = sizeof(TOOLINFOW);
  HWND hWnd = pWnd != nullptr ? pWnd->m_hWnd : nullptr;
  if (nIDTool == 0) {
    ti.hwnd = ::GetParent(hWnd);
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(hWnd);
  } else {
    ti.hwnd = hWnd;
    ti.uId = nIDTool;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  // Nothing is sent for a null window or a tooltip that has not been created.
  if (pWnd == nullptr || m_hWnd == nullptr) return FALSE;
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  if (lpRectTool != nullptr) ti.rect = *lpRectTool;
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  if (pWnd == nullptr || m_hWnd == nullptr) return FALSE;
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  if (lpRectTool != nullptr) ti.rect = *lpRectTool;
  // The text is a string resource: hinst plus MAKEINTRESOURCEW tells the tooltip to load it by ID
  // from the resource module.
  ti.hinst = AfxGetResourceHandle();
  ti.lpszText = MAKEINTRESOURCEW(nIDText);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  if (lpRect != nullptr) ti.rect = *lpRect;
  SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
  TOOLINFOW ti;
  FillInToolInfo(ti, pWnd, nIDTool);
  // The buffer holds 256 characters and starts zeroed, so str is empty if nothing is written.
  // wParam passes its capacity.
  WCHAR buffer[256] = {};
  ti.lpszText = buffer;
  SendMessage(TTM_GETTEXTW, sizeof(buffer) / sizeof(buffer[0]), reinterpret_cast<LPARAM>(&ti));
  str = buffer;
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

void CToolTipCtrl::RelayEvent(LPMSG lpMsg) {
  if (m_hWnd != nullptr) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg));
}

void CToolTipCtrl::Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }

void CToolTipCtrl::SetDelayTime(UINT nDelay) {
  // TTDT_AUTOMATIC derives all of the tooltip's delays from this single value.
  SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(nDelay));
}

void CToolTipCtrl::SetDelayTime(DWORD dwDuration, int iTime) {
  SendMessage(TTM_SETDELAYTIME, static_cast<WPARAM>(dwDuration), static_cast<LPARAM>(iTime));
}

void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }
