/*
 * Two link controls and their helpers. CHpperLinkCtr is an owner-drawn button that draws its
 * caption underlined, in one colour before a press and another after, with a focus rectangle, and
 * follows the mouse by capture. CTVHyperLink is a static that underlines its font, sizes itself to
 * its text, shows its address in a tooltip with a hand cursor, and on a click hands the shell a
 * mailto address built from that address. GotoURL opens web and mail addresses through the shell
 * or the registered HTML program, and ReportError turns a shell failure code into a message in the
 * chosen language.
 */
#include "app/app_hyperlink.h"

#include "app/app_langfile.h"
#include "app/app_utils.h"
#include "tvcrt/tv_basic_bstring.h"

namespace {

// Redraw of a link's window: invalidate, erase, update now.
const UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

// Only web and mail addresses are opened: the text before the first ':' is http, https or mailto.
bool IsOpenableAddress(const char16_t* lpszURL) {
  static const char16_t* const kSchemes[] = {u"http", u"https", u"mailto"};
  size_t colon = 0;
  while (lpszURL[colon] != 0 && lpszURL[colon] != u':') ++colon;
  if (lpszURL[colon] != u':') return false;
  for (const char16_t* scheme : kSchemes) {
    size_t i = 0;
    for (; i < colon && scheme[i] != 0; ++i) {
      char16_t c = lpszURL[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != scheme[i]) break;
    }
    if (i == colon && scheme[i] == 0) return true;
  }
  return false;
}

// The address as one argument of a command line as programs split it: in double quotes, with each quote
// escaped by a backslash and the backslashes before a quote (or before the closing quote) doubled.
CTV_WideString QuoteArgument(const char16_t* lpszText) {
  CTV_WideString wsQuoted(u"\"");
  int32_t nBackslashes = 0;
  for (const char16_t* p = lpszText; *p != 0; ++p) {
    if (*p == u'\\') {
      ++nBackslashes;
      continue;
    }
    int32_t nWritten = *p == u'"' ? nBackslashes * 2 + 1 : nBackslashes;
    for (int32_t i = 0; i < nWritten; ++i) wsQuoted += u'\\';
    nBackslashes = 0;
    wsQuoted += *p;
  }
  for (int32_t i = 0; i < nBackslashes * 2; ++i) wsQuoted += u'\\';
  wsQuoted += u'"';
  return wsQuoted;
}

// The string of a shell error code for CTVHyperLink::ReportError.
uint32_t ErrorStringId(int nError) {
  // The codes are those ShellExecute returns at or below 32, where 0 means out of memory or
  // resources; any other code gets the unknown-error string, which ReportError fills in with the
  // number.
  switch (nError) {
    case 0: return IDS_LINK_OUT_OF_MEMORY;
    case SE_ERR_FNF: return IDS_LINK_FILE_NOT_FOUND;
    case SE_ERR_PNF: return IDS_LINK_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return IDS_LINK_ACCESS_DENIED;
    case SE_ERR_OOM: return IDS_LINK_NOT_ENOUGH_MEMORY;
    case ERROR_BAD_FORMAT: return IDS_LINK_BAD_FORMAT;
    case SE_ERR_SHARE: return IDS_LINK_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE: return IDS_LINK_ASSOC_INCOMPLETE;
    case SE_ERR_DDETIMEOUT: return IDS_LINK_DDE_TIMEOUT;
    case SE_ERR_DDEFAIL: return IDS_LINK_DDE_FAIL;
    case SE_ERR_DDEBUSY: return IDS_LINK_DDE_BUSY;
    case SE_ERR_NOASSOC: return IDS_LINK_NO_ASSOCIATION;
    case SE_ERR_DLLNOTFOUND: return IDS_LINK_DLL_NOT_FOUND;
    default: return IDS_LINK_UNKNOWN_ERROR;
  }
}

// The description of the window's current font; the system font's when the window has none.
LOGFONTW CurrentLogFont(const CWnd* pWnd) {
  LOGFONTW lf = {};
  CFont* pFont = pWnd->GetFont();
  HGDIOBJ hFont = pFont && pFont->m_hObject ? pFont->m_hObject : GetStockObject(SYSTEM_FONT);
  GetObjectW(hFont, sizeof(lf), &lf);
  return lf;
}

}  // namespace

