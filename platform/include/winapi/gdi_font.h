// The installed fonts as GDI sees them through the ANSI calls: enumeration of families by character set,
// logical fonts named in the system code page, the face a font request was given, text metrics, and the raw
// font data of a selected font (one table, the whole font, or the whole collection it belongs to).
#ifndef TV_WINAPI_GDI_FONT_H
#define TV_WINAPI_GDI_FONT_H

#include "winapi/gdi.h"
#include "winapi/gdi_text.h"

// Character sets, in addition to those of gdi_text.h.
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

// Output precisions and families, in addition to those of gdi_text.h.
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define TMPF_DEVICE 0x08

// Font types handed to an enumeration procedure.
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define LF_FULLFACESIZE 64

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is a 60-byte structure");

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;
static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA is a 56-byte structure");

typedef struct tagNEWTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICA, *PNEWTEXTMETRICA;

typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXA {
  NEWTEXTMETRICA ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXA;

typedef struct tagENUMLOGFONTEXA {
  LOGFONTA elfLogFont;
  BYTE elfFullName[LF_FULLFACESIZE];
  BYTE elfStyle[LF_FACESIZE];
  BYTE elfScript[LF_FACESIZE];
} ENUMLOGFONTEXA, *LPENUMLOGFONTEXA;

// The logical font points at an ENUMLOGFONTEXA and the metrics at a NEWTEXTMETRICEXA; a zero result stops.
typedef int(CALLBACK* FONTENUMPROCA)(const LOGFONTA* logical, const TEXTMETRICA* metrics, DWORD fontType,
                                     LPARAM param);

// Each installed family once per character set it supports (only the family of lfFaceName when it is not empty,
// only lfCharSet unless it is DEFAULT_CHARSET), families in name order. Returns the last result of the procedure
// (1 when nothing was reported).
int WINAPI EnumFontFamiliesExA(HDC hdc, LPLOGFONTA logical, FONTENUMPROCA proc, LPARAM param, DWORD flags);

// Logical fonts whose face name is text of the system code page.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* logical);
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);

// The family name of the face the selected font was given, in the system code page (the name in the system's
// language where the font has one). Without a buffer, the size it needs including the terminator.
int WINAPI GetTextFaceA(HDC hdc, int count, LPSTR name);
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics);

// Raw data of the selected font's face: the table named by `table` (its four characters in memory order), the
// face from its table directory to the end of the file for table 0, the whole collection for 'ttcf'. Copies from
// `offset` at most `size` bytes; without a buffer, the byte count from `offset`. GDI_ERROR on failure.
DWORD WINAPI GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buffer, DWORD size);

#endif  // TV_WINAPI_GDI_FONT_H
