// The Windows interfaces that this system's code is written against, supplied on Linux by our own stand-ins.
// Each area lives in its own header under winapi/; this header brings in every one that exists.
#ifndef TV_PLATFORM_WINDOWS_H
#define TV_PLATFORM_WINDOWS_H

#include "winapi/types.h"
#include "winapi/error.h"

#if __has_include("winapi/com.h")
#include "winapi/com.h"
#endif
#if __has_include("winapi/crt.h")
#include "winapi/crt.h"
#endif
#if __has_include("winapi/codepage.h")
#include "winapi/codepage.h"
#endif
#if __has_include("winapi/datetime.h")
#include "winapi/datetime.h"
#endif
#if __has_include("winapi/sync.h")
#include "winapi/sync.h"
#endif
#if __has_include("winapi/file.h")
#include "winapi/file.h"
#endif
#if __has_include("winapi/module.h")
#include "winapi/module.h"
#endif
#if __has_include("winapi/environment.h")
#include "winapi/environment.h"
#endif
#if __has_include("winapi/memory.h")
#include "winapi/memory.h"
#endif
#if __has_include("winapi/gdi.h")
#include "winapi/gdi.h"
#endif
#if __has_include("winapi/gdi_draw.h")
#include "winapi/gdi_draw.h"
#endif
#if __has_include("winapi/gdi_path.h")
#include "winapi/gdi_path.h"
#endif
#if __has_include("winapi/gdi_text.h")
#include "winapi/gdi_text.h"
#endif
#if __has_include("winapi/gdi_font.h")
#include "winapi/gdi_font.h"
#endif
#if __has_include("winapi/printer.h")
#include "winapi/printer.h"
#endif
#if __has_include("winapi/user.h")
#include "winapi/user.h"
#endif
#if __has_include("winapi/hook.h")
#include "winapi/hook.h"
#endif
#if __has_include("winapi/dialog.h")
#include "winapi/dialog.h"
#endif
#if __has_include("winapi/registry.h")
#include "winapi/registry.h"
#endif
#if __has_include("winapi/resource.h")
#include "winapi/resource.h"
#endif
#if __has_include("winapi/shell.h")
#include "winapi/shell.h"
#endif
#if __has_include("winapi/security.h")
#include "winapi/security.h"
#endif
#if __has_include("winapi/crypt.h")
#include "winapi/crypt.h"
#endif

#endif  // TV_PLATFORM_WINDOWS_H
