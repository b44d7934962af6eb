#include "app/app_langdialog.h"

#include <cmath>

#include "app/app_langfile.h"
#include "app/app_language.h"

namespace {

// Truncates toward zero, saturating at the ends of the int range.
int TruncateToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// The screen's horizontal pixels per inch over the reference resolution.
double ScreenScale() {
  HDC hScreen = GetWindowDC(nullptr);
  int dpi = GetDeviceCaps(hScreen, LOGPIXELSX);
  ReleaseDC(nullptr, hScreen);
  return dpi / LANG_REFERENCE_DPI;
}

// A number piece of the joined form: _wtoi of a non-empty piece, kept when it is at least the minimum.
void ReadNumber(const CTV_WideString& wsPiece, int32_t nMinimum, int32_t& nValue) {
  if (wsPiece.IsEmpty()) return;
  int number = _wtoi(wsPiece.GetPtr());
  if (number < nMinimum) return;
  nValue = number > LANG_MAX_COORDINATE ? LANG_MAX_COORDINATE : number;
}

// Places the other windows of one level, each after the windows below it.
void ScaleChildWindows(HWND hWnd, double dFactor, int nOffsetX, int nOffsetY) {
  for (; IsWindow(hWnd); hWnd = GetWindow(hWnd, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(hWnd, &rect);
    int x = TruncateToInt(rect.left * dFactor);
    int y = TruncateToInt(rect.top * dFactor);
    int width = TruncateToInt((static_cast<double>(rect.right) - rect.left) * dFactor);
    int height = TruncateToInt((static_cast<double>(rect.bottom) - rect.top) * dFactor);
    ScaleChildWindows(GetWindow(hWnd, GW_CHILD), dFactor, nOffsetX, nOffsetY);
    POINT point = {x, y};
    ScreenToClient(GetParent(hWnd), &point);
    SetWindowPos(hWnd, nullptr, point.x - nOffsetX, point.y - nOffsetY, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A dialog that its language file (or the enlargement without one) moved or made larger is brought back on the
// screen where it went beyond it, so that it can be seen and used whatever the screen.
void KeepDialogOnScreen(HWND hDialog) { SendMessageW(hDialog, DM_REPOSITION, 0, 0); }

}  // namespace

void SplitLangAttributes(const CTV_WideString& wsJoined, CTV_WideString& wsText, int32_t& nLeft, int32_t& nTop,
                         int32_t& nWidth, int32_t& nHeight) {
  if (wsJoined.IsEmpty()) return;
  static const char16_t kMark[] = u"|||";
  int32_t separator = wsJoined.Find(kMark);
  if (separator < 0) {
    wsText = wsJoined;
    return;
  }
  wsText = wsJoined.Left(separator);
  int32_t* const numbers[] = {&nLeft, &nTop, &nWidth, &nHeight};
  const int32_t minimums[] = {0, 0, 1, 1};
  int32_t start = separator + 3;
  for (int i = 0; i < 4; ++i) {
    separator = wsJoined.Find(kMark, start);
    if (separator < 0) break;
    ReadNumber(wsJoined.Mid(start, separator - start), minimums[i], *numbers[i]);
    start = separator + 3;
  }
}

BOOL CALLBACK ApplyControlLanguage(HWND hWnd, LPARAM lParam) {
  const LangDialogContext* pContext = reinterpret_cast<const LangDialogContext*>(lParam);
  CTV_WideString wsControlId;
  wsControlId.Format(u"%u", static_cast<unsigned>(GetDlgCtrlID(hWnd)));
  CTV_WideString wsJoined = LookupLangText(g_pLangDocument, pContext->m_Section, "Dialogs", pContext->m_DialogId,
                                           wsControlId, "All Attrib");
  CTV_WideString wsText;
  int32_t left = -1, top = -1, width = -1, height = -1;
  SplitLangAttributes(wsJoined, wsText, left, top, width, height);
  if (!wsText.IsEmpty()) SetWindowTextW(hWnd, wsText.GetPtr());
  if (left != -1 && top != -1 && width != -1 && height != -1) {
    double scale = ScreenScale();
    int x = TruncateToInt(left * scale);
    int y = TruncateToInt(top * scale);
    int w = TruncateToInt(width * scale);
    int h = TruncateToInt(height * scale);
    if (x == 0 && y == 0) {
      SetWindowPos(hWnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    } else {
      SetWindowPos(hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  return TRUE;
}

void ApplyDialogLanguage(const CTV_ByteString& bsSection, HWND hDialog, LPCWSTR lpszId) {
  if (!g_pLangDocument) {
    ScaleWindowForDpi(hDialog, LANG_NO_DOCUMENT_SCALE, TRUE, 0, 0);
    KeepDialogOnScreen(hDialog);
    return;
  }
  LangDialogContext context;
  context.m_Section = bsSection;
  if (IS_INTRESOURCE(lpszId)) {
    context.m_DialogId.Format(u"%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(lpszId)));
  } else {
    // The id text holds at most 31 characters; a longer name is left alone rather than looked up cut short.
    if (!lpszId || wcslen(lpszId) > 31) return;
    context.m_DialogId = lpszId;
  }
  ApplyControlLanguage(hDialog, reinterpret_cast<LPARAM>(&context));
  EnumChildWindows(hDialog, ApplyControlLanguage, reinterpret_cast<LPARAM>(&context));
  KeepDialogOnScreen(hDialog);
}

void ScaleWindowForDpi(HWND hWnd, double dFactor, BOOL bTopLevel, int nOffsetX, int nOffsetY) {
  if (!IsWindow(hWnd)) return;
  if (std::fabs(ScreenScale() - 1.0) < 0.0001) return;
  if (!bTopLevel) {
    ScaleChildWindows(hWnd, dFactor, nOffsetX, nOffsetY);
    return;
  }
  RECT rect;
  GetWindowRect(hWnd, &rect);
  int width = TruncateToInt((static_cast<double>(rect.right) - rect.left) * dFactor);
  int height = TruncateToInt((static_cast<double>(rect.bottom) - rect.top) * dFactor);
  // The offsets of the client area's origin, the same at every depth.
  POINT origin = {0, 0};
  ClientToScreen(hWnd, &origin);
  nOffsetX = TruncateToInt(static_cast<float>(origin.x * dFactor) - static_cast<double>(origin.x));
  nOffsetY = TruncateToInt(static_cast<float>(origin.y * dFactor) - static_cast<double>(origin.y));
  ScaleChildWindows(GetWindow(hWnd, GW_CHILD), dFactor, nOffsetX, nOffsetY);
  SetWindowPos(hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

BEGIN_MESSAGE_MAP(CLangDialog, CDialog)
TV_AFX_ENTRY(WM_NCCREATE, nccreate, &ThisClass::OnDialogNcCreate)
END_MESSAGE_MAP()

CLangDialog::CLangDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

CLangDialog::CLangDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : CDialog(lpszTemplateName, pParentWnd) {}

BOOL CLangDialog::OnInitDialog() {
  BOOL result = CDialog::OnInitDialog();
  ApplyDialogLanguage(APP_LANG_SECTION, m_hWnd, m_lpszTemplateName);
  return result;
}

BOOL CLangDialog::OnDialogNcCreate(LPCREATESTRUCTW lpCreateStruct) {
  if (!Default()) return FALSE;
  if (g_bLangRightToLeft && !(lpCreateStruct->dwExStyle & WS_EX_LAYOUTRTL)) {
    ModifyStyleEx(0, WS_EX_LAYOUTRTL, 0);
  }
  return TRUE;
}
