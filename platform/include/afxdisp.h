// The framework's support for hosting controls in dialogs.
#ifndef TV_AFXDISP_H
#define TV_AFXDISP_H

#include "afxwin.h"

class COccManager;

// Enables the hosting of controls in the application's dialogs (the framework's own manager when null). This
// platform has no embedded controls, so dialogs hold only windows of their templates; the call records that
// hosting was asked for (AfxControlContainerEnabled).
void AfxEnableControlContainer(COccManager* pOccManager = nullptr);
BOOL AfxControlContainerEnabled();

#endif  // TV_AFXDISP_H
