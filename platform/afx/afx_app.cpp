// The application object, its thread's message loop, start-up and shut-down, the module state and the
// framework's message boxes.
#include <afxdisp.h>

#include <algorithm>
#include <cstdlib>

#include "afx_state.h"

using afx_internal::S;

// Every Afx accessor below reads and writes through this one module record inside the shared state
// from S(), so the current application, its name and the instance and resource handles are all
// kept here.
AFX_MODULE_STATE* AfxGetModuleState() { return &S().module; }

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BOOL CWinThread::InitInstance() { return FALSE; }

// Idle work runs only while the queue is empty. OnIdle is called with a count that rises from 0
// until it returns FALSE. After that, messages are pumped as long as any wait. Any message other
// than WM_PAINT or WM_TIMER turns idle work back on with the count reset to 0. The loop ends when
// PumpMessage fails, and the result is ExitInstance's value.
int CWinThread::Run() {
  afx_internal::State& s = S();
  LONG idleCount = 0;
  bool idle = true;
  for (;;) {
    MSG peek;
    // PM_NOREMOVE only looks at the queue, leaving the message for GetMessageW in PumpMessage.
    while (idle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      // s.pumped is the message PumpMessage has just stored. Paint and timer messages keep idle
      // off, so they do not start another round of idle work.
      if (s.pumped.message != WM_PAINT && s.pumped.message != WM_TIMER) {
        idle = true;
        idleCount = 0;
      }
    } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// The message is kept in the shared state so Run can look at it afterwards. GetMessageW returns 0
// on WM_QUIT, whose wParam becomes the quit code that ExitInstance returns. On -1 (error) the loop
// also ends, but the quit code is left as it was.
BOOL CWinThread::PumpMessage() {
  MSG& msg = S().pumped;
  BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
  if (got == 0) S().quitCode = static_cast<int>(msg.wParam);
  if (got == 0 || got == -1) return FALSE;
  if (!PreTranslateMessage(&msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  CWnd* main = GetMainWnd();
  // With no main window, a null handle is passed to the pre-translate walk.
  return CWnd::WalkPreTranslateTree(main != nullptr ? main->m_hWnd : nullptr, pMsg);
}

// Only a count of 0 returns TRUE. Run therefore calls this twice per idle period, with 0 and then
// 1, freeing temporaries both times before idle stops.
BOOL CWinThread::OnIdle(LONG lCount) {
  afx_internal::FreeTemporaries();
  return lCount < 1;
}

int CWinThread::ExitInstance() { return S().quitCode; }

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName) {
  // Registering this object is what makes AfxGetApp return it. The name is copied with _wcsdup and
  // released with std::free in the destructor.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  state->m_pCurrentWinApp = this;
  if (lpszAppName != nullptr) m_pszAppName = _wcsdup(lpszAppName);
}

CWinApp::~CWinApp() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  // The module state is cleared only where it still points at this object or its name, because
  // that name is freed below.
  if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
  if (state->m_lpszCurrentAppName == m_pszAppName) state->m_lpszCurrentAppName = nullptr;
  std::free(const_cast<LPWSTR>(m_pszAppName));
  std::free(const_cast<LPWSTR>(m_pszExeName));
  m_pszAppName = m_pszExeName = nullptr;
}

void CWinApp::SetCurrentHandles() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  // The program file's name without its folder and extension.
  if (m_pszExeName == nullptr) {
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = ::GetModuleFileNameW(m_hInstance, path, MAX_PATH);
    // A result of MAX_PATH (truncated) or 0 (failure) gives an empty name. For example,
    // C:\dir\app.exe becomes app.exe after the last slash and then app before the dot.
    CString name(path, static_cast<int>(n < MAX_PATH ? n : 0));
    int slash = std::max(name.ReverseFind(u'/'), name.ReverseFind(u'\\'));
    name = name.Mid(slash + 1);
    int dot = name.ReverseFind(u'.');
    // Requiring dot > 0 keeps a name that begins with its only dot, such as .tool, whole.
    if (dot > 0) name = name.Left(dot);
    m_pszExeName = _wcsdup(name.GetString());
  }
  if (m_pszAppName == nullptr) {
    CString title;
    // The title string resource wins, then the program name. If neither exists, the name stays
    // null.
    if (title.LoadString(AFX_IDS_APP_TITLE)) {
      m_pszAppName = _wcsdup(title.GetString());
    } else if (m_pszExeName != nullptr) {
      m_pszAppName = _wcsdup(m_pszExeName);
    }
  }
  state->m_lpszCurrentAppName = m_pszAppName;
}

BOOL CWinApp::InitApplication() { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // Without a main window, a quit with code 0 is posted first, so the loop ends on its first pump
  // and returns 0.
  if (m_pMainWnd == nullptr) ::PostQuitMessage(0);
  return CWinThread::Run();
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

void CWinApp::WinHelp(DWORD_PTR, UINT) {}

void CWinApp::OnHelp() { WinHelp(0, HELP_CONTEXT); }

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
  // The owner is the active window, otherwise the main window, and in either case its root window.
  // The caption is the application name, which may be null.
  HWND owner = ::GetActiveWindow();
  if (owner == nullptr && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  if (owner != nullptr) owner = ::GetAncestor(owner, GA_ROOT);
  return ::MessageBoxW(owner, lpszPrompt, m_pszAppName, nType);
}

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }
// The application object is the only thread object.
CWinThread* AfxGetThread() { return AfxGetApp(); }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE hInstResource) { AfxGetModuleState()->m_hCurrentResourceHandle = hInstResource; }
// The name and type are ignored; the current resource handle is always returned.
HINSTANCE AfxFindResourceHandle(LPCWSTR, LPCWSTR) { return AfxGetResourceHandle(); }

