// Dialog boxes and message boxes: the dialog manager that makes a dialog window and its controls from a dialog
// template (the RT_DIALOG layout of winapi/resource.h), the dialog procedure and its default handling, modal
// dialogs, keyboard navigation, and message boxes. Supplied by the dialog framework's library (platform_afx).
#ifndef TV_WINAPI_DIALOG_H
#define TV_WINAPI_DIALOG_H

#include "winapi/types.h"
#include "winapi/user.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The fixed part of a dialog template. The dialog functions read the extended layout that starts with
// dlgVer 1 and signature 0xFFFF (see winapi/resource.h); a pointer to it is passed as this type.
#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;

// Dialog styles.
#ifndef DS_SETFONT
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#endif

// The dialog class, whose window procedure is DefDlgProcW.
#define WC_DIALOG u"#32770"

// Extra window values of a dialog.
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define DLGWINDOWEXTRA 48

// Dialog messages and answers.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define WM_NEXTDLGCTL 0x0028
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Makes a dialog from a template: the dialog window (class WC_DIALOG unless the template names one), sized from
// dialog units of the template's font, then its controls, each sent WM_SETFONT (a control's title given as a
// resource number, as for a picture, leaves the control without text); then WM_INITDIALOG (a nonzero
// answer gives the focus to the first control with WS_TABSTOP), and the dialog is shown when its template has
// WS_VISIBLE. The procedure is called by DefDlgProcW for every message after the window has been made
// (WM_SETFONT, WM_INITDIALOG and later); a nonzero answer means handled, with the message's result in
// DWLP_MSGRESULT. A template in memory is read as far as its structure goes; one among the program's resources
// no further than its resource. Null when the template is malformed or a window cannot be made.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam);
// Modal dialogs: the owner is disabled while the dialog runs its own message loop (keyboard navigation through
// IsDialogMessageW); the dialog is shown when the queue first goes idle, and the answer is EndDialog's result.
// -1 when the dialog could not be made; WM_QUIT ends the loop with -1 and is posted again.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam);
// Ends a modal dialog with the result; the dialog is hidden at once and destroyed by the loop that runs it.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
// The default handling of dialog messages: the dialog procedure first, then the dialog manager's defaults
// (background, colours, the default button, WM_CLOSE as IDCANCEL, focus kept in the dialog).
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys of a message meant for the dialog or one of its controls: TAB and shift-TAB move the
// focus, RETURN chooses the default button, ESCAPE chooses IDCANCEL; anything else is translated and dispatched.
// FALSE for a message of another window.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
int WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
// Dialog units of the dialog's font to pixels.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
// The base units of the system font: average character width in the low word, height in the high word.
LONG WINAPI GetDialogBaseUnits();

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_USERICON 0x00000080L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L
// The sound of a message box type (0xFFFFFFFF: a simple beep): the display's bell when windows are shown on one.
BOOL WINAPI MessageBeep(UINT uType);

typedef struct tagHELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;
typedef void(CALLBACK* MSGBOXCALLBACK)(LPHELPINFO lpHelpInfo);

typedef struct tagMSGBOXPARAMSW {
  UINT cbSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpszText;
  LPCWSTR lpszCaption;
  DWORD dwStyle;
  LPCWSTR lpszIcon;
  DWORD_PTR dwContextHelpId;
  MSGBOXCALLBACK lpfnMsgBoxCallback;
  DWORD dwLanguageId;
} MSGBOXPARAMSW, *PMSGBOXPARAMSW, *LPMSGBOXPARAMSW;
typedef const MSGBOXPARAMSW* LPCMSGBOXPARAMSW;

// A modal dialog of its own with the text, the caption ("Error" when null), the buttons of the type flags
// (MB_HELP adds a Help button that sends WM_HELP to the owner, or calls lpfnMsgBoxCallback), the default button
// of MB_DEFBUTTONn, the icon of MB_USERICON (lpszIcon from hInstance; the system's own icons of MB_ICONHAND and
// the like are not drawn, as this platform has none) and, with MB_RIGHT and MB_RTLREADING, text aligned to the
// right and read from right to left. The owner is disabled while the box runs. Answers the chosen button's identifier: ESCAPE and the close box answer IDCANCEL when
// the box has a Cancel button and IDOK when it has OK without Cancel; 0 with ERROR_INVALID_PARAMETER for unknown
// type flags, and for MessageBoxIndirectW a cbSize other than sizeof(MSGBOXPARAMSW).
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* lpmbp);

#endif  // TV_WINAPI_DIALOG_H
