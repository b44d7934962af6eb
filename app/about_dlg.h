// The program's dialog: its name, version and copyright, in the chosen language.
#ifndef APP_ABOUT_DLG_H
#define APP_ABOUT_DLG_H

#include "app/app_langdialog.h"

#define IDD_ABOUTBOX 100

class CAboutDlg : public CLangDialog {
 public:
  explicit CAboutDlg(CWnd* pParentWnd = nullptr) : CLangDialog(IDD_ABOUTBOX, pParentWnd) {}
};

#endif  // APP_ABOUT_DLG_H