LPCWSTR AfxGetAppName() {
  // The application's own field is read first: a program may replace the text it points to.
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pszAppName != nullptr) return app->m_pszAppName;
  LPCWSTR name = AfxGetModuleState()->m_lpszCurrentAppName;
  // When neither the application nor the module state has a name, an empty string is returned.
  return name != nullptr ? name : u"";
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(lpszText, nType, nIDHelp);
  return ::MessageBoxW(::GetActiveWindow(), lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  // A help ID of -1 means the prompt's own ID is used.
  if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
  return AfxMessageBox(text.GetString(), nType, nIDHelp);
}

void AfxUnlockTempMaps() { afx_internal::FreeTemporaries(); }

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  state->m_hCurrentInstanceHandle = hInstance;
  state->m_hCurrentResourceHandle = hInstance;
  CWinApp* app = AfxGetApp();
  if (app != nullptr) {
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    // m_hInstance is set before this call because SetCurrentHandles reads the program file's name
    // from it.
    app->SetCurrentHandles();
  }
  return TRUE;
}

void AfxWinTerm() {
  afx_internal::State& s = S();
  afx_internal::FreeTemporaries();
  if (s.cbtHook != nullptr) {
    ::UnhookWindowsHookEx(s.cbtHook);
    s.cbtHook = nullptr;
  }
}

// The calls run in this order: AfxWinInit, InitApplication, InitInstance, then Run. If
// InitInstance fails, any main window is destroyed and ExitInstance's value is returned. The
// result stays -1 when there is no application or initialisation fails. AfxWinTerm runs in every
// case.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
  int result = -1;
  CWinThread* thread = AfxGetThread();
  CWinApp* app = AfxGetApp();
  if (AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) && app != nullptr && app->InitApplication()) {
    if (!thread->InitInstance()) {
      if (thread->m_pMainWnd != nullptr) thread->m_pMainWnd->DestroyWindow();
      result = thread->ExitInstance();
    } else {
      result = thread->Run();
    }
  }
  AfxWinTerm();
  return result;
}

// The manager argument is ignored; only the flag is set.
void AfxEnableControlContainer(COccManager*) { S().controlContainer = true; }

BOOL AfxControlContainerEnabled() { return S().controlContainer; }