// Each byte of the address's UTF-8 form that IsEmailChar accepts is copied; any other byte becomes
// "%" and two upper-case digits, so a rejected 0xC3 becomes "%C3". OnClicked hands the result to
// the shell.
CTV_WideString MakeMailtoAddress(const CTV_WideString& wsAddress) {
  static const char kHex[] = "0123456789ABCDEF";
  CTV_WideString wsResult(u"mailto:");
  CTV_ByteString bsAddress = wsAddress.UTF8Encode();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bsAddress.GetCStr());
  for (int32_t i = 0; i < bsAddress.GetLength(); ++i) {
    uint8_t ch = p[i];
    if (IsEmailChar(ch)) {
      wsResult += static_cast<char16_t>(ch);
      continue;
    }
    wsResult += u'%';
    wsResult += static_cast<char16_t>(kHex[ch >> 4]);
    wsResult += static_cast<char16_t>(kHex[ch & 0x0F]);
  }
  return wsResult;
}

// ---------------------------------------------------------------------------------------------------------------
// CHpperLinkCtr

BEGIN_MESSAGE_MAP(CHpperLinkCtr, CButton)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CHpperLinkCtr::OnMouseLeaveOrHover)
ON_MESSAGE(WM_MOUSEHOVER, &CHpperLinkCtr::OnMouseLeaveOrHover)
ON_WM_LBUTTONDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CHpperLinkCtr::CHpperLinkCtr() : m_crVisited(0x00EE0000), m_crLink(0x00FF0000), m_nState(0) {}

CHpperLinkCtr::~CHpperLinkCtr() {}

// The owner-draw style makes the button send WM_DRAWITEM, which MFC reflects to DrawItem; it is
// set before the base class attaches the window.
void CHpperLinkCtr::PreSubclassWindow() {
  ModifyStyle(0, BS_OWNERDRAW);
  CButton::PreSubclassWindow();
}

// The first move over the button captures the mouse so that moves outside still arrive; a later
// move outside the window rectangle, compared in screen coordinates since GetWindowRect gives
// those, clears kOver and releases the capture. Each change is sent to the button itself as
// WM_MOUSEHOVER or WM_MOUSELEAVE.
void CHpperLinkCtr::OnMouseMove(UINT nFlags, CPoint point) {
  if (!(m_nState & kOver)) {
    SetCapture();
    m_nState |= kOver;
    SendMessage(WM_MOUSEHOVER, 0, 0);
    CButton::OnMouseMove(nFlags, point);
    return;
  }
  CPoint screen = point;
  ClientToScreen(&screen);
  CRect rect;
  GetWindowRect(&rect);
  if (!rect.PtInRect(screen)) {
    m_nState &= ~static_cast<uint32_t>(kOver);
    SendMessage(WM_MOUSELEAVE, 0, 0);
    ReleaseCapture();
    return;
  }
  CButton::OnMouseMove(nFlags, point);
}

// Both messages, whether sent by OnMouseMove or by the system, are answered with 0 and change no
// state.
LRESULT CHpperLinkCtr::OnMouseLeaveOrHover(WPARAM, LPARAM) { return 0; }

void CHpperLinkCtr::OnLButtonDown(UINT nFlags, CPoint point) {
  // The visited colour is taken at the first press and kept for the life of the control.
  m_nState |= kVisited;
  CButton::OnLButtonDown(nFlags, point);
}

void CHpperLinkCtr::OnSetFocus(CWnd* pOldWnd) {
  CButton::OnSetFocus(pOldWnd);
  m_nState |= kFocus;
  Invalidate(TRUE);
}

void CHpperLinkCtr::OnKillFocus(CWnd* pNewWnd) {
  CButton::OnKillFocus(pNewWnd);
  m_nState &= ~static_cast<uint32_t>(kFocus);
  // The parent is redrawn at once, not only the button: the button erases no background and draws
  // transparent text over the parent's, so the old focus rectangle must be painted over.
  if (CWnd* pParent = GetParent()) pParent->RedrawWindow(nullptr, nullptr, kRedrawNow);
}

