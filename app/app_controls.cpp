/*
 * Paints the colour button by letting the standard button draw first, then composing a tinted
 * face, its caption and an etched edge in a memory DC and copying that over the client area. The
 * phone edit drops typed letters before the edit control's own handling sees them.
 */
#include "app/app_controls.h"

CFont* g_pSharedDialogFont = nullptr;

namespace {

// The tint of the colour button's face (red 244, green 218, blue 244).
const COLORREF kColorButtonFace = 0x00F4DAF4;

}  // namespace

IMPLEMENT_DYNCREATE(CColorButton, CButton)

BEGIN_MESSAGE_MAP(CColorButton, CButton)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CColorButton::~CColorButton() {}

void CColorButton::OnPaint() {
  // The standard painting runs first, so when the face bitmap cannot be loaded the button still
  // shows its normal look.
  Default();

  CRect rect;
  GetClientRect(&rect);
  CString strText;
  GetWindowText(strText);
  CDC* pDC = GetDC();
  if (!pDC) return;
  CDC memDC;
  if (!memDC.CreateCompatibleDC(pDC)) {
    ReleaseDC(pDC);
    return;
  }
  CFont* pOldFont = g_pSharedDialogFont ? memDC.SelectObject(g_pSharedDialogFont) : nullptr;

  CBitmap face;
  if (!face.LoadBitmap(IDB_COLOR_BUTTON_FACE)) {
    if (pOldFont) memDC.SelectObject(pOldFont);
    ReleaseDC(pDC);
    return;
  }
  // The memory DC draws onto this bitmap, so the fill, caption and edge land only where the bitmap
  // reaches.
  CBitmap* pOldBitmap = memDC.SelectObject(&face);
  memDC.FillSolidRect(&rect, kColorButtonFace);
  memDC.DrawText(strText, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  memDC.DrawEdge(&rect, EDGE_ETCHED, BF_RECT);
  // The face and its caption the same way round in a right-to-left dialog: the caption reads as drawn.
  pDC->BitBlt(0, 0, rect.Width(), rect.Height(), &memDC, 0, 0, SRCCOPY | NOMIRRORBITMAP);

  // The bitmap is taken out of the DC before it is deleted, since GDI does not delete a bitmap
  // still selected into a DC.
  memDC.SelectObject(pOldBitmap);
  if (pOldFont) memDC.SelectObject(pOldFont);
  ReleaseDC(pDC);
  face.DeleteObject();
  memDC.DeleteDC();
}

BOOL CColorButton::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

BEGIN_MESSAGE_MAP(CPhoneEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_KEYDOWN, &CPhoneEdit::DefaultMessageHandler)
ON_MESSAGE(WM_KEYUP, &CPhoneEdit::DefaultMessageHandler)
END_MESSAGE_MAP()

CPhoneEdit::~CPhoneEdit() {}

void CPhoneEdit::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if ((nChar >= 'a' && nChar <= 'z') || (nChar >= 'A' && nChar <= 'Z')) return;
  CEdit::OnChar(nChar, nRepCnt, nFlags);
}

LRESULT CPhoneEdit::DefaultMessageHandler(WPARAM, LPARAM) { return Default(); }
