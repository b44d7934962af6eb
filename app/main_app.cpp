#include "app/main_app.h"

#include <afxdisp.h>

#include <cstdlib>

#include "app/about_dlg.h"
#include "app/register_dlg.h"
#include "app/app_langfile.h"
#include "app/app_language.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_pdf_manager.h"
#include "tvge/ge/tv_ge_module.h"

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CMainApp::CMainApp() : CWinApp(nullptr) {}

CMainApp::~CMainApp() {
  FreeLanguageDocument();
  if (m_pPDFModule) {
    CPDF_ModuleManager::Destroy();
    m_pPDFModule = nullptr;
  }
  CTV_GEModule::Destroy();
  // The engine and the PDF module manager are gone, so nothing holds the codec module manager any more.
  if (m_pCodecModule) {
    CCodec_ModuleManager::Destroy(m_pCodecModule);
    m_pCodecModule = nullptr;
  }
}

BOOL CMainApp::InitInstance() {
  AfxEnableControlContainer(nullptr);

  m_pCodecModule = CCodec_ModuleManager::Create();
  if (!m_pCodecModule) return FALSE;

  CTV_GEModule::Create();
  CTV_GEModule* pEngine = CTV_GEModule::Get();
  if (!pEngine) return FALSE;
  pEngine->SetCodecModule(m_pCodecModule);

  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* pPDFModule = CPDF_ModuleManager::Get();
  if (!pPDFModule) return FALSE;
  pPDFModule->m_pCodecModule = m_pCodecModule;
  m_pPDFModule = pPDFModule;

  InitLanguage();

  CTV_WideString wsTitle = GetLangString(APP_LANG_SECTION, IDS_APP_TITLE);
  free(const_cast<LPWSTR>(m_pszAppName));
  m_pszAppName = _wcsdup(wsTitle.GetPtr());

  // The about dialog, then the registration dialog; a loop ended by WM_QUIT ends the program.
  CAboutDlg about;
  if (about.DoModal() == -1) return TRUE;
  CRegisterDlg registration;
  registration.DoModal();
  return TRUE;
}