BOOL CHpperLinkCtr::OnEraseBkgnd(CDC*) { return FALSE; }

void CHpperLinkCtr::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  if (!pDC) return;
  CRect rect(lpDrawItemStruct->rcItem);
  CString strText;
  GetWindowText(strText);
  // Visited colour after any press, link colour before; the focus rectangle is drawn first and the
  // text over it.
  pDC->SetTextColor((m_nState & kVisited) ? m_crVisited : m_crLink);
  if (m_nState & kFocus) pDC->DrawFocusRect(&rect);
  pDC->SetBkMode(TRANSPARENT);

  LOGFONTW lf = {};
  GetObjectW(GetCurrentObject(pDC->m_hDC, OBJ_FONT), sizeof(lf), &lf);
  lf.lfUnderline = TRUE;
  CFont underlined;
  // An underlined copy of the DC's current font; if it cannot be created the text is drawn in the
  // current font without underline. DT_WORDBREAK wraps long captions.
  CFont* pOldFont = underlined.CreateFontIndirect(&lf) ? pDC->SelectObject(&underlined) : nullptr;
  pDC->DrawText(strText, &rect, DT_WORDBREAK);
  if (pOldFont) pDC->SelectObject(pOldFont);
}

// ---------------------------------------------------------------------------------------------------------------
// CTVHyperLink

BEGIN_MESSAGE_MAP(CTVHyperLink, CStatic)
ON_CONTROL_REFLECT(STN_CLICKED, &CTVHyperLink::OnClicked)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CTVHyperLink::CTVHyperLink()
    : m_crLinkColour(0x00EE0000),
      m_crVisitedColour(0x008B1A55),
      m_crHoverColour(GetSysColor(COLOR_HIGHLIGHT)),
      m_bOverControl(0),
      m_bVisited(0),
      m_bUnderline(1),
      m_bAdjustToFit(1),
      m_hLinkCursor(nullptr) {}

CTVHyperLink::~CTVHyperLink() {
  // Whichever cursor is held is destroyed, the copy made by SetDefaultCursor or a handle passed to
  // SetLinkCursor.
  if (m_hLinkCursor) DestroyCursor(m_hLinkCursor);
  m_hLinkCursor = nullptr;
}

void CTVHyperLink::PreSubclassWindow() {
  // SS_NOTIFY makes the static send STN_CLICKED, which is reflected to OnClicked.
  ModifyStyle(0, SS_NOTIFY);
  CString strText;
  GetWindowText(strText);
  // An address set before attaching wins over the text, and an empty text shows the address. The
  // underlined font is applied before PositionWindow so that the sizing measures it.
  if (m_strURL.IsEmpty()) m_strURL = strText.GetString();
  if (strText.IsEmpty()) SetWindowText(m_strURL.GetPtr());
  ApplyUnderlineFont();
  PositionWindow();
  SetDefaultCursor();
  if (m_ToolTip.Create(this, 0)) {
    CRect rect;
    GetClientRect(&rect);
    // The tool has id 1 and the client rectangle at this moment; SetURL updates its text under
    // that id.
    m_ToolTip.AddTool(this, m_strURL.GetPtr(), &rect, 1);
  }
  CStatic::PreSubclassWindow();
}

void CTVHyperLink::ApplyUnderlineFont() {
  LOGFONTW lf = CurrentLogFont(this);
  lf.lfUnderline = m_bUnderline ? TRUE : FALSE;
  // The window may be using the font being replaced: the new one is set before the old one goes.
  HGDIOBJ hOld = m_Font.Detach();
  if (m_Font.CreateFontIndirect(&lf)) SetFont(&m_Font, TRUE);
  if (hOld) DeleteObject(hOld);
}

HBRUSH CTVHyperLink::CtlColor(CDC* pDC, UINT) {
  // Hover beats visited and visited beats the plain colour; the hollow brush leaves the background
  // unpainted.
  if (m_bOverControl) {
    pDC->SetTextColor(m_crHoverColour);
  } else if (m_bVisited) {
    pDC->SetTextColor(m_crVisitedColour);
  } else {
    pDC->SetTextColor(m_crLinkColour);
  }
  pDC->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
}

BOOL CTVHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
  if (!m_hLinkCursor) return FALSE;
  ::SetCursor(m_hLinkCursor);
  return TRUE;
}

