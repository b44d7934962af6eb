// CDialog: modal dialogs from the dialog templates of the resource module.
#include "afx_state.h"

namespace {

// The dialog procedure given to the dialog manager. The framework's window procedure sees every message first
// and hands on only what the dialog's message map leaves, so nothing is left for this procedure to handle.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  m_nModalResult = -1;
  if (m_lpszTemplateName == nullptr || m_hWnd != nullptr) return -1;
  HINSTANCE instance = AfxFindResourceHandle(m_lpszTemplateName, RT_DIALOG);
  HRSRC resource = ::FindResourceW(instance, m_lpszTemplateName, RT_DIALOG);
  HGLOBAL data = resource != nullptr ? ::LoadResource(instance, resource) : nullptr;
  auto dialogTemplate = data != nullptr ? static_cast<LPCDLGTEMPLATEW>(::LockResource(data)) : nullptr;
  if (dialogTemplate == nullptr) return -1;

  // The owner: the parent given, else the main window; its top-level window is disabled while the dialog runs.
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  if (owner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    owner = main != nullptr ? main->m_hWnd : nullptr;
  }
  if (owner != nullptr) owner = ::GetAncestor(owner, GA_ROOT);
  bool enableOwner = owner != nullptr && ::IsWindowEnabled(owner);
  if (enableOwner) ::EnableWindow(owner, FALSE);

  // EndDialog may come as early as OnInitDialog.
  m_nFlags |= WF_CONTINUEMODAL;
  afx_internal::HookWindowCreate(this);
  HWND made = ::CreateDialogIndirectParamW(instance, dialogTemplate, owner, &AfxDlgProc, 0);
  afx_internal::UnhookWindowCreate();
  if (made != nullptr && m_hWnd == made && ContinueModal()) {
    DWORD flags = MLF_SHOWONIDLE;
    if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
    RunModalLoop(flags);
  }
  m_nFlags &= ~static_cast<UINT>(WF_MODALLOOP | WF_CONTINUEMODAL);
  if (m_hWnd != nullptr)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  if (enableOwner) ::EnableWindow(owner, TRUE);
  if (owner != nullptr && m_hWnd != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
  if (m_hWnd != nullptr) DestroyWindow();
  afx_internal::FreeTemporaries();
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(nResult);
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
  RECT before{};
  GetWindowRect(&before);
  DWORD styleBefore = GetStyle();
  BOOL result = OnInitDialog();
  // A pop-up dialog that OnInitDialog neither moved nor showed opens centred over its owner (or the screen).
  if (m_hWnd != nullptr && (styleBefore & (WS_CHILD | WS_VISIBLE)) == 0 && (GetStyle() & WS_VISIBLE) == 0) {
    RECT after{};
    GetWindowRect(&after);
    if (after.left == before.left && after.top == before.top) CenterWindow();
  }
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // The dialog keys (TAB, RETURN, ESCAPE) of the dialog and its controls.
  if (m_hWnd != nullptr && pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST)
    return ::IsDialogMessageW(m_hWnd, pMsg);
  return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Commands the dialog does not handle go on to the window that owns it, then to the application.
  if (nCode != CN_COMMAND || nID == 0) return FALSE;
  CWnd* owner = CWnd::FromHandlePermanent(::GetWindow(m_hWnd, GW_OWNER));
  if (owner != nullptr && owner != this && owner->CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDialog::SetDefID(UINT nID) { SendMessage(DM_SETDEFID, nID); }

DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID)); }
