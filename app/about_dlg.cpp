#include "app/about_dlg.h"

#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app/main_app.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CLangDialog)
ON_BN_CLICKED(IDC_WEB_LINK, &CAboutDlg::OnWebLink)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* pParentWnd) : CLangDialog(IDD_ABOUTBOX, pParentWnd) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
  CLangDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_APP_PICTURE, m_AppPicture);
  DDX_Control(pDX, IDC_LANGUAGE_PICTURE, m_LanguagePicture);
  DDX_Control(pDX, IDC_WEB_LINK, m_WebLink);
  DDX_Control(pDX, IDC_MAIL_LINK, m_MailLink);
}

BOOL CAboutDlg::OnInitDialog() {
  // The mail link shows its address, which it takes before it is attached.
  m_MailLink.SetURL(GetLangString(APP_LANG_SECTION, IDS_MAIL_ADDRESS));
  m_wsWebAddress = GetLangString(APP_LANG_SECTION, IDS_WEB_ADDRESS);
  BOOL bResult = CLangDialog::OnInitDialog();

  SetDlgItemText(IDC_APP_NAME, GetLangString(APP_LANG_SECTION, IDS_APP_TITLE).GetPtr());
  SetDlgItemText(IDC_VERSION, GetLangString(APP_LANG_SECTION, IDS_VERSION).GetPtr());
  SetDlgItemText(IDC_COPYRIGHT, GetLangString(APP_LANG_SECTION, IDS_COPYRIGHT).GetPtr());
  // The language the texts are shown in, by name and picture: the built-in one when the chosen language's file
  // could not be used.
  SetDlgItemText(IDC_LANGUAGE_NAME, GetShownLanguageDisplayName().GetPtr());

  // The application's picture, and the picture of that language.
  m_AppPicture.SetPng(IDP_APP_PICTURE);
  m_LanguagePicture.SetPng(GetShownLanguagePngId(LANGUAGE_PICTURE_KEY));
  return bResult;
}

void CAboutDlg::OnWebLink() {
  intptr_t nResult = CTVHyperLink::GotoURL(m_hWnd, m_wsWebAddress.GetPtr(), SW_SHOW, FALSE);
  if (nResult >= 0 && nResult <= 32) m_MailLink.ReportError(static_cast<int>(nResult));
}