void CTVHyperLink::OnMouseMove(UINT nFlags, CPoint point) {
  CStatic::OnMouseMove(nFlags, point);
  // On entry the link takes capture so that the move leaving its client rectangle still arrives,
  // and redraws now so that CtlColor gives the hover colour; leaving releases the capture and
  // redraws in the visited or link colour.
  if (!m_bOverControl) {
    m_bOverControl = 1;
    RedrawWindow(nullptr, nullptr, kRedrawNow);
    SetCapture();
    return;
  }
  CRect rect;
  GetClientRect(&rect);
  if (!rect.PtInRect(point)) {
    m_bOverControl = 0;
    ReleaseCapture();
    RedrawWindow(nullptr, nullptr, kRedrawNow);
  }
}

void CTVHyperLink::OnClicked() {
  CTV_WideString wsMailto = MakeMailtoAddress(m_strURL);
  // A mail program that cannot be found or started is said, as a web link that cannot be opened is.
  intptr_t nResult =
      reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, nullptr, wsMailto.GetPtr(), nullptr, nullptr, SW_SHOW));
  // ShellExecuteW gives a value above 32 on success and an error code otherwise.
  if (nResult >= 0 && nResult <= 32) ReportError(static_cast<int>(nResult));
}

BOOL CTVHyperLink::PreTranslateMessage(MSG* pMsg) {
  // The tooltip shows only when it sees the mouse messages, so each message is passed to it first.
  m_ToolTip.RelayEvent(pMsg);
  return CStatic::PreTranslateMessage(pMsg);
}

void CTVHyperLink::SetURL(CTV_WideString wsURL, int32_t) {
  m_strURL = wsURL;
  // Before the window exists only the address is stored. Afterwards the window is resized to its
  // current text, which SetURL does not change, and the tooltip shows the new address. The second
  // argument is not used.
  if (::IsWindow(m_hWnd)) {
    PositionWindow();
    if (m_ToolTip.m_hWnd) m_ToolTip.UpdateTipText(m_strURL.GetPtr(), this, 1);
  }
}

CString CTVHyperLink::GetURL() const { return CString(m_strURL.GetPtr()); }

void CTVHyperLink::SetColours(COLORREF crLinkColour, COLORREF crVisitedColour, COLORREF crHoverColour) {
  m_crLinkColour = crLinkColour;
  m_crVisitedColour = crVisitedColour;
  m_crHoverColour = crHoverColour == 0xFFFFFFFF ? GetSysColor(COLOR_HIGHLIGHT) : crHoverColour;
  if (::IsWindow(m_hWnd)) Invalidate();
}

COLORREF CTVHyperLink::GetLinkColour() const { return m_crLinkColour; }
COLORREF CTVHyperLink::GetVisitedColour() const { return m_crVisitedColour; }
COLORREF CTVHyperLink::GetHoverColour() const { return m_crHoverColour; }

void CTVHyperLink::SetVisited(BOOL bVisited) {
  m_bVisited = bVisited;
  if (::IsWindow(m_hWnd)) Invalidate();
}

BOOL CTVHyperLink::GetVisited() const { return m_bVisited; }

void CTVHyperLink::SetLinkCursor(HCURSOR hCursor) {
  m_hLinkCursor = hCursor;
  if (!m_hLinkCursor) SetDefaultCursor();
}

HCURSOR CTVHyperLink::GetLinkCursor() const { return m_hLinkCursor; }

void CTVHyperLink::SetUnderline(BOOL bUnderline) {
  m_bUnderline = bUnderline;
  if (::IsWindow(m_hWnd)) {
    ApplyUnderlineFont();
    Invalidate();
  }
}

BOOL CTVHyperLink::GetUnderline() const { return m_bUnderline; }

void CTVHyperLink::SetAutoSize(BOOL bAutoSize) {
  m_bAdjustToFit = bAutoSize;
  if (::IsWindow(m_hWnd)) PositionWindow();
}

BOOL CTVHyperLink::GetAutoSize() const { return m_bAdjustToFit; }

