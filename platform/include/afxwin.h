// The dialog framework that the application is written against: application object and start-up, message maps,
// windows, dialogs and controls, device contexts and GDI objects, files and strings. Written for this system on
// top of the Win32 stand-ins; it offers the part of the framework the application uses.
#ifndef TV_AFXWIN_H
#define TV_AFXWIN_H

#include <windows.h>

#include "afx/wide_crt.h"
#include "afx/afx_string.h"
#include "afx/afx_types.h"
#include "afx/afx_object.h"
#include "afx/afx_file.h"
#include "afx/afx_gdi.h"
#include "afx/afx_msgmap.h"
#include "afx/afx_wnd.h"
#include "afx/afx_app.h"

#endif  // TV_AFXWIN_H
