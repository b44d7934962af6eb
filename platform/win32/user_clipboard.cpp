// The clipboard's text, which edit fields copy to and paste from: kept in the process offscreen, and shared with
// the other programs of the display through its CLIPBOARD selection when windows are shown on one.
#include "user_internal.h"

namespace tvuser {

namespace {
bool OnDisplay() { return S().presentation == standin::Presentation::kX11 && PresenterAvailable(); }
}  // namespace

void SetClipboardText(const std::u16string& text) {
  S().clipboard = text;
  if (OnDisplay()) PresenterTakeClipboard();
}

bool GetClipboardText(std::u16string* text, bool* failed) {
  bool notGiven = false;
  if (failed == nullptr) failed = &notGiven;
  *failed = false;
  if (OnDisplay()) {
    bool ours = false;
    if (PresenterReadClipboard(text, &ours, failed)) return true;
    // Another program took the selection, or nobody holds it: the display's clipboard has no text.
    if (!ours) return false;
  }
  *text = S().clipboard;
  return true;
}

}  // namespace tvuser
