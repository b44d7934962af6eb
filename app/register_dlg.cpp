/*
 * Implements the registration dialog. OnInitDialog copies the dialog's font into m_Font, sets it
 * on every child control and publishes it through g_pSharedDialogFont, which the destructor
 * clears. OnOK closes only when the e-mail field's text passes IsValidEmail.
 */
#include "app/register_dlg.h"

#include "app/app_langfile.h"
#include "app/app_utils.h"
#include "tvcrt/tv_basic_wstring.h"

BEGIN_MESSAGE_MAP(CRegisterDlg, CLangDialog)
END_MESSAGE_MAP()

CRegisterDlg::CRegisterDlg(CWnd* pParentWnd) : CLangDialog(IDD_REGISTER, pParentWnd) {}

CRegisterDlg::~CRegisterDlg() {
  // Clears the shared pointer only while it still names this dialog's font, so a font published by
  // another object stays untouched.
  if (g_pSharedDialogFont == &m_Font) g_pSharedDialogFont = nullptr;
}

void CRegisterDlg::DoDataExchange(CDataExchange* pDX) {
  CLangDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDOK, m_RegisterButton);
  DDX_Control(pDX, IDC_REG_PHONE, m_PhoneEdit);
}

BOOL CRegisterDlg::OnInitDialog() {
  BOOL bResult = CLangDialog::OnInitDialog();
  // The controls' font: the dialog's own, made once for the controls and shared with the colour button.
  LOGFONTW lf = {};
  CFont* pDialogFont = GetFont();
  // If any step fails, the controls keep their template font and the shared pointer is not
  // changed.
  if (pDialogFont && pDialogFont->GetLogFont(&lf) && m_Font.CreateFontIndirect(&lf)) {
    for (HWND hChild = ::GetWindow(m_hWnd, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
      ::SendMessageW(hChild, WM_SETFONT, reinterpret_cast<WPARAM>(m_Font.m_hObject), TRUE);
    }
    g_pSharedDialogFont = &m_Font;
  }
  return bResult;
}

void CRegisterDlg::OnOK() {
  CString strEmail;
  GetDlgItemText(IDC_REG_EMAIL, strEmail);
  if (!IsValidEmail(CTV_WideString(strEmail.GetString()).UTF8Encode())) {
    LangMessageBox(m_hWnd, GetLangString(APP_LANG_SECTION, IDS_BAD_EMAIL).GetPtr(), AfxGetAppName(),
                   MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* pEmail = GetDlgItem(IDC_REG_EMAIL)) pEmail->SetFocus();
    return;
  }
  CLangDialog::OnOK();
}
