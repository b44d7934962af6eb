// Resources: data built into the program (pictures, bitmaps, icons, cursors, dialog templates, the string table)
// found by type and name, and the string table's lookup.
//
// A program's resources come from tv_embed_resources (cmake/TvResources.cmake), which compiles the files it is
// given into the program; a module built into the program may carry its own (standin/resource.h). A null module
// handle means the program. Types and names are numbers (MAKEINTRESOURCEW) or texts compared without regard to
// case; "#123" stands for the number 123. Languages are not told apart.
//
// Layouts of the compiled resources, as on Windows:
// - RT_BITMAP: a BMP file without its 14-byte file header (a BITMAPINFOHEADER, the colour table, the pixels).
// - RT_ICON / RT_CURSOR: one image of an icon or cursor file (a cursor image starts with its hot spot, two WORDs);
//   RT_GROUP_ICON / RT_GROUP_CURSOR: the file's directory, whose entries name the images by RT_ICON / RT_CURSOR
//   number.
// - RT_STRING: string n lives in block n / 16 + 1 as entry n % 16; a block is 16 entries, each a WORD length
//   followed by that many UTF-16 units (no NUL).
// - Named types such as "PNG": the file's bytes as they are.
// - RT_DIALOG: an extended dialog template, little-endian, every field at its natural size with no padding
//   except where said:
//     WORD dlgVer = 1; WORD signature = 0xFFFF; DWORD helpID; DWORD exStyle; DWORD style; WORD cDlgItems;
//     short x, y, cx, cy                           (dialog units)
//     menu, windowClass                           (each: WORD 0 = none; WORD 0xFFFF then a WORD number; or a
//                                                  NUL-terminated UTF-16 text)
//     title                                        (NUL-terminated UTF-16 text)
//     when style has DS_SETFONT (0x40): WORD pointsize; WORD weight; BYTE italic; BYTE charset;
//                                       typeface (NUL-terminated UTF-16 text)
//     then cDlgItems controls, each starting at a multiple of 4 bytes from the template's start:
//       DWORD helpID; DWORD exStyle; DWORD style; short x, y, cx, cy; DWORD id;
//       windowClass                                (WORD 0xFFFF then 0x0080 Button, 0x0081 Edit, 0x0082 Static,
//                                                   0x0083 ListBox, 0x0084 ScrollBar, 0x0085 ComboBox; or a text)
//       title                                      (WORD 0xFFFF then a resource number, as for a picture; or a
//                                                   text, possibly empty)
//       WORD extraCount; then extraCount bytes of creation data
//   standin::ReadDialogTemplate (standin/resource.h) reads this layout into a structure.
//
// The dialog source files that tv_embed_resources compiles (DIALOG <id> <file>) are UTF-8 text, one statement a
// line; '#' starts a comment line. Numbers are decimal (negative allowed) or 0x hexadecimal; an expression is
// numbers and names joined by '|' with no spaces (WS_CHILD|WS_VISIBLE|0x20). Names are the Win32 style and
// command names (WS_*, WS_EX_*, DS_*, BS_*, SS_*, ES_*, LBS_*, CBS_*, SBS_*, IDOK, IDCANCEL, ..., IDC_STATIC = -1)
// and those of define lines. Texts are quoted, with the escapes \\ \" \n \t \r \uXXXX.
//     define  IDC_LINK 1001                                   a name for a number
//     dialog  x=0 y=0 cx=235 cy=55 style=DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU exstyle=0 help=0
//             menu=<number or name> class=<name>           (cx and cy required; the rest default to 0 / none)
//     caption "About Tavrin Reader"
//     font    8 "DejaVu Sans" weight=400 italic=0 charset=1  (adds DS_SETFONT to the dialog's style)
//     control class=Static id=IDC_STATIC text="Version 7.0" x=11 y=8 cx=200 cy=8 style=SS_LEFT|WS_CHILD|WS_VISIBLE
//     control class=Static id=1002 text=#1111 x=0 y=0 cx=32 cy=32 style=SS_BITMAP|WS_CHILD|WS_VISIBLE
// A control's class is Button, Edit, Static, ListBox, ScrollBar or ComboBox (any case; stored as their numbers)
// or any other window-class name; its style is exactly what is written (write WS_CHILD|WS_VISIBLE); its text is
// a quoted text or #number; exstyle=, help= and data=01,02,... (creation data) may follow. The dialog statement
// comes first; controls keep the order of their lines.
#ifndef TV_WINAPI_RESOURCE_H
#define TV_WINAPI_RESOURCE_H

#include "winapi/types.h"

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#endif

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

// Finds a resource; null with ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);

// The resource's data: LoadResource answers a handle that LockResource turns into the address of the bytes,
// which stay valid for the life of the program. FreeResource has nothing to do and answers FALSE.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL WINAPI FreeResource(HGLOBAL hResData);

// Copies string uID of the string table into the buffer, cut to cchBufferMax - 1 units and ended with a NUL;
// answers the units copied, 0 when there is no such string. With cchBufferMax 0, lpBuffer receives the address
// of the string itself (not NUL-terminated) and the answer is its length.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// Bitmaps, icons and cursors.
//
// LoadBitmapW makes a 32-bit bitmap (as the display's) from an RT_BITMAP resource of 1, 4, 8, 16, 24 or 32 bits
// without compression; DeleteObject frees it. LoadIconW and LoadCursorW pick the image of an icon or cursor group
// closest to SM_CXICON or SM_CXCURSOR (32) pixels, the deepest on a tie, among its DIB images (images stored as
// PNG are not read). A null instance names the system's resources: the cursors IDC_ARROW, IDC_IBEAM and IDC_HAND
// (no icons, no bitmaps); the program's own come with GetModuleHandleW(NULL) as the instance. The icons and
// cursors that LoadIconW and LoadCursorW answer are shared: loading again answers the same handle, and destroying
// one does nothing. CopyIcon makes one of the caller's own, which DestroyIcon or DestroyCursor frees.
typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

#ifndef IDC_ARROW
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#endif
#ifndef IDC_IBEAM
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#endif
#ifndef IDC_HAND
#define IDC_HAND MAKEINTRESOURCEW(32649)
#endif

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
HICON WINAPI CopyIcon(HICON hIcon);
BOOL WINAPI DestroyIcon(HICON hIcon);
BOOL WINAPI DestroyCursor(HCURSOR hCursor);

// The icon's pictures as new bitmaps that the caller deletes: hbmColor a 32-bit bitmap (alpha in the fourth
// byte), hbmMask a 1-bit bitmap whose set bits are transparent. An icon's hot spot is its centre.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);

#endif  // TV_WINAPI_RESOURCE_H
