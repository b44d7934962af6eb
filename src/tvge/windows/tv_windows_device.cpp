#include "tvge/windows/tv_windows_device.h"

#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_gdi_printer_driver.h"
#include "tvge/windows/tv_ps_driver.h"

namespace {

// Every probe sends a 4-byte input word.
int Escape(HDC hdc, int escape, int input, int output_size, int* output) {
  return ExtEscape(hdc, escape, sizeof(input), reinterpret_cast<LPCSTR>(&input), output_size,
                   reinterpret_cast<LPSTR>(output));
}

bool EscapeSupported(HDC hdc, int escape) { return Escape(hdc, QUERYESCSUPPORT, escape, 0, nullptr) != 0; }

// The language-level feature; the answer is preset to level 2.
int QueryLevelFeature(HDC hdc, int* level) {
  *level = 2;
  return Escape(hdc, GET_PS_FEATURESETTING, FEATURESETTING_PSLEVEL, sizeof(*level), level);
}

}  // namespace

CTV_WindowsDevice::CTV_WindowsDevice(HDC hdc, int cmyk, int force_ps, int ps_level) : m_bForcePS(force_ps) {
  // A PostScript driver that cannot make its output is not installed: the device then has no driver.
  SetDeviceDriver(force_ps ? CPSPrinterDriver::Create(hdc, ps_level, cmyk) : CreateDriver(hdc, cmyk));
}

ITV_RenderDeviceDriver* CTV_WindowsDevice::CreateDriver(HDC hdc, int cmyk) {
  const int technology = GetDeviceCaps(hdc, TECHNOLOGY);
  const DWORD type = GetObjectType(hdc);
  if (technology != DT_RASPRINTER && technology != DT_PLOTTER && type != OBJ_ENHMETADC)
    return new CGdiDisplayDriver(hdc);
  // Printers that take PostScript get the PostScript printer driver; the others are drawn on with GDI.
  const int level = GetPostScriptLevel(hdc);
  if (level > 0) return CPSPrinterDriver::Create(hdc, level, cmyk);
  return new CGdiPrinterDriver(hdc);
}

int CTV_WindowsDevice::GetPostScriptLevel(HDC hdc) {
  if (GetDeviceCaps(hdc, TECHNOLOGY) != DT_RASPRINTER) return 0;
  int level = 2;
  const bool has_feature_query = EscapeSupported(hdc, GET_PS_FEATURESETTING);
  if (has_feature_query && QueryLevelFeature(hdc, &level) > 0) return level > 0 ? level : 2;
  if (!EscapeSupported(hdc, POSTSCRIPT_IDENTIFY)) return EscapeSupported(hdc, POSTSCRIPT_DATA) ? 2 : 0;
  // Ask the driver to take PostScript alongside GDI.
  if (Escape(hdc, POSTSCRIPT_IDENTIFY, PSIDENT_GDICENTRIC, 0, nullptr) <= 0) return 2;
  if (!has_feature_query) return 2;
  if (QueryLevelFeature(hdc, &level) <= 0) return 2;
  return level > 0 ? level : 2;
}
