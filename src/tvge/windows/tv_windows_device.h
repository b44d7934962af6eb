// The render device on a Windows device context: it picks the driver for the context, probing a printer for
// PostScript.
#ifndef TVGE_WINDOWS_TV_WINDOWS_DEVICE_H
#define TVGE_WINDOWS_TV_WINDOWS_DEVICE_H

#include <windows.h>

#include "tvge/ge/tv_render_device.h"

class CTV_WindowsDevice : public CTV_RenderDevice {
 public:
  // A device on the context: with force_ps a PostScript printer driver at the given language level, else the
  // driver CreateDriver picks. cmyk asks a PostScript driver for CMYK output.
  CTV_WindowsDevice(HDC hdc, int cmyk = 0, int force_ps = 0, int ps_level = 2);

  // The driver for a context: displays, memory contexts and metafile contexts other than enhanced ones get the
  // GDI display driver; printers, plotters and enhanced-metafile contexts a printer driver. Null when none can
  // be made.
  static ITV_RenderDeviceDriver* CreateDriver(HDC hdc, int cmyk);

  // 0 when the context is no PostScript printer, else the PostScript language level.
  static int GetPostScriptLevel(HDC hdc);

  int IsForcePS() const { return m_bForcePS; }

 private:
  int m_bForcePS;
};

#endif  // TVGE_WINDOWS_TV_WINDOWS_DEVICE_H
