// Controls of the application's dialogs that look and act like links. CHpperLinkCtr is an owner-drawn push
// button that paints its caption underlined in a link colour and in a visited colour once clicked. CTVHyperLink
// is a static text for a mail address: link, visited or hover colour, optionally underlined, sized to its text,
// with a hand cursor and a tool tip; a click opens the mail client with "mailto:" and the address. Both are
// attached to controls of the dialog templates by subclassing; the dialog owns them.
//
// Links open through the desktop: only http, https and mailto addresses, and an address always reaches the
// program that opens it as one argument of its own.
#ifndef APP_APP_HYPERLINK_H
#define APP_APP_HYPERLINK_H

#include <afxcmn.h>
#include <afxwin.h>

#include <cstdint>

#include "tvcrt/tv_basic_wstring.h"

// The strings of CTVHyperLink::ReportError: the heading, the texts of the shell's error codes and the text of
// any other code ("%d" stands for the code).
#define IDS_LINK_OUT_OF_MEMORY 1231
#define IDS_LINK_PATH_NOT_FOUND 1232
#define IDS_LINK_FILE_NOT_FOUND 1233
#define IDS_LINK_BAD_FORMAT 1234
#define IDS_LINK_ACCESS_DENIED 1235
#define IDS_LINK_ASSOC_INCOMPLETE 1236
#define IDS_LINK_DDE_BUSY 1237
#define IDS_LINK_DDE_FAIL 1238
#define IDS_LINK_DDE_TIMEOUT 1239
#define IDS_LINK_DLL_NOT_FOUND 1240
#define IDS_LINK_NO_ASSOCIATION 1241
#define IDS_LINK_NOT_ENOUGH_MEMORY 1242
#define IDS_LINK_SHARING_VIOLATION 1243
#define IDS_LINK_UNKNOWN_ERROR 1244
#define IDS_LINK_HEADING 1245

// The cursor resource of the Windows folder's help program that is the hand.
#define IDC_HELP_HAND_CURSOR 106

class CHpperLinkCtr : public CButton {
 public:
  // State bits.
  enum : uint32_t { kOver = 1, kFocus = 8, kVisited = 16 };

  CHpperLinkCtr();
  virtual ~CHpperLinkCtr();

  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

  COLORREF m_crVisited;
  COLORREF m_crLink;
  uint32_t m_nState;

 protected:
  // Makes the button owner-drawn.
  virtual void PreSubclassWindow();

  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  // WM_MOUSELEAVE and WM_MOUSEHOVER: nothing.
  afx_msg LRESULT OnMouseLeaveOrHover(WPARAM wParam, LPARAM lParam);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);

  DECLARE_MESSAGE_MAP()
};

class CTVHyperLink : public CStatic {
 public:
  CTVHyperLink();
  virtual ~CTVHyperLink();

  virtual void SetURL(CTV_WideString wsURL, int32_t nUnused = 0);
  virtual CString GetURL() const;
  // 0xFFFFFFFF as the hover colour is the system highlight colour.
  virtual void SetColours(COLORREF crLinkColour, COLORREF crVisitedColour, COLORREF crHoverColour = 0xFFFFFFFF);
  virtual COLORREF GetLinkColour() const;
  virtual COLORREF GetVisitedColour() const;
  virtual COLORREF GetHoverColour() const;
  virtual void SetVisited(BOOL bVisited = TRUE);
  virtual BOOL GetVisited() const;
  // A null cursor loads the default hand cursor.
  virtual void SetLinkCursor(HCURSOR hCursor);
  virtual HCURSOR GetLinkCursor() const;
  virtual void SetUnderline(BOOL bUnderline = TRUE);
  virtual BOOL GetUnderline() const;
  virtual void SetAutoSize(BOOL bAutoSize = TRUE);
  virtual BOOL GetAutoSize() const;
  // Tells the user that a link could not be opened, with the text for the shell's error code.
  virtual void ReportError(int nError);
  // Sizes the window to its text when auto-size is on, keeping the edge or centre its alignment keeps.
  virtual void PositionWindow();
  // The hand cursor of the Windows folder's help program, when no cursor is set.
  virtual void SetDefaultCursor();

  // Opens a web or mail address (http, https or mailto; anything else is refused with SE_ERR_NOASSOC): through
  // the shell unless forced, else (or when the shell fails) with the command of the class of HTML files, the
  // address appended as one argument. Answers the shell's value (above 32 on success), its error code, 0, or
  // the handle value of the browser started.
  static intptr_t GotoURL(HWND hParent, const char16_t* lpszURL, int nShowCmd, BOOL bForce);
  // The default value of a registry key, at most 130 UTF-16 units, into a buffer of MAX_PATH units; the
  // registry's status of opening the key (0: opened; a value that cannot be read gives the empty text).
  static LONG GetRegKey(HKEY hKey, const char16_t* lpszSubKey, char16_t* lpszRetData);

  virtual BOOL PreTranslateMessage(MSG* pMsg);

  COLORREF m_crLinkColour;
  COLORREF m_crVisitedColour;
  COLORREF m_crHoverColour;
  int32_t m_bOverControl;
  int32_t m_bVisited;
  int32_t m_bUnderline;
  int32_t m_bAdjustToFit;
  CTV_WideString m_strURL;
  CFont m_Font;
  HCURSOR m_hLinkCursor;
  CToolTipCtrl m_ToolTip;

 protected:
  virtual void PreSubclassWindow();

  // STN_CLICKED: the mail client with "mailto:" and the address; a failure is said (ReportError).
  afx_msg void OnClicked();
  afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  // The window's current font with the underline flag, made the control's font.
  void ApplyUnderlineFont();
};

// The "mailto:" address of a mail address: every byte of its UTF-8 form other than ASCII letters, digits, '_',
// '-', '.' and '@' is written as %XX.
CTV_WideString MakeMailtoAddress(const CTV_WideString& wsAddress);

#endif  // APP_APP_HYPERLINK_H
