// Device-context and GDI-object wrappers.
#include "afx_state.h"

using afx_internal::S;

// These records give each wrapper a run-time class, which GdiFromHandle checks with IsKindOf
// before reusing a permanent wrapper for a handle.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

CGdiObject::~CGdiObject() { DeleteObject(); }

// Returns the wrapper the program attached to this handle, or else a temporary one that
// FreeTemporaries later deletes, so callers must not keep or delete what they get.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) { return afx_internal::GdiFromHandle<CGdiObject>(hObject); }

// Refuses a null handle and a wrapper that already holds one. Registering overwrites any earlier
// wrapper mapped to the same handle.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (hObject == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = hObject;
  S().gdiObjects[hObject] = this;
  return TRUE;
}

// The map entry is erased only when it still points to this object, so a wrapper displaced by a
// later Attach of the same handle cannot remove the newer registration. Returns the handle, or
// null if none was held.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h != nullptr) {
    auto& map = S().gdiObjects;
    auto it = map.find(h);
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hObject = nullptr;
  return h;
}

// Unregisters first, then deletes the GDI object; an empty wrapper returns FALSE. The destructor
// calls this, so a wrapper deletes whatever it holds when it goes away.
BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  return ::DeleteObject(Detach());
}

// GetStockObject answers null for an unknown index, which Attach refuses.
BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

int CGdiObject::GetObject(int count, LPVOID buffer) const { return ::GetObjectW(m_hObject, count, buffer); }

UINT CGdiObject::GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }

// The result of CreatePen is not kept; if creation fails the pen stays empty and m_hObject is
// null.
CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
CPen* CPen::FromHandle(HPEN hPen) { return afx_internal::GdiFromHandle<CPen>(hPen); }
BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
  return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}
BOOL CPen::CreatePenIndirect(const LOGPEN* lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }

CBrush::CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
CBrush* CBrush::FromHandle(HBRUSH hBrush) { return afx_internal::GdiFromHandle<CBrush>(hBrush); }
BOOL CBrush::CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
BOOL CBrush::CreateSysColorBrush(int nIndex) {
  // The system's brush is shared: deleting it with the wrapper leaves it in place.
  return Attach(::GetSysColorBrush(nIndex));
}

CFont* CFont::FromHandle(HFONT hFont) { return afx_internal::GdiFromHandle<CFont>(hFont); }
BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }
BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename) {
  return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                              nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
}
// The height comes from the given DC's vertical resolution, else from the screen DC (released here
// because it was borrowed here), else 96.
BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC) {
  LOGFONTW lf{};
  HDC dc = pDC != nullptr ? pDC->m_hDC : ::GetDC(nullptr);
  int dpi = dc != nullptr ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (pDC == nullptr && dc != nullptr) ::ReleaseDC(nullptr, dc);
  // Tenths of a point to a character height in pixels, rounded to the nearest.
  long long tenthsTimesDpi = static_cast<long long>(nPointSize) * dpi;
  // Adding half of 720 before dividing rounds to the nearest pixel; for example, 95 tenths at 96
  // dpi gives 9120, (9120 + 360) / 720 = 13, so lfHeight is -13. A negative lfHeight asks for a
  // character height rather than a cell height. The 64-bit product keeps large sizes from
  // overflowing.
  lf.lfHeight = -static_cast<LONG>((tenthsTimesDpi + (tenthsTimesDpi >= 0 ? 360 : -360)) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (lpszFaceName != nullptr) {
    size_t i = 0;
    // Copies at most LF_FACESIZE - 1 units, so a long face name is cut and the terminator always
    // fits.
    for (; i + 1 < LF_FACESIZE && lpszFaceName[i] != 0; ++i) lf.lfFaceName[i] = lpszFaceName[i];
    lf.lfFaceName[i] = 0;
  }
  return CreateFontIndirect(&lf);
}
int CFont::GetLogFont(LOGFONTW* pLogFont) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont); }

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) { return afx_internal::GdiFromHandle<CBitmap>(hBitmap); }
BOOL CBitmap::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }
BOOL CBitmap::LoadBitmap(LPCWSTR lpszResourceName) {
  // The module searched is the one AfxFindResourceHandle picks for this name and the bitmap type.
  return Attach(::LoadBitmapW(AfxFindResourceHandle(lpszResourceName, RT_BITMAP), lpszResourceName));
}
BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
  return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(pDC != nullptr ? pDC->m_hDC : nullptr, nWidth, nHeight));
}
int CBitmap::GetBitmap(BITMAP* pBitMap) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), pBitMap); }

// The DC is deleted only if still attached; CPaintDC, CClientDC and CWindowDC detach in their own
// destructors, which run first, so a DC they borrowed is never deleted here.
CDC::~CDC() {
  if (m_hDC != nullptr) ::DeleteDC(Detach());
}

// Looks in the permanent map, then among temporaries; otherwise it makes a temporary wrapper that
// FreeTemporaries deletes after clearing its handles, so the temporary's destructor deletes no DC.
// Returns null if allocation fails.
CDC* CDC::FromHandle(HDC hDC) {
  if (hDC == nullptr) return nullptr;
  auto& s = S();
  auto found = s.dcs.find(hDC);
  if (found != s.dcs.end()) return found->second;
  auto temp = s.tempDcs.find(hDC);
  if (temp != s.tempDcs.end()) return temp->second;
  CDC* dc = new CDC;
  if (dc == nullptr) return nullptr;
  dc->m_hDC = dc->m_hAttribDC = hDC;
  s.tempDcs[hDC] = dc;
  return dc;
}

