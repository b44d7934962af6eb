// The registration dialog: the user's name, e-mail address (checked before the dialog closes) and telephone
// number (an edit field that refuses letters), and the colour button. It makes the font of its controls and
// shares it with the colour button.
#ifndef APP_REGISTER_DLG_H
#define APP_REGISTER_DLG_H

#include "app/app_controls.h"
#include "app/app_langdialog.h"

#define IDD_REGISTER 111

// The dialog's controls (resources/register.dlg).
#define IDC_REG_INTRO 1101
#define IDC_REG_NAME_LABEL 1102
#define IDC_REG_NAME 1103
#define IDC_REG_EMAIL_LABEL 1104
#define IDC_REG_EMAIL 1105
#define IDC_REG_PHONE_LABEL 1106
#define IDC_REG_PHONE 1107

// The message for an e-mail address that fails the syntax check.
#define IDS_BAD_EMAIL 1250

class CRegisterDlg : public CLangDialog {
 public:
  explicit CRegisterDlg(CWnd* pParentWnd = nullptr);
  virtual ~CRegisterDlg();

  virtual BOOL OnInitDialog();
  // Closes only with an e-mail address that passes the syntax check; otherwise says so and stays.
  virtual void OnOK();

  CColorButton m_RegisterButton;
  CPhoneEdit m_PhoneEdit;
  CFont m_Font;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_REGISTER_DLG_H
