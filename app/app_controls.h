// Two small controls of the application's dialogs: a push button painted on a tinted background with an etched
// edge over the standard button painting, and an edit field that refuses typed Latin letters (for telephone
// numbers). Both are attached to controls of the dialog templates by subclassing; the dialog owns them.
#ifndef APP_APP_CONTROLS_H
#define APP_APP_CONTROLS_H

#include <afxwin.h>

// The bitmap resource on which the colour button composes its face; the application holds none, so the button
// keeps the standard look.
#define IDB_COLOR_BUTTON_FACE 1363

// The font that a dialog of the application makes for its controls, null until one sets it; the colour button
// draws its caption with it. The dialog that sets it clears it before the font goes.
extern CFont* g_pSharedDialogFont;

class CColorButton : public CButton {
  DECLARE_DYNCREATE(CColorButton)

 public:
  CColorButton() = default;
  virtual ~CColorButton();

 protected:
  // The standard painting first; then, when the face bitmap loads, the tinted face, the caption and the etched
  // edge composed on it and copied over the button.
  afx_msg void OnPaint();
  // Forwards to the default window procedure.
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);

  DECLARE_MESSAGE_MAP()
};

class CPhoneEdit : public CEdit {
 public:
  CPhoneEdit() = default;
  virtual ~CPhoneEdit();

 protected:
  // "a" to "z" and "A" to "Z" are swallowed; every other character goes to the edit field.
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  // WM_KEYDOWN and WM_KEYUP: the default window procedure.
  afx_msg LRESULT DefaultMessageHandler(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_APP_CONTROLS_H
