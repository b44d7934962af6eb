// The framework's wrappers of the common controls: the tool-tip control.
#ifndef TV_AFXCMN_H
#define TV_AFXCMN_H

#include <commctrl.h>

#include "afxwin.h"

class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)

 public:
  CToolTipCtrl() = default;
  virtual ~CToolTipCtrl();

  // Makes the tool tip, a pop-up owned by the parent's window.
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
  // A tool of the window: the rectangle given (in its client coordinates) under the identifier given, or,
  // without a rectangle and with identifier 0, the whole window.
  BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACK, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  BOOL AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
  void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
  void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
  void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  int GetToolCount() const;
  // Passes a mouse message of a tool's window to the tool tip (TTM_RELAYEVENT); other messages are ignored.
  void RelayEvent(LPMSG lpMsg);
  void Activate(BOOL bActivate);
  void SetDelayTime(UINT nDelay);
  void SetDelayTime(DWORD dwDuration, int iTime);
  void Pop();

 private:
  void FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const;
};

#endif  // TV_AFXCMN_H
