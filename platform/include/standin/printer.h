// The test printer: what a printer device context answers to the escapes a program sends it, and the record of
// every escape it was sent with its bytes (among them the PostScript passed through).
#ifndef TV_STANDIN_PRINTER_H
#define TV_STANDIN_PRINTER_H

#include <map>
#include <string>
#include <vector>

#include "winapi/gdi.h"
#include "winapi/printer.h"

namespace standin {

struct PrinterAnswers {
  // The escapes the driver carries out, and so reports as supported through QUERYESCSUPPORT; QUERYESCSUPPORT
  // itself is always carried out. An escape not listed answers 0 (not implemented).
  std::vector<int> supported;
  // GET_PS_FEATURESETTING: the result, and the 32-bit value written for each feature; a feature not in the map
  // answers SP_ERROR and writes nothing.
  int featureResult = 1;
  std::map<int, int> features = {{FEATURESETTING_PSLEVEL, 3}};
  // POSTSCRIPT_IDENTIFY: the result.
  int identifyResult = 1;
  // Any other supported escape: the result.
  int otherResult = 1;
};

// A PostScript printer of the given language level, or a raster printer that supports no escape (level 0).
PrinterAnswers PostScriptAnswers(int languageLevel);

struct EscapeRecord {
  int escape;
  std::vector<unsigned char> input;  // the input bytes as sent
  int outputSize;
  int result;
};

// Every escape sent to a device context, in order (empty for an unknown handle).
std::vector<EscapeRecord> EscapeLog(HDC hdc);
// The data bytes of every PASSTHROUGH, POSTSCRIPT_PASSTHROUGH and POSTSCRIPT_DATA escape the driver carried out,
// joined in order: the PostScript the printer received.
std::string PassthroughData(HDC hdc);
void ClearEscapeLog(HDC hdc);

}  // namespace standin

#endif  // TV_STANDIN_PRINTER_H
