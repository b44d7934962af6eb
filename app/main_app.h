// The application object: brings the codec module manager, the graphics engine and the PDF module manager up in
// a fixed order, links them to one codec module manager, runs the language start-up, names the application and
// shows its dialogs; its destructor takes everything down again in the reverse order.
#ifndef APP_MAIN_APP_H
#define APP_MAIN_APP_H

#include <afxwin.h>

#include <cstdint>

#include "tvcrt/tv_basic_wstring.h"

class CCodec_ModuleManager;
class CPDF_ModuleManager;

// The string of the application's name in the language section and the string table.
#define IDS_APP_TITLE 1201

class CMainApp : public CWinApp {
 public:
  CMainApp();
  virtual ~CMainApp();

  // Start-up; FALSE when a manager or the engine cannot be made (the destructor then releases what was made).
  virtual BOOL InitInstance();

  // The current language's code ("de_de"), display name and picture resource for a key (0 when none).
  CTV_WideString GetLanguageCode();
  CTV_WideString GetLanguageDisplayName();
  uint32_t GetLanguagePngId(uint32_t nKey);

  // Whether the system is a server edition of Windows, by its version and product type.
  bool IsServerOS();
  // The folder of the executable, without a trailing separator.
  CTV_WideString GetAppDirectory();

  // The one codec module manager, owned; the engine and the PDF module manager hold it too.
  CCodec_ModuleManager* m_pCodecModule = nullptr;
  // The process-wide PDF module manager, destroyed by the application object.
  CPDF_ModuleManager* m_pPDFModule = nullptr;

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_MAIN_APP_H