void CTVHyperLink::PositionWindow() {
  // Without adjust-to-fit, or before the window exists, the size stays. The rectangle is taken in
  // the parent's client coordinates, which SetWindowPos expects.
  if (!::IsWindow(m_hWnd) || !m_bAdjustToFit) return;
  CRect rect;
  GetWindowRect(&rect);
  if (CWnd* pParent = GetParent()) pParent->ScreenToClient(&rect);

  CString strText;
  GetWindowText(strText);
  CDC* pDC = GetDC();
  if (!pDC) return;
  CFont* pOldFont = m_Font.m_hObject ? pDC->SelectObject(&m_Font) : nullptr;
  CSize extent;
  int nLineFeed = strText.Find(u'\n');
  // At the first line feed the text is measured as two lines: the wider line's width and twice the
  // first line's height.
  if (nLineFeed >= 0) {
    CSize first = pDC->GetTextExtent(strText.GetString(), nLineFeed);
    CSize second = pDC->GetTextExtent(strText.GetString() + nLineFeed + 1, strText.GetLength() - nLineFeed - 1);
    extent.cx = first.cx > second.cx ? first.cx : second.cx;
    extent.cy = first.cy * 2;
  } else {
    extent = pDC->GetTextExtent(strText);
  }
  if (pOldFont) pDC->SelectObject(pOldFont);
  ReleaseDC(pDC);

  DWORD dwStyle = GetStyle();
  if (dwStyle & SS_CENTERIMAGE) {
    // Centring keeps the middle fixed: a 200-wide window with 80-wide text moves each side in by
    // 60. Otherwise the edge on the aligned side stays and the other follows the text.
    int nShrink = (rect.Height() - extent.cy) / 2;
    rect.top += nShrink;
    rect.bottom -= nShrink;
  } else {
    rect.bottom = rect.top + extent.cy;
  }
  if (dwStyle & SS_CENTER) {
    int nShrink = (rect.Width() - extent.cx) / 2;
    rect.left += nShrink;
    rect.right -= nShrink;
  } else if (dwStyle & SS_RIGHT) {
    rect.left = rect.right - extent.cx;
  } else {
    rect.right = rect.left + extent.cx;
  }
  SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
}

void CTVHyperLink::SetDefaultCursor() {
  // A cursor already held is kept. The hand cursor is loaded from winhlp32.exe in the Windows
  // directory and copied, since the library is freed at once.
  if (m_hLinkCursor) return;
  char16_t szWindows[MAX_PATH] = {};
  UINT nLength = GetWindowsDirectoryW(szWindows, MAX_PATH);
  if (nLength == 0 || nLength >= MAX_PATH) return;
  CTV_WideString wsModule(szWindows, static_cast<int32_t>(nLength));
  wsModule += u"/winhlp32.exe";
  HMODULE hModule = LoadLibraryW(wsModule.GetPtr());
  if (!hModule) return;
  HCURSOR hHand = LoadCursorW(hModule, MAKEINTRESOURCEW(IDC_HELP_HAND_CURSOR));
  if (hHand) m_hLinkCursor = CopyIcon(hHand);
  FreeLibrary(hModule);
}

void CTVHyperLink::ReportError(int nError) {
  uint32_t nStringId = ErrorStringId(nError);
  CTV_WideString wsText = GetLangString(APP_LANG_SECTION, IDS_LINK_HEADING);
  CTV_WideString wsDetail = GetLangString(APP_LANG_SECTION, nStringId);
  // Only the unknown-error string takes the code: code 42 turns "Error %d." into "Error 42.".
  if (nStringId == IDS_LINK_UNKNOWN_ERROR) {
    // The code takes the place of the first %d; the text is not used as a format, since it may come from a
    // language file.
    int32_t nAt = wsDetail.Find(u"%d");
    if (nAt >= 0) {
      CTV_WideString wsCode;
      wsCode.Format(u"%d", nError);
      wsDetail = wsDetail.Left(nAt) + wsCode + wsDetail.Mid(nAt + 2);
    }
  }
  wsText += wsDetail;
  AfxMessageBox(wsText.GetPtr(), MB_ICONEXCLAMATION);
}