// The output DC also serves as the attribute DC that measuring calls such as GetTextExtent use.
BOOL CDC::Attach(HDC hDC) {
  if (hDC == nullptr || m_hDC != nullptr) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  S().dcs[hDC] = this;
  return TRUE;
}

// Like CGdiObject::Detach, it only removes an entry that maps to this object, and it clears both
// DC fields.
HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h != nullptr) {
    auto& map = S().dcs;
    auto it = map.find(h);
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

// A null pDC makes a memory DC compatible with the screen.
BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC != nullptr ? pDC->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

int CDC::SaveDC() { return ::SaveDC(m_hDC); }
BOOL CDC::RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
int CDC::GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }

// Returns the wrapper of the object that was selected before, possibly a temporary; a failed
// selection yields a null handle and so a null pointer.
CPen* CDC::SelectObject(CPen* pPen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen != nullptr ? pPen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* pBrush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush != nullptr ? pBrush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* pFont) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont != nullptr ? pFont->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
  return CBitmap::FromHandle(
      static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap != nullptr ? pBitmap->m_hObject : nullptr)));
}
// The temporary map is keyed by handle and class, so this CGdiObject wrapper is kept apart from
// any CPen or CBrush temporary for the same handle.
CGdiObject* CDC::SelectObject(CGdiObject* pObject) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject != nullptr ? pObject->m_hObject : nullptr));
}
// Answers the raw previous handle, without any wrapper.
HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
CGdiObject* CDC::SelectStockObject(int nIndex) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

COLORREF CDC::SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hDC); }
int CDC::SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
int CDC::SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
DWORD CDC::SetLayout(DWORD dwLayout) { return ::SetLayout(m_hDC, dwLayout); }
DWORD CDC::GetLayout() const { return ::GetLayout(m_hDC); }

BOOL CDC::TextOut(int x, int y, LPCWSTR lpszString, int nCount) { return ::TextOutW(m_hDC, x, y, lpszString, nCount); }
BOOL CDC::TextOut(int x, int y, const CString& str) { return TextOut(x, y, str.GetString(), str.GetLength()); }
int CDC::DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
  return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
}
int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
  return DrawText(str.GetString(), str.GetLength(), lpRect, nFormat);
}
// Measures with the attribute DC; if the call fails the size stays 0 by 0.
CSize CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &size);
  return CSize(size);
}
CSize CDC::GetTextExtent(const CString& str) const { return GetTextExtent(str.GetString(), str.GetLength()); }
BOOL CDC::GetTextMetrics(LPTEXTMETRICW lpMetrics) const { return ::GetTextMetricsW(m_hAttribDC, lpMetrics); }

// ExtTextOut with ETO_OPAQUE and no text paints the rectangle in the background colour; that
// colour stays set to clr afterwards.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  ::SetBkColor(m_hDC, clr);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}
// Width and height become right and bottom: (10, 20, 30, 40) gives the rectangle {10, 20, 40, 60}.
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, clr);
}
void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush) {
  ::FillRect(m_hDC, lpRect, pBrush != nullptr ? static_cast<HBRUSH>(pBrush->m_hObject) : nullptr);
}
void CDC::FrameRect(LPCRECT lpRect, CBrush* pBrush) {
  ::FrameRect(m_hDC, lpRect, pBrush != nullptr ? static_cast<HBRUSH>(pBrush->m_hObject) : nullptr);
}
BOOL CDC::Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
// lpRect is dereferenced, so it must not be null.
BOOL CDC::Rectangle(LPCRECT lpRect) { return ::Rectangle(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
// Returns the previous current position, or (0, 0) if the move fails.
CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return CPoint(previous);
}
BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
BOOL CDC::DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
void CDC::DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
COLORREF CDC::SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
int CDC::GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }

// A null pSrcDC passes a null source DC, which suits only raster operations that read no source.
BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
  return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
}
BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop) {
  return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc, ySrc,
                      nSrcWidth, nSrcHeight, dwRop);
}

// Attach registers the DC that BeginPaint returns, so FromHandle finds this object for it while
// painting.
CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) {
  Attach(::BeginPaint(m_hWnd, &m_ps));
}
// EndPaint gives the DC back, then Detach clears it so the base destructor does not delete it as
// well.
CPaintDC::~CPaintDC() {
  if (m_hWnd != nullptr) ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

// With a null pWnd, GetDC(nullptr) yields a DC for the whole screen.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detaching first keeps ~CDC from deleting the DC; it is released to the same window it came from.
CClientDC::~CClientDC() {
  HDC dc = Detach();
  if (dc != nullptr) ::ReleaseDC(m_hWnd, dc);
}

// GetWindowDC covers the whole window, including its non-client area.
CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) {
  Attach(::GetWindowDC(m_hWnd));
}
CWindowDC::~CWindowDC() {
  HDC dc = Detach();
  if (dc != nullptr) ::ReleaseDC(m_hWnd, dc);
}
