// The application: the one CWinApp object of the program (a global object, constructed before the program's
// main function and destroyed by the exit list), the start-up and shut-down that AfxWinMain runs around it,
// the module state (the program's instance and resource handles), and the framework's message boxes.
//
// The framework's own state is built on first use and never destroyed, so it exists whatever the order of
// static initialisers and outlives the application object.
#ifndef TV_AFX_APP_H
#define TV_AFX_APP_H

#include <windows.h>

#include "afx/afx_msgmap.h"
#include "afx/afx_wnd.h"

class CWinApp;

// The module state: the running application object and the module handles the framework loads from.
struct AFX_MODULE_STATE {
  CWinApp* m_pCurrentWinApp = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  LPCWSTR m_lpszCurrentAppName = nullptr;
};
AFX_MODULE_STATE* AfxGetModuleState();

// A thread of the framework: its message loop and idle time. The application object is the program's one
// thread object.
class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread() = default;
  virtual ~CWinThread() = default;

  CWnd* m_pMainWnd = nullptr;

  virtual BOOL InitInstance();
  // The message loop: idle work while the queue is empty, PumpMessage otherwise; at WM_QUIT it answers
  // ExitInstance's result.
  virtual int Run();
  // Takes one message (waiting for it) and dispatches it after PreTranslateMessage; FALSE at WM_QUIT.
  virtual BOOL PumpMessage();
  // Walks the message's window and its parents (PreTranslateMessage of each) up to the main window.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Idle work: the temporary wrappers are freed; answers whether more idle time is wanted.
  virtual BOOL OnIdle(LONG lCount);
  // Answers the exit code: the code of the WM_QUIT that ended the framework's last loop, 0 when none did.
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd();
};

#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_FINDER 0x000bL
#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  // Registers the object as the module's application. A null name lets AfxWinInit give the default: string
  // resource AFX_IDS_APP_TITLE, else the program file's name without its extension.
  explicit CWinApp(LPCWSTR lpszAppName = nullptr);
  // Frees the names (with free) and unregisters the application.
  virtual ~CWinApp();

  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  // The application's name: heap text from malloc (_wcsdup) that the framework frees with free; a program may
  // free it and put its own _wcsdup copy in its place. The framework's message boxes take it as caption.
  LPCWSTR m_pszAppName = nullptr;
  // The program file's name without folder and extension, from malloc.
  LPCWSTR m_pszExeName = nullptr;

  virtual BOOL InitApplication();
  virtual BOOL InitInstance();
  // Without a main window the loop ends at once (WM_QUIT is posted); then CWinThread::Run.
  virtual int Run();
  virtual int ExitInstance();
  // Help for the given context. This platform has no help system, so nothing is shown.
  virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
  // The message box of AfxMessageBox: owned by the active window (or the main window), captioned with the
  // application's name.
  virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);

  // ID_HELP: help for the current context (WinHelp).
  void OnHelp();

  // Called by AfxWinInit: the instance handle, command line and default names.
  void SetCurrentHandles();

  DECLARE_MESSAGE_MAP()
};

// Start-up and shut-down: AfxWinInit, InitApplication, InitInstance, then Run when InitInstance succeeded (else
// ExitInstance), then AfxWinTerm; answers the exit code. The framework's wWinMain calls it, and the program's
// main function calls wWinMain and hands the result to exit.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
void AfxWinTerm();

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxFindResourceHandle(LPCWSTR lpszName, LPCWSTR lpszType);
LPCWSTR AfxGetAppName();

// The framework's message boxes (through the application's DoMessageBox when there is one); the second form
// shows a string resource.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// Frees the temporary wrappers that FromHandle made (the framework does this at idle time).
void AfxUnlockTempMaps();

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

#endif  // TV_AFX_APP_H