intptr_t CTVHyperLink::GotoURL(HWND hParent, const char16_t* lpszURL, int nShowCmd, BOOL bForce) {
  // Anything but an http, https or mailto address is refused with SE_ERR_NOASSOC before any
  // program runs.
  if (!lpszURL || !IsOpenableAddress(lpszURL)) return SE_ERR_NOASSOC;
  intptr_t nResult = 0;
  // Unless forced, the shell opens the address first and a result above 32 is returned as is. On
  // failure, or when forced, the registered program for HTML files is started directly; when the
  // registry gives no usable command, the shell's code is returned, or 0 when forced.
  if (!bForce) {
    nResult = reinterpret_cast<intptr_t>(ShellExecuteW(hParent, u"open", lpszURL, nullptr, nullptr, nShowCmd));
    if (nResult > 32) return nResult;
  }

  // The browser of HTML files: the class of ".htm", then the command of that class.
  char16_t szClass[MAX_PATH] = {};
  if (GetRegKey(HKEY_CLASSES_ROOT, u".htm", szClass) != ERROR_SUCCESS) return nResult;
  CTV_WideString wsKey(szClass);
  wsKey += u"\\shell\\open\\command";
  char16_t szCommand[MAX_PATH] = {};
  if (GetRegKey(HKEY_CLASSES_ROOT, wsKey.GetPtr(), szCommand) != ERROR_SUCCESS) return nResult;

  // The command up to its placeholder for the address ("%1", quoted or not).
  CTV_WideString wsCommand(szCommand);
  int32_t nPlaceholder = wsCommand.Find(u"\"%1\"");
  if (nPlaceholder < 0) nPlaceholder = wsCommand.Find(u"%1");
  // "C:\app\viewer.exe" "%1" is cut to the program's quoted path, and the address is appended
  // quoted after a space; a command without a placeholder is kept whole and gets the address at
  // its end.
  if (nPlaceholder >= 0) wsCommand = wsCommand.Left(nPlaceholder);
  // Without a program the address itself would become the program started.
  bool bHasProgram = false;
  for (int32_t i = 0; i < wsCommand.GetLength(); ++i) bHasProgram = bHasProgram || wsCommand.GetAt(i) != u' ';
  if (!bHasProgram) return nResult;
  wsCommand += u' ';
  wsCommand += QuoteArgument(lpszURL);

  // The process's handle is the result; it stays open.
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to its command line, so it gets the string's own writable buffer.
  char16_t* pCommandLine = wsCommand.GetBuffer(wsCommand.GetLength());
  if (!pCommandLine) return 0;
  BOOL bStarted =
      CreateProcessW(nullptr, pCommandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  wsCommand.ReleaseBuffer();
  if (!bStarted) return 0;
  return reinterpret_cast<intptr_t>(process.hProcess);
}

LONG CTVHyperLink::GetRegKey(HKEY hKey, const char16_t* lpszSubKey, char16_t* lpszRetData) {
  HKEY hSubKey = nullptr;
  // Reads the subkey's default value. ERROR_SUCCESS is returned once the key opens, even when the
  // value cannot be read; lpszRetData must hold MAX_PATH / 2 + 1 units, which the callers'
  // MAX_PATH buffers do.
  LONG nStatus = RegOpenKeyExW(hKey, lpszSubKey, 0, KEY_QUERY_VALUE, &hSubKey);
  if (nStatus != ERROR_SUCCESS) return nStatus;
  // The value's text, up to its NUL and never beyond the bytes read; a value that cannot be read, or does not
  // fit, gives the empty text.
  char16_t szData[MAX_PATH / 2] = {};
  DWORD dwSize = sizeof(szData);
  int32_t nUnits = 0;
  if (RegQueryValueExW(hSubKey, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(szData), &dwSize) ==
      ERROR_SUCCESS) {
    // dwSize comes back in bytes and is halved to UTF-16 units; a value stored without its NUL
    // stops at the last unit read.
    int32_t nStored = static_cast<int32_t>(dwSize / sizeof(char16_t));
    while (nUnits < nStored && szData[nUnits] != 0) ++nUnits;
  }
  for (int32_t i = 0; i < nUnits; ++i) lpszRetData[i] = szData[i];
  lpszRetData[nUnits] = 0;
  RegCloseKey(hSubKey);
  return ERROR_SUCCESS;
}
