// Picture controls of the application's dialogs. CBitmapStatic shows a PNG picture stored among the program's
// resources: the picture is decoded once, when it is set, through the PNG module of the application's codec
// module manager, and each paint draws it through the graphics engine's Windows device into an off-screen
// bitmap of the client area's size that is then copied to the window. CTransBitmapStatic fills its client area
// with the top-left 32 x 32 pixels of a bitmap resource. Both are attached to static controls of the dialog
// templates by subclassing; the dialog owns them.
#ifndef APP_APP_PICTURE_H
#define APP_APP_PICTURE_H

#include <afxwin.h>

#include <cstdint>

class CTV_DIBitmap;

// The resource type of the program's PNG pictures, each a complete PNG file.
#define PNG_RESOURCE_TYPE u"PNG"

// Decodes the PNG resource (the low 16 bits of the id name it) into a new bitmap owned by the caller: 8-bit
// gray, 24-bit RGB or 32-bit ARGB, 16-bit samples cut to 8, palettes expanded, every interlace pass read. Null
// on any failure.
CTV_DIBitmap* LoadPngResource(uint32_t nPngId);

class CBitmapStatic : public CStatic {
 public:
  CBitmapStatic();
  virtual ~CBitmapStatic();

  // Replaces the picture with that of the PNG resource (none when it does not decode) and drops the back buffer.
  void SetPng(uint32_t nPngId);

  uint32_t m_nPngId;
  // The off-screen bitmap of the last paint, of the client area's size.
  CBitmap m_BackBuffer;
  // The decoded picture, or null.
  CTV_DIBitmap* m_pPicture;

 protected:
  // The picture stretched over the client area on a fresh back buffer (composited onto it when it has alpha),
  // then the back buffer copied to the window.
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()
};

class CTransBitmapStatic : public CStatic {
 public:
  CTransBitmapStatic();
  virtual ~CTransBitmapStatic();

  // The bitmap resource (its low 16 bits name it); 0: none.
  uint32_t m_nBitmapId;

 protected:
  // The bitmap's top-left 32 x 32 pixels stretched over the client area; nothing without a bitmap.
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()
};

#endif  // APP_APP_PICTURE_H
