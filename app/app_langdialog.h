// Dialog localisation: texts, positions and sizes of a dialog and its controls from the language document,
// scaled from 96 DPI to the screen's; without a document the dialog is enlarged by a fixed factor on a screen
// that is not at 96 DPI. Every dialog of the application is laid out right to left when the language is.
#ifndef APP_APP_LANGDIALOG_H
#define APP_APP_LANGDIALOG_H

#include <afxwin.h>

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"

// Positions and sizes of the language file are pixels at this resolution.
#define LANG_REFERENCE_DPI 96.0
// The enlargement of a dialog without a language document on a screen that is not at 96 DPI.
#define LANG_NO_DOCUMENT_SCALE 1.175
// Numbers of the language file above this are taken as this.
#define LANG_MAX_COORDINATE 32767

// What the enumeration callback needs for one dialog.
struct LangDialogContext {
  CTV_ByteString m_Section;
  CTV_WideString m_DialogId;  // the resource number in decimal, or the resource name
};

// Localises the dialog and every window below it. The id is the dialog's resource number (below 0x10000) or its
// resource name; a name of more than 31 characters is not looked up.
void ApplyDialogLanguage(const CTV_ByteString& bsSection, HWND hDialog, LPCWSTR lpszId);

// Enumeration callback: the text, position and size of one window from the dialog's element (lParam points at
// the LangDialogContext). Always TRUE.
BOOL CALLBACK ApplyControlLanguage(HWND hWnd, LPARAM lParam);

// Splits "text|||left|||top|||width|||height|||": a number that is missing, negative (left, top) or not positive
// (width, height) stays -1; numbers are clamped to LANG_MAX_COORDINATE.
void SplitLangAttributes(const CTV_WideString& wsJoined, CTV_WideString& wsText, int32_t& nLeft, int32_t& nTop,
                         int32_t& nWidth, int32_t& nHeight);

// Scales a window and everything below it by the factor when the screen is not at 96 DPI; the children of a
// window before the window, each from its screen rectangle.
void ScaleWindowForDpi(HWND hWnd, double dFactor, BOOL bTopLevel, int nOffsetX, int nOffsetY);

// The base of the application's dialogs: right-to-left layout when the language asks for it, and the
// localisation of texts and positions once the controls exist.
class CLangDialog : public CDialog {
 public:
  explicit CLangDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  CLangDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd);

  virtual BOOL OnInitDialog();

 protected:
  // WM_NCCREATE: the default handling, then WS_EX_LAYOUTRTL when the language is written right to left.
  BOOL OnDialogNcCreate(LPCREATESTRUCTW lpCreateStruct);

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_APP_LANGDIALOG_H
