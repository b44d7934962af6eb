// Printer escapes. A printer context answers the escapes its test configuration lists and records every escape it
// is sent, with the input bytes, so that tests can read the PostScript a driver passed through. Other contexts
// implement no escape.
#include <cstring>

#include "gdi_dc.h"
#include "standin/printer.h"
#include "winapi/error.h"
#include "winapi/printer.h"

namespace {

// Only a printer context answers any escape, and there QUERYESCSUPPORT is always answered whatever
// the configuration lists; every other escape must appear in the context's supported list.
bool Supports(const gdi::DC& dc, int escape) {
  if (!dc.device.printer) return false;
  if (escape == QUERYESCSUPPORT) return true;
  for (int e : dc.answers.supported)
    if (e == escape) return true;
  return false;
}

// Reads the first 4 bytes as a signed 32-bit int when at least 4 are given, otherwise the first 2
// bytes as an unsigned WORD, so a size of 2 or 3 reads 2 bytes; callers must ensure at least 2
// bytes exist.
int ReadInt(const char* input, int size) {
  if (size >= 4) {
    int32_t v;
    std::memcpy(&v, input, 4);
    return v;
  }
  uint16_t v;  // a 2-byte input (WORD), as older callers send
  std::memcpy(&v, input, 2);
  return v;
}

// Returns 0 for an escape the context does not support, which includes every escape on a
// non-printer context, and SP_ERROR when a supported escape gets input too short for its header.
int Carry(gdi::DC& dc, int escape, int inputSize, const char* input, int outputSize, char* output) {
  if (!Supports(dc, escape)) return 0;
  const standin::PrinterAnswers& a = dc.answers;
  switch (escape) {
    case QUERYESCSUPPORT:
      if (!input || inputSize < 2) return SP_ERROR;
      // The answer concerns the escape named in the input, not QUERYESCSUPPORT itself, so querying
      // QUERYESCSUPPORT on a printer yields 1.
      return Supports(dc, ReadInt(input, inputSize)) ? 1 : 0;
    case PASSTHROUGH:
    case POSTSCRIPT_PASSTHROUGH:
    case POSTSCRIPT_DATA: {
      // A 16-bit count of data bytes, then the data.
      if (!input || inputSize < 2) return SP_ERROR;
      uint16_t count;
      std::memcpy(&count, input, 2);
      // The count may not exceed the bytes after the header: with inputSize 10 a count of 8 is
      // taken, a count of 9 gives SP_ERROR and appends nothing.
      if (count > inputSize - 2) return SP_ERROR;
      dc.passthrough.append(input + 2, count);
      return count;
    }
    case GET_PS_FEATURESETTING: {
      if (!input || inputSize < 4) return SP_ERROR;
      auto feature = a.features.find(ReadInt(input, inputSize));
      if (feature == a.features.end()) return SP_ERROR;
      // A missing or too small output buffer is not an error: the feature's value is then simply
      // not written, and featureResult is still returned.
      if (output && outputSize >= 4) {
        const int32_t value = feature->second;
        std::memcpy(output, &value, 4);
      }
      return a.featureResult;
    }
    case POSTSCRIPT_IDENTIFY:
      if (!input || inputSize < 4) return SP_ERROR;
      return a.identifyResult;
    default:
      // Supported escapes without a case of their own all return the same configured result.
      return a.otherResult;
  }
}

}  // namespace

int WINAPI ExtEscape(HDC hdc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return SP_ERROR;
  dc->Trace("ExtEscape(%d,%d,%d)", escape, inputSize, outputSize);
  // Calls rejected here return before the logging below, so they never appear in the escape log.
  if (inputSize < 0 || outputSize < 0 || (inputSize > 0 && !input)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const int result = Carry(*dc, escape, inputSize, input, outputSize, output);
  // Every escape reaching this point on a printer context is logged with its result, including
  // unsupported and malformed ones; the whole input is copied, even bytes past a passthrough
  // count.
  if (dc->device.printer) {
    standin::EscapeRecord record;
    record.escape = escape;
    if (inputSize > 0) record.input.assign(input, input + inputSize);
    record.outputSize = outputSize;
    record.result = result;
    dc->escapes.push_back(std::move(record));
  }
  return result;
}

namespace standin {

PrinterAnswers PostScriptAnswers(int languageLevel) {
  PrinterAnswers a;
  // A language level of zero or below leaves the answers default-constructed, with no feature
  // setting added.
  if (languageLevel <= 0) return a;
  a.supported = {PASSTHROUGH, POSTSCRIPT_DATA, POSTSCRIPT_PASSTHROUGH, POSTSCRIPT_IDENTIFY, GET_PS_FEATURESETTING};
  a.features[FEATURESETTING_PSLEVEL] = languageLevel;
  return a;
}

std::vector<EscapeRecord> EscapeLog(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  // The log is returned by value under the lock, and an unknown handle gives an empty list.
  return dc ? dc->escapes : std::vector<EscapeRecord>();
}

std::string PassthroughData(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  return dc ? dc->passthrough : std::string();
}

// Clears the logged escapes and the collected passthrough bytes together.
void ClearEscapeLog(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  if (gdi::DC* dc = gdi::LookupDC(hdc)) {
    dc->escapes.clear();
    dc->passthrough.clear();
  }
}

}  // namespace standin
