// The about dialog: the application's picture, name, version and copyright, the current language's display name
// and picture, a link to the web site and a mail link, every text in the chosen language.
#ifndef APP_ABOUT_DLG_H
#define APP_ABOUT_DLG_H

#include "app/app_hyperlink.h"
#include "app/app_langdialog.h"
#include "app/app_picture.h"
#include "tvcrt/tv_basic_wstring.h"

#define IDD_ABOUTBOX 110

// The dialog's controls (resources/about.dlg).
#define IDC_APP_PICTURE 1001
#define IDC_APP_NAME 1002
#define IDC_VERSION 1003
#define IDC_COPYRIGHT 1004
#define IDC_LANGUAGE_LABEL 1005
#define IDC_LANGUAGE_NAME 1006
#define IDC_LANGUAGE_PICTURE 1007
#define IDC_WEB_LINK 1008
#define IDC_MAIL_LABEL 1009
#define IDC_MAIL_LINK 1010

// Its strings: the version and copyright lines, the web site's address and the mail address.
#define IDS_VERSION 1202
#define IDS_COPYRIGHT 1203
#define IDS_WEB_ADDRESS 1210
#define IDS_MAIL_ADDRESS 1211

// The application's own picture, and the key of the language pictures.
#define IDP_APP_PICTURE 1100
#define LANGUAGE_PICTURE_KEY 5

class CAboutDlg : public CLangDialog {
 public:
  explicit CAboutDlg(CWnd* pParentWnd = nullptr);

  virtual BOOL OnInitDialog();

  CBitmapStatic m_AppPicture;
  CBitmapStatic m_LanguagePicture;
  CHpperLinkCtr m_WebLink;
  CTVHyperLink m_MailLink;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  // The web link: opens the site's address; a failure is told to the user.
  afx_msg void OnWebLink();

  CTV_WideString m_wsWebAddress;

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_ABOUT_DLG_H
