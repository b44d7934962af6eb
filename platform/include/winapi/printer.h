// Printer escapes: the queries a program makes of a printer driver and the pass-through of PostScript.
#ifndef TV_WINAPI_PRINTER_H
#define TV_WINAPI_PRINTER_H

#include "winapi/types.h"

#define QUERYESCSUPPORT 8
#define PASSTHROUGH 19
#define POSTSCRIPT_DATA 37
#define POSTSCRIPT_IGNORE 38
#define POSTSCRIPT_PASSTHROUGH 4115
#define POSTSCRIPT_IDENTIFY 4117
#define POSTSCRIPT_INJECTION 4118
#define GET_PS_FEATURESETTING 4121

// POSTSCRIPT_IDENTIFY modes and GET_PS_FEATURESETTING features.
#define PSIDENT_GDICENTRIC 0
#define PSIDENT_PSCENTRIC 1
#define FEATURESETTING_NUP 0
#define FEATURESETTING_OUTPUT 1
#define FEATURESETTING_PSLEVEL 2

#define SP_ERROR (-1)

// Sends an escape to the device's driver. Returns 0 when the driver does not implement the escape, a negative
// value on error, and a positive value (whose meaning depends on the escape) on success.
int WINAPI ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);

#endif  // TV_WINAPI_PRINTER_H
